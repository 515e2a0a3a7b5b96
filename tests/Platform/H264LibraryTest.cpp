// libavcodec is opened when the first decoder is made, not linked: a library
// that is missing, is no library, or lacks a call the decoder makes gives
// the pilot one clear line instead of a decoder.
#include <gtest/gtest.h>

#include <string>

#include "OsLayer/Linux/H264Library.h"
#include "OsLayer/OsLayer.h"
#include "TestSupport.h"

namespace {

TEST(H264Library, TheInstalledOnesOpenAndOthersAreNamedInOneLine) {
  String error = emptyString();
  EXPECT_TRUE(tryH264Library(H264CodecLibraryFile, H264UtilLibraryFile, &error)) << text(error);
  EXPECT_EQ(error.length, 0);
  struct Case {
    const char* codec;
    const char* util;
    std::string line;
  };
  const Case cases[] = {
      {"libavcodec.so.0", H264UtilLibraryFile,
       "Video can't be decoded: libavcodec.so.0 could not be loaded (libavcodec.so.0: cannot open shared object file: "
       "No such file or directory)"},
      {H264CodecLibraryFile, "libavutil.so.0",
       "Video can't be decoded: libavutil.so.0 could not be loaded (libavutil.so.0: cannot open shared object file: "
       "No such file or directory)"},
      {"/etc/hostname", H264UtilLibraryFile,
       "Video can't be decoded: /etc/hostname could not be loaded (/etc/hostname: "},
      {"libm.so.6", H264UtilLibraryFile, "Video can't be decoded: libm.so.6 lacks avcodec_find_decoder"},
      {H264CodecLibraryFile, "libm.so.6", "Video can't be decoded: libm.so.6 lacks av_frame_alloc"},
  };
  for (const Case& c : cases) {
    error = emptyString();
    EXPECT_FALSE(tryH264Library(c.codec, c.util, &error)) << c.codec << " " << c.util;
    EXPECT_EQ(text(error).substr(0, c.line.size()), c.line);
  }
}

// A decoder made after such a failure still comes from the installed ones.
TEST(H264Library, TheDecoderOpensTheInstalledOnes) {
  String error = emptyString();
  EXPECT_FALSE(tryH264Library("libavcodec.so.0", H264UtilLibraryFile, &error));
  error = emptyString();
  OsH264Decoder* decoder = osCreateH264Decoder(&error);
  ASSERT_NE(decoder, nullptr) << text(error);
  osDestroyH264Decoder(decoder);
}

}  // namespace
