// Scroll menus frame by frame with hand-made pointers: row metrics, taps
// and drags, expansion, the scrollbar, the slider and a thousand rows.
#include <cstring>

#include "Platform/StateBlock.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "UiTestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/ScrollMenuTest";

struct MenuBench : PointerBench {
  Platform* platform = (Platform*)calloc(1, sizeof(Platform));
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  PanZoomView view = makePanZoomView(WIDGET_ID(0));
  DrawRect rect = {0, 800, 0, 600};
  i32 rows = 1000;
  MenuRow results[1000];
  u32 ticked[1000] = {};
  PanZoomTaps taps;
  MenuBench(f32 w = 800, f32 h = 600) {
    renderer->halfWindowWidth = w / 2;
    renderer->halfWindowHeight = h / 2;
    renderer->windowRect = DrawRect{0, w, 0, h};
  }
  ~MenuBench() {
    free(platform);
    free(renderer);
  }
  void frame() {
    renderer->uiColoredRect.vertexCount = renderer->uiColoredRect.triangleCount = 0;
    renderer->uiLine2d.vertexCount = renderer->uiLine2d.triangleCount = 0;
    platform->input.wheelSteps = wheel;
    beginScrollMenu(&rect, platform, renderer, &view);
    String title = makeString("Row");
    String description = makeString("details");
    for (i32 i = 0; i < rows; i += 1) {
      if (i % 3 == 1) {
        WidgetId id = WIDGET_ID(i);
        results[i] = doSelectableRow(&title, &description, 200, 0, ui, renderer, &view, &id);
      } else {
        results[i] = doCheckboxRow(&title, &description, 0, ticked[i], ui, renderer, &view);
        if (results[i].tapped) ticked[i] = !ticked[i];
      }
    }
    taps = endScrollMenu(ui, renderer, &view);
    endFrame();
  }
  f32 rowCentreY(i32 i) { return (results[i].layout.row.bottom + results[i].layout.row.top) / 2; }
  // The tap, then one frame that shows its effect.
  void tapRow(i32 i) {
    press(1, 300, rowCentreY(i));
    frame();
    release(1);
    frame();
    frame();
  }
};

TEST(ScrollMenu, RowMetricsFollowTheWindow) {
  MenuBench b;
  b.frame();
  EXPECT_FLOAT_EQ(b.view.rowUnit, 22);
  EXPECT_FLOAT_EQ(b.view.rowMargin, 11);
  EXPECT_FLOAT_EQ(b.view.rowTitleSize, 26.4f);
  EXPECT_FLOAT_EQ(b.view.rowHeight, 70.4f);
  // The first row hangs from the menu's top.
  EXPECT_FLOAT_EQ(b.results[0].layout.row.top, 600);
  EXPECT_NEAR(b.results[0].layout.row.bottom, 600 - 70.4, 1e-3);
  EXPECT_TRUE(b.results[0].visible);
  EXPECT_FALSE(b.results[20].visible);
  // Accessory cell and text rectangles.
  const MenuRowLayout& l = b.results[0].layout;
  EXPECT_NEAR(l.accessory.left, 800 - 0.66 * 70.4, 1e-3);
  EXPECT_FLOAT_EQ(l.title.left, 16.5f);
  EXPECT_NEAR(l.title.right, l.accessory.left - 11, 1e-3);
  EXPECT_NEAR(l.description.top, l.row.bottom + 11 + 22, 1e-3);
}

TEST(ScrollMenu, TapsTickAndExpandOneRowAtATime) {
  MenuBench b;
  b.frame();
  b.tapRow(0);
  EXPECT_EQ(b.ticked[0], 1u);
  b.tapRow(1);
  EXPECT_TRUE(b.results[1].tapped);
  EXPECT_NEAR(b.results[2].layout.row.top, b.results[1].layout.row.bottom - 200, 1e-3);  // room below it
  b.tapRow(4);  // the next expandable row: the first collapses in the same tap
  EXPECT_FALSE(b.results[1].tapped);
  EXPECT_TRUE(b.results[4].tapped);
  b.tapRow(4);
  EXPECT_FALSE(b.results[4].tapped);
  EXPECT_EQ(b.taps.count, 0u);  // taps the rows took are not the menu's
}

TEST(ScrollMenu, JustExpandedIsReportedOnce) {
  MenuBench b;
  b.frame();
  b.press(1, 300, b.rowCentreY(1));
  b.frame();
  b.release(1);
  b.frame();
  EXPECT_TRUE(b.view.rowJustExpanded);
  b.frame();
  EXPECT_TRUE(b.results[1].justExpanded);
  b.frame();
  EXPECT_FALSE(b.results[1].justExpanded);
  EXPECT_TRUE(b.results[1].tapped);
}

TEST(ScrollMenu, DragScrollsAndSelectsNothing) {
  MenuBench b;
  b.frame();
  f32 y = b.rowCentreY(3);
  b.press(1, 300, y);
  b.frame();
  for (f32 d = 20; d <= 300; d += 20) {
    b.move(1, 300, y + d);
    b.frame();
  }
  b.release(1);
  b.frame();
  EXPECT_NEAR(b.view.visibleBounds.top, -300, 1e-3);
  EXPECT_EQ(b.ticked[3], 0u);
  // The wheel: 5 % of the menu's height per step.
  b.hover(400, 300);
  b.frame();
  b.wheelSteps(-2);
  b.frame();
  EXPECT_NEAR(b.view.visibleBounds.top, -360, 1e-3);
}

TEST(ScrollMenu, AThousandRowsScrollToTheLastAtTheTopWithTheBarFollowing) {
  MenuBench b;
  b.frame();
  b.frame();  // the content height is known from the previous frame
  f64 rowsHeight = 1000 * 70.4;
  EXPECT_NEAR(b.view.content.bottom, -(rowsHeight + 600 - 70.4), 0.01);
  b.hover(400, 300);
  b.frame();
  b.wheelSteps(-100000);
  b.frame();
  // The last row reaches the top and no further.
  EXPECT_NEAR(b.results[999].layout.row.top, 600, 1e-3);
  EXPECT_TRUE(b.results[999].visible);
  // The scrollbar thumb sits at the bottom of the menu's right edge.
  const ColoredRectVertex* v = b.renderer->uiColoredRect.vertices;
  bool found = false;
  for (i32 i = 0; i < b.renderer->uiColoredRect.vertexCount; i += 4) {
    // The bar is the rectangle 4 px wide (the minimum, 400 / 200 = 2, is raised by 2 w).
    if (v[i].z == 0.71f) {
      found = true;
      EXPECT_FLOAT_EQ(v[i].width, 2);
      EXPECT_NEAR(v[i + 1].y, -1, 1e-4);  // bottom at the menu's bottom, in clip space
    }
  }
  EXPECT_TRUE(found);
}

TEST(ScrollMenu, FewRowsStillScrollUntilTheLastIsAtTheTop) {
  MenuBench b;
  b.rows = 3;
  b.frame();
  b.frame();
  b.hover(400, 300);
  b.frame();
  b.wheelSteps(-1000);
  b.frame();
  EXPECT_NEAR(b.results[2].layout.row.top, 600, 1e-3);
}

TEST(ScrollMenu, IntegerSliderMapsTheTrack) {
  PointerBench p;
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  renderer->halfWindowWidth = renderer->halfWindowHeight = 400;
  DrawRect track = {100, 320, 100, 120};
  WidgetId id = WIDGET_ID(0);
  EXPECT_EQ(doIntegerSlider(10, 3, &track, &track, 0xFFFFFFFFu, 0xFF808080u, 0.5f, renderer, p.ui, &id), 3);
  p.endFrame();
  p.press(1, 210, 110);
  EXPECT_EQ(doIntegerSlider(10, 3, &track, &track, 0xFFFFFFFFu, 0xFF808080u, 0.5f, renderer, p.ui, &id), 5);
  p.endFrame();
  p.move(1, 1000, 110);
  EXPECT_EQ(doIntegerSlider(10, 3, &track, &track, 0xFFFFFFFFu, 0xFF808080u, 0.5f, renderer, p.ui, &id), 10);
  p.endFrame();
  p.move(1, 111, 110);  // 1 px right of x0 = 110: rounds to 0
  EXPECT_EQ(doIntegerSlider(10, 3, &track, &track, 0xFFFFFFFFu, 0xFF808080u, 0.5f, renderer, p.ui, &id), 0);
  free(renderer);
}

}  // namespace
