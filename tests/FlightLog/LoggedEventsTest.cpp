// The producers of this subsystem: controller, geofence, settings and a
// started mission, into a log the python peer reads back.
#include <cmath>
#include <cstring>

#include "DroneLink/DroneLinkServices.h"
#include "FlightLog/FlightLogTestSupport.h"
#include "Foundation/ByteReader.h"
#include "Mission/MissionTestSupport.h"
#include "Network/Address.h"

namespace {

// Checks the bytes that settings, controller, geofence and mission records put into a flight log.
// Setting and mission layouts are checked straight from a ByteWriter's buffer; logged entries go
// through an OpenLog, whose constructor runs a frame before the test adds its own. close() must
// come after the last logging call, since it runs the final frame, services the files and lets the
// python peer read the result. Expected offsets are worked out by hand, so a change of record
// layout has to be made here too.
i32 rowOf(const char* key) {
  for (i32 i = 0; i < PreferenceCount; ++i) {
    if (strcmp(preferenceDescriptors[i].key, key) == 0) return i;
  }
  // An unknown key fails the test, yet row 0 is returned so that the caller still has an index to
  // use.
  ADD_FAILURE() << key;
  return 0;
}

// Returns just the bytes written, so comparing with an expected vector checks the record's length
// as well as its content.
std::vector<u8> settingRecord(const Preferences& p, const char* key) {
  u8 record[SettingRecordBufferSize];
  ByteWriter w = makeByteWriter(record, sizeof record);
  writeSettingRecord(&p, rowOf(key), &w);
  EXPECT_FALSE(w.overflow);
  return std::vector<u8>(record, record + w.position);
}

std::vector<u8> bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// The entries a log got after its opening picture.
struct OpenLog {
  LoggerRig rig;
  size_t opening = 0;
  OpenLog() { rig.frame(0, 1); }
  // Drops the entries up to and including the first header, so entries[0] is the first one the
  // test itself logged.
  PythonScan close() {
    rig.frame(0);
    rig.serviceFiles();
    PythonScan scan = pythonDump(rig.appPath("Flight Logs/flight_log_2026_3_14_9_05_07.svlog3"));
    std::vector<u32> types = scan.types();
    size_t header = (size_t)(std::find(types.begin(), types.end(), (u32)FlightLogHeader) - types.begin());
    scan.entries.erase(scan.entries.begin(), scan.entries.begin() + (long)header + 1);
    return scan;
  }
};

}  // namespace

// A record is a kind byte, the key's length and text, then the value's length and bytes. Units
// takes 1 + 1 + 5 + 1 + 13 = 21 bytes, because the choice is written as its text, "Nautical (kn)",
// and not as the number 4.
TEST(LoggedEvents, SettingRecordsByKindOfValue) {
  Preferences p = defaultPreferences();
  p.units = 4;
  p.lowAltitudeWarningM = 12.5;
  p.maxNumberOfWaypointsToUpload = 0x1234;
  p.customElevationDataFile = makeString("dem.tif");
  const u8 ipv4[4] = {192, 168, 0, 7};
  // The value is the port, low byte first (14550 is 0x38D6, so D6 38), the family, then the four
  // address bytes: 7 in all.
  p.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, ipv4, 14550);
  u8 bluetooth[24] = {0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x13, 0, 0};
  bluetooth[6] = AddressFamilyBluetooth;
  // Bytes 8 to 23 become 0x18 to 0x27, all different, so a swapped or shifted byte shows up.
  for (int i = 8; i < 24; ++i) bluetooth[i] = (u8)(0x10 + i);
  memcpy(&p.customMavlinkConnection.droneAddress, bluetooth, 24);

  f64 real = 12.5;
  u8 realBytes[8];
  memcpy(realBytes, &real, 8);
  // The explicit string lengths keep the embedded zero bytes, where a plain literal would end.
  // Some literals are split because a hex escape takes in all hex digits that follow: "\x1A"
  // joined to "Custom" would read the C as part of the number.
  struct Case {
    const char* key;
    std::vector<u8> expected;
  } cases[] = {
      {"Units", bytes(std::string("\x00\x05Units\x0DNautical (kn)", 21))},
      {"Low altitude warning (m)",
       bytes(std::string("\x03\x18Low altitude warning (m)\x08", 27) + std::string((char*)realBytes, 8))},
      {"Max number of waypoints to upload",
       bytes(std::string("\x02\x21Max number of waypoints to upload\x08\x34\x12\0\0\0\0\0\0", 44))},
      {"Custom elevation data file", bytes(std::string("\x01\x1A" "Custom elevation data file\x07" "dem.tif", 36))},
      {"Drone IP address and port",
       bytes(std::string("\x04\x19" "Drone IP address and port\x07\xD6\x38\x04\xC0\xA8\x00\x07", 35))},
      {"Log plot x axis", bytes(std::string("\x00\x0FLog plot x axis\x00", 18))},
  };
  for (const Case& c : cases) EXPECT_EQ(settingRecord(p, c.key), c.expected) << c.key;

  // Bluetooth: port, family, bytes 8-11, 12-23, then the device address 0-5.
  std::vector<u8> record = settingRecord(p, "Custom drone connection IP address and port");
  // Skips the kind byte, the key's length, the key and the value's length. The value then takes 2
  // + 1 + 16 + 6 = 25 bytes, with bytes 0 and 1 of the address record written twice: as the port
  // and within the device address.
  const size_t valueAt = 2 + strlen("Custom drone connection IP address and port") + 1;
  ASSERT_EQ(record.size(), valueAt + 25);
  EXPECT_EQ(record[valueAt - 1], 25);
  EXPECT_EQ(std::vector<u8>(record.begin() + (long)valueAt, record.begin() + (long)valueAt + 3),
            (std::vector<u8>{0x00, 0x1A, AddressFamilyBluetooth}));
  EXPECT_EQ(std::vector<u8>(record.begin() + (long)valueAt + 3, record.begin() + (long)valueAt + 19),
            std::vector<u8>(bluetooth + 8, bluetooth + 24));
  EXPECT_EQ(std::vector<u8>(record.end() - 6, record.end()), std::vector<u8>(bluetooth, bluetooth + 6));
}

// A NaN axis always differs; a press and its release within one frame leave
// nothing; unplugging the pad logs an empty model name; keys go in
// ascending order.
TEST(LoggedEvents, ControllerStateIsLoggedAsItChanges) {
  OpenLog log;
  HeapRecord<GamePadState> pad;
  HeapRecord<KeyboardState> keys;
  FlightLogger* logger = log.rig.logger.get();
  pad->padKind = 1;
  pad->holdFlag = 1;
  pad->name = makeString("Xbox");
  pad->axes[0] = NAN;
  pad->axes[7] = -1;
  logControllerState(logger, pad.get(), keys.get());  // axes, model
  logControllerState(logger, pad.get(), keys.get());  // axes again: NaN
  pad->axes[0] = 0;
  logControllerState(logger, pad.get(), keys.get());  // axes
  logControllerState(logger, pad.get(), keys.get());  // nothing
  // A word holds 64 keys, so word 4 starts at key 256; its bit 0 is key 256 and its bit 63 is key
  // 319.
  keys->keyDown[4] = 1ull << 63 | 1;                  // keys 256 and 319
  keys->keyDown[0] = 1ull << 5;                       // key 5
  logControllerState(logger, pad.get(), keys.get());
  keys->keyDown[0] = 0;
  logControllerState(logger, pad.get(), keys.get());  // key 5 released
  pad->name = emptyString();
  pad->padKind = 0;
  logControllerState(logger, pad.get(), keys.get());  // axes (kind), model (gone)
  PythonScan scan = log.close();
  EXPECT_EQ(scan.types(), (std::vector<u32>{FlightLogControllerAxes, FlightLogControllerModel, FlightLogControllerAxes,
                                            FlightLogControllerAxes, FlightLogButtonPressed, FlightLogButtonPressed,
                                            FlightLogButtonPressed, FlightLogButtonReleased, FlightLogControllerAxes,
                                            FlightLogControllerModel}));
  const std::vector<u8>& axes = scan.entries[0].payload;
  // Two single bytes and eight f32 axes: 2 + 8 * 4 = 34. Axis 0 starts at 2 and axis 7 at 2 + 7 *
  // 4 = 30.
  ASSERT_EQ(axes.size(), 34u);
  EXPECT_EQ(axes[0], 1);
  EXPECT_EQ(axes[1], 1);
  EXPECT_TRUE(std::isnan(loadF32Le(&axes[2])));
  EXPECT_EQ(loadF32Le(&axes[30]), -1.0f);
  EXPECT_EQ(scan.entries[1].payload, bytes("Xbox"));
  EXPECT_EQ(scan.entries[4].payload, (std::vector<u8>{5, 0}));
  EXPECT_EQ(scan.entries[5].payload, (std::vector<u8>{0, 1}));
  // Key numbers are two bytes, low byte first: 319 is 0x013F, so 63 then 1.
  EXPECT_EQ(scan.entries[6].payload, (std::vector<u8>{63, 1}));
  EXPECT_EQ(scan.entries[7].payload, (std::vector<u8>{5, 0}));
  EXPECT_TRUE(scan.entries[9].payload.empty());
}

TEST(LoggedEvents, APressAndReleaseWithinOneFrameLeaveNothing) {
  OpenLog log;
  HeapRecord<GamePadState> pad;
  HeapRecord<KeyboardState> keys;
  // With blank records this first call logs nothing, and it leaves a state for the second call to
  // be compared with. A change undone between the two calls is never seen.
  logControllerState(log.rig.logger.get(), pad.get(), keys.get());
  keys->keyDown[1] = 1;
  keys->keyDown[1] = 0;
  logControllerState(log.rig.logger.get(), pad.get(), keys.get());
  EXPECT_TRUE(log.close().entries.empty());
}

// The geofence keeps its record as a pending entry that outlives the log; an
// empty polygon is the single byte 0.
TEST(LoggedEvents, GeofenceRecordsAreKeptAndLogged) {
  // The geofence writes through the drone link's services, as the program
  // connects them.
  struct ConnectedServices {
    ConnectedServices() { droneLinkServices.writeFlightLogEntry = writeFlightLogEntry; }
    // The services are global, so the destructor puts the defaults back even when an ASSERT leaves
    // the test early. Being declared first, this object is destroyed after the log and the
    // geofence.
    ~ConnectedServices() { droneLinkServices = defaultDroneLinkServices(); }
  } services;
  OpenLog log;
  Zeroed<AurexGeofence> g;
  g->flightLogger = log.rig.logger.get();
  g->vertexCount = 2;
  g->vertices[0] = at(-122.5, 42.25);
  g->vertices[1] = at(181.0, -10.0);  // past the antimeridian: brought into a turn
  logGeofence(g.get());
  g->vertexCount = 0;
  logGeofence(g.get());
  EXPECT_EQ(g->pendingEntry.type, (u32)FlightLogPayloadGeofence);
  // One byte shows that the second record replaced the 33 bytes of the first instead of being
  // added after them.
  EXPECT_EQ(g->pendingEntry.writer.position, 1);
  PythonScan scan = log.close();
  ASSERT_EQ(scan.types(), (std::vector<u32>{FlightLogPayloadGeofence, FlightLogPayloadGeofence}));
  const std::vector<u8>& two = scan.entries[0].payload;
  // A count byte and 16 bytes per vertex, latitude before longitude: 1 + 2 * 16 = 33. The second
  // longitude is therefore at 1 + 16 + 8 = 25, where 181 - 360 gives -179.
  ASSERT_EQ(two.size(), 33u);
  EXPECT_EQ(two[0], 2);
  EXPECT_NEAR(loadF64Le(&two[1]), 42.25, 1e-9);
  EXPECT_NEAR(loadF64Le(&two[9]), -122.5, 1e-9);
  EXPECT_NEAR(loadF64Le(&two[25]), -179.0, 1e-9);
  EXPECT_EQ(scan.entries[1].payload, (std::vector<u8>{0}));
}

// The count takes one byte up to 254 waypoints, else 255 and a u16; the
// largest mission fills the record's buffer exactly.
TEST(LoggedEvents, MissionRecordsCountWaypointsInOneOrThreeBytes) {
  Zeroed<WaypointMissionEditor> editor;
  Zeroed<TransectRegion> transect;
  Preferences p = defaultPreferences();
  p.transectSpacingMeters = 33;
  // The waypoints are filled once to capacity and the cases change just the count. Values depend
  // on the index so that a wrong stride is noticed: waypoint 1 has longitude 10.0001, altitude 31,
  // sequence 2 and flag 1.
  for (i32 i = 0; i < WaypointCapacity; ++i) {
    editor->waypoints[i].point = at(10 + i * 1e-4, 45);
    editor->waypoints[i].altitude = 30 + i;
    editor->waypoints[i].uploadSequence = (u32)i + 1;
    editor->waypoints[i].ignitePreviousSegment = (u32)(i & 1);
  }
  editor->referencePosition = LngLat{10, 45};
  struct Case {
    i32 waypoints, vertices;
    std::vector<u8> countBytes;
  } cases[] = {{254, 0, {254}}, {255, 3, {255, 255, 0}}, {999, 100, {255, 0xE7, 0x03}}, {0, 0, {0}}};
  for (const Case& c : cases) {
    editor->waypointCount = c.waypoints;
    transect->vertexCount = c.vertices;
    for (i32 i = 0; i < c.vertices; ++i) transect->vertices[i] = at(10, 45 + i * 1e-3);
    // The spare byte lets a record one byte too long show in the writer's position.
    std::vector<u8> record(MissionRecordCapacity + 1);
    ByteWriter w = makeByteWriter(record.data(), (i64)record.size());
    writeMissionRecord(editor.get(), transect.get(), &p, &w);
    size_t counted = c.countBytes.size();
    // A stride byte, the count, 29 bytes per waypoint, the vertex stride and count, 16 bytes per
    // vertex, then 16 and 76 bytes of fixed size. The largest mission gives 1 + 3 + 28971 + 2 +
    // 1600 + 16 + 76 = 30669.
    size_t expected = 1 + counted + 29 * (size_t)c.waypoints + 2 + 16 * (size_t)c.vertices + 16 + 76;
    ASSERT_EQ((size_t)w.position, expected) << c.waypoints;
    EXPECT_EQ(record[0], 29);
    EXPECT_EQ(std::vector<u8>(record.begin() + 1, record.begin() + 1 + (long)counted), c.countBytes);
    size_t vertexAt = 1 + counted + 29 * (size_t)c.waypoints;
    EXPECT_EQ(record[vertexAt], 16);
    EXPECT_EQ(record[vertexAt + 1], c.vertices);
    if (c.waypoints > 1) {
      // The second waypoint is read because its place depends on the stride: latitude at 0,
      // longitude at 8, altitude at 16, sequence at 24 and flag at 28.
      const u8* second = &record[1 + counted + 29];
      EXPECT_NEAR(loadF64Le(second), 45, 1e-9);
      EXPECT_NEAR(loadF64Le(second + 8), 10.0001, 1e-9);
      EXPECT_EQ(loadF64Le(second + 16), 31);
      EXPECT_EQ(loadU32Le(second + 24), 2u);
      EXPECT_EQ(second[28], 1);
    }
    // Transect spacing: the tenth of the eleven settings, at the end.
    EXPECT_EQ(loadF64Le(&record[(size_t)w.position - 16]), 33);
  }
  EXPECT_EQ(MissionRecordCapacity, 30669u);

  OpenLog log;
  // Sends the largest record through the logger and the file, which the buffer checks above do not
  // touch.
  editor->waypointCount = 999;
  transect->vertexCount = 100;
  LoggerRig::programNow += 5000;
  logMissionStart(log.rig.logger.get(), LoggerRig::programNow, editor.get(), transect.get(), &p);
  PythonScan scan = log.close();
  ASSERT_EQ(scan.types(), std::vector<u32>{FlightLogStartedMission});
  EXPECT_EQ(scan.entries[0].payload.size(), (size_t)MissionRecordCapacity) << "the largest mission, uncut";
}
