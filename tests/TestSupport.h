#pragma once
// Small helpers and constants that test files of many folders need, kept
// once: files that share a compilation unit (unity builds) must not define
// them twice, and one copy cannot drift from another.
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/AddressRecord.h"
#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/OsTime.h"
#include "Foundation/String.h"

// One frame of the program's 60 Hz loop, in microseconds.
inline constexpr i64 FrameTime = 16667;
// How long a test waits for a peer process before it gives up.
inline constexpr double DeadlineSeconds = 60;
// The ground station's MAVLink system and component ids (255, 190) as one
// sender field, the way the drivers are handed them.
inline constexpr u16 AppIds = 255 << 8 | 190;
// Metres in a degree of latitude, about, near 47 N where the tests fly.
inline constexpr f64 MetresPerDegreeLatitude = 111320;

// A String's bytes as a std::string, for comparisons and gtest's messages.
inline std::string text(const String& s) { return std::string((const char*)s.text, s.length); }

// A whole file's bytes, or as many as could be read: empty for a missing
// file or a folder. Plain stdio, so that no stream exception can escape.
inline std::vector<u8> readFile(const std::string& path) {
  std::vector<u8> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  u8 buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

// The same as text.
inline std::string readWholeFile(const std::string& path) {
  std::vector<u8> bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// An IPv4 address and port.
inline AddressRecord ipv4(u8 a, u8 b, u8 c, u8 d, u16 port) {
  AddressRecord r = {};
  r.family = AddressFamilyIpv4;
  r.port = port;
  r.address[0] = a, r.address[1] = b, r.address[2] = c, r.address[3] = d;
  return r;
}

// What the program has written to its debug ring so far.
inline std::string debugRingText() {
  std::string text(DebugOutputSize, '\0');
  text.resize((size_t)readDebugRing(getDebugOutput(), (u8*)text.data(), DebugOutputSize));
  return text;
}

// Looks every millisecond until done() holds or ten seconds are over: for a
// test's own thread that waits on what the program's threads do.
template <typename Done>
bool pollUntil(Done done) {
  for (i64 deadline = osMonotonicMicroseconds() + 10 * Second; osMonotonicMicroseconds() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// The spacing of what the code sends is read from its own clock, the time
// it stamped on its last send, noted after each frame when it moved: the
// peer's times of arrival also hold how late the peer's loop ran on a loaded
// machine, so one late arrival bunches it with the next.
inline void noteSendTime(i64 last, std::vector<i64>* times) {
  if (last > 0 && (times->empty() || times->back() != last)) times->push_back(last);
}

inline i64 shortestSpacing(const std::vector<i64>& times) {
  i64 shortest = INT64_MAX;
  for (size_t i = 1; i < times.size(); ++i) shortest = std::min(shortest, times[i] - times[i - 1]);
  return shortest;
}
