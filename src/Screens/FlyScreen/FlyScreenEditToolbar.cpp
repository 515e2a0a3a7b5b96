// The drawing tools under the Fly Screen's rows: tools, pickers, undo and
// redo, and the row in which a marker's position is typed.
#include "Screens/FlyScreen/FlyScreenEditToolbar.h"

#include <cmath>
#include <initializer_list>

#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "KmzEditor/DroneTrace.h"
#include "KmzEditor/KmzEditor.h"
#include "KmzEditor/KmzEditorMap.h"
#include "Maps/MapCamera.h"
#include "Platform/Preferences.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/TextField.h"

// Draws the drawing tools as one or two strips and applies presses to the KmzEditor in the same
// frame. drawEditToolbar takes its strips off the band by lowering bandBottom, so what is laid out
// from it afterwards starts further down. While a marker's position is being typed, positionRow
// replaces the tools; otherwise toolRow runs first and the picker row follows from the openPanel
// value it leaves. Between frames openPanel remembers the open picker or list, and latLngTarget
// the marker being typed, as its slot plus 1.
static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreenEditToolbar";

namespace {

// Higher values lie in front. Pictures and texts are issued before their button, so these depths,
// not the order of calls, keep them visible.
constexpr f32 ToolbarLabelDepth = 0.92f;
constexpr f32 FrameDepth = 0.91f;
constexpr f32 ToolbarButtonDepth = 0.9f;

// Indexed by traceColor, where 0 is no colour. The line images have no such entry, so red is 1
// here but 0 there.
const char* const traceImages[8] = {"drone_path_no_color.png", "drone_path_red.png",    "drone_path_orange.png",
                                    "drone_path_yellow.png",   "drone_path_aqua.png",   "drone_path_blue.png",
                                    "drone_path_purple.png",   "drone_path_white.png"};
const char* const lineImages[KmzColorCount] = {"line_tool_red.png",  "line_tool_orange.png", "line_tool_yellow.png",
                                               "line_tool_aqua.png", "line_tool_blue.png",   "line_tool_purple.png",
                                               "line_tool_white.png"};
const char* const markerImages[KmzMarkerIconCount] = {
    "flag_white_icon.png", "obstruction_icon.png", "fire_icon.png",          "smoke_icon.png",
    "heat_icon.png",       "laser_icon.png",       "isolated_heat_icon.png", "spot_fire_icon.png"};
// Must keep the order of markerImages: the same markerIcon value indexes both.
const char* const selectedMarkerImages[KmzMarkerIconCount] = {
    "flag_white_icon_selected.png", "obstruction_icon_selected.png", "fire_icon_selected.png",
    "smoke_icon_selected.png",      "heat_icon_selected.png",        "laser_icon_selected.png",
    "isolated_heat_icon_selected.png", "spot_fire_icon_selected.png"};

// Moves the caller's band edge as well as returning the strip: with the edge at 10 and a height of
// 2 the strip spans 8 to 10 and the edge becomes 8.
DrawRect takeToolbarRow(f32* bandBottom, const DrawRect* window, f32 height) {
  DrawRect row = {window->left, window->right, *bandBottom - height, *bandBottom};
  *bandBottom -= height;
  return row;
}

// The right edge of a cell and the left edge of the next come from the same expression, so they
// meet without a gap: in a row from 0 to 900 with 9 cells, cell 2 spans 200 to 300. count must not
// be 0.
DrawRect cellOf(const DrawRect& row, u32 index, u32 count) {
  f32 width = (row.right - row.left) / (f32)count;
  return DrawRect{row.left + width * (f32)index, row.left + width * (f32)(index + 1), row.bottom, row.top};
}

void drawCellImage(const DrawRect& cell, const char* name, RendererInterface* renderer) {
  f32 w = cell.right - cell.left, h = cell.top - cell.bottom;
  // An inset of 0 just copies the cell. The margins follow each side's own length: a 200 by 80
  // cell loses 5 at left and right, 2 at top and bottom.
  DrawRect box = insetRect(&cell, 0);
  box.left += 0.025f * w, box.right -= 0.025f * w, box.bottom += 0.025f * h, box.top -= 0.025f * h;
  drawImageInRect(&box, &cell, ToolbarLabelDepth, AnchorCentre, 0, findImageAsset(name), &renderer->uiTextured2d, renderer);
}

// The button has an empty label because the caller draws the cell's picture or text itself.
bool pressed(const DrawRect& cell, const WidgetId& id, UiState* ui, RendererInterface* renderer) {
  TextStyle none = makeTextStyle(0, 1);
  ButtonStyle style = makeButtonStyle(&none, 0, 0, BarButtonFillColor, BarButtonPressedColor, 0);
  return doButton(emptyString(), &cell, &cell, ToolbarButtonDepth, &style, renderer, ui, &id).clicked != 0;
}

// A text cell; framed (and pressable) only when it can act.
bool textCell(const DrawRect& cell, const String& text, bool active, const TextStyle* barStyle, const WidgetId& id,
              UiState* ui, RendererInterface* renderer) {
  TextStyle style = *barStyle;
  style.size *= 0.92f;
  TextLayoutResult layout;
  drawTextInRect(&layout, text, AnchorCentre, &cell, &cell, ToolbarLabelDepth, &style, 0, 0, DrawPoint{0, 0}, renderer);
  // Leaves before the button is made, so an inactive cell cannot report a press and callers need
  // not test the condition again.
  if (!active) return false;
  f32 inset = 0.06f * (cell.top - cell.bottom);
  DrawRect frame = insetRect(&cell, inset);
  drawColoredRect(frame, FrameDepth, cell, 1, inset, NoFillColor, CellOutlineColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  return pressed(cell, id, ui, renderer);
}

// FlyPanelDrawingFirst means the toolbar with nothing opened from it, so pressing the open panel's
// cell closes that panel but keeps the tools.
void togglePanel(u32* openPanel, u32 panel) { *openPanel = *openPanel == panel ? (u32)FlyPanelDrawingFirst : panel; }

// Points, lines and markers mark their used slots in bit words of equal count, so one loop covers
// the three pools and stops at the first word with a bit set.
bool drawingHasItems(const KmzEditor* e) {
  for (u32 w = 0; w < KmzPoolWords; ++w) {
    if (e->pointUsed[w] | e->lineUsed[w] | e->markerUsed[w]) return true;
  }
  return false;
}

// A null label means there is nothing to undo or redo and gives the bare word; a label "line" with
// the prefix "Undo" gives "Undo line".
String undoText(const char* label, const char* prefix, const char* bare) {
  String text;
  if (label) formatCStrCStr(&text, "@ @", prefix, label);
  else text = makeString(bare);
  return text;
}

// Returns true when the row ended the toolbar for this frame.
bool toolRow(u32* openPanel, const DrawRect& row, const TextStyle* barStyle, KmzEditor* e, UiState* ui,
             RendererInterface* renderer) {
  const u32 cells = 9;
  // These three limits only choose a picture from the tables above; an out-of-range value in the
  // editor is left as it is.
  u32 trace = e->traceColor <= 7 ? e->traceColor : 0;
  u32 color = e->drawingColor < KmzColorCount ? e->drawingColor : 0;
  u32 kind = e->markerIcon < KmzMarkerIconCount ? e->markerIcon : 0;

  DrawRect cell = cellOf(row, 0, cells);
  drawCellImage(cell, traceImages[trace], renderer);
  if (pressed(cell, WIDGET_ID(0), ui, renderer)) togglePanel(openPanel, FlyPanelDrawingFirst + 1);

  cell = cellOf(row, 1, cells);
  drawCellImage(cell, e->toolMode == KmzToolPointsAndLines ? lineImages[color] : "line_tool_deselected.png", renderer);
  if (pressed(cell, WIDGET_ID(0), ui, renderer)) {
    // The first press selects the tool and closes any open picker; later presses open and close
    // the colours. Coming from the eraser, the second press is the one that shows them.
    if (e->toolMode != KmzToolPointsAndLines) {
      e->toolMode = KmzToolPointsAndLines;
      *openPanel = FlyPanelDrawingFirst;
    } else {
      togglePanel(openPanel, FlyPanelDrawingFirst + 2);
    }
  }

  cell = cellOf(row, 2, cells);
  drawCellImage(cell, e->toolMode == KmzToolMarkers ? selectedMarkerImages[kind] : markerImages[kind], renderer);
  if (pressed(cell, WIDGET_ID(0), ui, renderer)) {
    if (e->toolMode == KmzToolMarkers) {
      togglePanel(openPanel, FlyPanelDrawingToolsLast);
    } else {
      e->toolMode = KmzToolMarkers;
      *openPanel = FlyPanelDrawingFirst;
    }
  }

  cell = cellOf(row, 3, cells);
  drawCellImage(cell, e->toolMode == KmzToolEraser ? "eraser_tool_selected.png" : "eraser_tool.png", renderer);
  if (pressed(cell, WIDGET_ID(0), ui, renderer)) {
    // The eraser has no picker, so a picker left open by another tool is closed here.
    e->toolMode = KmzToolEraser;
    *openPanel = FlyPanelDrawingFirst;
  }

  if (textCell(cellOf(row, 4, cells), makeString("Clear"), drawingHasItems(e), barStyle, WIDGET_ID(0), ui, renderer)) {
    // Happens before the Undo and Redo labels are read, so those cells already show the history as
    // it is after the clear.
    clearKmzEditorDrawing(e);
  }

  // The redo label is read after the undo press, so that an undo shows in
  // the Redo cell in the same frame.
  const char* undoLabel = getUndoLabel(e);
  if (textCell(cellOf(row, 5, cells), undoText(undoLabel, "Undo", "Undo"), undoLabel != nullptr, barStyle,
               WIDGET_ID(0), ui, renderer)) {
    // The Undo cell was drawn before this call, so its own new label appears in the next frame.
    undoEdit(e);
  }
  const char* redoLabel = getRedoLabel(e);
  if (textCell(cellOf(row, 6, cells), undoText(redoLabel, "Redo", "Redo"), redoLabel != nullptr, barStyle,
               WIDGET_ID(0), ui, renderer)) {
    redoEdit(e);
  }

  if (textCell(cellOf(row, 7, cells), makeString("Load"), true, barStyle, WIDGET_ID(0), ui, renderer)) {
    togglePanel(openPanel, FlyPanelDrawnKmzList);
  }
  if (textCell(cellOf(row, 8, cells), makeString("Save"), true, barStyle, WIDGET_ID(0), ui, renderer)) {
    togglePanel(openPanel, FlyPanelDrawnKmzSave);
    // True whether the press opened or closed the save panel; drawEditToolbar then stops without a
    // picker row.
    return true;
  }
  return false;
}

void pickerRow(u32* openPanel, const DrawRect& row, KmzEditor* e, const DronePosition* drone, UiState* ui,
               RendererInterface* renderer) {
  u32 panel = *openPanel;
  if (panel == FlyPanelDrawingFirst + 1) {
    // A choice closes the panel at once but the loop runs on, so the row is still drawn whole in
    // this frame and is gone in the next.
    for (u32 i = 0; i < 8; ++i) {
      DrawRect cell = cellOf(row, i, 8);
      drawCellImage(cell, traceImages[i], renderer);
      if (pressed(cell, WIDGET_ID(i), ui, renderer)) {
        // Unlike the line colour and marker icon, which are plain writes to the editor, this goes
        // through a call that also takes the drone's position.
        setDroneTraceColor(e, drone, i);
        *openPanel = FlyPanelDrawingFirst;
      }
    }
  } else if (panel == FlyPanelDrawingFirst + 2) {
    for (u32 i = 0; i < KmzColorCount; ++i) {
      DrawRect cell = cellOf(row, i, KmzColorCount);
      drawCellImage(cell, lineImages[i], renderer);
      if (pressed(cell, WIDGET_ID(i), ui, renderer)) {
        e->drawingColor = (u8)i;
        *openPanel = FlyPanelDrawingFirst;
      }
    }
  } else if (panel == FlyPanelDrawingToolsLast) {
    for (u32 i = 0; i < KmzMarkerIconCount; ++i) {
      DrawRect cell = cellOf(row, i, KmzMarkerIconCount);
      drawCellImage(cell, markerImages[i], renderer);
      if (pressed(cell, WIDGET_ID(i), ui, renderer)) {
        e->markerIcon = i;
        *openPanel = FlyPanelDrawingFirst;
      }
    }
  }
}

// Starts at the end of the existing text so that typing continues it. The writer works on the
// string's own buffer, so the string must outlive it, and positionRow passes each edited writer to
// finishStringWriter afterwards.
ByteWriter stringEditor(String* s) {
  ByteWriter w = makeByteWriter(s->text, StringCapacity);
  w.position = s->length;
  return w;
}

// Runs one frame of typing. The focus is the step reached: submitting the latitude moves on to the
// longitude, and submitting that checks both and moves the marker.
void positionRow(const DrawRect& band, f32 rowHeight, const TextStyle* barStyle, KmzEditor* e,
                 const Preferences* preferences, UiState* ui, TextInputState* input, RendererInterface* renderer) {
  // A target of 0 wraps slot round to a huge number, so the tests for 0 and for the pool's size
  // must stay ahead of the one that uses slot.
  u32 slot = e->latLngTarget - 1;
  if (e->latLngTarget == 0 || e->latLngTarget > KmzPoolSize || !isKmzMarkerUsed(e, slot)) {
    // The marker may have gone while its position was being typed. The row stays empty for this
    // frame and the tools return in the next.
    e->toolMode = KmzToolMarkers;
    return;
  }
  KmzMarker* marker = &e->markers[slot];
  // Brings x into -0.5 up to but not including 0.5, for a marker placed on a repeated copy of the
  // map: 1.3 becomes 1.3 - 1 = 0.3, and -0.7 becomes -0.7 + 1 = 0.3. The marker itself is not
  // changed.
  MapPoint wrapped = {marker->position.x - std::floor(marker->position.x + 0.5), marker->position.y};
  LngLat current = mapPointToLngLat(wrapped);

  DrawRect row = band;
  row.left += 0.1f * rowHeight, row.right -= 0.1f * rowHeight;
  f32 letter = 0.5f * rowHeight;
  f32 share = (row.right - row.left - 2 * letter) / 2;
  DrawRect latRect = {row.left, row.left + share, row.bottom, row.top};
  DrawRect latLetter = {latRect.right, latRect.right + letter, row.bottom, row.top};
  DrawRect lngRect = {latLetter.right, latLetter.right + share, row.bottom, row.top};
  DrawRect lngLetter = {lngRect.right, lngRect.right + letter, row.bottom, row.top};

  WidgetId latId = WIDGET_ID(0);
  WidgetId lngId = WIDGET_ID(0);
  // With the focus on neither field, be it the first frame or after the focus went elsewhere, the
  // row starts again and a half-typed position is replaced.
  bool latFocused = isSameWidgetId(&input->focus, &latId), lngFocused = isSameWidgetId(&input->focus, &lngId);
  if (!latFocused && !lngFocused) {
    // The texts start from where the marker is, each time the row takes the focus.
    e->typedLatitude = formatLatitude(current.latitude, preferences->latLngFormat);
    e->typedLongitude = formatLongitude(current.longitude, preferences->latLngFormat);
    focusTextField(input, &latId, KeyboardKeypadWithSpace);
  }

  TextStyle style = *barStyle;
  String none = emptyString();
  // Made after the texts may have been refilled above, since the writer copies the length at this
  // point.
  ByteWriter lat = stringEditor(&e->typedLatitude);
  ByteWriter noneWriter = stringEditor(&none);
  DrawRect latField = insetRect(&latRect, 0.1f * rowHeight);
  DrawRect lngField = insetRect(&lngRect, 0.1f * rowHeight);
  for (const DrawRect* field : {&latField, &lngField}) {
    drawColoredRect(*field, FrameDepth, *field, 0, 0.1f * rowHeight, CoordinateFieldFillColor, CoordinateFieldFillColor,
                    &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  }
  TextFieldResult latResult =
      doTextField(&lat, &noneWriter, AnchorLeftCentre, KeyboardKeypadWithSpace, 1, &latField, &latRect, ToolbarButtonDepth,
                  &style, FilledFieldHintColor, renderer, ui, input, &latId);
  // Both strings must be finished before parseMarkerPositionEntry reads them, or the keys typed in
  // this frame could be missed.
  finishStringWriter(&e->typedLatitude, &lat);
  ByteWriter lng = stringEditor(&e->typedLongitude);
  TextFieldResult lngResult =
      doTextField(&lng, &noneWriter, AnchorLeftCentre, KeyboardKeypadWithSpace, 1, &lngField, &lngRect, ToolbarButtonDepth,
                  &style, FilledFieldHintColor, renderer, ui, input, &lngId);
  finishStringWriter(&e->typedLongitude, &lng);

  TextLayoutResult layout;
  // The letters follow the marker's present position, not the typed text, so they change once an
  // entry has been accepted. 0 counts as N and E.
  drawTextInRect(&layout, makeString(current.latitude >= 0 ? "N" : "S"), AnchorCentre, &latLetter, &latLetter,
                 ToolbarLabelDepth, &style, 0, 0, DrawPoint{0, 0}, renderer);
  drawTextInRect(&layout, makeString(current.longitude >= 0 ? "E" : "W"), AnchorCentre, &lngLetter, &lngLetter,
                 ToolbarLabelDepth, &style, 0, 0, DrawPoint{0, 0}, renderer);

  if (latResult.submitted) {
    focusTextField(input, &lngId, KeyboardKeypadWithSpace);
    return;
  }
  if (!lngResult.submitted) return;
  MarkerPositionEntry entry =
      parseMarkerPositionEntry(e->typedLatitude, e->typedLongitude, current.latitude, current.longitude);
  // A rejected field gets the focus back. As one of the two fields then still holds it, the next
  // frame keeps the typed texts for correction.
  if (entry.failedField == 1) {
    focusTextField(input, &latId, KeyboardKeypadWithSpace);
    return;
  }
  if (entry.failedField == 2) {
    focusTextField(input, &lngId, KeyboardKeypadWithSpace);
    return;
  }
  // A new edit ends the redo chain: the undone steps belonged to the drawing as it was before this
  // move.
  emptyEditHistory(&e->redoHistory);
  KmzMoveMarkerPayload* record =
      (KmzMoveMarkerPayload*)pushEditRecord(&e->undoHistory, moveKmzMarker, sizeof(KmzMoveMarkerPayload));
  // Without a record the marker still moves, but this move adds no undo step. The old position has
  // to be stored before the assignment below overwrites it.
  if (record) {
    record->position = marker->position;
    record->slot = slot;
  }
  marker->position = entry.position;
  e->toolMode = KmzToolMarkers;
  e->latLngTarget = 0;
  // The fields are not drawn once the mode changes, so the focus must not stay on one of them.
  input->focus = WidgetId{};
}

}  // namespace

void drawEditToolbar(u32* openPanel, f32* bandBottom, f32 rowHeight, const TextStyle* barStyle, KmzEditor* e,
                     const Preferences* preferences, const DronePosition* drone, UiState* ui,
                     TextInputState* textInput, RendererInterface* renderer) {
  // Relies on the order of the panel numbers: the drawing panels run from the first to the save
  // panel. Outside them nothing is drawn and bandBottom stays put.
  if (*openPanel < FlyPanelDrawingFirst || *openPanel > FlyPanelDrawnKmzSave) return;
  const DrawRect& window = renderer->windowRect;
  // Taken before the mode is looked at, so the tools and the position row use the same height and
  // the layout does not jump between them.
  DrawRect row = takeToolbarRow(bandBottom, &window, rowHeight);
  if (e->toolMode == KmzToolTypingPosition) {
    positionRow(row, rowHeight, barStyle, e, preferences, ui, textInput, renderer);
    return;
  }
  if (toolRow(openPanel, row, barStyle, e, ui, renderer)) return;
  // Read again after toolRow, so a picker opened by this frame's press appears at once and one
  // just closed takes no strip. The load and save panels lie past the range and get no picker row.
  u32 panel = *openPanel;
  if (panel > FlyPanelDrawingFirst && panel <= FlyPanelDrawingToolsLast) {
    DrawRect pickers = takeToolbarRow(bandBottom, &window, rowHeight);
    pickerRow(openPanel, pickers, e, drone, ui, renderer);
  }
}
