#pragma once
// Cursor-based readers for numbers, angles, addresses and texts, and the
// case-blind comparisons used to recognise keys and file extensions. A read
// that finds nothing valid returns the caller's fallback and leaves the
// cursor where reading stopped.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

// The decimal real at the cursor, correctly rounded to the nearest double
// (ties to even); overflow gives infinity, underflow zero.
f64 parseDouble(const u8* text, i64* cursor, i64 length, f64 fallback);
// Signed decimal; more than 64 bits wrap.
i64 parseInteger(const u8* text, i64* cursor, i64 length, i64 fallback);
// The value of one hexadecimal digit of either case; -1 for any other byte.
i32 hexDigitValue(u8 c);
// Decodes in place every "%" followed by two hexadecimal digits into the byte
// they give (URLs, file URIs); other bytes stay. Answers the new length.
i64 decodePercentEscapes(u8* text, i64 length);
// Hexadecimal without prefix or sign; more than 64 bits wrap.
i64 parseHex(const u8* text, i64* cursor, i64 length, i64 fallback);
// "12° 30' 36\"", "-12 30 36", "12.5": an angle in degrees.
f64 parseDegreesMinutesSeconds(const u8* text, i64 length, i64* cursor, f64 fallback);
// "192.168.4.1:14550", "[fe80:0:0:0:0:0:0:1]:5760", "00:11:22:33:44:55{...}";
// the all-zero record when the text is not an address.
AddressRecord parseAddressRecord(const u8* text, i64* cursor, i64 length);
f64 parseStringAsDouble(String s, f64 fallback);
i64 parseStringAsInteger(String s, i64 fallback);

// The code points before the delimiter (consumed, not copied); reading goes on
// past the String's capacity so the cursor always ends after the delimiter.
String readStringUntil(i32 delimiter, const u8* text, i64* cursor, i64 length);
String readStringToEnd(const u8* text, i64* cursor, i64 length);
void skipSpacesAndTabs(const u8* text, i64* cursor, i64 length);
void skipWhitespace(const u8* text, i64* cursor, i64 length);

// True when the text from the cursor on begins with the prefix, byte for
// byte; false for a cursor outside the text.
bool startsWith(const u8* text, i64 at, i64 length, const char* prefix);
bool endsWith(const u8* text, i64 length, const char* suffix);
inline bool startsWith(const String& s, const char* prefix) { return startsWith(s.text, 0, s.length, prefix); }
inline bool endsWith(const String& s, const char* suffix) { return endsWith(s.text, s.length, suffix); }

// 1 when the bytes equal the key, ASCII letters compared without case.
i32 equalsIgnoringCase(const char* key, const u8* data, i64 length);
i32 endsWithIgnoringCase(const u8* text, i64 length, const char* suffix);
inline bool endsWithIgnoringCase(const String& s, const char* suffix) {
  return endsWithIgnoringCase(s.text, s.length, suffix) != 0;
}
// 1 when the key's characters occur in the text in order ("wplat" matches
// "WP Lat").
i32 matchesSubsequenceIgnoringCase(const char* key, const Span* text);
