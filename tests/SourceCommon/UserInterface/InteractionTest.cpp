#include "UiTestSupport.h"

#include "SourceCommon/UserInterface/PanZoomView.h"

namespace {

static const char widgetSourceFile[] = "tests/InteractionTest";
const DrawRect box{100, 200, 100, 200};

TEST(Interaction, TapPressAndHoldFlagsFrameByFrame) {
  PointerBench b;
  WidgetId id = WIDGET_ID(0);
  b.press(1, 150, 150);
  PointerInteraction i = interactRect(&box, 0, b.ui, &id);
  EXPECT_EQ(i.pointerFlags[1], 0x07u);
  EXPECT_TRUE(i.pressing && i.down);
  b.endFrame();
  b.move(1, 150 + 44, 150);  // 2 units of 22 px
  i = interactRect(&box, 0, b.ui, &id);
  EXPECT_EQ(i.pointerFlags[1], 0x03u);
  b.endFrame();
  b.release(1);
  i = interactRect(&box, 0, b.ui, &id);
  EXPECT_EQ(i.pointerFlags[1], 0x60u);
  EXPECT_TRUE(i.tapped);
  b.endFrame();
  i = interactRect(&box, 0, b.ui, &id);
  EXPECT_EQ(i.pointerMask, 0u);

  // Held past 250 ms: the hold begins once, and the release is no tap.
  b.press(1, 150, 150);
  interactRect(&box, 0, b.ui, &id);
  b.endFrame();
  b.age(1, 260000);
  i = interactRect(&box, 0, b.ui, &id);
  EXPECT_EQ(i.pointerFlags[1], 0x19u);
  EXPECT_FALSE(i.pressing);
  b.endFrame();
  i = interactRect(&box, 0, b.ui, &id);
  EXPECT_EQ(i.pointerFlags[1], 0x09u);
  b.endFrame();
  b.release(1);
  i = interactRect(&box, 0, b.ui, &id);
  EXPECT_EQ(i.pointerFlags[1], 0x20u);
  EXPECT_FALSE(i.tapped);
}

// A release timed by the window counts from its own moment: a quick tap seen
// by slow frames is still a tap, a long press seen by fast ones is not.
TEST(Interaction, TapDurationIsTheReleaseTimeWhenTheWindowGaveIt) {
  PointerBench b;
  WidgetId id = WIDGET_ID(0);
  struct Case {
    i64 frameAge, pressedFor;
    u32 flags;
  } cases[] = {{400000, 100000, 0x60}, {400000, 249000, 0x60}, {400000, 300000, 0x20}, {100000, 260000, 0x20}};
  for (const Case& c : cases) {
    b.press(2, 150, 150);
    interactRect(&box, 0, b.ui, &id);
    b.endFrame();
    b.age(2, c.frameAge);
    b.releaseAfter(2, c.pressedFor);
    PointerInteraction i = interactRect(&box, 0, b.ui, &id);
    EXPECT_EQ(i.pointerFlags[2], c.flags) << c.frameAge << " " << c.pressedFor;
    b.endFrame();
  }
}

TEST(Interaction, ReleaseOutsideOrTooFarIsNoTap) {
  PointerBench b;
  WidgetId id = WIDGET_ID(0);
  struct Case {
    f32 x, y;
  } releases[] = {{250, 150}, {150 + 60, 150}};  // outside the box; inside but moved 60 px
  for (const Case& c : releases) {
    b.press(0, 150, 150);
    interactRect(&box, 0, b.ui, &id);
    b.endFrame();
    b.move(0, c.x, c.y);
    b.release(0);
    PointerInteraction i = interactRect(&box, 0, b.ui, &id);
    EXPECT_EQ(i.pointerFlags[0], 0x20u);
    b.endFrame();
  }
}

TEST(Interaction, FirstWidgetDrawnCapturesAndOnlyAtThePress) {
  PointerBench b;
  WidgetId front = WIDGET_ID(0);
  WidgetId back = WIDGET_ID(0);
  b.press(2, 150, 150);
  PointerInteraction a = interactRect(&box, 0, b.ui, &front);
  PointerInteraction c = interactRect(&box, 0, b.ui, &back);
  EXPECT_EQ(a.pointerMask, 4u);
  EXPECT_EQ(c.pointerMask, 0u);
  b.endFrame();
  b.release(2);
  c = interactRect(&box, 0, b.ui, &back);
  EXPECT_FALSE(c.tapped);
  b.endFrame();

  // Down outside every widget, then sliding onto one: never captured.
  b.press(3, 10, 10);
  interactRect(&box, 0, b.ui, &front);
  b.endFrame();
  b.move(3, 150, 150);
  EXPECT_EQ(interactRect(&box, 0, b.ui, &front).pointerMask, 0u);
  b.endFrame();
  b.release(3);
  EXPECT_FALSE(interactRect(&box, 0, b.ui, &front).tapped);
}

TEST(Interaction, PrimaryPointerIsTheEarliestPress) {
  PointerBench b;
  WidgetId id = WIDGET_ID(0);
  b.press(1, 120, 120);
  b.press(3, 160, 160, 50000);
  PointerInteraction i = interactRect(&box, 0, b.ui, &id);
  EXPECT_EQ(i.pointerMask, 0xAu);
  EXPECT_EQ(i.primaryPointer, 3);
  b.pointers[3].pressTime = b.pointers[1].pressTime;
  i = interactRect(&box, 0, b.ui, &id);
  EXPECT_EQ(i.primaryPointer, 1);  // equal press times: the lower index
}

TEST(Interaction, ScreenChangeDropsEveryCapture) {
  PointerBench b;
  WidgetId id = WIDGET_ID(0);
  b.press(1, 150, 150);
  interactRect(&box, 0, b.ui, &id);
  b.endFrame(1);
  PointerInteraction i = interactRect(&box, 0, b.ui, &id);
  EXPECT_EQ(i.pointerMask, 0u);
  b.endFrame();
  b.release(1);
  EXPECT_FALSE(interactRect(&box, 0, b.ui, &id).tapped);
}

TEST(Interaction, ShapesAndTheirEdges) {
  PointerBench b;
  WidgetId id = WIDGET_ID(0);
  b.press(1, 100, 200);  // the rectangle's corner
  EXPECT_EQ(interactRect(&box, 0, b.ui, &id).pointerMask, 2u);
  b.liftAll();

  b.press(1, 110, 100);  // exactly at the radius
  b.press(2, 109, 100);
  PointerInteraction c = interactCircle(DrawPoint{100, 100}, 10, 0, b.ui, &id);
  EXPECT_EQ(c.pointerMask, 4u);
  b.liftAll();
  b.press(1, 100, 100);
  c = interactCircle(DrawPoint{100, 100}, 0, 0, b.ui, &id);
  EXPECT_EQ(c.pointerMask, 0u);
  b.liftAll();

  // A capsule limited to its clip rectangle.
  ThickSegment s = {0, 50, 100, 50};
  DrawRect clip = {0, 60, 0, 100};
  b.press(1, 30, 55);   // inside: 5 px from the line
  b.press(2, 80, 50);   // on the line but outside the clip
  b.press(3, 30, 61);   // 11 px away
  PointerInteraction t = interactThickSegment(&s, 10, &clip, 0, b.ui, &id);
  EXPECT_EQ(t.pointerMask, 2u);
  b.liftAll();
  ThickSegment outside = {70, 50, 100, 50};
  b.press(1, 60, 50);
  EXPECT_EQ(interactThickSegment(&outside, 20, &clip, 0, b.ui, &id).pointerMask, 0u);
  b.liftAll();
  // Round ends: beyond a diagonal segment's box but within the radius of its
  // end, and just outside that radius.
  ThickSegment diagonal = {10, 10, 40, 40};
  b.press(1, 45, 45);  // 7.1 px from the end
  b.press(2, 48, 48);  // 11.3 px
  b.press(3, 5, 10);   // 5 px from the start
  EXPECT_EQ(interactThickSegment(&diagonal, 10, &clip, 0, b.ui, &id).pointerMask, 10u);
}

TEST(Interaction, HoverFirstAndBlocking) {
  PointerBench b;
  WidgetId a = WIDGET_ID(0);
  WidgetId c = WIDGET_ID(0);
  WidgetId d = WIDGET_ID(0);
  b.hover(150, 150);
  PointerInteraction first = interactRect(&box, 1, b.ui, &a);
  PointerInteraction second = interactRect(&box, 0, b.ui, &c);
  EXPECT_TRUE(first.hoveredFirst && first.hovered);
  EXPECT_FALSE(second.hoveredFirst);
  EXPECT_FALSE(second.hovered);  // the blocking area claimed it
  b.endFrame();
  first = interactRect(&box, 0, b.ui, &a);
  second = interactRect(&box, 0, b.ui, &d);
  EXPECT_TRUE(first.hovered && second.hovered);
  EXPECT_FLOAT_EQ(second.hoverX, 150);
}

TEST(Interaction, RowsOfAListShareItsCaptureAndTheReleaseChoosesTheRow) {
  PointerBench b;
  PanZoomView view = makePanZoomView(WIDGET_ID(0));
  view.interactionRect = DrawRect{0, 100, 0, 300};
  DrawRect rows[3] = {{0, 100, 200, 300}, {0, 100, 100, 200}, {0, 100, 0, 100}};
  b.press(1, 50, 250);
  for (const DrawRect& r : rows) EXPECT_FALSE(interactDragArea(&r, &view, b.ui));
  b.endFrame();
  b.move(1, 50, 150);  // released on the second row, 100 px away
  b.release(1);
  for (const DrawRect& r : rows) EXPECT_FALSE(interactDragArea(&r, &view, b.ui));
  b.endFrame();
  b.press(1, 50, 150);
  for (const DrawRect& r : rows) interactDragArea(&r, &view, b.ui);
  b.endFrame();
  b.release(1);
  bool tapped[3];
  for (i32 k = 0; k < 3; k += 1) tapped[k] = interactDragArea(&rows[k], &view, b.ui);
  EXPECT_FALSE(tapped[0]);
  EXPECT_TRUE(tapped[1]);
  EXPECT_FALSE(tapped[2]);
  EXPECT_EQ(view.tappedPointers, 2u);
  // A row outside the view's rectangle hits nothing.
  DrawRect below = {0, 100, -100, -1};
  EXPECT_FALSE(interactDragArea(&below, &view, b.ui));
}

}  // namespace
