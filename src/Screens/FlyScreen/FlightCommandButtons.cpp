/*
 * Lays out the flight command row and its disarm confirmation, then draws them and acts on taps.
 * The layout is a pure calculation from the drone, the preferences and the open panel, made once
 * before anything is drawn, so a tap that changes the open panel shows in the next frame. A tap on
 * an enabled command sets a request flag on the drone, except that the emergency disarm first
 * opens the confirmation. A tap on a disabled one appends its refusal to the vehicle's status
 * texts.
 */
#include "Screens/FlyScreen/FlightCommandButtons.h"

#include "DroneLink/Drone.h"
#include "DroneLink/StatusText.h"
#include "Foundation/Formatter.h"
#include "Platform/Preferences.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Interaction.h"

static const char widgetSourceFile[] = "Screens/FlyScreen/FlightCommandButtons";

// Indexed by FlightCommand, so the order has to follow that enum: index 5 is the emergency disarm.
static const char* const CommandLabels[] = {"Auto Takeoff", "Auto Landing", "Auto RTH", "Hover", "Disarm",
                                            "Emg. Disarm"};

enum : u32 { FirmwareUnknown = 0, FirmwarePx4 = 1, FirmwareArducopter = 2 };

// Alternating elastic gaps and fixed cells, starting and ending with a gap.
static LayoutCells splitWithGaps(u32 cellCount, f32 cellWidth, const DrawRect* band) {
  // Cells and gaps alternate, so n cells need 2n + 1 sizes: 5 cells fill 11, and cell i ends up at
  // index 2i + 1.
  f32 sizes[2 * FlightCommandCellCapacity + 1];
  i32 n = 0;
  sizes[n++] = -1;
  for (u32 i = 0; i < cellCount; i += 1) {
    sizes[n++] = cellWidth;
    sizes[n++] = -1;
  }
  return splitLayout(1, sizes, n, 0, band);
}

// Why a command cannot act, for the status line after its label.
static const char* refusalOf(u32 command, bool present, u32 firmware, u32 flightState) {
  // The checks run from the broadest cause to the narrowest, so a missing drone is reported before
  // anything about its firmware or flight state.
  if (!present) return "no drone connected";
  if (firmware == FirmwareUnknown) return "the flight controller is neither PX4 nor ArduPilot";
  if (flightState == FlightModeUnknown) return "the drone has not told its flight state yet";
  switch (command) {
    case FlightCommandTakeOff:
      // Take-off is enabled only while armed on the ground and the unknown state has returned
      // above, so whatever is not disarmed here is airborne.
      return flightState == FlightModeDisarmed ? "arm the drone on the ground first" : "the drone is already in the air";
    case FlightCommandDisarm: return "the drone is already disarmed";
    default: return "the drone is not in the air";
  }
}

FlightCommandLayout layoutFlightCommandButtons(u32 openPanel, f32 cursor, f32 rowHeight, const ButtonStyle* style,
                                               const Drone* drone, const Preferences* preferences,
                                               const DrawRect* window, i64 now) {
  // For any other panel the caller gets a zeroed layout with shown 0 and the cursor where it was.
  FlightCommandLayout layout = {};
  layout.cursorAfter = cursor;
  if (openPanel != FlyPanelFlightCommands && openPanel != FlyPanelDisarmConfirm) return layout;
  layout.shown = 1;
  f32 h = rowHeight, s = style->label.size;
  layout.row = DrawRect{window->left, window->right, cursor - h, cursor};
  cursor -= h;

  // The row follows the autopilot the link is locked to; the remembered type
  // only lays it out while none is.
  const VehicleState* vehicle = &drone->vehicle;
  bool present = isAutopilotPresent(drone, now);
  u32 firmware = preferences->mostRecentFlightControllerFirmwareType;
  if (vehicle->autopilotSenderIds != 0) {
    firmware = vehicle->autopilotKind == AutopilotPx4         ? FirmwarePx4
               : vehicle->autopilotKind == AutopilotArduPilot ? FirmwareArducopter
                                                              : FirmwareUnknown;
  }
  // A remembered number above 2 counts as unknown, which leaves all cells disabled.
  if (firmware > FirmwareArducopter) firmware = FirmwareUnknown;
  u32 f = vehicle->modeClass;
  u32 status = firmware == FirmwareArducopter ? drone->arduPilot.systemStatus : drone->px4.systemStatus;
  // Both the mode class and the autopilot's own system status must allow the plain disarm; if
  // either does not, the last cell becomes the emergency disarm. With unknown firmware the result
  // is not used.
  bool lastIsDisarm = f <= FlightModeArmedOnGround && status <= 4;
  FlightCommandCell* c = layout.cells;
  // A cell is enabled only if the caller's condition holds, the autopilot is present and its
  // firmware is known. The refusal is null exactly when the cell is enabled. The calls below add
  // at most five cells, which is FlightCommandCellCapacity.
  auto add = [&](u32 command, bool enabled) {
    c[layout.cellCount].label = CommandLabels[command];
    c[layout.cellCount].command = command;
    c[layout.cellCount].enabled = enabled && present && firmware != FirmwareUnknown;
    c[layout.cellCount].refusal = c[layout.cellCount].enabled ? nullptr : refusalOf(command, present, firmware, f);
    layout.cellCount += 1;
  };
  // ArduPilot gets no take-off or landing cell, as raiseRequest has no flag to set for them there.
  if (firmware != FirmwareArducopter) {
    add(FlightCommandTakeOff, f == FlightModeArmedOnGround);
    add(FlightCommandLand, f >= FlightModeFlying);
  }
  add(FlightCommandReturn, f >= FlightModeFlying);
  add(FlightCommandHover, f >= FlightModeFlying);
  if (firmware == FirmwareUnknown) {
    add(FlightCommandDisarm, false);
  } else if (lastIsDisarm) {
    add(FlightCommandDisarm, f == FlightModeArmedOnGround);
  } else {
    // Offered in any flight state, but add still disables it while no autopilot is present.
    add(FlightCommandEmergencyDisarm, true);
  }
  LayoutCells cells = splitWithGaps(layout.cellCount, 1.7f * h, &layout.row);
  for (u32 i = 0; i < layout.cellCount; i += 1) {
    // The odd parts are the cells and the even ones the gaps: the third cell, i = 2, is part 5.
    c[i].cell = cells.cells[2 * i + 1];
    c[i].box = insetRect(&c[i].cell, 0.05f * s);
  }

  if (openPanel == FlyPanelDisarmConfirm) {
    layout.confirmationShown = 1;
    DrawRect band = {window->left, window->right, cursor - h, cursor};
    cursor -= h;
    // The parts are inset, question, gap, Cancel, gap, Yes and gap, so parts 1, 3 and 5 are read
    // below.
    f32 sizes[] = {style->labelInset, -6, -1, 1.7f * h, -1, 1.7f * h, -1};
    LayoutCells parts = splitLayout(1, sizes, 7, 0, &band);
    layout.question = parts.cells[1];
    layout.cancelCell = parts.cells[3];
    layout.cancelBox = insetRect(&layout.cancelCell, 0.05f * s);
    layout.yesCell = parts.cells[5];
    layout.yesBox = insetRect(&layout.yesCell, 0.05f * s);
    // Tests the kind of the connected autopilot and not the remembered firmware, because
    // raiseRequest chooses its flags by that kind and would set none for any other.
    layout.yesEnabled = present && (vehicle->autopilotKind == AutopilotPx4 ||
                                    vehicle->autopilotKind == AutopilotArduPilot);
    // "Yes" is disabled only by a missing drone or an unsupported autopilot, so passing the
    // unknown firmware picks the right one of those two reasons.
    if (!layout.yesEnabled) layout.yesRefusal = refusalOf(FlightCommandEmergencyDisarm, present, FirmwareUnknown, f);
  }
  layout.cursorAfter = cursor;
  return layout;
}

// Sets one flag for the autopilot's controller to act on. The PX4 table is indexed by
// FlightCommand and must keep its order; an autopilot of another kind gets nothing.
static void raiseRequest(Drone* drone, u32 command) {
  if (drone->vehicle.autopilotKind == AutopilotPx4) {
    static const u32 px4Requests[] = {Px4RequestTakeOff, Px4RequestLand,   Px4RequestReturn,
                                      Px4RequestHover,   Px4RequestDisarm, Px4RequestForceDisarm};
    drone->px4.commandRequests[px4Requests[command]] = 1;
  } else if (drone->vehicle.autopilotKind == AutopilotArduPilot) {
    ArduPilotControlState* a = &drone->arduPilot;
    if (command == FlightCommandReturn) a->returnRequest = 1;
    if (command == FlightCommandHover) a->hoverRequest = 1;
    if (command == FlightCommandDisarm) a->disarmRequest = 1;
    if (command == FlightCommandEmergencyDisarm) a->forceDisarmRequest = 1;
  }
}

static bool isInside(const DrawRect* r, f32 x, f32 y) {
  return x >= r->left && x <= r->right && y >= r->bottom && y <= r->top;
}

// A tap counts only when no other finger pressed on the rows while it was
// down: two fingers pinching over the row tap nothing, however little
// they moved.
static bool isLoneTap(const UiState* ui, const WidgetId* id, const DrawRect* rows) {
  i64 now = interfaceNow();
  i32 tapping = -1;
  // The tapping finger is the pointer this widget has captured that is no longer down. If none is
  // found, the tap is accepted.
  for (i32 i = 0; i < PointerSlotCount; i += 1) {
    if (isSameWidgetId(&ui->captures[i].owner, id) && ui->pointers[i].state != 2) tapping = i;
  }
  if (tapping < 0) return true;
  const PointerRecord* t = &ui->pointers[tapping];
  // A release time older than the press belongs to an earlier touch, so the present time ends the
  // interval instead.
  i64 start = t->pressTime, end = t->releaseTime >= start ? t->releaseTime : now;
  for (i32 j = 0; j < PointerSlotCount; j += 1) {
    const PointerRecord* p = &ui->pointers[j];
    if (j == tapping || p->pressTime == 0 || !isInside(rows, p->pressX, p->pressY)) continue;
    i64 otherEnd = p->state == 2 || p->releaseTime < p->pressTime ? now : p->releaseTime;
    // Two touches overlap when each starts before the other ends. A tap from 100 to 180 is spoilt
    // by a touch from 150 to 400, but not by one that starts at 200.
    if (p->pressTime <= end && otherEnd >= start) return false;
  }
  return true;
}

// The label, dimmed while the command cannot act; when enabled the white
// outline. A label-less button lies on the box either way: one that cannot
// act does not light up when held, and its tap only tells why.
static bool drawCell(const char* label, const DrawRect* cell, const DrawRect* box, bool enabled,
                     const ButtonStyle* style, UiState* ui, RendererInterface* renderer, const WidgetId* id,
                     const DrawRect* rows) {
  TextStyle labelStyle = style->label;
  if (!enabled) labelStyle.color = GreyedActionTextColor;
  TextLayoutResult text;
  drawTextInRect(&text, makeString(label), AnchorCentre, cell, &renderer->windowRect, LabelDepth, &labelStyle, 0, 0,
                 DrawPoint{0, 0}, renderer);
  ButtonStyle buttonStyle = *style;
  if (enabled) {
    f32 s = style->label.size;
    drawColoredRect(*box, ButtonFrameDepth, renderer->windowRect, 0.1f * s, 0.2f * s, NoFillColor, CellOutlineColor,
                    &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  } else {
    buttonStyle.pressedFill = NoFillColor;
  }
  String empty = emptyString();
  return doButtonById(&empty, box, ButtonDepth, &buttonStyle, renderer, ui, id).clicked != 0 && isLoneTap(ui, id, rows);
}

static void tellRefusal(Drone* drone, const Preferences* preferences, const char* label, const char* refusal,
                        i64 now) {
  String text;
  formatCStrStr(&text, "@: @", label, makeString(refusal));
  // The system id goes in the high byte and the component id in the low one: 255 and 190 give
  // 65470.
  u16 ownIds = (u16)(preferences->appSystemId << 8 | preferences->appComponentId);
  const u8 severityWarning = 4;
  appendStatusText(ownIds, severityWarning, text.text, (i32)text.length, &drone->vehicle.statusTexts, (u64)now);
}

void drawFlightCommandButtons(u32* openPanel, f32* cursor, f32 rowHeight, const ButtonStyle* style, Drone* drone,
                              const Preferences* preferences, i64 now, UiState* ui, RendererInterface* renderer) {
  FlightCommandLayout layout = layoutFlightCommandButtons(*openPanel, *cursor, rowHeight, style, drone, preferences,
                                                          &renderer->windowRect, now);
  if (!layout.shown) return;
  *cursor = layout.cursorAfter;
  // Covers the command row and, when shown, the confirmation band, so a second finger on either
  // one spoils a tap.
  DrawRect rows = {layout.row.left, layout.row.right, layout.cursorAfter, layout.row.top};
  for (u32 i = 0; i < layout.cellCount; i += 1) {
    const FlightCommandCell* cell = &layout.cells[i];
    // The id follows the command and not the position: Return keeps its id whether it is the first
    // or the third cell, and Disarm and Emg. Disarm differ although they take the same place.
    WidgetId id = WIDGET_ID(cell->command);
    if (!drawCell(cell->label, &cell->cell, &cell->box, cell->enabled, style, ui, renderer, &id, &rows)) continue;
    if (!cell->enabled) {
      tellRefusal(drone, preferences, cell->label, cell->refusal, now);
    } else if (cell->command == FlightCommandEmergencyDisarm) {
      *openPanel = *openPanel == FlyPanelDisarmConfirm ? FlyPanelFlightCommands : FlyPanelDisarmConfirm;
    } else {
      raiseRequest(drone, cell->command);
    }
  }
  if (!layout.confirmationShown) return;
  // The confirmation closes by itself once the vehicle reports it disarmed;
  // it is still drawn in this frame.
  if (drone->vehicle.modeClass == FlightModeDisarmed && *openPanel == FlyPanelDisarmConfirm) {
    *openPanel = FlyPanelFlightCommands;
  }
  TextLayoutResult text;
  drawTextInRect(&text, makeString("Are you sure you want to disarm the propellers?"), AnchorLeftCentre,
                 &layout.question, &renderer->windowRect, LabelDepth, &style->label, 0, 0, DrawPoint{0, 0}, renderer);
  WidgetId cancelId = WIDGET_ID(0);
  if (drawCell("Cancel", &layout.cancelCell, &layout.cancelBox, true, style, ui, renderer, &cancelId, &rows)) {
    *openPanel = FlyPanelFlightCommands;
  }
  WidgetId yesId = WIDGET_ID(0);
  if (drawCell("Yes", &layout.yesCell, &layout.yesBox, layout.yesEnabled, style, ui, renderer, &yesId, &rows)) {
    // "Yes" leaves the confirmation open. It closes once the vehicle reports itself disarmed, so
    // the request can be repeated until then.
    if (layout.yesEnabled) raiseRequest(drone, FlightCommandEmergencyDisarm);
    else tellRefusal(drone, preferences, CommandLabels[FlightCommandEmergencyDisarm], layout.yesRefusal, now);
  }
}
