/*
 * Draws two screens frame by frame and answers their input in the same pass: a widget call both
 * draws the widget and reports what happened to it. Everything that outlasts a frame lives in a
 * state struct laid over the scratch bytes, which must start zeroed, because a zero flag triggers
 * the setup. Results and rectangles are stored there too, so that a test can cast the same bytes,
 * aim its pointers and read the outcome. A label is usually built before its widget reports a
 * change, so a new value tends to appear one frame after the input.
 */
#pragma once
// Test screens: one with every kind of widget, for scripted input and for a
// person to look at, and one with a scroll menu of a thousand rows.
#include "Foundation/Formatter.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/Interaction.h"

namespace widgetScreens {

static const char widgetSourceFile[] = "tests/WidgetScreens";

// Setup sets only the fields that must not start at zero; counters, ticks, lengths and empty
// strings rely on the scratch memory being zero.
struct GalleryState {
  u32 initialised;
  PanZoomView menu;
  PanZoomView map;
  String name;
  String number;
  String coordinates;
  String readOnly;
  String editable;
  String altitude;
  String count;
  // The bytes and their length are kept apart, and both must survive between frames for the text
  // to persist.
  u8 notes[600];
  i64 notesLength;
  i32 slider;
  // The selector widgets write a new pick into these; the screen copies it to the matching Current
  // field only when the row reports a change.
  i32 option, choice, picker;
  i32 optionCurrent, choiceCurrent, pickerCurrent;
  u32 ticked[4];
  u32 clicks, held, transparentClicks, navigations, calloutTaps;
  ButtonResult press, hold;
  TextFieldResult nameField, numberField, coordinatesField, readOnlyField;
  PanZoomTaps menuTaps, mapTaps;
  // Where the widgets were drawn, for the scripted input.
  DrawRect pressRect, holdRect, clearRect, nameRect, numberRect, coordinatesRect, readRect, trackRect, mapRect, menuRect;
  // Tests aim at layout.row of these stored rows, so the positions are those of the last frame
  // drawn.
  MenuRow firstCheckbox;
  EditableRowResult editRow;
  OptionRowResult optionRow, pickerRow;
};

// The size is a seventeenth of the smaller half of the window, capped so that 22 sizes fit in half
// the width, and then raised to at least 22. For 1600 x 900, 450 / 17 gives 26.5; for 1280 x 720,
// 360 / 17 gives 21.2, which becomes 22; for 1000 x 1000, 29.4 is capped to 22.7. The minimum
// comes last and so wins over the cap in narrow windows.
inline TextStyle labelStyle(const RendererInterface* r, f32 scale = 1) {
  f32 half = r->halfWindowWidth < r->halfWindowHeight ? r->halfWindowWidth : r->halfWindowHeight;
  f32 size = half / 17;
  if (size * 22 > r->halfWindowWidth) size = r->halfWindowWidth / 22;
  if (size < 22) size = 22;
  return makeTextStyle(0xFFFFFFFFu, size * scale);
}

inline void GalleryScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application*,
                          NavigationRequest*, TextInputState* input, OnScreenKeyboard*, ScreenChrome* chrome,
                          u8* scratch) {
  GalleryState* s = (GalleryState*)scratch;
  if (!s->initialised) {
    s->initialised = 1;
    s->menu = makePanZoomView(WIDGET_ID(0));
    s->map = makePanZoomView(WIDGET_ID(0));
    s->map.mode = PanZoomFree;
    // This pointer is stored on the first frame only, so the platform's input must keep its
    // address for as long as the screen runs.
    s->map.keyboard = &platform->input.keyboard;
    s->readOnly = makeString("Read-only text: select all and copy");
    s->editable = makeString("Alpha");
    // Indices count from zero: the units start at "Metric (km/h)" and the picker at "4", while -1
    // stands for no choice yet.
    s->optionCurrent = 1;
    s->choiceCurrent = -1;
    s->pickerCurrent = 2;
    s->slider = 4;
  }
  renderer->clearColor = 0xFF141018u;
  TextStyle text = labelStyle(renderer);
  // Spacing follows the text size: at 1600 x 900 a line is about 34.4 and the margin m about 4.3.
  f32 lh = text.size * 1.3f, m = lh * 0.125f;
  // The order is left, right, bottom, top, with y growing upwards. An open keyboard raises the
  // bottom edge and so moves the widgets; a test has to read the stored rectangles again after the
  // keyboard comes or goes.
  DrawRect area = {chrome->contentLeft + 2 * m, renderer->windowRect.right - 2 * m,
                   chrome->keyboardTop > chrome->contentBottom ? chrome->keyboardTop + 2 * m : 2 * m,
                   renderer->windowRect.top - 2 * m};
  f32 columns[] = {-1, -1.2f};
  LayoutCells halves = splitLayout(1, columns, 2, 4 * m, &area);
  DrawRect left = halves.cells[0], right = halves.cells[1];

  // Left: a title, buttons, fields, a slider and a small map with a callout.
  f32 rows[] = {lh, 2 * lh + 2 * m, lh + 2 * m, lh + 2 * m, lh + 2 * m, lh + 2 * m, 3 * lh + 2 * m, lh, -1};
  // The cells are used by position: 0 title, 1 buttons, 2 to 5 fields, 6 slider, 7 map caption, 8
  // map. A row inserted in the list shifts the indices after it.
  LayoutCells cells = splitLayout(0, rows, ARRAY_COUNT(rows), 2 * m, &left);
  TextLayoutResult layout;
  drawAlignedTextStyled(&layout, makeString("Every widget"), AnchorBottomLeft, &cells.cells[0], 0.5f, &text, renderer);

  ButtonStyle style = makeButtonStyle(&text, m, 0.1f * (2 * lh + 2 * m), 0xFF505050u, 0xFFC0C0C0u, m / 2);
  LayoutCells buttons = splitLayout(1, nullptr, 3, 2 * m, &cells.cells[1]);
  s->pressRect = buttons.cells[0];
  s->holdRect = buttons.cells[1];
  s->clearRect = buttons.cells[2];
  WidgetId pressId = WIDGET_ID(0);
  // The label is made before the click is counted, so the frame that takes the first click still
  // draws "Clicked 0" and the next one draws "Clicked 1".
  formatInt(&s->count, "Clicked @", s->clicks);
  s->press = doButton(s->count, &buttons.cells[0], &buttons.cells[0], 0.5f, &style, renderer, ui, &pressId);
  if (s->press.clicked) s->clicks += 1;
  WidgetId holdId = WIDGET_ID(0);
  s->hold = doButton(makeString(s->held ? "Held!" : "Hold me"), &buttons.cells[1], &buttons.cells[1], 0.5f, &style,
                     renderer, ui, &holdId);
  // hold.held describes this frame only, while s->held is set once and not cleared here, so the
  // label stays "Held!" after the release.
  if (s->hold.held) s->held = 1;
  ButtonStyle clear = style;
  // The top byte is the alpha: 0x00 leaves the fill invisible, and 0x77 gives a white of about 47%
  // (119 / 255) while pressed.
  clear.normalFill = 0x00FFFFFFu;
  clear.pressedFill = 0x77FFFFFFu;
  WidgetId clearId = WIDGET_ID(0);
  if (doButton(makeString("Transparent"), &buttons.cells[2], &buttons.cells[2], 0.5f, &clear, renderer, ui, &clearId)
          .clicked) {
    s->transparentClicks += 1;
  }

  TextStyle fieldText = text;
  // Draws the box and returns its inside, narrowed by m at the sides. The field uses that narrower
  // rectangle for both its text and its input, and the tests tap its centre.
  auto fieldBox = [&](const DrawRect& cell) {
    drawColoredRect(cell, 0.49f, cell, 1, m, 0xFF262030u, 0xFF808080u, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
    return insetRectHorizontally(&cell, m);
  };
  String nameHint = makeString("Type a name");
  DrawRect nameRect = fieldBox(cells.cells[2]);
  s->nameRect = nameRect;
  WidgetId nameId = WIDGET_ID(0);
  s->nameField = doTextFieldByValue(&s->name, &nameHint, AnchorLeftCentre, KeyboardFull, 1, &nameRect, &nameRect, 0.5f,
                                    &fieldText, 0xFF707070u, renderer, ui, input, &nameId);
  String numberHint = makeString("A number");
  DrawRect numberRect = fieldBox(cells.cells[3]);
  s->numberRect = numberRect;
  WidgetId numberId = WIDGET_ID(0);
  s->numberField = doTextFieldByValue(&s->number, &numberHint, AnchorLeftCentre, KeyboardNumeric, 1, &numberRect,
                                      &numberRect, 0.5f, &fieldText, 0xFF707070u, renderer, ui, input, &numberId);
  String coordinatesHint = makeString("Coordinates (keypad with space)");
  DrawRect coordinatesRect = fieldBox(cells.cells[4]);
  s->coordinatesRect = coordinatesRect;
  WidgetId coordinatesId = WIDGET_ID(0);
  s->coordinatesField = doTextFieldByValue(&s->coordinates, &coordinatesHint, AnchorLeftCentre, KeyboardKeypadWithSpace,
                                           1, &coordinatesRect, &coordinatesRect, 0.5f, &fieldText, 0xFF707070u,
                                           renderer, ui, input, &coordinatesId);
  DrawRect readRect = fieldBox(cells.cells[5]);
  s->readRect = readRect;
  WidgetId readId = WIDGET_ID(0);
  // With no string to edit, the text takes the place where the other fields pass their hint, and
  // the pop-up offers Select All and Copy instead of typing keys.
  s->readOnlyField = doTextFieldByValue(nullptr, &s->readOnly, AnchorLeftCentre, KeyboardCopyPopup, 0, &readRect,
                                        &readRect, 0.5f, &fieldText, 0xFF707070u, renderer, ui, input, &readId);
  // A slider under its value.
  DrawRect sliderCell = cells.cells[6];
  DrawRect sliderLabel = {sliderCell.left, sliderCell.right, sliderCell.top - lh, sliderCell.top};
  String value;
  formatInt(&value, "Slider: @ of 10", s->slider);
  drawAlignedTextStyled(&layout, value, AnchorLeftCentre, &sliderLabel, 0.5f, &text, renderer);
  // In a cell of 3 lh + 2 m, the label takes the top lh and the track ends m + lh above the
  // bottom, leaving lh + m between them.
  DrawRect track = {sliderCell.left, sliderCell.right, sliderCell.bottom + m, sliderCell.bottom + m + lh};
  s->trackRect = track;
  WidgetId sliderId = WIDGET_ID(0);
  // The slider returns the value to keep, from 0 to 10; without storing it the thumb would not
  // stay where it was dragged.
  s->slider = doIntegerSlider(10, s->slider, &track, &track, 0xFFFFFFFFu, 0xFF808080u, 0.5f, renderer, ui, &sliderId);
  drawAlignedTextStyled(&layout, makeString("Map: drag, pinch, wheel, Shift+wheel"), AnchorLeftCentre, &cells.cells[7],
                        0.5f, &text, renderer);
  // A small map: a grid of world lines and a callout at its origin.
  DrawRect mapRect = cells.cells[8];
  s->mapRect = mapRect;
  WorldBox world = {-100, 100, -100, 100};
  // This must run before worldToScreen is used, so that the grid and the callout follow this
  // frame's wheel steps and rectangle.
  updatePanZoomView(&s->map, &mapRect, &mapRect, &world, 0, platform->input.wheelSteps, 1);
  drawColoredRect(mapRect, 0.3f, mapRect, 0, 0, 0xFF203020u, 0xFF203020u, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  // Steps of 20 from -100 to 100 give 11 lines each way, both edges included; the two through the
  // origin are brighter.
  for (i32 k = -100; k <= 100; k += 20) {
    u32 color = k == 0 ? 0xFF60C060u : 0xFF406040u;
    drawLine(worldToScreen(DrawPoint64{(f64)k, -100}, &s->map), worldToScreen(DrawPoint64{(f64)k, 100}, &s->map),
             0.31f, mapRect, color, 1, &renderer->uiLine2d);
    drawLine(worldToScreen(DrawPoint64{-100, (f64)k}, &s->map), worldToScreen(DrawPoint64{100, (f64)k}, &s->map),
             0.31f, mapRect, color, 1, &renderer->uiLine2d);
  }
  String callout = makeString("Origin");
  MapCalloutResult balloon =
      drawMapCallout(&callout, text.size, worldToScreen(DrawPoint64{0, 0}, &s->map), 0.4f, &s->map, ui, renderer);
  if (balloon.tapped) s->calloutTaps += 1;
  // Pointer input is handled after the grid is drawn, so a drag or pinch taken here shows in the
  // next frame.
  s->mapTaps = handlePanZoomInput(&s->map, ui);

  // Right: a scroll menu with every kind of row.
  s->menuRect = right;
  // The rows up to endScrollMenu get no rectangle of their own: s->menu places them, and the order
  // of the calls is the order on the screen.
  beginScrollMenu(&right, platform, renderer, &s->menu);
  String title = makeString("Label and value"), description = makeString("A row that only shows text");
  doLabelValueRow(&title, &description, 0, renderer, &s->menu);
  for (i32 i = 0; i < 2; i += 1) {
    String checkTitle;
    formatInt(&checkTitle, "Checkbox @", i + 1);
    String checkDescription = makeString(s->ticked[i] ? "Ticked" : "Not ticked");
    MenuRow row = doCheckboxRow(&checkTitle, &checkDescription, 0, s->ticked[i], ui, renderer, &s->menu);
    if (i == 0) s->firstCheckbox = row;
    if (row.tapped) s->ticked[i] = !s->ticked[i];
  }
  title = makeString("Navigation");
  description = makeString("Opens another screen");
  if (doNavigationRow(&title, &description, 0, ui, renderer, &s->menu).tapped) s->navigations += 1;
  title = makeString("Editable text");
  String hint = makeString("(none)"), note = makeString("Enter inserts a line; Done or Escape ends editing");
  WidgetId editId = WIDGET_ID(0);
  // The same string is passed as the text shown and the text edited, so typing "!" turns "Alpha"
  // into "Alpha!" in the row itself. The altitude row below shows a fixed description and edits a
  // separate string.
  s->editRow = doEditableRow(&title, &s->editable, &s->editable, &hint, &note, KeyboardFull, 0, ui, renderer, input,
                             &s->menu, &editId);
  title = makeString("Altitude");
  description = makeString("120.5 m");
  WidgetId numberRowId = WIDGET_ID(0);
  doNumberEntryRow(&title, &description, &s->altitude, &hint, KeyboardNumeric, 0, ui, renderer, input, &s->menu,
                   &numberRowId);
  String units[5] = {makeString("Metric (m/s)"), makeString("Metric (km/h)"), makeString("Imperial (ft/s)"),
                     makeString("Imperial (mph)"), makeString("Nautical (kn)")};
  title = makeString("Units");
  description = makeString("Choose one");
  note = makeString("Applies to every speed and distance");
  WidgetId optionId = WIDGET_ID(0);
  // The current index goes in by value and the pick comes out through s->option. Tapping the third
  // unit sets option to 2, which is copied to optionCurrent below and passed in from the next
  // frame on.
  s->optionRow = doOptionSelectorRow(&title, &description, &note, s->optionCurrent, &s->option, units, 5, 0, ui,
                                     renderer, &s->menu, &optionId);
  if (s->optionRow.changed) {
    s->optionCurrent = s->option;
  }
  title = makeString("Choice");
  description = makeString("Nothing chosen yet");
  WidgetId choiceId = WIDGET_ID(0);
  // Shares the units array but passes a count of 3, so only the first three names are offered.
  if (doChoiceRow(&title, &description, s->choiceCurrent, &s->choice, units, 3, 0, ui, renderer, &s->menu, &choiceId)
          .changed) {
    s->choiceCurrent = s->choice;
  }
  String zooms[8] = {makeString("1"), makeString("2"), makeString("4"), makeString("8"),
                     makeString("16"), makeString("32"), makeString("64"), makeString("128")};
  title = makeString("Picker");
  description = makeString("Drag sideways");
  WidgetId pickerId = WIDGET_ID(0);
  s->pickerRow = doPickerRow(&title, &description, s->pickerCurrent, &s->picker, zooms, 8, 1.5f, 0, ui, renderer,
                             &s->menu, &pickerId);
  if (s->pickerRow.changed) {
    s->pickerCurrent = s->picker;
  }
  title = makeString("Notes");
  String notesHint = makeString("Notes grow with their text");
  WidgetId notesId = WIDGET_ID(0);
  // sizeof gives the full 600 bytes because notes is an array inside the struct; if it became a
  // pointer, the capacity would have to be passed another way.
  doTextEntryRow(&title, s->notes, sizeof s->notes, &s->notesLength, &notesHint, KeyboardFull, ui, renderer, input,
                 &s->menu, &notesId);
  // These rows add height below the widgets, which gives the wheel something to scroll.
  for (i32 i = 0; i < 20; i += 1) {
    String more;
    formatInt(&more, "More row @", i + 1);
    description = makeString("Scroll to see them all");
    doLabelValueRow(&more, &description, 0, renderer, &s->menu);
  }
  s->menuTaps = endScrollMenu(ui, renderer, &s->menu);
}

// The array lengths must match the loop bound in the screen below, which writes rows[i] for each
// index on every frame.
struct ThousandState {
  u32 initialised;
  PanZoomView menu;
  u32 ticked[1000];
  i32 tappedRow;
  MenuRow rows[1000];
  i32 sliders[1000];
};

inline void ThousandRowScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application*,
                              NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                              u8* scratch) {
  ThousandState* s = (ThousandState*)scratch;
  if (!s->initialised) {
    s->initialised = 1;
    s->menu = makePanZoomView(WIDGET_ID(0));
    // Row 0 is a valid answer, so "nothing tapped" needs -1; a drag that only scrolls must leave
    // it so.
    s->tappedRow = -1;
  }
  DrawRect rect = {chrome->contentLeft, renderer->windowRect.right, 0, renderer->windowRect.top};
  beginScrollMenu(&rect, platform, renderer, &s->menu);
  // All thousand rows are submitted each frame, visible or not, so tests can read the layout of
  // row 999 before it is scrolled into view.
  for (i32 i = 0; i < 1000; i += 1) {
    String title, description;
    formatInt(&title, "Row @", i);
    // Rows 5, 15 and so on up to 995, a hundred in all, expand to show a slider; the others are
    // checkboxes.
    if (i % 10 == 5) {
      formatInt(&description, "Slider @ of 20", s->sliders[i]);
      // The index keeps apart the ids that this one statement makes for different rows.
      WidgetId id = WIDGET_ID(i);
      s->rows[i] = doSelectableRow(&title, &description, 2.5f * s->menu.rowUnit, 0, ui, renderer, &s->menu, &id);
      // On this kind of row tapped stays set while the row is expanded, so the slider is drawn
      // again each frame and can be dragged. On the checkbox rows below it marks a single tap, or
      // the tick would flip every frame.
      if (s->rows[i].tapped) {
        const DrawRect& r = s->rows[i].layout.row;
        f32 u = s->menu.rowUnit;
        // layout.row ends above the expanded part, so the track lies below r.bottom: 0.75 u of
        // space, a track 1 u high and 0.75 u again fill the 2.5 u requested for the row.
        DrawRect track = {r.left + 2 * u, r.right - 2 * u, r.bottom - 1.75f * u, r.bottom - 0.75f * u};
        WidgetId sliderId = WIDGET_ID(i);
        // Unlike in the gallery, the second rectangle is the menu's interactionRect, since this
        // track moves with the rows and can be scrolled partly out of the menu.
        s->sliders[i] = doIntegerSlider(20, s->sliders[i], &track, &s->menu.interactionRect, 0xFFFFFFFFu,
                                        0xFF808080u, 0.72f, renderer, ui, &sliderId);
      }
    } else {
      description = makeString(s->ticked[i] ? "Ticked" : "Tap to tick");
      s->rows[i] = doCheckboxRow(&title, &description, 0, s->ticked[i], ui, renderer, &s->menu);
      if (s->rows[i].tapped) {
        s->ticked[i] = !s->ticked[i];
        // Only checkbox rows are recorded; expanding a slider row leaves the last value in place.
        s->tappedRow = i;
      }
    }
  }
  endScrollMenu(ui, renderer, &s->menu);
}

}  // namespace widgetScreens
