#pragma once
// The drawing the user makes on the map: coloured points joined by coloured
// lines, and numbered markers with one of eight icons, in three fixed pools of
// 65,536 slots. Every user change is an undoable edit through one of the
// handlers here; records name points and lines by id (slots can change when
// an item comes back) and markers by slot.
#include "Foundation/GeoCoordinates.h"
#include "Foundation/String.h"
#include "KmzEditor/EditHistory.h"

enum : u32 {
  KmzPoolSize = 65536,
  KmzPoolWords = KmzPoolSize / 64,
  KmzColorCount = 7,
  KmzMarkerIconCount = 8,
  KmzPointerCount = 5,
};

enum KmzColor : u8 {
  KmzRed = 0,
  KmzOrange = 1,
  KmzYellow = 2,
  KmzAqua = 3,
  KmzBlue = 4,
  KmzPurple = 5,
  KmzWhite = 6,
};

enum KmzMarkerIcon : u32 {
  KmzIconFlag = 0,
  KmzIconObstruction = 1,
  KmzIconFire = 2,
  KmzIconSmoke = 3,
  KmzIconHeat = 4,
  KmzIconLaser = 5,
  KmzIconIsolatedHeat = 6,
  KmzIconSpotFire = 7,
};

enum KmzToolMode : u32 {
  KmzToolPointsAndLines = 0,
  KmzToolMarkers = 1,
  KmzToolEraser = 2,
  KmzToolTypingPosition = 3,
};

// RGBA, red in the low byte; written as 8 hex digits they are also the KML
// colours (aabbggrr).
extern const u32 kmzColorRgba[KmzColorCount];
// "red" ... "white".
extern const char* const kmzColorNames[KmzColorCount];
// "flag" ... "spot_fire": the style names of the markers.
extern const char* const kmzMarkerIconNames[KmzMarkerIconCount];
// "flag_white_marker.png" ... "spot_fire_marker.png".
extern const char* const kmzMarkerImageNames[KmzMarkerIconCount];

struct KmzMarker {
  MapPoint position;
  u32 number;  // from nextMarkerNumber, or 1, 2, 3 ... within an import
  u32 icon;    // KmzMarkerIcon
};
static_assert(sizeof(KmzMarker) == 24);

struct KmzLine {
  u32 id;
  u16 endpointA;  // point slots
  u16 endpointB;
  u8 color;
};
static_assert(sizeof(KmzLine) == 12);

struct KmzGrabOffset {
  f32 x, y;
};

struct KmzEditor {
  EditHistory undoHistory;
  EditHistory redoHistory;
  KmzMarker markers[KmzPoolSize];
  u64 markerUsed[KmzPoolWords];
  MapPoint pointPositions[KmzPoolSize];
  u8 pointColors[KmzPoolSize];
  u32 pointIds[KmzPoolSize];
  u32 lastPointId;  // a new point takes lastPointId + 1
  u64 pointUsed[KmzPoolWords];  // slot 0 is never used: it stands for no point
  KmzLine lines[KmzPoolSize];
  u32 lastLineId;
  u64 lineUsed[KmzPoolWords];
  u32 toolMode;        // KmzToolMode
  u32 markerIcon;      // KmzMarkerIcon of new markers
  u8 drawingColor;     // KmzColor of new points and lines
  u8 traceColor;       // drone-trace colour + 1; 0 = not tracing
  u16 selectedPointSlot;
  u32 latLngTarget;    // marker slot + 1 whose position entry is offered; 0 = none
  String typedLatitude;
  String typedLongitude;
  u32 nextMarkerNumber;
  u32 traceLastPointId;
  u32 tracePreviousPointId;
  KmzGrabOffset grabOffsets[KmzPointerCount];  // per pointer, from the pointer to the dragged marker
};

// ---- Payloads of the edit handlers ---------------------------------------------------
// slot: where the point comes back when this record undoes a deletion (so
// that slots other records hold stay valid); 0 = the first free slot.
struct KmzAddPointHeader {
  MapPoint position;
  u32 id;
  u8 color;
  u8 select;
  u16 slot;
};
static_assert(sizeof(KmzAddPointHeader) == 24);
// Link entries fill the rest of an addKmzPoint payload.
struct KmzPointLink {
  u32 pointId;  // an existing point to join
  u32 color;    // low byte: the line's colour; KmzLinkNewPointFirst: see below
  u32 lineId;
};
// In a link's colour word: the new point is the line's end A (a deleted
// point's lines come back running the way they ran); otherwise end B.
enum : u32 { KmzLinkNewPointFirst = 0x100 };
struct KmzDeletePointPayload {
  u32 pointId;
  u32 previousSelectedId;    // of the point selected before the Add
  u16 previousSelectedSlot;  // slot selected before the Add
  u8 previousSelectedColor;
};
struct KmzAddLinePayload {
  u32 lineId;
  u32 pointA;  // ids
  u32 pointB;
  u8 color;
};
// restoreColors: set in the record that undoes an added line, which puts the
// end points' colours back as they were; a user's deletion leaves them in the
// line's colour.
struct KmzDeleteLinePayload {
  u32 lineId;
  u8 restoreColors;
  u8 colorA;
  u8 colorB;
};
// slot: where the marker comes back when this record undoes a deletion;
// -1 = the first free slot.
struct KmzAddMarkerPayload {
  KmzMarker marker;
  i32 slot;
};
struct KmzDeleteMarkerPayload {
  i32 slot;
};
struct KmzChangeMarkerPayload {
  u32 number;
  u32 icon;
  u32 slot;
};
struct KmzMoveMarkerPayload {
  MapPoint position;
  u32 slot;
};
struct KmzMovePointPayload {
  MapPoint position;
  u32 pointId;
};
struct KmzRecolorLinePayload {
  u32 lineId;
  u16 selectedPointSlot;
  u8 lineColor;
  u8 colorA;
  u8 colorB;
};

// ---- Look-ups ---------------------------------------------------------------------
// The lowest used slot with the id: 0 (points) or -1 (lines) when none.
u16 findKmzPointSlot(const KmzEditor* editor, u32 id);
i32 findKmzLineSlot(const KmzEditor* editor, u32 id);
// The same, scanning on from *cursor (wrapping round once) and leaving the
// cursor after the slot found: ids looked up in slot order cost one step each.
u16 findKmzPointSlotFrom(const KmzEditor* editor, u32 id, u32* cursor);
i32 findKmzLineSlotFrom(const KmzEditor* editor, u32 id, u32* cursor);
// The first free slot: points from 1, -1 when the pool is full.
i32 findFreeKmzPointSlot(const KmzEditor* editor);
i32 findFreeKmzLineSlot(const KmzEditor* editor);
i32 findFreeKmzMarkerSlot(const KmzEditor* editor);
inline bool isKmzPointUsed(const KmzEditor* e, u32 slot) { return (e->pointUsed[slot >> 6] >> (slot & 63)) & 1; }
inline bool isKmzLineUsed(const KmzEditor* e, u32 slot) { return (e->lineUsed[slot >> 6] >> (slot & 63)) & 1; }
inline bool isKmzMarkerUsed(const KmzEditor* e, u32 slot) { return (e->markerUsed[slot >> 6] >> (slot & 63)) & 1; }
i32 countKmzPoints(const KmzEditor* editor);
i32 countKmzLines(const KmzEditor* editor);
i32 countKmzMarkers(const KmzEditor* editor);

// ---- Edit handlers (EditHandler) ---------------------------------------------------
EditResult* addKmzPoint(EditResult* out, void* document, const void* payload, u64 payloadSize, EditHistory* target);
EditResult* deleteKmzPoint(EditResult* out, void* document, const void* payload, u64 payloadSize,
                           EditHistory* target);
EditResult* addKmzLine(EditResult* out, void* document, const void* payload, u64 payloadSize, EditHistory* target);
EditResult* deleteKmzLine(EditResult* out, void* document, const void* payload, u64 payloadSize, EditHistory* target);
EditResult* addKmzMarker(EditResult* out, void* document, const void* payload, u64 payloadSize, EditHistory* target);
EditResult* deleteKmzMarker(EditResult* out, void* document, const void* payload, u64 payloadSize,
                            EditHistory* target);
EditResult* changeKmzMarker(EditResult* out, void* document, const void* payload, u64 payloadSize,
                            EditHistory* target);
EditResult* moveKmzMarker(EditResult* out, void* document, const void* payload, u64 payloadSize, EditHistory* target);
EditResult* moveKmzPoint(EditResult* out, void* document, const void* payload, u64 payloadSize, EditHistory* target);
EditResult* recolorKmzLine(EditResult* out, void* document, const void* payload, u64 payloadSize,
                           EditHistory* target);

// Runs a user's edit with the undo ring as target and, when it was possible,
// empties the redo ring. Returns whether it was possible.
u32 makeKmzEdit(KmzEditor* editor, EditHandler handler, const void* payload, u64 payloadSize);
// One undoable marker with the next number and the icon, in the first free
// slot; nothing when the pool is full.
void addNumberedKmzMarker(KmzEditor* editor, MapPoint position, u32 icon);

// ---- The drone trace's end -------------------------------------------------------
// Non-zero when the trace's last point may be moved or extended: it exists
// and no line but the trace's own segment touches it. A trace whose last
// point is gone is busy.
i32 getDroneTraceEnd(const KmzEditor* editor, u16* lastSlot, u16* previousSlot);
