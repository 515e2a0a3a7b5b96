// Each field line of the inspector reads the field its label names, at the
// place and with the type the generated field list gives: a marker planted in
// one field alone moves that field's lines and no other line of the table,
// and an integer line shows the marker read as the field's type.
#include <cstring>
#include <string>

#include "DroneLink/MavlinkFieldListTestSupport.h"
#include "DroneLink/MavlinkFields.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldTables.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldsTestSupport.h"

namespace {

// One element of a field ("name" or "name[k]"): where it lies and its type.
struct FieldPlace {
  i32 offset = 0;
  i32 size = 0;
  std::string type;
  bool text = false;
  bool found = false;
};

i32 sizeOfType(const std::string& type) {
  if (type == "uint8_t" || type == "int8_t" || type == "char") return 1;
  if (type == "uint16_t" || type == "int16_t") return 2;
  if (type == "uint64_t" || type == "int64_t" || type == "double") return 8;
  return 4;
}

FieldPlace generatedPlaceOf(u32 id, const std::string& field, char style) {
  size_t bracket = field.find('[');
  std::string name = field.substr(0, bracket);
  FieldPlace place;
  for (const GeneratedMavlinkField& g : GeneratedMavlinkFields) {
    if (g.messageId != id || name != g.field) continue;
    place.type = g.type;
    i32 size = sizeOfType(place.type);
    place.offset = g.offset;
    place.size = size;
    if (bracket != std::string::npos) {
      i32 index = std::stoi(field.substr(bracket + 1));
      if (index >= g.count) return place;
      place.offset += size * index;
    } else if (g.count > 0) {
      // A text or a byte string line shows the whole array.
      place.size = size * g.count;
      place.text = style == 'X';
    }
    place.found = true;
    return place;
  }
  return place;
}

// Letters in a text field; elsewhere 0x81, 0x82, ..., so that the top byte
// carries the sign bit and a signed field reads negative.
TestPayload planted(const FieldPlace& place) {
  TestPayload payload;
  for (i32 k = 0; k < place.size; ++k) {
    payload.u8At(place.offset + k, place.text ? (u8)('A' + k % 26) : (u8)(0x81 + k));
  }
  return payload.cutTo(MavlinkMaxPayloadLength);
}

// The marker as the field's integer type.
i64 markerValue(const FieldPlace& place) {
  u64 bits = 0;
  for (i32 k = place.size - 1; k >= 0; --k) bits = bits << 8 | (u64)(0x81 + k);
  bool isSigned = place.type.compare(0, 3, "int") == 0;
  if (isSigned && place.size < 8 && (bits >> (8 * place.size - 1) & 1)) bits |= ~0ull << (8 * place.size);
  return (i64)bits;
}

std::string pointedText(i64 value, int decimals) {
  std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ull : (u64)value);
  while ((int)digits.size() <= decimals) digits.insert(digits.begin(), '0');
  if (decimals) digits.insert(digits.end() - decimals, '.');
  return (value < 0 ? "-" : "") + digits;
}

std::string markerHexDigits(u64 value, int digits) {
  std::string text;
  for (int i = digits - 1; i >= 0; --i) text += "0123456789ABCDEF"[(value >> (4 * i)) & 15];
  return text;
}

// The value an integer-style line shows for the planted field, or "" where
// the style does not print it as an integer.
std::string expectedInteger(const FieldRow& row, const std::string& field, i64 value) {
  char style = row.style[0];
  int n = row.style.size() > 1 ? std::stoi(row.style.substr(1)) : 0;
  switch (style) {
    case 'I': return std::to_string(value);
    case 'D':
    case 'U': return pointedText(value, n);
    case 'H': return "0x" + markerHexDigits((u64)value, n);
    case 'N': return std::to_string(value & 255);
    case 'P': {
      bool first = row.field.compare(0, field.size() + 1, field + ",") == 0;
      return first ? std::to_string(value) + ".0" : "0." + std::to_string(value);
    }
  }
  return "";
}

bool startsWithNumber(const std::string& value, const std::string& expected) {
  if (value.compare(0, expected.size(), expected) != 0) return false;
  if (value.size() == expected.size()) return true;
  char next = value[expected.size()];
  return next == ' ' || next == '%' || next == '\xC2';
}

bool rowNames(const FieldRow& row, const std::string& field) {
  size_t start = 0;
  while (start <= row.field.size()) {
    size_t end = row.field.find(',', start);
    if (end == std::string::npos) end = row.field.size();
    if (row.field.compare(start, end - start, field) == 0 && end - start == field.size()) return true;
    start = end + 1;
  }
  return false;
}

std::vector<std::string> fieldsOfRow(const FieldRow& row) {
  std::vector<std::string> fields;
  size_t comma = row.field.find(',');
  fields.push_back(row.field.substr(0, comma));
  if (comma != std::string::npos) fields.push_back(row.field.substr(comma + 1));
  return fields;
}

}  // namespace

TEST(MavlinkFieldPlaces, EachFieldMovesOnlyItsOwnLinesAndReadsAsItsType) {
  int rowsChecked = 0;
  for (const auto& [id, table] : FieldTables) {
    std::vector<FieldRow> rows = fieldRowsOf(table);
    std::string zero = decodeFields(id, TestPayload().cutTo(MavlinkMaxPayloadLength));
    for (const FieldRow& row : rows) {
      for (const std::string& field : fieldsOfRow(row)) {
        FieldPlace place = generatedPlaceOf(id, field, row.style[0]);
        ASSERT_TRUE(place.found) << id << " " << field << " is not in the generated field list";
        std::string text = decodeFields(id, planted(place));
        std::string what = std::to_string(id) + " " + field + ": line ";
        for (const FieldRow& other : rows) {
          std::string before = lineValue(zero, other.label), after = lineValue(text, other.label);
          if (rowNames(other, field)) {
            EXPECT_NE(after, before) << what << other.label << " did not move";
          } else {
            EXPECT_EQ(after, before) << what << other.label << " moved";
          }
        }
        std::string value = lineValue(text, row.label);
        if (place.text) {
          std::string letters;
          for (i32 k = 0; k < place.size; ++k) letters += (char)('A' + k % 26);
          EXPECT_EQ(value, letters) << what << row.label;
        } else if (place.size <= 8) {
          std::string expected = expectedInteger(row, field, markerValue(place));
          if (!expected.empty()) {
            EXPECT_TRUE(startsWithNumber(value, expected))
                << what << row.label << " is \"" << value << "\", the " << place.type << " reads " << expected;
          }
        }
        ++rowsChecked;
      }
    }
  }
  EXPECT_GT(rowsChecked, 500);
}
