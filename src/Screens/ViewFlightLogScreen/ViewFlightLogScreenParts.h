#pragma once
// What the viewer's frame, its map side and its side view share: the frame's
// clock and rectangles, and the steps the tests drive one by one.
#include "FlightLog/FlightLogReplay.h"
#include "FlightLog/FlightLogViewCounts.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreen.h"

struct VoiceClip;

constexpr f32 PlaybackButtonDepth = 0.9f;
constexpr f32 RowLabelDepthOfViewer = 0.81f;
// The terrain under the drone when no elevation map covers it.
constexpr f32 NoDroneElevation = 10000;
// The KMZ import's target value of the replay's drawing.
constexpr u32 KmzImportTargetReplay = 2;

// One map-screen frame: the replay clock every widget gets as "now", and the
// bars drawn so far.
struct ViewLogFrame {
  i64 replayTime;       // program µs on the replay clock
  i64 replayWallTime;   // ms since 1601-01-01 UTC
  i64 replayUnixTime;   // Unix ms
  f32 droneElevation;   // terrain under the replayed drone, 10,000 when unknown
  DrawRect topBar;
  f32 barsBottom;  // the lowest bar's bottom edge
};

// The set-up's replay of the whole log, when the log job did not count it:
// message keys, side-view samples, the flight's box, the charge verdicts and
// the autopilot's ids, made in counts and taken from there.
void countFlightLog(ViewFlightLogScreenState* s, FlightLogReplay* replay, const FlightLogIndex* index,
                    const String& logName, FlightLogViewCounts* counts);
void setUpViewFlightLog(ViewFlightLogScreenState* s, Application* app, const RendererInterface* renderer);
// A fresh replay at the log's start.
void restartPlayback(ViewFlightLogScreenState* s, FlightLogReplay* replay, const FlightLogIndex* index,
                     const String& logName);
// Moves the target time by the clock and feeds the entries up to it.
void advancePlayback(ViewFlightLogScreenState* s, Application* app, i64 now);
i32 nextPlaybackSpeed(u32 playing, i32 speed);
String playButtonLabel(u32 playing, i32 speed);

// A flight along one meridian or parallel, or a hover in place, has a box
// without width or height, which no zoom fits: the framed box spans at least
// this much either way.
static const f64 ViewLogLeastFramedMetres = 100;
void padFramingBox(WorldBox* box, f64 latitude);
// Zooms and moves an unturned view so that the box fills the shown part of
// its rectangle, less the margin.
void fitViewInto(PanZoomView* view, const WorldBox* box, DrawRect shown, f32 margin);

// The scale ruler: the step of chooseScaleBarStep for 6 text sizes, and the
// pairs of ticks that fit in halfRoom pixels either side of the centre.
struct ScaleRuler {
  u32 valid;
  i64 ticks;  // m: the base line runs m steps either side
  f64 stepPixels;
  String label;  // "@ @": 2 m steps and the unit
};
ScaleRuler scaleRulerGeometry(f64 metresPerPixel, f32 textSize, f32 halfRoom, u32 units);
// The sensor and status list: failing sensors by bit, then the status texts
// oldest first with their time since the log's start (replay clock, µs).
u32 collectSensorListLines(const VehicleState* vehicle, i64 logStartReplayTime, String* lines, u32 capacity);

// The side view in the panel area: the flight's altitude profile over the
// distance flown, the terrain below it with its two bands, and the drone.
void drawSideView(ViewFlightLogScreenState* s, Application* app, DrawRect panel, UiState* ui, Platform* platform,
                  RendererInterface* renderer);
// The grid step of the side view in display units for a wanted spacing.
f64 sideViewGridStep(f64 wanted);

// The playback clock's widest text over the log's length, its digits aside.
String longestPlaybackClockText(const FlightLogIndex* index);
ViewLogFrame makeViewLogFrame(const ViewFlightLogScreenState* s, Application* app, const RendererInterface* renderer);
void drawViewLogTopBar(ViewFlightLogScreenState* s, Application* app, ViewLogFrame* frame, UiState* ui,
                       RendererInterface* renderer);
void drawViewLogMapSide(ViewFlightLogScreenState* s, Application* app, Platform* platform, ViewLogFrame* frame,
                        UiState* ui, TextInputState* textInput, RendererInterface* renderer, ScreenChrome* chrome);
