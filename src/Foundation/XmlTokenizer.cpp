/*
 * Reads XML in one forward pass, one token per call, and turns text tokens into their final bytes.
 * readNextXmlToken runs a state machine over code points; between calls only the XmlParser
 * survives, and its insideTag and pendingElement decide where the next call resumes. Tokens hold
 * spans into the caller's bytes, which must outlive them. writeXmlTokenText then decodes or copies
 * by the token's cdata kind, and for mixed text finds the sections again by the markers left in
 * the span.
 */
#include "Foundation/XmlTokenizer.h"

#include <cstring>

#include "Foundation/Formatter.h"
#include "Foundation/Utf8.h"

namespace {

// The state lives for one call. A call begins in InsideTag, Content or Outside, so a token may be
// returned only where one of these fits the next byte.
enum XmlState {
  Outside,
  AfterOpen,
  ElementName,
  InsideTag,
  AttributeName,
  BeforeValue,
  Value,
  Content,
  Text,
  ClosingName,
  Markup,
  Comment,
  ProcessingInstruction,
  Doctype,
  DoctypeSubset,
  CData,
  TextCData,  // a CDATA section inside text that goes on around it
};

// U+FEFF counts as space, so a byte order mark alone between two tags does not become text.
bool isXmlSpace(i32 c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 0xFEFF; }

// Whether the two bytes before `at` are `a` then `b`. The markers are ASCII,
// which never occurs inside a multi-byte sequence, so bytes stand for code points.
bool precededBy(const XmlParser* p, i64 at, u8 a, u8 b) { return at >= 2 && p->bytes[at - 2] == a && p->bytes[at - 1] == b; }

XmlSpan span(const XmlParser* p, i64 start, i64 end) { return XmlSpan{p->bytes + start, end - start}; }

// To be taken before pendingElement is cleared; afterwards it is an empty span.
XmlSpan pendingSpan(const XmlParser* p) { return span(p, p->pendingElement, p->pendingElement + p->pendingElementLength); }

const char CDataOpener[] = "<![CDATA[";
const i64 CDataOpenerLength = 9;

bool cdataOpensAt(const u8* bytes, i64 length, i64 at) {
  return length - at >= CDataOpenerLength && memcmp(bytes + at, CDataOpener, CDataOpenerLength) == 0;
}

// After a CDATA section that opened an element's content: whether the content
// goes on with text or another section before its next tag, as XML joins them.
bool contentGoesOn(const XmlParser* p) {
  i64 at = p->cursor;
  while (at < p->length && (p->bytes[at] == ' ' || p->bytes[at] == '\t' || p->bytes[at] == '\r' ||
                            p->bytes[at] == '\n')) {
    ++at;
  }
  if (at >= p->length) return false;
  if (p->bytes[at] != '<') return true;
  return cdataOpensAt(p->bytes, p->length, at);
}

}  // namespace

XmlToken* readNextXmlToken(XmlToken* out, XmlParser* p) {
  memset(out, 0, sizeof *out);
  // A name follows its "<", so its offset is at least 1 and zero can mean no pending element. Once
  // text or an end tag has cleared it, a call begins Outside, which drops characters up to the
  // next "<": in "<a>x<b/>y</a>" the x is reported, the y is not.
  XmlState state = p->insideTag ? InsideTag : p->pendingElement ? Content : Outside;
  i64 start = p->cursor;  // of the name, attribute name, value or text being read
  i64 nameEnd = -1;
  bool cdataText = false;  // a "<![CDATA[" section, not another "<![" one
  u32 textKind = XmlTextPlain;
  i64 sectionStart = 0;  // of a CDATA section's content inside text
  XmlSpan attributeName = {};
  while (true) {
    if (state == Text || state == TextCData) {
      // Plain ASCII text changes nothing until its "<" (a section's until its
      // ">"): skipped without decoding, byte by byte through the rest of the
      // loop.
      const u8* bytes = p->bytes;
      i64 cursor = p->cursor, length = p->length;
      // Bytes from 0x80 up end the skip too, so that the decoder still checks them.
      u8 stop = state == Text ? '<' : '>';
      while (cursor < length && bytes[cursor] < 0x80 && bytes[cursor] != stop) ++cursor;
      p->cursor = cursor;
    }
    // The offset of c itself, while p->cursor moves behind it: a span that ends here leaves its
    // delimiter out.
    i64 at = p->cursor;
    i32 c = at < p->length && p->bytes[at] < 0x80 ? p->bytes[p->cursor++]
                                                  : decodeNextCodePoint(p->bytes, p->length, &p->cursor);
    if (c < 0) {
      out->kind = XmlEnd;
      if (c == CodePointMalformed) {
        formatInt(&out->error, "Malformed Utf-8 character at byte @", p->cursor);
      } else if (c == CodePointCutOff) {
        out->error = makeString("File ended in the middle of a UTF-8 character");
      } else if (p->insideTag) {
        out->error = makeString("XML File ended in the middle of a tag");
      } else if (p->pendingElement) {
        formatStr(&out->error, "XML File ended before Element @ closed",
                  stringFromBytes(p->bytes + p->pendingElement, p->pendingElementLength));
      }
      return out;
    }
    bool space = isXmlSpace(c);
    switch (state) {
      case Outside:
        if (c == '<') state = AfterOpen;
        break;
      case AfterOpen:
        if (c == '<' || c == '=' || c == '>' || c == '\\' || space) {
          out->kind = XmlEnd;
          formatHexInt(&out->error, "Unexpected character U+@ at byte @ after <", (u32)c, 8, p->cursor);
          return out;
        }
        if (c == '/') {
          state = ClosingName;
          start = p->cursor;
        } else if (c == '!') {
          state = Markup;
        } else if (c == '?') {
          state = ProcessingInstruction;
        } else {
          state = ElementName;
          start = at;
        }
        break;
      case ElementName:
        if (c == '>' || c == '/' || space) {
          out->kind = XmlElementStart;
          out->element = span(p, start, at);
          // Start and end of an element carry the same depth, its attributes and text one more:
          // for a root element 0, 1 and 0.
          out->depth = p->depth++;
          p->pendingElement = start;
          p->pendingElementLength = at - start;
          if (c == '>') {
            p->insideTag = 0;
          } else {
            p->insideTag = 1;
            // The "/" is put back: the next call begins in InsideTag, reads it again and reports
            // the end of the element.
            if (c == '/') p->cursor = at;
          }
          return out;
        }
        break;
      case InsideTag:
        if (space) break;
        if (c == '/') {
          out->kind = XmlElementEnd;
          out->element = pendingSpan(p);
          out->depth = --p->depth;
          if (p->cursor < p->length) ++p->cursor;  // the ">" of "/>"
          p->pendingElement = 0;
          p->pendingElementLength = 0;
          p->insideTag = 0;
          return out;
        }
        if (c == '>') {
          state = Content;
          // No token is returned here; the same call goes on into the content. As start lies
          // before leading whitespace, "<a> x</a>" gives the text " x".
          start = p->cursor;
          p->insideTag = 0;
        } else {
          state = AttributeName;
          start = at;
        }
        break;
      case AttributeName:
        if (space || c == '=') {
          attributeName = span(p, start, at);
          state = BeforeValue;
        }
        break;
      case BeforeValue:
        if (space || c == '=') break;
        if (c != '"') {
          out->kind = XmlEnd;
          formatHexInt(&out->error, "Unexpected character U+@ at byte @ after attribute name", (u32)c, 8,
                       p->cursor);
          return out;
        }
        state = Value;
        start = p->cursor;
        break;
      case Value:
        // insideTag is still 1, so the next call looks for another attribute or the end of the
        // tag. A ">" or "/" inside the value is plain content, and entities stay undecoded.
        if (c == '"') {
          out->kind = XmlAttribute;
          out->element = pendingSpan(p);
          out->name = attributeName;
          out->value = span(p, start, at);
          out->depth = p->depth;
          return out;
        }
        break;
      case Content:
        // Whitespace alone makes no text token: when "<" follows, the call moves on to what it
        // opens.
        if (space) break;
        state = c == '<' ? AfterOpen : Text;
        break;
      case Text:
        if (c == '<') {
          if (cdataOpensAt(p->bytes, p->length, at)) {
            state = TextCData;
            textKind = XmlTextMixed;
            p->cursor = at + CDataOpenerLength;
            sectionStart = p->cursor;
            break;
          }
          out->kind = XmlText;
          out->element = pendingSpan(p);
          out->name = span(p, start, at);
          out->depth = p->depth;
          out->cdata = textKind;
          // Gives the "<" back: with the pending element cleared, the next call starts Outside and
          // reads it as the opening of a tag.
          p->cursor = at;
          p->pendingElement = 0;
          p->pendingElementLength = 0;
          return out;
        }
        break;
      case ClosingName:
        // The first space or ">" fixes the end, so "</a >" gives "a". The name is not compared
        // with that of the start tag.
        if ((space || c == '>') && nameEnd < 0) nameEnd = at;
        if (c == '>') {
          out->kind = XmlElementEnd;
          out->element = span(p, start, nameEnd);
          out->depth = --p->depth;
          p->pendingElement = 0;
          p->pendingElementLength = 0;
          p->insideTag = 0;
          return out;
        }
        break;
      case Markup:
        if (c == '-') {
          state = Comment;
        } else if (c == 'D') {
          state = Doctype;
        } else if (c == '[') {
          state = CData;
          const char marker[] = "CDATA[";
          cdataText = p->length - p->cursor >= 6 && memcmp(p->bytes + p->cursor, marker, 6) == 0;
          if (cdataText) p->cursor += 6;
          start = p->cursor;
        }
        break;
      case Comment:
        if (c == '>' && precededBy(p, at, '-', '-')) state = Outside;
        break;
      case ProcessingInstruction:
        if (c == '>' && at >= 1 && p->bytes[at - 1] == '?') state = Outside;
        break;
      case Doctype:
        // The subset hides the ">" of its own declarations: in "<!DOCTYPE a [<!ENTITY b "c">]>"
        // only the last one ends the DOCTYPE.
        if (c == '[') state = DoctypeSubset;
        else if (c == '>') state = Outside;
        break;
      case DoctypeSubset:
        if (c == ']') state = Doctype;
        break;
      case CData:
        // For the empty section in "<a><![CDATA[]]>" start is 12 and this ">" is at 14, which
        // passes and gives a span of length 0.
        if (c == '>' && at - 2 >= start && precededBy(p, at, ']', ']')) {
          if (cdataText && p->pendingElement && contentGoesOn(p)) {
            // Text or another section follows: one text of them all.
            state = Text;
            textKind = XmlTextMixed;
            // Takes the opener back into the span, where writeXmlTokenText looks for it: in
            // "<a><![CDATA[x]]>y</a>" start goes from 12 to 3.
            start -= CDataOpenerLength;
            break;
          }
          if (cdataText && p->pendingElement) {
            out->kind = XmlText;
            out->element = pendingSpan(p);
            out->name = span(p, start, at - 2);
            out->depth = p->depth;
            out->cdata = XmlTextCData;
            p->pendingElement = 0;
            p->pendingElementLength = 0;
            return out;
          }
          state = Outside;
        }
        break;
      case TextCData:
        if (c == '>' && at - 2 >= sectionStart && precededBy(p, at, ']', ']')) state = Text;
        break;
    }
  }
}

// Decodes "&#NNN;" or "&#xHH;" at text[0]; returns its length, or 0 when it
// is not a well-formed reference to a character.
static i64 readCharacterReference(const u8* text, i64 length, i32* codePoint) {
  // The caller has already seen "&#". For "&#x41;" value becomes 4, then 4 * 16 + 1 = 65; the loop
  // stops at i = 5 and 6 is returned.
  i64 i = 2;
  u32 base = 10;
  if (i < length && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  i64 digitsStart = i;
  u32 value = 0;
  for (; i < length && text[i] != ';'; ++i) {
    u8 b = text[i];
    u32 digit;
    if (b >= '0' && b <= '9') digit = b - '0';
    else if (base == 16 && b >= 'a' && b <= 'f') digit = b - 'a' + 10;
    else if (base == 16 && b >= 'A' && b <= 'F') digit = b - 'A' + 10;
    else return 0;
    value = value * base + digit;
    // Tested after each digit, so the next multiplication starts from at most 0x10FFFF and cannot
    // wrap, however many digits follow.
    if (value > 0x10FFFF) return 0;
  }
  if (i >= length || i == digitsStart) return 0;
  // A refused reference comes out as written, since the caller then copies the "&" and goes on
  // with the byte after it.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = (i32)value;
  return i + 1;
}

void writeXmlTextDecoded(const u8* text, i64 length, ByteWriter* writer) {
  i64 i = 0;
  while (i < length) {
    u8 b = text[i];
    if (b != '&' || length - i < 3) {
      writeByte(b, writer);
      ++i;
      continue;
    }
    u8 a1 = text[i + 1], a2 = text[i + 2];
    u8 replacement = 0;
    i64 skip = 0;
    // The two letters after "&" choose the entity; skip is the length of the whole reference, 5
    // for "&amp;".
    if (a1 == 'a' && a2 == 'm') replacement = '&', skip = 5;
    else if (a1 == 'a' && a2 == 'p') replacement = '\'', skip = 6;
    else if (a1 == 'l' && a2 == 't') replacement = '<', skip = 4;
    else if (a1 == 'g' && a2 == 't') replacement = '>', skip = 4;
    else if (a1 == 'q' && a2 == 'u') replacement = '"', skip = 6;
    if (skip) {
      writeByte(replacement, writer);
      // Capped at what is left: for "&am" at the end skip is 5 but 3 bytes remain, so i lands
      // exactly on length.
      i += skip < length - i ? skip : length - i;
      continue;
    }
    i32 codePoint = 0;
    i64 used = a1 == '#' ? readCharacterReference(text + i, length - i, &codePoint) : 0;
    if (used) {
      writeCodePoint(codePoint, writer);
      i += used;
    } else {
      writeByte('&', writer);  // not an entity we know: kept as written
      ++i;
    }
  }
}

void writeXmlTokenText(const XmlToken* token, ByteWriter* writer) {
  const u8* text = token->name.data;
  i64 length = token->name.length;
  // The content of a section is literal: "&amp;" in it stays five characters.
  if (token->cdata == XmlTextCData) {
    writeBytes(text, length, writer);
    return;
  }
  if (token->cdata != XmlTextMixed) {
    writeXmlTextDecoded(text, length, writer);
    return;
  }
  // Text decoded, sections as they stand; the tokenizer closed every section.
  i64 at = 0;
  // For "<![CDATA[x]]>y" the opener is at 0, so nothing is decoded first; content is 9, close 10
  // and x is copied. The next round starts at 13, decodes y, finds no opener before length 14 and
  // stops.
  while (at < length) {
    i64 opener = at;
    while (opener < length && !cdataOpensAt(text, length, opener)) ++opener;
    writeXmlTextDecoded(text + at, opener - at, writer);
    if (opener >= length) break;
    i64 content = opener + CDataOpenerLength, close = content;
    while (close + 3 <= length && memcmp(text + close, "]]>", 3) != 0) ++close;
    if (close + 3 > length) close = length;
    writeBytes(text + content, close - content, writer);
    at = close + 3;
  }
}
