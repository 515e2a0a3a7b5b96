/*
 * Drives a single button through scripted pointer input and checks both the result flags and the
 * rectangles it queues. Pointer events are set on the bench first; a frame then runs the button
 * and ends the frame, so the next call sees the state left by the last one. Drawing is judged from
 * the vertices in the renderer's batch, not from pixels.
 */
#include "SourceCommon/UserInterface/Button.h"
#include "UiTestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/ButtonTest";

struct ButtonBench : PointerBench {
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  WidgetId id = WIDGET_ID(0);
  // Left, right, bottom, top: the test points (150, 130) and (250, 130) both lie inside.
  DrawRect rect = {100, 300, 100, 160};
  ButtonStyle style;
  ButtonBench() {
    renderer->halfWindowWidth = 400;
    renderer->halfWindowHeight = 300;
    TextStyle label = makeTextStyle(0xFFFFFFFFu, 20);
    style = makeButtonStyle(&label, 5, 4, 0xFF505050u, 0xFFC0C0C0u, 2);
  }
  ~ButtonBench() { free(renderer); }
  ButtonResult frame() {
    ButtonResult r = doButton(makeString("OK"), &rect, &rect, 0.5f, &style, renderer, ui, &id);
    endFrame();
    return r;
  }
  // The fill colour of the last rectangle drawn, as four bytes.
  u32 lastFill() {
    // Needs at least one queued vertex, since a count of 0 would index before the array.
    const ColoredRectVertex& v = renderer->uiColoredRect.vertices[renderer->uiColoredRect.vertexCount - 1];
    u32 c = 0;
    // Adding 0.5 rounds to nearest: 0x50 is stored as 80/255, and a product just under 80 would
    // otherwise truncate to 79.
    for (i32 k = 0; k < 4; k += 1) c |= (u32)(v.fill[k] * 255 + 0.5f) << (8 * k);
    return c;
  }
};

TEST(Button, TapPressAndHoldOverTheirTimings) {
  ButtonBench b;
  b.press(1, 150, 130);
  ButtonResult r = b.frame();
  EXPECT_TRUE(r.pressed && !r.clicked && !r.held);
  EXPECT_EQ(b.lastFill(), 0xFFC0C0C0u);
  r = b.frame();
  EXPECT_TRUE(r.pressed);
  b.release(1);
  r = b.frame();
  EXPECT_TRUE(r.clicked);
  EXPECT_FALSE(r.pressed);
  r = b.frame();
  EXPECT_FALSE(r.clicked || r.pressed);

  b.press(1, 150, 130);
  b.frame();
  // Ageing the press by 300000 turns it into a hold, and releasing a hold gives no click.
  b.age(1, 300000);
  r = b.frame();
  EXPECT_TRUE(r.pressed && r.held);
  r = b.frame();
  EXPECT_TRUE(r.held);
  b.release(1);
  r = b.frame();
  EXPECT_FALSE(r.clicked || r.pressed || r.held);
}

TEST(Button, LowerPointerTapsWhileAnotherStaysDown) {
  ButtonBench b;
  b.press(1, 150, 130);
  b.press(2, 250, 130);
  b.frame();
  b.release(1);
  ButtonResult r = b.frame();
  EXPECT_TRUE(r.clicked);
  EXPECT_TRUE(r.pressed);
}

TEST(Button, CapturedPointerIsNotSeenByAnOverlappingButton) {
  ButtonBench b;
  WidgetId other = WIDGET_ID(0);
  b.press(1, 150, 130);
  // Call order decides the owner: A runs first and captures the pointer, so B sees neither press
  // nor release. Both calls must share one frame, hence no frame() here.
  doButton(makeString("A"), &b.rect, &b.rect, 0.5f, &b.style, b.renderer, b.ui, &b.id);
  ButtonResult r = doButton(makeString("B"), &b.rect, &b.rect, 0.5f, &b.style, b.renderer, b.ui, &other);
  EXPECT_FALSE(r.pressed);
  b.endFrame();
  b.release(1);
  doButton(makeString("A"), &b.rect, &b.rect, 0.5f, &b.style, b.renderer, b.ui, &b.id);
  r = doButton(makeString("B"), &b.rect, &b.rect, 0.5f, &b.style, b.renderer, b.ui, &other);
  EXPECT_FALSE(r.clicked);
}

TEST(Button, HoverOutlinesAndTransparentButtonsStillClick) {
  ButtonBench b;
  b.hover(150, 130);
  b.frame();
  const ColoredRectVertex& v = b.renderer->uiColoredRect.vertices[b.renderer->uiColoredRect.vertexCount - 1];
  // Hovering changes the outline alone; the fill keeps its normal 0x50.
  EXPECT_FLOAT_EQ(v.outline[0], 0xC0 / 255.0f);
  EXPECT_FLOAT_EQ(v.fill[0], 0x50 / 255.0f);

  // Zero alpha queues no rectangle, yet input is still handled.
  b.style.normalFill = 0x00FFFFFFu;
  b.style.pressedFill = 0x00FFFFFFu;
  i32 before = b.renderer->uiColoredRect.vertexCount;
  b.press(1, 150, 130);
  b.frame();
  b.release(1);
  ButtonResult r = b.frame();
  EXPECT_TRUE(r.clicked);
  EXPECT_EQ(b.renderer->uiColoredRect.vertexCount, before);
}

TEST(Button, TapAndHoldOfTwoPointersInOneFrame) {
  ButtonBench b;
  b.press(1, 150, 130);
  // This press starts already aged, so one result combines its hold with pointer 1's tap.
  b.press(2, 250, 130, 300000);
  b.frame();
  b.release(1);
  ButtonResult r = b.frame();
  EXPECT_TRUE(r.clicked && r.pressed && r.held);
  EXPECT_EQ(b.lastFill(), 0xFFC0C0C0u);
}

}  // namespace
