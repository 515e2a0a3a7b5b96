/*
 * Checks the lookups that turn MAVLink message and command numbers into display names, first with
 * chosen rows and then by sweeping a range of ids. An unknown message yields the text
 * "Unrecognized message" while an unknown command yields null, so the two tests detect a miss
 * differently. The message sweep also ties names to the CRC_EXTRA table: below 441, an id present
 * in only one of them fails.
 */
#include "DroneLink/MavlinkNames.h"

#include <gtest/gtest.h>

#include <string>

#include "DroneLink/MavlinkFraming.h"

TEST(MavlinkNames, MessageNames) {
  const struct {
    i64 id;
    const char* name;
  } cases[] = {
      {0, "HEARTBEAT"},
      {3, "Unrecognized message"},
      {-1, "Unrecognized message"},
      {76, "COMMAND_LONG"},
      {78, "COMMAND_INT_STAMPED"},
      {223, "COMMAND_INT_STAMPED"},
      {79, "COMMAND_LONG_STAMPED"},
      {224, "COMMAND_LONG_STAMPED"},
      {187, "SERIAL_UDB_EXTRA_F21"},
      {188, "SERIAL_UDB_EXTRA_F22"},
      {202, "Unrecognized message"},
      {203, "Unrecognized message"},
      {354, "Unrecognized message"},
      {332, "TRAJECTORY_REPRESENTATION_WAYPOINT"},
      {440, "ILLUMINATOR_STATUS"},
      {441, "Unrecognized message"},
      {12900, "OPEN_DRONE_ID_BASIC"},
      {12918, "OPEN_DRONE_ID_ARM_STATUS"},
      {12919, "Unrecognized message"},
      {(i64)1 << 40, "Unrecognized message"},
  };
  // The row for 1 << 40 has only zeros in its low 32 bits, so a lookup that narrowed the id would
  // answer HEARTBEAT.
  for (const auto& c : cases) EXPECT_STREQ(cString(getMavlinkMessageName(c.id)), c.name) << c.id;
  // Every known id but the three unnamed ones has a name, and only those.
  for (u32 id = 0; id < 441; id++) {
    bool named = !stringEqualsCString(getMavlinkMessageName(id), "Unrecognized message");
    bool unnamed = id == 202 || id == 203 || id == 354;
    EXPECT_EQ(named, getMavlinkCrcExtra(id) >= 0 && !unnamed) << id;
  }
}

TEST(MavlinkNames, CommandNames) {
  const struct {
    i64 id;
    const char* name;
  } cases[] = {
      {16, "NAV_WAYPOINT"},
      {15, nullptr},
      {-5, nullptr},
      {176, "DO_SET_MODE"},
      {511, "SET_MESSAGE_INTERVAL"},
      {260, "OBLIQUE_SURVEY"},
      {261, nullptr},
      {31000, "WAYPOINT_USER_1"},
      {31014, "USER_5"},
      {20300, "Set System Mode"},
      {20301, "Take Snap Shot"},
      {20325, "Reserved"},
      {20343, "Fly Above"},
      {20350, "Set Camera Stabilization"},
      {20366, "Reserved"},
      {20370, "Set OSD Free Text"},
      {20373, "Aux Camera Control"},
      {20374, nullptr},
      {42600, "DO_WINCH"},
      {65536 + 16, nullptr},
  };
  // Likewise 65536 + 16 narrowed to 16 bits would be 16 and answer NAV_WAYPOINT instead of null.
  for (const auto& c : cases) {
    const char* name = getMavCmdName(c.id);
    if (!c.name) {
      EXPECT_EQ(name, nullptr) << c.id;
    } else {
      ASSERT_NE(name, nullptr) << c.id;
      EXPECT_STREQ(name, c.name) << c.id;
    }
  }
  // Catches rows the samples miss. Ids 20300 to 20373 make 74, the second term, with "Reserved"
  // counted as a name.
  int named = 0;
  for (i64 id = 0; id < 70000; id++) named += getMavCmdName(id) != nullptr;
  EXPECT_EQ(named, 156 + 74);
}
