#pragma once
// The flight-log viewer's three-dimensional plot box: fitted to the data
// bounds and a screen rectangle, turned by one pointer at zoom 1, panned by
// one pointer when zoomed, pinched and turned by two, zoomed by the wheel;
// axes with tick labels and a grid on the three back planes.
#include "Foundation/Quaternion.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/UiState.h"

enum PlotGesture : i32 { PlotGestureNone = 0, PlotGestureRotate = 1, PlotGesturePan = 2, PlotGesturePinch = 3 };

struct PlotView {
  f64 centre[3];
  f64 half[3];
  f64 stretch[3];  // 1 gives a cube
  Quaternion orientation;  // v' = q v q*
  f32 radius;              // half the viewport's smaller side, pixels
  f64 screenCentreX, screenCentreY;
  f64 panX, panY;  // after rotation, pixels before zoom
  f64 zoom;        // never below 1
  DrawRect viewport;
  DrawRect clip;  // gestures are taken and labels clipped here
  i32 gesture;    // PlotGesture
  const PointerRecord* pointer1;
  const PointerRecord* pointer2;
  f32 start1X, start1Y;
  f64 startData[3];
  f32 start2X, start2Y;
  Quaternion startOrientation;
  f64 startZoom;
  f64 startPanX, startPanY;
  WidgetId id;
};

struct PlotPoint {
  f64 x, y, z;
};
struct PlotScreenPoint {
  f64 x, y;
};

// A cube seen head on at zoom 1.
PlotView makePlotView(WidgetId id);
// bounds: min x, y, z, then max x, y, z. Wheel steps zoom by 1.2 each when
// apply is set. Returns 0.
i32 zoomPlot(PlotView* view, const f32 viewport[4], const f32 clip[4], const f64 bounds[6], i64 steps, i32 apply);
PlotScreenPoint* plotToScreen(PlotScreenPoint* out, const PlotPoint* point, const PlotView* view);
// plotToScreen of many points, the view's transform worked out once.
void plotPointsToScreen(PlotScreenPoint* out, const PlotPoint* points, i64 count, const PlotView* view);
void drawPlotAxes(const PlotView* view, const TextStyle* labelStyle, RendererInterface* renderer);
void updatePlotSeries(PlotView* view, UiState* ui);
void updatePlotCursor(i32 gesture, const PointerRecord* pointer1, const PointerRecord* pointer2, PlotView* view);

// The tick step of one axis: m, an integer power of ten, is the step when
// decimals is 0, else the step is 1/m with m = 10^decimals.
struct PlotTickStep {
  i64 m;
  i32 decimals;
  f64 step;
};
PlotTickStep plotTickStep(const PlotView* view, i32 axis, f32 textSize);
