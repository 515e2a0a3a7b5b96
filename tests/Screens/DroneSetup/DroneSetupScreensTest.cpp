// The drone setup screens on the whole program: the hub's connection rows,
// information and cautions; the lists of presets by device; the custom and
// relay connection screens; the parameter lists with typed values that must
// never reach the vehicle. The drone is filled in place, as the drone link
// fills it, with no link running; screenshots at 800x500 and 1920x1080.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "DroneLink/Drone.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathsPeer.h"
#include "Network/Address.h"
#include "OsLayer/OsLayer.h"
#include "App/ControllerBindings.h"
#include "Screens/AppSettings/AppSettingsBench.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "Screens/DroneSetup/ParameterValidation.h"
#include "Screens/DroneSetup/Px4CompassCalibrationScreen.h"
#include "Screens/DroneSetup/Px4SetupBench.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"

namespace {

// Shared by the tests below. Each of them builds its own bench, so preferences, stored parameters
// and statistics set in one test don't reach the next.
struct DroneSetupBench : Px4SetupBench {
  // Takes a name without its extension. The joined string is held in a local so that the pointer
  // from c_str stays valid through the screenshot call.
  void shots(const char* name) {
    std::string n = std::string(name) + ".png";
    screenshot(n.c_str());
  }
};

TEST(DroneSetupScreens, HubShowsConnectionsInformationAndCautions) {
  DroneSetupBench b;
  ASSERT_TRUE(b.openProgram(800, 500)) << statusText(b.r);
  b.show({DroneSetupScreen});
  EXPECT_TRUE(b.drew("MAVLink communication disabled"));
  EXPECT_TRUE(b.drew("Video streaming disabled"));
  EXPECT_TRUE(b.drew("Unknown"));  // no AUTOPILOT_VERSION yet
  b.shots("DroneSetup hub empty 800x500");

  // A reference to the program's own preferences: writing a preset here takes the place of picking
  // it in a list, and the hub shows it when the next frames are drawn.
  Preferences& p = b.app->preferences;
  p.mavlinkConnection = mavlinkConnectionPresets[1].settings;  // no icon: UDP in the cell
  p.videoStream = videoStreamConnectionPresets[2].settings;
  b.identifyPx4(0x26AC);
  b.store("FF_IESC_TYPE", 1, ParameterTypeInt32);
  b.store("BAT_LOW_THR", 0.10f);
  b.store("LND_FLIGHT_T_HI", 0, ParameterTypeInt32);
  // The flight time is kept in microseconds: 3,600,000,000 is 3,600 seconds, the 1 hour expected
  // below. The number is above the largest INT32, 2,147,483,647, so the hub must not read this low
  // half as a negative number.
  b.store("LND_FLIGHT_T_LO", 3600000000.0, ParameterTypeInt32);
  b.frames(2);
  EXPECT_TRUE(b.drew("RQ Blue Controller/Herelink without Skyway app"));
  EXPECT_TRUE(b.drew("UDP"));
  EXPECT_TRUE(b.drew("NextVision TRIP Ethernet video"));
  EXPECT_TRUE(b.reveal("Vendor: 3D Robotics Inc."));
  EXPECT_TRUE(b.reveal("PX4 Version: 1.14.3 Official"));
  EXPECT_TRUE(b.reveal("UUID: 0x0123456789ABCDEF"));
  EXPECT_TRUE(b.reveal("Total flight time: 1 hours 0 minutes 0 seconds"));
  EXPECT_TRUE(b.drew("http://192.168.144.203       Username: admin     Password: velpandr"));
  b.shots("DroneSetup hub px4 800x500");

}

// The caution marks, counted as the images the hub draws more than with
// every parameter as recommended: BAT_LOW_THR marks "Automated procedures"
// and "Advanced configuration", TC_A0_SCL_0 only the latter.
TEST(DroneSetupScreens, HubCautionsFollowTheFindings) {
  DroneSetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  b.identifyPx4(0x26AC);
  b.store("FF_IESC_TYPE", 1, ParameterTypeInt32);
  // The records are kept so that the test can change a value in place between two counts, without
  // storing the parameter again.
  ParameterRecord* low = b.store("BAT_LOW_THR", 0.2f);
  ParameterRecord* scale = b.store("TC_A0_SCL_0", 1.0f);
  b.show({DroneSetupScreen});
  // Draws a frame before it counts, so a value changed just before the call is already in the
  // picture that is counted.
  auto images = [&] {
    b.frames(1);
    return b.imagesDrawn();
  };
  // The baseline is taken while both values are as recommended. Other images on the hub are in
  // every count alike, so only the differences from this number mean caution marks.
  i32 none = images();
  EXPECT_TRUE(b.drew("Advanced configuration"));
  // The values go through f32 because a REAL32 parameter arrives with that rounding: 0.10 becomes
  // about 0.1000000015 once widened to the record's type.
  low->currentValue = (f32)0.10;
  EXPECT_EQ(images(), none + 2);
  b.shots("DroneSetup hub cautions 1920x1080");
  // Putting the battery threshold back takes its two marks away, so the single extra image counted
  // next comes from TC_A0_SCL_0 alone.
  low->currentValue = (f32)0.2;
  scale->currentValue = (f32)1.5;
  EXPECT_EQ(images(), none + 1);
}

// The rows of the hub and the advanced screen that lead to the flight
// controller's own screens open them.
TEST(DroneSetupScreens, RowsOpenTheFlightControllerScreens) {
  DroneSetupBench b;
  ASSERT_TRUE(b.openProgram(800, 500)) << statusText(b.r);
  b.identifyPx4(0x26AC);
  // One tap to try: the screen it starts on, the row's text, and the screen that must be on top
  // afterwards.
  struct Case {
    ScreenFunction from;
    const char* row;
    ScreenFunction opens;
  };
  const Case cases[] = {
      {DroneSetupScreen, "Automated procedures", Px4AutomatedProceduresScreen},
      {DroneSetupScreen, "Compass calibration", Px4CompassCalibrationScreenEntry},
      {AdvancedConfigurationScreen, "Px4 Flight Controller Parameters", Px4FlightControllerParametersScreen},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh stack holding just its own first screen, so a row that fails
    // to open anything doesn't spoil the cases after it.
    b.show({c.from});
    EXPECT_TRUE(b.tapRow(c.row, [&] { return b.top() == c.opens; })) << c.row;
  }
}

TEST(DroneSetupScreens, CameraPagesOpenOnlyPlainHosts) {
  // The host is compared only where the address is expected to open; in the refused rows it is
  // just a filler.
  struct Case {
    const char* url;
    bool opens;
    const char* host;
  };
  // Accepted hosts lose their scheme, port and path. Refused are a user and password before the
  // host, a space, a control character, an empty host and a missing scheme. The control
  // character's literal is split in two because "\x01b" would be read as the single character
  // 0x1b.
  const Case cases[] = {
      {"rtsp://192.168.0.10:8554/live1", true, "192.168.0.10"},
      {"rtsp://camera-1.local/video", true, "camera-1.local"},
      {"rtsp://admin:pw@10.0.0.2/live0", false, ""},
      {"rtsp://evil host/live0", false, ""},
      {"rtsp://a\x01" "b/live0", false, ""},
      {"rtsp:///live0", false, ""},
      {"no scheme/live0", false, ""},
  };
  for (const Case& c : cases) {
    // A new string for every case, so a host left by an earlier address can't make a later case
    // pass.
    String host = emptyString();
    EXPECT_EQ(cameraPageAddress(makeString(c.url), 8554, &host), c.opens) << c.url;
    if (c.opens) {
      EXPECT_STREQ(cString(host), c.host) << c.url;
    }
  }
}

TEST(DroneSetupScreens, PresetsOfferedByDevice) {
  DroneSetupBench b;
  ASSERT_TRUE(b.openProgram(800, 500)) << statusText(b.r);
  // What the device is recognised by, and the number of the case it falls in. Case 5 is the one
  // for a device that matches nothing else.
  struct Case {
    const char* model;
    const char* maker;
    u32 padKind;
    i32 expected;
  };
  // The same model "x1q" gives 3 with the maker "samsung" but 5 with "Samsung", so the maker is
  // compared with its capitals. An unknown model and maker still give 4 when the pad is a
  // Tomahawk.
  const Case cases[] = {
      {"optimus", "CubePilot", 0, 1}, {"gtactive3", "samsung", 0, 2}, {"gtactive5", "samsung", 0, 2},
      {"x1q", "samsung", 0, 3},       {"x1q", "Samsung", 0, 5},       {"other", "maker", ControllerTomahawk, 4},
      {"other", "maker", 0, 5},
  };
  // All three inputs are set in every round, so nothing carries over from the case before. The
  // last round leaves "other" and "maker" in place, and the lists opened below are therefore those
  // of an unrecognised device.
  for (const Case& c : cases) {
    b.platform->biosProduct = makeString(c.model);
    b.platform->biosMaker = makeString(c.maker);
    b.platform->input.gamePad.padKind = c.padKind;
    EXPECT_EQ(connectionDeviceCase(b.platform), c.expected) << c.model << " " << c.maker;
  }
  b.platform->input.gamePad.padKind = 0;
  b.show({DroneSetupScreen, SelectMavlinkConnectionScreen});
  EXPECT_TRUE(b.drew("No MAVLink Connection"));
  EXPECT_TRUE(b.drew("WiFi Hotspot running VI Vedovi app"));
  EXPECT_FALSE(b.drew("Gremsy USB-C"));
  EXPECT_TRUE(b.reveal("Other IP running VI Vedovi"));
  b.shots("DroneSetup select mavlink 800x500");
  // The same list is still open: the preset that was absent a moment ago must appear from the
  // preference alone, without opening the screen again.
  b.app->preferences.developerMode = 1;
  EXPECT_TRUE(b.reveal("Gremsy USB-C"));

  // A choice becomes the live record, forgets the drone and closes the list.
  b.identifyPx4(0x26AC);
  EXPECT_TRUE(b.tapRow("Pilot Pro with Herelink radio relaying via Ethernet", [&] { return b.top() == DroneSetupScreen; }));
  // Compares the whole struct as bytes, so a field added to the settings later is covered without
  // a change here.
  EXPECT_EQ(memcmp(&b.app->preferences.mavlinkConnection, &mavlinkConnectionPresets[7].settings,
                   sizeof(MavlinkConnectionSettings)),
            0);
  // The vehicle was identified just before the tap, so a kind of 0 shows that the pick itself
  // cleared it.
  EXPECT_EQ(b.app->drone.vehicle.autopilotKind, 0u);
  b.frames(2);
  EXPECT_TRUE(b.drew("Pilot Pro with Herelink radio relaying via Ethernet"));

  b.show({DroneSetupScreen, SelectVideoStreamConnectionScreen});
  EXPECT_TRUE(b.tapRow("RQ Blue Controller/Herelink relaying via Hotspot", [&] { return b.top() == DroneSetupScreen; }));
  EXPECT_EQ(b.app->preferences.videoStream.protocol, VideoStreamSv);
}

TEST(DroneSetupScreens, CustomConnectionRefusesBadPorts) {
  DroneSetupBench b;
  ASSERT_TRUE(b.openProgram(800, 500)) << statusText(b.r);
  b.show({DroneSetupScreen, SelectMavlinkConnectionScreen, ConfigureCustomMavlinkConnectionScreen});
  MavlinkConnectionSettings& c = b.app->preferences.customMavlinkConnection;
  // The starting kind matters: with None here, the IP kind found further down can only have come
  // from the entries typed into the screen.
  EXPECT_EQ(c.kind, MavlinkConnectionNone);
  // The port goes in before the address, so the checks that follow also show that typing an
  // address keeps the port already there.
  ASSERT_TRUE(b.enter("Drone Port", "14550"));
  ASSERT_TRUE(b.enter("Drone IP Address", "192.168.1.20", true));
  EXPECT_EQ(c.droneAddress.family, AddressFamilyIpv4);
  EXPECT_EQ(c.droneAddress.address[3], 20);
  EXPECT_EQ(c.droneAddress.port, 14550);
  // The address and port are in the record as soon as they are entered, while the kind is looked
  // at only after another frame of the screen.
  b.frames(1);
  EXPECT_EQ(c.kind, MavlinkConnectionIp);
  // A refused entry must leave the last good port standing. Cut to 16 bits, 70000 would have
  // become 4464, a valid port nobody typed.
  for (const char* refused : {"70000", "abc", ""}) {
    ASSERT_TRUE(b.enter("Drone Port", refused));
    EXPECT_EQ(c.droneAddress.port, 14550) << refused;
  }
  ASSERT_TRUE(b.enter("Local Port", "0"));
  EXPECT_EQ(c.localPort, 0);
  b.shots("DroneSetup custom mavlink 800x500");

  // One typed text, whether it is taken, and what the port variable must hold afterwards.
  struct Port {
    const char* text;
    bool taken;
    u16 value;
  };
  // Covers both ends of the 16-bit range and the first number past it, which would wrap to 0.
  // Spaces around a number are allowed, but "8o" must not pass as 8 on the strength of its first
  // digit.
  const Port ports[] = {{"0", true, 0}, {"65535", true, 65535}, {"65536", false, 7}, {" 80 ", true, 80},
                        {"-1", false, 7}, {"8o", false, 7}};
  for (const Port& p : ports) {
    // The port starts at 7, which no accepted entry in the table gives, so a refused text that
    // still wrote to the variable would show.
    u16 port = 7;
    EXPECT_EQ(parsePortEntry(makeString(p.text), &port), p.taken) << p.text;
    EXPECT_EQ(port, p.value) << p.text;
  }
}

// A UDP link to another station's relay is marked as one on the custom
// screen; a TCP link never is one, so the row is not offered for it.
TEST(DroneSetupScreens, CustomConnectionMarksAnotherStationsRelay) {
  const i32 sizes[][2] = {{800, 500}, {1280, 720}, {1920, 1080}};
  for (const auto& size : sizes) {
    DroneSetupBench b;
    ASSERT_TRUE(b.openProgram(size[0], size[1])) << statusText(b.r);
    b.show({DroneSetupScreen, SelectMavlinkConnectionScreen, ConfigureCustomMavlinkConnectionScreen});
    // The record the custom screen edits, held by reference so that the tap's condition below sees
    // the change as it happens.
    MavlinkConnectionSettings& c = b.app->preferences.customMavlinkConnection;
    ASSERT_TRUE(b.enter("Drone Port", "24001"));
    ASSERT_TRUE(b.enter("Drone IP Address", "192.168.1.20", true));
    ASSERT_TRUE(b.reveal("Through another station's relay"));
    // The pointer must lie over the menu, and a frame must pass with it there, before the wheel
    // turns; otherwise the menu has no pointer to scroll under.
    b.mouseMove(0.6f * (f32)size[0], 0.5f * (f32)size[1]);
    b.frame();
    b.wheel(-1);  // the last row, whole
    b.frames(2);
    EXPECT_EQ(b.unreadableTexts(), "");
    std::string name = "DroneSetup custom mavlink relay " + std::to_string(size[0]) + "x" + std::to_string(size[1]);
    b.shots(name.c_str());
    ASSERT_TRUE(b.tapRow("Through another station's relay", [&] { return c.throughRelay == 1; }));
    b.frames(1);
    EXPECT_TRUE(isRelayedDroneLink(c));
    EXPECT_EQ(b.app->preferences.mavlinkConnection.throughRelay, 0);  // the live record stays as it was
    // Changes the transport in the record directly instead of through the Protocol row. The relay
    // mark was set a moment ago, so this checks that it no longer counts on a TCP link.
    c.transport = MavlinkTransportTcp;
    b.frames(2);
    EXPECT_FALSE(b.drew("Through another station's relay"));
    EXPECT_FALSE(isRelayedDroneLink(c));
  }
}

// Twelve local addresses in place of the machine's: both custom screens list
// "Any" and the first ten, and a pick stores the interface's name, or the
// address text of an address with no name.
struct TwelveLocalAddresses {
  TwelveLocalAddresses() {
    AddressRecord addresses[12];
    String names[12];
    for (i32 i = 0; i < 12; ++i) {
      u8 v4[4] = {10, 0, 0, (u8)(i + 1)};
      addresses[i] = makeAddressRecord(AddressFamilyIpv4, v4, 0);
      names[i] = emptyString();
      // The number takes the place of the "@". Entry 9 keeps its empty name, and its address is
      // overwritten below with an IPv6 one.
      if (i != 9) formatInt(&names[i], "lan@", i);
    }
    u8 v6[16] = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a};
    addresses[9] = makeAddressRecord(AddressFamilyIpv6, v6, 0);  // the tenth, unnamed
    // The expected text comes from the program's own formatter, so the test doesn't depend on how
    // an IPv6 address is abbreviated. The std::string keeps its own copy for the test to point
    // into.
    unnamed = cString(stringFromIpAddress(addresses[9]));
    osReplaceLocalAddresses(addresses, names, 12);
  }
  std::string unnamed;
  // Runs when the test's object goes out of scope, also when a failed ASSERT returns early, so the
  // twelve addresses don't stay on for other tests.
  ~TwelveLocalAddresses() { osReplaceLocalAddresses(nullptr, nullptr, -1); }
};

TEST(DroneSetupScreens, CustomScreensListTheFirstTenLocalAddresses) {
  // Must come before the table of cases and outlive it: the table holds pointers into this
  // object's text.
  TwelveLocalAddresses twelve;
  struct Case {
    i32 width, height;
    ScreenFunction screen;
    const char* pick;
    const char* stored;
  };
  const Case cases[] = {
      {800, 500, ConfigureCustomMavlinkConnectionScreen, twelve.unnamed.c_str(), twelve.unnamed.c_str()},
      {1920, 1080, ConfigureCustomVideoStreamConnectionScreen, "lan8 (10.0.0.9)", "lan8"},
  };
  for (const Case& c : cases) {
    DroneSetupBench b;
    ASSERT_TRUE(b.openProgram(c.width, c.height)) << statusText(b.r);
    Preferences& p = b.app->preferences;
    p.customVideoStream.protocol = VideoStreamSv;  // the row shows only with a protocol
    b.show({DroneSetupScreen, c.screen});
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const char* name = c.screen == ConfigureCustomMavlinkConnectionScreen ? "mavlink" : "video";
    // Open, the row lists "Any" under its value "Any".
    auto open = [&] {
      std::string::size_type first = b.glyphText.find("Any");
      return first != std::string::npos && b.glyphText.find("Any", first + 1) != std::string::npos;
    };
    ASSERT_TRUE(b.tapRow("Local Network Interface", open));
    b.shots(("DroneSetup custom " + std::string(name) + " interfaces " + size).c_str());
    for (const char* listed : {"Any", "lan0 (10.0.0.1)", "lan5 (10.0.0.6)", "lan8 (10.0.0.9)", twelve.unnamed.c_str()}) {
      EXPECT_TRUE(b.reveal(listed)) << listed;
    }
    b.shots(("DroneSetup custom " + std::string(name) + " interfaces end " + size).c_str());
    // Looked for only once the tenth and last allowed entry has been revealed, because an eleventh
    // would come right after it.
    EXPECT_FALSE(b.drew("10.0.0.11")) << b.glyphText;
    EXPECT_FALSE(b.drew("lan11"));
    // A reference to the custom record of the screen under test, not a copy, so the condition of
    // the tap below sees the name arrive. It is empty while the row stands at "Any".
    const String& stored = c.screen == ConfigureCustomMavlinkConnectionScreen ? p.customMavlinkConnection.networkInterface
                                                                             : p.customVideoStream.networkInterface;
    ASSERT_TRUE(b.tapRow(c.pick, [&] { return stored.length > 0; }));
    EXPECT_STREQ(cString(stored), c.stored);
    EXPECT_EQ(p.mavlinkConnection.networkInterface.length, 0);  // the live records stay as they were
    EXPECT_EQ(p.videoStream.networkInterface.length, 0);
  }
}

TEST(DroneSetupScreens, QuickConnectPointsBothLinksAtTheRelay) {
  DroneSetupBench b;
  ASSERT_TRUE(b.openProgram(800, 500)) << statusText(b.r);
  b.show({DroneSetupScreen, SelectMavlinkConnectionScreen, QuickConnectToRelayIpScreen});
  // The connect row is not offered before an address has been typed.
  EXPECT_FALSE(b.drew("Connect MAVLink and Video to"));
  // A port is typed along with the address on purpose. It must be dropped: the row below names the
  // bare address, and the two links use the fixed ports 9876 and 32423 instead of 5000.
  ASSERT_TRUE(b.enter("IP Address of other device", "10.1.2.3:5000"));
  b.frames(2);
  b.shots("DroneSetup quick connect 800x500");
  ASSERT_TRUE(b.tapRow("Connect MAVLink and Video to 10.1.2.3", [&] { return b.top() == DroneSetupScreen; }));
  const MavlinkConnectionSettings& m = b.app->preferences.mavlinkConnection;
  EXPECT_EQ(m.kind, MavlinkConnectionIp);
  EXPECT_EQ(m.droneAddress.port, 9876);
  EXPECT_EQ(m.localPort, 14551);
  EXPECT_TRUE(isRelayedDroneLink(m));
  const VideoStreamConnectionSettings& v = b.app->preferences.videoStream;
  EXPECT_EQ(v.protocol, VideoStreamSv);
  EXPECT_EQ(v.serverAddress.port, 32423);
  EXPECT_EQ(v.serverAddress.address[0], 10);
}

TEST(DroneSetupScreens, ParameterListsNeverSendATypo) {
  DroneSetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  b.identifyPx4(0x26AC);
  b.store("FF_IESC_TYPE", 1, ParameterTypeInt32);
  ParameterRecord* low = b.store("BAT_LOW_THR", 0.10f);
  b.store("SER_TEL1_BAUD", 9600, ParameterTypeInt32);
  b.store("BAT_V_EMPTY", 3.5f);
  b.store("EKF2_MAG_TYPE", 0, ParameterTypeInt32);
  b.store("EKF2_MAG_DECL", 0.5f);
  // Gives "EKF2_" a third parameter outside "EKF2_MAG_", so the list has two prefixes to step
  // through, one inside the other, and Escape has two levels to come back from.
  b.store("EKF2_AID_MASK", 1, ParameterTypeInt32);
  ParameterRecord* small = b.store("SYS_SMALL", 3, ParameterTypeUint8);
  b.show({DroneSetupScreen, AdvancedConfigurationScreen});
  EXPECT_TRUE(b.drew("Unrecommended Parameter Values"));
  b.shots("DroneSetup advanced 1920x1080");
  b.show({DroneSetupScreen, AdvancedConfigurationScreen, UnrecommendedParameterListScreen});
  DrawPoint empty = b.where("BAT_V_EMPTY"), tel = b.where("SER_TEL1_BAUD");
  // Heights grow upwards on the screen, so the greater y is the upper row: BAT_V_EMPTY stands
  // above SER_TEL1_BAUD although it was stored after it.
  EXPECT_GT(empty.y, tel.y) << "name order";
  b.shots("DroneSetup unrecommended 1920x1080");
  // "1e39" is a proper number and fits a double, but it is beyond the largest REAL32, about
  // 3.4e38, so it has to be refused like "abc".
  for (const char* typo : {"abc", "1e39"}) {
    ASSERT_TRUE(b.enter("BAT_LOW_THR", typo));
    // A wanted time of 0 means that no change has been asked for, so there is nothing to send to
    // the vehicle.
    EXPECT_EQ(low->wantedTime, 0) << typo;
  }
  ASSERT_TRUE(b.enter("BAT_LOW_THR", "0.2"));
  // The wanted value is what a REAL32 can hold, about 0.200000003; comparing it with a plain 0.2
  // would fail.
  EXPECT_EQ(low->wantedValue, (f64)0.2f);

  b.show({DroneSetupScreen, AdvancedConfigurationScreen, FullParameterListScreenEntry});
  EXPECT_TRUE(b.drew("Flight Controller (1.1)"));
  EXPECT_TRUE(b.drew("(0% listed)"));
  ASSERT_TRUE(b.tapRow("Flight Controller (1.1)", [&] { return b.drew("Export .params file"); }));
  ASSERT_TRUE(b.tapRow("EKF2_", [&] { return b.drew("EKF2_MAG_"); }));
  ASSERT_TRUE(b.tapRow("EKF2_MAG_", [&] { return b.drew("EKF2_MAG_DECL"); }));
  b.shots("DroneSetup full list 1920x1080");
  // Back from "EKF2_MAG_" to "EKF2_", then to the device's list.
  FullParameterListState* s = (FullParameterListState*)b.ui->scratch;
  // Level 1 is the device's list and each opened prefix adds one, so "EKF2_" is 2 and "EKF2_MAG_"
  // is 3.
  ASSERT_EQ(s->level, 3);
  // Escape is used up by the list while it has a level to go back to: the prefix gets shorter and
  // the same screen stays on top.
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  b.frames(2);
  EXPECT_EQ(s->level, 2);
  EXPECT_STREQ((const char*)s->prefixValue, "EKF2_");
  EXPECT_EQ(b.top(), FullParameterListScreenEntry);
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  b.frames(2);
  EXPECT_EQ(s->level, 1);
  EXPECT_EQ(s->prefixValue[0], 0);
  // The device's list as a parameter file, which python's csv module reads
  // back as tab-separated rows.
  ParameterFileExport* e = &b.app->parameterFileExport;
  ASSERT_TRUE(b.tapRow("Export .params file", [&] { return e->exportActionTime != 0; }));
  // Waits for any finished status and not just for 2, so an export that ends otherwise is reported
  // by the next check at once and doesn't use up the whole wait.
  ASSERT_TRUE(b.framesUntil([&] { return e->exportResult.status >= 2; })) << e->exportResult.status;
  EXPECT_EQ(e->exportResult.status, 2u);
  std::string name = cString(e->exportFileName);
  // The last 11 characters are the device's system and component numbers, 1 and 1, and the
  // extension.
  EXPECT_EQ(name.substr(name.size() - 11), "_1_1.params") << name;
  EXPECT_TRUE(b.framesUntil([&] { return b.drew("Saved to"); }));
  std::string path = b.appPath("Parameters/" + name);
  bool ok = false;
  // Lines that start with "#" are skipped. In the rest the third column is the parameter's name
  // and the fourth its value.
  std::string rows = maths_peer::run("/usr/bin/python3 -c \"import csv, sys\n"
                                     "rows = [r for r in csv.reader(open(sys.argv[1]), delimiter='\\t') if r and not r[0].startswith('#')]\n"
                                     "print(len(rows), [r[3] for r in rows if r[2] == 'SYS_SMALL'][0])\" '" + path + "'",
                                     &ok);
  ASSERT_TRUE(ok) << rows;
  // Eight rows for the eight parameters stored at the top of the test, with SYS_SMALL still at its
  // stored 3.
  EXPECT_EQ(rows, "8 3\n");
  // 300 doesn't fit a UINT8, whose largest value is 255; cut to 8 bits it would have gone out as
  // 44.
  ASSERT_TRUE(b.enter("SYS_SMALL", "300"));
  EXPECT_EQ(small->wantedTime, 0);
  ASSERT_TRUE(b.enter("SYS_SMALL", "25"));
  EXPECT_EQ(small->wantedValue, 25);
}

// Every screen of the drone setup at the two window sizes, at its top and
// scrolled to its end, over an Astro that reported a few parameters: the
// screenshots are for a person to look at; each screen draws its first row.
TEST(DroneSetupScreens, EveryScreenAtBothSizes) {
  // A screen, the name its pictures are saved under, and a text that must be visible as soon as it
  // opens.
  struct Screen {
    const char* name;
    ScreenFunction screen;
    const char* firstRow;
  };
  const Screen screens[] = {
      {"hub", DroneSetupScreen, "MAVLink connection"},
      {"advanced", AdvancedConfigurationScreen, "Mavlink Communications"},
      {"statistics", MavlinkCommunicationsScreen, "1.1: Flight Controller"},
      {"unrecommended", UnrecommendedParameterListScreen, "BAT_LOW_THR"},
      {"select mavlink", SelectMavlinkConnectionScreen, "Configure custom MAVLink connection"},
      {"select video", SelectVideoStreamConnectionScreen, "Configure custom video stream connection"},
      {"custom mavlink", ConfigureCustomMavlinkConnectionScreen, "Protocol"},
      {"custom video", ConfigureCustomVideoStreamConnectionScreen, "Protocol"},
      {"quick connect", QuickConnectToRelayIpScreen, "IP Address of other device"},
      {"full list", FullParameterListScreenEntry, "Flight Controller (1.1)"},
      {"px4 controller", Px4FlightControllerParametersScreen, "Reboot flight controller"},
      {"sv setup", Px4SvSetupScreen, "Return"},
      {"serial port", Px4SerialPort0Screen, "Baud Rate"},
      {"automated procedures", Px4AutomatedProceduresScreen, "Low battery threshold"},
      {"arducopter", ArduCopterFlightControllerParametersScreen, "Remote ID Type"},
      {"pixy u", PixyUParametersScreen, "MOUNT_ORIENTATION Rate"},
  };
  for (i32 size = 0; size < 2; ++size) {
    i32 w = size == 0 ? 800 : 1920, h = size == 0 ? 500 : 1080;
    DroneSetupBench b;
    ASSERT_TRUE(b.openProgram(w, h)) << statusText(b.r);
    b.identifyPx4(0x26AC);
    b.store("FF_IESC_TYPE", 1, ParameterTypeInt32);
    b.store("BAT_LOW_THR", 0.10f);
    b.store("SER_TEL1_BAUD", 57600, ParameterTypeInt32);
    b.store("EKF2_MAG_TYPE", 0, ParameterTypeInt32);
    // Pairs of a tracked parameter's index and its value. Both are f64 to share one array, so the
    // index is cast back when it is reported.
    const f64 tracked[][2] = {{Px4SdlogMode, 1}, {Px4Mav0Config, 101}, {Px4SerTel1Baud, 57600},
                              {Px4RtlReturnAlt, 60}, {Px4RtlLandDelay, 90}, {Px4BatCritThr, 0.07},
                              {Px4BatEmergenThr, 0.05}};
    for (const auto& t : tracked) b.report((i32)t[0], t[1]);
    ParameterRecord* pixy = b.app->drone.pixyU.parameters;
    // The first three records are the version parts, 7, 6 and 5, and the other six are rates of
    // 10. A receive time other than 0 marks a record as having arrived.
    for (i32 i = 0; i < 9; ++i) {
      pixy[i].receiveTime = 1;
      pixy[i].currentValue = i < 3 ? 7 - i : 10;
      pixy[i].type = ParameterTypeReal32;
    }
    LinkStatistics& in = b.app->droneLinkState.statistics[StatsDroneIn];
    in.entryCount = 1;
    in.entries[0].senderIds = 0x0101;
    in.entries[0].heartbeatSeen = 1;
    in.entries[0].mavType = 2;
    in.entries[0].receivedPercentage = 98;
    in.entries[0].kindCount = 1;
    in.entries[0].kinds[0] = LinkStatsKind{0, 0, 0, 10, 1000000, 1};
    // Without a protocol the custom video screen leaves out rows, and the tour would show it
    // nearly empty.
    b.app->preferences.customVideoStream.protocol = VideoStreamSv;
    std::string suffix = " " + std::to_string(w) + "x" + std::to_string(h);
    for (const Screen& s : screens) {
      // The controller screen of an Astro also offers its payload sets.
      b.app->drone.vehicle.vendorId = s.screen == Px4FlightControllerParametersScreen ? 0x3185 : 0x26AC;
      b.show({DroneSetupScreen, s.screen});
      EXPECT_TRUE(b.drew(s.firstRow)) << s.name << ": " << b.glyphText;
      EXPECT_EQ(b.unreadableTexts(), "") << s.name << suffix;
      b.shots(("Tour " + std::string(s.name) + suffix).c_str());
      if (size == 1) continue;  // the small window is the one that scrolls
      b.mouseMove(0.6f * (f32)w, 0.5f * (f32)h);
      b.frame();  // the menu scrolls under a pointer it saw
      // Far more turns than the longest menu needs, so each screen ends up at its last row
      // whatever its length.
      b.wheel(-100);
      b.frames(2);
      EXPECT_EQ(b.unreadableTexts(), "") << s.name << " end" << suffix;
      b.shots(("Tour " + std::string(s.name) + " end" + suffix).c_str());
    }
  }
}

TEST(DroneSetupScreens, MavlinkStatisticsTitlesAndLines) {
  DroneSetupBench b;
  ASSERT_TRUE(b.openProgram(800, 500)) << statusText(b.r);
  b.app->drone.vehicle.autopilotSenderIds = 0x0101;
  // The ids hold the system in the high byte and the component in the low one: 0x013D is 1.61 and
  // 0xFFBE is 255.190. Without a heartbeat 1.61 stays a bare number, and a type with no known name
  // is shown with its number.
  struct Title {
    u16 ids;
    u8 heartbeat, mavType;
    const char* title;
  };
  const Title titles[] = {
      {0x0101, 1, 2, "1.1: Flight Controller"},
      {0xFFBE, 0, 0, "255.190: NextVision Camera"},
      {0x013D, 1, 26, "1.61: Gimbal"},  // no Aurex status yet
      {0x013D, 0, 0, "1.61"},
      {0x0502, 1, 50, "5.2: Unrecognized Type (50)"},
  };
  for (const Title& t : titles) {
    // Zeroed first, so the title can depend on nothing but the three fields set below.
    LinkStatsEntry e = {};
    e.senderIds = t.ids;
    e.heartbeatSeen = t.heartbeat;
    e.mavType = t.mavType;
    EXPECT_STREQ(cString(mavlinkSenderTitle(b.app, e)), t.title);
  }
  // The detail depends on the message: for COMMAND_LONG it is the command, for V2_EXTENSION the
  // extension's type. A target of 0 adds nothing to the line, while 0x0101 adds "to 1.1".
  struct Line {
    u16 sender;
    u32 id;
    u16 detail, target;
    const char* text;
  };
  const Line lines[] = {
      {0x0101, 0, 0, 0, "HEARTBEAT (0)"},
      {0xB7BE, 76, 400, 0x0101, "COMMAND_LONG (76) COMPONENT_ARM_DISARM (400) to 1.1"},
      {0xFFBE, 248, 3, 0, "V2_EXTENSION (248) Unrecognized Nextvision Extension Type (3)"},
      {0xFFBE, 248, 7, 0, "V2_EXTENSION (248) Video (7)"},
  };
  for (const Line& l : lines) {
    LinkStatsKind k = {};
    k.messageId = l.id;
    k.detail = l.detail;
    k.targetIds = l.target;
    EXPECT_STREQ(cString(mavlinkKindText(l.sender, k)), l.text);
  }
  LinkStatistics& in = b.app->droneLinkState.statistics[StatsDroneIn];
  in.entryCount = 1;
  in.entries[0].senderIds = 0x0101;
  in.entries[0].heartbeatSeen = 1;
  in.entries[0].receivedPercentage = 98;
  in.entries[0].kindCount = 2;
  // After the message, its detail and its target come the count and the interval in microseconds,
  // so the 1000000 of the heartbeat below is drawn as "1.00 s".
  in.entries[0].kinds[0] = LinkStatsKind{33, 0, 0, 500, 200000, 1};
  in.entries[0].kinds[1] = LinkStatsKind{0, 0, 0, 10, 1000000, 1};
  b.show({DroneSetupScreen, AdvancedConfigurationScreen, MavlinkCommunicationsScreen});
  EXPECT_TRUE(b.drew("1.1: Flight Controller"));
  EXPECT_TRUE(b.drew("HEARTBEAT (0)"));
  EXPECT_TRUE(b.drew("1.00 s"));
  b.shots("DroneSetup mavlink statistics 800x500");
}

// The counts move on with the rates, once a second, not with every message:
// a vehicle's fifty messages a second had every frame drawn anew.
TEST(DroneSetupScreens, MavlinkStatisticsMoveOnWithTheRates) {
  DroneSetupBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  LinkStatistics& in = b.app->droneLinkState.statistics[StatsDroneIn];
  in.entryCount = 1;
  in.entries[0].senderIds = 0x0101;
  in.entries[0].heartbeatSeen = 1;
  in.entries[0].kindCount = 1;
  in.entries[0].kinds[0] = LinkStatsKind{30, 0, 0, 4321, 50000, 1};
  b.show({DroneSetupScreen, AdvancedConfigurationScreen, MavlinkCommunicationsScreen});
  EXPECT_TRUE(b.drew("4321"));
  // A message counted between two rate updates shows with the next one.
  // (The drone link works out its rates once a second of program time: a
  // frame it did that in is tried again.)
  bool checked = false;
  for (u32 count = 4322; count < 4400 && !checked; ++count) {
    // Remembered before the frame so that a rate update made during it can be noticed. In that
    // case the new count may rightly be drawn, and the round proves nothing.
    u64 rates = in.lastRateTime;
    in.entries[0].kinds[0].count = count;
    b.frame();
    if (in.lastRateTime != rates) continue;
    EXPECT_FALSE(b.drew(std::to_string(count))) << count;
    checked = true;
  }
  // Fails if every round fell on a rate update, so the test can't pass without having made its
  // check once.
  EXPECT_TRUE(checked);
  in.entries[0].kinds[0].count = 5000;
  // Any change of this time makes the page take up the new counts, so adding 1 does the work of a
  // full second's wait.
  in.lastRateTime += 1;
  b.frame();
  EXPECT_TRUE(b.drew("5000"));
  // A sender that comes shows at once.
  in.entryCount = 2;
  // Cleared before it is filled, and both happen before the next frame, so the page never draws a
  // half-set sender.
  in.entries[1] = LinkStatsEntry{};
  in.entries[1].senderIds = 0x0203;
  b.frame();
  EXPECT_TRUE(b.drew("2.3"));
}

// A sender's counts, intervals and messages at every window size: a short
// count beside a long interval, and messages too long for two thirds of the
// row, each whole and apart; with no drone heard, a line says why.
TEST(DroneSetupScreens, MavlinkStatisticsColumnsStayApartAndAnEmptyPageSaysWhy) {
  const std::pair<i32, i32> sizes[] = {{800, 500}, {1280, 720}, {1920, 1080}};
  for (auto [w, h] : sizes) {
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    DroneSetupBench b;
    ASSERT_TRUE(b.openProgram(w, h)) << statusText(b.r);
    b.app->drone.vehicle.autopilotSenderIds = 0x0101;
    // With the connection switched off the empty page gives that as its reason; the connection
    // made further down must change the reason to waiting for a drone.
    b.app->preferences.mavlinkConnection.kind = MavlinkConnectionNone;
    b.show({DroneSetupScreen, AdvancedConfigurationScreen, MavlinkCommunicationsScreen});
    EXPECT_TRUE(b.drew("No MAVLink messages yet")) << size << ": " << b.glyphText;
    EXPECT_TRUE(b.drew("MAVLink communication disabled: choose a MAVLink connection on the Drone Setup screen"))
        << size << ": " << b.glyphText;
    EXPECT_EQ(b.unreadableTexts(), "") << size;
    b.shots(("DroneSetup mavlink statistics empty " + size).c_str());
    // With a connection that listens but no drone heard, whatever this app
    // sent already.
    b.connect(0);
    b.frames(2);
    EXPECT_TRUE(b.drew("No drone heard yet")) << size << ": " << b.glyphText;
    EXPECT_TRUE(b.drew("Waiting for MAVLink messages: Receive from 127.0.0.1, autodetect port"))
        << size << ": " << b.glyphText;

    LinkStatistics& in = b.app->droneLinkState.statistics[StatsDroneIn];
    in.entryCount = 1;
    in.entries[0].senderIds = 0x0101;
    in.entries[0].heartbeatSeen = 1;
    in.entries[0].receivedPercentage = 100;
    in.entries[0].kindCount = 3;
    // The short count beside a long interval: 16,490,000 microseconds are drawn as "16.49 s".
    in.entries[0].kinds[0] = LinkStatsKind{0, 0, 0, 5, 16490000, 1};
    // The widest case for both columns: a ten-digit count, and the largest 32-bit interval,
    // 4,294,967,295 microseconds, which rounds to "4294.97 s".
    in.entries[0].kinds[1] = LinkStatsKind{76, 520, 0x0101, 4000000000u, 4294967295u, 1};
    in.entries[0].kinds[2] = LinkStatsKind{77, 520, 0, 12, 250000, 1};
    // The camera's link has statistics of its own, so its sender is added there and not as a
    // second entry of the drone's.
    LinkStatistics& camera = b.app->droneLinkState.statistics[StatsCameraIn];
    camera.entryCount = 1;
    camera.entries[0].senderIds = 0xFFBE;
    camera.entries[0].kindCount = 1;
    camera.entries[0].kinds[0] = LinkStatsKind{248, 3, 0, 7, 1000000, 1};
    b.frames(2);
    EXPECT_FALSE(b.drew("No drone heard yet")) << size;
    EXPECT_TRUE(b.drew("16.49 s")) << size << ": " << b.glyphText;
    EXPECT_TRUE(b.drew("4294.97 s")) << size << ": " << b.glyphText;
    EXPECT_EQ(b.unreadableTexts(), "") << size;
    // The count and its interval are two texts with room between them.
    const DrawnBoxLog& log = *b.drawnLog;
    DrawRect count = {}, interval = {};
    for (u32 i = 0; i < log.count; ++i) {
      std::string text = b.drawnText(log.boxes[i]);
      // The whole text must be equal, so a "5" inside a longer number isn't taken for the count.
      if (text == "5") count = log.boxes[i].bounds;
      if (text == "16.49 s") interval = log.boxes[i].bounds;
    }
    // The gap is measured against the program's own margin, so the same check holds at all three
    // window sizes.
    EXPECT_GT(interval.left - count.right, 0.5f * b.app->uiMetrics.margin) << size;
    b.shots(("DroneSetup mavlink statistics " + size).c_str());
  }
}

}  // namespace
