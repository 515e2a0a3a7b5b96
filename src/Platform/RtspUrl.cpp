/*
 * Decides whether a text can be stored as a video address, by walking it once from scheme to
 * authority to host to port. Path, query and fragment get only the character check made at the
 * start.
 */
#include "Platform/RtspUrl.h"

#include "Foundation/String.h"

static bool isDigit(u8 c) { return c >= '0' && c <= '9'; }
static bool isHostCharacter(u8 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '.' || c == '_';
}

bool isAcceptableRtspUrl(const u8* text, i64 length) {
  static const char Scheme[] = "rtsp://";
  const i64 schemeLength = 7;
  if (!text || length <= schemeLength || length > StringCapacity) return false;
  for (i64 i = 0; i < length; ++i) {
    if (text[i] <= 0x20 || text[i] >= 0x7F) return false;
  }
  for (i64 i = 0; i < schemeLength; ++i) {
    u8 c = text[i];
    if (c >= 'A' && c <= 'Z') c = (u8)(c - 'A' + 'a');
    if (c != (u8)Scheme[i]) return false;
  }
  i64 end = schemeLength;
  while (end < length && text[end] != '/' && text[end] != '?' && text[end] != '#') ++end;
  // Credentials may come before the host; the host is what follows the last "@".
  i64 host = schemeLength;
  for (i64 i = schemeLength; i < end; ++i) {
    if (text[i] == '@') host = i + 1;
  }
  i64 cursor = host;
  // Brackets hold an IPv6 host, whose colons would otherwise read as the start of a port.
  if (cursor < end && text[cursor] == '[') {
    ++cursor;
    i64 start = cursor;
    while (cursor < end && text[cursor] != ']') {
      u8 c = text[cursor];
      bool hex = isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != ':' && c != '.') return false;
      ++cursor;
    }
    if (cursor == end || cursor == start) return false;
    ++cursor;
  } else {
    i64 start = cursor;
    while (cursor < end && isHostCharacter(text[cursor])) ++cursor;
    if (cursor == start) return false;
  }
  if (cursor == end) return true;
  if (text[cursor] != ':') return false;
  ++cursor;
  i64 digits = 0;
  u32 port = 0;
  // Stopping at six digits keeps port from overflowing, and a sixth digit then fails the length
  // test. "cam:" fails for want of digits, "cam:65536" for its value.
  while (cursor < end && isDigit(text[cursor]) && digits < 6) {
    port = port * 10 + (u32)(text[cursor] - '0');
    ++cursor;
    ++digits;
  }
  return cursor == end && digits >= 1 && digits <= 5 && port <= 65535;
}
