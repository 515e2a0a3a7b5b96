// The KML overlay reader over a generated 50 MB document (points, lines and
// holed polygons) beside python3's xml.etree parsing it and GDAL's ogr2ogr
// converting it to GeoJSON, and the load of the same overlay from its cache.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "Foundation/ByteWriter.h"
#include "KmzEditor/KmlReader.h"
#include "KmzEditor/VectorOverlayCache.h"

namespace {

const std::string& bigKml() {
  static std::string kml = [] {
    std::string s = "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
                    "<Style id=\"line\"><LineStyle><color>ff0000ff</color><width>2</width></LineStyle>"
                    "<PolyStyle><color>800000ff</color></PolyStyle></Style>\n";
    char buffer[400];
    for (int i = 0; s.size() < 50000000; ++i) {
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

VectorOverlay* overlay() {
  static VectorOverlay* o = (VectorOverlay*)calloc(1, sizeof(VectorOverlay));
  return o;
}

std::string kmlFile() {
  static std::string path = [] {
    std::string p = "/tmp/sorvane-overlay-bench-" + std::to_string(getpid()) + ".kml";
    FILE* f = fopen(p.c_str(), "wb");
    if (f) {
      fwrite(bigKml().data(), 1, bigKml().size(), f);
      fclose(f);
    }
    return p;
  }();
  return path;
}

void BM_ParseKml(benchmark::State& state) {
  const std::string& kml = bigKml();
  for (auto _ : state) benchmark::DoNotOptimize(parseKml((const u8*)kml.data(), kml.size(), overlay()));
  state.SetBytesProcessed(state.iterations() * (i64)kml.size());
  state.counters["segments"] = overlay()->segmentCount;
  state.counters["triangles"] = overlay()->triangleCount;
}
BENCHMARK(BM_ParseKml)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// A peer's own time for the same file, measured by the peer.
void timePeer(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1;
    if (!pipe || fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    if (pipe) pclose(pipe);
    if (seconds < 0) {
      state.SkipWithError("peer failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(state.iterations() * (i64)bigKml().size());
}

void BM_ParseKml_ElementTree(benchmark::State& state) {
  timePeer(state, "/usr/bin/python3 -c \"import sys, time, xml.etree.ElementTree as ET\n"
                  "t = time.perf_counter(); ET.parse(sys.argv[1]); print(time.perf_counter() - t)\" '" +
                      kmlFile() + "'");
}
BENCHMARK(BM_ParseKml_ElementTree)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ParseKml_Ogr2ogr(benchmark::State& state) {
  std::string out = kmlFile() + ".geojson";
  timePeer(state, "/usr/bin/python3 -c \"import subprocess, sys, time\n"
                  "t = time.perf_counter(); subprocess.run(['ogr2ogr', '-f', 'GeoJSON', sys.argv[2], sys.argv[1]], "
                  "check=True); print(time.perf_counter() - t)\" '" +
                      kmlFile() + "' '" + out + "'; rm -f '" + out + "'");
}
BENCHMARK(BM_ParseKml_Ogr2ogr)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ReadVectorOverlayCache(benchmark::State& state) {
  const std::string& kml = bigKml();
  parseKml((const u8*)kml.data(), kml.size(), overlay());
  ByteWriter counter = makeCountingWriter();
  writeVectorOverlayCache(overlay(), &counter, 0);
  std::vector<u8> cache((size_t)counter.position);
  ByteWriter w = makeByteWriter(cache.data(), (i64)cache.size());
  writeVectorOverlayCache(overlay(), &w, 0);
  for (auto _ : state) benchmark::DoNotOptimize(readVectorOverlayCache(cache.data(), cache.size(), overlay()));
  state.counters["cache_bytes"] = (f64)cache.size();
}
BENCHMARK(BM_ReadVectorOverlayCache)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
