#pragma once
// Splits "scheme://host[:port][/path]" without copying the path. Knows no
// user-info, bracketed hosts, percent-encoding or case folding.
#include "Foundation/String.h"

struct ParsedUrl {
  String scheme;
  String host;
  ByteWriter path;  // a view into the source text, query and fragment included
  u16 port;         // the default when none is written; 0 without "//"
};

// text: position = the text's length, buffer = the text.
ParsedUrl parseUrl(const ByteWriter* text, u16 defaultPort);

// A URL as it may be logged or shown: without user and password, query or
// fragment, control bytes written as %XX. Also takes a request line or a
// path alone.
void writeUrlForLog(const u8* text, i64 length, ByteWriter* w);
String stringFromUrlForLog(const u8* text, i64 length);
