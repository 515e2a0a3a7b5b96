// Kept apart from the OpenGL tests: SDL's <math.h> brings std::lerp into the
// global namespace, where the Foundation's lerp lives.
#include "Foundation/Rasteriser.h"
#include "SdfTextTestSupport.h"

void rasterizeGlyphsOnCpu(const SdfVertex* vertices, i32 glyphCount, u8* image, i32 width, i32 height, i32 stride,
                          const ImageDecodeResult& atlas) {
  SdfFontImage font = {atlas.pixels, (i32)atlas.width, (i32)atlas.height, (i32)atlas.stride};
  rasterizeTextQuadsToImage(vertices, glyphCount, image, width, height, stride, font,
                            SdfFontMetrics{SdfOnEdgeValue, SdfFalloffTexels});
}
