#pragma once
// Software rasterisers for images made on the CPU (overlay previews, icons,
// thumbnails, PDF raster pages): anti-aliased thick lines and filled triangles
// into 8-bit masks, signed-distance-field glyph quads into RGBA, a bilinear
// sampler and two box-filter resamplers. Images are stored top row first
// while drawing coordinates grow upwards: drawing row y is storage row
// height - 1 - y.
#include "Foundation/LinearSolver.h"

// One vertex of a glyph quad in the layout of the renderer's glyph batch
// (its SdfVertex, 64 bytes); the text code writes four per glyph: top-left,
// bottom-left, bottom-right, top-right.
struct SdfQuadVertex {
  f32 x, y, z;             // clip position
  f32 extraMarkThickness;  // pixels
  f32 markColour[4];
  f32 outlineColour[4];
  f32 u, v;                // texture coordinate, 0..1 of the atlas
  f32 pixelsPerTexel;
  f32 outlineWidth;        // pixels
};
static_assert(sizeof(SdfQuadVertex) == 64);

// The single-channel distance atlas.
struct SdfFontImage {
  const u8* pixels;
  i32 width, height, stride;
};

// The two values of the font metrics the distance is read with.
struct SdfFontMetrics {
  u8 onEdgeValue;
  u8 falloffTexels;
};

// {left, right, bottom, top} in destination pixels, y up.
struct ImageRegion {
  f64 left, right, bottom, top;
};

void rasterizeThickLine(u8* mask, i32 height, i32 width, Double2 a, Double2 b, f64 halfWidth, u8 value);
void rasterizeTriangle(u8* mask, i32 height, i32 width, Double2 p0, Double2 p1, Double2 p2, u8 value);
// vertices: glyphCount x 4 vertices of 64 bytes, as the glyph batch holds
// them (the batch's vertex array can be passed as it is).
void rasterizeTextQuadsToImage(const void* vertices, i32 glyphCount, u8* image, i32 width, i32 height,
                               i32 stride, const SdfFontImage& font, SdfFontMetrics metrics);
// u from the left, v from the bottom, in texels; four values in 0..255.
void sampleTextureBilinear(f32 out[4], f32 u, f32 v, const u8* pixels, i32 width, i32 height, i32 stride,
                           i32 channels);
// The region's bottom and top are rewritten to storage rows (height - value).
void resampleImageRegion(const u8* source, i32 sourceWidth, i32 sourceHeight, i32 sourceStride, u8* destination,
                         i32 destinationWidth, i32 destinationHeight, i32 destinationStride, i32 channels,
                         ImageRegion* region);
void resampleImageToFit(const u8* source, i32 sourceWidth, i32 sourceHeight, i32 sourceStride, u8* destination,
                        i32 destinationWidth, i32 destinationHeight, i32 destinationStride, i32 channels);
