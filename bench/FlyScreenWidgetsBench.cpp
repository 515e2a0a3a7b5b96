// CPU cost per frame at 1920 x 1080, without the GL driver, of the Fly
// Screen's shared widgets as a busy flight shows them: the four status-bar
// widgets and the flight-status line, the command row with its disarm
// confirmation, all fourteen telemetry readouts, and the HUD's warning lines
// (seven camera texts, notice, three banners, a hint). Up to filled batches;
// the images are counted as looked up, their quads need the loaded assets.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Cameras/VideoReceiveStatistics.h"
#include "App/Application.h"
#include "Platform/EmbeddedAssets.h"
#include "Screens/FlyScreen/FlightCommandButtons.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/FlyScreen/HudWarnings.h"

namespace {

// Fills one zeroed Application with a busy flight, then times a pass of widget calls that write
// into the renderer's batches. The status widgets share the open-panel value and the cursor
// rectangle by address, and later calls take their place from that cursor, so the order of the
// calls decides the layout. Each pass adds up its glyphs and then empties the batches by hand, as
// no renderer flushes them here. Data stamped with Now has age zero in every pass, because the
// same constant goes to the draw calls as the current time.
const i64 Now = 100000000;

// Sets only some of the fields and leaves the rest as they were, so the caller has to hand over a
// zeroed Application.
void busyDrone(Application* app) {
  Preferences* p = &app->preferences;
  p->showHorizontalGroundSpeed = p->showVerticalSpeed = p->showLatLng = p->showMotorPercentage = 1;
  p->showDistanceFromHome = p->showAltMSLFromElevationMap = p->showAltMSLFromInputtedTakeoffElevation = 1;
  p->lowAltitudeWarningM = 30;
  Drone* d = &app->drone;
  VehicleState* v = &d->vehicle;
  v->autopilotSenderIds = 0x0101;
  v->autopilotKind = AutopilotPx4;
  d->autopilotHeardTime = Now;
  v->lastMessageTime = v->sysStatusTime = v->gpsRawTime = v->globalPositionTime = v->thrustTime = Now;
  v->modeClass = FlightModeFlying;
  v->modeText = makeString("ACTIVE - AUTO - MISSION");
  v->batteryRemaining = 64;
  v->fixType = 6;
  v->horizontalAccuracy = 25;
  v->position = LngLat{8.5012, 47.0031};
  // Home is in degrees times ten million, while position above holds plain degrees with the
  // longitude first. 470000000 is 47.0 and 85000000 is 8.5, which puts the drone 0.0031 degrees
  // north and 0.0012 east of home, roughly 350 m away.
  v->homeLatitude = 470000000, v->homeLongitude = 85000000;
  // Lies under the 30 set as lowAltitudeWarningM above.
  v->relativeAltitude = 14.2;
  v->sensorsPresent = v->sensorsEnabled = 0x21;
  RangefinderState* range = &d->payload.rangefinderState;
  range->forwardCm = 1450, range->downwardCm = -100, range->cameraCm = -3;
  range->bodyHitTime = range->cameraHitTime = Now;
  range->obstacleWarning = makeString("FORWARD OBSTACLE");
  d->mavlinkGimbal.rangefinderTime = d->gremsyVio.rangefinderTime = Now;
  d->px4.updraft.warningFlag = 1;
  d->system42RadioTime = Now;
  v->missionStatusTime = Now;
  v->missionStatusText = makeString("Couldn't stop mission. Aborting upload.");
  RecentCaptures* texts = &d->sharedCamera.captures;
  for (i32 i = 0; i < RecentCaptureCount; i += 1) {
    texts->times[i] = Now - 1000;
    // Writes 39 characters and a terminating zero, so each slot needs room for at least 40 bytes.
    strcpy((char*)texts->texts[i], "Camera: photo 1234 saved to the SD card");
  }
  app->droneLinkState.gimbalToggleA = 1;
  app->droneLinkState.gimbalToggleATime = Now;
  LinkStatistics* s = &app->droneLinkState.statistics[StatsDroneIn];
  s->entryCount = 12;
  for (i32 i = 0; i < 12; i += 1) s->entries[i].senderIds = (u16)(0x0200 + i);
  // The last entry gets the autopilot's own sender id; the eleven before it keep 0x0200 to 0x020A,
  // so just one entry matches.
  s->entries[11].senderIds = 0x0101;
}

void flyScreenWidgets(benchmark::State& state) {
  RendererInterface* ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  UiState* ui = (UiState*)calloc(1, sizeof(UiState));
  Application* app = (Application*)calloc(1, sizeof(Application));
  PointerRecord pointers[PointerSlotCount] = {};
  // ui holds only the address, so the array has to outlive the drawing calls.
  ui->pointers = pointers;
  ri->windowWidth = 1920, ri->windowHeight = 1080;
  ri->halfWindowWidth = 960, ri->halfWindowHeight = 540;
  ri->windowRect = ri->safeRect = DrawRect{0, 1920, 0, 1080};
  const EmbeddedAsset* info = findEmbeddedAsset(makeString("FONT_SDF_INFO.BIN"));
  ri->fontMetrics = info ? info->data : nullptr;
  // SkipWithError does not return: the set-up goes on, but the timed loop then runs no pass, so no
  // widget draws with null metrics.
  if (!ri->fontMetrics) state.SkipWithError("no font metrics");
  app->uiMetrics = computeUiMetrics(ri->windowRect);
  busyDrone(app);
  const UiMetrics& m = app->uiMetrics;
  TextStyle text = {0xFFFFFFFF, 0x00FFFFFF, 0xFFE36400, m.lineHeight, 0, 0};
  ButtonStyle style = makeButtonStyle(&text, m.margin, 0, 0, 0x80E36400, 0);
  u8 warningText[3000];
  i64 glyphs = 0;
  for (auto _ : state) {
    // Set again in each pass, since the widgets get its address and a changed panel would carry
    // over into the next one.
    u32 openPanel = FlyPanelDisarmConfirm;
    // An empty strip at the right end of the top row: left and right are both 1920.
    DrawRect cursor = {1920, 1920, 1080 - m.doubleRowHeight, 1080};
    drawBatteryWidget(&openPanel, &cursor, &style, &app->drone.vehicle, &app->preferences, Now, ui, ri);
    drawLinkQualityWidget(&openPanel, &cursor, &style, &app->svVideoStream.statistics, ui, ri);
    drawDroneStatusWidget(&openPanel, &cursor, &style, &app->droneLinkState.statistics[StatsDroneIn], &app->drone,
                          Now, ui, ri);
    drawGpsWidget(&openPanel, &cursor, &style, &app->drone.vehicle, &app->preferences, Now, ui, ri);
    // Takes the rest of the row, from the window's left edge to cursor.left, so it has to follow
    // the four widgets.
    drawSensorHealth(&openPanel, DrawRect{0, cursor.left, cursor.bottom, cursor.top}, &style, &app->drone.vehicle,
                     Now, ui, ri);
    f32 band = cursor.bottom;
    drawFlightCommandButtons(&openPanel, &band, m.doubleRowHeight, &style, &app->drone, &app->preferences, Now, ui,
                             ri);
    drawTelemetryReadouts(m.rowHeight, &text, 0x77000000, &app->preferences, &app->drone, 0, ui, ri, ri->windowRect,
                          0, Now, 12.5, 452.3, 448.0);
    ByteWriter warnings = makeByteWriter(warningText, sizeof warningText);
    drawHudControlHints(&app->droneLinkState, &app->drone, &app->preferences, 12.5, &warnings, Now);
    benchmark::DoNotOptimize(warnings.position);
    glyphs += ri->sdfText.glyphCount;
    // Without this the batches would grow from pass to pass; the glyph count is read first, as it
    // is cleared here too.
    ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
    ri->uiTextured2d.triangleCount = 0;
    ri->sdfText.glyphCount = 0;
  }
  state.counters["glyphs/frame"] = (f64)glyphs / (f64)state.iterations();
  free(app);
  free(ui);
  free(ri);
}
BENCHMARK(flyScreenWidgets)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
