/*
 * Checks the layout arithmetic on plain numbers, with no window or renderer. Each test lays
 * something out in a parent rectangle and hands the result to expectRect beside edges worked out
 * by hand. Rectangles are written left, right, bottom, top, and y grows upwards, so a top anchor
 * gives the larger y values. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "SourceCommon/Renderer/Layout.h"

namespace {

// Compares edge by edge with gtest's float tolerance, so a failure names the edge that differs as
// well as the label.
void expectRect(DrawRect got, DrawRect want, const char* what) {
  EXPECT_FLOAT_EQ(got.left, want.left) << what;
  EXPECT_FLOAT_EQ(got.right, want.right) << what;
  EXPECT_FLOAT_EQ(got.bottom, want.bottom) << what;
  EXPECT_FLOAT_EQ(got.top, want.top) << what;
}

TEST(Layout, AlignRectByEveryAnchor) {
  // A 10 by 10 box centred here starts at (100 - 10) / 2 = 45 across and (50 - 10) / 2 = 20 up.
  DrawRect r{0, 100, 0, 50};
  struct Case {
    Anchor anchor;
    DrawRect want;
  } cases[] = {
      {AnchorLeftCentre, {0, 10, 20, 30}},
      {AnchorTopLeft, {0, 10, 40, 50}},
      {AnchorTopCentre, {45, 55, 40, 50}},
      {AnchorTopRight, {90, 100, 40, 50}},
      {AnchorRightCentre, {90, 100, 20, 30}},
      {AnchorBottomRight, {90, 100, 0, 10}},
      {AnchorBottomCentre, {45, 55, 0, 10}},
      {AnchorBottomLeft, {0, 10, 0, 10}},
      {AnchorCentre, {45, 55, 20, 30}},
      // A code past the centre's is placed as the centre.
      {(Anchor)9, {45, 55, 20, 30}},
  };
  for (const Case& c : cases) expectRect(alignRectInRect(10, 10, c.anchor, &r), c.want, "anchor");
  // A negative size lies on the other side of the anchor point, well formed.
  expectRect(alignRectInRect(-10, -10, AnchorBottomLeft, &r), DrawRect{-10, 0, -10, 0}, "negative");
  // Larger than the rectangle: not clipped.
  expectRect(alignRectInRect(200, 10, AnchorCentre, &r), DrawRect{-50, 150, 20, 30}, "larger");
}

TEST(Layout, FitAspect) {
  DrawRect square{0, 1000, 0, 1000};
  // Width is the limit: 1000 * 9 / 16 = 562.5 high, leaving 437.5 spare, which the anchor puts
  // below, halves or puts above.
  expectRect(fitAspectInRect(16, 9, AnchorTopCentre, &square), DrawRect{0, 1000, 437.5f, 1000}, "16:9 top");
  expectRect(fitAspectInRect(16, 9, AnchorCentre, &square), DrawRect{0, 1000, 218.75f, 781.25f}, "16:9 centre");
  expectRect(fitAspectInRect(16, 9, AnchorBottomCentre, &square), DrawRect{0, 1000, 0, 562.5f}, "16:9 bottom");
  DrawRect wide{0, 400, 0, 100};
  expectRect(fitAspectInRect(1, 1, AnchorCentre, &wide), DrawRect{150, 250, 0, 100}, "square centre");
  expectRect(fitAspectInRect(1, 1, AnchorTopLeft, &wide), DrawRect{0, 100, 0, 100}, "square left");
  expectRect(fitAspectInRect(1, 1, AnchorRightCentre, &wide), DrawRect{300, 400, 0, 100}, "square right");
}

TEST(Layout, Insets) {
  DrawRect r{0, 100, 0, 50};
  expectRect(insetRect(&r, 5), DrawRect{5, 95, 5, 45}, "all");
  expectRect(insetRectHorizontally(&r, 5), DrawRect{5, 95, 0, 50}, "horizontal");
  // 0.1 acts as a fraction of the height, 0.1 * 50 = 5, while the 5 above is taken as units.
  expectRect(insetRectVertically(&r, 0.1f), DrawRect{0, 100, 5, 45}, "vertical");
}

TEST(Layout, SplitFixedSizesAndShares) {
  DrawRect row{0, 420, 0, 10};
  f32 mixed[] = {100, -1, -2};
  // Negative sizes are weights: 420 less 100 and two gaps of 10 leaves 300, split 1 to 2.
  LayoutCells c = splitLayout(1, mixed, 3, 10, &row);
  expectRect(c.cells[0], DrawRect{0, 100, 0, 10}, "fixed");
  expectRect(c.cells[1], DrawRect{110, 210, 0, 10}, "share 1");
  expectRect(c.cells[2], DrawRect{220, 420, 0, 10}, "share 2");
  expectRect(c.cells[3], DrawRect{0, 0, 0, 0}, "beyond");

  DrawRect three{0, 300, 0, 10};
  f32 two[] = {100, 100};
  // With no share to take the spare 100, the gap grows from 10 to 100 and the last cell ends at
  // the right edge.
  c = splitLayout(1, two, 2, 10, &three);
  expectRect(c.cells[0], DrawRect{0, 100, 0, 10}, "stretched gap first");
  expectRect(c.cells[1], DrawRect{200, 300, 0, 10}, "stretched gap second");

  DrawRect four{0, 400, 0, 10};
  f32 big[] = {300, 300};
  // 600 does not fit in 400, so both sizes shrink by 2/3.
  c = splitLayout(1, big, 2, 0, &four);
  expectRect(c.cells[0], DrawRect{0, 200, 0, 10}, "scaled first");
  expectRect(c.cells[1], DrawRect{200, 400, 0, 10}, "scaled second");

  f32 one[] = {50};
  c = splitLayout(1, one, 1, 0, &four);
  expectRect(c.cells[0], DrawRect{0, 50, 0, 10}, "single fixed");

  // Fixed sizes over a share leave the share nothing.
  f32 over[] = {300, -1, 300};
  c = splitLayout(1, over, 3, 0, &four);
  expectRect(c.cells[1], DrawRect{200, 200, 0, 10}, "squeezed share");
  expectRect(c.cells[2], DrawRect{200, 400, 0, 10}, "scaled after share");
}

TEST(Layout, SplitColumnsFromTheTopAndEvenly) {
  DrawRect column{10, 20, 0, 100};
  LayoutCells c = splitLayout(0, nullptr, 4, 0, &column);
  expectRect(c.cells[0], DrawRect{10, 20, 75, 100}, "first");
  expectRect(c.cells[3], DrawRect{10, 20, 0, 25}, "last");
  for (i32 count : {0, -3}) {
    c = splitLayout(0, nullptr, count, 0, &column);
    for (const DrawRect& cell : c.cells) expectRect(cell, DrawRect{0, 0, 0, 0}, "no cells");
  }
  // At most 20 cells; the rest of the list is not read.
  c = splitLayout(1, nullptr, 25, 0, &column);
  // Widths still divide by the requested 25, not by 20.
  EXPECT_NEAR(c.cells[19].right - c.cells[19].left, 10.0f / 25, 1e-5);
  EXPECT_FLOAT_EQ(c.cells[19].left, 10 + 19 * 0.4f);
}

}  // namespace
