/*
 * Answers terrain heights from the loaded elevation slots and finds the value range of a parsed
 * image's texels. The bounds that computeElevationImageMinMax writes into an image are among the
 * fields describeElevationSlot copies to a slot, so the range has to be computed first.
 * getElevation then reads a slot's header together with its window of the loader's arena, and only
 * for slots whose bit is set in loadedMask. With SSE2 the range scans take several texels at a
 * time and leave the end of each row to a scalar loop; without it that loop does the whole row.
 */
#include "Maps/ElevationMaps.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"

// Window s starts s * 25941608 bytes into a 64-byte aligned arena, and 25941608 is a multiple of
// 4.
static_assert(ElevationTexelAreaBytes % 4 == 0, "slot windows keep f32 texels aligned");
// The arena takes the larger of two sizes: 103786252 bytes for a custom file against 4 * 25941608
// = 103766432 for the tile windows.
static_assert(ElevationTexelArenaBytes >= ElevationCustomTexelBudget);
static_assert(ElevationTexelArenaBytes >= ElevationMapSlotCount * ElevationTexelAreaBytes);

// The 0 for an unknown format is what makes computeElevationImageMinMax report an error.
u32 elevationTexelSize(u32 colorFormat) {
  switch (colorFormat) {
    case ElevationTexelI16:
    case ElevationTexelU16:
      return 2;
    case ElevationTexelF32:
      return 4;
    default:
      return 0;
  }
}

// Every format but I16 is read as a four-byte float, so callers must filter formats first, as
// getElevation does.
static inline f32 readTexel(const u8* p, u32 colorFormat) {
  return colorFormat == ElevationTexelI16 ? (f32)loadI16Le(p) : loadF32Le(p);
}

// Copies the header only. The slot's textureId, mesh fields and texels keep their old contents, so
// they have to be brought up to date separately.
void describeElevationSlot(ElevationMapSlot* slot, const ElevationImage* image) {
  slot->noDataValue = image->noDataValue;
  slot->minimumElevation = image->minimumElevation;
  slot->maximumElevation = image->maximumElevation;
  slot->projection = image->projection;
  slot->width = (i32)image->width;
  slot->height = (i32)image->height;
  slot->rowStride = (i32)image->rowStride;
  slot->colorFormat = image->colorFormat;
}

// Slot order is priority order. One no-data texel among the four neighbours rejects the whole slot
// for this point, so next to a void a later slot or the fallback answers.
f32 getElevation(const ElevationMapLoader* loader, const LngLat* point, f32 fallback) {
  if (!loader) return fallback;
  for (i64 s = 0; s < ElevationMapSlotCount; ++s) {
    if (!((loader->loadedMask >> s) & 1)) continue;
    const ElevationMapSlot* slot = &loader->slots[s];
    u32 format = slot->colorFormat;
    if (format != ElevationTexelI16 && format != ElevationTexelF32) continue;
    i64 size = format == ElevationTexelI16 ? 2 : 4;
    // Widened to 64 bits so that the products in the bounds test below cannot overflow.
    i64 width = slot->width, height = slot->height, stride = slot->rowStride;
    // A header that does not describe bytes inside the slot is never read.
    if (width <= 0 || height <= 0 || width * size > stride || stride * height > elevationSlotCapacity(s)) continue;

    Double2 pixel = latLonToElevationPixel(&slot->projection, *point);
    // Ordered comparisons: NaN positions fail them.
    if (!(pixel.x >= 0 && pixel.x <= (f64)(width - 1) && pixel.y >= 0 && pixel.y <= (f64)(height - 1))) continue;
    // The cast rounds down because both coordinates are known to be non-negative here: x = 10.25
    // gives column 10 and fx = 0.25.
    i64 c = (i64)pixel.x, r = (i64)pixel.y;
    // On the last column or row the zero-weight neighbour is the edge texel.
    i64 c1 = c + 1 < width ? c + 1 : c;
    i64 r1 = r + 1 < height ? r + 1 : r;
    const u8* texels = elevationSlotTexels(loader, s);
    const u8* row0 = texels + r * stride;
    const u8* row1 = texels + r1 * stride;
    f32 t00 = readTexel(row0 + c * size, format);
    f32 t10 = readTexel(row0 + c1 * size, format);
    f32 t01 = readTexel(row1 + c * size, format);
    f32 t11 = readTexel(row1 + c1 * size, format);
    // Converted to f32 just as for floatMinMax, so a lookup and the range scan treat the same
    // texels as no-data.
    f32 noData = (f32)slot->noDataValue;
    if (t00 == noData || t10 == noData || t01 == noData || t11 == noData) continue;
    f32 fx = (f32)(pixel.x - (f64)c);
    f32 fy = (f32)(pixel.y - (f64)r);
    // With 100 and 200 on the upper row, 300 and 400 on the lower, fx = 0.25 and fy = 0.5, the
    // terms are 37.5 + 25 + 112.5 + 50 = 225.
    return ((1 - fy) * t00) * (1 - fx) + ((1 - fy) * t10) * fx + (fy * t01) * (1 - fx) + (fy * t11) * fx;
  }
  return fallback;
}

// low and high are read as well as written: the caller supplies the starting bounds, and they come
// back unchanged when every texel is no-data.
template <typename T>
static void integerMinMax(const u8* texels, i64 width, i64 height, i64 stride, i32 noData, i32* low, i32* high) {
  i32 lo = *low, hi = *high;
  for (i64 y = 0; y < height; ++y) {
    const u8* row = texels + y * stride;
    i64 x = 0;
#if defined(__SSE2__)
    // Eight texels at a time: no-data lanes become the type's extremes, which
    // move neither bound; unsigned texels are compared with their top bit
    // flipped. Bounds that stayed at both extremes saw no texel.
    const bool isSigned = (T)-1 < 0;
    // SSE2 compares 16-bit lanes only as signed numbers. Flipping the top bit keeps the unsigned
    // order: 0 becomes -32768 and 65535 becomes 32767.
    const __m128i flip = _mm_set1_epi16(isSigned ? 0 : (i16)0x8000);
    // Without this test a no-data value outside the type's range would be cut to 16 bits and match
    // real texels: 65535 would drop every signed -1.
    const bool noDataFits = isSigned ? noData >= -32768 && noData <= 32767 : noData >= 0 && noData <= 65535;
    const __m128i noDataLanes = _mm_set1_epi16((i16)noData);
    const __m128i top = _mm_set1_epi16(32767), bottom = _mm_set1_epi16(-32768);
    __m128i vlo = top, vhi = bottom;
    for (; x + 8 <= width; x += 8) {
      __m128i v = _mm_loadu_si128((const __m128i*)(row + 2 * x));
      // Compared before the flip, because noDataLanes holds the value unflipped.
      __m128i skip = noDataFits ? _mm_cmpeq_epi16(v, noDataLanes) : _mm_setzero_si128();
      v = _mm_xor_si128(v, flip);
      vlo = _mm_min_epi16(vlo, _mm_or_si128(_mm_andnot_si128(skip, v), _mm_and_si128(skip, top)));
      vhi = _mm_max_epi16(vhi, _mm_or_si128(_mm_andnot_si128(skip, v), _mm_and_si128(skip, bottom)));
    }
    alignas(16) i16 los[8], his[8];
    _mm_store_si128((__m128i*)los, vlo);
    _mm_store_si128((__m128i*)his, vhi);
    i32 rowLo = 32767, rowHi = -32768;
    for (i32 k = 0; k < 8; ++k) {
      rowLo = los[k] < rowLo ? los[k] : rowLo;
      rowHi = his[k] > rowHi ? his[k] : rowHi;
    }
    if (!(rowLo == 32767 && rowHi == -32768)) {
      // Undoes the flip: an unsigned 500 sits in its lane as -32268, and adding 32768 gives 500
      // again.
      i32 unflip = isSigned ? 0 : 32768;
      lo = rowLo + unflip < lo ? rowLo + unflip : lo;
      hi = rowHi + unflip > hi ? rowHi + unflip : hi;
    }
#endif
    // Takes the texels left after the last full group of eight, one for a row of 3601.
    for (; x < width; ++x) {
      T t;
      memcpy(&t, row + x * (i64)sizeof(T), sizeof(T));
      i32 v = t;
      if (v == noData) continue;
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
  }
  *low = lo;
  *high = hi;
}

// Keeps the same contract as integerMinMax: the bounds come in from the caller and stay put when
// no texel counts.
static void floatMinMax(const u8* texels, i64 width, i64 height, i64 stride, f32 noData, f32* low, f32* high) {
  f32 lo = *low, hi = *high;
  for (i64 y = 0; y < height; ++y) {
    const u8* row = texels + y * stride;
    i64 x = 0;
#if defined(__SSE2__)
    // Four texels at a time; no-data lanes become the starting bounds, which
    // move neither, and a NaN texel leaves them as they are (minps and maxps
    // return their second operand then).
    const __m128 noDataLanes = _mm_set1_ps(noData), loStart = _mm_set1_ps(lo), hiStart = _mm_set1_ps(hi);
    __m128 vlo = loStart, vhi = hiStart;
    for (; x + 4 <= width; x += 4) {
      __m128 v = _mm_loadu_ps((const f32*)(row + 4 * x));
      __m128 skip = _mm_cmpeq_ps(v, noDataLanes);
      // The running bound must stay the second operand; swapped, a NaN texel would replace it.
      vlo = _mm_min_ps(_mm_or_ps(_mm_andnot_ps(skip, v), _mm_and_ps(skip, loStart)), vlo);
      vhi = _mm_max_ps(_mm_or_ps(_mm_andnot_ps(skip, v), _mm_and_ps(skip, hiStart)), vhi);
    }
    alignas(16) f32 los[4], his[4];
    _mm_store_ps(los, vlo);
    _mm_store_ps(his, vhi);
    for (i32 k = 0; k < 4; ++k) {
      if (los[k] < lo) lo = los[k];
      if (his[k] > hi) hi = his[k];
    }
#endif
    for (; x < width; ++x) {
      f32 v;
      memcpy(&v, row + x * 4, 4);
      if (v == noData) continue;
      // NaN texels take part in neither comparison.
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  *low = lo;
  *high = hi;
}

void computeElevationImageMinMax(ElevationImage* image, const u8* texels, u32 rowAlignment) {
  // The bounds start inverted, and a minimum above the maximum remains when no texel was counted:
  // an empty image, null texels, an unknown format or nothing but no-data.
  image->minimumElevation = 1000000;
  image->maximumElevation = -1000000;
  u32 size = elevationTexelSize(image->colorFormat);
  if (size == 0) {
    formatInt(&image->error, "computeElevationImageMinMax: unrecognized color format @", image->colorFormat);
    return;
  }
  i64 alignment = rowAlignment > 0 ? rowAlignment : 1;
  i64 width = image->width, height = image->height;
  // Rounds the row up to the alignment: 3601 two-byte texels take 7202 bytes, which becomes 7204
  // at an alignment of 4. The texels must be laid out with this same stride.
  i64 stride = (width * size + alignment - 1) / alignment * alignment;
  if (width == 0 || height == 0 || !texels) return;
  if (image->colorFormat == ElevationTexelF32) {
    f32 lo = image->minimumElevation, hi = image->maximumElevation;
    floatMinMax(texels, width, height, stride, (f32)image->noDataValue, &lo, &hi);
    image->minimumElevation = lo;
    image->maximumElevation = hi;
    return;
  }
  // Any 16-bit texel lies within these limits, so the first one counted replaces both.
  i32 lo = 1000000, hi = -1000000;
  if (image->colorFormat == ElevationTexelI16) integerMinMax<i16>(texels, width, height, stride, image->noDataValue, &lo, &hi);
  else integerMinMax<u16>(texels, width, height, stride, image->noDataValue, &lo, &hi);
  image->minimumElevation = (f32)lo;
  image->maximumElevation = (f32)hi;
}
