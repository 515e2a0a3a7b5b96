// Any bytes as a sequence of drawing edits, undos and redos: undoing every
// edit gives the start drawing back and redoing them all the end drawing, in
// canonical form (items by id, markers by slot: undo may restore an item into
// another free slot), and every drawing on the way is sound.
#include <stdlib.h>
#include <string.h>

#include <map>
#include <tuple>
#include <vector>

#include "KmzFuzzSupport.h"

namespace {

// Equality is exact, doubles included, so an undo has to put back the very coordinates it took
// away, not close ones. The selected slot, the id counters and the histories are left out, so they
// may differ between two drawings that compare equal.
struct Canonical {
  std::map<u32, std::tuple<f64, f64>> points;
  std::map<u32, std::tuple<u8, u32, u32>> lines;
  std::map<u32, std::tuple<f64, f64, u32, u32>> markers;
  bool operator==(const Canonical& o) const { return points == o.points && lines == o.lines && markers == o.markers; }
};

Canonical canonical(const KmzEditor* e) {
  Canonical c;
  forEachUsed(e->pointUsed, [&](u32 s) { c.points[e->pointIds[s]] = {e->pointPositions[s].x, e->pointPositions[s].y}; });
  forEachUsed(e->lineUsed, [&](u32 s) {
    const KmzLine& l = e->lines[s];
    // Endpoints are stored as slots but compared as point ids, because a restored point may sit in
    // another slot. This reads pointIds through the endpoints, so both must be used slots, which
    // checkDrawing tests after each step.
    c.lines[l.id] = {l.color, e->pointIds[l.endpointA], e->pointIds[l.endpointB]};
  });
  forEachUsed(e->markerUsed, [&](u32 s) {
    const KmzMarker& m = e->markers[s];
    c.markers[s] = {m.position.x, m.position.y, m.number, m.icon};
  });
  return c;
}

struct Bytes {
  const u8* data;
  size_t size, at;
  // Past the end it yields 0 without moving on, so an edit cut short by the end of the input still
  // gets all its operands.
  u32 next() { return at < size ? data[at++] : 0; }
};

// The n-th used slot (n taken modulo their count), or -1.
i32 usedSlot(const u64* used, u32 from, u32 n) {
  // Slots below from are skipped: callers pass 1 for points, as slot 0 stands for no point, and 0
  // for lines and markers. With slots 2, 5 and 9 used, n = 7 gives 7 % 3 = 1, so slot 5.
  std::vector<u32> slots;
  forEachUsed(used, [&](u32 s) {
    if (s >= from) slots.push_back(s);
  });
  return slots.empty() ? -1 : (i32)slots[n % slots.size()];
}

// Braces evaluate left to right, so the first byte is x. Byte 64 gives 0.25, and 255 gives
// 255/256, so a coordinate stays below 1.
MapPoint position(Bytes* b) { return MapPoint{b->next() / 256.0, b->next() / 256.0}; }

// One byte picks the operation and later ones its operands. When the item it needs does not exist,
// the edit ends without changing the drawing.
void edit(KmzEditor* e, Bytes* b) {
  u32 op = b->next() % 12;
  switch (op) {
    case 0: {  // a point, joined to the selected one
      u8 payload[sizeof(KmzAddPointHeader) + sizeof(KmzPointLink)] = {};
      KmzAddPointHeader header = {position(b), ++e->lastPointId, (u8)(b->next() % KmzColorCount), 1, 0};
      memcpy(payload, &header, sizeof header);
      u64 size = sizeof header;
      // The used bit is tested as well as the slot number, because the selected point may have
      // been deleted or undone since case 11 chose it.
      if (e->selectedPointSlot && isKmzPointUsed(e, e->selectedPointSlot)) {
        KmzPointLink link = {e->pointIds[e->selectedPointSlot], header.color, ++e->lastLineId};
        memcpy(payload + size, &link, sizeof link);
        size += sizeof link;
      }
      makeKmzEdit(e, addKmzPoint, payload, size);
      break;
    }
    case 1: {
      i32 s = usedSlot(e->pointUsed, 1, b->next());
      if (s < 0) break;
      KmzDeletePointPayload p = {e->pointIds[s], 0, 0, (u8)(b->next() % KmzColorCount)};
      makeKmzEdit(e, deleteKmzPoint, &p, sizeof p);
      break;
    }
    case 2: {
      i32 a = usedSlot(e->pointUsed, 1, b->next()), c = usedSlot(e->pointUsed, 1, b->next());
      // Both picks come from the same set, so if a was found, c was too. With a single point a ==
      // c, and no line is made.
      if (a < 0 || a == c) break;
      KmzAddLinePayload p = {++e->lastLineId, e->pointIds[a], e->pointIds[c], (u8)(b->next() % KmzColorCount)};
      makeKmzEdit(e, addKmzLine, &p, sizeof p);
      break;
    }
    case 3: {
      i32 s = usedSlot(e->lineUsed, 0, b->next());
      if (s < 0) break;
      KmzDeleteLinePayload p = {e->lines[s].id, 0, 0, 0};
      makeKmzEdit(e, deleteKmzLine, &p, sizeof p);
      break;
    }
    case 4: {
      KmzAddMarkerPayload p = {};
      p.marker = KmzMarker{position(b), ++e->nextMarkerNumber, b->next() % KmzMarkerIconCount};
      p.slot = -1;
      makeKmzEdit(e, addKmzMarker, &p, sizeof p);
      break;
    }
    case 5: {
      i32 s = usedSlot(e->markerUsed, 0, b->next());
      if (s < 0) break;
      KmzDeleteMarkerPayload p = {s};
      makeKmzEdit(e, deleteKmzMarker, &p, sizeof p);
      break;
    }
    case 6: {
      i32 s = usedSlot(e->markerUsed, 0, b->next());
      if (s < 0) break;
      KmzChangeMarkerPayload p = {++e->nextMarkerNumber, b->next() % KmzMarkerIconCount, (u32)s};
      makeKmzEdit(e, changeKmzMarker, &p, sizeof p);
      break;
    }
    case 7: {
      i32 s = usedSlot(e->markerUsed, 0, b->next());
      if (s < 0) break;
      KmzMoveMarkerPayload p = {};
      p.position = position(b);
      p.slot = (u32)s;
      makeKmzEdit(e, moveKmzMarker, &p, sizeof p);
      break;
    }
    case 8: {
      i32 s = usedSlot(e->pointUsed, 1, b->next());
      if (s < 0) break;
      KmzMovePointPayload p = {};
      p.position = position(b);
      p.pointId = e->pointIds[s];
      makeKmzEdit(e, moveKmzPoint, &p, sizeof p);
      break;
    }
    case 9: {
      i32 s = usedSlot(e->lineUsed, 0, b->next());
      if (s < 0) break;
      u8 color = (u8)(b->next() % KmzColorCount);
      KmzRecolorLinePayload p = {e->lines[s].id, e->selectedPointSlot, color, color, color};
      makeKmzEdit(e, recolorKmzLine, &p, sizeof p);
      break;
    }
    case 10: {  // a small batch, merged or loaded over everything
      u32 n = 1 + b->next() % 4;
      bool load = b->next() & 1;
      std::vector<u32> pointIds, lineIds;
      if (load) {
        forEachUsed(e->pointUsed, [&](u32 s) { pointIds.push_back(e->pointIds[s]); });
        forEachUsed(e->lineUsed, [&](u32 s) { lineIds.push_back(e->lines[s].id); });
      }
      // The batch is sized exactly. A load appends two 16-bit counts and 4 bytes per id: 5 points
      // and 4 lines add 4 + 4 * 9 = 40 bytes.
      std::vector<u8> batch(kmzBatchItemsSize(n, n - 1, 1) + (load ? 4 + 4 * (pointIds.size() + lineIds.size()) : 0));
      writeKmzBatchHeader(batch.data(), n, n - 1, 1, e->selectedPointSlot);
      u8* at = batch.data() + KmzBatchHeaderSize;
      u8 color = (u8)(b->next() % KmzColorCount);
      for (u32 i = 0; i < n; ++i, at += KmzBatchPointSize) writeKmzBatchPoint(at, position(b), ++e->lastPointId, color);
      // Lines chain the new points by their index in the batch, not by id: n = 3 gives 0-1 and
      // 1-2, n = 1 gives none.
      for (u32 i = 0; i + 1 < n; ++i, at += KmzBatchLineSize) {
        writeKmzBatchLine(at, ++e->lastLineId, (u16)i, (u16)(i + 1), color);
      }
      KmzMarker marker = {position(b), 1, b->next() % KmzMarkerIconCount};
      writeKmzBatchMarker(at, &marker);
      at += KmzBatchMarkerSize;
      if (load) {
        u16 counts[2] = {(u16)pointIds.size(), (u16)lineIds.size()};
        memcpy(at, counts, 4);
        at += 4;
        for (u32 id : pointIds) memcpy(at, &id, 4), at += 4;
        for (u32 id : lineIds) memcpy(at, &id, 4), at += 4;
      }
      makeKmzEdit(e, load ? applyKmzEditorBatch : mergeKmzEditorItems, batch.data(), batch.size());
      break;
    }
    case 11: {
      i32 s = usedSlot(e->pointUsed, 1, b->next());
      // The selection is set directly, without makeKmzEdit, and steers later edits; 0 means none.
      e->selectedPointSlot = s < 0 ? 0 : (u16)s;
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > 4096) return 0;
  KmzEditor* e = fuzzDrawing();
  Bytes b = {data, size, 0};
  // A start drawing of up to 16 edits, then the sequence under test.
  u32 setup = b.next() % 17;
  for (u32 i = 0; i < setup; ++i) edit(e, &b);
  // Forgetting the setup edits makes the final undo loop stop at the start drawing instead of
  // going back past it.
  emptyEditHistory(&e->undoHistory);
  emptyEditHistory(&e->redoHistory);
  Canonical start = canonical(e);
  while (b.at < b.size) {
    u32 what = b.next();
    // Of the 256 byte values 200 edit, 28 undo and 28 redo. Undo and redo are also called when
    // their history is empty.
    if (what < 200) {
      edit(e, &b);
    } else if (what < 228) {
      undoEdit(e);
    } else {
      redoEdit(e);
    }
    checkDrawing(e);
  }
  // Edits still undone here are not part of the end drawing. After edit A, edit B and an undo, end
  // holds only A; if B stayed in the redo history, the last loop would replay it and the
  // comparison would fail.
  emptyEditHistory(&e->redoHistory);
  Canonical end = canonical(e);
  u32 undone = 0;
  while (getUndoLabel(e)) {
    undoEdit(e);
    checkDrawing(e);
    // Each step of the main loop takes at least one byte, so 4096 bytes hold fewer than 4096
    // edits. More than 10,000 undos means the history is not running down.
    if (++undone > 10000) abort();
  }
  if (!(canonical(e) == start)) abort();
  while (getRedoLabel(e)) {
    redoEdit(e);
    checkDrawing(e);
  }
  if (!(canonical(e) == end)) abort();
  return 0;
}
