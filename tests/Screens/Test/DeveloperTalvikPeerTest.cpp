// The Talvik debug screen's RUN buttons against the payload boards of a
// node-mavlink fake vehicle (tests/peers/fake-vehicle.js) on loopback,
// through the running program's drone link and the real Talvik driver: the
// boards see the run counters rise with the taps and fall back to 0 five
// seconds after the last; while another payload answers nothing reaches
// them, and a Talvik heard later receives zeros.
#include <functional>
#include <string>
#include <vector>

#include "DroneLink/FakeVehicle.h"
#include "Network/Address.h"
#include "Payloads/TalvikCounters.h"
#include "Screens/PayloadSetup/PayloadSetupBench.h"
#include "Screens/Test/DeveloperMenuBench.h"

namespace {

using TalvikMenuBench = MenuBenchOver<PayloadSetupBench>;

std::string hexDigits(const std::vector<u8>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (u8 b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// One payload packet command of the fake vehicle, from a board socket or
// (board < 0) from the vehicle's own.
std::string payloadCommand(int board, int type, const std::vector<u8>& body) {
  std::string from = board >= 0 ? ",\"board\":" + std::to_string(board) : "";
  return "{\"op\":\"payload\"" + from + ",\"packets\":[{\"type\":" + std::to_string(type) + ",\"body\":\"" +
         hexDigits(body) + "\"}]}";
}

std::vector<u8> kobaBoardStatus(u8 board) {
  std::vector<u8> body(28, 0);
  body[3] = (u8)(board | 2);
  return body;
}

std::vector<u8> restingAurexStatus() {
  std::vector<u8> body = {0, 0, 3, 0, 4};
  body.resize(27, 0);
  body[16] = 20;
  return body;
}

// The Talvik command body carries counters 0 to 4 after its first byte and
// counters 5 to 9 at its end.
int counterInBody(const std::string& bodyHex, u32 counter) {
  size_t byte = counter < 5 ? 1 + counter : 50 + (counter - 5);
  if (bodyHex.size() < 2 * (byte + 1)) return -1;
  return std::stoi(bodyHex.substr(2 * byte, 2), nullptr, 16);
}

}  // namespace

TEST(DeveloperTalvikPeer, RunCountersReachTheBoardsAndExpire) {
  TalvikMenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp", "--autopilot", "0"}));
  const u8 loopback[4] = {127, 0, 0, 1};
  b.app->preferences.mavlinkConnection.kind = 1;
  b.app->preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)fake.port);
  ASSERT_TRUE(b.framesUntil([&] { return !fake.packets(0).empty(); }));
  fake.command("{\"op\":\"stream\",\"rate\":10}");
  ASSERT_TRUE(b.framesUntil([&] { return b.app->drone.vehicle.autopilotSenderIds != 0; }));

  // The payload reports four times a second, as boards do.
  std::vector<std::string> reports = {payloadCommand(-1, 5, restingAurexStatus())};
  i64 lastReport = 0;
  b.runBeforeEveryFrame([&] {
    i64 now = getMicrosecondsSinceStart();
    if (now - lastReport < 250000) return;
    lastReport = now;
    for (const std::string& r : reports) fake.command(r);
  });
  PayloadState* payload = &b.app->drone.payload;
  TalvikState* talvik = &payload->talvikState;
  ASSERT_TRUE(b.framesUntil([&] { return payload->kind == PayloadKindAurex; }));

  // The Talvik commands (type 8) the boards received, oldest first, with
  // the fake's arrival times in milliseconds.
  struct Command {
    std::string body;
    double t;
  };
  auto talvikCommands = [&] {
    std::vector<Command> all;
    for (const Json& p : fake.packets(131)) {
      if (p.has("payloadPacket") && p["payloadPacket"].kind != Json::Null &&
          p["payloadPacket"]["type"].integer() == 8) {
        all.push_back({p["payloadPacket"]["body"].str(), p["t"].number});
      }
    }
    return all;
  };

  ASSERT_TRUE(b.scrollTo("Debug Talvik"));
  ASSERT_TRUE(b.tapText("Debug Talvik", [&] { return b.top() == (ScreenFunction)DebugAttachedTalvikScreen; }));
  b.frame();

  // Another payload answers: the taps add up, nothing reaches a Talvik, and
  // no expiry runs, so the count outlives five seconds.
  for (i32 i = 1; i <= 3; i++) {
    ASSERT_TRUE(b.tapText("RUN 2", [&] { return talvik->commandCounters[TalvikCounterRun2] == i; })) << i;
  }
  i64 lastTap = talvik->commandTimes[TalvikCounterRun2];
  ASSERT_TRUE(b.framesUntil([&] { return getMicrosecondsSinceStart() - lastTap > 6000000; }));
  EXPECT_EQ(talvik->commandCounters[TalvikCounterRun2], 3);
  EXPECT_TRUE(talvikCommands().empty());
  EXPECT_EQ(payload->kind, (u32)PayloadKindAurex);

  // A Talvik heard later: its first command already carries zeros.
  reports = {payloadCommand(0, 7, kobaBoardStatus(0)), payloadCommand(1, 7, kobaBoardStatus(1))};
  ASSERT_TRUE(b.framesUntil([&] { return !talvikCommands().empty(); }));
  EXPECT_EQ(payload->kind, (u32)PayloadKindTalvik);
  EXPECT_EQ(counterInBody(talvikCommands().front().body, TalvikCounterRun2), 0) << talvikCommands().front().body;

  // Three taps within five seconds: the boards see 3, then 0 once five
  // seconds have passed since the last.
  for (i32 i = 1; i <= 3; i++) {
    ASSERT_TRUE(b.tapText("RUN 2", [&] { return talvik->commandCounters[TalvikCounterRun2] == i; })) << i;
  }
  b.screenshot("DebugTalvikPeer1920.png");
  size_t firstThree = 0;
  ASSERT_TRUE(b.framesUntil([&] {
    std::vector<Command> all = talvikCommands();
    for (size_t i = 0; i < all.size(); i++) {
      if (counterInBody(all[i].body, TalvikCounterRun2) == 3) return firstThree = i, true;
    }
    return false;
  }));
  std::vector<Command> seen = talvikCommands();
  EXPECT_EQ(counterInBody(seen[firstThree].body, TalvikCounterRun1), 0);
  EXPECT_EQ(counterInBody(seen[firstThree].body, TalvikCounterRun3), 0);
  // The hold is timed by the program's clock from the last tap: the times
  // the commands reached the boards tell nothing of it on a loaded machine,
  // where the first 3 can leave late.
  i64 lastRunTap = talvik->commandTimes[TalvikCounterRun2];
  i64 expiredAt = 0;
  size_t firstZero = 0;
  ASSERT_TRUE(b.framesUntil([&] {
    if (!expiredAt && talvik->commandCounters[TalvikCounterRun2] == 0) expiredAt = getMicrosecondsSinceStart();
    std::vector<Command> all = talvikCommands();
    for (size_t i = firstThree; i < all.size(); i++) {
      if (counterInBody(all[i].body, TalvikCounterRun2) == 0) return firstZero = i, true;
    }
    return false;
  }));
  seen = talvikCommands();
  for (size_t i = firstThree; i < firstZero; i++) EXPECT_EQ(counterInBody(seen[i].body, TalvikCounterRun2), 3) << i;
  // Held five seconds: the boards heard 3 more than once, and the count
  // went back to 0 no sooner than five seconds after the last tap.
  ASSERT_GT(firstZero, firstThree + 1);
  ASSERT_NE(expiredAt, 0);
  EXPECT_GE(expiredAt - lastRunTap, PayloadCounterHoldMicroseconds);
  EXPECT_LE(expiredAt - lastRunTap, PayloadCounterHoldMicroseconds + 5000000);
  EXPECT_EQ(talvik->commandCounters[TalvikCounterRun2], 0);
}
