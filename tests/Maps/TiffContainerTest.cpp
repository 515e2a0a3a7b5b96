/*
 * Tests findGeoTiffIfd, which reads a TIFF header and walks the chain of IFDs until it finds one
 * with a GeoKey directory. Apart from a few hand-written headers, the files come from
 * smallGeoTiff(): a test changes its tags, its chain or the finished bytes, builds it and passes
 * the buffer on. The call returns false and leaves a message in the ElevationImage when it refuses
 * a file; otherwise it fills the GeoTiffIfd with the tag values. Refusals are mostly matched on
 * the full message, so new wording in the reader breaks these tables.
 */
#include "Maps/TiffContainer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Foundation/DebugOutput.h"
#include "Maps/GeoTiffReader.h"
#include "TestSupport.h"
#include "TiffBuilder.h"

using namespace tiff_builder;

namespace {

i64 countOf(const std::string& text, const std::string& what) {
  i64 n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct HeaderCase {
  const char* name;
  std::vector<u8> bytes;
  const char* error;
};

// Pads with zeros to exactly length bytes, so a case spells out only the bytes that matter and the
// length alone decides whether the header is complete.
std::vector<u8> header(std::vector<u8> start, size_t length) {
  start.resize(length, 0);
  return start;
}

}  // namespace

TEST(TiffContainer, HeaderRefusals) {
  std::vector<u8> classic = smallGeoTiff().build();
  std::vector<u8> offsetNearEnd = classic;
  // Two bytes before the end is still inside the file, but only the IFD's 2-byte entry count would
  // fit there.
  u32 nearEnd = (u32)classic.size() - 2;
  writeValue(&offsetNearEnd, 4, nearEnd, 4);
  // The table keeps only the c_str() pointer of this text, so the string must live as long as
  // cases.
  std::string nearEndText = "Offset to first IFD doesn't leave enough room for the IFD. Offset = " +
                            std::to_string(nearEnd) + ", Size = " + std::to_string(classic.size());
  const HeaderCase cases[] = {
      {"seven bytes", header({'I', 'I', 42, 0}, 7), "TIFF bytes length was too small for the file header"},
      {"no images", header({'I', 'I', 42, 0, 0, 0, 0, 0}, 8), "TIFF file didn't contain any images"},
      {"mixed start bytes", header({'I', 'M', 42, 0}, 8), "Incorrect Start Bytes 494D, should be 0x4949 or 0x4D4D"},
      {"version 44", header({'I', 'I', 44, 0}, 8), "Magic number was supposed to be 42 or 43, found 44"},
      {"big-endian version 44", header({'M', 'M', 0, 44}, 8), "Magic number was supposed to be 42 or 43, found 44"},
      {"BigTIFF offset size 4", header({'I', 'I', 43, 0, 4, 0, 0, 0}, 16),
       "Offset byte size was 4, but only 8 is supported"},
      {"BigTIFF bytes 01 00 at 6", header({'I', 'I', 43, 0, 8, 0, 1, 0}, 16),
       "Expected 0 after offset byte size, but found 0x0001"},
      // Its first-IFD offset would lie past the end: no read beyond it.
      {"BigTIFF header cut at 12 bytes", header({'I', 'I', 43, 0, 8, 0, 0, 0}, 12),
       "TIFF bytes length was too small for the file header"},
      {"first IFD at length - 2", offsetNearEnd, nearEndText.c_str()},
  };
  for (const HeaderCase& c : cases) {
    ElevationImage image = {};
    GeoTiffIfd ifd;
    EXPECT_FALSE(findGeoTiffIfd(c.bytes.data(), (i64)c.bytes.size(), &image, &ifd)) << c.name;
    EXPECT_STREQ(cString(image.error), c.error) << c.name;
  }
  ElevationImage image = {};
  GeoTiffIfd ifd;
  EXPECT_FALSE(findGeoTiffIfd(nullptr, 100, &image, &ifd));
  EXPECT_STREQ(cString(image.error), "TIFF bytes pointer was NULL");
}

struct IfdCase {
  const char* name;
  std::function<void(Builder*)> change;
  const char* error;  // empty: accepted
};

// A tag is changed by remove() and a new add, because add() only appends and would leave two
// entries with the same tag. Each case starts from a new builder, so no change carries over to the
// next.
TEST(TiffContainer, IfdChecks) {
  const IfdCase cases[] = {
      {"24 tie point values", [](Builder* b) { b->remove(33922); b->doubles(33922, std::vector<double>(24, 1.0)); },
       "More than 3 tie points is not supported. Found 4."},
      {"no-data -9999.5", [](Builder* b) { b->ascii(42113, "-9999.5"); },
       "No-data value must be an integer. Found -9999.500000"},
      {"no-data of a float file", [](Builder* b) { b->ascii(42113, "-3.4028234663852886e+38"); },
       "No-data value -340282346638528859811704183484516925440 is outside the 32-bit integer range"},
      {"8 bits without SampleFormat", [](Builder* b) { b->remove(339); b->remove(258); b->shorts(258, {8}); },
       "Unsigned Integer with 8 bits per sample isn't supported. Use Float 32 instead."},
      {"RGB without SampleFormat", [](Builder* b) { b->remove(339); b->remove(258); b->shorts(258, {8, 8, 8}); },
       "Unsigned Integer with 0 bits per sample isn't supported. Use Float 32 instead."},
      {"64-bit floats", [](Builder* b) { b->remove(339); b->shorts(339, {3}); b->remove(258); b->shorts(258, {64}); },
       "Floating Point with 64 bits per sample isn't supported. Use Float 32 instead."},
      {"SampleFormat 4", [](Builder* b) { b->remove(339); b->shorts(339, {4}); }, "Unrecognized SampleFormat 4"},
      {"no GeoKey directory", [](Builder* b) { b->remove(34735); }, "Tiff does not contain a Geo Key Directory"},
      {"next IFD past the end", [](Builder* b) { b->remove(34735); b->ifds[0].nextOverride = 0x7FFFFFFF; },
       "IFD at offset 2147483647 lies outside the file"},
      {"tie points past the end", [](Builder* b) {
         b->remove(33922);
         // Six doubles need 48 bytes, which a reader looks up through an offset. The 4 bytes given
         // here fit the value field, so build() stores them there unchanged and they become that
         // offset: 2,147,483,632, far past the end.
         Entry& e = b->add(33922, 12, 6, b->encode({0x7FFFFFF0}, 4));
         (void)e;
       }, "Values of TIFF tag 33922 lie outside the file"},
  };
  for (const IfdCase& c : cases) {
    Builder b = smallGeoTiff();
    c.change(&b);
    std::vector<u8> file = b.build();
    ElevationImage image = {};
    GeoTiffIfd ifd;
    bool ok = findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd);
    EXPECT_EQ(ok, c.error[0] == 0) << c.name;
    EXPECT_STREQ(cString(image.error), c.error) << c.name;
  }
}

TEST(TiffContainer, NoDataTexts) {
  struct Case {
    const char* text;
    i32 value;
  } cases[] = {{"-9999", -9999}, {"nan", 0}, {"  32767", 32767}, {"-2147483648", INT32_MIN}, {"0", 0}};
  // The texts also cover both places for values: "0" and its terminator take 2 bytes and stay in
  // the 4-byte field, while "-9999" takes 6 and is stored at an offset.
  for (const Case& c : cases) {
    Builder b = smallGeoTiff(true);
    b.ascii(42113, c.text);
    std::vector<u8> file = b.build();
    ElevationImage image = {};
    GeoTiffIfd ifd;
    ASSERT_TRUE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd)) << c.text << cString(image.error);
    EXPECT_EQ(ifd.noDataValue, c.value) << c.text;
  }
  Builder b = smallGeoTiff();
  std::vector<u8> file = b.build();
  ElevationImage image = {};
  GeoTiffIfd ifd;
  ASSERT_TRUE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
  EXPECT_EQ(ifd.noDataValue, -32768);
}

// An entry that ends exactly at the end of the file has no room after it.
TEST(TiffContainer, EntryEndingAtFileEnd) {
  // build() writes blobs and larger values before the IFD, so this file ends with the last 12-byte
  // entry and then the 4-byte next-IFD offset.
  Builder b = smallGeoTiff();
  std::vector<u8> file = b.build();
  // Drop the next-IFD field: the last entry now ends the file.
  file.resize(file.size() - 4);
  ElevationImage image = {};
  GeoTiffIfd ifd;
  EXPECT_FALSE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
  EXPECT_STREQ(cString(image.error), "Insufficient space for next IFD Entry");
  // One byte more and the entry fits, but the next-IFD field does not.
  file.push_back(0);
  EXPECT_FALSE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
  EXPECT_NE(std::string(cString(image.error)).find("lies outside the file"), std::string::npos) << cString(image.error);
}

// A tie point is six doubles and a partial one does not count: 5 values are accepted with no tie
// point, 6 give one and 18 give three.
TEST(TiffContainer, TiePointCounts) {
  struct Case {
    u64 values;
    i32 points;
  } cases[] = {{5, 0}, {6, 1}, {18, 3}};
  for (const Case& c : cases) {
    Builder b = smallGeoTiff();
    b.remove(33922);
    std::vector<double> v(c.values, 0.0);
    // Each value is its own index, so a wrong stride or field shows in the number. The third point
    // starts at 2 x 6 = 12: raster 12 and 13, model 15 and 16.
    for (size_t i = 0; i < v.size(); ++i) v[i] = (double)i;
    b.doubles(33922, v);
    std::vector<u8> file = b.build();
    ElevationImage image = {};
    GeoTiffIfd ifd;
    ASSERT_TRUE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
    EXPECT_EQ(ifd.tiePointCount, c.points);
    if (c.points == 3) {
      EXPECT_EQ(ifd.tiePoints[2].rasterI, 12);
      EXPECT_EQ(ifd.tiePoints[2].rasterJ, 13);
      EXPECT_EQ(ifd.tiePoints[2].modelX, 15);
      EXPECT_EQ(ifd.tiePoints[2].modelY, 16);
    }
  }
}

// The walk takes the first IFD with a GeoKey directory; one whose samples
// are refused stops it even when a later IFD would do.
TEST(TiffContainer, IfdChain) {
  Builder b = smallGeoTiff();
  // The copy keeps the GeoKey directory that is then removed from IFD 0. The strip offset is held
  // as a blob index until build(), so both IFDs point at the same strip.
  b.ifds.push_back(b.ifds[0]);
  b.remove(34735, 0);
  std::vector<u8> file = b.build();
  ElevationImage image = {};
  GeoTiffIfd ifd;
  ASSERT_TRUE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd)) << cString(image.error);
  EXPECT_EQ(image.error.length, 0);
  // Zero marks the end of the chain, so the result came from the second IFD; the first one's next
  // offset is not zero.
  EXPECT_EQ(ifd.nextIfdOffset, 0u);
  EXPECT_EQ(ifd.width, 4u);

  // A second IFD without width and height keeps the first one's.
  Builder kept = smallGeoTiff();
  kept.ifds.push_back(kept.ifds[0]);
  kept.remove(34735, 0);
  kept.remove(256, 1);
  kept.remove(257, 1);
  file = kept.build();
  ASSERT_TRUE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
  EXPECT_EQ(ifd.width, 4u);
  EXPECT_EQ(ifd.height, 3u);

  Builder bad = smallGeoTiff();
  bad.ifds.push_back(bad.ifds[0]);
  bad.remove(34735, 0);
  bad.remove(339, 0);
  bad.shorts(339, {4}, 0);
  file = bad.build();
  EXPECT_FALSE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
  EXPECT_STREQ(cString(image.error), "Unrecognized SampleFormat 4");
}

// A chain that comes back to an IFD it has read, or runs on past 1,024
// IFDs, ends without a GeoKey directory instead of walking for ever.
TEST(TiffContainer, EndlessChains) {
  Builder loop = smallGeoTiff();
  loop.remove(34735);
  loop.ifds.push_back(loop.ifds[0]);
  // The first build only serves to learn where the first IFD lands. An override changes the
  // contents of a fixed-size field and moves nothing, so the offset still holds in the second
  // build.
  std::vector<u8> first = loop.build();
  // Point the second IFD's next field back at the first.
  u64 firstIfd = readValue(first, 4, 4);
  loop.ifds[1].nextOverride = (i64)firstIfd;
  std::vector<u8> file = loop.build();
  ElevationImage image = {};
  GeoTiffIfd ifd;
  EXPECT_FALSE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
  EXPECT_STREQ(cString(image.error), "Tiff does not contain a Geo Key Directory");

  Builder many = smallGeoTiff();
  many.remove(34735);
  // Every copy is written at an offset of its own, so unlike in the loop above no IFD comes up
  // twice; 1,100 of them take the chain past the limit of 1,024.
  many.ifds = std::vector<Ifd>(1100, many.ifds[0]);
  file = many.build();
  EXPECT_FALSE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
  EXPECT_STREQ(cString(image.error), "Tiff does not contain a Geo Key Directory");
}

TEST(TiffContainer, ScalarsAndUnknownTags) {
  Builder b = smallGeoTiff(true);
  b.remove(278);
  // All 32 bits are set, so the value must be widened as unsigned: a sign extension would give -1.
  b.longs(278, {4294967295u});
  b.ascii(305, "GDAL");
  std::vector<u8> file = b.build();
  // The debug ring may already hold this line from earlier output, so the test compares counts
  // taken before and after the call.
  i64 before = countOf(debugRingText(), "Unrecognized Tiff Tag 305\n");
  ElevationImage image = {};
  GeoTiffIfd ifd;
  ASSERT_TRUE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd));
  EXPECT_EQ(ifd.rowsPerStrip, 4294967295);
  EXPECT_EQ(ifd.compression, 1u);
  EXPECT_EQ(ifd.colorFormat, (u32)ElevationTexelI16);
  EXPECT_EQ(ifd.bytesPerSample, 2u);
  EXPECT_EQ(ifd.bigEndian, 1);
  EXPECT_EQ(countOf(debugRingText(), "Unrecognized Tiff Tag 305\n"), before + 1);
}

// Every texel encoding in both byte orders and both container kinds.
TEST(TiffContainer, SampleLayouts) {
  struct Case {
    u16 format, bits;
    u32 colorFormat, bytes;
  } cases[] = {{1, 16, ElevationTexelU16, 2}, {2, 16, ElevationTexelI16, 2}, {3, 32, ElevationTexelF32, 4}};
  for (const Case& c : cases) {
    // Bit 0 of variant picks big-endian and bit 1 BigTIFF, so variant 2 is a little-endian BigTIFF
    // and 3 a big-endian one.
    for (int variant = 0; variant < 4; ++variant) {
      Builder b = smallGeoTiff(variant & 1, variant & 2);
      b.remove(339);
      b.shorts(339, {c.format});
      b.remove(258);
      b.shorts(258, {c.bits});
      std::vector<u8> file = b.build();
      ElevationImage image = {};
      GeoTiffIfd ifd;
      ASSERT_TRUE(findGeoTiffIfd(file.data(), (i64)file.size(), &image, &ifd)) << cString(image.error);
      EXPECT_EQ(ifd.colorFormat, c.colorFormat);
      EXPECT_EQ(ifd.bytesPerSample, c.bytes);
      EXPECT_EQ(ifd.bigTiff, (variant & 2) ? 1 : 0);
      // The scale and tie point doubles lie outside their entries in every variant: 24 and 48
      // bytes exceed even BigTIFF's 8-byte field.
      EXPECT_EQ(ifd.pixelScaleX, 0.5);
      EXPECT_EQ(ifd.tiePoints[0].modelX, -120);
    }
  }
}
