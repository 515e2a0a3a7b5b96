// Every MAVLink field the inspector prints, against node-mavlink's reading of
// the same frame: tests/peers/inspector-messages.js builds seeded frames of
// the 62 decoded ids (random values, type limits, NaN and infinities,
// character fields with and without a zero byte; MAVLink 1, 2 and 2 cut
// short) and writes node-mavlink's decoded fields beside each. Each frame goes
// through the framer and the decoder; each line's value is checked against
// the field the table below names, in that line's number style.
//
// Sections: the expected texts of the number styles (decimalText,
// scaledText, expectedValue); the frames from node and through the framer
// (peerFrames, frameFrom); the tests: plain field lines, then the lines
// composed of several fields or of arrays. The table of each message's lines
// (FieldTables) is in MavlinkFieldTables.h.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "DroneLink/NodePeer.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldTables.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldsTestSupport.h"

namespace {

// Decimal text of a double, exact (glibc prints the binary value's digits in
// full), rounded half up at `decimals`; trimmed drops trailing zeros and a
// bare point. NaN and infinities as the inspector names them.
std::string decimalText(double value, int decimals, bool trimmed) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-\xE2\x88\x9E" : "\xE2\x88\x9E";
  char buffer[1200];
  snprintf(buffer, sizeof buffer, "%.1100f", std::fabs(value));
  std::string digits = buffer;
  size_t point = digits.find('.');
  std::string whole = digits.substr(0, point), fraction = digits.substr(point + 1);
  bool up = fraction[(size_t)decimals] >= '5';
  std::string kept = whole + fraction.substr(0, (size_t)decimals);
  if (up) {
    int i = (int)kept.size() - 1;
    while (i >= 0 && kept[(size_t)i] == '9') kept[(size_t)i--] = '0';
    if (i < 0) kept.insert(kept.begin(), '1');
    else kept[(size_t)i]++;
  }
  std::string intPart = kept.substr(0, kept.size() - (size_t)decimals);
  std::string fracPart = kept.substr(kept.size() - (size_t)decimals);
  if (trimmed) {
    while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
  }
  // A negative value keeps its sign when it rounds to zero, as printf does.
  std::string text = intPart + (fracPart.empty() ? "" : "." + fracPart);
  return (value < 0 ? "-" : "") + text;
}

// An integer with a point put in so that `decimals` digits follow it.
std::string scaledText(__int128 value, int decimals) {
  bool negative = value < 0;
  unsigned __int128 magnitude = negative ? -(unsigned __int128)value : (unsigned __int128)value;
  std::string digits;
  do {
    digits.insert(digits.begin(), (char)('0' + (int)(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude);
  while ((int)digits.size() <= decimals) digits.insert(digits.begin(), '0');
  if (decimals) digits.insert(digits.end() - decimals, '.');
  return (negative ? "-" : "") + digits;
}

std::string hexText(uint64_t value, int digits) {
  std::string text;
  for (int i = digits - 1; i >= 0; --i) text += "0123456789ABCDEF"[(value >> (4 * i)) & 15];
  return text;
}

// A field's value from node-mavlink's JSON: numbers as doubles, 64-bit
// integers as decimal texts, NaN and infinities as texts.
double jsonDouble(const Json& v) {
  if (v.kind == Json::Number) return v.number;
  if (v.text == "NaN") return NAN;
  if (v.text == "Infinity") return INFINITY;
  if (v.text == "-Infinity") return -INFINITY;
  return std::strtod(v.text.c_str(), nullptr);
}

__int128 jsonInteger(const Json& v) {
  if (v.kind == Json::Number) return (__int128)(int64_t)v.number;
  const std::string& t = v.text;
  if (!t.empty() && t[0] == '-') return (__int128)std::strtoll(t.c_str(), nullptr, 10);
  return (__int128)std::strtoull(t.c_str(), nullptr, 10);
}

// "name" or "name[k]".
const Json& fieldOf(const Json& fields, const std::string& name) {
  size_t bracket = name.find('[');
  if (bracket == std::string::npos) return fields[name];
  return fields[name.substr(0, bracket)].items.at((size_t)std::stoi(name.substr(bracket + 1)));
}

std::string bytesText(const Json& array, size_t count) {
  std::string text;
  for (size_t i = 0; i < count && i < array.items.size(); ++i) text += hexText((uint64_t)array.items[i].number, 2);
  return text;
}

std::string versionText(uint32_t v) {
  const char* name = "";
  switch (v & 255) {
    case 0: name = "Dev"; break;
    case 64: name = "Alpha"; break;
    case 128: name = "Beta"; break;
    case 192: name = "Release Candidate"; break;
    case 255: name = "Official"; break;
  }
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) + " " +
         name + " (0x" + hexText(v, 8) + ")";
}

std::string microUnitsText(float value) {
  float scaled = value * 1000000.0f;
  if (std::isnan(scaled)) return "NaN";
  if (scaled >= 9223372036854775808.0f) return "inf";
  if (scaled < -9223372036854775808.0f) return "-inf";
  return scaledText((int64_t)scaled, 6);
}

const double RadianDegrees = 57.29577951308232;

// A line's expected value from the fields, by its style. Styles: I, Dn
// (scaled integer), Un (u64 taken as i64, scaled), Hn, En, Tn, Rn (radians
// shown in degrees, exact n decimals), Qn (the same, trimmed), X (text),
// Bn (n bytes in hexadecimal), V (version), P (target pair "a,b"), N (a
// signed byte shown unsigned).
std::string expectedValue(const Json& fields, const std::string& field, const std::string& style) {
  char kind = style[0];
  int n = style.size() > 1 ? std::stoi(style.substr(1)) : 0;
  if (kind == 'P') {
    size_t comma = field.find(',');
    return std::to_string((int64_t)jsonInteger(fieldOf(fields, field.substr(0, comma)))) + "." +
           std::to_string((int64_t)jsonInteger(fieldOf(fields, field.substr(comma + 1))));
  }
  const Json& v = fieldOf(fields, field);
  switch (kind) {
    case 'I': return scaledText(jsonInteger(v), 0);
    case 'D': return scaledText(jsonInteger(v), n);
    case 'U': return scaledText((int64_t)(uint64_t)jsonInteger(v), n);
    case 'H': return hexText((uint64_t)jsonInteger(v), n);
    case 'E': return decimalText(jsonDouble(v), n, false);
    case 'T': return decimalText(jsonDouble(v), n, true);
    case 'R': return decimalText(jsonDouble(v) * RadianDegrees, n, false);
    case 'Q': return decimalText(jsonDouble(v) * RadianDegrees, n, true);
    case 'X': {
      // A char field, or a byte array read as text (CAMERA_INFORMATION's
      // names), up to its first zero byte; a line ends at a line break.
      std::string text = v.kind == Json::Array ? "" : v.text;
      for (const Json& item : v.items) {
        if (item.number == 0) break;
        text += (char)(int)item.number;
      }
      return text.substr(0, text.find('\n'));
    }
    case 'N': return std::to_string((int)jsonInteger(v) & 255);
    case 'B': return bytesText(v, (size_t)n);
    case 'V': return versionText((uint32_t)jsonInteger(v));
    case 'F': return microUnitsText((float)jsonDouble(v));
  }
  return "<style " + style + ">";
}

// The number of a value: the text before its unit (" m", "%", the degree
// sign or " rad"), or all of it.
bool valueMatches(const std::string& value, const std::string& expected) {
  if (value.compare(0, expected.size(), expected) != 0) return false;
  if (value.size() == expected.size()) return true;
  char next = value[expected.size()];
  return next == ' ' || next == '%' || next == '\xC2';
}

struct PeerFrames {
  std::vector<Json> frames;
  bool loaded = false;
};

PeerFrames& peerFrames() {
  static PeerFrames frames;
  if (frames.loaded) return frames;
  frames.loaded = true;
  NodePeer peer;
  size_t cursor = 0;
  if (!peer.start("inspector-messages.js", {"7", "6"})) return frames;
  if (!peer.next("done", &cursor, 120)) return frames;
  frames.frames = peer.all("frame");
  return frames;
}

std::vector<u8> fromHexText(const std::string& hex) {
  std::vector<u8> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back((u8)std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The frame through the one framer, as the inspector reads a logged datagram.
bool frameFrom(const Json& e, MavlinkFrame* frame) {
  std::vector<u8> bytes = fromHexText(e["frame"].str());
  memset(frame, 0, sizeof *frame);
  parseMavlinkBytes(frame, bytes.data(), 0, (i32)bytes.size());
  return frame->ready;
}

std::string decodeFrame(const MavlinkFrame* frame, const MavlinkFieldsContext& context) {
  static u8 buffer[6000];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  appendMavlinkMessageFields(frame, &context, &w);
  return std::string((const char*)buffer, (size_t)w.position);
}

TEST(MavlinkFieldsPeer, EveryFieldMatchesNodeMavlinkReadingOfTheFrame) {
  const PeerFrames& peer = peerFrames();
  ASSERT_GT(peer.frames.size(), 1000u) << "no frames from tests/peers/inspector-messages.js";
  std::map<u32, int> framesById;
  std::set<std::string> forms;
  static MavlinkFrame frame;
  int failures = 0;
  for (const Json& e : peer.frames) {
    u32 id = (u32)e["msgid"].integer();
    ASSERT_TRUE(frameFrom(e, &frame)) << "the framer refused " << e["name"].str() << " " << e["form"].str();
    ASSERT_EQ(frame.messageId, id);
    ASSERT_EQ(frame.payloadLength, e["payloadLength"].integer());
    framesById[id]++;
    forms.insert(e["form"].str());
    std::string text = decodeFrame(&frame, testFieldsContext());
    const Json& fields = e["fields"];
    // DATA16 and DATA64 print only the AirCommander board's packets.
    if ((id == 169 || id == 171) && !(fields["type"].integer() == 0 && fields["data"].items[0].number == 0xAC &&
                                      fields["data"].items[1].number == (id == 169 ? 0xA9 : 0xA0))) {
      EXPECT_EQ(text, "") << e["variant"].str();
      continue;
    }
    if (id == 169 || id == 171) {
      EXPECT_EQ(lineValue(text, "len"), std::to_string(fields["len"].integer()));
      EXPECT_EQ(lineValue(text, "Packet Type"), id == 169 ? "0xA9" : "0xA0");
      continue;
    }
    auto table = FieldTables.find(id);
    ASSERT_NE(table, FieldTables.end()) << id;
    for (const FieldRow& row : fieldRowsOf(table->second)) {
      std::string value = lineValue(text, row.label);
      std::string expected = expectedValue(fields, row.field, row.style);
      if (row.style[0] == 'H' && value.compare(0, 2, "0x") == 0) value = value.substr(2);
      if (row.style[0] == 'B' && value.compare(0, 2, "0x") == 0) value = value.substr(2);
      if (!valueMatches(value, expected) && ++failures <= 40) {
        ADD_FAILURE() << e["name"].str() << " " << e["variant"].str() << " " << e["form"].str() << ": " << row.label
                      << " is \"" << value << "\", node-mavlink's " << row.field << " gives \"" << expected << "\"";
      }
    }
  }
  EXPECT_EQ(framesById.size(), 62u);
  EXPECT_EQ(forms, (std::set<std::string>{"v1", "v2", "v2-trimmed"}));
}

// The lines made from several fields or arrays of a message.
TEST(MavlinkFieldsPeer, ComposedLinesMatchNodeMavlinkFields) {
  const PeerFrames& peer = peerFrames();
  ASSERT_FALSE(peer.frames.empty());
  static MavlinkFrame frame;
  // The C-cast capability of the autopilot, as AUTOPILOT_VERSION frames of
  // the stream announce it or not.
  std::vector<u64> capabilities;
  for (const Json& e : peer.frames) {
    if (e["msgid"].integer() == 148) capabilities.push_back((u64)jsonInteger(e["fields"]["capabilities"]));
  }
  ASSERT_FALSE(capabilities.empty());
  size_t next = 0;
  for (const Json& e : peer.frames) {
    u32 id = (u32)e["msgid"].integer();
    ASSERT_TRUE(frameFrom(e, &frame));
    const Json& f = e["fields"];
    std::string what = e["name"].str() + " " + e["variant"].str() + " " + e["form"].str();
    if (id == 0) {
      uint32_t mode = (uint32_t)jsonInteger(f["custom_mode"]);
      std::string text = decodeFrame(&frame, testFieldsContext());
      EXPECT_EQ(lineValue(text, "px4_main_mode"), std::to_string((mode >> 16) & 255)) << what;
      EXPECT_EQ(lineValue(text, "px4_sub_mode"), std::to_string(mode >> 24)) << what;
    } else if (id == 22) {
      MavlinkFieldsContext context = testFieldsContext();
      context.autopilotCapabilities = capabilities[next++ % capabilities.size()];
      std::string text = decodeFrame(&frame, context);
      double value = jsonDouble(f["param_value"]);
      float asFloat = (float)value;
      uint32_t bits;
      memcpy(&bits, &asFloat, 4);
      int type = (int)f["param_type"].integer();
      if (context.autopilotCapabilities & (1ull << 17)) {
        EXPECT_EQ(lineValue(text, "param_value (float)"), microUnitsText(asFloat)) << what;
      } else if (type >= 1 && type <= 6 && !std::isnan(value)) {
        int64_t integers[] = {bits & 255, (int8_t)(bits & 255), bits & 65535, (int16_t)(bits & 65535), bits,
                              (int32_t)bits};
        EXPECT_EQ(lineValue(text, "param_value"), std::to_string(integers[type - 1])) << what;
      } else if (type == 9) {
        EXPECT_EQ(lineValue(text, "param_value"), microUnitsText(asFloat)) << what;
      } else if (type != 9 && (type < 1 || type > 6)) {
        EXPECT_EQ(lineValue(text, "param_value (unrecognized type, assuming float)"), microUnitsText(asFloat)) << what;
      }
    } else if (id == 110) {
      std::string text = decodeFrame(&frame, testFieldsContext());
      const Json& data = f["payload"];
      EXPECT_EQ(lineValue(text, "seq"), std::to_string((int)data.items[0].number + 256 * (int)data.items[1].number));
      uint32_t offset = 0;
      for (int i = 0; i < 4; ++i) offset |= (uint32_t)data.items[8 + i].number << (8 * i);
      EXPECT_EQ(lineValue(text, "offset"), std::to_string(offset)) << what;
      int opcode = (int)data.items[3].number, size = (int)data.items[4].number;
      int shown = size < 239 ? size : 239;
      if (opcode <= 14 && ((0x5F58 >> opcode) & 1)) {
        std::string path;
        for (int i = 0; i < shown; ++i) path += (char)data.items[12 + i].number;
        EXPECT_EQ(lineValue(text, "path"), path) << what;
      } else {
        // Cut with its label at 253 bytes.
        std::string hex = ("data: " + bytesText(data, 12 + shown).substr(24)).substr(0, 253);
        EXPECT_NE(text.find(hex), std::string::npos) << what;
      }
    } else if (id == 147) {
      std::string text = decodeFrame(&frame, testFieldsContext());
      EXPECT_EQ(lineValue(text, "energy_consumed"), std::to_string((int64_t)jsonInteger(f["energy_consumed"]) * 100) + " J")
          << what;
    } else if (id == 290 || id == 291) {
      std::string text = decodeFrame(&frame, testFieldsContext());
      int index = (int)f["index"].integer();
      for (int k = 0; k < 4; ++k) {
        std::string n = "[" + std::to_string(index + k) + "]";
        if (id == 290) {
          EXPECT_EQ(lineValue(text, "error_count" + n), std::to_string((uint32_t)f["error_count"].items[k].number) + " errors");
          EXPECT_EQ(lineValue(text, "failure_flags" + n),
                    "0x" + hexText((uint64_t)f["failure_flags"].items[k].number, 4));
          EXPECT_EQ(lineValue(text, "temperature" + n), std::to_string((int)f["temperature"].items[k].number));
        } else {
          EXPECT_EQ(lineValue(text, "rpm" + n), std::to_string((int64_t)f["rpm"].items[k].number) + " rotations/min");
          EXPECT_EQ(lineValue(text, "voltage" + n), decimalText(jsonDouble(f["voltage"].items[k]), 6, true) + " V");
          EXPECT_EQ(lineValue(text, "current" + n), decimalText(jsonDouble(f["current"].items[k]), 6, true) + " A");
        }
      }
    } else if (id == 322 || id == 323 || id == 324) {
      std::string text = decodeFrame(&frame, testFieldsContext());
      // The value's bytes are node-mavlink's char[128]: compared where the
      // type reads them as a number.
      int type = (int)f["param_type"].integer();
      std::string value = f["param_value"].str();
      std::vector<u8> bytes(value.begin(), value.end());
      bytes.resize(128, 0);
      int64_t integer = 0;
      memcpy(&integer, bytes.data(), 8);
      if (type == 7 || type == 8) {
        EXPECT_EQ(lineValue(text, "value"), std::to_string(integer)) << what;
      } else if (type == 6) {
        EXPECT_EQ(lineValue(text, "value"), std::to_string((int32_t)integer)) << what;
      }
    } else if (id == 331) {
      std::string text = decodeFrame(&frame, testFieldsContext());
      const char* states[6] = {"x", "y", "z", "roll", "pitch", "yaw"};
      for (const char* kind : {"pose", "velocity"}) {
        int i = 0;
        for (int row = 0; row < 6; ++row) {
          for (int column = row; column < 6; ++column, ++i) {
            std::string label = row == column ? std::string(states[row]) + " " + kind + " variance"
                                              : std::string(states[row]) + " & " + states[column] + " " + kind +
                                                    " covariance";
            EXPECT_EQ(lineValue(text, label),
                      decimalText(jsonDouble(f[std::string(kind) + "_covariance"].items[(size_t)i]), 6, true))
                << what;
          }
        }
      }
    } else if (id == 410) {
      std::string text = decodeFrame(&frame, testFieldsContext());
      int levels = (int)f["log_levels"].integer();
      EXPECT_EQ(lineValue(text, "log_level (internal)"), std::to_string(levels >> 4)) << what;
      EXPECT_EQ(lineValue(text, "log_level (external)").substr(0, std::to_string(levels & 15).size()),
                std::to_string(levels & 15));
      int length = (int)e["payloadLength"].integer();
      if (length > 13) {
        std::string all = bytesText(f["arguments"], 40);
        EXPECT_EQ(lineValue(text, "arguments"), all.substr(0, (size_t)(length - 13) * 2)) << what;
      } else {
        EXPECT_EQ(text.find("arguments"), std::string::npos) << what;
      }
    } else if (id == 12904) {
      std::string text = decodeFrame(&frame, testFieldsContext());
      EXPECT_EQ(lineValue(text, "timestamp").substr(0, std::to_string((uint32_t)jsonInteger(f["timestamp"])).size() + 4),
                std::to_string((uint32_t)jsonInteger(f["timestamp"])) + " s (")
          << what;
    }
  }
}

}  // namespace
