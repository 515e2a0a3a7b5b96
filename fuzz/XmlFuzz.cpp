// Any bytes as an XML document: every token must lie inside the document,
// the walk must end, and entity decoding, of text joined with its CDATA
// sections too, must stay inside its writer.
#include <cstdlib>
#include <cstring>

#include "Foundation/XmlTokenizer.h"

static u8 decoded[1 << 12];

static void checkSpan(XmlSpan s, const u8* begin, i64 length) {
  if (s.length == 0) return;
  if (s.length < 0 || s.data < begin || s.data + s.length > begin + length) abort();
  ByteWriter w = makeByteWriter(decoded, sizeof decoded);
  writeXmlTextDecoded(s.data, s.length, &w);
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  u8* document = (u8*)malloc(size ? size : 1);
  memcpy(document, data, size);
  XmlParser parser = makeXmlParser(document, (i64)size);
  for (i64 tokens = 0;; ++tokens) {
    // Every token but the last consumes at least one byte.
    if (tokens > (i64)size + 1) abort();
    XmlToken token;
    readNextXmlToken(&token, &parser);
    if (token.kind == XmlEnd) break;
    checkSpan(token.element, document, (i64)size);
    checkSpan(token.name, document, (i64)size);
    checkSpan(token.value, document, (i64)size);
    if (token.kind == XmlText) {
      ByteWriter text = makeByteWriter(decoded, sizeof decoded);
      writeXmlTokenText(&token, &text);
      if (text.position > (i64)sizeof decoded) abort();
    }
  }
  ByteWriter w = makeByteWriter(decoded, sizeof decoded);
  writeXmlTextDecoded(document, (i64)size, &w);
  free(document);
  return 0;
}
