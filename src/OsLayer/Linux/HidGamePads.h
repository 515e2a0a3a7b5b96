#pragma once
// Raw HID game pads of the Linux layer (SDL's hidapi over hidraw).
#include "OsLayer/OsLayer.h"

// Whether a HID report descriptor gives its reports numbers (a Report ID
// item); without them hidraw hands over reports without the id byte.
bool hidDescriptorHasReportIds(const u8* descriptor, i32 length);
// Appends the reports waiting on the opened pads as events, their bytes in
// the layer's buffer until the next call; answers the new count.
i32 pollHidGamePadEvents(OsInputEvent* events, i32 count, i32 capacity);
// True while the device is read as raw HID, so the XInput-layout poll
// leaves it to that path.
bool isHidGamePadOpen(u16 vendor, u16 product);
// Whether any pad is open: their reports wake nobody, they are read by polling.
bool hidGamePadsOpen();
// Closes the pads with the window.
void closeHidGamePads();
