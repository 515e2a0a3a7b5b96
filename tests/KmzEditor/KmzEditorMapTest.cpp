// The drawing on a map in whole frames: a test screen hosts drawKmzEditor on
// a pan/zoom map in SDL's offscreen window, taps and long presses come as
// SDL touch events, and screenshots go to the build folder.
#include <cmath>
#include <functional>

#include "KmzEditor/KmzEditorMap.h"
#include "KmzEditor/KmzTestSupport.h"
#include "Platform/Preferences.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/KmzEditorMapTest";
const f32 TextSize = 22;

struct MapScreenState {
  KmzEditor* editor;
  PanZoomView view;
  Preferences* preferences;
  u32 editing;
  bool ready;
};
MapScreenState mapScreen;

// The drawing over a map of world units 0..1 (map units), taps on the empty
// map placing items as the map screens do.
void DrawingScreen(Platform*, UiState* ui, RendererInterface* renderer, Application*, NavigationRequest*,
                   TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8*) {
  MapScreenState* s = &mapScreen;
  if (!s->ready) {
    s->view = makePanZoomView(WIDGET_ID(0));
    s->view.mode = PanZoomNoRotation;
    s->ready = true;
  }
  renderer->clearColor = 0xFF404040u;
  DrawRect rect = renderer->windowRect;
  WorldBox content = {0, 1, 0, 1};
  updatePanZoomView(&s->view, &rect, &rect, &content, 0, 0, 1);
  drawKmzEditor(s->editor, 0.5f, s->editing, &s->view, ui, renderer, nullptr, TextSize, s->preferences);
  PanZoomTaps taps = handlePanZoomInput(&s->view, ui);
  if (s->editing) {
    for (u32 i = 0; i < taps.count; ++i) placeKmzEditorItem(s->editor, MapPoint{taps.points[i].x, taps.points[i].y});
  }
}

struct MapBench {
  ScreenBench b;
  Drawing d;
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  MapBench() {
    setDefaultSettings(preferences);
    mapScreen = MapScreenState{d.e, {}, preferences, 1, false};
  }
  ~MapBench() { free(preferences); }
  bool open() { return b.open(800, 600, DrawingScreen); }
  DrawPoint screenOf(MapPoint p) { return worldToScreen(DrawPoint64{p.x, p.y}, &mapScreen.view); }
  DrawPoint64 worldAt(f32 x, f32 y) { return screenToWorld(DrawPoint{x, y}, &mapScreen.view); }
  // A tap, then frames until done() holds.
  bool tap(f32 x, f32 y, std::function<bool()> done) { return b.tapFor(x, y, done); }
  // A long press at (x, y) held until the hold has begun, moved to (tx, ty), released.
  void drag(f32 x, f32 y, f32 tx, f32 ty) {
    b.touchDown(3, x, y);
    b.frame();
    i64 start = getMicrosecondsSinceStart();
    while (getMicrosecondsSinceStart() - start < 400000) {
      b.frame();
      osSleepMilliseconds(10);
    }
    for (i32 k = 1; k <= 4; ++k) {
      b.touchMove(3, x + (tx - x) * k / 4, y + (ty - y) * k / 4);
      b.frame();
    }
    b.touchUp(3, tx, ty);
    b.frame();
    b.frame();
  }
};

TEST(KmzEditorMap, TapsDrawAPolylineSelectAndRecolour) {
  MapBench m;
  ASSERT_TRUE(m.open()) << statusText(m.b.r);
  KmzEditor* e = m.d.e;
  e->toolMode = KmzToolPointsAndLines;
  e->drawingColor = KmzYellow;
  const f32 xs[3] = {200, 400, 600};
  for (i32 i = 0; i < 3; ++i) {
    ASSERT_TRUE(m.tap(xs[i], 300, [&] { return countKmzPoints(e) == i + 1; })) << i;
    EXPECT_EQ(e->selectedPointSlot, i + 1);
  }
  EXPECT_EQ(countKmzLines(e), 2);
  m.b.frames(2);
  m.b.screenshot("KmzEditorMap_polyline.png");

  // Tapping the selected point clears the selection; tapping a joined point
  // of another colour recolours the line and selects it; one undo takes it back.
  ASSERT_TRUE(m.tap(600, 300, [&] { return e->selectedPointSlot == 0; }));
  ASSERT_TRUE(m.tap(400, 300, [&] { return e->selectedPointSlot == 2; }));
  e->drawingColor = KmzBlue;
  ASSERT_TRUE(m.tap(600, 300, [&] { return e->selectedPointSlot == 3; }));
  EXPECT_EQ(e->lines[1].color, (u8)KmzBlue);
  EXPECT_STREQ(getUndoLabel(e), "Recolor Line");
  undoEdit(e);
  EXPECT_EQ(e->lines[1].color, (u8)KmzYellow);
  EXPECT_EQ(e->selectedPointSlot, 2);

  // A long press drags a point, as one undoable move.
  DrawPoint before = m.screenOf(e->pointPositions[1]);
  m.drag(before.x, before.y, before.x, before.y + 100);
  DrawPoint after = m.screenOf(e->pointPositions[1]);
  EXPECT_NEAR(after.y, before.y + 100, 2);
  EXPECT_STREQ(getUndoLabel(e), "Move");
  undoEdit(e);
  EXPECT_NEAR(m.screenOf(e->pointPositions[1]).y, before.y, 0.01);

  // The eraser takes a point with its lines; the selected point erased leaves none selected.
  e->toolMode = KmzToolEraser;
  e->selectedPointSlot = 2;
  ASSERT_TRUE(m.tap(400, 300, [&] { return countKmzPoints(e) == 2; }));
  EXPECT_EQ(countKmzLines(e), 0);
  EXPECT_EQ(e->selectedPointSlot, 0);
  m.b.frames(2);
  m.b.screenshot("KmzEditorMap_erased.png");
}

TEST(KmzEditorMap, MarkersAreNumberedPerIconAndChangeOnTap) {
  MapBench m;
  ASSERT_TRUE(m.open()) << statusText(m.b.r);
  KmzEditor* e = m.d.e;
  e->toolMode = KmzToolMarkers;
  e->markerIcon = KmzIconFire;
  ASSERT_TRUE(m.tap(200, 200, [&] { return countKmzMarkers(e) == 1; }));
  ASSERT_TRUE(m.tap(400, 200, [&] { return countKmzMarkers(e) == 2; }));
  e->markerIcon = KmzIconSmoke;
  ASSERT_TRUE(m.tap(600, 200, [&] { return countKmzMarkers(e) == 3; }));
  EXPECT_EQ(e->markers[0].number, 0u);
  EXPECT_EQ(e->markers[1].number, 1u);
  EXPECT_EQ(e->markers[2].icon, (u32)KmzIconSmoke);
  m.b.frames(2);
  m.b.screenshot("KmzEditorMap_markers.png");

  // Tapping a fire marker with the smoke icon chosen makes it smoke with a
  // fresh number; one undo restores both.
  DrawPoint p = m.screenOf(e->markers[0].position);
  ASSERT_TRUE(m.tap(p.x, p.y + 2 * TextSize * 0.2f, [&] { return e->markers[0].icon == KmzIconSmoke; }));
  EXPECT_EQ(e->markers[0].number, 3u);
  EXPECT_STREQ(getUndoLabel(e), "Change Marker");
  undoEdit(e);
  EXPECT_EQ(e->markers[0].icon, (u32)KmzIconFire);
  EXPECT_EQ(e->markers[0].number, 0u);

  // Tapping a marker with its own icon offers the position entry.
  e->markerIcon = KmzIconFire;
  ASSERT_TRUE(m.tap(p.x, p.y + 2 * TextSize * 0.2f, [&] { return e->latLngTarget == 1; }));

  // The eraser takes a marker; undo puts it back.
  e->toolMode = KmzToolEraser;
  ASSERT_TRUE(m.tap(p.x, p.y + 2 * TextSize * 0.2f, [&] { return countKmzMarkers(e) == 2; }));
  undoEdit(e);
  EXPECT_EQ(countKmzMarkers(e), 3);

  // "Clear" takes everything; undo brings it all back.
  clearKmzEditorDrawing(e);
  EXPECT_EQ(countKmzMarkers(e), 0);
  undoEdit(e);
  EXPECT_EQ(countKmzMarkers(e), 3);
}

// With editing off, points joined by lines are not drawn, only their lines;
// lone points are.
TEST(KmzEditorMap, JoinedPointsAreHiddenWhenNotEditing) {
  MapBench m;
  ASSERT_TRUE(m.open()) << statusText(m.b.r);
  KmzEditor* e = m.d.e;
  e->drawingColor = KmzWhite;
  DrawPoint64 a = m.worldAt(200, 300), b = m.worldAt(600, 300), c = m.worldAt(400, 450);
  m.d.point(a.x, a.y, KmzWhite);
  m.d.point(b.x, b.y, KmzWhite);
  m.d.lonePoint(c.x, c.y, KmzWhite);
  mapScreen.editing = 0;
  m.b.frames(2);
  std::vector<u8> pixels = m.b.pixels();
  auto at = [&](i32 x, i32 y) { return pixels[4 * ((size_t)y * 800 + x)]; };
  // The end point's circle centre shows the line's white, the lone point's
  // circle too; away from both, beside the line, the map shows.
  EXPECT_GT(at(400, 450), 200);
  EXPECT_GT(at(300, 300), 200);
  EXPECT_LT(at(200, 300 + (i32)(0.45f * TextSize)), 100) << "no point circle around the joined end";
  m.b.screenshot("KmzEditorMap_viewing.png");
}

}  // namespace
