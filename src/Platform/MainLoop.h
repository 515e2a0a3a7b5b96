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
// Runs frames until the running flag is cleared.
void runMessageLoop();
