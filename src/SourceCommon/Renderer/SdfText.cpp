/*
 * Turns UTF-8 text into signed-distance glyph quads, selection rectangles and a caret, measured
 * with a binary font metrics table. Line breaking works first, in whole font units, and gives
 * segments with a width and a stop code; the layout routines then place the segments by an anchor
 * and scale them to pixels, and the segment drawer appends quads to a glyph sink. One layout puts
 * tabbed lines at a point in aligned columns; the other wraps into a box and may end the text with
 * an ellipsis. Caret, pointer hit and open highlight live in one state record carried from segment
 * to segment, so segments have to be drawn in text order between its set-up and the finishing
 * step. The outer functions feed the renderer's batches and, when a log is kept, record what was
 * drawn.
 */
#include "SourceCommon/Renderer/SdfText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Foundation/ByteReader.h"
#include "Foundation/Rasteriser.h"
#include "Foundation/Utf8.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"

// The last two fields are the outline width and the weight, both shares of the size; zero for both
// gives plain glyphs.
TextStyle makeTextStyle(u32 color, f32 size) {
  return TextStyle{color, NoOutlineColor, TextSelectionColor, size, 0, 0};
}

// The stale outline's width, a share of the size: two pixels at 20.
static const f32 StaleOutlineWidth = 0.1f;

// Keeps the size, weight and selection colour of the fresh style. The outline is only ever raised:
// a style with 0.03 goes to 0.1, while one with 0.15 keeps its own.
TextStyle staleTextStyle(const TextStyle* fresh) {
  TextStyle s = *fresh;
  s.color = StaleValueColor;
  s.outlineColor = StaleValueOutlineColor;
  if (s.outlineWidth < StaleOutlineWidth) s.outlineWidth = StaleOutlineWidth;
  return s;
}

// The outline is 3% of the size, so 0.6 pixels at size 20, and grows and shrinks with the text.
TextStyle makeOutlinedTextStyle(u32 color, u32 outlineColor, f32 size) {
  return TextStyle{color, outlineColor, TextSelectionColor, size, 0.03f, 0};
}

DrawPoint toF32Pair(DrawPoint64 point) { return DrawPoint{(f32)point.x, (f32)point.y}; }

// ---- Metrics file ---------------------------------------------------------------------
SdfFontHeader readSdfFontHeader(const u8* m) {
  // findLineBreak reads the space advance at byte 6 and sdfGlyphIndex the range count at byte 16
  // straight from the table, so a change of these offsets has to be made there too.
  return SdfFontHeader{loadI16Le(m),     loadI16Le(m + 2),  loadI16Le(m + 6),
                       loadU16Le(m + 8), loadU16Le(m + 16), loadU16Le(m + 18)};
}

// Checks what the later reads and divisions rely on. The size is tested before the header is read,
// the line height has to be positive because sizes are divided by it, and the ranges have to be
// ascending and disjoint because sdfGlyphIndex stops at the first range that begins past its code
// point.
bool sdfFontInfoUsable(const u8* data, u64 size) {
  if (!data || size < (u64)SdfFontInfoSize) return false;
  SdfFontHeader h = readSdfFontHeader(data);
  if (h.rangeCount > SdfFontRangeCapacity || h.ascender <= h.descender || h.unitsPerTexel == 0) return false;
  u64 glyphs = 0;
  // Starting at -1 in a signed 64-bit value lets the first range begin at code point 0.
  i64 previousLast = -1;
  for (u32 i = 0; i < h.rangeCount; i += 1) {
    u32 first = loadU32Le(data + SdfFontRangesOffset + 8 * i), last = loadU32Le(data + SdfFontRangesOffset + 8 * i + 4);
    if ((i64)first <= previousLast || last < first || last > 0x7FFFFFFFu) return false;
    // Both ends count, so 32 to 126 adds 95 glyphs. The sum is 64-bit so that very wide ranges
    // cannot wrap around and pass the capacity test below.
    glyphs += (u64)last - first + 1;
    previousLast = last;
  }
  return glyphs <= (u64)SdfFontGlyphCapacity;
}

// Glyph records follow the order of the ranges, so an index is the number of code points in the
// earlier ranges plus the offset into the matching one. With ranges 32 to 126 and 160 to 255, code
// point 161 gives 95 + 1 = 96. A code point outside the ranges gives -1.
i32 sdfGlyphIndex(const u8* m, i32 codePoint) {
  if (codePoint < 0) return -1;
  u32 c = (u32)codePoint;
  u32 rangeCount = loadU16Le(m + 16);
  u32 count = 0;
  const u8* range = m + SdfFontRangesOffset;
  for (u32 i = 0; i < rangeCount; i += 1, range += 8) {
    u32 first = loadU32Le(range);
    if (c < first) return -1;
    u32 last = loadU32Le(range + 4);
    if (c <= last) {
      u32 index = count + (c - first);
      return index < (u32)SdfFontGlyphCapacity ? (i32)index : -1;
    }
    count += last - first + 1;
  }
  return -1;
}

// The file is little-endian like every machine the renderer runs on.
SdfGlyph readSdfGlyph(const u8* m, i32 index) {
  // Records lie 18 bytes apart in the table and are copied out with memcpy, so they need no
  // alignment.
  SdfGlyph g;
  memcpy(&g, m + SdfFontGlyphsOffset + 18 * (i64)index, sizeof g);
  return g;
}

static SdfGlyph glyphFor(const u8* m, i32 codePoint) { return readSdfGlyph(m, sdfGlyphIndex(m, codePoint)); }

// Most text is ASCII; the shared decoder takes the rest.
static inline i32 nextCodePoint(const u8* bytes, i64 length, i64* cursor) {
  // A byte below 0x80 is its own code point and moves the cursor by one. At the end of the text
  // the test fails too, and the decoder then supplies the end code that the callers look for.
  if (*cursor < length && bytes[*cursor] < 0x80) return bytes[(*cursor)++];
  return decodeNextCodePoint(bytes, length, cursor);
}

// ---- Line breaking ----------------------------------------------------------------------
LineSegment findLineBreak(const ByteWriter* text, i64 start, i32 leadingTabs, i16 tabMultiplier, i64 widthLimit,
                          const u8* m) {
  // Walks characters until a line end, a column tab or the width limit. w reaches to the right ink
  // edge of the last glyph, and pending holds the blank room after it, which is added only once
  // another glyph follows; trailing spaces therefore never count. With glyph ink from 1 to 9,
  // advance 10 and space 5, "a b" gives 8 after the a, then 8 + 1 + 5 + 9 = 23.
  LineSegment segment = {start, start, 0, 0, tabMultiplier, TextStopEnd};
  const u8* bytes = text->buffer;
  i64 length = text->position;
  i64 space = loadI16Le(m + 6);
  bool limited = widthLimit != NoWidthLimit;
  bool leading = leadingTabs != 0;
  bool first = true;
  i64 w = 0, pending = 0;
  i64 fitEnd = start, fitWidth = 0;
  bool haveBreak = false;
  i64 breakEnd = 0, breakWidth = 0;
  i32 breakCode = 0;
  i64 cursor = start;
  for (;;) {
    i32 c = nextCodePoint(bytes, length, &cursor);
    // Codes below CodePointMalformed mean the end of the text. After a newline the cursor is
    // already past it, so the next line starts at segment.end without skipping anything.
    if (c < CodePointMalformed || c == 10) {
      segment.end = cursor;
      segment.width = w;
      segment.stopCode = c;
      return segment;
    }
    // Tabs before any other character indent the line. A later one ends the column in unlimited
    // text, with the segment including the tab, and counts as a single space in wrapped text.
    if (c == 9) {
      if (!leading) {
        if (!limited) {
          segment.end = cursor;
          segment.width = w;
          segment.stopCode = TextStopTab;
          return segment;
        }
        c = 32;  // wrapped text has no columns
      }
    } else {
      leading = false;
    }
    if (c == 9) {
      pending += space * tabMultiplier;
      // Once a line starts with a blank or a tab, the first glyph's left bearing is no longer
      // trimmed, so the indent keeps its full width.
      first = false;
    } else if (c == 32 || c == 160) {
      pending += space;
      // Malformed bytes and carriage returns add no width here.
      first = false;
    } else if (c != CodePointMalformed && c != 13) {
      SdfGlyph g = glyphFor(m, c);
      if (first) {
        // Takes off the blank left of the first glyph, so that the width starts at the ink.
        // Callers subtract firstInkLeft from the pen to match, which puts the ink on the edge of
        // the column or box.
        w -= g.inkLeft;
        segment.firstInkLeft = (i16)g.inkLeft;
        first = false;
      }
      w += pending + g.inkRight;
      pending = g.advance - g.inkRight;
    }
    if (w > widthLimit) break;
    // Reached only while the text still fits, so fitEnd and fitWidth describe the longest prefix
    // within the limit, which is where a word without a break gets cut.
    fitEnd = cursor;
    fitWidth = w;
    // A line may break after a space or a hyphen (45), and that character stays on the line. With
    // glyphs 10 wide, spaces 5 and a limit of 30, "ab cd" reaches 20 at the space and 35 at the c,
    // so the line ends behind the space with width 20.
    if (c == 32 || c == 45) {
      haveBreak = true;
      breakEnd = cursor;
      breakWidth = w;
      breakCode = c;
    }
  }
  // A break behind leading blanks alone has width 0 and is passed over, since taking it would give
  // an empty line; the word is then cut at the last character that fits.
  if (haveBreak && breakWidth > 0) {
    segment.end = breakEnd;
    segment.width = breakWidth;
    segment.stopCode = breakCode;
  } else {
    segment.end = fitEnd;
    segment.width = fitWidth;
    segment.stopCode = haveBreak ? breakCode : TextStopCut;
    // No inked width fits, which callers tell apart from a cut word.
    if (fitWidth <= 0) segment.stopCode = TextStopNothingFits;
  }
  return segment;
}

// ---- Glyph quads ----------------------------------------------------------------------------
// Where glyphs go: the frame's batch, or a small private one.
struct GlyphSink {
  // Holds four vertices a glyph, so the array needs 4 * capacity entries. The count is a pointer
  // so that copies of a sink go on counting in the same batch.
  SdfVertex* vertices;
  i32* count;
  i32 capacity;
};

static GlyphSink sinkOf(SdfBatch* batch) { return GlyphSink{batch->vertices, &batch->glyphCount, SdfGlyphCapacity}; }

// Everything one layout call needs per glyph, computed once.
struct TextPaint {
  // Advances and offsets stay whole font units and are multiplied by scale only when a position is
  // made, so rounding does not build up along a line. Metrics and bytes are borrowed for the
  // length of the layout call.
  const u8* metrics;
  const u8* bytes;
  i64 length;
  i32 ascender, descender, space;
  f32 scale;        // pixels per font unit
  f32 texelScale;   // pixels per atlas texel
  f32 caretWidth;
  f32 depth;
  DrawRect crop;
  u32 selectionColor;
  f32 halfWidth, halfHeight;
  SdfVertex proto;  // colours, outline, weight and depth; position and texture per corner
  GlyphSink sink;
  ColoredRectBatch* highlights;
};

// Appends one glyph's quad with its pen at (x, y) on the baseline; t is pixels per atlas texel.
// The quad is cut to the crop here on the CPU, so no scissor is needed. A full sink and an empty
// cell add nothing.
static void emitGlyph(GlyphSink* sink, const SdfGlyph& g, const SdfVertex& proto, f32 x, f32 y, const DrawRect& crop,
                      f32 t, f32 halfWidth, f32 halfHeight) {
  if (*sink->count >= sink->capacity || g.cellWidth == 0 || g.cellHeight == 0) return;
  f32 left0 = x - (f32)g.cellLeft * t;
  f32 right0 = left0 + (f32)g.cellWidth * t;
  f32 top0 = y + (f32)g.cellTop * t;
  f32 bottom0 = top0 - (f32)g.cellHeight * t;
  // A glyph that merely touches the crop's edge is dropped as well, which leaves a positive width
  // and height for the divisions below.
  if (right0 <= crop.left || left0 >= crop.right || top0 <= crop.bottom || bottom0 >= crop.top) return;
  const f32 perTexel = 1.0f / (f32)SdfAtlasSize;
  f32 u0 = (f32)g.atlasX * perTexel, u1 = (f32)(g.atlasX + g.cellWidth) * perTexel;
  f32 v0 = (f32)g.atlasY * perTexel, v1 = (f32)(g.atlasY + g.cellHeight) * perTexel;
  f32 left = left0, right = right0, top = top0, bottom = bottom0;
  f32 du = u1 - u0, dv = v1 - v0;
  // Each cut edge moves its texture coordinate by the same share of the uncut glyph. A glyph from
  // 90 to 110 with the crop at 95 loses 5 of 20 pixels, so u0 moves by a quarter of du. The uncut
  // edges are kept apart so that cuts on opposite sides do not disturb each other.
  if (left0 < crop.left) {
    left = crop.left;
    u0 += (crop.left - left0) / (right0 - left0) * du;
  }
  if (right0 > crop.right) {
    right = crop.right;
    u1 -= (right0 - crop.right) / (right0 - left0) * du;
  }
  if (top0 > crop.top) {
    top = crop.top;
    v0 += (top0 - crop.top) / (top0 - bottom0) * dv;
  }
  if (bottom0 < crop.bottom) {
    bottom = crop.bottom;
    v1 -= (crop.bottom - bottom0) / (top0 - bottom0) * dv;
  }
  // Window pixels to clip space: 0 becomes -1 and the full window width, twice halfWidth, becomes
  // 1.
  f32 cl = (left - halfWidth) / halfWidth, cr = (right - halfWidth) / halfWidth;
  f32 ct = (top - halfHeight) / halfHeight, cb = (bottom - halfHeight) / halfHeight;
  SdfVertex* v = sink->vertices + 4 * (i64)*sink->count;
  // The corners go top left, bottom left, bottom right, top right. The batch's index array is not
  // written here, so it depends on this order staying as it is.
  v[0] = proto, v[0].x = cl, v[0].y = ct, v[0].u = u0, v[0].v = v0;
  v[1] = proto, v[1].x = cl, v[1].y = cb, v[1].u = u0, v[1].v = v1;
  v[2] = proto, v[2].x = cr, v[2].y = cb, v[2].u = u1, v[2].v = v1;
  v[3] = proto, v[3].x = cr, v[3].y = ct, v[3].u = u1, v[3].v = v0;
  *sink->count += 1;
}

// Draws one glyph outside any text layout. Outline and weight are given in pixels here, not as
// shares of a size as in TextStyle, and the caller works out the texel scale.
void emitGlyphQuad(SdfBatch* batch, const SdfGlyph* glyph, u32 color, u32 outlineColor, f32 outlinePixels,
                   f32 weightPixels, DrawPoint pen, f32 depth, const DrawRect* crop, f32 texelScale, f32 halfWidth,
                   f32 halfHeight) {
  SdfVertex proto = makeSdfVertex(0, 0, depth, color, outlineColor, outlinePixels, weightPixels, 0, 0, texelScale);
  GlyphSink sink = sinkOf(batch);
  emitGlyph(&sink, *glyph, proto, pen.x, pen.y, *crop, texelScale, halfWidth, halfHeight);
}

// Fills in what the layouts share. False means there are no font metrics; p is then left unset and
// the caller must not draw with it.
static bool makePaint(TextPaint* p, const ByteWriter* text, const u8* m, f32 depth, const DrawRect* crop,
                      const TextStyle* style, GlyphSink sink, ColoredRectBatch* highlights, f32 halfWidth,
                      f32 halfHeight) {
  if (!m) return false;
  SdfFontHeader h = readSdfFontHeader(m);
  p->metrics = m;
  p->bytes = text->buffer;
  p->length = text->position;
  p->ascender = h.ascender;
  p->descender = h.descender;
  p->space = h.spaceAdvance;
  // A style's size is the height from descender to ascender. With 1500 and -500 font units, size
  // 20 gives 0.01 pixels a unit, and 40 units a texel then give 0.4 pixels a texel.
  p->scale = style->size / (f32)(h.ascender - h.descender);
  p->texelScale = (f32)h.unitsPerTexel * p->scale;
  p->caretWidth = (f32)h.spaceAdvance * p->scale / 4;
  p->depth = depth;
  p->crop = *crop;
  p->selectionColor = style->selectionColor;
  p->halfWidth = halfWidth;
  p->halfHeight = halfHeight;
  p->proto = makeSdfVertex(0, 0, depth, style->color, style->outlineColor, style->size * style->outlineWidth,
                           style->size * style->weight, 0, 0, p->texelScale);
  p->sink = sink;
  p->highlights = highlights;
  return true;
}

// ---- One segment ----------------------------------------------------------------------------
static void drawHighlight(const TextPaint* p, const TextCaretState* c) {
  // Without a rectangle batch the selection is still tracked but not drawn.
  if (!p->highlights) return;
  DrawRect rect = {c->highlightLeft, c->highlightRight, c->highlightBottom, c->highlightTop};
  // The small offset keeps the rectangle from sharing the exact depth of the glyphs above it in
  // the text.
  drawColoredRect(rect, p->depth - 0.000001f, p->crop, 0, 0, p->selectionColor, p->selectionColor, p->highlights,
                  p->halfWidth, p->halfHeight);
}

// Draws the bytes from start to end and, in the same pass, finds the character under the pointer,
// extends the selection highlight and places the caret. What it learns stays in c for the next
// segment, so c has to come from initCaretState and the segments in text order.
static void drawSegment(const TextPaint* p, i64 start, i64 end, DrawPoint pen, i16 tabMultiplier, i64 selectionStart,
                        i64 selectionEnd, DrawPoint pointer, TextCaretState* c) {
  f32 s = p->scale;
  f32 lineTop = pen.y + (f32)p->ascender * s, lineBottom = pen.y + (f32)p->descender * s;
  bool dragging = selectionEnd == SelectionToPointer;
  // An empty segment, such as the line behind a final newline, has no character to hang the caret
  // on, so the caret goes to the pen itself.
  if (start == end) {
    i64 b = dragging ? c->caretIndex : selectionEnd;
    if (start == selectionStart || start == b) {
      c->caretLeft = c->caretRight = pen.x;
      c->caretTop = lineTop;
      c->caretBottom = lineBottom;
    }
    return;
  }
  // A pointer above this line, and not caught by an earlier one, takes the line's first character.
  // This also settles a click to the right of a wrapped line: no character there matches, and the
  // next line then supplies its first index.
  bool pointerAbove = pointer.y > lineTop;
  bool pointerWithin = pointer.y >= lineBottom && pointer.y <= lineTop;
  i64 a = 0;  // pen advance in font units
  bool onlyTabs = true;
  f32 previousRight = pen.x;
  i64 cursor = start;
  while (cursor < end) {
    i64 index = cursor;
    i32 code = nextCodePoint(p->bytes, p->length, &cursor);
    if (code < CodePointMalformed) break;
    f32 x = pen.x + (f32)a * s;
    f32 left = x, right = x;
    if (code == 9) {
      // Leading tabs take the same width as in findLineBreak. Any later tab is the one that closed
      // the column, and moves the pen by one space only.
      a += onlyTabs ? (i64)p->space * tabMultiplier : p->space;
      right = pen.x + (f32)a * s;
    } else if (code == 10 || code == 13 || code == 32 || code == 160) {
      a += p->space;
      right = pen.x + (f32)a * s;
      onlyTabs = false;
    } else {
      onlyTabs = false;
      // With a full sink the glyph is not looked up and the pen does not advance. Measuring with
      // an empty sink can rely on this, since the reported bounds come from findLineBreak's widths
      // and not from this loop.
      if (code != CodePointMalformed && *p->sink.count < p->sink.capacity) {
        SdfGlyph g = glyphFor(p->metrics, code);
        GlyphSink sink = p->sink;
        emitGlyph(&sink, g, p->proto, x, pen.y, p->crop, p->texelScale, p->halfWidth, p->halfHeight);
        left = x + (f32)g.inkLeft * s;
        right = x + (f32)g.inkRight * s;
        a += g.advance;
      }
    }
    // The pointer falls before a character when it is left of its middle: for one from 10 to 20, x
    // = 14 gives this index and x = 16 the next. A line's newline takes whatever lies to its
    // right, so the caret stays on that line.
    if (pointerAbove || (pointerWithin && (pointer.x < (left + right) * 0.5f || code == 10 || code == 13))) {
      // Later characters match too, so only the smallest index is kept.
      if (index < c->caretIndex) c->caretIndex = index;
    }
    // While dragging, the other end is the hit found so far, which starts as the text's length.
    // The ends are then put in order, so dragging backwards works: from 5 to a pointer on
    // character 2, the loop reaches index 2, takes it as low and highlights 2 to 4.
    i64 b = dragging ? c->caretIndex : selectionEnd;
    i64 low = selectionStart < b ? selectionStart : b;
    i64 high = selectionStart < b ? b : selectionStart;
    if (index >= low && index < high) {
      // There is one rectangle a baseline, so columns of one line share it. A new baseline draws
      // the open rectangle first; the last one is left to finishResult.
      if (c->highlightBaseline != pen.y) {
        if (c->highlightBaseline != INFINITY) drawHighlight(p, c);
        c->highlightBaseline = pen.y;
        c->highlightLeft = left;
        c->highlightTop = lineTop;
        c->highlightBottom = lineBottom;
      }
      c->highlightRight = right;
    }
    // The caret belongs before the character at high, between its left edge and the right edge of
    // the one before; finishResult centres it there.
    if (index == high) {
      c->caretLeft = previousRight;
      c->caretRight = left;
      c->caretTop = lineTop;
      c->caretBottom = lineBottom;
    } else if (high == p->length && cursor == p->length) {
      c->caretLeft = right + 1;
      c->caretRight = right + 1 + p->caretWidth;
      c->caretTop = lineTop;
      c->caretBottom = lineBottom;
    }
    previousRight = right;
  }
}

void drawTextLine(const ByteWriter* text, i64 start, i64 end, DrawPoint pen, f32 depth, const DrawRect* crop,
                  const TextStyle* style, i16 tabMultiplier, i64 selectionStart, i64 selectionEnd, DrawPoint pointer,
                  TextCaretState* caret, const u8* fontMetrics, SdfBatch* sdfText, ColoredRectBatch* uiColoredRect,
                  f32 halfWidth, f32 halfHeight) {
  // Leaves the last highlight open in caret. The caller sets that record up and can carry it over
  // several lines.
  TextPaint paint;
  if (!makePaint(&paint, text, fontMetrics, depth, crop, style, sinkOf(sdfText), uiColoredRect, halfWidth,
                 halfHeight)) {
    return;
  }
  drawSegment(&paint, start, end, pen, tabMultiplier, selectionStart, selectionEnd, pointer, caret);
}

// ---- Lines and columns ---------------------------------------------------------------------------
enum { HorizontalLeft, HorizontalRight, HorizontalCentre };

static i32 horizontalMode(Anchor anchor) {
  if (anchorIsRight(anchor)) return HorizontalRight;
  if (anchorIsHorizontallyCentred(anchor)) return HorizontalCentre;
  return HorizontalLeft;
}

// 0 when the point is the top, 2 the bottom, 1 the middle.
static i32 verticalMode(Anchor anchor) {
  if (anchorIsTop(anchor)) return 0;
  if (anchorIsBottom(anchor)) return 2;
  return 1;
}

// One line split at its tabs; the byte ranges of its columns are in segments.
struct MeasuredLine {
  LineSegment segments[TextColumnCapacity];
  i32 columns;
  i64 next;    // where the following line starts
  bool last;   // the text ends with this line
};

static void measureLine(const ByteWriter* text, i64 start, const u8* m, MeasuredLine* line) {
  i32 leading = 1;
  i64 at = start;
  line->columns = 0;
  for (;;) {
    // Only the first column may have leading tabs. For later columns a tab straight away ends an
    // empty column, so two tabs in a row skip one.
    LineSegment segment = findLineBreak(text, at, leading, 3, NoWidthLimit, m);
    line->segments[line->columns++] = segment;
    at = segment.end;
    if (segment.stopCode == TextStopTab && line->columns < TextColumnCapacity) {
      leading = 0;
      continue;
    }
    line->next = at;
    // A newline is code 10 and does not count as the end, so text that ends in a newline has one
    // more, empty line.
    line->last = segment.stopCode < -1;
    return;
  }
}

// The least width of a block, with three space advances between neighbouring columns: widths 40
// and 60 with a space of 10 give 130.
static i64 blockWidth(const i64* widths, i32 columns, i64 space) {
  i64 sum = 3 * space * (columns - 1);
  for (i32 k = 0; k < columns; k += 1) sum += widths[k];
  return sum;
}

static void initCaretState(TextCaretState* c, i64 length, f32 x, f32 firstBaseline, const TextPaint* p) {
  // INFINITY stands for no open highlight, since no baseline equals it. The caret index starts at
  // the text's end, which is the answer for a pointer below the last line.
  c->highlightBaseline = INFINITY;
  c->highlightLeft = c->highlightRight = c->highlightTop = c->highlightBottom = 0;
  c->caretLeft = c->caretRight = x;
  c->caretTop = firstBaseline + (f32)p->ascender * p->scale;
  c->caretBottom = firstBaseline + (f32)p->descender * p->scale;
  c->caretIndex = length;
}

// Closes a layout: draws the highlight still open, then turns the caret and the text's size into
// pixels. W and H are in font units, left and top in window pixels.
static void finishResult(TextLayoutResult* result, const TextPaint* p, TextCaretState* c, f32 left, f32 top, i64 W,
                         i64 H, f32 outline) {
  if (c->highlightBaseline != INFINITY) drawHighlight(p, c);
  result->caretIndex = c->caretIndex;
  // Whole pixels keep the caret's sides sharp. A caret width of 2.6 gives a bar of floor(2.6) + 1
  // = 3 pixels, centred in the gap between the neighbouring characters.
  f32 caretLeft = std::floor((c->caretLeft + c->caretRight) / 2 - p->caretWidth / 2);
  result->caret = DrawRect{caretLeft, caretLeft + std::floor(p->caretWidth) + 1, c->caretBottom, c->caretTop};
  f32 right = left + (f32)W * p->scale, bottom = top - (f32)H * p->scale;
  result->bounds = DrawRect{left - outline, right + outline, bottom - outline, top + outline};
}

static TextLayoutResult* layoutLines(TextLayoutResult* result, const ByteWriter* text, Anchor anchor, DrawPoint point,
                                     f32 depth, const DrawRect* crop, const TextStyle* style, i64 selectionStart,
                                     i64 selectionEnd, DrawPoint pointer, const u8* m, GlyphSink sink,
                                     ColoredRectBatch* highlights, f32 halfWidth, f32 halfHeight) {
  // Lays out unwrapped text in two passes: the first finds the overall width and line count, which
  // the anchor needs before anything can be placed, and the second draws.
  TextPaint p;
  if (!makePaint(&p, text, m, depth, crop, style, sink, highlights, halfWidth, halfHeight)) {
    *result = TextLayoutResult{-1, {}, {}};
    return result;
  }
  // Measuring: consecutive lines with the same column count form a block
  // whose columns are as wide as the widest of its lines.
  // The first line is measured once and kept for drawing: most texts have one.
  MeasuredLine firstLine, otherLine;
  i64 W = 0, n = 0;
  i32 blockColumns = 0;
  i64 blockWidths[TextColumnCapacity];
  for (i64 at = 0;;) {
    MeasuredLine& line = n == 0 ? firstLine : otherLine;
    measureLine(text, at, m, &line);
    n += 1;
    // A different column count ends the block, and its width competes for the overall width. The
    // first line finds blockColumns at 0 and has no block to close.
    if (line.columns != blockColumns) {
      if (blockColumns) W = std::max(W, blockWidth(blockWidths, blockColumns, p.space));
      blockColumns = line.columns;
      for (i32 k = 0; k < blockColumns; k += 1) blockWidths[k] = line.segments[k].width;
    } else {
      for (i32 k = 0; k < blockColumns; k += 1) blockWidths[k] = std::max(blockWidths[k], line.segments[k].width);
    }
    if (line.last) break;
    at = line.next;
  }
  // The loop leaves with the last block still open, so its width is counted here.
  W = std::max(W, blockWidth(blockWidths, blockColumns, p.space));
  i64 lineHeight = p.ascender - p.descender;
  i64 H = n * lineHeight;
  i32 mode = horizontalMode(anchor);
  // x0 and y0 are the text's top left corner relative to the point, in font units. The y axis
  // points up, so a text that stands on its point has its top at +H.
  i64 x0 = mode == HorizontalLeft ? 0 : mode == HorizontalRight ? -W : -(W / 2);
  i32 vertical = verticalMode(anchor);
  i64 y0 = vertical == 0 ? 0 : vertical == 2 ? H : H / 2;
  f32 s = p.scale;

  TextCaretState caret;
  initCaretState(&caret, text->position, point.x + (f32)x0 * s, point.y + (f32)(y0 - p.ascender) * s, &p);

  // Drawing: a block's column edges are fixed before its first line is drawn.
  i64 edgesLeft[TextColumnCapacity], edgesRight[TextColumnCapacity];
  i64 blockLinesLeft = 0;
  i32 edgeColumns = 0;
  i64 lineIndex = 0;
  for (i64 at = 0;; lineIndex += 1) {
    MeasuredLine& line = lineIndex == 0 ? firstLine : otherLine;
    if (lineIndex > 0) measureLine(text, at, m, &line);
    i32 columns = line.columns;
    // A new block of columns begins. The lines ahead are measured until the column count changes,
    // because the widest entry of each column has to be known before the first line is drawn;
    // blockLinesLeft then spares the following lines this search.
    if (columns >= 2 && (blockLinesLeft == 0 || edgeColumns != columns)) {
      i64 widths[TextColumnCapacity];
      for (i32 k = 0; k < columns; k += 1) widths[k] = line.segments[k].width;
      blockLinesLeft = 1;
      MeasuredLine ahead;
      for (i64 next = line.next, last = line.last; !last; blockLinesLeft += 1) {
        measureLine(text, next, m, &ahead);
        if (ahead.columns != columns) break;
        for (i32 k = 0; k < columns; k += 1) widths[k] = std::max(widths[k], ahead.segments[k].width);
        next = ahead.next;
        last = ahead.last;
      }
      i64 sum = 0;
      for (i32 k = 0; k < columns; k += 1) sum += widths[k];
      // The block is stretched to the full width by sharing the spare room between its columns.
      // With W = 200 and widths 40 and 60 the gap is 100: the second column spans 140 to 200 and
      // the first ends at 40.
      i64 gap = (W - sum) / (columns - 1);
      edgesRight[columns - 1] = W;
      edgesLeft[columns - 1] = W - widths[columns - 1];
      for (i32 k = columns - 2; k >= 0; k -= 1) {
        edgesRight[k] = edgesLeft[k + 1] - gap;
        edgesLeft[k] = edgesRight[k] - widths[k];
      }
      // The gap's division rounds, so the first column's left edge is set to 0 rather than left a
      // few units off.
      edgesLeft[0] = 0;
      edgeColumns = columns;
    }
    f32 baseline = point.y + (f32)(y0 - p.ascender - lineIndex * lineHeight) * s;
    for (i32 k = 0; k < columns; k += 1) {
      const LineSegment& segment = line.segments[k];
      i64 placement;
      if (columns == 1) {
        placement = mode == HorizontalLeft ? 0
                    : mode == HorizontalRight ? W - segment.width
                                              : W / 2 - segment.width / 2;
      } else {
        // The first column is aligned left and the others right, so that figures of different
        // lengths line up at their last digit.
        placement = k == 0 ? edgesLeft[0] : edgesRight[k] - segment.width;
      }
      DrawPoint pen = {point.x + (f32)(x0 + placement - segment.firstInkLeft) * s, baseline};
      drawSegment(&p, segment.start, segment.end, pen, 3, selectionStart, selectionEnd, pointer, &caret);
    }
    if (columns >= 2) blockLinesLeft -= 1;
    if (line.last) break;
    at = line.next;
  }
  finishResult(result, &p, &caret, point.x + (f32)x0 * s, point.y + (f32)y0 * s, W, H,
               style->size * style->outlineWidth);
  return result;
}

TextLayoutResult* drawTextLines(TextLayoutResult* result, const ByteWriter* text, Anchor anchor, DrawPoint point,
                                f32 depth, const DrawRect* crop, const TextStyle* style, i64 selectionStart,
                                i64 selectionEnd, DrawPoint pointer, const u8* fontMetrics, SdfBatch* sdfText,
                                ColoredRectBatch* uiColoredRect, f32 halfWidth, f32 halfHeight) {
  return layoutLines(result, text, anchor, point, depth, crop, style, selectionStart, selectionEnd, pointer,
                     fontMetrics, sinkOf(sdfText), uiColoredRect, halfWidth, halfHeight);
}

DrawPoint measureTextLines(const ByteWriter* text, const TextStyle* style, const u8* fontMetrics) {
  // Runs the normal layout into a sink without room, so drawing and measuring cannot drift apart.
  // The result includes the outline on both sides, and is zero by zero without metrics.
  i32 none = 0;
  GlyphSink nowhere = {nullptr, &none, 0};
  DrawRect crop = {};
  TextLayoutResult r;
  layoutLines(&r, text, AnchorTopLeft, DrawPoint{0, 0}, NoDepth, &crop, style, 0, 0, DrawPoint{0, 0}, fontMetrics,
              nowhere, nullptr, 1, 1);
  if (r.caretIndex < 0) return DrawPoint{0, 0};
  return DrawPoint{r.bounds.right - r.bounds.left, r.bounds.top - r.bounds.bottom};
}

// ---- Wrapped text ---------------------------------------------------------------------------------
// Whole font units in a pixel length, as length x units / size. The small
// allowance keeps a box exactly n lines tall, whose edges carry float
// rounding, from losing its last line.
static i64 fontUnitsIn(f32 pixels, i64 unitsPerSize, f32 size) {
  // The 0.0625 is a sixteenth of a font unit. At 2000 units and size 20, a box 59.999998 pixels
  // high gives 5999.9998 units, which would floor to two lines; with the allowance it is 6000 and
  // holds three.
  f64 units = std::floor((f64)pixels * (f64)unitsPerSize / (f64)size + 0.0625);
  // Written as a negation so that NaN takes this way too. The bounds keep the conversion to i64 in
  // range and later sums far from overflow.
  if (!(units > -1e15)) return -1000000000000000;
  if (units > 1e15) return 1000000000000000;
  return (i64)units;
}

// The lines of text wrapped into a box: how many there are (at most the
// box's height holds), the widest in font units, and whether they hold the
// whole text with no word cut.
struct WrappedLines {
  // limit is the box's width in font units and mostLines how many whole lines its height holds.
  i64 limit, mostLines;
  i64 widest, count;
  bool whole;
  bool wordCut;  // a line ends inside a word that is longer than the box is wide
};

// Where the first lines end, kept by the measuring pass so that drawing a
// long scrolled text breaks only the lines it shows again.
struct LineEnds {
  // Entry i is the byte offset at which line i ends and line i + 1 starts.
  i32* ends;
  i64 capacity, count;
};

// Only measures, and leaves the drawing to the caller. The box has to be inset for the outline
// already.
static WrappedLines wrapLines(const ByteWriter* text, const DrawRect* inner, const TextStyle* style,
                              const u8* fontMetrics, LineEnds* record = nullptr) {
  SdfFontHeader h = readSdfFontHeader(fontMetrics);
  i64 lineHeight = h.ascender - h.descender;
  WrappedLines lines = {};
  lines.limit = fontUnitsIn(inner->right - inner->left, lineHeight, style->size);
  lines.mostLines = fontUnitsIn(inner->top - inner->bottom, lineHeight, style->size) / lineHeight;
  i64 at = 0;
  i32 stop = TextStopEnd;
  // The line count bounds the loop, so it also ends when nothing fits and the position stops
  // advancing.
  while (lines.count < lines.mostLines) {
    LineSegment segment = findLineBreak(text, at, 1, 3, lines.limit, fontMetrics);
    lines.count += 1;
    lines.widest = std::max(lines.widest, segment.width);
    stop = segment.stopCode;
    at = segment.end;
    // Recording stops for good at the first line that cannot be stored, which keeps entry i
    // belonging to line i.
    if (record && record->count == lines.count - 1 && record->count < record->capacity && at <= INT32_MAX) {
      record->ends[record->count++] = (i32)at;
    }
    if (stop == TextStopCut) lines.wordCut = true;
    if (stop < -1) break;
  }
  // With no line at all, only an empty text is complete. Otherwise the last line met the end of
  // the text or used up its last byte, as when a final newline falls on the box's last line.
  lines.whole = lines.count == 0 ? text->position == 0 : stop == TextStopEnd || (stop >= -1 && at >= text->position);
  return lines;
}

// Counts in a box too tall to matter. An empty text gives 0 here, although wrapLines would count
// one empty line.
i64 countWrappedTextLines(const ByteWriter* text, f32 width, const TextStyle* style, const u8* fontMetrics) {
  if (!fontMetrics || text->position == 0) return 0;
  DrawRect tall = {0, width, -1e9f, 0};
  return wrapLines(text, &tall, style, fontMetrics).count;
}

// The outline is drawn outside the glyphs, so the text is laid out in a box smaller by that much
// on each side.
static DrawRect insetByOutline(const DrawRect* box, const TextStyle* style) {
  f32 outline = style->size * style->outlineWidth;
  return DrawRect{box->left + outline, box->right - outline, box->bottom + outline, box->top - outline};
}

// Measures the ink of the first line up to its first newline or column tab, without trailing
// blanks or the outline. The position has to be set because findLineBreak takes it as the text's
// length.
f32 textLineWidth(const String& text, const TextStyle* style, const u8* fontMetrics) {
  if (!fontMetrics) return 0;
  ByteWriter w = makeByteWriter((void*)text.text, text.length);
  w.position = text.length;
  SdfFontHeader h = readSdfFontHeader(fontMetrics);
  LineSegment line = findLineBreak(&w, 0, 1, 3, NoWidthLimit, fontMetrics);
  return (f32)line.width * style->size / (f32)(h.ascender - h.descender);
}

// Measures the text with each digit replaced by the widest one, so a changing number keeps the
// same width. If 0 is the widest, "11:45" is measured as "00:00".
f32 textLineWidthAnyDigits(const String& text, const TextStyle* style, const u8* fontMetrics) {
  u8 widest = '0';
  f32 widestWidth = 0;
  for (u8 digit = '0'; digit <= '9'; ++digit) {
    String one = {1, 0, {digit}};
    f32 width = textLineWidth(one, style, fontMetrics);
    if (width > widestWidth) widest = digit, widestWidth = width;
  }
  String widened = text;
  for (i32 i = 0; i < widened.length; ++i) {
    if (widened.text[i] >= '0' && widened.text[i] <= '9') widened.text[i] = widest;
  }
  return textLineWidth(widened, style, fontMetrics);
}

f32 largestWrappedTextSize(const ByteWriter* text, const DrawRect* box, const TextStyle* style,
                           const u8* fontMetrics) {
  if (!fontMetrics) return style->size;
  TextStyle trial = *style;
  // The inset is worked out anew for each trial, because the outline is a share of the size and
  // shrinks with it.
  auto fits = [&](f32 size) {
    trial.size = size;
    DrawRect inner = insetByOutline(box, &trial);
    WrappedLines lines = wrapLines(text, &inner, &trial, fontMetrics);
    return lines.whole && !lines.wordCut;
  };
  if (fits(style->size)) return style->size;
  // Smaller text only ever fits better: halve the range 24 times.
  f32 low = 0, high = style->size;
  for (i32 i = 0; i < 24; i += 1) {
    f32 middle = (low + high) / 2;
    if (fits(middle)) low = middle;
    else high = middle;
  }
  // low has been tried and fits, or is still 0 when no trial did. From size 20, 24 halvings leave
  // it within about 0.000002 of the limit.
  return low;
}

// The smallest share of its style's size a label is drawn at to fit its box.
static const f32 LabelSmallestScale = 0.66f;

// Shrinks a label to fit, but not below 66% of its size: 20 goes down to 13.2 at the least. Text
// that does not fit even then is left for the wrapped layout to shorten.
f32 fittedLabelSize(const String& text, const DrawRect* box, const TextStyle* style, const u8* fontMetrics) {
  ByteWriter w = makeByteWriter((void*)text.text, text.length);
  w.position = text.length;
  f32 fitted = largestWrappedTextSize(&w, box, style, fontMetrics);
  f32 smallest = style->size * LabelSmallestScale;
  return fitted > smallest ? fitted : smallest;
}

// How a wrapped text fared in its box, for the drawn-box log.
struct WrapReport {
  bool shortened;  // ended with "…": the box could not hold all of it
  bool cut;        // lost lines, or had a word cut, with no sign of it
};

static const i32 EllipsisCodePoint = 0x2026;
// Line ends a wrapped layout keeps from its measuring pass (16 KB of stack).
enum { RecordedLineCapacity = 4096 };

// Measures the wrapped lines, decides whether the last one gives way to an ellipsis, places the
// block in the inset box by its anchor, then draws. The report tells whether text was shortened or
// lost.
static TextLayoutResult* wrapTextInBox(TextLayoutResult* result, const ByteWriter* text, Anchor anchor, f32 depth,
                                       const DrawRect* box, const DrawRect* crop, const TextStyle* style,
                                       i64 selectionStart, i64 selectionEnd, DrawPoint pointer, const u8* fontMetrics,
                                       SdfBatch* sdfText, ColoredRectBatch* uiColoredRect, f32 halfWidth,
                                       f32 halfHeight, WrapReport* report) {
  *report = WrapReport{};
  TextPaint p;
  if (!makePaint(&p, text, fontMetrics, depth, crop, style, sinkOf(sdfText), uiColoredRect, halfWidth,
                 halfHeight)) {
    *result = TextLayoutResult{-1, {}, {}};
    return result;
  }
  const u8* m = fontMetrics;
  f32 outline = style->size * style->outlineWidth;
  DrawRect inner = insetByOutline(box, style);
  i64 lineHeight = p.ascender - p.descender;
  i32 recordedEnds[RecordedLineCapacity];
  LineEnds ends = {recordedEnds, RecordedLineCapacity, 0};
  WrappedLines lines = wrapLines(text, &inner, style, m, &ends);
  i64 limit = lines.limit, W = lines.widest, n = lines.count;
  // A text its box cannot hold ends its last line with "…", so a reader
  // knows there is more; the ellipsis takes its own room on that line. Not
  // while the text is being edited: the caret must reach every byte.
  bool editing = selectionStart != 0 || selectionEnd != 0 || pointer.x != 0 || pointer.y != 0;
  SdfGlyph ellipsis = glyphFor(m, EllipsisCodePoint);
  i64 ellipsisWidth = (i64)ellipsis.inkRight - (i64)ellipsis.inkLeft;
  // A box narrower than the ellipsis itself gets none: it would overrun it.
  bool shorten = !lines.whole && n > 0 && !editing && ellipsisWidth <= limit;
  LineSegment lastLine = {};
  if (shorten) {
    i64 at = 0;
    // Finds where the last visible line starts by breaking the lines before it with the same limit
    // as the measuring pass, so the breaks agree.
    for (i64 i = 0; i + 1 < n; i += 1) at = findLineBreak(text, at, 1, 3, limit, m).end;
    // The last line is broken again with room kept for a quarter space and the ellipsis: with a
    // limit of 1000, an ellipsis of 180 and a space of 80, 800 units are left for the text.
    lastLine = findLineBreak(text, at, 1, 3, limit - ellipsisWidth - p.space / 4, m);
    // No character fits beside the ellipsis, so the line holds the ellipsis alone.
    if (lastLine.stopCode == TextStopNothingFits) lastLine.end = lastLine.start, lastLine.width = 0;
    W = std::max(W, lastLine.width + p.space / 4 + ellipsisWidth);
    report->shortened = true;
  } else {
    report->cut = lines.wordCut || (!lines.whole && text->position > 0);
  }
  // A box too low for one line still gives bounds one line high.
  i64 H = (n > 0 ? n : 1) * lineHeight;
  f32 s = p.scale;
  i32 mode = horizontalMode(anchor);
  f32 left = mode == HorizontalLeft    ? inner.left
             : mode == HorizontalRight ? inner.right - (f32)W * s
                                       : (inner.left + inner.right) / 2 - (f32)(W / 2) * s;
  i32 vertical = verticalMode(anchor);
  f32 top = vertical == 0   ? inner.top
            : vertical == 2 ? inner.bottom + (f32)H * s
                            : (inner.bottom + inner.top) / 2 + (f32)(H / 2) * s;

  TextCaretState caret;
  initCaretState(&caret, text->position, left, top - (f32)p.ascender * s, &p);
  i64 at = 0;
  for (i64 i = 0; i < n; i += 1) {
    bool last = shorten && i + 1 == n;
    // A line a whole line height beyond the crop shows no glyph: unless the
    // caret is being placed, its end is all a long scrolled text needs.
    f32 baseline = top - (f32)(p.ascender + i * lineHeight) * s;
    bool hidden = !editing && !last && (baseline + (f32)(p.ascender + lineHeight) * s < p.crop.bottom ||
                                        baseline + (f32)(p.descender - lineHeight) * s > p.crop.top);
    // Past the recorded ends a hidden line still has to be broken to find where the next one
    // starts; it is only not drawn.
    if (hidden && i < ends.count) {
      at = ends.ends[i];
      continue;
    }
    LineSegment segment = last ? lastLine : findLineBreak(text, at, 1, 3, limit, m);
    i64 width = last ? segment.width + p.space / 4 + ellipsisWidth : segment.width;
    i64 placement = mode == HorizontalLeft    ? 0
                    : mode == HorizontalRight ? W - width
                                              : W / 2 - width / 2;
    DrawPoint pen = {left + (f32)(placement - segment.firstInkLeft) * s, baseline};
    if (!hidden) drawSegment(&p, segment.start, segment.end, pen, 3, selectionStart, selectionEnd, pointer, &caret);
    if (last) {
      // Subtracting inkLeft puts the ellipsis's ink, not its pen, a quarter space behind the text.
      f32 x = left + (f32)(placement + segment.width + p.space / 4 - ellipsis.inkLeft) * s;
      emitGlyph(&p.sink, ellipsis, p.proto, x, pen.y, p.crop, p.texelScale, p.halfWidth, p.halfHeight);
    }
    at = segment.end;
  }
  finishResult(result, &p, &caret, left, top, W, H, outline);
  return result;
}

TextLayoutResult* drawWrappedText(TextLayoutResult* result, const ByteWriter* text, Anchor anchor, f32 depth,
                                  const DrawRect* box, const DrawRect* crop, const TextStyle* style,
                                  i64 selectionStart, i64 selectionEnd, DrawPoint pointer, const u8* fontMetrics,
                                  SdfBatch* sdfText, ColoredRectBatch* uiColoredRect, f32 halfWidth,
                                  f32 halfHeight) {
  WrapReport report;
  return wrapTextInBox(result, text, anchor, depth, box, crop, style, selectionStart, selectionEnd, pointer,
                       fontMetrics, sdfText, uiColoredRect, halfWidth, halfHeight, &report);
}

// ---- Wrappers -----------------------------------------------------------------------------------------
static ByteWriter writerOver(const String& text) {
  // A view of the string's bytes, not a copy, so the string has to outlive it. The layouts only
  // read through it.
  return ByteWriter{text.length, StringCapacity, text.truncated, (u8*)text.text};
}

// Gives caret index 0, where the layout functions themselves mark missing metrics with -1.
static TextLayoutResult* zeroResult(TextLayoutResult* result) {
  *result = TextLayoutResult{};
  return result;
}

// A text is logged whole or not at all: with no log, no free record or too little room for its
// bytes, nothing is written.
static void logDrawnText(RendererInterface* renderer, const ByteWriter* text, const TextLayoutResult* result,
                         const DrawRect* room, f32 depth, const WrapReport* report) {
  DrawnBoxLog* log = renderer->drawnBoxes;
  if (!log || log->count >= DrawnBoxCapacity || text->position <= 0) return;
  i64 length = text->position;
  // textUsed never passes the capacity, because of this test, so the unsigned subtraction does not
  // wrap.
  if (length > DrawnBoxTextCapacity - log->textUsed) return;
  DrawnBox* box = &log->boxes[log->count++];
  *box = DrawnBox{result->bounds, *room, depth, DrawnBoxText, report->shortened, report->cut, log->textUsed,
                  (u32)length};
  memcpy(log->text + log->textUsed, text->buffer, (size_t)length);
  log->textUsed += (u32)length;
}

// A wrapped text through the renderer's batches, logged when a log is kept.
static TextLayoutResult* wrapLogged(TextLayoutResult* result, const ByteWriter* text, Anchor anchor, const DrawRect* rect,
                                    const DrawRect* crop, f32 depth, const TextStyle* style, i64 selectionStart,
                                    i64 selectionEnd, DrawPoint pointer, RendererInterface* renderer) {
  WrapReport report;
  wrapTextInBox(result, text, anchor, depth, rect, crop, style, selectionStart, selectionEnd, pointer,
                renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth,
                renderer->halfWindowHeight, &report);
  // The room is the part of the box the crop lets show: a row scrolled half
  // out of its list is not a text over whatever lies past the list's edge.
  DrawRect room = {fmaxf(rect->left, crop->left), fminf(rect->right, crop->right), fmaxf(rect->bottom, crop->bottom),
                   fminf(rect->top, crop->top)};
  logDrawnText(renderer, text, result, &room, depth, &report);
  return result;
}

TextLayoutResult* layoutStringText(TextLayoutResult* result, const String& text, Anchor anchor, DrawPoint point,
                                   f32 depth, const DrawRect* crop, const TextStyle* style, i64 selectionStart,
                                   i64 selectionEnd, DrawPoint pointer, const u8* fontMetrics, SdfBatch* sdfText,
                                   ColoredRectBatch* uiColoredRect, f32 halfWidth, f32 halfHeight) {
  ByteWriter w = writerOver(text);
  return drawTextLines(result, &w, anchor, point, depth, crop, style, selectionStart, selectionEnd, pointer,
                       fontMetrics, sdfText, uiColoredRect, halfWidth, halfHeight);
}

TextLayoutResult* drawAlignedText(TextLayoutResult* result, const String& text, Anchor anchor, DrawPoint point,
                                  f32 depth, const DrawRect* crop, const TextStyle* style,
                                  RendererInterface* renderer) {
  ByteWriter w = writerOver(text);
  return drawAlignedTextInRect(result, &w, anchor, point, depth, crop, style, renderer);
}

TextLayoutResult* drawAlignedTextInRect(TextLayoutResult* result, const ByteWriter* text, Anchor anchor,
                                        DrawPoint point, f32 depth, const DrawRect* crop, const TextStyle* style,
                                        RendererInterface* renderer) {
  if (!renderer->fontMetrics) return zeroResult(result);
  drawTextLines(result, text, anchor, point, depth, crop, style, 0, 0, DrawPoint{0, 0}, renderer->fontMetrics,
                &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  // Unwrapped text is never shortened, so the report stays zero, and the crop stands for its room.
  WrapReport whole = {};
  logDrawnText(renderer, text, result, crop, depth, &whole);
  return result;
}

TextLayoutResult* drawTextInRect(TextLayoutResult* result, const String& text, Anchor anchor, const DrawRect* rect,
                                 const DrawRect* crop, f32 depth, const TextStyle* style, i64 selectionStart,
                                 i64 selectionEnd, DrawPoint pointer, RendererInterface* renderer) {
  if (!renderer->fontMetrics) return zeroResult(result);
  ByteWriter w = writerOver(text);
  return wrapLogged(result, &w, anchor, rect, crop, depth, style, selectionStart, selectionEnd, pointer, renderer);
}

TextLayoutResult* drawTextInRectByValue(TextLayoutResult* result, String text, Anchor anchor, const DrawRect* rect,
                                        const DrawRect* crop, f32 depth, const TextStyle* style,
                                        RendererInterface* renderer) {
  // Zero selection and pointer mean the text is not being edited, which lets the wrapped layout
  // shorten it.
  return drawTextInRect(result, text, anchor, rect, crop, depth, style, 0, 0, DrawPoint{0, 0}, renderer);
}

TextLayoutResult* drawAlignedTextStyled(TextLayoutResult* result, const String& text, Anchor anchor,
                                        const DrawRect* rect, f32 depth, const TextStyle* style,
                                        RendererInterface* renderer) {
  // The rectangle serves as its own crop, so glyphs and outline are cut at its edges.
  return drawTextInRect(result, text, anchor, rect, rect, depth, style, 0, 0, DrawPoint{0, 0}, renderer);
}

TextLayoutResult* drawBuilderTextInRect(TextLayoutResult* result, const ByteWriter* text, Anchor anchor,
                                        const DrawRect* rect, const DrawRect* crop, f32 depth, const TextStyle* style,
                                        RendererInterface* renderer) {
  if (!renderer->fontMetrics) return zeroResult(result);
  return wrapLogged(result, text, anchor, rect, crop, depth, style, 0, 0, DrawPoint{0, 0}, renderer);
}

TextLayoutResult* drawWrappedTextInRect(TextLayoutResult* result, const ByteWriter* text, Anchor anchor,
                                        const DrawRect* rect, f32 depth, const TextStyle* style,
                                        RendererInterface* renderer) {
  return drawBuilderTextInRect(result, text, anchor, rect, rect, depth, style, renderer);
}

// ---- Developer aid -------------------------------------------------------------------------------------
void renderGlyphPreview(u8* bitmap, RendererInterface* renderer) {
  // Asset 0 serves as the glyph atlas and needs one channel a pixel. Until it and the metrics are
  // there, the bitmap is left untouched.
  const ImageAsset& atlas = renderer->imageAssets[0];
  if (!renderer->fontMetrics || !atlas.pixels || atlas.width == 0 || atlas.height == 0 || atlas.channels != 1) return;
  enum { PreviewGlyphs = 40 };
  // A private vertex array, so the preview adds nothing to the frame's text batch.
  SdfVertex vertices[PreviewGlyphs * 4];
  i32 count = 0;
  GlyphSink sink = {vertices, &count, PreviewGlyphs};
  u8 o = 'o';
  // Position and capacity are both 1: a text of the single byte.
  ByteWriter text = {1, 1, 0, &o};
  TextStyle style = {TextColor, TextOutlineColor, TextSelectionColor, 10.491803f, 0.0255f, 0.015f};
  DrawRect crop = {0, 64, 0, 64};
  TextLayoutResult result;
  // Centred in the bitmap: anchored at its corner, three quarters of the
  // glyph would fall outside it.
  layoutLines(&result, &text, AnchorCentre, DrawPoint{32, 32}, NoDepth, &crop, &style, 0, 0, DrawPoint{0, 0},
              renderer->fontMetrics, sink, nullptr, 32, 32);
  SdfFontImage font = {atlas.pixels, (i32)atlas.width, (i32)atlas.height, (i32)atlas.rowStride};
  // The bitmap is 64 by 64 with 256 bytes a row, so four bytes a pixel. The half sizes of 32 given
  // to the layout match it, so clip space spans the whole bitmap.
  rasterizeTextQuadsToImage(vertices, count, bitmap, 64, 64, 256, font,
                            SdfFontMetrics{(u8)SdfOnEdgeValue, (u8)SdfFalloffTexels});
}
