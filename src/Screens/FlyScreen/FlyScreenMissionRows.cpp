// The three rows of the map documents in the Fly Screen's rows band: the
// payload geofence, the waypoint mission with its start and stop, and the
// transect region. Each edit runs through the document's own handler and
// undo ring; an edit that applied empties the redo ring.
#include <cmath>

#include "Foundation/Formatter.h"
#include "Mission/AurexGeofence.h"
#include "Mission/TransectRegion.h"
#include "App/Application.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "Screens/FlyScreen/FlyScreenMissionRows.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"

// A row is first laid out and then drawn: layoutMissionRow turns the open panel and its document's
// state into a list of cells, and drawMissionRow draws each one and passes a click to the press
// function for that panel. The press functions edit the document, set a request on the vehicle or
// change openPanel, which decides the row laid out on the next call. Because bandBottom moves down
// by the height of a row that is shown, whatever is drawn next in the band lands below it.
static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreenMissionRows";

namespace {

// Label, outline and button cover the same area, so each has a depth of its own, 0.01 apart.
constexpr f32 MissionRowLabelDepth = 0.92f;
constexpr f32 OutlineDepth = 0.91f;
constexpr f32 MissionRowButtonDepth = 0.9f;

// Both ends count. The callers rely on the panels of one document having neighbouring enum values.
bool missionPanelIn(u32 panel, u32 first, u32 last) { return panel >= first && panel <= last; }

// A null name means there is nothing to name, and the plain word is used; "Add" with "Undo @"
// gives "Undo Add".
String labelWithName(const char* plain, const char* pattern, const char* name) {
  String s;
  if (!name) return makeString(plain);
  formatCStr(&s, pattern, name);
  return s;
}

// A cell beyond the capacity is dropped without a sign. The index counts the gaps of the split as
// well as its cells. The box is the cell less a rim of 0.05 of the text size, 2 at a size of 40.
void addCell(MissionRowLayout* l, const LayoutCells* cells, i32 index, u32 action, bool outlined, bool pressable,
             String label, f32 textSize) {
  if (l->cellCount >= MissionRowCellCapacity) return;
  MissionRowCell* c = &l->cells[l->cellCount++];
  c->action = action;
  c->outlined = outlined;
  c->pressable = pressable;
  c->cell = cells->cells[index];
  c->box = insetRect(&c->cell, 0.05f * textSize);
  c->label = label;
}

// Ties the outline to the press: an unavailable action still shows its label, but without an
// outline and deaf to taps.
void addAvailable(MissionRowLayout* l, const LayoutCells* cells, i32 index, u32 action, bool available,
                  const char* label, f32 textSize) {
  addCell(l, cells, index, action, available, available, makeString(label), textSize);
}

// Only the outline tells whether there is a step to take; both buttons stay pressable. Redo sits
// two indices on because a gap lies between: 7 and 9.
void addUndoRedo(MissionRowLayout* l, const LayoutCells* cells, i32 undoIndex, void* document, f32 textSize) {
  const char* undo = getUndoLabel(document);
  const char* redo = getRedoLabel(document);
  addCell(l, cells, undoIndex, MissionRowUndo, undo != nullptr, true, labelWithName("Undo", "Undo @", undo),
          textSize);
  addCell(l, cells, undoIndex + 2, MissionRowRedo, redo != nullptr, true, labelWithName("Redo", "Redo @", redo),
          textSize);
}

// Where a button's label is drawn: inside its outline, clear of it.
DrawRect labelBox(const MissionRowCell* c, f32 textSize) {
  // At a text size of 40 this takes 12 from each side, and the next two lines take 4 from the
  // bottom and 4 from the top.
  DrawRect box = insetRectHorizontally(&c->box, 0.3f * textSize);
  box.bottom += 0.1f * textSize;
  box.top -= 0.1f * textSize;
  return box;
}

// The narrowest label box from `narrowest` up to `widest` that holds the
// label whole at the bar's full text size (its height fixed); `narrowest`
// when no width would (a label of more lines than the height holds).
f32 narrowestWholeWidth(const String& label, f32 height, f32 narrowest, f32 widest, const TextStyle* style,
                        const u8* fontMetrics) {
  // Wraps the label's own bytes without copying and sets the position to the end, so that the
  // writer counts as already filled with the label.
  ByteWriter text = makeByteWriter((void*)label.text, label.length);
  text.position = label.length;
  // A width passes when the wrapped label can keep the full style size within the fixed height.
  auto whole = [&](f32 width) {
    DrawRect box = {0, width, 0, height};
    return largestWrappedTextSize(&text, &box, style, fontMetrics) >= style->size;
  };
  // Sets up the bisection: from here on low fails the test and high passes it. Returning narrowest
  // when even widest fails makes the caller see no need to grow.
  if (whole(narrowest) || !whole(widest)) return narrowest;
  f32 low = narrowest, high = widest;
  // Fourteen halvings cut the range by 16384, so 1638.4 narrows to 0.1. The search counts on a
  // wider box holding whatever a narrower one does. The result is high, the end that is known to
  // pass.
  for (i32 i = 0; i < 14; ++i) {
    f32 middle = (low + high) / 2;
    if (whole(middle)) high = middle;
    else low = middle;
  }
  return high;
}

// Buttons whose labels need more than their cells take room from the free
// space on either side, half of it at most, so that two neighbours growing
// towards each other never meet; the label is centred as before.
void widenButtonsToLabels(MissionRowLayout* l, f32 textSize, const u8* fontMetrics) {
  // Without font metrics nothing can be measured, and the cells keep the widths of the split.
  if (!fontMetrics) return;
  TextStyle style = flyScreenBarTextStyle(textSize);
  for (u32 i = 0; i < l->cellCount; ++i) {
    MissionRowCell* c = &l->cells[i];
    // The title has its own way of spilling over in drawRowCell, and the folder shows an image
    // instead of text.
    if (c->action == MissionRowTitle || c->action == MissionRowFolder || c->label.length == 0) continue;
    DrawRect box = labelBox(c, textSize);
    f32 have = box.right - box.left;
    f32 need =
        narrowestWholeWidth(c->label, box.top - box.bottom, have, l->row.right - l->row.left, &style, fontMetrics);
    if (need <= have) continue;
    // The left neighbour may already have grown in this loop, so its current edge is used: of a
    // gap of 20 it can take 10, and this cell then at most 5. The first and last cells may use all
    // the room up to the row's ends.
    f32 before = i > 0 ? (c->cell.left - l->cells[i - 1].cell.right) / 2 : c->cell.left - l->row.left;
    f32 after = i + 1 < l->cellCount ? (l->cells[i + 1].cell.left - c->cell.right) / 2 : l->row.right - c->cell.right;
    // Growing equally on both sides keeps the centre in place, so the tighter side sets the limit.
    // Needing 100 with 80 in hand asks for 10 a side; with 6 free before and 15 after, the cell
    // grows by 6 a side and the label is shrunk when drawn.
    f32 grow = std::fmin((need - have) / 2, std::fmin(before, after));
    // Also skips a NaN and cells that already touch or overlap.
    if (!(grow > 0)) continue;
    c->cell.left -= grow;
    c->cell.right += grow;
    // The box is derived from the cell and must follow it, as the outline, the tap area and the
    // label are all placed by the box.
    c->box = insetRect(&c->cell, 0.05f * textSize);
  }
}

// nextLeft: where the next cell's box starts (the row's right end for the
// last), which the title stops short of.
void drawRowCell(const MissionRowCell* c, const DrawRect* row, f32 nextLeft, bool* clicked, const TextStyle* style,
                 const ButtonStyle* buttonStyle, UiState* ui, RendererInterface* renderer, const WidgetId* id) {
  *clicked = false;
  if (c->action == MissionRowFolder) {
    // Takes 13 percent off the top and the bottom, so a cell 100 high leaves 74 for the image.
    f32 h = c->cell.top - c->cell.bottom;
    DrawRect image = {c->cell.left, c->cell.right, c->cell.bottom + 0.13f * h, c->cell.top - 0.13f * h};
    drawImageInRect(&image, &renderer->windowRect, MissionRowLabelDepth, AnchorCentre, 0, findImageAsset("folder.png"),
                    &renderer->uiTextured2d, renderer);
  } else {
    TextLayoutResult text;
    bool title = c->action == MissionRowTitle;
    TextStyle label = *style;
    DrawRect box;
    if (title) {
      // The title may spill into the free space after its cell, short of the
      // next cell and with a margin from the row's (and the window's) edge.
      f32 spill = 0.35f * (c->cell.right - c->cell.left);
      // The right edge reaches 0.7 of the cell's width beyond it, 140 for a cell of 200, before
      // the limits below pull it back.
      box = DrawRect{c->cell.left + 0.4f * style->size, c->cell.right + 2 * spill, c->cell.bottom, c->cell.top};
      box.left = box.left < row->left ? row->left : box.left;
      box.right = box.right > row->right ? row->right : box.right;
      f32 limit = nextLeft - 0.2f * style->size;
      box.right = box.right > limit ? limit : box.right;
    } else {
      // A button's label stays inside its outline, on two lines or smaller
      // when it must: "Undo Add" ran over its outline, "Generate Waypoints"
      // into the folder button.
      box = labelBox(c, style->size);
    }
    // Only the local copy gets the fitted size. The outline below uses the bar's own size, so its
    // line and corners look alike on every button of a row.
    label.size = fittedLabelSize(c->label, &box, style, renderer->fontMetrics);
    drawTextInRect(&text, c->label, title ? AnchorLeftCentre : AnchorCentre, &box, row, MissionRowLabelDepth, &label, 0, 0,
                   DrawPoint{0, 0}, renderer);
  }
  if (c->outlined) {
    f32 s = style->size;
    drawColoredRect(c->box, OutlineDepth, renderer->windowRect, 0.1f * s, 0.2f * s, NoFillColor, CellOutlineColor,
                    &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  }
  if (!c->pressable) return;
  // The button gets an empty label because the text or image has already been drawn above.
  String empty = emptyString();
  *clicked = doButtonById(&empty, &c->box, MissionRowButtonDepth, buttonStyle, renderer, ui, id).clicked != 0;
}

void pressGeofenceRow(u32 action, FlyScreenState* s, Application* app) {
  AurexGeofence* g = &app->geofence;
  EditResult result = {};
  switch (action) {
    case MissionRowCopyRegion: {
      const TransectRegion* region = &app->transectRegion;
      i32 n = region->vertexCount;
      // The range is checked before n is cast to u64 for the byte count, where a negative value
      // would become huge. A region with more vertices than the geofence can hold is refused whole
      // rather than cut short.
      if (n < 1 || n > (i32)GeofenceVertexCapacity) return;
      // The vertices go over as raw bytes, so the region must store them as MapPoint.
      loadGeofenceVertices(&result, g, region->vertices, (u64)n * sizeof(MapPoint), &g->undo);
      if (result.possible) emptyEditHistory(&g->redo);
      break;
    }
    case MissionRowClear:
      clearGeofenceVertices(&result, g, nullptr, 0, &g->undo);
      if (result.possible) emptyEditHistory(&g->redo);
      break;
    case MissionRowUndo: undoEdit(g); break;
    case MissionRowRedo: redoEdit(g); break;
    case MissionRowFolder:
      s->openPanel = s->openPanel == FlyPanelMissionFiles ? FlyPanelNone : FlyPanelMissionFiles;
      break;
    default: break;
  }
}

void pressWaypointsRow(u32 action, FlyScreenState* s, Application* app, i64 now) {
  WaypointMissionEditor* e = &app->missionEditor;
  u32 panel = s->openPanel;
  switch (action) {
    case MissionRowSideView: s->openPanel = FlyPanelWaypointsSideView; break;
    case MissionRowBack:
      // Back climbs one level: from the settings to the side view, and from there to the plain
      // row.
      s->openPanel = panel == FlyPanelWaypointsSettings ? FlyPanelWaypointsSideView : FlyPanelWaypointsRow;
      break;
    case MissionRowSettings: s->openPanel = FlyPanelWaypointsSettings; break;
    case MissionRowClear: {
      // The button is offered as soon as there is a waypoint, yet none may be clearable when the
      // last one has a nonzero upload state. Returning here leaves both rings untouched.
      u32 n = (u32)countClearableWaypoints(e);
      if (n == 0) return;
      EditResult result = {};
      // The handler takes its argument as bytes, here the number of waypoints to drop from the
      // end.
      clearTrailingWaypoints(&result, e, &n, sizeof n, &e->undo);
      if (result.possible) emptyEditHistory(&e->redo);
      break;
    }
    case MissionRowUndo: undoEdit(e); break;
    case MissionRowRedo: redoEdit(e); break;
    // Only raises a flag on the vehicle's state; nothing is sent from here.
    case MissionRowStopMission: app->drone.vehicle.stopMissionRequest = 1; break;
    case MissionRowStartMission:
      // The button is only there while the locked autopilot is heard.
      if (isAutopilotPresent(&app->drone, now)) pressStartMission(s, app, now);
      break;
    case MissionRowFolder:
      s->openPanel = panel == FlyPanelMissionFiles ? FlyPanelNone : FlyPanelMissionFiles;
      break;
    default: break;
  }
}

void pressTransectRow(u32 action, FlyScreenState* s, Application* app) {
  TransectRegion* r = &app->transectRegion;
  switch (action) {
    case MissionRowSettings: s->openPanel = FlyPanelTransectSettings; break;
    case MissionRowBack: s->openPanel = FlyPanelTransectRow; break;
    case MissionRowClear: {
      EditResult result = {};
      clearTransectRegionVertices(&result, r, nullptr, 0, &r->undo);
      if (result.possible) emptyEditHistory(&r->redo);
      break;
    }
    case MissionRowUndo: undoEdit(r); break;
    case MissionRowRedo: redoEdit(r); break;
    case MissionRowGenerate:
      // The same minimum as in the layout, which offers the button from two vertices on.
      if (r->vertexCount >= 2) {
        // The waypoints are generated into the mission editor, whereas Undo and Redo in this row
        // act on the region.
        generateTransectWaypoints(&app->missionEditor, r, &app->elevationMaps, &app->drone.vehicle,
                                  &app->preferences);
      }
      break;
    case MissionRowFolder:
      s->openPanel = s->openPanel == FlyPanelMissionFiles ? FlyPanelNone : FlyPanelMissionFiles;
      break;
    default: break;
  }
}

// Draws the row open in openPanel and acts on its taps.
void drawMissionRow(FlyScreenState* s, Application* app, f32* bandBottom, UiState* ui, RendererInterface* renderer,
                    i64 now) {
  const UiMetrics* m = &app->uiMetrics;
  const DrawRect& window = renderer->windowRect;
  // The row hangs from the band's bottom edge: with 1000 and a row height of 80 it spans 920 to
  // 1000, and the next row starts at 920.
  DrawRect row = {window.left, window.right, *bandBottom - m->doubleRowHeight, *bandBottom};
  // Copied because a press in the loop may change openPanel; ids and dispatch must stay with the
  // row that was laid out.
  u32 panel = s->openPanel;
  MissionRowLayout l = layoutMissionRow(app, panel, row, m, now, renderer->fontMetrics);
  // A panel without a row leaves here before the band is moved, so it takes up no space.
  if (!l.shown) return;
  *bandBottom -= m->doubleRowHeight;
  TextStyle style = flyScreenBarTextStyle(m->lineHeight);
  ButtonStyle buttonStyle = makeButtonStyle(&style, m->margin, 0, BarButtonFillColor, BarButtonPressedColor, 0);
  for (u32 i = 0; i < l.cellCount; ++i) {
    const MissionRowCell* c = &l.cells[i];
    // Gives the same action a different id in each panel: panel 3 with action 5 is 53. This holds
    // only while the action values stay below 16.
    WidgetId id = WIDGET_ID(panel * 16 + c->action);
    bool clicked;
    // The next cell's box is used, not its cell, as the box is where its outline starts.
    f32 nextLeft = i + 1 < l.cellCount ? l.cells[i + 1].box.left : l.row.right;
    drawRowCell(c, &l.row, nextLeft, &clicked, &style, &buttonStyle, ui, renderer, &id);
    if (!clicked) continue;
    if (panel == FlyPanelGeofenceRow) pressGeofenceRow(c->action, s, app);
    else if (missionPanelIn(panel, FlyPanelWaypointsRow, FlyPanelWaypointsSettings)) pressWaypointsRow(c->action, s, app, now);
    else pressTransectRow(c->action, s, app);
  }
}

}  // namespace

// Counts the waypoints after the last one with a nonzero upload state. States 0, 1, 0, 0 give last
// = 1 and 4 - 1 - 1 = 2; the first waypoint is not counted although its own state is 0. With no
// such state last stays -1 and all n count.
i32 countClearableWaypoints(const WaypointMissionEditor* e) {
  i32 n = e->waypointCount;
  // The count is brought into range before it bounds the loop, so the array is not read past its
  // capacity.
  if (n < 0) return 0;
  if (n > WaypointCapacity) n = WaypointCapacity;
  i32 last = -1;
  for (i32 i = 0; i < n; ++i) {
    if (e->waypoints[i].uploadState != 0) last = i;
  }
  return n - 1 - last;
}

MissionRowLayout layoutMissionRow(Application* app, u32 panel, DrawRect row, const UiMetrics* m, i64 now,
                                  const u8* fontMetrics) {
  MissionRowLayout l = {};
  l.row = row;
  f32 D = m->doubleRowHeight, ts = m->lineHeight;
  if (panel == FlyPanelGeofenceRow) {
    l.shown = 1;
    // Cells and gaps alternate after the left margin, so the cells have the odd indices 1 to 11
    // and the -1 entries lie between them. With a double row height of 80 each cell is 136 wide.
    f32 sizes[13] = {m->margin};
    for (i32 i = 0; i < 6; ++i) sizes[1 + 2 * i] = 1.7f * D, sizes[2 + 2 * i] = -1;
    LayoutCells cells = splitLayout(1, sizes, 13, 0, &row);
    AurexGeofence* g = &app->geofence;
    addCell(&l, &cells, 1, MissionRowTitle, false, false, makeString("Geofence"), ts);
    addAvailable(&l, &cells, 3, MissionRowCopyRegion, app->transectRegion.vertexCount >= 1, "Copy Transect Region", ts);
    addAvailable(&l, &cells, 5, MissionRowClear, g->vertexCount >= 1, "Clear", ts);
    addUndoRedo(&l, &cells, 7, g, ts);
    // The label is empty because drawRowCell draws the folder image for this action.
    addAvailable(&l, &cells, 11, MissionRowFolder, true, "", ts);
  } else if (missionPanelIn(panel, FlyPanelWaypointsRow, FlyPanelWaypointsSettings)) {
    l.shown = 1;
    // The title's width follows the text size here, and the six buttons take the odd indices 3 to
    // 13. All three waypoint panels share this split, so Stop Mission stays at index 11 when the
    // panel changes.
    f32 sizes[15] = {m->margin, 4 * m->lineHeight};
    for (i32 i = 0; i < 6; ++i) sizes[2 + 2 * i] = -1, sizes[3 + 2 * i] = 1.7f * D;
    sizes[14] = -1;
    LayoutCells cells = splitLayout(1, sizes, 15, 0, &row);
    WaypointMissionEditor* e = &app->missionEditor;
    addCell(&l, &cells, 1, MissionRowTitle, false, false, makeString("Waypoints"), ts);
    if (panel == FlyPanelWaypointsRow) {
      addAvailable(&l, &cells, 3, MissionRowSideView, true, "Side\nView", ts);
      addAvailable(&l, &cells, 5, MissionRowClear, e->waypointCount >= 1, "Clear", ts);
      addUndoRedo(&l, &cells, 7, e, ts);
      addAvailable(&l, &cells, 11, MissionRowStopMission, true, "Stop\nMission", ts);
      addAvailable(&l, &cells, 13, MissionRowFolder, true, "", ts);
    } else if (panel == FlyPanelWaypointsSideView) {
      addAvailable(&l, &cells, 3, MissionRowBack, true, "Back", ts);
      addAvailable(&l, &cells, 5, MissionRowSettings, true, "Settings", ts);
      addUndoRedo(&l, &cells, 7, e, ts);
      // The start button keeps its cell while no autopilot is present, but without an outline and
      // not pressable. Presence is judged at the caller's now, and the press checks it again.
      addAvailable(&l, &cells, 11, MissionRowStopMission, true, "Stop\nMission", ts);
      addAvailable(&l, &cells, 13, MissionRowStartMission, isAutopilotPresent(&app->drone, now), "Start\nMission",
                   ts);
    } else {
      addAvailable(&l, &cells, 3, MissionRowBack, true, "Back", ts);
      addAvailable(&l, &cells, 11, MissionRowStopMission, true, "Stop\nMission", ts);
    }
  } else if (missionPanelIn(panel, FlyPanelTransectRow, FlyPanelTransectSettings)) {
    l.shown = 1;
    f32 sizes[15] = {m->margin};
    for (i32 i = 0; i < 7; ++i) sizes[1 + 2 * i] = 1.8f * D, sizes[2 + 2 * i] = -1;
    LayoutCells cells = splitLayout(1, sizes, 15, 0, &row);
    TransectRegion* r = &app->transectRegion;
    addCell(&l, &cells, 1, MissionRowTitle, false, false, makeString("Transect Region"), ts);
    if (panel == FlyPanelTransectRow) {
      addAvailable(&l, &cells, 3, MissionRowSettings, true, "Settings", ts);
      addAvailable(&l, &cells, 5, MissionRowClear, r->vertexCount >= 1, "Clear", ts);
      addUndoRedo(&l, &cells, 7, r, ts);
    } else {
      addAvailable(&l, &cells, 3, MissionRowBack, true, "Back", ts);
    }
    // Generating and the folder are offered in both transect panels, in the same cells.
    addAvailable(&l, &cells, 11, MissionRowGenerate, r->vertexCount >= 2, "Generate Waypoints", ts);
    addAvailable(&l, &cells, 13, MissionRowFolder, true, "", ts);
  }
  // Comes last because each cell's room depends on its neighbours, which must all be in place.
  widenButtonsToLabels(&l, ts, fontMetrics);
  return l;
}

// The start request is raised only when the mission check passes. Otherwise nothing is requested,
// and the side view opens at the place of the warning instead.
void pressStartMission(FlyScreenState* s, Application* app, i64 now) {
  WaypointMissionEditor* e = &app->missionEditor;
  VehicleState* v = &app->drone.vehicle;
  if (isWaypointMissionSafe(e, &app->elevationMaps, &app->preferences, v, now)) {
    v->startMissionRequest = 1;
    return;
  }
  // Read only after the check has failed. The horizontal position is a sum: a warning at 300 with
  // an approach of 50 centres the view at 350.
  f64 x = e->warningDistance + e->approachDistance, y = e->warningAltitude;
  // A warning place that is not finite leaves the side view where it was, but the panel still
  // opens.
  if (std::isfinite(x) && std::isfinite(y)) {
    setViewCenterAndScale(&s->sideView, DrawPoint64{x, y}, 0.5 * app->uiMetrics.textSize);
  }
  s->openPanel = FlyPanelWaypointsSideView;
}

void drawGeofenceRow(FlyScreenState* s, Application* app, f32* bandBottom, UiState* ui, RendererInterface* renderer,
                     i64 now) {
  if (s->openPanel == FlyPanelGeofenceRow) drawMissionRow(s, app, bandBottom, ui, renderer, now);
}

void drawWaypointsRow(FlyScreenState* s, Application* app, f32* bandBottom, UiState* ui, RendererInterface* renderer,
                      i64 now) {
  // Leaving the waypoint panels drops the selection, also when the mission files panel is opened.
  // This needs the function to be called even while its row is not shown.
  if (!missionPanelIn(s->openPanel, FlyPanelWaypointsRow, FlyPanelWaypointsSettings)) {
    app->missionEditor.selectedId = 0;
    return;
  }
  drawMissionRow(s, app, bandBottom, ui, renderer, now);
}

void drawTransectRegionRow(FlyScreenState* s, Application* app, f32* bandBottom, UiState* ui,
                           RendererInterface* renderer, i64 now) {
  if (missionPanelIn(s->openPanel, FlyPanelTransectRow, FlyPanelTransectSettings)) {
    drawMissionRow(s, app, bandBottom, ui, renderer, now);
  }
}
