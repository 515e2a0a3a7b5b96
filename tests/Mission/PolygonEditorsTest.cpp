// The geofence and transect region editors on a test screen in SDL's
// offscreen window: vertices dragged by scripted touches, each drag one
// undoable "Move" (and one geofence log entry), the region's arrow and
// preview lines, screenshots in the build folder.
#include "Foundation/MathsPeer.h"
#include "MissionTestSupport.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/PolygonEditorsTest";
const f32 LineHeight = 28;

struct PolygonScreenState {
  AurexGeofence* geofence;
  TransectRegion* region;
  Preferences* preferences;
  PanZoomView view;
  u32 editingGeofence, editingRegion;
  bool ready;
  i32 logEntries;  // geofence entries seen, by their changing time
  // A pending entry stays in place over many frames; comparing its time with this one counts it
  // once.
  i64 lastLogTime;
};
// Global because the screen function has no parameter through which a test could pass its own
// state. Each PolygonBench overwrites it whole, so no view or counter carries over from the test
// before.
PolygonScreenState polygonScreen;

void PolygonScreen(Platform*, UiState* ui, RendererInterface* renderer, Application*, NavigationRequest*,
                   TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8*) {
  PolygonScreenState* s = &polygonScreen;
  // The view is made on the first frame only; making it again on each frame would discard its
  // state.
  if (!s->ready) {
    s->view = makePanZoomView(WIDGET_ID(0));
    s->view.mode = PanZoomNoRotation;
    s->ready = true;
  }
  renderer->clearColor = 0xFF405040u;
  DrawRect rect = renderer->windowRect;
  // A view of about 2 km around 10.01 E, 45.01 N.
  MapPoint a = at(10, 45), b = at(10.02, 45.02);
  WorldBox content = {a.x, b.x, a.y, b.y};
  updatePanZoomView(&s->view, &rect, &rect, &content, 0, 0, 1);
  drawTransectRegionEditor(s->region, LineHeight, 0.5f, s->editingRegion, &s->view, ui, s->preferences, renderer);
  drawAurexGeofenceEditor(s->geofence, LineHeight, 0.6f, s->editingGeofence, &s->view, ui, renderer);
  handlePanZoomInput(&s->view, ui);
  // Entries are noticed only while a frame is drawn, so a test must run a frame after an edit
  // before it reads the counter. Two entries with the same time would count as one.
  if (s->geofence->pendingEntry.writer.buffer && s->geofence->pendingEntry.time != s->lastLogTime) {
    s->lastLogTime = s->geofence->pendingEntry.time;
    ++s->logEntries;
  }
}

struct PolygonBench {
  ScreenBench b;
  Zeroed<AurexGeofence> geofence;
  Zeroed<TransectRegion> region;
  Preferences preferences = testPreferences();
  // The screen state keeps plain pointers into this bench, so the screen may be drawn only while
  // the bench lives, and a second bench takes the screen over. Both editing flags start at 0; a
  // test that drags vertices sets its flag itself.
  PolygonBench() {
    preferences.transectSpacingMeters = 150;
    preferences.transectOvershootDistanceMeters = 50;
    preferences.transectZigZagHeadingDegrees = 30;
    polygonScreen = PolygonScreenState{geofence.get(), region.get(), &preferences, {}, 0, 0, false, 0, 0};
  }
  bool open() { return b.open(800, 600, PolygonScreen); }
  // Uses the view as the last frame left it, so at least one frame must have run before the result
  // means anything.
  DrawPoint screenOf(MapPoint p) { return worldToScreen(DrawPoint64{p.x, p.y}, &polygonScreen.view); }
  // Pressed, moved in four steps and released.
  void drag(DrawPoint from, DrawPoint to) {
    // A frame follows the press and each move, so the editor sees them one at a time. A drag from
    // x = 100 to 160 passes 115, 130, 145 and 160; the last move already reaches the target and
    // the release adds no distance.
    b.touchDown(3, from.x, from.y);
    b.frame();
    for (i32 k = 1; k <= 4; ++k) {
      b.touchMove(3, from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4);
      b.frame();
    }
    b.touchUp(3, to.x, to.y);
    b.frames(2);
  }
  template <typename Polygon>
  void load(Polygon* p, EditHandler handler, std::vector<MapPoint> v) {
    EditResult r;
    // The handler takes the size in bytes, not vertices. It is also given the undo history, which
    // is why tests that count records empty that history after loading.
    handler(&r, p, v.data(), v.size() * sizeof(MapPoint), &p->undo);
  }
};

// Walks from the oldest record to the newest until there is no next one; an empty history gives 0.
i32 recordCount(EditHistory* ring) {
  i32 n = 0;
  for (EditRecord* r = getOldestEditRecord(ring); r; r = getNextEditRecord(ring, r)) ++n;
  return n;
}

TEST(Geofence, DragIsOneMoveAndOneLogEntry) {
  PolygonBench t;
  t.load(t.geofence.get(), loadGeofenceVertices, {at(10.005, 45.005), at(10.015, 45.005), at(10.01, 45.015)});
  // Drops the entry left by the load, so that it is not taken for one written by the drag.
  t.geofence->pendingEntry = PendingLogEntry{};
  polygonScreen.editingGeofence = 1;
  ASSERT_TRUE(t.open());
  t.b.frames(2);
  // Zeroed after the first frames, so that the counter holds only what the drag adds.
  polygonScreen.logEntries = 0;
  emptyEditHistory(&t.geofence->undo);
  pushEditRecord(&t.geofence->redo, moveGeofenceVertex, 1);  // something the drag must empty
  DrawPoint from = t.screenOf(t.geofence->vertices[1]);
  DrawPoint to = {from.x + 60, from.y + 40};
  t.drag(from, to);
  EXPECT_EQ(1, recordCount(&t.geofence->undo));
  EXPECT_TRUE(isEditHistoryEmpty(&t.geofence->redo));
  EXPECT_EQ(1, polygonScreen.logEntries) << "one entry at the release";
  DrawPoint now = t.screenOf(t.geofence->vertices[1]);
  EXPECT_NEAR(to.x, now.x, 1.5);
  EXPECT_NEAR(to.y, now.y, 1.5);
  t.b.screenshot("Geofence_dragged.png");
  // The undo runs between frames: the vertex is back at once, but the counter sees the new log
  // entry only after the next frame.
  undoEdit(t.geofence.get());
  EXPECT_NEAR(from.x, t.screenOf(t.geofence->vertices[1]).x, 0.01);
  t.b.frames(1);
  EXPECT_EQ(2, polygonScreen.logEntries) << "the undo writes another";
  // Without editing the handles take no pointer.
  polygonScreen.editingGeofence = 0;
  t.drag(t.screenOf(t.geofence->vertices[0]), DrawPoint{100, 100});
  // The undo above already took the first drag's record away, so 0 means that this drag added
  // none.
  EXPECT_EQ(0, recordCount(&t.geofence->undo));
}

TEST(Geofence, RecordReadBackByPython) {
  Zeroed<AurexGeofence> g;
  std::vector<MapPoint> v;
  // The longitudes cross the 180th meridian: the last vertex is at 179.9 + 0.198 = 180.098, which
  // the record must hold as 180.098 - 360 = -179.902. Its latitude is -45 + 0.099 = -44.901.
  for (i32 i = 0; i < 100; ++i) v.push_back(at(179.9 + 0.002 * i, -45 + 0.001 * i));
  EditResult r;
  loadGeofenceVertices(&r, g.get(), v.data(), v.size() * sizeof(MapPoint), &g->undo);
  // One byte for the count and two 8-byte doubles per vertex: 1 + 100 * 16 = 1601.
  ASSERT_EQ((i64)GeofenceRecordSize, g->pendingEntry.writer.position) << "100 vertices use all 1,601 bytes";
  std::string path = maths_peer::workFile("geofence.bin");
  maths_peer::writeText(path, std::string((const char*)g->record, GeofenceRecordSize));
  bool ok = true;
  // Python unpacks the record independently of the C++ writer: the count from byte 0, then
  // little-endian doubles from byte 1, latitude before longitude. Values 198 and 199 are therefore
  // the last vertex.
  std::string out = maths_peer::run(
      maths_peer::python() + " -c \"import struct,sys; b=open(sys.argv[1],'rb').read(); n=b[0]; "
                             "v=struct.unpack('<%dd' % (2*n), b[1:1+16*n]); print(n, len(b), v[0], v[1], v[198], v[199])\" '" +
          path + "'",
      &ok);
  // Removed before the result is asserted, so a failed run of Python leaves no file behind.
  std::remove(path.c_str());
  ASSERT_TRUE(ok) << out;
  double n, length, lat0, lng0, lat99, lng99;
  ASSERT_EQ(6, sscanf(out.c_str(), "%lf %lf %lf %lf %lf %lf", &n, &length, &lat0, &lng0, &lat99, &lng99)) << out;
  EXPECT_EQ(100, n);
  EXPECT_EQ(1601, length);
  EXPECT_NEAR(-45, lat0, 1e-9);
  EXPECT_NEAR(179.9, lng0, 1e-9);
  EXPECT_NEAR(-44.901, lat99, 1e-9);
  EXPECT_NEAR(-179.902, lng99, 1e-9) << "longitudes within -180..180";
  EditResult cleared;
  // With no vertices the record shrinks to its count byte, which is 0.
  clearGeofenceVertices(&cleared, g.get(), nullptr, 0, &g->undo);
  EXPECT_EQ(1, g->pendingEntry.writer.position);
  EXPECT_EQ(0, g->record[0]);
}

TEST(TransectRegionEditor, DragArrowAndPreview) {
  PolygonBench t;
  t.load(t.region.get(), loadTransectRegionVertices,
         {at(10.004, 45.004), at(10.016, 45.004), at(10.016, 45.016), at(10.004, 45.016)});
  polygonScreen.editingRegion = 1;
  ASSERT_TRUE(t.open());
  t.b.frames(2);
  // Empties what the load recorded, so that the single record expected below is the drag's.
  emptyEditHistory(&t.region->undo);
  DrawPoint from = t.screenOf(t.region->vertices[2]);
  DrawPoint to = {from.x + 40, from.y - 30};
  t.drag(from, to);
  EXPECT_EQ(1, recordCount(&t.region->undo));
  EXPECT_NEAR(to.x, t.screenOf(t.region->vertices[2]).x, 1.5);
  t.b.screenshot("TransectRegion_dragged.png");
  undoEdit(t.region.get());
  EXPECT_NEAR(from.x, t.screenOf(t.region->vertices[2]).x, 0.01);
  // The undone drag moves to the redo side and keeps its label there.
  EXPECT_EQ(std::string("Move"), getRedoLabel(t.region.get()));
  // A new heading turns the preview without any record.
  t.preferences.transectZigZagHeadingDegrees = 120;
  t.b.frames(2);
  t.b.screenshot("TransectRegion_heading120.png");
  EXPECT_TRUE(isEditHistoryEmpty(&t.region->undo));
}

// Lines the region draws: its edges, the arrow's seven segments and one
// preview line per transect line with crossings, each a quad of 4 vertices,
// then the same again in black beneath.
TEST(TransectRegionEditor, LineCounts) {
  // The geofence stays empty here, so the lines counted on the screen are the region's alone.
  PolygonBench t;
  polygonScreen.editingRegion = 0;
  ASSERT_TRUE(t.open());
  struct Case {
    std::vector<MapPoint> vertices;
    // Quads of one pass; the check doubles them for the black pass. The two-vertex case expects 12
    // per pass, so 24 quads or 96 vertices.
    i32 quads;
  } cases[] = {
      {{at(10.01, 45.01)}, 0},
      // One edge there and back, the arrow, and three lines 150 m apart
      // across the 790 m edge's 395 m extent along the heading of 30 degrees.
      {{at(10.005, 45.01), at(10.015, 45.01)}, 2 + 7 + 3},
  };
  for (const Case& c : cases) {
    t.load(t.region.get(), loadTransectRegionVertices, c.vertices);
    i32 quads = -1;
    // The lambda captures nothing, so the number of quads leaves it through the bench's glyphCount
    // field, which is read after the frame.
    t.b.afterScreen = [](ScreenBench* b) { b->glyphCount = b->ri->mapLine2d.vertexCount / 4; };
    t.b.frames(1);
    quads = t.b.glyphCount;
    EXPECT_EQ(2 * c.quads, quads) << c.vertices.size();
    t.b.afterScreen = nullptr;
  }
}

}  // namespace
