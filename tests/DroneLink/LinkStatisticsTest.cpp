#include "DroneLink/LinkStatistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<LinkStatistics> makeStatistics() { return std::make_unique<LinkStatistics>(); }

void record(LinkStatistics* s, u16 sender, u8 sequence, u32 id, std::vector<u8> payload, u64 now, i32 frameLength = 20) {
  recordMavlinkMessageStats(sender, sequence, id, payload.data(), (i32)payload.size(), frameLength, s, now);
}

std::vector<u8> commandPayload(u16 command, u8 targetSystem, u8 targetComponent, size_t length = 33) {
  std::vector<u8> p(length, 0);
  p[28] = (u8)command;
  p[29] = (u8)(command >> 8);
  if (length > 31) {
    p[30] = targetSystem;
    p[31] = targetComponent;
  }
  return p;
}

}  // namespace

TEST(LinkStatistics, SequenceGapsCountAsLostAndNumbersJustBehindAsDuplicatesOrLate) {
  const struct {
    std::vector<int> sequences;
    u32 lost, duplicates, late;
  } cases[] = {
      {{10, 11, 13}, 1, 0, 0},
      {{255, 0, 1}, 0, 0, 0},
      {{5}, 0, 0, 0},
      {{0, 200}, 199, 0, 0},
      {{7, 7}, 0, 1, 0},                // a copy, not a whole turn of the counter lost
      {{10, 11, 12, 11}, 0, 1, 0},
      {{10, 12, 11, 13}, 0, 0, 1},      // swapped on the way: nothing lost
      {{10, 12, 11, 11, 12}, 0, 2, 1},  // late, then copies of both
      {{250, 3, 255}, 7, 0, 1},         // across the counter's turn
      {{10, 14, 11, 12}, 1, 0, 2},      // one of three still missing
      {{100, 60}, 215, 0, 0},           // too far back to be late: a jump after a loss
      {{100, 68}, 223, 0, 0},
      {{100, 69}, 0, 0, 1},
  };
  for (const auto& c : cases) {
    auto s = makeStatistics();
    for (int q : c.sequences) record(s.get(), 0x0101, (u8)q, 0, {}, 1);
    SCOPED_TRACE(::testing::PrintToString(c.sequences));
    const LinkStatsEntry& e = s->entries[0];
    EXPECT_EQ(e.lost, c.lost);
    EXPECT_EQ(e.duplicates, c.duplicates);
    EXPECT_EQ(e.late, c.late);
    EXPECT_EQ(e.received, c.sequences.size());
    EXPECT_EQ(e.bytes, 20 * c.sequences.size());
    EXPECT_EQ(e.kinds[0].count, e.received);
  }
}

// A sender that was silent for more than a second and comes back a little
// behind its last number started counting again: no loss, no copies.
TEST(LinkStatistics, ASenderThatRestartsCountsNoLoss) {
  auto s = makeStatistics();
  for (int q = 0; q <= 20; q++) record(s.get(), 0x0101, (u8)q, 0, {}, 1000000 + (u64)q * 20000);
  for (int q = 0; q < 5; q++) record(s.get(), 0x0101, (u8)q, 0, {}, 4000000 + (u64)q * 20000);
  const LinkStatsEntry& e = s->entries[0];
  EXPECT_EQ(e.lost, 0u);
  EXPECT_EQ(e.duplicates, 0u);
  EXPECT_EQ(e.late, 0u);
  EXPECT_EQ(e.received, 26u);
  record(s.get(), 0x0101, 4, 0, {}, 4100000);
  EXPECT_EQ(e.duplicates, 1u);
}

// A link that duplicates and swaps 5 % of its datagrams, each of a few
// messages, and loses 1 %: the loss is counted exactly, copies and late
// messages apart.
TEST(LinkStatistics, AHostileLinkCountsOnlyWhatItLost) {
  auto s = makeStatistics();
  u32 state = 58;
  auto random = [&](u32 n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  std::vector<std::vector<u8>> datagrams;
  u8 sequence = 0;
  for (int i = 0; i < 4000; i++) {
    std::vector<u8> d;
    for (u32 k = 0; k <= random(3); k++) d.push_back(sequence++);
    datagrams.push_back(d);
  }
  u32 sent = 0, lost = 0, copies = 0;
  for (const auto& d : datagrams) sent += (u32)d.size();
  std::vector<std::vector<u8>> arrived;
  for (size_t i = 0; i < datagrams.size(); i++) {
    u32 roll = random(100);
    if (roll == 0 && i > 0) {
      lost += (u32)datagrams[i].size();
      continue;
    }
    arrived.push_back(datagrams[i]);
    if (roll < 6) {
      arrived.push_back(datagrams[i]);
      copies += (u32)datagrams[i].size();
    } else if (roll < 11 && arrived.size() >= 2) {
      std::swap(arrived[arrived.size() - 1], arrived[arrived.size() - 2]);
    }
  }
  u64 now = 1;
  for (const auto& d : arrived) {
    for (u8 q : d) record(s.get(), 0x0101, q, 0, {}, now);
    now += 5000;
  }
  const LinkStatsEntry& e = s->entries[0];
  EXPECT_EQ(e.lost, lost);
  EXPECT_EQ(e.duplicates, copies);
  EXPECT_GT(e.late, 100u);
  EXPECT_EQ(e.received + e.lost, sent + copies);
}

// One counter for every component of a system on a link, as ArduPilot
// numbers its autopilot's, gimbal's and camera's messages: the gaps the
// other components fill are no loss; what is missing still is.
TEST(LinkStatistics, GapsOtherComponentsOfTheSystemFillAreNoLoss) {
  auto s = makeStatistics();
  u8 sequence = 0;
  for (int i = 0; i < 30; i++) {
    record(s.get(), 0x0101, sequence++, 0, {}, 1);  // autopilot
    record(s.get(), 0x019A, sequence++, 0, {}, 1);  // gimbal
    if (i % 3 == 0) record(s.get(), 0x0164, sequence++, 0, {}, 1);  // camera
  }
  sequence += 2;  // two messages lost on the way
  record(s.get(), 0x0101, sequence++, 0, {}, 1);
  record(s.get(), 0x0201, 77, 0, {}, 1);  // another system's messages fill nothing
  record(s.get(), 0x0101, sequence += 3, 0, {}, 1);
  EXPECT_EQ(s->entries[0].received, 32u);
  EXPECT_EQ(s->entries[0].lost, 2u + 3u);
  EXPECT_EQ(s->entries[1].lost, 0u);
  EXPECT_EQ(s->entries[2].lost, 0u);
}

TEST(LinkStatistics, TwentyFirstSenderReplacesTheOneHeardLongestAgo) {
  auto s = makeStatistics();
  for (int i = 0; i < 20; i++) record(s.get(), (u16)(0x0100 + i), 0, 0, {}, 100 + (u64)i);
  record(s.get(), 0x0100, 1, 0, {}, 200);  // the first sender speaks again
  record(s.get(), 0x0900, 50, 0, {}, 300);
  EXPECT_EQ(s->entryCount, 20);
  EXPECT_EQ(s->entries[1].senderIds, 0x0900);  // 0x0101 was heard longest ago
  EXPECT_EQ(s->entries[1].received, 1u);
  EXPECT_EQ(s->entries[1].lost, 0u);
  EXPECT_EQ(s->entries[0].received, 2u);
}

TEST(LinkStatistics, FiftyFirstKindReplacesTheLeastRecentlySeen) {
  auto s = makeStatistics();
  for (int i = 0; i < 50; i++) record(s.get(), 0x0101, (u8)i, (u32)(100 + i), {}, 1000 + (u64)i);
  record(s.get(), 0x0101, 50, 100, {}, 2000);
  record(s.get(), 0x0101, 51, 7, {}, 3000);
  const LinkStatsEntry& e = s->entries[0];
  EXPECT_EQ(e.kindCount, 50);
  EXPECT_EQ(e.kinds[1].messageId, 7u);
  EXPECT_EQ(e.kinds[1].count, 1u);
  EXPECT_EQ(e.kinds[0].count, 2u);
  EXPECT_EQ(e.kinds[0].interval, 1000u);
}

TEST(LinkStatistics, KindsAreSplitByDetailAndTarget) {
  const struct {
    const char* what;
    u16 sender;
    u32 id;
    std::vector<u8> payload;
    u16 detail;
    u16 target;
  } cases[] = {
      {"command long", 0x0101, 76, commandPayload(400, 1, 1), 400, 0x0101},
      {"command int", 0x0101, 75, commandPayload(192, 3, 4, 35), 192, 0x0304},
      {"command cut before its target", 0x0101, 76, commandPayload(511, 1, 1, 30), 511, 0},
      {"command ack", 0x0101, 77, {0x90, 0x01, 0}, 400, 0},
      // A MAVLink 2 sender cuts trailing zeros, so the high byte it left off was 0.
      {"command ack cut inside its command", 0x0101, 77, {0x90}, 0x90, 0},
      {"command ack, nothing received", 0x0101, 77, {}, 0, 0},
      {"extension from 255/190", 0xFFBE, 248, {0x34, 0x12, 0, 0, 0}, 0x1234, 0},
      {"extension from another", 0x0101, 248, {0x34, 0x12, 0, 0, 0}, 0, 0},
      {"param request read", 0x0101, 20, {0, 0, 1, 1}, 0, 0x0101},
      {"param request read, short", 0x0101, 20, {0, 0, 1}, 0, 0},
      {"param ext request read", 0x0101, 320, {0, 0, 2, 3}, 0, 0x0203},
      {"param set", 0x0101, 23, {0, 0, 0, 0, 5, 6}, 0, 0x0506},
      {"param ext set", 0x0101, 323, {7, 8}, 0, 0x0708},
      {"mission partial list", 0x0101, 37, {0, 0, 0, 0, 1, 2}, 0, 0x0102},
      {"mission item int", 0x0101, 73, std::vector<u8>(34, 9), 0, 0x0909},
      {"mission count", 0x0101, 44, {0, 0, 1, 190}, 0, 0x01BE},
      {"mission ack", 0x0101, 47, {1, 0}, 0, 0x0100},
      {"attitude", 0x0101, 30, std::vector<u8>(28, 9), 0, 0},
  };
  for (const auto& c : cases) {
    auto s = makeStatistics();
    record(s.get(), c.sender, 0, c.id, c.payload, 1);
    const LinkStatsKind& k = s->entries[0].kinds[0];
    EXPECT_EQ(k.messageId, c.id) << c.what;
    EXPECT_EQ(k.detail, c.detail) << c.what;
    EXPECT_EQ(k.targetIds, c.target) << c.what;
  }
  auto s = makeStatistics();
  record(s.get(), 0x0101, 0, 76, commandPayload(400, 1, 1), 1);
  record(s.get(), 0x0101, 1, 76, commandPayload(511, 1, 1), 2);
  record(s.get(), 0x0101, 2, 76, commandPayload(400, 1, 1), 3);
  record(s.get(), 0x0101, 3, 76, commandPayload(400, 2, 1), 4);
  EXPECT_EQ(s->entries[0].kindCount, 3);
  EXPECT_EQ(s->entries[0].kinds[0].count, 2u);
  EXPECT_EQ(s->entries[0].kinds[0].interval, 2u);
}

TEST(LinkStatistics, HeartbeatNamesTheSender) {
  auto s = makeStatistics();
  record(s.get(), 0x0101, 0, 0, {0, 0, 0, 0, 2, 12, 0x81, 4, 3}, 1);
  EXPECT_EQ(s->entries[0].heartbeatSeen, 1);
  EXPECT_EQ(s->entries[0].mavType, 2);
  EXPECT_EQ(s->entries[0].autopilot, 12);
  auto cut = makeStatistics();
  record(cut.get(), 0x0101, 0, 0, {0, 0, 0, 0, 2}, 1);
  EXPECT_EQ(cut->entries[0].mavType, 2);
  EXPECT_EQ(cut->entries[0].autopilot, 0);
}

TEST(LinkStatistics, RatesOncePerSecond) {
  auto s = makeStatistics();
  updateLinkStatistics(s.get(), 5000000);
  EXPECT_EQ(s->lastRateTime, 5000000u);  // no senders: only the time moves
  u8 sequence = 0;
  for (int i = 0; i < 100; i++) {
    if (i % 10 == 9) sequence++;  // every tenth number never arrives
    record(s.get(), 0x0101, sequence++, 0, {}, 5000000 + (u64)i * 9000, 17);
  }
  updateLinkStatistics(s.get(), 5999999);
  EXPECT_EQ(s->entries[0].receivedPercentage, 0);
  updateLinkStatistics(s.get(), 6000000);
  EXPECT_EQ(s->entries[0].lost, 10u);
  EXPECT_EQ(s->entries[0].receivedPercentage, 90);
  EXPECT_EQ(s->entries[0].bytesPerSecond, 1700);
  EXPECT_EQ(s->lastRateTime, 6000000u);
  // Within the second nothing changes; after it, a silent second reads 0 %.
  updateLinkStatistics(s.get(), 6500000);
  EXPECT_EQ(s->entries[0].receivedPercentage, 90);
  EXPECT_EQ(s->lastRateTime, 6000000u);
  updateLinkStatistics(s.get(), 8000000);
  EXPECT_EQ(s->entries[0].receivedPercentage, 0);
  EXPECT_EQ(s->entries[0].bytesPerSecond, 0);
  // A message counted lost in one second that arrives late in the next takes
  // its loss back: that second lost nothing.
  record(s.get(), 0x0101, sequence + 1, 0, {}, 8100000);
  updateLinkStatistics(s.get(), 9000000);
  EXPECT_EQ(s->entries[0].lost, 11u);
  record(s.get(), 0x0101, sequence, 0, {}, 9050000);
  record(s.get(), 0x0101, sequence + 2, 0, {}, 9200000);
  updateLinkStatistics(s.get(), 10000000);
  EXPECT_EQ(s->entries[0].lost, 10u);
  EXPECT_EQ(s->entries[0].receivedPercentage, 100);
  // Copies raise no share: 9 of 10 arrived, each twice.
  sequence += 3;
  for (int i = 0; i < 10; i++, sequence++) {
    if (i == 4) continue;
    for (int copy = 0; copy < 2; copy++) record(s.get(), 0x0101, sequence, 0, {}, 10100000 + (u64)i * 1000);
  }
  updateLinkStatistics(s.get(), 11000000);
  EXPECT_EQ(s->entries[0].duplicates, 9u);
  EXPECT_EQ(s->entries[0].receivedPercentage, 90);
}
