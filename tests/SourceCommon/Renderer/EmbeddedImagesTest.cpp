// Every embedded image as the program loads it (the build's pack, and the
// real file thread for anything the pack lacks) and drawn as a contact sheet
// ("EmbeddedImages.png" in the build folder).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "Foundation/PngReader.h"
#include "Platform/EmbeddedAssets.h"
#include "Platform/MainLoop.h"
#include "OsLayer/OsLayer.h"
#include "PlatformAssetHooks.h"
#include "RendererTestSupport.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/RendererStateBlock.h"
#include "SourceCommon/Renderer/SdfText.h"

namespace {

const i32 SheetWidth = 1560, SheetHeight = 1140, Columns = 13, Rows = 11;

DrawRect cellRect(i32 index) {
  f32 w = (f32)SheetWidth / Columns, h = (f32)(SheetHeight - 20) / Rows;
  f32 left = (f32)(index % Columns) * w, top = (f32)SheetHeight - 10 - (f32)(index / Columns) * h;
  return DrawRect{left + 4, left + w - 4, top - h + 4, top - 4};
}

bool textAvailable(const RendererInterface* ri) {
  return ri->fontMetrics && ri->imageAssets[0].pixels && ri->imageAssets[0].error.length == 0;
}

bool sheetWanted = false;
void drawSheet(Platform*, RendererInterface* ri, void*) {
  ri->clearColor = 0xFF1A1512u;
  if (!sheetWanted) return;
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    DrawRect cell = cellRect(i);
    // A checkerboard under each image shows what is transparent.
    for (i32 k = 0; k < 4; k += 1) {
      f32 x = cell.left + (cell.right - cell.left) * (f32)(k % 2) / 2;
      f32 y = cell.bottom + (cell.top - cell.bottom) * (f32)(k / 2) / 2;
      DrawRect quarter{x, x + (cell.right - cell.left) / 2, y, y + (cell.top - cell.bottom) / 2};
      u32 shade = (k == 0 || k == 3) ? 0xFF3A3A3Au : 0xFF585858u;
      drawColoredRectWithRenderer(quarter, 0.2f, ri->windowRect, 0, 0, shade, shade, &ri->uiColoredRect, ri);
    }
    DrawRect inner = insetRect(&cell, 4);
    // Names under the images once the font can draw them; index order says
    // which is which until then.
    if (textAvailable(ri)) {
      DrawRect label{cell.left, cell.right, cell.bottom, cell.bottom + 16};
      TextStyle style = makeOutlinedTextStyle(0xFFFFFFFFu, 0xFF000000u, 13);
      TextLayoutResult result;
      drawTextInRectByValue(&result, makeString(ri->imageAssets[i].name), AnchorCentre, &label, &label, 0.6f, &style,
                            ri);
      inner.bottom += 16;
    }
    drawImageInRect(&inner, &ri->windowRect, 0.5f, AnchorCentre, 0, i, &ri->uiTextured2d, ri);
  }
}

std::vector<u8> readBack(GlFunctions* gl, i32 width, i32 height) {
  std::vector<u8> pixels((size_t)width * height * 4);
  GL_FN(gl, glFinish)();
  GL_FN(gl, glPixelStorei)(GL_PACK_ALIGNMENT, 1);
  GL_FN(gl, glReadPixels)(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

TEST(EmbeddedImages, AllLoadDecodeAndDrawAsAContactSheet) {
  pinSystemLibraries();
  StartUpOptions options = rendererStartUpOptions();
  ASSERT_EQ(startUp(&options), 1);
  WindowsAndApplicationMemory* block = gStateBlock;
  ASSERT_TRUE(createMainWindow(block, SheetWidth, SheetHeight)) << SDL_GetError();
  ASSERT_TRUE(wireFrameToRenderer(block));
  GlFunctions* gl = &getRendererStateBlock(block)->glFunctions;
  RendererAndApplication* r = &getRendererStateBlock(block)->rendererAndApplication;
  wireRendererToPlatform(r, &block->platform);
  r->services.updateApplication = drawSheet;

  RendererInterface* ri = &r->rendererInterface;
  EXPECT_FALSE(startUpWorkDone(r));
  for (i32 frame = 0; frame < 2000 && r->nextImageAsset < (u32)ImageAssetCount; frame += 1) {
    mainLoop();
    osSleepMilliseconds(1);
  }
  ASSERT_GE(r->nextImageAsset, (u32)ImageAssetCount);
  // The atlas is made by the text renderer's own tool; until it is embedded
  // its absence is the one failure, reported as the file service's code.
  bool atlasEmbedded = findEmbeddedAsset(makeString("FONT_SDF.PNG.PART_0")) != nullptr;
  std::string expected = atlasEmbedded ? "" : "Image asset font_sdf.png.part_1 failed to load with code: 9\n";
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    const ImageAsset& a = ri->imageAssets[i];
    if (i == 0 && !atlasEmbedded) {
      EXPECT_EQ(a.loadState, 9);
      continue;
    }
    EXPECT_EQ(a.loadState, 2) << a.name;
    EXPECT_EQ(a.error.length, 0) << a.name << ": " << cString(a.error);
    EXPECT_GT(a.width, 0u) << a.name;
    EXPECT_EQ(a.rowStride % 4, 0u) << a.name;
    EXPECT_NE(a.pixels, nullptr) << a.name;
  }
  EXPECT_EQ(ri->imageAssets[142].channels, 3u);  // the one JPEG
  EXPECT_EQ(ri->imageAssets[136].channels, 3u);  // map-source pictures are opaque RGB
  EXPECT_EQ(ri->imageAssets[114].channels, 4u);  // a palette image with transparency
  EXPECT_EQ(ri->imageAssets[2].width, 2048u);
  EXPECT_EQ(ri->imageAssets[2].height, 110u);
  EXPECT_LE(ri->imageMemoryUsedBytes, (i64)ImageMemorySize);
  std::printf("image arena: %lld of %lld bytes\n", (long long)ri->imageMemoryUsedBytes, (long long)ri->imageMemorySize);
  // Every asset of the table, and the dots of exported drawings, is embedded
  // under its exact name.
  for (i32 i = 1; i < ImageAssetCount; i += 1) {
    EXPECT_TRUE(findAssetResource(makeString(imageAssetNames[i])).found) << imageAssetNames[i];
  }
  EXPECT_TRUE(setMainWindowIcon(&block->platform));
  for (const char* dot : {"kmz_dot_red.png", "kmz_dot_orange.png", "kmz_dot_yellow.png", "kmz_dot_aqua.png",
                          "kmz_dot_blue.png", "kmz_dot_purple.png", "kmz_dot_white.png"}) {
    AssetInfo info = findAssetResource(makeString(dot));
    EXPECT_TRUE(info.found) << dot;
    EXPECT_LE(info.size, 20000u) << dot;  // read into requests of at most 20,000 bytes
  }

  // Each image gets its texture in the first frame that draws it: the sheet.
  sheetWanted = true;
  ByteWriter noProblem = makeByteWriter(nullptr, 0);
  for (i32 i = 0; i < 2; i += 1) {
    updateAndRender(&block->platform, r, gl, SheetWidth, SheetHeight, 1, &noProblem, 1);
  }
  for (i32 i = atlasEmbedded ? 0 : 1; i < ImageAssetCount; i += 1) EXPECT_NE(r->imageAssetTextures[i], 0u) << i;
  EXPECT_TRUE(startUpWorkDone(r));
  std::string status((const char*)r->rendererStatusText, (size_t)ri->statusWriter.position);
  size_t imageLines = 0;
  for (size_t at = status.find("Image asset "); at != std::string::npos; at = status.find("Image asset ", at + 1)) {
    imageLines += 1;
  }
  EXPECT_EQ(imageLines, expected.empty() ? 0u : 1u) << status;
  if (!expected.empty()) {
    EXPECT_NE(status.find(expected), std::string::npos) << status;
  }
  std::vector<u8> pixels = readBack(gl, SheetWidth, SheetHeight);
  writeScreenshot(pixels, SheetWidth, SheetHeight, "EmbeddedImages.png");

  // Opaque pictures land on screen as decoded: the centre texel of each.
  for (i32 index : {136, 137, 142}) {
    const ImageAsset& a = ri->imageAssets[index];
    DrawRect inner = cellRect(index);
    inner = insetRect(&inner, 4);
    if (textAvailable(ri)) inner.bottom += 16;
    DrawRect box = fitAspectInRect((f32)a.width, (f32)a.height, AnchorCentre, &inner);
    i32 x = (i32)((box.left + box.right) / 2), y = (i32)((box.bottom + box.top) / 2);
    const u8* texel = a.pixels + (size_t)(a.height / 2) * a.rowStride + (size_t)(a.width / 2) * a.channels;
    u32 rgb = (u32)texel[0] | (u32)texel[1] << 8 | (u32)texel[2] << 16;
    expectPixel(pixels, SheetWidth, x, y, rgb, 40, a.name);
  }

  EXPECT_TRUE(stopThreads(block, 2000));
  osDestroyWindow();
}

}  // namespace
