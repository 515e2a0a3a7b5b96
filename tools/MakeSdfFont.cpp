// Authoring tool, run by hand (tools/make-sdf-font): makes the font every text
// of the app is drawn with, from DejaVu Sans through FreeType.
//   MakeSdfFont <font.ttf> <assets folder>
// Writes into the folder:
//   font_sdf.png.part_0, font_sdf.png.part_1  a 2048 x 2048 8-bit grey PNG of
//       glyph distance fields (140 on the edge, 20 per texel, inside higher),
//       split after 900,000 bytes into two embedded files;
//   font_sdf_info.bin  the metrics: header, code-point ranges, glyph records.
// Glyph outlines are flattened and the distance of every texel centre to the
// outline is measured exactly, so the fields stay crisp at any text size.
// Glyph shapes come from DejaVu Sans (Bitstream Vera derivative, free licence:
// /usr/share/doc/fonts-dejavu-core/copyright).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Foundation/PngWriter.h"

namespace {

// The metrics file's fixed values: a line box of 984 units above and 273
// below the baseline in thousandths of an em, 14 units to an atlas texel.
const int unitsPerEm = 1000;
const int ascender = 984;
const int descender = -273;
const int spaceAdvance = 200;
const int unitsPerTexel = 14;
const int atlasSize = 2048;
const int onEdgeValue = 140;
// 140 / 20 = 7, so the stored value reaches 0 seven texels outside the outline.
const float valuePerTexel = 20.0f;  // on-edge value over the 7-texel fall-off
// Less than the 7-texel fall-off: the outermost texel centres of a cell lie at least 4.5 texels
// from the ink, where the value is at most 140 - 4.5 * 20 = 50, not 0.
const int padding = 5;              // texels of field around each glyph's ink
const int gutter = 0;               // free texels between atlas cells
const size_t firstPartSize = 900000;
// The two capacities fix the layout of the metrics file: 20 header bytes + 200 ranges of 8 bytes =
// 1620, then one missing-glyph record and 1500 records of 18 bytes end at 28638, within infoSize.
// main writes 1620 and 1638 as plain numbers, so a changed capacity must change those too.
const int rangeCapacity = 200;
const int glyphCapacity = 1500;
const int infoSize = 28640;

// Latin with its extensions (Vietnamese, Irish, Welsh, Romanian, pinyin),
// Greek, Cyrillic for the Slavic and the Turkic languages, punctuation,
// super- and subscripts, currency, letterlike symbols, fractions, arrows,
// mathematical operators, technical symbols and the shapes, dingbats and
// signs a flight display may show.
const unsigned ranges[][2] = {
    {0x21, 0x7E}, {0xA1, 0x17E}, {0x18F, 0x18F}, {0x192, 0x192}, {0x1A0, 0x1A1}, {0x1AF, 0x1B0}, {0x1C4, 0x1DC},
    {0x1E6, 0x1E7}, {0x1FA, 0x1FF}, {0x218, 0x21B}, {0x259, 0x259}, {0x2B0, 0x2E9}, {0x2EC, 0x2EE},
    {0x2F3, 0x2F3}, {0x2F7, 0x2F7}, {0x300, 0x34F}, {0x351, 0x353}, {0x357, 0x358}, {0x35A, 0x35A},
    {0x35C, 0x362}, {0x384, 0x38A}, {0x38C, 0x38C}, {0x38E, 0x3A1}, {0x3A3, 0x3D6}, {0x400, 0x45F},
    {0x490, 0x493}, {0x496, 0x497}, {0x49A, 0x49B}, {0x4A2, 0x4A3}, {0x4AE, 0x4B3}, {0x4BA, 0x4BB},
    {0x4D8, 0x4D9}, {0x4E8, 0x4E9}, {0x1E02, 0x1E03}, {0x1E0A, 0x1E0B}, {0x1E1E, 0x1E1F}, {0x1E40, 0x1E41},
    {0x1E56, 0x1E57}, {0x1E60, 0x1E61}, {0x1E6A, 0x1E6B}, {0x1E80, 0x1E85}, {0x1E9E, 0x1E9E}, {0x1EA0, 0x1EF9},
    {0x2010, 0x2015}, {0x2018, 0x2022}, {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2039, 0x203A},
    {0x203C, 0x203C}, {0x203E, 0x203E}, {0x2044, 0x2044}, {0x2047, 0x2047}, {0x2052, 0x2052}, {0x205D, 0x205E},
    {0x2070, 0x2071}, {0x2074, 0x208E}, {0x2090, 0x2096}, {0x20A0, 0x20B5}, {0x20B8, 0x20BA}, {0x20BD, 0x20BD},
    {0x20D0, 0x20D1}, {0x20D6, 0x20D7}, {0x20DB, 0x20DC}, {0x20E1, 0x20E1}, {0x2103, 0x2103}, {0x2105, 0x2105},
    {0x2109, 0x2109}, {0x210E, 0x210E}, {0x2113, 0x2117}, {0x2119, 0x2127}, {0x212A, 0x212B}, {0x212E, 0x212E},
    {0x2135, 0x2135}, {0x2150, 0x215E}, {0x2190, 0x21FD}, {0x2200, 0x2200}, {0x2202, 0x2203}, {0x2205, 0x2209},
    {0x220F, 0x220F}, {0x2211, 0x2213}, {0x2215, 0x2215}, {0x2217, 0x221A}, {0x221D, 0x2220}, {0x2223, 0x2225},
    {0x2227, 0x222B}, {0x222E, 0x222E}, {0x2234, 0x2235}, {0x2237, 0x2237}, {0x223C, 0x223C}, {0x2241, 0x2241},
    {0x2243, 0x2243}, {0x2245, 0x2245}, {0x2248, 0x2248}, {0x2250, 0x2250}, {0x2252, 0x2252}, {0x2260, 0x2262},
    {0x2264, 0x2267}, {0x226A, 0x226B}, {0x2276, 0x2276}, {0x227A, 0x227B}, {0x2282, 0x2287}, {0x2295, 0x2295},
    {0x2297, 0x2299}, {0x229E, 0x229E}, {0x22A2, 0x22A5}, {0x22B8, 0x22B8}, {0x22BB, 0x22BB}, {0x22C0, 0x22C3},
    {0x22C5, 0x22C5}, {0x22C8, 0x22C8}, {0x22EE, 0x22EF}, {0x2300, 0x2300}, {0x2302, 0x2303}, {0x2305, 0x2305},
    {0x2308, 0x230B}, {0x2310, 0x2310}, {0x2318, 0x2318}, {0x231C, 0x231F}, {0x2325, 0x2328}, {0x232B, 0x232B},
    {0x237A, 0x237A}, {0x2394, 0x2394}, {0x23CE, 0x23CF}, {0x2500, 0x2500}, {0x2502, 0x2502}, {0x250C, 0x250C},
    {0x2510, 0x2510}, {0x2514, 0x2514}, {0x2518, 0x2518}, {0x251C, 0x251C}, {0x2524, 0x2524}, {0x252C, 0x252C},
    {0x2534, 0x2534}, {0x253C, 0x253C}, {0x25A0, 0x25A1}, {0x25AA, 0x25AB}, {0x25B2, 0x25B9}, {0x25BC, 0x25C3},
    {0x25C6, 0x25C7}, {0x25C9, 0x25C9}, {0x25CB, 0x25CB}, {0x25CE, 0x25D1}, {0x25D8, 0x25D8}, {0x25E6, 0x25E6},
    {0x25EF, 0x25EF}, {0x2600, 0x2606}, {0x260E, 0x260E}, {0x2610, 0x2612}, {0x2614, 0x2614}, {0x261B, 0x261B},
    {0x261E, 0x261E}, {0x2620, 0x2620}, {0x2622, 0x2623}, {0x262E, 0x262F}, {0x2639, 0x263C}, {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x2660, 0x2668}, {0x266A, 0x266B}, {0x267B, 0x267B}, {0x267F, 0x2685}, {0x2690, 0x2691},
    {0x2693, 0x2694}, {0x2696, 0x2696}, {0x2699, 0x2699}, {0x269B, 0x269B}, {0x26A0, 0x26A1}, {0x26AA, 0x26AB},
    {0x2702, 0x2702}, {0x2706, 0x2709}, {0x270E, 0x2710}, {0x2713, 0x2718}, {0x271D, 0x271D}, {0x2720, 0x2720},
    {0x2722, 0x2727}, {0x2733, 0x2734}, {0x2740, 0x2740}, {0x2744, 0x2744}, {0x2747, 0x2747}, {0x274D, 0x274D},
    {0x2756, 0x2756}, {0x275B, 0x275E}, {0x2761, 0x2761}, {0x2764, 0x2764}, {0x2767, 0x2767}, {0x2794, 0x2794},
    {0x2798, 0x2798}, {0x27A1, 0x27A1}, {0x27A4, 0x27A4}, {0x27F5, 0x27F7}, {0x2B05, 0x2B07}, {0x2B0C, 0x2B0D},
    {0xFB01, 0xFB02}, {0xFFFD, 0xFFFD},
};
const int rangeCount = (int)(sizeof ranges / sizeof ranges[0]);

// One straight piece of a contour. Its direction from point 0 to point 1 matters, as
// signedDistance counts windings by it.
struct Edge {
  double x0, y0, x1, y1;
};

// loadGlyph fills everything but the code point and the atlas position. The position is set by
// pack and is 0 until then, so renderField and putGlyph must come after pack.
struct Glyph {
  unsigned codePoint;  // 0 for the missing glyph
  std::vector<Edge> edges;  // texel units, y up, pen at the origin
  int advance, inkLeft, inkTop, inkRight, inkBottom;  // font units
  int cellLeft, cellTop, cellWidth, cellHeight;       // texels; cellLeft is the cell's x from the pen
  int atlasX, atlasY;
};

// Outline walking: font units to texels, curves into short lines.
struct Flattener {
  // Borrowed from the glyph being loaded; the callbacks append to it.
  std::vector<Edge>* edges;
  double scale;
  // The current point in texels, which is where the next segment starts.
  double x, y;
};

// Drops segments of no length but moves the current point in any case, so a contour stays
// connected.
void lineTo(Flattener* f, double x, double y) {
  if (x != f->x || y != f->y) f->edges->push_back(Edge{f->x, f->y, x, y});
  f->x = x;
  f->y = y;
}

// A new contour only moves the current point and adds no edge. The callbacks return 0 because
// FreeType stops the walk at any other value.
int moveCallback(const FT_Vector* to, void* user) {
  Flattener* f = (Flattener*)user;
  f->x = to->x * f->scale;
  f->y = to->y * f->scale;
  return 0;
}

int lineCallback(const FT_Vector* to, void* user) {
  Flattener* f = (Flattener*)user;
  lineTo(f, to->x * f->scale, to->y * f->scale);
  return 0;
}

// Two lines per texel of control polygon, which is never shorter than its curve: 3.2 texels give
// ceil(6.4) = 7 lines. The limits keep a tiny curve at 2 lines and a long one at 64.
int pieces(double length) { return std::clamp((int)std::ceil(length * 2), 2, 64); }

// Samples the quadratic Bezier curve at even steps of t. The start point is copied first because
// lineTo moves the current point. At i = n, t is exactly 1 and u is 0, so the curve ends exactly
// on its end point and leaves no gap before the next segment.
int conicCallback(const FT_Vector* control, const FT_Vector* to, void* user) {
  Flattener* f = (Flattener*)user;
  double x0 = f->x, y0 = f->y;
  double cx = control->x * f->scale, cy = control->y * f->scale;
  double x1 = to->x * f->scale, y1 = to->y * f->scale;
  int n = pieces(std::hypot(cx - x0, cy - y0) + std::hypot(x1 - cx, y1 - cy));
  for (int i = 1; i <= n; ++i) {
    double t = (double)i / n, u = 1 - t;
    lineTo(f, u * u * x0 + 2 * u * t * cx + t * t * x1, u * u * y0 + 2 * u * t * cy + t * t * y1);
  }
  return 0;
}

// The cubic counterpart of conicCallback. TrueType outlines hold only quadratic curves, so this
// one serves fonts with cubic outlines.
int cubicCallback(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  Flattener* f = (Flattener*)user;
  double x0 = f->x, y0 = f->y;
  double ax = c1->x * f->scale, ay = c1->y * f->scale, bx = c2->x * f->scale, by = c2->y * f->scale;
  double x1 = to->x * f->scale, y1 = to->y * f->scale;
  int n = pieces(std::hypot(ax - x0, ay - y0) + std::hypot(bx - ax, by - ay) + std::hypot(x1 - bx, y1 - by));
  for (int i = 1; i <= n; ++i) {
    double t = (double)i / n, u = 1 - t;
    lineTo(f, u * u * u * x0 + 3 * u * u * t * ax + 3 * u * t * t * bx + t * t * t * x1,
           u * u * u * y0 + 3 * u * u * t * ay + 3 * u * t * t * by + t * t * t * y1);
  }
  return 0;
}

// Fills g from one glyph of the face, and returns false when FreeType fails or the glyph is not an
// outline. The slot belongs to the face and is overwritten by the next load, so all that is needed
// later is copied or converted here.
bool loadGlyph(FT_Face face, FT_UInt index, Glyph* g) {
  // Unscaled loading gives coordinates in the font's own units, so no pixel size has to be set on
  // the face first.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  // In a font of 2048 units per em the factor is 1000 / 2048 = 0.488, so an advance of 1229
  // becomes 600. A texel then covers 14 / 0.488, about 28.7 font units.
  double toUnits = (double)unitsPerEm / face->units_per_EM;
  g->advance = (int)std::lround(slot->metrics.horiAdvance * toUnits);
  Flattener f = {&g->edges, toUnits / unitsPerTexel, 0, 0};
  FT_Outline_Funcs funcs = {moveCallback, lineCallback, conicCallback, cubicCallback, 0, 0};
  // FreeType closes every contour with a last segment back to its start.
  FT_Outline* outline = &slot->outline;
  if (FT_Outline_Decompose(outline, &funcs, &f)) return false;
  // A glyph without an outline is still valid: it keeps its advance, and its empty cell takes no
  // atlas space.
  if (g->edges.empty()) {
    g->inkLeft = g->inkTop = g->inkRight = g->inkBottom = 0;
    g->cellLeft = g->cellTop = g->cellWidth = g->cellHeight = 0;
    return true;
  }
  FT_BBox box;
  // This is the exact box of the curves, not that of their control points, which may lie outside
  // the ink.
  FT_Outline_Get_BBox(outline, &box);
  // Ink left is unsigned in the file: ink reaching left of the pen counts
  // from the pen.
  g->inkLeft = std::max(0, (int)std::lround(box.xMin * toUnits));
  g->inkRight = (int)std::lround(box.xMax * toUnits);
  g->inkTop = (int)std::lround(box.yMax * toUnits);
  g->inkBottom = (int)std::lround(box.yMin * toUnits);
  double toTexels = toUnits / unitsPerTexel;
  // Edges round outwards to whole texels before the padding is added, so no ink is cut off. At
  // 2048 units per em, xMin 150 is 5.23 texels, giving left 5 - 5 = 0, and xMax 1250 is 43.6,
  // giving right 44 + 5 = 49: a cell 49 wide.
  int left = (int)std::floor(box.xMin * toTexels) - padding;
  int right = (int)std::ceil(box.xMax * toTexels) + padding;
  int bottom = (int)std::floor(box.yMin * toTexels) - padding;
  int top = (int)std::ceil(box.yMax * toTexels) + padding;
  g->cellLeft = left;
  g->cellTop = top;
  g->cellWidth = right - left;
  g->cellHeight = top - bottom;
  return true;
}

// Signed distance in texels from a point to the outline, positive inside
// (non-zero winding, as TrueType fills).
double signedDistance(const std::vector<Edge>& edges, double px, double py) {
  // Compares squared distances, so that a single root at the end is enough.
  double best = 1e30;
  int winding = 0;
  for (const Edge& e : edges) {
    double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
    double lengthSquared = dx * dx + dy * dy;
    // Projects the point onto the edge's line. Clamping t to 0..1 makes the nearer end point count
    // when the foot of the perpendicular lies beyond the edge.
    double t = lengthSquared > 0 ? ((px - e.x0) * dx + (py - e.y0) * dy) / lengthSquared : 0;
    t = std::clamp(t, 0.0, 1.0);
    double qx = e.x0 + t * dx - px, qy = e.y0 + t * dy - py;
    best = std::min(best, qx * qx + qy * qy);
    // An edge counts when exactly one of its ends is at or below py. A corner shared by two rising
    // edges is thus counted once, horizontal edges are skipped, and dy cannot be 0 in the division
    // below.
    if ((e.y0 <= py) != (e.y1 <= py)) {
      double x = e.x0 + (py - e.y0) / dy * dx;
      // Only crossings to the right of the point count, up as +1 and down as -1. Two overlapping
      // contours of the same direction give 2 and stay filled, while a hole wound the other way
      // brings the sum back to 0.
      if (x > px) winding += e.y1 > e.y0 ? 1 : -1;
    }
  }
  double d = std::sqrt(best);
  return winding != 0 ? d : -d;
}

// Fills just the glyph's own cell. With a gutter of 0, neighbouring cells touch, so writing past
// the cell would damage another glyph.
void renderField(const Glyph& g, std::vector<unsigned char>& atlas) {
  for (int row = 0; row < g.cellHeight; ++row) {
    // Rows run down while y runs up, and the half texel takes the sample at the texel's centre.
    double y = g.cellTop - row - 0.5;
    unsigned char* out = atlas.data() + (size_t)(g.atlasY + row) * atlasSize + g.atlasX;
    for (int column = 0; column < g.cellWidth; ++column) {
      double x = g.cellLeft + column + 0.5;
      // Three texels inside give 140 + 60 = 200 and three outside give 80. From 5.75 texels inside
      // the value stays at 255, and the clamp keeps it from wrapping round in the byte.
      double value = onEdgeValue + valuePerTexel * signedDistance(g.edges, x, y);
      out[column] = (unsigned char)std::clamp((int)std::lround(value), 0, 255);
    }
  }
}

// Shelves from the top, tallest cells first.
bool pack(std::vector<Glyph>& glyphs) {
  // Sorts pointers, not the glyphs: the metrics file needs the glyphs left in code-point order.
  std::vector<Glyph*> order;
  for (Glyph& g : glyphs) order.push_back(&g);
  // Being stable, the sort keeps cells of equal size in code-point order, so the same font gives
  // the same atlas.
  std::stable_sort(order.begin(), order.end(), [](const Glyph* a, const Glyph* b) {
    return a->cellHeight != b->cellHeight ? a->cellHeight > b->cellHeight : a->cellWidth > b->cellWidth;
  });
  int x = 0, y = 0, shelf = 0;
  for (Glyph* g : order) {
    // A cell that would cross the right edge opens a new shelf below the tallest cell of this one:
    // at x 2040 a cell 12 wide would end at 2052, past 2048.
    if (x + g->cellWidth > atlasSize) {
      x = 0;
      y += shelf + gutter;
      shelf = 0;
    }
    // The first cell on a shelf is its tallest, so one that fits here leaves room for the rest of
    // its shelf.
    if (y + g->cellHeight > atlasSize) {
      std::printf("out of rows at y %d\n", y);
      return false;
    }
    g->atlasX = x;
    g->atlasY = y;
    x += g->cellWidth + gutter;
    shelf = std::max(shelf, g->cellHeight);
  }
  std::printf("atlas rows used: %d of %d\n", y + shelf, atlasSize);
  return true;
}

// Low byte first, with negative values in two's complement: -273 is 0xFEEF and is stored as EF FE.
// The caller must keep at + 1 inside the buffer.
void put16(std::vector<unsigned char>& f, size_t at, int v) {
  f[at] = (unsigned char)(v & 255);
  f[at + 1] = (unsigned char)((v >> 8) & 255);
}
void put32(std::vector<unsigned char>& f, size_t at, unsigned v) {
  for (int i = 0; i < 4; ++i) f[at + i] = (unsigned char)(v >> (8 * i));
}

// Guards the narrowing in putGlyph: cell sizes go into unsigned bytes and cell offsets into signed
// ones, and a value out of range would silently wrap. main therefore calls it for the whole list
// before packing.
bool fits(const Glyph& g) {
  return g.cellWidth <= 255 && g.cellHeight <= 255 && -g.cellLeft >= -128 && -g.cellLeft <= 127 &&
         g.cellTop >= -128 && g.cellTop <= 127 && g.advance <= 32767 && g.inkLeft <= 32767;
}

// Writes an 18-byte record: two 16-bit atlas coordinates, four bytes for the cell, and five 16-bit
// metrics. It holds no code point, so a reader can find a glyph only by its position in the file.
void putGlyph(std::vector<unsigned char>& f, size_t at, const Glyph& g) {
  put16(f, at, g.atlasX);
  put16(f, at + 2, g.atlasY);
  f[at + 4] = (unsigned char)g.cellWidth;
  f[at + 5] = (unsigned char)g.cellHeight;
  // Stored negated, as the pen's distance from the cell's left edge: a cellLeft of -5 is written
  // as 5.
  f[at + 6] = (unsigned char)(signed char)(-g.cellLeft);
  f[at + 7] = (unsigned char)(signed char)g.cellTop;
  put16(f, at + 8, g.advance);
  put16(f, at + 10, g.inkLeft);
  put16(f, at + 12, g.inkTop);
  put16(f, at + 14, g.inkRight);
  put16(f, at + 16, g.inkBottom);
}

bool writeFile(const std::string& path, const unsigned char* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    std::perror(path.c_str());
    return false;
  }
  bool ok = std::fwrite(data, 1, size, out) == size;
  // Buffered bytes may fail only when the file is closed, so the result of the close counts too.
  // It stands before ok so that the file is closed even after a short write.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) std::fprintf(stderr, "%s: write failed\n", path.c_str());
  return ok;
}

}  // namespace

// Everything is checked and built in memory before the first file is opened for writing, so a font
// or a table that is refused leaves the folder as it was.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: MakeSdfFont <font.ttf> <assets folder>\n");
    return 2;
  }
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
    std::fprintf(stderr, "%s: cannot open the font\n", argv[1]);
    return 1;
  }
  std::vector<Glyph> glyphs;
  Glyph missing = {};
  // Index 0 is the font's own missing-glyph shape. It goes first in the list, which puts the glyph
  // of the n-th code point, counted from 0, at glyphs[n + 1].
  if (!loadGlyph(face, 0, &missing)) {
    std::fprintf(stderr, "the font has no missing-glyph outline\n");
    return 1;
  }
  glyphs.push_back(missing);
  unsigned previousLast = 0;
  for (int r = 0; r < rangeCount; ++r) {
    // Ranges must rise and leave at least one code point between them: after 0x7E the next may
    // start at 0x80, but not at 0x7F, which belongs in the same range.
    if (ranges[r][0] > ranges[r][1] || (r > 0 && ranges[r][0] <= previousLast + 1)) {
      std::fprintf(stderr, "range %d is out of order or touches the one before\n", r);
      return 1;
    }
    previousLast = ranges[r][1];
    for (unsigned c = ranges[r][0]; c <= ranges[r][1]; ++c) {
      FT_UInt index = FT_Get_Char_Index(face, c);
      Glyph g = {};
      g.codePoint = c;
      // A missing character ends the run instead of being skipped. Records are found by counting
      // through the ranges, so one left out would shift all that follow: 0xA1 is record 94 because
      // 0x21..0x7E holds 94 characters.
      if (index == 0 || !loadGlyph(face, index, &g)) {
        std::fprintf(stderr, "the font has no glyph for U+%04X\n", c);
        return 1;
      }
      glyphs.push_back(g);
    }
  }
  int glyphCount = (int)glyphs.size() - 1;
  std::printf("%d ranges, %d glyphs\n", rangeCount, glyphCount);
  // Must come before the metrics are written, since put16, put32 and putGlyph do not check their
  // offsets against the buffer.
  if (rangeCount > rangeCapacity || glyphCount > glyphCapacity) {
    std::fprintf(stderr, "more ranges or glyphs than the metrics file holds\n");
    return 1;
  }
  for (const Glyph& g : glyphs) {
    if (!fits(g)) {
      std::fprintf(stderr, "U+%04X does not fit a glyph record\n", g.codePoint);
      return 1;
    }
  }
  // The sum is only a lower bound for the space needed, as shelves also waste some at their ends
  // and above lower cells.
  long long area = 0;
  for (const Glyph& g : glyphs) area += (long long)(g.cellWidth + gutter) * (g.cellHeight + gutter);
  std::printf("cell area %lld of %d\n", area, atlasSize * atlasSize);
  if (!pack(glyphs)) {
    std::fprintf(stderr, "the glyphs do not fit the %d x %d atlas\n", atlasSize, atlasSize);
    return 1;
  }

  // Texels outside every cell stay 0, the value for far outside a glyph.
  std::vector<unsigned char> atlas((size_t)atlasSize * atlasSize, 0);
  for (const Glyph& g : glyphs) renderField(g, atlas);

  String error;
  // The image is written twice: the first pass only finds the size, the second fills a buffer of
  // just that size. Both calls must therefore take the same arguments.
  ByteWriter counter = makeCountingWriter();
  writePng(&error, atlas.data(), atlasSize, atlasSize, 1, 1, 1, &counter);
  std::vector<unsigned char> png((size_t)counter.position);
  ByteWriter writer = makeByteWriter(png.data(), counter.position);
  writePng(&error, atlas.data(), atlasSize, atlasSize, 1, 1, 1, &writer);
  // The PNG must be longer than the first part, or the unsigned subtraction for the second part's
  // size would wrap or leave that part empty.
  if (error.length || writer.overflow || png.size() <= firstPartSize) {
    std::fprintf(stderr, "PNG: %s (%zu bytes)\n", cString(error), png.size());
    return 1;
  }
  std::printf("atlas PNG: %zu bytes, parts of %zu and %zu\n", png.size(), firstPartSize, png.size() - firstPartSize);

  // Zeroed first, so bytes that are not written, such as unused range and glyph slots, have a
  // fixed value.
  std::vector<unsigned char> info(infoSize, 0);
  put16(info, 0, ascender);
  put16(info, 2, descender);
  put16(info, 6, spaceAdvance);
  put16(info, 8, unitsPerTexel);
  put16(info, 10, 1932);
  float scale = valuePerTexel;
  // Stored as the four bytes of the float itself, in the byte order of the machine that runs the
  // tool.
  std::memcpy(info.data() + 12, &scale, 4);
  put16(info, 16, rangeCount);
  put16(info, 18, glyphCount);
  // First and last code point, both inclusive, in 8 bytes per range: range 2 stands at offsets 36
  // and 40.
  for (int r = 0; r < rangeCount; ++r) {
    put32(info, 20 + 8 * (size_t)r, ranges[r][0]);
    put32(info, 24 + 8 * (size_t)r, ranges[r][1]);
  }
  putGlyph(info, 1620, glyphs[0]);
  // The records follow the missing glyph's, 1620 + 18 = 1638. The letter A, 0x41, is 32 places
  // after 0x21, so its record starts at 1638 + 18 * 32 = 2214.
  for (int g = 0; g < glyphCount; ++g) putGlyph(info, 1638 + 18 * (size_t)g, glyphs[(size_t)g + 1]);

  std::string folder = argv[2];
  // Stops at the first file that fails, while those written before it stay in the folder.
  bool ok = writeFile(folder + "/font_sdf.png.part_0", png.data(), firstPartSize) &&
            writeFile(folder + "/font_sdf.png.part_1", png.data() + firstPartSize, png.size() - firstPartSize) &&
            writeFile(folder + "/font_sdf_info.bin", info.data(), info.size());
  // The face goes first, because closing the library also frees the faces still open in it.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok ? 0 : 1;
}
