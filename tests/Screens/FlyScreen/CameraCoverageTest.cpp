// Camera coverage of the transect settings: footprints and overlaps against
// python3 numpy for a table of pitches, headings, fields of view and
// altitudes; the overlap entries' speed, interval and spacing; and the rows
// on the running program (the horizon text, the hidden rows, no write-back
// while the along-transect entry is open).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "Foundation/DisplayUnits.h"
#include "Screens/FlyScreen/MissionRowsBench.h"
#include "Foundation/MathConstants.h"

using namespace mission_rows;

namespace {

// One row of inputs in the order the table lists them. Angles are in degrees, and headingMode is a
// mode number that inputOf turns into an offset, not a heading.
struct CoverageCase {
  f64 pitch, headingMode, hfov, vfov, altitude, speed, interval, zigZag, spacing;
};

const CoverageCase coverageCases[] = {
    {-90, 2, 60, 45, 100, 5, 2, 0, 50},  // 88 % along
    {-60, 1, 70, 50, 80, 8, 1.5, 30, 40},
    {-45, 3, 84, 60, 120, 10, 2, 200, 60},
    {-75, 0, 50, 40, 60, 3, 3, 300, 20},
    {-30, 4, 40, 30, 50, 6, 1, 45, 30},
    {-89, 1, 120, 90, 30, 12, 0.5, 359, 10},
};

// The numpy oracle: corners rotated by Rz(-heading) Rx(pitch), meeting the
// ground at -h/z, then the Part's lengths and overlaps.
const char* oracle = R"PY(
import sys, json
import numpy as np
for line in sys.stdin:
    p, H, hf, vf, h, v, dt, z, S = map(float, line.split())
    tx, ty = np.tan(np.radians(hf) / 2), np.tan(np.radians(vf) / 2)
    a, b = np.radians(-H), np.radians(p)
    Rz = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
    Rx = np.array([[1, 0, 0], [0, np.cos(b), -np.sin(b)], [0, np.sin(b), np.cos(b)]])
    c = np.array([[tx, 1, ty], [-tx, 1, ty], [-tx, 1, -ty], [tx, 1, -ty]]) @ (Rz @ Rx).T
    if np.any(c[:, 2] >= 0):
        print(json.dumps({"above": 1})); continue
    G = (-h / c[:, 2])[:, None] * c[:, :2]
    W = np.linalg.norm(G[2] - G[3]); M = np.linalg.norm((G[2] + G[3]) / 2 - (G[0] + G[1]) / 2)
    d = v * dt; t = np.array([np.cos(np.radians(-z)), np.sin(np.radians(-z))])
    e = (G[2] - G[3]) / W
    L, C = (M, W) if -0.5 < e @ (d * t) < 0.5 else (W, M)
    along = (L - d) / L if d < L and L != 0 else 0.0
    between = (C - S) / C if S < C and C != 0 else 0.0
    print(json.dumps({"above": 0, "W": W, "M": M, "L": L, "C": C, "along": along, "between": between,
                      "G": G.tolist()}))
)PY";

// The camera heading is the transect heading plus the mode's offset, and it may pass 360 because
// only its sine and cosine are used by the oracle. The transect heading is also passed on its own,
// since it sets the direction of travel.
CoverageInput inputOf(const CoverageCase& c) {
  return CoverageInput{c.pitch, c.zigZag + cameraHeadingOffset((u32)c.headingMode), c.hfov, c.vfov, c.altitude,
                       c.speed, c.interval, c.zigZag, c.spacing};
}

}  // namespace

TEST(CameraCoverage, FootprintsAndOverlapsMatchNumpy) {
  std::ostringstream in;
  // Seventeen digits carry a double through text unchanged. The default of six could round an
  // input and push the comparison past its 1e-9 tolerance.
  in.precision(17);
  for (const CoverageCase& c : coverageCases) {
    CoverageInput i = inputOf(c);
    in << i.pitchDegrees << ' ' << i.headingDegrees << ' ' << i.horizontalFovDegrees << ' ' << i.verticalFovDegrees
       << ' ' << i.altitude << ' ' << i.speed << ' ' << i.interval << ' ' << i.zigZagDegrees << ' '
       << i.transectSpacing << '\n';
  }
  // The process id keeps test runs going on at the same time from overwriting each other's files.
  std::string script = std::filesystem::temp_directory_path() / ("coverage-oracle-" + std::to_string(getpid()));
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // before python3 reads them.
  std::ofstream(script + ".py") << oracle;
  std::ofstream(script + ".in") << in.str();
  std::string out;
  ASSERT_TRUE(runPeer("/usr/bin/python3 '" + script + ".py' < '" + script + ".in'", &out)) << out;
  std::filesystem::remove(script + ".py");
  std::filesystem::remove(script + ".in");
  std::istringstream lines(out);
  std::string line;
  for (const CoverageCase& c : coverageCases) {
    // The oracle prints one line for each input line in the same order, so results are paired by
    // position alone.
    ASSERT_TRUE(std::getline(lines, line)) << out;
    Json expected = JsonParser(line).parse();
    CoverageInput i = inputOf(c);
    CoverageResult r = computeCameraCoverage(&i);
    ASSERT_EQ((i64)r.aboveHorizon, expected["above"].integer()) << line;
    // The oracle prints no lengths for a view above the horizon, so this must come before the
    // lookups below. None of the table's rows take this way out: even at -30 degrees with a 30
    // degree field, the upper edge looks 15 degrees down.
    if (r.aboveHorizon) continue;
    // The tolerance grows with the value but keeps a fixed part, so an overlap of exactly 0 is
    // still allowed 1e-9.
    auto near = [&](f64 ours, const char* key) { EXPECT_NEAR(ours, expected[key].number, 1e-9 * (1 + std::fabs(ours))) << key << " " << line; };
    near(r.bottomWidth, "W");
    near(r.imageHeight, "M");
    near(r.alongLength, "L");
    near(r.acrossLength, "C");
    near(r.alongOverlap, "along");
    near(r.betweenOverlap, "between");
    // Corners are compared by index, so both sides must list them in the same order: the upper two
    // first, then the lower two, whose distance is the bottom width.
    for (i32 k = 0; k < 4; ++k) {
      // A coordinate can be close to zero while the footprint is large, so the tolerance follows
      // the altitude and not the coordinate.
      EXPECT_NEAR(r.ground[k][0], expected["G"].items[k].items[0].number, 1e-9 * (1 + c.altitude));
      EXPECT_NEAR(r.ground[k][1], expected["G"].items[k].items[1].number, 1e-9 * (1 + c.altitude));
    }
  }
  // The 60 x 45 camera straight down at 100 m along the transects at 5 m/s
  // and 2 s: W = 2 x 100 x tan 30, M = 2 x 100 x tan 22.5, 88 %.
  CoverageInput i = inputOf(coverageCases[0]);
  CoverageResult r = computeCameraCoverage(&i);
  // About 115.47 m wide and 82.84 m high. Five m/s for 2 s moves 10 m between photos, and (82.84 -
  // 10) / 82.84 is 0.879, which rounds to 88 %.
  EXPECT_NEAR(r.bottomWidth, 200 * std::tan(Pi / 6), 1e-9);
  EXPECT_NEAR(r.imageHeight, 200 * std::tan(Pi / 8), 1e-9);
  EXPECT_NEAR(r.alongLength, r.imageHeight, 1e-9);
  EXPECT_EQ(roundHalfAwayFromZero(r.alongOverlap * 100), 88);
  // Level or looking up: the horizon.
  for (f64 pitch : {0.0, 10.0, -5.0}) {
    // With a 45 degree vertical field the upper edge lies 22.5 degrees above the centre, so even a
    // pitch of -5 looks 17.5 degrees above the horizon.
    CoverageInput level = i;
    level.pitchDegrees = pitch;
    EXPECT_EQ(computeCameraCoverage(&level).aboveHorizon, 1u) << pitch;
  }
}

TEST(CameraCoverage, OverlapEntriesSetSpeedIntervalAndSpacing) {
  struct Case {
    u32 entry;
    const char* typed;
    f64 along, across, speed, interval, minimum;
    f64 wantSpeed, wantInterval, wantSpacing;
  };
  // Marks rows that must leave the stored spacing alone. No real spacing is negative, so it can't
  // be mistaken for an expected value.
  const f64 keep = -1;
  // Typed overlaps are held to 1 to 99 %: "0" along 100 m leaves 99 m a photo, which is 9.9 m/s at
  // 10 s, and "150" leaves 1 m. Half of 100 m at 2 s would need 25 m/s, so the interval grows to 4
  // s at 12.5 m/s. A typed interval below the camera's minimum becomes the minimum.
  const Case cases[] = {
      // 95 % where L = 400 m at 1 s: 20 m a photo is 20 m/s, over 15: 2 s at 10 m/s.
      {MissionEntryAlongOverlap, "95", 400, 100, 5, 1, 1, 10, 2, keep},
      {MissionEntryAlongOverlap, "50", 100, 100, 5, 2, 1, 12.5, 4, keep},
      {MissionEntryAlongOverlap, "0", 100, 100, 5, 10, 1, 9.9, 10, keep},
      {MissionEntryAlongOverlap, "150", 100, 100, 5, 1, 1, 1, 1, keep},
      {MissionEntryAlongOverlap, "nan", 100, 100, 5, 1, 1, 12, 1, keep},  // the current 88 %
      // An empty footprint (snap altitude 0) stores nothing.
      {MissionEntryAlongOverlap, "70", 0, 0, 5, 2, 1, 5, 2, keep},
      {MissionEntryBetweenOverlap, "0", 100, 100, 5, 1, 1, 5, 1, 99},
      {MissionEntryBetweenOverlap, "150", 100, 100, 5, 1, 1, 5, 1, 1},
      {MissionEntryBetweenOverlap, "75", 100, 80, 5, 1, 1, 5, 1, 20},
      {MissionEntryBetweenOverlap, "75", 100, 0, 5, 1, 1, 5, 1, keep},
      {MissionEntryBetweenOverlap, "1e999", 100, 80, 5, 1, 1, 5, 1, 64},  // the current 20 %
      {MissionEntryPhotoInterval, "0.5", 100, 80, 5, 3, 2, 5, 2, keep},
      {MissionEntryPhotoInterval, "4", 100, 80, 5, 3, 2, 5, 4, keep},
  };
  for (const Case& c : cases) {
    Preferences p = defaultPreferences();
    // No row expects 33, so a spacing that was stored by mistake shows up.
    p.transectSpacingMeters = 33;
    MissionEntryContext x = {};
    x.preferences = &p;
    x.alongLength = c.along;
    x.acrossLength = c.across;
    x.workingSpeed = c.speed;
    x.workingInterval = c.interval;
    x.minimumInterval = c.minimum;
    // These percentages are what a text that is not a finite number falls back to: "nan" along 100
    // m keeps 88 % and gives 12 m/s at 1 s.
    x.alongOverlap = 88;
    x.betweenOverlap = 20;
    String typed = makeString(c.typed);
    applyMissionEntry(c.entry, &typed, &x);
    EXPECT_NEAR(x.workingSpeed, c.wantSpeed, 1e-9) << c.entry << " " << c.typed;
    EXPECT_NEAR(x.workingInterval, c.wantInterval, 1e-9) << c.entry << " " << c.typed;
    EXPECT_NEAR(p.transectSpacingMeters, c.wantSpacing == keep ? 33 : c.wantSpacing, 1e-9) << c.entry << " " << c.typed;
  }
  // Typed fields of view are limited and make the custom camera.
  struct Fov {
    u32 entry;
    const char* typed;
    f64 stored;
  };
  // Fields of view stay between 1 and 179 degrees, because the tangent of half the angle has no
  // finite value at 180. Unreadable text gives 1.
  for (Fov c : {Fov{MissionEntryHorizontalFov, "0", 1}, Fov{MissionEntryHorizontalFov, "200", 179},
                Fov{MissionEntryVerticalFov, "x", 1}, Fov{MissionEntryVerticalFov, "45.5", 45.5}}) {
    Preferences p = defaultPreferences();
    MissionEntryContext x = {};
    x.preferences = &p;
    String typed = makeString(c.typed);
    applyMissionEntry(c.entry, &typed, &x);
    f64 v = c.entry == MissionEntryHorizontalFov ? p.mappingMissionPlanningHorizontalFOVDegrees
                                                 : p.mappingMissionPlanningVerticalFOVDegrees;
    EXPECT_EQ(v, c.stored) << c.typed;
    EXPECT_EQ(std::string((const char*)p.mappingMissionPlanningCamera.text, p.mappingMissionPlanningCamera.length),
              "Custom field of view");
    EXPECT_EQ(p.mappingMissionPlanningMinPhotoIntervalS, 2);
  }
}

TEST(CameraCoverage, RowsOnTheTransectPanel) {
  MissionBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  Preferences* p = &b.app->preferences;
  // The settings repeat the first coverage case, 60 x 45 degrees straight down from 100 m at 5
  // m/s, so the panel must show the same 88 %.
  p->transectUsage = 2;
  p->waypointSnapAltitudeMode = 0;
  p->waypointSnapAltitudeAboveGroundLevelM = 100;
  p->mappingMissionPlanningCamera = makeString("Custom field of view");
  p->mappingMissionPlanningHorizontalFOVDegrees = 60;
  p->mappingMissionPlanningVerticalFOVDegrees = 45;
  p->mappingCameraPitchDegreesAboveHorizon = -90;
  p->waypointMissionDroneHeadingMode = 2;
  p->transectZigZagHeadingDegrees = 0;
  p->waypointMissionCruiseSpeedMS = 5;
  p->photoIntervalS0ForSingle = 0;  // the custom camera's 2 s is the least
  b.fly()->openPanel = FlyPanelTransectSettings;
  b.frames(3);
  ASSERT_TRUE(b.scrollTo("Image overlap between transects")) << b.glyphText;
  EXPECT_TRUE(b.drew("Image overlap along transects")) << b.glyphText;
  EXPECT_TRUE(b.drew("88%"));
  EXPECT_TRUE(b.drew("Image overlap between transects"));
  // Drawing the panel raised the stored interval from 0 to the camera's 2 s. The 88 % above
  // depends on it.
  EXPECT_EQ(p->photoIntervalS0ForSingle, 2);
  b.screenshot("FlyScreenCoverage1080.png");

  // While the along entry is open nothing is written back.
  ASSERT_TRUE(b.clickText("Image overlap along transects", [&] { return b.drew("70%"); })) << b.glyphText;
  p->photoIntervalS0ForSingle = 0;
  // Several frames give a write-back the chance to happen before the next line checks that it did
  // not.
  b.frames(3);
  EXPECT_EQ(p->photoIntervalS0ForSingle, 0);
  // Clicking the row again closes the entry, and the wait ends once the interval is back at 2.
  ASSERT_TRUE(b.clickText("Image overlap along transects", [&] { return p->photoIntervalS0ForSingle == 2; }));

  // Level: the horizon text replaces the overlap rows.
  p->mappingCameraPitchDegreesAboveHorizon = 0;
  b.frames(3);
  EXPECT_TRUE(b.drew("Your plan has the camera looking above the horizon.")) << b.glyphText;
  EXPECT_FALSE(b.drew("Image overlap between transects"));
  b.screenshot("FlyScreenCoverageHorizon1080.png");

  // A camera with no shortest interval: no along row, no "Photo Interval".
  p->mappingCameraPitchDegreesAboveHorizon = -90;
  p->recentRecordableCamera1 = makeString("Cam A");
  p->recentRecordableCamera1HorizontalFOVDegrees = 60;
  p->recentRecordableCamera1VerticalFOVDegrees = 45;
  p->recentRecordableCamera1MinPhotoIntervalS = 0;
  // The planning camera is picked by name, so this text must match the recent camera's name set
  // above.
  p->mappingMissionPlanningCamera = makeString("Cam A");
  b.frames(3);
  // The same scroll showed both overlap rows earlier, so the along row's absence below is not a
  // matter of scroll position.
  ASSERT_TRUE(b.scrollTo("Image overlap between transects")) << b.glyphText;
  EXPECT_FALSE(b.drew("Image overlap along transects"));
  EXPECT_FALSE(b.drew("Photo Interval"));
  ASSERT_TRUE(b.scrollTo("Cam A (60° x 45°)")) << b.glyphText;
}
