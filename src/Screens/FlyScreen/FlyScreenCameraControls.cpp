// The camera controls column at the window's right edge: feed, configuration,
// photo interval, capture buttons, recording time, counts and storage of the
// camera the drone carries. Every tap leaves a request in the Drone, the
// caller's openPanel word, a setting or the relay's control requests.
#include "Screens/FlyScreen/FlyScreenCameraControls.h"

#include <cmath>
#include <cstring>

#include "Cameras/MavlinkCamera.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Relay/Relay.h"
#include "Screens/FlyScreen/FlyScreenCameraRules.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/TextField.h"

// Draws a narrow column of buttons and labels for whichever camera the drone reports, and turns
// taps into requests. drawCameraControls first has columnOfDrone gather the drone's records into
// one CameraColumn, whose pointers lead back to the live request words. The device kind then picks
// a list of cell heights and a branch that fills those cells by fixed number. The helpers draw
// from the gathered values and write 1 through the pointers, so a tap changes a request and not
// the state shown in the same call. The backdrop and the column-wide pointer area follow after the
// widgets.
static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreenCameraControls";

namespace {

// A larger depth lies in front: the typed entry at 0.92 covers its own button at 0.9, and both lie
// over the backdrop at 0.8, although that is submitted after them.
constexpr f32 CameraButtonDepth = 0.9f;
constexpr f32 EntryDepth = 0.92f;
constexpr f32 CameraBackdropDepth = 0.8f;

// What the column reads of the drone's camera records and where its taps
// go; filled from the records the camera drivers keep.
struct CameraColumn {
  u32 kind;
  u32 recording, recordingTimeMs, photoActive;
  // Set for every kind, so the capture helpers write through them without a null test.
  u32 *startPhotos, *stopPhotos, *startVideo, *stopVideo;
  u32 thermalShown;
  // Null for the kinds that get no feed request in columnOfDrone; feedButton tests the pointer
  // before writing.
  u32 *showVisible, *showThermal;
  u32* nuc;  // null while the driver takes no such request
  u32 sdPresent;
  // Bytes, except for the NextVision, whose record already counts MiB. The divisor passed to
  // wholeUnitsOfBytes has to match the kind.
  f64 sdFreeBytes, ssdFreeBytes;
  f64 temperatureCelsius;  // NaN: not reported
  u32 photoCount;
  u32 workswellMode;
  f64 layoutMain;
  // AirCommander.
  u8 airStatus, airPercent;
  u16 airPhotoCount;
  // MAVLink camera.
  u32 modelCode;
  u16 cameraIds;
  u32 cameraMode;
  f32 zoom;
  u32 imageCount;
  // Either may be null. A missing stream leaves the feed button without parameter control, and a
  // missing imageDestination skips the read request.
  ParameterRecord *stream, *imageDestination;
  CameraStorage storage;
  u32 *toPhotoMode, *toVideoMode;
  u8 turboState;
  u32 turboCount;
  u32 *startTurbo, *stopTurbo;
  const CameraSlotTable* slots;
};

// Starts from all zeroes and fills in what the current kind has, so a field the kind lacks stays 0
// or null. Plain values are copied as they are now, while the pointers alias the Drone, which must
// outlive the result.
CameraColumn columnOfDrone(Drone* drone) {
  CameraColumn c = {};
  CameraSummary* summary = &drone->cameraSummary;
  c.kind = drone->deviceKind;
  c.recording = summary->recording;
  i64 ms = summary->recordingTimeMs;
  // Clamps the signed 64-bit time into 32 bits instead of letting it wrap: -5 becomes 0, and
  // 5000000000 becomes 4294967295.
  c.recordingTimeMs = ms < 0 ? 0u : ms > 0xFFFFFFFF ? 0xFFFFFFFFu : (u32)ms;
  c.photoActive = summary->intervalCapture;
  c.startPhotos = &summary->photoRequest;
  c.stopPhotos = &summary->stopIntervalRequest;
  c.startVideo = &summary->startRecordingRequest;
  c.stopVideo = &summary->stopRecordingRequest;
  // Zero would be shown as a real temperature, so the "not reported" value has to be set by hand
  // after the zero initialisation.
  c.temperatureCelsius = NAN;
  if (c.kind == DeviceKindGremsyVio) {
    GremsyVioState* vio = &drone->gremsyVio;
    c.thermalShown = vio->infraredActive;
    c.showVisible = &vio->visibleRequest;
    c.showThermal = &vio->infraredRequest;
    c.sdPresent = vio->microSdPresent;
    c.sdFreeBytes = vio->microSdFreeBytes;
  }
  if (c.kind == DeviceKindGremsyLynx) {
    GremsyLynxState* lynx = &drone->gremsyLynx;
    c.thermalShown = lynx->infraredActive;
    c.showVisible = &lynx->visibleRequest;
    c.showThermal = &lynx->infraredRequest;
    c.sdFreeBytes = lynx->storageFreeBytes;
  }
  // These two are read for every kind, but only the DeviceKindMavlinkCamera branch uses them, to
  // work out which feed is shown.
  MavlinkCameraStatus* workswell = &drone->mavlinkCamera;
  c.workswellMode = workswell->mode;
  c.layoutMain = workswell->layoutMain.currentValue;
  if (c.kind == DeviceKindMavlinkCamera) {
    c.showVisible = &workswell->visibleRequest;
    c.showThermal = &workswell->irRequest;
    c.sdPresent = workswell->microSdPresent;
    c.sdFreeBytes = workswell->microSdFreeBytes;
    c.ssdFreeBytes = workswell->hardDiskFreeBytes;
  }
  if (c.kind == DeviceKindNextVision) {
    NextVisionState* nv = &drone->nextVision;
    c.thermalShown = nv->irActive;
    c.showVisible = &nv->visibleRequest;
    c.showThermal = &nv->irRequest;
    c.nuc = &nv->nucRequest;
    c.sdPresent = nv->storagePresent;
    c.sdFreeBytes = nv->storageValue2;  // MiB
    c.temperatureCelsius = nv->statusValue;
  }
  // The AirCommander's status packet: its logging session status, geotagging
  // progress and the photos it detected.
  const CameraComponentFields* air = &drone->cameraComponent;
  c.airStatus = air->data16Bytes[0];
  c.airPercent = air->data16Bytes[1];
  c.airPhotoCount = air->photoCounter;
  // The default count, replaced below for the two Gremsy cameras, which keep counts of their own.
  c.photoCount = drone->cameraComponent.photoCounter;
  if (c.kind == DeviceKindGremsyVio) c.photoCount = drone->gremsyVio.imageCount;
  if (c.kind == DeviceKindGremsyLynx) c.photoCount = drone->gremsyLynx.imageCount;
  GimbalCameraSet* set = &drone->mavlinkGimbal;
  c.modelCode = isMainMavlinkCamera((i32)set->mainCameraKind) ? set->mainCameraKind : 0;
  // Bounded by the array's capacity as well as by the reported count, so a count that is too large
  // cannot run past the entries. If several entries have the same kind, the last one's ids are
  // kept.
  for (i32 i = 0; i < set->cameraCount && i < GimbalCameraCapacity; ++i) {
    if (set->entries[i].kind == (i32)c.modelCode) c.cameraIds = set->entries[i].senderIds;
  }
  c.cameraMode = set->cameraMode;
  c.zoom = set->zoomLevel;
  c.imageCount = set->imageCount;
  c.storage = CameraStorage{set->sdPresent, set->sdFreeBytes, set->usbPresent, set->usbFreeBytes};
  c.stream = gimbalCameraStream(set, drone->cameraDefinitions);
  c.imageDestination = gimbalCameraImageDestination(set, drone->cameraDefinitions);
  c.toPhotoMode = &set->toPhotoModeRequest;
  c.toVideoMode = &set->toVideoModeRequest;
  RangefinderState* turbo = &drone->payload.rangefinderState;
  c.turboState = turbo->status;
  // A negative count becomes 0; a bare cast would turn -1 into 4294967295 photos.
  c.turboCount = turbo->photoCount > 0 ? (u32)turbo->photoCount : 0;
  c.startTurbo = &turbo->startPhotoRequested;
  c.stopTurbo = &turbo->stopPhotoRequested;
  c.slots = &drone->cameraSlots;
  return c;
}

// What the drawing helpers share. It points at locals of drawCameraControls, so it must not be
// kept beyond that call.
struct ColumnContext {
  const LayoutCells* cells;
  const ButtonStyle* style;
  const TextStyle* label;
  UiState* ui;
  RendererInterface* renderer;
  u32 photoBlocked, videoBlocked;
};

// The id comes from the caller because many buttons share this one function, and each needs an
// identity of its own.
bool button(const ColumnContext* x, u32 cell, const char* text, const WidgetId& id) {
  // Labels wider than the narrow column run over the map beside it.
  return doButton(makeString(text), &x->cells->cells[cell], &x->renderer->windowRect, CameraButtonDepth, x->style,
                  x->renderer, x->ui, &id)
             .clicked != 0;
}

// A color of 0 means "keep the label style's color", so 0 cannot be asked for as a color. The
// style is copied first, which leaves the shared one untouched.
void label(const ColumnContext* x, u32 cell, const String& text, Anchor anchor, u32 color = 0) {
  const DrawRect& r = x->cells->cells[cell];
  TextStyle style = *x->label;
  if (color) style.color = color;
  // Up to two lines within the column's width, whatever the cell's height:
  // a long label wraps, then shrinks, and ends with "…" only past that.
  f32 lines = 2.4f * style.size, inset = 0.08f * (r.right - r.left);
  // A bottom-anchored label sits on the cell's lower edge, next to the button below it; others are
  // centred. With a cell from 100 to 180 and size 20, two lines take 48, so a centred box runs
  // from 116 to 164.
  f32 bottom = anchor == AnchorBottomCentre ? r.bottom : (r.bottom + r.top - lines) / 2;
  DrawRect box = {r.left + inset, r.right - inset, bottom, bottom + lines};
  // The box was measured with the unshrunk size above. Replacing the size before that would also
  // shrink the room the text is fitted into.
  style.size = fittedLabelSize(text, &box, &style, x->renderer->fontMetrics);
  TextLayoutResult layout;
  drawTextInRect(&layout, text, anchor, &box, &x->renderer->windowRect, CameraButtonDepth, &style, 0, 0, DrawPoint{0, 0},
                 x->renderer);
}

// The elapsed time takes the place of the word "Video" while the camera reports a recording.
String recordingLabel(const CameraColumn* c) {
  return c->recording ? recordingTimeText(c->recordingTimeMs) : makeString("Video");
}

// The photo capture button of cell `cell`, and the video one of `videoCell`.
void captureButtons(const ColumnContext* x, CameraColumn* c, u32 cell, u32 videoCell) {
  // The reported state decides both the look and the meaning of a tap: active sends the stop
  // request, idle the start request. The state itself is not touched here, so the button turns
  // over when the camera summary does.
  WidgetId photo = WIDGET_ID(0);
  if (drawToggleSwitch(x->cells->cells[cell], c->photoActive, x->photoBlocked, x->ui, x->renderer, &photo)) {
    *(c->photoActive ? c->stopPhotos : c->startPhotos) = 1;
  }
  WidgetId video = WIDGET_ID(0);
  if (drawToggleSwitch(x->cells->cells[videoCell], c->recording, x->videoBlocked, x->ui, x->renderer, &video)) {
    *(c->recording ? c->stopVideo : c->startVideo) = 1;
  }
}

// The button names the feed a tap would bring, not the one on screen: while thermal is shown it
// carries the visible feed's name and fills showVisible.
void feedButton(const ColumnContext* x, CameraColumn* c, const char* visible) {
  bool thermal = c->thermalShown != 0;
  if (button(x, 1, thermal ? visible : "IR", WIDGET_ID(0))) {
    u32* request = thermal ? c->showVisible : c->showThermal;
    if (request) *request = 1;
  }
}

// The typed interval of the NextVision and Workswell cameras.
void intervalEntry(const ColumnContext* x, Preferences* preferences, TextInputState* input,
                   String* entry, bool workswell) {
  // Cell 5 serves as button, text field and label in turn. Which of them appears depends on
  // whether this widget's id holds the keyboard focus.
  const DrawRect& cell = x->cells->cells[5];
  WidgetId id = WIDGET_ID(0);
  bool focused = isSameWidgetId(&input->focus, &id);
  String none = emptyString();
  // An empty button covers the whole cell. A tap while editing drops the focus and stores nothing;
  // a tap otherwise takes the focus and clears the old entry.
  if (doButtonById(&none, &cell, CameraButtonDepth, x->style, x->renderer, x->ui, &id).clicked) {
    if (focused) {
      input->focus = WidgetId{};
    } else {
      focusTextField(input, &id, KeyboardNumeric);
      *entry = emptyString();
    }
    // Tested again because the tap may just have given or taken the focus, so the field appears or
    // disappears in this same call.
    focused = isSameWidgetId(&input->focus, &id);
  }
  if (focused) {
    String hint = emptyString();
    TextFieldResult f = doTextFieldByValue(entry, &hint, AnchorCentre, KeyboardNumeric, 1, &cell, &cell, EntryDepth,
                                           x->label, CameraEntryHintColor, x->renderer, x->ui, input, &id);
    // The setting changes on submission alone. The typed number passes through the rule of the
    // camera at hand, since the two kinds accept intervals differently.
    if (f.submitted) {
      f64 typed = readTypedNumber(entry);
      preferences->photoIntervalS0ForSingle =
          workswell ? workswellTypedInterval(typed) : nextVisionTypedInterval(typed);
    }
    // Skips the text below, which would otherwise be drawn over the field at the same depth.
    return;
  }
  f64 interval = preferences->photoIntervalS0ForSingle;
  String text;
  // Zero is the setting's mark for single photos. An interval of 2.5 instead gives "Interval" with
  // "2.5 s" on the line beneath.
  if (interval == 0) text = makeString("Single Photo");
  else formatStr(&text, "Interval\n@ s", stringFromDoubleTrimmed(interval, 3));
  TextLayoutResult layout;
  drawAlignedText(&layout, text, AnchorCentre, rectCenter(cell), EntryDepth, &x->renderer->windowRect, x->label,
                  x->renderer);
}

// The one-line form used above a capture button; the caller chooses how many decimals fit its
// column.
String photoLabel(f64 interval, u32 decimals) {
  if (interval == 0) return makeString("Photo");
  String text;
  formatStr(&text, "Intv. @ s", stringFromDoubleTrimmed(interval, decimals));
  return text;
}

// Turns the status byte into the label above the interval button. Status 2 shows the photo count
// and 3 the tagging percentage, while an unlisted value is shown as its bare number.
String airCommanderText(const CameraColumn* c) {
  String text;
  switch (c->airStatus) {
    case 0: return makeString("Interval");
    case 1: return makeString("Starting");
    case 2: formatInt(&text, "@ photos", c->airPhotoCount); return text;
    case 3: formatInt(&text, "@% tagged", c->airPercent); return text;
    default: formatInt(&text, "Status @", c->airStatus); return text;
  }
}

// Stores the address before raising the flag, so whoever finds textPending set also finds the text
// that belongs to it.
void requestSwitch(RelayControlBlock* relay, const CameraSwitchTarget* t) {
  relay->text = stringFromBytes(t->address, t->length);
  relay->textPending = 1;
}

// Fills cells 1 to 15 for a camera on the MAVLink gimbal. The model code selects the feed logic
// and whether photo and video share one button; the open panel, the settings and the relay are
// written directly.
void mavlinkColumn(const ColumnContext* x, CameraColumn* c, u32* openPanel, Preferences* preferences,
                   const String* svAddress, RelayControlBlock* relay, i64 now) {
  // The current stream by the protocol setting.
  const String* current = preferences->videoStream.protocol == 2   ? &preferences->videoStream.rtspUrl
                          : preferences->videoStream.protocol == 1 ? svAddress
                                                                  : nullptr;
  // Compares the address now playing with the known camera slots. Any protocol other than 1 or 2
  // has no address to compare, which is passed as null with length 0.
  CameraSwitchTarget t = chooseCameraSwitchTarget(c->slots, c->cameraIds, c->modelCode,
                                                  current ? current->text : nullptr, current ? current->length : 0);
  ParameterRecord* p = c->stream;
  if (c->modelCode == 3) {
    // With no other feed to switch to, the button just flips the stream parameter between 0
    // (visible) and 1 (IR), and it stays hidden until a value has been received.
    if (!t.found) {
      if (p && p->receiveTime != 0) {
        bool visible = p->currentValue == 0;
        if (button(x, 1, visible ? "IR" : "Vis", WIDGET_ID(0))) setWantedParameterValue(p, visible ? 1 : 0, now);
      }
    } else if (!t.currentOnCamera && !t.targetOnCamera) {
      if (button(x, 1, "Switch Feed", WIDGET_ID(0))) requestSwitch(relay, &t);
    } else if (!t.currentOnCamera) {
      // Two steps in one tap: the camera is told to send its visible stream, and the player is
      // asked to move to the camera. If the target lies elsewhere, repeated taps then go from Vis
      // to IR, to FPV and back to Vis.
      if (button(x, 1, "Vis", WIDGET_ID(0))) {
        if (p) setWantedParameterValue(p, 0, now);
        requestSwitch(relay, &t);
      }
    } else if (p && p->currentValue == 0) {
      if (button(x, 1, "IR", WIDGET_ID(0))) setWantedParameterValue(p, 1, now);
    } else {
      // Without a stream parameter the camera's own feed is left as it is.
      if (button(x, 1, "FPV", WIDGET_ID(0))) requestSwitch(relay, &t);
    }
  } else if (t.found) {
    if (button(x, 1, "Switch\nFeed", WIDGET_ID(0))) requestSwitch(relay, &t);
  }

  // Acts as a toggle: the configuration panel goes back to the plain column, and any other value
  // goes to the configuration.
  if (button(x, 3, "Config", WIDGET_ID(0))) {
    *openPanel = *openPanel == FlyPanelCameraConfig ? (u32)FlyPanelCameraColumn : (u32)FlyPanelCameraConfig;
  }

  f64 interval = preferences->photoIntervalS0ForSingle;
  if (c->modelCode == 1 || c->modelCode == 2) {
    // These models have one capture button for both uses, so a block on either photos or video
    // blocks it.
    u32 blocked = x->photoBlocked || x->videoBlocked;
    if (c->cameraMode == 2) {
      // Changing the mode also asks for the running capture to stop. The stop request is sent
      // whether or not a recording is reported.
      if (button(x, 6, "Photo Mode", WIDGET_ID(0))) {
        *c->toPhotoMode = 1;
        *c->stopVideo = 1;
      }
      label(x, 8, recordingLabel(c), AnchorBottomCentre);
      WidgetId video = WIDGET_ID(0);
      if (drawToggleSwitch(x->cells->cells[9], c->recording, blocked, x->ui, x->renderer, &video)) {
        *(c->recording ? c->stopVideo : c->startVideo) = 1;
      }
    } else {
      // The mode is tested first, so the button is not even drawn when the reported mode is
      // neither 1 nor 2; the photo controls still appear.
      if (c->cameraMode == 1 && button(x, 6, "Video Mode", WIDGET_ID(0))) {
        *c->toVideoMode = 1;
        *c->stopPhotos = 1;
      }
      label(x, 8, photoLabel(interval, 3), AnchorBottomCentre);
      // State 2 is treated as turbo running, and state 1 below as ready to start.
      bool turbo = c->turboState == 2;
      WidgetId photo = WIDGET_ID(0);
      // A tap first stops whatever runs, both sequences if need be. When idle, an interval of 0.5
      // with turbo state 1 starts turbo, while 0.5 in state 0, an interval of 2, or 0 for a single
      // photo uses the ordinary photo request.
      if (drawToggleSwitch(x->cells->cells[9], c->photoActive || turbo, blocked, x->ui, x->renderer, &photo)) {
        if (c->photoActive) {
          *c->stopPhotos = 1;
          if (turbo) *c->stopTurbo = 1;
        } else if (turbo) {
          *c->stopTurbo = 1;
        } else if (interval != 0 && c->turboState == 1 && interval < 1) {
          *c->startTurbo = 1;
        } else {
          *c->startPhotos = 1;
        }
      }
    }
  } else {
    // Other models get separate photo and video buttons, each with its own block.
    label(x, 5, photoLabel(interval, 3), AnchorBottomCentre);
    label(x, 8, recordingLabel(c), AnchorBottomCentre);
    captureButtons(x, c, 6, 9);
  }
  String count;
  // Widened to 64 bits before adding, so two large 32-bit counts cannot wrap. 120 camera images
  // and 30 turbo photos show as "150 photos".
  formatInt(&count, "@ photos", (i64)c->imageCount + c->turboCount);
  label(x, 11, count, AnchorCentre);
  // Asked for on each draw of this column; the storage line below works with the value held so
  // far.
  if (c->imageDestination) requestParameterRead(c->imageDestination, now);
  label(x, 13, cameraStorageLine(&c->storage, c->imageDestination), AnchorCentre);
  if (c->modelCode != 0) label(x, 15, zoomLevelText(c->zoom), AnchorCentre);
}

}  // namespace

// Sizes come from the cell's height. At a height of 60, u is 20 and the disc 40 across; k is 8 and
// the inner mark 16 across.
u32 drawToggleSwitch(DrawRect cell, u32 on, u32 blocked, UiState* ui, RendererInterface* renderer,
                     const WidgetId* id) {
  DrawPoint c = rectCenter(cell);
  f32 u = (cell.top - cell.bottom) / 3;
  // Written as a negation so that a NaN height is turned away along with an empty or inverted
  // cell.
  if (!(u > 0)) return 0;
  DrawRect disc = {c.x - u, c.x + u, c.y - u, c.y + u};
  // Just the disc's bounding square takes the pointer, not the whole cell. A blocked button still
  // interacts, and its tap is dropped at the return.
  PointerInteraction in = interactRect(&disc, 0, ui, id);
  bool dim = blocked || in.down;
  u32 markFill = dim ? ToggleMarkDimColor : ToggleMarkColor, light = dim ? ToggleLightDimColor : ToggleLightColor;
  f32 k = u / 2.5f;
  DrawRect mark = {c.x - k, c.x + k, c.y - k, c.y + k};
  // The corner radius tells the state: k makes the mark round while off, and 0 makes it square
  // while on.
  drawColoredRect(mark, CameraButtonDepth, cell, 1, on ? 0 : k, markFill, light, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  // Shares its depth with the column's backdrop, which is submitted later, so a change to either
  // depth or order concerns both.
  drawColoredRect(disc, CameraBackdropDepth, cell, 0, u, light, NoOutlineColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  return in.tapped && !blocked ? 1u : 0u;
}

f32 drawCameraControls(f32 margin, f32 rowHeight, f32 doubleRowHeight, const TextStyle* labelStyle, u32* openPanel,
                       Preferences* preferences, Drone* drone, u32 photoBlocked, u32 videoBlocked,
                       const String* svStreamAddress, UiState* ui, TextInputState* input, String* entryText,
                       RendererInterface* renderer, RelayControlBlock* relay, f32 top, f32 bottomOffset, i64 now) {
  // Taken before any button can change openPanel, so a tap that closes the column still lets this
  // call finish drawing it.
  bool open = *openPanel >= FlyPanelCameraColumn && *openPanel <= FlyPanelCameraLast;
  if (!open && !preferences->alwaysShowCameraControlSidebar) return 0;
  CameraColumn c = columnOfDrone(drone);
  bool known = c.kind >= 1 && c.kind <= 6;
  // The "always show" setting alone does not bring up a column for an unknown device; the user
  // must have opened it.
  if (!known && !open) return 0;
  const DrawRect& window = renderer->windowRect;
  f32 rightInset = window.right - renderer->safeRect.right;
  f32 D = doubleRowHeight, R = rowHeight, G = -1;
  DrawRect panel = {0, window.right - rightInset, window.bottom + bottomOffset, top};
  // The right edge is that of the safe rectangle, and the width follows from the double row: with
  // D at 50 it is 65 for the AirCommander and 60 for the others.
  panel.left = panel.right - (c.kind == DeviceKindCameraComponent ? 1.3f : 1.2f) * D;
  // Stops before the layout when there is no height or no valid D, NaN included.
  if (!(panel.top > panel.bottom) || !(D > 0)) return 0;
  if (!known) {
    // Opened before any camera spoke: the column says so instead of
    // opening on nothing.
    DrawRect box = {panel.left + margin, panel.right - margin, panel.top - 3 * D, panel.top - margin};
    TextLayoutResult layout;
    drawTextInRect(&layout, makeString("No camera heard from yet"), AnchorTopCentre, &box, &panel, CameraButtonDepth, labelStyle, 0, 0,
                   DrawPoint{0, 0}, renderer);
    drawColoredRect(panel, CameraBackdropDepth, panel, 0, 0, BackdropColor, BackdropColor, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
    WidgetId id = WIDGET_ID(0);
    interactRect(&panel, 1, ui, &id);
    return panel.right - panel.left;
  }

  // D and R fixed heights, G a gap sharing what is left.
  const f32 nextVisionCells[15] = {G, D, G, D, G, D, D, G, R, D, G, D, G, D, G};
  // The drawing code below addresses cells by number, so an entry added or removed here shifts
  // each later button and label. Cells 8 and 9 hold a caption and its button in these three lists,
  // while the AirCommander's has an order of its own.
  const f32 gremsyCells[15] = {G, D, G, D, G, R, D, G, R, D, G, D, G, D, G};
  const f32 mavlinkCells[17] = {G, D, G, D, G, R, D, G, R, D, G, D, G, D, G, R, G};
  const f32 airCells[12] = {G, D, G, R, D, G, R, D, G, D, D, G};
  i32 count;
  const f32* sizes;
  switch (c.kind) {
    case DeviceKindMavlinkGimbal: sizes = mavlinkCells, count = 17; break;
    case DeviceKindGremsyVio:
    case DeviceKindGremsyLynx: sizes = gremsyCells, count = 15; break;
    case DeviceKindCameraComponent: sizes = airCells, count = 12; break;
    default: sizes = nextVisionCells, count = 15; break;
  }
  // Example for the NextVision list with D = 50 and R = 25: seven D and one R take 375, and a
  // panel 515 high leaves 140, or 20 for each of the seven gaps.
  LayoutCells cells = splitLayout(0, sizes, count, 0, &panel);
  ButtonStyle style = makeButtonStyle(labelStyle, margin, margin / 2, ButtonFillColor, ButtonPressedColor, 0.1f * D);
  ColumnContext x = {&cells, &style, labelStyle, ui, renderer, photoBlocked, videoBlocked};

  switch (c.kind) {
    case DeviceKindNextVision: {
      feedButton(&x, &c, "Vis");
      // The null test comes after the button so that the button is drawn in either case.
      if (button(&x, 3, "NUC", WIDGET_ID(0)) && c.nuc) *c.nuc = 1;
      intervalEntry(&x, preferences, input, entryText, false);
      captureButtons(&x, &c, 6, 9);
      label(&x, 8, makeString("Video"), AnchorBottomCentre);
      String sd;
      if (!c.sdPresent) sd = makeString("No SD");
      else formatInt(&sd, "@ MiB", wholeUnitsOfBytes(c.sdFreeBytes, 1));
      label(&x, 11, sd, AnchorCentre);
      if (std::isfinite(c.temperatureCelsius)) {
        // Compared in Celsius, before conversion to the user's units. 56 gets the warning color,
        // 54 and exactly 55 the caution color, and 53 keeps the label's own.
        u32 color = c.temperatureCelsius > 55 ? WarningColor : c.temperatureCelsius > 53 ? CautionColor : 0;
        label(&x, 13, formatTemperature(c.temperatureCelsius, preferences->units), AnchorCentre, color);
      }
      break;
    }
    case DeviceKindMavlinkCamera: {
      // "Vis" while the camera reports mode 0 with a main layout other than 3
      // (a NaN layout counts as other; nothing is converted to an integer).
      c.thermalShown = c.workswellMode == 0 && !(std::trunc(c.layoutMain) == 3) ? 1 : 0;
      feedButton(&x, &c, "Vis");
      // Unlike the other Config buttons, this one does not toggle: a second tap sets the same
      // panel again.
      if (button(&x, 3, "Config", WIDGET_ID(0))) *openPanel = FlyPanelCameraMenuCross;
      intervalEntry(&x, preferences, input, entryText, true);
      captureButtons(&x, &c, 6, 9);
      label(&x, 8, recordingLabel(&c), AnchorBottomCentre);
      String sd, ssd;
      if (!c.sdPresent) sd = makeString("No SD");
      else formatInt(&sd, "@ MB SD", wholeUnitsOfBytes(c.sdFreeBytes, 1000000));
      label(&x, 11, sd, AnchorCentre);
      // The SSD comes without a presence flag, so its line is shown whatever the number is.
      formatInt(&ssd, "@ MB SSD", wholeUnitsOfBytes(c.ssdFreeBytes, 1000000));
      label(&x, 13, ssd, AnchorCentre);
      break;
    }
    case DeviceKindGremsyVio:
    case DeviceKindGremsyLynx: {
      bool vio = c.kind == DeviceKindGremsyVio;
      feedButton(&x, &c, "Visible");
      u32 own = vio ? (u32)FlyPanelGremsyVio : (u32)FlyPanelGremsyLynx;
      if (button(&x, 3, "Config", WIDGET_ID(0))) *openPanel = *openPanel == own ? (u32)FlyPanelCameraColumn : own;
      label(&x, 5, photoLabel(preferences->photoIntervalS0ForSingle, 2), AnchorBottomCentre);
      captureButtons(&x, &c, 6, 9);
      label(&x, 8, recordingLabel(&c), AnchorBottomCentre);
      String photos, sd;
      formatInt(&photos, "@ photos", c.photoCount);
      label(&x, 11, photos, AnchorCentre);
      // The Lynx fills no presence field, which therefore stays 0. Testing it for that camera
      // would always say "No SD".
      if (vio && !c.sdPresent) sd = makeString("No SD");
      else formatInt(&sd, vio ? "@ MiB SD" : "@ MiB", wholeUnitsOfBytes(c.sdFreeBytes, 1048576));
      label(&x, 13, sd, AnchorCentre);
      break;
    }
    case DeviceKindMavlinkGimbal:
      mavlinkColumn(&x, &c, openPanel, preferences, svStreamAddress, relay, now);
      break;
    default: {  // the AirCommander
      if (button(&x, 1, "Buttons", WIDGET_ID(0))) {
        *openPanel = *openPanel == FlyPanelExposureKeypad ? (u32)FlyPanelCameraColumn : (u32)FlyPanelExposureKeypad;
      }
      label(&x, 3, makeString("Video"), AnchorBottomCentre);
      WidgetId video = WIDGET_ID(0), single = WIDGET_ID(0), interval = WIDGET_ID(0);
      // Drawn as off at all times because no recording state is read for this device; each tap
      // sends the same key code.
      if (drawToggleSwitch(cells.cells[4], 0, videoBlocked, ui, renderer, &video)) drone->cameraKeyCode = 0x0CA1006Au;
      label(&x, 6, makeString("Single"), AnchorBottomCentre);
      if (drawToggleSwitch(cells.cells[7], 0, photoBlocked, ui, renderer, &single)) drone->cameraKeyCode = 0x0CB50001u;
      label(&x, 9, airCommanderText(&c), AnchorBottomCentre);
      // Any status but 0 counts as a session in progress, so the button is lit and a tap sends the
      // other code.
      if (drawToggleSwitch(cells.cells[10], c.airStatus != 0, photoBlocked, ui, renderer, &interval)) {
        drone->cameraKeyCode = c.airStatus == 0 ? 0x0CA10084u : 0x0CA10085u;
      }
      break;
    }
  }
  drawColoredRect(panel, CameraBackdropDepth, panel, 0, 0, BackdropColor, BackdropColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  WidgetId id = WIDGET_ID(0);
  // The result is dropped: the call is made for its effect on the pointer state, over the whole
  // column and after the buttons have had their turn.
  interactRect(&panel, 1, ui, &id);
  return panel.right - panel.left;
}
