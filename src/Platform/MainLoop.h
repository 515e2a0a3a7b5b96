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
// records, stamped with the program time it answers; *taken (when given)
// gets how many there were.
i64 handlePendingWindowEvents(WindowsAndApplicationMemory* block, OsInputEvent* events, i32 capacity,
                              i32* taken = nullptr);
// Microseconds from one frame's start to the next at the display's refresh
// rate in frames a second (0, unknown: 60).
i64 framePeriodMicroseconds(i32 refreshRate);
// When the frame after one that started at frameStart starts: one period
// later, or now when that has passed (a slow frame is not made up for by
// hurried ones).
i64 nextFrameStart(i64 frameStart, i64 now, i64 period);

// ---- Frames at rest ----
// A frame runs the whole application update even when it draws nothing new.
// Once RestAfterUnchangedFrames frames in a row drew nothing and nothing has
// arrived since (input, a finished file request or job, a packet), the loop
// runs a frame only every RestFramePeriodMicroseconds and sleeps between
// them on whatever can bring work (the window system's connection, the
// sockets, the window thread's bell); whatever arrives runs a frame at once,
// or at the next display period when one ran less than a period ago. The rest period is short enough that the link, the flight
// log and a clock of seconds on screen keep their time.
enum : i64 { RestAfterUnchangedFrames = 6, RestFramePeriodMicroseconds = 100000 };

struct FrameCadence {
  i64 lastFrameStart;   // program microseconds of the last frame that ran
  i32 unchangedFrames;  // frames in a row that drew nothing, up to RestAfterUnchangedFrames
  u32 seenWakeRings;    // windowThreadBell's count when the last frame ran
};
// Whether a frame runs in the period starting at now; `arrived` tells that
// input came or a pad is held since the last frame.
bool frameIsDue(const FrameCadence* cadence, i64 now, bool arrived);
// How long the loop may sleep at now before the next frame at rest is due;
// 0 while it is not at rest (it then looks every display period).
i64 restMicrosecondsLeft(const FrameCadence* cadence, i64 now);
// After a frame that started at frameStart; drawn when it showed something new.
void noteFrameRan(FrameCadence* cadence, i64 frameStart, bool drawn);
// Work the frames still have to do although they draw nothing new, such as
// the image assets that load a few a frame after start-up: while the frame
// function says some is left, the loop does not rest, and the next step runs
// one display period later instead of one rest period.
void setFrameWorkPending(bool pending);

// Runs until the running flag is cleared, one period per display frame: when
// the swap returns without waiting for the display, or nothing was drawn, the
// loop waits for the next period's start itself. At rest it runs frames only
// as the cadence above says, and sleeps between them.
void runMessageLoop();
// Passes of runMessageLoop since the program started, each a wake-up of the
// window thread; for the tests that count them.
u64 messageLoopPasses();
