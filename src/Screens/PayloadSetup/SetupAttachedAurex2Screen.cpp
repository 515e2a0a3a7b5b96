// The Aurex 2 control panel, on the Aurex the drone carries and on one
// reached directly over Bluetooth. The panel only raises the Aurex state's
// counters and writes settings; the Aurex driver sends them in its periodic
// command. The Bluetooth screen runs its own dispatcher and driver hub on a
// payload state of its own and carries the packets bare on the link.
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/MavlinkFraming.h"
#include "Foundation/DateTime.h"
#include "Foundation/DecimalText.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Network/SocketService.h"
#include "App/Application.h"
#include "OsLayer/PageAllocation.h"
#include "Screens/PayloadSetup/PayloadSetupScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"
#include "SourceCommon/UserInterface/TextField.h"

static const char widgetSourceFile[] = "Screens/PayloadSetup/SetupAttachedAurex2Screen";
static const char* const AurexScreenRegion = "Setup Attached Aurex 2 Screen";
static const char* const BluetoothScreenRegion = "Setup Bluetooth Device Screen";

enum : u32 {
  BluetoothSystemId = 183,
  BluetoothComponentId = 0,
  EncapsulatedDataId = 131,
  BareChunkLength = 255,
  // A peer that never stops sending must not hold the frame: later bytes
  // wait in the socket for the next frame.
  BluetoothReadsPerFrame = 256,
};

TextStyle payloadSetupTextStyle(f32 lineHeight) {
  return TextStyle{TextColor, NoOutlineColor, TextSelectionColor, lineHeight, 0, 0};
}

f32 fittedLabelSize(const char* const* labels, i32 count, const DrawRect* cell, f32 inset, f32 lineHeight,
                    const u8* fontMetrics) {
  DrawRect box = insetRectHorizontally(cell, inset);
  TextStyle style = makeTextStyle(TextColor, lineHeight);
  for (i32 i = 0; i < count; ++i) {
    String text = makeString(labels[i]);
    ByteWriter w = makeByteWriter(text.text, text.length);
    // The writer is laid over text that already exists, so its position is moved to the end to
    // make that text count as written.
    w.position = text.length;
    // Each label starts from the size the one before it settled on, so the final size suits them
    // all. With no labels the result is lineHeight.
    style.size = largestWrappedTextSize(&w, &box, &style, fontMetrics);
  }
  return style.size;
}

f32 drawScrollingText(const ByteWriter* text, PanZoomView* view, const DrawRect* area, f64 contentHeight,
                      f32 rightInset, u32 scrollbar, const TextStyle* style, Platform* platform, UiState* ui,
                      RendererInterface* renderer, f32 margin) {
  f64 areaHeight = area->top - area->bottom;
  // The content's top is at 0 and it extends downwards into negative values. In an area 400 high,
  // a content height of 650 gives a bottom of -650, while 100 gives -400, which leaves nothing to
  // scroll.
  WorldBox content = {0, (f64)(area->right - area->left), -(contentHeight > areaHeight ? contentHeight : areaHeight),
                      0};
  updatePanZoomView(view, area, area, &content, 0, platform->input.wheelSteps, 1);
  // The content's origin on the screen, which is where the first line starts; it moves as the view
  // scrolls.
  DrawPoint top = worldToScreen(DrawPoint64{0, 0}, view);
  // A box far taller than any text, so every line is laid out.
  DrawRect box = {area->left + 3 * margin, area->right - rightInset, top.y - 9000 * style->size, top.y};
  TextLayoutResult layout = {};
  drawWrappedText(&layout, text, AnchorTopLeft, ContentDepth, &box, area, style, 0, 0, DrawPoint{0, 0},
                  renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth,
                  renderer->halfWindowHeight);
  if (scrollbar) drawScrollbar(4, SetupScrollbarColor, ContentScrollbarDepth, view, renderer);
  // Taken after drawing, so a drag moves the text from the next frame on.
  handlePanZoomInput(view, ui);
  f32 height = layout.bounds.top - layout.bounds.bottom;
  return height > 0 ? height : 0;
}

namespace {

ButtonStyle setupButtonStyle(f32 lineHeight, f32 margin) {
  TextStyle label = makeTextStyle(TextColor, lineHeight);
  return makeButtonStyle(&label, margin, (2 * margin + lineHeight) / 4, ButtonFillColor, ButtonPressedColor,
                         margin / 2);
}

void raiseCounter(AurexState* a, u32 counter, i64 now) {
  // The byte wraps from 255 to 0, so a press shows as a changed value and not as a larger one. The
  // time is stored along with it.
  a->commandCounters[counter] = (u8)(a->commandCounters[counter] + 1);
  a->commandTimes[counter] = now;
}

// The value as the row shows it, without the label.
String dropValueText(bool onGround, const Preferences* p) {
  if (!onGround) return formatHeight(p->aurexDropSpacingM, 0.1, p->units);
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeDouble(p->aurexGroundDropTimingS, 0, 6, 1, &w);
  writeCString(" s", &w);
  finishStringWriter(&s, &w);
  return s;
}

// The whole text as a number, else 0.
f64 typedNumber(const String& text) {
  // The parse has to use up the whole text: "2.5" gives 2.5, while "2.5x" and an empty text give
  // 0.
  i64 cursor = 0;
  f64 value = parseDouble(text.text, &cursor, text.length, 0);
  return cursor == text.length && text.length > 0 ? value : 0;
}

}  // namespace

// Shared by both Aurex screens, which differ in the AurexState they pass: the drone's own or the
// Bluetooth screen's. The left half shows the information text, the right half a grid of seven
// rows and two columns. The choice between ground and air always comes from app->drone, whichever
// state is passed.
void doAurex2ControlPanel(Aurex2ControlPanelState* panel, AurexState* a, Application* app, Preferences* p,
                          Platform* platform, RendererInterface* renderer, UiState* ui, TextInputState* textInput,
                          ScreenChrome* chrome) {
  f32 lh = app->uiMetrics.lineHeight, m = app->uiMetrics.margin;
  i64 now = getMicrosecondsSinceStart();
  // Relies on the panel state starting out zeroed; the view is then made once and keeps its scroll
  // position between frames.
  if (!panel->initialised) {
    panel->infoView = makePanZoomView(WIDGET_ID(0));
    panel->initialised = 1;
  }
  DrawRect content = renderer->windowRect;
  LayoutCells halves = splitLayout(1, nullptr, 2, 0, &content);

  u8 infoBytes[1000];
  ByteWriter info = makeByteWriter(infoBytes, sizeof infoBytes);
  formatAurexInformation(a, p, now, &info);
  const DrawRect& left = halves.cells[0];
  f32 halfHeight = left.top - left.bottom;
  TextStyle text = payloadSetupTextStyle(lh);
  // This frame's text height is known only after drawing, so last frame's is used. Adding
  // chrome->contentBottom lets the last lines scroll clear of the bottom chrome.
  u32 scrollbar = panel->infoTextHeight + chrome->contentBottom >= halfHeight;
  panel->infoTextHeight = drawScrollingText(&info, &panel->infoView, &left, panel->infoTextHeight + chrome->contentBottom,
                                            0, scrollbar, &text, platform, ui, renderer, m);

  DrawRect controls = insetRect(&halves.cells[1], 2 * m);
  LayoutCells rows = splitLayout(0, nullptr, 7, 2 * m, &controls);
  LayoutCells cells[7];
  for (i32 r = 0; r < 7; ++r) cells[r] = splitLayout(1, nullptr, 2, 2 * m, &rows.cells[r]);
  // Every mode class below FlightModeFlying counts as on the ground. This picks which of two
  // settings the first cell shows and edits.
  bool onGround = app->drone.vehicle.modeClass < FlightModeFlying;
  String valueLabel;
  if (onGround) formatStr(&valueLabel, "DROPPING PERIOD: @", dropValueText(true, p));
  else formatStr(&valueLabel, "DROP SPACING: @", dropValueText(false, p));
  // The labels that set the common text size. A new button with a longer label belongs here too,
  // or its text may not fit its cell.
  const char* const labels[] = {cString(valueLabel), "EMERGENCY RELEASE", "CONFIRM DROP 2", "CANCEL DROP 2",
                                "CONFIRM START", "CANCEL START", "BACKWARD A"};
  f32 labelSize = fittedLabelSize(labels, sizeof labels / sizeof labels[0], &cells[0].cells[0], m, lh,
                                  renderer->fontMetrics);
  ButtonStyle style = setupButtonStyle(labelSize, m);
  auto button = [&](const char* label, i32 row, i32 column, const WidgetId& id) {
    return doButton(makeString(label), &cells[row].cells[column], &cells[row].cells[column], RaisedDepth, &style,
                    renderer, ui, &id)
        .clicked;
  };

  // Row 1: the dropping period on the ground, the spacing in the air.
  const DrawRect& valueCell = cells[0].cells[0];
  // Made once for both branches: the button below focuses this id, and the field drawn in the next
  // frame must carry the same one to receive that focus.
  WidgetId fieldId = WIDGET_ID(0);
  if (panel->editingValue) {
    // Shows the current setting for as long as the field is empty.
    String hint = dropValueText(onGround, p);
    drawColoredRect(valueCell, RaisedFillDepth, valueCell, m / 2, (2 * m + lh) / 4, SetupFieldFillColor,
                    SetupFieldOutlineColor, &renderer->uiColoredRect, renderer->halfWindowWidth,
                    renderer->halfWindowHeight);
    TextStyle fieldStyle = makeTextStyle(TextColor, lh);
    DrawRect fieldRect = insetRectHorizontally(&valueCell, m);
    TextFieldResult field =
        doTextFieldByValue(&panel->editText, &hint, AnchorCentre, KeyboardNumeric, 1, &fieldRect, &valueCell,
                           RaisedDepth, &fieldStyle, FilledFieldHintColor, renderer, ui, textInput, &fieldId);
    if (field.changed) {
      f64 value = typedNumber(panel->editText);
      // The setting follows each change of the text. Spacing is stored in metres, so in the units
      // above UnitsMetricKilometresPerHour a typed 10 is taken as feet and kept as 3.048.
      if (onGround) p->aurexGroundDropTimingS = value;
      else p->aurexDropSpacingM = p->units > UnitsMetricKilometresPerHour ? metresFromFeet(value) : value;
    }
    if (field.submitted || !field.focused) {
      panel->editingValue = 0;
      // The limit is applied when editing ends, not at each key. With a maximum of 5, a typed 12
      // is stored as 12 until the field closes and then becomes 5.
      if (onGround && p->aurexGroundDropTimingS > p->aurexMaxDropPeriodS) {
        p->aurexGroundDropTimingS = p->aurexMaxDropPeriodS;
      }
    }
  } else {
    WidgetId id = WIDGET_ID(0);
    if (doButton(valueLabel, &valueCell, &valueCell, RaisedDepth, &style, renderer, ui, &id).clicked) {
      // Starts empty so the old value appears as the hint. As only a change writes the setting,
      // leaving the field without typing keeps it as it was.
      panel->editText = emptyString();
      panel->editingValue = 1;
      // Focus is asked for in the same frame as the switch, because the field closes itself as
      // soon as it is drawn without focus.
      focusTextField(textInput, &fieldId, KeyboardNumeric);
    }
  }

  struct CommandButton {
    const char* label;
    i32 row, column;
    u32 counter;
  };
  // Rows and columns count from 0. The first cell and rows 4 and 5 are missing because the value
  // field, the injection buttons and the confirmations occupy them.
  static const CommandButton commands[] = {
      {"AGITATE", 0, 1, AurexCounterAgitate},     {"BACKWARD A", 1, 0, AurexCounterBackwardA},
      {"BACKWARD B", 1, 1, AurexCounterBackwardB}, {"FORWARD A", 2, 0, AurexCounterForwardA},
      {"FORWARD B", 2, 1, AurexCounterForwardB},   {"PURGE A", 3, 0, AurexCounterPurgeA},
      {"PURGE B", 3, 1, AurexCounterPurgeB},       {"STOP", 6, 0, AurexCounterStop},
      {"EMERGENCY RELEASE", 6, 1, AurexCounterEmergencyRelease},
  };
  for (u32 i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
    const CommandButton& c = commands[i];
    // The index tells apart the buttons that are all made by this one call.
    if (button(c.label, c.row, c.column, WIDGET_ID(i))) raiseCounter(a, c.counter, now);
  }

  // The amount moves in steps of 10 and stays between 10 and 200.
  if (button("INJECT -", 4, 0, WIDGET_ID(0))) {
    // Anything below 20 lands on 10, so 0, 10 and 15 all give 10 and the subtraction cannot go
    // below zero.
    a->requestedInjection = a->requestedInjection >= 20 ? (u8)(a->requestedInjection - 10) : 10;
    a->requestedInjectionTime = now;
  }
  if (button("INJECT +", 4, 1, WIDGET_ID(0))) {
    // Anything above 190 lands on 200, so 195 gives 200 and the sum stays within a byte.
    a->requestedInjection = a->requestedInjection <= 190 ? (u8)(a->requestedInjection + 10) : 200;
    a->requestedInjectionTime = now;
  }

  // Start and the two-sphere drop: the confirmation always stands in the
  // cell opposite the one pressed first.
  if (panel->confirmingStart) {
    // This is the cell that held START, so pressing twice in the same place cancels instead of
    // starting.
    if (button("CANCEL START", 5, 0, WIDGET_ID(0))) panel->confirmingStart = 0;
    if (button("CONFIRM START", 5, 1, WIDGET_ID(0))) {
      panel->confirmingStart = 0;
      raiseCounter(a, AurexCounterStart, now);
      // Both confirmations raise the same counter; dropsRequested is what tells them apart, 254
      // here and 2 for the two-sphere drop.
      a->dropsRequested = 254;
    }
  } else if (panel->confirmingDrop2) {
    if (button("CONFIRM DROP 2", 5, 0, WIDGET_ID(0))) {
      panel->confirmingDrop2 = 0;
      // Writes the stored setting, not a value for this drop alone, so the dropping period stays 0
      // until something sets it again.
      p->aurexGroundDropTimingS = 0;
      raiseCounter(a, AurexCounterStart, now);
      a->dropsRequested = 2;
    }
    if (button("CANCEL DROP 2", 5, 1, WIDGET_ID(0))) panel->confirmingDrop2 = 0;
  } else {
    if (button("START", 5, 0, WIDGET_ID(0))) panel->confirmingStart = 1;
    if (button("DROP 2", 5, 1, WIDGET_ID(0))) panel->confirmingDrop2 = 1;
  }
}

void SetupAttachedAurex2Screen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*, ScreenChrome* chrome,
                               u8* scratch) {
  ProfilingScope region(AurexScreenRegion);
  // The panel state is laid directly over the scratch memory, so it must not outgrow it.
  static_assert(sizeof(Aurex2ControlPanelState) <= ScreenScratchSize);
  renderer->clearColor = SetupBackgroundColor;
  doAurex2ControlPanel((Aurex2ControlPanelState*)scratch, &app->drone.payload.aurexState, app, &app->preferences,
                       platform, renderer, ui, textInput, chrome);
}

// ---- The Aurex 2 over Bluetooth -------------------------------------------------------------------

struct BluetoothPayloadWorkBlock {
  AurexDropLocations aurexDrops;
  RozavazeVozoRadurorer kobaDrops;
  LinkStatistics statistics;
  SharedCameraRecord sharedCamera;
  VehicleState vehicle;
  // Collects what the driver hub queues; never serviced.
  Socket link;
};

i32 bluetoothPayloadWorkBlockSize() { return (i32)sizeof(BluetoothPayloadWorkBlock); }

namespace {

// Each received run of bytes in pieces of at most 255, each handed to the
// dispatcher as an ENCAPSULATED_DATA payload; the packet parser carries a
// packet split across pieces or reads.
void dispatchBareBytes(BluetoothDeviceScreenState* s, const u8* data, u32 length, i64 now, i64 wallTime) {
  BluetoothPayloadWorkBlock* wb = s->workBlock;
  String noLog = emptyString();
  for (u32 at = 0; at < length;) {
    // A run of 600 bytes goes out as pieces of 255, 255 and 90.
    u32 piece = length - at < (u32)BareChunkLength ? length - at : (u32)BareChunkLength;
    MavlinkFrame frame = {};
    frame.version = 1;
    frame.messageId = EncapsulatedDataId;
    frame.payloadLength = (i16)piece;
    memcpy(frame.payload, data + at, piece);
    handlePayloadEncapsulatedData(&frame, s->zeroAddress, &wb->aurexDrops, &wb->kobaDrops, &wb->vehicle, nullptr,
                                  &s->payload, &wb->sharedCamera, &s->payloadKind, 0, now, wallTime, &noLog, 0);
    at += piece;
  }
}

// Unwraps every queued ENCAPSULATED_DATA and sends its packet bare; with no
// connected device the packets are dropped rather than queued for later, so
// stale commands never go out in a burst once the link comes up.
void sendBarePackets(Socket* link, Socket* bluetooth) {
  // Read once, so the whole queue is treated the same way: either all sent or all dropped.
  bool connected = bluetooth->stage == SocketStageConnected;
  // Walks the ring from the oldest slot up to the write index, wrapping from the last slot to 0.
  // Equal indexes mean that nothing is queued.
  for (u8 i = link->readIndex; i != link->writeIndex; i = (u8)((i + 1) % SendRingSlotCount)) {
    const SendSlot& slot = link->sendRing[i];
    MavlinkFrame frame = {};
    i32 end = (i32)slot.writer.position, position = 0;
    for (;;) {
      // A slot may hold several frames: parsing resumes at the returned position, and a frame that
      // is not ready means the slot is used up.
      position = parseMavlinkBytes(&frame, slot.data, position, end);
      if (!frame.ready) break;
      if (frame.messageId != EncapsulatedDataId || !connected) continue;
      ByteWriter* out = allocSendSlotToPeer(0, bluetooth);
      // Without a free slot in the Bluetooth socket the packet is dropped, not kept for a later
      // frame.
      if (out) writeBytes(frame.payload, frame.payloadLength, out);
    }
  }
  // Everything queued has been handled by now, so the ring starts again from slot 0, whether or
  // not a device was connected.
  link->readIndex = link->writeIndex = 0;
}

}  // namespace

// The order within a frame matters: received bytes update the payload state, the panel then shows
// it and takes presses, controlPayloads turns it into queued commands, and sendBarePackets empties
// that queue onto the link.
void SetupBluetoothDeviceScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*,
                                ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(BluetoothScreenRegion);
  BluetoothDeviceScreenState* s = screenState<BluetoothDeviceScreenState>(scratch);
  renderer->clearColor = SetupBackgroundColor;
  if (!s->initialised) {
    s->initialised = 1;
    // Tried once per visit, since initialised is already set. After a failure the message below
    // stays until the user leaves the screen, as it advises.
    s->workBlock = (BluetoothPayloadWorkBlock*)allocatePages(bluetoothPayloadWorkBlockSize());
  }
  f32 lh = app->uiMetrics.lineHeight;
  TextStyle text = payloadSetupTextStyle(lh);
  DrawRect content = renderer->windowRect;
  // Everything further down writes through the work block, so without it the frame ends after the
  // message.
  if (!s->workBlock) {
    String message;
    formatInt(&message,
              "Failed to allocate @ bytes of memory. Close some other programs, then back out of this screen and try "
              "again.",
              bluetoothPayloadWorkBlockSize());
    ByteWriter w = makeByteWriter(message.text, message.length);
    w.position = message.length;
    TextLayoutResult layout;
    drawWrappedTextInRect(&layout, &w, AnchorCentre, &content, ContentDepth, &text, renderer);
    return;
  }
  BluetoothPayloadWorkBlock* wb = s->workBlock;
  Socket* bluetooth = &platform->payloadBluetoothSocket;
  i64 now = getMicrosecondsSinceStart();
  i64 wallTime = getUtcTimeMs();
  String noInterface = emptyString();
  for (u32 read = 0; read < BluetoothReadsPerFrame; ++read) {
    ReceivedPacket packet = {};
    serviceSocket(&packet, bluetooth, AddressFamilyBluetooth, SocketModeBluetoothClient, 0, &noInterface,
                  &app->selectedBluetoothDevice);
    // A link that dropped mid-packet leaves no half packet for the next one.
    if (packet.reset) s->payload.packetParser = PayloadPacketParser{};
    // The reset above is handled before this test, so it counts even when no bytes came with it.
    if (!packet.received) break;
    dispatchBareBytes(s, packet.data, packet.length, now, wallTime);
  }

  // Until the link is up the socket's own status text takes the panel's place, so no command can
  // be pressed.
  if (bluetooth->stage < SocketStageConnected) {
    ByteWriter w = makeByteWriter(bluetooth->status.text, bluetooth->status.length);
    w.position = bluetooth->status.length;
    TextLayoutResult layout;
    drawWrappedTextInRect(&layout, &w, AnchorCentre, &content, ContentDepth, &text, renderer);
  } else {
    doAurex2ControlPanel(&s->panel, &s->payload.aurexState, app, &app->preferences, platform, renderer, ui, textInput,
                         chrome);
  }

  // The system id goes in the high byte and the component id in the low one: 183 and 0 give 46848.
  u16 senderIds = (u16)(BluetoothSystemId << 8 | BluetoothComponentId);
  // Points the drivers at the private socket in the work block, so their packets collect in its
  // ring instead of going to a drone.
  PayloadLink link = {s->zeroAddress, &wb->link, &s->mavlinkSequence, senderIds, &wb->statistics};
  // Called after the panel, so a press made in this frame reaches the drivers in the same frame.
  // It also runs without a connection; what it queues then is discarded below.
  controlPayloads(&s->payload, Px4ModeNotAnnounced, &wb->vehicle, nullptr, nullptr, &app->preferences,
                  &wb->aurexDrops, nullptr, &link, now);
  sendBarePackets(&wb->link, bluetooth);

  // The screen owns these pages and gives them back when the frame asks to leave, by going back or
  // opening another screen. This must stay last, because the calls above still use the block.
  if (navigation->popCount || navigation->push) {
    freePages(wb);
    s->workBlock = nullptr;
  }
}
