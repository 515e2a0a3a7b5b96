// Loading every image asset at start: the renderer's loader over the
// embedded files (requests answered at once, so only reading, joining,
// decoding and the arena are measured, not the file thread's turnaround),
// and the build's pack of the decoded images that the program takes instead,
// beside libpng and libjpeg-turbo decoding the same files.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/Foundation/PngTestPeer.h"
#include "Platform/EmbeddedAssets.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/ImagePack.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

// Times three ways to bring the image assets into memory: the loader decoding files, the loader
// taking the pack, and the reference libraries. For the first, small callbacks act as the file
// service: the request copies the asset at once and notes the outcome in an InstantRequest, which
// the view callback then reports. One InstantRequest serves all requests in turn, so it describes
// just the latest. Both loader benchmarks put the loader's progress back to the start with the
// clock paused, since a finished loader would have nothing left to do.
struct InstantRequest {
  u32 status;
  u64 size;
};

u64 embeddedSize(void*, String path, u32* found) {
  AssetInfo info = findAssetResource(path);
  *found = info.found;
  return info.size;
}
// Returns its own context as the request handle, already finished when the caller gets it.
void* readEmbeddedInto(void* context, String path, u8* buffer, u64 maxBytes) {
  InstantRequest* request = (InstantRequest*)context;
  // Only the base name counts for the lookup; the directory part of the path is dropped.
  const EmbeddedAsset* asset = findEmbeddedAsset(toResourceName(getBaseName(path)));
  *request = InstantRequest{9, 0};
  // A file that does not fit is not cut short: nothing is copied, and the request keeps status 9
  // and size 0, just as for a missing asset.
  if (asset && asset->size <= maxBytes) {
    memcpy(buffer, asset->data, asset->size);
    *request = InstantRequest{2, asset->size};
  }
  return request;
}
// The bytes already lie in the buffer given with the request, so this passes on status and size
// and no pointer.
RendererFileView viewInstant(void*, void* request) {
  InstantRequest* r = (InstantRequest*)request;
  return RendererFileView{r->status, nullptr, r->size, 0};
}
// Nothing to free, as the handle is the address of the benchmark's own InstantRequest.
void releaseInstant(void*, void*) {}

void BM_DecodeImageAssets_Ours(benchmark::State& state) {
  RendererAndApplication* r = (RendererAndApplication*)calloc(1, sizeof(RendererAndApplication));
  std::vector<u8> scratch(PlatformScratchSize);
  InstantRequest request = {};
  i64 frames = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this reset the loop below would end at once from the second pass on.
    r->nextImageAsset = 0;
    r->imageMemoryUsed = 0;
    // Clears the services before the callbacks are set; unlike the packed benchmark, this one
    // assigns no imagePack.
    r->services = RendererServices{};
    r->services.context = &request;
    r->services.findAssetSize = embeddedSize;
    r->services.requestFileInto = readEmbeddedInto;
    r->services.viewFileRequest = viewInstant;
    r->services.releaseFileRequest = releaseInstant;
    r->services.imageDecodeScratch = scratch.data();
    r->services.imageDecodeScratchSize = scratch.size();
    initImageAssets(r->rendererInterface.imageAssets);
    state.ResumeTiming();
    while (r->nextImageAsset < (u32)ImageAssetCount) {
      // A new writer for each call, so status text does not pile up over the calls.
      r->rendererInterface.statusWriter = makeByteWriter(r->rendererStatusText, RendererStatusWriterCapacity);
      checkImageAssets(r);
      frames += 1;
    }
    // imageMemoryUsed counts units of 8 bytes: 1,000 units add 8,000 bytes.
    bytes += 8 * r->imageMemoryUsed;
  }
  // kAvgIterations divides the sum by the passes, which gives the loader calls needed for one full
  // load.
  state.counters["frames"] = benchmark::Counter((double)frames, benchmark::Counter::kAvgIterations);
  state.counters["pixelBytes"] = benchmark::Counter((double)bytes, benchmark::Counter::kAvgIterations);
  free(r);
}
BENCHMARK(BM_DecodeImageAssets_Ours)->Unit(benchmark::kMillisecond);

// The images as the program takes them: the build's pack of the decoded
// pixels, inflated into the arena at once.
void BM_DecodeImageAssets_OursPacked(benchmark::State& state) {
  RendererAndApplication* r = (RendererAndApplication*)calloc(1, sizeof(RendererAndApplication));
  i64 bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Otherwise the next pass would start with the pack marked as taken.
    r->imagePackState = ImagePackNotStarted;
    r->nextImageAsset = 0;
    r->imageMemoryUsed = 0;
    r->services = RendererServices{};
    r->services.imagePack = &builtImagePack;
    initImageAssets(r->rendererInterface.imageAssets);
    state.ResumeTiming();
    checkImageAssets(r);
    // A single call has to take the whole pack. SkipWithError does not leave the loop, hence the
    // break.
    if (r->imagePackState != ImagePackTaken) {
      state.SkipWithError("the pack did not inflate");
      break;
    }
    bytes += 8 * r->imageMemoryUsed;
  }
  state.counters["pixelBytes"] = benchmark::Counter((double)bytes, benchmark::Counter::kAvgIterations);
  free(r);
}
BENCHMARK(BM_DecodeImageAssets_OursPacked)->Unit(benchmark::kMillisecond);

// The same files, decoded by the reference libraries into one buffer.
void BM_DecodeImageAssets_LibpngLibjpeg(benchmark::State& state) {
  std::vector<u8> pixels(ImageMemorySize);
  std::vector<u8> atlas;
  // The order matters: the parts are pieces of one PNG file, and part 0 holds its start.
  for (const char* part : {"FONT_SDF.PNG.PART_0", "FONT_SDF.PNG.PART_1"}) {
    const EmbeddedAsset* asset = findEmbeddedAsset(makeString(part));
    if (asset) atlas.insert(atlas.end(), asset->data, asset->data + asset->size);
  }
  for (auto _ : state) {
    size_t used = 0;
    for (i32 i = 0; i < ImageAssetCount; i += 1) {
      // The atlas's parts are joined once, outside the timing.
      EmbeddedAsset joined = {"", atlas.data(), atlas.size()};
      // Index 0 is the font atlas, which is embedded in parts and so comes from the joined bytes.
      const EmbeddedAsset* asset =
          i == 0 ? &joined : findEmbeddedAsset(toResourceName(makeString(imageAssetNames[i])));
      // The size check also guards the read of the first byte below, as the joined atlas is empty
      // if its parts are absent.
      if (!asset || asset->size == 0) continue;
      // 0x89 is the first byte of the PNG signature; whatever starts otherwise is decoded as JPEG.
      if (asset->data[0] == 0x89) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        pngpeer::Reader m{asset->data, asset->size, 0};
        png_set_read_fn(png, &m, pngpeer::readCallback);
        png_read_info(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        // The conversions asked for above change the row size, so png_get_rowbytes gives the final
        // one only after this call.
        png_read_update_info(png, info);
        // Rounds the row up to a multiple of four: 301 RGB pixels take 903 bytes and get 904.
        size_t stride = (png_get_rowbytes(png, info) + 3) & ~(size_t)3;
        u32 height = png_get_image_height(png, info);
        for (u32 y = 0; y < height; y += 1) png_read_row(png, pixels.data() + used + y * stride, nullptr);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        used += stride * height;
      } else {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, asset->data, (unsigned long)asset->size);
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        size_t stride = ((size_t)d.output_width * d.output_components + 3) & ~(size_t)3;
        while (d.output_scanline < d.output_height) {
          // Computed anew for each row, because jpeg_read_scanlines advances output_scanline.
          u8* row = pixels.data() + used + d.output_scanline * stride;
          jpeg_read_scanlines(&d, &row, 1);
        }
        used += stride * d.output_height;
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
      }
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_DecodeImageAssets_LibpngLibjpeg)->Unit(benchmark::kMillisecond);

}  // namespace
