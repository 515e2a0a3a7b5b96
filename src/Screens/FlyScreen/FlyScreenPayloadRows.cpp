/*
 * Shows the control rows of the payload whose panel is open and turns presses on them into state
 * changes. The layout half reads the drone, the preferences and the open panel into a flat list of
 * cells and texts, without drawing. drawPayloadRows paints that list, remembers which cell was
 * pressed and hands its action on once the drawing is done. An action then moves the open panel,
 * raises a command counter or fills in a pending request. The open panel value is the state that
 * ties it together: it selects the row, the strip below it and what a "Yes" means.
 */
#include "Screens/FlyScreen/FlyScreenPayloadRows.h"

#include <cmath>

#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "Maps/MapCamera.h"
#include "Payloads/PayloadState.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/TextField.h"

static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreenPayloadRows";

namespace {

// Stored by storeKobaFuseTime when the typed text gives no finite number.
constexpr f64 DefaultFuseSeconds = 90;
constexpr i64 NimbrilMaximumCones = 23;

// Both ends are included, so callers depend on the numeric order of the FlyPanel values: a panel
// inserted inside a range becomes part of it.
bool payloadPanelIn(u32 panel, u32 first, u32 last) { return panel >= first && panel <= last; }

// A command is recorded as a count that goes up by one together with the time of the press, so two
// quick presses leave a different count than one press does. The caller must pass a counter index
// that fits the arrays.
void raiseAurex(AurexState* a, u32 counter, i64 now) {
  a->commandCounters[counter] += 1;
  a->commandTimes[counter] = now;
}

void raiseTalvik(TalvikState* t, u32 counter, i64 now) {
  t->commandCounters[counter] += 1;
  t->commandTimes[counter] = now;
}

// Builds a layout's cells and texts.
struct RowBuilder {
  PayloadRowsLayout* out;
  f32 s;  // the bar text size
  // Appends one button slot, or does nothing once the capacity is reached. Callers that set image
  // or grey straight afterwards write to the last cell, so the capacity has to cover the largest
  // panel's full set of cells.
  void cell(u32 action, const char* label, DrawRect rect, bool available) {
    if (out->cellCount >= PayloadRowCellCapacity) return;
    PayloadRowCell* c = &out->cells[out->cellCount++];
    c->action = action;
    c->available = available;
    c->grey = 0;
    c->image = 0;
    c->label = makeString(label);
    c->cell = rect;
    // The box is the cell shrunk by a twentieth of the text size, which leaves a gap between the
    // outlines of neighbouring slots. With a text size of 40 the inset is 2.
    c->box = insetRect(&rect, 0.05f * s);
  }
  void text(String text, DrawRect rect, Anchor anchor, u32 color, u32 wrapped) {
    if (out->textCount >= PayloadRowTextCapacity) return;
    out->texts[out->textCount++] = PayloadRowText{text, rect, anchor, color, wrapped};
  }
};

// Slots taken from the right edge leftwards.
struct SlotCursor {
  f32 right;
  f32 bottom, top;
  // Moves the right edge left by the width handed out. After the last take, right is the left end
  // of the used part, which the layouts use as the right end of their status text; that text must
  // therefore be placed after the slots.
  DrawRect take(f32 width) {
    DrawRect r = {right - width, right, bottom, top};
    right -= width;
    return r;
  }
};

// Rows stack downwards, with y growing upwards. From a band bottom of 500 and a height of 80 the
// row spans 420 to 500 and the band bottom becomes 420, where the next strip starts.
DrawRect takePayloadRow(f32* bandBottom, const DrawRect& window, f32 height) {
  DrawRect row = {window.left, window.right, *bandBottom - height, *bandBottom};
  *bandBottom -= height;
  return row;
}

// The confirmation strip: margin, 6 shares, 1 share, 1.7 D, 1 share, 1.7 D, 1 share.
LayoutCells confirmationCells(const DrawRect& strip, f32 margin, f32 d) {
  // Negative sizes are shares of what the fixed sizes leave. The callers rely on the cell order:
  // the question goes in cell 1, the two buttons in cells 3 and 5, and the others are gaps.
  f32 sizes[] = {margin, -6, -1, 1.7f * d, -1, 1.7f * d, -1};
  return splitLayout(1, sizes, 7, 0, &strip);
}

// Lays out the main row from the right edge inwards, gives the status text what remains, then adds
// at most one strip below for the release question, the countdown or the drop spacing entry.
void layoutAurex(const PayloadRowsInput* in, RowBuilder* b, f32* bandBottom) {
  const AurexState* a = &in->drone->payload.aurexState;
  const Preferences* p = in->preferences;
  f32 d = in->doubleRowHeight;
  DrawRect row = takePayloadRow(bandBottom, in->window, d);
  SlotCursor slots = {row.right, row.bottom, row.top};
  f32 slot = 1.7f * d;
  f32 temperatureSlot = slot, buttonSlot = slot;
  if (in->fontMetrics) {
    // "DISCONNECTED", what an unheard Aurex shows, reads whole beside the
    // buttons: on a narrow window the temperature gives up the room its
    // widest text leaves, then the five buttons some of theirs, never more
    // than a third. The slots do not follow the status shown, so that no
    // button moves under the pilot's finger.
    TextStyle style = flyScreenBarTextStyle(in->lineHeight);
    f32 need = textLineWidth(makeString("DISCONNECTED"), &style, in->fontMetrics) + 2 * in->margin;
    // The subtracted width is six full slots (the temperature and five buttons) plus 1.4 d for the
    // battery text and icon. For d = 100, a row 1300 wide leaves 1300 - 1020 - 140 = 140 for the
    // status; if it needs 260, shortBy is 120.
    f32 shortBy = need - (row.right - row.left - 6 * slot - 1.4f * d);
    if (shortBy > 0) {
      // Measured at -127 because -128 stands for no reading, see known below.
      f32 widest = textLineWidthAnyDigits(formatTemperature(-127, p->units), &style, in->fontMetrics) + 2 * in->margin;
      temperatureSlot = std::fmax(widest, slot - shortBy);
      // Continuing the example with a widest text of 130: the slot goes from 170 to 130, 80 is
      // still missing, and the five buttons give 16 apiece to end at 154. If the temperature needs
      // more than a normal slot, this difference is negative and the buttons make up for it as
      // well.
      shortBy -= slot - temperatureSlot;
    }
    if (shortBy > 0) buttonSlot = std::fmax(slot * 2 / 3, slot - shortBy / 5);
  }
  // Without a status so far, or with the -128 marker, the unknown-temperature text is shown
  // instead of a number.
  bool known = a->lastStatusTime != 0 && a->chuteTemperature != -128;
  b->text(known ? formatTemperature(a->chuteTemperature, p->units) : formatUnknownTemperature(p->units),
          slots.take(temperatureSlot), AnchorCentre, TextColor, 0);
  String battery;
  formatDec(&battery, "@V", a->batteryVoltage, 1);
  b->text(battery, slots.take(0.8f * d), AnchorLeftCentre, TextColor, 0);
  DrawRect icon = slots.take(0.6f * d);
  b->out->batteryIcon = DrawRect{icon.left, icon.right, icon.bottom + 0.1f * d, icon.top - 0.1f * d};
  b->out->batteryImage = aurexBatteryImage(a->batteryVoltage);
  b->cell(AurexActionGeofence, "", slots.take(buttonSlot), true);
  // Marks the cell just added as a picture cell: it has no label, and drawPayloadCell paints the
  // geofence icon in it.
  b->out->cells[b->out->cellCount - 1].image = 1;
  b->cell(AurexActionEmergencyRelease, "Emg. Release", slots.take(buttonSlot), true);
  b->cell(AurexActionStopDropping, "Stop\nDropping", slots.take(buttonSlot), true);
  b->cell(AurexActionStartDropping, "Start\nDropping", slots.take(buttonSlot), true);
  b->cell(AurexActionDropSpacing, cString(formatAltitude(p->aurexDropSpacingM, p->units)), slots.take(buttonSlot),
          true);
  // Uses the right edge left over by the takes above, so a new slot has to be taken before this
  // line or it would overlap the status.
  DrawRect status = {row.left + in->margin, slots.right, row.bottom, row.top};
  b->text(formatAurexStatus(a, in->now), status, AnchorLeftCentre, aurexStatusColor(a), 1);

  u32 panel = in->openPanel;
  if (panel == FlyPanelAurexReleaseConfirm || panel == FlyPanelAurexReleaseCountdown) {
    DrawRect strip = takePayloadRow(bandBottom, in->window, d);
    LayoutCells c = confirmationCells(strip, in->margin, d);
    if (panel == FlyPanelAurexReleaseConfirm) {
      b->text(makeString("Are you sure you want to emergency release?"), c.cells[1], AnchorLeftCentre, TextColor, 0);
      b->cell(AurexActionConfirmCancel, "Cancel", c.cells[3], true);
      b->cell(AurexActionConfirmYes, "Yes", c.cells[5], true);
    } else {
      String question;
      formatInt(&question, "Aurex will automatically Emg. Release in @ seconds",
                aurexCountdownSeconds(a->emergencyReleaseDeadline, in->now));
      b->text(question, c.cells[1], AnchorLeftCentre, TextColor, 0);
      b->cell(AurexActionCountdownCancel, "Cancel", c.cells[3], true);
      b->cell(AurexActionReleaseNow, "Emg. Release Now", c.cells[5], true);
    }
  } else if (panel == FlyPanelAurexDropSpacing) {
    DrawRect strip = takePayloadRow(bandBottom, in->window, d);
    strip = insetRectHorizontally(&strip, in->margin);
    // The label gets five line heights and the entry field the rest. The field is handed out as a
    // bare rectangle because drawPayloadRows draws it as a text field, not as a cell.
    f32 sizes[] = {5 * in->lineHeight, -1};
    LayoutCells c = splitLayout(1, sizes, 2, 0, &strip);
    b->text(makeString("Drop Spacing:"), c.cells[0], AnchorLeftCentre, TextColor, 0);
    b->out->spacingField = c.cells[1];
  }
}

void layoutNimbril(const PayloadRowsInput* in, RowBuilder* b, f32* bandBottom) {
  const NimbrilDropperState* n = &in->drone->payload.nimbrilState;
  const Preferences* p = in->preferences;
  f32 d = in->doubleRowHeight;
  DrawRect row = takePayloadRow(bandBottom, in->window, d);
  SlotCursor slots = {row.right, row.bottom, row.top};
  String cones;
  formatInt(&cones, "@\nloaded", p->nimbrilDropperNumberOfConesLoaded);
  // While the field holds the focus it draws the number itself.
  b->cell(NimbrilActionCones, in->conesFieldFocused ? "" : cString(cones), slots.take(1.6f * d), true);
  // The same test is repeated when the press is applied. A cell that fails it keeps its label but
  // gets no outline and takes no press.
  bool drop = mayDropNimbrilCones(n, p);
  b->cell(NimbrilActionDropOne, "Drop\nOne", slots.take(1.6f * d), drop);
  b->cell(NimbrilActionDropAll, "Drop\nAll", slots.take(1.6f * d), drop);
  // Must match the condition under NimbrilActionReload in applyPayloadRowAction, which checks it
  // again.
  bool reload = !(n->state & 4) && in->drone->vehicle.modeClass != FlightModeFlying;
  b->cell(NimbrilActionReload, "Reload", slots.take(1.6f * d), reload);
  b->text(nimbrilStateText(n, in->now), DrawRect{row.left + in->margin, slots.right, row.bottom, row.top},
          AnchorLeftCentre, TextColor, 1);
}

void layoutStrobe(const PayloadRowsInput* in, RowBuilder* b, f32* bandBottom) {
  f32 d = in->doubleRowHeight;
  DrawRect row = takePayloadRow(bandBottom, in->window, d);
  SlotCursor slots = {row.right, row.bottom, row.top};
  b->cell(StrobeActionRotateHigh, "Rotate\nHigh", slots.take(1.6f * d), true);
  b->cell(StrobeActionAutoDay, "Auto\nDay", slots.take(1.6f * d), true);
  b->cell(StrobeActionAutoNight, "Auto\nNight", slots.take(1.6f * d), true);
  b->cell(StrobeActionOnLow, "On\nLow", slots.take(1.6f * d), true);
  b->text(strobeStateText(&in->drone->payload.strobeState),
          DrawRect{row.left + in->margin, slots.right, row.bottom, row.top}, AnchorLeftCentre, TextColor, 1);
}

// The main row holds the safety button, a drop button per bay and the status line. The latch and
// safety switch texts join it while both boards are fresh, so the room for the status line varies.
// Below it comes either the procedure strip or one confirmation question.
void layoutTalvik(const PayloadRowsInput* in, RowBuilder* b, f32* bandBottom) {
  const TalvikState* t = &in->drone->payload.talvikState;
  const Preferences* p = in->preferences;
  f32 d = in->doubleRowHeight;
  u32 panel = in->openPanel;
  DrawRect row = takePayloadRow(bandBottom, in->window, d);
  SlotCursor slots = {row.right, row.bottom, row.top};
  b->cell(TalvikActionSafety, "Safety", slots.take(1.8f * d), true);
  bool both = isTalvikBoardFresh(&t->boards[0], in->now) && isTalvikBoardFresh(&t->boards[1], in->now);
  for (u32 k = 0; k < 2; ++k) {
    // Slots run from right to left, so taking the back bay first puts "Drop Back" to the right of
    // "Drop Front".
    u32 bay = 1 - k;  // the back bay first
    bool ready = isTalvikBayReady(t, bay);
    b->cell(bay ? TalvikActionDropBack : TalvikActionDropFront, bay ? "Drop Back" : "Drop Front",
            slots.take(1.8f * d), ready);
    if (!ready) b->out->cells[b->out->cellCount - 1].grey = 1;
    if (both) {
      b->text(igniterLatchText(t->boards[0].igniterLatch[bay], t->boards[1].igniterLatch[bay]), slots.take(2.88f * d),
              AnchorCentre, TextColor, 1);
    }
  }
  if (both) {
    // Both boards must report the bit. If just one of them does, the text reads "Disengaged", in
    // line with isTalvikOperable, which also wants it from both.
    bool engaged = (t->boards[0].softFaults & 1) && (t->boards[1].softFaults & 1);
    b->text(makeString(engaged ? "Safety Switch Engaged" : "Safety Switch Disengaged"), slots.take(2.7f * d),
            AnchorCentre, TextColor, 1);
  }
  {
    u8 bytes[254];
    ByteWriter w = makeByteWriter(bytes, sizeof bytes);
    formatTalvikStatusLine(t, in->now, &w);
    // The length is capped at the buffer size, so a writer position beyond the end can't make the
    // string reach past the bytes.
    b->text(stringFromBytes(bytes, w.position < (i64)sizeof bytes ? w.position : (i64)sizeof bytes),
            DrawRect{row.left + in->margin, slots.right, row.bottom, row.top}, AnchorLeftCentre, TextColor, 1);
  }

  if (panel == FlyPanelTalvikProcedure) {
    DrawRect strip = takePayloadRow(bandBottom, in->window, d);
    // Cells 2 to 12 with even numbers are the six button slots, each 2 d wide and followed by a
    // one-share gap. The last gap is then widened to two shares. The fuse, on the right, is cell
    // 12 and the latch buttons are cells 4 and 2.
    f32 sizes[14] = {in->margin, -7};
    for (i32 i = 0; i < 6; ++i) {
      sizes[2 + 2 * i] = 2 * d;
      sizes[3 + 2 * i] = -1;
    }
    sizes[13] = -2;
    LayoutCells c = splitLayout(1, sizes, 14, 0, &strip);
    b->text(makeString("Select Procedure"), c.cells[1], AnchorLeftCentre, TextColor, 0);
    String fuse;
    formatInt(&fuse, "@ s fuse", roundHalfAwayFromZero(p->kobaFuseTimeS));
    b->cell(TalvikActionFuse, in->fuseFieldFocused ? "" : cString(fuse), c.cells[12], true);
    b->cell(TalvikActionGeofence, "", c.cells[10], true);
    b->out->cells[b->out->cellCount - 1].image = 1;
    b->cell(TalvikActionGoSafe, "Go Safe", c.cells[8], true);
    b->cell(TalvikActionDitch, "Ditch Payloads", c.cells[6], true);
    // A latch button that is not permitted is left out rather than shown inactive. Its cell stays
    // empty, so the other buttons keep their places.
    if (mayOpenTalvikLatches(t, 0)) b->cell(TalvikActionOpenFront, "Open Front", c.cells[4], true);
    if (mayOpenTalvikLatches(t, 1)) b->cell(TalvikActionOpenBack, "Open Back", c.cells[2], true);
  } else if (payloadPanelIn(panel, FlyPanelTalvikGoSafe, FlyPanelTalvikOpenBack)) {
    // Indexed by the distance from FlyPanelTalvikGoSafe, so the order must follow the panel
    // values. The counters table in applyPayloadRowAction uses the same index; a change to one
    // order has to be made in all three places.
    static const char* const questions[] = {
        "Are you sure you want to safe the system?",
        "ARE YOU ABSOLUTELY SURE YOU WANT TO DITCH ALL PAYLOADS?",
        "Are you sure you want to drop front?",
        "Are you sure you want to drop back?",
        "ARE YOU SURE YOU WOULD LIKE TO OPEN THE FRONT LATCHES?",
        "ARE YOU SURE YOU WOULD LIKE TO OPEN THE BACK LATCHES?",
    };
    DrawRect strip = takePayloadRow(bandBottom, in->window, d);
    LayoutCells c = confirmationCells(strip, in->margin, d);
    b->text(makeString(questions[panel - FlyPanelTalvikGoSafe]), c.cells[1], AnchorLeftCentre, TextColor, 1);
    b->cell(TalvikActionConfirmCancel, "Cancel", c.cells[3], true);
    b->cell(TalvikActionConfirmYes, "Yes", c.cells[5], true);
  }
}

}  // namespace

// NAN is passed as the fallback value, so the one finite test covers both unreadable text and
// infinities. On false, *value is left untouched.
bool readTypedNumber(String text, f64* value) {
  i64 cursor = 0;
  f64 v = parseDouble(text.text, &cursor, text.length, NAN);
  if (!std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Returns 1 if the value was stored. Empty, unreadable or out-of-range text returns 0 and keeps
// the old spacing.
u32 commitAurexDropSpacing(Preferences* p, String text) {
  f64 v;
  if (text.length == 0 || !readTypedNumber(text, &v)) return 0;
  // The preference is kept in metres, so a number typed in feet is converted before the range is
  // checked: 10 becomes 3.048.
  if (p->units > UnitsMetricKilometresPerHour) v = metresFromFeet(v);
  if (!preferenceRangeTakes(findPreferenceRange(p, &p->aurexDropSpacingM), v)) return 0;
  p->aurexDropSpacingM = v;
  return 1;
}

void storeKobaFuseTime(Preferences* p, String text) {
  f64 v;
  p->kobaFuseTimeS = readTypedNumber(text, &v) ? v : DefaultFuseSeconds;
}

void storeNimbrilConesLoaded(Preferences* p, String text) {
  i64 v = parseStringAsInteger(text, 0);
  // Clamped before the cast, since a bare cast to u8 would wrap: 300 would become 44 and -1 would
  // become 255. Clamped, they become 23 and 0.
  p->nimbrilDropperNumberOfConesLoaded = (u8)(v < 0 ? 0 : v > NimbrilMaximumCones ? NimbrilMaximumCones : v);
}

u32 aurexStatusColor(const AurexState* a) {
  static const u32 colours[3] = {TextColor, CautionColor, WarningColor};
  // The alert level must be 0, 1 or 2; the table is read without a bounds check.
  return colours[aurexAlertLevel(a)];
}

const char* aurexBatteryImage(u8 v) {
  // The steps are tested from the top down, so the first match wins: 82 gives battery_4, 81 gives
  // battery_3, and 72 or less, zero included, gives battery_0.
  if (v >= 82) return "battery_4.png";
  if (v >= 79) return "battery_3.png";
  if (v >= 76) return "battery_2.png";
  if (v >= 73) return "battery_1.png";
  return "battery_0.png";
}

// The row shows only while the deadline lies ahead; any other pair of
// times (a replayed or garbled record) reads 0 rather than overflowing.
i64 aurexCountdownSeconds(i64 deadline, i64 now) {
  if (deadline <= now) return 0;
  // The subtraction is unsigned so that far-apart times can't overflow a signed value. The
  // division cuts to whole seconds: 2500000 microseconds left reads 2, and the last second reads
  // 0.
  return (i64)(((u64)deadline - (u64)now) / 1000000u);
}

// Joins an optional mode prefix, the pattern and the intensity. Mode 2 with pattern 3 and
// intensity 4 reads "Auto Day - Rotate High". Intensity 1 ends the text at "Off" without a
// pattern, a pattern from 4 up is shown by number, and an intensity from 5 up adds no word.
String strobeStateText(const StrobeState* s) {
  static const char* const patterns[] = {"Pulse", "On", "Strobe", "Rotate"};
  static const char* const intensities[] = {"", "", "Low", "Medium", "High"};
  String text = emptyString();
  if (s->appMode == 2) appendCString(&text, "Auto Day - ");
  if (s->appMode == 3) appendCString(&text, "Auto Night - ");
  if (s->intensity == 1) {
    appendCString(&text, "Off");
    return text;
  }
  if (s->pattern < 4) {
    appendCString(&text, patterns[s->pattern]);
  } else {
    String other;
    formatInt(&other, "Pattern @", s->pattern);
    appendString(&text, other);
  }
  appendCString(&text, " ");
  if (s->intensity < 5) appendCString(&text, intensities[s->intensity]);
  return text;
}

// Merges two boards' views of one latch. Agreement on 1 or 0 is settled first; after that a bit
// set by either board is enough, with transitioning ahead of error. 8 and 0x10 read
// "Transitioning", while 1 and 0 read "Mismatch".
String igniterLatchText(u8 first, u8 second) {
  if (first == 1 && second == 1) return makeString("Igniter Latch Loaded");
  if (first == 0 && second == 0) return makeString("Igniter Latch Unloaded");
  if ((first | second) & 8) return makeString("Igniter Latch Transitioning");
  if ((first | second) & 0x10) return makeString("Igniter Latch ERROR");
  return makeString("Igniter Latch Mismatch");
}

String nimbrilStateText(const NimbrilDropperState* n, i64 now) {
  // A time of 0 means no status has arrived. An age of exactly the limit already counts as
  // disconnected here, whereas isTalvikBoardFresh still accepts it.
  if (n->lastStatusTime == 0 || now - n->lastStatusTime >= PayloadStatusFreshMicroseconds) {
    return makeString("Disconnected");
  }
  // The bits are tested in order of precedence, so a state of 5 reads "Jammed" although the ready
  // bit is set too.
  if (n->state & 4) return makeString("Jammed");
  if (n->state & 2) return makeString("Rotating");
  if (n->state & 1) return makeString("Ready");
  return makeString("Calibrating");
}

bool isTalvikBoardFresh(const TalvikBoard* board, i64 now) {
  return board->lastStatusTime != 0 && now - board->lastStatusTime <= PayloadStatusFreshMicroseconds;
}

// The bay's flag (front 0x20, back 0x40) must be set by both boards, and bit 8 must be set in that
// bay's nfc entry. One dissenting source makes the bay not ready.
bool isTalvikBayReady(const TalvikState* t, u32 bay) {
  u32 bit = bay ? 0x40u : 0x20u;
  return (t->boards[0].flags & bit) && (t->boards[1].flags & bit) && (t->nfc[bay & 1].flags & 8);
}

// hardFaults must be zero on both boards, but bit 1 of softFaults must be set on both: it is the
// bit the row shows as "Safety Switch Engaged", not a fault that blocks operation.
bool isTalvikOperable(const TalvikState* t) {
  return t->dropPermission != 0 && t->boards[0].hardFaults == 0 && t->boards[1].hardFaults == 0 &&
         (t->boards[0].softFaults & 1) && (t->boards[1].softFaults & 1);
}

// The boards' first-fault words carry the latches' refusals: a safety
// latch that failed to open (front 0x4000, back 0x8000) must not be opened again.
bool mayOpenTalvikLatches(const TalvikState* t, u32 bay) {
  u32 refused = bay ? 0x8000u : 0x4000u;
  bay &= 1;
  // One board reporting the latch as 1 is enough to allow opening, but a refusal recorded by
  // either board forbids it.
  return isTalvikOperable(t) && (t->boards[0].dropLatch[bay] == 1 || t->boards[1].dropLatch[bay] == 1) &&
         !(t->boards[0].firstHardFaults & refused) && !(t->boards[1].firstHardFaults & refused);
}

bool mayDropNimbrilCones(const NimbrilDropperState* n, const Preferences* p) {
  return (n->state & 1) && !(n->state & 4) && n->dropCount <= p->nimbrilDropperNumberOfConesLoaded;
}

// Returns the panel to show: the plain row if the open question's conditions no longer hold,
// otherwise the panel unchanged. The go-safe and ditch questions pass through without a condition.
u32 closeStaleTalvikConfirmations(u32 panel, const TalvikState* t, const VehicleState* v, i64) {
  bool flying = v->modeClass >= FlightModeFlying;
  if (panel == FlyPanelTalvikDropFront || panel == FlyPanelTalvikDropBack) {
    u32 bay = panel == FlyPanelTalvikDropBack;
    // Opening a drop question needs a ready bay and nothing more, so this is where permission and
    // flight are demanded. A question opened on the ground is closed again at the next draw.
    if (!isTalvikBayReady(t, bay) || t->dropPermission == 0 || !flying) return FlyPanelTalvikRow;
  }
  if (panel == FlyPanelTalvikOpenFront && !mayOpenTalvikLatches(t, 0)) return FlyPanelTalvikRow;
  if (panel == FlyPanelTalvikOpenBack && !mayOpenTalvikLatches(t, 1)) return FlyPanelTalvikRow;
  return panel;
}

PayloadRowsLayout layoutPayloadRows(const PayloadRowsInput* in) {
  // The counts tell which array entries are filled in. A null batteryImage tells drawPayloadRows
  // that there is no battery icon to draw.
  PayloadRowsLayout layout;
  layout.cellCount = 0;
  layout.textCount = 0;
  layout.batteryImage = nullptr;
  layout.batteryIcon = DrawRect{};
  layout.spacingField = DrawRect{};
  RowBuilder b = {&layout, in->lineHeight};
  f32 bandBottom = in->bandBottom;
  u32 panel = in->openPanel;
  // FlyPanelAurexLast marks the end of the range and is not itself a row, hence the minus one.
  // drawPayloadRows tests the same ranges and must be kept in step.
  if (payloadPanelIn(panel, FlyPanelAurexRow, FlyPanelAurexLast - 1)) layoutAurex(in, &b, &bandBottom);
  if (panel == FlyPanelNimbrilRow) layoutNimbril(in, &b, &bandBottom);
  if (panel == FlyPanelStrobeRow) layoutStrobe(in, &b, &bandBottom);
  if (payloadPanelIn(panel, FlyPanelTalvikRow, FlyPanelTalvikOpenBack)) layoutTalvik(in, &b, &bandBottom);
  layout.bandBottom = bandBottom;
  return layout;
}

// Carries out one press. Conditions shown in the layout are tested again for the cone drops, the
// reload, the bay drops and the latches, so those actions do not depend on the caller having
// checked. An unlisted action does nothing.
void applyPayloadRowAction(u32 action, u32* openPanel, Drone* drone, const Preferences* p, i64 now) {
  PayloadState* payload = &drone->payload;
  AurexState* a = &payload->aurexState;
  TalvikState* t = &payload->talvikState;
  NimbrilDropperState* n = &payload->nimbrilState;
  StrobeState* strobe = &payload->strobeState;
  u32 panel = *openPanel;
  // A negative intensity or pattern leaves the pending value as it was, which is how the two auto
  // modes change the mode alone.
  auto strobeRequest = [&](u32 mode, i32 intensity, i32 pattern) {
    strobe->requestPending = 1;
    strobe->pendingAppMode = mode;
    if (intensity >= 0) strobe->pendingIntensity = (u32)intensity;
    if (pattern >= 0) strobe->pendingPattern = (u32)pattern;
  };
  switch (action) {
    case AurexActionGeofence:
    case TalvikActionGeofence: *openPanel = FlyPanelGeofenceRow; break;
    // The button toggles its question. Pressed while the countdown strip is open, it goes back to
    // the question instead of closing the strip.
    case AurexActionEmergencyRelease:
      *openPanel = panel == FlyPanelAurexReleaseConfirm ? FlyPanelAurexRow : FlyPanelAurexReleaseConfirm;
      break;
    case AurexActionStopDropping: raiseAurex(a, AurexCounterStop, now); break;
    case AurexActionStartDropping:
      a->dropsRequested = 254;
      raiseAurex(a, AurexCounterStart, now);
      break;
    case AurexActionDropSpacing:
      *openPanel = panel == FlyPanelAurexDropSpacing ? FlyPanelAurexRow : FlyPanelAurexDropSpacing;
      break;
    case AurexActionConfirmCancel: *openPanel = FlyPanelAurexRow; break;
    // Raises the counter and leaves the open panel as it is, unlike the Talvik "Yes" below.
    case AurexActionConfirmYes: raiseAurex(a, AurexCounterEmergencyRelease, now); break;
    // Cancelling puts the deadline at -1, while releasing now moves it to the present. Neither
    // touches the release counter.
    case AurexActionCountdownCancel: a->emergencyReleaseDeadline = -1; break;
    case AurexActionReleaseNow: a->emergencyReleaseDeadline = now; break;
    case NimbrilActionDropOne:
      if (!mayDropNimbrilCones(n, p)) break;
      n->dropCounter += 1;
      n->dropCounterTime = now;
      break;
    case NimbrilActionDropAll:
      if (!mayDropNimbrilCones(n, p)) break;
      // The counter counts cones, not presses: "Drop One" adds 1, while "Drop All" with 12 loaded
      // adds 12.
      n->dropCounter += p->nimbrilDropperNumberOfConesLoaded;
      n->dropCounterTime = now;
      break;
    case NimbrilActionReload:
      if ((n->state & 4) || drone->vehicle.modeClass == FlightModeFlying) break;
      n->reloadCounter += 1;
      n->reloadCounterTime = now;
      break;
    // Intensity 4 and pattern 3 are the "High" and "Rotate" entries of the tables in
    // strobeStateText; 2 and 1 below are "Low" and "On".
    case StrobeActionRotateHigh: strobeRequest(1, 4, 3); break;
    case StrobeActionAutoDay: strobeRequest(2, -1, -1); break;
    case StrobeActionAutoNight: strobeRequest(3, -1, -1); break;
    case StrobeActionOnLow: strobeRequest(1, 2, 1); break;
    // Closes the procedure strip, or the go-safe and ditch questions reached from it. From the
    // plain row or another question it opens the strip.
    case TalvikActionSafety:
      *openPanel = panel == FlyPanelTalvikProcedure || panel == FlyPanelTalvikGoSafe || panel == FlyPanelTalvikDitch
                       ? FlyPanelTalvikRow
                       : FlyPanelTalvikProcedure;
      break;
    case TalvikActionDropFront:
    case TalvikActionDropBack: {
      u32 bay = action == TalvikActionDropBack;
      if (!isTalvikBayReady(t, bay)) break;
      u32 confirm = bay ? FlyPanelTalvikDropBack : FlyPanelTalvikDropFront;
      *openPanel = panel == confirm ? FlyPanelTalvikRow : confirm;
      break;
    }
    case TalvikActionGoSafe: *openPanel = FlyPanelTalvikGoSafe; break;
    case TalvikActionDitch: *openPanel = FlyPanelTalvikDitch; break;
    case TalvikActionOpenFront:
      if (mayOpenTalvikLatches(t, 0)) *openPanel = FlyPanelTalvikOpenFront;
      break;
    case TalvikActionOpenBack:
      if (mayOpenTalvikLatches(t, 1)) *openPanel = FlyPanelTalvikOpenBack;
      break;
    case TalvikActionConfirmCancel: *openPanel = FlyPanelTalvikRow; break;
    case TalvikActionConfirmYes: {
      static const u32 counters[] = {TalvikCounterSafeMode, TalvikCounterDitch, 2, 4, TalvikCounterOpenFront,
                                     TalvikCounterOpenBack};
      // Keeps the table index below within 0 to 5. Readiness is not tested again at this point:
      // drawPayloadRows has already run closeStaleTalvikConfirmations in the same call, before the
      // "Yes" cell was laid out.
      if (!payloadPanelIn(panel, FlyPanelTalvikGoSafe, FlyPanelTalvikOpenBack)) break;
      raiseTalvik(t, counters[panel - FlyPanelTalvikGoSafe], now);
      *openPanel = FlyPanelTalvikRow;
      break;
    }
    default: break;
  }
}

DrawRect payloadLabelBox(const PayloadRowCell* c, const ButtonStyle* style) {
  f32 outline = PayloadOutlineWidth * style->label.size;
  // The sides give up the outline and the style's padding, while top and bottom give up just the
  // outline. The label is fitted to this box, so it can't touch the frame.
  DrawRect box = insetRectHorizontally(&c->box, outline + style->labelInset);
  box.bottom += outline;
  box.top -= outline;
  return box;
}

namespace {

bool drawPayloadCell(const PayloadRowCell* c, const ButtonStyle* style, UiState* ui, RendererInterface* renderer,
                 const WidgetId* id) {
  TextStyle label = style->label;
  if (c->grey) label.color = GreyedActionTextColor;
  if (c->image) {
    i32 index = findImageAsset("geofence_icon.png");
    if (index >= 0) {
      drawImageInRect(&c->cell, &renderer->windowRect, LabelDepth, AnchorCentre, 0, index, &renderer->uiTextured2d,
                      renderer);
    }
  } else if (c->label.length) {
    // Inside the outline with the buttons' padding, smaller when it must:
    // "Start Dropping" ran from one side of its outline to the other.
    DrawRect box = payloadLabelBox(c, style);
    label.size = fittedLabelSize(c->label, &box, &label, renderer->fontMetrics);
    TextLayoutResult text;
    drawTextInRect(&text, c->label, AnchorCentre, &box, &c->cell, LabelDepth, &label, 0, 0, DrawPoint{0, 0}, renderer);
  }
  // Leaving after the label and before the outline and the button makes an unavailable cell plain
  // text that can't report a click.
  if (!c->available) return false;
  f32 s = style->label.size;
  if (!c->image) {
    drawColoredRect(c->box, ButtonFrameDepth, renderer->windowRect, PayloadOutlineWidth * s, 0.2f * s, NoFillColor,
                    CellOutlineColor, &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  }
  String empty = emptyString();
  // A picture cell has no outline, so its whole cell takes the press; a labelled one takes it
  // within its box.
  return doButtonById(&empty, c->image ? &c->cell : &c->box, ButtonDepth, style, renderer, ui, id).clicked != 0;
}

// The fuse-time and cones-loaded slots: a press toggles the field's focus;
// while it holds it, a field over the slot edits entryText.
void toggleFieldFocus(TextInputState* input, const WidgetId* field, String* entryText) {
  if (isSameWidgetId(&input->focus, field)) {
    input->focus = WidgetId{};
    input->keyboardMode = 0;
    input->caret = input->selectionAnchor = 0;
  } else {
    *entryText = emptyString();
    // The entry text is shared by the fuse, cones and drop spacing fields, so it is blanked before
    // the focus moves; otherwise digits typed in one would show up in another.
    focusTextField(input, field, KeyboardNumeric);
  }
}

}  // namespace

void drawPayloadRows(FlyScreenState* s, f32* bandBottom, const UiMetrics* m, Drone* drone, Preferences* preferences,
                     TextInputState* input, UiState* ui, RendererInterface* renderer, i64 now) {
  u32 panel = s->openPanel;
  bool aurex = payloadPanelIn(panel, FlyPanelAurexRow, FlyPanelAurexLast - 1);
  bool talvik = payloadPanelIn(panel, FlyPanelTalvikRow, FlyPanelTalvikOpenBack);
  if (!aurex && !talvik && panel != FlyPanelNimbrilRow && panel != FlyPanelStrobeRow) return;
  if (talvik) {
    // Must come before the layout, so that a question whose conditions have lapsed is neither
    // drawn nor answered in this call.
    s->openPanel = panel = closeStaleTalvikConfirmations(panel, &drone->payload.talvikState, &drone->vehicle, now);
  }
  WidgetId fuseId = WIDGET_ID(0);
  WidgetId conesId = WIDGET_ID(0);
  // The focus flags are taken once, before drawing. A press that toggles a field's focus at the
  // end of this call therefore changes the slot at the next draw.
  PayloadRowsInput in = {panel,     *bandBottom,          renderer->windowRect,
                         m->lineHeight, m->margin,        m->doubleRowHeight,
                         drone,     preferences,          isSameWidgetId(&input->focus, &fuseId),
                         isSameWidgetId(&input->focus, &conesId), now,
                         renderer->fontMetrics};
  PayloadRowsLayout layout = layoutPayloadRows(&in);
  *bandBottom = layout.bandBottom;
  TextStyle barStyle = flyScreenBarTextStyle(m->lineHeight);
  ButtonStyle style = makeButtonStyle(&barStyle, m->margin, 0, BarButtonFillColor, BarButtonPressedColor, 0);

  TextLayoutResult text;
  for (u32 i = 0; i < layout.textCount; ++i) {
    const PayloadRowText* t = &layout.texts[i];
    TextStyle ts = barStyle;
    ts.color = t->color;
    if (t->wrapped) {
      // Two bytes larger than the Talvik status buffer, the longest wrapped text built with a
      // fixed cap.
      u8 bytes[256];
      ByteWriter w = makeByteWriter(bytes, sizeof bytes);
      writeBytes(t->text.text, t->text.length, &w);
      drawWrappedTextInRect(&text, &w, t->anchor, &t->rect, LabelDepth, &ts, renderer);
    } else {
      drawTextInRect(&text, t->text, t->anchor, &t->rect, &t->rect, LabelDepth, &ts, 0, 0, DrawPoint{0, 0}, renderer);
    }
  }
  if (layout.batteryImage) {
    i32 index = findImageAsset(layout.batteryImage);
    if (index >= 0) {
      drawImageInRect(&layout.batteryIcon, &renderer->windowRect, IconDepth, AnchorCentre, 0, index,
                      &renderer->uiTextured2d, renderer);
    }
  }

  // The press is remembered and applied after the loop, because an action can change the open
  // panel while the cells being drawn still belong to the old one.
  u32 pressed = PayloadActionNone;
  for (u32 i = 0; i < layout.cellCount; ++i) {
    const PayloadRowCell* c = &layout.cells[i];
    // Identified by action rather than by position, so a button stays the same widget when cells
    // before it come or go.
    WidgetId id = WIDGET_ID(c->action);
    if (drawPayloadCell(c, &style, ui, renderer, &id)) pressed = c->action;
    // The layout left this slot's label empty, and the field is drawn over it with the stored
    // value as the hint.
    if (c->action == TalvikActionFuse && in.fuseFieldFocused) {
      String hint = stringFromInteger(roundHalfAwayFromZero(preferences->kobaFuseTimeS));
      TextFieldResult f = doTextFieldByValue(&s->entryText, &hint, AnchorCentre, KeyboardNumeric, 1, &c->box, &c->cell,
                                             FieldDepth, &barStyle, FieldHintColor, renderer, ui, input, &fuseId);
      // Stored at each change, not on submit: while the text holds no number, the default of 90 is
      // in force.
      if (f.changed) storeKobaFuseTime(preferences, s->entryText);
    }
    if (c->action == NimbrilActionCones && in.conesFieldFocused) {
      String hint = stringFromInteger(preferences->nimbrilDropperNumberOfConesLoaded);
      TextFieldResult f = doTextFieldByValue(&s->entryText, &hint, AnchorCentre, KeyboardNumeric, 1, &c->box, &c->cell,
                                             FieldDepth, &barStyle, FieldHintColor, renderer, ui, input, &conesId);
      if (f.changed) storeNimbrilConesLoaded(preferences, s->entryText);
    }
  }

  if (panel == FlyPanelAurexDropSpacing) {
    String hint = formatAltitude(preferences->aurexDropSpacingM, preferences->units);
    TextFieldResult f = doTextFieldByValue(&s->entryText, &hint, AnchorLeftCentre, KeyboardNumeric, 1,
                                           &layout.spacingField, &layout.spacingField, LabelDepth, &barStyle,
                                           FieldHintColor, renderer, ui, input, &s->entryFieldId);
    // The spacing is saved on submit, unlike the fuse and cones fields. A refused entry leaves the
    // preference unchanged.
    if (f.submitted) commitAurexDropSpacing(preferences, s->entryText);
    if (!f.focused && s->openPanel == FlyPanelAurexDropSpacing) s->openPanel = FlyPanelAurexRow;
  }

  if (pressed == PayloadActionNone) return;
  applyPayloadRowAction(pressed, &s->openPanel, drone, preferences, now);
  // Opening the panel must also focus its field in the same call, since the check above closes the
  // panel at the next draw if the field lacks the focus.
  if (pressed == AurexActionDropSpacing && s->openPanel == FlyPanelAurexDropSpacing) {
    s->entryText = emptyString();
    focusTextField(input, &s->entryFieldId, KeyboardNumeric);
  } else if (pressed == AurexActionDropSpacing && isSameWidgetId(&input->focus, &s->entryFieldId)) {
    // Closed by its button: the entry is not drawn any more, nor keeps the keyboard.
    input->focus = WidgetId{};
    input->keyboardMode = 0;
  }
  if (pressed == TalvikActionFuse) toggleFieldFocus(input, &fuseId, &s->entryText);
  if (pressed == NimbrilActionCones) toggleFieldFocus(input, &conesId, &s->entryText);
}
