// The flight-log viewer's frame: the set-up with its one replay of the whole
// log, playback, the top bar and the menu bar, the page dispatch and leaving.
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreen.h"

#include <cmath>

#include "FlightLog/FlightLogExports.h"
#include "Foundation/BitSet.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "OsLayer/PageAllocation.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogPages.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreenParts.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"

static const char widgetSourceFile[] = "Screens/ViewFlightLogScreen/ViewFlightLogScreen";

namespace {

void setUpViews(ViewFlightLogScreenState* s) {
  // The lists that scroll vertically. The position in this array goes into each one's widget id,
  // which keeps the ids in the loop below apart.
  PanZoomView* menus[] = {&s->sensorListView,   &s->missionFilesMenu, &s->kmzListMenu, &s->kmzSaveMenu,
                          &s->mapLayersMenu,    &s->plotMenu,         &s->aurexDetailsView,
                          &s->entryListView,    &s->filterList.view};
  s->mapView = makePanZoomView(WIDGET_ID(0));
  s->mapView.mode = PanZoomFree;
  s->sideView = makePanZoomView(WIDGET_ID(0));
  s->sideView.mode = PanZoomNoRotation;
  for (u32 i = 0; i < sizeof menus / sizeof menus[0]; ++i) {
    *menus[i] = makePanZoomView(WIDGET_ID(i));
    menus[i]->mode = PanZoomScrollVertical;
  }
}

}  // namespace

namespace {

// The copies below take the size of the viewer's arrays, so a smaller source array would be read
// past its end.
static_assert((i64)SideViewSampleCapacity == (i64)FlightLogSideSampleCapacity &&
                  (i64)SideViewDroppingWords == (i64)FlightLogSideDroppingWords,
              "the viewer takes the counts' samples whole");

void takeFlightLogViewCounts(ViewFlightLogScreenState* s, const FlightLogViewCounts* counts) {
  s->sampleCount = counts->sampleCount;
  memcpy(s->sampleStepDistances, counts->sampleStepDistances, sizeof s->sampleStepDistances);
  memcpy(s->sampleAltitudes, counts->sampleAltitudes, sizeof s->sampleAltitudes);
  memcpy(s->sampleHeightsAboveGround, counts->sampleHeightsAboveGround, sizeof s->sampleHeightsAboveGround);
  memcpy(s->sampleDroppingBits, counts->sampleDroppingBits, sizeof s->sampleDroppingBits);
  // Goes up by one each time the samples are replaced.
  s->sampleGeneration += 1;
  s->flightBox = counts->flightBox;
  // This table also serves the plot pages, where it supplies the name completion and decides which
  // variables are recognized.
  s->filterList.table = counts->keys;
  s->initialSphereCount = counts->initialSphereCount;
  s->totalDistance = counts->totalDistance;
  s->autopilotSenderId = counts->autopilotSenderId;
  s->autopilotCapabilities = counts->autopilotCapabilities;
}

}  // namespace

void countFlightLog(ViewFlightLogScreenState* s, FlightLogReplay* replay, const FlightLogIndex* index,
                    const String& logName, FlightLogViewCounts* counts) {
  // Starts with a sphere count of 0, since the count is a result of this very pass;
  // restartPlayback passes the real one afterwards.
  initFlightLogReplay(replay, logName, 0);
  startFlightLogViewCounts(counts);
  // The pass reads only what the vehicle and its devices reported.
  for (i64 cursor = 0; cursor < index->entryCount;) {
    // With the largest possible time as the target, no entry is held back for being later, so the
    // loop runs until the log is used up.
    ReplayStep step = replayFlightLogStateTo(&cursor, INT64_MAX, ViewLogReplayStepMs, index, replay);
    if (step.type == FlightLogReplayNoEntry) break;
    // Applied before the entry is counted, so the count sees the replay with the verdict already
    // in it.
    if (step.type == FlightLogEdit) applyChargeVerdict(replay, step.payload, step.length);
    countFlightLogViewEntry(counts, step.type, step.payload, step.length, replay);
  }
  // The counts have to be finished before the viewer copies them. The replay now stands at the
  // log's end, so playback needs restartPlayback first.
  finishFlightLogViewCounts(counts, replay);
  takeFlightLogViewCounts(s, counts);
}

// Playback only moves forward, so going back means a fresh replay from the first entry. The play
// state and the start times are left alone: set-up starts playing right after this, while
// "Restart" leaves it paused.
void restartPlayback(ViewFlightLogScreenState* s, FlightLogReplay* replay, const FlightLogIndex* index,
                     const String& logName) {
  initFlightLogReplay(replay, logName, s->initialSphereCount);
  s->cursor = 0;
  s->targetTime = index->startTime;
}

// Runs once, on the first frame. The counts have to be in place before restartPlayback, which
// needs their sphere count and clears away what the counting pass did to the shared replay.
void setUpViewFlightLog(ViewFlightLogScreenState* s, Application* app, const RendererInterface* renderer) {
  FlightLogList* list = &app->flightLogList;
  const FlightLogIndex* index = &list->index;
  s->initialised = 1;
  setUpViews(s);
  // No entry is selected; 0 would be the first entry.
  s->selectedEntry = -1;
  f32 rowHeight = app->uiMetrics.rowHeight;
  f32 windowHeight = renderer->windowRect.top - renderer->windowRect.bottom;
  // Measured in rows, downwards negative: the entries, one window height and one row more. With
  // 1,000 entries, rows of 40 and a window of 800 it is -1000 - 840 / 40 = -1021. A row height of
  // 0 would divide by zero and gives 0.
  s->entryListBottom = rowHeight > 0 ? -(f64)index->entryCount - (windowHeight + rowHeight) / rowHeight : 0;
  s->filterRowCount = 1;
  // Inside out, so it holds no place until the counts bring the real box.
  s->flightBox = LngLatBox{1e12, -1e12, 1e12, -1e12};
  s->missionFilesState = -1;
  s->kmzSaveState = -1;
  // One bit for each entry, rounded up to whole words: 100 entries take 2 words.
  i64 words = (index->entryCount + 63) / 64;
  // A log too large for one page allocation is shown unfiltered.
  if (words > 0 && words * 8 <= INT32_MAX) s->entryHiddenBits = (u64*)allocatePages((i32)(words * 8));
  // Follows the pointer, not the wanted size: when there is no memory the count is 0 and no bit is
  // looked up.
  s->entryHiddenWordCount = s->entryHiddenBits ? (u32)words : 0;
  setUpPlotView(s);
  // The job counted the log in its brief when "View" asked for it.
  if (list->viewCountsReady) takeFlightLogViewCounts(s, &list->viewCounts);
  else countFlightLog(s, &list->replay, index, list->viewRequestName, &list->viewCounts);
  // Needed after either branch above, for the sphere count and, when the log was just counted, to
  // bring the replay back to the start.
  restartPlayback(s, &list->replay, index, list->viewRequestName);
  s->playing = 1;
  s->speed = 1;
  s->scrollListToCursor = 1;
  // The log time and the program time at which playing began belong together: advancePlayback
  // works out the target from the two, so they must be set at the same moment.
  s->playStartLogTime = index->startTime;
  s->playStartProgramTime = interfaceNow();
}

// Works out the log time to show and then replays the entries due by then. While paused the target
// stays put, so the loop finds nothing new once it has caught up.
void advancePlayback(ViewFlightLogScreenState* s, Application* app, i64 now) {
  FlightLogList* list = &app->flightLogList;
  const FlightLogIndex* index = &list->index;
  // Program time counts in thousandths of the log's time unit. Multiplying before dividing keeps
  // the fraction: 1,500 elapsed at speed 4 give 6, where dividing first would give 4.
  if (s->playing) s->targetTime = s->playStartLogTime + (now - s->playStartProgramTime) * s->speed / 1000;
  // The target never passes the log's end; reaching it stops playback.
  if (s->targetTime >= index->endTime) {
    s->targetTime = index->endTime;
    s->playing = 0;
  }
  AudioMixer* sound = nullptr;
  // Sound is chosen once for the whole batch, and only at normal speed, past the header and with
  // the next entry less than 1,000 behind the target. At a target of 5,000 an entry at 4,200 is
  // heard and one at 3,900 is not, so catching up over a long gap stays silent. The cursor's upper
  // bound is tested before the entry's time is read.
  if (s->playing && s->speed == 1 && s->cursor >= index->headerEnd && s->cursor < index->entryCount &&
      s->targetTime - flightLogEntryTime(index, s->cursor) < 1000) {
    sound = &app->audioMixer;
  }
  while (s->cursor < index->entryCount) {
    ReplayStep step = replayFlightLogTo(&s->cursor, s->targetTime, ViewLogReplayStepMs, sound, app->voiceClips, index,
                                        &list->replay);
    if (step.type == FlightLogReplayNoEntry) break;
  }
}

// Steps through the speed table. Paused playback, the table's last speed and a speed not in the
// table all lead to 1.
i32 nextPlaybackSpeed(u32 playing, i32 speed) {
  if (!playing) return 1;
  for (u32 i = 0; i + 1 < sizeof ViewLogSpeeds / sizeof ViewLogSpeeds[0]; ++i) {
    if (ViewLogSpeeds[i] == speed) return ViewLogSpeeds[i + 1];
  }
  return 1;
}

// Names what a click will do, not the present speed. It asks the same function as the click in
// drawMenuBar, so label and effect agree; "Play" during playback means back to speed 1.
String playButtonLabel(u32 playing, i32 speed) {
  i32 next = nextPlaybackSpeed(playing, speed);
  if (!playing || next == 1) return makeString("Play");
  String label;
  formatInt(&label, "FF @x", next);
  return label;
}

namespace {

ButtonStyle outlinedButtonStyle(const UiMetrics* m) {
  TextStyle text = {TextColor, NoOutlineColor, TextSelectionColor, m->lineHeight, 0, 0};
  return makeButtonStyle(&text, m->margin, 0.3f * m->lineHeight, BarButtonFillColor, PlaybackPressedColor,
                         0.08f * m->lineHeight);
}

void drawMenuBar(ViewFlightLogScreenState* s, Application* app, DrawRect bar, UiState* ui,
                 RendererInterface* renderer, i64 now) {
  const UiMetrics* m = &app->uiMetrics;
  FlightLogList* list = &app->flightLogList;
  ButtonStyle style = outlinedButtonStyle(m);
  u32 developer = app->preferences.developerMode != 0;
  // Must match the number of buttons drawn below, or they leave a gap or run past the bar's left
  // edge. A bar 960 wide gives 160 for each of 6 and 120 for each of 8.
  u32 count = developer ? 8 : 6;
  f32 width = (bar.right - bar.left) / (f32)count;
  u32 slot = 0;
  // Places each button to the left of the one before, so the order of the calls is the layout,
  // with Play at the far right. The key is fixed for each button while the slot is not:
  // "Parameters" keeps key 6 but stands in slot 6 for developers and in slot 4 otherwise.
  auto button = [&](const String& label, u32 key) {
    DrawRect r = {bar.right - (slot + 1) * width, bar.right - slot * width, bar.bottom, bar.top};
    slot += 1;
    WidgetId id = WIDGET_ID(key);
    return doButtonById(&label, &r, PlaybackButtonDepth, &style, renderer, ui, &id).clicked != 0;
  };
  if (button(playButtonLabel(s->playing, s->speed), 0)) {
    // The speed has to be chosen before playing is set: paused playback should start at 1, and
    // with the flag already set it would move on to the next speed.
    s->speed = nextPlaybackSpeed(s->playing, s->speed);
    s->playing = 1;
    // Starts the clock anew from the present target. Otherwise the new speed would apply to all
    // the time since the last start: 10,000 units played at speed 1 would jump to 20,000 on a
    // change to 2.
    s->playStartLogTime = s->targetTime;
    s->playStartProgramTime = now;
    s->scrollListToCursor = 1;
  }
  if (button(makeString("Pause"), 1)) {
    s->playing = 0;
    s->scrollListToCursor = 1;
  }
  if (button(makeString("Restart"), 2)) {
    s->playing = 0;
    s->scrollListToCursor = 1;
    // Sets no start times, since playback is paused here and the next click on "Play" sets both.
    restartPlayback(s, &list->replay, &list->index, list->viewRequestName);
  }
  if (button(makeString("Entries"), 3)) s->mode = ViewLogModeEntries;
  // The developer test comes first, so the button is not called and uses no slot when the mode is
  // off.
  if (developer && button(makeString("Plot"), 4)) {
    // Allocated on first use, one record for each axis, and kept until leaveViewer frees it. If
    // that fails the viewer stays on the menu bar and the next click tries again.
    if (!s->plotMemory) s->plotMemory = (PlotExpression*)allocatePages((i32)(PlotAxisCount * sizeof(PlotExpression)));
    if (s->plotMemory) s->mode = ViewLogModePlotExpression;
    else appendCStringToDebugOutput("Insufficient memory to use plotting feature\n");
  }
  if (developer && button(makeString("Compass CAl"), 5)) {
    if (!s->compassPageState) {
      s->compassPageState = (Px4CompassCalibrationScreenState*)allocatePages((i32)sizeof(Px4CompassCalibrationScreenState));
    }
    if (s->compassPageState) s->mode = ViewLogModeCompass;
    else appendCStringToDebugOutput("Insufficient memory to show compass calibration\n");
  }
  if (button(makeString("Parameters"), 6)) s->mode = ViewLogModeParameters;
  if (button(makeString("Side View"), 7)) s->mode = ViewLogModeSideView;
}

// Gives back the page allocations and clears their pointers. The hidden word count goes to 0 along
// with the bits it describes.
void leaveViewer(ViewFlightLogScreenState* s, Application* app) {
  if (s->entryHiddenBits) freePages(s->entryHiddenBits);
  if (s->plotMemory) freePages(s->plotMemory);
  if (s->compassPageState) freePages(s->compassPageState);
  if (s->sideViewDrawing) freePages(s->sideViewDrawing);
  s->entryHiddenBits = nullptr;
  s->sideViewDrawing = nullptr;
  s->plotMemory = nullptr;
  s->compassPageState = nullptr;
  s->entryHiddenWordCount = 0;
  // A drawing read for the replay is dropped unread once the replay is gone.
  if (app->kmzImport.target == KmzImportTargetReplay) app->kmzImport.target = 0;
}

}  // namespace

// The state lives in the caller's scratch memory, which must be zero at the first call for set-up
// to run. Full pages are drawn and return early; the other modes advance playback and draw the top
// bar and the map side. Each page that handles Back clears popCount, so a request still standing
// at the end means leaving the viewer.
void ViewFlightLogScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                         NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                         ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region("View Flight Log Screen");
  ViewFlightLogScreenState* s = (ViewFlightLogScreenState*)scratch;
  if (!s->initialised) setUpViewFlightLog(s, app, renderer);
  FlightLogList* list = &app->flightLogList;
  const UiMetrics* m = &app->uiMetrics;
  i64 now = interfaceNow();

  switch (s->mode) {
    case ViewLogModeEntries:
      s->playing = 0;
      renderer->clearColor = ScreenClearColor;
      if (navigation->popCount > 0) {
        // Used up here so that it does not also count as leaving; the Entries page is still drawn
        // this once and the menu bar follows on the next frame.
        navigation->popCount = 0;
        s->mode = ViewLogModeMenuBar;
      }
      drawEntriesPage(platform, ui, renderer, app, navigation, textInput, keyboard, chrome, s);
      return;
    case ViewLogModeEntryFilter:
      drawEntryFilterPage(platform, ui, renderer, app, navigation, textInput, keyboard, chrome, s);
      return;
    case ViewLogModeParameters:
      s->playing = 0;
      renderer->clearColor = SetupBackgroundColor;
      // Comes before the back test, so the parameter page sees the request first and only what it
      // leaves returns to the menu bar. It shows the parameters of the replayed drone, as of the
      // point where playback stopped.
      FullParameterListScreen(platform, ui, renderer, app, navigation, textInput, keyboard, chrome,
                              &s->parameterPageState, &list->replay.drone.parameters, &list->replay.drone);
      if (navigation->popCount > 0) {
        navigation->popCount = 0;
        s->mode = ViewLogModeMenuBar;
      }
      return;
    case ViewLogModePlotExpression:
    case ViewLogModePlotGraph:
      s->playing = 0;
      renderer->clearColor = ScreenClearColor;
      if (navigation->popCount > 0) {
        navigation->popCount = 0;
        s->mode = s->mode == ViewLogModePlotGraph ? ViewLogModePlotExpression : ViewLogModeMenuBar;
        // Back from the expressions leaves the switch, so the menu bar is drawn in this same
        // frame. Back from the graph stays here and draws the expressions at once.
        if (s->mode == ViewLogModeMenuBar) break;
      }
      if (s->mode == ViewLogModePlotGraph) drawPlotGraphPage(platform, ui, renderer, app, navigation, textInput,
                                                            keyboard, chrome, s);
      else drawPlotExpressionPage(platform, ui, renderer, app, navigation, textInput, keyboard, chrome, s);
      return;
    default: break;
  }

  // Before anything below is drawn, so that the compass page, the bars and the map side show the
  // replay as of this frame's time.
  advancePlayback(s, app, now);
  // The side view is opened from the menu bar: Back returns there.
  if (s->mode == ViewLogModeSideView && navigation->popCount > 0) {
    navigation->popCount = 0;
    s->mode = ViewLogModeMenuBar;
  }
  // Playback goes on while this page is open, unlike on the full pages above. Without its memory
  // the mode falls through to the normal drawing.
  if (s->mode == ViewLogModeCompass && s->compassPageState) {
    if (navigation->popCount > 0) {
      navigation->popCount = 0;
      s->mode = ViewLogModeMenuBar;
    }
    Px4CompassCalibrationScreen(platform, ui, renderer, app, &list->replay.drone, navigation, textInput, keyboard,
                                chrome, (u8*)s->compassPageState);
    return;
  }

  ViewLogFrame frame = makeViewLogFrame(s, app, renderer);
  drawViewLogTopBar(s, app, &frame, ui, renderer);
  if (s->mode == ViewLogModeMenuBar) {
    DrawRect bar = {renderer->safeRect.left, renderer->safeRect.right, frame.topBar.bottom - m->doubleRowHeight,
                    frame.topBar.bottom};
    drawMenuBar(s, app, bar, ui, renderer, now);
    // The map side is given this frame, so the lower edge has to be moved below the menu bar
    // before it is drawn.
    frame.barsBottom = bar.bottom;
  }
  drawViewLogMapSide(s, app, platform, &frame, ui, textInput, renderer, chrome);

  // Comes last, since the drawing above works with the state whose memory is freed here. The
  // request stays set for the caller to act on.
  if (navigation->popCount > 0) leaveViewer(s, app);
}
