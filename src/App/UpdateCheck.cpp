/*
 * Fetches a web page now and then and picks the newest linked installer version out of it.
 * runUpdateCheck is called repeatedly and advances one step at a time: pendingDownload is null
 * while it waits and set while a download runs, and nextUpdateCheckTime says when the next one may
 * start. A finished page goes through readLatestVersion, which hands each link to readLink.
 */
#include "App/UpdateCheck.h"

#include <string.h>

#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "Foundation/XmlTokenizer.h"
#include "Network/UrlParser.h"

static const char ProductName[] = "Sorvane Flight";

// Searches backwards from just before end; -1 means not found.
static i64 lastIndexOf(u8 c, const u8* text, i64 end) {
  for (i64 i = end - 1; i >= 0; i--) {
    if (text[i] == c) return i;
  }
  return -1;
}

// Takes the link apart from its end: for a file named "Sorvane%20Flight_3.9.0.exe" the last dot,
// the underscore before it and the slash before that leave 3.9.0. A link that fails a test leaves
// latestVersion alone.
static void readLink(const u8* value, i64 valueLength, String* latestVersion) {
  u8 link[UpdateCheckLinkCapacity];
  ByteWriter w = makeByteWriter(link, sizeof link);
  // The XML escapes come off first, since they wrap the link as a whole; the percent escapes
  // inside it are then decoded in place.
  writeXmlTextDecoded(value, valueLength, &w);
  i64 length = decodePercentEscapes(link, w.position);
  i64 dot = lastIndexOf('.', link, length);
  if (dot < 0) return;
  i64 underscore = lastIndexOf('_', link, dot);
  if (underscore < 0) return;
  i64 slash = lastIndexOf('/', link, underscore);
  if (slash < 0) return;
  const i64 productLength = (i64)sizeof ProductName - 1;
  // The length is tested first, so the comparison stays within the file name. It is a prefix test:
  // more text may stand between the product name and the underscore.
  bool product = underscore - (slash + 1) >= productLength && memcmp(link + slash + 1, ProductName, productLength) == 0;
  bool installer = length - (dot + 1) == 3 && memcmp(link + dot + 1, "exe", 3) == 0;
  if (product && installer) *latestVersion = stringFromUtf8Bytes(link + underscore + 1, dot - underscore - 1);
}

void readLatestVersion(const u8* page, i64 size, String* latestVersion) {
  XmlParser parser = makeXmlParser(page, size);
  XmlToken token;
  for (;;) {
    readNextXmlToken(&token, &parser);
    if (token.kind == XmlEnd) break;
    // The length test keeps the comparison inside the value. The attribute's name does not matter.
    if (token.kind != XmlAttribute || token.value.length < 4 || memcmp(token.value.data, "http", 4) != 0) continue;
    readLink(token.value.data, token.value.length, latestVersion);
  }
}

String makerWebServerHost(const String& makerWebServer) {
  if (makerWebServer.length == 0) return emptyString();
  String url;
  // Completed to a whole URL so that parseUrl can separate a port from the host.
  formatStr(&url, "https://@/", makerWebServer);
  ByteWriter text = makeByteWriter(url.text, url.length);
  text.position = url.length;
  return parseUrl(&text, 443).host;
}

void runUpdateCheck(UpdateCheck* check, DownloadTable* downloads, const String& makerWebServer, i64 now) {
  DownloadSlot* slot = check->pendingDownload;
  if (!slot) {
    if (makerWebServer.length == 0 || now < check->nextUpdateCheckTime) return;
    String url;
    formatStr(&url, "https://@/downloads/svflight/latest/", makerWebServer);
    // A cut URL would ask for a different address, so no request is sent and the check waits out
    // the failure interval.
    if (url.truncated) {
      check->nextUpdateCheckTime = now + UpdateCheckFailureIntervalMicroseconds;
      return;
    }
    ByteWriter text = makeByteWriter(url.text, url.length);
    text.position = url.length;
    // If no download could be started the pointer stays null and the time is unchanged, so the
    // next call tries again.
    check->pendingDownload = startHttpGet(&text, nullptr, UpdateCheckMaxPageBytes, downloads);
    return;
  }
  // Statuses below DownloadSucceeded are still in progress.
  if (slot->status < DownloadSucceeded) return;
  if (slot->status == DownloadSucceeded) {
    readLatestVersion(slot->body, slot->size, &check->latestVersion);
    check->nextUpdateCheckTime = now + UpdateCheckSuccessIntervalMicroseconds;
  } else {
    check->nextUpdateCheckTime = now + UpdateCheckFailureIntervalMicroseconds;
  }
  // Released after the page has been read, because the body is reached through the slot; the
  // pointer is then cleared so that a new check can begin.
  releaseDownloadSlot(slot, downloads);
  check->pendingDownload = nullptr;
}
