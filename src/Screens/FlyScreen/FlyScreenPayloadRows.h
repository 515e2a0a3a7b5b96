#pragma once
// The Fly Screen's payload rows: Aurex (openPanel 2 to 5, with its
// confirmation, countdown and drop-spacing entry), Nimbril (17), strobe (18)
// and Talvik (8 to 15, with its procedure row and confirmations). Each press
// raises a counter or a request in the payload records; the drivers send
// them. The layout is worked out before anything is drawn, so that the
// tests see the same cells the pilot taps.
#include "DroneLink/Drone.h"
#include "App/FrameComputations.h"
#include "Platform/Preferences.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "SourceCommon/UserInterface/Button.h"

enum PayloadRowAction : u32 {
  PayloadActionNone,
  AurexActionGeofence,
  AurexActionEmergencyRelease,
  AurexActionStopDropping,
  AurexActionStartDropping,
  AurexActionDropSpacing,
  AurexActionConfirmCancel,
  AurexActionConfirmYes,
  AurexActionCountdownCancel,
  AurexActionReleaseNow,
  NimbrilActionCones,
  NimbrilActionDropOne,
  NimbrilActionDropAll,
  NimbrilActionReload,
  StrobeActionRotateHigh,
  StrobeActionAutoDay,
  StrobeActionAutoNight,
  StrobeActionOnLow,
  TalvikActionSafety,
  TalvikActionDropBack,
  TalvikActionDropFront,
  TalvikActionFuse,
  TalvikActionGeofence,
  TalvikActionGoSafe,
  TalvikActionDitch,
  TalvikActionOpenFront,
  TalvikActionOpenBack,
  TalvikActionConfirmCancel,
  TalvikActionConfirmYes,
  PayloadActionCount,
};

enum : u32 { PayloadRowCellCapacity = 32, PayloadRowTextCapacity = 16 };

// One cell of a row: a button (available, outlined, pressable), or its
// label alone when the action is not available now.
struct PayloadRowCell {
  u32 action;  // PayloadRowAction
  u32 available;
  u32 grey;   // label drawn grey (a bay not ready to drop)
  u32 image;  // the geofence icon instead of a label
  String label;
  DrawRect cell;
  DrawRect box;  // the outline and the button
};

// A button's outline, as a share of the bar text's size.
constexpr f32 PayloadOutlineWidth = 0.1f;
// Where a cell's label is drawn: inside its outline, clear of it by the
// style's label inset at the sides.
DrawRect payloadLabelBox(const PayloadRowCell* cell, const ButtonStyle* style);

// A text of a row that takes no press.
struct PayloadRowText {
  String text;
  DrawRect rect;
  Anchor anchor;
  u32 color;
  u32 wrapped;
};

struct PayloadRowsLayout {
  u32 cellCount;
  PayloadRowCell cells[PayloadRowCellCapacity];
  u32 textCount;
  PayloadRowText texts[PayloadRowTextCapacity];
  DrawRect batteryIcon;
  const char* batteryImage;  // null when no Aurex row is shown
  DrawRect spacingField;     // the drop-spacing entry (openPanel 5); zero otherwise
  f32 bandBottom;            // the band's bottom edge after the rows
};

// What the rows read besides the records.
struct PayloadRowsInput {
  u32 openPanel;
  f32 bandBottom;
  DrawRect window;
  f32 lineHeight, margin, doubleRowHeight;
  const Drone* drone;
  const Preferences* preferences;
  u32 fuseFieldFocused;   // the fuse-time field holds the keyboard focus
  u32 conesFieldFocused;  // the cones-loaded field holds it
  i64 now;                // program µs
  // The font's metrics; with them the Aurex row keeps room for its status
  // on a narrow window (null: every slot at its full width).
  const u8* fontMetrics;
};

// The open confirmations that must close before this frame is laid out: a
// drop confirmation without a ready bay, drop permission or flight; an open
// latches confirmation whose latches may no longer be opened.
u32 closeStaleTalvikConfirmations(u32 openPanel, const TalvikState* talvik, const VehicleState* vehicle, i64 now);

PayloadRowsLayout layoutPayloadRows(const PayloadRowsInput* input);

// What a press does to the records, the settings and openPanel (the keyboard
// focus of the entries is the caller's).
void applyPayloadRowAction(u32 action, u32* openPanel, Drone* drone, const Preferences* preferences, i64 now);

// The texts and rules of the rows.
u32 aurexStatusColor(const AurexState* aurex);
const char* aurexBatteryImage(u8 batteryTenthsOfVolt);
// Whole seconds to the deadline, rounded toward zero.
i64 aurexCountdownSeconds(i64 deadline, i64 now);
String strobeStateText(const StrobeState* strobe);
String igniterLatchText(u8 first, u8 second);
String nimbrilStateText(const NimbrilDropperState* nimbril, i64 now);
bool isTalvikBoardFresh(const TalvikBoard* board, i64 now);
bool isTalvikBayReady(const TalvikState* talvik, u32 bay);  // bay 0 front, 1 back
bool isTalvikOperable(const TalvikState* talvik);
bool mayOpenTalvikLatches(const TalvikState* talvik, u32 bay);
bool mayDropNimbrilCones(const NimbrilDropperState* nimbril, const Preferences* preferences);

// The typed entries. A number that does not parse, or is not finite, counts
// as not parsing. Drop spacing: empty, unparsed or negative text keeps the
// old spacing (answers 0); feet for the imperial and nautical units. Fuse
// time: unparsed text stores 90. Cones: unparsed text stores 0, clamped to 0..23.
bool readTypedNumber(String text, f64* value);
u32 commitAurexDropSpacing(Preferences* preferences, String text);
void storeKobaFuseTime(Preferences* preferences, String text);
void storeNimbrilConesLoaded(Preferences* preferences, String text);

// Draws the rows open in s->openPanel under *bandBottom, lowers it and acts
// on this frame's presses.
void drawPayloadRows(FlyScreenState* s, f32* bandBottom, const UiMetrics* metrics, Drone* drone,
                     Preferences* preferences, TextInputState* textInput, UiState* ui, RendererInterface* renderer,
                     i64 now);
