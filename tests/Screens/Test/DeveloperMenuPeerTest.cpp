// The developer menu against a node-mavlink camera on loopback
// (tests/peers/fake-mavlink-camera.js): its CAMERA_INFORMATION makes a camera
// row whose definition address goes to the desktop's opener; the system id
// typed into "System ID" is stored only once confirmed and in range, and is
// the sender id of what the Herelink rows then make the drone link send to
// 42/100.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "DroneLink/Drone.h"
#include "Foundation/DebugOutput.h"
#include "Screens/FlyScreen/CameraPeerBench.h"
#include "Screens/StandInOpener.h"
#include "Screens/Test/DeveloperMenuBench.h"
#include "TestSupport.h"

namespace {

using PeerMenuBench = MenuBenchOver<CameraPeerBench>;

const char DefinitionAddress[] = "http://127.0.0.1:8/definitions/sony_a7r4_v824.xml";

// Taps a row and waits for a peer process to show what the row makes the
// program send or open: on a loaded machine that may take long to reach
// the peer.
bool tapAtUntilArrived(PeerMenuBench* b, DrawPoint at, const std::function<bool()>& arrived) {
  if (at.x < 0) return false;
  b->tap(at.x, at.y);
  return b->waitFor(arrived, 150);
}

}  // namespace

TEST(DeveloperMenuPeer, CameraRowIdsAndHerelinkStreamsOnTheLink) {
  StandInOpener opener;
  PeerMenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.connect("fake-mavlink-camera.js", {"--definition-uri", DefinitionAddress}));
  Preferences* p = &b.app->preferences;

  // The camera's row, once its information came in; a tap opens its page.
  ASSERT_TRUE(b.waitFor([&] {
    for (const CameraSlot& s : b.app->drone.cameraSlots.slots) {
      if (s.informationReceived) return true;
    }
    return false;
  }));
  ASSERT_TRUE(b.scrollTo(DefinitionAddress));
  EXPECT_TRUE(b.drew("Sony \xce\xb1" "7R IV 824"));
  EXPECT_TRUE(b.drew(DefinitionAddress));
  b.screenshot("TestSelectorCameraRow1920.png");
  ASSERT_TRUE(tapAtUntilArrived(&b, b.where("Sony"),
                                [&] { return opener.opened().find(DefinitionAddress) != std::string::npos; }));
  EXPECT_TRUE(opener.waitForLine(DefinitionAddress));

  // "System ID": typed digit by digit nothing is stored; Enter stores 255.
  // A tap on the expanded row collapses it: the next one gives the focus.
  auto focusSystemId = [&] {
    for (i32 i = 0; i < 4; i++) {
      if (!b.scrollTo("System ID")) return false;
      if (b.tapText("System ID", [&] { return b.menu()->idFocused[0] == 1; })) return true;
    }
    return false;
  };
  ASSERT_TRUE(focusSystemId());
  u8 before = p->appSystemId;
  for (i32 i = 0; i < 3; i++) b.pressAndRelease(SDL_SCANCODE_BACKSPACE);
  b.frame();
  for (const char* digit : {"2", "5", "5"}) {
    b.text(digit);
    b.frames(2);
    EXPECT_EQ(p->appSystemId, before) << digit;
  }
  b.screenshot("TestSelectorSystemId1920.png");
  b.pressAndRelease(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(b.framesUntil([&] { return p->appSystemId == 255; }));
  // 300 is no id: the setting keeps 255.
  ASSERT_TRUE(focusSystemId());
  for (i32 i = 0; i < 3; i++) b.pressAndRelease(SDL_SCANCODE_BACKSPACE);
  b.text("300");
  b.pressAndRelease(SDL_SCANCODE_RETURN);
  b.frames(4);
  EXPECT_EQ(p->appSystemId, 255);
  // 42, confirmed by the field losing the focus to another row.
  ASSERT_TRUE(focusSystemId());
  for (i32 i = 0; i < 3; i++) b.pressAndRelease(SDL_SCANCODE_BACKSPACE);
  b.text("42");
  b.frames(2);
  EXPECT_EQ(p->appSystemId, 255);
  ASSERT_TRUE(b.scrollTo("Component ID"));
  ASSERT_TRUE(b.tapText("Component ID", [&] { return p->appSystemId == 42; }));

  // The four Herelink rows: one command each to 42/100, sent as 42.
  ASSERT_TRUE(b.scrollTo("Stop Herelink HDMI 2"));
  b.screenshot("TestSelectorHerelink1920.png");
  struct Row {
    const char* title;
    int command;
    double stream;
  } rows[4] = {{"Start Herelink HDMI 1", 2502, 0},
               {"Stop Herelink HDMI 1", 2503, 0},
               {"Start Herelink HDMI 2", 2502, 1},
               {"Stop Herelink HDMI 2", 2503, 1}};
  for (const Row& row : rows) {
    size_t sent = b.commands(row.command).size();
    // This row's command among those that came after the tap: a repeated
    // tap's late copy of another row's command is not it.
    auto arrived = [&](ReceivedCommand* found) {
      std::vector<ReceivedCommand> all = b.commands(row.command);
      for (size_t k = sent; k < all.size(); k++) {
        if (all[k].params[0] == row.stream) return *found = all[k], true;
      }
      return false;
    };
    ReceivedCommand c;
    ASSERT_TRUE(tapAtUntilArrived(&b, b.where(row.title), [&] { return arrived(&c); })) << row.title;
    EXPECT_EQ(c.targetSystem, 42);
    EXPECT_EQ(c.targetComponent, 100);
    EXPECT_EQ(c.params[0], row.stream) << row.title;
    for (i32 k = 1; k < 7; k++) EXPECT_EQ(c.params[k], 0) << row.title;
    EXPECT_EQ(c.sysid, 42);
  }
}

TEST(DeveloperMenuPeer, OnlyWebAddressesOfCamerasAreOpened) {
  StandInOpener opener;
  for (const char* address : {"file:///etc/passwd", "ftp://camera.local/def.xml", "http://a b/\x01x", "javascript:x"}) {
    openCameraDefinition(makeString(address));
  }
  std::string lines = debugRingText();
  EXPECT_NE(lines.find("Camera definition address not opened (only http and https are): file:///etc/passwd\n"),
            std::string::npos);
  EXPECT_NE(lines.find("Camera definition address not opened (only http and https are): ftp://camera.local/def.xml"),
            std::string::npos);
  EXPECT_EQ(lines.find('\x01'), std::string::npos);
  EXPECT_EQ(opener.opened(), "");
}
