// The camera configuration dialog and the Gremsy Vio and Lynx panels: scroll
// menus with the photo interval, the camera's definition settings and, by
// camera, the WIRIS lens, the FPV mounting or the definition version notice.
#include "Screens/FlyScreen/FlyScreenCameraDialogs.h"

#include <cmath>

#include "Foundation/Formatter.h"
#include "App/Application.h"
#include "OsLayer/OsLayer.h"
#include "Screens/FlyScreen/CameraDefinitionPanel.h"
#include "Screens/FlyScreen/FlyScreenCameraRules.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

// Draws the camera dialogs as scroll menus over the left part of the free area.
// drawFlyScreenCameraDialogs reads the open panel, prepares the shared view and rectangle, and
// hands over to the general dialog or to one of two thin Gremsy wrappers around drawGremsyPanel.
// Each menu runs from beginScrollMenu to endScrollMenu, with rows that are drawn and answered in
// the same call. The dialogs share one entry string, one CameraPanelState and one scroll view, all
// kept in FlyScreenState. Finished entries go to the preferences, except the FPV mounting, which
// leaves as a relay request.
static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreenCameraDialogs";

namespace {

// The position in this list is the option number exchanged with fpvOrientationOption and
// fpvOrientationValue. Number 3, Custom, also brings up the angle row.
const char* const FpvOptionNames[4] = {"Belly", "Nose", "Gimbal", "Custom"};
// The WIRIS Pro's thermal lenses: horizontal field of view and focal length.
const i32 WirisLenses[4][2] = {{18, 35}, {32, 19}, {45, 13}, {69, 9}};
// Where the Vio's software releases are published.
const char GremsyReleasesAddress[] = "https://github.com/Gremsy/Vio-Software/releases";
// The version of the Lynx camera definition this program carries.
const u16 LynxCarriedDefinitionVersion = 3;

// The pattern needs one "@" where the number goes: 2.5 with "Interval @ s" gives "Interval 2.5 s".
String secondsText(f64 seconds, const char* pattern) {
  String text;
  formatStr(&text, pattern, stringFromDoubleTrimmed(seconds, 3));
  return text;
}

// The photo interval row; a finished entry is read into the setting.
void doPhotoIntervalRow(String* edit, const String* status, Preferences* preferences, UiState* ui,
                        RendererInterface* renderer, TextInputState* input, PanZoomView* view, const WidgetId* id) {
  String title = makeString("Photo Interval");
  String value = secondsText(preferences->photoIntervalS0ForSingle, "@ s");
  String note = makeString("Enter 0 for single photos.");
  // The entry string is lent by the caller and shared with other editable rows of the dialogs; the
  // id tells the rows apart.
  EditableRowResult row =
      doEditableRow(&title, status, edit, &value, &note, KeyboardNumeric, 0, ui, renderer, input, view, id);
  // Stores the number as typed. The lower limit differs by camera, so the callers raise the
  // setting right after this row.
  if (row.submitted) preferences->photoIntervalS0ForSingle = readTypedNumber(edit);
}

// doCameraDefinitionPanel receives just the panel, the definition and the time, so these pointers
// must be set before it is called. They are renewed on each draw, as they belong to the current
// caller.
void linkCameraPanel(CameraPanelState* panel, UiState* ui, RendererInterface* renderer, TextInputState* input,
                     PanZoomView* view) {
  panel->ui = ui;
  panel->renderer = renderer;
  panel->input = input;
  panel->view = view;
}

// The Gremsy panels differ only in their record and their older-interface row.
struct GremsyPanel {
  // The interface version the camera reports, and the one it is compared with.
  u16 reported, carried;
  const char* olderStatus;
  const char* olderAddress;  // null: a tap does nothing
};

// The body shared by both Gremsy cameras: interval row, definition settings, then at most one
// version notice. The wrappers supply the versions and the texts through g.
void drawGremsyPanel(const GremsyPanel* g, String* edit, CameraPanelState* panel, Platform* platform,
                     TextInputState* input, UiState* ui, RendererInterface* renderer, Preferences* preferences,
                     const Application* app, CameraDefinitionXml* definition, PanZoomView* view, DrawRect rect,
                     i64 now) {
  beginScrollMenu(&rect, platform, renderer, view);
  f64 interval = preferences->photoIntervalS0ForSingle;
  // Composed before the row handles input, so an interval entered in this call reaches the status
  // line on the next draw.
  String status = interval == 0 ? makeString("Single") : secondsText(interval, "Interval @ s");
  doPhotoIntervalRow(edit, &status, preferences, ui, renderer, input, view, idOf(WIDGET_ID(0)));
  // No interval under a second: these cameras take no faster sequence.
  preferences->photoIntervalS0ForSingle = raiseIntervalToFloor(preferences->photoIntervalS0ForSingle, 1);

  linkCameraPanel(panel, ui, renderer, input, view);
  doCameraDefinitionPanel(definition, panel, now);

  String title, text;
  // The cases break rather than return, because endScrollMenu below must close the menu on each
  // path. The notice depends on the two versions and on the latest release known to the update
  // check.
  switch (gremsyVersionNotice(g->reported, g->carried, &app->updateCheck.latestVersion)) {
    case GremsyNoticeNone:
      break;
    case GremsyNoticeOlder: {
      // The reported version goes in first and the carried one second: a camera at 2 against a
      // program at 3 reads "(v2) than what this app supports (v3)".
      formatIntInt(&title, "This camera has an older interface (v@) than what this app supports (v@)", g->reported,
                   g->carried);
      text = makeString(g->olderStatus);
      MenuRow row = doNavigationRow(&title, &text, 0, ui, renderer, view);
      // Without an address the row still appears and explains the mismatch, but a tap opens
      // nothing.
      if (row.tapped && g->olderAddress) osOpenWebLink(g->olderAddress);
      break;
    }
    case GremsyNoticeNewerUnknown:
      formatIntInt(&title, "This camera has a newer interface (v@) than what this app supports (v@)", g->reported,
                   g->carried);
      text = makeString("Check for a new version of VI Vedovi");
      // A plain label row with no tap result, since there is no known release to lead the user to.
      doLabelValueRow(&title, &text, 0, renderer, view);
      break;
    case GremsyNoticeNewerRelease: {
      formatIntInt(&title, "This camera has a newer interface (v@) than what this app supports (v@)", g->reported,
                   g->carried);
      text = makeString("The latest version of VI Vedovi may support this");
      MenuRow row = doNavigationRow(&title, &text, 0, ui, renderer, view);
      if (row.tapped) {
        String host = makerWebServerHost(preferences->makerWebServer), address;
        formatStr(&address, "https://@/downloads/svflight/latest/", host);
        // An empty host or an address cut off by the string's capacity would make a broken link,
        // so neither is opened.
        if (host.length > 0 && !address.truncated) osOpenWebLink(cString(address));
      }
      break;
    }
    case GremsyNoticeNewerCurrent:
      formatIntInt(&title, "This camera has a newer interface (v@) than what this app supports (v@)", g->reported,
                   g->carried);
      text = makeString("Please contact VI Vedovi support and ask for support for this camera version");
      doLabelValueRow(&title, &text, 0, renderer, view);
      break;
  }
  endScrollMenu(ui, renderer, view);
}

}  // namespace

// Returns an empty name for code 0 and for codes beyond the table, so callers can use the result
// without a null test.
const char* cameraModelName(u32 modelCode) {
  // The first name begins with a Greek alpha in UTF-8. Its literal is split because 7 is a hex
  // digit and would otherwise be read as part of the \xB1 escape.
  static const char* const names[7] = {"", "\xCE\xB1" "7R IV", "ILX-LR1", "WIRIS Pro", "Boson", "Sonix", "Arducam"};
  return modelCode < 7 ? names[modelCode] : "";
}

void drawCameraConfigDialog(String* edit, CameraPanelState* panel, Platform* platform, TextInputState* input,
                            UiState* ui, RendererInterface* renderer, Preferences* preferences,
                            RelayControlBlock* relay, const RecognisedCameras* cameras, u32* page,
                            const PayloadState* payload, PanZoomView* view, DrawRect rect, i64 now) {
  // Limits the count to the arrays' capacity; the loop and the page number below rely on n for
  // their bounds.
  u32 n = cameras->count < RecognisedCameraCapacity ? cameras->count : (u32)RecognisedCameraCapacity;
  // Page 0 is the list of cameras, and 1 to n are the cameras themselves. A single camera skips
  // the list. If two remain while page 3 is open, the page falls back to 2, and with none it falls
  // to 0.
  if (n == 1) *page = 1;
  else if (*page > n) *page = n;

  beginScrollMenu(&rect, platform, renderer, view);
  // The way back is offered when there is a choice to return to. A tap sets page 0 at once, so the
  // list is drawn later in this same call.
  if (n > 1 && *page != 0) {
    String title = makeString("Configure different camera"), status = makeString("Go back");
    if (doNavigationRow(&title, &status, 0, ui, renderer, view).tapped) *page = 0;
  }

  // The photo interval is left out in mode 2, the mode in which the controls column shows
  // recording.
  if (cameras->cameraMode != 2) {
    f64 i = preferences->photoIntervalS0ForSingle;
    String status;
    if (i == 0) {
      status = makeString("Single");
    } else if (i >= 1 || payload->rangefinderState.status == 0) {
      status = secondsText(i, "Interval @ s");
    } else {
      status = secondsText(i, "Turbo Interval @ s");
      // The advice looks at the first camera's definition, whichever page is open, and is skipped
      // when there is none.
      CameraDefinitionXml* first = n > 0 ? cameras->definitions[0] : nullptr;
      if (first) {
        // An empty result means the value is not known; no advice is given then, as it might be
        // needless.
        String focus = findCameraParameterDisplayValue(first, "Focus Mode", now);
        if (focus.length > 0 && !stringEqualsCString(focus, "Infinity")) {
          String before = status;
          // The earlier text is read from a copy because status is also the string being written.
          // Both pieces of advice may follow each other this way.
          formatStr(&status, "@     Please set Focus Mode to Infinity", before);
        }
        String storage = findCameraParameterDisplayValue(first, "Image Storage", now);
        if (storage.length > 0 && !stringEqualsCString(storage, "Camera")) {
          String before = status;
          formatStr(&status, "@     Please set Image Storage to Camera", before);
        }
      }
    }
    // The status above was made from the old interval; a new entry shows there on the next draw.
    doPhotoIntervalRow(edit, &status, preferences, ui, renderer, input, view, idOf(WIDGET_ID(0)));
    // Turbo photography reaches half a second, no shorter.
    preferences->photoIntervalS0ForSingle = raiseIntervalToFloor(preferences->photoIntervalS0ForSingle, 0.5);
  }

  // The list page. A tap stores the camera's index plus one, and its settings appear on the next
  // draw because this branch returns.
  if (*page == 0) {
    String status = makeString("Configure this camera");
    for (u32 k = 0; k < n; ++k) {
      String title = makeString(cameraModelName(cameras->modelCodes[k]));
      if (doNavigationRow(&title, &status, 0, ui, renderer, view).tapped) *page = k + 1;
    }
    // The early return needs its own closing call to match beginScrollMenu.
    endScrollMenu(ui, renderer, view);
    return;
  }

  // The page lies between 1 and n here, so k is a valid index into the camera arrays.
  u32 k = *page - 1;
  // A camera without a definition still gets the rows below that depend on its model alone.
  if (cameras->definitions[k]) {
    linkCameraPanel(panel, ui, renderer, input, view);
    doCameraDefinitionPanel(cameras->definitions[k], panel, now);
  }
  u32 model = cameras->modelCodes[k];
  if (model == 3) {
    f64 fov = preferences->wirisThermalHorizontalFieldOfViewDegrees;
    String title = makeString("Wiris Thermal Lens"), description = makeString("Select the lens installed in your camera");
    String value;
    // 0xB0 is the code of the degree sign, so a lens of 45 reads as 45 followed by that sign.
    formatStrChar(&value, "@@", stringFromDoubleTrimmed(fov, 6), 0xB0);
    String options[4];
    i32 marked = -1;
    for (i32 o = 0; o < 4; ++o) {
      String head;
      formatStrChar(&head, "@@", stringFromInteger(WirisLenses[o][0]), 0xB0);
      formatStrInt(&options[o], "@ horizontal field of view (@ mm focal length)", head, WirisLenses[o][1]);
      // Exact comparison works because choosing a lens stores the table's own whole number. A
      // setting that matches no lens leaves the mark at -1.
      if (fov == WirisLenses[o][0]) marked = o;
    }
    OptionRowResult row = doOptionSelectorRow(&title, &value, &description, marked, &panel->selected, options, 4, 0,
                                              ui, renderer, view, idOf(WIDGET_ID(0)));
    // The range is tested before the selection is used as an index. Just the field of view is
    // stored; the focal length serves the option text.
    if (row.changed && panel->selected >= 0 && panel->selected < 4) {
      preferences->wirisThermalHorizontalFieldOfViewDegrees = WirisLenses[panel->selected][0];
    }
  } else if (model == 5 || model == 6) {
    // The mounting goes to the relaying station as a request; the setting
    // follows from there.
    u32 marked = fpvOrientationOption(preferences->fpvCameraOrientation);
    String title = makeString("FPV camera orientation"), value = makeString("Unknown");
    String options[4];
    for (i32 o = 0; o < 4; ++o) options[o] = makeString(FpvOptionNames[o]);
    OptionRowResult row =
        doChoiceRow(&title, &value, (i32)marked, &panel->selected, options, 4, 0, ui, renderer, view,
                    idOf(WIDGET_ID(0)));
    if (row.changed && panel->selected >= 0 && panel->selected < 4) {
      // The value is set before its flag is raised, so a pending request carries the new number.
      // The former option is passed along with the new one.
      relay->value = fpvOrientationValue((u32)panel->selected, marked);
      relay->valuePending = 1;
      // Moves the mark ahead of the setting for the rest of this call, so choosing Custom brings
      // up the angle row immediately.
      marked = (u32)panel->selected;
    }
    if (marked == 3) {
      String angleTitle = makeString("FPV Camera Angle");
      String angle;
      // The same text serves as the row's status and as its value.
      formatStrChar(&angle, "@@ degrees above horizon", stringFromDoubleTrimmed(preferences->fpvCameraOrientation, 2),
                    0xB0);
      String description = makeString("Enter the number of degrees for the FPV camera");
      EditableRowResult entry = doEditableRow(&angleTitle, &angle, edit, &angle, &description, KeyboardNumeric, 0, ui,
                                              renderer, input, view, idOf(WIDGET_ID(0)));
      // A typed angle takes the same route as an option: it goes to the relay and leaves the
      // preference alone.
      if (entry.submitted) {
        relay->value = readTypedNumber(edit);
        relay->valuePending = 1;
      }
    }
  }
  endScrollMenu(ui, renderer, view);
}

void drawGremsyVioPanel(String* edit, CameraPanelState* panel, Platform* platform, TextInputState* input, UiState* ui,
                        RendererInterface* renderer, Preferences* preferences, const GremsyVioState* vio,
                        const Application* app, CameraDefinitionXml* definition, PanZoomView* view, DrawRect rect,
                        i64 now) {
  // Both versions come from the Vio's own record, and the notice of an older interface can open
  // the release page.
  GremsyPanel g = {vio->definitionVersion, vio->fileVersion, "Update your camera's firmware",
                   GremsyReleasesAddress};
  drawGremsyPanel(&g, edit, panel, platform, input, ui, renderer, preferences, app, definition, view, rect, now);
}

void drawGremsyLynxPanel(String* edit, CameraPanelState* panel, Platform* platform, TextInputState* input,
                         UiState* ui, RendererInterface* renderer, Preferences* preferences,
                         const GremsyLynxState* lynx, const Application* app, CameraDefinitionXml* definition,
                         PanZoomView* view, DrawRect rect, i64 now) {
  // The Lynx is compared with a constant instead, and its null address leaves the notice of an
  // older interface without a link.
  GremsyPanel g = {lynx->definitionVersion, LynxCarriedDefinitionVersion, "Update your camera's software", nullptr};
  drawGremsyPanel(&g, edit, panel, platform, input, ui, renderer, preferences, app, definition, view, rect, now);
}

void drawFlyScreenCameraDialogs(FlyScreenState* s, Application* app, Platform* platform, const DrawRect* area,
                                TextInputState* input, UiState* ui, RendererInterface* renderer, i64 now) {
  u32 panel = s->openPanel;
  // Any other open panel draws nothing here and leaves the view, the page and the entry as they
  // were.
  if (panel != FlyPanelCameraConfig && panel != FlyPanelGremsyVio && panel != FlyPanelGremsyLynx) return;
  // The view is made once and then kept, so the scroll position outlasts a single draw. The three
  // dialogs share it.
  if (!s->cameraDialogViewReady) {
    s->cameraDialogView = makePanZoomView(WIDGET_ID(0));
    s->cameraDialogViewReady = 1;
  }
  // The side panels' place: half the free area, at least twelve lines wide.
  f32 lineHeight = app->uiMetrics.lineHeight;
  f32 width = (area->right - area->left) / 2;
  // With a line height of 20 the minimum is 240: an area 400 wide gives 240 instead of 200, and
  // one only 200 wide is used in full.
  if (width < 12 * lineHeight) width = std::fmin(12 * lineHeight, area->right - area->left);
  DrawRect rect = {area->left, area->left + width, area->bottom, area->top};
  // The negated tests also turn away NaN edges.
  if (!(rect.right > rect.left) || !(rect.top > rect.bottom)) return;
  Drone* drone = &app->drone;
  Preferences* preferences = &app->preferences;
  if (panel == FlyPanelCameraConfig) {
    // Gathered afresh on each draw and passed by address, so it is valid for this call alone; the
    // chosen page is kept separately in the screen state.
    RecognisedCameras cameras = recognisedCamerasOfDrone(drone);
    drawCameraConfigDialog(&s->cameraDialogEntry, &s->cameraPanel, platform, input, ui, renderer, preferences,
                           &app->relayState.control, &cameras, &s->cameraDialogPage, &drone->payload,
                           &s->cameraDialogView, rect, now);
  } else if (panel == FlyPanelGremsyVio) {
    // Both Gremsy panels use the first camera definition of the drone.
    drawGremsyVioPanel(&s->cameraDialogEntry, &s->cameraPanel, platform, input, ui, renderer, preferences,
                       &drone->gremsyVio, app, &drone->cameraDefinitions[0], &s->cameraDialogView, rect, now);
  } else {
    drawGremsyLynxPanel(&s->cameraDialogEntry, &s->cameraPanel, platform, input, ui, renderer, preferences,
                        &drone->gremsyLynx, app, &drone->cameraDefinitions[0], &s->cameraDialogView, rect, now);
  }
}
