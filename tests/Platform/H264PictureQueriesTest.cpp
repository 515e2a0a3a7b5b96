// The window thread takes pictures every frame, with or without a video
// stream: a take asks libavcodec only when something went in since it last
// had nothing to give.
#include <gtest/gtest.h>

#include "Foundation/String.h"
#include "OsLayer/OsLayer.h"

namespace {

struct Taker {
  OsH264Decoder* decoder = nullptr;
  String error;
  u8 picture[64 * 64 * 3 / 2];
  Taker() { decoder = osCreateH264Decoder(&error); }
  ~Taker() { osDestroyH264Decoder(decoder); }
  OsH264PictureResult take() {
    u32 width = 0, height = 0;
    return osTakeH264Picture(decoder, picture, sizeof picture, &width, &height, &error);
  }
};

TEST(H264PictureQueries, AskTheLibraryOnlyAfterSomethingWentIn) {
  Taker t;
  ASSERT_NE(t.decoder, nullptr) << cString(t.error);
  for (i32 frame = 0; frame < 100; frame += 1) EXPECT_EQ(t.take(), OsH264NoPicture);
  EXPECT_EQ(osH264PictureQueries(t.decoder), 0u);

  // A unit that makes no picture (an access unit delimiter): one ask, then
  // none again.
  const u8 delimiter[] = {0, 0, 0, 1, 0x09, 0xF0};
  osFeedH264Unit(t.decoder, delimiter, sizeof delimiter, &t.error);
  for (i32 frame = 0; frame < 100; frame += 1) EXPECT_EQ(t.take(), OsH264NoPicture);
  EXPECT_EQ(osH264PictureQueries(t.decoder), 1u);

  // The end of a stream asks for held pictures again.
  osEndH264Stream(t.decoder);
  for (i32 frame = 0; frame < 100; frame += 1) EXPECT_EQ(t.take(), OsH264NoPicture);
  EXPECT_EQ(osH264PictureQueries(t.decoder), 2u);
}

}  // namespace
