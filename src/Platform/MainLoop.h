#pragma once
// One frame of the system, run by the window thread.
#include "Platform/OsLayer.h"
#include "Platform/StateBlock.h"

// The window "Sorvane Flight"; false when it cannot be made.
bool createMainWindow(WindowsAndApplicationMemory* block, i32 width, i32 height);
// Gives the window the embedded "window_icon.png"; false when it cannot be read.
bool setMainWindowIcon(Platform* platform);
void mainLoop();
// Pushes the job that refreshes the Wi-Fi gateway when more than 3 s have
// passed since *lastRefresh (program microseconds); 1 when it was queued. A
// full job ring skips this turn.
i32 refreshNetworkAdaptersWhenDue(Platform* platform, i64 now, i64* lastRefresh);
// Takes up to `capacity` of the window's pending events into the input
// records, stamped with the program time it answers.
i64 handlePendingWindowEvents(WindowsAndApplicationMemory* block, OsInputEvent* events, i32 capacity);
// Microseconds from one frame's start to the next at the display's refresh
// rate in frames a second (0, unknown: 60).
i64 framePeriodMicroseconds(i32 refreshRate);
// When the frame after one that started at frameStart starts: one period
// later, or now when that has passed (a slow frame is not made up for by
// hurried ones).
i64 nextFrameStart(i64 frameStart, i64 now, i64 period);
// Runs frames until the running flag is cleared, one per display frame: when
// the swap returns without waiting for the display, or nothing was drawn, the
// loop waits for the next frame's start itself.
void runMessageLoop();
