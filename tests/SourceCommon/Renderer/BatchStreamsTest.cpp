// Every batch streams its vertices through GL objects made once and kept,
// and every drawn frame is handed to the driver: frames drawn as fast as the
// driver takes them, with no swap (as on a surface without a display), make
// and delete no GL objects and leave nothing queued for the driver to keep.

#include "RendererTestSupport.h"

namespace {

struct StreamScene {
  i32 frame = 0;
  u32 handle = 0;
};

// Something in each of the fifteen batches, moved 5 pixels every frame so
// that every frame is drawn.
void drawEveryBatch(Platform*, RendererInterface* ri, void* application) {
  StreamScene* s = (StreamScene*)application;
  s->frame += 1;
  if (!s->handle) s->handle = requestTextureUpload(checker, 2, 2, 4, &ri->textureUploads);
  f32 x = (f32)(s->frame % 16 * 5);
  DrawRect all = ri->windowRect;
  drawTriangle3d(WorldPoint{0, 0, 0}, WorldPoint{1, 0, 0}, WorldPoint{0, 1, 0}, 1, 2, 3, &ri->colored3d);
  drawLine3d(WorldPoint{0, 0, 0}, WorldPoint{(i32)x, 1, 0}, 0xFFFFFFFFu, 2, &ri->line3d);
  DrawPoint corners[4] = {{x, 40}, {x + 20, 40}, {x + 20, 60}, {x, 60}};
  DrawPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (Textured2dBatch* batch : {&ri->mapTextured2d, &ri->markerTextured2d, &ri->uiTextured2d}) {
    drawTexturedQuad(1, s->handle, 4, 2, 2, corners, uv, all, 0.5f, ri->halfWindowWidth, ri->halfWindowHeight, batch,
                     0);
  }
  DrawPoint triangle[3] = {{x, 70}, {x + 20, 70}, {x + 10, 80}};
  drawConvexPolygon(triangle, 3, 0.5f, 0xFF00FF00u, &ri->mapColored2d);
  drawConvexPolygon(triangle, 3, 0.6f, 0xFF00FF00u, &ri->uiColored2d);
  drawLine(DrawPoint{x, 90}, DrawPoint{x + 30, 90}, 0.5f, all, 0xFFFFFFFFu, 2, &ri->mapLine2d);
  drawOutlinedLineInstance(DrawPoint{x, 85}, DrawPoint{x + 30, 85}, 0.5f, all, 0xFFFFFFFFu, 2, 0xFF000000u, 3,
                           &ri->mapOutlinedLines, &ri->mapLine2d);
  drawLine(DrawPoint{x, 95}, DrawPoint{x + 30, 95}, 0.5f, all, 0xFFFFFFFFu, 2, &ri->uiLine2d);
  drawColoredRectWithRenderer(DrawRect{x, x + 20, 10, 30}, 0.5f, all, 0, 0, 0xFF0000FFu, 0, &ri->mapColoredRect, ri);
  drawColoredRectInstance(DrawRect{x, x + 20, 0, 8}, 0.5f, all, 0, 0, 0xFF0000FFu, 0, &ri->mapRectInstances,
                          ri->halfWindowWidth, ri->halfWindowHeight);
  drawColoredRectWithRenderer(DrawRect{x, x + 20, 10, 30}, 0.6f, all, 0, 0, 0xFF0000FFu, 0, &ri->uiColoredRect, ri);
  DrawPoint3 quad[4] = {{x, 100, 0}, {x + 20, 100, 0}, {x + 20, 120, 0}, {x, 120, 0}};
  ri->texturedPerspective.quads[0] = makeTexturedQuadVertices(1, s->handle, 0, quad, all, 1, ri->halfWindowWidth,
                                                              ri->halfWindowHeight, DrawPoint{0, 0}, 1);
  ri->texturedPerspective.quadCount = 1;
  SdfBatch* text = &ri->sdfText;
  for (i32 v = 0; v < 4; v += 1) {
    text->vertices[text->glyphCount * 4 + v] =
        makeSdfVertex(x + (v == 1 || v == 2 ? 10.0f : 0.0f), v >= 2 ? 110.0f : 100.0f, 0.9f, 0xFFFFFFFFu, 0, 0, 0,
                      0, 0, 1);
  }
  text->glyphCount += 1;
}

struct BatchStreamFixture : ::testing::Test {
  TestFileService service;
  RendererAndApplication* r = nullptr;
  GlWindow window;
  StreamScene scene;
  void SetUp() override {
    ASSERT_TRUE(window.open(128, 128)) << SDL_GetError();
    r = newRenderer(&service);
    r->services.updateApplication = drawEveryBatch;
    r->services.application = &scene;
    countGlCalls(&window.gl);
  }
  void TearDown() override { free(r); }
  // The text batch draws once the font has a texture; any texture will do.
  void giveTheFontATexture() {
    if (r->imageAssetTextures[0]) return;
    GL_FN(&window.gl, glGenTextures)(1, &r->imageAssetTextures[0]);
    GL_FN(&window.gl, glBindTexture)(GL_TEXTURE_2D, r->imageAssetTextures[0]);
    GL_FN(&window.gl, glTexImage2D)(GL_TEXTURE_2D, 0, GL_R8, 2, 2, 0, GL_RED, GL_UNSIGNED_BYTE, checker);
  }
  // Frames until all programs are built and one frame drew with them.
  bool drawWithAllPrograms() {
    for (i32 i = 0; i < 10; i += 1) {
      giveTheFontATexture();
      runFrame(r, &window);
      bool built = true;
      for (const ShaderProgram& p : r->shaderPrograms) built = built && p.glProgram != 0;
      if (built && runFrame(r, &window)) return true;
    }
    return false;
  }
};

TEST_F(BatchStreamFixture, FramesMakeNoBuffersAfterTheFirstAndDrawEachBatch) {
  ASSERT_TRUE(drawWithAllPrograms());
  for (const BatchStream& stream : r->batchStreams) {
    EXPECT_NE(stream.vertexArray, 0u);
    EXPECT_NE(stream.vertexBuffer, 0u);
  }
  GlCallCounts made = glCallCounts;
  EXPECT_EQ(made.genVertexArrays, (i32)BatchStreamCount);
  EXPECT_EQ(made.deleteBuffers, 0);
  i32 draws = made.draws;
  i32 flushes = made.flushes;
  for (i32 i = 0; i < 200; i += 1) ASSERT_EQ(runFrame(r, &window), 1);
  EXPECT_EQ(glCallCounts.genBuffers, made.genBuffers);
  EXPECT_EQ(glCallCounts.genVertexArrays, made.genVertexArrays);
  EXPECT_EQ(glCallCounts.deleteBuffers, 0);
  EXPECT_EQ(glCallCounts.deleteVertexArrays, 0);
  // One draw per batch a frame (the perspective batch has one quad; the
  // outlined lines draw twice, outlines and then lines), and one flush:
  // without it Mesa on SDL's offscreen driver keeps every frame's commands
  // and buffers queued, gigabytes within seconds.
  EXPECT_EQ(glCallCounts.draws - draws, 200 * ((i32)BatchStreamCount + 1));
  EXPECT_EQ(glCallCounts.flushes - flushes, 200);
  // What shows is what the last frame streamed: its rectangle, not the one
  // before, 5 pixels to the left.
  if (scene.frame % 16 == 0) {
    ASSERT_EQ(runFrame(r, &window), 1);
  }
  i32 x = scene.frame % 16 * 5;
  std::vector<u8> pixels = window.read();
  expectPixel(pixels, 128, x + 17, 20, 0x0000FF, 2, "the last frame's rectangle");
  expectPixel(pixels, 128, x - 3, 20, 0x000000, 2, "where the frame before had its rectangle");
}

TEST_F(BatchStreamFixture, ALostContextForgetsTheStreamsAndTheNextDrawMakesThemAgain) {
  ASSERT_TRUE(drawWithAllPrograms());
  ByteWriter reason = makeByteWriter(nullptr, 0);
  updateAndRender(nullptr, r, &window.gl, 128, 128, 0, &reason, 1);
  for (const BatchStream& stream : r->batchStreams) EXPECT_EQ(stream.vertexArray, 0u);
  EXPECT_EQ(r->uniformBuffer, 0u);
  EXPECT_EQ(glCallCounts.deleteVertexArrays, (i32)BatchStreamCount);
  glCallCounts = GlCallCounts{};
  ASSERT_TRUE(drawWithAllPrograms());
  EXPECT_EQ(glCallCounts.genVertexArrays, (i32)BatchStreamCount);
  for (const BatchStream& stream : r->batchStreams) EXPECT_NE(stream.vertexArray, 0u);
}

}  // namespace
