// The parameter store against a fake PX4 parameter server built on
// node-mavlink (tests/peers/parameter-vehicle.js) over loopback UDP: the
// whole list fetched by index at the store's pace, PX4's bytewise values
// decoded, a wanted value set and reported back, a set the vehicle ignores
// repeated for 3 s, and a fetch that completes through lost datagrams.
#include <chrono>
#include <thread>

#include "DroneLink/NodePeerRig.h"
#include "DroneLink/ParameterTestSupport.h"
#include "OsLayer/OsLayer.h"

namespace {

// Joins the parameter store to the peer's socket. The device record holds pointers to this rig's
// own sequence counter, socket and statistics, so a rig must stay where it was built while the
// device is in use.
struct ParameterRig : NodePeerRig<ParameterRig> {
  RecordedServices services;
  HeapRecord<ParameterStore> store;
  HeapRecord<LinkStatistics> statistics;
  u8 sequence = 0;
  MavlinkDevice device = {};
  int received = 0;

  bool start(const std::vector<std::string>& arguments) {
    if (!startPeer("parameter-vehicle.js", arguments, false)) return false;
    // Filled in only after startPeer, because the peer's port is unknown until its ready event.
    device = MavlinkDevice{AutopilotIds, socket.get(), peer, 183 << 8, &sequence, statistics.get(), {}};
    return true;
  }
  // Sends what is queued and takes every datagram that has arrived.
  void service(i64 now) {
    receiveFrames([&](const MavlinkFrame* f) {
      // Takes parameter values from the autopilot's own ids only; received counts each one
      // handled, repeats included.
      if (f->messageId == 22 && f->senderIds == AutopilotIds) {
        handlePx4ParamValue(store.get(), nullptr, now, f, &device);
        ++received;
      }
    });
  }
  // One pass uses a single time throughout. The first service takes in answers before the store
  // decides what to ask for next, and the second sends what it has just queued without waiting for
  // another pass. runUntil calls this without arguments, so quality stays at 100 there.
  void frame(i32 quality = 100) {
    i64 now = osMonotonicMicroseconds();
    service(now);
    fullParameterListByName(store.get(), nullptr, 1, &device, 0);
    sendFullParameterListMessagesIfNecessary(store.get(), now, nullptr, quality, FlightModeDisarmed, 1);
    service(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ParameterRecord* find(const char* name) { return findParameter(store.get(), &device, name); }
  std::vector<Json> packets(const char* name) {
    std::vector<Json> found;
    for (const Json& p : node.all("packet")) {
      if (p["name"].str() == name) found.push_back(p);
    }
    return found;
  }
};

TEST(ParameterPeer, TheWholeListArrivesAndAWantedValueIsSet) {
  ParameterRig rig;
  ASSERT_TRUE(rig.start({"--count", "1000"}));
  ASSERT_TRUE(rig.runUntil([&] { return rig.store->entryCount == 1000; })) << rig.store->entryCount;
  for (u16 i : {2, 3, 998, 999}) {
    char name[17];
    snprintf(name, sizeof name, "PRM_%04d_X", i);
    ParameterRecord* r = rig.find(name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->index, i);
    EXPECT_EQ(r->count, 1000);
    // Even indexes are integers and odd ones floats: index 2 gives 2 * 7 - 500 = -486, index 3
    // gives 3 / 8 = 0.375. Eighths are exact in a float, so plain equality holds.
    EXPECT_EQ(r->currentValue, i % 2 == 0 ? (f64)(i * 7 - 500) : (f64)(f32)(i / 8.0)) << name;
    EXPECT_EQ(r->type, i % 2 == 0 ? ParameterTypeInt32 : ParameterTypeReal32);
  }
  // Only missing indexes were asked for, one at a time.
  size_t requests = rig.packets("PARAM_REQUEST_READ").size();
  // Leaves room for 100 repeated requests over the 1000 parameters.
  EXPECT_LE(requests, 1100u);

  ParameterRecord* block = rig.find("CBRK_PARAMBLOCK");
  ParameterRecord* cruise = rig.find("MPC_XY_CRUISE");
  ASSERT_NE(block, nullptr);
  ASSERT_NE(cruise, nullptr);
  setWantedParameterValue(block, 284953, osMonotonicMicroseconds());
  setWantedParameterValue(cruise, 7.5, osMonotonicMicroseconds());
  ASSERT_TRUE(rig.runUntil([&] { return block->currentValue == 284953 && cruise->currentValue == 7.5; }));
  // A copy of the cursor, so this search leaves the rig's own position unchanged. The value is
  // asked of the peer itself, since the store's record alone would not show what the vehicle
  // holds.
  size_t c = rig.cursor;
  rig.node.command("{\"op\":\"value\",\"name\":\"CBRK_PARAMBLOCK\"}");
  auto value = rig.node.next("value", &c);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["value"].integer(), 284953);
  // Long enough for repeats to show, as an unanswered set goes again after about half a second.
  rig.runFor(1.5);
  EXPECT_EQ(rig.packets("PARAM_SET").size(), 2u);  // reported at once: no repeat
}

TEST(ParameterPeer, ASetTheVehicleIgnoresIsRepeatedForThreeSeconds) {
  ParameterRig rig;
  ASSERT_TRUE(rig.start({"--count", "2", "--ignore-set", "1"}));
  ASSERT_TRUE(rig.runUntil([&] { return rig.store->entryCount == 2; }));
  ParameterRecord* cruise = rig.find("MPC_XY_CRUISE");
  ASSERT_NE(cruise, nullptr);
  setWantedParameterValue(cruise, 12, osMonotonicMicroseconds());
  std::vector<i64> sentAt;
  // The condition never holds, so the frames run for the full 4.5 s, well past the 3 s of
  // repeating, and a seventh send would be noticed. Six sends at least 500000 µs apart fall at
  // about 0, 0.5, 1, 1.5, 2 and 2.5 s.
  rig.runUntil(
      [&] {
        noteSendTime(cruise->lastSetSent, &sentAt);
        return false;
      },
      4.5);
  ASSERT_EQ(sentAt.size(), 6u);
  EXPECT_GE(shortestSpacing(sentAt), 500000);
  std::vector<Json> sets = rig.packets("PARAM_SET");
  ASSERT_EQ(sets.size(), 6u);
  EXPECT_EQ(sets[0]["fields"]["param_id"].str(), "MPC_XY_CRUISE");
  // The record keeps the value the vehicle reported, 0.125; the wanted 12 must not replace it
  // without a report.
  EXPECT_EQ(cruise->currentValue, (f64)(f32)(1 / 8.0));
}

TEST(ParameterPeer, TheFetchCompletesThroughLostDatagrams) {
  for (const char* seed : {"1", "2", "3"}) {
    ParameterRig rig;
    ASSERT_TRUE(rig.start({"--count", "200", "--loss-in", "0.1", "--loss-out", "0.1", "--seed", seed}));
    ASSERT_TRUE(rig.runUntil([&] { return rig.store->entryCount == 200; })) << seed << " " << rig.store->entryCount;
    size_t requests = rig.packets("PARAM_REQUEST_READ").size();
    // With a tenth lost each way, a request and its answer both get through 0.9 * 0.9 = 0.81 of
    // the time, so 200 parameters need about 247 requests. The limit of 300 allows for chance but
    // not for fetching the whole list again.
    EXPECT_LE(requests, 300u) << seed;
  }
}

}  // namespace
