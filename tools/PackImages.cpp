// Build-time tool: decodes every image of the renderer's image asset table
// with the program's own decoders, exactly as the loader would at run time
// (stored channel layout, rows aligned to 4, the same scratch and arena
// sizes), lays the pixels out as the loader leaves them in the image arena,
// deflates them as one stream and writes that stream and the table of images
// as a C++ source. An image whose file is missing or does not decode is left
// out, and the program's loader then reads it and reports it as before.
//   PackImages <output.cpp> <asset file>...
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Foundation/Deflate.h"
#include "Foundation/Inflate.h"
#include "Foundation/JpegReader.h"
#include "Foundation/PngReader.h"
#include "Foundation/TextParsing.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/ImagePack.h"

namespace {

struct AssetFile {
  std::string resource;  // as the file service names it
  std::string path;
};

std::string resourceName(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    else if (c == ' ') c = '_';
  }
  return base;
}

bool readFile(const std::string& path, std::vector<u8>* out) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  u8 buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) out->insert(out->end(), buffer, buffer + n);
  std::fclose(in);
  return true;
}

const AssetFile* findFile(const std::vector<AssetFile>& files, const std::string& name) {
  std::string resource = resourceName(name);
  for (const AssetFile& f : files) {
    if (f.resource == resource) return &f;
  }
  return nullptr;
}

// The file's bytes as the loader joins them: a name ending in ".part_" and a
// number n is parts 0..n of the name before it. False when any is missing.
bool joinedFile(const std::vector<AssetFile>& files, const char* name, std::string* cut, std::vector<u8>* bytes) {
  std::string base = name;
  i64 parts = 1;
  for (i64 at = (i64)base.size() - 6; at >= 0; at -= 1) {
    if (base.compare((size_t)at, 6, ".part_") != 0) continue;
    i64 cursor = at + 6;
    i64 n = parseInteger((const u8*)base.data(), &cursor, (i64)base.size(), INT64_MIN);
    if (n != INT64_MIN && cursor == (i64)base.size()) {
      if (n < 0 || n >= 255) return false;
      parts = n + 1;
      base.resize((size_t)at);
    }
    break;
  }
  *cut = base;
  for (i64 k = 0; k < parts; k += 1) {
    std::string part = parts == 1 ? base : base + ".part_" + std::to_string(k);
    const AssetFile* file = findFile(files, part);
    if (!file || !readFile(file->path, bytes)) return false;
  }
  return !bytes->empty();
}

// Deflated in blocks of 1 MB, each standing alone.
bool deflateAll(const std::vector<u8>& data, std::vector<u8>* packed) {
  packed->assign(data.size() + data.size() / 2 + 65536, 0);
  ByteWriter w = makeByteWriter(packed->data(), (i64)packed->size());
  BitWriter bits = makeBitWriter(&w);
  const size_t block = 1 << 20;
  for (size_t at = 0; at < data.size(); at += block) {
    size_t n = data.size() - at < block ? data.size() - at : block;
    writeDeflateBlock(data.data() + at, (i64)n, at + n == data.size() ? 1 : 0, &bits);
  }
  if (w.overflow) return false;
  packed->resize((size_t)w.position);
  std::vector<u8> back(data.size() + 1);
  static InflateState state;
  std::memset(&state, 0, sizeof state);
  state.output = back.data();
  state.capacity = (i64)back.size();
  i64 cursor = 0;
  i32 result = inflate(packed->data(), &cursor, (i64)packed->size(), &state);
  return result == InflateDone && state.position == (i64)data.size() &&
         std::memcmp(back.data(), data.data(), data.size()) == 0;
}

// Bytes as string literal pieces of at most 128 bytes a line, every byte that
// is not a plain printable character a three-digit octal escape.
void writeStringLiteral(FILE* out, const std::vector<u8>& bytes) {
  std::string line;
  for (size_t k = 0; k < bytes.size(); ++k) {
    if (k % 128 == 0) {
      if (k) std::fprintf(out, "\n  \"%s\"", line.c_str());
      line.clear();
    }
    u8 c = bytes[k];
    if (c >= 32 && c < 127 && c != '"' && c != '\\' && c != '?') {
      line.push_back((char)c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      line += escape;
    }
  }
  std::fprintf(out, "\n  \"%s\"", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: PackImages <output.cpp> <asset file>...\n");
    return 2;
  }
  std::vector<AssetFile> files;
  for (int i = 2; i < argc; ++i) files.push_back({resourceName(argv[i]), argv[i]});

  std::vector<u8> arena((size_t)ImageMemorySize);
  std::vector<u8> scratch((size_t)PlatformScratchSize);
  PackedImage images[ImageAssetCount] = {};
  i64 used = 0;  // 8-byte units, as the renderer counts them
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    std::string cut;
    std::vector<u8> bytes;
    if (!joinedFile(files, imageAssetNames[i], &cut, &bytes)) {
      std::fprintf(stderr, "PackImages: %s is not among the assets; the program's loader reports it\n",
                   imageAssetNames[i]);
      continue;
    }
    u8* pixels = arena.data() + 8 * used;
    i64 room = ImageMemorySize - 8 * used;
    ImageDecodeResult result = {};
    if (endsWithIgnoringCase((const u8*)cut.data(), (i64)cut.size(), ".png")) {
      parsePng(&result, bytes.data(), (i64)bytes.size(), pixels, room, 0, 4, scratch.data(), scratch.size());
    } else if (endsWithIgnoringCase((const u8*)cut.data(), (i64)cut.size(), ".jpg") ||
               endsWithIgnoringCase((const u8*)cut.data(), (i64)cut.size(), ".jpeg")) {
      parseJpeg(&result, bytes.data(), (i64)bytes.size(), pixels, room, 0, 4);
    } else {
      result.error = makeString("not a PNG or JPEG name");
    }
    if (result.error.length != 0 || result.width == 0 || result.height == 0 || result.pixels != pixels) {
      std::fprintf(stderr, "PackImages: %s does not decode (%s); the program's loader reports it\n",
                   imageAssetNames[i], cString(result.error));
      continue;
    }
    images[i] = PackedImage{result.width, result.height, result.stride, result.channels, (u64)(8 * used)};
    used += ((i64)result.stride * result.height + 7) / 8;
  }
  arena.resize((size_t)(8 * used));
  std::vector<u8> packed;
  if (!deflateAll(arena, &packed)) {
    std::fprintf(stderr, "PackImages: the pixels do not deflate and inflate back to themselves\n");
    return 1;
  }

  std::string temporary = std::string(argv[1]) + ".new";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Generated by tools/PackImages.cpp; do not edit.\n#include \"SourceCommon/Renderer/ImagePack.h\"\n\n");
  // The literal's array holds its closing NUL too, which the size leaves out.
  std::fprintf(out, "alignas(16) static const u8 deflatedImages[%zu] =", packed.size() + 1);
  writeStringLiteral(out, packed);
  std::fprintf(out, ";\n\nconst ImagePack builtImagePack = {\n    deflatedImages,\n    %zu,\n    %zu,\n    {\n",
               packed.size(), arena.size());
  for (const PackedImage& p : images) {
    std::fprintf(out, "        {%u, %u, %u, %u, %llu},\n", p.width, p.height, p.stride, p.channels,
                 (unsigned long long)p.offset);
  }
  std::fprintf(out, "    },\n};\n");
  std::fclose(out);
  if (std::rename(temporary.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("PackImages: %zu bytes of pixels in %zu deflated\n", arena.size(), packed.size());
  return 0;
}
