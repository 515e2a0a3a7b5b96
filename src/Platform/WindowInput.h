#pragma once
// The input records the window procedure fills and the frame and widgets read
// once per frame, and the operations on them.
#include "Foundation/ByteWriter.h"
#include "Foundation/String.h"
#include "Platform/BluetoothDevices.h"

enum { KeyCodeCount = 320, TypedQueueCapacity = 300, PointerSlotCount = 5 };

// Editing commands in the typed-character queue.
enum TypedCommand : i32 {
  TypedDelete = -1,
  TypedBackspace = -2,
  TypedEscape = -3,
  TypedLeft = -4,
  TypedRight = -5,
  TypedUp = -6,
  TypedDown = -7,
  TypedCopy = -8,
  TypedCut = -9,
  TypedPaste = -10,
};

// Key codes: 0-255 are the Windows virtual-key codes, 223-264 game-pad and
// handheld-controller buttons.
enum KeyCode : i32 {
  KeyLeftButton = 1,
  KeyRightButton = 2,
  KeyMiddleButton = 4,
  KeyBackspace = 8,
  KeyTab = 9,
  KeyEnter = 13,
  KeyShift = 16,
  KeyControl = 17,
  KeyAlt = 18,
  KeyEscape = 27,
  KeySpace = 32,
  KeyLeft = 37,
  KeyUp = 38,
  KeyRight = 39,
  KeyDown = 40,
  KeyDelete = 46,
  KeyF = 70,
  KeyF4 = 115,
  KeyF11 = 122,
  KeyLeftShift = 160,
  KeyRightShift = 161,
  KeyLeftControl = 162,
  KeyRightControl = 163,
  KeyLeftAlt = 164,
  KeyRightAlt = 165,
  KeyPadA = 223,
  KeyPadB = 224,
  KeyPadX = 225,
  KeyPadY = 226,
  KeyPadLeft = 227,
  KeyPadRight = 228,
  KeyPadUp = 229,
  KeyPadDown = 230,
  KeyPadLeftShoulder = 231,
  KeyPadRightShoulder = 232,
  KeyPadLeftThumb = 233,
  KeyPadRightThumb = 234,
  KeyPadStart = 235,
  KeyPadBack = 236,
  // Handheld controllers' buttons.
  KeyPilotProA1 = 237,
  KeyPilotProA2 = 238,
  KeyPilotProA3 = 239,
  KeyPilotProA4 = 240,
  KeyPilotProA5 = 241,
  KeyPilotProS2Down = 249,
  KeyHerelinkA = 251,
  KeyHerelinkB = 252,
  KeyHerelinkC = 253,
  KeyHerelinkHome = 255,
};

// Which controller fills the game-pad record (its padKind).
enum ControllerFamily : u32 {
  ControllerNone = 0,
  ControllerGamePad = 1,
  ControllerHerelink = 2,
  ControllerPilotPro = 3,
  ControllerTomahawk = 4,
};

struct KeyboardState {
  u64 shift;
  u64 keyDown[5];
  u64 previousKeyDown[5];
  i32 typedCount;
  i32 typed[TypedQueueCapacity];
};

struct PointerRecord {
  u32 state;  // 0 none, 1 present, 2 pressed
  f32 x, y;   // pixels, origin bottom left
  i64 pressTime;
  f32 pressX, pressY;
  i64 releaseTime;  // when this press's release arrived, program microseconds; 0 until then
};

struct GamePadState {
  i64 lastReportTime;
  u32 padKind;
  u32 holdFlag;
  String name;
  f32 axes[8];
};

struct PlatformInput {
  KeyboardState keyboard;
  PointerRecord pointers[PointerSlotCount];
  i64 wheelSteps;
  i64 rawMouseX, rawMouseY;
  i64 previousWheelSteps, previousRawMouseX, previousRawMouseY;
  i64 frameWheelSteps, frameRawMouseX, frameRawMouseY;
  GamePadState gamePad;
  GamePadState previousGamePad;
};

// The window procedure's own bookkeeping (the block's window part).
struct WindowInputState {
  PointerRecord mouseRecord;
  u32 touchId[PointerSlotCount];
  u64 releasedSlots;
  i64 lastTouchMessageTime;
  i64 lastMouseMessageTime;
  i32 clientHeight;
  // A press that no frame has seen yet keeps its release for the end of the
  // next frame: a tap or key press shorter than a frame still shows as a
  // press in one frame and a release in the next.
  u64 keysUnseen[5];
  u64 keyReleasesHeld[5];
  u32 pointersUnseen;  // bit n: pointer slot n (0 the mouse)
  u32 pointerReleasesHeld;
  // The polled pad filled the game-pad record in the last frame: when it is
  // gone, the record and its buttons are cleared.
  u32 polledPadPresent;
};

extern const i32 typedKeyCodes[256];

inline bool isKeyDown(const KeyboardState* state, i32 key) {
  return key >= 0 && key < KeyCodeCount && (state->keyDown[key / 64] >> (key % 64)) & 1;
}
inline bool wasKeyDown(const KeyboardState* state, i32 key) {
  return key >= 0 && key < KeyCodeCount && (state->previousKeyDown[key / 64] >> (key % 64)) & 1;
}
// Down in this frame and up in the previous one.
inline bool isKeyNewlyPressed(const KeyboardState* state, i32 key) {
  return isKeyDown(state, key) && !wasKeyDown(state, key);
}
void pressKey(i32 key, KeyboardState* state);
void setKeyState(i32 key, KeyboardState* state, i32 down);

// Appends the clipboard's text as UTF-8 (CR LF becomes LF); sets the writer's
// overflow flag and stops at a character that does not fit.
void pasteClipboardText(ByteWriter* writer);
// Puts the writer's UTF-8 text on the clipboard, up to a NUL or the first
// malformed sequence; an empty writer leaves the clipboard empty.
void copyTextToClipboard(ByteWriter* writer);

struct RendererAndApplication;
struct GlFunctions;
struct Platform;

// Calls of the frame into the layers above it, and the records it hands
// them (the renderer's, behind the platform's in the state block), set by
// whoever lays the renderer out (SourceCommon/Renderer/RendererStateBlock.h).
struct FrameServices {
  GlFunctions* glFunctions;
  RendererAndApplication* rendererAndApplication;
  GlFunctions* (*loadOpenGlFunctions)(GlFunctions* table, void* (*lookup)(const char* name));
  // 1 when it drew a frame that is to be shown.
  i32 (*updateAndRender)(Platform* platform, RendererAndApplication* renderer, GlFunctions* gl, i32 width,
                         i32 height, i32 contextValid, ByteWriter* contextProblem, i32 debugContext);
  void (*beginProfile)(const char* name);
  void (*endProfile)(const char* name);
};

// The window part of the state block that belongs to the window procedure,
// the frame and the Bluetooth hand-over.
struct WindowFrameState {
  WindowInputState input;
  u32 windowCreated;
  u32 windowMode;
  u32 cursorMode;
  u32 lastBluetoothStatus;
  FrameServices services;
  BluetoothExchange bluetooth;
};
