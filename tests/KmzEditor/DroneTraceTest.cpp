// The drone's path traced into the drawing from scripted positions.
#include <gtest/gtest.h>

#include <cmath>

#include "KmzEditor/DronePosition.h"
#include "KmzEditor/DroneTrace.h"
#include "KmzEditor/KmzTestSupport.h"
#include "Foundation/MathConstants.h"

namespace {

// Metres north and east of a start, as a fix.
struct Flight {
  f64 longitude, latitude;
  // A degree of latitude is taken as 111,320 m and a degree of longitude as that times the cosine
  // of the start's latitude, so at 47.3 degrees 10 m east adds about 0.000132 degrees.
  DronePosition at(f64 east, f64 north) const {
    DronePosition p = {};
    p.hasFix = 1;
    p.latitude = latitude + north / 111320.0;
    p.longitude = longitude + east / (111320.0 * std::cos(latitude * Pi / 180));
    // From 179.9999 at latitude 10, 20 m east gives about 180.00008, which becomes -179.99992, so
    // that path meets the change of sign at the antimeridian.
    if (p.longitude > 180) p.longitude -= 360;
    return p;
  }
};

TEST(DroneTrace, NothingWithoutAFixOrAColour) {
  Drawing d;
  DronePosition none = {};
  // Asking for a colour without a fix starts no trace: the later position has a fix and still adds
  // no point.
  setDroneTraceColor(d.e, &none, 1);
  traceDronePath(d.e, &none);
  EXPECT_EQ(countKmzPoints(d.e), 0);
  Flight f = {8.5, 47.3};
  DronePosition p = f.at(0, 0);
  traceDronePath(d.e, &p);
  EXPECT_EQ(countKmzPoints(d.e), 0);
}

struct Path {
  const char* what;
  Flight start;
  std::vector<std::pair<f64, f64>> positions;  // metres east, north
  i32 points, lines;
};

TEST(DroneTrace, PathsKeepFewPoints) {
  // The farthest hover position is 4.9 m from the start, just inside the 5 m. The two turns leave
  // (0, 30) on a 30 m leg at 0.1745 and 0.0873 radians, 10 and 5 degrees, one on each side of the
  // angle from which a corner is kept.
  const Path paths[] = {
      {"hover within 5 m", {8.5, 47.3}, {{1, 1}, {-2, 3}, {3, -3}, {0, 4.9}}, 1, 0},
      {"straight flight", {8.5, 47.3}, {{0, 10}, {0, 20}, {0, 30}, {0, 40}, {0, 80}}, 2, 1},
      {"a 10 degree turn", {8.5, 47.3}, {{0, 10}, {0, 20}, {0, 30}, {30 * std::sin(0.1745), 30 + 30 * std::cos(0.1745)}},
       3, 2},
      {"a 5 degree turn", {8.5, 47.3}, {{0, 10}, {0, 20}, {0, 30}, {30 * std::sin(0.0873), 30 + 30 * std::cos(0.0873)}},
       2, 1},
      {"straight east over 180", {179.9999, 10}, {{10, 0}, {20, 0}, {30, 0}, {40, 0}}, 2, 1},
  };
  for (const Path& path : paths) {
    Drawing d;
    DronePosition start = path.start.at(0, 0);
    // Colours are passed as the palette value plus one, because 0 stops the trace; the point holds
    // the plain value, as the check of slot 1 below shows.
    setDroneTraceColor(d.e, &start, KmzBlue + 1);
    EXPECT_EQ(countKmzPoints(d.e), 1) << path.what;
    for (auto [east, north] : path.positions) {
      DronePosition p = path.start.at(east, north);
      traceDronePath(d.e, &p);
    }
    EXPECT_EQ(countKmzPoints(d.e), path.points) << path.what;
    EXPECT_EQ(countKmzLines(d.e), path.lines) << path.what;
    // The last point follows the drone unless it hovers.
    if (path.lines) {
      DronePosition last = path.start.at(path.positions.back().first, path.positions.back().second);
      MapPoint want;
      ASSERT_TRUE(getDroneMapPoint(&last, &want));
      EXPECT_NEAR(d->pointPositions[findKmzPointSlot(d.e, d->traceLastPointId)].x, want.x, 1e-12) << path.what;
    }
    EXPECT_EQ(d->pointColors[1], (u8)KmzBlue) << path.what;
    EXPECT_EQ(getUndoLabel(d.e), nullptr) << "the trace makes no edit records";
  }
}

TEST(DroneTrace, AJoinedLastPointIsLeftAlone) {
  Flight f = {8.5, 47.3};
  Drawing d;
  DronePosition p = f.at(0, 0);
  setDroneTraceColor(d.e, &p, KmzRed + 1);
  p = f.at(0, 10);
  traceDronePath(d.e, &p);
  ASSERT_EQ(countKmzPoints(d.e), 2);
  // The user joins another line to the trace's last point.
  u16 last = findKmzPointSlot(d.e, d->traceLastPointId);
  u16 other = d.lonePoint(0.2, 0.2);
  d.lineBetween(other, last, KmzRed);
  p = f.at(0, 11);  // within 5 m and straight on: still a new point
  traceDronePath(d.e, &p);
  // These are the start, the joined point, the user's other point and the new one. The joined
  // point keeps its place, so the end of the user's line does not move with the drone.
  EXPECT_EQ(countKmzPoints(d.e), 4);
  EXPECT_NE(findKmzPointSlot(d.e, d->traceLastPointId), last);
}

TEST(DroneTrace, ColourChangeAndStop) {
  Flight f = {8.5, 47.3};
  Drawing d;
  DronePosition p = f.at(0, 0);
  setDroneTraceColor(d.e, &p, KmzRed + 1);
  p = f.at(0, 10);
  traceDronePath(d.e, &p);
  p = f.at(0, 14);
  traceDronePath(d.e, &p);  // straight on: the last point moves along
  ASSERT_EQ(countKmzPoints(d.e), 2);
  p = f.at(0, 16);
  setDroneTraceColor(d.e, &p, KmzYellow + 1);
  // The old end moved to the drone, a new yellow point joined to it there.
  ASSERT_EQ(countKmzPoints(d.e), 3);
  // The second line joins the old end to the new point and has no length yet, but already has the
  // new colour. The three points are in slots 1 to 3, while lines count from 0.
  ASSERT_EQ(countKmzLines(d.e), 2);
  MapPoint here;
  ASSERT_TRUE(getDroneMapPoint(&p, &here));
  EXPECT_EQ(d->pointPositions[2].y, here.y);
  EXPECT_EQ(d->pointPositions[3].y, here.y);
  EXPECT_EQ(d->lines[1].color, (u8)KmzYellow);
  p = f.at(0, 18);
  setDroneTraceColor(d.e, &p, 0);
  EXPECT_EQ(d->traceColor, 0);
  EXPECT_EQ(d->traceLastPointId, 0u);
  ASSERT_TRUE(getDroneMapPoint(&p, &here));
  EXPECT_EQ(d->pointPositions[3].y, here.y) << "stopping moves the last point to the drone first";
}

TEST(DroneTrace, DeletedLastPointStartsAnUnjoinedPoint) {
  Flight f = {8.5, 47.3};
  Drawing d;
  DronePosition p = f.at(0, 0);
  setDroneTraceColor(d.e, &p, KmzRed + 1);
  KmzDeletePointPayload erase = {d->traceLastPointId, 0, 0, 0};
  makeKmzEdit(d.e, deleteKmzPoint, &erase, sizeof erase);
  EXPECT_EQ(d->traceLastPointId, 0u);
  p = f.at(0, 1);
  // The trace is still on, so this fix adds a point although it is only 1 m from the start: with
  // no last point there is nothing to move or to join to.
  traceDronePath(d.e, &p);
  EXPECT_EQ(countKmzPoints(d.e), 1);
  EXPECT_EQ(countKmzLines(d.e), 0);
}

}  // namespace
