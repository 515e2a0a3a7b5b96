// Rectangles drawn as one record each (the instanced path) come out pixel for
// pixel as the same rectangles drawn as four full vertices, through the real
// GL at the small and the large window sizes: map point squares of the
// drawing's kind (round, outlined, overlapping at one depth, translucent,
// cropped, on fractional positions), over a background of other rectangles.

#include "RendererTestSupport.h"

namespace {

struct RectScene {
  bool instanced = false;
};

void drawRects(Platform*, RendererInterface* ri, void* application) {
  RectScene* scene = (RectScene*)application;
  ri->clearColor = 0xFF404040u;
  f32 hw = ri->halfWindowWidth, hh = ri->halfWindowHeight;
  DrawRect all = ri->windowRect;
  // A backdrop on the old path in both frames, behind the squares.
  for (i32 i = 0; i < 6; i += 1) {
    f32 x = 40.0f + (f32)i * (f32)ri->windowWidth / 7;
    drawColoredRect(DrawRect{x, x + 90, 30, all.top - 30}, 0.3f, all, 3, 12, 0xC0206080u + (u32)i * 0x00101000u,
                    0xFF000000u, &ri->mapColoredRect, hw, hh);
  }
  DrawRect crop = {all.left + 13.5f, all.right - 27.25f, all.bottom + 9.75f, all.top - 21.5f};
  const u32 fills[5] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x8000FFFFu, 0xFFFFFFFFu};
  const f32 s = 20, radius = s / 20 + s / 4;
  // Within both batches' room (16,384 rectangles, less the backdrop on the
  // old path) at the large size: 206 x 76 squares.
  i32 columns = (i32)(all.right / 9.3f), rows = (i32)(all.top / 14.1f);
  for (i32 row = 0; row < rows; row += 1) {
    for (i32 column = 0; column < columns; column += 1) {
      // Fractional centres closer than a square's width across, so that
      // neighbours overlap at the same depth.
      DrawPoint p = {(f32)column * 9.3f + 0.37f * (f32)(row % 3), (f32)row * 14.1f + 0.21f * (f32)(column % 4)};
      u32 fill = fills[(row * 7 + column) % 5];
      f32 outline = (row + column) % 4 == 0 ? 0.0f : s / 22;
      DrawRect square = rectAroundPoint(p, radius);
      if (scene->instanced) {
        drawColoredRectInstance(square, 0.5f, crop, outline, radius, fill, 0xFF101010u, &ri->mapRectInstances, hw,
                                hh);
      } else {
        drawColoredRect(square, 0.5f, crop, outline, radius, fill, 0xFF101010u, &ri->mapColoredRect, hw, hh);
      }
    }
  }
}

struct RectInstancesTest : ::testing::TestWithParam<std::pair<i32, i32>> {};

TEST_P(RectInstancesTest, InstancedSquaresMatchTheFourVertexOnesPixelForPixel) {
  i32 width = GetParam().first, height = GetParam().second;
  GlWindow window;
  ASSERT_TRUE(window.open(width, height)) << SDL_GetError();
  TestFileService service;
  RendererAndApplication* r = newRenderer(&service);
  RectScene scene;
  r->services.updateApplication = drawRects;
  r->services.application = &scene;
  std::vector<u8> shots[2];
  for (i32 pass = 0; pass < 2; pass += 1) {
    scene.instanced = pass == 1;
    ASSERT_TRUE(drawWithEveryProgram(r, &window)) << statusText(r);
    shots[pass] = window.read();
  }
  free(r);
  // A square's fill shows where no backdrop is.
  expectSameDrawing(shots, width, height, "rect-instances", "vertices", "instanced", 4);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, RectInstancesTest,
                         ::testing::Values(std::make_pair(800, 500), std::make_pair(1920, 1080)));

}  // namespace
