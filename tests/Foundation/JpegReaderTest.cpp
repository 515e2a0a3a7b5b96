/*
 * Tests the JPEG reader from two sides. For ordinary files a generated picture goes through cjpeg,
 * the result is decoded both by parseJpeg and by djpeg, and the two are compared by
 * signal-to-noise ratio or pixel by pixel. For broken or unusual files the bytes are assembled
 * from a small description of tables and scan data, and the exact error text is checked. The
 * helpers share one working directory and find each other's files by name, so makeJpeg has to run
 * before djpeg is called with the same name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/JpegReader.h"
#include "TestSupport.h"

namespace {

// Tests share this directory, so a name used twice overwrites the earlier file. The -p option lets
// the call succeed when the directory already exists.
std::string workDir() {
  std::string dir = std::string(SORVANE_BINARY_DIR) + "/jpeg-test";
  std::system(("mkdir -p '" + dir + "'").c_str());
  return dir;
}

// Channels are interleaved and rows have no padding, so a sample is at (y * width + x) * channels
// + c. Decoder output may pad its rows and needs its stride instead.
struct Image {
  int width = 0, height = 0, channels = 0;
  std::vector<u8> pixels;  // tightly packed
};

// A test picture with smooth areas, edges and a little noise, so that every
// frequency band carries something.
Image makePicture(int width, int height, int channels) {
  Image im{width, height, channels, std::vector<u8>((size_t)width * height * channels)};
  u32 seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The u32 product wraps modulo 2^32, so the noise is the same on every run. The high bits
      // modulo 9, less 4, give -4 to 4.
      seed = seed * 1103515245 + 12345;
      int noise = (int)((seed >> 16) % 9) - 4;
      double fx = (double)x / width, fy = (double)y / height;
      int r = (int)(255 * fx) + noise;
      int g = (int)(127 + 100 * std::sin(fx * 9 + fy * 4)) + noise;
      // A checkerboard of 9 by 7 pixels, whose edges drift against the 8x8 blocks and so fall at
      // different places inside them.
      int b = ((x / 9 + y / 7) % 2) ? 200 : 40;
      int v[3] = {r, g, b};
      for (int c = 0; c < channels; ++c) {
        int value = channels == 1 ? (r + g + b) / 3 : v[c];
        // Noise can push red below 0 at the left or above 255 at the right; without the clamp the
        // cast to u8 would wrap it to the opposite extreme.
        im.pixels[((size_t)y * width + x) * channels + c] = (u8)(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
  }
  return im;
}

void writePnm(const std::string& path, const Image& im) {
  std::ofstream f(path, std::ios::binary);
  f << (im.channels == 1 ? "P5\n" : "P6\n") << im.width << " " << im.height << "\n255\n";
  f.write((const char*)im.pixels.data(), (std::streamsize)im.pixels.size());
}

Image readPnm(const std::string& path) {
  std::vector<u8> bytes = readFile(path);
  Image im;
  std::string header((const char*)bytes.data(), bytes.size() < 64 ? bytes.size() : 64);
  std::istringstream in(header);
  std::string magic;
  int maxValue = 0;
  in >> magic >> im.width >> im.height >> maxValue;
  im.channels = magic == "P5" ? 1 : 3;
  // The stream stops right after the maximum value, and exactly one whitespace byte separates it
  // from the samples. Skipping more would be wrong, because the first sample can itself have the
  // value of a space or newline.
  size_t offset = (size_t)in.tellg() + 1;
  im.pixels.assign(bytes.begin() + (long)offset, bytes.end());
  return im;
}

int run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// Makes a JPEG of the test picture with cjpeg and the options given.
std::vector<u8> makeJpeg(const std::string& name, const Image& im, const std::string& options) {
  std::string dir = workDir();
  std::string pnm = dir + "/" + name + (im.channels == 1 ? ".pgm" : ".ppm");
  std::string jpg = dir + "/" + name + ".jpg";
  writePnm(pnm, im);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
  // function that returns one. After a failure the read below still runs.
  EXPECT_EQ(run("cjpeg " + options + " -outfile '" + jpg + "' '" + pnm + "'"), 0) << options;
  return readFile(jpg);
}

// libjpeg-turbo's own decode, in floating point and with chroma repeated
// rather than interpolated, as the reader does.
Image djpeg(const std::string& name, const std::string& options) {
  std::string dir = workDir();
  std::string out = dir + "/" + name + "-djpeg.pnm";
  // Reads the .jpg that makeJpeg left under this name. The options go to djpeg, for example
  // -grayscale to get luma alone.
  EXPECT_EQ(run("djpeg -dct float -nosmooth -pnm " + options + " -outfile '" + out + "' '" + dir + "/" + name +
                ".jpg'"),
            0);
  return readPnm(out);
}

// On success result.pixels points into the pixels vector. Moving a Decoded keeps that pointer good
// because the vector's heap block moves along; a copy would still point into the original.
struct Decoded {
  ImageDecodeResult result;
  std::vector<u8> pixels;
};

Decoded decode(const std::vector<u8>& file, u32 channels, u8 alignment = 1, i64 capacity = -1) {
  Decoded d;
  // A negative capacity means the roomy default of 1,120,000 bytes. The 0xAB filling shows later
  // which bytes the reader left alone.
  d.pixels.assign(capacity >= 0 ? (size_t)capacity : (size_t)(4 * 70000 * 4), 0xAB);
  parseJpeg(&d.result, file.data(), (i64)file.size(), d.pixels.data(), (i64)d.pixels.size(), channels, alignment);
  return d;
}

double psnr(const Decoded& d, const Image& reference, int channel, int referenceChannel) {
  double sum = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      double a = d.pixels[(size_t)y * d.result.stride + (size_t)x * d.result.channels + channel];
      // Decoded rows are addressed by the reader's stride and reference rows by their packed
      // width. The two channel numbers are separate so that, say, channel 0 of a wider output can
      // be held against a grey reference.
      double b = reference.pixels[((size_t)y * reference.width + x) * reference.channels + referenceChannel];
      sum += (a - b) * (a - b);
    }
  }
  double mse = sum / ((double)reference.width * reference.height);
  // Identical pictures have a mean squared error of 0, which would divide by zero, so they score
  // 99. The threshold of 45 used by the tests allows a mean squared error of 65025 / 10^4.5, about
  // 2.06, or roughly 1.4 levels per sample.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// --- Hand-made files ---------------------------------------------------------

void segment(std::vector<u8>* out, u8 marker, const std::vector<u8>& payload) {
  out->push_back(0xFF);
  out->push_back(marker);
  // The length is big-endian and counts its own two bytes but not the marker. The 65-byte
  // quantization payload in build() gets 67, written 0x00 0x43.
  size_t length = payload.size() + 2;
  out->push_back((u8)(length >> 8));
  out->push_back((u8)length);
  out->insert(out->end(), payload.begin(), payload.end());
}

// The defaults describe one 8x8 greyscale block with 1x1 sampling. Entry i of a counts array is
// the number of codes of length i + 1, and the symbols follow in code order. The scan is copied
// into the file as it stands, so a data byte 0xFF needs its stuffed zero written out here.
struct Handmade {
  int width = 8, height = 8;
  std::vector<std::vector<u8>> components = {{1, 0x11, 0}};  // identifier, HV, quant selector
  std::vector<u8> dcCounts = std::vector<u8>(16, 0), dcSymbols;
  std::vector<u8> acCounts = std::vector<u8>(16, 0), acSymbols;
  std::vector<u8> scan;
  bool defineTables = true;
  u8 quant = 1;
};

// Lays the segments out in the order SOI, DQT, SOF0, DHT, SOS, scan, EOI. Nothing is checked, so
// contradictory counts or sampling factors reach the reader unchanged.
std::vector<u8> build(const Handmade& h) {
  std::vector<u8> f = {0xFF, 0xD8};
  if (h.defineTables) {
    std::vector<u8> dqt = {0x00};
    dqt.insert(dqt.end(), 64, h.quant);
    segment(&f, 0xDB, dqt);
  }
  std::vector<u8> sof = {8, (u8)(h.height >> 8), (u8)h.height, (u8)(h.width >> 8), (u8)h.width,
                         (u8)h.components.size()};
  for (auto& c : h.components) sof.insert(sof.end(), c.begin(), c.end());
  segment(&f, 0xC0, sof);
  if (h.defineTables) {
    // The high half of this byte is the table class and the low half its number: 0x00 is DC table
    // 0, and the 0x10 further down starts AC table 0 within the same segment.
    std::vector<u8> dht = {0x00};
    dht.insert(dht.end(), h.dcCounts.begin(), h.dcCounts.end());
    dht.insert(dht.end(), h.dcSymbols.begin(), h.dcSymbols.end());
    dht.push_back(0x10);
    dht.insert(dht.end(), h.acCounts.begin(), h.acCounts.end());
    dht.insert(dht.end(), h.acSymbols.begin(), h.acSymbols.end());
    segment(&f, 0xC4, dht);
  }
  std::vector<u8> sos = {(u8)h.components.size()};
  for (auto& c : h.components) {
    sos.push_back(c[0]);
    sos.push_back(0x00);
  }
  // Spectral range 0 to 63 with no successive approximation, the values a baseline scan carries.
  sos.insert(sos.end(), {0, 63, 0});
  segment(&f, 0xDA, sos);
  f.insert(f.end(), h.scan.begin(), h.scan.end());
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}

// Greyscale 8x8 whose DC table has the sizes {0, 8} as codes 00 and 01 and
// whose AC table has end-of-block as 00 and the given symbol as 01.
Handmade simpleTables(u8 acSymbol) {
  Handmade h;
  h.dcCounts[1] = 2;
  h.dcSymbols = {0, 8};
  h.acCounts[1] = 2;
  h.acSymbols = {0x00, acSymbol};
  return h;
}

}  // namespace

TEST(JpegReader, BaselineFilesMatchLibjpegTurbo) {
  struct Case {
    const char* name;
    int channels;
    const char* options;
    int width, height;
  } cases[] = {
      {"s420", 3, "-baseline -quality 92 -sample 2x2,1x1,1x1", 67, 45},
      {"s422", 3, "-baseline -quality 92 -sample 2x1,1x1,1x1", 70, 33},
      {"s444", 3, "-baseline -quality 92 -sample 1x1,1x1,1x1", 41, 29},
      {"s440", 3, "-baseline -quality 92 -sample 1x2,1x1,1x1", 40, 31},
      {"grey", 1, "-baseline -quality 92 -grayscale", 53, 38},
      {"restart-rows", 3, "-baseline -quality 90 -sample 2x2,1x1,1x1 -restart 1", 90, 70},
      {"restart-blocks", 3, "-baseline -quality 90 -sample 2x1,1x1,1x1 -restart 3b", 61, 37},
      {"optimized", 3, "-optimize -quality 75", 128, 96},
  };
  // Most sizes leave partial blocks at the right and bottom. With 2x2 sampling, 67x45 needs 5 by 3
  // units of 16x16 pixels, covering 80x48, and the surplus has to be cut off.
  for (const Case& c : cases) {
    Image picture = makePicture(c.width, c.height, c.channels);
    std::vector<u8> file = makeJpeg(c.name, picture, c.options);
    Image reference = djpeg(c.name, "");
    Decoded d = decode(file, 0);
    ASSERT_EQ(text(d.result.error), "") << c.name;
    EXPECT_EQ(d.result.width, (u32)c.width);
    EXPECT_EQ(d.result.height, (u32)c.height);
    EXPECT_EQ(d.result.channels, (u32)c.channels);
    EXPECT_EQ(d.result.pixels, d.pixels.data());
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_GE(psnr(d, reference, ch, ch), 45.0) << c.name << " " << ch;
  }
}

TEST(JpegReader, ScansOfOneComponentEachFollowRasterOrder) {
  // A sequential file whose components come in separate scans walks each
  // component's blocks in raster order, not in 2x2 groups.
  std::string dir = workDir();
  // Each line of the script is one scan: a component, the whole band 0 to 63, and no
  // approximation. The temporary stream is destroyed at the end of the statement, which flushes
  // the file before cjpeg reads it.
  std::ofstream(dir + "/scans.txt") << "0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n";
  Image picture = makePicture(75, 50, 3);
  std::vector<u8> file = makeJpeg("separate-scans", picture, "-quality 90 -sample 2x2,1x1,1x1 -scans '" + dir +
                                                                 "/scans.txt'");
  Image reference = djpeg("separate-scans", "");
  Decoded d = decode(file, 3);
  ASSERT_EQ(text(d.result.error), "");
  for (int ch = 0; ch < 3; ++ch) EXPECT_GE(psnr(d, reference, ch, ch), 45.0) << ch;
  // The same coefficients in one interleaved scan (converted block by block,
  // eight or sixteen pixels at a time) give exactly the pixels of the
  // separate scans (converted one pixel at a time at the end), for every
  // sampling and widths that leave partial groups.
  for (const char* sampling : {"2x2,1x1,1x1", "2x1,1x1,1x1", "1x1,1x1,1x1", "1x2,1x1,1x1"}) {
    // 75 leaves 11 pixels after four groups of sixteen, 64 leaves none, and 41 leaves 9, or a
    // single one after groups of eight.
    for (int width : {75, 64, 41}) {
      Image wide = makePicture(width, 35, 3);
      std::string options = std::string("-quality 90 -sample ") + sampling;
      std::vector<u8> separateFile = makeJpeg("separate", wide, options + " -scans '" + dir + "/scans.txt'");
      std::vector<u8> interleavedFile = makeJpeg("one-scan", wide, options);
      for (u32 channels : {3u, 4u}) {
        Decoded interleaved = decode(interleavedFile, channels, 4);
        Decoded separate = decode(separateFile, channels, 4);
        ASSERT_EQ(text(interleaved.result.error), "");
        // Whole buffers are compared, padding included. With 3 channels a row of 75 pixels has 225
        // bytes and a stride of 228, and the 3 bytes between must still hold the filling in both.
        EXPECT_EQ(interleaved.pixels, separate.pixels) << sampling << " " << width << " " << channels;
      }
    }
  }
}

TEST(JpegReader, ChannelRequestsAndRowAlignment) {
  Image picture = makePicture(37, 21, 3);
  std::vector<u8> colour = makeJpeg("request-colour", picture, "-quality 90");
  Image luma = djpeg("request-colour", "-grayscale");
  Decoded one = decode(colour, 1, 4);
  ASSERT_EQ(text(one.result.error), "");
  // 37 bytes a row, rounded up to a multiple of 4.
  EXPECT_EQ(one.result.stride, 40u);
  EXPECT_GE(psnr(one, luma, 0, 0), 45.0);
  EXPECT_EQ(one.pixels[37], 0xAB) << "bytes between rows are not written";

  Decoded four = decode(colour, 4, 1);
  Image rgb = djpeg("request-colour", "");
  ASSERT_EQ(text(four.result.error), "");
  for (int ch = 0; ch < 3; ++ch) EXPECT_GE(psnr(four, rgb, ch, ch), 45.0);
  for (int i = 0; i < 37 * 21; ++i) ASSERT_EQ(four.pixels[4 * i + 3], 255);

  // Two channels are luma and an opaque alpha, so the colour file is reduced to grey here as well.
  Decoded two = decode(colour, 2, 1);
  ASSERT_EQ(text(two.result.error), "");
  EXPECT_GE(psnr(two, luma, 0, 0), 45.0);
  for (int i = 0; i < 37 * 21; ++i) ASSERT_EQ(two.pixels[2 * i + 1], 255);

  Image greyPicture = makePicture(19, 11, 1);
  std::vector<u8> grey = makeJpeg("request-grey", greyPicture, "-quality 90 -grayscale");
  // A grey source widened to four channels repeats its value in red, green and blue and gets alpha
  // 255.
  Decoded g = decode(grey, 4);
  ASSERT_EQ(text(g.result.error), "");
  for (int i = 0; i < 19 * 11; ++i) {
    ASSERT_EQ(g.pixels[4 * i + 1], g.pixels[4 * i]);
    ASSERT_EQ(g.pixels[4 * i + 2], g.pixels[4 * i]);
    ASSERT_EQ(g.pixels[4 * i + 3], 255);
  }
}

TEST(JpegReader, ChromaIsRepeatedOverTwoByTwoSquares) {
  // A flat grey file decodes to 128 everywhere (all coefficients 0 but DC).
  Image flat{16, 16, 3, std::vector<u8>(16 * 16 * 3, 128)};
  Decoded d = decode(makeJpeg("flat", flat, "-quality 90 -sample 2x2,1x1,1x1"), 3);
  ASSERT_EQ(text(d.result.error), "");
  for (int i = 0; i < 16 * 16 * 3; ++i) ASSERT_EQ(d.pixels[i], 128) << i;
  // Red minus luma depends on Cr alone, so in a 4:2:0 file it is the same
  // (up to the rounding of the conversion) over each 2x2 square.
  Image picture = makePicture(32, 32, 3);
  std::vector<u8> file = makeJpeg("repeat", picture, "-quality 95 -sample 2x2,1x1,1x1");
  Decoded luma = decode(file, 1);
  Decoded rgb = decode(file, 3);
  ASSERT_EQ(text(rgb.result.error), "");
  for (int y = 0; y < 32; y += 2) {
    for (int x = 0; x < 32; x += 2) {
      int lo = 999, hi = -999;
      for (int k = 0; k < 4; ++k) {
        // The low bit of k picks the column and the high bit the row, so k = 3 is the lower right
        // pixel of the square.
        int px = x + (k & 1), py = y + (k >> 1);
        int red = rgb.pixels[(size_t)(py * 32 + px) * 3], l = luma.pixels[(size_t)py * 32 + px];
        // Once lo is -1000 it stays there, since red - l is never below -255, and the check below
        // passes over the whole square.
        if (red == 0 || red == 255) lo = -1000;  // clamped: says nothing
        lo = std::min(lo, red - l);
        hi = std::max(hi, red - l);
      }
      if (lo > -1000) {
        ASSERT_LE(hi - lo, 1) << x << "," << y;
      }
    }
  }
}

TEST(JpegReader, RefusedFiles) {
  Image picture = makePicture(24, 24, 3);
  // 0xC2 is the start-of-frame marker of a progressive file.
  Decoded progressive = decode(makeJpeg("progressive", picture, "-progressive"), 3);
  EXPECT_EQ(text(progressive.result.error), "Unsupported frame type 0xC2.");

  std::vector<u8> good = makeJpeg("good", picture, "-quality 80");
  // The first file fails on length before its bytes matter; the 30 zeros are long enough to reach
  // the signature check. Cutting 40 bytes ends inside the scan data, while cutting 2 removes just
  // the end marker.
  struct Case {
    std::vector<u8> file;
    const char* error;
  } cases[] = {
      {{0xFF, 0xD8, 0xFF}, "Insufficient bytes (3 bytes) for JPEG header (20 bytes)"},
      {std::vector<u8>(30, 0), "First two bytes weren't 0xFFD8"},
      {std::vector<u8>(good.begin(), good.end() - 40), "Parsing scan line, but encountered end of data."},
      {std::vector<u8>(good.begin(), good.end() - 2), "Read all segments but didn't encounter end of image (0xFFD9)"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(decode(c.file, 3).result.error), c.error);
  ImageDecodeResult r;
  parseJpeg(&r, nullptr, 100, nullptr, 0, 0, 1);
  EXPECT_EQ(text(r.error), "JPEG bytes pointer was NULL");
}

TEST(JpegReader, BufferOneByteTooSmallWritesNothing) {
  Image picture = makePicture(20, 10, 3);
  std::vector<u8> file = makeJpeg("small-buffer", picture, "-quality 80");
  // 20 pixels of 3 bytes make 60 a row, already a multiple of 4, so ten rows need exactly 600
  // bytes and 599 is the largest capacity that must fail.
  Decoded d = decode(file, 3, 4, 20 * 3 * 10 - 1);
  EXPECT_EQ(text(d.result.error),
            "20x10 image with 3 channels and with rows starting on multiples of 4 bytes requires 600 bytes of "
            "memory. imageBufferCapacity was only 599");
  EXPECT_EQ(d.result.pixels, nullptr);
  for (u8 b : d.pixels) ASSERT_EQ(b, 0xAB);
  // A later failure replaces the capacity message.
  std::vector<u8> cut(file.begin(), file.end() - 2);
  // A capacity of 10 is too small too, so this message can appear only if parsing carries on to
  // the end of the file after the buffer is found too small.
  EXPECT_EQ(text(decode(cut, 3, 4, 10).result.error),
            "Read all segments but didn't encounter end of image (0xFFD9)");
}

TEST(JpegReader, TableLayoutsAndSkippedSegments) {
  Image picture = makePicture(40, 24, 3);
  std::vector<u8> file = makeJpeg("tables", picture, "-quality 85");
  Decoded reference = decode(file, 3);
  ASSERT_EQ(text(reference.result.error), "");
  // Gather every DHT segment into one, and add a DAC segment after SOI.
  std::vector<u8> merged = {0xFF, 0xD8};
  segment(&merged, 0xCC, {0x00, 0x10});
  std::vector<u8> tables, rest;
  size_t i = 2;
  // Walks the header segments from just after SOI to the start of the scan, which is not split
  // into segments and so is copied whole later.
  while (i + 4 <= file.size() && file[i] == 0xFF && file[i + 1] != 0xDA) {
    size_t length = (size_t)file[i + 2] << 8 | file[i + 3];
    if (file[i + 1] == 0xC4) {
      // Drops the marker and length, 4 bytes, and keeps the table bodies. A body states its own
      // class, number and counts, so bodies can simply be joined behind one new header.
      tables.insert(tables.end(), file.begin() + (long)i + 4, file.begin() + (long)(i + 2 + length));
    } else {
      rest.insert(rest.end(), file.begin() + (long)i, file.begin() + (long)(i + 2 + length));
    }
    i += 2 + length;
  }
  merged.insert(merged.end(), rest.begin(), rest.end());
  // The joined tables now come after the frame header, but they still have to precede the scan
  // that uses them.
  segment(&merged, 0xC4, tables);
  merged.insert(merged.end(), file.begin() + (long)i, file.end());
  Decoded d = decode(merged, 3);
  ASSERT_EQ(text(d.result.error), "");
  EXPECT_EQ(d.pixels, reference.pixels);
}

TEST(JpegReader, HandmadeBlocks) {
  // Two blocks: the first all 128, the second DC 255 (quant 1): 255 / 8 + 128.5
  // truncates to 160. The last data byte is 0xFF and its stuffed zero is part
  // of the data, not a marker.
  Handmade h = simpleTables(0x01);
  h.width = 16;
  // Clears the two length-2 codes set by simpleTables; left in, the counts would promise four
  // symbols where two are given.
  h.acCounts = std::vector<u8>(16, 0);
  h.acCounts[2] = 2;  // 000 end of block, 001 unused; 011 and above decode as index 0
  h.acSymbols = {0x00, 0x01};
  // 00 000 | 01 11111111 111 (an unassigned length-3 code is index 0) | 1-fill
  h.scan = {0x03, 0xFF, 0x00, 0xFF, 0x00};
  // Without the stuffed zeros the scan is 0x03 0xFF 0xFF, 24 bits. The first block takes 2 + 3 and
  // the second 2 + 8 + 3, 18 in all, leaving 6 fill bits.
  Decoded d = decode(build(h), 1);
  ASSERT_EQ(text(d.result.error), "");
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(d.pixels[y * 16 + x], x < 8 ? 128 : 160) << x << "," << y;
  }
}

TEST(JpegReader, MalformedTablesAndDataAreRefused) {
  struct Case {
    const char* what;
    Handmade h;
    const char* error;
  };
  std::vector<Case> cases;
  {
    Handmade h = simpleTables(0xF1);
    // DC size 0, then four runs of 15 zeros each with a 1-bit value: the
    // fourth would land at coefficient 64.
    h.scan = {0x1B, 0x6F};
    // The bits are 00, then 01 1 four times. Starting from coefficient 1, a run of 15 puts the
    // values at 16, 32, 48 and then 64, one past the end of the block.
    cases.push_back({"AC run past 63", h, "AC coefficient run goes past coefficient 63"});
  }
  {
    Handmade h = simpleTables(0x01);
    // The high half of the second byte is the horizontal factor, here 0, and the low half the
    // vertical one.
    h.components = {{1, 0x01, 0}};
    h.scan = {0x0F};
    cases.push_back({"sampling factor 0", h,
                     "For image component 0x01, a sampling factor is 0 (horizontal 0, vertical 1)."});
  }
  {
    Handmade h = simpleTables(0x01);
    // Leaves out the quantization table as well, yet the missing Huffman table is the one
    // reported.
    h.defineTables = false;
    h.scan = {0x0F};
    cases.push_back({"no tables", h, "Scan uses DC huffman table 0, which was not defined (component 0x01)."});
  }
  {
    Handmade h = simpleTables(0x01);
    h.acCounts = std::vector<u8>(16, 0);
    // A count is one byte and cannot exceed 255, so 300 symbols need two lengths. Codes of 15 and
    // 16 bits have ample room for them, which leaves the total as the sole error.
    h.acCounts[15] = 200;
    h.acCounts[14] = 100;
    h.acSymbols.assign(300, 0);
    h.scan = {0x0F};
    cases.push_back({"300 symbols", h, "Huffman table has 300 symbols, more than 256."});
  }
  {
    Handmade h = simpleTables(0x01);
    h.acCounts = std::vector<u8>(16, 0);
    // One bit distinguishes two codes, and three are asked for.
    h.acCounts[0] = 3;
    h.acSymbols = {0, 1, 2};
    h.scan = {0x0F};
    cases.push_back({"over-subscribed", h, "Huffman table has more codes of length 1 than fit."});
  }
  {
    Handmade h = simpleTables(0x01);
    h.acCounts = std::vector<u8>(16, 0);
    // Full levels for lengths 1 to 16 take 2 + 4 + ... + 65536 = 2^17 - 2 = 131070 slots, the
    // number in the message.
    h.acCounts[15] = 1;  // one 16-bit code: the tree needs levels of every width
    h.acSymbols = {0};
    h.scan = {0x0F};
    cases.push_back({"sparse tree", h,
                     "Parser didn't allocate enough memory for the ac huffman decoding tree. Needed 131070 slots."});
  }
  {
    Handmade h = simpleTables(0x01);
    // DC code 10 is the all-ones leaf of a two-code length-2 table plus one.
    h.scan = {0x9F};
    // 0x9F starts with the bits 10, while the DC table holds just 00 and 01.
    cases.push_back({"all-ones code", h, "Invalid Huffman table symbol"});
  }
  {
    Handmade h = simpleTables(0x01);
    // 800 pixels are 100 blocks. Each takes 4 zero bits here, so two bytes supply 4 blocks and the
    // reader then meets the end marker.
    h.width = 800;
    h.scan = {0x00, 0x00};
    cases.push_back({"data ends at EOI", h, "Unexpected marker 0xFFD9 in scan line."});
  }
  {
    Handmade h = simpleTables(0x01);
    h.width = 800;
    // The first byte supplies two blocks before the marker. build() writes no restart interval, so
    // a restart marker is not expected anywhere in the scan.
    h.scan = {0x00, 0xFF, 0xD0, 0x00};
    cases.push_back({"restart marker without interval", h, "Unexpected marker 0xFFD0 in scan line."});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(text(decode(build(c.h), 1).result.error), c.error) << c.what;
  }
}
