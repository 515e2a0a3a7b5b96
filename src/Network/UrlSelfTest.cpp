/*
 * Walks a table of URLs through parseUrl and compares scheme, host and port in that order, each
 * with its own failure code.
 */
#include "Network/UrlSelfTest.h"

#include "Network/UrlParser.h"

namespace {

struct UrlCase {
  const char* url;
  u16 defaultPort;
  const char* scheme;
  const char* host;
  u16 port;
  i32 schemeCode, hostCode, portCode;
};

// The first default is 0, so 8554 can come only from the text; the second URL names no port, so
// 443 can come only from the default.
const UrlCase Cases[2] = {
    {"rtsp://192.168.0.10:8554/H264Video", 0, "rtsp", "192.168.0.10", 8554, 61, 64, 67},
    {"https://downloads.sorvane.example/downloads", 443, "https", "downloads.sorvane.example", 443, 75, 78, 81},
};

}  // namespace

i32 testUrlParsing() {
  for (const UrlCase& c : Cases) {
    String text = stringFromCString(c.url);
    ByteWriter view = makeByteWriter(text.text, StringCapacity);
    view.position = text.length;
    ParsedUrl parsed = parseUrl(&view, c.defaultPort);
    if (!stringsEqual(parsed.scheme, stringFromCString(c.scheme))) return c.schemeCode;
    if (!stringsEqual(parsed.host, stringFromCString(c.host))) return c.hostCode;
    if (parsed.port != c.port) return c.portCode;
  }
  return 0;
}
