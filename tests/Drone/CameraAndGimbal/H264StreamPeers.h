#pragma once
// H.264 streams made by the Debian peers (ffmpeg with libx264, and x264) from
// ffmpeg's synthetic test pattern, and the peers' own view of them: ffprobe's
// sizes and ffmpeg's decoded NV12 frames.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Foundation/Types.h"
#include "Platform/PeerTools.h"

struct TemporaryFolder {
  std::string path;
  TemporaryFolder() {
    char name[] = "/tmp/sorvane-video-XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~TemporaryFolder() {
    if (!path.empty()) runPeer("rm -rf '" + path + "'");
  }
};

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
