/*
 * Draws on the CPU into caller-owned byte buffers: antialiased lines and solid triangles into
 * one-byte masks, distance-field text into four-byte images, and box-filtered copies of images.
 * Lines, triangles and text are computed with y upward and flipped to top-first storage rows when
 * a row pointer is formed. Text takes its distances from the bilinear sampler, while both
 * resamplers average source pixels through accumulateBox and use overlapWithImage to fade alpha
 * where a box leaves the source. No state is kept between calls.
 */
#include "Foundation/Rasteriser.h"

#include <cmath>
#include <cstring>

// Every real that becomes an index or a byte goes through these, so NaN and
// out-of-range values never reach an integer conversion.
static i32 clampToInt(f64 v, i32 low, i32 high) {
  // Written as a negated comparison so that NaN, which fails every ordering test, ends up at low.
  if (!(v >= low)) return low;
  if (v > high) return high;
  return (i32)v;
}

static u8 truncToByte(f64 v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return (u8)v;
}

static u8 roundToByte(f64 v) { return truncToByte(std::round(v)); }

// Draws a capsule: a band of the given half width with round ends. The mask is tightly packed,
// width bytes per row. A segment of zero or non-finite length draws nothing, so a single point
// leaves no dot.
void rasterizeThickLine(u8* mask, i32 height, i32 width, Double2 a, Double2 b, f64 halfWidth, u8 value) {
  if (width <= 0 || height <= 0) return;
  f64 dx = b.x - a.x, dy = b.y - a.y;
  f64 length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0) || !std::isfinite(length) || !std::isfinite(halfWidth)) return;
  f64 ux = dx / length, uy = dy / length;
  // Coverage falls linearly over one pixel centred on the true edge. With halfWidth 2 and value
  // 255, a pixel at d = 2 lies halfway between 1.5 and 2.5 and gets 127.
  f64 r = halfWidth + 0.5, rInner = halfWidth - 0.5;
  i32 firstRow = clampToInt(std::floor(std::fmin(a.y, b.y) - r), 0, height);
  i32 endRow = clampToInt(std::ceil(std::fmax(a.y, b.y) + r), 0, height);
  i32 firstColumn = clampToInt(std::floor(std::fmin(a.x, b.x) - r), 0, width);
  i32 endColumn = clampToInt(std::ceil(std::fmax(a.x, b.x) + r), 0, width);
  for (i32 y = endRow - 1; y >= firstRow; y--) {
    i32 from = firstColumn, to = endColumn;
    // A horizontal line never crosses a row at a single point, and dividing by uy would fail, so
    // it keeps the full column range.
    if (uy != 0) {
      // Only pixels within r of the line can be touched; along a row that is
      // within r / |u.y| of where the line crosses the row's centre.
      f64 cy = y + 0.5;
      f64 crossing = a.x + (cy - a.y) * ux / uy;
      f64 reach = r / std::fabs(uy);
      from = clampToInt(std::floor(crossing - reach), firstColumn, endColumn);
      to = clampToInt(std::ceil(crossing + reach), firstColumn, endColumn);
    }
    u8* row = mask + (i64)(height - 1 - y) * width;
    for (i32 x = from; x < to; x++) {
      f64 px = x + 0.5 - a.x, py = y + 0.5 - a.y;
      // t is the distance along the segment from a, s the signed distance across it. Before the
      // start or past the end, the distance to the nearer end point applies, which rounds the
      // caps.
      f64 t = px * ux + py * uy;
      f64 s = px * uy - py * ux;
      f64 d;
      if (t < 0) d = std::sqrt(t * t + s * s);
      else if (t > length) d = std::sqrt((t - length) * (t - length) + s * s);
      else d = std::fabs(s);
      u8 coverage;
      if (d < rInner) coverage = value;
      else if (d < r) coverage = truncToByte((1 - (d - rInner)) * value);
      else coverage = 0;
      // Keeping the larger value lets overlapping segments of a path join without adding up, and
      // never lowers what the mask already holds.
      if (coverage > row[x]) row[x] = coverage;
    }
  }
}

// Fills without antialiasing and overwrites the mask with value. The corners are sorted by height,
// and the triangle is split at the middle one into two halves, each bounded by the long edge and
// one short edge.
void rasterizeTriangle(u8* mask, i32 height, i32 width, Double2 p0, Double2 p1, Double2 p2, u8 value) {
  if (width <= 0 || height <= 0) return;
  Double2 top = p0, middle = p1, bottom = p2, t;
  // After the first two swaps bottom is the lowest corner; the third then orders the other two.
  if (bottom.y > top.y) t = bottom, bottom = top, top = t;
  if (bottom.y > middle.y) t = bottom, bottom = middle, middle = t;
  if (middle.y > top.y) t = middle, middle = top, top = t;
  if (!(top.y != bottom.y)) return;  // flat, or NaN

  auto fillHalf = [&](Double2 end) {
    f64 low = std::fmin(middle.y, end.y), high = std::fmax(middle.y, end.y);
    // A row belongs to the half when its centre lies above low and not above high, so the two
    // halves never share a row at the middle corner. Low 1.2 and high 3.6 give rows 1 to 3, with
    // centres 1.5, 2.5 and 3.5.
    i32 firstRow = clampToInt(std::trunc(low + 0.5), 0, height);
    i32 endRow = clampToInt(std::trunc(high + 0.5), 0, height);
    for (i32 y = endRow - 1; y >= firstRow; y--) {
      f64 cy = y + 0.5;
      f64 xShort = middle.x + (cy - middle.y) * (end.x - middle.x) / (end.y - middle.y);
      f64 xLong = top.x + (cy - top.y) * (bottom.x - top.x) / (bottom.y - top.y);
      i32 from = clampToInt(std::trunc(std::fmin(xShort, xLong) + 0.5), 0, width);
      i32 to = clampToInt(std::trunc(std::fmax(xShort, xLong) + 0.5), 0, width);
      u8* row = mask + (i64)(height - 1 - y) * width;
      for (i32 x = from; x < to; x++) row[x] = value;
    }
  };
  // A half of zero height is skipped, since its short edge would divide by zero.
  if (top.y != middle.y) fillHalf(top);
  if (middle.y != bottom.y) fillHalf(bottom);
}

// u and v are in texels with centres at halves, and v counts upward from the last stored row.
// Results stay on the 0 to 255 scale. One or two channels spread as grey, and a missing alpha
// becomes 255.
void sampleTextureBilinear(f32 out[4], f32 u, f32 v, const u8* pixels, i32 width, i32 height, i32 stride,
                           i32 channels) {
  out[0] = out[1] = out[2] = out[3] = 0;
  if (width <= 0 || height <= 0 || channels < 1 || channels > 4) return;
  // Past one texel beyond the edges every sample is the edge texel, so the
  // coordinates are limited there before they become indices.
  if (!(u >= -1.0f)) u = -1.0f;
  if (u > (f32)width + 1) u = (f32)width + 1;
  if (!(v >= -1.0f)) v = -1.0f;
  if (v > (f32)height + 1) v = (f32)height + 1;
  // The half-texel shift finds the lower neighbour: u = 2.25 gives i = 1 and fx = 0.75, so texel 1
  // weighs a quarter and texel 2 three quarters.
  i32 i = (i32)std::floor(u - 0.5f), j = (i32)std::floor(v - 0.5f);
  f32 fx = u - (f32)i - 0.5f, fy = v - (f32)j - 0.5f;
  auto clampColumn = [&](i32 c) { return c < 0 ? 0 : (c > width - 1 ? width - 1 : c); };
  auto clampRow = [&](i32 r) { return r < 0 ? 0 : (r > height - 1 ? height - 1 : r); };
  i32 c0 = clampColumn(i), c1 = clampColumn(i + 1);
  // j counts from the bottom, so the next texel up is one storage row earlier.
  i32 r0 = clampRow(height - 1 - j), r1 = clampRow(height - 2 - j);
  const u8* t00 = pixels + (i64)r0 * stride + (i64)c0 * channels;
  const u8* t10 = pixels + (i64)r0 * stride + (i64)c1 * channels;
  const u8* t01 = pixels + (i64)r1 * stride + (i64)c0 * channels;
  const u8* t11 = pixels + (i64)r1 * stride + (i64)c1 * channels;
  f32 s[4];
  for (i32 k = 0; k < channels; k++)
    s[k] = (1 - fx) * (1 - fy) * t00[k] + fx * (1 - fy) * t10[k] + (1 - fx) * fy * t01[k] + fx * fy * t11[k];
  switch (channels) {
    case 1: out[0] = out[1] = out[2] = s[0], out[3] = 255; break;
    case 2: out[0] = out[1] = out[2] = s[0], out[3] = s[1]; break;
    case 3: out[0] = s[0], out[1] = s[1], out[2] = s[2], out[3] = 255; break;
    default: out[0] = s[0], out[1] = s[1], out[2] = s[2], out[3] = s[3]; break;
  }
}

// Each glyph takes four consecutive vertices, with positions from -1 to 1 across the image. The
// loops expect the second vertex at the lower left and the fourth at the upper right. The fourth
// also supplies the colours, outline width and scale for the whole glyph.
void rasterizeTextQuadsToImage(const void* vertices, i32 glyphCount, u8* image, i32 width, i32 height,
                               i32 stride, const SdfFontImage& font, SdfFontMetrics metrics) {
  if (width <= 0 || height <= 0 || font.width <= 0 || font.height <= 0) return;
  // The distance is measured relative to the on-edge value; without one there
  // is no edge to draw.
  if (metrics.onEdgeValue == 0) return;
  for (i32 g = 0; g < glyphCount; g++) {
    // The second and fourth vertices are opposite corners; copied out, so
    // the batch's own vertex record type never has to be known here.
    SdfQuadVertex a, c;
    std::memcpy(&a, (const u8*)vertices + (4 * (i64)g + 1) * sizeof(SdfQuadVertex), sizeof a);
    std::memcpy(&c, (const u8*)vertices + (4 * (i64)g + 3) * sizeof(SdfQuadVertex), sizeof c);
    f64 x0 = (a.x + 1.0) * width / 2, x1 = (c.x + 1.0) * width / 2;
    f64 y0 = (a.y + 1.0) * height / 2, y1 = (c.y + 1.0) * height / 2;
    i32 firstColumn = clampToInt(std::round(x0), 0, width - 1);
    i32 endColumn = clampToInt(std::round(x1), 0, width);
    i32 firstRow = clampToInt(std::round(y0), 0, height - 1);
    i32 lastRow = clampToInt(std::round(y1), 0, height) - 1;
    f64 u0 = a.u * (f64)font.width, u1 = c.u * (f64)font.width;
    // v is flipped because the sampler counts rows from the bottom.
    f64 v0 = (1 - a.v) * (f64)font.height, v1 = (1 - c.v) * (f64)font.height;
    f64 w = c.outlineWidth;
    // Turns a difference in sample value into screen pixels. With onEdgeValue 128, falloffTexels 8
    // and pixelsPerTexel 2 the scale is 0.125, so a sample of 136 lies one pixel inside the edge.
    f64 markScale = (f64)metrics.falloffTexels / metrics.onEdgeValue * c.pixelsPerTexel;
    for (i32 y = lastRow; y >= firstRow; y--) {
      f64 ty = (y + 0.5 - y0) / (y1 - y0);
      f32 v = (f32)(v0 + (v1 - v0) * ty);
      u8* row = image + (i64)(height - 1 - y) * stride;
      for (i32 x = firstColumn; x < endColumn; x++) {
        f64 tx = (x + 0.5 - x0) / (x1 - x0);
        f32 u = (f32)(u0 + (u1 - u0) * tx);
        f32 sample[4];
        sampleTextureBilinear(sample, u, v, font.pixels, font.width, font.height, font.stride, 1);
        f64 d = (sample[0] - (f64)metrics.onEdgeValue) * markScale + c.extraMarkThickness;
        // Beyond the outline by more than half a pixel only background would remain, so the pixel
        // is left alone; NaN is skipped too.
        if (!(d >= -w - 0.5)) continue;
        // The pixel is treated as a one-pixel interval of distance, split at 0 and -w into mark,
        // outline and background. With w = 2 and d = 0.2 it runs from -0.3 to 0.7, giving mark 0.7
        // and outline 0.3.
        f64 hi = d + 0.5, lo = d - 0.5;
        f64 mark = std::fmax(std::fmax(hi, 0) - std::fmax(lo, 0), 0);
        f64 outline = std::fmax(std::fmin(hi, 0) - std::fmax(lo, -w), 0);
        f64 background = std::fmax(std::fmin(hi, -w) - std::fmin(lo, -w), 0);
        f64 sum = mark + outline + background;
        if (!(sum > 0)) continue;
        mark /= sum, outline /= sum, background /= sum;
        u8* p = row + (i64)x * 4;
        // The fourth channel is blended like the others, so the image's alpha moves toward the
        // glyph's alpha.
        for (i32 k = 0; k < 4; k++)
          p[k] = truncToByte(c.markColour[k] * 255.0 * mark + c.outlineColour[k] * 255.0 * outline +
                             p[k] * background);
      }
    }
  }
}

// Box-filter weights of one axis: the source pixels a span [from, to)
// overlaps, with the parts outside the image given to the edge pixels.
struct AxisWeights {
  i32 first, count;
  f64 outsideLow, outsideHigh;  // added to pixel 0 and pixel size - 1
  f64 from, to;
};

// The span may be fractional and may reach past the image. For from = -1.5 and to = 0.5,
// outsideLow is 1.5 and pixel 0 itself overlaps by 0.5, so it carries the full weight of 2.
static AxisWeights axisWeights(f64 from, f64 to, i32 size) {
  AxisWeights w;
  w.from = from, w.to = to;
  w.outsideLow = std::fmax(0, std::fmin(to, 0) - from);
  w.outsideHigh = std::fmax(0, to - std::fmax(from, (f64)size));
  w.first = clampToInt(std::floor(from), 0, size);
  w.count = clampToInt(std::ceil(to), 0, size) - w.first;
  if (w.count < 0) w.count = 0;
  return w;
}

// With the outside parts added at the edges, the weights over the counted pixels sum to the length
// of the span.
static f64 weightOf(const AxisWeights& w, i32 k, i32 size) {
  f64 weight = std::fmin(w.to, (f64)k + 1) - std::fmax(w.from, (f64)k);
  if (weight < 0) weight = 0;
  if (k == 0) weight += w.outsideLow;
  if (k == size - 1) weight += w.outsideHigh;
  return weight;
}

// Sums the source samples over [x0, x1) x [y0, y1) (storage rows), edges
// clamped. Returns the total weight.
static f64 accumulateBox(const u8* source, i32 sw, i32 sh, i32 stride, i32 channels, f64 x0, f64 x1, f64 y0, f64 y1,
                         f64 sums[4]) {
  sums[0] = sums[1] = sums[2] = sums[3] = 0;
  AxisWeights wx = axisWeights(x0, x1, sw), wy = axisWeights(y0, y1, sh);
  // Rows or columns wholly outside still sample the edge pixel.
  i32 rowFirst = wy.count > 0 ? wy.first : (y1 <= 0 ? 0 : sh - 1);
  // A span wholly outside has count 0, so one edge pixel is read and later given the span's whole
  // length as its weight.
  i32 rowCount = wy.count > 0 ? wy.count : 1;
  i32 columnFirst = wx.count > 0 ? wx.first : (x1 <= 0 ? 0 : sw - 1);
  i32 columnCount = wx.count > 0 ? wx.count : 1;
  f64 total = 0;
  for (i32 r = rowFirst; r < rowFirst + rowCount; r++) {
    f64 rowWeight = weightOf(wy, r, sh);
    if (wy.count == 0) rowWeight = y1 - y0;
    if (rowWeight <= 0) continue;
    const u8* row = source + (i64)r * stride;
    for (i32 c = columnFirst; c < columnFirst + columnCount; c++) {
      f64 columnWeight = weightOf(wx, c, sw);
      if (wx.count == 0) columnWeight = x1 - x0;
      f64 weight = rowWeight * columnWeight;
      if (weight <= 0) continue;
      const u8* p = row + (i64)c * channels;
      for (i32 k = 0; k < channels; k++) sums[k] += p[k] * weight;
      total += weight;
    }
  }
  return total;
}

// Area of the box that really lies on the source, without the edge clamping of accumulateBox. The
// callers divide it by the box area to get a coverage fraction.
static f64 overlapWithImage(f64 x0, f64 x1, f64 y0, f64 y1, i32 sw, i32 sh) {
  f64 w = std::fmin(x1, (f64)sw) - std::fmax(x0, 0);
  f64 h = std::fmin(y1, (f64)sh) - std::fmax(y0, 0);
  return (w > 0 && h > 0) ? w * h : 0;
}

// Scales the source into a rectangle of the destination given in pixels with y upward, compositing
// over what is there when the format has alpha. The source must not overlap the destination,
// because later boxes still read it after earlier pixels are written.
void resampleImageRegion(const u8* source, i32 sourceWidth, i32 sourceHeight, i32 sourceStride, u8* destination,
                         i32 destinationWidth, i32 destinationHeight, i32 destinationStride, i32 channels,
                         ImageRegion* region) {
  f64 left = region->left, right = region->right, bottom = region->bottom, top = region->top;
  f64 dh = destinationHeight;
  // The caller's region is rewritten as distances from the top, even when nothing is drawn.
  // Passing the same region again without resetting it would flip it back.
  region->bottom = dh - bottom;
  region->top = dh - top;
  if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0) return;
  if (channels < 1 || channels > 4) return;
  // Source pixels per destination pixel: a source 200 wide in a region 50 wide gives sx = 4, so
  // each output pixel averages four columns.
  f64 sx = sourceWidth / (right - left), sy = sourceHeight / (top - bottom);
  // An empty, inverted or non-finite region draws nothing.
  if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;
  i32 firstColumn = clampToInt(std::round(left), 0, destinationWidth);
  i32 endColumn = clampToInt(std::round(right), 0, destinationWidth);
  f64 topRow = dh - top;
  i32 firstRow = clampToInt(std::round(topRow), 0, destinationHeight);
  i32 endRow = clampToInt(std::round(dh - bottom), 0, destinationHeight);
  bool alpha = channels == 2 || channels == 4;
  for (i32 r = firstRow; r < endRow; r++) {
    f64 y0 = (r - topRow) * sy, y1 = (r + 1 - topRow) * sy;
    u8* row = destination + (i64)r * destinationStride;
    for (i32 c = firstColumn; c < endColumn; c++) {
      f64 x0 = (c - left) * sx, x1 = (c + 1 - left) * sx;
      f64 sums[4];
      f64 total = accumulateBox(source, sourceWidth, sourceHeight, sourceStride, channels, x0, x1, y0, y1, sums);
      if (!(total > 0)) continue;
      u8* p = row + (i64)c * channels;
      if (!alpha) {
        for (i32 k = 0; k < channels; k++) p[k] = roundToByte(sums[k] / total);
        continue;
      }
      i32 a = channels - 1;
      // Share of this destination pixel that the image covers. With left = 2.4, column 2 is
      // covered 0.6 across in a region wide enough, so the border fades instead of snapping to
      // whole pixels.
      f64 coverage = overlapWithImage(x0, x1, y0, y1, sourceWidth, sourceHeight) / (sx * sy);
      f64 sourceAlpha = coverage * (sums[a] / total) / 255;
      // Source-over blending with straight alpha: what remains of the old pixel is its alpha times
      // the part the source lets through. The colours are then divided by outAlpha, so a zero
      // result leaves them untouched.
      f64 keptAlpha = p[a] / 255.0 * (1 - sourceAlpha);
      f64 outAlpha = sourceAlpha + keptAlpha;
      if (outAlpha != 0) {
        for (i32 k = 0; k < a; k++)
          p[k] = roundToByte((sums[k] / total) * sourceAlpha / outAlpha + p[k] * keptAlpha / outAlpha);
      }
      // Written last, since keptAlpha was taken from the old value.
      p[a] = roundToByte(outAlpha * 255);
    }
  }
}

// Fits the whole source inside the destination, centred and with its proportions kept. The margins
// repeat the source's edge pixels; in formats with alpha they become transparent. Every
// destination pixel is overwritten, not blended.
void resampleImageToFit(const u8* source, i32 sourceWidth, i32 sourceHeight, i32 sourceStride, u8* destination,
                        i32 destinationWidth, i32 destinationHeight, i32 destinationStride, i32 channels) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0) return;
  if (channels < 1 || channels > 4) return;
  f64 sw = sourceWidth, sh = sourceHeight, dw = destinationWidth, dh = destinationHeight;
  f64 windowLeft, windowTop, windowWidth, windowHeight;
  // The window is the smallest area with the destination's proportions that holds the source. A
  // 100 x 200 source for a 100 x 100 destination gives a window 200 wide starting at -50, so the
  // image fills columns 25 to 74.
  if (sw * dh < sh * dw) {
    windowHeight = sh;
    windowWidth = sh * dw / dh;
    windowTop = 0;
    windowLeft = sw / 2 - windowWidth / 2;
  } else {
    windowWidth = sw;
    windowHeight = sw * dh / dw;
    windowLeft = 0;
    windowTop = sh / 2 - windowHeight / 2;
  }
  f64 pixelWidth = windowWidth / dw, pixelHeight = windowHeight / dh;
  bool alpha = channels == 2 || channels == 4;
  for (i32 r = 0; r < destinationHeight; r++) {
    f64 y0 = windowTop + r * pixelHeight, y1 = windowTop + (r + 1) * pixelHeight;
    u8* row = destination + (i64)r * destinationStride;
    for (i32 c = 0; c < destinationWidth; c++) {
      f64 x0 = windowLeft + c * pixelWidth, x1 = windowLeft + (c + 1) * pixelWidth;
      f64 sums[4];
      f64 total = accumulateBox(source, sourceWidth, sourceHeight, sourceStride, channels, x0, x1, y0, y1, sums);
      f64 area = pixelWidth * pixelHeight;
      u8* p = row + (i64)c * channels;
      for (i32 k = 0; k < channels; k++) p[k] = total > 0 ? roundToByte(sums[k] / area) : 0;
      if (alpha) {
        f64 onImage = overlapWithImage(x0, x1, y0, y1, sourceWidth, sourceHeight) / area;
        // The average above counts clamped edge pixels as if they were image, so alpha is scaled
        // down by the share of the box that is truly on the source.
        p[channels - 1] = roundToByte(p[channels - 1] * onImage);
      }
    }
  }
}
