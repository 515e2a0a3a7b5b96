// The payload rows and status widgets drawn without GL from payload records
// filled from the bytes (status bytes, flags, latch and safety words,
// counters, times, settings that may be NaN or infinite), with a tap
// somewhere in the window; and the rows' typed entries read from random
// text. No vertex may come out non-finite, no setting takes a non-finite or
// refused value, and a refused spacing leaves the old one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DroneLink/Drone.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "Payloads/PayloadDrops.h"
#include "Platform/Preferences.h"
#include "Screens/FlyScreen/FlyScreenPayloadRows.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "SourceCommon/UserInterface/TextField.h"
#include "WidgetFuzzSupport.h"

// The entries' text field stands in as a field that takes the typed text
// as changed and committed, so that every frame reads the entry.
TextFieldResult doTextFieldByValue(String*, String*, Anchor, u32, u32, const DrawRect*, const DrawRect*, f32,
                                   const TextStyle*, u32, RendererInterface*, UiState*, TextInputState* input,
                                   const WidgetId* id) {
  // The text pointers are left untouched, so a row reads whatever its entry text already holds.
  // Only the focus depends on state: it is set when the id matches the one stored by
  // focusTextField.
  TextFieldResult r = {};
  r.changed = r.submitted = 1;
  r.focused = isSameWidgetId(&input->focus, id);
  return r;
}
// Storing the id is what makes the field above report focus the next time that row is drawn.
void focusTextField(TextInputState* input, const WidgetId* id, u32 keyboardMode) {
  input->focus = *id;
  input->keyboardMode = keyboardMode;
}

namespace {

// Overwrites selected fields and leaves the others as the caller prepared them. The order of the
// reads is the input format: adding or moving one shifts the meaning of every later byte.
void fillPayloads(FuzzByteSource* in, PayloadState* p, Preferences* prefs, AurexDropLocations* aurexDrops,
                  RozavazeVozoRadurorer* kobaDrops, VehicleState* v, i64 now, i64 wall) {
  // An odd first byte gives 0; otherwise the time lies up to 39,999,999 before now, so it is not
  // in the future.
  auto time = [&]() { return in->get<u8>() & 1 ? 0 : now - (i64)(in->get<u32>() % 40000000u); };
  AurexState* a = &p->aurexState;
  a->state = in->get<u8>();
  a->dropCountA = in->get<i16>(), a->dropCountB = in->get<i16>();
  a->batteryVoltage = in->get<u8>();
  a->dropping = in->get<u8>();
  a->chuteTemperature = in->get<i8>();
  a->faultFlags = in->get<u64>();
  a->lastStatusTime = time();
  a->emergencyReleaseDeadline = in->get<i64>();
  a->denyReason = in->get<u8>() % 5;
  aurexDrops->takeoffDropCount = in->get<i32>();
  TalvikState* t = &p->talvikState;
  for (TalvikBoard& b : t->boards) {
    b.lastStatusTime = time();
    b.flags = in->get<u32>(), b.hardFaults = in->get<u32>(), b.softFaults = in->get<u32>();
    b.firstHardFaults = in->get<u32>();
    // Copied from bit 1 of flags so that the two agree: flags 6 gives 1, flags 5 gives 0.
    b.flyingFlag = (b.flags >> 1) & 1;
    in->take(b.igniterLatch, 2);
    in->take(b.dropLatch, 2);
  }
  t->bothPresent = in->get<u8>() & 1;
  t->denyReason = in->get<u8>();
  t->dropPermission = in->get<u8>() & 1;
  for (KobaNfcRecord& n : t->nfc) {
    n.flags = in->get<u32>();
    n.weight = in->get<u8>();
    n.weightClass = in->get<u8>() % 3;
  }
  // The counts may be negative and need not match the bays marked below.
  kobaDrops->realCount = in->get<i16>();
  kobaDrops->simulatedCount = in->get<i16>();
  for (i32 i = 0; i < 4; ++i) {
    u32 k = in->get<u8>();
    kobaDrops->times[k] = (u64)(wall - (i64)(in->get<u32>() % 200000));
    // Slot 130 is bit 2 of word 2. The exclusive or means that drawing the same slot twice can
    // clear its bit again.
    kobaDrops->bayBits[k / 64] ^= in->get<u8>() & 1 ? 1ull << (k % 64) : 0;
  }
  NimbrilDropperState* n = &p->nimbrilState;
  n->lastStatusTime = time();
  n->state = in->get<u8>();
  n->dropCount = in->get<u8>();
  StrobeState* s = &p->strobeState;
  s->lastStatusTime = time();
  s->intensity = in->get<u8>(), s->pattern = in->get<u8>(), s->appMode = in->get<u8>();
  prefs->units = in->get<u8>() % 6;
  // Raw bits, so the spacing and the fuse time may be NaN, infinite or negative when the rows draw
  // them.
  prefs->aurexDropSpacingM = in->get<f64>();
  prefs->kobaFuseTimeS = in->get<f64>();
  prefs->nimbrilDropperNumberOfConesLoaded = in->get<u8>();
  prefs->mostRecentPayloadType = in->get<u8>() % 4;
  v->modeClass = in->get<u8>() % 7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  FuzzWidgetScene* scene = fuzzWidgetScene(SORVANE_FONT_INFO);
  RendererInterface* ri = scene->ri;
  UiState* ui = scene->ui;
  static Drone* drone = (Drone*)calloc(1, sizeof(Drone));
  static Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  static AurexDropLocations* aurexDrops = (AurexDropLocations*)calloc(1, sizeof(AurexDropLocations));
  static RozavazeVozoRadurorer* kobaDrops = (RozavazeVozoRadurorer*)calloc(1, sizeof(RozavazeVozoRadurorer));
  static FlyScreenState* fly = (FlyScreenState*)calloc(1, sizeof(FlyScreenState));
  memset((void*)drone, 0, sizeof(Drone));
  memset((void*)preferences, 0, sizeof(Preferences));
  memset((void*)kobaDrops, 0, sizeof(RozavazeVozoRadurorer));
  memset((void*)fly, 0, sizeof(FlyScreenState));
  FuzzByteSource in = {data, size, 0};
  // Fixed clocks, so the times derived from an input do not depend on when it is run.
  const i64 now = 100000000, wall = 13300000000000;

  // The typed entries over random text.
  for (i32 i = 0; i < 3; ++i) {
    String typed = in.text();
    f64 before = in.get<f64>();
    // The starting value must itself be acceptable, because a refused text has to leave it in
    // place and the check below would then fail on it. A NaN would also compare unequal to itself.
    if (!std::isfinite(before) || before < 0) before = 7;
    preferences->aurexDropSpacingM = before;
    preferences->units = in.get<u8>() % 6;
    u32 stored = commitAurexDropSpacing(preferences, typed);
    f64 spacing = preferences->aurexDropSpacingM;
    // A stored spacing may be any finite value from 0 up; a refused one must still equal before,
    // for example exactly 7.
    if (!std::isfinite(spacing) || spacing < 0 || (!stored && spacing != before)) abort();
    storeKobaFuseTime(preferences, typed);
    if (!std::isfinite(preferences->kobaFuseTimeS)) abort();
    storeNimbrilConesLoaded(preferences, typed);
    if (preferences->nimbrilDropperNumberOfConesLoaded > 23) abort();
  }

  // Has to follow the entry loop: it puts raw bits into the fuse time, and a text that left them
  // there would fail the finite check above.
  fillPayloads(&in, &drone->payload, preferences, aurexDrops, kobaDrops, &drone->vehicle, now, wall);
  FuzzWindow window = startFuzzWidgetFrame(&in, scene, now);
  u32 width = window.width, height = window.height;
  // Clears the focus, so no row starts out focused from an earlier input.
  memset(&ui->textInput, 0, sizeof ui->textInput);

  f32 line = height / 20.0f;
  // At a height of 1000 the line is 50 and the five metrics are about 38.5, 50, 6.25, 62.5 and
  // 112.5.
  UiMetrics m = {line / 1.3f, line, line / 8, line + line / 4, 2 * line + line / 4};
  TextStyle label = {0xFFFFFFFF, 0, 0xFFE36400, line, 0, 0};
  ButtonStyle style = makeButtonStyle(&label, line / 8, 0, 0, 0x80E36400, 0);
  fly->openPanel = in.get<u8>() % 45;
  fly->aurexIconStart = in.get<i64>() % 100000000;
  fly->entryText = in.text();
  // The tap is released at the end of the first frame, so the second one draws with the results of
  // both the press and the release.
  for (i32 frame = 0; frame < 2; frame += 1) {
    f64 spacing = preferences->aurexDropSpacingM;
    // Rebuilt for each frame as a strip of zero width at the right edge, since the widgets receive
    // it by pointer and share it in turn.
    DrawRect cursor = {(f32)width, (f32)width, height - m.doubleRowHeight, (f32)height};
    const PayloadState* p = &drone->payload;
    drawPayloadCounterWidget(&fly->openPanel, &cursor, &style, &p->aurexState, aurexDrops, ui, ri,
                             &fly->aurexIconStart, now);
    drawChargeSlotsPanel(&fly->openPanel, &cursor, &style, &p->talvikState, kobaDrops, preferences, ui, ri, wall);
    drawPayloadCountButton(&fly->openPanel, &cursor, &style, &p->nimbrilState, ui, preferences, ri, now);
    drawStrobeWidget(&p->strobeState, &fly->openPanel, &cursor, &style, ui, ri, now);
    f32 band = height - m.doubleRowHeight;
    drawPayloadRows(fly, &band, &m, drone, preferences, &ui->textInput, ui, ri, now);
    if (!std::isfinite(band) || band > height) abort();
    // A spacing changes only through the entry, and never to a refused value.
    f64 after = preferences->aurexDropSpacingM;
    // Compares bits rather than values: the filled spacing may be NaN, and an untouched NaN would
    // otherwise look like a change.
    if (memcmp(&after, &spacing, sizeof after) != 0 && !(std::isfinite(after) && after >= 0)) abort();
    // The counter starts at 0 from the memset and fillPayloads leaves it alone, so a nonzero value
    // came from drawing the rows, and bay 0 must then be ready.
    if (drone->payload.talvikState.commandCounters[2] && !isTalvikBayReady(&drone->payload.talvikState, 0)) abort();
    releaseFuzzTap(scene, now);
  }
  checkWidgetBatchesFinite(ri);
  return 0;
}
