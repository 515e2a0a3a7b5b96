/*
 * Drives whole renderer frames through a real offscreen GL context and checks the pixels read
 * back, the status texts and the renderer's own records. A fixture test puts a draw function in
 * its scene; updateAndRender reaches it through callScene, and it fills the batches that the same
 * frame then draws. Shader sources are requested in one frame and built in the next, so shapes
 * first show in a fresh renderer's second frame. The tests supply the file contents, stamps, clock
 * and worker, and so decide when a change shows. Some draw functions read file-scope variables,
 * which must be set before the frame runs.
 */
#include <cstring>

#include "RendererTestSupport.h"
#include "SourceCommon/Renderer/ImagePack.h"

namespace {

// Colours hold red in the lowest byte and alpha in the highest, so red is 0xFF0000FF. expectPixel
// reads its channels in the same order without the alpha, which makes 0x0000FF red there too.
const u32 red = 0xFF0000FFu, green = 0xFF00FF00u, blue = 0xFFFF0000u, white = 0xFFFFFFFFu, yellow = 0xFF00FFFFu;

// Reaches the draw function as the services' application pointer. It outlives a single frame, so
// checkerHandle can remember an upload; 0 means none was requested yet.
struct Scene {
  u32 checkerHandle = 0;
  void (*draw)(Scene*, RendererInterface*) = nullptr;
};

// Without a draw function the frame still runs and simply adds nothing to the batches, which is
// enough for tests about shader loading.
void callScene(Platform*, RendererInterface* renderer, void* application) {
  Scene* scene = (Scene*)application;
  if (scene->draw) scene->draw(scene, renderer);
}

// gtest builds a new fixture for each test, so no renderer state passes between them. TearDown
// frees r while the window and service still exist, as members are destroyed after it. If the
// window fails to open, r stays null, which free accepts.
struct RenderFixture : ::testing::Test {
  TestFileService service;
  RendererAndApplication* r = nullptr;
  GlWindow window;
  Scene scene;
  void SetUp() override {
    ASSERT_TRUE(window.open(256, 256)) << SDL_GetError();
    r = newRenderer(&service);
    r->services.updateApplication = callScene;
    r->services.application = &scene;
  }
  void TearDown() override { free(r); }
  // Two frames: the first queues the sources, the second builds and draws.
  std::vector<u8> frames(i32 count) {
    for (i32 i = 0; i < count; i += 1) runFrame(r, &window);
    return window.read();
  }
};

TEST_F(RenderFixture, FirstFrameQueuesThenEveryProgramBuilds) {
  scene.draw = [](Scene*, RendererInterface* ri) {
    drawColoredRectWithRenderer(DrawRect{10, 50, 10, 50}, 0.5f, ri->windowRect, 0, 0, red, 0, &ri->uiColoredRect, ri);
  };
  runFrame(r, &window);
  std::string first = statusText(r);
  EXPECT_NE(first.find("Queueing asset colored_2d_fragment.glsl for loading"), std::string::npos) << first;
  EXPECT_EQ(r->rendererInterface.uiColoredRect.vertexCount, 0);  // emptied undrawn
  runFrame(r, &window);
  std::string text = statusText(r);
  EXPECT_NE(text.find("Debug gl context created\n"), std::string::npos);
  size_t count = 0;
  // Searching on from at + 1 finds each later match once, so count is the number of programs
  // reported as loaded.
  for (size_t at = text.find("\tLoaded Successfully\n"); at != std::string::npos;
       at = text.find("\tLoaded Successfully\n", at + 1)) {
    count += 1;
  }
  EXPECT_EQ(count, (size_t)ShaderProgramCount) << text;
  // The status text pads the pair of file names to 80 columns before the tab: these names with the
  // colon and space take 51 characters, so 29 spaces are added.
  std::string line = "colored_2d_vertex.glsl & colored_2d_fragment.glsl: ";
  line.append(80 - line.size(), ' ');
  EXPECT_NE(text.find(line + "\tLoaded Successfully\n"), std::string::npos) << text;
  for (u32 i = 0; i < ShaderProgramCount; i += 1) EXPECT_NE(r->shaderPrograms[i].glProgram, 0u) << i;
  for (const GlDebugMessageRecord& m : r->glDebugMessages) {
    if (m.count) {
      EXPECT_NE(m.type, (u32)GL_DEBUG_TYPE_ERROR) << cString(m.message);
    }
  }
}

TEST_F(RenderFixture, BrokenFragmentSourceShowsTheCompilerTextAndTheFrameGoesOn) {
  // The override must be in place before the first frame, because testRequestFile picks the source
  // text at the moment of the request.
  service.overrides["textured_2d_fragment.glsl"] = "void main() { this is not glsl }\n";
  scene.draw = [](Scene*, RendererInterface* ri) {
    drawColoredRectWithRenderer(DrawRect{0, 256, 0, 256}, 0.5f, ri->windowRect, 0, 0, green, 0, &ri->uiColoredRect,
                                ri);
  };
  std::vector<u8> pixels = frames(2);
  std::string status = cString(r->shaderPrograms[ShaderTextured2d].status);
  // rfind with position 0 can match only at the start, so this tests for a prefix; the driver's
  // own wording after it is left open.
  EXPECT_EQ(status.rfind("Error compiling textured_2d_fragment.glsl: ", 0), 0u) << status;
  EXPECT_NE(status.find("(subtract 1 from all line numbers)"), std::string::npos);
  EXPECT_EQ(r->shaderPrograms[ShaderTextured2d].glProgram, 0u);
  EXPECT_NE(statusText(r).find("Error compiling textured_2d_fragment.glsl"), std::string::npos);
  for (u32 i = 0; i < ShaderProgramCount; i += 1) {
    if (i != ShaderTextured2d) {
      EXPECT_EQ(r->shaderPrograms[i].status.length, 0) << i;
    }
  }
  expectPixel(pixels, 256, 128, 128, 0x00FF00, 2, "rectangle drawn by a working program");
}

TEST_F(RenderFixture, TooLargeSourceFailsThroughTheFileStatus) {
  // 50,001 bytes exceed the limit the renderer passes as maxBytes, so testRequestFile answers with
  // status 11, whose text ends the program's status.
  service.overrides["sdf_vertex.glsl"] = std::string(50001, ' ');
  frames(2);
  EXPECT_STREQ(cString(r->shaderPrograms[ShaderSdf].status),
               "Loading asset sdf_vertex.glsl failed because: File is larger than allowed");
}

TEST_F(RenderFixture, ChangedStampRebuildsTheProgram) {
  frames(2);
  u32 before = r->shaderPrograms[ShaderLine2d].glProgram;
  i32 generation = r->shaderPrograms[ShaderLine2d].requestedGeneration;
  // No programMicroseconds is set in this test, and the new stamp is expected to be noticed on the
  // very next frame. That frame only asks for the sources again; the one after it builds the
  // program.
  service.stamp = 5;
  runFrame(r, &window);
  EXPECT_STREQ(cString(r->shaderPrograms[ShaderLine2d].status), "Reloading asset line_2d_fragment.glsl");
  runFrame(r, &window);
  EXPECT_EQ(r->shaderPrograms[ShaderLine2d].status.length, 0);
  // The generation proves that the sources were requested again. The GL name could not, since a
  // driver may give a deleted program's name to its successor.
  EXPECT_GT(r->shaderPrograms[ShaderLine2d].requestedGeneration, generation);
  EXPECT_NE(r->shaderPrograms[ShaderLine2d].glProgram, 0u);
  (void)before;
}

// The program clock of the stamp test, moved by hand.
i64 movableMicroseconds = 0;
// The clock service takes no context argument, so the time it returns has to live at file scope.
i64 readMovableClock() { return movableMicroseconds; }

TEST_F(RenderFixture, ShaderStampsAreLookedAtOnceASecond) {
  movableMicroseconds = 5000000;
  r->services.programMicroseconds = readMovableClock;
  frames(2);
  // Each program has a vertex and a fragment source, and each source costs one stamp lookup.
  const i32 sources = (i32)ShaderProgramCount * 2;
  // 120 frames over 1.92 s of the clock, the first look before them: the
  // sources are looked up once more, on the frame a second after it.
  service.stampLookups = 0;
  // The look falls on frame 63, as 63 x 16,000 = 1,008,000 microseconds. The 57 frames left add
  // only 912,000, too few for a second look.
  for (i32 frame = 0; frame < 120; frame += 1) {
    movableMicroseconds += 16000;
    runFrame(r, &window);
  }
  EXPECT_EQ(service.stampLookups, sources);
  // A source changed meanwhile is read again at the next look, within a second.
  service.stamp = 7;
  i32 generation = r->shaderPrograms[ShaderLine2d].requestedGeneration;
  // These five frames bring the time since the last look to 62 x 16,000 = 992,000 microseconds,
  // just under a second, so the new stamp must still go unnoticed. A longer loop would break the
  // check below.
  for (i32 frame = 0; frame < 5; frame += 1) {
    movableMicroseconds += 16000;
    runFrame(r, &window);
  }
  EXPECT_EQ(r->shaderPrograms[ShaderLine2d].requestedGeneration, generation);
  movableMicroseconds += ShaderStampLookMicroseconds;
  frames(2);
  EXPECT_GT(r->shaderPrograms[ShaderLine2d].requestedGeneration, generation);
  EXPECT_EQ(r->shaderPrograms[ShaderLine2d].status.length, 0);
  EXPECT_NE(r->shaderPrograms[ShaderLine2d].glProgram, 0u);
}

// Positions are in pixels with y pointing up, like the rows that read returns, so a drawn position
// can be used directly as a pixel to check.
void drawPrimitives2d(Scene* scene, RendererInterface* ri) {
  ri->clearColor = 0x00402010u;
  DrawRect all = ri->windowRect;
  drawColoredRectWithRenderer(DrawRect{20, 120, 20, 80}, 0.5f, all, 3, 10, red, white, &ri->uiColoredRect, ri);
  drawLine(DrawPoint{140, 30}, DrawPoint{240, 30}, 0.5f, all, green, 6, &ri->uiLine2d);
  drawLine(DrawPoint{140, 45}, DrawPoint{240, 45}, 0.5f, all, white, 1, &ri->uiLine2d);
  DrawPoint clockwise[3] = {{140, 60}, {190, 110}, {240, 60}};
  drawConvexPolygon(clockwise, 3, 0.5f, yellow, &ri->uiColored2d);
  DrawPoint counterClockwise[3] = {{140, 120}, {240, 120}, {190, 130}};
  drawConvexPolygon(counterClockwise, 3, 0.5f, yellow, &ri->uiColored2d);  // culled
  drawClippedTriangle(DrawPoint{200, 140}, DrawPoint{300, 240}, DrawPoint{300, 140}, DrawRect{0, 240, 0, 256}, 0.5f,
                      blue, &ri->uiColored2d);
  // Requested once and remembered, as each further request would take another of the table's
  // slots.
  if (!scene->checkerHandle) scene->checkerHandle = requestTextureUpload(checker, 2, 2, 4, &ri->textureUploads);
  // The quad gives each of the 2 x 2 texels 50 x 50 pixels. Texel (0, 0) covers x 20 to 70 and y
  // 140 to 190, and the test samples its centre, (45, 165), where neighbouring texels blend in
  // least.
  DrawPoint corners[4] = {{20, 140}, {120, 140}, {120, 240}, {20, 240}};
  DrawPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  drawTexturedQuad(1, scene->checkerHandle, 4, 2, 2, corners, uv, all, 0.5f, ri->halfWindowWidth,
                   ri->halfWindowHeight, &ri->uiTextured2d, 0);
}

TEST_F(RenderFixture, TwoDimensionalPrimitivesReferenceImage) {
  scene.draw = drawPrimitives2d;
  std::vector<u8> pixels = frames(2);
  writeScreenshot(pixels, 256, 256, "renderer_primitives_2d.png");
  const u32 background = 0x402010;
  expectPixel(pixels, 256, 5, 5, background, 1, "clear colour");
  expectPixel(pixels, 256, 70, 50, 0x0000FF, 2, "rectangle fill");
  expectPixel(pixels, 256, 70, 21, 0xFFFFFF, 2, "rectangle outline");
  // The pixel lies inside the rectangle's bounds, but its centre is about 12 pixels from the
  // corner circle's centre at (30, 30), beyond the radius of 10.
  expectPixel(pixels, 256, 21, 21, background, 2, "outside the rounded corner");
  expectPixel(pixels, 256, 190, 30, 0x00FF00, 2, "thick line");
  expectPixel(pixels, 256, 190, 36, background, 2, "beside the thick line");
  expectPixel(pixels, 256, 190, 75, 0x00FFFF, 2, "clockwise polygon");
  expectPixel(pixels, 256, 190, 124, background, 2, "counter-clockwise polygon is culled");
  expectPixel(pixels, 256, 235, 150, 0xFF0000, 2, "clipped triangle");
  // At x = 245 the triangle spans y 140 to 185, so only the crop at x = 240 keeps this pixel
  // clear.
  expectPixel(pixels, 256, 245, 150, background, 2, "beyond the triangle's crop");
  expectPixel(pixels, 256, 45, 165, 0x0000FF, 8, "texel (0, 0)");
  expectPixel(pixels, 256, 95, 165, 0x00FF00, 8, "texel (1, 0)");
  expectPixel(pixels, 256, 45, 215, 0xFF0000, 8, "texel (0, 1)");
  expectPixel(pixels, 256, 95, 215, 0xFFFFFF, 8, "texel (1, 1)");
  // A 1 px line on a pixel edge covers the two rows beside it by half each.
  const u8* thin = pixelAt(pixels, 256, 190, 45);
  // The line covers y 44.5 to 45.5. Half white over the background's red of 0x10 gives (255 + 16)
  // / 2 = 135.
  EXPECT_NEAR(thin[0], (255 + 0x10) / 2, 12);
  EXPECT_NEAR(pixelAt(pixels, 256, 190, 44)[0], (255 + 0x10) / 2, 12);
}

void drawScene3d(Scene*, RendererInterface* ri) {
  UniformBlockData& u = ri->uniforms;
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so both rotations are the identity
  // and the view looks along positive y.
  for (i32 i = 0; i < 16; i += 1) u.worldToEyeRotation[i] = u.eyeToWorldRotation[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  u.tanHalfHFov = 1;
  u.tanHalfVFov = 1;
  const u32 faces[6] = {white, white, white, white, white, white};
  // With both tangents at 1, half the window (128 pixels) spans x / y from 0 to 1. The front face
  // reaches 5000 / 20000 = 0.25, or 32 pixels, from the centre, so it covers 96 to 160. The line
  // at height 8000 lands at 128 + 0.4 x 128 = 179.2, hence row 179 in the test.
  drawBox3d(WorldPoint{-5000, 20000, -5000}, WorldPoint{5000, 30000, 5000}, faces, &ri->colored3d);
  drawLine3d(WorldPoint{-5000, 20000, 8000}, WorldPoint{5000, 20000, 8000}, red, 4, &ri->line3d);
  // 2-D drawn later is never hidden by the 3-D depths.
  drawColoredRectWithRenderer(DrawRect{0, 20, 0, 20}, 0.0f, ri->windowRect, 0, 0, green, 0, &ri->uiColoredRect, ri);
}

TEST_F(RenderFixture, ThreeDimensionalPrimitivesReferenceImage) {
  scene.draw = drawScene3d;
  std::vector<u8> pixels = frames(2);
  writeScreenshot(pixels, 256, 256, "renderer_primitives_3d.png");
  // White at a brightness of 0.3 is 0.3 x 255 = 76.5, which rounds to 0x4D.
  expectPixel(pixels, 256, 128, 128, 0x4D4D4D, 3, "front face lit from above at 0.3");
  expectPixel(pixels, 256, 128, 179, 0x0000FF, 3, "3-D line");
  expectPixel(pixels, 256, 80, 128, 0x000000, 1, "beside the box");
  expectPixel(pixels, 256, 10, 10, 0x00FF00, 1, "2-D over the 3-D scene");
}

TEST_F(RenderFixture, ContextLossForgetsAndRemakesTextures) {
  scene.draw = drawPrimitives2d;
  frames(2);
  // A handle is the slot's index plus one, which leaves 0 free to mean no texture.
  u32 slot = scene.checkerHandle - 1;
  ASSERT_NE(r->rendererInterface.textureUploads.slots[slot].texture, 0u);
  const char reasonText[] = "Window lost its context";
  ByteWriter reason = makeByteWriter((void*)reasonText, sizeof reasonText);
  // Marks the text as already written, without its terminating zero, which sizeof counts.
  reason.position = sizeof reasonText - 1;
  // The 0 after the window size says that the context is not valid; runFrame passes 1 there.
  updateAndRender(nullptr, r, &window.gl, 256, 256, 0, &reason, 1);
  EXPECT_EQ(r->rendererInterface.textureUploads.slots[slot].texture, 0u);
  EXPECT_EQ(statusText(r).rfind("Window lost its context\n", 0), 0u);
  EXPECT_STREQ(cString(r->shaderPrograms[0].status), "Invalid OpenGL Contex. Previously was: Loaded Successfully");
  EXPECT_EQ(r->shaderPrograms[0].glProgram, 0u);
  // The batches keep their contents while nothing is drawn.
  EXPECT_GT(r->rendererInterface.uiColoredRect.vertexCount, 0);
  // Clears by hand what the undrawn frame left, so that the next frame's rectangle is not added
  // behind it.
  r->rendererInterface.uiColoredRect.vertexCount = 0;
  r->rendererInterface.uiColoredRect.triangleCount = 0;
  // One frame must be enough here: programs and texture are both made again and used within it,
  // and the scene keeps its old handle.
  std::vector<u8> pixels = frames(1);
  EXPECT_NE(r->rendererInterface.textureUploads.slots[slot].texture, 0u);
  EXPECT_EQ(r->shaderPrograms[0].status.length, 0);
  expectPixel(pixels, 256, 45, 165, 0x0000FF, 8, "texture made again");
}

// A checkerboard of red and blue texels, its rows padded to 4 bytes: every
// level below the first is purple where it is made right.
std::vector<u8> redBlueCheckerboard(u32 width, u32 height, u32 texelBytes) {
  // Rounds the row up to a multiple of 4 bytes: 13 RGB texels take 39 bytes and become 40, while
  // 16 take 48 and stay.
  u32 row = (width * texelBytes + 3) & ~3u;
  std::vector<u8> pixels((size_t)row * height, 0xEE);  // the padding shows if it is ever read as texels
  for (u32 y = 0; y < height; y += 1) {
    for (u32 x = 0; x < width; x += 1) {
      u8* texel = pixels.data() + (size_t)y * row + (size_t)x * texelBytes;
      // Red and blue texels differ in number by at most one, so both channels average near 128.
      // For 13 x 7 there are 46 red and 45 blue, giving means of 128.9 and 126.1, within the
      // test's tolerance of 3 around 0x80.
      bool isRed = (x + y) % 2 == 0;
      texel[0] = isRed ? 255 : 0;
      texel[1] = 0;
      texel[2] = isRed ? 0 : 255;
      if (texelBytes == 4) texel[3] = 255;
    }
  }
  return pixels;
}

// The format doubles as the bytes per texel, 3 or 4 here. A handle of 0 makes drawMinified request
// an upload.
struct MinifiedTexture {
  std::vector<u8> pixels;
  u32 width = 0, height = 0, format = 0, handle = 0;
};
MinifiedTexture minified;

// The texture drawn into 4 x 4 pixels, so that only levels below the first
// are sampled.
void drawMinified(Scene*, RendererInterface* ri) {
  ri->clearColor = 0xFF000000u;
  if (!minified.handle) {
    minified.handle = requestTextureUpload(minified.pixels.data(), minified.width, minified.height, minified.format,
                                           &ri->textureUploads);
  }
  // 16 texels across 4 pixels are 4 per pixel, which selects level 2; 13 texels are 3.25 per
  // pixel, about level 1.7.
  DrawPoint corners[4] = {{100, 100}, {104, 100}, {104, 104}, {100, 104}};
  DrawPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  drawTexturedQuad(1, minified.handle, minified.format, minified.width, minified.height, corners, uv, ri->windowRect,
                   0.5f, ri->halfWindowWidth, ri->halfWindowHeight, &ri->uiTextured2d, 0);
}

TEST_F(RenderFixture, MinifiedTexturesShowTheMeanOfTheirTexels) {
  struct Case {
    const char* what;
    u32 width, height, format;
    bool roomForLevels;  // in the image arena, else the driver makes them
  };
  const Case cases[] = {
      {"RGBA, square", 16, 16, 4, true},
      {"RGB, odd sizes, padded rows", 13, 7, 3, true},
      {"one texel wide", 1, 16, 4, true},
      {"one texel high, padded rows", 16, 1, 3, true},
      {"no room left in the arena", 16, 16, 4, false},
  };
  scene.draw = drawMinified;
  for (const Case& c : cases) {
    // The fresh record resets the handle to 0, so each case uploads its own texture. The pixels
    // stay in place through both of its frames.
    minified = MinifiedTexture{redBlueCheckerboard(c.width, c.height, c.format), c.width, c.height, c.format, 0};
    // Set for each case because all five share one renderer, and an earlier case may have changed
    // the count.
    r->imageMemoryUsed = c.roomForLevels ? 0 : ImageMemorySize / 8;
    std::vector<u8> pixels = frames(2);
    expectPixel(pixels, 256, 102, 102, 0x800080, 3, c.what);
    // Released only after the shot is taken, so the slot can be freed in a later frame.
    r->rendererInterface.textureUploads.slots[minified.handle - 1].releaseFlag = 1;
  }
}

// Two loaded image assets, one solid red and one solid green, of which the
// scene draws the one named.
i32 drawnAsset = 5;
void drawOneAsset(Scene*, RendererInterface* ri) {
  ri->clearColor = 0xFF000000u;
  drawImageInRectByValue(DrawRect{100, 140, 100, 140}, 0.5f, AnchorCentre, 0, drawnAsset, &ri->uiTextured2d, ri);
}

TEST_F(RenderFixture, AnImageGetsItsTextureInTheFirstFrameThatDrawsIt) {
  // Static storage keeps the texels in place for as long as the image table points to them.
  static u8 redTexels[4 * 4 * 4], greenTexels[4 * 4 * 4];
  for (i32 k = 0; k < 16; k += 1) {
    // memcpy copies by count, so the zero bytes inside the literal do not end it.
    memcpy(redTexels + 4 * k, "\xFF\x00\x00\xFF", 4);
    memcpy(greenTexels + 4 * k, "\x00\xFF\x00\xFF", 4);
  }
  RendererInterface* ri = &r->rendererInterface;
  runFrame(r, &window);  // the first frame fills the image table
  ri->imageAssets[5] = ImageAsset{ri->imageAssets[5].name, 2, 4, 4, 16, 4, redTexels, String{}};
  ri->imageAssets[6] = ImageAsset{ri->imageAssets[6].name, 2, 4, 4, 16, 4, greenTexels, String{}};
  drawnAsset = 5;
  scene.draw = drawOneAsset;
  std::vector<u8> pixels = frames(1);
  expectPixel(pixels, 256, 120, 120, 0x0000FF, 0, "the red image");
  EXPECT_NE(r->imageAssetTextures[5], 0u);
  EXPECT_EQ(r->imageAssetTextures[6], 0u);  // loaded, never drawn: no texture
  EXPECT_EQ(r->sampledAssetsWithoutTexture, 0u);

  drawnAsset = 6;
  // A return of 1 means the frame was drawn. The green texture must be made and shown within this
  // single frame.
  EXPECT_EQ(runFrame(r, &window), 1);
  EXPECT_NE(r->imageAssetTextures[6], 0u);
  expectPixel(window.read(), 256, 120, 120, 0x00FF00, 0, "the green image, drawn in the frame it was made");
}

// The packed images inflate on a worker, which the test runs when it wants.
struct HeldJob {
  void (*function)(void*) = nullptr;
  void* argument = nullptr;
};
HeldJob heldJob;
// Keeps the job instead of running it and returns 1 to say it was accepted. The test later calls
// it on its own thread between frames, so the timing is the same on each run.
i32 holdJob(void*, void (*function)(void*), void* argument) {
  heldJob = HeldJob{function, argument};
  return 1;
}

// The start-up's work is over only after a frame drawn with every image in
// and a texture for each it draws. Images that finished inflating between
// frames are the next frame's before its update: it draws them, makes their
// textures and ends the start-up, with no further frame to wait for.
TEST_F(RenderFixture, TheStartUpIsDoneOnlyAfterAFrameDrawnWithTheImagesIn) {
  // Forgets a job left by an earlier test, so the null check below can only pass through this
  // renderer's own request.
  heldJob = HeldJob{};
  r->services.imagePack = &builtImagePack;
  r->services.startJob = holdJob;
  drawnAsset = 1;
  scene.draw = drawOneAsset;
  runFrame(r, &window);  // the shader sources are asked for, the pack handed to the worker
  ASSERT_NE(heldJob.function, nullptr);
  EXPECT_FALSE(startUpWorkDone(r));
  runFrame(r, &window);  // the shaders are built while the worker inflates
  EXPECT_FALSE(startUpWorkDone(r));
  EXPECT_EQ(r->imageAssetTextures[1], 0u);
  heldJob.function(heldJob.argument);
  EXPECT_EQ(runFrame(r, &window), 1);  // the images are taken before this frame's update
  EXPECT_GE(r->nextImageAsset, (u32)ImageAssetCount);
  EXPECT_NE(r->imageAssetTextures[1], 0u);
  EXPECT_TRUE(startUpWorkDone(r));
}

TEST_F(RenderFixture, UploadSlotsReleasedBeforeUploadAreFreedWithoutATexture) {
  scene.draw = [](Scene*, RendererInterface* ri) {
    // NV12 stores a full-size brightness plane and a half-height plane of paired colour samples:
    // 24 + 12 = 36 bytes for 6 x 4.
    static u8 nv12[6 * 4 * 3 / 2];
    u32 handle = requestTextureUpload(nv12, 6, 4, 12, &ri->textureUploads);
    // Set in the same update as the request, before the frame has had a chance to upload anything.
    ri->textureUploads.slots[handle - 1].releaseFlag = 1;
  };
  runFrame(r, &window);
  EXPECT_EQ(r->rendererInterface.textureUploads.occupied[0], 0u);
}

TEST_F(RenderFixture, RedClearColourIgnoresAlpha) {
  scene.draw = [](Scene*, RendererInterface* ri) { ri->clearColor = 0x000000FFu; };
  // One frame is enough, since clearing needs no shader program. The colour's alpha is 0, yet red
  // must come out at exactly 255.
  std::vector<u8> pixels = frames(1);
  expectPixel(pixels, 256, 100, 100, 0x0000FF, 0, "cleared red");
}

TEST(TextureUploads, HandlesRunOutAt512) {
  // A zeroed table has all its slots free. No GL is involved: requests only reserve slots, so null
  // pixels will do. Handles run from 1 to 512, and the 513th request gets 0.
  TextureUploadTable* table = (TextureUploadTable*)calloc(1, sizeof(TextureUploadTable));
  for (u32 i = 1; i <= 512; i += 1) EXPECT_EQ(requestTextureUpload(nullptr, 1, 1, 1, table), i);
  EXPECT_EQ(requestTextureUpload(nullptr, 1, 1, 1, table), 0u);
  free(table);
}

}  // namespace
