/*
 * Builds an H.264 sequence parameter set as bytes, so that a parser can be fed chosen field
 * values. TestSps holds the values, and makeSpsUnit writes them in bitstream order through
 * TestBitWriter, then wraps the result as a NAL unit. The order matters, since nothing in the
 * stream marks where one field ends and the next begins.
 */
#pragma once
// Hand-made H.264 pieces for the video tests: sequence parameter sets written
// field by field, and RTP payloads around units.
#include <vector>

#include "Foundation/Types.h"

struct TestBitWriter {
  std::vector<u8> bytes;
  int bits = 0;
  void put(u32 value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= (u8)(0x80 >> (bits % 8));
      bits += 1;
    }
  }
  // Exp-Golomb code: value + 1 in binary, after as many zeros as it has bits below its top one. 3
  // becomes 4, binary 100, so 00100 is written; 0 becomes a single 1.
  void ue(u64 value) {
    u64 v = value + 1;
    int length = 0;
    while ((v >> length) > 1) length += 1;
    put(0, length);
    for (int i = length; i >= 0; --i) put((u32)((v >> i) & 1), 1);
  }
  // Positive values take the odd codes, the rest the even ones: 1 gives 1, -1 gives 2, 2 gives 3.
  void se(i64 value) { ue(value > 0 ? (u64)(2 * value - 1) : (u64)(-2 * value)); }
  void trailing() {
    put(1, 1);
    while (bits % 8) put(0, 1);
  }
};

struct TestSps {
  u32 profile = 66;
  u32 level = 40;
  u32 spsId = 0;
  u32 chromaFormat = 1;
  bool scalingMatrix = false;
  std::vector<std::vector<int>> scalingDeltas;  // per present list, the deltas written
  u32 pocType = 2;
  u32 widthInMbs = 120;
  u32 heightInMapUnits = 68;
  bool frameMbsOnly = true;
  u32 crop[4] = {0, 0, 0, 0};
  bool cropping = false;
};

// NAL header and RBSP of an SPS with start code 00 00 00 01 and emulation
// prevention applied.
inline std::vector<u8> makeSpsUnit(const TestSps& s) {
  TestBitWriter w;
  w.put(s.profile, 8);
  w.put(0, 8);
  w.put(s.level, 8);
  w.ue(s.spsId);
  bool high = s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 244;
  if (high) {
    w.ue(s.chromaFormat);
    if (s.chromaFormat == 3) w.put(0, 1);
    w.ue(0);
    w.ue(0);
    w.put(0, 1);
    w.put(s.scalingMatrix ? 1 : 0, 1);
    if (s.scalingMatrix) {
      int lists = s.chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        bool present = i < (int)s.scalingDeltas.size() && !s.scalingDeltas[i].empty();
        w.put(present ? 1 : 0, 1);
        if (present) {
          for (int d : s.scalingDeltas[i]) w.se(d);
        }
      }
    }
  }
  w.ue(0);
  w.ue(s.pocType);
  if (s.pocType == 0) w.ue(2);
  w.ue(1);
  w.put(0, 1);
  w.ue(s.widthInMbs - 1);
  w.ue(s.heightInMapUnits - 1);
  w.put(s.frameMbsOnly ? 1 : 0, 1);
  if (!s.frameMbsOnly) w.put(0, 1);
  w.put(1, 1);
  w.put(s.cropping ? 1 : 0, 1);
  if (s.cropping) {
    for (u32 c : s.crop) w.ue(c);
  }
  w.put(0, 1);  // vui_parameters_present_flag
  w.trailing();
  std::vector<u8> unit = {0, 0, 0, 1, 0x67};
  int zeros = 0;
  for (u8 b : w.bytes) {
    // Three zeros in a row become 00 00 03 00, so the payload can't imitate a start code. The
    // count restarts after the inserted 3.
    if (zeros >= 2 && b <= 3) {
      unit.push_back(3);
      zeros = 0;
    }
    unit.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return unit;
}
