// A mission upload over a link that loses its messages, to the fake PX4 and
// ArduCopter of tests/peers/fake-px4.js (node-mavlink): a lost MISSION_COUNT
// goes again a second later and a lost final MISSION_ACK is made good by
// asking the vehicle's count, so one press of Start starts the mission; when
// every repeat goes unanswered the pilot reads one line saying so.
#include <memory>
#include <string>

#include "DroneLink/FakeAutopilot.h"

namespace {

struct Loss {
  const char* message;  // the message the link loses; none when null
  bool sentByVehicle;
  const char* pattern;  // D lost, P passed, in turn; all pass after it
};

struct LossCase {
  const char* name;
  Loss losses[2];
};

struct Autopilot {
  const char* name;
  std::vector<std::string> arguments;
};

const Autopilot autopilots[] = {{"PX4", {"--armed"}}, {"ArduCopter", {"--ardupilot", "--armed"}}};

bool lose(FakeAutopilot* fake, const Loss& loss) {
  if (!loss.message) return true;
  fake->node.command(std::string("{\"op\":\"loss\",\"message\":\"") + loss.message + "\",\"pattern\":\"" +
                     loss.pattern + "\",\"sent\":" + (loss.sentByVehicle ? "true" : "false") + "}");
  return fake->node.next("loss", &fake->cursor).has_value();
}

// How many of the messages of a name reached the fake or were lost on the way to it.
size_t toVehicle(FakeAutopilot* fake, const char* name) {
  size_t n = 0;
  for (const char* kind : {"packet", "dropped"}) {
    for (const Json& e : fake->node.all(kind)) n += e.has("name") && e["name"].str() == name;
  }
  return n;
}

// A vehicle that holds no mission, flying, and the program's side ready to start one.
bool prepare(FakeAutopilot* fake, const Autopilot& autopilot, std::unique_ptr<AutopilotRig>* rig) {
  if (!fake->start(autopilot.arguments)) return false;
  *rig = std::make_unique<AutopilotRig>(fake->port);
  (*rig)->addWaypoints();
  if (!(*rig)->ready()) return false;
  return (*rig)->runUntil([&] { return (*rig)->v()->homeTime != 0; });  // ArduCopter's item 0
}

TEST(MissionLossPeer, OnePressStartsTheMissionThroughLostMessages) {
  const LossCase cases[] = {
      {"the count lost twice", {{"MISSION_COUNT", false, "DD"}, {}}},
      {"the first item request lost", {{"MISSION_REQUEST_INT", true, "D"}, {}}},
      {"the final acknowledgement lost", {{"MISSION_ACK", true, "D"}, {}}},
      {"the final acknowledgement and the first count asked for lost",
       {{"MISSION_ACK", true, "D"}, {"MISSION_COUNT", true, "D"}}},
  };
  for (const Autopilot& autopilot : autopilots) {
    for (const LossCase& c : cases) {
      SCOPED_TRACE(std::string(autopilot.name) + ": " + c.name);
      FakeAutopilot fake;
      std::unique_ptr<AutopilotRig> rig;
      ASSERT_TRUE(prepare(&fake, autopilot, &rig));
      for (const Loss& loss : c.losses) ASSERT_TRUE(lose(&fake, loss));
      rig->pressStart();
      // The sends of the count, read from the program's own clock as it sends.
      std::vector<i64> countsAt;
      ASSERT_TRUE(rig->runUntil([&] {
        const MissionProcedureState& m = rig->mission();
        if (m.missionState == MissionUploading && m.lastRequestedSequence < 0 &&
            (countsAt.empty() || countsAt.back() != m.uploadAskTime)) {
          countsAt.push_back(m.uploadAskTime);
        }
        return rig->status() == "Started mission";
      })) << rig->status();
      EXPECT_EQ(rig->editor.ownStarts, 1);
      EXPECT_EQ(fake.state()["missionCount"].integer(), 5);
      if (std::string(c.losses[0].message) == "MISSION_COUNT") {
        // Lost twice, then through: three, a second apart.
        EXPECT_EQ(toVehicle(&fake, "MISSION_COUNT"), 3u);
        ASSERT_EQ(countsAt.size(), 3u);
        for (size_t k = 1; k < countsAt.size(); ++k) EXPECT_GE(countsAt[k] - countsAt[k - 1], 1000000) << k;
      }
      if (std::string(c.losses[0].message) == "MISSION_ACK") {
        // The vehicle's count, asked for after the last item, stood in for it.
        EXPECT_GE(rig->mission().uploadAsks, c.losses[1].message ? 2u : 1u);
      }
      EXPECT_EQ(fake.mavlinkOneLengthFaults(), std::vector<std::string>{});
    }
  }
}

TEST(MissionLossPeer, EveryRepeatUnansweredEndsTheStartWithOneLine) {
  const LossCase cases[] = {
      {"every count lost", {{"MISSION_COUNT", false, "DDDDDDDD"}, {}}},
      {"every final acknowledgement and count lost",
       {{"MISSION_ACK", true, "DDDDDDDD"}, {"MISSION_COUNT", true, "DDDDDDDD"}}},
  };
  for (const Autopilot& autopilot : autopilots) {
    for (const LossCase& c : cases) {
      SCOPED_TRACE(std::string(autopilot.name) + ": " + c.name);
      FakeAutopilot fake;
      std::unique_ptr<AutopilotRig> rig;
      ASSERT_TRUE(prepare(&fake, autopilot, &rig));
      for (const Loss& loss : c.losses) ASSERT_TRUE(lose(&fake, loss));
      bool ackLost = std::string(c.losses[0].message) == "MISSION_ACK";
      rig->pressStart();
      u32 asks = 0;
      ASSERT_TRUE(rig->runUntil([&] {
        if (rig->mission().missionState == MissionUploading) asks = rig->mission().uploadAsks;
        return rig->mission().missionState == MissionIdle;
      }));
      EXPECT_EQ(rig->status(), "Mission upload: no answer from the vehicle");
      EXPECT_EQ(asks, 3u);  // three repeats before giving up
      if (!ackLost) {
        // The first send and three repeats reached the link, and no more follow.
        ASSERT_TRUE(rig->runUntil([&] { return toVehicle(&fake, "MISSION_COUNT") >= 4; }));
        rig->runFor(2);
        EXPECT_EQ(toVehicle(&fake, "MISSION_COUNT"), 4u);
      } else {
        EXPECT_EQ(fake.packets("MISSION_ITEM_INT").size(), 5u);
      }
      EXPECT_NE(rig->status(), "Started mission");
      EXPECT_EQ(rig->editor.ownStarts, 0);
    }
  }
}

}  // namespace
