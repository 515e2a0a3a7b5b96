// The relay settings and sharing permissions: port entries, the rows that
// come and go with developer mode, encryption and peers, the no-peer text
// over an injected address list, grants of control with a new control id
// each, the sharing toggles and the bandwidth warnings.
#include <gtest/gtest.h>

#include "DroneLink/FakeVehicle.h"
#include "DroneLink/RelayStation.h"
#include "Foundation/DateTime.h"
#include "Network/Address.h"
#include "Network/Socket.h"
#include "Screens/AppSettings/AppSettingsBench.h"

namespace {

TEST(RelaySettings, PortEntries) {
  struct Case {
    const char* text;
    bool taken;
    u16 port;
  } const cases[] = {
      {"9876", true, 9876}, {"1", true, 1},       {"65535", true, 65535}, {"70000", false, 0}, {"65536", false, 0},
      {"0", false, 0},      {"-5", false, 0},     {"abc", false, 0},      {"", false, 0},      {"80.5", false, 0},
  };
  for (const Case& c : cases) {
    u16 port = 4321;
    EXPECT_EQ(parseEnteredPort(makeString(c.text), &port), c.taken) << c.text;
    EXPECT_EQ(port, c.taken ? c.port : 4321) << c.text;
  }
}

TEST(RelaySettings, RowsAndTheirConditions) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  Preferences& p = b.app->preferences;
  p.relayModePort = 9876;
  p.developerMode = 0;
  b.show({SettingsScreen, RelaySettingsScreen});
  EXPECT_TRUE(b.drew("Local Network Interface"));
  EXPECT_FALSE(b.drew("Sharing permissions"));
  ASSERT_TRUE(b.tapRow("Disable encryption", [&] { return p.relayModeDisableEncryption == 1; }));
  EXPECT_FALSE(b.drew("Enable RTK Forwarding Mode"));
  p.developerMode = 1;
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Enable RTK Forwarding Mode"); }));
  // A port the relay cannot use leaves the old one; relay mode stays on.
  ASSERT_TRUE(b.enter("Local Port", "70000"));
  EXPECT_EQ(p.relayModePort, 9876);
  ASSERT_TRUE(b.enter("Local Port", "abc"));
  EXPECT_EQ(p.relayModePort, 9876);
  ASSERT_TRUE(b.enter("Local Port", "14600"));
  EXPECT_EQ(p.relayModePort, 14600);
  // A known peer brings the sharing row.
  b.app->relayState.peerCount = 1;
  b.app->relayState.peers[0].name = makeString("Tablet B");
  ASSERT_TRUE(b.reveal("Sharing permissions"));
  b.screenshot("RelaySettings.png");
  EXPECT_EQ(b.unreadableTexts(), "");
  b.app->relayState.peerCount = 0;
  ASSERT_TRUE(b.tapRow("Disable Relay mode", [&] { return b.top() == (ScreenFunction)SettingsScreen; }));
  EXPECT_EQ(p.relayModePort, 0);
}

TEST(SharingPermissions, NoPeerTextOverAnInjectedAddressList) {
  AddressRecord addresses[3];
  String names[3] = {makeString("eth0"), makeString("lo"), makeString("")};
  const u8 lan[4] = {192, 168, 1, 5}, loop[4] = {127, 0, 0, 1}, other[4] = {10, 0, 0, 7};
  addresses[0] = makeAddressRecord(4, lan, 0);
  addresses[1] = makeAddressRecord(4, loop, 0);
  addresses[2] = makeAddressRecord(4, other, 0);
  u8 bytes[256];
  ByteWriter w = makeByteWriter(bytes, sizeof bytes);
  writeRelayConnectText(&w, addresses, names, 1, 14551, 5601);
  EXPECT_EQ(std::string((const char*)bytes, (size_t)w.position),
            "Connect to this app at: eth0  IP: 192.168.1.5    MAVLink Port: 14551    Video Port: 5601");
  w = makeByteWriter(bytes, sizeof bytes);
  writeRelayConnectText(&w, addresses, names, 3, 14551, 5601);
  EXPECT_EQ(std::string((const char*)bytes, (size_t)w.position),
            "Connect to this app at: eth0  IP: 192.168.1.5     IP: 10.0.0.7    MAVLink Port: 14551    Video Port: 5601");
  w = makeByteWriter(bytes, sizeof bytes);
  writeRelayInterfaceText(&w, AddressRecord{}, makeString("No interface named wlan9"), 14551, 5601);
  EXPECT_EQ(std::string((const char*)bytes, (size_t)w.position), "Connect to this app at: No interface named wlan9");
  // Cut at the text's room, never past it.
  String many[12];
  AddressRecord manyAddresses[12];
  for (i32 i = 0; i < 12; ++i) {
    many[i] = makeString("a-rather-long-interface-name");
    manyAddresses[i] = addresses[0];
  }
  w = makeByteWriter(bytes, sizeof bytes);
  writeRelayConnectText(&w, manyAddresses, many, 12, 14551, 5601);
  EXPECT_TRUE(w.overflow);
  EXPECT_EQ(w.position, (i64)sizeof bytes);
}

RelayPeer* addPeer(RelayState* relay, const char* name, u8 last, u16 mavlink, u16 video) {
  RelayPeer* peer = &relay->peers[relay->peerCount++];
  *peer = RelayPeer{};
  peer->name = makeString(name);
  const u8 ip[4] = {10, 0, 0, last};
  peer->address = makeAddressRecord(4, ip, mavlink);
  peer->port[0] = mavlink;
  peer->port[1] = video;
  peer->bytesPerSecond = 1000;
  peer->acceptedPerSecond = 9;
  peer->percentReceived = 90;
  return peer;
}

TEST(SharingPermissions, GrantsTogglesAndWarnings) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  RelayState* relay = &b.app->relayState;
  relay->peerCount = 0;
  relay->controllingPeer = nullptr;
  relay->statisticsInterval = 1000000;
  b.show({SettingsScreen, SharingPermissionsScreen});
  EXPECT_TRUE(b.drew("There are no devices trying to connect to this app"));
  EXPECT_TRUE(b.drew("Connect to this app at:"));
  b.screenshot("SharingPermissionsNoPeer.png");

  RelayPeer* a = addPeer(relay, "Tablet A", 2, 14550, 5600);
  RelayPeer* c = addPeer(relay, "Laptop C", 3, 14552, 0);  // a MAVLink port only
  // The relay's own statistics pass would replace the figures: it is put off
  // for an hour, since on a loaded machine two frames can outlast its second.
  // A pass made while the screen opened has already measured its own
  // interval, so the one second the figures are per is set again after it.
  relay->lastStatisticsTime = programClock() + 3600000000ll;
  relay->statisticsInterval = 1000000;
  b.frames(2);
  EXPECT_TRUE(b.drew("10.0.0.2:14550,5600 Receiving 1000 bytes/s (90% of packets)"));
  EXPECT_TRUE(b.drew("10.0.0.3:14552 Receiving 1000 bytes/s"));
  EXPECT_EQ(a->seen, 1u);
  EXPECT_EQ(relayPeerNeedsAttention(relay, &b.app->preferences), 0u);
  b.screenshot("SharingPermissionsPeers.png");
  EXPECT_EQ(b.unreadableTexts(), "");

  // The toggles of a row, left to right, by their captions' places.
  auto toggle = [&](i32 peerIndex, i32 which) {
    std::string caption = which == 0 ? "Control" : which == 1 ? "Telemetry" : "Video";
    DrawPoint first = b.where(caption), last = b.where(caption, true);
    return peerIndex == 0 ? first : last;
  };
  u64 id0 = relay->password;
  DrawPoint grantA = toggle(0, 0);
  ASSERT_TRUE(b.clickFor(grantA.x, grantA.y, [&] {
    b.frame();
    return relay->controllingPeer == a;
  }));
  EXPECT_TRUE(a->share[0] && a->share[1] && a->share[2]);
  EXPECT_TRUE(isSameAddress(relay->controllingListener, a->address));
  u64 id1 = relay->password;
  EXPECT_NE(id1, id0);
  a->share[1] = 0;
  DrawPoint grantC = toggle(1, 0);
  ASSERT_TRUE(b.clickFor(grantC.x, grantC.y, [&] {
    b.frame();
    return relay->controllingPeer == c;
  }));
  EXPECT_NE(relay->password, id1);
  EXPECT_EQ(a->share[0], 1u);  // A keeps its own flags
  EXPECT_EQ(a->share[1], 0u);
  // C has no video port: its video toggle takes no click while off.
  c->share[1] = c->share[2] = 0;
  DrawPoint videoC = toggle(1, 2);
  b.click(videoC.x, videoC.y);
  b.frames(3);
  EXPECT_EQ(c->share[1], 0u);
  // A's telemetry toggles.
  DrawPoint telemetryA = toggle(0, 1);
  ASSERT_TRUE(b.clickFor(telemetryA.x, telemetryA.y, [&] {
    b.frame();
    return a->share[0] == 0;
  }));
  // A second tap on the controlling peer takes control back.
  u64 id2 = relay->password;
  ASSERT_TRUE(b.clickFor(grantC.x, grantC.y, [&] {
    b.frame();
    return relay->controllingPeer == nullptr;
  }));
  EXPECT_NE(relay->password, id2);
  EXPECT_EQ(relay->controllingListener.family, 0);

  // The warnings last 2 s after the last shortage.
  b.app->preferences.relayModeDisableEncryption = 1;
  relay->ringFullTime = programClock();
  b.frame();
  EXPECT_TRUE(b.drew("WARNING: Insufficient bandwidth to share the selected data to all devices"));
  EXPECT_FALSE(b.drew("% of packets"));
  relay->controllingDropTime = programClock();
  b.frame();
  EXPECT_TRUE(b.drew("CAUTION: Insufficient bandwidth to share the selected data with just the controlling device"));
  EXPECT_FALSE(b.drew("WARNING"));
  b.screenshot("SharingPermissionsWarning.png");
  relay->controllingDropTime = relay->ringFullTime = programClock() - 2000001;
  b.frame();
  EXPECT_FALSE(b.drew("Insufficient bandwidth"));
  relay->peerCount = 0;
}

}  // namespace

namespace {

// Two stations on loopback, a node-mavlink vehicle behind the relaying one:
// the listener's packets reach the vehicle only while "Grant Control" is on.
TEST(SharingPermissions, ControlReachesTheVehicleOnlyWhileGranted) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp"}));
  u16 relayPort = randomRelayPort();
  relayFakeVehicle(&b.app->preferences, (u16)fake.port, relayPort);
  RelayState* relay = &b.app->relayState;
  relay->controllingListener = AddressRecord{};
  RelayStation listener("Listener Station");
  listener.preferences.appSystemId = 201;
  listenToRelay(&listener.preferences, relayPort);
  b.show({SettingsScreen, SharingPermissionsScreen});
  auto framesFor = [&](i64 microseconds, const std::function<bool()>& condition) {
    i64 deadline = osMonotonicMicroseconds() + microseconds;
    while (osMonotonicMicroseconds() < deadline) {
      b.frame();
      listener.frame();
      if (condition && condition()) return true;
      osSleepMilliseconds(5);
    }
    return !condition;
  };
  auto fromListener = [&] {
    size_t n = 0;
    for (const Json& packet : fake.packets(0)) n += packet["sysid"].integer() == 201;
    return n;
  };
  ASSERT_TRUE(framesFor(60000000, [&] { return b.drew("Listener Station"); }));
  // Known but not granted: nothing of the listener reaches the vehicle.
  framesFor(2500000, nullptr);
  EXPECT_EQ(fromListener(), 0u);
  EXPECT_EQ(relay->controllingPeer, nullptr);
  b.screenshot("SharingPermissionsListener.png");

  u64 before = relay->password;
  DrawPoint grant = b.where("Control");
  ASSERT_GE(grant.x, 0);
  // The toggle acts on the click's release.
  ASSERT_TRUE(b.clickFor(grant.x, grant.y, [&] { return relay->controllingPeer != nullptr; }));
  u64 firstGrant = relay->password;
  EXPECT_NE(firstGrant, before);
  ASSERT_TRUE(framesFor(60000000, [&] { return fromListener() > 0; }));

  // Taken back: the listener's packets stop (one already on its way may land).
  ASSERT_TRUE(b.clickFor(grant.x, grant.y, [&] { return relay->controllingPeer == nullptr; }));
  framesFor(300000, nullptr);
  size_t atRevoke = fromListener();
  framesFor(2500000, nullptr);
  EXPECT_EQ(fromListener(), atRevoke);
  // Granted again: a new control id.
  ASSERT_TRUE(b.clickFor(grant.x, grant.y, [&] { return relay->controllingPeer != nullptr; }));
  EXPECT_NE(relay->password, firstGrant);
}

}  // namespace
