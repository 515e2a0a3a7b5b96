#pragma once
// A small lenient pull tokenizer over UTF-8 XML held in memory: element
// starts, attributes, text and element ends as spans into the caller's bytes.
// Comments, processing instructions and DOCTYPE are skipped unreported; CDATA
// sections and text between a start tag and the next tag are one text, as
// XML joins them (other CDATA is skipped); entities are left for
// writeXmlTokenText.
#include "Foundation/String.h"

struct XmlParser {
  const u8* bytes;
  i64 cursor;
  i64 length;
  i32 depth;
  i64 pendingElement;  // offset of the name of the last element started (0 = none)
  i64 pendingElementLength;
  u32 insideTag;  // 1 between an element name and the end of its start tag
};

enum XmlTokenKind : i32 {
  XmlElementStart = 0,
  XmlElementEnd = 1,
  XmlAttribute = 2,
  XmlText = 3,
  XmlEnd = 4,  // end of input when error is empty, else a failure
};

struct XmlSpan {
  const u8* data;
  i64 length;
};

// How a text token's span reads.
enum XmlTextKind : u32 {
  XmlTextPlain = 0,  // text whose entities are still to be decoded
  XmlTextCData = 1,  // the inside of one CDATA section, as it stands
  XmlTextMixed = 2,  // text and CDATA sections, markers included, that XML joins into one text
};

struct XmlToken {
  i32 kind;
  XmlSpan element;
  XmlSpan name;
  XmlSpan value;
  i32 depth;
  u32 cdata;  // XmlText: an XmlTextKind
  String error;
};

inline XmlParser makeXmlParser(const void* bytes, i64 length) {
  return XmlParser{(const u8*)bytes, 0, length, 0, 0, 0, 0};
}

XmlToken* readNextXmlToken(XmlToken* out, XmlParser* parser);

// Appends the text with the entities &amp; &apos; &lt; &gt; &quot; and numeric
// character references decoded; anything else after "&" is copied as it is.
void writeXmlTextDecoded(const u8* text, i64 length, ByteWriter* writer);
// A text token's text: decoded, CDATA sections taken as they stand.
void writeXmlTokenText(const XmlToken* token, ByteWriter* writer);
