#pragma once
// Copying one row of file samples into texels: every step-th sample from a
// first one, from the file's byte order to little-endian, optionally undoing
// horizontal differencing; and the progress byte. Shared by the GeoTIFF and
// BIL readers.
#include <cstring>
#include <type_traits>

#include "Foundation/ByteReader.h"

// A reader's progress percentage: the window thread reads the byte while the
// reader runs on a worker.
inline void setProgress(u8* progress, i64 percent) { __atomic_store_n(progress, (u8)percent, __ATOMIC_RELAXED); }

// Samples are read in the file's byte order and stored little-endian.
template <u32 Bytes, bool BigEndian>
inline u32 loadSample(const u8* p) {
  if constexpr (Bytes == 2) {
    return BigEndian ? loadU16Be(p) : loadU16Le(p);
  } else {
    return BigEndian ? loadU32Be(p) : loadU32Le(p);
  }
}

template <u32 Bytes>
inline void storeSample(u8* p, u32 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
  if constexpr (Bytes == 4) {
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
  }
}

// Copies the samples first, first + step, ... (count of them) of one row.
// Differenced rows are summed from column 0 in words of the sample's width,
// wrapping: 16-bit samples modulo 2^16 and 32-bit ones (floats included, as
// libtiff writes them) modulo 2^32.
template <u32 Bytes, bool BigEndian, bool Differenced>
void copyRow(const u8* src, i64 first, i64 step, i64 count, u8* dst) {
  if (count <= 0) return;
  if constexpr (!Differenced) {
    if (!BigEndian && step == 1) {
      memcpy(dst, src + first * Bytes, (size_t)(count * Bytes));
      return;
    }
    const u8* s = src + first * Bytes;
    for (i64 x = 0; x < count; ++x, s += step * Bytes) storeSample<Bytes>(dst + x * Bytes, loadSample<Bytes, BigEndian>(s));
  } else {
    using Word = std::conditional_t<Bytes == 2, u16, u32>;
    Word sum = 0;
    const u8* s = src;
    for (i64 c = 0; c < first; ++c, s += Bytes) sum = (Word)(sum + loadSample<Bytes, BigEndian>(s));
    for (i64 x = 0; x < count; ++x) {
      sum = (Word)(sum + loadSample<Bytes, BigEndian>(s));
      s += Bytes;
      storeSample<Bytes>(dst + x * Bytes, sum);
      if (x + 1 < count) {
        for (i64 k = 1; k < step; ++k, s += Bytes) sum = (Word)(sum + loadSample<Bytes, BigEndian>(s));
      }
    }
  }
}

typedef void (*RowCopier)(const u8* src, i64 first, i64 step, i64 count, u8* dst);

inline RowCopier chooseRowCopier(u32 bytesPerSample, bool bigEndian, bool differenced) {
  if (bytesPerSample == 2) {
    if (bigEndian) return differenced ? copyRow<2, true, true> : copyRow<2, true, false>;
    return differenced ? copyRow<2, false, true> : copyRow<2, false, false>;
  }
  if (bigEndian) return differenced ? copyRow<4, true, true> : copyRow<4, true, false>;
  return differenced ? copyRow<4, false, true> : copyRow<4, false, false>;
}

