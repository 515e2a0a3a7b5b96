/*
 * Tests checkDownloadedTile, which decides whether a downloaded body may be saved as a map tile
 * and in which form. It works in a decode area lent by the caller and returns either an error text
 * or the bytes to save: the body itself, or a newly allocated PNG when a JPEG arrives for a png
 * basemap. In these calls saveAs 0 stands for png and 1 for jpeg. The test images are made by
 * writePng and the cjpeg tool, and pngcheck judges a converted result, so both tools must be
 * installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Foundation/JpegReader.h"
#include "Foundation/PngReader.h"
#include "Foundation/PngWriter.h"
#include "Maps/TileBody.h"
#include "OsLayer/PageAllocation.h"
#include "TemporaryFolder.h"
#include "TestSupport.h"

// A 64 x 48 gradient, as PNG (our writer) and as JPEG (libjpeg-turbo's cjpeg).
struct TileImages {
  std::vector<u8> png, jpeg;
  // Declared before folder, whose initializer reads scratch.path; members are initialized in the
  // order of their declaration.
  TemporaryFolder scratch{"tile"};
  std::string folder = scratch.path;
  TileImages() {
    std::vector<u8> rgb(64 * 48 * 3);
    for (size_t i = 0; i < rgb.size(); i += 1) rgb[i] = (u8)(i * 7 % 251);
    std::string ppm = "P6\n64 48\n255\n" + std::string(rgb.begin(), rgb.end());
    FILE* f = fopen((folder + "/t.ppm").c_str(), "wb");
    fwrite(ppm.data(), 1, ppm.size(), f);
    fclose(f);
    // If cjpeg fails, jpeg stays empty and the tests that need it stop at their first assertion.
    if (std::system(("cjpeg -quality 90 -outfile '" + folder + "/t.jpg' '" + folder + "/t.ppm'").c_str()) == 0) {
      jpeg = readFile(folder + "/t.jpg");
    }
    png.resize(100000);
    ByteWriter w = makeByteWriter(png.data(), (i64)png.size());
    String error;
    writePng(&error, rgb.data(), 64, 48, 1, 3, 3, &w);
    png.resize((size_t)w.position);
  }
};

// One area, allocated at the first call and kept until the process ends, serves each check in
// turn.
static u8* decodeArea() {
  static u8* area = (u8*)malloc(TileDecodeAreaSize);
  return area;
}

TEST(TileLoad, BodiesAreCheckedAndMatchedToTheBasemapFormat) {
  TileImages images;
  ASSERT_FALSE(images.jpeg.empty());
  std::vector<u8> html = {'<', 'h', 't', 'm', 'l', '>'};
  // 40 bytes hold the 8-byte signature, the 25-byte IHDR chunk and 7 bytes of the next chunk:
  // enough to be taken for a PNG, too little to decode.
  std::vector<u8> damaged(images.png.begin(), images.png.begin() + 40);
  std::vector<u8> one = {0x89};
  struct Case {
    const std::vector<u8>* body;
    u32 saveAs;
    const char* error;  // empty: saved
    const char* mime;
  };
  const Case cases[] = {
      {&images.png, 0, "", "image/png"},
      {&images.jpeg, 1, "", "image/jpeg"},
      {&images.png, 1, "Converting from png to jpeg isn't supported", nullptr},
      {&html, 0, "Failed to parse download: Unrecognized start bytes: 3C68", nullptr},
      {&one, 0, "Failed to parse download: Unrecognized start bytes: 89", nullptr},
      {&damaged, 0, "Failed to parse download: ", nullptr},
  };
  for (const Case& c : cases) {
    TileBodyCheck check = checkDownloadedTile(c.body->data(), (i64)c.body->size(), c.saveAs, decodeArea());
    if (c.mime) {
      EXPECT_EQ(text(check.error), "");
      EXPECT_STREQ(check.mimeType, c.mime);
      // Without a conversion the result points at the body, which must therefore outlive it.
      EXPECT_EQ(check.bytes, c.body->data());
      EXPECT_EQ(check.size, c.body->size());
    } else {
      EXPECT_EQ(text(check.error).substr(0, strlen(c.error)), c.error);
      EXPECT_EQ(check.converted, nullptr);
    }
  }
  TileBodyCheck empty = checkDownloadedTile(nullptr, 0, 0, decodeArea());
  EXPECT_EQ(text(empty.error), "Failed to parse download: Unrecognized start bytes: ");
}

TEST(TileLoad, JpegForAPngBasemapBecomesAPngOfItsPixels) {
  TileImages images;
  ASSERT_FALSE(images.jpeg.empty());
  TileBodyCheck check = checkDownloadedTile(images.jpeg.data(), (i64)images.jpeg.size(), 0, decodeArea());
  ASSERT_EQ(text(check.error), "");
  ASSERT_NE(check.converted, nullptr);
  EXPECT_STREQ(check.mimeType, "image/png");
  std::string path = images.folder + "/converted.png";
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(check.bytes, 1, check.size, f);
  fclose(f);
  EXPECT_EQ(std::system(("pngcheck -q '" + path + "' >/dev/null").c_str()), 0);
  std::vector<u8> fromJpeg(64 * 48 * 3), fromPng(64 * 48 * 3);
  std::vector<u8> scratch(100000);
  ImageDecodeResult a, b;
  parseJpeg(&a, images.jpeg.data(), (i64)images.jpeg.size(), fromJpeg.data(), (i64)fromJpeg.size(), 3, 1);
  // PNG is lossless, so decoding the converted tile must give exactly the bytes the JPEG decodes
  // to, 64 x 48 x 3 = 9,216 of them.
  parsePng(&b, check.bytes, check.size, fromPng.data(), (i64)fromPng.size(), 3, 1, scratch.data(), scratch.size());
  ASSERT_EQ(text(b.error), "");
  EXPECT_EQ(b.width, 64u);
  EXPECT_EQ(b.height, 48u);
  EXPECT_EQ(fromJpeg, fromPng);
  // The converted pages belong to the caller, who frees them after the last use of check.bytes.
  freePages(check.converted);
}

// A tile is saved only if the loader can read it back: the loader decodes
// with rows aligned to 4 bytes into its PNG capacity. A JPEG for a png
// basemap whose pixels exceed it, and a PNG that fits only with rows aligned
// to 1 byte, are refused instead of being saved, found corrupt at each load,
// deleted and downloaded again.
TEST(TileLoad, ImagesTheLoaderCannotHoldAreNotSaved) {
  TemporaryFolder scratch{"tile"};
  const i32 wideWidth = 1000, wideHeight = 300;
  // 1000 x 300 x 3 = 900,000 bytes of pixels, more than the 787,968 that are refused further down.
  std::vector<u8> rgb((size_t)wideWidth * wideHeight * 3);
  for (size_t i = 0; i < rgb.size(); i += 1) rgb[i] = (u8)(i * 13 % 241);
  std::string ppm = "P6\n" + std::to_string(wideWidth) + " " + std::to_string(wideHeight) + "\n255\n" +
                    std::string(rgb.begin(), rgb.end());
  std::string folder = scratch.path;
  FILE* f = fopen((folder + "/w.ppm").c_str(), "wb");
  fwrite(ppm.data(), 1, ppm.size(), f);
  fclose(f);
  ASSERT_EQ(std::system(("cjpeg -quality 80 -outfile '" + folder + "/w.jpg' '" + folder + "/w.ppm'").c_str()), 0);
  std::vector<u8> jpeg = readFile(folder + "/w.jpg");

  // For a jpeg basemap the same body passes, so the refusal below comes from the PNG limit and not
  // from the JPEG itself.
  TileBodyCheck asJpeg = checkDownloadedTile(jpeg.data(), (i64)jpeg.size(), 1, decodeArea());
  EXPECT_EQ(text(asJpeg.error), "");
  TileBodyCheck asPng = checkDownloadedTile(jpeg.data(), (i64)jpeg.size(), 0, decodeArea());
  EXPECT_EQ(text(asPng.error).substr(0, 35), "Failed to parse download: 1000x300 ");
  EXPECT_EQ(asPng.converted, nullptr);

  // 511 x 513 RGB: 786,429 bytes with rows aligned to 1, 787,968 aligned to 4.
  std::vector<u8> narrow((size_t)511 * 513 * 3, 90);
  std::vector<u8> png(2000000);
  ByteWriter w = makeByteWriter(png.data(), (i64)png.size());
  String error;
  // A row takes 511 x 3 = 1,533 bytes, padded to 1,536; over 513 rows the padding adds 1,539
  // bytes, enough to exceed the capacity.
  writePng(&error, narrow.data(), 511, 513, 1, 3, 3, &w);
  png.resize((size_t)w.position);
  TileBodyCheck tight = checkDownloadedTile(png.data(), (i64)png.size(), 0, decodeArea());
  EXPECT_EQ(text(tight.error).substr(0, 30), "Failed to parse download: 511x");
}
