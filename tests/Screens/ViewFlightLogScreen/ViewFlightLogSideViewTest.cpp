// The side view's terrain in whole frames: every pixel column shows the
// ground, the low-altitude band and the airspace band at the heights of the
// ground under that column, over flat stretches (where neighbouring columns
// are alike) and a slope (where each column differs).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Screens/ViewFlightLogScreen/ViewLogBench.h"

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
