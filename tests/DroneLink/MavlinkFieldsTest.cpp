// The generated field readers and writers: a MAVLink 2 payload cut short
// reads 0 past its length, and every field sits where node-mavlink (the
// independent implementation in tests/peers) puts it.
#include <gtest/gtest.h>

#include <string>

#include "DroneLink/MavlinkFieldListTestSupport.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkTestSupport.h"
#include "DroneLink/NodePeer.h"

namespace {

// A SYS_STATUS with every field set, extensions too.
void fillSysStatus(MavlinkPayload& p) {
  setSysStatusOnboardControlSensorsPresent(p, 0x11111111);
  setSysStatusLoad(p, 500);
  setSysStatusVoltageBattery(p, 12600);
  setSysStatusCurrentBattery(p, -250);
  setSysStatusBatteryRemaining(p, -1);
  setSysStatusOnboardControlSensorsPresentExtended(p, 0x44332211);
  setSysStatusOnboardControlSensorsEnabledExtended(p, 0x55555555);
  setSysStatusOnboardControlSensorsHealthExtended(p, 0x66666666);
}

}  // namespace

// The sender cuts the payload anywhere (MAVLink 2 drops trailing zeros, a
// hostile sender whatever it likes). The frame record is reused from a whole
// frame to the cut one, as a stream's framer is: what the whole frame left in
// it never shows through.
TEST(MavlinkFields, CutPayloadReadsZeroPastItsLength) {
  MavlinkPayload whole = {};
  fillSysStatus(whole);
  ASSERT_EQ(SysStatusLength, 43);
  struct Case {
    int length;
    u16 load, voltage;
    i16 current;
    i8 remaining;
    u32 presentExtended, healthExtended;
  } cases[] = {
      {43, 500, 12600, -250, -1, 0x44332211, 0x66666666},
      {42, 500, 12600, -250, -1, 0x44332211, 0x00666666},  // the last byte of the last field
      {33, 500, 12600, -250, -1, 0x00002211, 0},           // into the first extension field
      {31, 500, 12600, -250, -1, 0, 0},                    // the MAVLink 1 length: no extensions
      {15, 500, 12600 & 0xFF, 0, 0, 0, 0},                 // half of voltage_battery
      {1, 0, 0, 0, 0, 0, 0},
  };
  auto record = std::make_unique<MavlinkFrame>();
  for (const Case& c : cases) {
    std::vector<u8> full = makeFrame(2, 0, 0x0101, SysStatusId, std::vector<u8>(whole, whole + SysStatusLength));
    std::vector<u8> cut = makeFrame(2, 1, 0x0101, SysStatusId, std::vector<u8>(whole, whole + c.length));
    for (const std::vector<u8>* wire : {&full, &cut}) {
      parseMavlinkBytes(record.get(), wire->data(), 0, (i32)wire->size());
      ASSERT_TRUE(record->ready) << c.length;
    }
    const MavlinkPayload& p = record->payload;
    ASSERT_EQ(record->payloadLength, c.length);
    EXPECT_EQ(sysStatusOnboardControlSensorsPresent(p), c.length >= 4 ? 0x11111111u : 0x11u) << c.length;
    EXPECT_EQ(sysStatusLoad(p), c.load) << c.length;
    EXPECT_EQ(sysStatusVoltageBattery(p), c.voltage) << c.length;
    EXPECT_EQ(sysStatusCurrentBattery(p), c.current) << c.length;
    EXPECT_EQ(sysStatusBatteryRemaining(p), c.remaining) << c.length;
    EXPECT_EQ(sysStatusOnboardControlSensorsPresentExtended(p), c.presentExtended) << c.length;
    EXPECT_EQ(sysStatusOnboardControlSensorsHealthExtended(p), c.healthExtended) << c.length;
  }
}

// Array fields an element at a time, text by its length: nothing outside the
// field is read or written, whatever index or length the caller gives.
TEST(MavlinkFields, ArrayFieldsStayInsideTheirField) {
  MavlinkPayload p = {};
  for (i32 i = -1; i <= BatteryStatusVoltagesCount; ++i) setBatteryStatusVoltages(p, i, (u16)(4000 + i));
  EXPECT_EQ(batteryStatusVoltages(p, 0), 4000);
  EXPECT_EQ(batteryStatusVoltages(p, BatteryStatusVoltagesCount - 1), 4009);
  EXPECT_EQ(batteryStatusVoltages(p, -1), 0);
  EXPECT_EQ(batteryStatusVoltages(p, BatteryStatusVoltagesCount), 0);
  EXPECT_EQ(batteryStatusTemperature(p), 0);     // just before the array
  EXPECT_EQ(batteryStatusCurrentBattery(p), 0);  // just after it

  const std::string text(80, 'x');
  setStatusTextText(p, (const u8*)text.data(), (i64)text.size());
  setStatusTextText(p, (const u8*)text.data(), -5);
  EXPECT_EQ(std::string((const char*)statusTextText(p), StatusTextTextLength), std::string(50, 'x'));
  EXPECT_EQ(statusTextId(p), 0);
  EXPECT_EQ(statusTextSeverity(p), 0);
}

// A numbered run read by number gives the field of that name, also where the
// run is split by another field (servo9_raw onwards came after port), and 0
// outside the run.
TEST(MavlinkFields, NumberedFieldsReadByNumber) {
  MavlinkPayload p = {};
  setServoOutputRawPort(p, 0xEE);
  setServoOutputRawServo8Raw(p, 1800);
  setServoOutputRawServo9Raw(p, 1900);
  setServoOutputRawServo16Raw(p, 2600);
  EXPECT_EQ(servoOutputRawServoRaw(p, 8), 1800);
  EXPECT_EQ(servoOutputRawServoRaw(p, 9), 1900);
  EXPECT_EQ(servoOutputRawServoRaw(p, 16), 2600);
  EXPECT_EQ(servoOutputRawServoRaw(p, 1), 0);
  EXPECT_EQ(servoOutputRawServoRaw(p, 0), 0);
  EXPECT_EQ(servoOutputRawServoRaw(p, 17), 0);

  MavlinkPayload c = {};
  setCommandLongParam1(c, 1.5f);
  setCommandLongParam7(c, -7.25f);
  setCommandLongCommand(c, 0xFFFF);
  EXPECT_EQ(commandLongParam(c, 1), 1.5f);
  EXPECT_EQ(commandLongParam(c, 7), -7.25f);
  EXPECT_EQ(commandLongParam(c, 8), 0.0f);

  MavlinkPayload r = {};
  setRcChannelsChan1Raw(r, 1100);
  setRcChannelsChan17Raw(r, 1700);
  setRcChannelsChan18Raw(r, 1800);
  setRcChannelsChancount(r, 18);
  EXPECT_EQ(rcChannelsChanRaw(r, 1), 1100);
  EXPECT_EQ(rcChannelsChanRaw(r, 2), 0);
  EXPECT_EQ(rcChannelsChanRaw(r, 17), 1700);
  EXPECT_EQ(rcChannelsChanRaw(r, 18), 1800);
  EXPECT_EQ(rcChannelsChanRaw(r, 19), 0);
}

TEST(MavlinkFields, OffsetsAgreeWithNodeMavlink) {
  NodePeer peer;
  ASSERT_TRUE(peer.start("mavlink-fields.js", {}));
  size_t cursor = 0;
  auto fields = peer.next("fields", &cursor);
  ASSERT_TRUE(fields);
  const Json& messages = (*fields)["messages"];
  int compared = 0;
  for (const GeneratedMavlinkField& row : GeneratedMavlinkFields) {
    std::string id = std::to_string(row.messageId);
    if (!messages.has(id)) continue;  // a message newer than the peer's mappings
    const Json& message = messages[id];
    ASSERT_EQ(message["name"].str(), row.message);
    // A message whose definition changed since the peer's mappings: its
    // fields moved with it.
    if (message["magic"].integer() != getMavlinkCrcExtra(row.messageId)) continue;
    const Json* theirs = nullptr;
    for (const Json& f : message["fields"].items) {
      if (f.items[0].str() == row.field) theirs = &f;
    }
    if (!theirs) continue;  // an extension field added since
    std::string type = theirs->items[2].str();
    type = type.substr(0, type.find('['));
    type = type.substr(0, type.find("_mavlink_version"));
    EXPECT_EQ(theirs->items[1].integer(), row.offset) << row.message << "." << row.field;
    EXPECT_EQ(type, row.type) << row.message << "." << row.field;
    EXPECT_EQ(theirs->items[3].integer(), row.count) << row.message << "." << row.field;
    compared++;
  }
  EXPECT_GE(compared, 580);
}
