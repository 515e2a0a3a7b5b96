// The hub of the drone setup: the drone and video connections in use, the
// live video, the web pages of known cameras and of the flight controller,
// the PX4 procedures, the Remote ID serial, a summary of the flight
// controller, and the way into the advanced configuration.
#include <string.h>

#include "Foundation/Formatter.h"
#include "Foundation/DateTime.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Maps/MapCamera.h"
#include "Network/Address.h"
#include "Network/UrlParser.h"
#include "App/Application.h"
#include "App/ControllerBindings.h"
#include "Platform/BluetoothDiscovery.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "Screens/DroneSetup/Px4CompassCalibrationScreen.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "Screens/DroneSetup/ParameterValidation.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"

// Draws the hub menu from the application's live state, and also holds helpers that other screens
// can call. DroneSetupScreen runs the row functions in order each frame; a tap either names the
// next screen in navigation->push or opens a web page, whose answer is kept in linkStatus and
// shown at the bottom. The connection rows compare the live records with the custom record and the
// presets to find a name. The rows for cameras and flight controller depend on the detected
// device, the stream settings and the vendor. VideoStreamScreen shows the decoded picture across
// the window.
static const char widgetSourceFile[] = "Screens/DroneSetup/DroneSetupScreen";
static const char* const DroneSetupScreenRegion = "Drone Setup Screen";
static const char* const VideoStreamScreenRegion = "Video Stream Screen";

enum : u32 { DeviceNextVision = 2, DeviceGremsyVio = 4, DeviceGremsyLynx = 5, DeviceOtherCamera = 6 };

struct DroneSetupScreenState {
  u32 initialised;
  PanZoomView menu;
  String linkStatus;  // what the last tapped web-page row answered
};

// ---- Shared by the drone setup screens -----------------------------------------------

void drawIconCellText(const MenuRow& row, const char* text, RendererInterface* renderer, const PanZoomView* view) {
  // Writes a short text such as "UDP" where a row would have its icon, at 60 % of the cell's
  // height. Rows scrolled out of view are skipped.
  if (!row.visible) return;
  const DrawRect& cell = row.layout.icon;
  TextStyle style = makeTextStyle(TextColor, (cell.top - cell.bottom) * 0.6f);
  style.outlineColor = NoOutlineColor;
  style.selectionColor = TextSelectionColor;
  TextLayoutResult layout;
  drawTextInRect(&layout, makeString(text), AnchorCentre, &cell, &view->interactionRect, MenuDepth, &style, 0, 0,
                 DrawPoint{0, 0}, renderer);
}

// A parameter name may fill its 16 bytes without a terminating zero, so the length is bounded by
// strnlen instead of read as a C string.
String parameterNameText(const u8* name) { return stringFromBytes(name, (i64)strnlen((const char*)name, 16)); }

static bool isHostByte(u8 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// An IPv4 literal or a DNS name of letters, digits and hyphens in labels of
// 1 to 63 bytes; anything else (user information, blanks, control bytes) is
// no page to open.
static bool isPlainHost(const String& host) {
  // 253 is the longest name DNS allows in text form.
  if (host.length == 0 || host.length > 253) return false;
  i32 label = 0;
  for (i32 i = 0; i < host.length; ++i) {
    u8 c = host.text[i];
    if (!isHostByte(c)) return false;
    if (c == '.') {
      // A dot with nothing before it ends the check, so "cam..local" and ".local" are refused. The
      // length starts again for the next label.
      if (label == 0) return false;
      label = 0;
    } else if (++label > 63) {
      return false;
    }
  }
  // Refuses a trailing dot, which leaves the last label empty.
  return label > 0;
}

// Gets the host out of an RTSP URL so that a web page on the same device can be opened. It returns
// false for a URL without "://", with a user name, or with a host that is not plain, and *host is
// written only on success. The port in the URL is not handed back; callers add the port of the
// page themselves.
bool cameraPageAddress(const String& rtspUrl, u16 defaultPort, String* host) {
  ByteWriter text = makeByteWriter((void*)rtspUrl.text, rtspUrl.length);
  // The writer is laid over the existing text, with its position set to the end so that the parser
  // sees the whole URL as already written.
  text.position = rtspUrl.length;
  // The authority ends at the first "/" after "://"; an "@" in it carries a
  // user name the page must not be opened with.
  const u8* scheme = (const u8*)memmem(rtspUrl.text, rtspUrl.length, "://", 3);
  if (!scheme) return false;
  // The scan stops at the first slash, so an "@" later in the path does no harm.
  for (const u8* c = scheme + 3; c < rtspUrl.text + rtspUrl.length && *c != '/'; ++c) {
    if (*c == '@') return false;
  }
  ParsedUrl url = parseUrl(&text, defaultPort);
  if (!isPlainHost(url.host)) return false;
  *host = url.host;
  return true;
}

static bool endsWithAnyOf(const String& s, const char* const* suffixes, i32 count) {
  for (i32 i = 0; i < count; ++i) {
    if (endsWith(s, suffixes[i])) return true;
  }
  return false;
}

// ---- Rows ------------------------------------------------------------------------------

static void drawIcon(const MenuRow& row, const char* image, DroneSetupScreenState* s, RendererInterface* renderer) {
  drawMenuRowIcon(row, row.layout.icon, image, MenuIconDepth, &s->menu, renderer);
}

static void drawAssetIcon(const MenuRow& row, u32 asset, DroneSetupScreenState* s, RendererInterface* renderer) {
  if (!row.visible) return;
  drawImageInRect(&row.layout.icon, &s->menu.interactionRect, MenuIconDepth, AnchorCentre, 0, (i32)asset,
                  &renderer->uiTextured2d, renderer);
}

static void mavlinkConnectionRow(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                 NavigationRequest* navigation, DroneSetupScreenState* s) {
  const MavlinkConnectionSettings& live = app->preferences.mavlinkConnection;
  String title = makeString("MAVLink connection");
  String status;
  u32 icon = 0;
  // The order of these tests decides the name. A disabled connection comes first, then the custom
  // record, then the presets, so a custom record identical to a preset reads "Custom connection".
  // If none matches, the generated description stays.
  if (live.kind == MavlinkConnectionNone) {
    status = makeString("MAVLink communication disabled");
  } else if (memcmp(&live, &app->preferences.customMavlinkConnection, sizeof live) == 0) {
    status = makeString("Custom connection");
  } else {
    status = describeMavlinkConnection(live, platform);
    for (const MavlinkConnectionPreset& preset : mavlinkConnectionPresets) {
      // Compares whole records byte for byte, padding included, so a preset is recognised only
      // while the live record is an exact copy of it.
      if (memcmp(&preset.settings, &live, sizeof live) != 0) continue;
      status = makeString(preset.name);
      icon = preset.iconImage;
      break;
    }
  }
  MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, &s->menu);
  if (live.kind == MavlinkConnectionNone) drawIconCellText(row, "N/A", renderer, &s->menu);
  else if (live.kind == MavlinkConnectionIp && icon == 0) {
    // Reached by the custom connection and by IP connections without a preset icon, which show
    // their transport instead. A kind other than IP with no icon leaves the cell empty.
    drawIconCellText(row, live.transport == MavlinkTransportUdp ? "UDP" : "TCP", renderer, &s->menu);
  } else if (icon) {
    drawAssetIcon(row, icon, s, renderer);
  }
  if (row.tapped) navigation->push = SelectMavlinkConnectionScreen;
}

static void videoConnectionRow(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest* navigation, DroneSetupScreenState* s) {
  const VideoStreamConnectionSettings& live = app->preferences.videoStream;
  String title = makeString("Video stream connection");
  String status;
  u32 icon = 0;
  // Same order as in the MAVLink row: disabled, custom, preset, then a generated description.
  if (live.protocol == VideoStreamNone) {
    status = makeString("Video streaming disabled");
  } else if (memcmp(&live, &app->preferences.customVideoStream, sizeof live) == 0) {
    status = makeString("Custom connection");
  } else {
    status = describeVideoStreamConnection(live, platform);
    for (const VideoStreamConnectionPreset& preset : videoStreamConnectionPresets) {
      if (memcmp(&preset.settings, &live, sizeof live) != 0) continue;
      status = makeString(preset.name);
      icon = preset.iconImage;
      break;
    }
  }
  MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, &s->menu);
  static const char* const protocolNames[3] = {"N/A", "SV", "RTSP"};
  if (icon) drawAssetIcon(row, icon, s, renderer);
  else if (live.protocol >= 0 && live.protocol <= 2) drawIconCellText(row, protocolNames[live.protocol], renderer, &s->menu);
  if (row.tapped) navigation->push = SelectVideoStreamConnectionScreen;
}

static void videoStreamRow(UiState* ui, RendererInterface* renderer, Application* app, NavigationRequest* navigation,
                           DroneSetupScreenState* s) {
  String title = makeString("View video stream");
  i32 protocol = app->preferences.videoStream.protocol;
  // The status comes from the client that serves the selected protocol; an unknown protocol number
  // gives an empty text.
  String status = protocol == VideoStreamSv     ? app->svVideoStream.status
                  : protocol == VideoStreamRtsp ? app->rtspClient.status
                  : protocol == VideoStreamNone ? makeString("None selected")
                                                : emptyString();
  u32 slot = app->h264Decoder.textureSlot;
  // Slot 0 means there is no decoded picture, so the renderer is not asked for a shape.
  ImageShape shape = slot ? imageShapeOf(1, (i32)slot, renderer) : ImageShape{};
  // The row leads to the video screen only once there is a picture with a width. It then shows
  // that picture as its icon and adds the size, such as 1280x720, to the status. Until then it is
  // a plain label that cannot be tapped.
  if (slot && shape.width > 0) {
    String size;
    formatIntInt(&size, "     @x@", shape.width, shape.height);
    appendString(&status, size);
    MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, &s->menu);
    if (row.visible) {
      drawImageInRect(&row.layout.icon, &s->menu.interactionRect, MenuIconDepth, AnchorCentre, 1, (i32)slot,
                      &renderer->uiTextured2d, renderer);
    }
    if (row.tapped) navigation->push = VideoStreamScreen;
  } else {
    doLabelValueRow(&title, &status, 0, renderer, &s->menu);
  }
}

// A row that opens a web page; what the opener answers shows under the rows.
static void pageRow(const char* titleText, const String& status, const char* icon, const String& page, UiState* ui,
                    RendererInterface* renderer, DroneSetupScreenState* s) {
  String title = makeString(titleText);
  MenuRow row = doNavigationRow(&title, &status, icon != nullptr, ui, renderer, &s->menu);
  if (icon) drawIcon(row, icon, s, renderer);
  // Each tap replaces the previous answer. An empty answer clears it, and the message row at the
  // bottom goes away.
  if (row.tapped) s->linkStatus = openExternalLink(page);
}

static void fixedRow(const char* titleText, const char* statusText, const char* icon, RendererInterface* renderer,
                     DroneSetupScreenState* s) {
  String title = makeString(titleText);
  String status = makeString(statusText);
  MenuRow row = doLabelValueRow(&title, &status, icon != nullptr, renderer, &s->menu);
  if (icon) drawIcon(row, icon, s, renderer);
}

// Three independent checks, so more than one row can appear. With RTSP a camera is recognised by
// the ending of its URL, and its page is opened on the same host. With SV the video comes through
// another station, so the detected device kind decides and the row only says where to go.
static void cameraRows(const Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       DroneSetupScreenState* s) {
  const VideoStreamConnectionSettings& video = app->preferences.videoStream;
  u32 device = app->drone.deviceKind;
  static const char* const nextVisionPaths[3] = {"/live0", "/live1", "/video"};
  static const char* const gremsyPaths[4] = {"/vio", "/tiny", "/payload", "/payload_ir"};
  String host;
  if (video.protocol == VideoStreamRtsp && endsWithAnyOf(video.rtspUrl, nextVisionPaths, 3)) {
    // If the URL ends as expected but yields no plain host, there is no row: the branches after
    // this one belong to the outer test and are not tried.
    if (cameraPageAddress(video.rtspUrl, 8554, &host)) {
      String status, page;
      formatStrStr(&status, "http://@       Username: @", host, app->preferences.nextVisionUserName);
      String password;
      formatStr(&password, "     Password: @", app->preferences.nextVisionPassword);
      appendString(&status, password);
      formatStr(&page, "http://@", host);
      pageRow("NextVision camera config", status, "nextvision_logo.png", page, ui, renderer, s);
    }
  } else if (video.protocol == VideoStreamSv && device == DeviceNextVision) {
    fixedRow("NextVision camera config", "Access this on the tablet you're relaying from", "nextvision_logo.png",
             renderer, s);
  }

  bool gremsy = device == DeviceGremsyVio || device == DeviceGremsyLynx;
  if (video.protocol == VideoStreamRtsp && endsWithAnyOf(video.rtspUrl, gremsyPaths, 4)) {
    // Only the host is taken from the URL; the page's own port, 8000, is in the format below.
    if (cameraPageAddress(video.rtspUrl, 22, &host)) {
      String page;
      formatStr(&page, "http://@:8000", host);
      pageRow("Gremsy camera config", page, "gremsy_logo.png", page, ui, renderer, s);
    }
  } else if (video.protocol == VideoStreamRtsp && gremsy) {
    String page = makeString("http://192.168.144.240:8000");
    pageRow("Gremsy camera config", page, "gremsy_logo.png", page, ui, renderer, s);
  } else if (video.protocol == VideoStreamSv && gremsy) {
    fixedRow("Gremsy camera config", "Access this on the tablet you're relaying from", "gremsy_logo.png", renderer, s);
  }

  if (device == DeviceOtherCamera) {
    AddressRecord gateway = readWifiGateway(&platform->wifiGateway);
    static const u8 hotspot[4] = {192, 168, 10, 1};
    // The family is tested first because the four bytes are an IPv4 address only then. Any other
    // gateway gives the row that asks the user to join the hotspot.
    if (gateway.family == AddressFamilyIpv4 && memcmp(gateway.address, hotspot, 4) == 0) {
      String page, status;
      formatIntIntIntInt(&page, "http://@.@.@.@", 192, 168, 10, 1);
      formatStr(&status, "@   Move the tablet really close to the camera", page);
      pageRow("AirCommander setup", status, nullptr, page, ui, renderer, s);
    } else {
      fixedRow("AirCommander setup", "Please connect to the AirCommander ENTIRE's WiFi hotspot", nullptr, renderer, s);
    }
  }
}

// Tells whether a finding concerns one of the parameters named here, by comparing record pointers
// instead of names. A parameter missing from this list never puts the caution icon on the
// procedures row.
static bool isAutomatedProcedureRecord(const Px4ControlState* px4, const ParameterRecord* r) {
  static const char* const names[12] = {"COM_FAIL_ACT_T", "RTL_RETURN_ALT",  "MPC_XY_CRUISE",   "BAT_LOW_THR",
                                        "BAT_CRIT_THR",   "BAT_EMERGEN_THR", "COM_LOW_BAT_ACT", "NAV_RCL_ACT",
                                        "NAV_DLL_ACT",    "GF_MAX_VER_DIST", "GF_MAX_HOR_DIST", "GF_ACTION"};
  for (const char* name : names) {
    if (px4TrackedRecord((Px4ControlState*)px4, name) == r) return true;
  }
  return false;
}

// Names the lowest byte of the version number. These are exact matches, so a value in between,
// such as 65, gives an empty name.
static const char* releaseTypeName(u32 releaseType) {
  switch (releaseType) {
    case 0: return "Dev";
    case 64: return "Alpha";
    case 128: return "Beta";
    case 192: return "Release Candidate";
    case 255: return "Official";
    default: return "";
  }
}

// The flight controller's summary, at most 1,000 bytes.
static i64 flightControllerText(Application* app, i64 now, u8* buffer, i64 capacity) {
  ByteWriter w = makeByteWriter(buffer, capacity);
  const VehicleState& v = app->drone.vehicle;
  // The fields below are filled from the autopilot's version message, so nothing but "Unknown" is
  // written before it has arrived.
  if (!v.autopilotVersionReceived) {
    writeCString("Unknown", &w);
    return w.position;
  }
  String part;
  if (v.vendorId == VendorAuterion) part = makeString("Vendor: Auterion AG");
  else if (v.vendorId == VendorFreefly) part = makeString("Vendor: 3D Robotics Inc.");
  else if (v.vendorId == VendorSimulatedAutopilot) part = makeString("Vendor: Simulated Autopilot");
  else formatInt(&part, "Vendor: @", v.vendorId);
  writeString(part, &w);
  u32 sw = v.flightSoftwareVersion;
  // The version is packed one byte per part, highest first: 0x010E03FF reads as 1.14.3 with
  // release type 255, "Official".
  formatIntIntIntStr(&part, "\nPX4 Version: @.@.@ @", sw >> 24, (sw >> 16) & 0xFF, (sw >> 8) & 0xFF,
                     makeString(releaseTypeName(sw & 0xFF)));
  writeString(part, &w);
  if (v.vendorId == VendorAuterion) {
    // The bytes are stored lowest part first, so they are printed from index 2 down to 0.
    formatIntIntInt(&part, "\nAPX4 Firmware: @.@.@", v.flightCustomVersion[2], v.flightCustomVersion[1],
                    v.flightCustomVersion[0]);
    writeString(part, &w);
  }
  bool hasUid2 = false;
  // The longer identifier is used if at least one of its 18 bytes is set; an autopilot that leaves
  // it blank is shown by its 64-bit one.
  for (u8 b : v.uid2) hasUid2 = hasUid2 || b != 0;
  String digits = hasUid2 ? stringFromHexBytes(v.uid2, 18) : stringFromHex(v.uid, 16);
  formatStr(&part, "\nUUID: 0x@", toUpperAscii(digits));
  writeString(part, &w);
  if (v.autopilotKind == AutopilotPx4) {
    ParameterRecord* high = px4TrackedRecord(&app->drone.px4, "LND_FLIGHT_T_HI");
    ParameterRecord* low = px4TrackedRecord(&app->drone.px4, "LND_FLIGHT_T_LO");
    // Fresh figures each time the screen is shown: read again once a request ran out.
    for (ParameterRecord* r : {high, low}) {
      // The limit is 5 seconds in microseconds. Marking the record only asks for a read; the value
      // arrives later, and a younger request is left to finish.
      if (r->readRequestTime == 0 || now - r->readRequestTime > 5000000) r->readRequestTime = ParameterReadNotYetSent;
    }
    // The two parameters are halves of one 64-bit number, so the time is shown only when both have
    // been received.
    if (high->receiveTime != 0 && low->receiveTime != 0) {
      // Takes the low 32 bits of a value that may be negative, as the halves are signed: -1
      // becomes 0xFFFFFFFF. The range test comes before the cast because converting a double that
      // does not fit is undefined; NaN fails both comparisons and gives 0.
      auto low32 = [](f64 x) { return (u64)((x > -1e18 && x < 1e18 ? (i64)x : 0) & 0xFFFFFFFF); };
      // With a high half of 1 and a low half of -2 this is 4294967296 + 4294967294 = 8589934590
      // microseconds, shown as 2 hours 23 minutes 9 seconds.
      u64 micros = low32(high->currentValue) << 32 | low32(low->currentValue);
      u64 seconds = micros / 1000000;
      if (seconds != 0) {
        writeString(makeString("\nTotal flight time: "), &w);
        u64 h = seconds / 3600, m = seconds % 3600 / 60, r = seconds % 60;
        if (h) formatInt(&part, "@ hours ", (i64)h), writeString(part, &w);
        // Minutes are written even when 0 if there are hours, so 3605 seconds read "1 hours 0
        // minutes 5 seconds". Leading parts that are 0 are left out.
        if (h || m) formatInt(&part, "@ minutes ", (i64)m), writeString(part, &w);
        formatInt(&part, "@ seconds", (i64)r);
        writeString(part, &w);
      }
    }
  }
  return w.position;
}

// Draws the hub, one row after another between beginMenuScreen and endScrollMenu. The time is read
// once, so the parameter requests and the controller check below work with the same moment. Only
// the menu view and the last link answer are kept in the scratch state; the rest is read from the
// application anew each frame.
void DroneSetupScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                      NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                      u8* scratch) {
  ProfilingScope region(DroneSetupScreenRegion);
  DroneSetupScreenState* s = screenState<DroneSetupScreenState>(scratch);
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    s->menu.wrapDescriptions = 1;
  }
  i64 now = getMicrosecondsSinceStart();

  mavlinkConnectionRow(platform, ui, renderer, app, navigation, s);
  videoConnectionRow(platform, ui, renderer, app, navigation, s);
  videoStreamRow(ui, renderer, app, navigation, s);
  cameraRows(platform, ui, renderer, app, s);

  UnrecommendedParameters findings = validateSvParameters(&app->drone);
  // The count can be higher than the number of findings kept, so it is limited before it is used
  // to index parameterIndex. The unlimited count still decides about the caution at the advanced
  // configuration.
  i32 stored = findings.findingCount < UnrecommendedStoredFindings ? findings.findingCount : (i32)UnrecommendedStoredFindings;
  const VehicleState& v = app->drone.vehicle;
  // Uses the firmware type remembered in the preferences, not the vehicle state, and hides these
  // rows just for ArduPilot.
  if (app->preferences.mostRecentFlightControllerFirmwareType != AutopilotArduPilot) {
    bool flagged = false;
    for (i32 i = 0; i < stored && !flagged; ++i) {
      // A finding holds an index into the drone's parameter records. The loop ends at the first
      // match, as one is enough for the icon.
      flagged = isAutomatedProcedureRecord(&app->drone.px4, app->drone.parameters.records[findings.parameterIndex[i]]);
    }
    String title = makeString("Automated procedures");
    String status = makeString("Low battery procedures, lost link procedures, and flight limits");
    MenuRow row = doNavigationRow(&title, &status, flagged, ui, renderer, &s->menu);
    if (flagged) drawIcon(row, "caution.png", s, renderer);
    if (row.tapped) navigation->push = Px4AutomatedProceduresScreen;
    title = makeString("Compass calibration");
    status = makeString("If you're getting compass or magnetometer errors");
    row = doNavigationRow(&title, &status, 0, ui, renderer, &s->menu);
    if (row.tapped) navigation->push = Px4CompassCalibrationScreenEntry;
  }

  if (v.vendorId == VendorFreefly) {
    const u8* basic = app->drone.remoteIdBasicId;
    String value = makeString("Unknown");
    // The serial is read only when the first byte says 1; otherwise the row stays at "Unknown". It
    // starts at the third byte and takes up to 20 bytes, stopping early at a zero.
    if (basic[0] == 1) {
      formatStr(&value, "Manufacturer Serial: @", stringFromBytes(basic + 2, (i64)strnlen((const char*)basic + 2, 20)));
    }
    String title = makeString("Remote ID");
    doLabelValueRow(&title, &value, 0, renderer, &s->menu);
  }
  if (v.vendorId == VendorAuterion) {
    if (app->relayClient.keys.receive.cipher.roundCount != 0) {  // reached through another station's relay
      fixedRow("Skynode settings", "Access this from the controller", "skynode.png", renderer, s);
    } else {
      pageRow("Skynode settings", makeString("For checking Remote ID number"), "skynode.png",
              makeString("http://192.168.144.20"), ui, renderer, s);
    }
  }

  u8 info[1000];
  i64 length = flightControllerText(app, now, info, sizeof info);
  String title = makeString("Flight controller information");
  // The summary can be longer than a String holds, so it is cut to the capacity.
  String text = stringFromBytes(info, length < StringCapacity ? length : (i64)StringCapacity);
  doLabelValueRow(&title, &text, 0, renderer, &s->menu);

  // Compares the connected game pad's name with the PX4 state, so the result can change while the
  // screen is open.
  bool mismatch = isControllerInputTypeMismatched(&app->drone.px4, platform->input.gamePad.name, now);
  title = makeString("Advanced configuration");
  String status = makeString("For system managers");
  MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, &s->menu);
  if (findings.findingCount > 0 || mismatch) drawIcon(row, "caution.png", s, renderer);
  drawIcon(row, "gear.png", s, renderer);
  if (row.tapped) navigation->push = AdvancedConfigurationScreen;

  // Filled by a tap on a page row above; an empty answer shows no row.
  if (s->linkStatus.length > 0) {
    title = makeString("Could not open the page");
    doLabelValueRow(&title, &s->linkStatus, 0, renderer, &s->menu);
  }
  endScrollMenu(ui, renderer, &s->menu);
}

// Shows the current picture, centred in the window. The slot is read again each frame, so while it
// is 0 the screen shows just the clear colour.
void VideoStreamScreen(Platform*, UiState*, RendererInterface* renderer, Application* app, NavigationRequest*,
                       TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8*) {
  ProfilingScope region(VideoStreamScreenRegion);
  renderer->clearColor = VideoClearColor;
  u32 slot = app->h264Decoder.textureSlot;
  if (slot) {
    drawImageInRect(&renderer->windowRect, &renderer->windowRect, VideoDepth, AnchorCentre, 1, (i32)slot,
                    &renderer->uiTextured2d, renderer);
  }
}
