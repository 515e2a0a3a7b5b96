#pragma once
// All text is drawn from one signed-distance-field font: an atlas image of
// glyph distance fields (image asset 0) and a metrics file that maps code
// points to glyph records. Layout runs in integer font units and is scaled to
// pixels only when glyph quads are emitted, so measuring, line breaking,
// columns, wrapping, selection and caret placement do not depend on the size.
// Every call lays out and emits anew; nothing is kept between frames.
//
// Positions and rectangles are window pixels, origin bottom left; an Anchor
// places the text at its point or in its box.
#include "Foundation/ByteWriter.h"
#include "Foundation/String.h"
#include "SourceCommon/Renderer/Renderer.h"

// Colours are RGBA, red in the low byte; outline width and weight are
// fractions of the size.
struct TextStyle {
  u32 color;
  u32 outlineColor;
  u32 selectionColor;  // fill of selection highlights
  f32 size;            // pixels from the descender line to the ascender line
  f32 outlineWidth;
  f32 weight;  // extra stroke thickness
};
static_assert(sizeof(TextStyle) == 24);

TextStyle makeTextStyle(u32 color, f32 size);
TextStyle makeOutlinedTextStyle(u32 color, u32 outlineColor, f32 size);
// A value too old to trust, drawn from its fresh style: a dimmer tone of the
// same hue, outlined so that it stays readable on whatever lies behind.
TextStyle staleTextStyle(const TextStyle* fresh);
DrawPoint toF32Pair(DrawPoint64 point);

// ---- The metrics file "font_sdf_info.bin" (little-endian) -------------------------
enum : i32 {
  SdfAtlasSize = 2048,
  SdfFontRangeCapacity = 200,
  SdfFontGlyphCapacity = 1500,
  SdfFontRangesOffset = 20,
  SdfFontMissingGlyphOffset = 1620,
  SdfFontGlyphsOffset = 1638,
  SdfFontInfoSize = 28640,
  SdfOnEdgeValue = 140,    // atlas value on the glyph's edge
  SdfFalloffTexels = 7,    // texels outside the edge where the value reaches 0
};

struct SdfFontHeader {
  i16 ascender;    // font units above the baseline
  i16 descender;   // negative below the baseline
  i16 spaceAdvance;
  u16 unitsPerTexel;
  u16 rangeCount;
  u16 glyphCount;
};

// 18 bytes in the file.
struct SdfGlyph {
  u16 atlasX, atlasY;     // the cell's left column and first row, texels
  u8 cellWidth, cellHeight;
  i8 cellLeft;            // texels from the cell's left edge to the pen
  i8 cellTop;             // texels from the baseline up to the cell's top
  i16 advance;            // font units
  u16 inkLeft;            // x of the leftmost ink from the pen, font units
  i16 inkTop;
  i16 inkRight;           // x of the rightmost ink from the pen
  i16 inkBottom;
};
static_assert(sizeof(SdfGlyph) == 18);

// True when the bytes can be laid out with: large enough, and ranges and
// glyph counts within the file's tables.
bool sdfFontInfoUsable(const u8* data, u64 size);
SdfFontHeader readSdfFontHeader(const u8* fontMetrics);
// -1 when the font has no glyph for the code point.
i32 sdfGlyphIndex(const u8* fontMetrics, i32 codePoint);
// Index -1 reads the missing-glyph record.
SdfGlyph readSdfGlyph(const u8* fontMetrics, i32 index);

// ---- Layout records ------------------------------------------------------------------
enum : i32 {
  TextColumnCapacity = 30,
  TextStopTab = 9,
  TextStopLineFeed = 10,
  TextStopSpace = 32,
  TextStopHyphen = 45,
  TextStopEnd = -2,       // end of text
  TextStopCut = -3,       // a word cut between characters (or a cut-off UTF-8 sequence)
  TextStopNothingFits = -4,
};
// Selection end that stands for the caret index under the pointer (a drag).
enum : i64 { SelectionToPointer = -12345678 };
constexpr i64 NoWidthLimit = INT64_MAX;

struct LineSegment {
  i64 start;  // byte index
  i64 end;    // after the segment, including a terminating tab or line feed
  i64 width;  // font units
  i16 firstInkLeft;  // 0 when the segment starts with a space or tab
  i16 tabMultiplier;
  i32 stopCode;  // 9, 10, 32, 45 or one of the negative codes above
};

// Shared by one layout call and all its lines.
struct TextCaretState {
  f32 highlightBaseline;  // +infinity while no highlight is open
  f32 highlightLeft, highlightRight, highlightTop, highlightBottom;
  f32 caretLeft, caretRight, caretTop, caretBottom;
  i64 caretIndex;  // byte index under the pointer; starts at the text's length
};

struct TextLayoutResult {
  i64 caretIndex;  // -1 when the font metrics are not loaded
  DrawRect caret;  // whole pixels
  DrawRect bounds; // the laid-out text grown by the outline on every side
};
static_assert(sizeof(TextLayoutResult) == 40);

// ---- Core functions ------------------------------------------------------------------
// text: the written bytes of the writer are UTF-8. widthLimit in font units,
// NoWidthLimit for none.
LineSegment findLineBreak(const ByteWriter* text, i64 start, i32 leadingTabs, i16 tabMultiplier, i64 widthLimit,
                          const u8* fontMetrics);

void emitGlyphQuad(SdfBatch* batch, const SdfGlyph* glyph, u32 color, u32 outlineColor, f32 outlinePixels,
                   f32 weightPixels, DrawPoint pen, f32 depth, const DrawRect* crop, f32 texelScale, f32 halfWidth,
                   f32 halfHeight);

// One segment [start, end) with its baseline at pen.y. uiColoredRect may be
// null when nothing is selected.
void drawTextLine(const ByteWriter* text, i64 start, i64 end, DrawPoint pen, f32 depth, const DrawRect* crop,
                  const TextStyle* style, i16 tabMultiplier, i64 selectionStart, i64 selectionEnd, DrawPoint pointer,
                  TextCaretState* caret, const u8* fontMetrics, SdfBatch* sdfText, ColoredRectBatch* uiColoredRect,
                  f32 halfWidth, f32 halfHeight);

// Lines (ending at line feeds) and tab-separated columns, no wrapping, placed
// at the point by the anchor. Selection start equal to end and pointer (0, 0)
// draw plain text. Returns result.
TextLayoutResult* drawTextLines(TextLayoutResult* result, const ByteWriter* text, Anchor anchor, DrawPoint point,
                                f32 depth, const DrawRect* crop, const TextStyle* style, i64 selectionStart,
                                i64 selectionEnd, DrawPoint pointer, const u8* fontMetrics, SdfBatch* sdfText,
                                ColoredRectBatch* uiColoredRect, f32 halfWidth, f32 halfHeight);

// Wrapped into the box, placed in it by the anchor; lines that do not fit
// the box's height are not drawn.
TextLayoutResult* drawWrappedText(TextLayoutResult* result, const ByteWriter* text, Anchor anchor, f32 depth,
                                  const DrawRect* box, const DrawRect* crop, const TextStyle* style, i64 selectionStart,
                                  i64 selectionEnd, DrawPoint pointer, const u8* fontMetrics, SdfBatch* sdfText,
                                  ColoredRectBatch* uiColoredRect, f32 halfWidth, f32 halfHeight);

// The width in pixels of a text's first line at the style's size, as
// drawTextLines lays it out (its outline left out); 0 while the metrics are
// not loaded.
f32 textLineWidth(const String& text, const TextStyle* style, const u8* fontMetrics);
// The widest the text's first line can be with any digits in its digits'
// places (the font's digits differ in width): for a column that must hold
// every number of a shape.
f32 textLineWidthAnyDigits(const String& text, const TextStyle* style, const u8* fontMetrics);

// The width and height drawTextLines gives the text, without drawing it;
// zero while the metrics are not loaded.
DrawPoint measureTextLines(const ByteWriter* text, const TextStyle* style, const u8* fontMetrics);

// How many lines drawWrappedText makes of the text in a box of that width;
// 0 for an empty text or while the metrics are not loaded.
i64 countWrappedTextLines(const ByteWriter* text, f32 width, const TextStyle* style, const u8* fontMetrics);

// The largest size, up to the style's, at which drawWrappedText fits the
// whole text into the box: no word cut, no line beyond the box's height.
// The style's size while the metrics are not loaded.
f32 largestWrappedTextSize(const ByteWriter* text, const DrawRect* box, const TextStyle* style,
                           const u8* fontMetrics);

// The size a label is drawn at in its box: the largest that holds it whole,
// but not under two thirds of the style's; below that it keeps two thirds
// and is shortened with "…", so that no word is ever cut.
f32 fittedLabelSize(const String& text, const DrawRect* box, const TextStyle* style, const u8* fontMetrics);

// ---- Wrappers ------------------------------------------------------------------------
// All but layoutStringText take the metrics, batches and half sizes from the
// renderer and, while the metrics are not loaded, draw nothing and return an
// all-zero result.
TextLayoutResult* layoutStringText(TextLayoutResult* result, const String& text, Anchor anchor, DrawPoint point,
                                   f32 depth, const DrawRect* crop, const TextStyle* style, i64 selectionStart,
                                   i64 selectionEnd, DrawPoint pointer, const u8* fontMetrics, SdfBatch* sdfText,
                                   ColoredRectBatch* uiColoredRect, f32 halfWidth, f32 halfHeight);
TextLayoutResult* drawAlignedText(TextLayoutResult* result, const String& text, Anchor anchor, DrawPoint point,
                                  f32 depth, const DrawRect* crop, const TextStyle* style, RendererInterface* renderer);
TextLayoutResult* drawAlignedTextInRect(TextLayoutResult* result, const ByteWriter* text, Anchor anchor,
                                        DrawPoint point, f32 depth, const DrawRect* crop, const TextStyle* style,
                                        RendererInterface* renderer);
TextLayoutResult* drawTextInRect(TextLayoutResult* result, const String& text, Anchor anchor, const DrawRect* rect,
                                 const DrawRect* crop, f32 depth, const TextStyle* style, i64 selectionStart,
                                 i64 selectionEnd, DrawPoint pointer, RendererInterface* renderer);
TextLayoutResult* drawTextInRectByValue(TextLayoutResult* result, String text, Anchor anchor, const DrawRect* rect,
                                        const DrawRect* crop, f32 depth, const TextStyle* style,
                                        RendererInterface* renderer);
// The rectangle is also the crop rectangle.
TextLayoutResult* drawAlignedTextStyled(TextLayoutResult* result, const String& text, Anchor anchor,
                                        const DrawRect* rect, f32 depth, const TextStyle* style,
                                        RendererInterface* renderer);
TextLayoutResult* drawBuilderTextInRect(TextLayoutResult* result, const ByteWriter* text, Anchor anchor,
                                        const DrawRect* rect, const DrawRect* crop, f32 depth, const TextStyle* style,
                                        RendererInterface* renderer);
// The rectangle is also the crop rectangle.
TextLayoutResult* drawWrappedTextInRect(TextLayoutResult* result, const ByteWriter* text, Anchor anchor,
                                        const DrawRect* rect, f32 depth, const TextStyle* style,
                                        RendererInterface* renderer);

// Developer aid: an "o" rendered on the CPU from the atlas into a 64 x 64
// RGBA bitmap (rows of 256 bytes, top row first). Leaves the bitmap alone
// until the metrics and the atlas are loaded.
void renderGlyphPreview(u8* bitmap, RendererInterface* renderer);
