// Whole-drawing steps: Load, Clear and Merge with their limits and undo.
#include "Foundation/BitSet.h"
#include "KmzEditor/KmzTestSupport.h"

namespace {

// A batch of n points in a row, joined in order, and m markers; with the
// removal lists of the editor for a Load.
std::vector<u8> rowBatch(KmzEditor* e, u32 n, u32 m, bool load) {
  // An empty row has no lines; n - 1 on an unsigned zero would wrap to 4294967295.
  u32 lines = n ? n - 1 : 0;
  u32 removedPoints = load ? (u32)countKmzPoints(e) : 0, removedLines = load ? (u32)countKmzLines(e) : 0;
  // A Load carries two u16 counts after its items, then 4 bytes for the id of each removed point
  // and line. Removing 2 points and 1 line thus adds 4 + 12 = 16 bytes.
  std::vector<u8> batch(kmzBatchItemsSize(n, lines, m) + (load ? 4 + 4 * (removedPoints + removedLines) : 0));
  writeKmzBatchHeader(batch.data(), n, lines, m, e->selectedPointSlot);
  u8* at = batch.data() + KmzBatchHeaderSize;
  for (u32 i = 0; i < n; ++i, at += KmzBatchPointSize) {
    writeKmzBatchPoint(at, MapPoint{0.001 * i, 0.002}, ++e->lastPointId, KmzPurple);
  }
  // Endpoints are places in the batch counted from 0, not pool slots; the handler turns them into
  // the slots the points were given.
  for (u32 i = 0; i < lines; ++i, at += KmzBatchLineSize) writeKmzBatchLine(at, ++e->lastLineId, (u16)i, (u16)(i + 1), KmzPurple);
  for (u32 i = 0; i < m; ++i, at += KmzBatchMarkerSize) {
    KmzMarker marker = {MapPoint{0.01, 0.001 * i}, i + 1, KmzIconLaser};
    writeKmzBatchMarker(at, &marker);
  }
  if (load) {
    u16 counts[2] = {(u16)removedPoints, (u16)removedLines};
    memcpy(at, counts, 4);
    at += 4;
    // Ids go in rising slot order, points before lines. Points start at slot 1 because slot 0
    // stands for no point, while a line may lie in slot 0.
    for (u32 s = 1; s < KmzPoolSize; ++s) {
      if (isKmzPointUsed(e, s)) memcpy(at, &e->pointIds[s], 4), at += 4;
    }
    for (u32 s = 0; s < KmzPoolSize; ++s) {
      if (isKmzLineUsed(e, s)) memcpy(at, &e->lines[s].id, 4), at += 4;
    }
  }
  return batch;
}

TEST(KmzBatch, LoadReplacesAndUndoBringsTheDrawingBack) {
  Drawing d;
  for (i32 i = 0; i < 10; ++i) d.point(0.01 * i, 0.05, (u8)(i % KmzColorCount));
  d.marker(0.2, 0.2, KmzIconFire);
  d.marker(0.3, 0.2, KmzIconSmoke);
  // A gap: the drawing's slots are not the lowest ones.
  KmzDeletePointPayload erase = {d->pointIds[3], 0, 0, KmzRed};
  makeKmzEdit(d.e, deleteKmzPoint, &erase, sizeof erase);
  KmzDeleteMarkerPayload eraseMarker = {0};
  makeKmzEdit(d.e, deleteKmzMarker, &eraseMarker, sizeof eraseMarker);
  CanonicalDrawing before = canonical(d.e);
  u16 selected = d->selectedPointSlot;

  // Built after the deletions, since the removal lists name what is in the drawing now: 9 points,
  // with slot 3 free.
  std::vector<u8> batch = rowBatch(d.e, 4, 2, true);
  ASSERT_TRUE(makeKmzEdit(d.e, applyKmzEditorBatch, batch.data(), batch.size()));
  EXPECT_EQ(countKmzPoints(d.e), 4);
  EXPECT_EQ(countKmzLines(d.e), 3);
  EXPECT_EQ(countKmzMarkers(d.e), 2);
  // The new points take the lowest slots although 1, 2 and 4 were in use, so the old points must
  // go first.
  for (u32 s = 1; s <= 4; ++s) EXPECT_TRUE(isKmzPointUsed(d.e, s)) << s;
  EXPECT_STREQ(getUndoLabel(d.e), "Load");
  undoEdit(d.e);
  EXPECT_EQ(canonical(d.e), before);
  // The canonical drawing holds the selection by id; this asks for the same slot too.
  EXPECT_EQ(d->selectedPointSlot, selected);
  EXPECT_STREQ(getRedoLabel(d.e), "Load");
  // The deletions before the Load still undo into the places they came from.
  undoEdit(d.e);
  undoEdit(d.e);
  EXPECT_EQ(countKmzPoints(d.e), 10);
  EXPECT_EQ(countKmzMarkers(d.e), 2);
}

TEST(KmzBatch, ClearOfAnEmptyDrawingIsPossibleAndIsClearBothWays) {
  Drawing d;
  clearKmzEditorDrawing(d.e);
  EXPECT_STREQ(getUndoLabel(d.e), "Clear");
  undoEdit(d.e);
  EXPECT_STREQ(getRedoLabel(d.e), "Clear");
}

TEST(KmzBatch, ClearTakesMarkersTooAndUndoBringsAllBack) {
  Drawing d;
  d.point(0.1, 0.1);
  d.point(0.2, 0.1);
  d.marker(0.3, 0.3, KmzIconFlag);
  CanonicalDrawing before = canonical(d.e);
  clearKmzEditorDrawing(d.e);
  EXPECT_EQ(countKmzPoints(d.e) + countKmzLines(d.e) + countKmzMarkers(d.e), 0);
  EXPECT_STREQ(getUndoLabel(d.e), "Clear");
  undoEdit(d.e);
  EXPECT_EQ(canonical(d.e), before);
}

TEST(KmzBatch, MergeFillsTheFreeSlotsAndUnmergeTakesExactlyThem) {
  Drawing d;
  d.lonePoint(0.1, 0.1);
  d.lonePoint(0.2, 0.1);
  d.lonePoint(0.3, 0.1);
  KmzDeletePointPayload erase = {d->pointIds[2], 0, 0, KmzRed};
  makeKmzEdit(d.e, deleteKmzPoint, &erase, sizeof erase);  // slots 1 and 3 in use
  CanonicalDrawing before = canonical(d.e);
  std::vector<u8> batch = rowBatch(d.e, 3, 0, false);
  ASSERT_TRUE(makeKmzEdit(d.e, mergeKmzEditorItems, batch.data(), batch.size()));
  for (u32 s : {2u, 4u, 5u}) EXPECT_TRUE(isKmzPointUsed(d.e, s)) << s;
  ASSERT_EQ(countKmzLines(d.e), 2);
  EXPECT_EQ(d->lines[0].endpointA, 2);
  EXPECT_EQ(d->lines[0].endpointB, 4);
  EXPECT_EQ(d->lines[1].endpointA, 4);
  EXPECT_EQ(d->lines[1].endpointB, 5);
  EXPECT_STREQ(getUndoLabel(d.e), "Merge");
  undoEdit(d.e);
  EXPECT_EQ(canonical(d.e), before);
}

// Slots 1 to 65535 can hold points, so in use plus added may reach 65535: 1 + 65534 fits, 1 +
// 65535 does not.
TEST(KmzBatch, PoolLimits) {
  struct Case {
    u32 inUse;
    u32 added;
    bool possible;
  } cases[] = {{0, 65535, true}, {1, 65534, true}, {1, 65535, false}, {65535, 0, true}, {65534, 2, false}};
  for (const Case& c : cases) {
    for (EditHandler handler : {applyKmzEditorBatch, mergeKmzEditorItems}) {
      Drawing d;
      for (u32 s = 1; s <= c.inUse; ++s) setBit(d->pointUsed, s);
      // The points' bytes stay zero, as the cases turn on the counts. No removal lists follow, so
      // the Load frees no slots and has the same limit as the Merge.
      std::vector<u8> batch(kmzBatchItemsSize(c.added, 0, 0));
      writeKmzBatchHeader(batch.data(), c.added, 0, 0, 0);
      EditResult r;
      handler(&r, d.e, batch.data(), batch.size(), nullptr);
      EXPECT_EQ(r.possible != 0, c.possible) << c.inUse << " + " << c.added;
    }
  }
  // A batch shorter than its counts is refused whole.
  Drawing d;
  std::vector<u8> cut = rowBatch(d.e, 5, 1, false);
  EditResult r;
  // 5 points, 4 lines and a marker take 8 + 105 + 48 + 24 = 185 bytes; the handler is given 184.
  mergeKmzEditorItems(&r, d.e, cut.data(), cut.size() - 1, nullptr);
  EXPECT_EQ(r.possible, 0u);
}

TEST(KmzBatch, LoadOfManyPointsUndoesInTime) {
  // Undo of a Load walks its items in slot order: 60,000 points and lines
  // come back in one step without a quadratic search.
  Drawing d;
  std::vector<u8> first = rowBatch(d.e, 30000, 0, true);
  ASSERT_TRUE(makeKmzEdit(d.e, applyKmzEditorBatch, first.data(), first.size()));
  // The first Load stays in the drawing but can no longer be undone, which leaves the second Load
  // alone for the undo below.
  emptyEditHistory(&d->undoHistory);
  CanonicalDrawing before = canonical(d.e);
  std::vector<u8> second = rowBatch(d.e, 20000, 0, true);
  ASSERT_TRUE(makeKmzEdit(d.e, applyKmzEditorBatch, second.data(), second.size()));
  EXPECT_EQ(countKmzPoints(d.e), 20000);
  undoEdit(d.e);
  EXPECT_EQ(canonical(d.e), before);
}

}  // namespace
