#pragma once
// The embedded SDF font, read straight from the program's assets: the
// metrics file and the atlas PNG joined from its two parts and decoded.
#include <string>
#include <vector>

#include "Foundation/PngReader.h"
#include "Platform/EmbeddedAssets.h"
#include "SourceCommon/Renderer/SdfText.h"

struct EmbeddedFont {
  const u8* metrics = nullptr;
  u64 metricsSize = 0;
  std::vector<u8> png;
  std::vector<u8> pixels;
  ImageDecodeResult atlas{};
};

inline bool loadEmbeddedFont(EmbeddedFont* font) {
  const EmbeddedAsset* info = findEmbeddedAsset(makeString("FONT_SDF_INFO.BIN"));
  const EmbeddedAsset* part0 = findEmbeddedAsset(makeString("FONT_SDF.PNG.PART_0"));
  const EmbeddedAsset* part1 = findEmbeddedAsset(makeString("FONT_SDF.PNG.PART_1"));
  if (!info || !part0 || !part1) return false;
  font->metrics = info->data;
  font->metricsSize = info->size;
  font->png.assign(part0->data, part0->data + part0->size);
  font->png.insert(font->png.end(), part1->data, part1->data + part1->size);
  font->pixels.assign((size_t)SdfAtlasSize * SdfAtlasSize, 0);
  std::vector<u8> scratch((size_t)(SdfAtlasSize + 1) * SdfAtlasSize);
  parsePng(&font->atlas, font->png.data(), (i64)font->png.size(), font->pixels.data(), (i64)font->pixels.size(), 0,
           4, scratch.data(), scratch.size());
  return font->atlas.error.length == 0;
}

// Hands the font to a renderer as the loaded metrics and image asset 0.
inline void giveFontTo(RendererInterface* ri, EmbeddedFont* font) {
  ri->fontMetrics = font->metrics;
  ImageAsset& a = ri->imageAssets[0];
  a.name = "font_sdf.png.part_1";
  a.loadState = 2;
  a.width = font->atlas.width;
  a.height = font->atlas.height;
  a.rowStride = font->atlas.stride;
  a.channels = font->atlas.channels;
  a.pixels = font->atlas.pixels;
  a.error = emptyString();
}

// The CPU rasteriser's rendering of glyph quads, blended into an RGBA image
// stored top row first.
void rasterizeGlyphsOnCpu(const SdfVertex* vertices, i32 glyphCount, u8* image, i32 width, i32 height, i32 stride,
                          const ImageDecodeResult& atlas);
