/*
 * Decides which widget a pointer belongs to and what it is doing there. The shape functions reduce
 * their geometry to two bit masks, one for where each pointer was pressed and one for where it is
 * now, and updateInteraction turns these into captures, hover and flags. Ownership goes to the
 * first widget called that holds the press, so call order is priority. updatePointerCaptures has
 * to run after the frame's widgets, with the same pointers: it stores the state the next frame
 * compares against and frees released pointers, so running it before them would hide every
 * release.
 */
#include "SourceCommon/UserInterface/Interaction.h"

#include <cmath>

#include "Foundation/DateTime.h"
#include "Foundation/PlanarGeometry.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

// Press and release times are subtracted from this value or from each other, so pointer records
// must be stamped with the same clock.
i64 interfaceNow() { return getMicrosecondsSinceStart(); }

PointerInteraction updateInteraction(u32 pressHits, u32 currentHits, u32 blocking, UiState* ui, const WidgetId* id) {
  PointerInteraction result = {};
  result.primaryPointer = -1;
  if (!ui->pointers) return result;
  // A widget no pointer touches answers nothing unless it owns a pointer: a
  // map draws thousands of items a frame, nearly all of them untouched, and
  // nearly always no pointer is owned at all.
  if (pressHits == 0 && currentHits == 0) {
    bool anyOwned = false;
    for (i32 i = 0; i < PointerSlotCount && !anyOwned; i += 1) anyOwned = !isNoWidget(&ui->captures[i].owner);
    if (!anyOwned) return result;
  }
  // The clock is read only for a pointer this widget owns.
  i64 now = -1;
  for (i32 i = 0; i < PointerSlotCount; i += 1) {
    PointerCapture* s = &ui->captures[i];
    const PointerRecord* p = &ui->pointers[i];
    u32 capturedNow = 0;
    // Capture needs a fresh press: the pointer was not down last frame and is now. A widget that
    // appears under a pointer already held down cannot take it, and this also holds after a screen
    // change has cleared the owner.
    if (isNoWidget(&s->owner) && s->lastState != 2 && p->state == 2 && ((pressHits >> i) & 1)) {
      s->owner = *id;
      capturedNow = PointerCapturedNow;
    }
    // Two separate hover answers. hoveredFirst goes to the first widget called under the pointer;
    // hovered goes to each one up to and including the first that blocks. With A open, B blocking
    // and C behind, A gets both, B gets hovered and C gets neither.
    if (p->state == 1 && ((currentHits >> i) & 1)) {
      if (!s->hoverTaken) {
        s->hoverTaken = 1;
        result.hoveredFirst = 1;
        result.hoverX = p->x;
        result.hoverY = p->y;
      }
      if (!s->hoverBlocked) {
        if (blocking) s->hoverBlocked = 1;
        result.hovered = 1;
        result.hoverX = p->x;
        result.hoverY = p->y;
      }
    }
    // Hover needs no ownership, but everything from here on is told to the owner alone.
    if (!isSameWidgetId(&s->owner, id)) continue;
    if (now < 0) now = interfaceNow();
    i64 elapsed = now - p->pressTime;
    u32 flags;
    if (s->lastState == 2 && p->state != 2) {
      // A release the window timed is measured from its own moment: a tap
      // shorter than a frame stays a tap however long the frames take.
      i64 pressed = p->releaseTime > 0 && p->releaseTime >= p->pressTime ? p->releaseTime - p->pressTime : elapsed;
      f64 dx = (f64)p->x - p->pressX, dy = (f64)p->y - p->pressY;
      // A tap must be short, end inside the shape and stay near the press point. Distances are
      // compared squared: with a squared tolerance of 100, a move of 6 by 8 is already too far.
      if (pressed < HoldDelayMicroseconds && ((currentHits >> i) & 1) && dx * dx + dy * dy < ui->tapToleranceSquared) {
        flags = PointerUp | PointerTap;
        result.tapped = 1;
      } else {
        flags = PointerUp;
      }
    } else if (p->state == 2) {
      if (elapsed < HoldDelayMicroseconds) {
        flags = PointerDown | PointerPressPhase;
        // holdStarted lets PointerHoldBegan appear once per press. If several shapes share an id
        // within a frame, the first one called receives it and the others see a plain hold.
        result.pressing = 1;
      } else if (!s->holdStarted) {
        flags = PointerDown | PointerHoldPhase | PointerHoldBegan;
        s->holdStarted = 1;
      } else {
        flags = PointerDown | PointerHoldPhase;
      }
      result.down = 1;
      flags |= capturedNow;
    } else {
      flags = PointerUp;
    }
    result.pointerMask |= 1ull << i;
    result.pointerFlags[i] = flags;
  }
  for (i32 i = 0; i < PointerSlotCount; i += 1) {
    if (!((result.pointerMask >> i) & 1)) continue;
    // The primary pointer is the owned one pressed earliest; on equal times the lower slot wins.
    if (result.primaryPointer < 0 || ui->pointers[i].pressTime < ui->pointers[result.primaryPointer].pressTime) {
      result.primaryPointer = i;
    }
  }
  return result;
}

// Edges count as inside. An inverted rectangle, as left by clipping two that do not overlap, holds
// no point.
static bool rectHolds(const DrawRect* r, f32 x, f32 y) {
  return r->left <= x && x <= r->right && r->bottom <= y && y <= r->top;
}

// Without a log, or once it is full, shapes are dropped silently and interaction goes on
// unaffected.
static void logHitShape(UiState* ui, const DrawRect& shape, const WidgetId* id) {
  HitShapeLog* log = ui->hitLog;
  if (!log || log->count >= HitShapeLogCapacity) return;
  log->shapes[log->count] = shape;
  log->ids[log->count] = *id;
  log->count += 1;
}

// Press and current positions are tested separately: the first decides capture, the second hover
// and taps. With no pointers both masks stay 0, though the shape is still logged.
PointerInteraction interactRect(const DrawRect* rect, u32 blocking, UiState* ui, const WidgetId* id) {
  logHitShape(ui, *rect, id);
  u32 pressHits = 0, currentHits = 0;
  if (ui->pointers) {
    for (i32 i = 0; i < PointerSlotCount; i += 1) {
      const PointerRecord* p = &ui->pointers[i];
      if (rectHolds(rect, p->pressX, p->pressY)) pressHits |= 1u << i;
      if (rectHolds(rect, p->x, p->y)) currentHits |= 1u << i;
    }
  }
  return updateInteraction(pressHits, currentHits, blocking, ui, id);
}

// The log receives the circle's bounding box cut to the clip, not the circle itself. A point
// exactly on the rim misses, so a radius of 0 is never hit, and with a clip the point must lie
// inside that too.
static PointerInteraction interactCircleWithin(DrawPoint centre, f32 radius, const DrawRect* clip, u32 blocking,
                                              UiState* ui, const WidgetId* id) {
  DrawRect box = {centre.x - radius, centre.x + radius, centre.y - radius, centre.y + radius};
  if (clip) {
    box.left = box.left > clip->left ? box.left : clip->left;
    box.right = box.right < clip->right ? box.right : clip->right;
    box.bottom = box.bottom > clip->bottom ? box.bottom : clip->bottom;
    box.top = box.top < clip->top ? box.top : clip->top;
  }
  logHitShape(ui, box, id);
  u32 pressHits = 0, currentHits = 0;
  f32 r2 = radius * radius;
  if (ui->pointers) {
    for (i32 i = 0; i < PointerSlotCount; i += 1) {
      const PointerRecord* p = &ui->pointers[i];
      f32 px = p->pressX - centre.x, py = p->pressY - centre.y;
      f32 cx = p->x - centre.x, cy = p->y - centre.y;
      if (px * px + py * py < r2 && (!clip || rectHolds(clip, p->pressX, p->pressY))) pressHits |= 1u << i;
      if (cx * cx + cy * cy < r2 && (!clip || rectHolds(clip, p->x, p->y))) currentHits |= 1u << i;
    }
  }
  return updateInteraction(pressHits, currentHits, blocking, ui, id);
}

PointerInteraction interactCircle(DrawPoint centre, f32 radius, u32 blocking, UiState* ui, const WidgetId* id) {
  return interactCircleWithin(centre, radius, nullptr, blocking, ui, id);
}

PointerInteraction interactClippedCircle(DrawPoint centre, f32 radius, const DrawRect* clip, u32 blocking, UiState* ui,
                                         const WidgetId* id) {
  return interactCircleWithin(centre, radius, clip, blocking, ui, id);
}

PointerInteraction interactThickSegment(const ThickSegment* segment, f32 radius, const DrawRect* clip, u32 blocking,
                                        UiState* ui, const WidgetId* id) {
  u32 pressHits = 0, currentHits = 0;
  SegmentF32 s = {segment->x0, segment->y0, segment->x1, segment->y1};
  SegmentF32 visible;
  i32 count = 0;
  // Distance is measured to the part left after clipping, so the hidden remainder cannot be hit. A
  // segment wholly outside yields empty masks, yet updateInteraction still runs so that a pointer
  // it already owns keeps being followed.
  clipSegmentToRect(&s, RectF32{clip->left, clip->right, clip->bottom, clip->top}, &visible, 1, &count);
  if (count > 0 && ui->pointers) {
    f32 r2 = radius * radius;
    // A point outside the segment's box widened by the radius is farther
    // than the radius: a route draws a segment for each of hundreds of legs,
    // and nearly every pointer is far from nearly all of them.
    DrawRect near = {std::fmin(visible.x0, visible.x1) - radius, std::fmax(visible.x0, visible.x1) + radius,
                     std::fmin(visible.y0, visible.y1) - radius, std::fmax(visible.y0, visible.y1) + radius};
    for (i32 i = 0; i < PointerSlotCount; i += 1) {
      const PointerRecord* p = &ui->pointers[i];
      if (rectHolds(clip, p->pressX, p->pressY) && rectHolds(&near, p->pressX, p->pressY) &&
          getSquaredDistanceToSegmentF32(visible, Float2{p->pressX, p->pressY}) <= r2) {
        pressHits |= 1u << i;
      }
      if (rectHolds(clip, p->x, p->y) && rectHolds(&near, p->x, p->y) &&
          getSquaredDistanceToSegmentF32(visible, Float2{p->x, p->y}) <= r2) {
        currentHits |= 1u << i;
      }
    }
  }
  return updateInteraction(pressHits, currentHits, blocking, ui, id);
}

bool interactDragArea(const DrawRect* rect, PanZoomView* view, UiState* ui) {
  const DrawRect& v = view->interactionRect;
  DrawRect r = {rect->left > v.left ? rect->left : v.left, rect->right < v.right ? rect->right : v.right,
                rect->bottom > v.bottom ? rect->bottom : v.bottom, rect->top < v.top ? rect->top : v.top};
  // Uses the view's id, so a press here is captured for the view and a drag can move it, while a
  // tap is still reported to the caller. Blocking keeps hover from widgets called later.
  PointerInteraction interaction = interactRect(&r, 1, ui, &view->id);
  if (interaction.hovered) {
    view->hoverFlag = 1;
    view->hoverX = interaction.hoverX;
    view->hoverY = interaction.hoverY;
  }
  bool tapped = false;
  for (i32 i = 0; i < PointerSlotCount; i += 1) {
    if (((interaction.pointerMask >> i) & 1) && (interaction.pointerFlags[i] & PointerTap)) {
      // The tap is also noted on the view, one bit per pointer slot, in addition to the returned
      // answer.
      view->tappedPointers |= 1ull << i;
      tapped = true;
    }
  }
  return tapped;
}

// Prepares the captures for the next frame. Hover claims last a single frame, while ownership
// lasts as long as the pointer stays down. A screen change drops ownership early, but lastState
// still records the pointer as down.
void updatePointerCaptures(UiState* ui, const PointerRecord* pointers, u32 screenChanged) {
  for (i32 i = 0; i < PointerSlotCount; i += 1) {
    PointerCapture* s = &ui->captures[i];
    s->hoverTaken = 0;
    s->hoverBlocked = 0;
    s->lastState = pointers[i].state;
    if (pointers[i].state != 2 || screenChanged) {
      s->holdStarted = 0;
      s->owner = WidgetId{};
    }
  }
}
