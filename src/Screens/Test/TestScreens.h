#pragma once
// The developer tools: the developer menu that the Main Screen opens in
// developer mode, its diagnostics, the Profiling Screen with the diagnostic
// report, and the Test Screen that runs the built-in self-tests.
#include "DroneLink/ParameterStore.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Quaternion.h"
#include "FlightLog/ShapefileZip.h"
#include "Foundation/String.h"
#include "Hud/Hud.h"
#include "Maps/MapLayersMenu.h"
#include "Network/TlsClient.h"
#include "Platform/AudioMixer.h"
#include "Platform/SaveQueue.h"
#include "Platform/WindowInput.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

void TestSelectorScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                        NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                        ScreenChrome* chrome, u8* scratch);
void ProfilingScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                     NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                     ScreenChrome* chrome, u8* scratch);
void TestScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                ScreenChrome* chrome, u8* scratch);
void DebugOutputScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                       ScreenChrome* chrome, u8* scratch);
void TestPixyUScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                     NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                     ScreenChrome* chrome, u8* scratch);
void TestVioScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                   NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                   ScreenChrome* chrome, u8* scratch);
void DebugAttachedTalvikScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                               ScreenChrome* chrome, u8* scratch);
void TestKeysScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                    NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                    ScreenChrome* chrome, u8* scratch);
void DebugNvScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                   NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                   ScreenChrome* chrome, u8* scratch);
void VioOrientationScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                          NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                          ScreenChrome* chrome, u8* scratch);
void DesignSoundScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                       ScreenChrome* chrome, u8* scratch);
void OrvelsDebugScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                       ScreenChrome* chrome, u8* scratch);
void TestGamepadScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                       ScreenChrome* chrome, u8* scratch);

// ---- Developer menu -----------------------------------------------------------------

enum { DroneConfigurationOptionCount = 5, IdEntryRowCount = 2 };

struct TestSelectorScreenState {
  u32 initialised;
  PanZoomView menu;
  i32 phaseSlider;  // 0..99, 49 on expanding the phase row
  // The system and component id rows each edit their own text and store it
  // once it is confirmed: Enter, Done, or the field losing the focus.
  String idEdit[IdEntryRowCount];
  u32 idFocused[IdEntryRowCount];  // the row's field held the focus last frame
  String configurationOptions[DroneConfigurationOptionCount];
  i32 configurationChoice;
  i32 interfaceChoice;
};

struct Drone;
struct Preferences;

// The option "Drone configuration" marks for the drone's autopilot and
// device kinds, -1 for none; and what choosing an option writes.
i32 droneConfigurationOption(const Drone* drone);
void chooseDroneConfiguration(Drone* drone, i32 option);
// The id an entry text stands for: a plain decimal number from minimum to
// 255, else -1 (the setting keeps its value).
i32 parseMavlinkIdText(const String& text, i32 minimum);
// The phase row's description: the next camera request's phase in the
// 500 ms schedule, and the time since the vehicle's last HEARTBEAT.
String cameraRequestPhaseText(i64 nextRequestTime, i64 heartbeatTime, i64 now);

// The definition address a camera announced: opened in the browser when it is
// a web address, else one debug-output line says it was not.
void openCameraDefinition(const String& uri);

// "Save Video Frame": the decoder's NV12 picture (the luma plane, then
// interleaved U and V at half resolution; width and height even) as 8-bit
// RGB, Y taken unscaled.
void convertNv12ToRgb(const u8* nv12, i32 width, i32 height, u8* rgb);
// "Video/2025_3_7_9_05_02.png" for the local wall-clock time (ms since 1601).
String videoFramePath(i64 localMilliseconds);
// Converts, encodes and queues the picture as a PNG; false when the memory
// could not be had or the save queue took no job (one debug-output line
// says which), and then nothing stays allocated.
bool saveVideoFrame(const TextureUploadSlot* picture, SaveQueue* queue, i64 localMilliseconds);

// Rows 25 to 49 of the developer menu: lag, file counters, the system's own
// ids, device and platform texts, network interfaces and sensors.
void doTestSelectorDiagnostics(TestSelectorScreenState* s, Platform* platform, UiState* ui,
                               RendererInterface* renderer, Application* app, TextInputState* textInput);
// The sensor and orientation values of the diagnostics, as the rows show them.
struct OrientationTexts {
  String deviceOrientation, deviceBack, windowVector, heading;
};
OrientationTexts formatOrientationTexts(Quaternion orientation, i32 screenOrientation);

// ---- Profiling Screen ---------------------------------------------------------------

enum : i64 { ProfilingReportCapacity = 20000 };

struct ProfilingScreenState {
  u32 initialised;
  PanZoomView view;
  WorldBox contentBounds;  // the text block at scale 1, top-left at the origin
};

// Appends the report on the running system: what does not fit is dropped by
// the writer's own rules.
void writeDiagnosticReport(ByteWriter* w, const Platform* platform, const RendererInterface* renderer,
                           const Application* app);

// ---- Test Screen --------------------------------------------------------------------

// Each self-test's code: 0 passed, else the code of its first failed check.
struct SelfTestResults {
  i32 md5, sha1, sha256, sha384, sha512;
  i32 aesGcm, aesCbc;
  i32 ellipticCurves;
  i32 huffman;
  i32 tls13, tls12Basic, tls12Extended;
  i32 rayBox;
  i32 url;
};

struct TestScreenState {
  u32 testsRun;
  SelfTestResults results;
  String editedText;
};

// Runs every self-test once, in the screen's order; the TLS tests use the
// given client (its state afterwards is the last test's).
void runSelfTests(SelfTestResults* results, TlsClient* tls);
// The results lines, after the local time at localMilliseconds (since
// 1601-01-01, local wall clock); dnsStatus is the first lookup's status.
void writeSelfTestResults(const SelfTestResults* results, i64 localMilliseconds, const String* dnsStatus,
                          ByteWriter* w);

// ---- Debug Output Screen ------------------------------------------------------------

struct DebugOutputScreenState {
  u32 initialised;
  PanZoomView view;
  f64 contentHeight;
  u32 paused;  // 1: the copy is frozen
  ByteWriter copy;
  u8 copyBuffer[DebugOutputSize];
};

// The ring's text, oldest first, without its last line feed: at most 65,535
// bytes once the ring has wrapped.
void copyDebugOutput(DebugOutput* ring, ByteWriter* copy);

// ---- Gimbal test screens ------------------------------------------------------------

struct GimbalTestScreenState {
  u32 initialised;
  PanZoomView menu;
  String edit;  // the command rows share it; the focused row edits it
};

// An angle as the rows show it: at most 8 decimals, no trailing zeros.
String gimbalAngleText(f32 degrees);
// The "Firmware version" row: "X.Y.Z" once all three parts arrived.
String gimbalFirmwareText(const ParameterRecord* x, const ParameterRecord* y, const ParameterRecord* z);
// A command angle typed: its leading number; 0 when none, and for a text
// that reads as an infinity or not a number, which no gimbal can take.
f32 parseCommandAngle(const String& text);

// ---- Debug NV and Vio orientation screens -------------------------------------------

struct DebugNvScreenState {
  u32 panelHidden;  // a tap on the head-up display hides or shows the panel
  HudState hud;
  String note;  // the scratch text field's text
};

struct NextVisionState;
struct GremsyLynxState;
// The panel's gimbal lines for the drone's device kind: the NextVision's or
// the Gremsy Lynx's state, nothing for any other kind.
void writeDebugGimbalLines(u32 deviceKind, const NextVisionState* nv, const GremsyLynxState* lynx, ByteWriter* w);

struct VioOrientationScreenState {
  HudState hud;
};

// The yaw the Vio driver commands for a go-to to yaw 0, truncated toward
// zero: of the yaws within 170 degrees of the unwrapped yaw (yaw from front
// plus the extra whole turns), the one nearest 0.
i32 vioGoToLabelYaw(f32 yawFromFront, f32 extraYaw);

// ---- Design sound and Orvels screens ------------------------------------------------

struct DesignSoundScreenState {
  String tuneText;
  i32 segmentCount;
  ToneSegment segments[TuneSegmentCapacity];
  i64 nextPlayTime;  // program microseconds after which the tune starts again
  ToneSegment* playing;  // the copy the last start plays, in the application
  i32 playingCount;
};

// The next of the application's tune buffers, holding the segments.
ToneSegment* startTuneCopy(TuneBuffers* buffers, const ToneSegment* segments, i32 count);

struct FileRequest;
struct OrvelsScreenState {
  u32 initialised;
  FileRequest* csvRequest;  // the last pick, until it is converted or given back
  u32 converted;
  ShapefilePoints points;
};

// ---- Debug Talvik Screen ------------------------------------------------------------

struct DebugTalvikScreenState {
  PanZoomView view;
  u32 initialised;
  f32 textHeight;
};

// ---- Input test screens -------------------------------------------------------------

// The game pad's kind, name, axes and held buttons as the screen lists them.
void writeGamepadReport(const GamePadState* pad, const KeyboardState* keys, ByteWriter* w);

// ---- Clipping, Duniks, topo icon and 3-D screens ------------------------------------

void TestClippingScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                        NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                        ScreenChrome* chrome, u8* scratch);
void DuniksDebugScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                       ScreenChrome* chrome, u8* scratch);
void TopoOverlayIconScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                           NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                           ScreenChrome* chrome, u8* scratch);
void Test3DScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                  NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                  ScreenChrome* chrome, u8* scratch);

struct TestClippingState {
  u32 initialised;
  PanZoomView view;
};

// The four screen insets (left, right, bottom, top), one line each, without
// the last line feed.
void writeScreenInsets(const RendererInterface* renderer, ByteWriter* w);
// Drawn from the window's top-left corner, not cropped by the screen's scene;
// returns the text's lower edge (the window's top while the font loads).
f32 drawScreenInsets(RendererInterface* renderer, f32 textSize);

enum : i32 { DuniksArrowCount = 5 };

struct DuniksDebugState {
  u32 initialised;
  DrawPoint arrows[DuniksArrowCount];
  f64 headings[DuniksArrowCount];  // turns, counter-clockwise; 0 upright
  i64 previousTime;
  u64 detonated;  // bit k: arrow k
  u8 selected;
};

struct DuniksArrowStep {
  DrawPoint position;
  f64 heading;
};
// One frame of steering: the arrow turns to face the pointer and moves the
// fraction 0.4 x dt (seconds) of the way there.
DuniksArrowStep steerDuniksArrow(DrawPoint arrow, DrawPoint pointer, i64 dtMicroseconds);

struct TopoOverlayIconState {
  u32 initialised;
  PanZoomView map;
  PanZoomView menu;
  u32 menuOpen;
  // The elevation loader's region before the visit, given back on leaving
  // so the live map's terrain is not left loading this fixed spot.
  LngLatBox savedRegion;
  MapLayerLists lists;
};

enum : i32 { DroneModelTriangleCount = 294, DirectionMarkerTriangleCount = 22 };
extern const f32 droneModelTriangles[DroneModelTriangleCount][3][3];
extern const f32 directionMarkerTriangles[DirectionMarkerTriangleCount][3][3];

struct Test3DState {
  u32 initialised;
  i64 previousTime;
  i64 position[3];  // world units with 32 fraction bits
  Quaternion orientation;  // world directions into the camera frame
};

struct Test3DInput {
  f64 dt;  // seconds
  i64 mouseX, mouseY;  // raw motion, right and up
  u32 keys;  // Test3DKey bits
};
enum Test3DKey : u32 {
  Test3DForward = 1, Test3DBack = 2, Test3DRight = 4, Test3DLeft = 8, Test3DUp = 16, Test3DDown = 32,
  Test3DRollRight = 64, Test3DRollLeft = 128,
};
// Turns and moves the camera by one captured frame's input.
void moveTest3DCamera(Test3DState* s, const Test3DInput* input);
// The camera's yaw, pitch and roll lines, each truncated toward zero.
void writeTest3DAngles(Quaternion orientation, ByteWriter* w);
// Fills the eye uniforms from the camera for a window of the given size.
void setTest3DEye(const Test3DState* s, RendererInterface* renderer);
// The scene: grid, boxes, the drone model turned by the attitude and the
// two markers, the second turned by the gimbal's yaw from front (degrees).
void drawTest3DScene(Quaternion attitude, f32 gimbalYawDegrees, RendererInterface* renderer);
