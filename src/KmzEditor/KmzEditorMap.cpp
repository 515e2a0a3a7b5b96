/*
 * Draws the markers, points and lines in a map view and turns taps and drags on them into edits in
 * the same pass, so pointer input is handled item by item as each one is drawn. Taps go through
 * makeKmzEdit. A drag pushes one undo record with the old position when the hold begins and then
 * writes the new position straight into the pools. drawKmzEditor handles the position callout,
 * markers, points and lines in that order, and lines read the places that the point loop has just
 * updated. Screen places, drawing order and label texts live in side tables indexed by slot,
 * allocated once and shared by every call, so two drawings cannot be drawn at the same time.
 */
#include "KmzEditor/KmzEditorMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Foundation/BitSet.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "KmzEditor/DronePosition.h"
#include "KmzEditor/KmzBatch.h"
#include "KmzEditor/KmzExport.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

static const char widgetSourceFile[] = "KmzEditor/KmzEditorMap";

// Hit box and number offsets are multiplied by 2 * s and added to the marker's place on screen. A
// numberX or coordinatesX of -1 leaves that text out.
const KmzMarkerLayout kmzMarkerLayouts[KmzMarkerIconCount] = {
    {-0.2f, 0.65f, -0.3f, 0.8f, 0.26667f, 0.5f, 0, -0.5f},
    {-0.5f, 0.5f, -0.4f, 0.65f, 0, -0.16667f, -1, 0},
    {-0.5f, 0.5f, -0.4f, 0.6f, 0, -0.1f, 0, -0.66667f},
    {-0.1f, 0.85f, -0.1f, 0.85f, 0.40476f, 0.58333f, 0, -0.33333f},
    {-0.3f, 0.3f, -0.3f, 0.9f, 0, 0.01f, 0, -0.6f},
    {-0.5f, 0.5f, -0.3f, 0.9f, 0, 0.01f, 0, -0.6f},
    {-0.4f, 0.4f, -0.4f, 0.4f, -1, 0, 0, -0.66667f},
    {-0.4f, 0.4f, -0.4f, 0.4f, -1, 0, 0, -0.66667f},
};

namespace {

// Depth between one marker and the next in drawing order. LayerStep is a tenth of it, so a
// marker's texts at + LayerStep stay below the depth of the next marker's image.
const f32 ItemDepthStep = 0.0001f;
const f32 LayerStep = 0.00001f;

// The markers' drawing order and display numbers, recomputed every frame
// (the drawing stores neither); one frame's worth for one drawing at a time.
struct MarkerOrder {
  // Filled in slot order, sorted by icon and number to hand out the display numbers, then sorted
  // again by screen height for drawing.
  u32 slots[KmzPoolSize];
  u32 displayNumbers[KmzPoolSize];  // by slot
  f32 screenY[KmzPoolSize];         // by slot
};
// The pages are allocated on the first call and kept. A failed allocation is not tried again: the
// null stays, and drawMarkers then draws nothing.
MarkerOrder* markerOrder() {
  static MarkerOrder* order = (MarkerOrder*)osAllocatePages(sizeof(MarkerOrder));
  return order;
}

// Each point's place in the window this frame, by slot: a point is projected
// once and its square and every line that ends at it read the same place.
struct PointsOnScreen {
  // Written for used points only; the entry of an unused slot may be left from an earlier frame.
  DrawPoint at[KmzPoolSize];
};
// May return null, in which case drawKmzEditor projects a point each time its place is needed.
PointsOnScreen* pointsOnScreen() {
  static PointsOnScreen* points = (PointsOnScreen*)osAllocatePages(sizeof(PointsOnScreen));
  return points;
}

// Each marker's position label as last formatted, by slot. The text follows
// from the position and the coordinate format alone, and formatting a
// thousand labels (each an arc tangent and two number conversions) every
// frame took a fifth of the drawing's frame.
struct MarkerLabel {
  MapPoint position;
  u32 format;
  // Set to 1 after the first formatting; while it is 0 the stored position and format are not
  // compared.
  u32 valid;
  String text;
};
struct MarkerLabels {
  MarkerLabel at[KmzPoolSize];
};
MarkerLabels* markerLabels() {
  static MarkerLabels* labels = (MarkerLabels*)osAllocatePages(sizeof(MarkerLabels));
  return labels;
}

// The marker's "latitude\nlongitude" label; formatted again only when its
// position (bit for bit) or the format changed.
const String* markerLabel(u32 slot, MapPoint position, u32 format, String* scratch) {
  // The entry belongs to the slot, not to a particular marker. A new marker in a reused slot still
  // gets the right text, because its position is compared with the stored one.
  MarkerLabels* labels = markerLabels();
  MarkerLabel* label = labels && slot < KmzPoolSize ? &labels->at[slot] : nullptr;
  if (label && label->valid && label->format == format && memcmp(&label->position, &position, sizeof position) == 0) {
    return &label->text;
  }
  LngLat l = mapPointToLngLat(position);
  // Without a table the text goes into the caller's scratch string, so the returned pointer lasts
  // only as long as scratch does. Otherwise it points into the table and its text changes at the
  // slot's next formatting.
  String* text = label ? &label->text : scratch;
  formatStrStr(text, "@\n@", formatLatitude(l.latitude, format), formatLongitude(l.longitude, format));
  if (label) {
    label->position = position;
    label->format = format;
    label->valid = 1;
  }
  return text;
}

// An icon number outside the table counts as icon 0, for sorting as well as for the layout and
// image, so indexing by the result stays in range.
u32 iconOf(const KmzMarker& marker) { return marker.icon < KmzMarkerIconCount ? marker.icon : 0; }

// x is adjusted to the view's centre before it is projected. toMap has no matching step: a dragged
// item stores the x that the view gives.
DrawPoint toScreen(MapPoint p, const PanZoomView* view) {
  return worldToScreen(DrawPoint64{wrapTurnNear(p.x, view->centre.x), p.y}, view);
}

MapPoint toMap(DrawPoint p, const PanZoomView* view) {
  DrawPoint64 w = screenToWorld(p, view);
  return MapPoint{w.x, w.y};
}

// std::fmax and std::fmin (a value that is not a number gives way to the
// other), without their library calls: every point's square is cut to the
// view each frame while the line tools are on.
f32 largerOf(f32 a, f32 b) { return std::isnan(b) || a > b ? a : b; }
f32 smallerOf(f32 a, f32 b) { return std::isnan(b) || a < b ? a : b; }
// Rectangles that lie apart give crossed edges, which isEmpty reports: 10 to 20 cut with 30 to 40
// gives left 30 and right 20.
DrawRect intersect(DrawRect a, DrawRect b) {
  return DrawRect{largerOf(a.left, b.left), smallerOf(a.right, b.right), largerOf(a.bottom, b.bottom),
                  smallerOf(a.top, b.top)};
}
// Written as a negated test so that an edge that is not a number also counts as empty.
bool isEmpty(DrawRect r) { return !(r.left < r.right && r.bottom < r.top); }
bool overlaps(DrawRect a, DrawRect b) { return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top; }

bool hasFlag(u32 flags, u32 flag) { return (flags & flag) != 0; }

// The pointer of an interaction whose flags carry the flag, -1 when none.
i32 pointerWith(const PointerInteraction& in, u32 flag) {
  // Pointers are tried from 0 upwards, so when several carry the flag the lowest one is returned.
  if (!in.pointerMask) return -1;
  for (i32 i = 0; i < PointerSlotCount; ++i) {
    if (((in.pointerMask >> i) & 1) && hasFlag(in.pointerFlags[i], flag)) return i;
  }
  return -1;
}

// Both flags must be on the same pointer: one that is in the hold phase but no longer down moves
// nothing.
i32 heldPointer(const PointerInteraction& in) {
  if (!in.pointerMask) return -1;
  for (i32 i = 0; i < PointerSlotCount; ++i) {
    if (((in.pointerMask >> i) & 1) && hasFlag(in.pointerFlags[i], PointerHoldPhase) &&
        hasFlag(in.pointerFlags[i], PointerDown)) {
      return i;
    }
  }
  return -1;
}

// Offers to type a position for the marker in latLngTarget and drops the typing mode when that
// marker is gone. It runs before the markers are drawn, so a tap that sets the target shows its
// callout in the next frame.
void positionEntry(KmzEditor* e, u32 editing, PanZoomView* view, UiState* ui, RendererInterface* renderer, f32 s,
                   f32 depth) {
  if (!editing) e->latLngTarget = 0;
  // latLngTarget is a slot plus 1, and its marker may have been deleted since it was set. The
  // range is tested before the slot is used as an index.
  bool targetUsed = e->latLngTarget != 0 && e->latLngTarget <= KmzPoolSize && isKmzMarkerUsed(e, e->latLngTarget - 1);
  if (editing && e->toolMode == KmzToolMarkers && targetUsed) {
    const KmzMarker& marker = e->markers[e->latLngTarget - 1];
    const KmzMarkerLayout& layout = kmzMarkerLayouts[iconOf(marker)];
    DrawPoint p = toScreen(marker.position, view);
    // Centred over the hit box and level with its top: 2 * s * (hitLeft + hitRight) / 2 is s *
    // (hitLeft + hitRight).
    DrawPoint anchor = {p.x + s * (layout.hitLeft + layout.hitRight), p.y + 2 * s * layout.hitTop};
    String text = makeString("Type Lat/Lng");
    MapCalloutResult callout = drawMapCallout(&text, 1.3f * s, anchor, depth + 0.001f, view, ui, renderer);
    if (callout.tapped) {
      e->toolMode = KmzToolTypingPosition;
      e->typedLatitude = emptyString();
      e->typedLongitude = emptyString();
    }
  }
  // Also ends typing when editing stops, since the target was set to 0 above.
  if (!targetUsed && e->toolMode == KmzToolTypingPosition) e->toolMode = KmzToolMarkers;
}

void drawMarkers(KmzEditor* e, f32 depth, u32 editing, PanZoomView* view, UiState* ui, RendererInterface* renderer,
                 f32 s, const Preferences* preferences) {
  MarkerOrder* order = markerOrder();
  if (!order) return;
  u32 n = 0;
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    // Each turn takes the lowest set bit and bits &= bits - 1 clears it, so slots come out in
    // rising order and empty words cost one test.
    for (u64 bits = e->markerUsed[w]; bits; bits &= bits - 1) order->slots[n++] = w * 64 + (u32)__builtin_ctzll(bits);
  }
  if (n == 0) return;
  std::sort(order->slots, order->slots + n, [e](u32 a, u32 b) {
    // The icon sits above the 32 bits of the number, so markers group by icon and then by number:
    // icon 2 with number 5 gives 0x200000005. Equal keys fall back to the slot, which keeps the
    // order the same from frame to frame.
    u64 ka = (u64)iconOf(e->markers[a]) << 32 | e->markers[a].number;
    u64 kb = (u64)iconOf(e->markers[b]) << 32 | e->markers[b].number;
    return ka != kb ? ka < kb : a < b;
  });
  for (u32 i = 0; i < n; ++i) {
    u32 slot = order->slots[i];
    bool sameIcon = i > 0 && iconOf(e->markers[order->slots[i - 1]]) == iconOf(e->markers[slot]);
    // Counts from 1 within each icon, whatever the stored numbers are: flags numbered 3, 7 and 9
    // show 1, 2 and 3. This needs the icon order of the first sort, so it must be done before the
    // sort by height.
    order->displayNumbers[slot] = sameIcon ? order->displayNumbers[order->slots[i - 1]] + 1 : 1;
    order->screenY[slot] = toScreen(e->markers[slot].position, view).y;
  }
  // y grows upwards, so the marker lowest on the screen comes first and gets the greatest depth.
  // With three markers the added depths are 0.0002, 0.0001 and 0.
  std::sort(order->slots, order->slots + n, [order](u32 a, u32 b) {
    return order->screenY[a] != order->screenY[b] ? order->screenY[a] < order->screenY[b] : a < b;
  });

  const DrawRect& clip = view->screenRect;
  bool interactive = editing && (e->toolMode == KmzToolMarkers || e->toolMode == KmzToolEraser);
  for (u32 k = 0; k < n; ++k) {
    u32 slot = order->slots[k];
    KmzMarker* marker = &e->markers[slot];
    u32 icon = iconOf(*marker);
    const KmzMarkerLayout& layout = kmzMarkerLayouts[icon];
    f32 markerDepth = depth + (f32)(n - 1 - k) * ItemDepthStep;
    DrawPoint p = toScreen(marker->position, view);
    DrawRect box = {p.x - 2 * s, p.x + 2 * s, p.y - 2 * s, p.y + 2 * s};
    DrawRect hit = {p.x + 2 * s * layout.hitLeft, p.x + 2 * s * layout.hitRight, p.y + 2 * s * layout.hitBottom,
                    p.y + 2 * s * layout.hitTop};
    DrawRect hitInView = intersect(hit, clip);

    if (interactive && !isEmpty(hitInView)) {
      // The id comes from the slot and not from k, because a marker's place in the drawing order
      // can change while it is being dragged.
      WidgetId id = WIDGET_ID(slot);
      PointerInteraction in = interactRect(&hitInView, 0, ui, &id);
      if (e->toolMode == KmzToolMarkers) {
        i32 captured = pointerWith(in, PointerCapturedNow);
        if (captured >= 0) {
          // Keeps the distance from the pointer to the marker, so the marker does not jump when
          // dragged. With the marker at x 100 and the pointer at 108 the offset is -8, and moving
          // the pointer to 150 puts the marker at 142.
          e->grabOffsets[captured] = KmzGrabOffset{p.x - ui->pointers[captured].x, p.y - ui->pointers[captured].y};
        }
        if (in.tapped) {
          // A tap on the target marker closes its callout, even when its icon differs from the
          // chosen one. Otherwise a differing icon is changed first, and only a marker that
          // already has the chosen icon becomes the target.
          if (slot + 1 == e->latLngTarget) {
            e->latLngTarget = 0;
          } else if (marker->icon != e->markerIcon) {
            KmzChangeMarkerPayload change = {e->nextMarkerNumber, e->markerIcon, slot};
            // The number is used up only when the edit was possible.
            if (makeKmzEdit(e, changeKmzMarker, &change, sizeof change)) ++e->nextMarkerNumber;
          } else {
            e->latLngTarget = slot + 1;
          }
        }
        if (pointerWith(in, PointerHoldBegan) >= 0) {
          // The moves of a drag do not go through makeKmzEdit, so the redo ring is emptied here.
          // The record holds the position before the first move, which makes the whole drag one
          // undo step.
          emptyEditHistory(&e->redoHistory);
          void* area = pushEditRecord(&e->undoHistory, moveKmzMarker, sizeof(KmzMoveMarkerPayload));
          if (area) {
            KmzMoveMarkerPayload move = {};
            move.position = marker->position;
            move.slot = slot;
            memcpy(area, &move, sizeof move);
          }
        }
        i32 held = heldPointer(in);
        if (held >= 0) {
          const PointerRecord& pointer = ui->pointers[held];
          marker->position = toMap(
              DrawPoint{pointer.x + e->grabOffsets[held].x, pointer.y + e->grabOffsets[held].y}, view);
          // Projected again so that the image and texts follow the pointer in this frame. The hit
          // box and the drawing order stay as they were computed before the move.
          p = toScreen(marker->position, view);
          box = DrawRect{p.x - 2 * s, p.x + 2 * s, p.y - 2 * s, p.y + 2 * s};
        }
      } else if (in.tapped) {
        KmzDeleteMarkerPayload erase = {(i32)slot};
        makeKmzEdit(e, deleteKmzMarker, &erase, sizeof erase);
        // The marker is gone, so nothing of it is drawn. Later markers with the same icon keep
        // their numbers for this frame and close the gap in the next.
        continue;
      }
    }
    // Tested after the pointer handling, because a drag may have just moved the marker into or out
    // of the view.
    if (!overlaps(box, clip)) continue;

    i32 image = kmzMarkerImageAsset(icon);
    DrawRect drawnImage = box;
    if (image >= 0) {
      DrawRect drawn =
          drawImageInRect(&box, &clip, markerDepth, AnchorCentre, 0, image, &renderer->markerTextured2d, renderer);
      // The label is placed from the right edge of the image as drawn. When nothing was drawn it
      // is placed from the edge of the full box.
      if (drawn.right > drawn.left) drawnImage = drawn;
    }
    TextLayoutResult layoutResult;
    if (layout.numberX > -1) {
      TextStyle style = makeTextStyle(TextOnLightColor, 0.8f * s);
      DrawPoint at = {p.x + 2 * s * layout.numberX, p.y + 2 * s * layout.numberY};
      drawAlignedText(&layoutResult, stringFromInteger(order->displayNumbers[slot]), AnchorCentre, at,
                      markerDepth + LayerStep, &clip, &style, renderer);
    }
    // coordinatesX only switches the label on or off; its x comes from the drawn image.
    if (layout.coordinatesX > -1) {
      String scratch;
      const String* text = markerLabel(slot, marker->position, preferences->latLngFormat, &scratch);
      // Beside the marker's image, never over its pole, and outlined so it
      // reads on any basemap.
      TextStyle style = {TextColor, TextOutlineColor, TextSelectionColor, 4 * s / 6.1f, 0.12f, 0};
      DrawPoint at = {drawnImage.right + 0.2f * s, p.y + 2 * s * layout.coordinatesY};
      drawAlignedText(&layoutResult, *text, AnchorLeftCentre, at, markerDepth + LayerStep, &clip, &style, renderer);
    }
  }
}

// A used line joining the two point slots, in either direction; -1 when none.
i32 lineJoining(const KmzEditor* e, u16 a, u16 b) {
  // Walks the whole pool of lines, which is acceptable for a tap but not for work done per point
  // in each frame.
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    for (u64 bits = e->lineUsed[w]; bits; bits &= bits - 1) {
      u32 l = w * 64 + (u32)__builtin_ctzll(bits);
      const KmzLine& line = e->lines[l];
      if ((line.endpointA == a && line.endpointB == b) || (line.endpointA == b && line.endpointB == a)) return (i32)l;
    }
  }
  return -1;
}

void tapPointInLineMode(KmzEditor* e, u16 slot) {
  u16 selected = e->selectedPointSlot;
  // The selected point may have been deleted since; the tap then only selects, as it does when
  // nothing is selected.
  if (selected == 0 || !isKmzPointUsed(e, selected)) {
    e->selectedPointSlot = slot;
    return;
  }
  if (selected == slot) {
    e->selectedPointSlot = 0;
    return;
  }
  // Two points that are already joined get no second line: their line takes the drawing colour, or
  // stays as it is when it has that colour.
  i32 joining = lineJoining(e, slot, selected);
  if (joining >= 0) {
    if (e->lines[joining].color != e->drawingColor) {
      KmzRecolorLinePayload recolor = {};
      recolor.lineId = e->lines[joining].id;
      recolor.selectedPointSlot = slot;
      recolor.lineColor = recolor.colorA = recolor.colorB = e->drawingColor;
      makeKmzEdit(e, recolorKmzLine, &recolor, sizeof recolor);
    }
  } else {
    KmzAddLinePayload add = {};
    // The id is taken before the edit runs, so an edit that is not possible leaves a gap in the
    // ids. They need to be unique, not consecutive.
    add.lineId = ++e->lastLineId;
    add.pointA = e->pointIds[slot];
    add.pointB = e->pointIds[selected];
    add.color = e->drawingColor;
    makeKmzEdit(e, addKmzLine, &add, sizeof add);
  }
  e->selectedPointSlot = slot;
}

}  // namespace

void drawKmzEditor(KmzEditor* e, f32 depth, u32 editing, PanZoomView* view, UiState* ui, RendererInterface* renderer,
                   const DronePosition* drone, f32 s, const Preferences* preferences) {
  positionEntry(e, editing, view, ui, renderer, s, depth);
  // With the eraser on, markers, points and lines all take taps, and they are offered the pointers
  // in that order.
  drawMarkers(e, depth, editing, view, ui, renderer, s, preferences);

  // One bit per point slot, set when a used line ends there.
  u64 connected[KmzPoolWords] = {};
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    for (u64 bits = e->lineUsed[w]; bits; bits &= bits - 1) {
      const KmzLine& line = e->lines[w * 64 + (u32)__builtin_ctzll(bits)];
      // This writes the stored colour, not a copy for the frame. Where lines of several colours
      // meet, the line in the highest slot wins, and a point keeps its last colour once its lines
      // are gone.
      e->pointColors[line.endpointA] = line.color;
      e->pointColors[line.endpointB] = line.color;
      setBit(connected, line.endpointA);
      setBit(connected, line.endpointB);
    }
  }

  const DrawRect& clip = view->screenRect;
  f32 hw = renderer->halfWindowWidth, hh = renderer->halfWindowHeight;
  bool lineTools = editing && (e->toolMode == KmzToolPointsAndLines || e->toolMode == KmzToolEraser);
  u8 drawingColor = e->drawingColor < KmzColorCount ? e->drawingColor : 0;
  if (lineTools && e->selectedPointSlot && isKmzPointUsed(e, e->selectedPointSlot)) {
    DrawPoint p = toScreen(e->pointPositions[e->selectedPointSlot], view);
    // The coloured ring lies one LayerStep above a thicker outline ring. At s = 22 the sizes are
    // 21 and 22 and the thicknesses 2.2 and 4.2, so an outline of 1 shows on both sides of the
    // colour.
    f32 inner = s - s / 22, outer = s;
    drawColoredRect(rectAroundPoint(p, inner), depth + 3 * LayerStep, clip, s / 10, inner, 0, kmzColorRgba[drawingColor],
                    &renderer->mapColoredRect, hw, hh);
    drawColoredRect(rectAroundPoint(p, outer), depth + 2 * LayerStep, clip, s / 11 + s / 10, outer, 0,
                    MapLineOutlineColor, &renderer->mapColoredRect, hw, hh);
  }

  // Lines may end at points the loop below skips (connected ones while the
  // line tools are off), so every used point is projected first.
  PointsOnScreen* screen = pointsOnScreen();
  if (screen) {
    for (u32 w = 0; w < KmzPoolWords; ++w) {
      for (u64 bits = e->pointUsed[w]; bits; bits &= bits - 1) {
        u32 slot = w * 64 + (u32)__builtin_ctzll(bits);
        screen->at[slot] = toScreen(e->pointPositions[slot], view);
      }
    }
  }
  // Tests the used bit at the time of the call, because the table holds no current place for an
  // unused slot.
  auto pointOnScreen = [&](u16 slot) {
    return screen && isKmzPointUsed(e, slot) ? screen->at[slot] : toScreen(e->pointPositions[slot], view);
  };

  // This is 0.3 * s, half of the 0.6 * s used for the pointer square below, so a point can be hit
  // a little outside its drawn square.
  f32 radius = s / 20 + s / 4;
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    // bits is a copy of the word, so erasing a point inside the loop does not disturb the walk.
    for (u64 bits = e->pointUsed[w]; bits; bits &= bits - 1) {
      u16 slot = (u16)(w * 64 + (u32)__builtin_ctzll(bits));
      if (slot == 0) continue;
      bool isConnected = testBit(connected, slot);
      // Joined points show their squares only while the line tools are on; loose points are always
      // drawn, since no line would show where they are.
      if (isConnected && !lineTools) continue;
      DrawPoint p = pointOnScreen(slot);
      if (lineTools) {
        DrawRect square = intersect(rectAroundPoint(p, 0.6f * s), clip);
        if (!isEmpty(square)) {
          WidgetId id = WIDGET_ID(slot);
          PointerInteraction in = interactRect(&square, 0, ui, &id);
          if (e->toolMode == KmzToolEraser) {
            if (in.tapped) {
              // The zeros name no earlier selection to go back to; those fields serve the record
              // that undoes an added point.
              KmzDeletePointPayload erase = {e->pointIds[slot], 0, 0, drawingColor};
              makeKmzEdit(e, deleteKmzPoint, &erase, sizeof erase);
              continue;
            }
          } else {
            if (in.tapped) tapPointInLineMode(e, slot);
            if (pointerWith(in, PointerHoldBegan) >= 0) {
              e->selectedPointSlot = slot;
              // As with markers, one record with the old position covers the whole drag. It names
              // the point by id, since its slot may change if it is deleted and comes back.
              emptyEditHistory(&e->redoHistory);
              void* area = pushEditRecord(&e->undoHistory, moveKmzPoint, sizeof(KmzMovePointPayload));
              if (area) {
                KmzMovePointPayload move = {};
                move.position = e->pointPositions[slot];
                move.pointId = e->pointIds[slot];
                memcpy(area, &move, sizeof move);
              }
            }
            i32 held = heldPointer(in);
            if (held >= 0) {
              // No grab offset is kept for points: the point's centre goes to the pointer.
              e->pointPositions[slot] = toMap(DrawPoint{ui->pointers[held].x, ui->pointers[held].y}, view);
              p = toScreen(e->pointPositions[slot], view);
              // The line loop below reads this table, so without the update the lines would trail
              // the dragged point by a frame.
              if (screen) screen->at[slot] = p;
            }
          }
        }
      }
      u8 color = e->pointColors[slot] < KmzColorCount ? e->pointColors[slot] : 0;
      // Thousands of squares a frame: one record each on the instanced path.
      drawColoredRectInstance(rectAroundPoint(p, radius), depth + LayerStep, clip, s / 22, radius,
                              kmzColorRgba[color], MapLineOutlineColor, &renderer->mapRectInstances, hw, hh);
    }
  }

  // Thousands of outlined lines a frame: one record each, the outline drawn
  // from the same record.
  OutlinedLineBatch* lines = &renderer->mapOutlinedLines;
  const Line2dBatch* lineTriples = &renderer->mapLine2d;
  f32 thin = s / 10, outline = thin + s / 11;
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    for (u64 bits = e->lineUsed[w]; bits; bits &= bits - 1) {
      u32 l = w * 64 + (u32)__builtin_ctzll(bits);
      const KmzLine& line = e->lines[l];
      DrawPoint a = pointOnScreen(line.endpointA);
      DrawPoint b = pointOnScreen(line.endpointB);
      if (editing && e->toolMode == KmzToolEraser) {
        ThickSegment segment = {a.x, a.y, b.x, b.y};
        WidgetId id = WIDGET_ID(l);
        PointerInteraction in = interactThickSegment(&segment, s / 4, &clip, 0, ui, &id);
        if (in.tapped) {
          // restoreColors is 0, so the end points keep the line's colour after the deletion.
          KmzDeleteLinePayload erase = {line.id, 0, 0, 0};
          makeKmzEdit(e, deleteKmzLine, &erase, sizeof erase);
          continue;
        }
      }
      drawOutlinedLineInstance(a, b, depth, clip, kmzColorRgba[line.color < KmzColorCount ? line.color : 0], thin,
                               MapLineOutlineColor, outline, lines, lineTriples);
    }
  }
  // traceColor is a colour plus 1, so 1 to 7 are valid and 0 means no trace. Slot 0 covers both no
  // trace and a last point that no longer exists.
  u16 traceSlot = e->traceLastPointId && e->traceColor && e->traceColor <= KmzColorCount
                      ? findKmzPointSlot(e, e->traceLastPointId)
                      : 0;
  MapPoint dronePoint;
  if (traceSlot && drone && getDroneMapPoint(drone, &dronePoint)) {
    // Joins the last trace point to the drone's present place. It is drawn only and has no slot in
    // the pool, so it cannot be erased or undone.
    drawOutlinedLineInstance(toScreen(e->pointPositions[traceSlot], view), toScreen(dronePoint, view), depth, clip,
                             kmzColorRgba[e->traceColor - 1], thin, MapLineOutlineColor, outline, lines,
                             lineTriples);
  }
}

// Adds a point or a marker, depending on the tool; the eraser and the typing mode add nothing.
void placeKmzEditorItem(KmzEditor* e, MapPoint position) {
  if (e->toolMode == KmzToolPointsAndLines) {
    // Room for the header and one link. The size passed on tells whether the link is there: 24
    // bytes without it, 36 with it.
    u8 header[sizeof(KmzAddPointHeader) + sizeof(KmzPointLink)];
    KmzAddPointHeader add = {position, ++e->lastPointId, e->drawingColor, 1, 0};
    memcpy(header, &add, sizeof add);
    u64 size = sizeof add;
    u16 selected = e->selectedPointSlot;
    if (selected && isKmzPointUsed(e, selected)) {
      // The colour word lacks KmzLinkNewPointFirst, so the new line runs from the selected point
      // to the new one, its end B.
      KmzPointLink link = {e->pointIds[selected], e->drawingColor, ++e->lastLineId};
      memcpy(header + sizeof add, &link, sizeof link);
      size += sizeof link;
    }
    makeKmzEdit(e, addKmzPoint, header, size);
  } else if (e->toolMode == KmzToolMarkers) {
    addNumberedKmzMarker(e, position, e->markerIcon);
  }
}

// Deletes all points and lines as a single edit and leaves the markers alone. When the batch
// cannot be allocated the drawing stays as it is.
void clearKmzEditorDrawing(KmzEditor* e) {
  u64 points = (u64)countKmzPoints(e), lines = (u64)countKmzLines(e);
  // After the header come two 16-bit counts and then one 4-byte id per item: 3 points and 2 lines
  // add 4 + 20 bytes.
  u64 size = KmzBatchHeaderSize + 4 + 4 * (points + lines);
  u8* batch = (u8*)osAllocatePages(size);
  if (!batch) return;
  writeKmzBatchHeader(batch, 0, 0, 0, 0);
  u8* at = batch + KmzBatchHeaderSize;
  u16 counts[2] = {(u16)points, (u16)lines};
  memcpy(at, counts, 4);
  at += 4;
  // Point ids must come first and line ids second, in the order of the counts. Slot 0 is skipped
  // because it never holds a point.
  for (u32 s = 1; s < KmzPoolSize; ++s) {
    if (isKmzPointUsed(e, s)) memcpy(at, &e->pointIds[s], 4), at += 4;
  }
  for (u32 s = 0; s < KmzPoolSize; ++s) {
    if (isKmzLineUsed(e, s)) memcpy(at, &e->lines[s].id, 4), at += 4;
  }
  makeKmzEdit(e, applyKmzEditorBatch, batch, size);
  osFreePages(batch);
}
