#include "Network/AddressText.h"

#include <string.h>

static i32 hexValue(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads up to maxDigits digits of the base; -1 when there is none or the value exceeds limit.
static i64 readNumber(const u8* text, i64 length, i64* cursor, i32 base, i32 maxDigits, i64 limit) {
  i64 value = 0;
  i32 digits = 0;
  while (*cursor < length && digits < maxDigits) {
    i32 d = base == 16 ? hexValue(text[*cursor]) : (text[*cursor] >= '0' && text[*cursor] <= '9' ? text[*cursor] - '0' : -1);
    if (d < 0) break;
    value = value * base + d;
    digits++;
    (*cursor)++;
  }
  if (digits == 0 || value > limit) return -1;
  return value;
}

static bool readPortToEnd(const u8* text, i64 length, i64 cursor, u16* port) {
  *port = 0;
  if (cursor == length) return true;
  if (text[cursor] != ':') return false;
  cursor++;
  i64 value = readNumber(text, length, &cursor, 10, 5, 65535);
  if (value < 0 || cursor != length) return false;
  *port = (u16)value;
  return true;
}

static bool parseIpv4(const u8* text, i64 length, AddressRecord* record) {
  i64 cursor = 0;
  for (i32 i = 0; i < 4; i++) {
    if (i) {
      if (cursor >= length || text[cursor] != '.') return false;
      cursor++;
    }
    i64 value = readNumber(text, length, &cursor, 10, 3, 255);
    if (value < 0) return false;
    record->address[i] = (u8)value;
  }
  record->family = 4;
  return readPortToEnd(text, length, cursor, &record->port);
}

static bool parseIpv6(const u8* text, i64 length, AddressRecord* record) {
  i64 cursor = 0;
  if (length == 0 || text[0] != '[') return false;
  cursor++;
  for (i32 i = 0; i < 8; i++) {
    if (i) {
      if (cursor >= length || text[cursor] != ':') return false;
      cursor++;
    }
    i64 value = readNumber(text, length, &cursor, 16, 4, 0xFFFF);
    if (value < 0) return false;
    record->address[2 * i] = (u8)(value >> 8);
    record->address[2 * i + 1] = (u8)value;
  }
  if (cursor >= length || text[cursor] != ']') return false;
  record->family = 6;
  return readPortToEnd(text, length, cursor + 1, &record->port);
}

static bool parseBluetooth(const u8* text, i64 length, AddressRecord* record) {
  u8* device = (u8*)record;
  i64 cursor = 0;
  for (i32 i = 0; i < 6; i++) {
    if (i) {
      if (cursor >= length || text[cursor] != ':') return false;
      cursor++;
    }
    i64 start = cursor;
    i64 value = readNumber(text, length, &cursor, 16, 2, 255);
    if (value < 0 || cursor - start != 2) return false;
    device[i] = (u8)value;
  }
  record->family = 177;
  if (cursor == length) return true;
  if (text[cursor] != '{') return false;
  cursor++;
  static const u8 groupBytes[] = {4, 2, 2, 2, 6};
  i32 out = 0;
  for (i32 g = 0; g < 5; g++) {
    if (g) {
      if (cursor >= length || text[cursor] != '-') return false;
      cursor++;
    }
    for (i32 b = 0; b < groupBytes[g]; b++) {
      i64 start = cursor;
      i64 value = readNumber(text, length, &cursor, 16, 2, 255);
      if (value < 0 || cursor - start != 2) return false;
      record->address[out++] = (u8)value;
    }
  }
  return cursor + 1 == length && text[cursor] == '}';
}

AddressRecord parseAddressText(const u8* text, i64 length) {
  AddressRecord record = {};
  if (parseIpv4(text, length, &record)) return record;
  record = {};
  if (parseIpv6(text, length, &record)) return record;
  record = {};
  if (parseBluetooth(text, length, &record)) return record;
  return AddressRecord{};
}
