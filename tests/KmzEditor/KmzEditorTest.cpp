// The drawing's edit handlers: slots and ids, selection, colours, refusals,
// and random edits undone back to the start and redone to the end.
#include <random>

#include "Foundation/BitSet.h"
#include "KmzEditor/KmzTestSupport.h"

namespace {

// Points start at slot 1, as 0 means none, but lines and markers start at slot 0; point and line
// ids both start at 1. A failed point search therefore returns 0 and a failed line search -1.
TEST(KmzEditor, FirstItemsTakeTheirFirstSlots) {
  Drawing d;
  u16 a = d.point(0.1, 0.1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(d->pointIds[1], 1u);
  u16 b = d.point(0.2, 0.1);
  EXPECT_EQ(b, 2);
  ASSERT_TRUE(isKmzLineUsed(d.e, 0));
  EXPECT_EQ(d->lines[0].id, 1u);
  EXPECT_EQ(d->lines[0].endpointA, a);
  EXPECT_EQ(d->lines[0].endpointB, b);
  EXPECT_EQ(d.marker(0.3, 0.3, KmzIconFire), 0);
  EXPECT_EQ(findKmzPointSlot(d.e, 2), 2);
  EXPECT_EQ(findKmzPointSlot(d.e, 7), 0);
  EXPECT_EQ(findKmzLineSlot(d.e, 1), 0);
  EXPECT_EQ(findKmzLineSlot(d.e, 2), -1);
}

TEST(KmzEditor, UndoingAnAddedPointTakesItsLineAndGivesTheSelectionBack) {
  Drawing d;
  u16 a = d.point(0.1, 0.1, KmzBlue);
  d.point(0.2, 0.1, KmzBlue);
  EXPECT_EQ(countKmzLines(d.e), 1);
  EXPECT_STREQ(getUndoLabel(d.e), "Add");
  // The point and the line that joined it to a are one record, so a single undo takes both and
  // selects a again.
  undoEdit(d.e);
  EXPECT_EQ(countKmzPoints(d.e), 1);
  EXPECT_EQ(countKmzLines(d.e), 0);
  EXPECT_EQ(d->selectedPointSlot, a);
  EXPECT_STREQ(getRedoLabel(d.e), "Add");
  redoEdit(d.e);
  EXPECT_EQ(countKmzLines(d.e), 1);
  EXPECT_EQ(d->selectedPointSlot, 2);
}

TEST(KmzEditor, DeletingAPointTakesItsLinesAndUndoBringsThemBackWithTheirIds) {
  Drawing d;
  u16 a = d.point(0.1, 0.1, KmzRed);
  u16 b = d.point(0.2, 0.1, KmzRed);
  d.lonePoint(0.3, 0.3, KmzAqua);
  u16 c = d->selectedPointSlot;
  // b now has two lines, a-b and c-b, and erasing it must take both.
  d.lineBetween(c, b, KmzAqua);
  CanonicalDrawing before = canonical(d.e);
  KmzDeletePointPayload erase = {d->pointIds[b], 0, 0, KmzRed};
  ASSERT_TRUE(makeKmzEdit(d.e, deleteKmzPoint, &erase, sizeof erase));
  EXPECT_EQ(countKmzLines(d.e), 0);
  EXPECT_EQ(countKmzPoints(d.e), 2);
  // Slot 1 is free below it: the point still comes back into its own slot,
  // where records and the selection expect it.
  KmzDeletePointPayload eraseA = {d->pointIds[a], 0, 0, KmzRed};
  ASSERT_TRUE(makeKmzEdit(d.e, deleteKmzPoint, &eraseA, sizeof eraseA));
  undoEdit(d.e);
  undoEdit(d.e);
  EXPECT_EQ(canonical(d.e), before);
  // Canonical drawings are compared by ids and would not show a changed slot, so b's is checked by
  // itself.
  EXPECT_TRUE(isKmzPointUsed(d.e, b));
}

TEST(KmzEditor, MarkersComeBackIntoTheirSlots) {
  Drawing d;
  d.marker(0.1, 0.1, KmzIconFlag);
  d.marker(0.2, 0.2, KmzIconFire);
  d.marker(0.3, 0.3, KmzIconSmoke);
  KmzMoveMarkerPayload move = {};
  move.position = MapPoint{0.25, 0.25};
  move.slot = 2;
  makeKmzEdit(d.e, moveKmzMarker, &move, sizeof move);
  CanonicalDrawing moved = canonical(d.e);
  // The undo of the last deletion comes first, while slots 0 and 2 are both free. Putting the
  // marker into the lowest free slot would then be wrong: it belongs in slot 2.
  KmzDeleteMarkerPayload first = {0}, last = {2};
  makeKmzEdit(d.e, deleteKmzMarker, &first, sizeof first);
  makeKmzEdit(d.e, deleteKmzMarker, &last, sizeof last);
  EXPECT_STREQ(getUndoLabel(d.e), "Delete Marker");
  undoEdit(d.e);
  undoEdit(d.e);
  EXPECT_EQ(canonical(d.e), moved);
  undoEdit(d.e);  // the move applies to the marker it moved
  EXPECT_EQ(d->markers[2].position.x, 0.3);
  EXPECT_EQ(d->markers[0].position.x, 0.1);
  // A slot out of the pool or without a marker is refused, not written.
  KmzDeleteMarkerPayload bad = {70000};
  // 70000 does not fit in 16 bits; cut down to them it would name slot 4464.
  EXPECT_FALSE(makeKmzEdit(d.e, deleteKmzMarker, &bad, sizeof bad));
  KmzChangeMarkerPayload change = {1, 1, 12};
  EXPECT_FALSE(makeKmzEdit(d.e, changeKmzMarker, &change, sizeof change));
}

TEST(KmzEditor, AddPointRefusals) {
  Drawing d;
  u16 a = d.point(0.1, 0.1);
  struct Case {
    const char* what;
    u32 linkedId;
    u32 fillTo;  // points in use before the add
    u32 links;
    bool possible;
  } cases[] = {
      {"a link to a point that is not there", 99, 0, 1, false},
      {"a link to an existing point", 1, 0, 1, true},
      {"one free slot, one link", 1, 65534, 1, true},
      {"one free slot, two links", 1, 65534, 2, false},
      {"no free slot", 1, 65535, 0, false},
  };
  for (const Case& c : cases) {
    Drawing p;
    p.point(0.1, 0.1);
    // Slots are marked used without running edits. Their ids from 100002 up differ from 1, 99 and
    // 500, so a link finds just the point its case intends. With fillTo 65534, slot 65535 is the
    // one left free.
    for (u32 s = 2; s <= c.fillTo; ++s) {
      setBit(p->pointUsed, s);
      p->pointIds[s] = 100000 + s;
    }
    // The links follow the header directly. They are copied as bytes, since a u8 buffer need not
    // be aligned for the structs.
    std::vector<u8> payload(sizeof(KmzAddPointHeader) + c.links * sizeof(KmzPointLink));
    KmzAddPointHeader header = {MapPoint{0.2, 0.2}, 500, KmzRed, 1, 0};
    memcpy(payload.data(), &header, sizeof header);
    for (u32 i = 0; i < c.links; ++i) {
      KmzPointLink link = {c.linkedId, KmzRed, 900 + i};
      memcpy(payload.data() + sizeof header + i * sizeof link, &link, sizeof link);
    }
    EditResult r;
    addKmzPoint(&r, p.e, payload.data(), payload.size(), nullptr);
    EXPECT_EQ(r.possible != 0, c.possible) << c.what;
  }
  (void)a;
}

TEST(KmzEditor, RecolourAndItsUndo) {
  Drawing d;
  u16 a = d.point(0.1, 0.1, KmzRed);
  u16 b = d.point(0.2, 0.1, KmzRed);
  // Selecting a lets the test see the selection move to b, the slot the payload names, and return
  // with the undo.
  d->selectedPointSlot = a;
  KmzRecolorLinePayload recolor = {d->lines[0].id, b, KmzBlue, KmzBlue, KmzBlue};
  EditResult dry;
  // The dry call, with a null history, must write nothing: had it already coloured the line blue,
  // the edit below would record blue as the old colour and its undo could not give red.
  EXPECT_STREQ(recolorKmzLine(&dry, d.e, &recolor, sizeof recolor, nullptr)->name, "Recolor Line");
  ASSERT_TRUE(makeKmzEdit(d.e, recolorKmzLine, &recolor, sizeof recolor));
  EXPECT_EQ(d->lines[0].color, KmzBlue);
  EXPECT_EQ(d->pointColors[a], KmzBlue);
  EXPECT_EQ(d->selectedPointSlot, b);
  EXPECT_STREQ(getUndoLabel(d.e), "Recolor Line");
  undoEdit(d.e);
  EXPECT_EQ(d->lines[0].color, KmzRed);
  EXPECT_EQ(d->pointColors[a], KmzRed);
  EXPECT_EQ(d->pointColors[b], KmzRed);
  EXPECT_EQ(d->selectedPointSlot, a);
  // A line that is gone refuses the recolouring; undo and redo then change nothing.
  KmzRecolorLinePayload missing = {77, 0, KmzBlue, KmzBlue, KmzBlue};
  EXPECT_FALSE(makeKmzEdit(d.e, recolorKmzLine, &missing, sizeof missing));
}

TEST(KmzEditor, UnmergeAndItsMergeRecord) {
  Drawing d;
  d.point(0.1, 0.1);
  // A merged batch: two joined points and a marker.
  std::vector<u8> batch(kmzBatchItemsSize(2, 1, 1));
  // The items lie packed: header at 0, points at 8 and 29, the line at 50, the marker at 62, 86
  // bytes in all. The line's ends 0 and 1 are places in the batch, and the ids 50, 51 and 60 are
  // not yet in the drawing.
  writeKmzBatchHeader(batch.data(), 2, 1, 1, 0);
  writeKmzBatchPoint(batch.data() + 8, MapPoint{0.3, 0.3}, 50, KmzYellow);
  writeKmzBatchPoint(batch.data() + 8 + 21, MapPoint{0.4, 0.3}, 51, KmzYellow);
  writeKmzBatchLine(batch.data() + 8 + 42, 60, 0, 1, KmzYellow);
  KmzMarker marker = {MapPoint{0.5, 0.5}, 1, KmzIconHeat};
  writeKmzBatchMarker(batch.data() + 8 + 42 + 12, &marker);
  u16 selected = d->selectedPointSlot;
  ASSERT_TRUE(makeKmzEdit(d.e, mergeKmzEditorItems, batch.data(), batch.size()));
  EXPECT_EQ(countKmzPoints(d.e), 3);
  EXPECT_STREQ(getUndoLabel(d.e), "Merge");
  CanonicalDrawing merged = canonical(d.e);
  d->selectedPointSlot = findKmzPointSlot(d.e, 51);  // the merged point is selected, then unmerged
  undoEdit(d.e);
  EXPECT_EQ(countKmzPoints(d.e), 1);
  EXPECT_EQ(countKmzLines(d.e), 0);
  EXPECT_EQ(countKmzMarkers(d.e), 0);
  EXPECT_EQ(d->selectedPointSlot, 0) << "an unmerge that removes the selected point leaves none selected";
  EXPECT_STREQ(getRedoLabel(d.e), "Merge");
  redoEdit(d.e);
  CanonicalDrawing again = canonical(d.e);
  // The parts are compared one by one because the selection may differ: merged was taken before
  // point 51 was selected, and the redo selects that point.
  EXPECT_EQ(again.points, merged.points);
  EXPECT_EQ(again.lines, merged.lines);
  EXPECT_EQ(again.markers, merged.markers);
  EXPECT_EQ(d->selectedPointSlot, findKmzPointSlot(d.e, 51)) << "the merge record brings the selection back";
  (void)selected;

  // An unmerge naming an id that is not there is refused and writes nothing.
  u8 missing[6 + 4] = {1, 0, 0, 0, 0, 0, 99, 0, 0, 0};
  // The payload above is three u16 counts, here one point, no lines and no markers, then the id 99
  // in four bytes, lowest first.
  EditResult r;
  unmergeKmzEditorItems(&r, d.e, missing, sizeof missing, &d->redoHistory);
  EXPECT_EQ(r.possible, 0u);
  // P = L = M = 0: always possible, an 8-byte merge record, nothing changed.
  Drawing empty;
  empty.point(0.1, 0.1);
  CanonicalDrawing before = canonical(empty.e);
  u8 none[6] = {};
  // The history passed in receives the reverse record, here the one a redo would run: a Merge
  // whose batch is the 8-byte header alone.
  unmergeKmzEditorItems(&r, empty.e, none, sizeof none, &empty->redoHistory);
  EXPECT_EQ(r.possible, 1u);
  EXPECT_EQ(canonical(empty.e), before);
  EditRecord* record = popNewestEditRecord(&empty->redoHistory);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(getEditRecordPayloadSize(record), 8u);
  EXPECT_EQ(getEditRecordHandler(record), mergeKmzEditorItems);
}

// The answer is 1 when the trace's last point is there and no line but the trace's own segment
// touches it. The slots are given apart from the answer: with a user's line joined to the end the
// answer is 0, yet both slots are filled in.
TEST(KmzEditor, DroneTraceEnd) {
  struct Case {
    const char* what;
    bool previous;     // the trace has a point before its last one
    bool ownSegment;   // a line joins the two
    bool otherLine;    // another line touches the last point
    bool lastGone;
    i32 result;
  } cases[] = {
      {"a first point alone", false, false, false, false, 1},
      {"a first point with a user's line", false, false, true, false, 0},
      {"two points and their segment", true, true, false, false, 1},
      {"a user's line joined to the end", true, true, true, false, 0},
      {"a previous point without its segment", true, false, false, false, 1},
      {"the last point is gone", true, true, false, true, 0},
  };
  for (const Case& c : cases) {
    Drawing d;
    u16 previous = d.lonePoint(0.1, 0.1);
    u16 last = d.lonePoint(0.2, 0.1);
    u16 other = d.lonePoint(0.3, 0.3);
    if (c.ownSegment) d.lineBetween(previous, last, KmzRed);
    if (c.otherLine) d.lineBetween(other, last, KmzRed);
    d->traceLastPointId = d->pointIds[last];
    d->tracePreviousPointId = c.previous ? d->pointIds[previous] : 0;
    // Just the used bit goes; the id and the lines stay behind, so a search that ignored the bit
    // would still find the point.
    if (c.lastGone) clearBit(d->pointUsed, last);
    // 9 is no slot of these drawings, so a 0 afterwards shows that the function wrote it.
    u16 lastSlot = 9, previousSlot = 9;
    EXPECT_EQ(getDroneTraceEnd(d.e, &lastSlot, &previousSlot), c.result) << c.what;
    EXPECT_EQ(lastSlot, c.lastGone ? 0 : last) << c.what;
    EXPECT_EQ(previousSlot, c.ownSegment && !c.lastGone ? previous : 0) << c.what;
  }
  Drawing none;
  u16 lastSlot = 9, previousSlot = 9;
  EXPECT_EQ(getDroneTraceEnd(none.e, &lastSlot, &previousSlot), 0);
  EXPECT_EQ(lastSlot, 0);
  EXPECT_EQ(previousSlot, 0);
}

// One random user edit, as the screens make them.
void randomEdit(Drawing& d, std::mt19937& random) {
  KmzEditor* e = d.e;
  // The used bits lie 64 to a word: slot 70 is bit 6 of word 1. Points are searched from slot 1,
  // lines and markers from 0. With nothing in use it returns -1 and draws no random number.
  auto randomUsed = [&](const u64* used, u32 from) -> i32 {
    std::vector<u32> slots;
    for (u32 s = from; s < KmzPoolSize; ++s) {
      if ((used[s >> 6] >> (s & 63)) & 1) slots.push_back(s);
    }
    return slots.empty() ? -1 : (i32)slots[random() % slots.size()];
  };
  // Steps of 0.00025 from 0 to 0.24975, so two items can share a place. Plain remainders of
  // mt19937 are used, whose numbers the C++ standard fixes, so a seed does not depend on the
  // library.
  auto coordinate = [&] { return (f64)(random() % 1000) / 4000.0; };
  switch (random() % 14) {
    case 0:
    case 1: {
      // One time in three the selection is dropped, so the new point starts a separate piece
      // instead of joining the selected one. This goes around the edit handlers and leaves no undo
      // record.
      if (random() % 3 == 0) e->selectedPointSlot = 0;
      e->toolMode = KmzToolPointsAndLines;
      e->drawingColor = (u8)(random() % KmzColorCount);
      placeKmzEditorItem(e, MapPoint{coordinate(), coordinate()});
      break;
    }
    case 2: {
      e->toolMode = KmzToolMarkers;
      e->markerIcon = random() % KmzMarkerIconCount;
      placeKmzEditorItem(e, MapPoint{coordinate(), coordinate()});
      break;
    }
    case 3: {
      i32 s = randomUsed(e->pointUsed, 1);
      if (s < 0) break;
      KmzDeletePointPayload erase = {e->pointIds[s], 0, 0, (u8)(random() % KmzColorCount)};
      makeKmzEdit(e, deleteKmzPoint, &erase, sizeof erase);
      break;
    }
    case 4: {
      i32 s = randomUsed(e->lineUsed, 0);
      if (s < 0) break;
      KmzDeleteLinePayload erase = {e->lines[s].id, 0, 0, 0};
      makeKmzEdit(e, deleteKmzLine, &erase, sizeof erase);
      break;
    }
    case 5: {
      i32 a = randomUsed(e->pointUsed, 1), b = randomUsed(e->pointUsed, 1);
      // Both draws search the same set, so b is -1 when a is. Equal slots would make a line from a
      // point to itself.
      if (a < 0 || a == b) break;
      d.lineBetween((u16)a, (u16)b, (u8)(random() % KmzColorCount));
      break;
    }
    case 6: {
      i32 s = randomUsed(e->pointUsed, 1);
      if (s < 0) break;
      KmzMovePointPayload move = {};
      move.position = MapPoint{coordinate(), coordinate()};
      move.pointId = e->pointIds[s];
      makeKmzEdit(e, moveKmzPoint, &move, sizeof move);
      break;
    }
    case 7: {
      i32 s = randomUsed(e->markerUsed, 0);
      if (s < 0) break;
      if (random() % 2) {
        KmzMoveMarkerPayload move = {};
        move.position = MapPoint{coordinate(), coordinate()};
        move.slot = (u32)s;
        makeKmzEdit(e, moveKmzMarker, &move, sizeof move);
      } else {
        KmzChangeMarkerPayload change = {e->nextMarkerNumber++, (u32)(random() % KmzMarkerIconCount), (u32)s};
        makeKmzEdit(e, changeKmzMarker, &change, sizeof change);
      }
      break;
    }
    case 8: {
      i32 s = randomUsed(e->markerUsed, 0);
      if (s < 0) break;
      KmzDeleteMarkerPayload erase = {s};
      makeKmzEdit(e, deleteKmzMarker, &erase, sizeof erase);
      break;
    }
    case 9: {
      i32 s = randomUsed(e->lineUsed, 0);
      if (s < 0) break;
      u8 color = (u8)(random() % KmzColorCount);
      KmzRecolorLinePayload recolor = {e->lines[s].id, e->lines[s].endpointB, color, color, color};
      makeKmzEdit(e, recolorKmzLine, &recolor, sizeof recolor);
      break;
    }
    case 10:
      if (random() % 4 == 0) clearKmzEditorDrawing(e);
      break;
    case 11:
    case 12: {
      // A batch of a few joined points and a marker, loaded or merged.
      u32 n = 1 + random() % 4;
      bool load = random() % 3 == 0;
      u32 removedPoints = load ? (u32)countKmzPoints(e) : 0, removedLines = load ? (u32)countKmzLines(e) : 0;
      // n is at least 1, so n - 1 does not wrap. A merge with n = 3 takes 8 + 63 + 24 + 24 = 119
      // bytes; a Load that removes 2 points and 1 line adds 16.
      std::vector<u8> batch(kmzBatchItemsSize(n, n - 1, 1) + (load ? 4 + 4 * (removedPoints + removedLines) : 0));
      writeKmzBatchHeader(batch.data(), n, n - 1, 1, e->selectedPointSlot);
      u8* at = batch.data() + 8;
      u8 color = (u8)(random() % KmzColorCount);
      for (u32 i = 0; i < n; ++i, at += 21) writeKmzBatchPoint(at, MapPoint{coordinate(), coordinate()}, ++e->lastPointId, color);
      for (u32 i = 0; i + 1 < n; ++i, at += 12) writeKmzBatchLine(at, ++e->lastLineId, (u16)i, (u16)(i + 1), color);
      KmzMarker marker = {MapPoint{coordinate(), coordinate()}, 1, (u32)(random() % KmzMarkerIconCount)};
      writeKmzBatchMarker(at, &marker);
      at += 24;
      if (load) {
        u16 counts[2] = {(u16)removedPoints, (u16)removedLines};
        memcpy(at, counts, 4);
        at += 4;
        for (u32 s = 1; s < KmzPoolSize; ++s) {
          if (isKmzPointUsed(e, s)) memcpy(at, &e->pointIds[s], 4), at += 4;
        }
        for (u32 s = 0; s < KmzPoolSize; ++s) {
          if (isKmzLineUsed(e, s)) memcpy(at, &e->lines[s].id, 4), at += 4;
        }
      }
      makeKmzEdit(e, load ? applyKmzEditorBatch : mergeKmzEditorItems, batch.data(), batch.size());
      break;
    }
    case 13: {
      i32 s = randomUsed(e->pointUsed, 1);
      // A selection made here leaves no record, so undo cannot give it back. The test below
      // therefore compares the start and the end by points, lines and markers alone.
      e->selectedPointSlot = s < 0 ? 0 : (u16)s;
      break;
    }
  }
}

// Random edits undone one by one give the start drawing back; redone, the
// end drawing. Undo restores items into free slots, so drawings are compared
// by ids, with markers by slot and the selection by id.
TEST(KmzEditor, RandomEditsUndoToTheStartAndRedoToTheEnd) {
  for (u32 seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    Drawing d;
    for (i32 i = 0; i < 30; ++i) randomEdit(d, random);
    // The thirty edits give a start with something in it; with both histories emptied, it is the
    // oldest drawing that undo can reach.
    emptyEditHistory(&d->undoHistory);
    emptyEditHistory(&d->redoHistory);
    CanonicalDrawing start = canonical(d.e);
    for (i32 i = 0; i < 150; ++i) {
      randomEdit(d, random);
      if (random() % 5 == 0) {
        undoEdit(d.e);
        if (random() % 2) redoEdit(d.e);
      }
    }
    // Redo records left by a last undo would run past the end drawing.
    emptyEditHistory(&d->redoHistory);
    CanonicalDrawing end = canonical(d.e);
    // Each redo gives the drawing as it was before the matching undo.
    std::vector<CanonicalDrawing> undoStates = {canonical(d.e)};
    // A null label ends the loop. Entry k of undoStates is the drawing after k undos, and entry 0
    // is the end drawing.
    while (getUndoLabel(d.e)) {
      undoEdit(d.e);
      undoStates.push_back(canonical(d.e));
      // The limit stops the loop if an undo were to leave its record in place.
      ASSERT_LT(undoStates.size(), 10000u);
    }
    CanonicalDrawing back = canonical(d.e);
    EXPECT_EQ(back.points, start.points) << "seed " << seed << ": " << describe(back) << " vs " << describe(start);
    EXPECT_EQ(back.lines, start.lines) << "seed " << seed;
    EXPECT_EQ(back.markers, start.markers) << "seed " << seed;
    // After 3 undos k starts at 3; the first redo must give undoStates[2] and the third
    // undoStates[0]. These states were taken during the undos, not during the edits, so the
    // selection can be compared too, even where it was changed without a record.
    for (size_t k = undoStates.size() - 1; getRedoLabel(d.e);) {
      ASSERT_GT(k, 0u) << "seed " << seed;
      std::string name = getRedoLabel(d.e);
      redoEdit(d.e);
      --k;
      ASSERT_EQ(canonical(d.e), undoStates[k]) << "seed " << seed << ": redo " << name << " at step " << k;
    }
    // The loop above also ends if the redo records run out with k above 0; this comparison catches
    // that.
    CanonicalDrawing forward = canonical(d.e);
    EXPECT_EQ(forward.points, end.points) << "seed " << seed;
    EXPECT_EQ(forward.lines, end.lines) << "seed " << seed;
    EXPECT_EQ(forward.markers, end.markers) << "seed " << seed;
  }
}

}  // namespace
