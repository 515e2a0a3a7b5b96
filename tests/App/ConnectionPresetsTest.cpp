/*
 * Checks the preset tables for drone links and video streams: the sentence that describes each
 * kind of record, which links count as relayed, and whether a preset survives a trip through the
 * settings text. The description tests call the describing functions directly, on table rows and
 * on hand-built records. The settings tests put one preset at a time into the fixture's
 * preferences, write them out as text, parse that into a separate record and compare raw bytes.
 * That record is shared by all the rounds, so it has to be cleared before each parse.
 */
#include <string.h>

#include <string>

#include "AppTestSupport.h"
#include "Network/Address.h"
#include "TestSupport.h"

TEST(ConnectionPresets, DescriptionsOfTheWorkedExamples) {
  // The substitution the frame makes before anything describes the rows.
  static MavlinkConnectionPreset mavlink[MavlinkConnectionPresetCount];
  static VideoStreamConnectionPreset video[VideoStreamConnectionPresetCount];
  // The substitution works on copies, so the shared tables keep their rows without a gateway; the
  // case that describes row 5 straight from the table relies on this.
  memcpy(mavlink, mavlinkConnectionPresets, sizeof mavlink);
  memcpy(video, videoStreamConnectionPresets, sizeof video);
  static Preferences preferences;
  // The gateway carries port 0, yet the expected texts show 9876 and 32423: the port comes from
  // the row, only the address from the gateway.
  AddressRecord gateway = ipv4(192, 168, 43, 1, 0);
  substituteWifiGateway(gateway, &preferences, mavlink, MavlinkConnectionPresetCount, video,
                        VideoStreamConnectionPresetCount);
  AddressRecord unknown = {};
  // Each case sets just one of the two settings pointers, and the loop picks the describing
  // function by whether the first is null. The gateway is given per case because it decides the
  // wording: the same substituted video row 14 shows an address with a known gateway and none with
  // an empty one.
  struct Case {
    const MavlinkConnectionSettings* mavlink;
    const VideoStreamConnectionSettings* video;
    const AddressRecord* gateway;
    const char* expected;
  };
  const Case cases[] = {
      {&mavlink[0].settings, nullptr, &gateway, "Disables drone communication"},
      {&mavlink[1].settings, nullptr, &gateway,
       "Connect to 127.0.0.1:14552, run on any network interface, port 14551"},
      {&mavlink[2].settings, nullptr, &gateway,
       "Receive from 0.0.0.0, autodetect port, run on any network interface, port 14551"},
      {&mavlink[3].settings, nullptr, &gateway,
       "Receive from 192.168.144.20, autodetect port, run on eth0, port 14550"},
      {&mavlink[5].settings, nullptr, &gateway,
       "Connect to current WiFi Gateway (192.168.43.1), port 9876, run on any network interface, port 14551"},
      {&mavlinkConnectionPresets[5].settings, nullptr, &unknown,
       "Connect to current WiFi Gateway, port 9876, run on any network interface, port 14551"},
      {nullptr, &video[0].settings, &gateway, "No video stream"},
      {nullptr, &video[6].settings, &gateway, "Use first URL detected via MAVLink"},
      {nullptr, &video[7].settings, &gateway, "rtsp://192.168.144.10:8554/H264Video, run on eth0"},
      {nullptr, &video[14].settings, &gateway,
       "Connect to current WiFi gateway (192.168.43.1:32423), run on any network interface, arbitrary port"},
      {nullptr, &video[14].settings, &unknown,
       "Connect to current WiFi gateway, run on any network interface, arbitrary port"},
      {nullptr, &video[15].settings, &gateway,
       "Connect to 192.168.43.1:32423, run on any network interface, arbitrary port"},
  };
  for (const Case& c : cases) {
    String s = c.mavlink ? describeMavlinkConnection(*c.mavlink, *c.gateway)
                         : describeVideoStreamConnection(*c.video, *c.gateway);
    EXPECT_EQ(text(s), c.expected);
  }
}

TEST(ConnectionPresets, RecordsOutsideTheNamedValuesDescribeAsEmptyText) {
  MavlinkConnectionSettings m = {};
  VideoStreamConnectionSettings v = {};
  AddressRecord none = {};
  m.kind = 7;
  EXPECT_EQ(text(describeMavlinkConnection(m, none)), "");
  m.kind = -1;
  EXPECT_EQ(text(describeMavlinkConnection(m, none)), "");
  v.protocol = 3;
  EXPECT_EQ(text(describeVideoStreamConnection(v, none)), "");
  v.protocol = VideoStreamRtsp;  // no URL, no autodetect, no interface
  EXPECT_EQ(text(describeVideoStreamConnection(v, none)), "");
  // A text claiming more than a String holds is cut, never read past.
  m.kind = MavlinkConnectionIp;
  m.droneAddress = ipv4(10, 0, 0, 1, 14550);
  // Filling the whole array leaves no zero byte to stop at, so only the length limits the copy.
  memset(m.networkInterface.text, 'x', sizeof m.networkInterface.text);
  m.networkInterface.length = 255;
  String s = describeMavlinkConnection(m, none);
  EXPECT_EQ(s.length, StringCapacity);
  EXPECT_EQ(s.truncated, 1);
}

// The rows that reach another station's relay are relay links; every row
// aimed at a vehicle is not, so its bytes are never read as relay packets.
TEST(ConnectionPresets, OnlyTheRowsOfARelayingStationAreRelayLinks) {
  for (i32 i = 0; i < MavlinkConnectionPresetCount; ++i) {
    const MavlinkConnectionPreset& row = mavlinkConnectionPresets[i];
    // The port alone tells the expected answer, and comparing for equality catches a relay row
    // left unmarked as well as a vehicle row marked by mistake.
    bool relaying = row.settings.droneAddress.port == RelayMavlinkPort;
    EXPECT_EQ(isRelayedDroneLink(row.settings), relaying) << row.name;
  }
}

using ConnectionSettingsFileTest = OwnerFixture<SettingsOwner>;

// The drone setup screen tells the preset in use by comparing bytes, so a
// preset saved and read back must be the very same record.
TEST_F(ConnectionSettingsFileTest, PresetsReadBackByteForByte) {
  Preferences* p = &app->preferences;
  static Preferences back;
  for (i32 i = 0; i < MavlinkConnectionPresetCount; ++i) {
    // Defaults are restored each round so that nothing of the preceding row reaches the text.
    setDefaultSettings(p);
    p->mavlinkConnection = mavlinkConnectionPresets[i].settings;
    std::string t = settingsText(p);
    // A file written before links were marked as a relay's has no such
    // line: it still reads back as its preset.
    std::string old = t;
    size_t line = old.find("Drone connection is through a relay:");
    ASSERT_NE(line, std::string::npos);
    // Steps back to the start of the line; were it the first, the failed search plus one wraps to
    // 0. In "a\nK: x\nb" the key is found at 2, the line starts at 2, and 5 characters go, newline
    // included, leaving "a\nb".
    line = old.rfind('\n', line) + 1;
    old.erase(line, old.find('\n', line) + 1 - line);
    for (const std::string& file : {t, old}) {
      // The byte comparison also covers padding and unused text bytes, which setting fields need
      // not touch, so leftovers of an earlier round could make equal settings differ.
      memset(&back, 0, sizeof back);
      setDefaultSettings(&back);
      parsePreferencesText(&back, (const u8*)file.data(), (i64)file.size());
      EXPECT_EQ(memcmp(&back.mavlinkConnection, &mavlinkConnectionPresets[i].settings,
                       sizeof(MavlinkConnectionSettings)),
                0)
          << mavlinkConnectionPresets[i].name << (file == old ? ", without the relay line" : "");
    }
  }
  for (i32 i = 0; i < VideoStreamConnectionPresetCount; ++i) {
    setDefaultSettings(p);
    // Video presets make the trip in the custom stream record, and that same record is compared
    // below.
    p->customVideoStream = videoStreamConnectionPresets[i].settings;
    std::string t = settingsText(p);
    memset(&back, 0, sizeof back);
    setDefaultSettings(&back);
    parsePreferencesText(&back, (const u8*)t.data(), (i64)t.size());
    EXPECT_EQ(memcmp(&back.customVideoStream, &videoStreamConnectionPresets[i].settings,
                     sizeof(VideoStreamConnectionSettings)),
              0)
        << videoStreamConnectionPresets[i].name;
  }
}
