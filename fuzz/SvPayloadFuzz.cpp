// Payloads of the SV video stream in random order: status texts, URLs and
// H.264 pieces. The texts stay in their Strings, the URL record in its 257
// bytes, every unit handed on lies in the copy made for it, and the
// counters never run backwards. The decoder itself is the system's: here its
// entry points take the units and give no pictures.
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "Cameras/H264Decoder.h"
#include "Cameras/SvVideoStream.h"
#include "OsLayer/OsIdle.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"

static i64 fedBytes = 0;
OsH264Decoder* osCreateH264Decoder(String*) { return (OsH264Decoder*)&fedBytes; }
void osDestroyH264Decoder(OsH264Decoder*) {}
OsH264FeedResult osFeedH264Unit(OsH264Decoder*, const u8* unit, i64 length, String*) {
  if (length < 4 || memcmp(unit, "\0\0\0\1", 4) != 0) abort();
  for (i64 i = 0; i < length; ++i) fedBytes += unit[i];  // every byte readable
  return OsH264Accepted;
}
OsH264PictureResult osTakeH264Picture(OsH264Decoder*, u8*, i64, u32*, u32*, String*) { return OsH264NoPicture; }
void osEndH264Stream(OsH264Decoder*) {}
u32 requestTextureUpload(const void*, u32, u32, u32, TextureUploadTable*) { return 0; }
// The units are decoded on the fuzzer's thread, as they are handed over.
OsBell h264DecoderBell, windowThreadBell;
bool systemIsRunning() { return false; }

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > 200000) return 0;
  static std::unique_ptr<SvVideoStream> sv = std::make_unique<SvVideoStream>();
  static std::unique_ptr<H264StreamState> stream = std::make_unique<H264StreamState>();
  static std::unique_ptr<Preferences> preferences = std::make_unique<Preferences>();
  static std::unique_ptr<H264Decoder> decoder = std::make_unique<H264Decoder>();
  if (!gH264Decoder) createH264Decoder(decoder.get());
  *sv = SvVideoStream{};
  *stream = H264StreamState{};
  // Records of u16 length and a payload, each in a buffer of its own size.
  size_t at = 0;
  i64 now = 1;
  while (at + 2 <= size) {
    size_t length = (size_t)(data[at] << 8 | data[at + 1]) % 6001;
    at += 2;
    if (length > size - at) length = size - at;
    std::unique_ptr<u8[]> payload(new u8[length ? length : 1]);
    memcpy(payload.get(), data + at, length);
    at += length;
    i64 packets = sv->statistics.packets;
    handleSvVideoPayload(sv.get(), payload.get(), (i64)length, stream.get(), nullptr, nullptr, preferences.get(), 1,
                         nullptr, nullptr, now);
    now += 1000;
    if (sv->statistics.packets < packets || sv->statistics.lost < 0) abort();
    if (sv->urlRecordLength < 0 || sv->urlRecordLength > SvUrlRecordCapacity) abort();
  }
  return 0;
}
