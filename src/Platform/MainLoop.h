#pragma once
// One frame of the system, run by the window thread.
#include "OsLayer/OsLayer.h"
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
// arrived since, the loop runs a frame only every RestFramePeriodMicroseconds
// and sleeps between them on whatever can bring work (the window system's
// connection, the sockets, the window thread's bell). The rest period is
// short enough that the link, the flight log and a clock of seconds on
// screen keep their time.
// What arrives decides when the next frame runs. Input (a tap, a key, a
// window event, a held pad, work the frames still have, bytes on a stream
// such as a download) runs a frame at once, and the frames after it keep the
// display's pace. Finished work (a file request, a job) runs a frame at once
// too, whatever the pace. Datagrams run a frame at most every
// TelemetryFramePeriodMicroseconds once the display's pace has lapsed: a
// vehicle's 50 datagrams a second would otherwise run a full frame each
// display period, yet a value is shown within one telemetry period (100 ms
// at 10 Hz) either way. They wait in their sockets meanwhile, whose buffers
// hold far more than that time's worth.
// Input keeps the display's pace for RestAfterUnchangedFrames frames, and so
// does a frame that nothing brought but that drew something new (an
// animation); after as many frames with neither, one brought by datagrams
// starts frames at the telemetry pace, which hold until input or an
// animation comes, or the loop rests again.
enum : i64 {
  RestAfterUnchangedFrames = 6,
  RestFramePeriodMicroseconds = 100000,
  TelemetryFramePeriodMicroseconds = 50000,
};
enum FrameArrival : u32 { ArrivedNothing = 0, ArrivedInput = 1, ArrivedWork = 2, ArrivedData = 3 };

struct FrameCadence {
  i64 lastFrameStart;   // program microseconds of the last frame that ran
  i32 unchangedFrames;  // frames in a row that drew nothing, up to RestAfterUnchangedFrames
  u32 seenWakeRings;    // windowThreadBell's count when the loop last looked
  i32 quietFrames;      // frames in a row neither input nor an animation brought, up to RestAfterUnchangedFrames
  u32 telemetryPace;    // frames for data run at the telemetry pace
  u32 dataWaiting;      // datagrams arrived that no frame has run for yet
};
// Whether a frame runs at now, given what arrived since the last frame.
bool frameIsDue(const FrameCadence* cadence, i64 now, FrameArrival arrived);
// How long the loop may sleep at now before the next frame is due; 0 while
// it runs a frame each display period.
i64 restMicrosecondsLeft(const FrameCadence* cadence, i64 now);
// Whether a datagram ends that sleep: not while a frame for datagrams is only
// waiting for its pace, which one more would not bring forward.
bool socketsWakeTheRest(const FrameCadence* cadence);
// After a frame that started at frameStart, brought by what arrived; drawn
// when it showed something new.
void noteFrameRan(FrameCadence* cadence, i64 frameStart, bool drawn, FrameArrival arrived);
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
