// Keys of logged messages and the sorted key table with its counts.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkIds.h"
#include "FlightLog/LogMessageKeys.h"

namespace {

// Checks how a logged MAVLink frame becomes a 64-bit key, and how the sorted table counts keys and
// decides which are shown. The expected keys put the folded entry type in the top 8 bits, then 16
// bits of sender, 24 of message id and 16 of detail, so 0x01010100004C0190 is type 1, sender
// 0x0101, message 0x4C, command 400. FrameCase rows feed makeLogMessageKey, while the table tests
// start from a zeroed LogMessageKeyTable and compare it with known results or with a std::map.
struct FrameCase {
  const char* what;
  u8 entryType;
  u16 sender;
  u32 messageId;
  std::vector<u8> payload;
  u64 key;
};

// Lays out the payload by hand, little-endian: param1 at 0, the command at 28 (400 is 0x90, 0x01),
// the target system at 30 and the component at 31.
std::vector<u8> commandLong(f32 param1, u16 command, u8 system, u8 component) {
  std::vector<u8> p(33, 0);
  memcpy(p.data(), &param1, 4);
  p[28] = (u8)command;
  p[29] = (u8)(command >> 8);
  p[30] = system;
  p[31] = component;
  return p;
}

}  // namespace

// Digicam command 203 carries a shot type in its detail: 5.7 is cut to 5, giving 203 * 100 + 5 =
// 20305. With 74, -1, NaN or target component 100 the detail stays the plain 203.
TEST(LogMessageKeys, KeysOfFrames) {
  const FrameCase cases[] = {
      {"COMMAND_LONG 400 received", 1, 0x0101, CommandLongId, commandLong(0, 400, 1, 1), 0x01010100004C0190ull},
      {"digicam 5.7", 3, 0xFFBE, CommandLongId, commandLong(5.7f, 203, 1, 0), 0x03FFBE00004C0000ull | 20305},
      {"digicam 74", 3, 0xFFBE, CommandLongId, commandLong(74, 203, 1, 0), 0x03FFBE00004C0000ull | 203},
      {"digicam -1", 3, 0xFFBE, CommandLongId, commandLong(-1, 203, 1, 0), 0x03FFBE00004C0000ull | 203},
      {"digicam NaN", 3, 0xFFBE, CommandLongId, commandLong(NAN, 203, 1, 0), 0x03FFBE00004C0000ull | 203},
      {"digicam to component 100", 4, 0xFFBE, CommandLongId, commandLong(5, 203, 1, 100),
       0x03FFBE00004C0000ull | 203},
      {"COMMAND_ACK", 2, 0x0101, CommandAckId, {0x10, 0x01, 0}, 0x01010100004D0110ull},
      {"COMMAND_INT", 5, 0xFFBE, CommandIntId,
       [] {
         std::vector<u8> p(35, 0);
         p[28] = 0xB0;
         p[29] = 0x00;
         return p;
       }(),
       0x03FFBE00004B00B0ull},
      {"payload packet", 0, 0x013D, EncapsulatedDataId, {0xB7, 3, 9, 1, 0x2A, 0}, 0x01013D000083002Aull},
      {"other encapsulated", 0, 0x013D, EncapsulatedDataId, {0x12, 3, 9, 1, 0x2A}, 0x01013D0000830000ull},
      {"V2 extension of the ground station", 6, 0xFFBE, V2ExtensionId, {0x34, 0x12, 0, 1, 1},
       0x03FFBE0000F81234ull},
      {"V2 extension of another sender", 1, 0x0101, V2ExtensionId, {0x34, 0x12}, 0x0101010000F80000ull},
      {"attitude", 1, 0x0101, AttitudeId, {1, 2, 3}, 0x01010100001E0000ull},
      {"24-bit message id", 1, 0x0101, 0x123456, {}, 0x0101011234560000ull},
  };
  for (const FrameCase& c : cases) {
    MavlinkFrame frame = {};
    frame.senderIds = c.sender;
    frame.messageId = c.messageId;
    frame.payloadLength = (i16)c.payload.size();
    // The last case has no payload, and an empty vector's data() may be null, which memcpy must
    // not be given.
    if (!c.payload.empty()) memcpy(frame.payload, c.payload.data(), c.payload.size());
    EXPECT_EQ(makeLogMessageKey(c.entryType, &frame), c.key) << c.what;
  }
}

TEST(LogMessageKeys, PrefixesFoldTheButtonTypes) {
  EXPECT_EQ(logMessageKeyPrefix(FlightLogButtonReleased), 0x0C00000000000000ull);
  EXPECT_EQ(logMessageKeyPrefix(FlightLogButtonPressed), 0x0C00000000000000ull);
  EXPECT_EQ(logMessageKeyPrefix(FlightLogAugmentedPosition), 0x0A00000000000000ull);
}

TEST(LogMessageKeys, TableCountsAndOrders) {
  LogMessageKeyTable table = {};
  for (u64 key : {5ull, 3ull, 4ull, 3ull}) countLogMessageKey(key, &table);
  ASSERT_EQ(table.keyCount, 3);
  EXPECT_EQ(table.keys[0], 3u);
  EXPECT_EQ(table.keys[1], 4u);
  EXPECT_EQ(table.keys[2], 5u);
  EXPECT_EQ(table.keyCounts[0], 2u);
  EXPECT_EQ(table.keyCounts[2], 1u);
  // Unsigned order: the all-ones key sorts last.
  countLogMessageKey(~0ull, &table);
  // Arrives after ~0 and must push it from slot 3 to slot 4. A signed comparison would sort both
  // before 3.
  countLogMessageKey(0x8000000000000000ull, &table);
  EXPECT_EQ(table.keys[3], 0x8000000000000000ull);
  EXPECT_EQ(table.keys[4], ~0ull);
}

// Random insertion sequences against a sorted map; the 321st key only counts
// as another key, and shows as hideOtherKeys says.
TEST(LogMessageKeys, RandomSequencesMatchASortedMap) {
  std::mt19937_64 random(50);
  for (int round = 0; round < 20; ++round) {
    LogMessageKeyTable table = {};
    std::map<u64, u32> reference;
    u32 others = 0;
    // Odd rounds draw from 200 keys and never fill the table; even rounds draw from 5,000 and can
    // overflow it.
    int range = round % 2 ? 200 : 5000;
    for (int i = 0; i < 3000; ++i) {
      // The product stays far below bit 63, so setting that bit in rounds divisible by 3 keeps
      // different draws different.
      u64 key = (random() % range) * 0x0101010101ull + (round % 3 == 0 ? (1ull << 63) : 0);
      // A key that already has a slot goes on being counted when the table is full; a new one is
      // then counted among the others.
      if (reference.count(key) || reference.size() < LogMessageKeyCapacity) {
        reference[key]++;
      } else {
        others++;
      }
      countLogMessageKey(key, &table);
    }
    ASSERT_EQ((size_t)table.keyCount, reference.size());
    EXPECT_EQ(table.otherKeyCount, others);
    int i = 0;
    for (auto [key, count] : reference) {
      EXPECT_EQ(table.keys[i], key);
      EXPECT_EQ(table.keyCounts[i], count);
      ++i;
    }
  }
}

TEST(LogMessageKeys, FullTableCountsOthers) {
  LogMessageKeyTable table = {};
  // Fills the slots with even keys, so 7 is missing though it would sort into the middle, and key
  // 8 has index 4.
  for (u64 k = 0; k < LogMessageKeyCapacity; ++k) countLogMessageKey(k * 2, &table);
  LogMessageKeyTable before = table;
  countLogMessageKey(7, &table);
  EXPECT_EQ(table.otherKeyCount, 1u);
  before.otherKeyCount = 1;
  // Comparing the whole table shows that the refused key moved no slot and changed no count but
  // otherKeyCount.
  EXPECT_EQ(memcmp(&before, &table, sizeof table), 0);
  EXPECT_EQ(isLogMessageKeyShown(7, &table), 1);
  table.hideOtherKeys = 1;
  EXPECT_EQ(isLogMessageKeyShown(7, &table), 0);
  EXPECT_EQ(isLogMessageKeyShown(8, &table), 1);
  table.hiddenKeys[0] = 1 << 4;  // key 8 is the fifth
  EXPECT_EQ(isLogMessageKeyShown(8, &table), 0);
  // A corrupt count neither reads nor writes past the table.
  table.keyCount = -3;
  countLogMessageKey(9, &table);
  EXPECT_EQ(table.otherKeyCount, 2u);
  // hideOtherKeys is still 1, so a key found in no slot stays hidden.
  EXPECT_EQ(isLogMessageKeyShown(9, &table), 0);
}
