// For every MAVLink sender heard or sent as: which messages passed, how
// often, and how well the link delivers them. Reads the drone link's
// statistics and changes nothing.
#include <string.h>

#include <cmath>

#include "DroneLink/MavlinkNames.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "SourceCommon/Renderer/Palette.h"

// Each frame the screen refreshes its own copies of the link's six statistics blocks where they
// have moved on, then draws one row per sender from those copies, with a line for each kind of
// message below it. Senders and kinds are sorted through small index arrays in the screen's state,
// so the copied entries stay where they are. mavlinkSenderTitle and mavlinkKindText make the
// texts; drawKindLines measures a sender's lines before placing them. The copies must be refreshed
// before any row is drawn, as the test for a silent drone reads them too.
static const char widgetSourceFile[] = "Screens/DroneSetup/MavlinkCommunicationsScreen";
static const char* const MavlinkCommunicationsScreenRegion = "Mavlink Communications Screen";

enum : u32 {
  MessageParamRequestRead = 20,
  MessageParamSet = 23,
  MessageMissionItemInt = 73,
  MessageCommandInt = 75,
  MessageCommandLong = 76,
  MessageCommandAck = 77,
  MessageV2Extension = 248,
  MessageParamExtRequestRead = 320,
  MessageParamExtSet = 323,
};
// Sender ids hold the system in the high byte and the component in the low one: 0xFFBE is 255.190.
enum : u16 { NextVisionCameraIds = 0xFFBE };

// Indexed by the heartbeat's type number, so the order is fixed: 2 must stay "Quadrotor". The
// bound tested in mavlinkSenderTitle has to grow with the table.
static const char* const MavTypeNames[44] = {
    "Generic Device", "Fixed Wing", "Quadrotor", "Coaxial", "Helicopter", "Antenna Tracker",
    "Ground Control Station", "Airship", "Free Balloon", "Rocket", "Ground Rover", "Surface Boat", "Submarine",
    "Hexarotor", "Octorotor", "Tricopter", "Flapping Wing", "Kite", "Onboard Controller",
    "VTOL Tailsitter Duorotor", "VTOL Tailsitter Quadrotor", "VTOL Tiltrotor", "VTOL Fixed Rotor",
    "VTOL Tailsitter", "VTOL Tiltwing", "VTOL", "Gimbal", "ADSB System", "Parafoil", "Dodecarotor", "Camera",
    "Charging station", "FLARM collision avoidance system", "Servo", "Open Drone ID", "Decarotor", "Battery",
    "Parachute", "Log", "OSD", "IMU", "GPS", "Winch", "Generic Multirotor"};

struct StatisticsBlock {
  u32 index;  // DroneLinkStatisticsIndex
  const char* title;  // null: a received block, titled by sender
  bool received;
};
// The order here is the order on the page, and shown[] in the state runs parallel to it. The
// drone's received block must stay first, because the notice that no drone is heard looks at
// shown[0].
static const StatisticsBlock Blocks[6] = {
    {StatsDroneIn, nullptr, true},
    {StatsDroneOut, "@: Messages sent by this app to the drone", false},
    {StatsCameraIn, nullptr, true},
    {StatsCameraOut, "@: Messages sent by this app to the camera", false},
    {StatsRelayToDroneOut, "@: Messages forwarded from the other GCS app to the drone", false},
    {StatsRelayToCameraOut, "@: Messages forwarded from the other GCS app to the camera", false},
};

struct MavlinkCommunicationsScreenState {
  u32 initialised;
  PanZoomView menu;
  u8 entryOrder[LinkStatsSenderCapacity];
  u8 kindOrder[LinkStatsKindCapacity];
  // The blocks as shown: taken again when the drone link works out its rates
  // (once a second) or a sender comes or goes. A vehicle's fifty messages a
  // second changed a count in every frame, and every frame was drawn anew
  // for it; the counts now move on with the rates beside them.
  LinkStatistics shown[6];
};

// Tells for which messages a kind's target ids are worth printing. COMMAND_ACK is not among them,
// so its line names the command but no target.
static bool hasTarget(u32 id) {
  switch (id) {
    case MessageParamRequestRead: case MessageParamSet: case 37: case 38: case 39: case 40: case 41: case 43:
    case 44: case 45: case 46: case 47: case 51: case MessageMissionItemInt: case MessageCommandInt:
    case MessageCommandLong: case MessageParamExtRequestRead: case MessageParamExtSet:
      return true;
    default:
      return false;
  }
}

static String senderText(u16 ids) {
  String s;
  formatIntInt(&s, "@.@", ids >> 8, ids & 0xFF);
  return s;
}

// Tries the most certain name first: a known device, then the type from the heartbeat, then a
// camera's vendor and model in place of that type. A sender that matched nothing and sent no
// heartbeat is titled by its ids alone, such as "1.1".
String mavlinkSenderTitle(const Application* app, const LinkStatsEntry& e) {
  String sender = senderText(e.senderIds);
  String title;
  const PayloadState& payload = app->drone.payload;
  struct Known {
    u16 ids;
    bool heard;
    const char* name;
  };
  // The first match wins, so the autopilot's entry goes before the fixed ids. Most fixed ids count
  // only after that device's own message was received, as another component could be using the
  // same number; the autopilot's ids count only once they are not zero.
  const Known known[] = {
      {app->drone.vehicle.autopilotSenderIds, app->drone.vehicle.autopilotSenderIds != 0, "@: Flight Controller"},
      {NextVisionCameraIds, true, "@: NextVision Camera"},
      {0x013D, payload.aurexState.lastStatusTime != 0, "@: Sorvane Aurex"},
      {0x013E, payload.talvikState.boards[0].lastStatusTime != 0, "@: Sorvane Talvik Primary"},
      {0x013F, payload.talvikState.boards[1].lastStatusTime != 0, "@: Sorvane Talvik Secondary"},
      {0x0140, payload.strobeState.lastStatusTime != 0, "@: Sorvane Strobe Light"},
      {0x0141, payload.rangefinderState.lastMessageTime != 0, "@: Sorvane Range Finders"},
      {0x0142, payload.routerBoard.lastMessageTime != 0, "@: Sorvane Router"},
      {0x0143, payload.nimbrilState.lastStatusTime != 0, "@: Sorvane Nimbril Dropper"},
  };
  for (const Known& k : known) {
    if (k.heard && k.ids == e.senderIds) {
      formatStr(&title, k.name, sender);
      return title;
    }
  }
  if (!e.heartbeatSeen) return sender;
  if (e.mavType < 44) formatStrCStr(&title, "@: @", sender, MavTypeNames[e.mavType]);
  else formatStrInt(&title, "@: Unrecognized Type (@)", sender, e.mavType);
  for (const CameraSlot& slot : app->drone.cameraSlots.slots) {
    // A slot takes part only when its camera information has arrived; until then the title keeps
    // the heartbeat's type.
    if (slot.senderIds != e.senderIds || !slot.informationReceived) continue;
    String vendor = stringFromUtf8(slot.vendor, sizeof slot.vendor);
    String model = stringFromUtf8(slot.model, sizeof slot.model);
    formatStrStr(&title, "@: @ ", sender, vendor);
    appendString(&title, model);
  }
  return title;
}

// Builds the line piece by piece, reusing one string for the parts. A command message (76) with
// the unknown command 9999 for target ids 0x0101 ends in "(76) Unrecognized Command (9999) to
// 1.1".
String mavlinkKindText(u16 senderIds, const LinkStatsKind& k) {
  u8 buffer[256];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  String part;
  formatStrInt(&part, "@ (@)", getMavlinkMessageName(k.messageId), k.messageId);
  writeString(part, &w);
  if (k.messageId == MessageCommandInt || k.messageId == MessageCommandLong || k.messageId == MessageCommandAck) {
    const char* name = getMavCmdName(k.detail);
    formatCStrInt(&part, " @ (@)", name ? name : "Unrecognized Command", k.detail);
    writeString(part, &w);
  } else if (k.messageId == MessageV2Extension && senderIds == NextVisionCameraIds) {
    const char* name = getNextVisionReportName(k.detail);
    formatCStrInt(&part, " @ (@)", name ? name : "Unrecognized Nextvision Extension Type", k.detail);
    writeString(part, &w);
  }
  if (hasTarget(k.messageId)) {
    formatIntInt(&part, " to @.@", k.targetIds >> 8, k.targetIds & 0xFF);
    writeString(part, &w);
  }
  return stringFromBytes(buffer, w.position);
}

static void drawKindLines(const LinkStatsEntry& e, const MenuRow& row, MavlinkCommunicationsScreenState* s,
                          RendererInterface* renderer) {
  for (i32 i = 0; i < e.kindCount; ++i) s->kindOrder[i] = (u8)i;
  // An insertion sort of indexes by message id. The strict comparison keeps kinds with equal ids,
  // such as two commands, in their stored order, so their lines do not change places between
  // frames.
  for (i32 i = 1; i < e.kindCount; ++i) {
    u8 k = s->kindOrder[i];
    i32 j = i - 1;
    while (j >= 0 && e.kinds[s->kindOrder[j]].messageId > e.kinds[k].messageId) {
      s->kindOrder[j + 1] = s->kindOrder[j];
      --j;
    }
    s->kindOrder[j + 1] = k;
  }
  const DrawRect& r = row.layout.row;
  f32 unit = s->menu.rowUnit, margin = s->menu.rowMargin;
  TextStyle style = makeTextStyle(MenuTextColor, unit);
  // The widest count, interval and message of the sender: the counts stay
  // clear of the intervals ("5" beside "16.49 s" read "516.49 s"), and the
  // column line moves from a third of the row as far as the numbers allow
  // when the messages need the room.
  auto intervalText = [](const LinkStatsKind& k) {
    String interval;
    // The interval is in microseconds, and adding 5000 rounds it to the nearest hundredth:
    // 16,486,000 becomes 1649 and reads "16.49 s". The sum is made in 64 bits so that it can't
    // overflow.
    formatDec(&interval, "@ s", ((i64)k.interval + 5000) / 10000, 2);
    return interval;
  };
  f32 countWidth = 0, intervalWidth = 0, messageWidth = 0;
  for (i32 i = 0; i < e.kindCount; ++i) {
    const LinkStatsKind& k = e.kinds[i];
    countWidth = std::fmax(countWidth, textLineWidth(stringFromInteger(k.count), &style, renderer->fontMetrics));
    intervalWidth = std::fmax(intervalWidth, textLineWidth(intervalText(k), &style, renderer->fontMetrics));
    messageWidth =
        std::fmax(messageWidth, textLineWidth(mavlinkKindText(e.senderIds, k), &style, renderer->fontMetrics));
  }
  // With a margin of 10, counts 40 wide and intervals 70 wide, the gap is 90 and the numbers need
  // 150. In a row from 0 to 600 the column starts at 200; a message 420 wide would end at 630,
  // past 590, so the column moves to 160.
  f32 countGap = std::fmax(6 * margin, intervalWidth + 2 * margin);
  f32 numbers = margin + countWidth + countGap + margin;
  f32 column = r.left + (r.right - r.left) / 3;
  f32 messageRight = r.right - margin;
  if (column + margin + messageWidth > messageRight) column = messageRight - margin - messageWidth;
  // The numbers have the last word: in the same row a message 500 wide asks for a column at 80 but
  // gets 150, and the text is then fitted into the 430 that remain.
  column = std::fmax(column, r.left + numbers);
  // The lines start under the title and status.
  f32 y = r.top - s->menu.rowHeight - margin;
  for (i32 i = 0; i < e.kindCount; ++i, y -= unit) {
    const LinkStatsKind& k = e.kinds[s->kindOrder[i]];
    TextLayoutResult layout;
    drawAlignedText(&layout, stringFromInteger(k.count), AnchorTopRight, DrawPoint{column - margin - countGap, y},
                    MenuDepth, &s->menu.interactionRect, &style, renderer);
    drawAlignedText(&layout, intervalText(k), AnchorTopRight, DrawPoint{column - margin, y}, MenuDepth,
                    &s->menu.interactionRect, &style, renderer);
    // A message longer than the rest of the row is drawn smaller, and only
    // past two thirds of the size ends in "…".
    DrawRect box = {column + margin, messageRight, y - unit, y};
    String message = mavlinkKindText(e.senderIds, k);
    TextStyle fitted = style;
    fitted.size = fittedLabelSize(message, &box, &style, renderer->fontMetrics);
    drawTextInRect(&layout, message, AnchorLeftCentre, &box, &s->menu.interactionRect, MenuDepth, &fitted, 0, 0,
                   DrawPoint{0, 0}, renderer);
  }
}

void MavlinkCommunicationsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                 NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                                 u8* scratch) {
  ProfilingScope region(MavlinkCommunicationsScreenRegion);
  MavlinkCommunicationsScreenState* s = screenState<MavlinkCommunicationsScreenState>(scratch);
  bool first = beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                               settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  if (first) s->menu.wrapDescriptions = 1;
  for (i32 b = 0; b < 6; ++b) {
    // Blocks[b].index picks the live block while b picks the copy; the two numberings need not
    // agree. On the first frame everything is copied, since the state holds no statistics yet.
    const LinkStatistics& live = app->droneLinkState.statistics[Blocks[b].index];
    if (first || live.lastRateTime != s->shown[b].lastRateTime || live.entryCount != s->shown[b].entryCount) {
      s->shown[b] = live;
    }
  }
  // Only the drone's received block decides this. The notice does not end the page: rows for
  // messages sent or forwarded, and for the camera, still follow below it.
  if (s->shown[0].entryCount == 0) {
    // No drone heard: the page says why rather than stay empty (or show only
    // what this app sends).
    const MavlinkConnectionSettings& live = app->preferences.mavlinkConnection;
    String title, status;
    // With no connection chosen waiting would be pointless, so the text points to the setting;
    // otherwise it names the connection being waited on.
    if (live.kind == MavlinkConnectionNone) {
      title = makeString("No MAVLink messages yet");
      status = makeString("MAVLink communication disabled: choose a MAVLink connection on the Drone Setup screen");
    } else {
      title = makeString("No drone heard yet");
      formatStr(&status, "Waiting for MAVLink messages: @", describeMavlinkConnection(live, platform));
    }
    doLabelValueRow(&title, &status, 0, renderer, &s->menu);
  }
  for (i32 b = 0; b < 6; ++b) {
    const StatisticsBlock& block = Blocks[b];
    const LinkStatistics& stats = s->shown[b];
    // Held to the capacity so that neither the entries nor the order array is read or written past
    // its end.
    i32 count = stats.entryCount < LinkStatsSenderCapacity ? stats.entryCount : (i32)LinkStatsSenderCapacity;
    for (i32 i = 0; i < count; ++i) s->entryOrder[i] = (u8)i;
    // Sorting by the combined ids orders senders by system, then by component, so a row keeps its
    // place whatever order the senders were first heard in.
    for (i32 i = 1; i < count; ++i) {
      u8 k = s->entryOrder[i];
      i32 j = i - 1;
      while (j >= 0 && stats.entries[s->entryOrder[j]].senderIds > stats.entries[k].senderIds) {
        s->entryOrder[j + 1] = s->entryOrder[j];
        --j;
      }
      s->entryOrder[j + 1] = k;
    }
    for (i32 i = 0; i < count; ++i) {
      const LinkStatsEntry& e = stats.entries[s->entryOrder[i]];
      String title, status;
      if (block.received) {
        title = mavlinkSenderTitle(app, e);
        formatIntIntInt(&status, "Receiving @% of packets, \t@ bytes/sec, seq:@", e.receivedPercentage,
                        e.bytesPerSecond, e.lastSequence);
      } else {
        formatStr(&title, block.title, senderText(e.senderIds));
        formatIntInt(&status, "@ bytes/sec, seq:@", e.bytesPerSecond, e.lastSequence);
      }
      i32 kinds = e.kindCount < LinkStatsKindCapacity ? e.kindCount : (i32)LinkStatsKindCapacity;
      // A row always shows its kinds: the rows are drawn expanded.
      MenuRow row = doLabelValueRow(&title, &status, 0, renderer, &s->menu);
      // The row was laid out for its title and status alone, so the room for the lines is added
      // afterwards: 5 kinds with a unit of 20 and a margin of 10 take 120. The cursor moves for
      // rows out of view as well, or the list's length would change while scrolling.
      s->menu.rowCursor -= kinds * s->menu.rowUnit + 2 * s->menu.rowMargin;
      // The laid-out row is in screen measure, unlike the cursor, so the same height is multiplied
      // by the menu's scale.
      row.layout.row.bottom -= (f32)((kinds * s->menu.rowUnit + 2 * s->menu.rowMargin) * s->menu.scale);
      if (row.visible) drawKindLines(e, row, s, renderer);
    }
  }
  endScrollMenu(ui, renderer, &s->menu);
}
