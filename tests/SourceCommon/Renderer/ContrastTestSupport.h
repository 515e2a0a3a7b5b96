#pragma once
// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them, for colours of the palette (red in the low byte)
// and for pixels read back from a frame.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Foundation/Types.h"

inline f64 relativeLuminance(u32 rgb) {
  f64 sum = 0;
  const f64 weights[3] = {0.2126, 0.7152, 0.0722};
  for (i32 i = 0; i < 3; i += 1) {
    f64 c = ((rgb >> (8 * i)) & 255) / 255.0;
    c = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    sum += weights[i] * c;
  }
  return sum;
}

inline f64 contrastRatio(u32 a, u32 b) {
  f64 x = relativeLuminance(a) + 0.05, y = relativeLuminance(b) + 0.05;
  return x > y ? x / y : y / x;
}

// A translucent colour laid over an opaque one, as the renderer blends.
inline u32 blendOver(u32 top, u32 ground) {
  f64 alpha = (top >> 24) / 255.0;
  u32 out = 0xFF000000u;
  for (i32 i = 0; i < 3; i += 1) {
    f64 c = ((top >> (8 * i)) & 255) * alpha + ((ground >> (8 * i)) & 255) * (1 - alpha);
    out |= (u32)std::lround(c) << (8 * i);
  }
  return out;
}

// A light text read back from a frame (RGBA rows, bottom row first) inside
// the rectangle its glyphs cover: its colour is the brightest pixel there,
// its ground the median of the pixels two to five pixels beside it, left and
// right, across the middle half of its height: what the eye sees around the
// glyphs, whatever lies under a translucent fill.
struct MeasuredText {
  u32 text, ground;
  f64 ratio;
};

inline u32 framePixel(const std::vector<u8>& pixels, i32 width, i32 x, i32 y) {
  const u8* p = pixels.data() + ((size_t)y * width + x) * 4;
  return 0xFF000000u | (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16;
}

inline MeasuredText measureLightText(const std::vector<u8>& pixels, i32 width, i32 height, i32 left, i32 right,
                                     i32 bottom, i32 top) {
  MeasuredText m = {0xFF000000u, 0xFF000000u, 1};
  auto inside = [&](i32 x, i32 y) { return x >= 0 && y >= 0 && x < width && y < height; };
  for (i32 y = bottom; y < top; y += 1) {
    for (i32 x = left; x < right; x += 1) {
      if (inside(x, y) && relativeLuminance(framePixel(pixels, width, x, y)) > relativeLuminance(m.text)) {
        m.text = framePixel(pixels, width, x, y);
      }
    }
  }
  std::vector<u32> beside;
  i32 quarter = (top - bottom) / 4;
  for (i32 y = bottom + quarter; y < top - quarter; y += 1) {
    for (i32 d = 2; d <= 5; d += 1) {
      if (inside(left - d, y)) beside.push_back(framePixel(pixels, width, left - d, y));
      if (inside(right - 1 + d, y)) beside.push_back(framePixel(pixels, width, right - 1 + d, y));
    }
  }
  if (beside.empty()) return m;
  std::sort(beside.begin(), beside.end(), [](u32 a, u32 b) { return relativeLuminance(a) < relativeLuminance(b); });
  m.ground = beside[beside.size() / 2];
  m.ratio = contrastRatio(m.text, m.ground);
  return m;
}
