// The ring of records that hands video units to the decoder's thread, and the
// three-slot exchange that hands its pictures back: records come out whole
// and in order however they lie across the ring's end, a record that does not
// fit is refused whole, and a reader never sees a slot the writer is filling.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/RecordRing.h"
#include "Platform/SlotExchange.h"

namespace {

std::vector<u8> recordBytes(u32 seed, u32 length) {
  std::vector<u8> bytes(length);
  for (u32 i = 0; i < length; ++i) bytes[i] = (u8)(seed * 31 + i * 7);
  return bytes;
}

struct Ring {
  std::vector<u8> bytes;
  RecordRing ring = {};
  explicit Ring(u32 capacity) : bytes(capacity) { initRecordRing(&ring, bytes.data(), capacity); }
  bool push(u32 kind, const std::vector<u8>& record) {
    return pushRingRecord(&ring, kind, record.data(), (u32)record.size()) == 1;
  }
  // The oldest record, taken; kind 0 when the ring was empty.
  std::vector<u8> take(u32* kind) {
    u32 length = 0;
    *kind = 0;
    if (!peekRingRecord(&ring, kind, &length)) return {};
    std::vector<u8> out(length);
    takeRingRecord(&ring, out.data(), length);
    return out;
  }
};

TEST(RecordRing, RecordsComeOutWholeAndInOrderAcrossTheEnd) {
  Ring r(64);
  u32 kind = 0;
  // Lengths that leave every offset of the 64 bytes, headers and bodies
  // split by the end: 8 + 13 rounds up to 24.
  for (u32 round = 0; round < 40; ++round) {
    u32 length = round % 5 == 4 ? 0 : 5 + round % 23;
    std::vector<u8> record = recordBytes(round, length);
    ASSERT_TRUE(r.push(round + 1, record)) << round;
    EXPECT_EQ(r.take(&kind), record) << round;
    EXPECT_EQ(kind, round + 1);
  }
  EXPECT_EQ(r.take(&kind), std::vector<u8>());
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(recordRingBytesUsed(&r.ring), 0u);
}

TEST(RecordRing, ARecordThatDoesNotFitIsRefusedWholeUntilRoomIsMade) {
  Ring r(64);
  u32 kind = 0;
  // 8 + 24 twice fills the ring exactly.
  ASSERT_TRUE(r.push(1, recordBytes(1, 20)));
  ASSERT_TRUE(r.push(2, recordBytes(2, 24)));
  EXPECT_EQ(recordRingBytesUsed(&r.ring), 64u);
  EXPECT_FALSE(r.push(3, {}));
  EXPECT_EQ(r.take(&kind), recordBytes(1, 20));
  EXPECT_FALSE(r.push(3, recordBytes(3, 25)));  // 8 + 32 > 32
  ASSERT_TRUE(r.push(3, recordBytes(3, 24)));
  EXPECT_EQ(r.take(&kind), recordBytes(2, 24));
  EXPECT_EQ(r.take(&kind), recordBytes(3, 24));
  // Never more than the whole ring, whatever the room.
  EXPECT_FALSE(r.push(4, recordBytes(4, 57)));
  EXPECT_FALSE(pushRingRecord(&r.ring, 4, nullptr, 0xFFFFFFFFu));
  // A taker with less room gets the record's first bytes; the record is gone.
  ASSERT_TRUE(r.push(5, recordBytes(5, 16)));
  u8 head[4];
  u32 length = 0;
  ASSERT_TRUE(peekRingRecord(&r.ring, &kind, &length));
  EXPECT_EQ(length, 16u);
  takeRingRecord(&r.ring, head, sizeof head);
  std::vector<u8> whole = recordBytes(5, 16);
  EXPECT_EQ(std::vector<u8>(head, head + 4), std::vector<u8>(whole.begin(), whole.begin() + 4));
  EXPECT_EQ(recordRingBytesUsed(&r.ring), 0u);
}

// The byte counts wrap past 2^32 as the job ring's do.
TEST(RecordRing, CountsWrapPastTwoToThe32) {
  Ring r(64);
  r.ring.header = 0xFFFFFFE0u | (u64)0xFFFFFFE0u << 32;
  u32 kind = 0;
  for (u32 round = 0; round < 20; ++round) {
    ASSERT_TRUE(r.push(7, recordBytes(round, 11)));
    ASSERT_TRUE(r.push(8, recordBytes(round + 100, 3)));
    EXPECT_EQ(r.take(&kind), recordBytes(round, 11));
    EXPECT_EQ(r.take(&kind), recordBytes(round + 100, 3));
  }
  EXPECT_EQ(recordRingBytesUsed(&r.ring), 0u);
}

// One producer and one consumer at full speed over a small ring: every record
// arrives once, whole, in order.
TEST(RecordRing, AProducerAndAConsumerOnTheirOwnThreads) {
  Ring r(1024);
  const u32 records = 200000;
  std::thread consumer([&] {
    std::vector<u8> out(300);
    for (u32 next = 0; next < records;) {
      u32 kind = 0, length = 0;
      if (!peekRingRecord(&r.ring, &kind, &length)) {
        std::this_thread::yield();
        continue;
      }
      ASSERT_EQ(kind, next);
      ASSERT_EQ(length, next % 300);
      takeRingRecord(&r.ring, out.data(), length);
      ASSERT_TRUE(std::equal(out.begin(), out.begin() + length, recordBytes(next, length).begin())) << next;
      ++next;
    }
  });
  for (u32 i = 0; i < records; ++i) {
    std::vector<u8> record = recordBytes(i, i % 300);
    while (!r.push(i, record)) std::this_thread::yield();
  }
  consumer.join();
  EXPECT_EQ(recordRingBytesUsed(&r.ring), 0u);
}

TEST(SlotExchange, TheNewestIsTakenOnceAndTheHeldSlotIsNeverWritten) {
  u32 header = 0;
  bool fresh = true;
  EXPECT_EQ(takeNewestExchangeSlot(&header, &fresh), 0u);
  EXPECT_FALSE(fresh);
  u32 values[ExchangeSlotCount] = {};
  for (u32 round = 1; round <= 6; ++round) {
    u32 slot = exchangeSlotToWrite(&header);
    values[slot] = round;
    publishExchangeSlot(&header, slot);
    // A second one before the take replaces the first.
    slot = exchangeSlotToWrite(&header);
    values[slot] = round + 100;
    publishExchangeSlot(&header, slot);
    u32 held = takeNewestExchangeSlot(&header, &fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(values[held], round + 100);
    EXPECT_EQ(takeNewestExchangeSlot(&header, &fresh), held);
    EXPECT_FALSE(fresh);
    EXPECT_NE(exchangeSlotToWrite(&header), held);
  }
}

// A writer filling slots with its count while a reader takes them: a taken
// slot is whole (every word the same count) and counts never go back.
TEST(SlotExchange, AReaderOnItsOwnThreadSeesOnlyWholeResults) {
  static u32 header;
  header = 0;
  static u64 slots[ExchangeSlotCount][256];
  const u64 results = 200000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (u64 n = 1; n <= results; ++n) {
      u32 slot = exchangeSlotToWrite(&header);
      for (u64& word : slots[slot]) __atomic_store_n(&word, n, __ATOMIC_RELAXED);
      publishExchangeSlot(&header, slot);
    }
    done.store(true);
  });
  u64 last = 0, takes = 0;
  for (;;) {
    bool finished = done.load();
    bool fresh = false;
    u32 slot = takeNewestExchangeSlot(&header, &fresh);
    u64 n = __atomic_load_n(&slots[slot][0], __ATOMIC_RELAXED);
    for (const u64& word : slots[slot]) ASSERT_EQ(__atomic_load_n(&word, __ATOMIC_RELAXED), n);
    ASSERT_GE(n, last);
    if (fresh) {
      ASSERT_GT(n, last);
      takes += 1;
    }
    last = n;
    if (finished && !fresh) break;
  }
  writer.join();
  EXPECT_EQ(last, results);
  EXPECT_GT(takes, 0u);
}

}  // namespace
