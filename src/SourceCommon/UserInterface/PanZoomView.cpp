/*
 * Converts between a world plane and the screen and moves the view by gestures. handlePanZoomInput
 * picks up to two pointers at the end of a frame and notes the world points they hold; the next
 * updatePanZoomView moves, scales and turns the view until those points lie under the pointers
 * again, then limits the centre to the content. Wheel and Page keys go through the same equation,
 * with a point near the cursor in place of a held one. Gestures and hover therefore act one frame
 * later.
 */
#include "SourceCommon/UserInterface/PanZoomView.h"

#include <cmath>

#include "SourceCommon/UserInterface/Interaction.h"

enum : i32 { KeyPageUp = 33, KeyPageDown = 34 };

// Cosine 1 with sine 0 means no rotation. Both scales stay 0 until the first updatePanZoomView,
// which has to run before any conversion or setViewCenterAndScale.
PanZoomView makePanZoomView(WidgetId id) {
  PanZoomView view = {};
  view.mode = PanZoomScrollVertical;
  view.id = id;
  view.zoom = 1;
  view.rotationCos = 1;
  view.rowCursor = -100000000.0;
  return view;
}

// The centre is subtracted in f64 and only the result is rounded to f32, which keeps large world
// coordinates exact. With centre x 10, scale 2, no rotation and screen centre x 100, world x 15
// lands at 110.
DrawPoint worldToScreen(DrawPoint64 w, const PanZoomView* view) {
  f64 dx = w.x - view->centre.x, dy = w.y - view->centre.y;
  f64 c = view->rotationCos, s = view->rotationSin;
  return DrawPoint{(f32)(view->screenCentre.x + (dx * c - dy * s) * view->scale),
                   (f32)(view->screenCentre.y + (dx * s + dy * c) * view->scale)};
}

// Inverse of worldToScreen. It undoes the rotation by swapping the sign of the sine, which holds
// as long as cosine and sine form a unit vector.
static DrawPoint64 screenToWorldAt(f64 x, f64 y, const PanZoomView* view, f64 scale) {
  f64 ex = (x - view->screenCentre.x) / scale, ey = (y - view->screenCentre.y) / scale;
  f64 c = view->rotationCos, s = view->rotationSin;
  return DrawPoint64{view->centre.x + ex * c + ey * s, view->centre.y - ex * s + ey * c};
}

DrawPoint64 screenToWorld(DrawPoint p, const PanZoomView* view) { return screenToWorldAt(p.x, p.y, view, view->scale); }

// Works on each axis by itself and skips one on which the content has no extent. With content from
// 0 to 100, a visible width of 40 and centre 90, the right edge would be at 110, so the centre
// moves back to 80. Content smaller than the view is centred.
static void applyLimits(PanZoomView* view) {
  const WorldBox& b = view->content;
  const DrawRect& r = view->screenRect;
  f64 s = view->scale;
  if (b.right - b.left > 0) {
    f64 lo = view->centre.x + (r.left - view->screenCentre.x) / s;
    f64 hi = view->centre.x + (r.right - view->screenCentre.x) / s;
    if (hi - lo > b.right - b.left) view->centre.x = (b.left + b.right) / 2;
    else if (hi > b.right) view->centre.x -= hi - b.right;
    else if (lo < b.left) view->centre.x += b.left - lo;
  }
  if (b.top - b.bottom > 0) {
    f64 lo = view->centre.y + (r.bottom - view->screenCentre.y) / s;
    f64 hi = view->centre.y + (r.top - view->screenCentre.y) / s;
    if (hi - lo > b.top - b.bottom) view->centre.y = (b.bottom + b.top) / 2;
    else if (hi > b.top) view->centre.y -= hi - b.top;
    else if (lo < b.bottom) view->centre.y += b.bottom - lo;
  }
}

static void updateVisibleArea(PanZoomView* view) {
  const DrawRect& r = view->screenRect;
  DrawPoint corners[4] = {{r.left, r.top}, {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}};
  // Starts inside out, so the first corner sets all four sides. For a rotated view the box is
  // larger than the quad it encloses.
  WorldBox box = {1e300, -1e300, 1e300, -1e300};
  for (i32 i = 0; i < 4; i += 1) {
    DrawPoint64 w = screenToWorld(corners[i], view);
    view->visibleQuad[i] = w;
    box.left = w.x < box.left ? w.x : box.left;
    box.right = w.x > box.right ? w.x : box.right;
    box.bottom = w.y < box.bottom ? w.y : box.bottom;
    box.top = w.y > box.top ? w.y : box.top;
  }
  // Repeats the first corner so that the outline closes.
  view->visibleQuad[4] = view->visibleQuad[0];
  view->visibleBounds = box;
}

static bool keyWentDown(const KeyboardState* keys, i32 key) {
  // Keys are bits, 64 to a word: key 33 is bit 33 of word 0. True only in the frame in which the
  // key changed from up to down.
  return isKeyDown(keys, key) && !((keys->previousKeyDown[key / 64] >> (key % 64)) & 1);
}

u32 updatePanZoomView(PanZoomView* view, const DrawRect* screenRect, const DrawRect* interactionRect,
                      const WorldBox* content, u32 reset, i64 wheelCounter, u32 inputEnabled) {
  view->content = *content;
  view->screenRect = *screenRect;
  view->interactionRect = *interactionRect;
  view->screenCentre = DrawPoint{(screenRect->left + screenRect->right) / 2, (screenRect->bottom + screenRect->top) / 2};
  f64 w = screenRect->right - screenRect->left, h = screenRect->top - screenRect->bottom;
  f64 cw = content->right - content->left, ch = content->top - content->bottom;
  bool rotating = view->mode == PanZoomFree;
  bool zooming = view->mode <= 2;
  f64 base = 1;
  if (w > 0 && h > 0) {
    // Takes the smaller of the two fitting scales, so the whole content shows at zoom 1. Content
    // of 200 by 100 in a square of 400 gives 400 / 200 = 2 and fills half the height.
    if (zooming) base = cw > 0 && cw / ch > w / h ? w / cw : h / ch;
    else if (view->mode == PanZoomScrollVertical) base = w / cw;
    else base = h / ch;
  }
  // Content without extent on the fitted axis would give an endless scale.
  if (!(base > 0 && base < 1e300)) base = 1;
  if (view->mode >= PanZoomScrollVertical) view->zoom = 1;
  view->baseScale = base;

  if (reset) {
    view->scale = base;
    view->firstPointer = view->secondPointer = nullptr;
    view->firstAnchor = view->secondAnchor = DrawPoint64{};
    view->zoom = 1;
    // Wheel steps from before the reset are discarded; otherwise the difference taken below would
    // apply them to the fresh view.
    view->lastWheel = wheelCounter;
    view->centre = DrawPoint64{(content->left + content->right) / 2, (content->bottom + content->top) / 2};
    view->rotationCos = 1;
    view->rotationSin = 0;
  } else {
    // Recomputed from the zoom, because a resized rectangle or changed content alters the base.
    view->scale = base * view->zoom;
    // The second pointer is checked first, so that a released one cannot move up into first place
    // below. A remaining second pointer brings its own anchor along, which keeps the view from
    // jumping.
    if (view->secondPointer && view->secondPointer->state != 2) {
      view->secondPointer = nullptr;
      view->secondAnchor = DrawPoint64{};
    }
  }
  if (view->firstPointer && view->firstPointer->state != 2) {
    view->firstPointer = view->secondPointer;
    view->firstAnchor = view->secondAnchor;
    view->secondPointer = nullptr;
    view->secondAnchor = DrawPoint64{};
  }

  // The world point T that shall appear at the screen point P.
  DrawPoint64 S = {view->screenCentre.x, view->screenCentre.y};
  // With nothing held, T and P are both centres and the equation below leaves the view's centre as
  // it was.
  DrawPoint64 T = view->centre, P = S;
  const PointerRecord* p1 = view->firstPointer;
  const PointerRecord* p2 = view->secondPointer;
  if (p1 && !p2) {
    T = view->firstAnchor;
    P = DrawPoint64{p1->x, p1->y};
  } else if (p1 && p2) {
    // Two pointers hold the midpoint of their anchors under their own midpoint; distance and
    // direction then give zoom and rotation.
    T = DrawPoint64{(view->firstAnchor.x + view->secondAnchor.x) / 2, (view->firstAnchor.y + view->secondAnchor.y) / 2};
    P = DrawPoint64{((f64)p1->x + p2->x) / 2, ((f64)p1->y + p2->y) / 2};
    f64 ax = view->firstAnchor.x - view->secondAnchor.x, ay = view->firstAnchor.y - view->secondAnchor.y;
    f64 px = (f64)p1->x - p2->x, py = (f64)p1->y - p2->y;
    f64 al = std::sqrt(ax * ax + ay * ay), pl = std::sqrt(px * px + py * py);
    if (zooming && al > 0 && pl > 0) {
      if (rotating) {
        ax /= al, ay /= al;
        f64 ux = px / pl, uy = py / pl;
        // Cosine and sine of the angle from the anchors' direction to the pointers'. Anchors along
        // x with pointers along y give cosine 0 and sine 1, a quarter turn.
        view->rotationCos = ux * ax + uy * ay;
        view->rotationSin = uy * ax - ux * ay;
      }
      // Pointers 300 pixels apart on anchors 50 units apart need scale 6; with base 2 that is zoom
      // 3.
      view->zoom = pl / al / base;
      if (view->zoom < 1) view->zoom = 1;
      view->scale = base * view->zoom;
    }
  }

  // The fixed point lies a tenth farther from the centre than the cursor. With the cursor 100
  // pixels out it is at 110, and after one step of 1.2 what was under the cursor is at 98,
  // slightly nearer the centre.
  DrawPoint64 hoverTarget = {S.x + 1.1 * (view->hoverX - S.x), S.y + 1.1 * (view->hoverY - S.y)};
  if (view->hovered && rotating && view->keyboard) {
    bool down = keyWentDown(view->keyboard, KeyPageDown), up = keyWentDown(view->keyboard, KeyPageUp);
    if (down) view->zoom *= 1.2;
    if (up) view->zoom = view->zoom / 1.2 < 1 ? 1 : view->zoom / 1.2;
    if (down || up) {
      P = hoverTarget;
      // Has to use the scale from before the change: T is what lies at P now and is to stay there.
      T = screenToWorldAt(P.x, P.y, view, view->scale);
    }
  }

  i64 steps = 0;
  if (inputEnabled) {
    // The counter runs on, so the difference to the last value read is the number of steps since
    // then.
    steps = wheelCounter - view->lastWheel;
    view->lastWheel = wheelCounter;
    if (view->hovered && zooming) {
      bool shift = view->keyboard && isKeyDown(view->keyboard, KeyLeftShift);
      if (rotating && shift && !p1) {
        // 5 degrees per step, counter-clockwise for steps away from the user.
        const f64 sin5 = 0.08715574274765818, cos5 = 0.9961946980917455;
        for (i64 k = 0; k < (steps < 0 ? -steps : steps); k += 1) {
          f64 s = steps > 0 ? sin5 : -sin5;
          // Kept in c because the sine below still needs the old cosine. Three steps add up to 15
          // degrees.
          f64 c = view->rotationCos * cos5 - view->rotationSin * s;
          view->rotationSin = view->rotationSin * cos5 + view->rotationCos * s;
          view->rotationCos = c;
        }
      } else {
        if (!p1) {
          P = hoverTarget;
          T = screenToWorldAt(P.x, P.y, view, view->scale);
        }
        // At most one of the two loops runs, depending on the sign. Three steps inward multiply
        // the zoom by 1.728.
        for (i64 k = 0; k < steps; k += 1) view->zoom *= 1.2;
        for (i64 k = 0; k > steps; k -= 1) view->zoom /= 1.2;
        if (view->zoom < 1) view->zoom = 1;
      }
    }
    view->scale = base * view->zoom;
    // Centre = T - R^-1((P - S) / scale), so that T lands on P.
    f64 ex = (P.x - S.x) / view->scale, ey = (P.y - S.y) / view->scale;
    f64 c = view->rotationCos, s = view->rotationSin;
    view->centre = DrawPoint64{T.x - (ex * c + ey * s), T.y - (-ex * s + ey * c)};
    if (view->hovered && steps != 0 && !p1) {
      // One step scrolls a twentieth of the visible height: 600 pixels at base 2 show 300 units,
      // so the step is 15.
      if (view->mode == PanZoomScrollVertical) view->centre.y += (f64)steps * 0.05 * h / base;
      else if (view->mode == PanZoomScrollHorizontal) view->centre.x += (f64)steps * 0.05 * w / base;
    }
  } else {
    // Keeps following the counter while input is off, so that those steps are not made up for
    // later.
    view->lastWheel = wheelCounter;
  }

  // Limits come first, since the visible area is derived from the centre they may move.
  applyLimits(view);
  updateVisibleArea(view);
  // Cleared for the rows of the new frame, which mark their taps before handlePanZoomInput reads
  // them. The hovered field keeps last frame's answer.
  view->tappedPointers = 0;
  view->hoverFlag = 0;
  return reset || p1 || (inputEnabled && view->hovered && steps != 0);
}

PanZoomTaps handlePanZoomInput(PanZoomView* view, UiState* ui) {
  PanZoomTaps taps = {};
  PointerInteraction interaction = interactRect(&view->interactionRect, 1, ui, &view->id);
  if (interaction.hovered) {
    view->hoverFlag = 1;
    view->hoverX = interaction.hoverX;
    view->hoverY = interaction.hoverY;
  }
  view->hovered = view->hoverFlag;
  i32 first = -1, second = -1;
  for (i32 i = 0; i < PointerSlotCount; i += 1) {
    if (!((interaction.pointerMask >> i) & 1)) continue;
    const PointerRecord* p = &ui->pointers[i];
    if ((interaction.pointerFlags[i] & PointerTap) && !((view->tappedPointers >> i) & 1) &&
        taps.count < PointerSlotCount) {
      // A tap counts at the point where it was pressed, not where it was released.
      taps.points[taps.count++] = screenToWorld(DrawPoint{p->pressX, p->pressY}, view);
    }
    // A pointer in its release frame holds nothing: kept, its record would
    // pass for the next press in the same slot and drag the view to the old
    // anchor.
    if (interaction.pointerFlags[i] & PointerUp) continue;
    // Keeps the two earliest presses, whatever their slots. Press times 30, 10, 20 end with 10 as
    // first and 20 as second; a third finger has no effect.
    if (first < 0 || p->pressTime < ui->pointers[first].pressTime) {
      second = first;
      first = i;
    } else if (second < 0 || p->pressTime < ui->pointers[second].pressTime) {
      second = i;
    }
  }
  const PointerRecord* candidates[2] = {first >= 0 ? &ui->pointers[first] : nullptr,
                                        second >= 0 ? &ui->pointers[second] : nullptr};
  DrawPoint64 anchors[2] = {};
  for (i32 k = 0; k < 2; k += 1) {
    const PointerRecord* p = candidates[k];
    if (!p) continue;
    // A pointer already holding the view keeps its anchor even if it changes between first and
    // second. Taking it anew from the press position would be wrong once the view has moved.
    if (p == view->firstPointer) anchors[k] = view->firstAnchor;
    else if (p == view->secondPointer) anchors[k] = view->secondAnchor;
    else anchors[k] = screenToWorld(DrawPoint{p->pressX, p->pressY}, view);
  }
  view->firstPointer = candidates[0];
  view->firstAnchor = anchors[0];
  view->secondPointer = candidates[1];
  view->secondAnchor = anchors[1];
  return taps;
}

void setViewCenterAndScale(PanZoomView* view, DrawPoint64 centre, f64 scale) {
  view->centre = centre;
  // Held pointers are let go, or their anchors would pull the view back at the next update.
  view->firstPointer = view->secondPointer = nullptr;
  view->firstAnchor = view->secondAnchor = DrawPoint64{};
  view->zoom = scale / view->baseScale;
  // Written as a negation so that a quotient that is not a number also ends at 1. A scale below
  // the base is raised to it.
  if (!(view->zoom >= 1)) view->zoom = 1;
  view->scale = view->zoom * view->baseScale;
  applyLimits(view);
  updateVisibleArea(view);
  view->tappedPointers = 0;
  view->hoverFlag = 0;
}

// The margin is in pixels on every side. A view of 500 by 300 with margin 50 leaves 400 by 200; a
// box of 100 by 100 is then limited by the height, at scale 2. A box without extent is centred at
// the base scale.
void zoomViewToFit(PanZoomView* view, const WorldBox* box, f32 margin) {
  f64 aw = (f64)(view->screenRect.right - view->screenRect.left) - 2.0 * margin;
  f64 ah = (f64)(view->screenRect.top - view->screenRect.bottom) - 2.0 * margin;
  f64 bw = box->right - box->left, bh = box->top - box->bottom;
  f64 scale = view->baseScale;
  if (aw > 0 && ah > 0 && bw > 0 && bh > 0) scale = aw / ah > bw / bh ? ah / bh : aw / bw;
  setViewCenterAndScale(view, DrawPoint64{(box->left + box->right) / 2, (box->bottom + box->top) / 2}, scale);
}
