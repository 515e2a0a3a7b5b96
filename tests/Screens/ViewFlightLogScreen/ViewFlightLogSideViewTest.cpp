// The side view's terrain in whole frames: every pixel column shows the
// ground, the low-altitude band and the airspace band at the heights of the
// ground under that column, over flat stretches (where neighbouring columns
// are alike) and a slope (where each column differs); and the drawing a
// view at rest shows again, against one made anew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Platform/EmbeddedAssets.h"
#include "OsLayer/PageAllocation.h"
#include "Screens/ViewFlightLogScreen/ViewLogBench.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/UiState.h"

namespace {

// Ground at 0 m for the first 600 m, rising to 150 m at 1,200 m, flat to the
// end at 2,000 m; the drone 60 m above it, one sample a metre.
f64 groundAt(f64 d) {
  if (d < 600) return 0;
  if (d < 1200) return (d - 600) * 0.25;
  return 150;
}

void setProfile(ViewFlightLogScreenState* s) {
  const i32 count = 2001;
  s->sampleCount = count;
  for (i32 i = 0; i < count; ++i) {
    s->sampleStepDistances[i] = i == 0 ? 0.0f : 1.0f;
    s->sampleAltitudes[i] = (f32)(groundAt(i) + 60);
    s->sampleHeightsAboveGround[i] = 60;
  }
  memset(s->sampleDroppingBits, 0, sizeof s->sampleDroppingBits);
  s->totalDistance = count - 1;
}

struct Rgb {
  u8 r, g, b;
  bool operator==(const Rgb&) const = default;
};
// The side view's colours as packed (alpha, blue, green, red).
Rgb rgbOf(u32 packed) { return Rgb{(u8)packed, (u8)(packed >> 8), (u8)(packed >> 16)}; }
const Rgb Sky = rgbOf(0xFFFFA64Du), Ground = rgbOf(0xFF364459u), Airspace = rgbOf(0xFFFFCC99u);

std::string nameOf(Rgb c) {
  if (c == Sky) return "sky";
  if (c == Ground) return "ground";
  // The band's two greens zigzag across each other; their edge pixels are
  // blended.
  if (c.g > c.r + 20 && c.g > c.b + 20) return "low band";
  if (c == Airspace) return "airspace";
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

}  // namespace

TEST(ViewFlightLogSideView, TerrainFollowsTheGroundInEveryColumn) {
  struct Size {
    i32 width, height;
    const char* shot;
  } sizes[] = {{1920, 1080, "ViewFlightLogSideViewTerrain1920.png"}, {800, 500, "ViewFlightLogSideViewTerrain.png"}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.shot);
    LogWriter log;
    log.header(ViewLogStart);
    log.track(ViewLogStart, 10);
    ViewLogBench b;
    ASSERT_TRUE(b.openViewer(log.bytes, size.width, size.height)) << statusText(b.r);
    ViewFlightLogScreenState* s = b.state();
    s->playing = 0;
    setProfile(s);
    FlightLogReplay* replay = &b.list()->replay;
    replay->preferences.lowAltitudeWarningM = 30;
    replay->preferences.airspaceIndicatorAltitudeM = 120;
    replay->distanceFlown = -1000;  // the drone's icon out of the view
    ASSERT_TRUE(b.openMenuBar());
    ASSERT_TRUE(b.clickText("Side View", [&] { return s->mode == ViewLogModeSideView; }));
    b.frames(2);
    b.screenshot(size.shot);
    std::vector<u8> pixels = b.pixels();
    const PanZoomView* view = &s->sideView;
    DrawRect r = view->screenRect;
    auto at = [&](i32 x, f32 y) {
      const u8* p = pixels.data() + ((size_t)std::floor(y) * b.width + x) * 4;
      return Rgb{p[0], p[1], p[2]};
    };
    i32 checked = 0;
    // From clear of the altitude ticks, which reach into the view's edge.
    for (i32 x = (i32)std::ceil(r.left) + 8; x + 2 < r.right; ++x) {
      f64 d = screenToWorld(DrawPoint{x + 0.5f, r.bottom}, view).x;
      f64 g = groundAt(d);
      auto y = [&](f64 altitude) { return worldToScreen(DrawPoint64{d, altitude}, view).y; };
      ASSERT_GT(y(g), r.bottom + 3) << "the ground shows in the view";
      ASSERT_LT(y(g + 120), r.top - 3) << "the airspace band shows in the view";
      EXPECT_EQ(nameOf(at(x, y(g) - 2)), "ground") << x;
      EXPECT_EQ(nameOf(at(x, y(g + 15))), "low band") << x;
      EXPECT_EQ(nameOf(at(x, y(g + 90))), "airspace") << x;
      EXPECT_EQ(nameOf(at(x, y(g + 120) + 2)), "sky") << x;
      checked += 1;
      if (HasFailure()) break;
    }
    EXPECT_GT(checked, size.width / 2);
  }
}

namespace {

// The side view's batches after one frame, drawn straight into zeroed
// records at 1920 x 1080.
struct SideViewFrame {
  std::vector<u8> rects, lines;
};

struct SideViewRig {
  RendererInterface* ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  UiState* ui = (UiState*)calloc(1, sizeof(UiState));
  Platform* platform = (Platform*)calloc(1, sizeof(Platform));
  Application* app = (Application*)calloc(1, sizeof(Application));
  PointerRecord pointers[PointerSlotCount] = {};
  DrawRect panel = {0, 1700, 80, 1000};
  SideViewRig() {
    ui->pointers = pointers;
    ri->windowWidth = 1920, ri->windowHeight = 1080;
    ri->halfWindowWidth = 960, ri->halfWindowHeight = 540;
    ri->windowRect = ri->safeRect = DrawRect{0, 1920, 0, 1080};
    const EmbeddedAsset* info = findEmbeddedAsset(makeString("FONT_SDF_INFO.BIN"));
    ri->fontMetrics = info ? info->data : nullptr;
    app->uiMetrics = computeUiMetrics(ri->windowRect);
    app->flightLogList.replay.preferences.lowAltitudeWarningM = 30;
    app->flightLogList.replay.preferences.airspaceIndicatorAltitudeM = 120;
  }
  SideViewRig(const SideViewRig&) = delete;
  SideViewRig& operator=(const SideViewRig&) = delete;
  ~SideViewRig() {
    free(app);
    free(platform);
    free(ui);
    free(ri);
  }
  SideViewFrame frame(ViewFlightLogScreenState* s) {
    ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
    ri->uiLine2d.vertexCount = ri->uiLine2d.triangleCount = 0;
    ri->uiTextured2d.triangleCount = 0;
    ri->sdfText.glyphCount = 0;
    drawSideView(s, app, panel, ui, platform, ri);
    const ColoredRectBatch& r = ri->uiColoredRect;
    const Line2dBatch& l = ri->uiLine2d;
    SideViewFrame f;
    auto add = [](std::vector<u8>* to, const void* from, size_t bytes) {
      to->insert(to->end(), (const u8*)from, (const u8*)from + bytes);
    };
    add(&f.rects, r.vertices, sizeof r.vertices[0] * r.vertexCount);
    add(&f.rects, r.indices + (ColoredRectTriangleCapacity - r.triangleCount) * 3, 6 * (size_t)r.triangleCount);
    add(&f.lines, l.vertices, sizeof l.vertices[0] * l.vertexCount);
    add(&f.lines, l.indices + (Line2dTriangleCapacity - l.triangleCount) * 3, 6 * (size_t)l.triangleCount);
    return f;
  }
  // The same frame from a copy of the state that has no drawing kept.
  SideViewFrame freshFrame(const ViewFlightLogScreenState* s) {
    ViewFlightLogScreenState* copy = (ViewFlightLogScreenState*)malloc(sizeof *copy);
    memcpy(copy, s, sizeof *copy);
    copy->sideViewDrawing = nullptr;
    SideViewFrame f = frame(copy);
    freePages(copy->sideViewDrawing);
    free(copy);
    return f;
  }
};

}  // namespace

// A view at rest shows the path and the terrain from the drawing its first
// frame kept: the same vertices as a drawing made anew, and a drawing made
// anew once the samples, the view or the bands change.
TEST(ViewFlightLogSideView, KeptDrawingShowsWhatAFreshOneWould) {
  SideViewRig rig;
  ASSERT_NE(rig.ri->fontMetrics, nullptr);
  ViewFlightLogScreenState* s = (ViewFlightLogScreenState*)calloc(1, sizeof(ViewFlightLogScreenState));
  s->sideView = makePanZoomView(WidgetId{});
  s->sideView.mode = PanZoomNoRotation;
  setProfile(s);
  FlightLogReplay* replay = &rig.app->flightLogList.replay;
  struct Change {
    const char* what;
    void (*apply)(ViewFlightLogScreenState* s, FlightLogReplay* replay);
  } changes[] = {
      {"nothing", [](ViewFlightLogScreenState*, FlightLogReplay*) {}},
      {"the samples taken anew",
       [](ViewFlightLogScreenState* s, FlightLogReplay*) {
         for (i32 i = 0; i < s->sampleCount; ++i) s->sampleAltitudes[i] += (f32)(i % 300);
         s->sampleGeneration += 1;
       }},
      {"the low-altitude band", [](ViewFlightLogScreenState*, FlightLogReplay* r) {
         r->preferences.lowAltitudeWarningM = 50;
       }},
      {"the airspace band", [](ViewFlightLogScreenState*, FlightLogReplay* r) {
         r->preferences.airspaceIndicatorAltitudeM = 200;
       }},
      {"the view zoomed in", [](ViewFlightLogScreenState* s, FlightLogReplay*) {
         s->sideView.zoom = 3;
         s->sideView.centre.x = 700;
       }},
      {"the view panned", [](ViewFlightLogScreenState* s, FlightLogReplay*) { s->sideView.centre.x = 900; }},
  };
  SideViewFrame before = rig.frame(s);
  ASSERT_NE(s->sideViewDrawing, nullptr);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply(s, replay);
    SideViewFrame expected = rig.freshFrame(s);
    SideViewFrame shown = rig.frame(s);
    EXPECT_GT(shown.rects.size(), 0u);
    EXPECT_GT(shown.lines.size(), 0u);
    EXPECT_TRUE(shown.rects == expected.rects);
    EXPECT_TRUE(shown.lines == expected.lines);
    if (change.apply != changes[0].apply) {
      EXPECT_FALSE(shown.rects == before.rects && shown.lines == before.lines) << "the change shows";
    }
    // The next frame, from the drawing kept.
    SideViewFrame again = rig.frame(s);
    EXPECT_TRUE(again.rects == shown.rects);
    EXPECT_TRUE(again.lines == shown.lines);
    before = shown;
  }
  freePages(s->sideViewDrawing);
  free(s);
}
