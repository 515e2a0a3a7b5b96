// CPU cost of one frame of the interface at 1920 x 1080, without the GL
// driver: the screen frame (corner button, typed characters, captures) and
// the screen on top, up to filled batches. The Main Screen with its texts and
// eight buttons, and a 1,000-row scroll menu of checkbox, navigation,
// expandable and label rows, scrolled to its middle. Each payload setup
// screen with a payload that reports: the list with every row kind, the
// Aurex 2 panel, the Bluetooth device screen while it connects, the Talvik
// report and bar, the router console with 4 KB of output and the strobe.
// The Settings Screen with its telemetry row open, the App Binds Screen with
// a picker open over a connected pad's live levels, and the 21 binding reads
// the drone link and the Fly Screen make each frame.
// The developer tools: the Test Screen's first frame, which runs every
// self-test, and a Profiling Screen frame with a report of 20,000 bytes;
// the Debug Output Screen over a full 64 KB ring (goal: 0.5 ms of copy and
// layout), and a Test 3D frame with the grid, boxes, drone and markers
// (goal: 0.5 ms of draw-list building).
// The flight logs screen with 3,000 logs listed (goal: 1 ms), three logs a
// month over 1,000 months, the order kept per listing. The drone setup
// screens with every parameter reported (goal: 1 ms), and the compass
// calibration with its six pictures (goal: 2 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Foundation/Formatter.h"
#include "FullParameterStore.h"
#include "App/Application.h"
#include "Platform/EmbeddedAssets.h"
#include "Platform/FileService.h"
#include "Screens/FlightLogsScreen.h"
#include "Screens/DroneSetup/Px4CompassCalibrationScreen.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "App/ControllerBindings.h"
#include "Screens/AppSettings/AppSettingsScreens.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "Screens/DroneSetup/ParameterValidation.h"
#include "DroneLink/Drone.h"
#include "Foundation/Inflate.h"
#include "Screens/MainScreen.h"
#include "Screens/PayloadSetup/PayloadSetupScreens.h"
#include "Screens/Test/TestScreens.h"
#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/Screen.h"

namespace {

static const char widgetSourceFile[] = "bench/UiBench";

struct MenuScratch {
  u32 initialised;
  PanZoomView menu;
  u32 ticked[1000];
  String titles[1000];
};

void ThousandRowScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application*,
                       NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  MenuScratch* s = (MenuScratch*)scratch;
  if (!s->initialised) {
    s->initialised = 1;
    s->menu = makePanZoomView(WIDGET_ID(0));
    for (i32 i = 0; i < 1000; i += 1) formatInt(&s->titles[i], "Setting number @", i);
  }
  DrawRect rect = {chrome->contentLeft, renderer->windowRect.right, chrome->keyboardTop, renderer->windowRect.top};
  beginScrollMenu(&rect, platform, renderer, &s->menu);
  String description = makeString("A description of what this setting changes");
  for (i32 i = 0; i < 1000; i += 1) {
    switch (i % 4) {
      case 0:
        if (doCheckboxRow(&s->titles[i], &description, 0, s->ticked[i], ui, renderer, &s->menu).tapped) {
          s->ticked[i] = !s->ticked[i];
        }
        break;
      case 1: doNavigationRow(&s->titles[i], &description, 0, ui, renderer, &s->menu); break;
      case 2: {
        WidgetId id = WIDGET_ID(i);
        doSelectableRow(&s->titles[i], &description, 100, 0, ui, renderer, &s->menu, &id);
        break;
      }
      default: doLabelValueRow(&s->titles[i], &description, 0, renderer, &s->menu); break;
    }
  }
  endScrollMenu(ui, renderer, &s->menu);
}

struct Frame {
  Platform* platform = (Platform*)calloc(1, sizeof(Platform));
  RendererInterface* ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  UiState* ui = (UiState*)calloc(1, sizeof(UiState));
  Frame(ScreenFunction screen) {
    ri->windowWidth = 1920;
    ri->windowHeight = 1080;
    ri->halfWindowWidth = 960;
    ri->halfWindowHeight = 540;
    ri->windowRect = DrawRect{0, 1920, 0, 1080};
    ri->safeRect = ri->windowRect;
    const EmbeddedAsset* info = findEmbeddedAsset(makeString("FONT_SDF_INFO.BIN"));
    ri->fontMetrics = info ? info->data : nullptr;
    startScreenStack(ui, screen);
    platform->input.pointers[0] = PointerRecord{1, 960, 540, 0, 960, 540, 0};
  }
  ~Frame() {
    free(platform);
    free(ri);
    free(ui);
  }
  // What the renderer's flush leaves: empty batches.
  void flush() {
    ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
    ri->uiLine2d.vertexCount = ri->uiLine2d.triangleCount = 0;
    ri->uiColored2d.vertexCount = ri->uiColored2d.triangleCount = 0;
    ri->uiTextured2d.triangleCount = 0;
    ri->mapTextured2d.triangleCount = 0;
    ri->sdfText.glyphCount = 0;
  }
};

void thousandRowMenu(benchmark::State& state) {
  Frame f(ThousandRowScreen);
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  // Settle the content height, then scroll to the middle of the list.
  Screen(f.ui, f.platform, f.ri, nullptr);
  f.flush();
  Screen(f.ui, f.platform, f.ri, nullptr);
  f.flush();
  f.platform->input.wheelSteps = -1000;
  Screen(f.ui, f.platform, f.ri, nullptr);
  f.flush();
  i64 glyphs = 0;
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, nullptr);
    glyphs += f.ri->sdfText.glyphCount;
    benchmark::DoNotOptimize(f.ri->uiColoredRect.vertexCount);
    f.flush();
  }
  state.counters["glyphs/frame"] = (f64)glyphs / (f64)state.iterations();
}
BENCHMARK(thousandRowMenu)->Unit(benchmark::kMicrosecond);

void mainScreen(benchmark::State& state) {
  Frame f(MainScreen);
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  Application* app = (Application*)calloc(1, sizeof(Application));
  app->uiMetrics = computeUiMetrics(f.ri->windowRect);
  app->preferences.developerMode = 1;
  app->updateCheck.latestVersion = makeString("3.9.0");
  f.platform->permissionGranted[0] = f.platform->permissionGranted[1] = 1;
  i64 glyphs = 0;
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, app);
    glyphs += f.ri->sdfText.glyphCount;
    benchmark::DoNotOptimize(f.ri->uiColoredRect.vertexCount);
    f.flush();
  }
  state.counters["glyphs/frame"] = (f64)glyphs / (f64)state.iterations();
  free(app);
}
BENCHMARK(mainScreen)->Unit(benchmark::kMicrosecond);

// A drone whose payloads all report now, and four paired devices.
void payloadSetupScreen(benchmark::State& state, ScreenFunction screen) {
  Frame f(MainScreen);
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  f.ui->stack[1] = screen;
  f.ui->depth = 2;
  Application* app = (Application*)calloc(1, sizeof(Application));
  app->uiMetrics = computeUiMetrics(f.ri->windowRect);
  app->preferences.developerMode = 1;
  app->preferences.mostRecentPayloadType = PayloadKindAurex;
  app->preferences.aurexGroundDropTimingS = 1.5;
  app->preferences.aurexMaxDropPeriodS = 10;
  PayloadState& p = app->drone.payload;
  i64 now = getMicrosecondsSinceStart() + 3600000000LL;  // fresh for the whole run
  p.aurexState.lastStatusTime = p.aurexState.informationTime = now;
  p.aurexState.dropCountA = 40;
  p.aurexState.batteryVoltage = 168;
  for (TalvikBoard& b : p.talvikState.boards) {
    b.lastStatusTime = now;
    b.softFaults = 1;
    b.flags = 32;
    b.dropLatch[0] = b.dropLatch[1] = 1;
  }
  p.talvikState.bothPresent = 1;
  StrobeState& strobe = p.strobeState;
  strobe.lastStatusTime = strobe.lastInformationTime = strobe.lastTimeCountersTime = now;
  strobe.intensity = 4;
  strobe.pattern = 2;
  strobe.compileTime = makeString("Jan 5 2026 10:11:12");
  strobe.programVersion = makeString("S2.3");
  for (u32 i = 0; i < 10; ++i) strobe.usageMinutes[i] = 100 * i;
  RouterBoardState& router = p.routerBoard;
  router.lastMessageTime = now;
  router.lastInputTime = now;
  router.compileTime = makeString("Mar 3 2026");
  router.programVersion = makeString("RB 1.4.2");
  for (i64 i = 0; i < 4096; ++i) router.console[i] = i % 64 == 63 ? '\n' : (u8)('a' + i % 26);
  router.consoleLength = 4096;
  BluetoothDeviceList* devices = (BluetoothDeviceList*)calloc(1, sizeof(BluetoothDeviceList));
  const u8 serial[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  for (u32 i = 0; i < 4; ++i) {
    BluetoothDeviceEntry& e = devices->entries[devices->count++];
    formatInt(&e.name, "Aurex @", i);
    e.address.family = AddressFamilyBluetooth;
    if (i != 3) memcpy(e.address.address, serial, 16);
  }
  f.platform->bluetoothDevices = devices;
  app->selectedBluetoothDevice = devices->entries[0].address;
  i64 glyphs = 0;
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, app);
    glyphs += f.ri->sdfText.glyphCount;
    benchmark::DoNotOptimize(f.ri->uiColoredRect.vertexCount);
    f.flush();
  }
  state.counters["glyphs/frame"] = (f64)glyphs / (f64)state.iterations();
  free(devices);
  free(app);
}
BENCHMARK_CAPTURE(payloadSetupScreen, list, SelectAurexSetupConnectionScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(payloadSetupScreen, aurex2, SetupAttachedAurex2Screen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(payloadSetupScreen, bluetoothConnecting, SetupBluetoothDeviceScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(payloadSetupScreen, talvik, SetupAttachedTalvikScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(payloadSetupScreen, routerConsole, SetupAttachedRouterBoardScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(payloadSetupScreen, strobe, SetupAttachedStrobeScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

// Each iteration a fresh visit: the scratch area zeroed as a push leaves it.
void testScreenFirstFrame(benchmark::State& state) {
  Frame f(MainScreen);
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  f.ui->stack[1] = TestScreen;
  f.ui->depth = 2;
  Application* app = (Application*)calloc(1, sizeof(Application));
  app->uiMetrics = computeUiMetrics(f.ri->windowRect);
  TestScreenState* s = (TestScreenState*)f.ui->scratch;
  for (auto _ : state) {
    state.PauseTiming();
    memset(f.ui->scratch, 0, sizeof f.ui->scratch);
    state.ResumeTiming();
    Screen(f.ui, f.platform, f.ri, app);
    benchmark::DoNotOptimize(s->results.rayBox);
    f.flush();
  }
  free(app);
}
BENCHMARK(testScreenFirstFrame)->Unit(benchmark::kMillisecond);

// The report filled to its 20,000 bytes by a long renderer log.
void profilingScreenFrame(benchmark::State& state) {
  Frame f(MainScreen);
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  f.ui->stack[1] = ProfilingScreen;
  f.ui->depth = 2;
  Application* app = (Application*)calloc(1, sizeof(Application));
  app->uiMetrics = computeUiMetrics(f.ri->windowRect);
  static u8 log[20000];
  f.ri->statusWriter = makeByteWriter(log, sizeof log);
  for (i32 i = 0; i < 300; i += 1) {
    String line;
    writeStringRef(formatInt(&line, "shader_@1_vertex.glsl & shader_@1_fragment.glsl:\tLoaded Successfully\n", i),
                   &f.ri->statusWriter);
  }
  Screen(f.ui, f.platform, f.ri, app);
  f.flush();
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, app);
    benchmark::DoNotOptimize(f.ri->sdfText.glyphCount);
    f.flush();
  }
  free(app);
}
BENCHMARK(profilingScreenFrame)->Unit(benchmark::kMicrosecond);

// The ring full of wrapped lines: every frame copies all of it and lays it
// out.
void debugOutputFullRingFrame(benchmark::State& state) {
  Frame f(MainScreen);
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  f.ui->stack[1] = DebugOutputScreen;
  f.ui->depth = 2;
  Application* app = (Application*)calloc(1, sizeof(Application));
  app->uiMetrics = computeUiMetrics(f.ri->windowRect);
  for (i32 i = 0; i < 2000; i += 1) {
    String line;
    formatInt(&line, "Camera 1/100: COMMAND_ACK @ for a request the link sent a while ago\n", i);
    appendStringToDebugOutput(&line);
  }
  Screen(f.ui, f.platform, f.ri, app);
  f.flush();
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, app);
    benchmark::DoNotOptimize(f.ri->sdfText.glyphCount);
    f.flush();
  }
  free(app);
}
BENCHMARK(debugOutputFullRingFrame)->Unit(benchmark::kMicrosecond);

// The whole scene from the start pose, the 3-D batches emptied as a flush
// leaves them.
void test3DScreenFrame(benchmark::State& state) {
  Frame f(MainScreen);
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  f.ui->stack[1] = Test3DScreen;
  f.ui->depth = 2;
  Application* app = (Application*)calloc(1, sizeof(Application));
  app->uiMetrics = computeUiMetrics(f.ri->windowRect);
  i64 triangles = 0;
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, app);
    triangles += f.ri->colored3d.triangleCount;
    f.flush();
    f.ri->colored3d.vertexCount = f.ri->colored3d.triangleCount = 0;
    f.ri->line3d.vertexCount = f.ri->line3d.triangleCount = 0;
  }
  state.counters["triangles/frame"] = (f64)triangles / (f64)state.iterations();
  free(app);
}
BENCHMARK(test3DScreenFrame)->Unit(benchmark::kMicrosecond);

// 3,000 logs three to a month, listed in the file system's order; the
// screen's order is made once for the listing and kept.
void flightLogsScreen(benchmark::State& state) {
  Frame f(MainScreen);
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  f.ui->stack[1] = FlightLogsScreen;
  f.ui->depth = 2;
  Application* app = (Application*)calloc(1, sizeof(Application));
  app->uiMetrics = computeUiMetrics(f.ri->windowRect);
  const i32 logs = 3000;
  DirectoryEntry* entries = (DirectoryEntry*)calloc(logs, sizeof(DirectoryEntry));
  for (i32 i = 0; i < logs; ++i) {
    i32 month = i / 3;
    formatIntIntIntInt(&entries[i].name, "flight_log_@_@_@_10_0_@.svlog3", 1700 + month / 12, 1 + month % 12,
                       1 + i % 3 * 9, (i * 7919) % 60);
    entries[i].isFile = 1;
  }
  FileRequest* listing = (FileRequest*)calloc(1, sizeof(FileRequest));
  listing->status = FileStatusSuccess;
  listing->data = (u8*)entries;
  listing->bytesRead = (u64)logs * DirectoryEntrySize;
  app->flightLogList.logListing = listing;
  app->flightLogList.listingSerial = 1;
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, app);
    benchmark::DoNotOptimize(f.ri->uiColoredRect.vertexCount);
    f.flush();
  }
  free(listing);
  free(entries);
  free(app);
}
BENCHMARK(flightLogsScreen)->Unit(benchmark::kMicrosecond);

namespace {

// A settings screen over the Main Screen, its first frame drawn.
Application* settingsScreenApp(Frame& f, ScreenFunction screen, benchmark::State& state) {
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  f.ui->stack[1] = screen;
  f.ui->depth = 2;
  Application* app = (Application*)calloc(1, sizeof(Application));
  app->uiMetrics = computeUiMetrics(f.ri->windowRect);
  return app;
}

// The telemetry row open with every item on.
void settingsScreenTelemetryOpen(benchmark::State& state) {
  Frame f(MainScreen);
  Application* app = settingsScreenApp(f, SettingsScreen, state);
  Preferences& p = app->preferences;
  p.showHorizontalGroundSpeed = p.showVerticalSpeed = p.showMotorPercentage = p.showLatLng = 1;
  p.showDistanceFromHome = p.showAltMSLFromElevationMap = p.showAltMSLFromInputtedTakeoffElevation = 1;
  Screen(f.ui, f.platform, f.ri, app);
  f.flush();
  ((SettingsScreenState*)f.ui->scratch)->menu.expandedRow = settingsTelemetryRowId();
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, app);
    benchmark::DoNotOptimize(f.ri->sdfText.glyphCount);
    f.flush();
  }
  free(app);
}
BENCHMARK(settingsScreenTelemetryOpen)->Unit(benchmark::kMicrosecond);

// The "Maximize/minimize map" picker open over a game pad with A held and
// the left stick half over.
void appBindsScreenLiveLevels(benchmark::State& state) {
  Frame f(MainScreen);
  Application* app = settingsScreenApp(f, CustomizeAppBindsScreen, state);
  app->preferences.bindings = bindingProfiles[2];
  f.platform->input.gamePad.padKind = ControllerGamePad;
  f.platform->input.gamePad.axes[6] = 0.5f;
  setKeyState(KeyPadA, &f.platform->input.keyboard, 1);
  Screen(f.ui, f.platform, f.ri, app);
  f.flush();
  ((AppBindsScreenState*)f.ui->scratch)->menu.expandedRow = appBindsRowId(16);
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, app);
    benchmark::DoNotOptimize(f.ri->uiColoredRect.vertexCount);
    f.flush();
  }
  free(app);
}
BENCHMARK(appBindsScreenLiveLevels)->Unit(benchmark::kMicrosecond);

// One frame's reads: three axes and sixteen buttons for the drone link, two
// buttons for the Fly Screen, over the busiest profile with RC samples fresh.
void boundInputReadsOfAFrame(benchmark::State& state) {
  VehicleState* vehicle = (VehicleState*)calloc(1, sizeof(VehicleState));
  GamePadState previous = {}, pad = {};
  KeyboardState keys = {};
  pad.axes[6] = 0.5f;
  pad.axes[7] = -0.3f;
  setKeyState(248, &keys, 1);  // Pilot Pro S2 Up
  const AppBindings& b = bindingProfiles[5];
  const i32 axes[3] = {b.pitchGimbal, b.yawGimbal, 39 + 4};
  const i32 buttons[18] = {b.recenterGimbal, b.goToSecondaryGimbalPosition, b.togglePitchYawOrRecenter,
                           b.togglePitchZoomOrRecenter, b.shootPhotoOrStartIntervalPhoto, b.stopIntervalPhoto,
                           b.startRecordingVideo, b.stopRecordingVideo, b.switchVideoFeedOrRecord,
                           b.increaseExposureCompensation, b.decreaseExposureCompensation, b.increaseAperture,
                           b.decreaseAperture, 39 + 6, b.dropOnePayload, b.setOffboardFlightmode,
                           b.minimizeMaximizeMap, b.enableChaseMode};
  BoundButtonHistory histories[18] = {};
  i64 now = 100000000;
  vehicle->rcTime = now - 20000;
  vehicle->previousRcTime = now - 40000;
  vehicle->rcChannelCount = vehicle->previousRcChannelCount = 16;
  for (i32 i = 0; i < 16; ++i) vehicle->rcChannels[i] = vehicle->previousRcChannels[i] = (u16)(1000 + 60 * i);
  for (auto _ : state) {
    now += 16667;
    f32 sum = 0;
    for (i32 a : axes) sum += getBoundAxisValue(a, vehicle, &pad, &keys, now);
    u32 flags = 0;
    for (i32 i = 0; i < 18; ++i) {
      BoundButtonState s = getBoundButtonState(buttons[i], vehicle, &previous, &pad, &keys, &histories[i], now);
      flags += s.pressed + s.down + s.held;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(flags);
  }
  free(vehicle);
}
BENCHMARK(boundInputReadsOfAFrame)->Unit(benchmark::kNanosecond);

// A PX4 of the maker's vendor with 4,096 parameters: the recommended ones
// (a tenth of them outside their range) and groups of made-up names.
Application* droneSetupApp(Frame& f, ScreenFunction screen, benchmark::State& state) {
  Application* app = settingsScreenApp(f, screen, state);
  static u8 text[RecommendedParameterTextSize];
  InflateState* inflater = (InflateState*)calloc(1, sizeof(InflateState));
  inflater->output = text;
  inflater->capacity = sizeof text;
  i64 cursor = 0;
  const RecommendedParameterSet& set = recommendedParameterSets[0];
  inflate(set.data, &cursor, (i64)set.compressedSize, inflater);
  i64 length = inflater->position;
  free(inflater);
  fillFullParameterStore(&app->drone, text, length);
  return app;
}

// One frame of a drone setup screen over that drone, validation included;
// level 1 opens the full list on the autopilot's groups.
void droneSetupFrame(benchmark::State& state, ScreenFunction screen, i32 level) {
  Frame f(MainScreen);
  Application* app = droneSetupApp(f, screen, state);
  Screen(f.ui, f.platform, f.ri, app);
  f.flush();
  if (level) {
    FullParameterListState* s = (FullParameterListState*)f.ui->scratch;
    s->level = level;
    s->componentIds = 0x0101;
  }
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, app);
    benchmark::DoNotOptimize(f.ri->sdfText.glyphCount);
    f.flush();
  }
  free(app);
}
void droneSetupHubFrame(benchmark::State& state) { droneSetupFrame(state, DroneSetupScreen, 0); }
void advancedConfigurationFrame(benchmark::State& state) { droneSetupFrame(state, AdvancedConfigurationScreen, 0); }
void unrecommendedParameterListFrame(benchmark::State& state) {
  droneSetupFrame(state, UnrecommendedParameterListScreen, 0);
}
void fullParameterListDevicesFrame(benchmark::State& state) { droneSetupFrame(state, FullParameterListScreenEntry, 0); }
void fullParameterListGroupsFrame(benchmark::State& state) { droneSetupFrame(state, FullParameterListScreenEntry, 1); }
BENCHMARK(droneSetupHubFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(advancedConfigurationFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(unrecommendedParameterListFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullParameterListDevicesFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullParameterListGroupsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The drone setup screens over a PX4 that reported every tracked parameter
// (an Astro, so the quick-configure row shows), a Pixy U with its rates, and
// the compass calibration between sides with all six pictures whole: its
// most, 21,840 triangles a frame.
void droneSetupScreen(benchmark::State& state, ScreenFunction screen) {
  Frame f(MainScreen);
  if (!f.ri->fontMetrics) state.SkipWithError("no font metrics");
  f.ui->stack[1] = screen;
  f.ui->depth = 2;
  Application* app = (Application*)calloc(1, sizeof(Application));
  app->uiMetrics = computeUiMetrics(f.ri->windowRect);
  Drone& drone = app->drone;
  drone.vehicle.vendorId = 0x3185;
  for (i32 i = 0; i < Px4TrackedCount; ++i) {
    ParameterRecord* r = px4TrackedRecord(&drone.px4, i);
    r->receiveTime = 1;
    r->currentValue = i < Px4TrackedIntegerCount ? (f64)(i % 3) : 0.25 * i;
    r->type = i < Px4TrackedIntegerCount ? ParameterTypeInt32 : ParameterTypeReal32;
  }
  for (ParameterRecord& r : drone.pixyU.parameters) {
    r.receiveTime = 1;
    r.currentValue = 30;
    r.type = ParameterTypeReal32;
  }
  for (const char* t : {"[cal] calibration started: 2 mag", "[cal] pending: back front left right up down"}) {
    appendStatusText(0x0101, 6, (const u8*)t, (i32)strlen(t), &drone.vehicle.statusTexts, 0);
  }
  i64 glyphs = 0, triangles = 0;
  for (auto _ : state) {
    Screen(f.ui, f.platform, f.ri, app);
    glyphs += f.ri->sdfText.glyphCount;
    triangles += f.ri->colored3d.triangleCount;
    benchmark::DoNotOptimize(f.ri->uiColoredRect.vertexCount);
    f.flush();
    f.ri->colored3d.vertexCount = f.ri->colored3d.triangleCount = 0;
  }
  state.counters["glyphs/frame"] = (f64)glyphs / (f64)state.iterations();
  state.counters["triangles/frame"] = (f64)triangles / (f64)state.iterations();
  free(app);
}
BENCHMARK_CAPTURE(droneSetupScreen, px4Parameters, Px4FlightControllerParametersScreen)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(droneSetupScreen, svSetup, Px4SvSetupScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(droneSetupScreen, serialPort, Px4SerialPort0Screen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(droneSetupScreen, automatedProcedures, Px4AutomatedProceduresScreen)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(droneSetupScreen, arduCopter, ArduCopterFlightControllerParametersScreen)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(droneSetupScreen, pixyU, PixyUParametersScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(droneSetupScreen, compassCalibration, Px4CompassCalibrationScreenEntry)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
