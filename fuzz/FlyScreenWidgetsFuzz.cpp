// The records the Fly Screen's shared widgets read, filled from the bytes
// (telemetry as a vehicle or a replayed log would leave it: any numbers,
// NaN and infinities, any text): the warning lines, the readouts, the status
// widgets and the flight command row drawn without GL. No vertex may come
// out non-finite, the warning text stays in its writer, and a command is
// raised only for a present PX4 or ArduPilot.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Cameras/VideoReceiveStatistics.h"
#include "DroneLink/Drone.h"
#include "Platform/Preferences.h"
#include "Screens/FlyScreen/FlightCommandButtons.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/FlyScreen/HudWarnings.h"
#include "WidgetFuzzSupport.h"

// Takes its values off one byte stream in a fixed order, so the order of the reads is the input
// format: a read added or moved in the middle changes what saved inputs mean from there on. Bytes
// that pick a case are mostly cut with a modulo; measurements stay raw, so an f64 can be NaN or
// infinite.
static void fillRecords(FuzzByteSource* in, Drone* d, Preferences* p, DroneLinkState* link, LinkStatistics* stats,
                        VideoReceiveStatistics* video, i64 now) {
  // An age of 0 to 39,999,999 taken from now. With the caller's now of 100,000,000 that gives
  // 60,000,001 to 100,000,000: never zero, negative or in the future.
  auto time = [&]() { return now - (i64)(in->get<u32>() % 40000000u); };
  VehicleState* v = &d->vehicle;
  p->units = in->get<u8>() % 6;
  p->latLngFormat = in->get<u8>() % 4;
  p->showBatteryVoltage = in->get<u8>() & 1;
  // One byte carries seven switches, bit 0 first; 0x05 turns on ground speed and the coordinates
  // alone. Bit 7 is not used.
  u8 shown = in->get<u8>();
  p->showHorizontalGroundSpeed = shown & 1, p->showVerticalSpeed = shown >> 1 & 1, p->showLatLng = shown >> 2 & 1;
  p->showMotorPercentage = shown >> 3 & 1, p->showDistanceFromHome = shown >> 4 & 1;
  p->showAltMSLFromElevationMap = shown >> 5 & 1, p->showAltMSLFromInputtedTakeoffElevation = shown >> 6 & 1;
  p->lowAltitudeWarningM = in->get<f64>();
  p->mostRecentFlightControllerFirmwareType = in->get<u8>() % 4;
  p->bindings.pitchGimbal = in->get<i32>();
  v->autopilotKind = in->get<u8>() % 4;
  v->autopilotSenderIds = in->get<u16>();
  d->autopilotHeardTime = time();
  v->modeClass = in->get<u8>() % 7;
  v->modeText = in->text();
  v->lastMessageTime = time();
  v->sysStatusTime = time();
  v->gpsRawTime = time();
  v->globalPositionTime = time();
  v->thrustTime = time();
  v->thrust = in->get<i64>();
  v->batteryVoltage = in->get<f64>();
  v->batteryRemaining = in->get<i32>();
  v->satellitesVisible = in->get<u8>();
  v->horizontalAccuracy = in->get<u32>();
  v->fixType = in->get<u8>();
  v->sensorsPresent = in->get<u64>();
  v->sensorsEnabled = in->get<u64>();
  v->sensorsHealth = in->get<u64>();
  v->position.longitude = in->get<f64>();
  v->position.latitude = in->get<f64>();
  v->latitudeOffset = in->get<f64>();
  v->longitudeOffset = in->get<f64>();
  v->homeLatitude = in->get<i32>();
  v->homeLongitude = in->get<i32>();
  v->relativeAltitude = in->get<f64>();
  v->northVelocity = in->get<f64>();
  v->eastVelocity = in->get<f64>();
  v->climbRate = in->get<f64>();
  v->missionStatusTime = time();
  v->missionStatusText = in->text();
  // Zero to three chunks go in through the append function instead of as raw bytes, so the ring's
  // head and tail hold only what appending to a zeroed ring leaves.
  for (u32 n = in->get<u8>() % 4; n > 0; n -= 1) {
    u8 chunk[StatusTextChunkLength];
    in->take(chunk, sizeof chunk);
    appendStatusTextChunk(in->get<u16>(), in->get<u16>(), in->get<u8>(), in->get<u8>(), chunk, &v->statusTexts,
                          (u64)time());
  }
  RecentCaptures* captures = &d->sharedCamera.captures;
  captures->index = in->get<u8>();
  for (i32 i = 0; i < RecentCaptureCount; i += 1) {
    // time() cannot give 0, so an even byte is what puts a zero time in a slot.
    captures->times[i] = in->get<u8>() & 1 ? time() : 0;
    // Copies at most 63 bytes; a length byte of 130 gives 2. The record was zeroed before, so the
    // rest of the text stays zero.
    in->take(captures->texts[i], in->get<u8>() % 64);
  }
  d->px4.systemStatus = in->get<u8>();
  d->arduPilot.systemStatus = in->get<u8>();
  d->px4.updraft.warningFlag = in->get<u8>() & 1;
  d->px4.updraft.lastWarningTime = time();
  d->deviceKind = in->get<u8>() % 8;
  d->nextVision.yawFlag = in->get<u8>() & 1;
  d->system42RadioTime = in->get<u8>() & 1 ? time() : 0;
  d->system42RadioSignal = in->get<u32>();
  RangefinderState* range = &d->payload.rangefinderState;
  range->forwardCm = in->get<i32>();
  range->downwardCm = in->get<i32>();
  range->cameraCm = in->get<i32>();
  range->bodyHitTime = time();
  range->cameraHitTime = time();
  range->obstacleWarning = in->text();
  d->mavlinkGimbal.rangefinderCentimetres = in->get<u16>();
  d->mavlinkGimbal.rangefinderTime = time();
  d->gremsyVio.rangefinderDistance = in->get<f64>();
  d->gremsyVio.rangefinderTime = time();
  link->gimbalToggleA = in->get<u8>() & 1;
  link->gimbalToggleATime = time();
  link->gimbalToggleB = in->get<u8>() & 1;
  link->gimbalToggleBTime = time();
  // The + 1 lets the count reach the capacity itself, so a full list is drawn too.
  stats->entryCount = in->get<u8>() % (LinkStatsSenderCapacity + 1);
  for (i32 i = 0; i < stats->entryCount; i += 1) {
    // An odd byte reuses the autopilot's ids, read earlier; two random 16-bit values would almost
    // never match.
    stats->entries[i].senderIds = in->get<u8>() & 1 ? v->autopilotSenderIds : in->get<u16>();
    stats->entries[i].receivedPercentage = in->get<i32>();
    stats->entries[i].lastTime = (u64)time();
  }
  video->percentReceived = in->get<u8>();
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  FuzzWidgetScene* scene = fuzzWidgetScene(SORVANE_FONT_INFO);
  RendererInterface* ri = scene->ri;
  UiState* ui = scene->ui;
  // Each record is allocated once and kept between runs, in a heap block of its own.
  static Drone* drone = (Drone*)calloc(1, sizeof(Drone));
  static Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  static DroneLinkState* link = (DroneLinkState*)calloc(1, sizeof(DroneLinkState));
  static LinkStatistics* stats = (LinkStatistics*)calloc(1, sizeof(LinkStatistics));
  static VideoReceiveStatistics* video = (VideoReceiveStatistics*)calloc(1, sizeof(VideoReceiveStatistics));
  // fillRecords does not set every field, so without this clearing a result could depend on the
  // input before it. It must come before the fill.
  memset((void*)drone, 0, sizeof(Drone));
  memset((void*)preferences, 0, sizeof(Preferences));
  memset((void*)link, 0, sizeof(DroneLinkState));
  memset((void*)stats, 0, sizeof(LinkStatistics));
  FuzzByteSource in = {data, size, 0};
  // Larger than the greatest age fillRecords subtracts, which keeps the times it makes positive.
  i64 now = 100000000;
  fillRecords(&in, drone, preferences, link, stats, video, now);

  FuzzWindow window = startFuzzWidgetFrame(&in, scene, now);
  u32 width = window.width, height = window.height;

  u8 text[3000];
  ByteWriter warnings = makeByteWriter(text, sizeof text);
  // A braced list is evaluated left to right, so the three heights come off the stream in index
  // order.
  f64 height3[3] = {in.get<f64>(), in.get<f64>(), in.get<f64>()};
  drawHudControlHints(link, drone, preferences, height3[0], &warnings, now);
  if (warnings.position > (i64)sizeof text) abort();

  // Sizes follow the window height: at 1000 a line is 50, the style's line / 8 is 6.25 and the
  // band below starts at 900.
  f32 line = height / 20.0f;
  TextStyle label = {0xFFFFFFFF, 0, 0xFFE36400, line, 0, 0};
  ButtonStyle style = makeButtonStyle(&label, line / 8, 0, 0, 0x80E36400, 0);
  // Gives 0 to 44, which takes in 25 and 26, the two values the command check below accepts.
  u32 openPanel = in.get<u8>() % 45;
  // The second frame draws the same records, but with the openPanel the first one left and the UI
  // state after releaseFuzzTap.
  for (i32 frame = 0; frame < 2; frame += 1) {
    // Starts as an empty strip at the right edge, two lines high. The widgets get it by pointer,
    // and drawSensorHealth then takes the width from 0 to wherever cursor.left ended, so it has to
    // come after them.
    DrawRect cursor = {(f32)width, (f32)width, height - 2 * line, (f32)height};
    drawBatteryWidget(&openPanel, &cursor, &style, &drone->vehicle, preferences, now, ui, ri);
    drawLinkQualityWidget(&openPanel, &cursor, &style, in.get<u8>() & 1 ? video : nullptr, ui, ri);
    drawDroneStatusWidget(&openPanel, &cursor, &style, stats, drone, now, ui, ri);
    drawGpsWidget(&openPanel, &cursor, &style, &drone->vehicle, preferences, now, ui, ri);
    drawSensorHealth(&openPanel, DrawRect{0, cursor.left, cursor.bottom, cursor.top}, &style, &drone->vehicle, now,
                     ui, ri);
    f32 band = height - 2 * line;
    // Saved before the call, which gets openPanel by pointer and may change it: the check needs
    // the value the buttons were drawn for.
    u32 before = openPanel;
    u32 px4Before[Px4CommandRequestCount];
    // Copied anew each frame, so a request still standing from the first frame does not count as
    // raised in the second.
    memcpy(px4Before, drone->px4.commandRequests, sizeof px4Before);
    drawFlightCommandButtons(&openPanel, &band, 2 * line, &style, drone, preferences, now, ui, ri);
    bool raised = memcmp(px4Before, drone->px4.commandRequests, sizeof px4Before) != 0;
    // A changed request array is accepted only if the panel was already 25 or 26 and the autopilot
    // is present. With openPanel at 0, any change aborts.
    if (raised && (before < 25 || before > 26 || !isAutopilotPresent(drone, now))) abort();
    drawTelemetryReadouts(line, &label, 0x77000000, preferences, drone, in.get<u8>(), ui, ri, ri->windowRect,
                          in.get<u8>(), now, height3[0], height3[1], height3[2]);
    releaseFuzzTap(scene, now);
  }
  checkWidgetBatchesFinite(ri);
  return 0;
}
