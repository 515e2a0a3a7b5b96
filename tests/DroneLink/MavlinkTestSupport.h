#pragma once
// Frames laid out byte by byte for the framer's tests (checksum from
// mavlinkCrc, whose own check value is tested), and a loop that feeds bytes
// to the framer in pieces and collects what comes out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "DroneLink/MavlinkFraming.h"

inline std::vector<u8> makeFrame(int version, u8 sequence, u16 senderIds, u32 messageId, const std::vector<u8>& payload,
                                 int extra = -1) {
  std::vector<u8> f;
  if (version == 1) {
    f = {0xFE, (u8)payload.size(), sequence, (u8)(senderIds >> 8), (u8)senderIds, (u8)messageId};
  } else {
    f = {0xFD, (u8)payload.size(), 0, 0, sequence, (u8)(senderIds >> 8), (u8)senderIds,
         (u8)messageId, (u8)(messageId >> 8), (u8)(messageId >> 16)};
  }
  f.insert(f.end(), payload.begin(), payload.end());
  if (extra < 0) extra = getMavlinkCrcExtra(messageId);
  u16 crc = mavlinkCrc(f.data(), 1, (i32)f.size(), (u8)extra);
  f.push_back((u8)crc);
  f.push_back((u8)(crc >> 8));
  return f;
}

inline std::vector<u8> concat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The fields of one produced frame that the tests compare.
struct FramedMessage {
  int version;
  int sequence;
  int senderIds;
  u32 messageId;
  int payloadLength;
  std::vector<u8> payload;  // all 255 bytes
  std::vector<u8> header;
  int checksum;
  bool operator==(const FramedMessage&) const = default;
};

inline FramedMessage framedMessageOf(const MavlinkFrame& f) {
  return FramedMessage{f.version,
                       f.sequence,
                       f.senderIds,
                       f.messageId,
                       f.payloadLength,
                       std::vector<u8>(f.payload, f.payload + MavlinkMaxPayloadLength),
                       std::vector<u8>(f.rawHeader, f.rawHeader + f.headerLength),
                       f.checksumLow | (f.checksumHigh << 8)};
}

// Feeds the bytes in pieces of the given sizes (cycled; 0 = all at once) to
// one framer record and answers every frame it produced.
inline std::vector<FramedMessage> frameInPieces(const std::vector<u8>& bytes, const std::vector<int>& pieces = {0},
                                                MavlinkFrame* record = nullptr) {
  std::unique_ptr<MavlinkFrame> own(new MavlinkFrame{});
  MavlinkFrame* f = record ? record : own.get();
  std::vector<FramedMessage> out;
  size_t offset = 0;
  size_t piece = 0;
  while (offset < bytes.size()) {
    int size = pieces[piece++ % pieces.size()];
    size_t end = size <= 0 ? bytes.size() : std::min(bytes.size(), offset + (size_t)size);
    // The caller's bytes sit in a buffer of exactly their size, so reading
    // past them is caught under the address sanitizer.
    std::vector<u8> chunk(bytes.begin() + (long)offset, bytes.begin() + (long)end);
    i32 position = 0;
    for (;;) {
      i32 next = parseMavlinkBytes(f, chunk.data(), position, (i32)chunk.size());
      if (!f->ready) {
        EXPECT_EQ(next, (i32)chunk.size());
        break;
      }
      EXPECT_GE(next, position);
      out.push_back(framedMessageOf(*f));
      position = next;
    }
    offset = end;
  }
  return out;
}
