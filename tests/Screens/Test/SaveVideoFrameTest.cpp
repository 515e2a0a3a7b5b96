// "Save Video Frame": the NV12 to RGB formula, the file name from the local
// time, the refusals that leave nothing behind, and in the running program a
// frame of ffmpeg's test picture saved as a PNG that pngcheck accepts and
// whose pixels python3-pil reads as the formula gives them, named after the
// time in a pinned zone as `date` writes it.
#include <dirent.h>
#include <time.h>

#include <string>
#include <vector>

#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/MathsPeer.h"
#include "Platform/PlatformTestSupport.h"
#include "Screens/Test/DeveloperMenuBench.h"
#include "TestSupport.h"

namespace {

i64 millisecondsOf(int year, int month, int day, int hour, int minute, int second) {
  tm t = {};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
  t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
  return (i64)timegm(&t) * 1000 + UnixEpochMsSince1601;
}

}  // namespace

TEST(SaveVideoFrame, FormulaWithUnscaledLuma) {
  struct Case {
    u8 y, u, v;
    u8 red, green, blue;
  } cases[] = {{100, 150, 90, 48, 119, 138}, {128, 128, 128, 128, 128, 128}, {16, 128, 128, 16, 16, 16},
               {0, 0, 0, 0, 133, 0},         {255, 255, 255, 255, 123, 255}};
  for (const Case& c : cases) {
    // A 2 x 2 picture: four luma bytes, one U, V pair.
    u8 nv12[6] = {c.y, c.y, c.y, c.y, c.u, c.v};
    u8 rgb[12];
    convertNv12ToRgb(nv12, 2, 2, rgb);
    for (i32 p = 0; p < 4; p++) {
      EXPECT_EQ(rgb[3 * p], c.red) << (int)c.y;
      EXPECT_EQ(rgb[3 * p + 1], c.green) << (int)c.y;
      EXPECT_EQ(rgb[3 * p + 2], c.blue) << (int)c.y;
    }
  }
}

TEST(SaveVideoFrame, NamedByTheLocalTime) {
  EXPECT_EQ(text(videoFramePath(millisecondsOf(2025, 3, 7, 9, 5, 2) + 999)), "Video/2025_3_7_9_05_02.png");
  EXPECT_EQ(text(videoFramePath(millisecondsOf(2024, 12, 31, 23, 59, 59))), "Video/2024_12_31_23_59_59.png");
  EXPECT_EQ(text(videoFramePath(millisecondsOf(2026, 1, 1, 0, 0, 0))), "Video/2026_1_1_0_00_00.png");
}

TEST(SaveVideoFrame, RefusalsLeaveNothingQueued) {
  SaveQueue* queue = (SaveQueue*)calloc(1, sizeof(SaveQueue));
  u8 nv12[6 * 4] = {};
  TextureUploadSlot picture = {};
  picture.pixels = nv12;
  picture.format = H264Nv12Format;
  picture.width = 3;  // odd: no NV12 picture of the decoder
  picture.height = 4;
  EXPECT_FALSE(saveVideoFrame(&picture, queue, 0));
  EXPECT_NE(debugRingText().find("The video frame can't be saved: it is not a whole NV12 picture\n"),
            std::string::npos);
  // Every slot taken by a job the file thread has not finished: the queue
  // takes none, and the PNG goes back.
  picture.width = 4;
  for (u64& word : queue->occupied) word = ~0ull;
  EXPECT_FALSE(saveVideoFrame(&picture, queue, 0));
  EXPECT_NE(debugRingText().find("The video frame was not saved: the save queue is full\n"), std::string::npos);
  for (const SaveJob& job : queue->jobs) EXPECT_EQ(job.data, nullptr);
  free(queue);
}

namespace {

// Compares the saved PNG with the formula over the NV12 file, both read by
// python: numpy for the formula, PIL for the PNG. Prints "same" or the first
// differing pixel.
const char* PixelCheck = R"(
import sys
import numpy as np
from PIL import Image
nv12, png, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
raw = np.fromfile(nv12, dtype=np.uint8)
y = raw[:width * height].reshape(height, width).astype(np.float64)
chroma = raw[width * height:].reshape(height // 2, width // 2, 2).astype(np.float64) - 128
u = chroma[:, :, 0].repeat(2, axis=0).repeat(2, axis=1)
v = chroma[:, :, 1].repeat(2, axis=0).repeat(2, axis=1)
def channel(x):
    return np.clip(np.sign(x) * np.floor(np.abs(x) + 0.5), 0, 255).astype(np.uint8)
expected = np.dstack([channel(y + 1.370705 * v), channel(y - 0.698001 * v - 0.337633 * u), channel(y + 1.732446 * u)])
image = Image.open(png)
got = np.asarray(image)
if image.mode != 'RGB' or got.shape != expected.shape:
    print('mode', image.mode, got.shape)
elif (got != expected).any():
    at = np.argwhere((got != expected).any(axis=2))[0]
    print('pixel', at, got[at[0], at[1]], expected[at[0], at[1]])
else:
    print('same')
)";

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

}  // namespace

TEST(SaveVideoFrame, FfmpegTestPictureSavedAsPngInThePinnedZone) {
  const i32 width = 320, height = 240;
  std::string nv12Path = maths_peer::workFile("testsrc2.nv12");
  bool ok = true;
  maths_peer::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240 -frames:v 1 -pix_fmt nv12 -f rawvideo '" +
                      nv12Path + "'",
                  &ok);
  ASSERT_TRUE(ok);
  std::string frame = readWholeFile(nv12Path);
  ASSERT_EQ(frame.size(), (size_t)(width * height * 3 / 2));

  const char* zone = "<+0530>-5:30";
  setenv("TZ", zone, 1);
  tzset();
  MenuBench b;
  ASSERT_TRUE(b.openMenu(1280, 720)) << statusText(b.r);
  EXPECT_FALSE(b.scrollTo("Save Video Frame"));  // no decoded picture yet
  // The decoder's slot, as processH264DecoderOutput leaves it.
  b.app->h264Decoder.textureSlot =
      requestTextureUpload(frame.data(), width, height, H264Nv12Format, &b.ri->textureUploads);
  ASSERT_NE(b.app->h264Decoder.textureSlot, 0u);
  ASSERT_TRUE(b.scrollTo("Save Video Frame", 1));
  EXPECT_TRUE(b.drew("Save to png"));
  b.screenshot("TestSelectorSaveVideoFrame1280.png");
  time_t before = time(nullptr);
  std::string folder = b.appPath("Video");
  const SaveQueue& queue = b.platform->fileService.saveQueue;
  // A finished job keeps its slot only until the next file is queued (the
  // diagnostics once a second): a save that finished may show only as its file.
  auto saved = [&](bool finished) {
    for (const SaveJob& job : queue.jobs) {
      if (text(job.path).rfind("Video/", 0) != 0) continue;
      if (!finished || saveResultStatus(&job.result) >= FileStatusSuccess) return true;
      return false;
    }
    return !filesIn(folder).empty();
  };
  ASSERT_TRUE(b.tapText("Save Video Frame", [&] { return saved(false); }));
  ASSERT_TRUE(b.framesUntil([&] { return saved(true); }));
  time_t after = time(nullptr);
  for (const SaveJob& job : queue.jobs) {
    if (text(job.path).rfind("Video/", 0) == 0) {
      EXPECT_EQ(saveResultStatus(&job.result), (u32)FileStatusSuccess);
    }
  }
  std::vector<std::string> names = filesIn(folder);
  ASSERT_EQ(names.size(), 1u);
  std::string png = folder + "/" + names[0];
  // The name is the local time in the zone, as `date` writes it there.
  bool named = false;
  for (time_t t = before; t <= after; t++) {
    std::string expected = maths_peer::run(std::string("TZ='") + zone + "' date -d @" + std::to_string(t) +
                                               " '+%Y_%-m_%-d_%-H_%M_%S.png'",
                                           &ok);
    named |= expected == names[0] + "\n";
  }
  EXPECT_TRUE(named) << names[0];
  unsetenv("TZ");
  tzset();
  maths_peer::run("pngcheck -q '" + png + "'", &ok);
  EXPECT_TRUE(ok);
  std::string script = maths_peer::workFile("pixel_check.py");
  ASSERT_TRUE(maths_peer::writeText(script, PixelCheck));
  std::string verdict =
      maths_peer::run(maths_peer::python() + " '" + script + "' '" + nv12Path + "' '" + png + "' 320 240", &ok);
  EXPECT_EQ(verdict, "same\n");
  std::remove(nv12Path.c_str());
  std::remove(script.c_str());
}
