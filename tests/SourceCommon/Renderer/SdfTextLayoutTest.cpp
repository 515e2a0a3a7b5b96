// Text layout on a small made-up font whose numbers can be followed by hand:
// size 1257 makes one font unit one pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SourceCommon/Renderer/ContrastTestSupport.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"

namespace {

template <typename T>
std::unique_ptr<T, void (*)(void*)> zeroedRecord() {
  return std::unique_ptr<T, void (*)(void*)>((T*)calloc(1, sizeof(T)), free);
}

void put16(std::vector<u8>& f, size_t at, i32 v) {
  f[at] = (u8)(v & 255);
  f[at + 1] = (u8)((v >> 8) & 255);
}
void put32(std::vector<u8>& f, size_t at, u32 v) {
  for (i32 i = 0; i < 4; i += 1) f[at + i] = (u8)(v >> (8 * i));
}

// Glyph cells sit at the pen (left offset 0) with their top 10 texels above
// the baseline, so a quad's corner tells where the pen was.
void putGlyph(std::vector<u8>& f, i32 index, i32 atlasX, i32 atlasY, i32 advance, i32 inkLeft, i32 inkRight) {
  size_t at = (size_t)(SdfFontGlyphsOffset + 18 * index);
  put16(f, at, atlasX);
  put16(f, at + 2, atlasY);
  f[at + 4] = 40;
  f[at + 5] = 90;
  f[at + 6] = 0;
  f[at + 7] = 10;
  put16(f, at + 8, advance);
  put16(f, at + 10, inkLeft);
  put16(f, at + 12, 700);
  put16(f, at + 14, inkRight);
  put16(f, at + 16, -200);
}

// '-' 300 wide (ink 50..250); a..z 500 wide (ink 50..450); alpha 550 (ink
// 40..510); anything else the missing glyph, 600 wide (ink 50..550).
std::vector<u8> makeTestFont() {
  std::vector<u8> f(SdfFontInfoSize, 0);
  put16(f, 0, 984);
  put16(f, 2, -273);
  put16(f, 6, 200);
  put16(f, 8, 14);
  put16(f, 10, 1932);
  f32 twenty = 20.0f;
  memcpy(f.data() + 12, &twenty, 4);
  const u32 ranges[3][2] = {{45, 45}, {97, 122}, {0x3B1, 0x3B1}};
  put16(f, 16, 3);
  put16(f, 18, 28);
  for (i32 r = 0; r < 3; r += 1) {
    put32(f, (size_t)(SdfFontRangesOffset + 8 * r), ranges[r][0]);
    put32(f, (size_t)(SdfFontRangesOffset + 8 * r + 4), ranges[r][1]);
  }
  putGlyph(f, -1, 8, 16, 600, 50, 550);
  putGlyph(f, 0, 0, 1000, 300, 50, 250);
  for (i32 g = 1; g <= 26; g += 1) putGlyph(f, g, 50 * g, 0, 500, 50, 450);
  putGlyph(f, 27, 1500, 100, 550, 40, 510);
  return f;
}

const std::vector<u8>& testFont() {
  static std::vector<u8> font = makeTestFont();
  return font;
}

ByteWriter writerOf(const std::string& text) {
  return ByteWriter{(i64)text.size(), (i64)text.size(), 0, (u8*)text.data()};
}

LineSegment breakAt(const std::string& text, i64 start, i32 leadingTabs, i64 limit) {
  ByteWriter w = writerOf(text);
  return findLineBreak(&w, start, leadingTabs, 3, limit, testFont().data());
}

TEST(SdfFontInfo, GlyphIndicesWalkTheRangesAndMissingCodePointsGetMinusOne) {
  const u8* m = testFont().data();
  EXPECT_EQ(sdfGlyphIndex(m, '-'), 0);
  EXPECT_EQ(sdfGlyphIndex(m, 'a'), 1);
  EXPECT_EQ(sdfGlyphIndex(m, 'z'), 26);
  EXPECT_EQ(sdfGlyphIndex(m, 0x3B1), 27);
  for (i32 c : {0, 32, 46, 96, 123, 0x3B0, 0x3B2, 0x10FFFF, -5}) EXPECT_EQ(sdfGlyphIndex(m, c), -1) << c;
  SdfGlyph missing = readSdfGlyph(m, -1);
  EXPECT_EQ(missing.advance, 600);
  EXPECT_EQ(missing.atlasX, 8);
  SdfFontHeader h = readSdfFontHeader(m);
  EXPECT_EQ(h.ascender, 984);
  EXPECT_EQ(h.descender, -273);
  EXPECT_EQ(h.spaceAdvance, 200);
  EXPECT_EQ(h.unitsPerTexel, 14);
  EXPECT_EQ(h.rangeCount, 3);
}

TEST(SdfFontInfo, UsableOnlyWhenWholeAndItsTablesFit) {
  std::vector<u8> f = testFont();
  EXPECT_TRUE(sdfFontInfoUsable(f.data(), f.size()));
  EXPECT_FALSE(sdfFontInfoUsable(f.data(), f.size() - 1));
  EXPECT_FALSE(sdfFontInfoUsable(nullptr, f.size()));
  std::vector<u8> tooManyRanges = f;
  put16(tooManyRanges, 16, 201);
  EXPECT_FALSE(sdfFontInfoUsable(tooManyRanges.data(), tooManyRanges.size()));
  std::vector<u8> tooManyGlyphs = f;
  put32(tooManyGlyphs, SdfFontRangesOffset + 20, 0x3B1 + 1500);
  EXPECT_FALSE(sdfFontInfoUsable(tooManyGlyphs.data(), tooManyGlyphs.size()));
  std::vector<u8> descending = f;
  put32(descending, SdfFontRangesOffset + 8, 40);
  EXPECT_FALSE(sdfFontInfoUsable(descending.data(), descending.size()));
}

struct BreakCase {
  const char* name;
  std::string text;
  i64 start;
  i32 leadingTabs;
  i64 limit;
  i64 end, width;
  i16 firstInkLeft;
  i32 stopCode;
};

TEST(FindLineBreak, MeasuresBreaksAndStops) {
  const BreakCase cases[] = {
      {"two letters", "ab", 0, 1, NoWidthLimit, 2, 900, 50, -2},
      {"empty", "", 0, 1, NoWidthLimit, 0, 0, 0, -2},
      {"leading spaces count, ink left does not", "  ab", 0, 1, NoWidthLimit, 4, 1350, 0, -2},
      {"trailing spaces do not count", "ab   ", 0, 1, NoWidthLimit, 5, 900, 50, -2},
      {"no-break space is a space", "a\xC2\xA0" "b", 0, 1, NoWidthLimit, 4, 1100, 50, -2},
      {"line feed ends after itself", "ab\ncd", 0, 1, NoWidthLimit, 3, 900, 50, 10},
      {"tab separates columns", "ab\tcd", 0, 1, NoWidthLimit, 3, 900, 50, 9},
      {"next column", "ab\tcd", 3, 0, NoWidthLimit, 5, 900, 50, -2},
      {"empty column between two tabs", "a\t\tb", 2, 0, NoWidthLimit, 3, 0, 0, 9},
      {"leading tab indents by three spaces", "\tab", 0, 1, NoWidthLimit, 3, 1550, 0, -2},
      {"tab in wrapped text is a space", "ab\tcd", 0, 0, 100000, 5, 2100, 50, -2},
      {"carriage return and malformed add nothing", "a\r\xFF" "b", 0, 1, NoWidthLimit, 4, 900, 50, -2},
      {"missing glyph", "a\xE2\x82\xAC" "b", 0, 1, NoWidthLimit, 5, 1500, 50, -2},
      {"alpha", "\xCE\xB1", 0, 1, NoWidthLimit, 2, 470, 40, -2},
      {"cut-off sequence ends the text", "ab\xE2\x82", 0, 1, NoWidthLimit, 4, 900, 50, -3},
      {"break after the space", "abcd efgh", 0, 1, 1950, 5, 1900, 50, 32},
      {"second line", "abcd efgh", 5, 1, 1950, 9, 1900, 50, -2},
      {"hyphen stays on its line", "ab-cd", 0, 1, 1500, 3, 1200, 50, 45},
      {"word cut between characters", "abcdefgh", 0, 1, 1000, 2, 900, 50, -3},
      {"nothing fits", "abc", 0, 1, 300, 0, 0, 50, -4},
      {"only a zero-wide break fits", " abc", 0, 1, 100, 1, 0, 0, -4},
      {"zero-wide break point gives its code to a cut", " abcdef", 0, 1, 1200, 3, 1150, 0, 32},
      {"no-break space is no break point", "ab\xC2\xA0" "cd", 0, 1, 1500, 4, 900, 50, -3},
  };
  for (const BreakCase& c : cases) {
    LineSegment s = breakAt(c.text, c.start, c.leadingTabs, c.limit);
    EXPECT_EQ(s.start, c.start) << c.name;
    EXPECT_EQ(s.end, c.end) << c.name;
    EXPECT_EQ(s.width, c.width) << c.name;
    EXPECT_EQ(s.firstInkLeft, c.firstInkLeft) << c.name;
    EXPECT_EQ(s.stopCode, c.stopCode) << c.name;
    EXPECT_EQ(s.tabMultiplier, 3) << c.name;
  }
}

// A renderer record with a 1000 x 1000 window and the test font.
struct TextFixture : ::testing::Test {
  std::unique_ptr<RendererInterface, void (*)(void*)> ri = zeroedRecord<RendererInterface>();
  DrawRect everything{-100000, 100000, -100000, 100000};
  TextStyle style = makeTextStyle(0xFFFFFFFFu, 1257);
  void SetUp() override {
    ri->windowWidth = ri->windowHeight = 1000;
    ri->halfWindowWidth = ri->halfWindowHeight = 500;
    ri->fontMetrics = testFont().data();
  }
  i32 glyphs() const { return ri->sdfText.glyphCount; }
  // The pen of glyph g, back from its quad's top-left corner.
  DrawPoint pen(i32 g) const {
    const SdfVertex& v = ri->sdfText.vertices[4 * g];
    return DrawPoint{v.x * 500 + 500, v.y * 500 + 500 - 10 * 14};
  }
  TextLayoutResult lines(const std::string& text, Anchor anchor, DrawPoint at, i64 a = 0, i64 b = 0,
                         DrawPoint pointer = {0, 0}) {
    ByteWriter w = writerOf(text);
    TextLayoutResult r;
    drawTextLines(&r, &w, anchor, at, 0.5f, &everything, &style, a, b, pointer, ri->fontMetrics, &ri->sdfText,
                  &ri->uiColoredRect, 500, 500);
    return r;
  }
  TextLayoutResult wrapped(const std::string& text, Anchor anchor, DrawRect box, i64 a = 0, i64 b = 0,
                           DrawPoint pointer = {0, 0}) {
    ByteWriter w = writerOf(text);
    TextLayoutResult r;
    drawWrappedText(&r, &w, anchor, 0.5f, &box, &everything, &style, a, b, pointer, ri->fontMetrics, &ri->sdfText,
                    &ri->uiColoredRect, 500, 500);
    return r;
  }
  // Highlight k as {left, right, bottom, top} in pixels.
  DrawRect highlight(i32 k) const {
    const ColoredRectBatch& b = ri->uiColoredRect;
    const ColoredRectVertex& topLeft = b.vertices[4 * k];
    f32 left = topLeft.x * 500 + 500, top = topLeft.y * 500 + 500;
    return DrawRect{left, left + topLeft.width, top - topLeft.height, top};
  }
};

void expectRectNear(DrawRect got, DrawRect want, const char* what) {
  EXPECT_NEAR(got.left, want.left, 1e-3) << what;
  EXPECT_NEAR(got.right, want.right, 1e-3) << what;
  EXPECT_NEAR(got.bottom, want.bottom, 1e-3) << what;
  EXPECT_NEAR(got.top, want.top, 1e-3) << what;
}

TEST_F(TextFixture, StyleConstructorsAndPointConversion) {
  TextStyle plain = makeTextStyle(0xFF102030u, 20);
  EXPECT_EQ(plain.outlineColor, 0x00FFFFFFu);
  EXPECT_EQ(plain.selectionColor, 0xFFE36400u);
  EXPECT_EQ(plain.outlineWidth, 0.0f);
  EXPECT_EQ(plain.weight, 0.0f);
  TextStyle outlined = makeOutlinedTextStyle(0xFF102030u, 0xFF000000u, 20);
  EXPECT_EQ(outlined.outlineColor, 0xFF000000u);
  EXPECT_FLOAT_EQ(outlined.outlineWidth, 0.03f);
  EXPECT_EQ(outlined.selectionColor, 0xFFE36400u);
  DrawPoint p = toF32Pair(DrawPoint64{1.5, -2.25});
  EXPECT_EQ(p.x, 1.5f);
  EXPECT_EQ(p.y, -2.25f);
}

TEST_F(TextFixture, AnchorsPlaceTheBoundsAndTheFirstBaseline) {
  struct Case {
    Anchor anchor;
    DrawRect bounds;
  };
  // "ab": 900 wide (ink 50 of 'a' to ink 450 of 'b'), one line 1257 high.
  const Case cases[] = {
      {AnchorTopLeft, {100, 1000, 100 - 1257, 100}},
      {AnchorTopCentre, {100 - 450, 100 + 450, 100 - 1257, 100}},
      {AnchorTopRight, {-800, 100, 100 - 1257, 100}},
      {AnchorRightCentre, {-800, 100, 728 - 1257, 728}},
      {AnchorBottomRight, {-800, 100, 100, 100 + 1257}},
      {AnchorBottomCentre, {100 - 450, 100 + 450, 100, 100 + 1257}},
      {AnchorBottomLeft, {100, 1000, 100, 100 + 1257}},
      {AnchorLeftCentre, {100, 1000, 728 - 1257, 728}},
      {AnchorCentre, {100 - 450, 100 + 450, 728 - 1257, 728}},
  };
  for (const Case& c : cases) {
    ri->sdfText.glyphCount = 0;
    TextLayoutResult r = lines("ab", c.anchor, DrawPoint{100, 100});
    expectRectNear(r.bounds, c.bounds, "bounds");
    ASSERT_EQ(glyphs(), 2);
    // The first glyph's ink starts at the bounds' left; its baseline is the
    // ascender below the top.
    EXPECT_NEAR(pen(0).x + 50, c.bounds.left, 1e-3) << c.anchor;
    EXPECT_NEAR(pen(0).y, c.bounds.top - 984, 1e-2) << c.anchor;
    EXPECT_NEAR(pen(1).x, pen(0).x + 500, 1e-3) << c.anchor;
  }
}

TEST_F(TextFixture, LinesAlignInsideTheWidestLine) {
  // Right-aligned: each line ends at the point; centred: integer halves.
  lines("ab\nabcd", AnchorTopRight, DrawPoint{5000, 3000});
  ASSERT_EQ(glyphs(), 6);
  EXPECT_NEAR(pen(1).x + 450, 5000, 1e-3);
  EXPECT_NEAR(pen(5).x + 450, 5000, 1e-3);
  EXPECT_NEAR(pen(2).y, pen(0).y - 1257, 1e-2);
  ri->sdfText.glyphCount = 0;
  lines("ab\nabcd", AnchorCentre, DrawPoint{0, 0});
  // W = 1900, x0 = -950; "ab" at 950 - 450 = 500 from the left edge.
  EXPECT_NEAR(pen(0).x, -950 + 500 - 50, 1e-3);
  EXPECT_NEAR(pen(2).x, -950 - 50, 1e-3);
}

TEST_F(TextFixture, TabColumnsFormBlocksAcrossTheWidestLine) {
  // Two lines of three fields: columns 1400, 900, 900; W = 3200 + 2 x 600
  // separators = 4400, gap (4400 - 3200) / 2 = 600. Column right edges 1400,
  // 2900, 4400; first column left-aligned, the others right-aligned.
  TextLayoutResult r = lines("a\tbb\tc\nbbb\ta\tbb", AnchorTopLeft, DrawPoint{0, 0});
  expectRectNear(r.bounds, DrawRect{0, 4400, -2514, 0}, "bounds");
  ASSERT_EQ(glyphs(), 10);
  const f32 inkStarts[10] = {0, 2000, 2500, 4000, 0, 500, 1000, 2500, 3500, 4000};
  for (i32 g = 0; g < 10; g += 1) EXPECT_NEAR(pen(g).x + 50, inkStarts[g], 1e-3) << g;
  EXPECT_NEAR(pen(4).y, pen(0).y - 1257, 1e-2);
}

TEST_F(TextFixture, ALineWithAnotherColumnCountStartsANewBlock) {
  // Block 1: "a\tb" (two columns, 400 + 400 + 600 = 1400); block 2: "abcdefgh"
  // (3900). W = 3900; block 1's second column ends at W.
  lines("a\tb\nabcdefgh", AnchorTopLeft, DrawPoint{0, 0});
  ASSERT_EQ(glyphs(), 10);
  EXPECT_NEAR(pen(0).x + 50, 0, 1e-3);
  EXPECT_NEAR(pen(1).x + 450, 3900, 1e-3);
}

TEST_F(TextFixture, LeadingTabIndentsInsteadOfOpeningAColumn) {
  TextLayoutResult r = lines("\tab\ncd", AnchorTopLeft, DrawPoint{0, 0});
  ASSERT_EQ(glyphs(), 4);
  EXPECT_NEAR(pen(0).x, 600, 1e-3);
  EXPECT_NEAR(pen(2).x + 50, 0, 1e-3);
  EXPECT_NEAR(r.bounds.right, 1550, 1e-3);
}

TEST_F(TextFixture, MoreThanThirtyFieldsContinueOnANewLine) {
  std::string text;
  for (i32 i = 0; i < 31; i += 1) text += i ? "\ta" : "a";
  TextLayoutResult r = lines(text, AnchorTopLeft, DrawPoint{0, 0});
  EXPECT_EQ(glyphs(), 31);
  EXPECT_NEAR(r.bounds.bottom, -2 * 1257, 1e-2);
  EXPECT_NEAR(pen(30).y, pen(0).y - 1257, 1e-2);
}

TEST_F(TextFixture, SelectionHighlightsTheInkAndCaretSitsBetweenCharacters) {
  // Pens of "abcd" at 0, 500, 1000, 1500 (ink 50 to 450 each).
  TextLayoutResult r = lines("abcd", AnchorTopLeft, DrawPoint{50, 0}, 1, 3);
  ASSERT_EQ(ri->uiColoredRect.vertexCount, 4);
  expectRectNear(highlight(0), DrawRect{550, 1450, -1257, 0}, "highlight");
  EXPECT_NEAR(ri->uiColoredRect.vertices[0].z, 0.5f - 0.000001f, 1e-7);
  EXPECT_FLOAT_EQ(ri->uiColoredRect.vertices[0].fill[2], 0xE3 / 255.0f);
  // The caret at index 3 spans 'c''s ink right (1450) to 'd''s ink left
  // (1550); caret width 50 gives the whole pixels 1475 to 1526.
  expectRectNear(r.caret, DrawRect{1475, 1526, -1257, 0}, "caret");
  ri->uiColoredRect.vertexCount = 0;
  r = lines("abcd", AnchorTopLeft, DrawPoint{50, 0}, 4, 4);
  EXPECT_EQ(ri->uiColoredRect.vertexCount, 0);
  // At the end: from 1 px after 'd''s ink right (1950).
  expectRectNear(r.caret, DrawRect{1951, 2002, -1257, 0}, "end caret");
  r = lines("abcd", AnchorTopLeft, DrawPoint{50, 0}, 0, 0);
  expectRectNear(r.caret, DrawRect{0, 51, -1257, 0}, "start caret");
}

TEST_F(TextFixture, CaretIndexFollowsThePointer) {
  struct Case {
    DrawPoint pointer;
    i64 index;
  };
  // Line 1 "abc\n" baseline -984 (top 0), line 2 "de" baseline -2241.
  const Case cases[] = {
      {{-500, 100}, 0},     // above the text
      {{260, -500}, 1},     // right of the middle of 'a'
      {{240, -500}, 0},     // left of it
      {{5000, -500}, 3},    // right of line 1: its line feed
      {{5000, -1500}, 6},   // right of the last line: the text's length
      {{600, -1500}, 5},    // middle of 'e'
      {{0, -9000}, 6},      // below
  };
  for (const Case& c : cases) {
    TextLayoutResult r = lines("abc\nde", AnchorTopLeft, DrawPoint{50, 0}, 0, 0, c.pointer);
    EXPECT_EQ(r.caretIndex, c.index) << c.pointer.x << ", " << c.pointer.y;
  }
}

TEST_F(TextFixture, DragSelectsFromTheStartToTheCharacterLeftOfThePointer) {
  // Pointer at x 1300, past the middle of 'c' (1250), before that of 'd'.
  TextLayoutResult r =
      lines("abcd efgh", AnchorTopLeft, DrawPoint{50, 0}, 0, SelectionToPointer, DrawPoint{1300, -500});
  EXPECT_EQ(r.caretIndex, 3);
  ASSERT_EQ(ri->uiColoredRect.vertexCount, 4);
  expectRectNear(highlight(0), DrawRect{50, 1450, -1257, 0}, "forward");
  // Backwards: from the pointer's character up to the selection start.
  ri->uiColoredRect.vertexCount = 0;
  ri->uiColoredRect.triangleCount = 0;
  r = lines("abcd efgh", AnchorTopLeft, DrawPoint{50, 0}, 7, SelectionToPointer, DrawPoint{700, -500});
  EXPECT_EQ(r.caretIndex, 1);
  ASSERT_EQ(ri->uiColoredRect.vertexCount, 4);
  // 'b' (550) to 'f' at pen 2700, ink right 3150.
  expectRectNear(highlight(0), DrawRect{550, 3150, -1257, 0}, "backward");
}

TEST_F(TextFixture, SelectionOverTwoLinesDrawsOneHighlightPerLine) {
  lines("ab\ncd", AnchorTopLeft, DrawPoint{50, 0}, 1, 4);
  ASSERT_EQ(ri->uiColoredRect.vertexCount, 8);
  // 'b' and the line feed (one space wide after 'b''s advance), then 'c'.
  expectRectNear(highlight(0), DrawRect{550, 1200, -1257, 0}, "line 1");
  expectRectNear(highlight(1), DrawRect{50, 450, -2514, -1257}, "line 2");
}

TEST_F(TextFixture, CaretAfterAFinalLineFeedStandsOnTheEmptyLastLine) {
  TextLayoutResult r = lines("ab\n", AnchorTopLeft, DrawPoint{50, 0}, 3, 3);
  expectRectNear(r.caret, DrawRect{25, 76, -2514, -1257}, "caret");
  EXPECT_NEAR(r.bounds.bottom, -2514, 1e-2);
  // An empty text has its caret at the first line's start.
  r = lines("", AnchorTopLeft, DrawPoint{100, 0}, 0, 0);
  expectRectNear(r.caret, DrawRect{75, 126, -1257, 0}, "empty");
  expectRectNear(r.bounds, DrawRect{100, 100, -1257, 0}, "empty bounds");
}

TEST_F(TextFixture, CaretWidthAtSizeTwenty) {
  style = makeTextStyle(0xFFFFFFFFu, 20);
  TextLayoutResult r = lines("ab", AnchorTopLeft, DrawPoint{0, 0}, 0, 0);
  // 200 x (20 / 1257) / 4 is about 0.8 px, which rounds to a 1 px wide caret.
  EXPECT_EQ(r.caret.right - r.caret.left, 1.0f);
  EXPECT_NEAR(r.caret.top - r.caret.bottom, 20, 1e-4);
}

TEST_F(TextFixture, OutlineGrowsTheBoundsAndGoesIntoTheVertices) {
  style = makeOutlinedTextStyle(0xFF0000FFu, 0xFF000000u, 1257);
  style.weight = 0.01f;
  TextLayoutResult r = lines("ab", AnchorTopLeft, DrawPoint{0, 0});
  f32 o = 1257 * 0.03f;
  expectRectNear(r.bounds, DrawRect{-o, 900 + o, -1257 - o, o}, "bounds");
  const SdfVertex& v = ri->sdfText.vertices[0];
  EXPECT_NEAR(v.outlineWidth, o, 1e-3);
  EXPECT_NEAR(v.extraThickness, 12.57f, 1e-3);
  EXPECT_NEAR(v.pixelsPerTexel, 14, 1e-4);
  EXPECT_FLOAT_EQ(v.mark[0], 1.0f);
  EXPECT_FLOAT_EQ(v.mark[1], 0.0f);
  EXPECT_FLOAT_EQ(v.outline[3], 1.0f);
  EXPECT_FLOAT_EQ(v.z, 0.5f);
}

TEST_F(TextFixture, GlyphQuadsCarryTheirAtlasCellsAndUnknownCharactersTheMissingGlyph) {
  lines(
      "b\xE2\x82\xAC\xFF"
      "a",
      AnchorBottomLeft, DrawPoint{0, 0});
  // 'b', the missing glyph for the euro sign, the malformed byte skipped, 'a'.
  ASSERT_EQ(glyphs(), 3);
  const SdfVertex* v = ri->sdfText.vertices;
  EXPECT_FLOAT_EQ(v[0].u, 100 / 2048.0f);
  EXPECT_FLOAT_EQ(v[4].u, 8 / 2048.0f);
  EXPECT_FLOAT_EQ(v[4].v, 16 / 2048.0f);
  EXPECT_FLOAT_EQ(v[5].v, (16 + 90) / 2048.0f);
  EXPECT_FLOAT_EQ(v[6].u, (8 + 40) / 2048.0f);
  EXPECT_NEAR(pen(2).x, pen(1).x + 600, 1e-3);
}

TEST_F(TextFixture, GlyphQuadVerticesAndCropping) {
  SdfGlyph g = readSdfGlyph(ri->fontMetrics, 1);  // 'a': 40 x 90 texels at (50, 0), top 10 above the pen
  DrawRect crop{0, 1000, 0, 1000};
  emitGlyphQuad(&ri->sdfText, &g, 0xFFFFFFFFu, 0, 0, 0, DrawPoint{100, 500}, 0.25f, &crop, 2, 500, 500);
  ASSERT_EQ(glyphs(), 1);
  const SdfVertex* v = ri->sdfText.vertices;
  // Top-left, bottom-left, bottom-right, top-right: x 100..180, y 520..340.
  const f32 want[4][4] = {{100, 520, 50, 0}, {100, 340, 50, 90}, {180, 340, 90, 90}, {180, 520, 90, 0}};
  for (i32 k = 0; k < 4; k += 1) {
    EXPECT_NEAR(v[k].x, (want[k][0] - 500) / 500, 1e-6) << k;
    EXPECT_NEAR(v[k].y, (want[k][1] - 500) / 500, 1e-6) << k;
    EXPECT_NEAR(v[k].u, want[k][2] / 2048, 1e-7) << k;
    EXPECT_NEAR(v[k].v, want[k][3] / 2048, 1e-7) << k;
    EXPECT_FLOAT_EQ(v[k].z, 0.25f);
  }
  // Cut at x 120 and y 430: a quarter of the width, half of the height.
  DrawRect cut{120, 1000, 430, 1000};
  emitGlyphQuad(&ri->sdfText, &g, 0xFFFFFFFFu, 0, 0, 0, DrawPoint{100, 500}, 0.25f, &cut, 2, 500, 500);
  ASSERT_EQ(glyphs(), 2);
  const SdfVertex* c = ri->sdfText.vertices + 4;
  EXPECT_NEAR(c[1].x, (120 - 500) / 500.0f, 1e-6);
  EXPECT_NEAR(c[1].y, (430 - 500) / 500.0f, 1e-6);
  EXPECT_NEAR(c[1].u, 60 / 2048.0f, 1e-7);
  EXPECT_NEAR(c[1].v, 45 / 2048.0f, 1e-7);
  EXPECT_NEAR(c[3].u, 90 / 2048.0f, 1e-7);
  // Wholly outside, or only touching: nothing.
  DrawRect away{180, 1000, 0, 1000};
  emitGlyphQuad(&ri->sdfText, &g, 0xFFFFFFFFu, 0, 0, 0, DrawPoint{100, 500}, 0.25f, &away, 2, 500, 500);
  EXPECT_EQ(glyphs(), 2);
}

TEST_F(TextFixture, FullGlyphBatchDrawsNothingMoreAndThePenStops) {
  ri->sdfText.glyphCount = SdfGlyphCapacity - 1;
  TextLayoutResult r = lines("abc", AnchorTopLeft, DrawPoint{50, 0}, 3, 3);
  EXPECT_EQ(glyphs(), SdfGlyphCapacity);
  // 'b' and 'c' did not move the pen: the end caret follows 'a'.
  EXPECT_NEAR(r.caret.left, 501, 1e-3);
  EXPECT_NEAR(r.bounds.right, 1450, 1e-3);  // measured all the same
}

TEST_F(TextFixture, WrapsAfterTheSpaceWhichDoesNotCount) {
  // Each word is 1900 wide; the box just over one word.
  TextLayoutResult r = wrapped("abcd efgh", AnchorTopLeft, DrawRect{0, 1950, -5000, 0});
  ASSERT_EQ(glyphs(), 8);
  EXPECT_NEAR(pen(0).x + 50, 0, 1e-3);
  EXPECT_NEAR(pen(4).x + 50, 0, 1e-3);
  EXPECT_NEAR(pen(4).y, pen(0).y - 1257, 1e-2);
  EXPECT_NEAR(pen(0).y, -984, 1e-2);
  expectRectNear(r.bounds, DrawRect{0, 1900, -2514, 0}, "bounds");
  // Right and centre anchors place each line by its own width.
  ri->sdfText.glyphCount = 0;
  wrapped("abcd ef", AnchorBottomRight, DrawRect{0, 1950, -5000, 0});
  ASSERT_EQ(glyphs(), 6);
  EXPECT_NEAR(pen(3).x + 450, 1950, 1e-3);
  EXPECT_NEAR(pen(5).x + 450, 1950, 1e-3);
  EXPECT_NEAR(pen(4).y - 273, -5000, 1e-2);  // bottom-anchored
  ri->sdfText.glyphCount = 0;
  r = wrapped("abcd ef", AnchorCentre, DrawRect{0, 2000, -3000, 0});
  // W = 1900: left edge 1000 - 950; "ef" (900) at 950 - 450 = 500 from it.
  EXPECT_NEAR(pen(0).x + 50, 50, 1e-3);
  EXPECT_NEAR(pen(4).x + 50, 550, 1e-3);
  expectRectNear(r.bounds, DrawRect{50, 1950, -1500 - 1257, -1500 + 1257}, "centred bounds");
}

TEST_F(TextFixture, WrappedLongWordIsCutAndEndsTheLayout) {
  wrapped("abcdefgh ijk", AnchorTopLeft, DrawRect{0, 1000, -5000, 0});
  EXPECT_EQ(glyphs(), 2);
  ri->sdfText.glyphCount = 0;
  // Too narrow for the first character: nothing drawn.
  TextLayoutResult r = wrapped("abc", AnchorTopLeft, DrawRect{0, 300, -5000, 0});
  EXPECT_EQ(glyphs(), 0);
  EXPECT_NEAR(r.bounds.right - r.bounds.left, 0, 1e-3);
}

TEST_F(TextFixture, WrappedTextShowsOnlyTheLinesThatFit) {
  // The last line that fits ends with "…" (550 wide, a quarter space before
  // it): the reader sees there is more.
  TextLayoutResult r = wrapped("ab\ncd\nef", AnchorTopLeft, DrawRect{0, 5000, -2600, 0});
  EXPECT_EQ(glyphs(), 5);
  expectRectNear(r.bounds, DrawRect{0, 1450, -2514, 0}, "bounds");
  // A box exactly two lines tall holds two lines.
  ri->sdfText.glyphCount = 0;
  style = makeTextStyle(0xFFFFFFFFu, 31.764706f);
  wrapped("ab\ncd\nef", AnchorTopLeft, DrawRect{0, 5000, 100 - 2 * 31.764706f, 100});
  EXPECT_EQ(glyphs(), 5);
}

TEST_F(TextFixture, LargestWrappedSizeKeepsEveryWordWholeAndEveryLineInTheBox) {
  // "abcd" and "efgh" are 1900 wide each, "abcd efgh" on one line 4100; a
  // line is 1257 tall at size 1257.
  struct Case {
    const char* text;
    DrawRect box;
    f32 expected;  // at most size 1257
  } cases[] = {
      {"abcd efgh", {0, 1950, -2600, 0}, 1257},              // two lines fit as they are
      {"abcdefgh", {0, 1950, -9000, 0}, 1950.0f * 1257 / 3900},  // one long word shrinks to the width
      {"abcd efgh", {0, 1950, -1300, 0}, 650},               // two lines shrink to the height
      {"abcd efgh", {0, 5000, -1300, 0}, 1257},              // one line fits
      {"", {0, 10, -10, 0}, 1257},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ByteWriter w = writerOf(text);
    f32 size = largestWrappedTextSize(&w, &c.box, &style, ri->fontMetrics);
    EXPECT_NEAR(size, c.expected, c.expected * 1e-4) << c.text;  // font units round with a 1/16 allowance
    // Drawn at that size the text is whole; a little larger it is not.
    i32 letters = 0;
    for (const char* t = c.text; *t; t += 1) letters += *t != ' ';
    TextStyle at = style;
    for (f32 scale : {1.0f, 1.001f}) {
      if (scale > 1 && c.expected == 1257) continue;
      style.size = size * scale;
      ri->sdfText.glyphCount = 0;
      wrapped(c.text, AnchorTopLeft, c.box);
      if (scale == 1) EXPECT_EQ(glyphs(), letters) << c.text;
      else EXPECT_LT(glyphs(), letters) << c.text;
    }
    style = at;
  }
  // Without metrics nothing can be measured: the size stays.
  std::string word = "abcdefgh";
  ByteWriter w = writerOf(word);
  DrawRect narrow = {0, 10, -10, 0};
  EXPECT_EQ(largestWrappedTextSize(&w, &narrow, &style, nullptr), 1257);
}

TEST_F(TextFixture, WrappedTextIsInsetByItsOutline) {
  style = makeOutlinedTextStyle(0xFFFFFFFFu, 0xFF000000u, 1257);
  f32 o = 1257 * 0.03f;
  TextLayoutResult r = wrapped("ab", AnchorTopLeft, DrawRect{0, 5000, -5000, 0});
  EXPECT_NEAR(pen(0).x + 50, o, 1e-3);
  expectRectNear(r.bounds, DrawRect{0, 900 + 2 * o, -1257 - 2 * o, 0}, "bounds");
}

TEST_F(TextFixture, WithoutMetricsCoreFunctionsSayMinusOneAndWrappersReturnZero) {
  std::string text = "ab";
  ByteWriter w = writerOf(text);
  TextLayoutResult r;
  drawTextLines(&r, &w, AnchorTopLeft, DrawPoint{0, 0}, 0, &everything, &style, 0, 0, DrawPoint{0, 0}, nullptr,
                &ri->sdfText, &ri->uiColoredRect, 500, 500);
  EXPECT_EQ(r.caretIndex, -1);
  EXPECT_EQ(r.bounds.right, 0.0f);
  DrawRect box{0, 100, 0, 100};
  drawWrappedText(&r, &w, AnchorTopLeft, 0, &box, &everything, &style, 0, 0, DrawPoint{0, 0}, nullptr, &ri->sdfText,
                  &ri->uiColoredRect, 500, 500);
  EXPECT_EQ(r.caretIndex, -1);
  String s = makeString("ab");
  layoutStringText(&r, s, AnchorTopLeft, DrawPoint{0, 0}, 0, &everything, &style, 0, 0, DrawPoint{0, 0}, nullptr,
                   &ri->sdfText, &ri->uiColoredRect, 500, 500);
  EXPECT_EQ(r.caretIndex, -1);
  ri->fontMetrics = nullptr;
  drawAlignedText(&r, s, AnchorTopLeft, DrawPoint{0, 0}, 0, &everything, &style, ri.get());
  EXPECT_EQ(r.caretIndex, 0);
  drawTextInRect(&r, s, AnchorTopLeft, &box, &box, 0, &style, 0, 0, DrawPoint{0, 0}, ri.get());
  EXPECT_EQ(r.caretIndex, 0);
  drawWrappedTextInRect(&r, &w, AnchorTopLeft, &box, 0, &style, ri.get());
  EXPECT_EQ(r.caretIndex, 0);
  EXPECT_EQ(glyphs(), 0);
}

TEST_F(TextFixture, WrappersDrawThroughTheRenderer) {
  // Text above the origin: the pointer (0, 0) stands below it.
  String s = makeString("ab cd");
  DrawRect box{0, 5000, 100, 5000};
  TextLayoutResult r;
  drawAlignedText(&r, s, AnchorTopLeft, DrawPoint{0, 3000}, 0.5f, &everything, &style, ri.get());
  EXPECT_EQ(glyphs(), 4);
  drawTextInRectByValue(&r, s, AnchorTopLeft, &box, &everything, 0.5f, &style, ri.get());
  EXPECT_EQ(glyphs(), 8);
  drawAlignedTextStyled(&r, s, AnchorTopLeft, &box, 0.5f, &style, ri.get());
  EXPECT_EQ(glyphs(), 12);
  std::string text = "ab";
  ByteWriter w = writerOf(text);
  drawBuilderTextInRect(&r, &w, AnchorTopLeft, &box, &everything, 0.5f, &style, ri.get());
  drawAlignedTextInRect(&r, &w, AnchorTopLeft, DrawPoint{0, 3000}, 0.5f, &everything, &style, ri.get());
  EXPECT_EQ(glyphs(), 16);
  drawTextInRect(&r, s, AnchorTopLeft, &box, &everything, 0.5f, &style, 0, 5, DrawPoint{0, 0}, ri.get());
  EXPECT_EQ(ri->uiColoredRect.vertexCount, 4);
  EXPECT_EQ(r.caretIndex, 5);
}

// A long wrapped text seen through a narrow crop: the lines far outside it
// are only measured, and what shows is what laying out every line draws
// (a pointer makes the layout place the caret, which walks every line).
TEST_F(TextFixture, ACroppedLongTextDrawsWhatTheWholeLayoutDraws) {
  struct Case {
    const char* name;
    i32 lines;
    Anchor anchor;
    DrawRect box, crop;
  } cases[] = {
      {"band in the middle, from the top", 60, AnchorTopLeft, {0, 300, -1e7f, 1000}, {0, 1000, 400, 600}},
      {"band at the bottom, from the bottom", 60, AnchorBottomLeft, {0, 300, 0, 1e7f}, {0, 1000, 0, 150}},
      {"more lines than the recorded ends", 5000, AnchorBottomLeft, {0, 300, 0, 1e7f}, {0, 1000, 0, 150}},
      {"crop above the text", 60, AnchorTopLeft, {0, 300, -1e7f, 1000}, {0, 1000, 2000, 3000}},
  };
  style.size = 125.7f;  // a tenth of a pixel a font unit
  for (const Case& c : cases) {
    std::string text;
    for (i32 i = 0; i < c.lines; i += 1) text += std::string(1, (char)('a' + i % 26)) + "bc defg hij klmno\n";
    ByteWriter w = writerOf(text);
    auto draw = [&](DrawPoint pointer, TextLayoutResult* r) {
      ri->sdfText.glyphCount = 0;
      drawWrappedText(r, &w, c.anchor, 0.5f, &c.box, &c.crop, &style, 0, 0, pointer, ri->fontMetrics, &ri->sdfText,
                      &ri->uiColoredRect, 500, 500);
      return std::vector<SdfVertex>(ri->sdfText.vertices, ri->sdfText.vertices + 4 * ri->sdfText.glyphCount);
    };
    TextLayoutResult shown, whole;
    std::vector<SdfVertex> cropped = draw(DrawPoint{0, 0}, &shown);
    std::vector<SdfVertex> all = draw(DrawPoint{-100000, -100000}, &whole);
    ASSERT_EQ(cropped.size(), all.size()) << c.name;
    if (!cropped.empty()) {
      EXPECT_EQ(memcmp(cropped.data(), all.data(), cropped.size() * sizeof(SdfVertex)), 0) << c.name;
    }
    EXPECT_EQ(shown.bounds.top, whole.bounds.top) << c.name;
    EXPECT_EQ(shown.bounds.bottom, whole.bounds.bottom) << c.name;
    EXPECT_EQ(shown.bounds.right, whole.bounds.right) << c.name;
    EXPECT_EQ(cropped.empty(), c.crop.bottom > 1000) << c.name;
  }
}

TEST_F(TextFixture, ArbitraryBytesNeitherCrashNorRunAway) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', ' ', '-', '\t', '\n', '\r', (char)0xCE, (char)0xB1, (char)0xE2, (char)0xFF};
  for (i32 round = 0; round < 300; round += 1) {
    std::string text;
    i32 length = (i32)(random() % 40);
    for (i32 i = 0; i < length; i += 1) text += alphabet[random() % sizeof alphabet];
    ri->sdfText.glyphCount = 0;
    ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
    DrawPoint pointer{(f32)(random() % 3000), -(f32)(random() % 3000)};
    Anchor anchor = (Anchor)(round % (AnchorCentre + 1));
    TextLayoutResult r = lines(text, anchor, DrawPoint{0, 0}, random() % 10, SelectionToPointer, pointer);
    EXPECT_GE(r.caretIndex, 0);
    EXPECT_LE(r.caretIndex, (i64)text.size());
    r = wrapped(text, anchor, DrawRect{0, (f32)(random() % 3000), -3000, 0}, random() % 10, random() % 10, pointer);
    EXPECT_LE(r.caretIndex, (i64)text.size());
    EXPECT_LE(glyphs(), 2 * length);
  }
}

}  // namespace

namespace {

TEST(StaleText, ReadableOnItsOwnOutlineAndMarkedByADimmerToneOfTheSameHue) {
  // Bar texts without an outline of their own, and the wind's thin one.
  const TextStyle fresh[] = {makeTextStyle(TextColor, 14), makeTextStyle(TextColor, 40),
                             TextStyle{TextColor, TextOutlineColor, TextSelectionColor, 16, 0.03f, 0}};
  for (const TextStyle& f : fresh) {
    TextStyle s = staleTextStyle(&f);
    EXPECT_GE(contrastRatio(s.color, s.outlineColor), 4.5) << f.size;
    EXPECT_GE(s.size * s.outlineWidth, 1.4f) << f.size;  // a ring the eye sees, not a hairline
    EXPECT_EQ(s.color >> 24, 0xFFu);
    EXPECT_EQ(s.outlineColor >> 24, 0xFFu);
    // The same grey hue as the fresh white, only dimmer: a second cue that
    // does not rely on losing contrast.
    EXPECT_EQ(s.color & 255, (s.color >> 8) & 255);
    EXPECT_EQ(s.color & 255, (s.color >> 16) & 255);
    EXPECT_LT(relativeLuminance(s.color), relativeLuminance(f.color) * 0.75);
    EXPECT_EQ(s.size, f.size);
  }
}

// The backdrop of the bars is translucent: what lies behind a bar text is the
// backdrop blended over whatever the map or the video shows there, from black
// to a white tile or a sunlit frame.
TEST(BackdropText, ReadableOverTheBrightestAndTheDarkestGround) {
  struct Case {
    const char* name;
    u32 color;
    f64 least;
  } cases[] = {
      {"fresh value", TextColor, 4.5},
      {"stale value", StaleValueColor, 4.5},
      // Dimmed on purpose, yet it reads.
      {"command that cannot act", GreyedActionTextColor, 3.0},
  };
  const u32 grounds[] = {0xFFFFFFFFu, MapClearColor, VideoClearColor};
  for (const Case& c : cases) {
    for (u32 ground : grounds) {
      EXPECT_GE(contrastRatio(c.color, blendOver(BackdropColor, ground)), c.least) << c.name << " over " << ground;
    }
  }
  EXPECT_GT(BackdropColor >> 24, 0u);
  EXPECT_LT(BackdropColor >> 24, 0xFFu);  // the map still shows through
  // A disabled label is dimmer than an enabled one at a glance.
  EXPECT_GE(contrastRatio(TextColor, GreyedActionTextColor), 1.5);
}

}  // namespace
