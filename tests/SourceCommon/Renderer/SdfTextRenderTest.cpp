// Text drawn with the embedded font on a real OpenGL context, read back and
// compared with a stored reference image and with the CPU rasteriser, which
// evaluates the same distance-field formula as the shader.
#include <cmath>
#include <cstdlib>
#include <string>

#include "RendererTestSupport.h"
#include "SdfTextTestSupport.h"

namespace {

const u32 background = 0xFF302820u;

struct TextScene {
  void (*draw)(TextScene*, RendererInterface*) = nullptr;
  i32 glyphsDrawn = 0;
  EmbeddedFont* font = nullptr;
  u32 clearColor = background;
};

void callTextScene(Platform*, RendererInterface* renderer, void* application) {
  TextScene* scene = (TextScene*)application;
  // The atlas is handed over once the renderer has set up its image table;
  // the metrics still come the real way, through the renderer's request.
  if (scene->font && !renderer->imageAssets[0].pixels) {
    const u8* metrics = renderer->fontMetrics;
    giveFontTo(renderer, scene->font);
    renderer->fontMetrics = metrics;
  }
  renderer->clearColor = scene->clearColor;
  if (scene->draw) scene->draw(scene, renderer);
  scene->glyphsDrawn = renderer->sdfText.glyphCount;
}

struct SdfRenderFixture : ::testing::Test {
  TestFileService service;
  RendererAndApplication* r = nullptr;
  GlWindow window;
  TextScene scene;
  EmbeddedFont font;
  void open(i32 width, i32 height) {
    ASSERT_TRUE(window.open(width, height)) << SDL_GetError();
    ASSERT_TRUE(loadEmbeddedFont(&font)) << cString(font.atlas.error);
    r = newRenderer(&service);
    r->services.updateApplication = callTextScene;
    r->services.application = &scene;
    // The metrics go the real way: the renderer requests them at start-up.
    service.overrides["font_sdf_info.bin"] = std::string((const char*)font.metrics, font.metricsSize);
    scene.font = &font;
  }
  void TearDown() override { free(r); }
  std::vector<u8> frames(i32 count) {
    for (i32 i = 0; i < count; i += 1) runFrame(r, &window);
    return window.read();
  }
};

// The RGBA pixels of a PNG (our own reader), rows bottom first like a read-back.
bool readReference(const std::string& path, i32 width, i32 height, std::vector<u8>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<u8> file;
  u8 chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) file.insert(file.end(), chunk, chunk + got);
  fclose(f);
  std::vector<u8> rows((size_t)width * height * 4), scratch((size_t)(width * 4 + 1) * height);
  ImageDecodeResult result;
  parsePng(&result, file.data(), (i64)file.size(), rows.data(), (i64)rows.size(), 4, 1, scratch.data(),
           scratch.size());
  if (result.error.length || (i32)result.width != width || (i32)result.height != height) return false;
  out->resize(rows.size());
  for (i32 y = 0; y < height; y += 1) {
    memcpy(out->data() + (size_t)y * width * 4, rows.data() + (size_t)(height - 1 - y) * width * 4,
           (size_t)width * 4);
  }
  return true;
}

struct ImageDifference {
  i32 largest = 0;
  i64 pixelsOff = 0;  // pixels with a channel more than the tolerance away
  f64 mean = 0;
};

ImageDifference compareImages(const std::vector<u8>& a, const std::vector<u8>& b, i32 tolerance) {
  ImageDifference d;
  i64 sum = 0;
  for (size_t p = 0; p < a.size(); p += 4) {
    i32 worst = 0;
    for (i32 c = 0; c < 3; c += 1) worst = std::max(worst, std::abs((i32)a[p + c] - (i32)b[p + c]));
    d.largest = std::max(d.largest, worst);
    d.pixelsOff += worst > tolerance;
    sum += worst;
  }
  d.mean = (f64)sum / (f64)(a.size() / 4);
  return d;
}

// Sizes from small labels to large headings, plain, outlined, heavier, with
// a selection and with characters outside the font.
void drawSpecimen(TextScene*, RendererInterface* ri) {
  DrawRect all = ri->windowRect;
  TextLayoutResult result;
  f32 y = 396;
  const f32 sizes[] = {14, 18, 22, 31.764706f, 48};
  for (f32 size : sizes) {
    TextStyle style = makeTextStyle(0xFFFFFFFFu, size);
    drawAlignedText(&result, makeString("Altitude 120 m, speed 8.5 m/s, heading 273\xC2\xB0"), AnchorTopLeft,
                    DrawPoint{6, y}, 0.5f, &all, &style, ri);
    y -= size * 1.05f;
  }
  TextStyle greek = makeTextStyle(0xFF80E0FFu, 26);
  drawAlignedText(
      &result,
      makeString("\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                 "\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87 \xC2\xB1\xE2\x88\x9E \xE2\x86\x90 \xE2\x86\x92 "
                 "\xE6\x97\xA5\xE6\x9C\xAC"),
      AnchorTopLeft, DrawPoint{6, y}, 0.5f, &all, &greek, ri);
  y -= 30;
  // Outlines of growing width on a light panel.
  drawColoredRectWithRenderer(DrawRect{0, 640, 0, y}, 0.1f, all, 0, 0, 0xFFB0B0B0u, 0, &ri->uiColoredRect, ri);
  const f32 outlines[] = {0, 0.03f, 0.08f};
  f32 x = 8;
  for (f32 outline : outlines) {
    TextStyle style = makeOutlinedTextStyle(0xFF20D0FFu, 0xFF000000u, 40);
    style.outlineWidth = outline;
    drawAlignedText(&result, makeString("Drop 3"), AnchorBottomLeft, DrawPoint{x, y - 48}, 0.5f, &all, &style, ri);
    x = result.bounds.right + 14;
  }
  TextStyle heavy = makeTextStyle(0xFF101010u, 40);
  heavy.weight = 0.03f;
  drawAlignedText(&result, makeString("Bold"), AnchorBottomLeft, DrawPoint{x, y - 48}, 0.5f, &all, &heavy, ri);
  // A selection over a wrapped paragraph, drawn in its box.
  TextStyle body = makeTextStyle(0xFF000000u, 20);
  DrawRect box{8, 300, 4, y - 56};
  String paragraph = makeString("The geofence keeps the drone inside the mission area; a breach returns it home.");
  drawTextInRect(&result, paragraph, AnchorTopLeft, &box, &all, 0.5f, &body, 4, 30, DrawPoint{0, 0}, ri);
  // Tab columns: the first field left, the others right-aligned.
  TextStyle small = makeOutlinedTextStyle(0xFFFFFFFFu, 0xFF000000u, 18);
  drawAlignedText(&result, makeString("Battery\t87 %\t16.2 V\nSatellites\t14\tRTK\nLink\t-62 dBm\t915 MHz"),
                  AnchorTopRight, DrawPoint{632, y - 56}, 0.5f, &all, &small, ri);
}

TEST_F(SdfRenderFixture, TextMatchesTheReferenceImage) {
  open(640, 400);
  scene.draw = drawSpecimen;
  std::vector<u8> pixels = frames(2);
  ASSERT_NE(r->rendererInterface.fontMetrics, nullptr);
  ASSERT_NE(r->imageAssetTextures[0], 0u);
  EXPECT_GT(scene.glyphsDrawn, 300);
  writeScreenshot(pixels, 640, 400, "sdf_text.png");
  for (const GlDebugMessageRecord& m : r->glDebugMessages) {
    if (m.count) {
      EXPECT_NE(m.type, (u32)GL_DEBUG_TYPE_ERROR) << cString(m.message);
    }
  }
  std::string reference = std::string(SORVANE_SOURCE_DIR) + "/tests/SourceCommon/Renderer/reference/sdf_text.png";
  if (getenv("SORVANE_UPDATE_REFERENCES")) {
    writePngFile(pixels, 640, 400, "sdf_text_reference.png");
    std::string made = std::string(SORVANE_BINARY_DIR) + "/sdf_text_reference.png";
    ASSERT_EQ(rename(made.c_str(), reference.c_str()), 0) << reference;
  }
  std::vector<u8> want;
  ASSERT_TRUE(readReference(reference, 640, 400, &want)) << reference;
  ImageDifference d = compareImages(pixels, want, 24);
  EXPECT_LE(d.pixelsOff, 64) << "largest difference " << d.largest;
  EXPECT_LT(d.mean, 0.5);
}

// Large text samples the atlas without mipmaps, as the CPU rasteriser does.
void drawLargeText(TextScene*, RendererInterface* ri) {
  TextLayoutResult result;
  TextStyle plain = makeTextStyle(0xFFFFFFFFu, 160);
  drawAlignedText(&result, makeString("Rg\xC3\x85"), AnchorTopLeft, DrawPoint{4, 252}, 0.5f, &ri->windowRect, &plain,
                  ri);
  TextStyle outlined = makeOutlinedTextStyle(0xFF00C0FFu, 0xFF000000u, 150);
  outlined.weight = 0.01f;
  drawAlignedText(&result, makeString("a\xE2\x88\x9E"), AnchorBottomLeft, DrawPoint{12, 6}, 0.5f, &ri->windowRect,
                  &outlined, ri);
}

TEST_F(SdfRenderFixture, ShaderAgreesWithTheCpuRasteriser) {
  open(256, 256);
  scene.draw = drawLargeText;
  std::vector<u8> pixels = frames(2);
  writeScreenshot(pixels, 256, 256, "sdf_text_large.png");
  ASSERT_EQ(scene.glyphsDrawn, 5);
  // The flush left the glyph vertices in place; only the count went to 0.
  std::vector<u8> cpu((size_t)256 * 256 * 4);
  for (size_t p = 0; p < cpu.size(); p += 4) {
    cpu[p] = background & 255, cpu[p + 1] = (background >> 8) & 255, cpu[p + 2] = (background >> 16) & 255;
    cpu[p + 3] = 255;
  }
  rasterizeGlyphsOnCpu(r->rendererInterface.sdfText.vertices, scene.glyphsDrawn, cpu.data(), 256, 256, 1024,
                       font.atlas);
  // The rasteriser writes rows top first.
  std::vector<u8> cpuBottomFirst(cpu.size());
  for (i32 y = 0; y < 256; y += 1) memcpy(&cpuBottomFirst[(size_t)y * 1024], &cpu[(size_t)(255 - y) * 1024], 1024);
  writeScreenshot(cpuBottomFirst, 256, 256, "sdf_text_large_cpu.png");
  ImageDifference d = compareImages(pixels, cpuBottomFirst, 24);
  EXPECT_LE(d.pixelsOff, 40) << "largest difference " << d.largest;
  EXPECT_LT(d.mean, 0.5);
  // Ink where the glyphs are: inside the stem of 'R' and inside the 'a'.
  i64 lit = 0;
  for (size_t p = 0; p < pixels.size(); p += 4) lit += pixels[p] > 200 && pixels[p + 1] > 200;
  EXPECT_GT(lit, 4000);
}

// Round glyphs drawn one by one, well apart, at the outline widths and
// weights the widgets use, from small labels to large headings. Their ink
// keeps clear of their cells' corners, so an outline that runs into the
// cell's edge shows there as a box around the glyph.
struct OutlineCase {
  f32 size, outlineWidth, weight;
};
const OutlineCase outlineCases[] = {
    {14, 0, 0},          {14, 0.03f, 0},     {22, 0.03f, 0},     {31.764706f, 0.03f, 0}, {48, 0.03f, 0},
    {96, 0.03f, 0.01f},  {16, 0.0255f, 0.015f}, {40, 0.0255f, 0.015f}, {14, 0.08f, 0},
    {22, 0.08f, 0},      {40, 0.08f, 0},     {64, 0.08f, 0},     {96, 0.08f, 0.03f},
};
const char* const roundGlyphs[] = {"O", "o", "0", "8", "@", "c"};
const u32 lightBackground = 0xFFE0E0E0u;

void drawOutlineCases(TextScene*, RendererInterface* ri) {
  TextLayoutResult result;
  f32 y = (f32)ri->windowRect.top - 4;
  for (const OutlineCase& c : outlineCases) {
    f32 x = 8;
    for (const char* glyph : roundGlyphs) {
      TextStyle style = makeOutlinedTextStyle(0xFF20D0FFu, 0xFF000000u, c.size);
      style.outlineWidth = c.outlineWidth;
      style.weight = c.weight;
      drawAlignedText(&result, makeString(glyph), AnchorTopLeft, DrawPoint{x, y}, 0.5f, &ri->windowRect, &style, ri);
      x += c.size * 1.4f;
    }
    y -= c.size * 1.35f;
  }
}

TEST_F(SdfRenderFixture, OutlinesNeverFillTheirGlyphCells) {
  open(900, 900);
  scene.draw = drawOutlineCases;
  scene.clearColor = lightBackground;
  std::vector<u8> pixels = frames(2);
  writeScreenshot(pixels, 900, 900, "sdf_text_outlines.png");
  const i32 perCase = (i32)(sizeof roundGlyphs / sizeof *roundGlyphs);
  ASSERT_EQ(scene.glyphsDrawn, perCase * (i32)(sizeof outlineCases / sizeof *outlineCases));
  const SdfVertex* v = r->rendererInterface.sdfText.vertices;
  for (i32 g = 0; g < scene.glyphsDrawn; g += 1) {
    const OutlineCase& c = outlineCases[g / perCase];
    // The quad in window pixels (its first vertex top left, its third bottom
    // right) and the pixels in its four corners.
    f32 left = (v[4 * g].x + 1) * 450, top = (v[4 * g].y + 1) * 450;
    f32 right = (v[4 * g + 2].x + 1) * 450, bottom = (v[4 * g + 2].y + 1) * 450;
    i32 x0 = (i32)std::ceil(left - 0.5f), x1 = (i32)std::ceil(right - 0.5f) - 1;
    i32 y0 = (i32)std::ceil(bottom - 0.5f), y1 = (i32)std::ceil(top - 0.5f) - 1;
    const i32 corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (const auto& corner : corners) {
      expectPixel(pixels, 900, corner[0], corner[1], lightBackground, 6, roundGlyphs[g % perCase]);
    }
    if (HasFailure()) {
      FAIL() << "size " << c.size << ", outline width " << c.outlineWidth << ", weight " << c.weight;
    }
  }
}

TEST_F(SdfRenderFixture, ShortMetricsFileIsNotTaken) {
  open(64, 64);
  service.overrides["font_sdf_info.bin"] = std::string((const char*)font.metrics, 1000);
  frames(2);
  EXPECT_EQ(r->rendererInterface.fontMetrics, nullptr);
}

TEST_F(SdfRenderFixture, GlyphPreviewDrawsAnOOnTheCpu) {
  open(64, 64);
  frames(1);
  ASSERT_NE(r->rendererInterface.fontMetrics, nullptr);
  std::vector<u8> bitmap((size_t)64 * 256, 0);
  renderGlyphPreview(bitmap.data(), &r->rendererInterface);
  std::vector<u8> bottomFirst(bitmap.size());
  for (i32 y = 0; y < 64; y += 1) memcpy(&bottomFirst[(size_t)y * 256], &bitmap[(size_t)(63 - y) * 256], 256);
  writeScreenshot(bottomFirst, 64, 64, "sdf_glyph_preview.png");
  // A small white "o" with a dark rim in the middle of the bitmap.
  i64 white = 0, rim = 0, outside = 0;
  for (i32 y = 0; y < 64; y += 1) {
    for (i32 x = 0; x < 64; x += 1) {
      const u8* p = &bitmap[(size_t)y * 256 + (size_t)x * 4];
      bool centre = std::abs(x - 32) < 8 && std::abs(y - 32) < 8;
      if (!centre) outside += p[3] != 0;
      white += centre && p[0] > 200 && p[3] > 200;
      rim += centre && p[3] > 0 && p[0] < 150;
    }
  }
  EXPECT_GT(white, 4);
  EXPECT_GT(rim, 4);
  EXPECT_EQ(outside, 0);
  // Without metrics the bitmap is left alone.
  std::vector<u8> untouched((size_t)64 * 256, 7);
  r->rendererInterface.fontMetrics = nullptr;
  renderGlyphPreview(untouched.data(), &r->rendererInterface);
  EXPECT_EQ(untouched, std::vector<u8>((size_t)64 * 256, 7));
}

}  // namespace
