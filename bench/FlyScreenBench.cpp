// CPU cost of one whole Fly Screen frame at 1920 x 1080, without the GL
// driver: the screen frame and the Fly Screen up to filled batches, with a
// vehicle at its home, 999 waypoints, a 100-vertex geofence and transect
// region, 64 aircraft, the coordinate callout, the return radius, and the
// status messages panel with 64 failing sensors and 255 texts. The map main
// and the video main with the map as the inset. A counting hook on malloc
// and operator new reports the allocations of 600 frames after warm-up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <source_location>
#include <string>

#include "DroneLink/DroneLinkServices.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "KmzEditor/KmzEditorMap.h"
#include "App/Application.h"
#include "Platform/EmbeddedAssets.h"
#include "Cameras/CameraDefinition.h"
#include "Cameras/MavlinkCamera.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "SourceCommon/UserInterface/Screen.h"
#include "Foundation/MathConstants.h"

// Every allocation of the process while counting is on.
static volatile bool gCountAllocations = false;
static volatile u64 gAllocations = 0;
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  if (gCountAllocations) gAllocations = gAllocations + 1;
  return __libc_malloc(size);
}
void* operator new(size_t size) {
  if (gCountAllocations) gAllocations = gAllocations + 1;
  void* p = __libc_malloc(size ? size : 1);
  if (!p) std::abort();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {

const f64 Latitude = 64.8, Longitude = -147.7;

struct FlyFrame {
  Platform* platform = (Platform*)calloc(1, sizeof(Platform));
  RendererInterface* ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  UiState* ui = (UiState*)calloc(1, sizeof(UiState));
  Application* app = (Application*)calloc(1, sizeof(Application));
  FlyFrame() {
    droneLinkServices = defaultDroneLinkServices();
    ri->windowWidth = 1920;
    ri->windowHeight = 1080;
    ri->halfWindowWidth = 960;
    ri->halfWindowHeight = 540;
    ri->windowRect = DrawRect{0, 1920, 0, 1080};
    ri->safeRect = ri->windowRect;
    const EmbeddedAsset* info = findEmbeddedAsset(makeString("FONT_SDF_INFO.BIN"));
    ri->fontMetrics = info ? info->data : nullptr;
    startScreenStack(ui, FlyScreen);
    platform->input.pointers[0] = PointerRecord{1, 960, 540, 0, 960, 540, 0};
    app->uiMetrics = computeUiMetrics(ri->windowRect);
    app->preferences.units = 0;
    PanZoomView* view = &app->flyScreenMapView;
    view->zoom = 1;
    view->rotationCos = 1;
    fill();
  }
  ~FlyFrame() {
    free(platform);
    free(ri);
    free(ui);
    free(app);
  }
  void fill() {
    i64 now = getMicrosecondsSinceStart();
    Drone* drone = &app->drone;
    drone->autopilotHeardTime = now;
    VehicleState* v = &drone->vehicle;
    v->autopilotSenderIds = 0x0101;
    v->autopilotKind = AutopilotPx4;
    v->lastMessageTime = now;
    v->positionTime = now;
    v->position = LngLat{Longitude, Latitude};
    v->homeTime = 1;
    v->homeLatitude = (i32)(Latitude * 1e7) - 1000;
    v->homeLongitude = (i32)(Longitude * 1e7) - 1000;
    v->sensorsPresent = v->sensorsEnabled = ~0ull;
    v->sensorsHealth = 0;
    for (i32 i = 0; i < 255; ++i) {
      u8 chunk[50] = {};
      snprintf((char*)chunk, sizeof chunk, "Status text number %d of the vehicle", i);
      appendStatusTextChunk(0x0101, 0, 0, 6, chunk, &v->statusTexts, (u64)(now - (255 - i) * 500000ll));
    }
    MapPoint centre = {longitudeToMapX(Longitude, 0), latitudeToMapY(Latitude)};
    const f64 step = 2e-7;
    for (i32 i = 0; i < WaypointCapacity; ++i) {
      MapPoint p = {centre.x + step * (i % 40 - 20), centre.y + step * (i / 40 - 12)};
      insertWaypoint(&app->missionEditor, app->missionEditor.waypointCount, p, 30, 0);
    }
    for (i32 i = 0; i < 100; ++i) {
      f64 a = 2 * Pi * i / 100;
      MapPoint p = {centre.x + 5e-6 * std::cos(a), centre.y + 5e-6 * std::sin(a)};
      addTappedGeofenceVertex(&app->geofence, p);
      addTappedTransectVertex(&app->transectRegion, MapPoint{p.x + 1e-6, p.y});
    }
    AdsbTrafficList* adsb = &drone->adsb;
    for (i32 i = 0; i < AdsbTrafficCapacity; ++i) {
      adsb->occupancy |= 1ull << i;
      AdsbAircraft* a = &adsb->entries[i];
      a->position = MapPoint{centre.x + 1e-6 * (i % 8 - 4), centre.y + 1e-6 * (i / 8 - 4)};
      a->altitude = 900;
      a->heading = 10.0 * i;
      a->speed = 50;
      a->lastSeen = now;
      a->icaoAddress = 0xABC000 + (u32)i;
      memcpy(a->callsign, "BENCH", 5);
    }
    FlyScreenState* s = fly();
    // The first frame sets the screen up; the panel and callout go in after.
    Screen(ui, platform, ri, app);
    flush();
    s->openPanel = FlyPanelStatusMessages;
    s->readout.shown = 1;
    s->readout.position = MapPoint{centre.x + 1e-6, centre.y};
  }
  FlyScreenState* fly() { return (FlyScreenState*)ui->scratch; }
  // A decoded picture in upload slot 1, as the decoder leaves it.
  void video() {
    app->h264Decoder.width = 1280;
    app->h264Decoder.height = 720;
    app->h264Decoder.textureSlot = 1;
    ri->textureUploads.occupied[0] |= 1;
    ri->textureUploads.slots[0].width = 1280;
    ri->textureUploads.slots[0].height = 720;
    ri->textureUploads.slots[0].format = 12;
    fly()->mapMinimized = 1;
  }
  // What the renderer's flush leaves: empty batches.
  void flush() {
    for (Colored2dBatch* b : {&ri->mapColored2d, &ri->uiColored2d}) b->vertexCount = b->triangleCount = 0;
    for (Line2dBatch* b : {&ri->mapLine2d, &ri->uiLine2d}) b->vertexCount = b->triangleCount = 0;
    for (ColoredRectBatch* b : {&ri->mapColoredRect, &ri->uiColoredRect}) b->vertexCount = b->triangleCount = 0;
    for (Textured2dBatch* b : {&ri->mapTextured2d, &ri->markerTextured2d, &ri->uiTextured2d}) b->triangleCount = 0;
    ri->colored3d.vertexCount = ri->colored3d.triangleCount = 0;
    ri->line3d.vertexCount = ri->line3d.triangleCount = 0;
    ri->texturedPerspective.quadCount = 0;
    ri->sdfText.glyphCount = 0;
  }
};

// The allocations of 600 frames, counted in the first call of each benchmark
// (named by the function that set its screen up, and its argument) and
// reported again by the others: Google Benchmark calls a benchmark again for
// each trial count and each repetition, and 600 more frames a call were more
// than the timed ones.
void runFrames(benchmark::State& state, FlyFrame& f, i64 argument = 0,
               std::source_location screen = std::source_location::current()) {
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  for (i32 i = 0; i < 10; ++i) {
    Screen(f.ui, f.platform, f.ri, f.app);
    f.flush();
  }
  i64 glyphs = 0;
  for (auto _ : state) {
    f.app->drone.autopilotHeardTime = f.app->drone.vehicle.lastMessageTime = getMicrosecondsSinceStart();
    Screen(f.ui, f.platform, f.ri, f.app);
    glyphs += f.ri->sdfText.glyphCount;
    benchmark::DoNotOptimize(f.ri->uiColoredRect.vertexCount);
    f.flush();
  }
  static std::map<std::string, i64> counted;
  std::string key = std::string(screen.function_name()) + "/" + std::to_string(argument);
  if (counted.find(key) == counted.end()) {
    gAllocations = 0;
    gCountAllocations = true;
    for (i32 i = 0; i < 600; ++i) {
      Screen(f.ui, f.platform, f.ri, f.app);
      f.flush();
    }
    gCountAllocations = false;
    counted[key] = gAllocations;
  }
  state.counters["glyphs/frame"] = (f64)glyphs / (f64)state.iterations();
  state.counters["allocations/600 frames"] = (f64)counted[key];
}

void flyScreenMapMain(benchmark::State& state) {
  FlyFrame f;
  runFrames(state, f);
}
BENCHMARK(flyScreenMapMain)->Unit(benchmark::kMicrosecond);

void flyScreenVideoMain(benchmark::State& state) {
  FlyFrame f;
  f.video();
  runFrames(state, f);
}
BENCHMARK(flyScreenVideoMain)->Unit(benchmark::kMicrosecond);

// The Aurex row with its confirmation and the Talvik row with its procedure
// row open, with their status-bar widgets and the strobe's.
void fillPayloads(FlyFrame& f, u32 kind) {
  i64 now = getMicrosecondsSinceStart();
  PayloadState* p = &f.app->drone.payload;
  f.app->preferences.mostRecentPayloadType = kind;
  AurexState* a = &p->aurexState;
  a->lastStatusTime = now;
  a->state = 100;
  a->dropping = 1;
  a->chuteTemperature = 45;
  a->batteryVoltage = 80;
  a->faultFlags = 0x10;
  TalvikState* t = &p->talvikState;
  for (TalvikBoard& b : t->boards) {
    b.lastStatusTime = now;
    b.flags = 0x62;
    b.softFaults = 1;
    b.dropLatch[0] = b.dropLatch[1] = 1;
  }
  t->bothPresent = 1;
  t->dropPermission = 1;
  t->nfc[0].flags = t->nfc[1].flags = 8;
  t->nfc[0].weight = 5;
  RozavazeVozoRadurorer* drops = &f.app->kobaDrops;
  drops->realCount = 64;
  for (i32 i = 0; i < 64; ++i) drops->times[i] = (u64)(getUtcTimeMs() - 1000 * i);
  p->strobeState.lastStatusTime = now;
  p->strobeState.intensity = 4;
  p->strobeState.pattern = 3;
  f.fly()->openPanel = kind == 1 ? FlyPanelAurexReleaseConfirm : FlyPanelTalvikProcedure;
}

void flyScreenAurexRows(benchmark::State& state) {
  FlyFrame f;
  fillPayloads(f, 1);
  runFrames(state, f);
}
BENCHMARK(flyScreenAurexRows)->Unit(benchmark::kMicrosecond);

void flyScreenTalvikRows(benchmark::State& state) {
  FlyFrame f;
  fillPayloads(f, 2);
  runFrames(state, f);
}
BENCHMARK(flyScreenTalvikRows)->Unit(benchmark::kMicrosecond);
// The waypoints row over the 999 waypoints with both its undo and redo labels.
void flyScreenWaypointsRow(benchmark::State& state) {
  FlyFrame f;
  undoEdit(&f.app->missionEditor);
  f.fly()->openPanel = FlyPanelWaypointsRow;
  runFrames(state, f);
}
BENCHMARK(flyScreenWaypointsRow)->Unit(benchmark::kMicrosecond);

// The mission settings panel with the statistics of the 999 waypoints.
void flyScreenMissionSettings(benchmark::State& state) {
  FlyFrame f;
  f.app->preferences.mostRecentFlightControllerFirmwareType = 1;
  f.fly()->openPanel = FlyPanelWaypointsSettings;
  runFrames(state, f);
}
BENCHMARK(flyScreenMissionSettings)->Unit(benchmark::kMicrosecond);

// The transect settings panel for mapping, with the camera coverage rows.
void flyScreenTransectSettings(benchmark::State& state) {
  FlyFrame f;
  Preferences* p = &f.app->preferences;
  p->transectUsage = 2;
  p->recentRecordableCamera1 = makeString("Bench camera");
  p->recentRecordableCamera1HorizontalFOVDegrees = 60;
  p->recentRecordableCamera1VerticalFOVDegrees = 45;
  p->recentRecordableCamera1MinPhotoIntervalS = 1;
  p->mappingMissionPlanningCamera = p->recentRecordableCamera1;
  p->mappingCameraPitchDegreesAboveHorizon = -80;
  p->waypointSnapAltitudeAboveGroundLevelM = 100;
  p->waypointMissionCruiseSpeedMS = 8;
  p->transectSpacingMeters = 40;
  f.fly()->openPanel = FlyPanelTransectSettings;
  runFrames(state, f);
}
BENCHMARK(flyScreenTransectSettings)->Unit(benchmark::kMicrosecond);

// The camera overlays over the video: the exposure keypad and the menu cross.
void flyScreenExposureKeypad(benchmark::State& state) {
  FlyFrame f;
  f.video();
  f.fly()->openPanel = FlyPanelExposureKeypad;
  runFrames(state, f);
}
BENCHMARK(flyScreenExposureKeypad)->Unit(benchmark::kMicrosecond);

void flyScreenCameraMenuCross(benchmark::State& state) {
  FlyFrame f;
  f.video();
  f.fly()->openPanel = FlyPanelCameraMenuCross;
  runFrames(state, f);
}
BENCHMARK(flyScreenCameraMenuCross)->Unit(benchmark::kMicrosecond);

// The camera configuration dialog over a definition of 80 settings, each
// with its options, on a WIRIS Pro's page.
void flyScreenCameraConfigDialog(benchmark::State& state) {
  FlyFrame f;
  static char xml[65536];
  i32 n = snprintf(xml, sizeof xml, "<mavlinkcamera><parameters>");
  for (i32 i = 0; i < 80; ++i) {
    n += snprintf(xml + n, sizeof xml - (size_t)n,
                  "<parameter name=\"BENCH_%d\" type=\"uint32\" default=\"0\"><description>Setting %d</description>"
                  "<options><option name=\"Low\" value=\"0\"/><option name=\"High\" value=\"1\"/></options>"
                  "</parameter>",
                  i, i);
  }
  n += snprintf(xml + n, sizeof xml - (size_t)n, "</parameters></mavlinkcamera>");
  CameraDefinitionXml* d = &f.app->drone.cameraDefinitions[0];
  parseCameraDefinition((const u8*)xml, n, d);
  GimbalCameraSet* set = &f.app->drone.mavlinkGimbal;
  set->cameraCount = 1;
  set->entries[0].kind = MavlinkCameraWirisPro;
  set->entries[0].definitionNumber = 1;
  f.fly()->openPanel = FlyPanelCameraConfig;
  f.fly()->cameraDialogPage = 1;
  state.counters["definition rows"] = d->parameterCount;
  runFrames(state, f);
}
BENCHMARK(flyScreenCameraConfigDialog)->Unit(benchmark::kMicrosecond);

// The camera column of each camera kind (1 to 6), the MAVLink camera's with
// three announced streams.
void flyScreenCameraColumn(benchmark::State& state) {
  FlyFrame f;
  Drone* drone = &f.app->drone;
  drone->deviceKind = (u32)state.range(0);
  drone->mavlinkGimbal.cameraCount = 1;
  drone->mavlinkGimbal.entries[0] = GimbalCameraEntry{MavlinkCameraWirisPro, 0x0164, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  drone->mavlinkGimbal.mainCameraKind = MavlinkCameraWirisPro;
  for (u32 i = 0; i < CameraSlotCount; ++i) {
    CameraSlot* slot = &drone->cameraSlots.slots[i];
    char address[64];
    snprintf(address, sizeof address, "rtsp://192.168.1.%u:8554/stream", 10 + i);
    size_t length = strlen(address);
    slot->senderIds = (u16)(0x0164 + i);
    slot->streamUriOffset = 20;
    slot->streamUriLength = (u8)length;
    memcpy(slot->streamInformation.bytes + 20, address, length);
    slot->streamInformation.copy.writer.position = (i64)(20 + length);
  }
  f.fly()->openPanel = FlyPanelCameraColumn;
  runFrames(state, f, state.range(0));
}
BENCHMARK(flyScreenCameraColumn)->DenseRange(1, 6)->Unit(benchmark::kMicrosecond);

}  // namespace

// The file panels and the drawing tools: the mission files panel with 256
// saved missions, the drawing row with its colour picker over a drawing of
// 64 lines, and the saved-drawings list with 128 previews.
namespace {

void previewUpload(FlyFrame& f) {
  f.ri->textureUploads.occupied[0] |= 2;
  f.ri->textureUploads.slots[1].width = 64;
  f.ri->textureUploads.slots[1].height = 64;
  f.ri->textureUploads.slots[1].format = 12;
}

void flyScreenMissionFiles(benchmark::State& state) {
  FlyFrame f;
  previewUpload(f);
  f.platform->appFolder = makeString("/home/pilot/Documents/Sorvane/");
  MissionList* list = &f.app->missionList;
  for (u32 i = 0; i < MissionListCapacity; ++i) {
    list->occupied[i / 64] |= 1ull << (i % 64);
    MissionListEntry* e = &list->entries[i];
    e->number = i + 1;
    e->lastWriteTime = 13400000000000ull + 60000ull * i;
    e->waypointCount = i % 7 ? 12 + i : 0;
    e->hasRegion = i & 1;
    e->hasGeofence = (i >> 1) & 1;
    e->previewTexture = 2;
    formatIntInt(&e->fileName, "2026_12_@_10_@_00.csv", 1 + i % 28, i % 60);
  }
  f.fly()->openPanel = FlyPanelMissionFiles;
  runFrames(state, f);
}
BENCHMARK(flyScreenMissionFiles)->Unit(benchmark::kMicrosecond);

void flyScreenEditToolbarPicker(benchmark::State& state) {
  FlyFrame f;
  KmzEditor* e = &f.app->kmzEditor;
  MapPoint centre = {longitudeToMapX(Longitude, 0), latitudeToMapY(Latitude)};
  for (i32 i = 0; i < 65; ++i) placeKmzEditorItem(e, MapPoint{centre.x + 1e-7 * i, centre.y + 1e-7 * (i % 5)});
  f.fly()->openPanel = FlyPanelDrawingFirst + 2;  // the line colour picker
  runFrames(state, f);
}
BENCHMARK(flyScreenEditToolbarPicker)->Unit(benchmark::kMicrosecond);

void flyScreenDrawnKmzList(benchmark::State& state) {
  FlyFrame f;
  previewUpload(f);
  ExportedKmzList* list = &f.app->exportedKmzList;
  for (u32 i = 0; i < ExportedKmzCapacity; ++i) {
    list->occupied[i / 64] |= 1ull << (i % 64);
    ExportedKmz* e = &list->entries[i];
    e->id = i + 1;
    e->lastWriteTime = 13400000000000ull + 60000ull * i;
    e->texture = 2;
    formatIntInt(&e->fileName, "2026_12_@_10_@_00.kmz", 1 + i % 28, i % 60);
    formatIntInt(&e->text, "2026-12-@   10:@", 1 + i % 28, i % 60);
  }
  f.fly()->openPanel = FlyPanelDrawnKmzList;
  runFrames(state, f);
}
BENCHMARK(flyScreenDrawnKmzList)->Unit(benchmark::kMicrosecond);

}  // namespace
