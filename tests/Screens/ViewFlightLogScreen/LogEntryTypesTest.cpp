// The titles and detail lines of the log's own entries, each payload laid
// out byte by byte as the logger writes it, and cut short where a hostile
// file could.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "DroneLink/FlightLogEntry.h"
#include "Foundation/DisplayUnits.h"
#include "Platform/PeerTools.h"
#include "Screens/ViewFlightLogScreen/LogEntryTypes.h"

namespace {

// A payload built field by field, little-endian.
struct Payload {
  std::vector<u8> bytes;
  template <typename T>
  Payload& put(T value) {
    u8 raw[sizeof(T)];
    memcpy(raw, &value, sizeof raw);
    bytes.insert(bytes.end(), raw, raw + sizeof raw);
    return *this;
  }
  Payload& str8(const std::string& text) {
    bytes.push_back((u8)text.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  Payload& raw(std::initializer_list<u8> list) {
    bytes.insert(bytes.end(), list);
    return *this;
  }
  Payload cut(size_t length) const {
    Payload p;
    p.bytes.assign(bytes.begin(), bytes.begin() + (long)std::min(length, bytes.size()));
    return p;
  }
};

std::string title(u8 type, const Payload& p, bool* has = nullptr) {
  String t = emptyString();
  bool got = buildLogEntryTitle(type, p.bytes.data(), (u16)p.bytes.size(), &t);
  if (has) *has = got;
  return got ? std::string(cString(t)) : std::string("<none>");
}

std::string details(u8 type, const Payload& p, u32 units = UnitsMetricMetresPerSecond) {
  static u8 buffer[6000];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  // A heap copy of exactly the payload's size, so that a read past it is seen
  // under the address sanitizer.
  std::vector<u8> exact(p.bytes);
  appendLogEntryFields(type, exact.empty() ? nullptr : exact.data(), (u16)exact.size(), units, &w);
  return std::string((const char*)buffer, (size_t)w.position);
}

Payload windowsHeader() {
  Payload p;
  p.put<i16>(-60).put<u16>(3).str8("3.8.1").str8("Sorvane Flight").put<u8>(0);
  p.str8("10").str8("19045").str8("Dell Inc.").str8("XPS 13");
  p.raw({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
  // 2024-03-05 07:08:09 UTC in milliseconds since 1601.
  p.put<u64>(13354096089000ull).str8("c0ffee1");
  return p;
}

Payload preference(u8 kind, const std::string& name, const std::vector<u8>& value) {
  Payload p;
  p.put<u8>(kind).str8(name).put<u8>((u8)value.size());
  p.bytes.insert(p.bytes.end(), value.begin(), value.end());
  return p;
}

template <typename T>
std::vector<u8> le(T value) {
  std::vector<u8> v(sizeof(T));
  memcpy(v.data(), &value, sizeof(T));
  return v;
}

Payload axes(f32 leftStickX) {
  Payload p;
  p.put<u8>(2).put<u8>(1).put<f32>(leftStickX);
  for (int i = 0; i < 7; ++i) p.put<f32>(0.5f);
  return p;
}

Payload videoStatus(u32 received, u32 dropped) {
  Payload p;
  p.put<i64>(1500000).put<i64>(123456789).put<u32>(received).put<u32>(dropped).put<i32>(1920).put<i32>(1080);
  return p;
}

TEST(LogEntryTypes, TitlesByType) {
  struct Case {
    u8 type;
    Payload payload;
    const char* title;
  } cases[] = {
      {FlightLogHeader, windowsHeader(), "Log header"},
      {FlightLogStartedMission, Payload().raw({1, 0x0A, 0xFF}), "Started waypoint mission"},
      {FlightLogPayloadGeofence, Payload(), "Aurex geofence changed"},
      {FlightLogAugmentedPosition, Payload(), "Augmented position"},
      {FlightLogButtonReleased, Payload().put<u16>(5), "Button 5 released"},
      // The whole u16 index: buttons run to 319.
      {FlightLogButtonPressed, Payload().put<u16>(319), "Button 319 pressed"},
      {FlightLogButtonPressed, Payload().raw({7}), "Button 7 pressed"},
      {FlightLogButtonPressed, Payload(), "Button 0 pressed"},
      {FlightLogControllerModel, Payload().raw({'X', 'b', 'o', 'x'}), "Controller Name: Xbox"},
      {FlightLogVideoStreamStatus, videoStatus(90, 10), "Video stream status: 90%"},
      {FlightLogVideoStreamStatus, videoStatus(2, 1), "Video stream status: 66%"},
      {FlightLogVideoStreamStatus, videoStatus(0, 0), "Video stream status: 0%"},
      // No overflow for any pair of u32 counts.
      {FlightLogVideoStreamStatus, videoStatus(UINT32_MAX, UINT32_MAX), "Video stream status: 50%"},
      {FlightLogVideoStreamStatus, videoStatus(UINT32_MAX, 0), "Video stream status: 100%"},
      {FlightLogVideoStreamStatus, videoStatus(90, 10).cut(18), "Video stream status: 0%"},
      {FlightLogPreference, preference(2, "Flight altitude", le<i64>(-5)), "Flight altitude = -5"},
      {FlightLogControllerAxes, axes(1), "Controller Axes"},
      {FlightLogEdit, Payload().raw({0, 1, 2}), "Edit"},
      {FlightLogSilvusRssiReport, Payload().raw({9, 9}), "Silvus RSSI Report"},
      {FlightLogMicroSharkCommand, Payload(), "Micro Shark Command"},
      {FlightLogRtspUrl, Payload().raw({'r', 't', 's', 'p'}), "<none>"},
      {FlightLogIncomingMavlink, Payload(), "<none>"},
      {21, Payload(), "<none>"},
      {255, Payload(), "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(title(c.type, c.payload), c.title) << "type " << (int)c.type;
}

TEST(LogEntryTypes, HeaderLines) {
  const std::string windows =
      "local time shift: -60 min\nlog version: 3\napp version: 3.8.1\napp name: Sorvane Flight\n"
      "operating system: Windows\nrelease: 10\nincremental: 19045\nmanufacturer: Dell Inc.\ndevice: XPS 13\n"
      "installation id: 0123456789ABCDEF\ncompilation date: 2024/3/5 7:08:09 GMT\ncommit hash: c0ffee1\n";
  EXPECT_EQ(details(FlightLogHeader, windowsHeader()), windows);

  Payload android;
  android.put<i16>(120).put<u16>(3).str8("3.8.1").str8("Sorvane").put<u8>(1);
  android.str8("13").str8("TQ3A").str8("Google").str8("Pixel 7").put<i32>(33);
  EXPECT_EQ(details(FlightLogHeader, android),
            "local time shift: 120 min\nlog version: 3\napp version: 3.8.1\napp name: Sorvane\n"
            "operating system: Android\nrelease: 13\nincremental: TQ3A\nmanufacturer: Google\ndevice: Pixel 7\n"
            "sdkVersion: 33\n");

  // Ends right after the app name: four lines.
  Payload brief;
  brief.put<i16>(0).put<u16>(3).str8("3.8.1").str8("Sorvane");
  EXPECT_EQ(details(FlightLogHeader, brief), "local time shift: 0 min\nlog version: 3\napp version: 3.8.1\napp name: Sorvane\n");

  // An unknown operating system: no system lines, the reading goes on.
  Payload other;
  other.put<i16>(0).put<u16>(3).str8("a").str8("b").put<u8>(9).raw({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(details(FlightLogHeader, other),
            "local time shift: 0 min\nlog version: 3\napp version: a\napp name: b\ninstallation id: 0102030405060708\n");
}

TEST(LogEntryTypes, ShortAndHostilePayloadsEndTheLinesInsideThePayload) {
  Payload header = windowsHeader();
  // Every cut of the header: no read beyond it (the heap copy is exact), and
  // the lines are a prefix of the whole header's lines, the last one
  // possibly a str8 cut at the payload's end.
  std::string whole = details(FlightLogHeader, header);
  for (size_t n = 0; n < header.bytes.size(); ++n) {
    std::string part = details(FlightLogHeader, header.cut(n));
    size_t lastLine = part.rfind('\n', part.size() >= 2 ? part.size() - 2 : 0);
    std::string complete = lastLine == std::string::npos ? "" : part.substr(0, lastLine + 1);
    EXPECT_EQ(whole.compare(0, complete.size(), complete), 0) << "cut at " << n << ":\n" << part;
  }
  // A str8 that claims more than the payload holds is cut at its end.
  Payload runaway;
  runaway.put<i16>(0).put<u16>(3).raw({200, 'a', 'b', 'c'});
  EXPECT_EQ(details(FlightLogHeader, runaway), "local time shift: 0 min\nlog version: 3\napp version: abc\n");
  // A str8 of 255 bytes is cut at the 253 a line holds.
  Payload longName;
  longName.put<i16>(0).put<u16>(3).str8(std::string(255, 'v'));
  std::string lines = details(FlightLogHeader, longName);
  EXPECT_NE(lines.find("app version: " + std::string(240, 'v')), std::string::npos);
  EXPECT_EQ(lines.find(std::string(254, 'v')), std::string::npos);

  // A short Augmented Position: the fields that are there.
  Payload position;
  position.put<f64>(46.5).put<f64>(7.25).put<f32>(10);
  EXPECT_EQ(details(FlightLogAugmentedPosition, position.cut(19)), "lat: 46.5\u00B0\nlng: 7.25\u00B0\n");
  EXPECT_EQ(details(FlightLogControllerAxes, axes(1).cut(9)), "type: 2\nisEmulated: 1\nleftStickX: 1.000\n");
  EXPECT_EQ(details(FlightLogVideoStreamStatus, videoStatus(1, 2).cut(7)), "");
  EXPECT_EQ(details(FlightLogPreference, Payload()), "");
  EXPECT_EQ(details(FlightLogPreference, Payload().raw({2, 5, 'a'})), "type: 2\nname: a\n");
  // Types without detail lines read nothing.
  for (u8 type : {FlightLogStartedMission, FlightLogPayloadGeofence, FlightLogButtonPressed, FlightLogEdit,
                  FlightLogSilvusRssiReport, FlightLogMicroSharkCommand, FlightLogRtspUrl}) {
    EXPECT_EQ(details(type, Payload().raw({1, 0x0A, 0xFF})), "") << (int)type;
  }
}

TEST(LogEntryTypes, AugmentedPositionInDisplayUnits) {
  Payload p;
  p.put<f64>(46.5).put<f64>(-122.123456789).put<f32>(10).put<f32>(250).put<f32>(3.25f).put<f32>(260).put<f32>(0);
  EXPECT_EQ(details(FlightLogAugmentedPosition, p),
            "lat: 46.5\u00B0\nlng: -122.123457\u00B0\naltitude above home: 10.0 m\nground elevation: 250.0 m\n"
            "altitude agl: 3.3 m\naltitude msl from elevation map: 260.0 m\n"
            "altitude msl from inputted takeoff elevation: 0.0 m\n");
  std::string imperial = details(FlightLogAugmentedPosition, p, UnitsImperialFeetPerSecond);
  EXPECT_NE(imperial.find("altitude above home: 32.8 ft\n"), std::string::npos) << imperial;
}

TEST(LogEntryTypes, ControllerAxesInThousandths) {
  struct Case {
    f32 value;
    const char* text;
  } cases[] = {
      {1.0f, "1.000"},
      {-0.0004f, "0.000"},
      {-0.25f, "-0.250"},
      {-0.5f, "-0.500"},
      {0.12345f, "0.123"},
      {std::numeric_limits<f32>::quiet_NaN(), "NaN"},
      {std::numeric_limits<f32>::infinity(), "inf"},
      {-std::numeric_limits<f32>::infinity(), "-inf"},
      // Finite, but a thousandfold beyond the i64 range.
      {1e17f, "inf"},
      {-1e17f, "-inf"},
      // 2^53: its thousandfold is exact in f32 and within the i64 range.
      {9007199254740992.0f, "9007199254740992.000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(cString(formatControllerAxis(c.value))), c.text) << c.value;
    EXPECT_NE(details(FlightLogControllerAxes, axes(c.value)).find(std::string("leftStickX: ") + c.text + "\n"),
              std::string::npos);
  }
  EXPECT_EQ(details(FlightLogControllerAxes, axes(0)),
            "type: 2\nisEmulated: 1\nleftStickX: 0.000\nleftStickY: 0.500\nrightStickX: 0.500\n"
            "rightStickY: 0.500\nleftTrigger: 0.500\nrightTrigger: 0.500\nleftRocker: 0.500\nrightRocker: 0.500\n");
}

TEST(LogEntryTypes, VideoStreamStatusLines) {
  EXPECT_EQ(details(FlightLogVideoStreamStatus, videoStatus(90, 10)),
            "measuring interval: 1.500000 s\nbytes received: 123456789 bytes\npackets received: 90\n"
            "packets dropped: 10\nwidth: 1920\nheight: 1080\n");
  // u32 counts print as signed 32-bit values.
  std::string big = details(FlightLogVideoStreamStatus, videoStatus(UINT32_MAX, 0x80000000u));
  EXPECT_NE(big.find("packets received: -1\npackets dropped: -2147483648\n"), std::string::npos) << big;
}

// The address text of a Preference entry, checked against python's reading
// of the same bytes.
std::string pythonAddress(const std::string& hex) {
  std::string out;
  EXPECT_TRUE(runPeer("/usr/bin/python3 -c \"import ipaddress,sys; a=ipaddress.ip_address(bytes.fromhex('" + hex +
                          "')); print(a.exploded if a.version == 6 else a)\"",
                      &out));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = (char)toupper((unsigned char)c);
  return s;
}

TEST(LogEntryTypes, PreferenceKinds) {
  std::vector<u8> ipv4 = {0xD6, 0x38, 4, 192, 168, 1, 20};  // port 14550
  std::vector<u8> ipv6 = {0x50, 0x00, 6, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::string v4 = pythonAddress("c0a80114");
  std::string v6 = upper(pythonAddress("20010db8000000000000000000000001"));
  struct Case {
    u8 kind;
    std::vector<u8> value;
    std::string text;
  } cases[] = {
      {0, {'M', 'e', 't', 'r', 'i', 'c'}, "Metric"},
      {1, {'h', 'e', 'l', 'l', 'o'}, "hello"},
      {2, le<i64>(-5), "-5"},
      {2, le<i64>(INT64_MIN), "-9223372036854775808"},
      {3, le<f64>(2.5), "2.5"},
      {3, le<f64>(1.0 / 3), "0.333333"},
      {4, ipv4, v4 + ":14550"},
      {4, ipv6, "[" + v6 + "]:80"},
      {5, {1, 2, 3}, ""},
      {255, {}, ""},
  };
  for (const Case& c : cases) {
    Payload p = preference(c.kind, "Setting", c.value);
    EXPECT_EQ(title(FlightLogPreference, p), "Setting = " + c.text) << (int)c.kind;
    EXPECT_EQ(details(FlightLogPreference, p),
              "type: " + std::to_string(c.kind) + "\nname: Setting\nvalue: " + c.text + "\n");
  }
  // An address of more than 16 bytes keeps the 16 the record holds.
  std::vector<u8> longAddress = ipv6;
  for (int i = 0; i < 20; ++i) longAddress.push_back(0xEE);
  EXPECT_EQ(title(FlightLogPreference, preference(4, "Link", longAddress)), "Link = [" + v6 + "]:80");
  // A value shorter than its kind needs has no value line.
  EXPECT_EQ(details(FlightLogPreference, preference(2, "Short", {1, 2, 3})), "type: 2\nname: Short\n");
  EXPECT_EQ(details(FlightLogPreference, preference(4, "Short", {1, 2})), "type: 4\nname: Short\n");
  // A value length beyond the payload takes what is there.
  Payload cut = preference(1, "Text", {'a', 'b', 'c', 'd'}).cut(9);
  EXPECT_EQ(details(FlightLogPreference, cut), "type: 1\nname: Text\nvalue: ab\n");
}

}  // namespace
