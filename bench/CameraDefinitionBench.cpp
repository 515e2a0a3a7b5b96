// Loading the largest embedded camera definition: inflating it and parsing
// it into the driver's record, beside zlib's inflate with libxml2's parse of
// the same bytes into a document tree.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Cameras/CameraDefinition.h"

namespace {

// Ids count from 1 while the table counts from 0, hence the id - 1. The comparison is strict, so
// among files of equal size the lowest id wins, and id 1 stands until a larger file is found.
u32 largestFile() {
  u32 largest = 1;
  for (u32 id = 1; id <= CameraDefinitionFileCount; ++id) {
    if (cameraDefinitionFiles[id - 1].inflatedSize > cameraDefinitionFiles[largest - 1].inflatedSize) largest = id;
  }
  return largest;
}

void BM_CameraDefinitionLoad_Ours(benchmark::State& st) {
  u32 id = largestFile();
  std::vector<u8> buffer(VioDefinitionBufferSize);
  CameraDefinitionXml* record = (CameraDefinitionXml*)calloc(1, sizeof(CameraDefinitionXml));
  for (auto _ : st) {
    if (!loadCameraDefinition(id, 11, buffer.data(), (i64)buffer.size(), record)) st.SkipWithError("load failed");
    benchmark::DoNotOptimize(record->parameterCount);
  }
  st.counters["parameters"] = record->parameterCount;
  st.counters["bytes"] = (double)cameraDefinitionFiles[id - 1].inflatedSize;
  free(record);
}

void BM_CameraDefinitionLoad_ZlibLibxml2(benchmark::State& st) {
  const CameraDefinitionFile* file = &cameraDefinitionFiles[largestFile() - 1];
  std::vector<u8> buffer(VioDefinitionBufferSize);
  for (auto _ : st) {
    z_stream z = {};
    // Negative window bits make zlib read raw deflate with a window of up to 32 KB, so no zlib
    // header or checksum is expected around the data.
    inflateInit2(&z, -15);
    z.next_in = (Bytef*)file->data;
    z.avail_in = (uInt)file->compressedSize;
    z.next_out = buffer.data();
    z.avail_out = (uInt)buffer.size();
    // With Z_FINISH the whole definition has to come out in this one call; a buffer too small for
    // it gives a result other than Z_STREAM_END.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) st.SkipWithError("zlib failed");
    uLong size = z.total_out;
    inflateEnd(&z);
    xmlDocPtr doc = xmlReadMemory((const char*)buffer.data(), (int)size, "definition.xml", nullptr, XML_PARSE_NONET);
    if (!doc) st.SkipWithError("libxml2 failed");
    // The tree is freed inside the loop, so its release counts in the measured time as well.
    xmlFreeDoc(doc);
  }
}

BENCHMARK(BM_CameraDefinitionLoad_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CameraDefinitionLoad_ZlibLibxml2)->Unit(benchmark::kMicrosecond);

}  // namespace
