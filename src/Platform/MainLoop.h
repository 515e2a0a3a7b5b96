#pragma once
// One frame of the system, run by the window thread.
#include "Platform/StateBlock.h"

// The window "Sorvane Flight"; false when it cannot be made.
bool createMainWindow(WindowsAndApplicationMemory* block, i32 width, i32 height);
void mainLoop();
// Runs frames until the running flag is cleared.
void runMessageLoop();
