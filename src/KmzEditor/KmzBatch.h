#pragma once
// Whole-drawing changes of the KmzEditor as single undoable steps: "Load"
// replaces the drawing, "Clear" empties it, "Merge" adds to it. Their payload
// is a KmzBatch, a packed little-endian byte sequence:
//   u16 point count Np, u16 line count Nl, u16 marker count Nm, u16 selected slot;
//   Np points of 21 bytes {f64 x, f64 y, u32 id, u8 colour};
//   Nl lines of 12 bytes {u32 id, u16 index of end A, u16 index of end B in this
//     batch's point list, u8 colour, 3 reserved bytes};
//   Nm markers of 24 bytes {f64 x, f64 y, u32 number, u32 icon};
//   u16 removed point count Rp, u16 removed line count Rl, Rp u32 point ids,
//   Rl u32 line ids.
// The inverse of a Load or Clear also appends the slots its items came from
// (Np + Nl + Nm u16), so that undoing puts every item back where records and
// the selection expect it; batches without them fill the lowest slots.
#include "KmzEditor/KmzEditor.h"

enum : u64 {
  KmzBatchHeaderSize = 8,
  KmzBatchPointSize = 21,
  KmzBatchLineSize = 12,
  KmzBatchMarkerSize = 24,
  KmzBatchMaxItems = 65535,
};

struct KmzBatchPoint {
  MapPoint position;
  u32 id;
  u8 color;
};

struct KmzBatchLine {
  u32 id;
  u16 indexA;
  u16 indexB;
  u8 color;
};

struct KmzBatchView {
  u32 pointCount, lineCount, markerCount;
  u16 selectedSlot;
  const u8* points;
  const u8* lines;
  const u8* markers;
  u32 removedPointCount, removedLineCount;
  const u8* removedPointIds;
  const u8* removedLineIds;
  const u8* slots;  // restoring slots (points, then lines, then markers), or null
};

// 0 when the bytes are too short for the counts they announce.
u32 readKmzBatch(KmzBatchView* out, const void* payload, u64 size);
KmzBatchPoint readKmzBatchPoint(const KmzBatchView* batch, u32 index);
KmzBatchLine readKmzBatchLine(const KmzBatchView* batch, u32 index);
KmzMarker readKmzBatchMarker(const KmzBatchView* batch, u32 index);
u32 readKmzBatchU32(const u8* at, u32 index);

void writeKmzBatchHeader(u8* batch, u32 points, u32 lines, u32 markers, u16 selectedSlot);
void writeKmzBatchPoint(u8* at, MapPoint position, u32 id, u8 color);
void writeKmzBatchLine(u8* at, u32 id, u16 indexA, u16 indexB, u8 color);
void writeKmzBatchMarker(u8* at, const KmzMarker* marker);
inline u64 kmzBatchItemsSize(u64 points, u64 lines, u64 markers) {
  return KmzBatchHeaderSize + points * KmzBatchPointSize + lines * KmzBatchLineSize + markers * KmzBatchMarkerSize;
}

// "Load" / "Clear" (and "Clear" when the batch adds nothing): replaces the
// drawing; its own inverse.
EditResult* applyKmzEditorBatch(EditResult* out, void* document, const void* payload, u64 payloadSize,
                                EditHistory* target);
// "Merge" / "Unmerge": adds the batch's items into the first free slots.
EditResult* mergeKmzEditorItems(EditResult* out, void* document, const void* payload, u64 payloadSize,
                                EditHistory* target);
// "Unmerge" / "Merge": payload u16 P, u16 L, u16 M, P u32 point ids, L u32 line
// ids, M u16 marker slots; refused when one of them is not there.
EditResult* unmergeKmzEditorItems(EditResult* out, void* document, const void* payload, u64 payloadSize,
                                  EditHistory* target);
