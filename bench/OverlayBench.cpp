// The KML overlay reader over a generated 50 MB document (points, lines and
// holed polygons) beside python3's xml.etree parsing it and GDAL's ogr2ogr
// converting it to GeoJSON, one polygon with 5,000 holes beside ogr2ogr, and
// the load of the same overlay from its cache;
// the GeoPDF parser over a 100 MB GeoPDF made by gdal_translate (once, then
// kept in the build folder) beside gdalinfo reading it, and the load of a 16,000,000-pixel page cache.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "Foundation/ByteWriter.h"
#include "KmzEditor/GeoPdf.h"
#include "KmzEditor/KmlReader.h"
#include "KmzEditor/PdfPageCache.h"
#include "KmzEditor/VectorOverlayCache.h"

namespace {

// Times the KML, GeoPDF and cache readers on large generated inputs, with outside tools on the
// same files. Inputs are built on first use and kept in function statics, so repetitions share
// them. The KML parses and the overlay cache load write into one shared overlay, and counters read
// after a loop describe its last pass. The tools run as child processes that print their own
// seconds, which are handed over as manual time. Cache inputs are made by running the writer
// twice, first to count the bytes and then to store them.
const std::string& bigKml() {
  static std::string kml = [] {
    std::string s = "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
                    "<Style id=\"line\"><LineStyle><color>ff0000ff</color><width>2</width></LineStyle>"
                    "<PolyStyle><color>800000ff</color></PolyStyle></Style>\n";
    // The longest piece formatted into it, a polygon's outer ring, takes about 230 characters. A
    // longer one would be cut off by snprintf without notice and leave broken XML.
    char buffer[400];
    for (int i = 0; s.size() < 50000000; ++i) {
      // Items sit on a grid 1,000 wide with 0.001 degrees between them. Of every ten, one is a
      // point, seven are lines of 20 vertices and two are polygons: item 1234 has remainder 4 and
      // becomes a line starting at 7.234, 46.001.
      f64 x = 7 + (i % 1000) * 0.001, y = 46 + (i / 1000) * 0.001;
      if (i % 10 == 0) {
        snprintf(buffer, sizeof buffer, "<Placemark><name>P%d</name><Point><coordinates>%.6f,%.6f,0</coordinates>"
                 "</Point></Placemark>\n", i, x, y);
        s += buffer;
      } else if (i % 10 < 8) {
        s += "<Placemark><styleUrl>#line</styleUrl><LineString><coordinates>";
        for (int k = 0; k < 20; ++k) {
          snprintf(buffer, sizeof buffer, "%.6f,%.6f,0 ", x + k * 0.00001, y + (k % 3) * 0.00001);
          s += buffer;
        }
        s += "</coordinates></LineString></Placemark>\n";
      } else {
        // The square is 0.0008 degrees wide in a cell of 0.001, so neighbours never touch. Its
        // triangular hole runs the opposite way round to the outer ring and lies wholly inside it.
        snprintf(buffer, sizeof buffer,
                 "<Placemark><styleUrl>#line</styleUrl><Polygon><outerBoundaryIs><LinearRing><coordinates>"
                 "%.6f,%.6f %.6f,%.6f %.6f,%.6f %.6f,%.6f %.6f,%.6f</coordinates></LinearRing></outerBoundaryIs>",
                 x, y, x + 0.0008, y, x + 0.0008, y + 0.0008, x, y + 0.0008, x, y);
        s += buffer;
        snprintf(buffer, sizeof buffer,
                 "<innerBoundaryIs><LinearRing><coordinates>%.6f,%.6f %.6f,%.6f %.6f,%.6f %.6f,%.6f"
                 "</coordinates></LinearRing></innerBoundaryIs></Polygon></Placemark>\n",
                 x + 0.0002, y + 0.0002, x + 0.0002, y + 0.0004, x + 0.0004, y + 0.0004, x + 0.0002, y + 0.0002);
        s += buffer;
      }
    }
    s += "</Document></kml>\n";
    return s;
  }();
  return kml;
}

// One zeroed overlay serves all the benchmarks, so it holds whatever was read last. Code that
// needs a certain document in it has to parse that document first.
VectorOverlay* overlay() {
  static VectorOverlay* o = (VectorOverlay*)calloc(1, sizeof(VectorOverlay));
  return o;
}

// The document as a file for the peers, kept in the build folder.
const std::string& kmlFile() {
  static std::string path = keptBenchFile("bench-overlay", "big.kml", bigKml());
  return path;
}

// The document is fetched before the loop, so building it is not timed.
void BM_ParseKml_Ours(benchmark::State& state) {
  const std::string& kml = bigKml();
  for (auto _ : state) benchmark::DoNotOptimize(parseKml((const u8*)kml.data(), kml.size(), overlay()));
  state.SetBytesProcessed(state.iterations() * (i64)kml.size());
  state.counters["segments"] = overlay()->segmentCount;
  state.counters["triangles"] = overlay()->triangleCount;
}
BENCHMARK(BM_ParseKml_Ours)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// A peer's own time for the same file, measured by the peer.
void timePeer(benchmark::State& state, const std::string& command, bool countBigKml = true) {
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    // Minus one stands for a failed start as well as for output that is no number. A tool that
    // fails prints its message to the error stream and nothing here, so both cases end in the same
    // skip.
    double seconds = -1;
    if (!pipe || fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    if (pipe) pclose(pipe);
    if (seconds < 0) {
      state.SkipWithError("peer failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  // The byte rate is based on the big document, so callers that time another file pass false.
  if (countBigKml) state.SetBytesProcessed(state.iterations() * (i64)bigKml().size());
}

void BM_ParseKml_ElementTree(benchmark::State& state) {
  // The clock starts after the imports, so the interpreter's start is left out.
  timePeer(state, "/usr/bin/python3 -c \"import sys, time, xml.etree.ElementTree as ET\n"
                  "t = time.perf_counter(); ET.parse(sys.argv[1]); print(time.perf_counter() - t)\" '" +
                      kmlFile() + "'");
}
// Manual time makes the printed seconds the result instead of the time spent waiting for the
// process. The single iteration keeps each repetition to one run of the tool.
BENCHMARK(BM_ParseKml_ElementTree)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ParseKml_Ogr2ogr(benchmark::State& state) {
  std::string out = kmlFile() + ".geojson";
  // The clock is around the whole child process, so its start and the writing of the GeoJSON are
  // included. With check=True a failure raises before anything is printed, which timePeer sees as
  // no number. The output is removed after a semicolon, so that happens after a failed run too.
  timePeer(state, "/usr/bin/python3 -c \"import subprocess, sys, time\n"
                  "t = time.perf_counter(); subprocess.run(['ogr2ogr', '-f', 'GeoJSON', sys.argv[2], sys.argv[1]], "
                  "check=True); print(time.perf_counter() - t)\" '" +
                      kmlFile() + "' '" + out + "'; rm -f '" + out + "'");
}
BENCHMARK(BM_ParseKml_Ogr2ogr)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// One polygon with 5,000 square holes, as OGR's LIBKML driver writes it.
const std::string& holesKmlFile() {
  // The 100 by 50 holes are squares of 0.04 degrees at a spacing of 0.1. The last one ends at
  // 9.99, 4.99, inside the outer ring of 10 by 5.
  static std::string path = madeBenchFile(
      "bench-overlay", "holes.kml",
      "/usr/bin/python3 -c \"import json, sys\n"
      "holes = [[[x, y], [x, y + 0.04], [x + 0.04, y + 0.04], [x + 0.04, y], [x, y]]"
      " for x, y in ((0.05 + i * 0.1, 0.05 + j * 0.1) for i in range(100) for j in range(50))]\n"
      "json.dump({'type': 'FeatureCollection', 'features': [{'type': 'Feature', 'properties': {},"
      " 'geometry': {'type': 'Polygon', 'coordinates': [[[0, 0], [10, 0], [10, 5], [0, 5], [0, 0]]] + holes}}]},"
      " open(sys.argv[1], 'w'))\" \"$OUT.geojson\"\n"
      "ogr2ogr -f LIBKML \"$OUT\" \"$OUT.geojson\"\nrm -f \"$OUT.geojson\"");
  return path;
}

// Declared ahead because the hole benchmarks use it before its definition further down.
std::vector<u8> readFile(const std::string& path);

void BM_ParseKmlFiveThousandHoles_Ours(benchmark::State& state) {
  std::vector<u8> kml = readFile(holesKmlFile());
  // An empty result covers both a file that was never made and one that could not be read in full.
  if (kml.empty()) {
    state.SkipWithError("ogr2ogr failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(parseKml(kml.data(), kml.size(), overlay()));
  state.counters["triangles"] = overlay()->triangleCount;
}
BENCHMARK(BM_ParseKmlFiveThousandHoles_Ours)->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// OGR reading the same file (into GeoJSON), measured by the peer.
void BM_ParseKmlFiveThousandHoles_Ogr2ogr(benchmark::State& state) {
  std::string out = holesKmlFile() + ".geojson";
  timePeer(state, "/usr/bin/python3 -c \"import subprocess, sys, time\n"
                  "t = time.perf_counter(); subprocess.run(['ogr2ogr', '-f', 'GeoJSON', sys.argv[2], sys.argv[1]], "
                  "check=True); print(time.perf_counter() - t)\" '" +
                      holesKmlFile() + "' '" + out + "'; rm -f '" + out + "'",
           false);
}
BENCHMARK(BM_ParseKmlFiveThousandHoles_Ogr2ogr)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(3)->ReportAggregatesOnly(true);

// The same 5,000 holes in one row, the arrangement whose joining and filling
// once grew with the square of the holes (5-7 s).
const std::string& holesInARowKmlFile() {
  // The holes are 0.004 degrees wide and 0.01 apart. The last starts at 0.005 + 4999 * 0.01 =
  // 49.995 and ends at 49.999, within the ring's 50.01.
  static std::string path = madeBenchFile(
      "bench-overlay", "holes-row.kml",
      "/usr/bin/python3 -c \"import json, sys\n"
      "holes = [[[x, 0.005], [x, 0.009], [x + 0.004, 0.009], [x + 0.004, 0.005], [x, 0.005]]"
      " for x in (0.005 + i * 0.01 for i in range(5000))]\n"
      "json.dump({'type': 'FeatureCollection', 'features': [{'type': 'Feature', 'properties': {},"
      " 'geometry': {'type': 'Polygon', 'coordinates': [[[0, 0], [50.01, 0], [50.01, 0.014], [0, 0.014], [0, 0]]]"
      " + holes}}]},"
      " open(sys.argv[1], 'w'))\" \"$OUT.geojson\"\n"
      "ogr2ogr -f LIBKML \"$OUT\" \"$OUT.geojson\"\nrm -f \"$OUT.geojson\"");
  return path;
}

void BM_ParseKmlFiveThousandHolesInARow_Ours(benchmark::State& state) {
  std::vector<u8> kml = readFile(holesInARowKmlFile());
  if (kml.empty()) {
    state.SkipWithError("ogr2ogr failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(parseKml(kml.data(), kml.size(), overlay()));
  state.counters["triangles"] = overlay()->triangleCount;
}
BENCHMARK(BM_ParseKmlFiveThousandHolesInARow_Ours)->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ParseKmlFiveThousandHolesInARow_Ogr2ogr(benchmark::State& state) {
  std::string out = holesInARowKmlFile() + ".geojson";
  timePeer(state, "/usr/bin/python3 -c \"import subprocess, sys, time\n"
                  "t = time.perf_counter(); subprocess.run(['ogr2ogr', '-f', 'GeoJSON', sys.argv[2], sys.argv[1]], "
                  "check=True); print(time.perf_counter() - t)\" '" +
                      holesInARowKmlFile() + "' '" + out + "'; rm -f '" + out + "'",
           false);
}
BENCHMARK(BM_ParseKmlFiveThousandHolesInARow_Ogr2ogr)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(3)->ReportAggregatesOnly(true);

// The big document's overlay as its cache file holds it, written once per
// program: Google Benchmark calls a benchmark again for each repetition and
// each trial count of iterations, and each call parsed the 50 MB again (ten
// seconds on a loaded machine) to write the same bytes.
const std::vector<u8>& bigKmlCache() {
  static std::vector<u8> cache = [] {
    const std::string& kml = bigKml();
    // The shared overlay may hold a document with holes by now, so the big one is parsed again
    // before it is written.
    parseKml((const u8*)kml.data(), kml.size(), overlay());
    // The counting writer stores nothing and only advances its position, which gives the exact
    // size for the buffer. Both calls must get the same arguments, or the second would not fit the
    // size found by the first.
    ByteWriter counter = makeCountingWriter();
    writeVectorOverlayCache(overlay(), &counter, 0);
    std::vector<u8> bytes((size_t)counter.position);
    ByteWriter w = makeByteWriter(bytes.data(), (i64)bytes.size());
    writeVectorOverlayCache(overlay(), &w, 0);
    return bytes;
  }();
  return cache;
}

void BM_ReadVectorOverlayCache(benchmark::State& state) {
  const std::vector<u8>& cache = bigKmlCache();
  // The load overwrites the shared overlay, while the cache bytes stay as they are for the next
  // pass.
  for (auto _ : state) benchmark::DoNotOptimize(readVectorOverlayCache(cache.data(), cache.size(), overlay()));
  state.counters["cache_bytes"] = (f64)cache.size();
}
BENCHMARK(BM_ReadVectorOverlayCache)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// GeoPDFs of about 100 MB made by gdal_translate: kind 0 a noisy 5800 x 5800
// RGB raster that deflate stores as it is, kind 1 a 7600 x 7600 map-like
// raster (gradients with a little noise) that deflate has to decode.
const std::string& bigPdf(int kind) {
  static std::string paths[2];
  // The kind indexes the array directly, so it must be 0 or 1. The reference lets the assignment
  // below store the path for later calls.
  std::string& p = paths[kind];
  if (!p.empty()) return p;
  std::string side = kind == 0 ? "5800" : "7600";
  // Random bytes over the full range leave deflate nothing to shorten, so 5800 * 5800 * 3 gives
  // about 101 MB. The other raster rises by one every 31 columns under noise of 0 to 23 and wraps
  // at 256; its bands differ in their slope down the rows.
  std::string band = kind == 0 ? "r.integers(0, 256, (n, n), dtype=np.uint8)"
                               : "((x + y * (b + 1)) // 31 + r.integers(0, 24, (n, n))).astype(np.uint8)";
  // The fixed seed gives the same raster on each build. Setting ds to None closes the TIFF and
  // writes it out, which has to happen before gdal_translate opens it. The corners given are upper
  // left 7, 47 and lower right 8, 46.
  p = madeBenchFile("bench-overlay", "geopdf-" + std::to_string(kind) + ".pdf",
                    "/usr/bin/python3 -c \"import sys, numpy as np; from osgeo import gdal\n"
                    "n = " + side + "\n"
                    "ds = gdal.GetDriverByName('GTiff').Create(sys.argv[1], n, n, 3)\n"
                    "r = np.random.default_rng(1)\n"
                    "y, x = np.indices((n, n), dtype=np.int32)\n"
                    "[ds.GetRasterBand(b + 1).WriteArray(" + band + ") for b in range(3)]\n"
                    "ds = None\" \"$OUT.tif\"\n"
                    "gdal_translate -q -of PDF -co GEO_ENCODING=ISO32000 -a_srs EPSG:4326 "
                    "-a_ullr 7 47 8 46 \"$OUT.tif\" \"$OUT\"\nrm -f \"$OUT.tif\"");
  return p;
}

// Answers the whole file, or an empty vector when it cannot be opened or comes up short, so
// callers need to test only for emptiness.
std::vector<u8> readFile(const std::string& path) {
  std::vector<u8> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  fseek(f, 0, SEEK_END);
  bytes.resize((size_t)ftell(f));
  fseek(f, 0, SEEK_SET);
  if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  fclose(f);
  return bytes;
}

// A GeoPDF's bytes, read once per program for all the calls of its benchmark.
const std::vector<u8>& bigPdfBytes(int kind) {
  static std::vector<u8> bytes[2];
  static bool read[2] = {};
  // A separate flag, not emptiness, marks a finished attempt, so a file that could not be read is
  // not tried again on each call.
  if (!read[kind]) {
    read[kind] = true;
    bytes[kind] = readFile(bigPdf(kind));
  }
  return bytes[kind];
}

void BM_ParsePdf_Ours(benchmark::State& state) {
  const std::vector<u8>& pdf = bigPdfBytes((int)state.range(0));
  if (pdf.empty()) {
    state.SkipWithError("no GeoPDF");
    return;
  }
  // Kept between calls and filled again on each pass; the count reported below comes from the last
  // parse.
  static GeoPdfMaps maps;
  for (auto _ : state) {
    parsePdf(pdf.data(), pdf.size(), &maps);
    benchmark::DoNotOptimize(maps.count);
  }
  state.SetBytesProcessed(state.iterations() * (i64)pdf.size());
  state.counters["maps"] = maps.count;
  state.counters["pdf_bytes"] = (f64)pdf.size();
}
BENCHMARK(BM_ParsePdf_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ParsePdf_Gdalinfo(benchmark::State& state) {
  const std::string& pdf = bigPdf((int)state.range(0));
  if (pdf.empty()) {
    state.SkipWithError("no GeoPDF");
    return;
  }
  for (auto _ : state) {
    // gdalinfo's own text is discarded, since it would reach the pipe ahead of the seconds and the
    // scan for a number would fail. The time includes the start of the gdalinfo process.
    FILE* pipe = popen(("/usr/bin/python3 -c \"import subprocess, sys, time\n"
                        "t = time.perf_counter(); subprocess.run(['gdalinfo', sys.argv[1]], check=True, "
                        "stdout=subprocess.DEVNULL); print(time.perf_counter() - t)\" '" + pdf + "'")
                           .c_str(),
                       "r");
    double seconds = -1;
    if (!pipe || fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    if (pipe) pclose(pipe);
    if (seconds < 0) {
      state.SkipWithError("gdalinfo failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ParsePdf_Gdalinfo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A page of 16,000,000 pixels as its cache file holds it, written once per
// program (the page drawn and compressed took a second or more of each call).
const std::vector<u8>& pageCache() {
  static std::vector<u8> cache = [] {
    // These sides give 15,996,752 pixels, just under 16,000,000, and the reading benchmark's
    // buffers are sized for that limit. A larger page needs larger buffers there.
    const u32 width = 4618, height = 3464;
    std::vector<u8> rgba((size_t)width * height * 4);
    // The byte index splits into column, row and channel, and the sum wraps at 256. Byte 18476 is
    // pixel 4619, at column 1 and row 1, so its four channels are 10, 60, 110 and 160.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (u8)((i / 4 % width) * 7 + (i / 4 / width) * 3 + i % 4 * 50);
    GeoPdfMap map = {};
    map.columns = 2;
    map.rows = 2;
    // The four corners go row by row, the first two at 0.15 and the last two at 0.149.
    map.grid[0] = {0.02, 0.15}, map.grid[1] = {0.021, 0.15}, map.grid[2] = {0.02, 0.149}, map.grid[3] = {0.021, 0.149};
    std::vector<u8> thumbnail(PdfThumbnailMaxBytes);
    // The page is drawn and compressed twice, once to learn the size and once to keep the bytes,
    // so the two calls must agree in their arguments.
    ByteWriter counter = makeCountingWriter();
    writePdfPageCache(makeString("bench.pdf"), 0, 0, &map, rgba.data(), width, height, thumbnail.data(), &counter);
    std::vector<u8> bytes((size_t)counter.position);
    ByteWriter w = makeByteWriter(bytes.data(), (i64)bytes.size());
    writePdfPageCache(makeString("bench.pdf"), 0, 0, &map, rgba.data(), width, height, thumbnail.data(), &w);
    return bytes;
  }();
  return cache;
}

// That page decoded again.
void BM_ReadPdfPageCache(benchmark::State& state) {
  const std::vector<u8>& cache = pageCache();
  // Four bytes for each of 16,000,000 pixels, and three for the scratch space. The page itself
  // needs 63,987,008 bytes as RGBA, so it fits.
  std::vector<u8> pixels(64000000), scratch(48000000);
  GeoPdfMap loaded;
  u32 w2 = 0, h2 = 0;
  for (auto _ : state) {
    String error = readPdfPageCache(makeString("bench.pdf_0.pdfbin"), cache.data(), cache.size(), &loaded,
                                    pixels.data(), pixels.size(), &w2, &h2, scratch.data(), scratch.size());
    if (error.length) state.SkipWithError(cString(error));
  }
  // The rate counts the compressed bytes read, not the pixels they decode to.
  state.SetBytesProcessed(state.iterations() * (i64)cache.size());
  state.counters["cache_bytes"] = (f64)cache.size();
}
BENCHMARK(BM_ReadPdfPageCache)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
