/*
 * Accepts a text as an address only when parsing consumes exactly all its characters.
 */
#include "Network/AddressText.h"

#include "Foundation/TextParsing.h"

AddressRecord parseAddressText(const u8* text, i64 length) {
  i64 cursor = 0;
  AddressRecord record = parseAddressRecord(text, &cursor, length);
  if (cursor != length) return AddressRecord{};
  return record;
}
