#include "Foundation/Rasteriser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Mask byte of drawing pixel (x, y) (y up).
u8 at(const std::vector<u8>& mask, i32 width, i32 height, i32 x, i32 y) {
  return mask[(size_t)(height - 1 - y) * width + x];
}

}  // namespace

TEST(Rasteriser, ThickLineCoverage) {
  const i32 w = 12, h = 12;
  std::vector<u8> mask(w * h, 0);
  rasterizeThickLine(mask.data(), h, w, Double2{2, 5}, Double2{8, 5}, 1, 200);
  EXPECT_EQ(at(mask, w, h, 5, 5), 200);  // centre (5.5, 5.5), distance 0.5
  EXPECT_EQ(at(mask, w, h, 5, 6), 0);    // distance 1.5
  EXPECT_EQ(at(mask, w, h, 5, 4), 200);  // distance 0.5 below
  std::fill(mask.begin(), mask.end(), 0);
  rasterizeThickLine(mask.data(), h, w, Double2{2, 5}, Double2{8, 5}, 1.25, 200);
  EXPECT_EQ(at(mask, w, h, 5, 6), 50);
  // The caps are round: past the end the distance is to the end point.
  EXPECT_EQ(at(mask, w, h, 8, 5), 200);  // (8.5, 5.5): distance ~0.71 < 0.75
  EXPECT_EQ(at(mask, w, h, 10, 5), 0);
  // Pixels only rise: drawing 0 changes nothing.
  rasterizeThickLine(mask.data(), h, w, Double2{2, 5}, Double2{8, 5}, 3, 0);
  EXPECT_EQ(at(mask, w, h, 5, 5), 200);
}

TEST(Rasteriser, ThickLineMatchesBruteForceOnSlopes) {
  const i32 w = 40, h = 30;
  struct Case {
    Double2 a, b;
    f64 halfWidth;
  } cases[] = {{{3, 4}, {35, 22}, 2}, {{30, 2}, {6, 27}, 0.75}, {{20, -5}, {21, 40}, 1.5}, {{-10, 10}, {50, 12}, 3}};
  for (const Case& c : cases) {
    std::vector<u8> mask(w * h, 0);
    rasterizeThickLine(mask.data(), h, w, c.a, c.b, c.halfWidth, 255);
    f64 dx = c.b.x - c.a.x, dy = c.b.y - c.a.y, l = std::sqrt(dx * dx + dy * dy);
    f64 r = c.halfWidth + 0.5, rIn = c.halfWidth - 0.5;
    for (i32 y = 0; y < h; y++)
      for (i32 x = 0; x < w; x++) {
        f64 px = x + 0.5 - c.a.x, py = y + 0.5 - c.a.y;
        f64 t = (px * dx + py * dy) / l, s = (px * dy - py * dx) / l;
        f64 d = t < 0 ? std::hypot(t, s) : t > l ? std::hypot(t - l, s) : std::fabs(s);
        int expected = d < rIn ? 255 : d < r ? (int)((1 - (d - rIn)) * 255) : 0;
        EXPECT_NEAR(at(mask, w, h, x, y), expected, 1) << x << ' ' << y;
      }
  }
}

TEST(Rasteriser, DegenerateShapesDrawNothing) {
  const i32 w = 8, h = 8;
  std::vector<u8> mask(w * h, 0);
  rasterizeThickLine(mask.data(), h, w, Double2{3, 3}, Double2{3, 3}, 2, 255);
  rasterizeThickLine(mask.data(), h, w, Double2{NAN, 3}, Double2{3, 3}, 2, 255);
  rasterizeThickLine(mask.data(), h, w, Double2{1, 1}, Double2{6, 6}, NAN, 255);
  rasterizeThickLine(mask.data(), h, w, Double2{1e300, 1}, Double2{-1e300, 6}, 1, 255);
  rasterizeTriangle(mask.data(), h, w, Double2{0, 2}, Double2{5, 2}, Double2{8, 2}, 255);
  rasterizeTriangle(mask.data(), h, w, Double2{NAN, 2}, Double2{5, 2}, Double2{8, 6}, 255);
  rasterizeTriangle(mask.data(), 0, 0, Double2{0, 0}, Double2{5, 0}, Double2{0, 5}, 255);
  for (u8 v : mask) EXPECT_EQ(v, 0);
  // Huge coordinates are clamped to the mask before indexing.
  rasterizeTriangle(mask.data(), h, w, Double2{-1e12, -1e12}, Double2{1e12, -1e12}, Double2{0, 1e12}, 9);
  EXPECT_EQ(at(mask, w, h, 4, 4), 9);
  rasterizeTriangle(mask.data(), h, w, Double2{-1e300, -1e300}, Double2{1e300, -1e300}, Double2{0, 1e300}, 9);
}

TEST(Rasteriser, TriangleFillsPixelCentres) {
  const i32 w = 10, h = 10;
  std::vector<u8> mask(w * h, 0);
  rasterizeTriangle(mask.data(), h, w, Double2{0, 0}, Double2{8, 0}, Double2{0, 8}, 7);
  i32 filled = 0;
  for (i32 y = 0; y < h; y++)
    for (i32 x = 0; x < w; x++) {
      if (at(mask, w, h, x, y)) filled++;
      // Centres well inside are set, centres well outside are not.
      f64 cx = x + 0.5, cy = y + 0.5;
      if (cx + cy < 7.5) {
        EXPECT_EQ(at(mask, w, h, x, y), 7) << x << ' ' << y;
      }
      if (cx + cy > 8.5) {
        EXPECT_EQ(at(mask, w, h, x, y), 0) << x << ' ' << y;
      }
    }
  EXPECT_NEAR(filled, 32, 4);
}

TEST(Rasteriser, BilinearSampler) {
  // 6 x 6 grey image with texel (x, y) (y up) = 10 x + y.
  const i32 w = 6, h = 6;
  std::vector<u8> image(w * h);
  for (i32 y = 0; y < h; y++)
    for (i32 x = 0; x < w; x++) image[(h - 1 - y) * w + x] = (u8)(10 * x + y);
  f32 out[4];
  sampleTextureBilinear(out, 3.5f, 4.5f, image.data(), w, h, w, 1);
  EXPECT_EQ(out[0], 34);
  EXPECT_EQ(out[3], 255);
  sampleTextureBilinear(out, 3.0f, 4.5f, image.data(), w, h, w, 1);
  EXPECT_FLOAT_EQ(out[0], 29);
  sampleTextureBilinear(out, -50.0f, 1e30f, image.data(), w, h, w, 1);
  EXPECT_EQ(out[0], 5);  // clamped to texel (0, 5)
  sampleTextureBilinear(out, NAN, NAN, image.data(), w, h, w, 1);
  EXPECT_FALSE(std::isnan(out[0]));
  sampleTextureBilinear(out, 1, 1, image.data(), 0, 0, 0, 1);
  EXPECT_EQ(out[0], 0);
  // Two and four channels carry alpha; three are opaque.
  const u8 rgba[4] = {10, 20, 30, 40};
  sampleTextureBilinear(out, 0.5f, 0.5f, rgba, 1, 1, 4, 4);
  EXPECT_EQ(out[2], 30);
  EXPECT_EQ(out[3], 40);
  sampleTextureBilinear(out, 0.5f, 0.5f, rgba, 1, 1, 3, 3);
  EXPECT_EQ(out[3], 255);
  sampleTextureBilinear(out, 0.5f, 0.5f, rgba, 1, 1, 2, 2);
  EXPECT_EQ(out[1], 10);
  EXPECT_EQ(out[3], 20);
}

TEST(Rasteriser, ResampleRegionComposites) {
  // An opaque 2 x 2 source into a transparent 8 x 8 destination region.
  const u8 source[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::vector<u8> destination(8 * 8 * 4, 0);
  ImageRegion region = {2, 6, 1, 5};
  resampleImageRegion(source, 2, 2, 8, destination.data(), 8, 8, 32, 4, &region);
  EXPECT_EQ(region.bottom, 7);
  EXPECT_EQ(region.top, 3);
  auto pixel = [&](i32 column, i32 storageRow) { return &destination[(size_t)storageRow * 32 + column * 4]; };
  // Storage rows 3 and 4 take the source's top row, 5 and 6 its bottom row.
  const u8* topLeft = pixel(2, 3);
  EXPECT_EQ(topLeft[0], 255);
  EXPECT_EQ(topLeft[1], 0);
  EXPECT_EQ(topLeft[3], 255);
  const u8* bottomRight = pixel(5, 6);
  EXPECT_EQ(bottomRight[0], 255);
  EXPECT_EQ(bottomRight[2], 255);
  EXPECT_EQ(bottomRight[3], 255);
  EXPECT_EQ(pixel(1, 3)[3], 0);
  EXPECT_EQ(pixel(2, 7)[3], 0);
  // Half-transparent source over an opaque destination.
  const u8 half[4] = {200, 100, 0, 128};
  std::vector<u8> opaque(4 * 4 * 4, 0);
  for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  ImageRegion all = {0, 4, 0, 4};
  resampleImageRegion(half, 1, 1, 4, opaque.data(), 4, 4, 16, 4, &all);
  EXPECT_EQ(opaque[3], 255);
  EXPECT_EQ(opaque[0], 100);  // 200 * 128/255 rounded
  EXPECT_EQ(opaque[1], 50);
  // Grey: a plain box average. A region of zero width or NaN draws nothing.
  const u8 grey[4] = {0, 100, 200, 255};
  u8 one[1] = {7};
  ImageRegion whole = {0, 1, 0, 1};
  resampleImageRegion(grey, 2, 2, 2, one, 1, 1, 1, 1, &whole);
  EXPECT_EQ(one[0], 139);  // (0 + 100 + 200 + 255) / 4 = 138.75
  ImageRegion empty = {3, 3, 0, 1};
  ImageRegion nan = {NAN, 1, 0, 1};
  one[0] = 7;
  resampleImageRegion(grey, 2, 2, 2, one, 1, 1, 1, 1, &empty);
  resampleImageRegion(grey, 2, 2, 2, one, 1, 1, 1, 1, &nan);
  resampleImageRegion(grey, 0, 0, 0, one, 1, 1, 1, 1, &whole);
  EXPECT_EQ(one[0], 7);
}

TEST(Rasteriser, ResampleToFitKeepsAspect) {
  // 200 x 100 opaque white into 100 x 100: the window is 200 x 200, so the
  // top and bottom quarters lie off the source.
  std::vector<u8> source(200 * 100 * 4, 255);
  std::vector<u8> destination(100 * 100 * 4, 77);
  resampleImageToFit(source.data(), 200, 100, 800, destination.data(), 100, 100, 400, 4);
  auto alpha = [&](i32 column, i32 row) { return destination[(size_t)row * 400 + column * 4 + 3]; };
  EXPECT_EQ(alpha(50, 10), 0);
  EXPECT_EQ(alpha(50, 90), 0);
  EXPECT_EQ(alpha(50, 50), 255);
  EXPECT_EQ(destination[50 * 400 + 50 * 4], 255);
  EXPECT_EQ(alpha(0, 25), 255);
  EXPECT_EQ(alpha(0, 24), 0);
  // Downscaling averages.
  const u8 checker[16] = {0, 255, 0, 255, 255, 0, 255, 0, 0, 255, 0, 255, 255, 0, 255, 0};
  u8 out[4];
  resampleImageToFit(checker, 4, 4, 4, out, 2, 2, 2, 1);
  for (u8 v : out) EXPECT_EQ(v, 128);
  // Zero-size images: nothing.
  out[0] = 3;
  resampleImageToFit(checker, 0, 4, 4, out, 2, 2, 2, 1);
  resampleImageToFit(checker, 4, 4, 4, out, 0, 2, 2, 1);
  EXPECT_EQ(out[0], 3);
}

TEST(Rasteriser, TextQuadsBlendTheGlyph) {
  // A 16 x 16 distance image: inside a disc of radius 5 the value rises above
  // the on-edge value 128.
  const i32 fw = 16, fh = 16;
  std::vector<u8> font(fw * fh);
  for (i32 y = 0; y < fh; y++)
    for (i32 x = 0; x < fw; x++) {
      f64 d = 5 - std::hypot(x + 0.5 - 8, y + 0.5 - 8);
      font[y * fw + x] = (u8)std::fmax(0, std::fmin(255, 128 + d * 16));
    }
  SdfFontImage image = {font.data(), fw, fh, fw};
  SdfFontMetrics metrics = {128, 8};
  // One glyph covering the whole 16 x 16 target, one texel per pixel.
  SdfQuadVertex v[4] = {};
  auto corner = [](f32 x, f32 y, f32 u, f32 t) {
    SdfQuadVertex s = {};
    s.x = x, s.y = y, s.u = u, s.v = t;
    s.markColour[0] = 1, s.markColour[3] = 1;  // red
    s.outlineColour[2] = 1, s.outlineColour[3] = 1;  // blue
    s.pixelsPerTexel = 1;
    s.outlineWidth = 1;
    return s;
  };
  v[0] = corner(-1, 1, 0, 0);
  v[1] = corner(-1, -1, 0, 1);
  v[2] = corner(1, -1, 1, 1);
  v[3] = corner(1, 1, 1, 0);
  std::vector<u8> rgba(16 * 16 * 4, 0);
  rasterizeTextQuadsToImage(v, 1, rgba.data(), 16, 16, 64, image, metrics);
  const u8* centre = &rgba[8 * 64 + 8 * 4];
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[2], 0);
  EXPECT_EQ(centre[3], 255);
  const u8* cornerPixel = &rgba[0];
  EXPECT_EQ(cornerPixel[3], 0);  // far outside the outline: untouched
  // Somewhere on the ring the outline colour shows.
  bool outline = false;
  for (i32 i = 0; i < 16 * 16; i++) outline |= rgba[i * 4 + 2] > 128;
  EXPECT_TRUE(outline);
  // Without an on-edge value there is no edge: nothing is drawn.
  std::vector<u8> untouched(16 * 16 * 4, 9);
  rasterizeTextQuadsToImage(v, 1, untouched.data(), 16, 16, 64, image, SdfFontMetrics{0, 8});
  for (u8 b : untouched) EXPECT_EQ(b, 9);
}
