// The drawing tools under the Fly Screen's rows on the running program:
// tool and picker presses as a table, lines drawn by touch with Clear, Undo
// and Redo, the drone trace picker, and a marker's typed position with the
// refusals of texts that are not a place on the map.
#include <cmath>

#include "KmzEditor/KmzEditorMap.h"
#include "Maps/MapCamera.h"
#include "Screens/FlyScreen/FlyScreenFilesBench.h"

namespace {

struct ToolbarBench : FlyFilesBench {
  KmzEditor* editor() { return &app->kmzEditor; }
  f32 rowHeight() { return app->uiMetrics.doubleRowHeight; }
  f32 barBottom() { return ri->safeRect.top - rowHeight(); }
  // The centre of a cell of the tool row (row 0) or the picker row (row 1).
  DrawPoint cell(u32 index, u32 count, u32 row) {
    const DrawRect& w = ri->windowRect;
    f32 width = (w.right - w.left) / (f32)count;
    return DrawPoint{w.left + width * ((f32)index + 0.5f), barBottom() - rowHeight() * ((f32)row + 0.5f)};
  }
  bool tapCell(u32 index, u32 count, u32 row, const std::function<bool()>& done) {
    DrawPoint p = cell(index, count, row);
    return tapFor(p.x, p.y, [&] { return done(); });
  }
  void tapCellOnce(u32 index, u32 count, u32 row) {
    DrawPoint p = cell(index, count, row);
    tap(p.x, p.y);
    frames(2);
  }
  DrawPoint onMap(f64 longitude, f64 latitude) {
    const PanZoomView* view = &app->flyScreenMapView;
    f64 x = recentreMapX(longitudeToMapX(longitude, 0), view->centre.x);
    return projectMapPoint(x, latitudeToMapY(latitude), view);
  }
  bool focusedOn(u32 line) { return ui->textInput.focus.line == line && ui->textInput.focus.file != nullptr; }
};

struct ToolCase {
  u32 toolMode, panel;
  u32 cell;  // 0 trace ... 8 Save
  u32 expectedToolMode, expectedPanel;
};

const ToolCase toolCases[] = {
    {1, 35, 1, 0, 35},  // lines from markers: no picker yet
    {0, 35, 1, 0, 37},  // lines again: the colour picker
    {0, 37, 1, 0, 35},  // and a third press closes it
    {0, 35, 2, 1, 35},  // markers from lines
    {1, 35, 2, 1, 38},  {1, 38, 2, 1, 35},  // the kind picker opens and closes
    {0, 35, 0, 0, 36},  {0, 36, 0, 0, 35},  // the trace picker
    {0, 37, 3, 2, 35},  // the eraser closes a picker
    {2, 35, 3, 2, 35},  {0, 35, 7, 0, 39}, {0, 39, 7, 0, 35}, {0, 37, 7, 0, 39},
    {0, 35, 8, 0, 40},  {0, 40, 8, 0, 35}, {1, 38, 8, 1, 40},
};

}  // namespace

TEST(EditToolbar, ToolAndPanelPressesFollowTheTable) {
  ToolbarBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  for (const ToolCase& c : toolCases) {
    SCOPED_TRACE(std::to_string(c.toolMode) + " " + std::to_string(c.panel) + " cell " + std::to_string(c.cell));
    b.editor()->toolMode = c.toolMode;
    b.fly()->openPanel = c.panel;
    b.frames(2);
    ASSERT_TRUE(b.tapCell(c.cell, 9, 0, [&] {
      return b.fly()->openPanel == c.expectedPanel && b.editor()->toolMode == c.expectedToolMode;
    })) << b.fly()->openPanel << " " << b.editor()->toolMode;
  }
}

TEST(EditToolbar, PickersSetColourKindAndTrace) {
  ToolbarBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  KmzEditor* e = b.editor();
  b.fly()->openPanel = 37;
  b.frames(2);
  b.screenshot("EditToolbarColourPicker1920.png");
  ASSERT_TRUE(b.tapCell(3, 7, 1, [&] { return e->drawingColor == 3 && b.fly()->openPanel == 35; }));
  b.fly()->openPanel = 38;
  b.frames(2);
  b.screenshot("EditToolbarMarkerPicker1920.png");
  ASSERT_TRUE(b.tapCell(5, 8, 1, [&] { return e->markerIcon == 5 && b.fly()->openPanel == 35; }));

  // Tracing needs the drone's position; value 2 traces in orange, 0 stops.
  VehicleState* v = &b.app->drone.vehicle;
  v->position.longitude = -147.7, v->position.latitude = 64.8;
  v->positionTime = getMicrosecondsSinceStart();
  b.fly()->openPanel = 36;
  b.frames(2);
  b.screenshot("EditToolbarTracePicker1920.png");
  ASSERT_TRUE(b.tapCell(2, 8, 1, [&] { return e->traceColor == 2 && b.fly()->openPanel == 35; }));
  b.fly()->openPanel = 36;
  b.frames(2);
  ASSERT_TRUE(b.tapCell(0, 8, 1, [&] { return e->traceColor == 0 && b.fly()->openPanel == 35; }));
}

TEST(EditToolbar, LinesDrawnByTouchClearUndoAndRedo) {
  ToolbarBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  KmzEditor* e = b.editor();
  b.fly()->openPanel = 35;
  b.frames(2);
  // Empty drawing: "Clear" is plain text and does nothing; no undo either.
  EXPECT_TRUE(b.drew("Clear"));
  EXPECT_TRUE(b.drew("Undo"));
  EXPECT_FALSE(b.drew("Undo Add"));
  b.tapCellOnce(4, 9, 0);
  EXPECT_TRUE(isEditHistoryEmpty(&e->undoHistory));

  // Two taps on the map: two points joined by a line.
  const DrawRect& map = b.app->flyScreenMapView.screenRect;
  DrawPoint a = {map.left + 0.4f * (map.right - map.left), map.bottom + 0.4f * (map.top - map.bottom)};
  DrawPoint c = {map.left + 0.6f * (map.right - map.left), map.bottom + 0.5f * (map.top - map.bottom)};
  ASSERT_TRUE(b.tapFor(a.x, a.y, [&] { return countKmzPoints(e) == 1; }));
  ASSERT_TRUE(b.tapFor(c.x, c.y, [&] { return countKmzPoints(e) == 2; }));
  EXPECT_EQ(countKmzLines(e), 1);
  b.frames(2);
  const char* label = getUndoLabel(e);
  ASSERT_NE(label, nullptr);
  std::string undo = std::string("Undo ") + label;
  EXPECT_TRUE(b.drew(undo)) << b.glyphText;
  b.screenshot("EditToolbarDrawing1920.png");

  // Undo: the Redo cell names the same edit in the same frame.
  ASSERT_TRUE(b.tapCell(5, 9, 0, [&] { return countKmzPoints(e) == 1; }));
  EXPECT_TRUE(b.drew(std::string("Redo ") + label)) << b.glyphText;
  ASSERT_TRUE(b.tapCell(6, 9, 0, [&] { return countKmzPoints(e) == 2; }));

  // Clear takes the drawing as one undoable edit.
  ASSERT_TRUE(b.tapCell(4, 9, 0, [&] { return countKmzPoints(e) == 0; }));
  EXPECT_EQ(countKmzLines(e), 0);
  b.frames(2);
  EXPECT_TRUE(b.drew("Undo Clear")) << b.glyphText;
  // A drawing of one marker alone can be cleared too.
  e->toolMode = KmzToolMarkers;
  placeKmzEditorItem(e, MapPoint{longitudeToMapX(-147.7, 0), latitudeToMapY(64.8)});
  ASSERT_EQ(countKmzMarkers(e), 1);
  ASSERT_TRUE(b.tapCell(4, 9, 0, [&] { return countKmzMarkers(e) == 0; }));
}

struct PositionCase {
  const char* latitude;
  const char* longitude;
  u32 refusedField;  // 0 taken, 1 latitude, 2 longitude
  f64 expectedLatitude, expectedLongitude;
};

TEST(EditToolbar, MarkerPositionEntryReadsTheShownHemispheresAndRefusesWhatIsNotOnTheMap) {
  // The marker lies in the south and the west.
  const PositionCase cases[] = {
      {"45.5", "20", 0, -45.5, -20},
      {"45 30 0", "20 15", 0, -45.5, -20.25},
      {"-10", "-20", 0, 10, 20},
      {"85.05112878", "180", 0, -85.05112878, -180},
      {"85.06", "20", 1, 0, 0},
      {"90", "20", 1, 0, 0},
      {"91", "20", 1, 0, 0},
      {"nan", "20", 1, 0, 0},
      {"1e999", "20", 1, 0, 0},
      {"", "20", 1, 0, 0},
      {"   ", "20", 1, 0, 0},
      {"45.5x", "20", 1, 0, 0},
      {"45.5", "180.5", 2, 0, 0},
      {"45.5", "inf", 2, 0, 0},
      {"45.5", "", 2, 0, 0},
      {"\xFF\xFE", "20", 1, 0, 0},
      // The texts as first written carry the letters shown beside them.
      {"30.00000\xC2\xB0 S", "40.00000\xC2\xB0 W", 0, -30, -40},
      {"30\xC2\xB0 30' 0.000\" s", "40 w", 0, -30.5, -40},
      {"30 N", "40", 1, 0, 0},
      {"30", "40 E", 2, 0, 0},
      {"30 S S", "40", 1, 0, 0},
  };
  for (const PositionCase& c : cases) {
    MarkerPositionEntry entry =
        parseMarkerPositionEntry(stringFromCString(c.latitude), stringFromCString(c.longitude), -30, -40);
    SCOPED_TRACE(std::string(c.latitude) + " / " + c.longitude);
    EXPECT_EQ(entry.failedField, c.refusedField);
    if (c.refusedField) continue;
    LngLat p = mapPointToLngLat(entry.position);
    EXPECT_NEAR(p.latitude, c.expectedLatitude, 1e-9);
    EXPECT_NEAR(std::fabs(p.longitude), std::fabs(c.expectedLongitude), 1e-9);
    if (std::fabs(c.expectedLongitude) < 180) {
      EXPECT_NEAR(p.longitude, c.expectedLongitude, 1e-9);
    }
  }
}

TEST(EditToolbar, TypedPositionMovesTheMarkerAsAnUndoableMoveAndRefusalsKeepItAndTheFocus) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{1280, 720}}) {
    ToolbarBench b;
    ASSERT_TRUE(b.openFly(size.first, size.second)) << statusText(b.r);
    KmzEditor* e = b.editor();
    b.fly()->openPanel = 35;
    e->toolMode = KmzToolMarkers;
    MapPoint start = {longitudeToMapX(20, 0), latitudeToMapY(-30)};
    placeKmzEditorItem(e, start);
    ASSERT_EQ(countKmzMarkers(e), 1);
    u32 slot = 0;
    while (!isKmzMarkerUsed(e, slot)) ++slot;
    e->latLngTarget = slot + 1;
    e->toolMode = KmzToolTypingPosition;
    ASSERT_TRUE(b.waitFor([&] { return b.ui->textInput.focus.file != nullptr && b.drew("S") && b.drew("E"); }));
    u32 latLine = b.ui->textInput.focus.line;
    EXPECT_GT(e->typedLatitude.length, 0);  // the present position, formatted
    b.screenshot(size.first == 1920 ? "EditToolbarPositionRow1920.png" : "EditToolbarPositionRow1280.png");

    // Confirming the texts as written keeps the marker where it is.
    b.pressAndRelease(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(b.waitFor([&] { return b.ui->textInput.focus.line != latLine; }));
    b.pressAndRelease(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(b.waitFor([&] { return e->toolMode == KmzToolMarkers; }));
    EXPECT_NEAR(mapPointToLngLat(e->markers[slot].position).latitude, -30, 1e-5);
    EXPECT_NEAR(mapPointToLngLat(e->markers[slot].position).longitude, 20, 1e-5);
    undoEdit(e);
    e->latLngTarget = slot + 1;
    e->toolMode = KmzToolTypingPosition;
    ASSERT_TRUE(b.waitFor([&] { return b.ui->textInput.focus.line == latLine; }));

    // A latitude past the map: the marker stays, the focus comes back.
    e->typedLatitude = emptyString();
    b.typeAndEnter("90");
    ASSERT_TRUE(b.waitFor([&] { return b.ui->textInput.focus.line != latLine; }));
    u32 lngLine = b.ui->textInput.focus.line;
    e->typedLongitude = emptyString();
    b.typeAndEnter("20");
    ASSERT_TRUE(b.waitFor([&] { return b.ui->textInput.focus.line == latLine; }));
    EXPECT_EQ(e->markers[slot].position.y, start.y);
    EXPECT_EQ(e->toolMode, (u32)KmzToolTypingPosition);

    // A longitude past 180: the focus goes to the longitude field.
    e->typedLatitude = emptyString();
    b.typeAndEnter("45.5");
    ASSERT_TRUE(b.waitFor([&] { return b.ui->textInput.focus.line == lngLine; }));
    e->typedLongitude = emptyString();
    b.typeAndEnter("181");
    b.frames(3);
    EXPECT_EQ(b.ui->textInput.focus.line, lngLine);
    EXPECT_EQ(e->markers[slot].position.x, start.x);

    // 45.5 typed in the south is 45.5 south.
    e->typedLongitude = emptyString();
    b.typeAndEnter("21");
    ASSERT_TRUE(b.waitFor([&] { return e->toolMode == KmzToolMarkers; }));
    LngLat moved = mapPointToLngLat(e->markers[slot].position);
    EXPECT_NEAR(moved.latitude, -45.5, 1e-9);
    EXPECT_NEAR(moved.longitude, 21, 1e-9);
    EXPECT_EQ(e->latLngTarget, 0u);
    ASSERT_NE(getUndoLabel(e), nullptr);
    EXPECT_STREQ(getUndoLabel(e), "Move");
    undoEdit(e);
    EXPECT_EQ(e->markers[slot].position.y, start.y);
  }
}
