#pragma once
// The window procedure: the system's input events become the input records
// of Platform.
#include "Platform/OsLayer.h"
#include "Platform/StateBlock.h"

void handleWindowEvent(WindowsAndApplicationMemory* block, const OsInputEvent* event, i64 now);
