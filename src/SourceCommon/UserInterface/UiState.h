#pragma once
// The records of the immediate-mode interface: widget identity, the pointer
// captures that outlive a frame, the text-input and on-screen-keyboard state,
// the frame chrome and the screen stack with its scratch area.
#include "Platform/WindowInput.h"
#include "SourceCommon/Renderer/Renderer.h"

// The call site that draws a widget. index is 0 for a single widget and the
// element number for widgets drawn once per list element; file is compared by
// address. All zero means no widget.
struct WidgetId {
  u32 line;
  u32 index;
  const char* file;
};

inline bool isSameWidgetId(const WidgetId* a, const WidgetId* b) {
  return a->line == b->line && a->index == b->index && a->file == b->file;
}
inline bool isNoWidget(const WidgetId* id) { return id->line == 0 && id->index == 0 && id->file == nullptr; }

// Every source file that draws widgets names itself once, so all of its ids
// share one file address:
//   static const char widgetSourceFile[] = "SourceCommon/UserInterface/Screen";
// and a call site then passes WIDGET_ID(0), or WIDGET_ID(i) inside a list.
#define WIDGET_ID(index) (WidgetId{(u32)__LINE__, (u32)(index), widgetSourceFile})
// A call site's id for a call that takes ids by address: the id lives to the
// end of the statement that holds the call.
inline const WidgetId* idOf(const WidgetId& id) { return &id; }

struct PointerCapture {
  u32 hoverTaken;    // a widget already took the hovering mouse as its first hover this frame
  u32 hoverBlocked;  // a blocking widget (drag or scroll area) claimed the hovering mouse
  u32 lastState;     // the pointer state at the end of the previous frame
  u32 holdStarted;   // the owner has been told that the hold began
  WidgetId owner;
};

enum PointerFlag : u32 {
  PointerDown = 0x01,
  PointerPressPhase = 0x02,
  PointerCapturedNow = 0x04,
  PointerHoldPhase = 0x08,
  PointerHoldBegan = 0x10,
  PointerUp = 0x20,
  PointerTap = 0x40,
};

enum : i64 { HoldDelayMicroseconds = 250000 };

struct PointerInteraction {
  u32 hoveredFirst;
  u32 hovered;
  u32 tapped;
  u32 down;
  u32 pressing;
  f32 hoverX, hoverY;
  i32 primaryPointer;  // the earliest held pointer, -1 when none
  u64 pointerMask;
  u32 pointerFlags[PointerSlotCount];
};

// Typed codes that only the on-screen keyboard produces.
enum : i32 { TypedSelectAll = -11, TypedDone = -12 };

struct TextInputState {
  WidgetId focus;
  i32 dragPointer;  // pointer selecting by dragging, -1 when none
  i64 selectionAnchor;
  i64 caret;
  i64 blinkOrigin;
  u32 keyboardMode;  // 0 full keyboard, 1 numeric keypad, 2 copy pop-up, 3 keypad with space
  u32 fieldDrawn;
  i32 typedCount;
  i32 typed[TypedQueueCapacity];
};

// The on-screen keyboard's own key state: shift is its Caps Lock.
struct OnScreenKeyboard {
  KeyboardState keys;
};

struct ScreenChrome {
  f32 contentLeft;
  f32 contentBottom;
  f32 keyboardTop;
  DrawRect backButtonRect;
};

struct UiState;
struct NavigationRequest;
struct Application;
typedef void (*ScreenFunction)(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                               ScreenChrome* chrome, u8* scratch);

struct NavigationRequest {
  u32 popCount;
  ScreenFunction push;  // null: none
};

enum : i32 { ScreenStackCapacity = 20, ScreenScratchSize = 1200000 };

// A screen's scratch bytes as its state record, which must fit in them.
template <typename State>
State* screenState(u8* scratch) {
  static_assert(sizeof(State) <= ScreenScratchSize, "a screen's state outgrows its scratch bytes");
  return (State*)scratch;
}

// The hit shapes widgets tested this frame, in order: rectangles as given,
// circles as their bounding squares. Kept only when a caller hands one to
// the UiState (tests check layouts with it); emptied as each frame starts.
enum : u32 { HitShapeLogCapacity = 1024 };
struct HitShapeLog {
  u32 count;
  DrawRect shapes[HitShapeLogCapacity];
  WidgetId ids[HitShapeLogCapacity];
};

struct UiState {
  HitShapeLog* hitLog;  // null: not kept
  PointerCapture captures[PointerSlotCount];
  PointerRecord* pointers;
  f64 tapToleranceSquared;
  i32 depth;
  ScreenFunction stack[ScreenStackCapacity];  // entry 1 (the root) at index 0
  TextInputState textInput;
  OnScreenKeyboard keyboard;
  ScreenChrome chrome;
  alignas(16) u8 scratch[ScreenScratchSize];
};

// The size unit of the frame chrome, the keyboard and the scroll menus.
inline f32 interfaceUnit(const RendererInterface* renderer) {
  f32 half = renderer->halfWindowWidth < renderer->halfWindowHeight ? renderer->halfWindowWidth
                                                                   : renderer->halfWindowHeight;
  f32 unit = half / 15;
  return unit > 22 ? unit : 22;
}
