// The drawing's hot paths: undo, redo and the labels asked every frame (one
// record or a full ring), undo of a whole-drawing Load, the KMZ import of a
// 65,535-point file beside Python's xml.etree parsing its doc.kml, and the
// KMZ export of 20,000 lines, and one frame of the drawing over a map with
// 1,000 markers, 5,000 points and 5,000 lines.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "MapDrawBench.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/Zip.h"
#include "KmzEditor/KmzBatch.h"
#include "KmzEditor/KmzEditorMap.h"
#include "KmzEditor/KmzExport.h"
#include "KmzEditor/KmzImport.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/SaveQueue.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

static const char widgetSourceFile[] = "bench/KmzEditorBench";

namespace {

KmzEditor* newDrawing() { return (KmzEditor*)calloc(1, sizeof(KmzEditor)); }

// A drawing with one marker and n one-cell "Delete Marker" records.
KmzEditor* ringOf(i64 n) {
  KmzEditor* e = newDrawing();
  e->markerUsed[0] = 1;
  for (i64 i = 0; i < n; ++i) {
    KmzDeleteMarkerPayload* p =
        (KmzDeleteMarkerPayload*)pushEditRecord(&e->undoHistory, deleteKmzMarker, sizeof(KmzDeleteMarkerPayload));
    p->slot = 0;
  }
  return e;
}

void BM_UndoRedoOneCellRecord(benchmark::State& state) {
  KmzEditor* e = ringOf(state.range(0));
  for (auto _ : state) {
    undoEdit(e);
    redoEdit(e);
  }
  free(e);
}
BENCHMARK(BM_UndoRedoOneCellRecord)->Arg(10)->Arg(65534);

void BM_UndoRedoLabels(benchmark::State& state) {
  KmzEditor* e = ringOf(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(getUndoLabel(e));
    benchmark::DoNotOptimize(getRedoLabel(e));
  }
  free(e);
}
BENCHMARK(BM_UndoRedoLabels)->Arg(10)->Arg(65534);

// Undo of a Load that replaced a drawing of n points and n - 1 lines.
void BM_UndoLoad(benchmark::State& state) {
  u32 n = (u32)state.range(0);
  KmzEditor* e = newDrawing();
  std::vector<u8> batch(kmzBatchItemsSize(n, n - 1, 0) + 4);
  writeKmzBatchHeader(batch.data(), n, n - 1, 0, 0);
  u8* at = batch.data() + KmzBatchHeaderSize;
  for (u32 i = 0; i < n; ++i, at += KmzBatchPointSize) writeKmzBatchPoint(at, MapPoint{i * 1e-6, 0.1}, i + 1, 0);
  for (u32 i = 0; i + 1 < n; ++i, at += KmzBatchLineSize) writeKmzBatchLine(at, i + 1, (u16)i, (u16)(i + 1), 0);
  memset(at, 0, 4);
  makeKmzEdit(e, applyKmzEditorBatch, batch.data(), batch.size());
  for (auto _ : state) {
    undoEdit(e);  // the loaded drawing goes, the old (empty) one comes back
    redoEdit(e);
  }
  state.SetItemsProcessed(state.iterations() * n);
  free(e);
}
BENCHMARK(BM_UndoLoad)->Arg(1000)->Arg(10000)->Arg(30000);

// A KML of 65,535 points on 2,048-point line strings and its stored KMZ.
const std::string& bigKml() {
  static std::string kml;
  if (!kml.empty()) return kml;
  kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n";
  char tuple[64];
  for (u32 i = 0; i < 65535;) {
    kml += "\t<Placemark>\n\t\t<styleUrl>#red</styleUrl>\n\t\t<LineString>\n\t\t\t<coordinates>\n\t\t\t\t";
    for (u32 k = 0; k < 2048 && i < 65535; ++k, ++i) {
      snprintf(tuple, sizeof tuple, "%.5f,%.5f,0 ", 8 + (i % 256) * 0.001, 47 + (i / 256) * 0.001);
      kml += tuple;
    }
    kml += "\n\t\t\t</coordinates>\n\t\t</LineString>\n\t</Placemark>\n";
  }
  kml += "</Document>\n</kml>";
  return kml;
}

std::string bigKmz() {
  const std::string& kml = bigKml();
  std::vector<u8> buffer(kml.size() + 1024);
  ByteWriter w = makeByteWriter(buffer.data(), (i64)buffer.size());
  String name = makeString("doc.kml");
  ZipEntryRecord record;
  writeZipFileEntry(&record, 0, &name, (const u8*)kml.data(), kml.size(), nullptr, &w);
  i64 directory = w.position;
  writeZipCentralDirectoryEntry(&record, &w);
  writeZipEndOfCentralDirectory(1, directory, &w);
  return std::string((const char*)buffer.data(), (size_t)w.position);
}

void BM_ImportKmz_Ours(benchmark::State& state) {
  std::string kmz = bigKmz();
  KmzEditor* e = newDrawing();
  for (auto _ : state) {
    memset(e->pointUsed, 0, sizeof e->pointUsed);
    memset(e->lineUsed, 0, sizeof e->lineUsed);
    emptyEditHistory(&e->undoHistory);
    String error = {};
    importKmzIntoEditor((const u8*)kmz.data(), kmz.size(), e, &error, 1);
    if (error.length || countKmzPoints(e) != 65535) state.SkipWithError("import failed");
  }
  state.SetBytesProcessed(state.iterations() * (i64)bigKml().size());
  free(e);
}
// Work alone: the thread's CPU time, as the peer's below.
BENCHMARK(BM_ImportKmz_Ours)->Unit(benchmark::kMillisecond);

// Python's ElementTree parsing the same doc.kml, timed inside Python (its
// process's CPU time) so that the interpreter's start is not counted.
void BM_ImportKmz_ElementTree(benchmark::State& state) {
  std::string home = makeBenchHome("kmz");
  std::string path = home + "/doc.kml";
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bigKml().data(), 1, bigKml().size(), f);
  fclose(f);
  for (auto _ : state) {
    std::string command = "/usr/bin/python3 -c \"import sys, time, xml.etree.ElementTree as ET\n"
                          "t = time.process_time(); ET.parse(sys.argv[1]); print(time.process_time() - t)\" '" +
                          path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1;
    if (!pipe || fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    if (pipe) pclose(pipe);
    if (seconds < 0) {
      state.SkipWithError("python3 failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(state.iterations() * (i64)bigKml().size());
}
BENCHMARK(BM_ImportKmz_ElementTree)->Unit(benchmark::kMillisecond)->UseManualTime();

// writeKmz of 20,000 lines (chains of 100 points); the save is queued and
// taken back from the queue, not written.
void BM_WriteKmz(benchmark::State& state) {
  KmzEditor* e = newDrawing();
  u32 slot = 1, line = 0;
  for (u32 chain = 0; chain < 200; ++chain) {
    for (u32 k = 0; k <= 100; ++k, ++slot) {
      e->pointUsed[slot >> 6] |= 1ull << (slot & 63);
      e->pointPositions[slot] = MapPoint{0.02 + k * 1e-5, 0.15 + chain * 1e-4};
      e->pointIds[slot] = slot;
      if (k) {
        e->lines[line] = KmzLine{line + 1, (u16)(slot - 1), (u16)slot, (u8)(chain % 7)};
        e->lineUsed[line >> 6] |= 1ull << (line & 63);
        ++line;
      }
    }
  }
  SaveQueue* queue = (SaveQueue*)calloc(1, sizeof(SaveQueue));
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  std::vector<u8> scratch(20000000);
  SaveResult result;
  for (auto _ : state) {
    writeKmz(e, makeString("Drawn Kmzs/bench.kmz"), queue, &result, renderer, scratch.data(), (i64)scratch.size(),
             preferences);
    for (SaveJob& job : queue->jobs) {
      if (job.data && job.freeWhenDone) osFreePages(job.data);
      job = SaveJob{};
    }
    memset(queue->occupied, 0, sizeof queue->occupied);
  }
  state.counters["lines"] = line;
  free(queue);
  free(renderer);
  free(preferences);
  free(e);
}
BENCHMARK(BM_WriteKmz)->Unit(benchmark::kMillisecond);


// One frame of the drawing at 1920x1080 with every item in view, shown and
// while the line tools are on (every point then answers taps); the batch
// counts are reset each pass as the frame's flush would.
void BM_DrawKmzEditor(benchmark::State& state) {
  KmzEditor* e = newDrawing();
  const f64 x0 = longitudeToMapX(10, 0), y0 = latitudeToMapY(45);
  u32 slot = 1, line = 0;
  for (u32 chain = 0; chain < 50; ++chain) {
    for (u32 k = 0; k < 100; ++k, ++slot) {
      e->pointUsed[slot >> 6] |= 1ull << (slot & 63);
      e->pointPositions[slot] = MapPoint{x0 + k * 2e-7, y0 + chain * 4e-7};
      e->pointIds[slot] = slot;
      e->pointColors[slot] = (u8)(chain % KmzColorCount);
      e->lines[line] = KmzLine{line + 1, (u16)slot, (u16)(k ? slot - 1 : slot + 1), (u8)(chain % KmzColorCount)};
      e->lineUsed[line >> 6] |= 1ull << (line & 63);
      ++line;
    }
  }
  for (u32 i = 0; i < 1000; ++i) {
    e->markers[i] = KmzMarker{MapPoint{x0 + (i % 40) * 5e-7, y0 + (i / 40) * 8e-7}, i + 1, i % KmzMarkerIconCount};
    e->markerUsed[i >> 6] |= 1ull << (i & 63);
  }
  e->lastPointId = slot;
  e->lastLineId = line;
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  WorldBox content = {x0 - 1e-6, x0 + 3e-5, y0 - 1e-6, y0 + 3e-5};
  MapDrawBench b(WidgetId{1, 0, widgetSourceFile}, &content);
  for (auto _ : state) {
    b.resetBatches();
    drawKmzEditor(e, 0.5f, (u32)state.range(0), &b.view, b.ui, b.renderer, nullptr, 20, preferences);
    benchmark::ClobberMemory();
  }
  state.counters["points"] = slot - 1;
  state.counters["lines"] = line;
  state.counters["markers"] = 1000;
  free(preferences);
  free(e);
}
BENCHMARK(BM_DrawKmzEditor)->ArgName("editing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
