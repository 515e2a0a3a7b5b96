#pragma once
// A world plane (a map, a plot, a list's content) shown in a screen rectangle
// with a centre, a scale and a rotation, moved by pointers, the wheel and the
// Page keys. The owner calls updatePanZoomView first each frame, draws
// through worldToScreen, and calls handlePanZoomInput last.
#include "SourceCommon/UserInterface/UiState.h"

struct WorldBox {
  f64 left, right, bottom, top;
};

enum PanZoomMode : i32 {
  PanZoomFree = 0,            // pan, pinch zoom, two-finger rotation, wheel zoom
  PanZoomNoRotation = 1,      // pan and zoom only (2 behaves alike)
  PanZoomScrollVertical = 3,  // width fitted, vertical scrolling
  PanZoomScrollHorizontal = 4,
};

struct PanZoomView {
  i32 mode;
  const KeyboardState* keyboard;  // set by the owner; read in mode 0
  WidgetId id;
  WorldBox content;
  DrawPoint64 centre;
  f64 zoom;  // relative to the base scale, never below 1
  i64 lastWheel;
  const PointerRecord* firstPointer;
  DrawPoint64 firstAnchor;  // the world point the pointer holds
  const PointerRecord* secondPointer;
  DrawPoint64 secondAnchor;
  u32 hovered;
  f64 rotationCos, rotationSin;
  f64 baseScale;  // pixels per world unit at zoom 1
  DrawRect screenRect;
  DrawRect interactionRect;
  DrawPoint screenCentre;
  DrawPoint64 visibleQuad[5];  // top-left, bottom-left, bottom-right, top-right, top-left
  WorldBox visibleBounds;
  f64 scale;
  u32 hoverFlag;
  f32 hoverX, hoverY;
  u64 tappedPointers;  // pointers whose tap a row or item took as its own
  // Scroll menus.
  WidgetId expandedRow;
  u32 rowJustExpanded;
  f64 rowCursor;  // world y of the next row's top edge
  f32 rowHeight;
  f32 rowTitleSize;
  f32 rowUnit;
  f32 rowMargin;
  // Set by the owner: a plain row whose description takes more than one
  // line grows to show it whole.
  u32 wrapDescriptions;
};

struct PanZoomTaps {
  u32 count;
  DrawPoint64 points[PointerSlotCount];
};

PanZoomView makePanZoomView(WidgetId id);
// 1 when the view was reset, is held by a pointer, or the wheel turned over it.
u32 updatePanZoomView(PanZoomView* view, const DrawRect* screenRect, const DrawRect* interactionRect,
                      const WorldBox* content, u32 reset, i64 wheelCounter, u32 inputEnabled);
// The world points of this frame's taps on the view that no row took.
PanZoomTaps handlePanZoomInput(PanZoomView* view, UiState* ui);
void zoomViewToFit(PanZoomView* view, const WorldBox* box, f32 margin);
void setViewCenterAndScale(PanZoomView* view, DrawPoint64 centre, f64 scale);
DrawPoint worldToScreen(DrawPoint64 world, const PanZoomView* view);
DrawPoint64 screenToWorld(DrawPoint screen, const PanZoomView* view);
