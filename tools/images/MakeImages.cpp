// Authoring tool: draws the program's icons, markers, badges and pictures and
// writes them with the program's own PNG writer. Run by tools/make-images,
// never by a normal build; its output is committed under src/Assets/Images.
//   MakeImages <output folder> [--preview <sheet.png> [--cell <pixels>] [--only <name>,<name>...]]
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Foundation/ByteWriter.h"
#include "Foundation/PngWriter.h"
#include "Foundation/Zip.h"
#include "ImageDesigns.h"

// Transparent pixels take the colour of their visible neighbours, so that
// filtering and mipmaps never pull a dark fringe in from fully clear pixels.
static void bleedIntoClearPixels(std::vector<unsigned char>* rgba, int width, int height) {
  std::vector<unsigned char>& p = *rgba;
  std::vector<char> known((size_t)width * height);
  // Any alpha above zero counts as visible, so even the faintest edge pixel keeps its own colour
  // and serves as a source for its clear neighbours.
  for (size_t i = 0; i < known.size(); i += 1) known[i] = p[i * 4 + 3] > 0;
  // Each pass spreads colour outward by one pixel, diagonals included, so clear pixels more than
  // 64 steps from a visible one keep the colour they had. A fully clear image stops after the
  // first pass.
  for (int pass = 0; pass < 64; pass += 1) {
    // New pixels are marked in a copy, so a pass averages only pixels known before it began.
    // Marking them in place would make the result depend on scan order and smear colour right and
    // down.
    std::vector<char> next = known;
    bool changed = false;
    for (int y = 0; y < height; y += 1) {
      for (int x = 0; x < width; x += 1) {
        size_t i = (size_t)y * width + x;
        if (known[i]) continue;
        int sum[3] = {0, 0, 0}, count = 0;
        for (int dy = -1; dy <= 1; dy += 1) {
          for (int dx = -1; dx <= 1; dx += 1) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            size_t j = (size_t)ny * width + nx;
            if (!known[j]) continue;
            for (int k = 0; k < 3; k += 1) sum[k] += p[j * 4 + k];
            count += 1;
          }
        }
        if (!count) continue;
        // The plain average of the known neighbours: reds of 200 and 100 give 150. Alpha stays 0,
        // so the picture looks the same when drawn.
        for (int k = 0; k < 3; k += 1) p[i * 4 + k] = (unsigned char)(sum[k] / count);
        next[i] = 1;
        changed = true;
      }
    }
    known.swap(next);
    if (!changed) break;
  }
}

// Runs the PNG writer twice: first into a counting writer that yields the size and any error, then
// into a buffer of that size. Both calls must get the same arguments, or the measured size would
// not fit the output.
static std::vector<unsigned char> encodePng(const unsigned char* pixels, int width, int height, int channels) {
  String error;
  ByteWriter counter = makeCountingWriter();
  writePng(&error, pixels, width, (u32)height, 1, (u32)channels, channels, &counter);
  if (error.length) {
    fprintf(stderr, "MakeImages: %s\n", cString(error));
    exit(1);
  }
  std::vector<unsigned char> file((size_t)counter.position);
  ByteWriter writer = makeByteWriter(file.data(), counter.position);
  writePng(&error, pixels, width, (u32)height, 1, (u32)channels, channels, &writer);
  return file;
}

// Appends one PNG chunk: big-endian length, four-letter type, data, then CRC. The length counts
// the data alone, while the CRC covers type and data but not the length, which is why it starts at
// header + 4.
static void appendChunk(std::vector<unsigned char>* out, const char* type, const std::vector<unsigned char>& data) {
  unsigned char header[8] = {(unsigned char)(data.size() >> 24), (unsigned char)(data.size() >> 16),
                             (unsigned char)(data.size() >> 8), (unsigned char)data.size(),
                             (unsigned char)type[0], (unsigned char)type[1], (unsigned char)type[2],
                             (unsigned char)type[3]};
  out->insert(out->end(), header, header + 8);
  out->insert(out->end(), data.begin(), data.end());
  u32 crc = updateCrc32(0, header + 4, 4);
  crc = updateCrc32(crc, data.data(), (i64)data.size());
  unsigned char tail[4] = {(unsigned char)(crc >> 24), (unsigned char)(crc >> 16), (unsigned char)(crc >> 8),
                           (unsigned char)crc};
  out->insert(out->end(), tail, tail + 4);
}

// A palette image: the writer stores the indices as 8-bit grey, then the
// colour type becomes 3 and PLTE and tRNS go in after IHDR.
static std::vector<unsigned char> encodeIndexedPng(const std::vector<unsigned char>& rgba, int width, int height,
                                                   const char* name) {
  std::map<u32, int> indexOf;
  std::vector<u32> palette;
  std::vector<unsigned char> indices((size_t)width * height);
  for (size_t i = 0; i < indices.size(); i += 1) {
    u32 key;
    // The key is all four bytes, so one colour at two alpha values takes two palette entries, and
    // so do clear pixels whose hidden colours differ. The palette loop below reads the key back as
    // bytes, so the machine's byte order doesn't matter.
    memcpy(&key, &rgba[i * 4], 4);
    auto found = indexOf.find(key);
    if (found == indexOf.end()) {
      // Checked before adding, so the highest index is 255 and fits the one byte stored per pixel.
      if (palette.size() == 256) {
        fprintf(stderr, "MakeImages: %s has more than 256 colours; it cannot be a palette image\n", name);
        exit(1);
      }
      found = indexOf.emplace(key, (int)palette.size()).first;
      palette.push_back(key);
    }
    indices[i] = (unsigned char)found->second;
  }
  std::vector<unsigned char> grey = encodePng(indices.data(), width, height, 1);
  // The signature is 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, CRC 4. Its data
  // therefore sits at bytes 16 to 28.
  const size_t ihdrEnd = 8 + 25;
  std::vector<unsigned char> file(grey.begin(), grey.begin() + 8);
  std::vector<unsigned char> ihdr(grey.begin() + 16, grey.begin() + 29);
  // Byte 9 of the IHDR data is the colour type. The chunk is built again through appendChunk
  // because this change makes the old CRC invalid.
  ihdr[9] = 3;
  appendChunk(&file, "IHDR", ihdr);
  std::vector<unsigned char> plte, trns;
  for (u32 c : palette) {
    const unsigned char* b = (const unsigned char*)&c;
    plte.insert(plte.end(), b, b + 3);
    trns.push_back(b[3]);
  }
  // PNG requires PLTE before tRNS, and both before the image data. Entry n of each describes the
  // same palette index.
  appendChunk(&file, "PLTE", plte);
  appendChunk(&file, "tRNS", trns);
  // The compressed pixels are copied untouched, since 8-bit grey and 8-bit palette rows have the
  // same layout: one byte per pixel.
  file.insert(file.end(), grey.begin() + ihdrEnd, grey.end());
  return file;
}

static void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    perror(path.c_str());
    exit(1);
  }
  fclose(f);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: MakeImages <output folder> [--preview <sheet.png>]\n");
    return 2;
  }
  std::string folder = argv[1];
  const char* preview = nullptr;
  int cell = 136;
  std::string only;
  // Options are read in pairs, so a final flag without a value is ignored, as is a pair with an
  // unknown flag.
  for (int i = 2; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--preview") == 0) preview = argv[i + 1];
    else if (strcmp(argv[i], "--cell") == 0) cell = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--only") == 0) only = "," + std::string(argv[i + 1]) + ",";
  }
  std::vector<ImageDesign> list = imageDesigns();
  struct Made {
    std::string name;
    int width, height;
    std::vector<unsigned char> rgba;
  };
  std::vector<Made> made;
  for (const ImageDesign& design : list) {
    Canvas canvas(design.width, design.height, design.designWidth);
    design.draw(canvas);
    std::vector<unsigned char> rgba = toBytes(canvas);
    std::string path = folder + "/" + design.name;
    if (design.store == Store::Indexed) {
      writeFile(path, encodeIndexedPng(rgba, design.width, design.height, design.name));
    } else if (design.store == Store::Rgb || design.store == Store::JpegSource) {
      // The stores without alpha drop the fourth byte and keep the colour as it is, without
      // blending it over a background.
      std::vector<unsigned char> rgb((size_t)design.width * design.height * 3);
      for (size_t i = 0; i < rgb.size() / 3; i += 1) {
        for (int k = 0; k < 3; k += 1) rgb[i * 3 + k] = rgba[i * 4 + k];
      }
      if (design.store == Store::Rgb) {
        writeFile(path, encodePng(rgb.data(), design.width, design.height, 3));
      } else {
        // A binary PPM for the JPEG encoder that the script runs next.
        path += ".ppm";
        std::string header = "P6\n" + std::to_string(design.width) + " " + std::to_string(design.height) + "\n255\n";
        std::vector<unsigned char> ppm(header.begin(), header.end());
        ppm.insert(ppm.end(), rgb.begin(), rgb.end());
        writeFile(path, ppm);
      }
    } else {
      // Only this store gets the bleed. It runs before encoding and alters just the colour of
      // clear pixels, so the preview made from the same bytes looks no different.
      bleedIntoClearPixels(&rgba, design.width, design.height);
      writeFile(path, encodePng(rgba.data(), design.width, design.height, 4));
    }
    // The --only list limits the preview sheet, not the files written above. Commas around both
    // list and name make whole names match, so "pin" is not found in ",pinned,".
    if (only.empty() || only.find("," + std::string(design.name) + ",") != std::string::npos) {
      made.push_back({design.name, design.width, design.height, rgba});
    }
  }
  printf("MakeImages: %zu images in %s\n", list.size(), folder.c_str());
  if (!preview) return 0;

  // A sheet of everything over a checkerboard, for the author to look at.
  const int inner = cell - 8, columns = std::max(1, std::min(14, 1900 / cell));
  // Rounds up so that a part-filled last row gets space. The default cell of 136 gives 1900 / 136
  // = 13 columns, so 14 images need 2 rows.
  int rows = ((int)made.size() + columns - 1) / columns;
  int width = cell * columns, height = cell * rows;
  std::vector<unsigned char> sheet((size_t)width * height * 3);
  for (int y = 0; y < height; y += 1) {
    for (int x = 0; x < width; x += 1) {
      unsigned char v = ((x / 8 + y / 8) & 1) ? 70 : 40;
      for (int k = 0; k < 3; k += 1) sheet[((size_t)y * width + x) * 3 + k] = v;
    }
  }
  for (size_t i = 0; i < made.size(); i += 1) {
    const Made& m = made[i];
    // The smaller ratio fits the whole image in the cell and keeps its shape; small images are
    // enlarged. With the default inner size of 128, a 64 by 32 image gets scale 2 and becomes 128
    // by 64.
    double scale = std::min((double)inner / m.width, (double)inner / m.height);
    int w = (int)(m.width * scale), h = (int)(m.height * scale);
    // The 4 is the margin on each side of a cell, and half the unused space centres the image: the
    // 128 by 64 example sits 4 + 32 pixels below the cell's top.
    int ox = (int)(i % columns) * cell + 4 + (inner - w) / 2, oy = (int)(i / columns) * cell + 4 + (inner - h) / 2;
    for (int y = 0; y < h; y += 1) {
      for (int x = 0; x < w; x += 1) {
        // Takes the nearest source pixel at or before the scaled position. Rounding w and h down
        // keeps that position inside the source.
        const unsigned char* s = &m.rgba[((size_t)(int)(y / scale) * m.width + (int)(x / scale)) * 4];
        unsigned char* d = &sheet[((size_t)(oy + y) * width + ox + x) * 3];
        // Blends over the checkerboard by alpha: 200 at alpha 128 over 40 gives 120. Alpha 0
        // leaves the board showing and 255 replaces it.
        for (int k = 0; k < 3; k += 1) d[k] = (unsigned char)((s[k] * s[3] + d[k] * (255 - s[3])) / 255);
      }
    }
  }
  writeFile(preview, encodePng(sheet.data(), width, height, 3));
  return 0;
}
