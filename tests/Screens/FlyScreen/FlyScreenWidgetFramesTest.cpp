// The flight command row, the status widgets, the readouts and the warning
// lines in whole frames of the program, driven by touch, against the
// node-mavlink fake PX4 and ArduCopter on loopback: what the fake receives,
// and when it receives nothing. The widgets sit on a small screen of this
// test, as the Fly Screen places them.
#include <string>
#include <vector>

#include "DroneLink/NodePeer.h"
#include "Foundation/PngWriter.h"
#include "Network/Address.h"
#include "Screens/FlyScreen/FlightCommandButtons.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/FlyScreen/HudWarnings.h"
#include "Screens/ProgramScreenBench.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "TestSupport.h"

namespace {

// The screen callback and WidgetBench::state() both cast the same scratch bytes to this struct.
// That lets a test read the open panel, or force one, between two frames.
struct WidgetScreenState {
  u32 openPanel;
};

// The screen draws with this style and WidgetBench::row() computes its layout with it. The boxes a
// test taps match the drawn ones just as long as both take the style from here.
ButtonStyle widgetButtonStyle(const UiMetrics& m) {
  TextStyle text = flyScreenBarTextStyle(m.lineHeight);
  return makeButtonStyle(&text, m.margin, 0, 0x00000000, 0x80E36400, 0);
}

// The band of rows under the status bar and its cursor, as the Fly Screen
// lays them out.
struct WidgetPlaces {
  DrawRect bar;
  DrawRect droneStatus;
  f32 rowsTop;
};

// Y grows upwards, so the bar hangs down from window top by one double row, and its bottom edge is
// where the command rows start. With a double row of 100 in a window 1920 wide, a slot is 140 and
// the drone status lies between 1500 and 1640, the third slot from the right.
WidgetPlaces widgetPlaces(const RendererInterface* renderer, const UiMetrics& m) {
  WidgetPlaces p;
  DrawRect w = renderer->windowRect;
  p.bar = DrawRect{w.left, w.right, w.top - m.doubleRowHeight, w.top};
  f32 slot = 1.4f * m.doubleRowHeight;
  p.droneStatus = DrawRect{w.right - 3 * slot, w.right - 2 * slot, p.bar.bottom, p.bar.top};
  p.rowsTop = p.bar.bottom;
  return p;
}

// Fills the bar from right to left, then stacks the command rows, the backdrop, the readouts and
// the warning text. Each later part is placed by what an earlier one left behind: the cursor, the
// lowered band or the top of the readouts. Reordering the calls therefore moves things on the
// screen.
void widgetScreen(Platform*, UiState* ui, RendererInterface* renderer, Application* app, NavigationRequest*,
                  TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  WidgetScreenState* s = (WidgetScreenState*)scratch;
  i64 now = getMicrosecondsSinceStart();
  renderer->clearColor = 0xFF3A4A3A;
  const UiMetrics& m = app->uiMetrics;
  ButtonStyle style = widgetButtonStyle(m);
  WidgetPlaces places = widgetPlaces(renderer, m);
  // The cursor starts with no width at the bar's right edge and goes by pointer through the four
  // widgets that follow. Their order fixes the slots the tests tap: battery 0, link quality 1,
  // drone status 2, GPS 3.
  DrawRect cursor = {places.bar.right, places.bar.right, places.bar.bottom, places.bar.top};
  Drone* drone = &app->drone;
  drawBatteryWidget(&s->openPanel, &cursor, &style, &drone->vehicle, &app->preferences, now, ui, renderer);
  drawLinkQualityWidget(&s->openPanel, &cursor, &style, &app->svVideoStream.statistics, ui, renderer);
  drawDroneStatusWidget(&s->openPanel, &cursor, &style, &app->droneLinkState.statistics[StatsDroneIn], drone, now,
                        ui, renderer);
  drawGpsWidget(&s->openPanel, &cursor, &style, &drone->vehicle, &app->preferences, now, ui, renderer);
  // The flight status line gets the width between the bar's left edge and the last widget, so it
  // has to come after the four widgets have moved the cursor.
  drawSensorHealth(&s->openPanel, DrawRect{places.bar.left, cursor.left, places.bar.bottom, places.bar.top}, &style,
                   &drone->vehicle, now, ui, renderer);
  f32 band = places.rowsTop;
  drawFlightCommandButtons(&s->openPanel, &band, m.doubleRowHeight, &style, drone, &app->preferences, now, ui,
                           renderer);
  // Comes after the command row because the band then tells how far down the rows reach. With the
  // row closed the backdrop covers the status bar alone; each open band makes it taller.
  DrawRect backdrop = {renderer->windowRect.left, renderer->windowRect.right, floorf(band), renderer->windowRect.top};
  drawColoredRect(backdrop, 0.8f, renderer->windowRect, 0, 0, 0x77000000, 0x77000000, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  TextStyle cell = flyScreenBarTextStyle(m.lineHeight);
  // The three NAN arguments stand for heights that are not known, so the readouts have no ground
  // or sea level figures to print here. The returned top edge bounds the warning text from below.
  f32 readoutsTop = drawTelemetryReadouts(m.rowHeight, &cell, 0x77000000, &app->preferences, drone, 0, ui, renderer,
                                          renderer->windowRect, chrome->contentLeft, now, NAN, NAN, NAN);
  u8 text[3000];
  ByteWriter warnings = makeByteWriter(text, sizeof text);
  drawHudControlHints(&app->droneLinkState, drone, &app->preferences, NAN, &warnings, now);
  TextStyle outlined = makeOutlinedTextStyle(0xFFFFFFFF, 0xFF000000, m.lineHeight);
  // The text area lies between the readouts and the command band with a margin at both ends, so it
  // shrinks when the row or the confirmation opens.
  DrawRect hint = {renderer->windowRect.left, renderer->windowRect.right, readoutsTop + m.margin, band - m.margin};
  TextLayoutResult layout;
  drawWrappedTextInRect(&layout, &warnings, AnchorBottomCentre, &hint, 0.9f, &outlined, renderer);
}

// A node process that plays the vehicle. Replies to test commands are awaited through the one
// cursor, while received packets are read as a whole list. Counts of commands therefore run from
// the start of the process, and a test compares them with an earlier count or looks at the last
// entry.
struct FakeAutopilot {
  NodePeer node;
  size_t cursor = 0;
  int port = 0;
  bool start(const std::vector<std::string>& arguments) {
    if (!node.start("fake-px4.js", arguments)) return false;
    auto ready = node.next("ready", &cursor);
    // A missing ready event leaves the port at 0, and a port of 0 makes start() fail, so a test
    // never goes on to connect to a fake that did not come up.
    port = ready ? (int)(*ready)["port"].integer() : 0;
    return port != 0;
  }
  void command(const std::string& json) { node.command(json); }
  std::vector<Json> commands(int command) {
    std::vector<Json> found;
    for (const Json& p : node.all("packet")) {
      // The name is checked for before it is read, and only a COMMAND_LONG has its command field
      // compared. Other traffic from the station is passed over.
      if (p.has("name") && p["name"].str() == "COMMAND_LONG" && p["fields"]["command"].integer() == command) {
        found.push_back(p);
      }
    }
    return found;
  }
  // The flight commands the row raises: mode changes and disarms (the link
  // asks for versions and message rates by itself).
  size_t commandCount() { return commands(176).size() + commands(400).size(); }
};

// Gives the target and the first three parameters as one line to compare, such as "1/1: 1, 4, 2"
// for system 1, component 1. Numbers are cut to whole ones by the cast, and the parameters after
// the third are not looked at.
std::string params(const Json& packet) {
  const Json& f = packet["fields"];
  auto number = [&](const char* name) { return std::to_string((i64)f[name].number); };
  return number("target_system") + "/" + number("target_component") + ": " + number("param1") + ", " +
         number("param2") + ", " + number("param3");
}

struct WidgetBench : ProgramScreenBench {
  WidgetScreenState* state() { return (WidgetScreenState*)app->uiState.scratch; }
  bool openWidgets(i32 w, i32 h) { return openProgram(w, h, widgetScreen); }
  // Only writes the preference; the link comes up during later frames. Tests wait with framesUntil
  // for an autopilot to be present before they touch the screen.
  void connect(int port) {
    u8 loopback[4] = {127, 0, 0, 1};
    app->preferences.mavlinkConnection.kind = 1;  // "IP"
    app->preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)port);
  }
  // Computes the row afresh from the panel, vehicle state and clock of this moment, with the same
  // inputs the screen draws from. Nothing is drawn or tapped. A layout kept over a change of
  // flight state or panel no longer tells where the buttons are.
  FlightCommandLayout row() {
    ButtonStyle style = widgetButtonStyle(app->uiMetrics);
    return layoutFlightCommandButtons(state()->openPanel, widgetPlaces(ri, app->uiMetrics).rowsTop,
                                      app->uiMetrics.doubleRowHeight, &style, &app->drone, &app->preferences,
                                      &ri->windowRect, getMicrosecondsSinceStart());
  }
  // Returns null when the row has no cell of that label. The pointer leads into a static layout
  // that the next call overwrites, so copy the box before asking for another cell.
  const FlightCommandCell* cell(const char* label) {
    static FlightCommandLayout layout;
    layout = row();
    for (u32 i = 0; i < layout.cellCount; i += 1) {
      if (std::string(layout.cells[i].label) == label) return &layout.cells[i];
    }
    return nullptr;
  }
  bool present() { return isAutopilotPresent(&app->drone, getMicrosecondsSinceStart()); }
  // Taps the command until the fake received one more COMMAND_LONG of the
  // kind. The cell is found afresh for each try: on a loaded machine a tap
  // can come out as a hold, or land while the row is laid out anew for a
  // changed vehicle state; what such a tap opened is closed again.
  bool tapCommand(FakeAutopilot* fake, const char* label, int command) {
    // Success is measured by what the fake received, not by the tap itself, so the count is taken
    // before the first try.
    size_t before = fake->commands(command).size();
    for (i32 attempt = 0; attempt < 6; attempt += 1) {
      frame();
      const FlightCommandCell* c = cell(label);
      // A cell that is missing or still disabled uses up one of the six tries. The frame at the
      // top of the loop lets new vehicle state in before the next look.
      if (!c || !c->enabled) continue;
      DrawPoint centre = {(c->box.left + c->box.right) / 2, (c->box.bottom + c->box.top) / 2};
      tap(centre.x, centre.y);
      if (framesUntil([&] { return fake->commands(command).size() > before; }, 600)) return true;
      state()->openPanel = FlyPanelFlightCommands;
    }
    return false;
  }
  void tapDroneStatus() {
    // The widget toggles, so this waits for a change from the panel seen before the tap and not
    // for a certain panel. The caller checks which one is open afterwards.
    DrawRect slot = widgetPlaces(ri, app->uiMetrics).droneStatus;
    u32 before = state()->openPanel;
    tapFor((slot.left + slot.right) / 2, (slot.bottom + slot.top) / 2, [&] { return state()->openPanel != before; });
  }
  // Frames for a while of the program's own time.
  void framesFor(i64 microseconds) {
    // Runs on the clock and not on a number of frames, because timeouts and message ages are
    // measured in time. The short sleep keeps the loop from drawing without a pause.
    i64 end = getMicrosecondsSinceStart() + microseconds;
    while (getMicrosecondsSinceStart() < end) {
      frame();
      osSleepMilliseconds(5);
    }
  }
};

// Follows one flight: takeoff from the ground, the three commands aloft, then the forced disarm
// with its confirmation. The fake's replies change the drawn mode, so each step is checked at both
// ends, in the packet that arrived and in the text on the screen.
TEST(FlightCommands, Px4RowSendsItsCommandsToTheLockedVehicleAlone) {
  WidgetBench b;
  ASSERT_TRUE(b.openWidgets(1920, 1080));
  FakeAutopilot fake;
  ASSERT_TRUE(fake.start({"--armed", "--on-ground"}));
  b.connect(fake.port);
  // Presence alone is not enough. The takeoff button acts only when the vehicle is known to be
  // armed on the ground, so the wait covers both.
  ASSERT_TRUE(b.framesUntil([&] { return b.present() && b.app->drone.vehicle.modeClass == FlightModeArmedOnGround; },
                            6000));
  // A second autopilot talks to the same socket and is never commanded.
  FakeAutopilot second;
  // Started after the first vehicle is present, so that the station is already locked to system 1.
  // It is then pointed at the program's own socket, and its count of flight commands must still be
  // zero at the end.
  ASSERT_TRUE(second.start({"--sysid", "7", "--armed"}));
  second.command("{\"op\":\"target\",\"port\":" + std::to_string(b.app->droneMavlinkSocket.actualLocalPort) + "}");
  ASSERT_TRUE(second.node.next("target", &second.cursor));

  b.tapDroneStatus();
  ASSERT_EQ(b.state()->openPanel, (u32)FlyPanelFlightCommands);
  b.frames(2);
  EXPECT_TRUE(b.drew("Auto Takeoff"));
  b.screenshot("FlightCommandsRow1920.png");

  // In MAVLink 176 is MAV_CMD_DO_SET_MODE and 400 is MAV_CMD_COMPONENT_ARM_DISARM, the two
  // commands this row raises.
  ASSERT_TRUE(b.tapCommand(&fake, "Auto Takeoff", 176));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("AUTO - TAKEOFF"); }, 4000));
  EXPECT_TRUE(b.app->drone.vehicle.modeClass >= FlightModeFlying);
  // Half a second more gives a repeated command time to arrive before the test insists on exactly
  // one.
  b.framesFor(Second / 2);
  std::vector<Json> modes = fake.commands(176);
  ASSERT_EQ(modes.size(), 1u);
  // The first parameter enables custom modes, the second is PX4's main mode and the third its sub
  // mode: main 4 is AUTO, with sub mode 2 for takeoff, 5 for return and 6 for landing. Hover asks
  // for main mode 3, POSCTL, which has no sub mode here.
  EXPECT_EQ(params(modes[0]), "1/1: 1, 4, 2");

  struct Step {
    const char* label;
    const char* fields;
    const char* mode;
  } const aloft[] = {
      {"Hover", "1/1: 1, 3, 0", "POSCTL"},
      {"Auto RTH", "1/1: 1, 4, 5", "AUTO - RTL"},
      {"Auto Landing", "1/1: 1, 4, 6", "AUTO - LAND"},
  };
  for (const Step& step : aloft) {
    // Return and landing put the fake down disarmed: lift it again.
    fake.command("{\"op\":\"set\",\"armed\":true,\"air\":true,\"main\":3,\"sub\":0}");
    // The tap has to wait until the program has seen the vehicle flying, since these three buttons
    // are disabled on the ground.
    ASSERT_TRUE(b.framesUntil([&] { return b.app->drone.vehicle.modeClass == FlightModeFlying; }, 4000));
    ASSERT_TRUE(b.tapCommand(&fake, step.label, 176)) << step.label;
    EXPECT_EQ(params(fake.commands(176).back()), step.fields) << step.label;
    EXPECT_TRUE(b.framesUntil([&] { return b.drew(step.mode); }, 4000)) << step.mode;
  }

  // The forced disarm goes only after "Yes".
  fake.command("{\"op\":\"set\",\"armed\":true,\"air\":true,\"main\":3,\"sub\":0}");
  ASSERT_TRUE(b.framesUntil([&] { return b.app->drone.vehicle.modeClass == FlightModeFlying; }, 4000));
  const FlightCommandCell* emergency = b.cell("Emg. Disarm");
  ASSERT_TRUE(emergency && emergency->enabled);
  DrawRect e = emergency->box;
  b.tapFor((e.left + e.right) / 2, (e.bottom + e.top) / 2,
           [&] { return b.state()->openPanel == (u32)FlyPanelDisarmConfirm; });
  ASSERT_EQ(b.state()->openPanel, (u32)FlyPanelDisarmConfirm);
  // Frames run for two seconds with the question open, so a disarm sent by the first tap would
  // have reached the fake before the check that none came.
  b.framesFor(2 * Second);
  EXPECT_TRUE(fake.commands(400).empty());
  EXPECT_TRUE(b.drew("Are you sure you want to disarm the propellers?"));
  b.screenshot("FlightCommandsConfirmation1920.png");
  FlightCommandLayout layout = b.row();
  DrawRect yes = layout.yesBox;
  // Tries again only while no disarm has arrived. Once one is in, the loop ends, which keeps a
  // retry from adding a second command to the exact count below.
  for (i32 attempt = 0; attempt < 6 && fake.commands(400).empty(); attempt += 1) {
    b.tap((yes.left + yes.right) / 2, (yes.bottom + yes.top) / 2);
    b.framesUntil([&] { return !fake.commands(400).empty(); }, 600);
  }
  ASSERT_EQ(fake.commands(400).size(), 1u);
  // Parameter 0 disarms, and 21196 is the MAVLink value that forces it even in flight. An ordinary
  // disarm carries 0 in its place.
  EXPECT_EQ(params(fake.commands(400)[0]), "1/1: 0, 21196, 0");
  EXPECT_TRUE(b.framesUntil([&] { return b.state()->openPanel == (u32)FlyPanelFlightCommands; }, 4000));
  EXPECT_EQ(b.app->drone.vehicle.modeClass, (u32)FlightModeDisarmed);

  EXPECT_EQ(second.commandCount(), 0u);
}

// Three kinds of touch must send nothing: a finger that leaves the button, a pinch over the row,
// and taps while the vehicle is silent. The count from before the first touch has to hold to the
// end.
TEST(FlightCommands, SlidesPinchesAndSilenceSendNothing) {
  WidgetBench b;
  ASSERT_TRUE(b.openWidgets(1920, 1080));
  FakeAutopilot fake;
  ASSERT_TRUE(fake.start({"--armed"}));
  b.connect(fake.port);
  ASSERT_TRUE(b.framesUntil([&] { return b.present() && b.app->drone.vehicle.modeClass == FlightModeFlying; }, 6000));
  b.tapDroneStatus();
  ASSERT_EQ(b.state()->openPanel, (u32)FlyPanelFlightCommands);
  const FlightCommandCell* hover = b.cell("Hover");
  ASSERT_TRUE(hover && hover->enabled);
  DrawRect h = hover->box;
  f32 cx = (h.left + h.right) / 2, cy = (h.bottom + h.top) / 2;
  size_t before = fake.commandCount();

  // A finger that slides off the button before it lifts.
  b.touchDown(3, cx, cy);
  b.frame();
  // Moves three button heights down, well off the button, and lifts there. Only a press and a
  // release on the same button may count as a tap.
  b.touchMove(3, cx, cy - 3 * (h.top - h.bottom));
  b.frame();
  b.touchUp(3, cx, cy - 3 * (h.top - h.bottom));
  b.frames(2);
  // Two fingers pinching over the row.
  b.touchDown(4, cx - 40, cy);
  b.touchDown(5, cx + 40, cy);
  b.frame();
  b.touchMove(4, cx - 10, cy);
  b.touchMove(5, cx + 10, cy);
  b.frame();
  b.touchUp(4, cx - 10, cy);
  b.touchUp(5, cx + 10, cy);
  // Shows that nothing was sent: a command raised by one of the gestures gets a full second to
  // arrive before the count is compared.
  b.framesFor(Second);
  EXPECT_EQ(fake.commandCount(), before);

  // Silent for 3.1 s: every cell a label, values grey, "DISCONNECTED", and a
  // tap raises nothing that the vehicle could get once it is back.
  fake.command("{\"op\":\"silence\",\"on\":true}");
  ASSERT_TRUE(fake.node.next("silence", &fake.cursor));
  ASSERT_TRUE(b.framesUntil([&] { return !b.present(); }, 6000));
  b.framesFor(Second / 5);
  FlightCommandLayout layout = b.row();
  for (u32 i = 0; i < layout.cellCount; i += 1) EXPECT_FALSE(layout.cells[i].enabled) << layout.cells[i].label;
  EXPECT_TRUE(b.drew("DISCONNECTED"));
  bool grey = false;
  // Glyph vertices carry their colour as fractions, so the low byte of the stale colour is divided
  // by 255. The tolerance of 0.005 is a little over one colour step (1/255 is about 0.0039). One
  // matching vertex is enough.
  const f32 stale = (f32)(StaleValueColor & 255) / 255;
  for (const SdfVertex& v : b.glyphs) {
    grey = grey || (std::fabs(v.mark[0] - stale) < 0.005f && std::fabs(v.mark[1] - stale) < 0.005f);
  }
  EXPECT_TRUE(grey);
  b.screenshot("FlightCommandsDisconnected1920.png");
  // Aims at the spot where Hover was enabled before the silence. The vehicle is then brought back
  // and given a second, so a command held over from these taps would show up in the count.
  for (i32 i = 0; i < 3; i += 1) b.tap(cx, cy);
  fake.command("{\"op\":\"silence\",\"on\":false}");
  ASSERT_TRUE(b.framesUntil([&] { return b.present(); }, 6000));
  b.framesFor(Second);
  EXPECT_EQ(fake.commandCount(), before);
  // The program's own request counter must be zero too, which shows that the taps were refused and
  // not merely left unsent.
  EXPECT_EQ(b.app->drone.px4.commandRequests[Px4RequestHover], 0u);
}

TEST(FlightCommands, ArduCopterRowSendsItsModesAndDisarms) {
  WidgetBench b;
  ASSERT_TRUE(b.openWidgets(1280, 720));
  FakeAutopilot fake;
  ASSERT_TRUE(fake.start({"--autopilot", "3", "--armed"}));
  b.connect(fake.port);
  // Classes from FlightModeFlying upwards all count as in the air, so the test does not depend on
  // which flying mode the fake starts in.
  ASSERT_TRUE(b.framesUntil([&] { return b.present() && b.app->drone.vehicle.modeClass >= FlightModeFlying; }, 6000));
  b.tapDroneStatus();
  ASSERT_EQ(b.state()->openPanel, (u32)FlyPanelFlightCommands);
  ASSERT_EQ(b.row().cellCount, 3u);
  b.frames(2);
  b.screenshot("FlightCommandsArduCopter1280.png");
  ASSERT_TRUE(b.tapCommand(&fake, "Hover", 176));
  // ArduCopter takes one mode number in the second parameter and leaves the third at 0: 16 is
  // PosHold, and 6, sent by Auto RTH further down, is RTL.
  EXPECT_EQ(params(fake.commands(176).back()), "1/1: 1, 16, 0");
  // The forced disarm of an ArduCopter, after "Yes" only.
  const FlightCommandCell* emergency = b.cell("Emg. Disarm");
  ASSERT_TRUE(emergency && emergency->enabled);
  DrawRect e = emergency->box;
  b.tapFor((e.left + e.right) / 2, (e.bottom + e.top) / 2,
           [&] { return b.state()->openPanel == (u32)FlyPanelDisarmConfirm; });
  ASSERT_EQ(b.state()->openPanel, (u32)FlyPanelDisarmConfirm);
  b.frames(2);
  b.screenshot("FlightCommandsConfirmation1280.png");
  EXPECT_TRUE(fake.commands(400).empty());
  DrawRect yes = b.row().yesBox;
  for (i32 attempt = 0; attempt < 6 && fake.commands(400).empty(); attempt += 1) {
    b.tap((yes.left + yes.right) / 2, (yes.bottom + yes.top) / 2);
    b.framesUntil([&] { return !fake.commands(400).empty(); }, 600);
  }
  ASSERT_EQ(fake.commands(400).size(), 1u);
  EXPECT_EQ(params(fake.commands(400)[0]), "1/1: 0, 21196, 0");
  EXPECT_TRUE(b.framesUntil([&] { return b.state()->openPanel == (u32)FlyPanelFlightCommands; }, 4000));
  fake.command("{\"op\":\"set\",\"armed\":true,\"air\":true}");
  ASSERT_TRUE(b.framesUntil([&] { return b.app->drone.vehicle.modeClass >= FlightModeFlying; }, 4000));
  ASSERT_TRUE(b.tapCommand(&fake, "Auto RTH", 176));
  EXPECT_EQ(params(fake.commands(176).back()), "1/1: 1, 6, 0");
  // Down and disarmed by the return; armed again on the ground.
  fake.command("{\"op\":\"set\",\"armed\":true,\"air\":false}");
  ASSERT_TRUE(b.framesUntil([&] { return b.app->drone.vehicle.modeClass == FlightModeArmedOnGround; }, 4000));
  // On the ground the button reads "Disarm" and sends at once, without a confirmation. Its second
  // parameter is 0, so the vehicle may still refuse.
  ASSERT_TRUE(b.tapCommand(&fake, "Disarm", 400));
  EXPECT_EQ(params(fake.commands(400).back()), "1/1: 0, 0, 0");
}

// An ArduCopter streams no HOME_POSITION: it is asked for once a second,
// also while its GPS data flows; until it answers the distance from home is
// unknown ("--"), then it is measured from the home it sent, and the asking
// stops.
TEST(Telemetry, ArduCopterHomeIsAskedForAndTheDistanceWaitsForIt) {
  WidgetBench b;
  ASSERT_TRUE(b.openWidgets(1280, 720));
  b.app->preferences.showDistanceFromHome = 1;
  b.app->preferences.units = 0;  // metric
  FakeAutopilot fake;
  ASSERT_TRUE(fake.start({"--autopilot", "3"}));
  // Latitudes are in units of 1e-7 degrees, so this is 47.001. The 111.2 m expected at the end is
  // what 0.001 degree of latitude measures.
  fake.command("{\"op\":\"set\",\"answerHome\":false,\"lat\":470010000}");
  // The fake must have confirmed that it withholds its home before the program connects, or the
  // first request could be answered.
  ASSERT_TRUE(fake.node.next("set", &fake.cursor));
  b.connect(fake.port);
  // Counts MAV_CMD_REQUEST_MESSAGE (512) packets that ask for message 242, HOME_POSITION. Requests
  // for other messages use the same command and are left out by the parameter.
  auto homeRequests = [&] {
    size_t n = 0;
    for (const Json& p : fake.commands(512)) n += p["fields"]["param1"].integer() == 242;
    return n;
  };
  const VehicleState* v = &b.app->drone.vehicle;
  // Two requests show that the asking repeats, and a GPS time that is set shows that it does so
  // while position data is coming in.
  ASSERT_TRUE(b.framesUntil([&] { return b.present() && v->gpsRawTime != 0 && homeRequests() >= 2; }, 6000));
  b.frames(2);
  EXPECT_EQ(v->homeTime, 0);
  EXPECT_TRUE(b.drew("Dist: --"));
  b.screenshot("TelemetryWithoutHome1280.png");

  fake.command("{\"op\":\"set\",\"answerHome\":true}");
  ASSERT_TRUE(b.framesUntil([&] { return v->homeTime != 0; }, 6000));
  b.frames(2);
  EXPECT_TRUE(b.drew("Dist: 111.2 m"));
  EXPECT_FALSE(b.drew("Dist: --"));
  // A request sent in the frame the home arrived may still be on its way to
  // the vehicle: count once it has landed, then watch for more than two of
  // the station's one-second periods.
  b.framesFor(Second / 2);
  size_t asked = homeRequests();
  b.framesFor(5 * Second / 2);
  EXPECT_EQ(homeRequests(), asked);
}

}  // namespace

namespace {

// Every readout, rangefinders, warnings and a hint on a scripted Drone with
// no link: the status bar's taps, and screenshots at both window sizes.
void scriptDrone(Application* app, i64 now) {
  Preferences* p = &app->preferences;
  // With no connection chosen, no vehicle message replaces the values written below between two
  // frames.
  p->mavlinkConnection.kind = 0;
  p->units = 0;
  p->showHorizontalGroundSpeed = p->showVerticalSpeed = p->showLatLng = p->showMotorPercentage = 1;
  p->showDistanceFromHome = p->showAltMSLFromElevationMap = p->showAltMSLFromInputtedTakeoffElevation = 1;
  // Above the scripted 14.2 m over home. The screen passes no measured height, so that altitude is
  // what the warning compares with.
  p->lowAltitudeWarningM = 20;
  p->bindings.pitchGimbal = 4;
  Drone* d = &app->drone;
  VehicleState* v = &d->vehicle;
  v->lastMessageTime = now;
  v->sysStatusTime = now;
  v->gpsRawTime = now - 4 * Second;  // grey
  v->globalPositionTime = now;
  v->modeText = makeString("ACTIVE - AUTO - MISSION");
  v->modeClass = FlightModeFlyingMission;
  v->batteryVoltage = 23.46;
  v->batteryRemaining = 64;
  v->satellitesVisible = 17;
  v->fixType = 6;
  v->horizontalAccuracy = 25;
  v->position = LngLat{8.5012, 47.0031};
  v->homeTime = now;
  v->homeLatitude = 470000000;
  v->homeLongitude = 85000000;
  v->relativeAltitude = 14.2;
  v->northVelocity = 4.1;
  v->eastVelocity = -2;
  v->climbRate = 0.4;
  v->thrust = 47;
  v->thrustTime = now;
  // Bit 28 is present and enabled while its health bit stays clear, and that makes the status line
  // end in "Prearm Check Failure".
  v->sensorsPresent = v->sensorsEnabled = 1ull << 28;
  RangefinderState* range = &d->payload.rangefinderState;
  range->forwardCm = 1450;
  range->downwardCm = -100;
  range->cameraCm = -3;
  range->bodyHitTime = range->cameraHitTime = now;
  range->obstacleWarning = makeString("FORWARD OBSTACLE");
  d->mavlinkGimbal.rangefinderCentimetres = 3120;
  d->mavlinkGimbal.rangefinderTime = now;
  d->gremsyVio.rangefinderDistance = 88.25;
  d->gremsyVio.rangefinderTime = now;
  d->system42RadioTime = now;
  // The signal is kept in an unsigned byte: 0 - 71 becomes 185, which the widget reads back as
  // -71.
  d->system42RadioSignal = (u8)(0 - 71);
  d->px4.updraft.warningFlag = 1;
  app->droneLinkState.gimbalToggleA = 1;
  app->droneLinkState.gimbalToggleATime = now;
}

TEST(StatusWidgets, BarTapsAndEveryReadoutInWholeFrames) {
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
    WidgetBench b;
    ASSERT_TRUE(b.openWidgets(w, h));
    scriptDrone(b.app, getMicrosecondsSinceStart());
    b.frames(2);
    // Either form passes, as the default for showing voltage is not fixed by this test. 23.46 V
    // rounds to "23.5V".
    EXPECT_TRUE(b.drew("23.5V") || b.drew("64%"));
    EXPECT_TRUE(b.drew("ACTIVE - AUTO - MISSION - Prearm Check Failure"));
    EXPECT_TRUE(b.drew("Front: 14.5 m"));
    EXPECT_TRUE(b.drew("Camera: Error -3"));
    EXPECT_TRUE(b.drew("Camera: 88.3 m"));
    EXPECT_TRUE(b.drew("!!!    FORWARD OBSTACLE    !!!"));
    EXPECT_TRUE(b.drew("-71"));
    b.screenshot(("StatusWidgetsAndReadouts" + std::to_string(w) + ".png").c_str());

    f32 slot = 1.4f * b.app->uiMetrics.doubleRowHeight;
    DrawRect bar = widgetPlaces(b.ri, b.app->uiMetrics).bar;
    f32 y = (bar.bottom + bar.top) / 2;
    // Middle of the slot k places from the right, for the same slot width as widgetPlaces(). With
    // k = 2 this is 2.5 slots from the edge, the centre of the drone status widget.
    auto centre = [&](i32 k) { return bar.right - (k + 0.5f) * slot; };
    WidgetScreenState* s = b.state();
    u32 voltage = b.app->preferences.showBatteryVoltage;
    // Any other panel left open must close when the battery is tapped, and the same tap swaps
    // voltage and percentage.
    s->openPanel = 43;
    ASSERT_TRUE(b.tapFor(centre(0), y, [&] { return b.app->preferences.showBatteryVoltage != voltage; }));
    EXPECT_EQ(s->openPanel, 0u);
    ASSERT_TRUE(b.tapFor(centre(1), y, [&] { return s->openPanel == 19; }));
    s->openPanel = 23;
    ASSERT_TRUE(b.tapFor(centre(1), y, [&] { return s->openPanel == 0; }));
    s->openPanel = FlyPanelDisarmConfirm;
    // Disarmed with the confirmation open: it closes, the row stays.
    b.app->drone.vehicle.modeClass = FlightModeDisarmed;
    b.frames(2);
    EXPECT_EQ(s->openPanel, (u32)FlyPanelFlightCommands);
    // With the question open in flight, a tap on the drone status falls back to the command row; a
    // second tap closes the row.
    s->openPanel = FlyPanelDisarmConfirm;
    b.app->drone.vehicle.modeClass = FlightModeFlying;
    ASSERT_TRUE(b.tapFor(centre(2), y, [&] { return s->openPanel == FlyPanelFlightCommands; }));
    ASSERT_TRUE(b.tapFor(centre(2), y, [&] { return s->openPanel == 0; }));
    s->openPanel = 19;
    ASSERT_TRUE(b.tapFor(centre(3), y, [&] { return s->openPanel == 0; }));
    ASSERT_TRUE(b.tapFor(bar.left + 50, y, [&] { return s->openPanel == FlyPanelStatusMessages; }));
    ASSERT_TRUE(b.tapFor(bar.left + 50, y, [&] { return s->openPanel == 0; }));
  }
}

}  // namespace
