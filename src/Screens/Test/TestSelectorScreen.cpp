// The developer menu, the way into the developer tools: developer settings
// of the drone link and its cameras, the screens of the tools, a row that
// saves the current video frame as a PNG, a row per known MAVLink camera,
// the diagnostics block, and the Herelink stream commands. Everything it
// changes lives in other records; its own state starts afresh on every visit.
#include <cstring>

#include "Cameras/H264Decoder.h"
#include "DroneLink/Drone.h"
#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/PngWriter.h"
#include "Foundation/Profiler.h"
#include "Network/UrlParser.h"
#include "App/Application.h"
#include "OsLayer/OsLayer.h"
#include "OsLayer/PageAllocation.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/EditRows.h"

static const char widgetSourceFile[] = "Screens/Test/TestSelectorScreen";
static const char* const TestSelectorRegion = "Test Selector Screen";

// The state is laid directly over the scratch bytes handed to the screen, so a state that outgrew
// them would write past their end. This stops the build instead.
static_assert(sizeof(TestSelectorScreenState) <= ScreenScratchSize);

namespace {

// The slider runs from 0 to 99 and is put at 49 when the row opens, which leaves 49 steps down and
// 50 up. At 5 ms a step that is -245 ms to +250 ms, about one whole request period.
enum : i32 { PhaseSliderMaximum = 99, PhaseSliderMiddle = 49 };
// All three are microseconds. PhaseOffset is exactly 50 request periods, so adding it does not
// change a remainder by the period, but it keeps the dividend from going negative for a request
// due up to 25 s before the heartbeat.
enum : i64 { CameraRequestPeriod = 500000, PhaseStep = 5000, PhaseOffset = 25000000 };

// The index of a name is also the device kind that chooseDroneConfiguration stores, so the order
// here is fixed by the device kinds and not free to rearrange.
const char* const ConfigurationOptions[DroneConfigurationOptionCount] = {"Unknown", "Wiris Pro", "NextVision",
                                                                        "A7R or LR1", "Vio"};

// A row that pushes a screen.
struct NavigationEntry {
  const char* title;
  const char* status;
  ScreenFunction screen;
};
// The rows appear in this order. A new tool needs only an entry here, as long as its function has
// the common screen signature.
const NavigationEntry NavigationRows[] = {
    {"Profiling", "Call tree and execution time", ProfilingScreen},
    {"Debug Output", "View debug output", DebugOutputScreen},
    {"Topo Overlay Icon", "When you need to get new icons for the topo overlays", TopoOverlayIconScreen},
    {"Cropping test", "Test if GUI elements crop correctly", TestClippingScreen},
    {"Automated Tests", "Run automated tests", TestScreen},
    {"3D Test", "Test 3D rendering", Test3DScreen},
    {"Test Keys", "See what keys are pressed", TestKeysScreen},
    {"Test Gamepad", "See what buttons and sticks are pressed", TestGamepadScreen},
    {"Design Synthesizer tune", "Design synthesizer tune", DesignSoundScreen},
    {"Debug Gimbal", "", DebugNvScreen},
    {"Test Pixy U firmware", "", TestPixyUScreen},
    {"Vio orientation screen", "", VioOrientationScreen},
    {"Test Gremsy Vio", "", TestVioScreen},
    {"Duniks Test", "Duniks hello world", DuniksDebugScreen},
    {"Orvels Test", "Orvels hello world", OrvelsDebugScreen},
    {"Debug Talvik", "Display debugging information about the Talvik", DebugAttachedTalvikScreen},
};

void doNavigationRows(RendererInterface* renderer, UiState* ui, PanZoomView* menu, NavigationRequest* navigation) {
  for (const NavigationEntry& row : NavigationRows) {
    String title = makeString(row.title), status = makeString(row.status);
    // A tap only records the screen to push; the loop goes on, so the rest of the menu is still
    // drawn in this frame.
    if (doNavigationRow(&title, &status, 0, ui, renderer, menu).tapped) navigation->push = row.screen;
  }
}

// The phase row: a tap expands it with a slider that shifts the camera
// driver's next request time by 5 ms a step.
void doCameraRequestPhaseRow(TestSelectorScreenState* s, Drone* drone, UiState* ui, RendererInterface* renderer) {
  PanZoomView* menu = &s->menu;
  // This points at the gimbal driver's own schedule, so the slider below takes effect at once and
  // there is nothing to apply or cancel afterwards.
  i64* nextRequest = &drone->mavlinkGimbal.nextPollTime;
  String title = makeString("Freefly camera request message phase offset");
  String description =
      cameraRequestPhaseText(*nextRequest, (i64)drone->heartbeatCopy.copy.time, getMicrosecondsSinceStart());
  f32 extra = 1.5f * menu->rowUnit + 2 * menu->rowMargin;
  WidgetId id = WIDGET_ID(0);
  MenuRow row = doSelectableRow(&title, &description, extra, 0, ui, renderer, menu, &id);
  // The slider holds no absolute phase, only a position to measure movement from. Starting at the
  // middle gives room both ways each time the row is opened, and by itself shifts nothing.
  if (row.justExpanded) s->phaseSlider = PhaseSliderMiddle;
  if (!row.tapped) return;
  const DrawRect& R = row.layout.row;
  f32 m = menu->rowMargin;
  DrawRect track = {R.left + m, R.right - m, row.separator.y + m, R.bottom - m};
  WidgetId sliderId = WIDGET_ID(0);
  // Only the movement since the last frame counts: going from 49 to 52 adds 3 * 5000 = 15000
  // microseconds to the next request time, and a slider at rest adds 0.
  i32 value = doIntegerSlider(PhaseSliderMaximum, s->phaseSlider, &track, &menu->interactionRect, MenuSliderThumbColor,
                              MenuSliderTrackColor, MenuDepth, renderer, ui, &sliderId);
  *nextRequest += (i64)(value - s->phaseSlider) * PhaseStep;
  // The next difference must start from this value; without the store the same shift would be
  // added again in every frame.
  s->phaseSlider = value;
}

// Vendor and model are zero-filled fields of 32 bytes, not terminated when full.
String cameraRowTitle(const CameraSlot& slot) {
  String vendor = stringFromUtf8(slot.vendor, sizeof slot.vendor);
  String model = stringFromUtf8(slot.model, sizeof slot.model);
  i64 version = slot.definitionVersion;
  // The formatter gets untyped pointers, so each entry of kinds must describe the argument at the
  // same position, and both must follow the order of the @ marks.
  void* arguments[3] = {&vendor, &model, &version};
  const u32 kinds[3] = {FormatArgStr, FormatArgStr, FormatArgInt};
  String title;
  return *formatArgs(&title, "@ @ @", arguments, kinds, 3);
}

void doCameraRows(const Drone* drone, UiState* ui, RendererInterface* renderer, PanZoomView* menu) {
  for (const CameraSlot& slot : drone->cameraSlots.slots) {
    // A slot without received camera information has no row, because title and address are both
    // taken from that information.
    if (!slot.informationReceived) continue;
    String title = cameraRowTitle(slot);
    // The definition address serves twice: as the row's description and as what a tap tries to
    // open.
    if (doNavigationRow(&title, &slot.definitionUri, 0, ui, renderer, menu).tapped) {
      openCameraDefinition(slot.definitionUri);
    }
  }
}

// Each row carries a pointer to its own request flag, so one loop serves start and stop of both
// streams. A tap only sets the flag to 1; nothing is sent from here.
void doHerelinkRows(HerelinkStreamRequests* herelink, UiState* ui, RendererInterface* renderer, PanZoomView* menu) {
  struct HerelinkRow {
    const char* title;
    u32* request;
  } rows[4] = {
      {"Start Herelink HDMI 1", &herelink->startStream0},
      {"Stop Herelink HDMI 1", &herelink->stopStream0},
      {"Start Herelink HDMI 2", &herelink->startStream1},
      {"Stop Herelink HDMI 2", &herelink->stopStream1},
  };
  String none = emptyString();
  for (const HerelinkRow& row : rows) {
    String title = makeString(row.title);
    if (doNavigationRow(&title, &none, 1, ui, renderer, menu).tapped) *row.request = 1;
  }
}

// Row 21, while a decoded picture exists.
void doSaveVideoFrameRow(const Application* app, Platform* platform, UiState* ui, RendererInterface* renderer,
                         PanZoomView* menu) {
  u32 slot = app->h264Decoder.textureSlot;
  // Slot numbers count from 1, with 0 for no picture, so slot 1 is slots[0] below. The upper bound
  // keeps that index inside the array.
  if (slot == 0 || slot > TextureUploadSlotCount) return;
  String title = makeString("Save Video Frame"), status = makeString("Save to png");
  if (!doNavigationRow(&title, &status, 0, ui, renderer, menu).tapped) return;
  // The local offset is added to UTC because the file name is built from this time and should show
  // the local clock.
  saveVideoFrame(&renderer->textureUploads.slots[slot - 1], &platform->fileService.saveQueue,
                 getUtcTimeMs() + getLocalTimeOffsetMs());
}

// Rounds first and then clamps to 0..255. Luma 255 with v at 127 gives about 429 for red, which
// becomes 255; a plain cast to u8 would wrap it to 173.
u8 colorChannel(f64 value) {
  i64 v = roundHalfAwayFromZero(value);
  return (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The result records of the frames on their way to the file thread, which
// writes each one's status after its write; a record is used again once its
// save has finished.
enum : i32 { PendingFrameSaveCapacity = 8 };
// These live outside the screen's scratch memory because a save can finish after the screen has
// been left, and the file thread still needs a valid record to write to.
SaveResult frameSaves[PendingFrameSaveCapacity];
u32 frameSaveUsed[PendingFrameSaveCapacity];

// Returns the first record that is unused or whose save has finished, already reset and marked as
// used, or null while all of them have saves pending.
SaveResult* takeFrameSaveResult() {
  for (i32 i = 0; i < PendingFrameSaveCapacity; i++) {
    // A status below FileStatusSuccess means the save is still under way. The used flag is tested
    // first because a record that never had a save may be taken whatever its status reads.
    if (frameSaveUsed[i] && saveResultStatus(&frameSaves[i]) < FileStatusSuccess) continue;
    frameSaveUsed[i] = 1;
    // The outcome of the earlier save must not remain: saveVideoFrame reads the status right after
    // queueing to decide who owns the PNG buffer.
    frameSaves[i] = SaveResult{};
    return &frameSaves[i];
  }
  return nullptr;
}

}  // namespace

// The definition address came from the drone: only a web address goes to the
// browser, and nothing else is opened.
void openCameraDefinition(const String& uri) {
  if (osOpenWebLink(cString(uri))) return;
  String line;
  // A refused address leaves a line in the debug output, so that a tap on the row does not end
  // without a trace.
  formatStr(&line, "Camera definition address not opened (only http and https are): @\n",
            stringFromUrlForLog(uri.text, uri.length));
  appendStringToDebugOutput(&line);
}

// NV12 is a full plane of luma bytes followed by a half-size plane of interleaved U and V pairs,
// one pair for each 2 x 2 block of pixels. Width and height must be even, which saveVideoFrame
// checks, and rgb needs 3 bytes per pixel.
void convertNv12ToRgb(const u8* nv12, i32 width, i32 height, u8* rgb) {
  const u8* chroma = nv12 + (i64)width * height;
  for (i32 y = 0; y < height; y++) {
    for (i32 x = 0; x < width; x++) {
      i64 at = (i64)width * y + x;
      f64 luma = nv12[at];
      // Offset of the pixel's U byte, with V right after it. In a picture 4 wide, the pixel x = 3,
      // y = 2 has c = (2 * 1 + 1) * 2 = 6, the same as its neighbour x = 2.
      i64 c = ((i64)(width / 2) * (y / 2) + x / 2) * 2;
      // 128 is the neutral chroma value: with both at 128 the three channels equal the luma and
      // the pixel is grey.
      f64 u = chroma[c] - 128.0, v = chroma[c + 1] - 128.0;
      u8* out = rgb + 3 * at;
      out[0] = colorChannel(luma + 1.370705 * v);
      out[1] = colorChannel(luma - 0.698001 * v - 0.337633 * u);
      out[2] = colorChannel(luma + 1.732446 * u);
    }
  }
}

// The name goes down to whole seconds. Two saves within one second get the same path, and since
// saveVideoFrame queues with SaveModeOverwrite the later one replaces the earlier.
String videoFramePath(i64 localMilliseconds) {
  DateTime t = dateTimeFromMilliseconds(localMilliseconds);
  String path;
  return *formatIntIntIntIntCStrCStr(&path, "Video/@_@_@_@_@_@.png", t.year, t.month, t.day, t.hour, t.minuteText,
                                     t.secondText);
}

// Converts and encodes the picture before returning, so its pixels are not needed afterwards; only
// the file write is left to the queue. True means the job was queued, not that the file exists.
bool saveVideoFrame(const TextureUploadSlot* picture, SaveQueue* queue, i64 localMilliseconds) {
  i64 width = picture->width, height = picture->height;
  // Odd sizes have no whole chroma block at the edge. The size limit makes the later casts to i32
  // hold, and it is tested in i64 so that the product cannot overflow before the comparison.
  if (!picture->pixels || picture->format != H264Nv12Format || width <= 0 || height <= 0 || (width & 1) ||
      (height & 1) || width * height * 3 > INT32_MAX) {
    appendCStringToDebugOutput("The video frame can't be saved: it is not a whole NV12 picture\n");
    return false;
  }
  SaveResult* result = takeFrameSaveResult();
  if (!result) {
    appendCStringToDebugOutput("The video frame was not saved: earlier frames are still being written\n");
    return false;
  }
  u8* rgb = (u8*)allocatePages((i32)(width * height * 3));
  if (!rgb) {
    appendCStringToDebugOutput("The video frame was not saved: not enough memory to convert it\n");
    return false;
  }
  convertNv12ToRgb((const u8*)picture->pixels, (i32)width, (i32)height, rgb);
  String error;
  // The first encoding only counts bytes, which gives the exact buffer size for the second. Both
  // writePng calls must keep the same arguments, or the count no longer fits the output.
  ByteWriter counter = makeCountingWriter();
  writePng(&error, rgb, (i32)width, (u32)height, 1, 3, 3, &counter);
  // A size that does not fit the allocator's i32 is treated like a failed allocation and takes the
  // same way out.
  u8* png = counter.position <= INT32_MAX ? (u8*)allocatePages((i32)counter.position) : nullptr;
  if (!png) {
    freePages(rgb);
    appendCStringToDebugOutput("The video frame was not saved: not enough memory to encode it\n");
    return false;
  }
  ByteWriter file = makeByteWriter(png, counter.position);
  writePng(&error, rgb, (i32)width, (u32)height, 1, 3, 3, &file);
  freePages(rgb);
  String path = videoFramePath(localMilliseconds);
  queueFileSave(&path, "image/png", png, (u32)file.position, (u32)counter.position, 1, SaveModeOverwrite, queue,
                result);
  // A full queue takes no job and leaves the buffer with us.
  if (saveResultStatus(result) == FileStatusTooManyOpenFiles) {
    freePages(png);
    appendCStringToDebugOutput("The video frame was not saved: the save queue is full\n");
    return false;
  }
  return true;
}

// Finds the menu option matching the drone's two kinds, or -1 when none does, as with an ArduPilot
// vehicle or a PX4 one without a device. It is the reverse of chooseDroneConfiguration: option 2
// stores PX4 and device kind 2, which reads back as 2.
i32 droneConfigurationOption(const Drone* drone) {
  u32 autopilot = drone->vehicle.autopilotKind, device = drone->deviceKind;
  if (autopilot == AutopilotOther) return device == DeviceKindNone ? 0 : -1;
  if (autopilot == AutopilotPx4 && device >= 1 && device < DroneConfigurationOptionCount) return (i32)device;
  return -1;
}

// The drone link routes an ArduPilot vehicle's messages by its autopilot
// kind: a choice made for one changes only the device kind, so its messages
// never go to the PX4 handler.
void chooseDroneConfiguration(Drone* drone, i32 option) {
  if (option < 0 || option >= DroneConfigurationOptionCount) return;
  drone->deviceKind = (u32)option;
  if (drone->vehicle.autopilotKind == AutopilotArduPilot) return;
  drone->vehicle.autopilotKind = option == 0 ? AutopilotOther : AutopilotPx4;
}

// Shows two times in seconds with six decimals: where the next request falls within the request
// period, counted from the last heartbeat, and the age of that heartbeat.
String cameraRequestPhaseText(i64 nextRequestTime, i64 heartbeatTime, i64 now) {
  // A request 300000 after the heartbeat gives 300000, shown as 0.300000. One 100000 before it
  // gives 24900000 % 500000 = 400000; without the offset the result would be negative.
  i64 phase = (nextRequestTime - heartbeatTime + PhaseOffset) % CameraRequestPeriod;
  String text;
  return *formatDecDec(&text, "@   @", phase, 6, now - heartbeatTime, 6);
}

// Each row is drawn and its tap handled in the same call, so the order of the calls is the order
// on the screen. Rows must come after beginMenuScreen and before endScrollMenu, since they all
// share the one menu view.
void TestSelectorScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                        NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*,
                        ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(TestSelectorRegion);
  TestSelectorScreenState* s = screenState<TestSelectorScreenState>(scratch);
  Drone* drone = &app->drone;
  Preferences* preferences = &app->preferences;
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), DeveloperMenuClearColor,
                      fullScreenMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    s->menu.wrapDescriptions = 1;
    // The choice row takes an array of String, so the names are converted once and kept in the
    // screen's state for the frames that follow.
    for (i32 i = 0; i < DroneConfigurationOptionCount; i++) {
      s->configurationOptions[i] = makeString(ConfigurationOptions[i]);
    }
  }
  PanZoomView* menu = &s->menu;

  String title = makeString("Drone configuration");
  String text;
  // The raw kinds are shown as numbers so that a combination matching no option can still be read.
  formatIntInt(&text, "@ @", drone->vehicle.autopilotKind, drone->deviceKind);
  OptionRowResult choice =
      doDescribedChoiceRow(&title, &text, droneConfigurationOption(drone), &s->configurationChoice,
                           s->configurationOptions, DroneConfigurationOptionCount, 0, ui, renderer, menu,
                           idOf(WIDGET_ID(0)));
  // The selected option is worked out from the drone in every frame, and the state's copy is used
  // only after a change. Applying it unconditionally would overwrite kinds set elsewhere.
  if (choice.changed) chooseDroneConfiguration(drone, s->configurationChoice);

  title = makeString("Enable Micro Shark camera");
  text = makeString("Enables the interface for the Corning Micro HSI 410 Shark camera. WARNING: Sends "
                    "manual_control packets. Do not use this option unless you are using this payload.");
  if (doCheckboxRow(&title, &text, 0, preferences->enableCorningShark410, ui, renderer, menu).tapped) {
    preferences->enableCorningShark410 = !preferences->enableCorningShark410;
  }
  title = makeString("Trigger MicroShark camera");
  // The checkbox shows the request flag itself, so a second tap while the flag is still set takes
  // the request back.
  if (doCheckboxRow(&title, &title, 0, drone->hyperspectral.startRequest, ui, renderer, menu).tapped) {
    drone->hyperspectral.startRequest = !drone->hyperspectral.startRequest;
  }

  doNavigationRows(renderer, ui, menu, navigation);
  doCameraRequestPhaseRow(s, drone, ui, renderer);
  doSaveVideoFrameRow(app, platform, ui, renderer, menu);
  doCameraRows(drone, ui, renderer, menu);
  doTestSelectorDiagnostics(s, platform, ui, renderer, app, textInput);
  doHerelinkRows(&drone->herelink, ui, renderer, menu);

  endScrollMenu(ui, renderer, menu);
}
