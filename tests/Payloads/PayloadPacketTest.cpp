// The payload packet parser that tells the drone link's payload traffic:
// the published worked example, splits, damage and resynchronisation.
#include <gtest/gtest.h>

#include <vector>

#include "Payloads/PayloadPacket.h"
#include "Payloads/PayloadState.h"

namespace {

// The length byte counts the whole packet: five bytes before the body and two check bytes after
// it. It is one byte wide, so a body may have at most 248 bytes. The check covers everything
// before it, start byte included, and goes high byte first.
std::vector<u8> framedPacket(u8 sequence, u8 type, const std::vector<u8>& body) {
  std::vector<u8> p = {0xB7, (u8)(body.size() + 7), sequence, 1, type};
  for (u8 byte : body) p.push_back(byte);
  u16 check = computePayloadChecksum(p.data(), 0, (i64)p.size());
  p.push_back((u8)(check >> 8));
  p.push_back((u8)check);
  return p;
}

struct Parsed {
  u8 type, sequence;
  std::vector<u8> body;
  bool operator==(const Parsed&) const = default;
};

// Every packet out of the inputs, fed one after the other into one parser.
std::vector<Parsed> parseAll(const std::vector<std::vector<u8>>& inputs) {
  // One parser serves all inputs, so a packet begun in one can end in the next.
  PayloadPacketParser parser = {};
  std::vector<Parsed> out;
  for (const std::vector<u8>& input : inputs) {
    i64 position = 0;
    for (;;) {
      // Each call stops after one packet with ready set and returns where to go on. The loop ends
      // only when a call leaves ready clear.
      position = parsePayloadPackets(&parser, input.data(), position, (i64)input.size());
      if (!parser.ready) break;
      out.push_back(Parsed{parser.type, parser.sequence, std::vector<u8>(parser.body, parser.body + parser.bodyLength)});
    }
  }
  return out;
}

TEST(PayloadPacket, WorkedExampleAndCheck) {
  EXPECT_EQ(framedPacket(0, 1, {}), (std::vector<u8>{0xB7, 0x07, 0x00, 0x01, 0x01, 0x0E, 0xD5}));
  EXPECT_EQ(computePayloadChecksum(nullptr, 0, 0), 0);
}

TEST(PayloadPacket, SplitsDamageAndFalseStarts) {
  std::vector<u8> a = framedPacket(7, 20, {1, 2, 3});
  std::vector<u8> b = framedPacket(8, 4, {9});
  std::vector<u8> bad = a;
  // Byte 6 is the second body byte; it turns from 2 into 3 while the check bytes stay as they
  // were.
  bad[6] ^= 1;
  const Parsed pa = {20, 7, {1, 2, 3}};
  const Parsed pb = {4, 8, {9}};
  std::vector<u8> both = a;
  both.insert(both.end(), b.begin(), b.end());
  std::vector<u8> damagedThenGood = bad;
  damagedThenGood.insert(damagedThenGood.end(), b.begin(), b.end());
  struct Case {
    const char* name;
    std::vector<std::vector<u8>> inputs;
    std::vector<Parsed> expected;
  };
  // The split case cuts after four bytes, just before the type. In the last case the length bytes
  // 6 and 0 are below the minimum of 7, and the good packet that follows must still be found.
  const Case cases[] = {
      {"no start byte", {{1, 2, 3, 0xB6, 0xB8}}, {}},
      {"split over two carriers", {std::vector<u8>(a.begin(), a.begin() + 4), std::vector<u8>(a.begin() + 4, a.end())}, {pa}},
      {"two in one input", {both}, {pa, pb}},
      {"a damaged one, then a good one", {damagedThenGood}, {pb}},
      {"empty body", {framedPacket(1, 3, {})}, {{3, 1, {}}}},
      {"length bytes 0 to 6 never", {{0xB7, 6, 0, 1, 2, 3, 4, 0xB7, 0, 0, 0, 0}, b}, {pb}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseAll(c.inputs), c.expected) << c.name;
  EXPECT_EQ(holdsPayloadPacket(a.data(), (i32)a.size()), 1u);
  EXPECT_EQ(holdsPayloadPacket(bad.data(), (i32)bad.size()), 0u);
}

}  // namespace
