// A frame that would show what the last drawn frame shows is neither flushed
// nor shown again; any change to what it draws, an upload, or a window whose
// content was lost draws it at once. A hidden window draws nothing while its
// update goes on.
#include <cctype>

#include "Platform/StateBlock.h"
#include "RendererTestSupport.h"

namespace {

// What the scene's update draws; the cases change one thing at a time.
struct ShownScene {
  i32 rectX = 10;
  u32 clearColor = 0x00102030u;
  f32 pixelsPerMeter = 1;
  u32 drawnHandle = 0;  // drawn as a textured quad when set
  i32 drawnAsset = -1;  // an image asset drawn when set
  i32 updates = 0;
};

void drawScene(Platform*, RendererInterface* ri, void* application) {
  ShownScene* s = (ShownScene*)application;
  s->updates += 1;
  ri->clearColor = s->clearColor;
  ri->uniforms.pixelsPerMeter = s->pixelsPerMeter;
  f32 x = (f32)s->rectX;
  drawColoredRectWithRenderer(DrawRect{x, x + 20, 10, 30}, 0.5f, ri->windowRect, 0, 0, 0xFF0000FFu, 0,
                              &ri->uiColoredRect, ri);
  drawLine(DrawPoint{5, 50}, DrawPoint{60, 50}, 0.5f, ri->windowRect, 0xFFFFFFFFu, 2, &ri->uiLine2d);
  if (s->drawnHandle) {
    DrawPoint corners[4] = {{40, 10}, {60, 10}, {60, 30}, {40, 30}};
    DrawPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    drawTexturedQuad(1, s->drawnHandle, 4, 2, 2, corners, uv, ri->windowRect, 0.5f, ri->halfWindowWidth,
                     ri->halfWindowHeight, &ri->uiTextured2d, 0);
  }
  if (s->drawnAsset >= 0) {
    drawImageInRectByValue(DrawRect{36, 60, 20, 44}, 0.5f, AnchorCentre, 0, s->drawnAsset, &ri->uiTextured2d, ri);
  }
}

bool batchesEmpty(const RendererInterface* ri) {
  return ri->uiColoredRect.vertexCount == 0 && ri->uiLine2d.vertexCount == 0 && ri->uiTextured2d.triangleCount == 0;
}

struct ShownFrameFixture : ::testing::Test {
  TestFileService service;
  RendererAndApplication* r = nullptr;
  Platform* platform = nullptr;
  GlWindow window;
  ShownScene scene;
  i32 width = 64, height = 64;

  void SetUp() override {
    ASSERT_TRUE(window.open(64, 64)) << SDL_GetError();
    r = newRenderer(&service);
    r->services.updateApplication = drawScene;
    r->services.application = &scene;
    platform = (Platform*)calloc(1, sizeof(Platform));
    countGlCalls(&window.gl);
  }
  void TearDown() override {
    free(platform);
    free(r);
  }
  i32 frame() {
    ByteWriter reason = makeByteWriter(nullptr, 0);
    return updateAndRender(platform, r, &window.gl, width, height, 1, &reason, 1);
  }
  // Frames until the programs are built and one unchanged frame was left out.
  bool settle() {
    bool drawn = false;
    for (i32 i = 0; i < 10; i += 1) {
      if (frame()) drawn = true;
      else if (drawn) return true;
    }
    return false;
  }
  u32 upload() { return requestTextureUpload(checker, 2, 2, 4, &r->rendererInterface.textureUploads); }
};

TEST_F(ShownFrameFixture, AnUnchangedFrameIsNeitherFlushedNorShown) {
  ASSERT_TRUE(settle());
  GlCallCounts before = glCallCounts;
  i32 updates = scene.updates;
  EXPECT_EQ(frame(), 0);
  EXPECT_EQ(frame(), 0);
  EXPECT_EQ(scene.updates, updates + 2);
  EXPECT_EQ(glCallCounts.draws, before.draws);
  EXPECT_EQ(glCallCounts.clears, before.clears);
  EXPECT_TRUE(batchesEmpty(&r->rendererInterface));
  // The status text is written whether or not the frame is drawn.
  EXPECT_NE(statusText(r).find("\tLoaded Successfully\n"), std::string::npos);
}

struct Change {
  const char* what;
  void (*before)(ShownFrameFixture*);  // before the frames settle; may be null
  void (*change)(ShownFrameFixture*);
};

const Change changes[] = {
    {"a rectangle moved by one pixel", nullptr, [](ShownFrameFixture* f) { f->scene.rectX += 1; }},
    {"the clear colour", nullptr, [](ShownFrameFixture* f) { f->scene.clearColor ^= 1; }},
    {"a uniform", nullptr, [](ShownFrameFixture* f) { f->scene.pixelsPerMeter = 2; }},
    {"the window size", nullptr, [](ShownFrameFixture* f) { f->width = 63; }},
    {"an upload that nothing draws yet", nullptr, [](ShownFrameFixture* f) { f->upload(); }},
    {"the texture of a drawn upload released", [](ShownFrameFixture* f) { f->scene.drawnHandle = f->upload(); },
     [](ShownFrameFixture* f) {
       f->r->rendererInterface.textureUploads.slots[f->scene.drawnHandle - 1].releaseFlag = 1;
     }},
    {"a drawn upload replaced by one in the same slot",
     [](ShownFrameFixture* f) { f->scene.drawnHandle = f->upload(); },
     [](ShownFrameFixture* f) {
       // Released and requested again in one frame: same handle, same lists.
       f->r->rendererInterface.textureUploads.slots[f->scene.drawnHandle - 1].releaseFlag = 1;
       ASSERT_EQ(f->frame(), 1);
       ASSERT_EQ(f->upload(), f->scene.drawnHandle);
     }},
    {"the window's content lost", nullptr, [](ShownFrameFixture* f) { f->platform->windowContentLost = 1; }},
};

struct ShownFrameChange : ShownFrameFixture, ::testing::WithParamInterface<Change> {};

TEST_P(ShownFrameChange, DrawsAtOnceAndOnlyOnce) {
  const Change& c = GetParam();
  if (c.before) c.before(this);
  ASSERT_TRUE(settle()) << c.what;
  c.change(this);
  i32 draws = glCallCounts.draws;
  EXPECT_EQ(frame(), 1) << c.what;
  EXPECT_GT(glCallCounts.draws, draws) << c.what;
  platform->windowContentLost = 0;
  EXPECT_EQ(frame(), 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Changes, ShownFrameChange, ::testing::ValuesIn(changes),
                         [](const ::testing::TestParamInfo<Change>& info) {
                           // "a rectangle moved" -> "ARectangleMoved"
                           std::string name;
                           bool upper = true;
                           for (const char* c = info.param.what; *c; c += 1) {
                             if (*c == '\'') continue;
                             if (!isalnum((unsigned char)*c)) {
                               upper = true;
                             } else {
                               name += upper ? (char)toupper((unsigned char)*c) : *c;
                               upper = false;
                             }
                           }
                           return name;
                         });

TEST_F(ShownFrameFixture, AHiddenWindowUpdatesAndServesUploadsButDrawsNothing) {
  ASSERT_TRUE(settle());
  platform->windowHidden = 1;
  GlCallCounts before = glCallCounts;
  i32 updates = scene.updates;
  u32 handle = upload();
  scene.rectX += 5;
  for (i32 i = 0; i < 3; i += 1) EXPECT_EQ(frame(), 0);
  EXPECT_EQ(scene.updates, updates + 3);
  EXPECT_EQ(glCallCounts.draws, before.draws);
  EXPECT_EQ(glCallCounts.clears, before.clears);
  EXPECT_TRUE(batchesEmpty(&r->rendererInterface));  // emptied, not piling up
  EXPECT_NE(r->rendererInterface.textureUploads.slots[handle - 1].texture, 0u);
  // Shown again, the same lists are drawn afresh, once.
  platform->windowHidden = 0;
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(frame(), 0);
}

// The image assets come in while the program starts; the shown screen draws
// few of them. Only one that a frame draws gets its texture, in that frame,
// and only then is the frame drawn again.
TEST_F(ShownFrameFixture, ANewAssetTextureRedrawsOnlyAFrameThatDrawsIt) {
  static u8 pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  scene.drawnAsset = 7;
  ASSERT_TRUE(settle());
  RendererInterface* ri = &r->rendererInterface;
  auto decode = [&](i32 asset) {
    ImageAsset* a = &ri->imageAssets[asset];
    a->loadState = 2;
    a->width = a->height = 2;
    a->rowStride = 8;
    a->channels = 4;
    a->pixels = pixels;
  };
  for (i32 asset = 1; asset < ImageAssetCount; asset += 1) {
    if (asset != 7) decode(asset);
  }
  i32 draws = glCallCounts.draws;
  for (i32 i = 0; i < 3; i += 1) EXPECT_EQ(frame(), 0) << "frame " << i << " after the assets came";
  EXPECT_EQ(glCallCounts.draws, draws);
  for (i32 asset = 1; asset < ImageAssetCount; asset += 1) EXPECT_EQ(r->imageAssetTextures[asset], 0u) << asset;

  // The asset the frame draws comes last: the frame is the same, its
  // picture is not.
  decode(7);
  EXPECT_EQ(frame(), 1);
  EXPECT_GT(glCallCounts.draws, draws);
  EXPECT_NE(r->imageAssetTextures[7], 0u);
  // Its centre, between the four texels, is their mean.
  expectPixel(window.read(), 64, 48, 32, 0x7F7F7F, 24, "the asset drawn with its texture");
  EXPECT_EQ(frame(), 0);
}

TEST_F(ShownFrameFixture, TheLastDrawnFrameStaysInPlaceUntilAChange) {
  ASSERT_TRUE(settle());
  expectPixel(window.read(), 64, 15, 15, 0x0000FF, 2, "the rectangle as drawn");
  scene.rectX = 40;
  EXPECT_EQ(frame(), 1);
  std::vector<u8> pixels = window.read();
  expectPixel(pixels, 64, 45, 15, 0x0000FF, 2, "the rectangle moved");
  expectPixel(pixels, 64, 15, 15, 0x102030, 2, "cleared where it was");
}

}  // namespace
