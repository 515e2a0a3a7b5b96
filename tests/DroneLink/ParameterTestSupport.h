#pragma once
// A device on a test-mode socket whose queued datagrams the tests take back
// as frames, and the parameter reports a device sends.
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/ParameterStore.h"

struct SentFrame {
  u32 messageId;
  int senderIds;
  std::vector<u8> payload;  // as framed: padded to 255 bytes
  template <typename T>
  T get(size_t at) const {
    T v;
    memcpy(&v, payload.data() + at, sizeof v);
    return v;
  }
  std::string text(size_t at, size_t n = 16) const {
    std::string s((const char*)payload.data() + at, n);
    return s.substr(0, s.find('\0'));
  }
};

struct TestDevice {
  HeapRecord<Socket> socket;
  HeapRecord<LinkStatistics> statistics;
  u8 sequence = 0;
  MavlinkDevice device = {};
  explicit TestDevice(u16 targetIds, u16 senderIds = 183 << 8) {
    socket->testMode = 1;
    device.targetIds = targetIds;
    device.socket = socket.get();
    device.senderIds = senderIds;
    device.sequence = &sequence;
    device.statistics = statistics.get();
  }
  // Every datagram queued since the last call, as frames; empties the ring.
  std::vector<SentFrame> take() {
    std::vector<SentFrame> out;
    Socket* s = socket.get();
    for (u8 i = s->readIndex; i != s->writeIndex; i = (u8)((i + 1) % SendRingSlotCount)) {
      const SendSlot& slot = s->sendRing[i];
      std::vector<u8> bytes(slot.data, slot.data + slot.writer.position);
      for (const FramedMessage& m : frameInPieces(bytes)) out.push_back(SentFrame{m.messageId, m.senderIds, m.payload});
    }
    s->readIndex = s->writeIndex;
    return out;
  }
  void fillRing() { socket->writeIndex = (u8)((socket->readIndex + SendRingSlotCount - 1) % SendRingSlotCount); }
};

inline std::vector<u8> nameBytes(const std::string& name) {
  std::vector<u8> n(16, 0);
  memcpy(n.data(), name.data(), std::min<size_t>(16, name.size()));
  return n;
}

// PARAM_VALUE with the value cast to a float, or with raw bytes in param_value.
inline MavlinkFrame paramValueFrame(u16 senderIds, const std::string& name, f32 value, u16 index, u16 count,
                                    u8 type = ParameterTypeReal32) {
  PayloadBytes p(25);
  p.put(0, value).put(4, count).put(6, index).text(8, name).put(24, type);
  return frameOf(senderIds, 22, p.bytes);
}
inline MavlinkFrame px4ParamValueFrame(u16 senderIds, const std::string& name, std::vector<u8> raw, u16 index,
                                       u16 count, u8 type) {
  PayloadBytes p(25);
  p.put(4, count).put(6, index).text(8, name).put(24, type);
  for (size_t i = 0; i < raw.size(); ++i) p.bytes[i] = raw[i];
  return frameOf(senderIds, 22, p.bytes);
}
