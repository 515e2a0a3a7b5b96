// The pilot's commands over a lossy link to the fake PX4 and ArduCopter of
// tests/peers/fake-px4.js (node-mavlink): a Disarm lost twice on the way
// arrives on its second repeat, with its confirmation counted up, and the
// vehicle's answer stops the repeats; one never answered is given up after
// three repeats with a status text, a refusal says so, and a silent vehicle
// drops it. The texts name the button the pilot pressed, not the command
// behind it: Takeoff, Landing, Return and Hover all send DO_SET_MODE.
#include <string>

#include "DroneLink/FakeAutopilot.h"

namespace {

std::string newestStatusText(const VehicleState* v) {
  const StatusTextRing& ring = v->statusTexts;
  if (ring.head == ring.tail) return "";
  const StatusTextEntry& e = ring.entries[(u8)(ring.head - 1)];
  return std::string((const char*)e.text, e.length);
}

std::vector<Json> events(FakeAutopilot* fake, const char* kind, int command) {
  std::vector<Json> found;
  for (const Json& p : fake->node.all(kind)) {
    if (p.has("name") && p["name"].str() == "COMMAND_LONG" && p["fields"]["command"].integer() == command) {
      found.push_back(p);
    }
  }
  return found;
}

void raiseDisarm(AutopilotRig* rig, bool arduPilot) {
  if (arduPilot) rig->drone->arduPilot.disarmRequest = 1;
  else rig->drone->px4.commandRequests[Px4RequestDisarm] = 1;
}

TEST(PilotCommandPeer, ALostDisarmIsRepeatedUntilTheVehicleAnswers) {
  for (bool arduPilot : {false, true}) {
    SCOPED_TRACE(arduPilot ? "ArduCopter" : "PX4");
    FakeAutopilot fake;
    std::vector<std::string> arguments = {"--armed", "--on-ground"};
    if (arduPilot) arguments.insert(arguments.begin(), {"--autopilot", "3"});
    ASSERT_TRUE(fake.start(arguments));
    fake.node.command("{\"op\":\"loss\",\"command\":400,\"pattern\":\"DDP\"}");
    ASSERT_TRUE(fake.node.next("loss", &fake.cursor));
    AutopilotRig rig(fake.port);
    ASSERT_TRUE(rig.runUntil([&] { return rig.v()->modeClass == FlightModeArmedOnGround; }));
    raiseDisarm(&rig, arduPilot);
    // The spacing of the sends is read from the program's own clock as it
    // sends: the peer's clock of arrival also holds how late its loop ran on
    // a loaded machine, and one late arrival shortens the next gap. The
    // vehicle's report of the command comes by its own pipe: it may follow
    // the HEARTBEAT that shows the disarm.
    std::vector<i64> sentAt;
    ASSERT_TRUE(rig.runUntil([&] {
      for (const PendingPilotCommand& p : rig.v()->pilotCommands.pending) {
        if (p.sentTime != 0 && p.command == 400 && (sentAt.empty() || sentAt.back() != p.sentTime)) {
          sentAt.push_back(p.sentTime);
        }
      }
      return rig.v()->modeClass == FlightModeDisarmed && !fake.commands(400).empty();
    }));
    std::vector<Json> lost = events(&fake, "dropped", 400), arrived = fake.commands(400);
    ASSERT_EQ(lost.size(), 2u);
    ASSERT_EQ(arrived.size(), 1u);
    // The same command each time, its confirmation counting up, a second apart.
    EXPECT_EQ(lost[0]["fields"]["confirmation"].integer(), 0);
    EXPECT_EQ(lost[1]["fields"]["confirmation"].integer(), 1);
    EXPECT_EQ(arrived[0]["fields"]["confirmation"].integer(), 2);
    for (const Json& p : {lost[0], lost[1], arrived[0]}) {
      EXPECT_EQ(param(p, "param1"), 0);
      EXPECT_EQ(param(p, "param2"), 0);
      EXPECT_EQ(p["fields"]["target_system"].integer(), 1);
    }
    ASSERT_EQ(sentAt.size(), 3u);
    for (size_t i = 1; i < sentAt.size(); ++i) EXPECT_GE(sentAt[i] - sentAt[i - 1], 1000000) << i;
    // The answer stops the repeats.
    rig.runFor(1.6);
    EXPECT_EQ(events(&fake, "dropped", 400).size() + fake.commands(400).size(), 3u);
    EXPECT_EQ(newestStatusText(rig.v()).find("Disarm"), std::string::npos);
  }
}

TEST(PilotCommandPeer, UnansweredRefusedAndSilentCommands) {
  FakeAutopilot fake;
  ASSERT_TRUE(fake.start({"--armed", "--on-ground"}));
  AutopilotRig rig(fake.port);
  ASSERT_TRUE(rig.runUntil([&] { return rig.v()->modeClass == FlightModeArmedOnGround; }));

  // Every copy lost: the first send and three repeats, then a status text.
  fake.node.command("{\"op\":\"loss\",\"command\":400,\"pattern\":\"D\"}");
  ASSERT_TRUE(fake.node.next("loss", &fake.cursor));
  raiseDisarm(&rig, false);
  ASSERT_TRUE(rig.runUntil(
      [&] { return newestStatusText(rig.v()) == "Disarm: no answer from the vehicle"; }));
  rig.runFor(1.5);
  std::vector<Json> lost = events(&fake, "dropped", 400);
  ASSERT_EQ(lost.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lost[(size_t)i]["fields"]["confirmation"].integer(), i);

  // A refusal ends it at once and says why.
  fake.node.command("{\"op\":\"loss\",\"command\":400,\"pattern\":\"P\"}");
  ASSERT_TRUE(fake.node.next("loss", &fake.cursor));
  fake.node.command("{\"op\":\"ackResult\",\"command\":400,\"result\":2}");
  ASSERT_TRUE(fake.node.next("ackResult", &fake.cursor));
  raiseDisarm(&rig, false);
  ASSERT_TRUE(rig.runUntil([&] { return newestStatusText(rig.v()) == "Disarm refused: Denied"; }));
  rig.runFor(1.5);
  EXPECT_EQ(fake.commands(400).size(), 1u);
  EXPECT_EQ(rig.v()->modeClass, (u32)FlightModeArmedOnGround);

  // Never answered and the vehicle falls silent: 3 s on, the repeats stop
  // without a word.
  fake.node.command("{\"op\":\"ackResult\",\"command\":400,\"result\":-1}");
  ASSERT_TRUE(fake.node.next("ackResult", &fake.cursor));
  raiseDisarm(&rig, false);
  ASSERT_TRUE(rig.runUntil([&] { return fake.commands(400).size() == 2; }));
  fake.node.command("{\"op\":\"silence\",\"on\":true}");
  ASSERT_TRUE(fake.node.next("silence", &fake.cursor));
  ASSERT_TRUE(rig.runUntil([&] { return rig.v()->pilotCommands.pending[0].sentTime == 0 &&
                                        rig.v()->pilotCommands.pending[1].sentTime == 0; }));
  size_t sent = fake.commands(400).size();
  EXPECT_LE(sent, 5u);
  rig.runFor(1.5);
  EXPECT_EQ(fake.commands(400).size(), sent);
  EXPECT_EQ(newestStatusText(rig.v()), "Disarm refused: Denied");
}

// Each flight button that sends DO_SET_MODE names itself when the vehicle
// refuses it or never answers; the last outcome of each button is kept.
TEST(PilotCommandPeer, TheTextsNameTheButtonThePilotPressed) {
  struct Case {
    bool arduPilot;
    Px4CommandRequest px4;
    u32 ArduPilotControlState::*arduPilotRequest;
    u8 button;
    const char* refused;
    const char* unanswered;  // null: only the refusal is tried
  };
  const Case cases[] = {
      {false, Px4RequestTakeOff, nullptr, PilotButtonTakeOff, "Auto Takeoff refused: Denied",
       "Auto Takeoff: no answer from the vehicle"},
      {false, Px4RequestReturn, nullptr, PilotButtonReturn, "Auto RTH refused: Denied",
       "Auto RTH: no answer from the vehicle"},
      {false, Px4RequestHover, nullptr, PilotButtonHover, "Hover refused: Denied", "Hover: no answer from the vehicle"},
      {false, Px4RequestLand, nullptr, PilotButtonLand, "Auto Landing refused: Denied", nullptr},
      {true, Px4RequestReturn, &ArduPilotControlState::returnRequest, PilotButtonReturn, "Auto RTH refused: Denied",
       "Auto RTH: no answer from the vehicle"},
      {true, Px4RequestHover, &ArduPilotControlState::hoverRequest, PilotButtonHover, "Hover refused: Denied",
       nullptr},
  };
  for (bool arduPilot : {false, true}) {
    FakeAutopilot fake;
    std::vector<std::string> arguments = {"--armed"};
    if (arduPilot) arguments.insert(arguments.begin(), {"--autopilot", "3"});
    ASSERT_TRUE(fake.start(arguments));
    AutopilotRig rig(fake.port);
    ASSERT_TRUE(rig.runUntil([&] { return rig.v()->modeClass >= FlightModeFlying; }));
    for (const Case& c : cases) {
      if (c.arduPilot != arduPilot) continue;
      SCOPED_TRACE(c.refused);
      auto press = [&] {
        if (arduPilot) rig.drone->arduPilot.*c.arduPilotRequest = 1;
        else rig.drone->px4.commandRequests[c.px4] = 1;
      };
      const PilotButtonOutcome& outcome = rig.v()->pilotCommands.outcomes[c.button];
      fake.node.command("{\"op\":\"ackResult\",\"command\":176,\"result\":2}");
      ASSERT_TRUE(fake.node.next("ackResult", &fake.cursor));
      press();
      ASSERT_TRUE(rig.runUntil([&] { return newestStatusText(rig.v()) == c.refused; })) << newestStatusText(rig.v());
      EXPECT_EQ(outcome.result, 2);
      if (!c.unanswered) continue;
      fake.node.command("{\"op\":\"ackResult\",\"command\":176,\"result\":-1}");
      ASSERT_TRUE(fake.node.next("ackResult", &fake.cursor));
      press();
      ASSERT_TRUE(rig.runUntil([&] { return outcome.result == PilotResultWaiting; }));
      ASSERT_TRUE(rig.runUntil([&] { return newestStatusText(rig.v()) == c.unanswered; }))
          << newestStatusText(rig.v());
      EXPECT_EQ(outcome.result, PilotResultNoAnswer);
      EXPECT_GE(outcome.answerTime - outcome.sentTime, 4 * Second);
    }
  }
}

}  // namespace
