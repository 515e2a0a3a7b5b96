/*
 * Feeds text chunks into a status text ring and checks which ones extend an earlier entry and
 * which open a new one. A chunk joins when it directly follows the last chunk of the same sender's
 * newest text and carries the same nonzero id. Each test builds its own ring, so entry 0 is the
 * first text it appended.
 */
#include "DroneLink/StatusText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A STATUSTEXT text field: the characters, zero-padded to 50 when shorter.
void append(StatusTextRing* ring, u16 sender, u16 id, u8 chunk, const std::string& text, u64 now = 1, u8 severity = 6) {
  u8 field[StatusTextChunkLength] = {};
  // A text of 50 characters or more fills the field and leaves no terminating zero.
  memcpy(field, text.data(), std::min(text.size(), sizeof field));
  appendStatusTextChunk(sender, id, chunk, severity, field, ring, now);
}

std::string textOf(const StatusTextEntry& e) { return std::string((const char*)e.text, e.length); }

// The cast makes the difference wrap as the indices do: head 0 and tail 1 give -1, which is 255 as
// a u8.
int count(const StatusTextRing& ring) { return (u8)(ring.head - ring.tail); }

}  // namespace

TEST(StatusText, ChunksOfOneIdJoin) {
  auto ring = std::make_unique<StatusTextRing>();
  std::string a(50, 'a'), b(50, 'b'), c = "end";
  append(ring.get(), 0x0101, 7, 0, a, 10, 2);
  append(ring.get(), 0x0101, 7, 1, b, 20, 6);
  append(ring.get(), 0x0101, 7, 2, c, 30, 6);
  ASSERT_EQ(count(*ring), 1);
  const StatusTextEntry& e = ring->entries[0];
  EXPECT_EQ(textOf(e), a + b + c);
  EXPECT_EQ(e.severity, 2);  // of the first chunk
  EXPECT_EQ(e.time, 30u);
  EXPECT_EQ(e.chunkSequence, 2);
  // The joined text has 50 + 50 + 3 = 103 characters, so index 153 lies beyond its end and must be
  // zero.
  EXPECT_EQ(e.text[153], 0);
}

TEST(StatusText, WhatStartsANewText) {
  // Each case follows chunk 0 of id 7 from sender 0x0101, and the last column is the number of
  // entries afterwards.
  const struct {
    const char* what;
    u16 secondSender;
    u16 secondId;
    u8 secondChunk;
    int texts;
  } cases[] = {
      {"next chunk", 0x0101, 7, 1, 1},
      {"a chunk skipped", 0x0101, 7, 2, 2},
      {"the same chunk again", 0x0101, 7, 0, 2},
      {"another id", 0x0101, 8, 1, 2},
      {"another sender", 0x0202, 7, 1, 2},
  };
  for (const auto& c : cases) {
    auto ring = std::make_unique<StatusTextRing>();
    append(ring.get(), 0x0101, 7, 0, "first");
    append(ring.get(), c.secondSender, c.secondId, c.secondChunk, "second");
    EXPECT_EQ(count(*ring), c.texts) << c.what;
  }
  auto ring = std::make_unique<StatusTextRing>();
  append(ring.get(), 0x0101, 0, 0, "one");
  append(ring.get(), 0x0101, 0, 1, "two");
  EXPECT_EQ(count(*ring), 2) << "texts without an id never join";
}

TEST(StatusText, SearchIsPerSender) {
  auto ring = std::make_unique<StatusTextRing>();
  append(ring.get(), 0x0101, 7, 0, "Prearm: ");
  append(ring.get(), 0x0202, 0, 0, "other vehicle");
  append(ring.get(), 0x0101, 7, 1, "compass");
  ASSERT_EQ(count(*ring), 2);
  EXPECT_EQ(textOf(ring->entries[0]), "Prearm: compass");
  // Another text of the same sender in between ends the joining.
  append(ring.get(), 0x0101, 0, 0, "interruption");
  append(ring.get(), 0x0101, 7, 2, " more");
  // Chunk 2 would have continued id 7, but that is no longer the sender's newest text, so the
  // interruption and the chunk each add an entry to the earlier two.
  EXPECT_EQ(count(*ring), 4);
}

TEST(StatusText, LongTextsStopAt256Characters) {
  auto ring = std::make_unique<StatusTextRing>();
  std::string all;
  // Six chunks carry 300 characters; after five the entry holds 250, so only 6 of the last chunk's
  // 50 fit.
  for (int chunk = 0; chunk < 6; chunk++) {
    std::string part(50, (char)('A' + chunk));
    all += part;
    append(ring.get(), 0x0101, 3, (u8)chunk, part, (u64)chunk);
  }
  const StatusTextEntry& e = ring->entries[0];
  EXPECT_EQ(e.length, 256);
  EXPECT_EQ(textOf(e), all.substr(0, 256));
  append(ring.get(), 0x0101, 3, 6, "more", 99);
  EXPECT_EQ(e.length, 256);
  EXPECT_EQ(e.chunkSequence, 6);  // a full text still takes the time and chunk
  EXPECT_EQ(e.time, 99u);
  EXPECT_EQ(count(*ring), 1);
}

TEST(StatusText, RingKeepsTheNewest255) {
  auto ring = std::make_unique<StatusTextRing>();
  // Without an id each text takes its own entry. The 256th append brings the head round to 0 and
  // pushes the tail to 1, dropping "text 0".
  for (int i = 0; i < 256; i++) append(ring.get(), 0x0101, 0, 0, "text " + std::to_string(i));
  EXPECT_EQ(count(*ring), 255);
  EXPECT_EQ(textOf(ring->entries[ring->tail]), "text 1");
  EXPECT_EQ(textOf(ring->entries[(u8)(ring->head - 1)]), "text 255");
}
