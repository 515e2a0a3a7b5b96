// The plot box: tick steps, wheel zoom, and the one- and two-pointer
// gestures driven with hand-made pointer records.
#include <gtest/gtest.h>

#include <cmath>

#include "FlightLog/PlotView.h"
#include "SourceCommon/UserInterface/UiTestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/FlightLog/PlotViewTest";

// A 400 x 400 viewport at the origin: radius 200, centre (200, 200).
PlotView fittedView(f64 maxX, f64 maxY = 10, f64 maxZ = 10) {
  PlotView view = makePlotView(WIDGET_ID(0));
  const f32 rect[4] = {0, 400, 0, 400};
  const f64 bounds[6] = {0, 0, 0, maxX, maxY, maxZ};
  zoomPlot(&view, rect, rect, bounds, 0, 0);
  return view;
}

PlotScreenPoint screenOf(const PlotView& view, f64 x, f64 y, f64 z) {
  PlotScreenPoint out;
  PlotPoint p = {x, y, z};
  return *plotToScreen(&out, &p, &view);
}

}  // namespace

TEST(PlotView, TickSteps) {
  struct Case {
    f64 maxX;
    i64 m;
    i32 decimals;
  };
  // 0 to 10: 40 px a unit is below 44, so 10, which exceeds the half extent
  // 5, goes back to 1. 0 to 0.5: 800 px a unit, step 0.1 with one decimal.
  // 0 to 19: 21 px a unit, under one text size, so 10 stays although it
  // exceeds the half extent 9.5 (labels a unit apart would overlap).
  const Case cases[] = {{10, 1, 0}, {0.5, 10, 1}, {1000, 100, 0}, {0.004, 1000, 3}, {19, 10, 0}};
  for (const Case& c : cases) {
    PlotView view = fittedView(c.maxX);
    PlotTickStep step = plotTickStep(&view, 0, 22);
    EXPECT_EQ(step.m, c.m) << c.maxX;
    EXPECT_EQ(step.decimals, c.decimals) << c.maxX;
  }
  PlotView view = fittedView(10);
  EXPECT_DOUBLE_EQ(screenOf(view, 0, 5, 5).x, 0);
  EXPECT_DOUBLE_EQ(screenOf(view, 10, 5, 5).x, 400);
  EXPECT_DOUBLE_EQ(screenOf(view, 1, 5, 5).x - screenOf(view, 0, 5, 5).x, 40);
  // A flat axis keeps step 1 rather than looping.
  PlotView flat = fittedView(0);
  EXPECT_EQ(plotTickStep(&flat, 0, 22).m, 1);
}

TEST(PlotView, WheelZoomIsClamped) {
  PlotView view = fittedView(10);
  const f32 rect[4] = {0, 400, 0, 400};
  const f64 bounds[6] = {0, 0, 0, 10, 10, 10};
  zoomPlot(&view, rect, rect, bounds, 3, 1);
  EXPECT_NEAR(view.zoom, 1.728, 1e-12);
  view.zoom = 1;
  zoomPlot(&view, rect, rect, bounds, -5, 1);
  EXPECT_EQ(view.zoom, 1);
  zoomPlot(&view, rect, rect, bounds, 3, 0);  // not applied
  EXPECT_EQ(view.zoom, 1);
}

// One radius to the right at zoom 1 turns the box a quarter about the
// screen's vertical axis; at zoom 2 the same drag pans by half a radius.
TEST(PlotView, OnePointerTurnsOrPans) {
  PointerBench bench;
  PlotView view = fittedView(10);
  bench.press(1, 200, 200);
  updatePlotSeries(&view, bench.ui);
  bench.endFrame();
  bench.move(1, 400, 200);
  updatePlotSeries(&view, bench.ui);
  bench.endFrame();
  EXPECT_NEAR(view.orientation.y, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(view.orientation.w, std::sqrt(0.5), 1e-12);
  // The right face now faces the viewer: x = 10 lies at the screen centre.
  EXPECT_NEAR(screenOf(view, 10, 5, 5).x, 200, 1e-9);
  bench.liftAll();
  updatePlotSeries(&view, bench.ui);
  EXPECT_EQ(view.gesture, PlotGestureNone);

  PlotView zoomed = fittedView(10);
  zoomed.zoom = 2;
  PlotScreenPoint before = screenOf(zoomed, 5, 5, 5);
  bench.press(2, 200, 200);
  updatePlotSeries(&zoomed, bench.ui);
  bench.endFrame();
  bench.move(2, 400, 200);
  updatePlotSeries(&zoomed, bench.ui);
  EXPECT_EQ(zoomed.gesture, PlotGesturePan);
  EXPECT_DOUBLE_EQ(zoomed.panX, 100);
  EXPECT_DOUBLE_EQ(screenOf(zoomed, 5, 5, 5).x - before.x, 200);  // the content follows the pointer
}

// Two pointers pressed on one pixel change nothing until they part; then
// spreading them to twice the distance doubles the zoom and keeps the data
// point under the first pointer.
TEST(PlotView, PinchFromOnePixel) {
  PointerBench bench;
  PlotView view = fittedView(10);
  bench.press(1, 250, 250, 2000);
  bench.press(2, 250, 250, 1000);
  updatePlotSeries(&view, bench.ui);
  bench.endFrame();
  bench.move(2, 270, 250);
  updatePlotSeries(&view, bench.ui);
  bench.endFrame();
  EXPECT_EQ(view.zoom, 1);
  EXPECT_EQ(view.orientation.w, 1);
  bench.move(2, 290, 250);
  updatePlotSeries(&view, bench.ui);
  bench.endFrame();
  EXPECT_NEAR(view.zoom, 2, 1e-12);
  EXPECT_TRUE(std::isfinite(view.orientation.x) && std::isfinite(view.orientation.w));
  EXPECT_NEAR(view.orientation.w, 1, 1e-12);  // no turn: same direction
  f64 x = 250.0 / 400 * 10;
  PlotScreenPoint held = screenOf(view, x, x, 5);
  EXPECT_NEAR(held.x, 250, 1e-9);
  EXPECT_NEAR(held.y, 250, 1e-9);
  // Turning the pair a quarter turns the box about the screen's normal.
  bench.move(2, 250, 290);
  updatePlotSeries(&view, bench.ui);
  EXPECT_NEAR(view.orientation.z, std::sqrt(0.5), 1e-9);
}

// The plot page draws its points through the batch form: the very points
// the one-point form gives, in a turned, zoomed and panned view.
TEST(PlotView, TheBatchFormGivesTheOnePointFormsPoints) {
  PlotView view = fittedView(100, 20, 5);
  const f32 rect[4] = {0, 400, 0, 400};
  const f64 bounds[6] = {0, 0, 0, 100, 20, 5};
  zoomPlot(&view, rect, rect, bounds, 3, 1);
  view.orientation = Quaternion{0.2, 0.3, 0.1, 0.927};
  view.panX = 12.5;
  view.panY = -7.25;
  const PlotPoint points[] = {{0, 0, 0}, {100, 20, 5}, {50, -3, 2.5}, {1e-9, 1e9, -4}, {33.3, 7.7, 0.1}};
  const i64 count = (i64)(sizeof points / sizeof points[0]);
  PlotScreenPoint batch[count];
  plotPointsToScreen(batch, points, count, &view);
  for (i64 i = 0; i < count; ++i) {
    PlotScreenPoint one;
    plotToScreen(&one, &points[i], &view);
    EXPECT_EQ(batch[i].x, one.x) << i;
    EXPECT_EQ(batch[i].y, one.y) << i;
  }
}
