#pragma once
// The window procedure: the system's input events become the input records
// of Platform.
#include "OsLayer/OsLayer.h"
#include "Platform/StateBlock.h"

void handleWindowEvent(WindowsAndApplicationMemory* block, const OsInputEvent* event, i64 now);
// Called by the frame after each update: the releases held back for it take
// effect, and released touch slots become free once a frame has seen them.
void finishFrameInput(WindowsAndApplicationMemory* block);

enum { RawInputGamePadCount = 3 };
// The HID pads whose reports the window procedure reads, asked of the
// system when the window is made.
extern const OsHidDeviceId rawInputGamePads[RawInputGamePadCount];
