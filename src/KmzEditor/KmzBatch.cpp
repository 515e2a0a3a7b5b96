/*
 * Edits a drawing of points, lines and markers through flat byte records that replace its content,
 * add to it or list what to take out again. Each edit function checks its payload, reports through
 * EditResult whether it can run, and stops there without a history target. Otherwise it pushes its
 * inverse before changing the pools, because the record is built from the old state. Replacing is
 * undone by another replacement; merging and unmerging undo each other. Records name line ends by
 * point index while the pools use slots, so points get their slots before lines are resolved.
 */
#include "KmzEditor/KmzBatch.h"

#include <cstring>

#include "Foundation/BitSet.h"
#include "Foundation/ByteReader.h"

// The put functions copy native bytes while the readers load little-endian values, so on another
// byte order a record written here would be read back swapped.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "batches are copied as little-endian values");

static void putU16(u8* at, u16 v) { memcpy(at, &v, 2); }
static void putU32(u8* at, u32 v) { memcpy(at, &v, 4); }

// Points into the payload without copying it, so the view lasts only as long as the payload. When
// the items are cut short it returns 0 with the item counts filled in but the item pointers null;
// only the counts may be used then.
u32 readKmzBatch(KmzBatchView* out, const void* payload, u64 size) {
  memset(out, 0, sizeof *out);
  const u8* p = (const u8*)payload;
  if (size < KmzBatchHeaderSize) return 0;
  out->pointCount = loadU16Le(p);
  out->lineCount = loadU16Le(p + 2);
  out->markerCount = loadU16Le(p + 4);
  out->selectedSlot = loadU16Le(p + 6);
  u64 at = kmzBatchItemsSize(out->pointCount, out->lineCount, out->markerCount);
  if (at > size) return 0;
  out->points = p + KmzBatchHeaderSize;
  out->lines = out->points + out->pointCount * KmzBatchPointSize;
  out->markers = out->lines + out->lineCount * KmzBatchLineSize;
  // Removal lists are optional: a record that ends after its items is complete and removes nothing
  // by id.
  if (size - at < 4) return 1;
  out->removedPointCount = loadU16Le(p + at);
  out->removedLineCount = loadU16Le(p + at + 2);
  at += 4;
  if (size - at < 4ull * (out->removedPointCount + out->removedLineCount)) {
    // The counts are dropped because the list pointers are still null here.
    out->removedPointCount = out->removedLineCount = 0;
    return 0;
  }
  out->removedPointIds = p + at;
  out->removedLineIds = p + at + 4ull * out->removedPointCount;
  at += 4ull * (out->removedPointCount + out->removedLineCount);
  u64 itemCount = (u64)out->pointCount + out->lineCount + out->markerCount;
  // Slots are recognised by length alone: exactly two bytes per item must remain. For 3 points, 2
  // lines and 1 marker that is 12 bytes; any other remainder is ignored and the batch stays valid
  // without slots.
  if (itemCount && size - at == 2 * itemCount) out->slots = p + at;
  return 1;
}

// The index is not checked, so callers keep it below pointCount. Fields are loaded one by one at
// their packed offsets 0, 8, 16 and 20.
KmzBatchPoint readKmzBatchPoint(const KmzBatchView* batch, u32 index) {
  const u8* at = batch->points + (u64)index * KmzBatchPointSize;
  KmzBatchPoint point;
  point.position.x = loadF64Le(at);
  point.position.y = loadF64Le(at + 8);
  point.id = loadU32Le(at + 16);
  point.color = at[20];
  return point;
}

KmzBatchLine readKmzBatchLine(const KmzBatchView* batch, u32 index) {
  const u8* at = batch->lines + (u64)index * KmzBatchLineSize;
  return KmzBatchLine{loadU32Le(at), loadU16Le(at + 4), loadU16Le(at + 6), at[8]};
}

// The struct's own bytes are the record format, so changing KmzMarker changes what a batch
// contains.
KmzMarker readKmzBatchMarker(const KmzBatchView* batch, u32 index) {
  KmzMarker marker;
  memcpy(&marker, batch->markers + (u64)index * KmzBatchMarkerSize, sizeof marker);
  return marker;
}

u32 readKmzBatchU32(const u8* at, u32 index) { return loadU32Le(at + 4ull * index); }

// Counts are cut to 16 bits, so callers must have kept each at 65535 or less.
void writeKmzBatchHeader(u8* batch, u32 points, u32 lines, u32 markers, u16 selectedSlot) {
  putU16(batch, (u16)points);
  putU16(batch + 2, (u16)lines);
  putU16(batch + 4, (u16)markers);
  putU16(batch + 6, selectedSlot);
}

void writeKmzBatchPoint(u8* at, MapPoint position, u32 id, u8 color) {
  memcpy(at, &position.x, 8);
  memcpy(at + 8, &position.y, 8);
  putU32(at + 16, id);
  at[20] = color;
}

void writeKmzBatchLine(u8* at, u32 id, u16 indexA, u16 indexB, u8 color) {
  putU32(at, id);
  putU16(at + 4, indexA);
  putU16(at + 6, indexB);
  at[8] = color;
  // Fills the entry up to 12 bytes, so equal lines give equal bytes whatever the memory held
  // before.
  at[9] = at[10] = at[11] = 0;
}

void writeKmzBatchMarker(u8* at, const KmzMarker* marker) { memcpy(at, marker, sizeof *marker); }

// Prefix counts of set bits per word: the rank of a slot among the used ones.
struct SlotRanks {
  // Entry w counts the bits in the words before w; the extra last entry holds the total.
  u32 below[KmzPoolWords + 1];
};

static void buildRanks(SlotRanks* ranks, const u64* used) {
  ranks->below[0] = 0;
  for (u32 w = 0; w < KmzPoolWords; ++w) ranks->below[w + 1] = ranks->below[w] + (u32)__builtin_popcountll(used[w]);
}

// Counts the used slots below this one. With slots 1, 2, 5 and 70 used, slot 70 lies in word 1:
// below[1] is 3 and no lower bit of that word is set, so its rank is 3.
static u32 rankOf(const SlotRanks* ranks, const u64* used, u32 slot) {
  u64 lower = used[slot >> 6] & ((1ull << (slot & 63)) - 1);
  return ranks->below[slot >> 6] + (u32)__builtin_popcountll(lower);
}

// The next clear bit at or after `from` (slot 0 of the points excluded by
// the caller), -1 when none.
static i32 nextClearBit(const u64* bits, u32 from) {
  for (u32 w = from >> 6; w < KmzPoolWords; ++w) {
    u64 free = ~bits[w];
    // Only the first word is masked. From slot 67, bits 0 to 2 of word 1 are dropped, so 64 to 66
    // are not returned even when free.
    if (w == from >> 6) free &= ~0ull << (from & 63);
    if (free) return (i32)(w * 64 + (u32)__builtin_ctzll(free));
  }
  return -1;
}

// The result starts as not possible; callers raise the flag only after their checks pass, so an
// early return reports a refusal.
static EditResult* batchNames(EditResult* out, const char* name, const char* inverseName) {
  out->name = name;
  out->inverseName = inverseName;
  out->possible = 0;
  return out;
}

// Replaces the drawing: removes the listed points and lines and all markers, then places the
// batch's items. The record it pushes has the same format, so this function also performs the undo
// and the redo.
EditResult* applyKmzEditorBatch(EditResult* out, void* document, const void* payload, u64 payloadSize,
                                EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  KmzBatchView b;
  u32 valid = readKmzBatch(&b, payload, payloadSize);
  i32 points = countKmzPoints(e), lines = countKmzLines(e), markers = countKmzMarkers(e);
  // Named before the validity check, from the counts alone. Loading items into an empty drawing is
  // "Load" with the inverse "Clear".
  batchNames(out, b.pointCount || b.lineCount || b.markerCount ? "Load" : "Clear",
             points || lines || markers ? "Load" : "Clear");
  if (!valid) return out;
  // Old and new items are added up as if nothing were removed, so there is room even when the
  // removal lists miss old items. Points get one place less because slot 0 stands for no point.
  if (points + b.pointCount > KmzPoolSize - 1 || lines + b.lineCount > KmzPoolSize ||
      markers + b.markerCount > KmzPoolSize) {
    return out;
  }
  out->possible = 1;
  if (!target) return out;

  // The inverse: the whole drawing as it is, with the slots it occupies.
  u64 inverseSize = kmzBatchItemsSize((u64)points, (u64)lines, (u64)markers) + 4 +
                    4ull * (b.pointCount + b.lineCount) + 2ull * ((u64)points + lines + markers);
  // After the items come 4 bytes of removal counts, 4 bytes for each incoming point or line id,
  // and 2 bytes for each current item's slot.
  u8* area = (u8*)pushEditRecord(target, applyKmzEditorBatch, inverseSize);
  if (area) {
    SlotRanks ranks;
    buildRanks(&ranks, e->pointUsed);
    writeKmzBatchHeader(area, (u32)points, (u32)lines, (u32)markers, e->selectedPointSlot);
    u8* at = area + KmzBatchHeaderSize;
    // Slots fill the record's tail in step with the items, in the same order of points, lines,
    // markers that the reader expects.
    u8* slots = area + inverseSize - 2ull * ((u64)points + lines + markers);
    // Used slots are walked a word of the bitmaps at a time, so the cost
    // follows the drawing's items rather than the pools' size.
    for (u32 w = 0; w < KmzPoolWords; ++w) {
      for (u64 bits = e->pointUsed[w] & (w ? ~0ull : ~1ull); bits; bits &= bits - 1) {
        u32 s = w * 64 + (u32)__builtin_ctzll(bits);
        writeKmzBatchPoint(at, e->pointPositions[s], e->pointIds[s], e->pointColors[s]);
        at += KmzBatchPointSize;
        putU16(slots, (u16)s);
        slots += 2;
      }
    }
    for (u32 w = 0; w < KmzPoolWords; ++w) {
      for (u64 bits = e->lineUsed[w]; bits; bits &= bits - 1) {
        u32 s = w * 64 + (u32)__builtin_ctzll(bits);
        const KmzLine& line = e->lines[s];
        // Points were written in ascending slot order, so a used slot's rank is its index in the
        // record. With points in slots 1, 4 and 9, a line from 4 to 9 is stored with ends 1 and 2.
        writeKmzBatchLine(at, line.id, (u16)rankOf(&ranks, e->pointUsed, line.endpointA),
                          (u16)rankOf(&ranks, e->pointUsed, line.endpointB), line.color);
        at += KmzBatchLineSize;
        putU16(slots, (u16)s);
        slots += 2;
      }
    }
    for (u32 w = 0; w < KmzPoolWords; ++w) {
      for (u64 bits = e->markerUsed[w]; bits; bits &= bits - 1) {
        u32 s = w * 64 + (u32)__builtin_ctzll(bits);
        writeKmzBatchMarker(at, &e->markers[s]);
        at += KmzBatchMarkerSize;
        putU16(slots, (u16)s);
        slots += 2;
      }
    }
    // The inverse's removal lists are the ids this batch is about to add, so undoing takes out
    // what was loaded.
    putU16(at, (u16)b.pointCount);
    putU16(at + 2, (u16)b.lineCount);
    at += 4;
    for (u32 i = 0; i < b.pointCount; ++i, at += 4) putU32(at, readKmzBatchPoint(&b, i).id);
    for (u32 i = 0; i < b.lineCount; ++i, at += 4) putU32(at, readKmzBatchLine(&b, i).id);
  }

  u32 cursor = 1;
  for (u32 i = 0; i < b.removedPointCount; ++i) {
    u32 id = readKmzBatchU32(b.removedPointIds, i);
    // A trace must not go on from a removed point. Losing the last point drops both ids; losing
    // only the one before it keeps the last.
    if (id == e->traceLastPointId) {
      e->traceLastPointId = 0;
      e->tracePreviousPointId = 0;
    } else if (id == e->tracePreviousPointId) {
      e->tracePreviousPointId = 0;
    }
    u16 slot = findKmzPointSlotFrom(e, id, &cursor);
    if (!slot) continue;
    clearBit(e->pointUsed, slot);
    e->pointPositions[slot] = MapPoint{0, 0};
    e->pointIds[slot] = 0;
    e->pointColors[slot] = 0;
  }
  cursor = 0;
  for (u32 i = 0; i < b.removedLineCount; ++i) {
    i32 slot = findKmzLineSlotFrom(e, readKmzBatchU32(b.removedLineIds, i), &cursor);
    if (slot < 0) continue;
    clearBit(e->lineUsed, (u64)slot);
    e->lines[slot] = KmzLine{};
  }
  // Markers have no removal list in a batch, so all of them go.
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    for (u64 bits = e->markerUsed[w]; bits; bits &= bits - 1) {
      e->markers[w * 64 + (u32)__builtin_ctzll(bits)] = KmzMarker{};
    }
    e->markerUsed[w] = 0;
  }
  e->selectedPointSlot = b.selectedSlot;

  // Points go to their restoring slots or to 1, 2, 3 ...; a slot still in use
  // (removal lists that missed an item) sends the point to a free one.
  const u8* pointSlots = b.slots;
  const u8* lineSlots = b.slots ? b.slots + 2ull * b.pointCount : nullptr;
  const u8* markerSlots = b.slots ? lineSlots + 2ull * b.lineCount : nullptr;
  bool moved = false;
  u32 freeCursor = 1;
  for (u32 i = 0; i < b.pointCount; ++i) {
    u32 slot = pointSlots ? loadU16Le(pointSlots + 2ull * i) : i + 1;
    // Checked against the live bitmap, so a slot filled earlier in this loop counts as taken too.
    if (slot == 0 || slot >= KmzPoolSize || isKmzPointUsed(e, slot)) {
      i32 free = nextClearBit(e->pointUsed, freeCursor);
      if (free < 0) break;
      slot = (u32)free;
      freeCursor = slot + 1;
      moved = true;
    }
    KmzBatchPoint point = readKmzBatchPoint(&b, i);
    e->pointPositions[slot] = point.position;
    e->pointIds[slot] = point.id;
    e->pointColors[slot] = point.color;
    setBit(e->pointUsed, slot);
  }
  u32 pointCursor = 1;
  auto slotOfIndex = [&](u32 index) -> u16 {
    if (index >= b.pointCount) return 0;
    // While no point was diverted, the slot follows from the index: without stored slots, index 2
    // is slot 3. After a diversion the record's slots can no longer be relied on and the point is
    // looked up by id.
    if (!moved) return (u16)(pointSlots ? loadU16Le(pointSlots + 2ull * index) : index + 1);
    return findKmzPointSlotFrom(e, readKmzBatchPoint(&b, index).id, &pointCursor);
  };
  freeCursor = 0;
  for (u32 i = 0; i < b.lineCount; ++i) {
    u32 slot = lineSlots ? loadU16Le(lineSlots + 2ull * i) : i;
    if (isKmzLineUsed(e, slot)) {
      i32 free = nextClearBit(e->lineUsed, freeCursor);
      if (free < 0) break;
      slot = (u32)free;
      freeCursor = slot + 1;
    }
    KmzBatchLine line = readKmzBatchLine(&b, i);
    e->lines[slot] = KmzLine{line.id, slotOfIndex(line.indexA), slotOfIndex(line.indexB), line.color};
    setBit(e->lineUsed, slot);
  }
  for (u32 i = 0; i < b.markerCount; ++i) {
    u32 slot = markerSlots ? loadU16Le(markerSlots + 2ull * i) : i;
    if (isKmzMarkerUsed(e, slot)) slot = (u32)findFreeKmzMarkerSlot(e);
    e->markers[slot] = readKmzBatchMarker(&b, i);
    setBit(e->markerUsed, slot);
  }
  return out;
}

// Adds the batch to the drawing and leaves existing items in place; the batch's removal lists and
// slots are not used.
EditResult* mergeKmzEditorItems(EditResult* out, void* document, const void* payload, u64 payloadSize,
                                EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  batchNames(out, "Merge", "Unmerge");
  KmzBatchView b;
  if (!readKmzBatch(&b, payload, payloadSize)) return out;
  if (countKmzPoints(e) + b.pointCount >= KmzPoolSize || countKmzLines(e) + b.lineCount > KmzPoolSize ||
      countKmzMarkers(e) + b.markerCount > KmzPoolSize) {
    return out;
  }
  out->possible = 1;
  if (!target) return out;

  u8* area = (u8*)pushEditRecord(target, unmergeKmzEditorItems,
                                 6 + 4ull * (b.pointCount + b.lineCount) + 2ull * b.markerCount);
  if (area) {
    putU16(area, (u16)b.pointCount);
    putU16(area + 2, (u16)b.lineCount);
    putU16(area + 4, (u16)b.markerCount);
    u8* at = area + 6;
    for (u32 i = 0; i < b.pointCount; ++i, at += 4) putU32(at, readKmzBatchPoint(&b, i).id);
    for (u32 i = 0; i < b.lineCount; ++i, at += 4) putU32(at, readKmzBatchLine(&b, i).id);
    u32 from = 0;
    for (u32 i = 0; i < b.markerCount; ++i, at += 2) {
      // Foretells the slots the markers take at the end by the same walk over free bits. With 0, 1
      // and 3 used, two markers are recorded as 2 and 4. The two walks must stay alike, as
      // unmerging finds markers by slot only.
      i32 slot = nextClearBit(e->markerUsed, from);
      putU16(at, (u16)slot);
      from = (u32)slot + 1;
    }
  }

  // The points' slots are the free ones counted from slot 1; they are taken
  // only after the lines have found their ends among them.
  u64 freePoints[KmzPoolWords];
  for (u32 w = 0; w < KmzPoolWords; ++w) freePoints[w] = ~e->pointUsed[w];
  freePoints[0] &= ~1ull;
  // The k-th free slot of each batch point, found in one walk.
  u16 pointSlots[KmzPoolSize];
  u32 found = 0;
  for (u32 w = 0; w < KmzPoolWords && found < b.pointCount; ++w) {
    for (u64 bits = freePoints[w]; bits && found < b.pointCount; bits &= bits - 1) {
      pointSlots[found++] = (u16)(w * 64 + (u32)__builtin_ctzll(bits));
    }
  }
  for (u32 k = 0; k < b.pointCount; ++k) {
    u32 slot = pointSlots[k];
    KmzBatchPoint point = readKmzBatchPoint(&b, k);
    e->pointPositions[slot] = point.position;
    e->pointIds[slot] = point.id;
    e->pointColors[slot] = point.color;
  }
  // An index below the batch's point count means one of its own points; a larger one is a slot
  // already in the drawing, or 0 if unused. With 5 batch points, 3 is the fourth of them and 9 is
  // pool slot 9.
  auto endSlot = [&](u32 index) -> u16 {
    if (index < b.pointCount) return pointSlots[index];
    return index < KmzPoolSize && isKmzPointUsed(e, index) ? (u16)index : 0;
  };
  u32 lineCursor = 0;
  for (u32 i = 0; i < b.lineCount; ++i) {
    i32 slot = nextClearBit(e->lineUsed, lineCursor);
    KmzBatchLine line = readKmzBatchLine(&b, i);
    e->lines[slot] = KmzLine{line.id, endSlot(line.indexA), endSlot(line.indexB), line.color};
    setBit(e->lineUsed, (u64)slot);
    lineCursor = (u32)slot + 1;
  }
  e->selectedPointSlot = b.selectedSlot;
  // Marked only now, so that the used test in endSlot saw just the points that were there before
  // the merge.
  for (u32 k = 0; k < b.pointCount; ++k) setBit(e->pointUsed, pointSlots[k]);
  u32 markerCursor = 0;
  for (u32 k = 0; k < b.markerCount; ++k) {
    i32 slot = nextClearBit(e->markerUsed, markerCursor);
    e->markers[slot] = readKmzBatchMarker(&b, k);
    setBit(e->markerUsed, (u64)slot);
    markerCursor = (u32)slot + 1;
  }
  return out;
}

// Takes out the points and lines listed by id and the markers listed by slot, and records them as
// a plain batch that merging can read back.
EditResult* unmergeKmzEditorItems(EditResult* out, void* document, const void* payload, u64 payloadSize,
                                  EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  batchNames(out, "Unmerge", "Merge");
  const u8* p = (const u8*)payload;
  if (payloadSize < 6) return out;
  u32 pointCount = loadU16Le(p), lineCount = loadU16Le(p + 2), markerCount = loadU16Le(p + 4);
  if (payloadSize < 6 + 4ull * (pointCount + lineCount) + 2ull * markerCount) return out;
  const u8* pointIds = p + 6;
  const u8* lineIds = pointIds + 4ull * pointCount;
  const u8* markerSlots = lineIds + 4ull * lineCount;
  u32 cursor = 1;
  for (u32 i = 0; i < pointCount; ++i) {
    // Everything listed is looked up before anything changes, so one missing item refuses the
    // whole edit instead of leaving it half done.
    if (!findKmzPointSlotFrom(e, loadU32Le(pointIds + 4ull * i), &cursor)) return out;
  }
  cursor = 0;
  for (u32 i = 0; i < lineCount; ++i) {
    if (findKmzLineSlotFrom(e, loadU32Le(lineIds + 4ull * i), &cursor) < 0) return out;
  }
  for (u32 i = 0; i < markerCount; ++i) {
    if (!isKmzMarkerUsed(e, loadU16Le(markerSlots + 2ull * i))) return out;
  }
  out->possible = 1;
  if (!target) return out;

  u8* area = (u8*)pushEditRecord(target, mergeKmzEditorItems,
                                 kmzBatchItemsSize(pointCount, lineCount, markerCount));
  u8* pointEntries = area ? area + KmzBatchHeaderSize : nullptr;
  u8* lineEntries = area ? pointEntries + pointCount * KmzBatchPointSize : nullptr;
  u8* markerEntries = area ? lineEntries + lineCount * KmzBatchLineSize : nullptr;
  if (area) writeKmzBatchHeader(area, pointCount, lineCount, markerCount, e->selectedPointSlot);

  // Listed points are marked, and while the lines are written each listed
  // point's id field holds its index in the record (put back afterwards), so
  // that every line end is translated in one step.
  u64 listed[KmzPoolWords] = {};
  cursor = 1;
  for (u32 i = 0; i < pointCount; ++i) {
    u16 slot = findKmzPointSlotFrom(e, loadU32Le(pointIds + 4ull * i), &cursor);
    setBit(listed, slot);
    // The entry's id field holds the slot for now. The real ids stay in the pool until this loop
    // ends, because its lookups search by them.
    if (area) writeKmzBatchPoint(pointEntries + i * KmzBatchPointSize, e->pointPositions[slot], slot,
                                 e->pointColors[slot]);
  }
  if (area) {
    for (u32 i = 0; i < pointCount; ++i) {
      u8* entry = pointEntries + i * KmzBatchPointSize;
      u32 slot = loadU32Le(entry + 16);
      putU32(entry + 16, e->pointIds[slot]);
      // Swaps the two: the record gets the real id, the pool the index. For id 70 in slot 12,
      // listed second, the entry goes from 12 to 70 and pointIds[12] becomes 1, which is what a
      // line ending there stores.
      e->pointIds[slot] = i;
    }
  }
  cursor = 0;
  for (u32 i = 0; i < lineCount; ++i) {
    i32 slot = findKmzLineSlotFrom(e, loadU32Le(lineIds + 4ull * i), &cursor);
    const KmzLine& line = e->lines[slot];
    if (area) {
      u16 a = testBit(listed, line.endpointA) ? (u16)e->pointIds[line.endpointA] : line.endpointA;
      u16 b = testBit(listed, line.endpointB) ? (u16)e->pointIds[line.endpointB] : line.endpointB;
      writeKmzBatchLine(lineEntries + i * KmzBatchLineSize, line.id, a, b, line.color);
    }
    clearBit(e->lineUsed, (u64)slot);
  }
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    for (u64 bits = listed[w]; bits; bits &= bits - 1) {
      u32 slot = w * 64 + (u32)__builtin_ctzll(bits);
      // Puts the real id back through the index held in its place; this must follow the line loop,
      // which still reads those indexes.
      if (area) e->pointIds[slot] = loadU32Le(pointEntries + e->pointIds[slot] * KmzBatchPointSize + 16);
      // The record's header already keeps the old selection, so merging again restores it.
      if (e->selectedPointSlot == slot) e->selectedPointSlot = 0;
      clearBit(e->pointUsed, slot);
    }
  }
  for (u32 i = 0; i < markerCount; ++i) {
    u16 slot = loadU16Le(markerSlots + 2ull * i);
    if (area) writeKmzBatchMarker(markerEntries + i * KmzBatchMarkerSize, &e->markers[slot]);
    clearBit(e->markerUsed, slot);
  }
  return out;
}
