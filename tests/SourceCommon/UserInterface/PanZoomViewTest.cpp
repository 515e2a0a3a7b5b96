#include <cmath>

#include "SourceCommon/UserInterface/PanZoomView.h"
#include "UiTestSupport.h"
#include "Foundation/MathConstants.h"

namespace {

static const char widgetSourceFile[] = "tests/PanZoomViewTest";

struct ViewBench : PointerBench {
  PanZoomView view = makePanZoomView(WIDGET_ID(0));
  DrawRect rect = {0, 800, 0, 600};
  WorldBox content = {-1000, 1000, -1000, 1000};
  KeyboardState keys = {};
  i64 wheel = 0;
  ViewBench(i32 mode) {
    view.mode = mode;
    view.keyboard = &keys;
    frame(1);
  }
  PanZoomTaps frame(u32 reset = 0) {
    updatePanZoomView(&view, &rect, &rect, &content, reset, wheel, 1);
    PanZoomTaps taps = handlePanZoomInput(&view, ui);
    for (i32 k = 0; k < 5; k += 1) keys.previousKeyDown[k] = keys.keyDown[k];
    endFrame();
    return taps;
  }
  DrawPoint64 under(f32 x, f32 y) { return screenToWorld(DrawPoint{x, y}, &view); }
};

TEST(PanZoomView, ScrollMenuFitsTheWidthAndTheWheelScrollsFivePercent) {
  ViewBench v(PanZoomScrollVertical);
  v.content = WorldBox{0, 400, -10000, 0};
  v.view.centre = DrawPoint64{};  // as made: the limits bring the list's top into view
  v.frame();
  EXPECT_DOUBLE_EQ(v.view.baseScale, 2);
  EXPECT_DOUBLE_EQ(v.view.zoom, 1);
  EXPECT_DOUBLE_EQ(v.view.visibleBounds.top, 0);  // the top of the list shows first
  v.hover(400, 300);
  v.frame();
  f64 before = v.view.centre.y;
  v.wheel -= 1;
  v.frame();
  EXPECT_NEAR(v.view.centre.y, before - 0.05 * 600 / 2, 1e-9);
  v.wheel += 3;  // back up, and no further than the top
  v.frame();
  EXPECT_DOUBLE_EQ(v.view.visibleBounds.top, 0);
}

TEST(PanZoomView, DraggedPointHoldsUntilTheEdgeAndIsPickedUpAgain) {
  ViewBench v(PanZoomNoRotation);
  v.view.zoom = 2;
  v.frame();
  v.press(1, 400, 300);
  v.frame();
  DrawPoint64 held = v.under(400, 300);
  for (f32 x : {420.0f, 500.0f, 600.0f}) {
    v.move(1, x, 300);
    v.frame();
    DrawPoint64 now = v.under(x, 300);
    EXPECT_NEAR(now.x, held.x, 1e-6);
    EXPECT_NEAR(now.y, held.y, 1e-6);
  }
  // Content 2,000 wide at 0.3 px per unit x 2 shows 1,333 units: 333 to spare.
  v.move(1, 800, 300);
  v.frame();
  EXPECT_NEAR(v.view.visibleBounds.left, -1000, 1e-6);
  v.move(1, 1000, 300);
  v.frame();
  EXPECT_NEAR(v.view.visibleBounds.left, -1000, 1e-6);
  v.move(1, 500, 300);  // back inside: the same world point again under the finger
  v.frame();
  v.move(1, 450, 300);
  v.frame();
  EXPECT_NEAR(v.under(450, 300).x, held.x, 1e-6);
}

TEST(PanZoomView, PinchZoomsAndRotatesByTheFingers) {
  for (i32 mode : {0, 1}) {
    ViewBench v(mode);
    f64 scale = v.view.scale;
    v.press(1, 300, 300);
    v.press(2, 500, 300);
    v.frame();
    DrawPoint64 a = v.under(300, 300), b = v.under(500, 300);
    // Twice as far apart, and turned a quarter turn about their middle.
    v.move(1, 400, 100);
    v.move(2, 400, 500);
    v.frame();
    EXPECT_NEAR(v.view.scale, 2 * scale, 1e-9) << mode;
    if (mode == 0) {
      EXPECT_NEAR(v.view.rotationCos, 0, 1e-9);
      EXPECT_NEAR(v.view.rotationSin, 1, 1e-9);
      EXPECT_NEAR(v.under(400, 100).x, a.x, 1e-6);
      EXPECT_NEAR(v.under(400, 500).y, b.y, 1e-6);
    } else {
      EXPECT_DOUBLE_EQ(v.view.rotationCos, 1);
      EXPECT_DOUBLE_EQ(v.view.rotationSin, 0);
    }
    // The first finger lifts: the second carries on as a pan without a jump
    // (in mode 1 the turned fingers do not hold their points exactly).
    DrawPoint64 second = v.under(400, 500);
    v.release(1);
    v.frame();
    v.move(2, 420, 520);
    v.frame();
    if (mode == 0) {
      EXPECT_NEAR(v.under(420, 520).x, second.x, 1e-6);
      EXPECT_NEAR(v.under(420, 520).y, second.y, 1e-6);
    }
    // Pinching in past the fitted size stops at zoom 1.
    v.press(1, 300, 300);
    v.frame();
    v.move(1, 419, 519);
    v.frame();
    EXPECT_DOUBLE_EQ(v.view.zoom, 1);
  }
}

TEST(PanZoomView, APressRightAfterAReleaseInTheSameSlotIsANewPress) {
  ViewBench v(PanZoomNoRotation);
  v.view.zoom = 4;
  v.frame();
  v.press(1, 400, 300);
  v.frame();
  v.release(1);
  v.frame();
  f64 centre = v.view.centre.x;
  // The next frame the slot is down again elsewhere: the view stays.
  v.press(1, 100, 300);
  v.frame();
  v.frame();
  EXPECT_DOUBLE_EQ(v.view.centre.x, centre);
}

TEST(PanZoomView, WheelZoomsAboutBeyondTheMouseOrTurnsWithShift) {
  ViewBench v(PanZoomFree);
  v.hover(500, 400);
  v.frame();
  DrawPoint64 target = v.under(400 + 1.1f * 100, 300 + 1.1f * 100);
  f64 zoom = v.view.zoom;
  v.wheel += 3;
  v.frame();
  EXPECT_NEAR(v.view.zoom, zoom * 1.728, 1e-9);
  DrawPoint64 after = v.under(510, 410);
  EXPECT_NEAR(after.x, target.x, 1e-6);
  EXPECT_NEAR(after.y, target.y, 1e-6);

  setKeyState(KeyLeftShift, &v.keys, 1);
  zoom = v.view.zoom;
  v.wheel += 3;
  v.frame();
  EXPECT_DOUBLE_EQ(v.view.zoom, zoom);
  EXPECT_NEAR(std::atan2(v.view.rotationSin, v.view.rotationCos) * 180 / Pi, 15, 1e-9);
  setKeyState(KeyLeftShift, &v.keys, 0);

  // Page Down zooms in once per press, Page Up out, never below 1.
  zoom = v.view.zoom;
  pressKey(34, &v.keys);
  v.frame();
  v.frame();
  EXPECT_NEAR(v.view.zoom, zoom * 1.2, 1e-9);
  setKeyState(34, &v.keys, 0);
  for (i32 k = 0; k < 20; k += 1) {
    pressKey(33, &v.keys);
    v.frame();
    setKeyState(33, &v.keys, 0);
    v.frame();
  }
  EXPECT_DOUBLE_EQ(v.view.zoom, 1);
}

TEST(PanZoomView, NarrowContentIsCentredAndCannotBeDragged) {
  ViewBench v(PanZoomScrollVertical);
  v.content = WorldBox{0, 400, -2000, 0};
  v.rect = DrawRect{0, 800, 0, 600};
  v.frame(1);
  v.view.mode = PanZoomNoRotation;  // fits the height: 2,000 units tall, 400 wide in 800 px
  v.content = WorldBox{0, 400, -600, 0};
  v.frame(1);
  EXPECT_DOUBLE_EQ(v.view.centre.x, 200);
  v.press(1, 400, 300);
  v.frame();
  v.move(1, 600, 300);
  v.frame();
  EXPECT_DOUBLE_EQ(v.view.centre.x, 200);
}

TEST(PanZoomView, TapsOnTheViewExceptThoseARowTook) {
  ViewBench v(PanZoomScrollVertical);
  v.content = WorldBox{0, 400, -10000, 0};
  v.view.centre = DrawPoint64{};
  v.frame();
  DrawRect row = {0, 800, 500, 600};
  for (f32 y : {550.0f, 300.0f}) {
    v.press(1, 400, y);
    updatePanZoomView(&v.view, &v.rect, &v.rect, &v.content, 0, 0, 1);
    interactDragArea(&row, &v.view, v.ui);
    handlePanZoomInput(&v.view, v.ui);
    v.endFrame();
    v.release(1);
    updatePanZoomView(&v.view, &v.rect, &v.rect, &v.content, 0, 0, 1);
    bool rowTapped = interactDragArea(&row, &v.view, v.ui);
    PanZoomTaps taps = handlePanZoomInput(&v.view, v.ui);
    v.endFrame();
    EXPECT_EQ(rowTapped, y == 550.0f);
    ASSERT_EQ(taps.count, y == 550.0f ? 0u : 1u);
    if (taps.count) {
      EXPECT_NEAR(taps.points[0].x, 200, 1e-9);
      EXPECT_NEAR(taps.points[0].y, -150, 1e-9);
    }
  }
}

TEST(PanZoomView, FitAndSetCentre) {
  ViewBench v(PanZoomFree);  // content 2,000 square in 800 x 600: base 0.3
  WorldBox box = {0, 100, 0, 50};
  zoomViewToFit(&v.view, &box, 100);
  EXPECT_NEAR(v.view.scale, 6, 1e-12);  // 600 x 400 available: the width decides
  EXPECT_NEAR(v.view.centre.x, 50, 1e-12);
  setViewCenterAndScale(&v.view, DrawPoint64{0, 0}, 0.1);
  EXPECT_DOUBLE_EQ(v.view.zoom, 1);
  EXPECT_DOUBLE_EQ(v.view.scale, 0.3);
  // A rectangle without area gives base scale 1.
  DrawRect empty = {10, 10, 0, 0};
  updatePanZoomView(&v.view, &empty, &empty, &v.content, 1, 0, 1);
  EXPECT_DOUBLE_EQ(v.view.baseScale, 1);
}

}  // namespace
