// The simulated autopilot as a node-mavlink ground station sees it over
// loopback UDP: the telemetry over a minute of simulated time, the station
// it answers, parameters, mission and rally uploads, flying them (the legs
// checked in JavaScript), and the commands.
//
// Sections: the station's messages (helpers); telemetry; the peer;
// parameters; mission upload and flight; rally and a new upload in flight;
// acknowledged counts and clears; return and land; arming, home, message
// requests and capabilities.
#include <set>
#include <sstream>

#include "Foundation/ByteReader.h"
#include "Foundation/ProductVersion.h"
#include "Platform/PeerTools.h"
#include "Simulator/SimulatorTestSupport.h"

using namespace simulator_test;

namespace {

const char Targets[] = "\"target_system\":1,\"target_component\":1";

// A field's value as JSON; NaN as a text, which the peer writes as NaN.
std::string number(f64 v) {
  if (v != v) return "\"NaN\"";
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

void commandLong(GroundStation& s, int command, std::vector<f64> p) {
  p.resize(7, 0);
  std::string fields = std::string("{") + Targets + ",\"command\":" + std::to_string(command);
  for (int i = 0; i < 7; ++i) fields += ",\"param" + std::to_string(i + 1) + "\":" + number(p[(size_t)i]);
  s.send("COMMAND_LONG", fields + "}");
}

void commandInt(GroundStation& s, int command, f64 param1, i64 x, i64 y, f64 z) {
  s.send("COMMAND_INT", std::string("{") + Targets + ",\"command\":" + std::to_string(command) +
                            ",\"param1\":" + number(param1) + ",\"x\":" + std::to_string(x) +
                            ",\"y\":" + std::to_string(y) + ",\"z\":" + number(z) + "}");
}

void missionCount(GroundStation& s, int count, int type = 0) {
  s.send("MISSION_COUNT", std::string("{") + Targets + ",\"count\":" + std::to_string(count) +
                              ",\"mission_type\":" + std::to_string(type) + "}");
}

struct Item {
  int command;
  f64 param2;
  i64 x, y;  // 1e-7 degrees
  f64 z;     // m above home
};

Item waypointAt(f64 east, f64 north, f64 z, f64 radius) {
  return Item{16, radius, std::llround((TakeoffLatitude + north / getMetersPerDegreeLatitude(TakeoffLatitude)) * 1e7),
              std::llround((TakeoffLongitude + east / getMetersPerDegreeLongitude(TakeoffLatitude)) * 1e7), z};
}

void missionItem(GroundStation& s, int seq, const Item& item, int type = 0) {
  s.send("MISSION_ITEM_INT", std::string("{") + Targets + ",\"seq\":" + std::to_string(seq) +
                                 ",\"command\":" + std::to_string(item.command) + ",\"param2\":" + number(item.param2) +
                                 ",\"x\":" + std::to_string(item.x) + ",\"y\":" + std::to_string(item.y) +
                                 ",\"z\":" + number(item.z) +
                                 ",\"frame\":3,\"autocontinue\":1,\"mission_type\":" + std::to_string(type) + "}");
}

void paramRead(GroundStation& s, const std::string& name, int index) {
  s.send("PARAM_REQUEST_READ",
         std::string("{") + Targets + ",\"param_id\":\"" + name + "\",\"param_index\":" + std::to_string(index) + "}");
}

// Frames without time passing until the station holds n packets of a kind.
bool waitForCount(ConnectedRig& r, const std::string& name, size_t n) {
  return r.hold([&] { return r.station.count(name) >= n; });
}

// The packets of a kind with a field at a value.
std::vector<Json> withField(GroundStation& s, const std::string& name, const char* key, f64 value) {
  std::vector<Json> found;
  for (const Json& p : s.packets(name)) {
    if (field(p, key) == value) found.push_back(p);
  }
  return found;
}

u32 rawU32(const Json& packet, size_t at) {
  std::vector<u8> payload = fromHex(packet["payload"].str());
  u64 cursor = at;
  return readU32Le(payload.data(), payload.size(), &cursor);
}

const u32 PositionControlMode = 3 << 16;

}  // namespace

TEST(SimMavlinkServer, AMinuteOfTelemetryAtItsRatesWithItsFields) {
  ConnectedRig r;
  ASSERT_TRUE(r.connect()) << r.log;
  r.run(60);
  paramRead(r.station, "", 0);  // its answer follows everything sent before it
  ASSERT_TRUE(waitForCount(r, "PARAM_VALUE", 1));

  struct Rate {
    const char* name;
    size_t least, most;
  };
  // 4 ms frames: "more than 1 s" is 1.004 s, "more than 0.1 s" 0.104 s.
  const Rate rates[] = {{"HEARTBEAT", 60, 61},    {"SYS_STATUS", 60, 61}, {"EXTENDED_SYS_STATE", 59, 61},
                        {"GPS_RAW_INT", 60, 61},  {"ATTITUDE", 577, 578}, {"GLOBAL_POSITION_INT", 577, 578},
                        {"HOME_POSITION", 30, 31}};
  for (const Rate& rate : rates) {
    size_t n = r.station.count(rate.name);
    EXPECT_GE(n, rate.least) << rate.name;
    EXPECT_LE(n, rate.most) << rate.name;
  }
  for (const char* name : {"ATTITUDE", "GLOBAL_POSITION_INT"}) {
    std::vector<Json> p = r.station.packets(name);
    for (size_t i = 1; i < p.size(); ++i) EXPECT_EQ(field(p[i], "time_boot_ms") - field(p[i - 1], "time_boot_ms"), 104);
  }
  // One MAVLink 1 sequence for every message of system 1 component 1 (the
  // router board, component 66, keeps its own).
  std::vector<Json> all;
  for (const Json& p : r.station.node.all("packet")) {
    if (p["compid"].integer() == 1) all.push_back(p);
  }
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]["version"].integer(), 1);
    EXPECT_EQ(all[i]["sysid"].integer(), 1);
    EXPECT_EQ(all[i]["compid"].integer(), 1);
    if (i > 0) {
      EXPECT_EQ(all[i]["seq"].integer(), (all[i - 1]["seq"].integer() + 1) % 256);
    }
  }

  Json heartbeat = r.station.packets("HEARTBEAT").back();
  EXPECT_EQ(field(heartbeat, "custom_mode"), PositionControlMode);
  EXPECT_EQ(field(heartbeat, "type"), 2);
  EXPECT_EQ(field(heartbeat, "autopilot"), 12);
  EXPECT_EQ(field(heartbeat, "base_mode"), 0xD1);  // custom mode enabled, armed
  EXPECT_EQ(field(heartbeat, "system_status"), 4);
  EXPECT_EQ(field(heartbeat, "mavlink_version"), 3);
  Json status = r.station.packets("SYS_STATUS").back();
  EXPECT_EQ(field(status, "voltage_battery"), 40000);
  EXPECT_EQ(field(status, "battery_remaining"), 100);
  EXPECT_EQ(field(status, "current_battery"), 0);
  EXPECT_EQ(field(r.station.packets("EXTENDED_SYS_STATE").back(), "landed_state"), 1);  // on the ground
  Json gps = r.station.packets("GPS_RAW_INT").back();
  EXPECT_EQ(field(gps, "lat"), 429389020);
  EXPECT_EQ(field(gps, "lon"), -1221459840);
  EXPECT_EQ(field(gps, "alt"), 1000000);
  EXPECT_EQ(field(gps, "fix_type"), 3);
  EXPECT_EQ(field(gps, "satellites_visible"), 14);
  EXPECT_EQ(gps["payloadLength"].integer(), 30);  // MAVLink 1: no extension fields
  Json position = r.station.packets("GLOBAL_POSITION_INT").back();
  EXPECT_EQ(field(position, "lat"), 429389020);
  EXPECT_EQ(field(position, "alt"), 1000000);
  EXPECT_EQ(field(position, "relative_alt"), 0);
  EXPECT_EQ(field(position, "vx"), 0);
  Json home = r.station.packets("HOME_POSITION").back();
  EXPECT_EQ(field(home, "latitude"), 429389020);
  EXPECT_EQ(field(home, "longitude"), -1221459840);
  EXPECT_EQ(field(home, "altitude"), 1000000);
  EXPECT_EQ(home["payloadLength"].integer(), 52);  // every field MAVLink 1 has
  EXPECT_EQ(home["fields"]["q"].items[0].number, 1);
}

// Every message of the autopilot, as a station speaking MAVLink 1 and one
// speaking MAVLink 2 get them: MAVLink 1 frames exactly as long as the
// message's fields before its extensions (as node-mavlink's definitions
// count them), MAVLink 2 frames to the other with the extensions; a MAVLink
// 1 station that speaks MAVLink 2 is answered in it from then on.
TEST(SimMavlinkServer, MavlinkOneFramesHaveTheirBaseLengthAndAMavlinkTwoStationGetsMavlinkTwo) {
  for (int version : {1, 2}) {
    ConnectedRig r;
    ASSERT_TRUE(r.connect(version)) << r.log;
    GroundStation& s = r.station;
    SimulatedPx4Drone* d = r.d();
    missionCount(s, 2);
    ASSERT_TRUE(waitForCount(r, "MISSION_REQUEST_INT", 1));
    missionItem(s, 0, waypointAt(0, 10, 5, 0));
    missionItem(s, 1, waypointAt(0, 20, 5, 0));
    ASSERT_TRUE(waitForCount(r, "MISSION_ACK", 1));
    s.send("MISSION_REQUEST_LIST", std::string("{") + Targets + "}");
    s.send("MISSION_REQUEST_INT", std::string("{") + Targets + ",\"seq\":1}");
    paramRead(s, "MPC_XY_CRUISE", -1);
    commandLong(s, 520, {1});
    commandLong(s, 400, {0});  // refused, with a STATUSTEXT
    commandLong(s, 176, {1, 4, 4});
    ASSERT_TRUE(r.runUntil([&] { return d->mainMode == SimulatedPositionControl && d->currentItem == 0; }, 30));
    r.run(2.2);
    r.sync();
    std::set<std::string> seen;
    for (const Json& p : s.node.all("packet")) {
      if (p["compid"].integer() != 1) continue;
      std::string name = p["name"].str();
      seen.insert(name);
      EXPECT_EQ(p["version"].integer(), version) << name;
      if (version == 1) {
        EXPECT_EQ(p["payloadLength"].integer(), p["baseLength"].integer()) << name;
      }
    }
    const char* expected[] = {"HEARTBEAT", "SYS_STATUS", "EXTENDED_SYS_STATE", "GPS_RAW_INT", "ATTITUDE",
                              "GLOBAL_POSITION_INT", "HOME_POSITION", "MISSION_REQUEST_INT", "MISSION_ACK",
                              "MISSION_COUNT", "MISSION_ITEM_INT", "PARAM_VALUE", "COMMAND_ACK", "AUTOPILOT_VERSION",
                              "STATUSTEXT", "MISSION_CURRENT", "MISSION_ITEM_REACHED"};
    for (const char* name : expected) EXPECT_TRUE(seen.count(name)) << name << " in MAVLink " << version;
    if (version == 2) {
      EXPECT_EQ(s.packets("GPS_RAW_INT").back()["payloadLength"].integer(), 52);
      EXPECT_EQ(s.packets("AUTOPILOT_VERSION")[0]["fields"]["uid2"].items[0].integer(), r.installationId[0]);
      Json ack = s.packets("COMMAND_ACK").back();
      EXPECT_EQ(field(ack, "target_system"), 255);
      EXPECT_EQ(field(ack, "target_component"), 190);
    } else {
      // The same station's first MAVLink 2 frame: MAVLink 2 from then on.
      s.send("PARAM_REQUEST_READ", std::string("{") + Targets + ",\"param_index\":3}", SimulatorAutopilotLink, 2);
      ASSERT_TRUE(r.hold([&] { return d->groundStationVersion2 != 0; }));
      r.run(1.2);
      r.sync();
      EXPECT_EQ(s.packets("HEARTBEAT").back()["version"].integer(), 2);
      EXPECT_EQ(s.packets("PARAM_VALUE").back()["version"].integer(), 2);
    }
  }
}

TEST(SimMavlinkServer, OnlyAGroundStationsHeartbeatMakesThePeer) {
  {
    SimulatorRig r;
    GroundStation other, station;
    ASSERT_TRUE(r.load() && other.start(&r) && station.start(&r)) << r.log;
    r.frame();
    // Autopilot 0: not a ground station's heartbeat. The MANUAL_CONTROL behind
    // it tells when both were taken.
    other.heartbeat(0);
    other.send("MANUAL_CONTROL", "{\"target\":1,\"z\":500}");
    ASSERT_TRUE(r.hold([&] { return r.d()->manualControlTime != 0; }));
    r.run(3);
    EXPECT_EQ(r.d()->groundStation.family, 0);
    station.heartbeat();
    ASSERT_TRUE(r.hold([&] { return station.count("HEARTBEAT") > 0; }));
    r.run(2);
    ASSERT_TRUE(r.hold([&] { return station.count("HEARTBEAT") >= 2; }));
    EXPECT_TRUE(other.node.all("packet").empty());
  }

  // Standing by on the ground (a game pad connected): base mode 0x51.
  ConnectedRig standby;
  standby.pad.padKind = ControllerGamePad;
  ASSERT_TRUE(standby.connect());
  ASSERT_TRUE(waitForCount(standby, "HEARTBEAT", 1));
  Json h = standby.station.packets("HEARTBEAT")[0];
  EXPECT_EQ(field(h, "base_mode"), 0x51);
  EXPECT_EQ(field(h, "system_status"), 3);
}

TEST(SimMavlinkServer, NinetyTwoParametersByNameAndIndexAndSetByType) {
  ConnectedRig r;
  ASSERT_TRUE(r.connect()) << r.log;
  GroundStation& s = r.station;
  paramRead(s, "MPC_XY_CRUISE", -1);
  ASSERT_TRUE(waitForCount(r, "PARAM_VALUE", 1));
  Json cruise = s.packets("PARAM_VALUE")[0];
  EXPECT_EQ(field(cruise, "param_index"), 80);
  EXPECT_EQ(field(cruise, "param_type"), 9);
  EXPECT_EQ(field(cruise, "param_value"), 15.0);
  EXPECT_EQ(field(cruise, "param_count"), 92);
  EXPECT_EQ(cruise["fields"]["param_id"].str(), "MPC_XY_CRUISE");

  // No answer past the table, for -2 or an unknown name; the request after
  // them is answered next.
  paramRead(s, "", 92);
  paramRead(s, "", -2);
  paramRead(s, "NOT_A_PARAM", -1);
  for (int i = 0; i < 92; ++i) paramRead(s, "", i);
  ASSERT_TRUE(waitForCount(r, "PARAM_VALUE", 93));
  std::vector<Json> values = s.packets("PARAM_VALUE");
  ASSERT_EQ(values.size(), 93u);
  for (int i = 0; i < 92; ++i) {
    const Json& v = values[(size_t)i + 1];
    EXPECT_EQ(field(v, "param_index"), i);
    EXPECT_EQ(field(v, "param_type"), i < 68 ? 6 : 9) << i;
  }
  const std::pair<int, const char*> names[] = {{0, "CBRK_PARAMBLOCK"},
                                               {32, "SER_URT6_BAUD"},
                                               {67, "FF_INPUT_TYPE"},
                                               {68, "BAT_LOW_THR"},
                                               {91, "COM_FAIL_ACT_T"}};
  for (const auto& n : names) EXPECT_EQ(values[(size_t)n.first + 1]["fields"]["param_id"].str(), n.second);
  // INT32 values go bytewise: the integer's own bits.
  EXPECT_EQ(rawU32(values[1 + 33], 0), 57600u);  // SER_TEL1_BAUD
  EXPECT_EQ(rawU32(values[1 + 55], 0), 2500u);   // MAV_0_RATE
  EXPECT_EQ(field(values[1 + 68], "param_value"), (f64)0.2f);

  // RTL_RETURN_ALT is REAL32: set as INT32 it stays; as REAL32 it takes.
  // MAV_1_RATE takes an INT32's bits. Each set is answered with the value
  // the parameter now holds; an unknown name with nothing.
  auto set = [&](const char* name, f64 value, int type) {
    s.send("PARAM_SET", std::string("{") + Targets + ",\"param_id\":\"" + name + "\",\"param_value\":" + number(value) +
                            ",\"param_type\":" + std::to_string(type) + "}");
  };
  set("RTL_RETURN_ALT", 55, 6);
  set("NOT_A_PARAM", 1, 9);
  set("RTL_RETURN_ALT", 35, 9);
  i32 rate = 1234;
  f32 rateBits;
  memcpy(&rateBits, &rate, 4);
  set("MAV_1_RATE", rateBits, 6);
  ASSERT_TRUE(waitForCount(r, "PARAM_VALUE", 96));
  values = s.packets("PARAM_VALUE");
  EXPECT_EQ(values[93]["fields"]["param_id"].str(), "RTL_RETURN_ALT");
  EXPECT_EQ(field(values[93], "param_value"), 20);
  EXPECT_EQ(field(values[94], "param_value"), 35);
  EXPECT_EQ(field(values[94], "param_index"), 75);
  EXPECT_EQ(field(values[94], "param_type"), 9);
  EXPECT_EQ(rawU32(values[95], 0), 1234u);
  EXPECT_EQ(field(values[95], "param_index"), 56);

  // The whole list on one request, each once and in order, also when asked
  // of every component (0); one for another system gets nothing.
  for (int component : {1, 0}) {
    s.send("PARAM_REQUEST_LIST", "{\"target_system\":2,\"target_component\":1}");
    s.send("PARAM_REQUEST_LIST", "{\"target_system\":1,\"target_component\":" + std::to_string(component) + "}");
    size_t start = s.count("PARAM_VALUE");
    ASSERT_TRUE(r.runUntil([&] { return s.count("PARAM_VALUE") >= start + 92; }, 5)) << component;
    r.run(0.5);
    r.sync();
    values = s.packets("PARAM_VALUE");
    ASSERT_EQ(values.size(), start + 92) << component;
    for (int i = 0; i < 92; ++i) EXPECT_EQ(field(values[start + (size_t)i], "param_index"), i);
    EXPECT_EQ(field(values[start + 75], "param_value"), 35);
  }
  paramRead(s, "MPC_XY_CRUISE", -1);
  s.send("PARAM_REQUEST_READ", "{\"target_system\":1,\"target_component\":0,\"param_index\":80}");
  ASSERT_TRUE(waitForCount(r, "PARAM_VALUE", 96 + 2 * 92 + 2));
}

TEST(SimMavlinkServer, AMissionUploadedInAnyOrderFliesStraightLegsAndEndsInPosctl) {
  ConnectedRig r;
  ASSERT_TRUE(r.connect(2)) << r.log;
  GroundStation& s = r.station;
  SimulatedPx4Drone* d = r.d();
  const Item items[4] = {
      waypointAt(0, 120, 30, 0.1), {178, 8, 0, 0, 0}, waypointAt(90, 120, 20, 0.1), waypointAt(90, 40, 40, 0.5)};
  missionCount(s, 4);
  ASSERT_TRUE(r.hold([&] { return withField(s, "MISSION_REQUEST_INT", "seq", 0).size() == 1; }));
  missionItem(s, 2, items[2]);
  missionItem(s, 0, items[0]);
  // The next missing item is asked for at once, again after 2 s, not sooner.
  ASSERT_TRUE(r.hold([&] { return withField(s, "MISSION_REQUEST_INT", "seq", 1).size() == 1; }));
  r.run(2);
  r.frame(0);
  r.hold([&] { return false; }, 0.2);
  EXPECT_EQ(withField(s, "MISSION_REQUEST_INT", "seq", 1).size(), 1u);
  ASSERT_TRUE(r.runUntil([&] { return withField(s, "MISSION_REQUEST_INT", "seq", 1).size() == 2; }, 1));
  for (const Json& request : s.packets("MISSION_REQUEST_INT")) {
    EXPECT_EQ(field(request, "mission_type"), 0);
    EXPECT_EQ(field(request, "target_system"), 255);
    EXPECT_EQ(field(request, "target_component"), 190);
  }
  missionItem(s, 3, items[3]);
  missionItem(s, 1, items[1]);
  ASSERT_TRUE(waitForCount(r, "MISSION_ACK", 1));
  Json ack = s.packets("MISSION_ACK")[0];
  EXPECT_EQ(field(ack, "type"), 0);
  EXPECT_EQ(field(ack, "mission_type"), 0);
  EXPECT_EQ(d->missionCount, 4);
  // The last item again (the station missed the acknowledgement): again
  // accepted; another item again is not.
  missionItem(s, 2, items[2]);
  missionItem(s, 3, items[3]);
  ASSERT_TRUE(waitForCount(r, "MISSION_ACK", 2));
  EXPECT_EQ(field(s.packets("MISSION_ACK")[1], "type"), 0);
  r.run(0.2);
  r.sync();
  EXPECT_EQ(s.count("MISSION_ACK"), 2u);

  // Read back.
  s.send("MISSION_REQUEST_LIST", std::string("{") + Targets + "}");
  s.send("MISSION_REQUEST_INT", std::string("{") + Targets + ",\"seq\":2}");
  ASSERT_TRUE(waitForCount(r, "MISSION_ITEM_INT", 1));
  EXPECT_EQ(field(s.packets("MISSION_COUNT")[0], "count"), 4);
  Json item = s.packets("MISSION_ITEM_INT")[0];
  EXPECT_EQ(field(item, "x"), items[2].x);
  EXPECT_EQ(field(item, "y"), items[2].y);
  EXPECT_EQ(field(item, "z"), 20);
  EXPECT_EQ(field(item, "command"), 16);
  EXPECT_EQ(field(item, "frame"), 3);

  // Flown in AUTO MISSION: MISSION_CURRENT for every item passed,
  // MISSION_ITEM_REACHED for every waypoint, and at the end the mission's
  // completion.
  commandLong(s, 176, {1, 4, 4});
  ASSERT_TRUE(waitForCount(r, "COMMAND_ACK", 1));
  EXPECT_EQ(field(s.packets("COMMAND_ACK")[0], "result"), 0);
  size_t before = s.count("GLOBAL_POSITION_INT");
  // It ends within the last waypoint's radius, in POSCTL.
  ASSERT_TRUE(r.runUntil([&] { return d->mainMode == SimulatedPositionControl; }, 60));
  EXPECT_LT(std::sqrt(std::pow(d->east - 90, 2) + std::pow(d->north - 40, 2) + std::pow(d->up - 40, 2)), 0.5);
  ASSERT_TRUE(r.hold([&] { return s.count("MISSION_CURRENT") >= 4 && s.count("MISSION_ITEM_REACHED") >= 3; }));
  std::vector<Json> current = s.packets("MISSION_CURRENT");
  ASSERT_EQ(current.size(), 4u);
  const int sequences[4] = {1, 2, 3, 3}, states[4] = {3, 3, 3, 5};  // MISSION_STATE: active, complete
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(field(current[i], "seq"), sequences[i]) << i;
    EXPECT_EQ(field(current[i], "mission_state"), states[i]) << i;
    EXPECT_EQ(field(current[i], "total"), 4) << i;
  }
  std::vector<Json> reached = s.packets("MISSION_ITEM_REACHED");
  ASSERT_EQ(reached.size(), 3u);
  const int waypoints[3] = {0, 2, 3};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(field(reached[i], "seq"), waypoints[i]) << i;
  EXPECT_EQ(d->mainMode, SimulatedPositionControl);

  // The legs as the station saw them: straight, at 15 m/s, then 8 m/s.
  std::vector<Json> samples = s.packets("GLOBAL_POSITION_INT");
  std::ostringstream in;
  in.precision(17);
  in << "{\"takeoff\":{\"lat\":" << TakeoffLatitude << ",\"lon\":" << TakeoffLongitude << "},\"ground\":" << Ground
     << ",\"homeUp\":0,\"start\":[0,0,0],\"waypoints\":[";
  for (int i : {0, 2, 3})
    in << (i ? "," : "") << "{\"x\":" << items[i].x << ",\"y\":" << items[i].y << ",\"z\":" << items[i].z << "}";
  in << "],\"samples\":[";
  for (size_t i = before; i < samples.size(); ++i) {
    in << (i > before ? "," : "") << "{\"t\":" << field(samples[i], "time_boot_ms")
       << ",\"lat\":" << field(samples[i], "lat") << ",\"lon\":" << field(samples[i], "lon")
       << ",\"alt\":" << field(samples[i], "alt") << "}";
  }
  in << "]}";
  std::string inputPath = maps_fixtures::workFile("legs.json");
  maths_peer::writeText(inputPath, in.str());
  std::string out;
  ASSERT_TRUE(runPeer("node '" + nodePeerScript("sim-leg-check.js") + "' < '" + inputPath + "'", &out)) << out;
  std::remove(inputPath.c_str());
  Json legs = JsonParser(out).parse();
  EXPECT_LT(legs["maxOffLeg"].number, 0.15) << out;
  const f64 speeds[3] = {15, 8, 8};
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(legs["legs"].items[(size_t)i]["samples"].integer(), 5) << out;
    EXPECT_NEAR(legs["legs"].items[(size_t)i]["speed"].number, speeds[i], 0.05) << out;
  }
}

TEST(SimMavlinkServer, RallyPointsANewUploadInFlightAndTheUnansweredCounts) {
  ConnectedRig r;
  ASSERT_TRUE(r.connect(2)) << r.log;  // mission types need MAVLink 2
  GroundStation& s = r.station;
  SimulatedPx4Drone* d = r.d();
  // Rally: a count of 3 keeps 2; only items 0 and 1 are asked for.
  missionCount(s, 3, 2);
  ASSERT_TRUE(r.hold([&] { return s.count("MISSION_REQUEST_INT") == 1; }));
  missionItem(s, 0, waypointAt(10, 10, 0, 0), 2);
  ASSERT_TRUE(r.hold([&] { return s.count("MISSION_REQUEST_INT") == 2; }));
  missionItem(s, 1, waypointAt(20, 10, 0, 0), 2);
  ASSERT_TRUE(waitForCount(r, "MISSION_ACK", 1));
  EXPECT_EQ(field(s.packets("MISSION_ACK")[0], "mission_type"), 2);
  for (const Json& request : s.packets("MISSION_REQUEST_INT")) {
    EXPECT_EQ(field(request, "mission_type"), 2);
    EXPECT_LT(field(request, "seq"), 2);
  }
  EXPECT_EQ(d->rallyCount, 2);

  // A mission of one far waypoint, flying; a new count mid-mission drops
  // it, and the next frame is hand flight in POSCTL.
  missionCount(s, 1);
  ASSERT_TRUE(r.hold([&] { return withField(s, "MISSION_REQUEST_INT", "mission_type", 0).size() == 1; }));
  missionItem(s, 0, waypointAt(0, 500, 20, 1));
  ASSERT_TRUE(waitForCount(r, "MISSION_ACK", 2));
  commandLong(s, 176, {1, 4, 4});
  ASSERT_TRUE(r.hold([&] { return d->mainMode == SimulatedAuto; }));
  r.run(2);
  EXPECT_GT(d->north, 20);
  missionCount(s, 2);
  ASSERT_TRUE(r.hold([&] { return d->pendingMissionCount == 2; }));
  f64 north = d->north;
  r.frame();
  EXPECT_EQ(d->mainMode, SimulatedPositionControl);
  EXPECT_EQ(d->north, north);
  // MISSION_ACK 15 cancels the upload: no more requests.
  s.send("MISSION_ACK", std::string("{") + Targets + ",\"type\":15,\"mission_type\":0}");
  ASSERT_TRUE(r.hold([&] { return d->pendingMissionCount == 0; }));
}

TEST(SimMavlinkServer, ClearsEmptyAndOversizedCountsAreAcknowledged) {
  ConnectedRig r;
  ASSERT_TRUE(r.connect(2)) << r.log;  // mission types need MAVLink 2
  GroundStation& s = r.station;
  SimulatedPx4Drone* d = r.d();
  missionCount(s, 2);
  ASSERT_TRUE(r.hold([&] { return s.count("MISSION_REQUEST_INT") == 1; }));
  missionItem(s, 0, waypointAt(0, 50, 20, 1));
  missionItem(s, 1, waypointAt(0, 90, 20, 1));
  ASSERT_TRUE(waitForCount(r, "MISSION_ACK", 1));
  // 105 items do not fit: NO_SPACE, and the stored mission stays.
  missionCount(s, 105);
  ASSERT_TRUE(waitForCount(r, "MISSION_ACK", 2));
  EXPECT_EQ(field(s.packets("MISSION_ACK")[1], "type"), 4);
  EXPECT_EQ(d->missionCount, 2);
  EXPECT_EQ(d->pendingMissionCount, 0);
  // A count of 0 and every clear are accepted.
  struct Case {
    const char* message;
    int type;
  };
  const Case cases[] = {{"MISSION_COUNT", 0},
                        {"MISSION_COUNT", 2},
                        {"MISSION_CLEAR_ALL", 0},
                        {"MISSION_CLEAR_ALL", 2},
                        {"MISSION_CLEAR_ALL", 255}};
  size_t acks = 2;
  for (const Case& c : cases) {
    s.send(c.message, std::string("{") + Targets + ",\"count\":0,\"mission_type\":" + std::to_string(c.type) + "}");
    ASSERT_TRUE(waitForCount(r, "MISSION_ACK", ++acks)) << c.message << c.type;
    Json a = s.packets("MISSION_ACK").back();
    EXPECT_EQ(field(a, "type"), 0) << c.message << c.type;
    EXPECT_EQ(field(a, "mission_type"), c.type) << c.message << c.type;
  }
  EXPECT_EQ(d->missionCount, 0);
  // Not for this autopilot: nothing; for all its components: answered.
  s.send("MISSION_COUNT", "{\"target_system\":2,\"target_component\":1,\"count\":0}");
  s.send("MISSION_CLEAR_ALL", "{\"target_system\":1,\"target_component\":2}");
  paramRead(s, "", 0);
  ASSERT_TRUE(waitForCount(r, "PARAM_VALUE", 1));
  EXPECT_EQ(s.count("MISSION_ACK"), acks);
  s.send("MISSION_CLEAR_ALL", "{\"target_system\":1,\"target_component\":0}");
  ASSERT_TRUE(waitForCount(r, "MISSION_ACK", acks + 1));
}

TEST(SimMavlinkServer, ReturnAndLandFromTheStationsModeCommands) {
  ConnectedRig r;
  ASSERT_TRUE(r.connect()) << r.log;
  GroundStation& s = r.station;
  SimulatedPx4Drone* d = r.d();
  d->east = 150;
  d->up = 5;
  r.run(0.2);
  r.sync();
  size_t before = s.count("GLOBAL_POSITION_INT") - 1;
  commandLong(s, 176, {1, 4, 5});
  ASSERT_TRUE(r.hold([&] { return d->subMode == SimulatedReturn; }));
  ASSERT_TRUE(r.runUntil([&] { return d->mainMode == SimulatedPositionControl; }, 60));
  r.run(2);
  paramRead(s, "", 0);
  ASSERT_TRUE(waitForCount(r, "PARAM_VALUE", 1));
  // Up to 20 m over the same place, level home, then down.
  std::vector<Json> p = s.packets("GLOBAL_POSITION_INT");
  enum { Climbing, Level, Descending } phase = Climbing;
  f64 startLongitude = field(p[before], "lon");
  for (size_t i = before + 1; i < p.size(); ++i) {
    f64 up = field(p[i], "relative_alt"), previous = field(p[i - 1], "relative_alt");
    if (phase == Climbing && up >= 19999) phase = Level;
    if (phase == Climbing) {
      EXPECT_EQ(field(p[i], "lon"), startLongitude);
    }
    if (phase == Level && up < previous - 1) phase = Descending;
    if (phase == Level) {
      EXPECT_NEAR(up, 20000, 1);
    }
    if (phase == Descending) {
      EXPECT_LE(up, previous);
    }
  }
  EXPECT_EQ(phase, Descending);
  EXPECT_NEAR(field(p.back(), "lon"), -1221459840, 60);  // within 0.5 m of home
  // Landed, and without a controller still armed for the next flight.
  Json h = s.packets("HEARTBEAT").back();
  EXPECT_EQ(field(h, "custom_mode"), PositionControlMode);
  EXPECT_EQ(field(h, "system_status"), 4);
  EXPECT_EQ(field(s.packets("EXTENDED_SYS_STATE").back(), "landed_state"), 1);

  // LAND where it is, at the cruise speed.
  d->north = 30;
  d->up = 25;
  commandLong(s, 176, {1, 4, 6});
  ASSERT_TRUE(r.hold([&] { return d->subMode == SimulatedLand; }));
  ASSERT_TRUE(r.runUntil([&] { return d->mainMode == SimulatedPositionControl; }, 3));
  EXPECT_EQ(d->north, 30);
  EXPECT_LE(d->up, 0.1);
}

// With no controller it stands armed on the ground: AUTO TAKEOFF climbs it
// to 2.5 m at 1.5 m/s and holds it there in AUTO LOITER, again after every
// landing; a plain disarm is refused with the reason, a forced one obeyed.
TEST(SimMavlinkServer, WithoutAControllerItTakesOffAgainAfterEachLanding) {
  ConnectedRig r;
  ASSERT_TRUE(r.connect()) << r.log;
  GroundStation& s = r.station;
  SimulatedPx4Drone* d = r.d();
  r.run(1.2);
  r.sync();
  EXPECT_EQ(field(s.packets("EXTENDED_SYS_STATE").back(), "landed_state"), 1);
  EXPECT_EQ(field(s.packets("HEARTBEAT").back(), "base_mode"), 0xD1);  // armed
  for (int flight = 0; flight < 2; ++flight) {
    size_t acks = s.count("COMMAND_ACK");
    commandLong(s, 176, {1, 4, 2});
    ASSERT_TRUE(waitForCount(r, "COMMAND_ACK", acks + 1));
    EXPECT_EQ(field(s.packets("COMMAND_ACK").back(), "result"), 0);
    r.run(1);
    EXPECT_NEAR(d->up, 1.5, 0.01) << flight;
    EXPECT_EQ(d->landedState, SimulatedInAir);
    ASSERT_TRUE(r.runUntil([&] { return d->subMode == SimulatedLoiter; }, 3)) << flight;
    EXPECT_NEAR(d->up, 2.5, 1e-9);
    r.run(2);
    EXPECT_NEAR(d->up, 2.5, 1e-9);
    EXPECT_EQ(d->mainMode, SimulatedAuto);
    r.sync();
    EXPECT_EQ(field(s.packets("EXTENDED_SYS_STATE").back(), "landed_state"), 2);
    commandLong(s, 176, {1, 4, 6});
    ASSERT_TRUE(r.runUntil([&] { return d->mainMode == SimulatedPositionControl; }, 3)) << flight;
    EXPECT_EQ(d->systemState, SimulatedActive);
    EXPECT_EQ(d->landedState, SimulatedOnGround);
  }
  size_t acks = s.count("COMMAND_ACK");
  commandLong(s, 400, {0, 0});
  ASSERT_TRUE(waitForCount(r, "STATUSTEXT", 1));
  ASSERT_TRUE(waitForCount(r, "COMMAND_ACK", acks + 1));
  EXPECT_EQ(field(s.packets("COMMAND_ACK").back(), "result"), 2);
  EXPECT_EQ(s.packets("STATUSTEXT")[0]["fields"]["text"].str(), "Disarm denied: no controller to arm again");
  EXPECT_EQ(d->systemState, SimulatedActive);
  commandLong(s, 400, {0, 21196});
  ASSERT_TRUE(r.hold([&] { return d->systemState == SimulatedStandby; }));
}

// DO_SET_MODE takes the modes PX4 has and refuses others, leaving the mode
// as it was; NAV_TAKEOFF climbs to the altitude it gives, or 2.5 m above the
// ground without one.
TEST(SimMavlinkServer, ModesPx4HasAreTakenOthersRefusedAndTakeoffClimbs) {
  ConnectedRig r;
  ASSERT_TRUE(r.connect()) << r.log;
  GroundStation& s = r.station;
  SimulatedPx4Drone* d = r.d();
  struct Case {
    f64 main, sub;
    int result;
    u8 mainMode, subMode;  // after it
  };
  const Case cases[] = {
      {4, 1, 0, SimulatedAuto, 1},               {3, 0, 0, SimulatedPositionControl, 0},
      {9, 0, 2, SimulatedPositionControl, 0},     {0, 0, 2, SimulatedPositionControl, 0},
      {4, 0, 2, SimulatedPositionControl, 0},     {4, 11, 2, SimulatedPositionControl, 0},
      {3, 1, 0, SimulatedPositionControl, 1},     {3, 5, 2, SimulatedPositionControl, 1},
      {2, 7, 2, SimulatedPositionControl, 1},     {2, 0, 0, SimulatedAltitudeControl, 0},
      {255, 0, 2, SimulatedAltitudeControl, 0},   {-1, 0, 2, SimulatedAltitudeControl, 0},
      {1e9, 0, 2, SimulatedAltitudeControl, 0},   {6, 0, 0, 6, 0},
      {4, 3, 0, SimulatedAuto, SimulatedLoiter},
  };
  size_t acks = 0;
  for (const Case& c : cases) {
    commandLong(s, 176, {1, c.main, c.sub});
    ASSERT_TRUE(waitForCount(r, "COMMAND_ACK", ++acks));
    EXPECT_EQ(field(s.packets("COMMAND_ACK").back(), "result"), c.result) << c.main << " " << c.sub;
    EXPECT_EQ(d->mainMode, c.mainMode) << c.main << " " << c.sub;
    EXPECT_EQ(d->subMode, c.subMode) << c.main << " " << c.sub;
  }
  // Every component (0) and every system (0) are asked too.
  s.send("COMMAND_LONG", "{\"target_system\":0,\"target_component\":0,\"command\":176,\"param1\":1,\"param2\":3}");
  ASSERT_TRUE(waitForCount(r, "COMMAND_ACK", ++acks));
  EXPECT_EQ(d->mainMode, SimulatedPositionControl);

  const f64 targets[] = {Ground + 10, NAN};
  const f64 heights[] = {10, 2.5};
  for (int i = 0; i < 2; ++i) {
    commandLong(s, 22, {0, 0, 0, NAN, NAN, NAN, targets[i]});
    ASSERT_TRUE(waitForCount(r, "COMMAND_ACK", ++acks));
    EXPECT_EQ(field(s.packets("COMMAND_ACK").back(), "command"), 22);
    EXPECT_EQ(field(s.packets("COMMAND_ACK").back(), "result"), 0);
    ASSERT_TRUE(r.runUntil([&] { return d->subMode == SimulatedLoiter; }, 10)) << i;
    EXPECT_NEAR(d->up, heights[i], 1e-9) << i;
    commandLong(s, 176, {1, 4, 6});
    ASSERT_TRUE(r.runUntil([&] { return d->mainMode == SimulatedPositionControl; }, 10)) << i;
    acks += 1;
  }
}

TEST(SimMavlinkServer, ArmingHomeMessageRequestsAndCapabilities) {
  ConnectedRig r;
  r.pad.padKind = ControllerGamePad;  // a controller to arm with again
  ASSERT_TRUE(r.connect(2)) << r.log;  // uid2 is a MAVLink 2 extension
  GroundStation& s = r.station;
  SimulatedPx4Drone* d = r.d();
  struct Case {
    f64 param1, param2, up;
    int result;
    u8 state;
  };
  const Case cases[] = {
      {1, 0, 5, 0, SimulatedActive},       // arm
      {0, 0, 5, 1, SimulatedActive},       // in the air: refused for now
      {0, 21196, 5, 0, SimulatedStandby},  // forced
      {0, 0, 5, 0, SimulatedStandby},      // already disarmed
      {1, 0, 0, 0, SimulatedActive},       // arm
      {1, 0, 0, 0, SimulatedActive},       // already armed
      {0, 0, 0.05, 0, SimulatedStandby},   // on the ground
      {0.5, 0, 0, 2, SimulatedStandby},    // neither
  };
  size_t acks = 0;
  for (const Case& c : cases) {
    d->up = c.up;
    commandLong(s, 400, {c.param1, c.param2});
    ASSERT_TRUE(waitForCount(r, "COMMAND_ACK", ++acks));
    Json a = s.packets("COMMAND_ACK").back();
    EXPECT_EQ(field(a, "command"), 400);
    EXPECT_EQ(field(a, "result"), c.result) << c.param1 << " " << c.param2 << " " << c.up;
    EXPECT_EQ(d->systemState, c.state) << c.param1 << " " << c.param2 << " " << c.up;
  }

  // DO_SET_HOME 10 m above the takeoff ground lowers the stored items by
  // 10 m; HOME_POSITION follows at once when asked for.
  d->mission[0] = SimulatedMissionItem{0, 1, 0, 0, 0, 0, 50, 0, 16, 3, 1, {}};
  d->missionCount = 1;
  i64 homeLatitude = 429399020, homeLongitude = -1221449840;
  commandInt(s, 179, 0, homeLatitude, homeLongitude, Ground + 10);
  commandLong(s, 512, {242});
  ASSERT_TRUE(waitForCount(r, "COMMAND_ACK", acks + 2));
  std::vector<Json> a = s.packets("COMMAND_ACK");
  EXPECT_EQ(field(a[acks], "command"), 179);
  EXPECT_EQ(field(a[acks], "result"), 0);
  EXPECT_EQ(field(a[acks + 1], "command"), 512);
  EXPECT_EQ(field(a[acks + 1], "result"), 0);
  acks += 2;
  EXPECT_EQ(d->mission[0].altitude, 40);
  ASSERT_TRUE(r.hold([&] { return field(s.packets("HOME_POSITION").back(), "altitude") == 1010000; }));
  Json home = s.packets("HOME_POSITION").back();
  EXPECT_NEAR(field(home, "latitude"), homeLatitude, 1);
  EXPECT_NEAR(field(home, "longitude"), homeLongitude, 1);
  // param1 1: where the drone is, not at 0 degrees, 0 degrees.
  d->east = 25;
  d->north = -12;
  d->up = 3;
  commandInt(s, 179, 1, 0, 0, 0);
  commandLong(s, 512, {242});
  ASSERT_TRUE(r.hold([&] { return field(s.packets("HOME_POSITION").back(), "altitude") == 1003000; }));
  EXPECT_EQ(d->homeEast, 25);
  EXPECT_EQ(d->homeNorth, -12);
  EXPECT_EQ(d->mission[0].altitude, 47);
  EXPECT_NEAR(field(s.packets("HOME_POSITION").back(), "longitude"),
              (TakeoffLongitude + 25 / getMetersPerDegreeLongitude(TakeoffLatitude)) * 1e7, 1);
  acks += 2;
  ASSERT_TRUE(waitForCount(r, "COMMAND_ACK", acks));

  // Other messages and commands are unsupported.
  commandLong(s, 512, {33});
  commandLong(s, 31010, {});
  commandInt(s, 16, 0, 0, 0, 0);
  ASSERT_TRUE(waitForCount(r, "COMMAND_ACK", acks + 3));
  for (size_t i = acks; i < acks + 3; ++i) EXPECT_EQ(field(s.packets("COMMAND_ACK")[i], "result"), 3);
  acks += 3;

  // 520: accepted, then AUTOPILOT_VERSION of the built-in simulator.
  commandLong(s, 520, {1});
  ASSERT_TRUE(waitForCount(r, "AUTOPILOT_VERSION", 1));
  EXPECT_EQ(field(s.packets("COMMAND_ACK")[acks], "result"), 0);
  Json v = s.packets("AUTOPILOT_VERSION")[0];
  EXPECT_EQ(field(v, "vendor_id"), 0xB7B7);
  EXPECT_EQ(field(v, "product_id"), 0xB7B7);
  u64 capabilities = std::stoull(v["fields"]["capabilities"].str());
  EXPECT_EQ(capabilities & 16, 16u);  // parameters bytewise
  EXPECT_EQ(capabilities & 131072, 0u);
  EXPECT_EQ(capabilities, 1u + 4 + 8 + 16 + 8192);
  EXPECT_EQ(field(v, "flight_sw_version"), 0x030801FF);
  EXPECT_STREQ(ProductVersionText, "3.8.1");
  EXPECT_EQ(field(v, "middleware_sw_version"), 255);
  u64 uid = std::stoull(v["fields"]["uid"].str());
  u64 expected = 0;
  for (int i = 7; i >= 0; --i) expected = expected << 8 | r.installationId[i];
  EXPECT_EQ(uid, expected);
  const Json& uid2 = v["fields"]["uid2"];
  ASSERT_EQ(uid2.items.size(), 18u);
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(uid2.items[i].integer(), r.installationId[i]);
}
