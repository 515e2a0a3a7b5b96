/*
 * Checks the arithmetic of the draw functions on the CPU alone: shapes go in, and the tests read
 * back the vertices, indices, keys and counts left in a batch, with no window or GL context. Tests
 * that draw start from zeroed memory, where zero counts mean an empty batch. Several then set a
 * count by hand to just below capacity, so that the limit is met without drawing thousands of
 * shapes. Calls within a test build on each other, because later expected counts include what
 * earlier calls added.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "SourceCommon/Renderer/DrawPrimitives.h"

namespace {

// The memory comes from calloc, so it must go back through free, and no constructor or destructor
// of T runs. That suits only plain records for which all zero bytes are a valid empty state.
template <typename T>
std::unique_ptr<T, void (*)(void*)> zeroed() {
  return std::unique_ptr<T, void (*)(void*)>((T*)calloc(1, sizeof(T)), free);
}

// The order is left, right, bottom, top. With half sizes of 50, as passed below, this crop spans
// exactly -1 to 1 in clip space.
const DrawRect crop100{0, 100, 0, 100};

TEST(ColoredRect, AdjacentToCropAddsNothingAndOverlapAddsAQuad) {
  auto batch = zeroed<ColoredRectBatch>();
  drawColoredRect(DrawRect{100, 150, 10, 20}, 0.5f, crop100, 0, 0, 0xFF0000FFu, 0, batch.get(), 50, 50);
  EXPECT_EQ(batch->vertexCount, 0);
  // Only 90 to 100 lies inside the crop, yet the quad keeps its whole size: rectX reaches 150 - 90
  // = 60 and rectY 20 - 10 = 10.
  drawColoredRect(DrawRect{90, 150, 10, 20}, 0.5f, crop100, 2, 3, 0xFF0000FFu, 0, batch.get(), 50, 50);
  ASSERT_EQ(batch->vertexCount, 4);
  EXPECT_EQ(batch->triangleCount, 2);
  // Rectangle indices fill the array from its end, so the first triangle drawn sits in the last
  // slot.
  const u16* last = batch->indices + (ColoredRectTriangleCapacity - 1) * 3;
  EXPECT_EQ(last[0], 0);
  EXPECT_EQ(last[2], 2);
  const ColoredRectVertex& topLeft = batch->vertices[0];
  EXPECT_FLOAT_EQ(topLeft.x, (90 - 50) / 50.0f);
  EXPECT_FLOAT_EQ(topLeft.rectY, 10);
  EXPECT_FLOAT_EQ(batch->vertices[2].rectX, 60);
  EXPECT_FLOAT_EQ(topLeft.fill[0], 1.0f);
  EXPECT_FLOAT_EQ(topLeft.fill[2], 0.0f);
  EXPECT_FLOAT_EQ(topLeft.cornerRadius, 3);
}

TEST(ColoredRect, CapacityRefusesWhole) {
  auto batch = zeroed<ColoredRectBatch>();
  // Indices are 16 bits wide, so 65536 vertices is the limit. 65532 + 4 just fits.
  batch->vertexCount = 65532;
  drawColoredRect(DrawRect{10, 20, 10, 20}, 0, crop100, 0, 0, 0xFFFFFFFFu, 0, batch.get(), 50, 50);
  EXPECT_EQ(batch->vertexCount, 65536);
  drawColoredRect(DrawRect{10, 20, 10, 20}, 0, crop100, 0, 0, 0xFFFFFFFFu, 0, batch.get(), 50, 50);
  EXPECT_EQ(batch->vertexCount, 65536);
  // Three places are left and a quad needs four, so neither vertices nor triangles may be added:
  // 65533 + 4 would pass 65536.
  batch->vertexCount = 65533;
  batch->triangleCount = 0;
  drawColoredRect(DrawRect{10, 20, 10, 20}, 0, crop100, 0, 0, 0xFFFFFFFFu, 0, batch.get(), 50, 50);
  EXPECT_EQ(batch->vertexCount, 65533);
  EXPECT_EQ(batch->triangleCount, 0);
}

// The bottom vertices move from 50 down to -50 and get negative alpha, while the crop still ends
// at 50. Interpolated from 128/255 at the top, 150, to -128/255 at -50, the alpha reaches zero
// exactly at the visible bottom edge.
TEST(ColoredRect, FadedRectExtendsDownAndFadesItsBottomVertices) {
  auto renderer = zeroed<RendererInterface>();
  renderer->halfWindowWidth = 100;
  renderer->halfWindowHeight = 100;
  drawFadedRect(DrawRect{0, 100, 50, 150}, 0x80102030u, renderer.get());
  ColoredRectBatch& b = renderer->uiColoredRect;
  ASSERT_EQ(b.vertexCount, 4);
  EXPECT_FLOAT_EQ(b.vertices[1].y, (-50 - 100) / 100.0f);
  EXPECT_FLOAT_EQ(b.vertices[0].crop[2], 50);
  EXPECT_FLOAT_EQ(b.vertices[1].fill[3], -128 / 255.0f);
  EXPECT_FLOAT_EQ(b.vertices[2].outline[3], -128 / 255.0f);
  EXPECT_FLOAT_EQ(b.vertices[0].fill[3], 128 / 255.0f);
  EXPECT_FLOAT_EQ(b.vertices[0].z, 0.9f);
}

TEST(Line2d, ClipsToCropAndStoresSignedThickness) {
  auto batch = zeroed<Line2dBatch>();
  drawLine(DrawPoint{-10, 5}, DrawPoint{-1, 5}, 0, crop100, 0xFFFFFFFFu, 1.5f, batch.get());
  EXPECT_EQ(batch->vertexCount, 0);
  drawLine(DrawPoint{-10, 5}, DrawPoint{10, 5}, 0, crop100, 0xFFFFFFFFu, 1.5f, batch.get());
  ASSERT_EQ(batch->vertexCount, 4);
  EXPECT_FLOAT_EQ(batch->vertices[0].x, 0);
  EXPECT_FLOAT_EQ(batch->vertices[0].otherX, 10);
  EXPECT_EQ(batch->vertices[0].thickness, -1500);
  EXPECT_EQ(batch->vertices[1].thickness, 1500);
  EXPECT_EQ(batch->vertices[2].thickness, -1500);
  EXPECT_EQ(batch->vertices[3].thickness, 1500);
  drawLine(DrawPoint{1, 1}, DrawPoint{2, 2}, 0, crop100, 0xFFFFFFFFu, 0.0004f, batch.get());
  for (i32 i = 4; i < 8; i += 1) EXPECT_EQ(batch->vertices[i].thickness, 0);
  batch->vertexCount = 65533;
  drawLine(DrawPoint{1, 1}, DrawPoint{2, 2}, 0, crop100, 0xFFFFFFFFu, 1, batch.get());
  EXPECT_EQ(batch->vertexCount, 65533);
}

TEST(Line2d, DashesAreAnchoredAtTheStart) {
  auto batch = zeroed<Line2dBatch>();
  DrawRect wide{-1000, 1000, -1000, 1000};
  // A dash as long as the period of 10 leaves no gaps, so a single quad covers the line.
  drawDashedLine(DrawPoint64{0, 0}, DrawPoint64{30, 0}, 0, wide, 0xFFFFFFFFu, 1, 10, 10, batch.get());
  EXPECT_EQ(batch->vertexCount, 4);
  batch->vertexCount = 0;
  batch->triangleCount = 0;
  // Dashes of 4 are centred on multiples of 10 from the start: the first, -2 to 2, is cut to 0 to
  // 2, and the last, 28 to 32, to 28 to 30.
  drawDashedLine(DrawPoint64{0, 0}, DrawPoint64{30, 0}, 0, wide, 0xFFFFFFFFu, 1, 10, 4, batch.get());
  ASSERT_EQ(batch->vertexCount, 16);
  const f32 expected[4][2] = {{0, 2}, {8, 12}, {18, 22}, {28, 30}};
  for (i32 d = 0; d < 4; d += 1) {
    EXPECT_NEAR(batch->vertices[d * 4].x, expected[d][0], 1e-4) << d;
    EXPECT_NEAR(batch->vertices[d * 4].otherX, expected[d][1], 1e-4) << d;
  }
}

TEST(Line2d, DuplicateCopiesQuadsWithNewStyle) {
  auto batch = zeroed<Line2dBatch>();
  drawLineUnclipped(DrawPoint{0, 0}, DrawPoint{5, 5}, 0.1f, 0xFF0000FFu, 1, batch.get());
  drawLineUnclipped(DrawPoint{1, 0}, DrawPoint{6, 5}, 0.1f, 0xFF0000FFu, 1, batch.get());
  // The copies go behind the two originals, so vertex 12 begins the copy of the second line: it
  // keeps x = 1 but takes the new depth and thickness.
  duplicateLineQuads(0, 0.2f, 0xFFFFFFFFu, 3, batch.get());
  ASSERT_EQ(batch->vertexCount, 16);
  EXPECT_FLOAT_EQ(batch->vertices[12].x, 1);
  EXPECT_EQ(batch->vertices[12].thickness, -3000);
  EXPECT_FLOAT_EQ(batch->vertices[12].depth, 0.2f);
}

TEST(Polygon, ConvexAndClippedTriangles) {
  auto batch = zeroed<Colored2dBatch>();
  DrawPoint two[2] = {{0, 0}, {1, 1}};
  drawConvexPolygon(two, 2, 0, 0xFFFFFFFFu, batch.get());
  EXPECT_EQ(batch->vertexCount, 0);
  drawClippedTriangle(DrawPoint{10, 10}, DrawPoint{20, 40}, DrawPoint{30, 10}, crop100, 0, 0xFFFFFFFFu, batch.get());
  EXPECT_EQ(batch->vertexCount, 3);
  EXPECT_EQ(batch->triangleCount, 1);
  EXPECT_EQ(batch->indices[1], 2);  // last two swapped
  // This triangle touches the crop only at the point (0, 50), which leaves no area to draw.
  drawClippedTriangle(DrawPoint{0, 50}, DrawPoint{-20, 40}, DrawPoint{-20, 60}, crop100, 0, 0xFFFFFFFFu,
                      batch.get());
  EXPECT_EQ(batch->vertexCount, 3);
  // A triangle across the left edge becomes a quadrilateral: two triangles.
  drawClippedTriangle(DrawPoint{-10, 10}, DrawPoint{10, 50}, DrawPoint{10, 10}, crop100, 0, 0xFFFFFFFFu, batch.get());
  // The cut adds corners at (0, 30) and (0, 10) in place of (-10, 10), so four vertices and two
  // triangles join the three and one already there.
  EXPECT_EQ(batch->vertexCount, 7);
  EXPECT_EQ(batch->triangleCount, 3);
}

// Halfway between 0 and 255 is 127.5, which becomes 0x80, and a negative fraction is held at the
// first colour. In blendColorOver the second argument is the one on top: with zero alpha it leaves
// the first unchanged, and opaque it replaces it.
TEST(Colors, LerpAndBlend) {
  EXPECT_EQ(lerpColor(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x80808080u);
  EXPECT_EQ(lerpColor(0x11223344u, 0xFFFFFFFFu, -1), 0x11223344u);
  EXPECT_EQ(blendColorOver(0x00112233u, 0x00445566u), 0x00112233u);
  EXPECT_EQ(blendColorOver(0xFF112233u, 0xFF445566u), 0xFF445566u);
  EXPECT_EQ(packRgba(1, 2, 3, 4), 0x04030201u);
}

TEST(TexturedTriangle, ClipsWritesFromTheEndAndStopsAtCapacity) {
  auto batch = zeroed<Textured2dBatch>();
  DrawPoint corners[4] = {{-50, 0}, {50, 0}, {50, 50}, {-50, 50}};
  DrawPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  DrawRect crop{0, 100, -100, 100};
  drawTexturedQuad(1, 3, 4, 16, 16, corners, uv, crop, 0.5f, 50, 50, batch.get(), 0);
  ASSERT_EQ(batch->triangleCount, 2);
  // The key is the handle times two plus the first argument: 3 * 2 + 1 = 7 here, and 2 * 2 + 0 = 4
  // below.
  EXPECT_EQ(batch->keys[5999], 7);
  const Textured2dVertex& first = batch->vertices[5999 * 3];
  // Clipped at x = 0, which maps to u = 0.5.
  EXPECT_NEAR(first.u, 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(first.x, -1.0f);
  EXPECT_FLOAT_EQ(first.format, 4);
  // One slot is left for a quad of two triangles. Unlike the rectangles, which are refused whole,
  // the first triangle still goes in, at index 0.
  batch->triangleCount = 5999;
  drawTexturedQuad(0, 2, 4, 16, 16, corners, uv, crop, 0.5f, 50, 50, batch.get(), 0);
  EXPECT_EQ(batch->triangleCount, 6000);
  EXPECT_EQ(batch->keys[0], 4);
}

TEST(Primitives3d, TriangleNormalsBoxesAndLines) {
  auto batch = zeroed<Colored3dBatch>();
  u64 none = drawTriangle3d(WorldPoint{1, 1, 1}, WorldPoint{1, 1, 1}, WorldPoint{2, 3, 4}, 1, 2, 3, batch.get());
  EXPECT_EQ(none, 0u);
  // The result packs the vertex range, end in the high 32 bits and start in the low. A start of 0
  // also shows that the triangle without area before it added nothing.
  u64 range = drawTriangle3d(WorldPoint{0, 0, 0}, WorldPoint{1, 0, 0}, WorldPoint{0, 1, 0}, 1, 2, 3, batch.get());
  EXPECT_EQ(range, (u64)3 << 32);
  EXPECT_FLOAT_EQ(batch->vertices[2].normalZ, 1);
  EXPECT_EQ(batch->vertices[1].color, 2);
  const u32 colors[6] = {1, 2, 3, 4, 5, 6};
  auto other = zeroed<Colored3dBatch>();
  // The two boxes name different opposite corners of the same volume and must give identical
  // vertices. The comparison skips the three vertices of the triangle drawn first.
  drawBox3d(WorldPoint{10, 0, 5}, WorldPoint{0, 20, -5}, colors, batch.get());
  drawBox3d(WorldPoint{0, 0, -5}, WorldPoint{10, 20, 5}, colors, other.get());
  EXPECT_EQ(memcmp(batch->vertices + 3, other->vertices, 24 * sizeof(Colored3dVertex)), 0);
  EXPECT_EQ(other->vertices[0].color, 4);  // -x face takes the fourth colour
  // A box needs 24 vertices and 65513 + 24 is one too many, so it returns an empty range whose
  // start equals its end. A triangle of three still fits afterwards.
  batch->vertexCount = 65513;
  range = drawBox3d(WorldPoint{0, 0, 0}, WorldPoint{1, 1, 1}, colors, batch.get());
  EXPECT_EQ(range, (u64)65513 << 32 | 65513);
  drawTriangle3d(WorldPoint{0, 0, 0}, WorldPoint{1, 0, 0}, WorldPoint{0, 1, 0}, 1, 2, 3, batch.get());
  EXPECT_EQ(batch->vertexCount, 65516);

  auto lines = zeroed<Line3dBatch>();
  drawLine3d(WorldPoint{0, 0, 0}, WorldPoint{5, 5, 5}, 7, 2, lines.get());
  EXPECT_EQ(lines->vertices[0].thickness, -2000);
  EXPECT_EQ(lines->vertices[1].thickness, 2000);
  EXPECT_EQ(lines->indices[3], 2);
}

}  // namespace
