#pragma once
// The PX4 setup screens reached from the advanced configuration: the flight
// controller's setup choices, the maker's recommended values, the three
// MAVLink serial ports. They keep no copy of the vehicle's values: every
// frame each row reads the tracked record and a tap only sets a wanted value.
#include "DroneLink/ParameterStore.h"
#include "DroneLink/Px4TrackedRecord.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

void Px4FlightControllerParametersScreen(Platform* platform, UiState* ui, RendererInterface* renderer,
                                         Application* app, NavigationRequest* navigation, TextInputState* textInput,
                                         OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);
void Px4SvSetupScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                      NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                      ScreenChrome* chrome, u8* scratch);
void Px4SerialPort0Screen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                          NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                          ScreenChrome* chrome, u8* scratch);
void Px4SerialPort1Screen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                          NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                          ScreenChrome* chrome, u8* scratch);
void Px4SerialPort2Screen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                          NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                          ScreenChrome* chrome, u8* scratch);

// The tracked PX4 parameters by their place in the tracked table: integers
// first, then reals from Px4TrackedIntegerCount on.
enum Px4TrackedParameter : i32 {
  Px4CbrkParamblock = 0,
  Px4ComArmWoGps = 1,
  Px4ComLowBatAct = 2,
  Px4NavRclAct = 3,
  Px4NavDllAct = 4,
  Px4NavTraffAvoid = 5,
  Px4GfAction = 6,
  Px4RtlType = 7,
  Px4ComRcOverride = 8,
  Px4MntModeIn = 10,
  Px4SerialBaudFirst = 32,  // SER_URT6_BAUD .. SER_EXT2_BAUD: serial-port table rows 1..11
  Px4SerTel1Baud = 33,
  Px4SerTel3Baud = 35,
  Px4SerExt2Baud = 42,
  Px4Mav0Config = 43,
  Px4Mav0Forward = 46,
  Px4Mav0Mode = 49,
  Px4Mav0RadioCtl = 52,
  Px4Mav0Rate = 55,
  Px4Boom4Color = 58,
  Px4ComWindMaxAct = 62,
  Px4SdlogMode = 63,
  Px4FfInputType = 67,
  Px4BatLowThr = 68,
  Px4BatCritThr = 69,
  Px4BatEmergenThr = 70,
  Px4ComRcLossT = 71,
  Px4ComDlLossT = 72,
  Px4GfMaxHorDist = 73,
  Px4GfMaxVerDist = 74,
  Px4RtlReturnAlt = 75,
  Px4RtlMinDist = 76,
  Px4RtlConeAng = 77,
  Px4RtlDescendAlt = 78,
  Px4RtlLandDelay = 79,
  Px4MpcXyCruise = 80,
  Px4ComRcStickOv = 81,
  Px4MpcManTiltMax = 82,
  Px4MpcTiltmaxAir = 83,
  Px4MpcZVelMaxDn = 84,
  Px4MpcYawExpo = 87,
  Px4MisDistWps = 88,
  Px4MisDist1wp = 89,
  Px4ComWindMax = 90,
  Px4ComFailActT = 91,
  Px4TrackedCount = Px4TrackedIntegerCount + Px4TrackedRealCount,
};

// The MAVLink serial ports PX4 can put an instance on: code, name, and the
// tracked baud parameter of rows 1..11 at Px4SerialBaudFirst + row - 1.
enum { SerialPortCount = 12 };
extern const i32 serialPortCodes[SerialPortCount];
extern const char* const serialPortNames[SerialPortCount];
// The table row of a code, -1 when none.
i32 serialPortRow(i32 code);

// The Astro's ready-made payload configurations: 14 (parameter, value)
// pairs each, always in the same parameter order.
enum { AstroConfigurationCount = 4, AstroConfigurationPairs = 14 };
struct AstroParameterValue {
  i32 tracked;  // Px4TrackedParameter
  i32 value;
};
extern const AstroParameterValue astroPayloadConfigurations[AstroConfigurationCount][AstroConfigurationPairs];
// The first configuration all of whose parameters were reported with its
// values, -1 when none; marks each compared parameter as wanted on screen.
i32 currentAstroConfiguration(Px4ControlState* px4, i64 now);

// One option row's choice: the row marks the reported option until the user
// picks in this row, then the pick; a pick marks no other row.
struct ParameterRowChoice {
  i32 selected;
  u32 picked;
};

struct ParameterOption {
  i32 value;
  const char* text;
};

// The confirmed value of a record as an option row shows it: "Unknown"
// before any report, the matching option's text, else "Unrecognized Value:
// @"; *current the matching option's index or -1.
String parameterValueText(const ParameterRecord* record, const ParameterOption* options, i32 count, i32* current);

struct Px4ParameterRowContext {
  UiState* ui;
  RendererInterface* renderer;
  PanZoomView* menu;
  i64 now;
};

// An option row bound to a record (the parameter-row rule): asks for the
// parameter every frame, shows its confirmed value, and a tap sets the
// tapped option's value as wanted. Only the first `offered` options can be
// picked (all when -1); the rest only name a reported value. Answers the
// row's result with changed set when a pick was made.
OptionRowResult doParameterOptionRow(const String* title, const String* note, ParameterRecord* record,
                                     const ParameterOption* options, i32 count, ParameterRowChoice* choice,
                                     u32 hasIcon, const Px4ParameterRowContext* c, const WidgetId* id,
                                     i32 offered = -1);
inline OptionRowResult doParameterOptionRow(const char* title, const String* note, ParameterRecord* record,
                                            const ParameterOption* options, i32 count, ParameterRowChoice* choice,
                                            u32 hasIcon, const Px4ParameterRowContext* c, const WidgetId* id,
                                            i32 offered = -1) {
  String text = makeString(title);
  return doParameterOptionRow(&text, note, record, options, count, choice, hasIcon, c, id, offered);
}

// The image "caution.png" fitted in a row's icon cell, clipped to the menu.
void drawRowCaution(const DrawRect& icon, const Px4ParameterRowContext* c);

struct Px4FlightControllerScreenState {
  u32 initialised;
  PanZoomView menu;
  ParameterRowChoice sdLogging;
  ParameterRowChoice astro;
  ParameterRowChoice controllerType;
  ParameterRowChoice gimbalInput;
  u32 rebootRefused;  // REBOOT tapped while no PX4 was there
};

// One MAVLink instance's port, baud, forwarding, message set and rate.
void Px4SerialPortScreen(i32 instance, Platform* platform, UiState* ui, RendererInterface* renderer,
                         Application* app, NavigationRequest* navigation, TextInputState* textInput,
                         OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);
enum { SerialBaudRateCount = 11 };
extern const i32 serialBaudRates[SerialBaudRateCount];
// The rate field's commit: leading blanks, an optional sign, digits up to
// the first other character; none gives 0. Wraps to 32 bits.
i32 parseRateEntry(const String* text);

struct Px4SerialPortScreenState {
  u32 initialised;
  PanZoomView menu;
  ParameterRowChoice port;
  ParameterRowChoice baud;
  ParameterRowChoice forward;
  ParameterRowChoice mode;
  ParameterRowChoice radioControl;
  String rateText;
  String baudTexts[SerialBaudRateCount];
};

// How long a refused entry names the allowed range in its row's hint.
const i64 RefusedEntryHintMicroseconds = 3000000;

enum { Px4SvSetupRowCount = 18 };
struct Px4SvSetupScreenState {
  u32 initialised;
  PanZoomView menu;
  ParameterRowChoice choices[Px4SvSetupRowCount];
  String entry;  // one field has the focus at a time
  i64 refusedAt[Px4SvSetupRowCount];
};
// What a commit of an entry row writes, in stored units; refused when it
// would leave the drone unable to move (a speed of 0).
struct SvSetupEntryResult {
  u32 write;
  f64 value;
};
enum SvSetupEntryKind : u32 {
  SvEntryPlain = 0,   // written as typed
  SvEntrySpeed = 1,   // in the displayed speed unit; negative or no number: the recommendation; 0 refused
  SvEntryHeight = 2,  // in the displayed height unit; no number: the recommendation
};
SvSetupEntryResult svSetupEntryValue(const String* typed, u32 kind, f64 recommendation, u32 units);

void Px4AutomatedProceduresScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                  NavigationRequest* navigation, TextInputState* textInput,
                                  OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);

// The number rows of the automated procedures, in screen order.
enum AutomatedProcedureEntry : u32 {
  ProcedureEntryFailsafeDelay = 0,
  ProcedureEntryReturnAltitude = 1,
  ProcedureEntryReturnSpeed = 2,
  ProcedureEntryLowBattery = 3,
  ProcedureEntryCriticalBattery = 4,
  ProcedureEntryEmergencyBattery = 5,
  ProcedureEntryMaxAltitude = 6,
  ProcedureEntryMaxRadius = 7,
  ProcedureEntryCount = 8,
};
// The reported battery thresholds (fractions) an entry is checked against;
// a negative value when not reported.
struct BatteryThresholds {
  f64 low, critical, emergency;
};
// A commit of a number row: what to write in stored units, or a refusal
// with the allowed range for the row's hint. Text without a number writes
// nothing; a return speed of 0 or less and a battery threshold that breaks
// emergency < critical < low or passes 100 % are refused.
struct ProcedureEntryResult {
  u32 write;
  f64 value;
  String refusal;  // empty unless refused
};
ProcedureEntryResult automatedProcedureEntryValue(u32 entry, const String* typed, u32 units,
                                                  const BatteryThresholds* reported);

struct Px4AutomatedProceduresScreenState {
  u32 initialised;
  PanZoomView menu;
  ParameterRowChoice choices[4];
  String entryText;  // one field has the focus at a time
  i64 refusedAt[ProcedureEntryCount];
  String refusal[ProcedureEntryCount];
};

// The Remote ID identity announced for an ArduCopter, and a Pixy U gimbal's
// firmware version and message rates.
void ArduCopterFlightControllerParametersScreen(Platform* platform, UiState* ui, RendererInterface* renderer,
                                                Application* app, NavigationRequest* navigation,
                                                TextInputState* textInput, OnScreenKeyboard* keyboard,
                                                ScreenChrome* chrome, u8* scratch);
void PixyUParametersScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                           NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                           ScreenChrome* chrome, u8* scratch);

struct SmallParameterScreenState {
  u32 initialised;
  PanZoomView menu;
  i32 choice;
  String entry;
};
