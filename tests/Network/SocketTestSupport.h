#pragma once
// Socket records for tests (they are large, so they live on the heap here),
// a clock the tests can move, and loops that service until something arrives.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Foundation/DateTime.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "TestSupport.h"

struct SocketBox {
  Socket* s;
  SocketBox() { s = (Socket*)calloc(1, sizeof(Socket)); }
  ~SocketBox() {
    closeSocket(s);
    free(s);
  }
  SocketBox(const SocketBox&) = delete;
  SocketBox& operator=(const SocketBox&) = delete;
  Socket* operator->() { return s; }
};

// Real time plus an offset the test adds to, so time-outs pass instantly.
inline i64 testClockOffset = 0;
inline i64 testClock() { return getMicrosecondsSinceStart() + testClockOffset; }
struct MovableClock {
  MovableClock() {
    testClockOffset = 0;
    programClock = testClock;
  }
  ~MovableClock() { programClock = getMicrosecondsSinceStart; }
  void advance(i64 microseconds) { testClockOffset += microseconds; }
};

inline AddressRecord loopback(u16 port) {
  const u8 bytes[4] = {127, 0, 0, 1};
  return makeAddressRecord(4, bytes, port);
}

inline void queueText(Socket* socket, const AddressRecord& destination, const std::string& data) {
  ByteWriter* w = allocSendSlot(destination, socket);
  if (w) writeBytes(data.data(), (i64)data.size(), w);
}

struct ServiceArgs {
  u8 family = 4;
  u32 mode = SocketModeUdp;
  u16 localPort = 0;
  String interfaceName = emptyString();
  AddressRecord remote = {};
};

inline ReceivedPacket serviceOnce(Socket* socket, const ServiceArgs& a) {
  ReceivedPacket packet;
  serviceSocket(&packet, socket, a.family, a.mode, a.localPort, &a.interfaceName, &a.remote);
  return packet;
}

// Services until a packet is delivered or about five seconds pass.
inline ReceivedPacket serviceUntilReceived(Socket* socket, const ServiceArgs& a, int maxMilliseconds = 5000) {
  for (int i = 0; i < maxMilliseconds; i++) {
    ReceivedPacket packet = serviceOnce(socket, a);
    if (packet.received) return packet;
    usleep(1000);
  }
  return ReceivedPacket{};
}

inline std::string packetText(const ReceivedPacket& p) { return std::string((const char*)p.data, p.length); }
