// Image loading through a file service held in memory (requests finish when
// the test says so), the drawing of images into a batch, and upload slots.
#include <algorithm>
#include <memory>

#include "Foundation/Deflate.h"
#include "Foundation/JpegReader.h"
#include "Foundation/PngReader.h"
#include "Platform/EmbeddedAssets.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/StateBlock.h"
#include "RendererTestSupport.h"
#include "SourceCommon/Renderer/ImagePack.h"

namespace {

// One read as the loader sees it. Status 0 is pending and 2 is done; the failures used here are 5
// for a full request table, 9 for a missing file and 11 for a file larger than maxBytes.
struct MemoryRequest {
  u32 status = 0;
  std::string resource;
  u8* buffer = nullptr;
  u64 maxBytes = 0;
  u64 size = 0;
  bool released = false;
};

struct MemoryAssets {
  std::map<std::string, std::vector<u8>> files;  // by resource name
  // Each request is allocated on its own because its raw address is handed out as the handle, and
  // that address must survive growth of the vector.
  std::vector<std::unique_ptr<MemoryRequest>> requests;
  // When false, requests stay at status 0 until finishAll, which lets a test look at the loader
  // while it waits.
  bool finishAtOnce = true;

  // Keys in files must have this form: the directory is dropped and the name converted, so a path
  // ending in logo.png is looked up as LOGO.PNG.
  static std::string resourceOf(String path) { return cString(toResourceName(getBaseName(path))); }
  void finish(MemoryRequest* request) {
    auto found = files.find(request->resource);
    if (found == files.end()) {
      request->status = 9;
      return;
    }
    request->size = found->second.size();
    // The destination holds only maxBytes, so this test has to come before the copy. An oversized
    // file copies nothing but still reports its real size.
    if (request->size > request->maxBytes) {
      request->status = 11;
      return;
    }
    memcpy(request->buffer, found->second.data(), request->size);
    request->status = 2;
  }
  void finishAll() {
    for (auto& request : requests) {
      // Requests that already succeeded or failed keep their status, so finishAll can be called
      // once per round of reads.
      if (request->status == 0) finish(request.get());
    }
  }
  std::vector<std::string> requested() const {
    std::vector<std::string> names;
    for (auto& request : requests) names.push_back(request->resource);
    return names;
  }
};

// An empty file counts as not found, just like a name that is absent from the map.
u64 memoryAssetSize(void* context, String path, u32* found) {
  MemoryAssets* assets = (MemoryAssets*)context;
  auto file = assets->files.find(MemoryAssets::resourceOf(path));
  *found = file != assets->files.end() && !file->second.empty();
  return *found ? file->second.size() : 0;
}
// A handle comes back even for a missing file; that failure shows only as status 9 when the
// request is viewed. With finishAtOnce set, the bytes are in the buffer before this returns.
void* memoryRequestInto(void* context, String path, u8* buffer, u64 maxBytes) {
  MemoryAssets* assets = (MemoryAssets*)context;
  assets->requests.push_back(std::make_unique<MemoryRequest>());
  MemoryRequest* request = assets->requests.back().get();
  request->resource = MemoryAssets::resourceOf(path);
  request->buffer = buffer;
  request->maxBytes = maxBytes;
  if (assets->finishAtOnce) assets->finish(request);
  return request;
}
RendererFileView memoryView(void*, void* request) {
  MemoryRequest* r = (MemoryRequest*)request;
  // Catches a loader that looks at a request after giving it back.
  EXPECT_FALSE(r->released);
  return RendererFileView{r->status, r->buffer, r->size, 0};
}
// Only a mark is set. The record stays in the list so that tests can still check the order of
// reads and whether each was released.
void memoryRelease(void*, void* request) { ((MemoryRequest*)request)->released = true; }

// Encodes twice: the first pass goes to a counting writer and gives the exact file size, the
// second writes into a buffer of that size. Both calls need the same arguments or the size would
// not match.
std::vector<u8> encodePng(const std::vector<u8>& pixels, i32 width, u32 height, u32 channels) {
  String error;
  ByteWriter counter = makeCountingWriter();
  writePng(&error, pixels.data(), width, height, 1, channels, (i32)channels, &counter);
  std::vector<u8> file((size_t)counter.position);
  ByteWriter writer = makeByteWriter(file.data(), counter.position);
  writePng(&error, pixels.data(), width, height, 1, channels, (i32)channels, &writer);
  EXPECT_EQ(error.length, 0) << cString(error);
  return file;
}

std::vector<u8> patternPixels(i32 width, i32 height, u32 channels, u32 seed) {
  std::vector<u8> pixels((size_t)width * height * channels);
  // Repeatable bytes that differ by seed: with seed 1, byte 0 is 13 and byte 1 is 20. The last
  // term changes every 97 bytes, so shifted or swapped rows are unlikely to compare equal.
  for (size_t i = 0; i < pixels.size(); i += 1) pixels[i] = (u8)((i * 7 + seed * 13 + (i / 97) * (i % 5)) & 255);
  return pixels;
}

// Drives the loader one check at a time against MemoryAssets. Some tests call TearDown and SetUp
// by hand to get a fresh renderer; assets belongs to the fixture and keeps its files across that.
struct ImageLoading : ::testing::Test {
  MemoryAssets assets;
  RendererAndApplication* r = nullptr;
  std::vector<u8> scratch = std::vector<u8>(PlatformScratchSize);

  void SetUp() override {
    // Zeroed memory also means no image pack and no startJob callback, so a test gets packed
    // images or a worker only by setting them.
    r = (RendererAndApplication*)calloc(1, sizeof(RendererAndApplication));
    r->services.context = &assets;
    r->services.findAssetSize = memoryAssetSize;
    r->services.requestFileInto = memoryRequestInto;
    r->services.viewFileRequest = memoryView;
    r->services.releaseFileRequest = memoryRelease;
    r->services.imageDecodeScratch = scratch.data();
    r->services.imageDecodeScratchSize = scratch.size();
    initImageAssets(r->rendererInterface.imageAssets);
  }
  void TearDown() override {
    // A test may end with a read unfinished or a file not yet decoded, and the loader then still
    // owns its page buffer. It has to be freed before the renderer that holds the pointer.
    for (ImageAssetLoader& loader : r->imageAssetLoaders) {
      if (loader.data) freePages(loader.data);
    }
    free(r);
  }
  ImageAsset& asset(i32 i) { return r->rendererInterface.imageAssets[i]; }
  // One "Check Image Assets" stage with a fresh status text, as the frame
  // runs it; returns that text.
  std::string check() {
    r->rendererInterface.statusWriter = makeByteWriter(r->rendererStatusText, RendererStatusWriterCapacity);
    checkImageAssets(r);
    return statusText(r);
  }
  void add(const char* resource, const std::vector<u8>& bytes) { assets.files[resource] = bytes; }
};

TEST_F(ImageLoading, TableNamesAndFirstWindow) {
  EXPECT_STREQ(imageAssetNames[0], "font_sdf.png.part_1");
  EXPECT_STREQ(imageAssetNames[97], "red_arrow_head_96_4_circles.png");
  EXPECT_STREQ(imageAssetNames[142], "alaska_elevation_portal.jpg");
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    EXPECT_EQ(asset(i).name, imageAssetNames[i]);
    EXPECT_EQ(asset(i).loadState, 0);
    EXPECT_EQ(asset(i).pixels, nullptr);
  }
  // Nothing embedded: the first five fail with "File not found" and only then
  // is the failure of each listed, the rest not yet started.
  std::string text = check();
  EXPECT_EQ(r->nextImageAsset, 5u);
  EXPECT_EQ(text,
            "Image asset font_sdf.png.part_1 failed to load with code: 9\n"
            "Image asset logo.png failed to load with code: 9\n"
            "Image asset name.png failed to load with code: 9\n"
            "Image asset compass.png failed to load with code: 9\n"
            "Image asset battery_0.png failed to load with code: 9\n");
  EXPECT_EQ(asset(5).loadState, 0);
  // The size lookup already reports these files as missing, so the loader fails them without
  // asking for a read.
  EXPECT_TRUE(assets.requests.empty());
}

TEST_F(ImageLoading, SplitAtlasIsReadPartByPartIntoOneBufferAndDecodedAsGrey) {
  // A stand-in atlas: 2048 x 2048 grey, cut after its first 900,000 bytes.
  std::vector<u8> grey((size_t)2048 * 2048);
  u32 state = 12345;
  for (size_t i = 0; i < grey.size(); i += 1) {
    state = state * 1103515245u + 12345u;
    // Three rows in eight are noise, 1,572,864 bytes in all, which hardly compress; the other five
    // repeat one value along the row. That puts the encoded file in the size range the two
    // assertions below need.
    grey[i] = (i / 2048) % 8 < 3 ? (u8)(state >> 24) : (u8)(i / 2048);
  }
  std::vector<u8> file = encodePng(grey, 2048, 2048, 1);
  ASSERT_GT(file.size(), 900000u);
  // The second part must be non-empty and fit one request: 900,000 bytes plus at most 1,000,000.
  ASSERT_LT(file.size(), 1900000u);
  add("FONT_SDF.PNG.PART_0", std::vector<u8>(file.begin(), file.begin() + 900000));
  add("FONT_SDF.PNG.PART_1", std::vector<u8>(file.begin() + 900000, file.end()));
  assets.finishAtOnce = false;

  check();
  ASSERT_EQ(assets.requests.size(), 1u);
  EXPECT_EQ(assets.requests[0]->resource, "FONT_SDF.PNG.PART_0");
  // The first request is capped at the part limit of 1,000,000 bytes, not at the 900,000 that the
  // part really holds.
  EXPECT_EQ(assets.requests[0]->maxBytes, 1000000u);
  EXPECT_EQ(asset(0).loadState, 1);
  // The sizes of both parts are added up before the first read, so one buffer can hold the joined
  // file.
  EXPECT_EQ(r->imageAssetLoaders[0].totalSize, file.size());
  EXPECT_STREQ(cString(r->imageAssetLoaders[0].path), "AppAurex\\Assets/font_sdf.png");
  check();  // still waiting
  EXPECT_EQ(assets.requests.size(), 1u);
  assets.finishAll();
  check();
  ASSERT_EQ(assets.requests.size(), 2u);
  EXPECT_TRUE(assets.requests[0]->released);
  EXPECT_EQ(assets.requests[1]->resource, "FONT_SDF.PNG.PART_1");
  EXPECT_EQ(assets.requests[1]->maxBytes, file.size() - 900000);  // never past the joined buffer
  // The second part goes right behind the bytes actually read, not behind the 1,000,000 that were
  // allowed. Otherwise the joined PNG would have a hole in it.
  EXPECT_EQ(assets.requests[1]->buffer, r->imageAssetLoaders[0].data + 900000);
  assets.finishAll();
  check();
  ASSERT_EQ(asset(0).loadState, 2) << cString(asset(0).error);
  EXPECT_EQ(asset(0).error.length, 0) << cString(asset(0).error);
  EXPECT_EQ(asset(0).width, 2048u);
  EXPECT_EQ(asset(0).height, 2048u);
  EXPECT_EQ(asset(0).channels, 1u);
  EXPECT_EQ(asset(0).rowStride, 2048u);
  EXPECT_EQ(asset(0).pixels, r->imageMemoryBuffer);
  // imageMemoryUsed counts units of 8 bytes; 2048 x 2048 grey bytes make 4,194,304.
  EXPECT_EQ(8 * r->imageMemoryUsed, 4194304);
  EXPECT_EQ(memcmp(asset(0).pixels, grey.data(), grey.size()), 0);
  EXPECT_EQ(r->imageAssetLoaders[0].data, nullptr);  // the file is let go once decoded
}

TEST_F(ImageLoading, ThreePartsInOrderAndAMissingMiddlePartFailsBeforeAnyRead) {
  std::vector<u8> pixels = patternPixels(30, 20, 4, 1);
  std::vector<u8> file = encodePng(pixels, 30, 20, 4);
  // The division rounds down, so the last part takes the remaining bytes.
  size_t third = file.size() / 3;
  add("THREE.PNG.PART_0", std::vector<u8>(file.begin(), file.begin() + third));
  add("THREE.PNG.PART_1", std::vector<u8>(file.begin() + third, file.begin() + 2 * third));
  add("THREE.PNG.PART_2", std::vector<u8>(file.begin() + 2 * third, file.end()));
  add("GAP.PNG.PART_0", file);
  add("GAP.PNG.PART_2", file);
  // The number in the name is that of the last part, so part_2 means that parts 0, 1 and 2 are
  // joined.
  asset(1).name = "three.png.part_2";
  asset(2).name = "gap.png.part_ 2";  // a space before the number is accepted
  add("FONT_SDF.PNG.PART_0", file);   // the atlas misses its second part
  // Each part needs a check of its own to be requested and a later one to be picked up, so the
  // loop runs until asset 1 settles, at most six times.
  for (i32 i = 0; i < 6 && asset(1).loadState < 2; i += 1) check();
  // Neither GAP.PNG nor the atlas appears here, although part 0 of each exists: all parts are
  // sized before the first read is requested.
  EXPECT_EQ(assets.requested(), (std::vector<std::string>{"THREE.PNG.PART_0", "THREE.PNG.PART_1", "THREE.PNG.PART_2"}));
  ASSERT_EQ(asset(1).loadState, 2);
  EXPECT_EQ(asset(1).width, 30u);
  EXPECT_EQ(asset(1).channels, 4u);
  EXPECT_EQ(memcmp(asset(1).pixels, pixels.data(), pixels.size()), 0);
  EXPECT_EQ(asset(2).loadState, 9);
  EXPECT_EQ(asset(0).loadState, 9);
}

TEST_F(ImageLoading, FailureLinesForMissingCorruptAndUnknownFilesAndWindowsOfFive) {
  std::vector<u8> good = encodePng(patternPixels(8, 6, 3, 2), 8, 6, 3);
  std::vector<u8> corrupt = good;
  // The PNG signature takes 8 bytes, the IHDR chunk 25 and the IDAT length and type 8, so offset
  // 41 is the first byte of the zlib stream. The chunk layout before it stays valid.
  corrupt[41] = 0xFF;  // the zlib header inside IDAT
  // Twenty bytes end inside IHDR, just after the width.
  std::vector<u8> truncated(good.begin(), good.begin() + 20);
  add("LOGO.PNG", corrupt);
  add("NAME.PNG", truncated);
  add("COMPASS.PNG", good);
  // The bytes are a valid PNG, so only the extension can make this one fail.
  add("PHOTO.BMP", good);
  add("CAMERA.PNG", good);
  asset(4).name = "photo.bmp";
  assets.finishAtOnce = false;

  // Asset 0 has no file, yet nothing is listed: failure lines wait until the whole window of five
  // has settled.
  EXPECT_EQ(check(), "");
  EXPECT_EQ(asset(1).loadState, 1);
  EXPECT_EQ(asset(5).loadState, 0);  // outside the first window
  assets.finishAll();
  std::string text = check();
  EXPECT_EQ(r->nextImageAsset, 5u);
  ASSERT_NE(asset(1).error.length, 0);
  ASSERT_NE(asset(2).error.length, 0);
  std::string expected = "Image asset font_sdf.png.part_1 failed to load with code: 9\n";
  expected += "Image asset logo.png failed to parse with error: " + std::string(cString(asset(1).error)) + "\n";
  expected += "Image asset name.png failed to parse with error: " + std::string(cString(asset(2).error)) + "\n";
  expected += "Image asset photo.bmp failed to parse with error: Did not recognize the file extension of "
              "AppAurex\\Assets/photo.bmp\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(asset(3).loadState, 2);
  EXPECT_EQ(asset(3).error.length, 0);
  EXPECT_EQ(asset(3).width, 8u);
  EXPECT_EQ(asset(3).rowStride, 24u);  // rows of 8 RGB pixels need no padding
  EXPECT_EQ(asset(1).pixels, nullptr);
  // The next window starts on the next frame; failures stay listed.
  text = check();
  EXPECT_EQ(asset(5).loadState, 9);
  EXPECT_EQ(asset(9).loadState, 1);
  // The earlier failures are left out of this text because asset 9 is still pending; they come
  // back below once its window is done.
  EXPECT_EQ(text, "");
  assets.finishAll();
  text = check();
  EXPECT_EQ(asset(9).loadState, 2);
  EXPECT_EQ(r->nextImageAsset, 10u);
  // rfind with position 0 tests for a prefix, so the lines of the first window must come first and
  // unchanged.
  EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
  EXPECT_NE(text.find("Image asset battery_1.png failed to load with code: 9\n"), std::string::npos);
  // A decoded asset is never read or decoded again.
  size_t before = assets.requests.size();
  i64 used = r->imageMemoryUsed;
  check();
  EXPECT_EQ(asset(3).loadState, 2);
  EXPECT_EQ(r->imageMemoryUsed, used);
  EXPECT_GE(assets.requests.size(), before);
}

TEST_F(ImageLoading, RowsAreAlignedToFourAndAFullArenaFailsOnlyTheImageThatDoesNotFit) {
  add("LOGO.PNG", encodePng(patternPixels(5, 3, 3, 3), 5, 3, 3));
  add("NAME.PNG", encodePng(patternPixels(200, 200, 4, 4), 200, 200, 4));
  add("COMPASS.PNG", encodePng(patternPixels(4, 4, 4, 5), 4, 4, 4));
  // Leaves about 1,000 bytes in the arena. The counter is in units of 8 bytes, hence the division.
  r->imageMemoryUsed = (ImageMemorySize - 1000) / 8;
  for (i32 i = 0; i < 3; i += 1) check();
  EXPECT_EQ(asset(1).rowStride, 16u);  // 15 bytes padded to 16
  EXPECT_EQ(asset(1).error.length, 0);
  EXPECT_NE(asset(2).error.length, 0);  // 160,000 bytes do not fit in what is left
  EXPECT_EQ(asset(2).pixels, nullptr);
  EXPECT_EQ(asset(3).error.length, 0) << cString(asset(3).error);
  EXPECT_EQ(asset(3).width, 4u);
  // Three rows of 16 bytes are 48 bytes, or 6 units, and four rows of 16 are 64 bytes, or 8 units.
  // The image that failed between them took nothing from the arena.
  EXPECT_EQ(r->imageMemoryUsed, (ImageMemorySize - 1000) / 8 + 6 + 8);
}

TEST_F(ImageLoading, FullRequestTableFailsTheAssetWithItsCode) {
  add("LOGO.PNG", encodePng(patternPixels(4, 4, 4, 6), 4, 4, 4));
  // The usual request is made first and its status then overwritten, so the loader gets a valid
  // handle that reports failure.
  r->services.requestFileInto = [](void* context, String path, u8* buffer, u64 maxBytes) -> void* {
    void* request = memoryRequestInto(context, path, buffer, maxBytes);
    ((MemoryRequest*)request)->status = 5;  // the table's shared failure record
    return request;
  };
  check();
  check();
  EXPECT_EQ(asset(1).loadState, 5);
  // The file buffer must be given up on failure too, not only after a decode.
  EXPECT_EQ(r->imageAssetLoaders[1].data, nullptr);
  // Searched for rather than compared whole, because the other assets without files fail in the
  // same text.
  EXPECT_NE(check().find("Image asset logo.png failed to load with code: 5\n"), std::string::npos);
}

// ---- Images packed at build time -------------------------------------------------

// A pack as the build tool lays one out: the images one after another at
// multiples of 8 bytes, deflated in one stream.
struct TestPack {
  ImagePack pack = {};
  std::vector<u8> pixels;    // as inflated
  std::vector<u8> deflated;  // what the pack points at
  // Rows are padded to 4 bytes and each image to 8. A 3 x 3 image with one channel has a stride of
  // 4 and 12 bytes of pixels, so the next image starts 16 bytes further on.
  void add(i32 index, u32 width, u32 height, u32 channels, u8 seed) {
    u32 stride = (width * channels + 3) & ~3u;
    u64 offset = pixels.size();
    pixels.resize(offset + (((u64)stride * height + 7) & ~(u64)7), 0);
    // The padding at the end of each row gets the pattern too, so tests can compare whole strides.
    // Only the tail up to the multiple of 8 stays zero.
    for (u64 k = 0; k < (u64)stride * height; k += 1) pixels[offset + k] = (u8)(seed + k * 3);
    pack.images[index] = PackedImage{width, height, stride, channels, offset};
  }
  // Call after the last add, since the stream and both sizes are taken from pixels as they are
  // now.
  void seal() {
    // Room for data that does not compress; the buffer is cut to the written length afterwards.
    deflated.assign(pixels.size() + pixels.size() / 2 + 1024, 0);
    ByteWriter w = makeByteWriter(deflated.data(), (i64)deflated.size());
    BitWriter bits = makeBitWriter(&w);
    writeDeflateBlock(pixels.data(), (i64)pixels.size(), 1, &bits);
    deflated.resize((size_t)w.position);
    // Points into this object's own vector. Moving the TestPack keeps the pointer valid, but a
    // copy would still point at the bytes of its source.
    pack.deflated = deflated.data();
    pack.deflatedSize = deflated.size();
    pack.inflatedSize = pixels.size();
  }
};

// Every image but name.png (2) and ak_spot5.png (140) packed, with one to
// four channels.
TestPack packAllButTwo() {
  TestPack t;
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    // Skipped entries stay zeroed, and a width of 0 marks an image as not packed. Image 7, for
    // example, becomes 5 x 3 with 4 channels.
    if (i != 2 && i != 140) t.add(i, 3 + (u32)i % 5, 2 + (u32)i % 3, 1 + (u32)i % 4, (u8)i);
  }
  t.seal();
  return t;
}

TEST_F(ImageLoading, PackedImagesAreTakenAtOnceAndTheLoaderReadsOnlyWhatThePackLacks) {
  TestPack t = packAllButTwo();
  r->services.imagePack = &t.pack;
  std::vector<u8> namePixels = patternPixels(6, 5, 3, 7);
  add("NAME.PNG", encodePng(namePixels, 6, 5, 3));

  // Inflated in the first check (no worker to hand it to), the packed images
  // are loaded at once; the window's unpacked one is read and decoded behind
  // them in the arena.
  EXPECT_EQ(check(), "");
  // The read finished at once, but its result is picked up only by the next check.
  EXPECT_EQ(asset(2).loadState, 1);
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    const PackedImage& p = t.pack.images[i];
    if (p.width == 0) continue;
    ASSERT_EQ(asset(i).loadState, 2) << i;
    EXPECT_EQ(asset(i).width, p.width) << i;
    EXPECT_EQ(asset(i).height, p.height) << i;
    EXPECT_EQ(asset(i).rowStride, p.stride) << i;
    EXPECT_EQ(asset(i).channels, p.channels) << i;
    EXPECT_EQ(asset(i).error.length, 0) << i;
    // Pixels are used where they were inflated: the pack starts at the front of the arena, so an
    // image's address is the arena plus its offset.
    ASSERT_EQ(asset(i).pixels, r->imageMemoryBuffer + p.offset) << i;
    EXPECT_EQ(memcmp(asset(i).pixels, t.pixels.data() + p.offset, (size_t)p.stride * p.height), 0) << i;
  }
  EXPECT_EQ(r->imagePackState, (u32)ImagePackTaken);
  EXPECT_EQ(check(), "");
  ASSERT_EQ(asset(2).loadState, 2);
  // The arena was advanced by the whole pack, so the first decoded file lands directly behind it.
  EXPECT_EQ(asset(2).pixels, r->imageMemoryBuffer + t.pixels.size());
  for (u32 row = 0; row < 5; row += 1) {
    // The decoded rows are 20 bytes apart and the source rows 18, so they are compared one by one
    // without the padding.
    EXPECT_EQ(memcmp(asset(2).pixels + row * 20, namePixels.data() + row * 18, 18), 0) << row;
  }
  // Five rows of 20 bytes are 100, rounded up to 104 to keep the arena on multiples of 8.
  EXPECT_EQ(8 * r->imageMemoryUsed, (i64)t.pixels.size() + 104);  // rows of 18 bytes padded to 20
  EXPECT_EQ(r->nextImageAsset, 5u);
  EXPECT_EQ(assets.requested(), std::vector<std::string>{"NAME.PNG"});

  // The windows whose images all came from the pack pass in one check; the
  // missing one fails as a file would.
  std::string text = check();
  // The index moves in whole windows of five, so it does not have to stop exactly at
  // ImageAssetCount.
  EXPECT_EQ(r->nextImageAsset, 145u);
  EXPECT_EQ(asset(140).loadState, 9);
  EXPECT_EQ(text, "Image asset ak_spot5.png failed to load with code: 9\n");
  EXPECT_EQ(assets.requested(), std::vector<std::string>{"NAME.PNG"});
}

TEST_F(ImageLoading, APackThatDoesNotInflateWholeLeavesEveryImageToTheLoader) {
  std::vector<u8> logo = patternPixels(5, 4, 4, 9);
  add("LOGO.PNG", encodePng(logo, 5, 4, 4));
  struct Case {
    const char* what;
    // Damages one property of a sealed pack. A function pointer is enough because the lambdas
    // capture nothing.
    void (*spoil)(TestPack*);
  };
  const Case cases[] = {
      {"not deflate data",
       [](TestPack* t) {
         // In deflate the low bits of 0xFF announce a final block of the reserved type 3, so
         // decoding fails at the first block.
         t->deflated.assign(64, 0xFF);
         t->pack.deflatedSize = 64;
       }},
      {"shorter than it says", [](TestPack* t) { t->pack.inflatedSize += 8; }},
      {"longer than it says", [](TestPack* t) { t->pack.inflatedSize -= 8; }},
      {"cut short", [](TestPack* t) { t->pack.deflatedSize /= 2; }},
      {"larger than the arena", [](TestPack* t) { t->pack.inflatedSize = ImageMemorySize + 8; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case needs a zeroed renderer, because the pack state and arena use of the case before
    // would carry over. The files added above stay in assets, so only the request list is cleared.
    TearDown();
    SetUp();
    assets.requests.clear();
    TestPack t = packAllButTwo();
    c.spoil(&t);
    // Set again after spoiling, which may have replaced the storage of the vector.
    t.pack.deflated = t.deflated.data();
    r->services.imagePack = &t.pack;
    for (i32 i = 0; i < 3; i += 1) check();
    EXPECT_EQ(r->imagePackState, (u32)ImagePackUnusable);
    // Nothing of the pack is kept: the first image read lands at the front.
    ASSERT_EQ(asset(1).loadState, 2);
    // Inflating may have written into the arena before it failed, so the space reserved for the
    // pack has to be handed back in full.
    EXPECT_EQ(asset(1).pixels, r->imageMemoryBuffer);
    EXPECT_EQ(memcmp(asset(1).pixels, logo.data(), logo.size()), 0);
    EXPECT_EQ(asset(3).loadState, 9);  // packed, but read from its file, which the test does not have
  }
}

// Holds a job without running it. The test calls the function itself, which fixes the moment at
// which the worker finishes.
struct QueuedJob {
  void (*function)(void*) = nullptr;
  void* argument = nullptr;
  i32 accept = 1;
};
// queueJob ignores its context argument and finds its record here, so a test must point this at a
// live QueuedJob before anything can start a job.
QueuedJob* queuedJob;
// Returns 0 to refuse, leaving the record untouched, and 1 once the job is stored.
i32 queueJob(void*, void (*function)(void*), void* argument) {
  QueuedJob* job = queuedJob;
  if (!job->accept) return 0;
  job->function = function;
  job->argument = argument;
  return 1;
}

TEST_F(ImageLoading, AWorkerInflatesThePackWhileTheLoaderWaits) {
  TestPack t = packAllButTwo();
  add("NAME.PNG", encodePng(patternPixels(6, 5, 3, 7), 6, 5, 3));
  QueuedJob job;
  queuedJob = &job;
  r->services.imagePack = &t.pack;
  r->services.startJob = queueJob;

  check();
  ASSERT_NE(job.function, nullptr);
  EXPECT_EQ(r->imagePackState, (u32)ImagePackInflating);
  // The front of the arena is the pack's while the worker fills it; nothing
  // is read or decoded meanwhile.
  EXPECT_EQ(8 * r->imageMemoryUsed, (i64)t.pixels.size());
  EXPECT_EQ(asset(1).loadState, 0);
  EXPECT_TRUE(assets.requests.empty());
  check();
  EXPECT_EQ(asset(1).loadState, 0);
  // Asset 0 could have failed by now, as it is packed and has no file. That the window has not
  // moved shows that the loader is held back as a whole.
  EXPECT_EQ(r->nextImageAsset, 0u);

  // The worker's part ends with the state Inflated. Asset entries are filled in by the next check,
  // so they change only on the thread that runs it.
  job.function(job.argument);
  EXPECT_EQ(r->imagePackState, (u32)ImagePackInflated);
  // The first of these checks takes the pack and requests name.png, the second decodes it.
  check();
  check();
  EXPECT_EQ(asset(1).loadState, 2);
  // Only the first row is compared here.
  EXPECT_EQ(memcmp(asset(1).pixels, t.pixels.data() + t.pack.images[1].offset, t.pack.images[1].stride), 0);
  EXPECT_EQ(asset(2).loadState, 2);  // read from its file once the pack was in
  EXPECT_EQ(r->nextImageAsset, 5u);

  // A worker that cannot take the job leaves the inflating to the check.
  TearDown();
  SetUp();
  // queuedJob still points at this record, so it is emptied in place before the second half uses
  // it.
  job = QueuedJob{};
  job.accept = 0;
  r->services.imagePack = &t.pack;
  r->services.startJob = queueJob;
  check();
  EXPECT_EQ(job.function, nullptr);
  // Refused by the worker, the pack is inflated and taken within this single check.
  EXPECT_EQ(r->imagePackState, (u32)ImagePackTaken);
  EXPECT_EQ(asset(1).loadState, 2);
}

// An inflating started before the renderer's own start, which clears the
// assets, is taken whole by the first frame's check, with no second job.
TEST_F(ImageLoading, AnInflatingStartedBeforeTheRendererIsTakenWithNoSecondJob) {
  TestPack t = packAllButTwo();
  QueuedJob job;
  queuedJob = &job;
  r->services.imagePack = &t.pack;
  r->services.startJob = queueJob;
  startImagePackInflating(r);
  ASSERT_NE(job.function, nullptr);
  EXPECT_EQ(r->imagePackState, (u32)ImagePackInflating);
  // A second record shows whether another job is queued; the function stored in the first would
  // hide that.
  QueuedJob again;
  queuedJob = &again;
  startImagePackInflating(r);
  EXPECT_EQ(again.function, nullptr);

  job.function(job.argument);
  EXPECT_EQ(r->imagePackState, (u32)ImagePackInflated);
  // Resets the asset entries only. The pack state and arena use are kept elsewhere in the
  // renderer, so the finished inflating is not lost.
  initImageAssets(r->rendererInterface.imageAssets);
  check();
  EXPECT_EQ(again.function, nullptr);
  EXPECT_EQ(r->imagePackState, (u32)ImagePackTaken);
  EXPECT_EQ(8 * r->imageMemoryUsed, (i64)t.pixels.size());
  ASSERT_EQ(asset(1).loadState, 2);
  EXPECT_EQ(memcmp(asset(1).pixels, t.pixels.data() + t.pack.images[1].offset, t.pack.images[1].stride), 0);
}

// The pack the build made holds every image of the table exactly as the
// loader decodes it from the embedded file.
TEST_F(ImageLoading, TheBuiltPackHoldsWhatTheLoaderDecodesFromEachFile) {
  // The loader over the embedded files, as the file thread would serve them.
  r->services.findAssetSize = [](void*, String path, u32* found) -> u64 {
    // Sizes come from the embedded resources themselves, while the bytes are served from the
    // copies added to assets below.
    AssetInfo info = findAssetResource(path);
    *found = info.found;
    return info.size;
  };
  for (const char* part : {"FONT_SDF.PNG.PART_0", "FONT_SDF.PNG.PART_1"}) {
    const EmbeddedAsset* embedded = findEmbeddedAsset(makeString(part));
    ASSERT_NE(embedded, nullptr) << part;
  }
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    std::string name = cString(toResourceName(makeString(imageAssetNames[i])));
    // The table lists the atlas by its last part. The loop therefore adds part 0 for it, and part
    // 1 is added after the loop.
    if (i == 0) name = "FONT_SDF.PNG.PART_0";
    const EmbeddedAsset* embedded = findEmbeddedAsset(makeString(name.c_str()));
    ASSERT_NE(embedded, nullptr) << name;
    add(name.c_str(), std::vector<u8>(embedded->data, embedded->data + embedded->size));
  }
  const EmbeddedAsset* second = findEmbeddedAsset(makeString("FONT_SDF.PNG.PART_1"));
  add("FONT_SDF.PNG.PART_1", std::vector<u8>(second->data, second->data + second->size));
  // The limit of 1000 makes a stuck loader fail the assertion below instead of hanging the test.
  for (i32 frame = 0; frame < 1000 && r->nextImageAsset < (u32)ImageAssetCount; frame += 1) check();
  ASSERT_GE(r->nextImageAsset, (u32)ImageAssetCount);

  // This renderer has no file callbacks and no worker, so everything it shows after one check must
  // have come from the pack.
  RendererAndApplication* packed = (RendererAndApplication*)calloc(1, sizeof(RendererAndApplication));
  packed->services.imagePack = &builtImagePack;
  initImageAssets(packed->rendererInterface.imageAssets);
  checkImageAssets(packed);
  EXPECT_EQ(packed->imagePackState, (u32)ImagePackTaken);
  EXPECT_EQ(packed->imageMemoryUsed, r->imageMemoryUsed);  // the same images, in the loader's order
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    const ImageAsset& a = asset(i);
    const ImageAsset& b = packed->rendererInterface.imageAssets[i];
    ASSERT_EQ(a.loadState, 2) << a.name;
    ASSERT_EQ(a.error.length, 0) << a.name;
    EXPECT_EQ(builtImagePack.images[i].width, a.width) << a.name << " is not packed";
    EXPECT_EQ(b.loadState, 2) << a.name;
    EXPECT_EQ(b.width, a.width) << a.name;
    EXPECT_EQ(b.height, a.height) << a.name;
    EXPECT_EQ(b.rowStride, a.rowStride) << a.name;
    EXPECT_EQ(b.channels, a.channels) << a.name;
    ASSERT_NE(b.pixels, nullptr) << a.name;
    // Whole strides are compared, so the row padding in the pack must match the loader's as well.
    EXPECT_EQ(memcmp(a.pixels, b.pixels, (size_t)a.rowStride * a.height), 0) << a.name;
  }
  free(packed);
}

// ---- Drawing into a batch -------------------------------------------------------

struct ImageDrawing : ::testing::Test {
  RendererInterface* ri = nullptr;
  void SetUp() override {
    ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
    ri->halfWindowWidth = 100;
    ri->halfWindowHeight = 100;
    ri->windowRect = DrawRect{0, 200, 0, 200};
    initImageAssets(ri->imageAssets);
    ri->imageAssets[5].width = 20;
    ri->imageAssets[5].height = 10;
    ri->imageAssets[5].channels = 4;
  }
  void TearDown() override { free(ri); }
  // Vertex v (0..2) of the n-th triangle drawn, back in window pixels.
  DrawPoint vertex(i32 n, i32 v) {
    // The batch fills its array from the end, so triangle 0 is in the last three vertices.
    // Positions are stored from -1 to 1 around the window centre: an x of -0.8 gives back pixel
    // 20.
    const Textured2dVertex& t = ri->uiTextured2d.vertices[(Textured2dTriangleCapacity - 1 - n) * 3 + v];
    return DrawPoint{t.x * 100 + 100, t.y * 100 + 100};
  }
  DrawPoint texCoord(i32 n, i32 v) {
    const Textured2dVertex& t = ri->uiTextured2d.vertices[(Textured2dTriangleCapacity - 1 - n) * 3 + v];
    return DrawPoint{t.u, t.v};
  }
};

// The tolerance covers rounding on the way to normalized coordinates and back.
void expectPoint(DrawPoint p, f32 x, f32 y, const char* what) {
  EXPECT_NEAR(p.x, x, 1e-3) << what;
  EXPECT_NEAR(p.y, y, 1e-3) << what;
}
void expectArea(DrawRect r, DrawRect want) {
  EXPECT_FLOAT_EQ(r.left, want.left);
  EXPECT_FLOAT_EQ(r.right, want.right);
  EXPECT_FLOAT_EQ(r.bottom, want.bottom);
  EXPECT_FLOAT_EQ(r.top, want.top);
}

TEST_F(ImageDrawing, WideImageInASquareWithAnchorTopLeftSitsAtTheTopFullWidth) {
  DrawRect square{20, 120, 40, 140};
  DrawRect drawn = drawImageInRect(&square, &ri->windowRect, 0.5f, AnchorTopLeft, 0, 5, &ri->uiTextured2d, ri);
  // At twice as wide as high, the image fills the 100 pixel width and is 50 high. Anchored to the
  // top at 140, it reaches down to 90.
  expectArea(drawn, DrawRect{20, 120, 90, 140});
  ASSERT_EQ(ri->uiTextured2d.triangleCount, 2);
  EXPECT_EQ(ri->uiTextured2d.keys[Textured2dTriangleCapacity - 1], 10);  // asset 5, even key
  expectPoint(vertex(0, 0), 20, 140, "top-left");
  expectPoint(vertex(0, 1), 20, 90, "bottom-left");
  expectPoint(vertex(0, 2), 120, 90, "bottom-right");
  expectPoint(texCoord(0, 0), 0, 0, "first row at the top");
  expectPoint(texCoord(0, 2), 1, 1, "last row at the bottom");
  const Textured2dVertex& v = ri->uiTextured2d.vertices[(Textured2dTriangleCapacity - 1) * 3];
  EXPECT_EQ(v.imageWidth, 20);
  EXPECT_EQ(v.format, 4);
  EXPECT_FLOAT_EQ(v.z, 0.5f);
}

TEST_F(ImageDrawing, CropUnknownSourceAndUndecodedImages) {
  DrawRect square{20, 120, 40, 140};
  DrawRect crop{0, 70, 0, 200};
  // Centred, the image covers 20 to 120 across and 65 to 115 up; the crop then moves its right
  // edge to 70.
  expectArea(drawImageInRect(&square, &crop, 0.5f, AnchorCentre, 0, 5, &ri->uiTextured2d, ri),
             DrawRect{20, 70, 65, 115});
  // The crop cuts the quad itself.
  EXPECT_LE(vertex(0, 2).x, 70.001f);
  i32 triangles = ri->uiTextured2d.triangleCount;
  DrawRect away{150, 200, 0, 200};
  expectArea(drawImageInRect(&square, &away, 0.5f, AnchorCentre, 0, 5, &ri->uiTextured2d, ri), DrawRect{});
  // Asset 6 still has a width of 0, as it does before decoding, so nothing is drawn.
  expectArea(drawImageInRect(&square, &ri->windowRect, 0.5f, AnchorCentre, 0, 6, &ri->uiTextured2d, ri), DrawRect{});
  expectArea(drawImageInRect(&square, &ri->windowRect, 0.5f, AnchorCentre, 0, 143, &ri->uiTextured2d, ri), DrawRect{});
  // Source 1 means upload slots, and no upload has been requested in this table.
  expectArea(drawImageInRect(&square, &ri->windowRect, 0.5f, AnchorCentre, 1, 3, &ri->uiTextured2d, ri), DrawRect{});
  ri->imageAssets[6].width = 4;
  ri->imageAssets[6].height = 4;
  // A size alone is not enough: an asset that carries an error is not drawn.
  ri->imageAssets[6].error = makeString("broken");
  expectArea(drawImageInRect(&square, &ri->windowRect, 0.5f, AnchorCentre, 0, 6, &ri->uiTextured2d, ri), DrawRect{});
  EXPECT_EQ(ri->uiTextured2d.triangleCount, triangles);
  // Another source draws nothing and answers the largest square by anchor.
  DrawRect wide{0, 100, 0, 40};
  // The largest square in 100 x 40 has sides of 40, and the right anchor puts it at 60 to 100.
  expectArea(drawImageInRect(&wide, &ri->windowRect, 0.5f, AnchorRightCentre, 2, 5, &ri->uiTextured2d, ri),
             DrawRect{60, 100, 0, 40});
  EXPECT_EQ(ri->uiTextured2d.triangleCount, triangles);
  // By value: the rectangle is its own crop.
  expectArea(drawImageInRectByValue(DrawRect{0, 40, 0, 40}, 0.5f, AnchorBottomCentre, 0, 5, &ri->uiTextured2d, ri),
             DrawRect{0, 40, 0, 20});
}

TEST_F(ImageDrawing, UploadSlotsDrawWithTheirFormatAndOddKeys) {
  static u8 frame[8 * 6 * 3 / 2];
  u32 handle = requestTextureUpload(frame, 8, 6, 12, &ri->textureUploads);
  DrawRect rect{0, 80, 0, 60};
  // 8 x 6 and 80 x 60 have the same proportions, so the image fills the rectangle exactly.
  expectArea(drawImageInRect(&rect, &ri->windowRect, 0.3f, AnchorCentre, 1, (i32)handle, &ri->uiTextured2d, ri), rect);
  // Asset keys are even and upload keys odd, so the two sources cannot collide: handle 1 gives key
  // 3, while asset 1 would give key 2.
  EXPECT_EQ(ri->uiTextured2d.keys[Textured2dTriangleCapacity - 1], handle * 2 + 1);
  EXPECT_EQ(ri->uiTextured2d.vertices[(Textured2dTriangleCapacity - 1) * 3].format, 12);
}

TEST_F(ImageDrawing, AnchoredQuarterTurnAboutTheCentre) {
  // 20 x 10 drawn 20 wide at (100, 100), anchor 8, turned by (cos 0, sin 1).
  drawImageAnchored(DrawPoint{100, 100}, 0.4f, AnchorCentre, DrawPoint64{0, 1}, 20, ri->windowRect, 0, 5,
                    &ri->uiTextured2d, ri);
  // A quarter turn maps an offset (x, y) from the centre to (-y, x). The top-left corner at (-10,
  // 5) goes to (-5, -10), which is (95, 90) in the window.
  ASSERT_EQ(ri->uiTextured2d.triangleCount, 2);
  // The image's top edge now faces left: counter-clockwise.
  expectPoint(vertex(0, 0), 95, 90, "top-left corner");
  expectPoint(vertex(0, 1), 105, 90, "bottom-left corner");
  expectPoint(vertex(0, 2), 105, 110, "bottom-right corner");
  expectPoint(vertex(1, 2), 95, 110, "top-right corner");
  expectPoint(texCoord(0, 0), 0, 0, "texture of the top-left");
  // Anchors place the box's lower-left corner around the point.
  const struct {
    Anchor anchor;
    f32 left, bottom;
  } cases[] = {{AnchorLeftCentre, 100, 95},   {AnchorTopLeft, 100, 90},     {AnchorTopCentre, 90, 90},
               {AnchorTopRight, 80, 90},      {AnchorRightCentre, 80, 95},  {AnchorBottomRight, 80, 100},
               {AnchorBottomCentre, 90, 100}, {AnchorBottomLeft, 100, 100}, {AnchorCentre, 90, 95}};
  for (const auto& c : cases) {
    // Empties the batch so that vertex(0, 1) reads the image drawn in this round.
    ri->uiTextured2d.triangleCount = 0;
    drawImageAnchored(DrawPoint{100, 100}, 0.4f, c.anchor, DrawPoint64{1, 0}, 20, ri->windowRect, 0, 5,
                      &ri->uiTextured2d, ri);
    // With no turn the box is 20 x 10. A top-right anchor at (100, 100) puts its lower-left corner
    // at (80, 90).
    expectPoint(vertex(0, 1), c.left, c.bottom, "lower-left by anchor");
  }
  ri->uiTextured2d.triangleCount = 0;
  drawImageAnchored(DrawPoint{100, 100}, 0.4f, AnchorCentre, DrawPoint64{1, 0}, 20, ri->windowRect, 3, 5,
                    &ri->uiTextured2d, ri);
  // Source 3 is unknown and draws nothing, as source 2 does in drawImageInRect.
  EXPECT_EQ(ri->uiTextured2d.triangleCount, 0);
}

// ---- Upload slots on a real context ---------------------------------------------

TEST(ImageUploads, AFreedSlotIsTheNextOneHandedOut) {
  GlWindow window;
  ASSERT_TRUE(window.open(64, 64)) << SDL_GetError();
  TestFileService service;
  RendererAndApplication* r = newRenderer(&service);
  TextureUploadTable* table = &r->rendererInterface.textureUploads;
  static const u8 pixel[4] = {1, 2, 3, 4};
  // Handles count from 1, so handle i is slot i - 1 and 0 is left to mean that all 512 slots are
  // taken.
  for (u32 i = 1; i <= 512; i += 1) ASSERT_EQ(requestTextureUpload(pixel, 1, 1, 4, table), i);
  EXPECT_EQ(requestTextureUpload(pixel, 1, 1, 4, table), 0u);
  runFrame(r, &window);
  // The request alone only fills in the slot; its texture exists once a frame has run.
  EXPECT_NE(table->slots[199].texture, 0u);
  // Releasing is only a flag. The next frame deletes the texture and makes the slot available.
  table->slots[199].releaseFlag = 1;
  table->slots[300].releaseFlag = 1;
  EXPECT_EQ(requestTextureUpload(pixel, 1, 1, 4, table), 0u);  // not freed until the renderer has seen it
  runFrame(r, &window);
  EXPECT_EQ(table->slots[199].texture, 0u);
  // The lower of the two freed slots is handed out first: slot 199 as handle 200, then slot 300 as
  // handle 301.
  EXPECT_EQ(requestTextureUpload(pixel, 1, 1, 4, table), 200u);
  EXPECT_EQ(requestTextureUpload(pixel, 1, 1, 4, table), 301u);
  EXPECT_EQ(requestTextureUpload(pixel, 1, 1, 4, table), 0u);
  free(r);
}

}  // namespace
