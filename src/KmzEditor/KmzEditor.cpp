/*
 * Edits a drawing whose points, lines and markers sit in fixed-size pools, with bit sets marking
 * the used slots, and makes each edit undoable. An edit handler copies its payload out of raw
 * bytes, sets possible once its checks pass, and stops there if no target history is given, so the
 * same call can just ask. With a target it records the inverse before it changes the pools,
 * because the inverse is read from the old state. makeKmzEdit runs a handler against the undo
 * history and then drops the redo history. Records find existing points and lines by id and
 * markers by slot, while lines hold the slots of their end points.
 */
#include "KmzEditor/KmzEditor.h"

#include <cstring>

#include "Foundation/BitSet.h"
#include "SourceCommon/Renderer/Palette.h"

const u32 kmzColorRgba[KmzColorCount] = {OverlayRedColor,  OverlayOrangeColor, OverlayYellowColor, OverlayAquaColor,
                                         OverlayBlueColor, OverlayPurpleColor, OverlayWhiteColor};
// Same order as kmzColorRgba, so one colour index serves both tables: 3 is aqua in each.
const char* const kmzColorNames[KmzColorCount] = {"red", "orange", "yellow", "aqua", "blue", "purple", "white"};
const char* const kmzMarkerIconNames[KmzMarkerIconCount] = {"flag", "obstruction", "fire",          "smoke",
                                                            "heat", "laser",       "isolated_heat", "spot_fire"};
// Same order as kmzMarkerIconNames, so icon 2 is fire in both; a new icon needs an entry at the
// same place in each.
const char* const kmzMarkerImageNames[KmzMarkerIconCount] = {
    "flag_white_marker.png", "obstruction_marker.png", "fire_marker.png",          "smoke_marker.png",
    "heat_marker.png",       "laser_marker.png",       "isolated_heat_marker.png", "spot_fire_marker.png"};

// ---- Look-ups ---------------------------------------------------------------------

u16 findKmzPointSlot(const KmzEditor* editor, u32 id) {
  // Visits set bits only: the lowest is taken with ctzll and then cleared by bits &= bits - 1.
  // Bits 1 and 3 of word 1 give slots 65 and 67. Should two points share an id, the lowest slot
  // wins.
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    u64 bits = editor->pointUsed[w];
    while (bits) {
      u32 slot = w * 64 + (u32)__builtin_ctzll(bits);
      // Slot 0 never matches, because 0 is the answer for "not found".
      if (slot != 0 && editor->pointIds[slot] == id) return (u16)slot;
      bits &= bits - 1;
    }
  }
  return 0;
}

i32 findKmzLineSlot(const KmzEditor* editor, u32 id) {
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    u64 bits = editor->lineUsed[w];
    while (bits) {
      u32 slot = w * 64 + (u32)__builtin_ctzll(bits);
      if (editor->lines[slot].id == id) return (i32)slot;
      bits &= bits - 1;
    }
  }
  // Line slot 0 is an ordinary slot, so a miss needs a negative value here, unlike with points.
  return -1;
}

// Used slots from `from` to the end, then from `lowest` up to `from`.
template <typename Matches>
static i64 scanUsedFrom(const u64* used, u32 from, u32 lowest, Matches matches) {
  // Two passes make the search wrap round. With from 70 and lowest 1, the first covers slot 70 to
  // the end of the pool and the second slots 1 to 69; the first starts in word 1 with bits 0 to 5
  // masked off.
  for (i32 pass = 0; pass < 2; ++pass) {
    u32 begin = pass == 0 ? from : lowest;
    u32 end = pass == 0 ? KmzPoolSize : from;
    if (begin >= end) continue;
    u32 w = begin >> 6;
    u64 bits = used[w] & (~0ull << (begin & 63));
    while (true) {
      while (bits) {
        u32 slot = w * 64 + (u32)__builtin_ctzll(bits);
        // Bits at or past the end may remain in this word. Leaving them is enough, since the next
        // word then starts at or after the end and the outer loop stops too.
        if (slot >= end) break;
        if (matches(slot)) return slot;
        bits &= bits - 1;
      }
      // The word index is checked before used[w] is read, which keeps the scan inside the array.
      if (++w >= KmzPoolWords || w * 64 >= end) break;
      bits = used[w];
    }
  }
  return -1;
}

// Cheap for ids asked in slot order: the cursor is left just after the last hit, so a hit in slot
// 5 makes the next search begin at 6. A miss leaves the cursor alone. A cursor of 0 or past the
// pool starts again at 1. With duplicate ids the result depends on the cursor and can differ from
// findKmzPointSlot.
u16 findKmzPointSlotFrom(const KmzEditor* editor, u32 id, u32* cursor) {
  u32 from = *cursor >= 1 && *cursor < KmzPoolSize ? *cursor : 1;
  i64 slot = scanUsedFrom(editor->pointUsed, from, 1, [&](u32 s) { return s != 0 && editor->pointIds[s] == id; });
  if (slot < 0) return 0;
  *cursor = (u32)slot + 1;
  return (u16)slot;
}

// As for points, but slot 0 takes part, so the search restarts at 0 and a miss is -1.
i32 findKmzLineSlotFrom(const KmzEditor* editor, u32 id, u32* cursor) {
  u32 from = *cursor < KmzPoolSize ? *cursor : 0;
  i64 slot = scanUsedFrom(editor->lineUsed, from, 0, [&](u32 s) { return editor->lines[s].id == id; });
  if (slot < 0) return -1;
  *cursor = (u32)slot + 1;
  return (i32)slot;
}

i32 findFreeKmzPointSlot(const KmzEditor* editor) {
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    // Slot 0 is made to look taken, so that it is never handed out: an empty pool gives slot 1.
    // The lowest clear bit is found as the lowest set bit of the complement.
    u64 bits = editor->pointUsed[w] | (w == 0 ? 1u : 0u);
    if (bits != ~0ull) return (i32)(w * 64 + (u32)__builtin_ctzll(~bits));
  }
  return -1;
}

i32 findFreeKmzLineSlot(const KmzEditor* editor) { return findFirstClearBit(editor->lineUsed, KmzPoolWords); }
i32 findFreeKmzMarkerSlot(const KmzEditor* editor) { return findFirstClearBit(editor->markerUsed, KmzPoolWords); }

i32 countKmzPoints(const KmzEditor* editor) { return countSetBits(editor->pointUsed, KmzPoolWords); }
i32 countKmzLines(const KmzEditor* editor) { return countSetBits(editor->lineUsed, KmzPoolWords); }
i32 countKmzMarkers(const KmzEditor* editor) { return countSetBits(editor->markerUsed, KmzPoolWords); }

// ---- Handlers ----------------------------------------------------------------------

static EditResult* names(EditResult* out, const char* name, const char* inverseName) {
  // Each result starts as refused but already named, so a handler can return early at any failed
  // check.
  out->name = name;
  out->inverseName = inverseName;
  out->possible = 0;
  return out;
}

// Copies instead of casting, because payload bytes need not be aligned for T. Bytes beyond T are
// accepted and ignored, which lets addKmzPoint read its header this way and then the links behind
// it.
template <typename T>
static bool readPayload(T* out, const void* payload, u64 size) {
  if (size < sizeof(T)) return false;
  memcpy(out, payload, sizeof(T));
  return true;
}

// The handler passed in is the one that reverses the running edit; for moves, changes and
// recolouring it is the running handler itself.
template <typename T>
static void pushRecord(EditHistory* target, EditHandler handler, const T& payload) {
  void* area = pushEditRecord(target, handler, sizeof(T));
  if (area) memcpy(area, &payload, sizeof(T));
}

// The used bit is tested as well, because a stored selection may name a slot that has since been
// freed.
static bool isPointSelected(const KmzEditor* e) {
  return e->selectedPointSlot != 0 && isKmzPointUsed(e, e->selectedPointSlot);
}

static void setPointColor(KmzEditor* e, u16 slot, u8 color) { e->pointColors[slot] = color; }

// Adds a point and, for each link behind the header, a line to a point already there. This is how
// undoing a delete brings the point's lines back along with it.
EditResult* addKmzPoint(EditResult* out, void* document, const void* payload, u64 payloadSize,
                        EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  names(out, "Add", "Delete");
  KmzAddPointHeader header;
  // The remainder must be a whole number of links. The size is tested first, so the subtraction
  // cannot wrap round on a short payload.
  if (!readPayload(&header, payload, payloadSize) || (payloadSize - sizeof header) % sizeof(KmzPointLink)) {
    return out;
  }
  u64 linkCount = (payloadSize - sizeof header) / sizeof(KmzPointLink);
  const u8* links = (const u8*)payload + sizeof header;
  // A nonzero slot that is free is honoured, so undoing a delete puts the point back where it was.
  // Slot 0 means no preference, and a taken slot falls back to the first free one.
  i32 slot = header.slot != 0 && !isKmzPointUsed(e, header.slot) ? header.slot : findFreeKmzPointSlot(e);
  if (slot < 0) return out;
  if (linkCount > (u64)(KmzPoolSize - 1 - countKmzPoints(e))) return out;
  // Every neighbour is looked up before anything changes, so one missing point refuses the whole
  // edit and does not leave it half made.
  for (u64 i = 0; i < linkCount; ++i) {
    KmzPointLink link;
    memcpy(&link, links + i * sizeof link, sizeof link);
    if (!findKmzPointSlot(e, link.pointId)) return out;
  }
  out->possible = 1;
  if (!target) return out;

  KmzDeletePointPayload inverse = {};
  inverse.pointId = header.id;
  bool selected = isPointSelected(e);
  // The selected point's colour is saved because a link may repaint it. With nothing selected the
  // new point's own id is stored; deleteKmzPoint looks it up after freeing that point, normally
  // finds nothing, and so restores no colour.
  inverse.previousSelectedId = selected ? e->pointIds[e->selectedPointSlot] : header.id;
  inverse.previousSelectedSlot = selected ? e->selectedPointSlot : 0;
  inverse.previousSelectedColor = selected ? e->pointColors[e->selectedPointSlot] : 0;
  pushRecord(target, deleteKmzPoint, inverse);

  // Must follow the filling of the inverse, which needs the old selection.
  if (header.select) e->selectedPointSlot = (u16)slot;
  setBit(e->pointUsed, (u64)slot);
  e->pointPositions[slot] = header.position;
  e->pointColors[slot] = header.color;
  e->pointIds[slot] = header.id;
  for (u64 i = 0; i < linkCount; ++i) {
    KmzPointLink link;
    memcpy(&link, links + i * sizeof link, sizeof link);
    i32 lineSlot = findFreeKmzLineSlot(e);
    if (lineSlot < 0) continue;
    u16 other = findKmzPointSlot(e, link.pointId);
    // The flag in link.color makes the new point end A, otherwise it is end B, so a restored line
    // keeps its direction. The line's colour is the low byte.
    e->lines[lineSlot] = link.color & KmzLinkNewPointFirst ? KmzLine{link.lineId, (u16)slot, other, (u8)link.color}
                                                          : KmzLine{link.lineId, other, (u16)slot, (u8)link.color};
    // The neighbour takes the line's colour, while the new point keeps the one from the header. If
    // several links reach the same neighbour, the last one decides.
    setPointColor(e, other, (u8)link.color);
    setBit(e->lineUsed, (u64)lineSlot);
  }
  return out;
}

// Deletes a point together with all lines that touch it, and saves them as links in one
// addKmzPoint record.
EditResult* deleteKmzPoint(EditResult* out, void* document, const void* payload, u64 payloadSize,
                           EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  names(out, "Delete", "Add");
  KmzDeletePointPayload p;
  if (!readPayload(&p, payload, payloadSize)) return out;
  u16 slot = findKmzPointSlot(e, p.pointId);
  if (!slot) return out;
  out->possible = 1;
  if (!target) return out;

  // The record's size is needed when it is pushed, so the lines are counted in one pass and
  // written in a second. Both passes must use the same test, or the links would not fit the area.
  u64 linkCount = 0;
  for (u32 l = 0; l < KmzPoolSize; ++l) {
    if (isKmzLineUsed(e, l) && (e->lines[l].endpointA == slot || e->lines[l].endpointB == slot)) ++linkCount;
  }
  u8* area = (u8*)pushEditRecord(target, addKmzPoint, sizeof(KmzAddPointHeader) + linkCount * sizeof(KmzPointLink));
  if (area) {
    KmzAddPointHeader header = {e->pointPositions[slot], p.pointId, e->pointColors[slot],
                                (u8)(e->selectedPointSlot == slot), slot};
    memcpy(area, &header, sizeof header);
    u8* links = area + sizeof header;
    for (u32 l = 0; l < KmzPoolSize; ++l) {
      const KmzLine& line = e->lines[l];
      if (!isKmzLineUsed(e, l) || (line.endpointA != slot && line.endpointB != slot)) continue;
      // The link stores the id of the far end. For a line from slot 7 to slot 12, deleting slot 7
      // stores the id in slot 12 and sets the flag; deleting slot 12 stores the id in slot 7
      // without it.
      u16 other = line.endpointA == slot ? line.endpointB : line.endpointA;
      u32 order = line.endpointA == slot ? (u32)KmzLinkNewPointFirst : 0;
      KmzPointLink link = {e->pointIds[other], line.color | order, line.id};
      memcpy(links, &link, sizeof link);
      links += sizeof link;
    }
  }

  // Only a selection on the deleted point moves; one on another point stays.
  if (e->selectedPointSlot == slot) e->selectedPointSlot = p.previousSelectedSlot;
  // Without its last point the trace has no end, so both ids go; losing only the previous point
  // keeps the end. The undo record does not hold these ids.
  if (e->traceLastPointId == p.pointId) {
    e->traceLastPointId = 0;
    e->tracePreviousPointId = 0;
  } else if (e->tracePreviousPointId == p.pointId) {
    e->tracePreviousPointId = 0;
  }
  clearBit(e->pointUsed, slot);
  // Frees the lines and paints the surviving ends in their colour. The deleted point is repainted
  // too, which does not matter because its colour is already in the record. For a neighbour with
  // several such lines, the highest line slot decides.
  for (u32 l = 0; l < KmzPoolSize; ++l) {
    const KmzLine& line = e->lines[l];
    if (!isKmzLineUsed(e, l) || (line.endpointA != slot && line.endpointB != slot)) continue;
    setPointColor(e, line.endpointA, line.color);
    setPointColor(e, line.endpointB, line.color);
    clearBit(e->lineUsed, l);
  }
  // After the lines: undoing an added point gives the point it was joined to
  // its own colour back.
  u16 saved = findKmzPointSlot(e, p.previousSelectedId);
  if (saved) e->pointColors[saved] = p.previousSelectedColor;
  return out;
}

EditResult* addKmzLine(EditResult* out, void* document, const void* payload, u64 payloadSize, EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  names(out, "Add Line", "Delete Line");
  KmzAddLinePayload p;
  if (!readPayload(&p, payload, payloadSize)) return out;
  i32 lineSlot = findFreeKmzLineSlot(e);
  if (lineSlot < 0) return out;
  out->possible = 1;
  if (!target) return out;
  u16 a = findKmzPointSlot(e, p.pointA);
  u16 b = findKmzPointSlot(e, p.pointB);
  // Both end colours are read before the line's colour overwrites them, so undoing can give each
  // point its own colour back.
  pushRecord(target, deleteKmzLine, KmzDeleteLinePayload{p.lineId, 1, e->pointColors[a], e->pointColors[b]});
  e->lines[lineSlot] = KmzLine{p.lineId, a, b, p.color};
  setPointColor(e, a, p.color);
  setPointColor(e, b, p.color);
  setBit(e->lineUsed, (u64)lineSlot);
  return out;
}

EditResult* deleteKmzLine(EditResult* out, void* document, const void* payload, u64 payloadSize,
                          EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  names(out, "Delete Line", "Add Line");
  KmzDeleteLinePayload p;
  if (!readPayload(&p, payload, payloadSize)) return out;
  i32 slot = findKmzLineSlot(e, p.lineId);
  if (slot < 0) return out;
  out->possible = 1;
  if (!target) return out;
  KmzLine line = e->lines[slot];
  pushRecord(target, addKmzLine,
             KmzAddLinePayload{line.id, e->pointIds[line.endpointA], e->pointIds[line.endpointB], line.color});
  // Undoing an added line restores the saved end colours; a plain delete leaves both ends in the
  // line's colour. If a red point was joined by an aqua line, undoing the line makes it red again,
  // while deleting the line directly leaves it aqua.
  setPointColor(e, line.endpointA, p.restoreColors ? p.colorA : line.color);
  setPointColor(e, line.endpointB, p.restoreColors ? p.colorB : line.color);
  clearBit(e->lineUsed, (u64)slot);
  return out;
}

// The range is checked before the used bit, so a negative or too large slot never reaches the bit
// set.
static bool isUsedMarkerSlot(const KmzEditor* e, i64 slot) {
  return slot >= 0 && slot < KmzPoolSize && isKmzMarkerUsed(e, (u32)slot);
}

EditResult* addKmzMarker(EditResult* out, void* document, const void* payload, u64 payloadSize,
                         EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  names(out, "Add Marker", "Delete Marker");
  KmzAddMarkerPayload p;
  if (!readPayload(&p, payload, payloadSize)) return out;
  // Slot 0 is a real marker slot, so a negative value is what asks for the first free one. A taken
  // or out-of-range slot falls back the same way.
  i32 slot = p.slot >= 0 && p.slot < (i32)KmzPoolSize && !isKmzMarkerUsed(e, (u32)p.slot) ? p.slot
                                                                                       : findFreeKmzMarkerSlot(e);
  if (slot < 0) return out;
  out->possible = 1;
  if (!target) return out;
  // Records the slot actually used, not the one asked for: if slot 4 was taken and 6 was the first
  // free, undoing must delete 6.
  pushRecord(target, deleteKmzMarker, KmzDeleteMarkerPayload{slot});
  setBit(e->markerUsed, (u64)slot);
  e->markers[slot] = p.marker;
  return out;
}

// Records name markers by slot; one that names a slot out of the pool or
// without a marker is refused rather than read or written.
EditResult* deleteKmzMarker(EditResult* out, void* document, const void* payload, u64 payloadSize,
                            EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  names(out, "Delete Marker", "Add Marker");
  KmzDeleteMarkerPayload p;
  if (!readPayload(&p, payload, payloadSize) || !isUsedMarkerSlot(e, p.slot)) return out;
  out->possible = 1;
  if (!target) return out;
  KmzAddMarkerPayload inverse = {};
  inverse.marker = e->markers[p.slot];
  // The slot goes along with the marker so that undoing puts it back there, where other records
  // that name this slot expect it.
  inverse.slot = p.slot;
  pushRecord(target, addKmzMarker, inverse);
  clearBit(e->markerUsed, (u64)p.slot);
  return out;
}

EditResult* changeKmzMarker(EditResult* out, void* document, const void* payload, u64 payloadSize,
                            EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  names(out, "Change Marker", "Change Marker");
  KmzChangeMarkerPayload p;
  if (!readPayload(&p, payload, payloadSize) || !isUsedMarkerSlot(e, p.slot)) return out;
  out->possible = 1;
  if (!target) return out;
  KmzMarker* marker = &e->markers[p.slot];
  // The old number and icon go into a record for this same handler, so undo and redo just swap
  // values. The position is left to moveKmzMarker.
  pushRecord(target, changeKmzMarker, KmzChangeMarkerPayload{marker->number, marker->icon, p.slot});
  marker->number = p.number;
  marker->icon = p.icon;
  return out;
}

EditResult* moveKmzMarker(EditResult* out, void* document, const void* payload, u64 payloadSize,
                          EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  names(out, "Move", "Move");
  KmzMoveMarkerPayload p;
  if (!readPayload(&p, payload, payloadSize) || !isUsedMarkerSlot(e, p.slot)) return out;
  out->possible = 1;
  if (!target) return out;
  // Stores the old position for this same handler; number and icon are untouched.
  KmzMoveMarkerPayload inverse = {};
  inverse.position = e->markers[p.slot].position;
  inverse.slot = p.slot;
  pushRecord(target, moveKmzMarker, inverse);
  e->markers[p.slot].position = p.position;
  return out;
}

EditResult* moveKmzPoint(EditResult* out, void* document, const void* payload, u64 payloadSize,
                         EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  names(out, "Move", "Move");
  KmzMovePointPayload p;
  if (!readPayload(&p, payload, payloadSize)) return out;
  u16 slot = findKmzPointSlot(e, p.pointId);
  if (!slot) return out;
  out->possible = 1;
  if (!target) return out;
  KmzMovePointPayload inverse = {};
  inverse.position = e->pointPositions[slot];
  // Named by id, so the record still finds its point if that point has come back in another slot.
  // Lines follow without any change, as they refer to the slot and not to a position.
  inverse.pointId = p.pointId;
  pushRecord(target, moveKmzPoint, inverse);
  e->pointPositions[slot] = p.position;
  return out;
}

EditResult* recolorKmzLine(EditResult* out, void* document, const void* payload, u64 payloadSize,
                           EditHistory* target) {
  KmzEditor* e = (KmzEditor*)document;
  names(out, "Recolor Line", "Recolor Line");
  KmzRecolorLinePayload p;
  if (!readPayload(&p, payload, payloadSize)) return out;
  i32 slot = findKmzLineSlot(e, p.lineId);
  if (slot < 0) return out;
  out->possible = 1;
  if (!target) return out;
  KmzLine* line = &e->lines[slot];
  // The line and its two ends can each have a different colour, so all three are saved, with the
  // selection, and put back separately.
  KmzRecolorLinePayload inverse = {};
  inverse.lineId = p.lineId;
  inverse.selectedPointSlot = e->selectedPointSlot;
  inverse.lineColor = line->color;
  inverse.colorA = e->pointColors[line->endpointA];
  inverse.colorB = e->pointColors[line->endpointB];
  pushRecord(target, recolorKmzLine, inverse);
  // The selection is overwritten each time, so a caller that wants to keep it must put the current
  // slot in the payload.
  e->selectedPointSlot = p.selectedPointSlot;
  line->color = p.lineColor;
  e->pointColors[line->endpointA] = p.colorA;
  e->pointColors[line->endpointB] = p.colorB;
  return out;
}

u32 makeKmzEdit(KmzEditor* editor, EditHandler handler, const void* payload, u64 payloadSize) {
  EditResult result = {};
  handler(&result, editor, payload, payloadSize, &editor->undoHistory);
  // Redo records describe the drawing as it was before this edit and their ids and slots may no
  // longer fit. A refused edit changed nothing, so redo stays usable.
  if (result.possible) emptyEditHistory(&editor->redoHistory);
  return result.possible;
}

void addNumberedKmzMarker(KmzEditor* e, MapPoint position, u32 icon) {
  // Checked before the number is taken, so a full pool uses up no number. Undoing does not hand a
  // number back: if marker 7 is added and undone, the next one is 8.
  i32 slot = findFreeKmzMarkerSlot(e);
  if (slot < 0) return;
  KmzAddMarkerPayload add = {};
  add.marker = KmzMarker{position, e->nextMarkerNumber++, icon};
  add.slot = slot;
  makeKmzEdit(e, addKmzMarker, &add, sizeof add);
}

// ---- The drone trace's end ------------------------------------------------------------

i32 getDroneTraceEnd(const KmzEditor* editor, u16* lastSlot, u16* previousSlot) {
  *lastSlot = 0;
  *previousSlot = 0;
  if (editor->traceLastPointId == 0) return 0;
  u16 last = findKmzPointSlot(editor, editor->traceLastPointId);
  *lastSlot = last;
  if (!last) return 0;
  // A previous point that is gone gives 0 here, and then any line at the last point counts as
  // busy.
  u16 previous = editor->tracePreviousPointId ? findKmzPointSlot(editor, editor->tracePreviousPointId) : 0;
  bool ownSegment = false, busy = false;
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    u64 bits = editor->lineUsed[w];
    while (bits) {
      const KmzLine& line = editor->lines[w * 64 + (u32)__builtin_ctzll(bits)];
      bits &= bits - 1;
      if (line.endpointA != last && line.endpointB != last) continue;
      u16 other = line.endpointA == last ? line.endpointB : line.endpointA;
      // Direction does not matter, since other is whichever end is not the last point.
      if (editor->tracePreviousPointId && previous && other == previous) {
        ownSegment = true;
      } else {
        busy = true;
      }
    }
  }
  // Reported only while the joining line still exists. If that line was deleted and no other
  // touches the last point, the result is 1 with previousSlot 0.
  if (ownSegment) *previousSlot = previous;
  return busy ? 0 : 1;
}
