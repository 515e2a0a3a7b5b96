#pragma once
// H.264 streams made by the Debian peers (ffmpeg with libx264, and x264) from
// ffmpeg's synthetic test pattern, and the peers' own view of them: ffprobe's
// sizes and ffmpeg's decoded NV12 frames.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Foundation/Types.h"
#include "Platform/PeerTools.h"
#include "TemporaryFolder.h"

struct PeerStream {
  const char* name;
  int width, height;
  const char* encoder;  // "ffmpeg" or "x264"
  const char* options;  // the encoder's own options
  int frames;
  int held;  // pictures a low-delay decoder still holds for reordering at the end
};

// Writes the stream as an Annex B file; false when the peer failed.
inline bool makePeerStream(const PeerStream& s, const std::string& path) {
  std::string source = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + std::to_string(s.width) + "x" +
                       std::to_string(s.height) + ":rate=30 -frames:v " + std::to_string(s.frames);
  std::string command;
  if (std::string(s.encoder) == "x264") {
    command = source + " -pix_fmt yuv420p -f yuv4mpegpipe - | x264 --quiet --demuxer y4m " + s.options + " -o '" +
              path + "' -";
  } else {
    command = source + " -c:v libx264 " + s.options + " -f h264 -y '" + path + "'";
  }
  std::string output;
  return runPeer(command, &output);
}

// ffprobe's width, height, coded width and coded height.
inline std::vector<int> probeSizes(const std::string& path) {
  std::string output;
  runPeer("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,coded_width,coded_height -of "
          "csv=p=0 '" + path + "'",
          &output);
  std::vector<int> sizes;
  const char* p = output.c_str();
  while (*p) {
    char* end;
    long v = strtol(p, &end, 10);
    if (end == p) {
      p += 1;
      continue;
    }
    sizes.push_back((int)v);
    p = end;
  }
  return sizes;
}

inline std::string peerNv12Frames(const std::string& path, const std::string& folder) {
  std::string out = folder + "/reference.nv12";
  runPeer("ffmpeg -nostdin -v error -i '" + path + "' -pix_fmt nv12 -f rawvideo -y '" + out + "'");
  std::string bytes;
  FILE* f = fopen(out.c_str(), "rb");
  if (!f) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

// The Annex B units of a byte stream, each with its own start code.
inline std::vector<std::vector<u8>> splitAnnexB(const std::string& bytes) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<std::vector<u8>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
    units.emplace_back(bytes.begin() + (long)starts[k], bytes.begin() + (long)end);
  }
  return units;
}

// RFC 6184 payloads of one unit (start code cut off): the unit as it stands
// when it fits, else FU-A fragments.
inline std::vector<std::vector<u8>> packetiseUnit(const std::vector<u8>& unit, size_t limit) {
  size_t skip = unit[2] == 1 ? 3 : 4;
  std::vector<u8> nal(unit.begin() + (long)skip, unit.end());
  if (nal.size() <= limit) return {nal};
  std::vector<std::vector<u8>> out;
  u8 indicator = (u8)((nal[0] & 0x60) | 28);
  for (size_t at = 1; at < nal.size(); at += limit - 2) {
    size_t end = std::min(nal.size(), at + limit - 2);
    std::vector<u8> fragment = {indicator, (u8)(nal[0] & 31)};
    if (at == 1) fragment[1] |= 0x80;
    if (end == nal.size()) fragment[1] |= 0x40;
    fragment.insert(fragment.end(), nal.begin() + (long)at, nal.begin() + (long)end);
    out.push_back(fragment);
  }
  return out;
}

// An SV stream's H.264 payload: kind 219, the sequence number big-endian,
// then the RTP payload.
inline std::vector<u8> svH264Payload(u16 sequence, const std::vector<u8>& rtpPayload) {
  std::vector<u8> p(3 + rtpPayload.size());
  p[0] = 219;
  p[1] = (u8)(sequence >> 8);
  p[2] = (u8)sequence;
  if (!rtpPayload.empty()) memcpy(p.data() + 3, rtpPayload.data(), rtpPayload.size());
  return p;
}
