// The elevation readers and getElevation beside libgdal on the same files:
// 3601 x 3601 GeoTIFF tiles (uncompressed, LZW, LZW with horizontal
// differencing of i16 and f32 samples, LZW tiles) parsed from memory beside
// GDAL reading the band from /vsimem/; an SRTM-sized BIL zip beside zlib's
// inflate of its .bil entry plus the row copy; and lookups over four loaded
// maps (three equirectangular tiles and an Albers map) beside a C loop of
// 2 x 2 GDALRasterIO reads with the same bilinear. The files are made once
// under the build folder by GDAL's tools, as the map tests make theirs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "ElevationGdalPeer.h"
#include "Foundation/Zip.h"
#include "Maps/BilZipReader.h"
#include "Maps/GeoTiffReader.h"
#include "OsLayer/OsLayer.h"

namespace {

const double Spacing = 1.0 / 3600;

std::string dataDirectory() {
  std::string dir = std::string(SORVANE_BINARY_DIR) + "/bench-elevation";
  mkdir(dir.c_str(), 0755);
  return dir;
}

// A file's bytes, read once per program: Google Benchmark calls a benchmark
// again for each repetition and each trial count of iterations, and each call
// read its 5-50 MB again through a stream iterator.
const std::vector<u8>& readFile(const std::string& path) {
  static std::map<std::string, std::vector<u8>> files;
  auto found = files.find(path);
  if (found != files.end()) return found->second;
  std::ifstream in(path, std::ios::binary);
  return files[path] = std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file made by a bash script that writes "$OUT", kept in the build folder.
std::string make(const std::string& name, const std::string& command) {
  return madeBenchFile("bench-elevation", name, command);
}

std::string script(const char* name) { return std::string(SORVANE_SOURCE_DIR) + "/tests/Maps/" + name; }

std::string geoFile(const std::string& name, double west, double north) {
  std::ostringstream s;
  s.precision(17);
  s << "Geotiff_Information:\n Version: 1\n Key_Revision: 1.0\n Tagged_Information:\n"
    << "  ModelTiepointTag (2,3):\n   0 0 0\n   " << west << ' ' << north << " 0\n"
    << "  ModelPixelScaleTag (1,3):\n   " << Spacing << ' ' << Spacing << " 0\n  End_Of_Tags.\n"
    << " Keyed_Information:\n  GTModelTypeGeoKey (Short,1): ModelTypeGeographic\n"
    << "  GTRasterTypeGeoKey (Short,1): RasterPixelIsPoint\n  GeographicTypeGeoKey (Short,1): GCS_WGS_84\n"
    << "  GeogLinearUnitsGeoKey (Short,1): Linear_Meter\n  ProjCoordTransGeoKey (Short,1): CT_Equirectangular\n"
    << "  End_Of_Keys.\n End_Of_Geotiff.\n";
  std::string path = dataDirectory() + "/" + name;
  std::ofstream(path) << s.str();
  return path;
}

std::string albersGeoFile() {
  std::string path = dataDirectory() + "/albers.geo";
  std::ofstream(path) << "Geotiff_Information:\n Version: 1\n Key_Revision: 1.0\n Tagged_Information:\n"
                      << "  ModelTiepointTag (2,3):\n   0 0 0\n   100000 1200000 0\n"
                      << "  ModelPixelScaleTag (1,3):\n   30 30 0\n  End_Of_Tags.\n Keyed_Information:\n"
                      << "  GTModelTypeGeoKey (Short,1): ModelTypeProjected\n"
                      << "  GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
                      << "  GeographicTypeGeoKey (Short,1): GCS_NAD83\n"
                      << "  ProjectedCSTypeGeoKey (Short,1): User-Defined\n"
                      << "  ProjectionGeoKey (Short,1): User-Defined\n"
                      << "  ProjCoordTransGeoKey (Short,1): CT_AlbersEqualArea\n"
                      << "  ProjLinearUnitsGeoKey (Short,1): Linear_Meter\n"
                      << "  ProjStdParallel1GeoKey (Double,1): 55\n  ProjStdParallel2GeoKey (Double,1): 65\n"
                      << "  ProjNatOriginLatGeoKey (Double,1): 50\n  ProjNatOriginLongGeoKey (Double,1): -154\n"
                      << "  ProjFalseEastingGeoKey (Double,1): 0\n  ProjFalseNorthingGeoKey (Double,1): 0\n"
                      << "  End_Of_Keys.\n End_Of_Geotiff.\n";
  return path;
}

std::string baseTile() {
  std::ostringstream c;
  c.precision(17);
  c << "/usr/bin/python3 '" << script("make_dem.py") << "' \"$OUT\" 3601 3601 EPSG:4326 " << -120 - Spacing / 2
    << ' ' << 40 + Spacing / 2 << ' ' << Spacing;
  return make("dem-3601.tif", c.str());
}

// A 3601 x 3601 GeoTIFF of the tile at (west, 40 N).
std::string tile(const std::string& name, const std::string& options, double west = -120) {
  std::string geo = geoFile(name + ".geo", west, 40);
  return make(name + ".tif", "gdal_translate -q " + options + " '" + baseTile() + "' \"$OUT\"\napplygeo '" + geo +
                                 "' \"$OUT\"");
}

std::string albersMap() {
  std::string base = make("dem-albers.tif", "/usr/bin/python3 '" + script("make_dem.py") +
                                                "' \"$OUT\" 1200 1000 EPSG:3338 100000 1200000 30");
  return make("albers-f32.tif", "gdal_translate -q -ot Float32 -co COMPRESS=LZW -co PREDICTOR=2 '" + base +
                                    "' \"$OUT\"\napplygeo '" + albersGeoFile() + "' \"$OUT\"");
}

std::string srtmZip() {
  return make("srtm.zip", "d=\"$OUT.d\"; rm -rf \"$d\"; mkdir \"$d\"\ngdal_translate -q -of EHdr -ot Int16 '" +
                              baseTile() + "' \"$d/n39_w120.bil\"\ncd \"$d\" && zip -q -9 \"$OUT\" n39_w120.hdr "
                                           "n39_w120.bil\nrm -rf \"$d\"");
}

struct TiffCase {
  const char* name;
  const char* options;
};
const TiffCase tiffCases[] = {
    {"none", "-ot Int16 -co COMPRESS=NONE"},
    {"lzw", "-ot Int16 -co COMPRESS=LZW"},
    {"lzw-predictor2-i16", "-ot Int16 -co COMPRESS=LZW -co PREDICTOR=2"},
    {"lzw-predictor2-f32", "-ot Float32 -co COMPRESS=LZW -co PREDICTOR=2"},
    {"lzw-tiled", "-ot Int16 -co COMPRESS=LZW -co TILED=YES"},
};

void BM_ParseGeoTiff_Ours(benchmark::State& st) {
  const TiffCase& c = tiffCases[st.range(0)];
  std::string path = tile(std::string("tile-") + c.name, c.options);
  if (path.empty()) return st.SkipWithError("GDAL's tools could not make the file");
  const std::vector<u8>& file = readFile(path);
  for (auto _ : st) {
    ElevationImage image =
        parseGeoTiff(file.data(), (i64)file.size(), ElevationCustomTexelBudget, 4, LngLatBox{}, nullptr);
    if (image.error.length) st.SkipWithError(cString(image.error));
    benchmark::DoNotOptimize(image.texels);
    osFreePages(image.texels);
  }
  st.SetLabel(c.name);
  st.SetBytesProcessed((i64)st.iterations() * 3601 * 3601 * (c.name == std::string("lzw-predictor2-f32") ? 4 : 2));
}

// GDAL opens the same bytes from memory and reads the whole band.
void BM_ParseGeoTiff_Gdal(benchmark::State& st) {
  const TiffCase& c = tiffCases[st.range(0)];
  std::string path = tile(std::string("tile-") + c.name, c.options);
  if (path.empty()) return st.SkipWithError("GDAL's tools could not make the file");
  const std::vector<u8>& file = readFile(path);
  std::string memory = std::string("/vsimem/") + c.name + ".tif";
  gdalPutMemoryFile(memory.c_str(), file.data(), file.size());
  bool f32 = c.name == std::string("lzw-predictor2-f32");
  size_t bytes = (size_t)3601 * 3601 * (f32 ? 4 : 2);
  // Into fresh pages each time, as our reader's texel block is (a heap
  // block would come back already mapped after the first round).
  for (auto _ : st) {
    u8* out = (u8*)osAllocatePages(bytes);
    if (!gdalReadWholeBand(memory.c_str(), f32, out, 3601, 3601)) st.SkipWithError("GDALRasterIO failed");
    benchmark::DoNotOptimize(out);
    osFreePages(out);
  }
  gdalRemoveMemoryFile(memory.c_str());
  st.SetLabel(c.name);
  st.SetBytesProcessed((i64)st.iterations() * (i64)bytes);
}

void BM_ParseBilZip_Ours(benchmark::State& st) {
  std::string path = srtmZip();
  if (path.empty()) return st.SkipWithError("GDAL's tools could not make the file");
  const std::vector<u8>& file = readFile(path);
  for (auto _ : st) {
    ElevationImage image = parseBilZip(file.data(), (i64)file.size(), ElevationTileTexelBudget, 4, LngLatBox{}, nullptr);
    if (image.error.length) st.SkipWithError(cString(image.error));
    benchmark::DoNotOptimize(image.texels);
    osFreePages(image.texels);
  }
  st.SetBytesProcessed((i64)st.iterations() * 3601 * 3601 * 2);
}

// zlib inflates the .bil entry into a fresh page allocation, then its rows
// are copied into 4-byte-aligned rows of another: what the reader must do.
void BM_ParseBilZip_Zlib(benchmark::State& st) {
  std::string path = srtmZip();
  if (path.empty()) return st.SkipWithError("GDAL's tools could not make the file");
  const std::vector<u8>& file = readFile(path);
  ZipDirectory* directory = new ZipDirectory;
  readZipDirectory(directory, file.data(), (i64)file.size());
  const ZipEntry* bil = nullptr;
  for (i32 i = 0; i < directory->count; ++i) {
    if (directory->entries[i].method == 8 && directory->entries[i].uncompressedSize == 3601u * 3601 * 2) {
      bil = &directory->entries[i];
    }
  }
  if (!bil) return st.SkipWithError("no .bil entry");
  for (auto _ : st) {
    u8* samples = (u8*)osAllocatePages(bil->uncompressedSize);
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = (Bytef*)bil->data;
    z.avail_in = bil->compressedSize;
    z.next_out = samples;
    z.avail_out = bil->uncompressedSize;
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) st.SkipWithError("zlib failed");
    inflateEnd(&z);
    u8* texels = (u8*)osAllocatePages(ElevationTileTexelBudget);
    for (i64 r = 0; r < 3601; ++r) memcpy(texels + r * 7204, samples + r * 7202, 7202);
    benchmark::DoNotOptimize(texels);
    osFreePages(samples);
    osFreePages(texels);
  }
  delete directory;
  st.SetBytesProcessed((i64)st.iterations() * 3601 * 3601 * 2);
}

// Four maps: three equirectangular tiles side by side and an Albers map.
struct Maps {
  std::string paths[4];
  ElevationMapLoader* loader = nullptr;
  std::vector<LngLat> routes;     // legs across each map in turn
  std::vector<LngLat> scattered;  // anywhere on any map, in random order
  bool ok = false;
  Maps() {
    paths[0] = tile("lookup-west", "-ot Int16 -co COMPRESS=LZW -co PREDICTOR=2", -121);
    paths[1] = tile("lookup-middle", "-ot Int16 -co COMPRESS=LZW -co PREDICTOR=2", -120);
    paths[2] = albersMap();
    paths[3] = tile("lookup-east", "-ot Int16 -co COMPRESS=LZW -co PREDICTOR=2", -119);
    loader = (ElevationMapLoader*)osAllocatePages(sizeof(ElevationMapLoader));
    std::mt19937 random(5);
    for (i64 s = 0; s < 4; ++s) {
      if (paths[s].empty()) return;
      const std::vector<u8>& file = readFile(paths[s]);
      ElevationImage image = parseGeoTiff(file.data(), (i64)file.size(), ElevationTileTexelBudget, 4, LngLatBox{}, nullptr);
      if (image.error.length) return;
      memcpy(elevationSlotTexels(loader, s), image.texels, (size_t)image.rowStride * image.height);
      ElevationMapSlot* slot = &loader->slots[s];
      slot->projection = image.projection;
      slot->noDataValue = image.noDataValue;
      slot->width = (i32)image.width;
      slot->height = (i32)image.height;
      slot->rowStride = (i32)image.rowStride;
      slot->colorFormat = image.colorFormat;
      loader->loadedMask |= (u64)1 << s;
      std::uniform_real_distribution<double> across(0, image.width - 1), down(0, image.height - 1);
      for (int i = 0; i < 250000; ++i) scattered.push_back(rasterPixelToLngLat(image.projection, {across(random), down(random)}));
      // Routes as a mission's terrain check samples them: straight legs,
      // a sample every third of a texel.
      for (int leg = 0; leg < 250; ++leg) {
        Double2 at = {across(random), down(random)};
        double angle = std::uniform_real_distribution<double>(0, 6.283185307179586)(random);
        Double2 step = {std::cos(angle) / 3, std::sin(angle) / 3};
        for (int i = 0; i < 1000; ++i) {
          routes.push_back(rasterPixelToLngLat(image.projection, at));
          at.x += step.x;
          at.y += step.y;
          if (at.x < 0 || at.x > image.width - 1) step.x = -step.x;
          if (at.y < 0 || at.y > image.height - 1) step.y = -step.y;
        }
      }
      osFreePages(image.texels);
    }
    std::shuffle(scattered.begin(), scattered.end(), random);
    ok = true;
  }
};

const Maps& maps() {
  static Maps m;
  return m;
}

// Argument 0: routes; 1: scattered points (every lookup a cache miss).
void BM_GetElevation_Ours(benchmark::State& st) {
  const Maps& m = maps();
  if (!m.ok) return st.SkipWithError("the maps could not be made");
  const std::vector<LngLat>& points = st.range(0) ? m.scattered : m.routes;
  for (auto _ : st) {
    f32 sum = 0;
    for (const LngLat& p : points) sum += getElevation(m.loader, &p, 0);
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed((i64)st.iterations() * (i64)points.size());
  st.SetLabel(st.range(0) ? "scattered" : "routes");
}

// The same lookups through GDAL: each map's inverse geotransform (and, for
// the Albers map, an OGR transformation from NAD83 longitude and latitude),
// a 2 x 2 GDALRasterIO read, the no-data test and the bilinear in f32.
void BM_GetElevation_Gdal(benchmark::State& st) {
  const Maps& m = maps();
  if (!m.ok) return st.SkipWithError("the maps could not be made");
  const char* paths[4] = {m.paths[0].c_str(), m.paths[1].c_str(), m.paths[2].c_str(), m.paths[3].c_str()};
  GdalLookup* lookup = gdalOpenLookup(paths);
  if (!lookup) return st.SkipWithError("GDAL could not open the maps");
  const std::vector<LngLat>& points = st.range(0) ? m.scattered : m.routes;
  for (auto _ : st) {
    float sum = gdalLookupSum(lookup, &points[0].longitude, points.size());
    benchmark::DoNotOptimize(sum);
  }
  gdalCloseLookup(lookup);
  st.SetItemsProcessed((i64)st.iterations() * (i64)points.size());
  st.SetLabel(st.range(0) ? "scattered" : "routes");
}

// A 100 MB Float32 map (5000 x 5000) as a pilot loads it, uncompressed (0)
// or LZW (1): read from the disk, parsed, stored in the loader's slot, then
// looked up at a million points; beside GDAL reading the band into fresh
// pages and the same bilinear over it.
std::string bigFloatMap(i64 kind) {
  std::string base = make("dem-5000.tif", "/usr/bin/python3 '" + script("make_dem.py") +
                                               "' \"$OUT\" 5000 5000 EPSG:4326 -120 40 0.0002");
  if (base.empty()) return base;
  return make(kind ? "map-5000-lzw.tif" : "map-5000.tif",
              std::string("gdal_translate -q -ot Float32 -co COMPRESS=") + (kind ? "LZW" : "NONE") + " '" + base +
                  "' \"$OUT\"");
}

const std::vector<LngLat>& millionPoints() {
  static std::vector<LngLat> points = [] {
    std::vector<LngLat> p;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> lon(-120, -119), lat(39, 40);
    for (int i = 0; i < 1000000; ++i) p.push_back(LngLat{lon(random), lat(random)});
    return p;
  }();
  return points;
}

// The file service's read: the whole file into fresh pages.
u8* readIntoPages(const std::string& path, i64* size) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  std::fseek(f, 0, SEEK_END);
  *size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  u8* bytes = (u8*)osAllocatePages((u64)*size);
  bool ok = bytes && std::fread(bytes, 1, (size_t)*size, f) == (size_t)*size;
  std::fclose(f);
  if (!ok) osFreePages(bytes);
  return ok ? bytes : nullptr;
}

// What the manager's store does with a parsed image.
void storeInSlotZero(ElevationMapLoader* loader, const ElevationImage& image) {
  memcpy(elevationSlotTexels(loader, 0), image.texels, (size_t)image.rowStride * image.height);
  ElevationMapSlot* slot = &loader->slots[0];
  slot->projection = image.projection;
  slot->noDataValue = image.noDataValue;
  slot->width = (i32)image.width;
  slot->height = (i32)image.height;
  slot->rowStride = (i32)image.rowStride;
  slot->colorFormat = image.colorFormat;
  loader->loadedMask = 1;
}

void BM_LoadGeoTiffAndLookUp_Ours(benchmark::State& st) {
  std::string path = bigFloatMap(st.range(0));
  if (path.empty()) return st.SkipWithError("GDAL's tools could not make the file");
  const std::vector<LngLat>& points = millionPoints();
  ElevationMapLoader* loader = (ElevationMapLoader*)osAllocatePages(sizeof(ElevationMapLoader));
  for (auto _ : st) {
    i64 size = 0;
    u8* file = readIntoPages(path, &size);
    if (!file) return st.SkipWithError("the file could not be read");
    ElevationImage image = parseGeoTiff(file, size, ElevationCustomTexelBudget, 4, LngLatBox{}, nullptr);
    osFreePages(file);
    if (image.error.length) return st.SkipWithError(cString(image.error));
    storeInSlotZero(loader, image);
    osFreePages(image.texels);
    f32 sum = 0;
    for (const LngLat& p : points) sum += getElevation(loader, &p, 0);
    benchmark::DoNotOptimize(sum);
  }
  osFreePages(loader);
  st.SetLabel(st.range(0) ? "lzw" : "uncompressed");
}

void BM_LoadGeoTiffAndLookUp_Gdal(benchmark::State& st) {
  std::string path = bigFloatMap(st.range(0));
  if (path.empty()) return st.SkipWithError("GDAL's tools could not make the file");
  const std::vector<LngLat>& points = millionPoints();
  for (auto _ : st) {
    float sum = 0;
    if (!gdalLoadAndLookUp(path.c_str(), &points[0].longitude, points.size(), &sum)) {
      return st.SkipWithError("GDAL could not read the map");
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetLabel(st.range(0) ? "lzw" : "uncompressed");
}

}  // namespace

BENCHMARK(BM_LoadGeoTiffAndLookUp_Ours)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadGeoTiffAndLookUp_Gdal)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseGeoTiff_Ours)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseGeoTiff_Gdal)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBilZip_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBilZip_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetElevation_Ours)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetElevation_Gdal)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
