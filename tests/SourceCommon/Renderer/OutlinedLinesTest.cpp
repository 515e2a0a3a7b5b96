// Outlined lines drawn as one record each (the instanced path) come out pixel
// for pixel as the same lines put in the line batch with their outlines copied
// after them, through the real GL at the small and the large window sizes:
// lines of the drawing's kind (translucent, crossing at one depth, cropped,
// on fractional ends, some of no length) between other lines of the batch
// put before and after them, over a background of rectangles.

#include <cmath>

#include "RendererTestSupport.h"

namespace {

struct LineScene {
  bool instanced = false;
  i32 lineVertices = 0;  // the line batch's and
  i32 outlined = 0;      // the outlined records' count at the frame's end
};

const f32 LineDepth = 0.5f;

// Lines of the map put around the outlined run: the same on both paths, at
// the run's depth and either side of it, so that a run drawn out of its place
// among them changes the blend where they cross it.
void drawOtherLines(RendererInterface* ri, f32 shift) {
  DrawRect all = ri->windowRect;
  for (i32 i = 0; i < 40; i += 1) {
    f32 y = 17.3f + (f32)i * all.top / 40 + shift;
    f32 depth = LineDepth + (f32)(i % 3 - 1) * 0.00001f;
    drawLine(DrawPoint{5.5f, y}, DrawPoint{all.right - 5.25f, y + 60 - shift}, depth, all,
             0x90F0F0F0u - (u32)i * 0x00030201u, 1.5f + (f32)(i % 4), &ri->mapLine2d);
  }
}

void drawLines(Platform*, RendererInterface* ri, void* application) {
  LineScene* scene = (LineScene*)application;
  ri->clearColor = 0xFF404040u;
  f32 hw = ri->halfWindowWidth, hh = ri->halfWindowHeight;
  DrawRect all = ri->windowRect;
  for (i32 i = 0; i < 6; i += 1) {
    f32 x = 40.0f + (f32)i * (f32)ri->windowWidth / 7;
    drawColoredRect(DrawRect{x, x + 90, 30, all.top - 30}, 0.3f, all, 3, 12, 0xC0206080u + (u32)i * 0x00101000u,
                    0xFF000000u, &ri->mapColoredRect, hw, hh);
  }
  drawOtherLines(ri, 0);
  DrawRect crop = {all.left + 13.5f, all.right - 27.25f, all.bottom + 9.75f, all.top - 21.5f};
  const u32 colors[5] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x8000FFFFu, 0xFFFFFFFFu};
  const f32 s = 20, thin = s / 10, outline = thin + s / 11;
  i32 firstVertex = ri->mapLine2d.vertexCount;
  // Chains of short segments across the window, each point joined to the
  // next and to the one below, past the crop at the edges: within both
  // paths' room at the large size (the old path takes eight vertices a line).
  i32 columns = (i32)(all.right / 34.7f) + 2, rows = (i32)(all.top / 41.3f) + 2;
  auto at = [&](i32 column, i32 row) {
    return DrawPoint{(f32)column * 34.7f - 20 + 0.37f * (f32)(row % 3),
                     (f32)row * 41.3f - 25 + 9.21f * (f32)(column % 4)};
  };
  for (i32 row = 0; row < rows; row += 1) {
    for (i32 column = 0; column < columns; column += 1) {
      DrawPoint p = at(column, row);
      u32 color = colors[(row * 7 + column) % 5];
      DrawPoint ends[3] = {at(column + 1, row), at(column, row + 1), p};  // the last of no length
      for (i32 k = 0; k < ((row + column) % 9 == 0 ? 3 : 2); k += 1) {
        if (scene->instanced) {
          drawOutlinedLineInstance(p, ends[k], LineDepth, crop, color, thin, 0xFF101010u, outline,
                                   &ri->mapOutlinedLines, &ri->mapLine2d);
        } else {
          drawLine(p, ends[k], LineDepth, crop, color, thin, &ri->mapLine2d);
        }
      }
    }
  }
  if (!scene->instanced) duplicateLineQuads(firstVertex, LineDepth, 0xFF101010u, outline, &ri->mapLine2d);
  drawOtherLines(ri, 11.5f);
  scene->lineVertices = ri->mapLine2d.vertexCount;
  scene->outlined = ri->mapOutlinedLines.count;
}

struct OutlinedLinesTest : ::testing::TestWithParam<std::pair<i32, i32>> {};

TEST_P(OutlinedLinesTest, InstancedLinesMatchTheLineBatchOnesPixelForPixel) {
  i32 width = GetParam().first, height = GetParam().second;
  GlWindow window;
  ASSERT_TRUE(window.open(width, height)) << SDL_GetError();
  TestFileService service;
  RendererAndApplication* r = newRenderer(&service);
  LineScene scene;
  r->services.updateApplication = drawLines;
  r->services.application = &scene;
  std::vector<u8> shots[2];
  i32 outlinedCount = 0;
  for (i32 pass = 0; pass < 2; pass += 1) {
    scene.instanced = pass == 1;
    ASSERT_TRUE(drawWithEveryProgram(r, &window)) << statusText(r);
    shots[pass] = window.read();
    // Every old-path line fitted: the comparison is of whole scenes.
    if (pass == 0) {
      EXPECT_LT(scene.lineVertices, BatchVertexCapacity - 8);
    } else {
      outlinedCount = scene.outlined;
    }
  }
  free(r);
  EXPECT_GT(outlinedCount, 500);
  // Lines cover much of the window.
  expectSameDrawing(shots, width, height, "outlined-lines", "batch", "instanced", 8);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, OutlinedLinesTest,
                         ::testing::Values(std::make_pair(800, 500), std::make_pair(1920, 1080)));

// What a record holds, the cases that draw nothing, and where the run goes
// among the line batch's triples.
TEST(OutlinedLineInstance, RecordsClippedEndsAndSkipsWhatDrawsNothing) {
  RendererInterface* ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  DrawRect crop = {0, 100, 0, 50};
  f32 nan = std::nanf("");
  struct Case {
    DrawPoint a, b;
    i32 records;
  };
  const Case cases[] = {
      {{10, 10}, {20, 30}, 1},            // inside
      {{-50, 25}, {150, 25}, 1},          // across: clipped to the crop
      {{110, 10}, {150, 40}, 0},          // outside
      {{nan, 10}, {20, 30}, 0},           // an end not a number
      {{10, 10}, {INFINITY, 30}, 0},      // an end at infinity
      {{10, -INFINITY}, {20, 30}, 0},
  };
  drawLine(DrawPoint{1, 1}, DrawPoint{2, 2}, 0.5f, crop, 0xFFFFFFFFu, 1, &ri->mapLine2d);
  for (const Case& c : cases) {
    i32 before = ri->mapOutlinedLines.count;
    drawOutlinedLineInstance(c.a, c.b, 0.25f, crop, 0xFF0000FFu, 2.0f, 0xFF101010u, 3.8181818f,
                             &ri->mapOutlinedLines, &ri->mapLine2d);
    EXPECT_EQ(ri->mapOutlinedLines.count - before, c.records) << c.a.x << " " << c.b.x;
    drawLine(DrawPoint{1, 1}, DrawPoint{2, 2}, 0.5f, crop, 0xFFFFFFFFu, 1, &ri->mapLine2d);
  }
  ASSERT_EQ(ri->mapOutlinedLines.count, 2);
  EXPECT_EQ(ri->mapOutlinedLines.lineTriangleMark, 2);  // after the one line put before the run
  const OutlinedLineInstance& first = ri->mapOutlinedLines.lines[OutlinedLineInstanceCapacity - 1];
  EXPECT_EQ(first.ax, 10);
  EXPECT_EQ(first.by, 30);
  EXPECT_EQ(first.depth, 0.25f);
  EXPECT_EQ(first.thickness, 2000);
  EXPECT_EQ(first.outlineThickness, 3818);
  EXPECT_EQ((u32)first.color, 0xFF0000FFu);
  EXPECT_EQ((u32)first.outlineColor, 0xFF101010u);
  const OutlinedLineInstance& clipped = ri->mapOutlinedLines.lines[OutlinedLineInstanceCapacity - 2];
  EXPECT_EQ(clipped.ax, 0);
  EXPECT_EQ(clipped.bx, 100);
  EXPECT_EQ(clipped.ay, 25);
  // A full batch drops the line.
  ri->mapOutlinedLines.count = OutlinedLineInstanceCapacity;
  drawOutlinedLineInstance(DrawPoint{10, 10}, DrawPoint{20, 20}, 0.25f, crop, 1, 2, 1, 3, &ri->mapOutlinedLines,
                           &ri->mapLine2d);
  EXPECT_EQ(ri->mapOutlinedLines.count, OutlinedLineInstanceCapacity);
  free(ri);
}

}  // namespace
