/*
 * Pins down the sign and order conventions of the quaternion functions. Vehicle axes are x to the
 * right wing, y to the nose and z up, which at zero attitude are east, north and up. The tests
 * rotate known vectors and compare the images, then build on that: angles to quaternion and back,
 * products, matrices, and the step from the local frame to earth-centred axes. Quarter turns of
 * screen vectors and rectangles are checked separately at the end.
 */
#include "Foundation/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Foundation/LinearSolver.h"
#include "Foundation/MathConstants.h"

namespace {

// Radians per degree. The quaternion builders take radians, while LngLat holds degrees.
const f64 degree = Pi / 180;

void expectVector(Vector3 v, f64 x, f64 y, f64 z, f64 tolerance = 1e-12) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

}  // namespace

TEST(Quaternion, YawTurnsTheNoseEast) {
  // Positive yaw is clockwise seen from above, like a compass heading: north (0, 1, 0) goes to
  // east (1, 0, 0). The inverse rotation takes east back to north.
  Quaternion q = quaternionFromYawPitchRoll(Pi / 2, 0, 0);
  expectVector(rotateByQuaternion(Vector3{0, 1, 0}, q), 1, 0, 0);
  expectVector(rotateByInverseQuaternion(Vector3{1, 0, 0}, q), 0, 1, 0);
  // Pitch raises the nose, roll lowers the right wing.
  expectVector(rotateByQuaternion(Vector3{0, 1, 0}, quaternionFromYawPitchRoll(0, 30 * degree, 0)), 0,
               std::cos(30 * degree), std::sin(30 * degree));
  expectVector(rotateByQuaternion(Vector3{1, 0, 0}, quaternionFromYawPitchRoll(0, 0, 30 * degree)),
               std::cos(30 * degree), 0, -std::sin(30 * degree));
}

TEST(Quaternion, YawPitchRollRoundTrips) {
  // Several angle triples describe one attitude, so the result may differ from the input. Yaw 200,
  // roll 170 equals yaw 20, pitch 180, roll -10. In the steep row roll comes back as 0 and yaw
  // takes up the difference: the top vector leans back along a heading off by atan(sin 10 / (cos
  // 10 sin 80)) = 10.151 degrees, and 90 - 10.151 = 79.849.
  struct Case {
    f64 yaw, pitch, roll;
    f64 expectYaw, expectPitch, expectRoll;
  } cases[] = {
      {30, 10, 20, 30, 10, 20},
      {90, 80, 10, 79.848918, 80, 0},      // steep nose: yaw from the top vector
      {200, 0, 170, 20, -180, -10},        // inverted
      {0, 90, 0, 0, 90, 0},
      {0, 100, 0, 0, 100, 0},              // inverted, nose past the vertical
      {-45, -20, -30, -45, -20, -30},
  };
  for (const Case& c : cases) {
    YawPitchRoll r = quaternionToYawPitchRoll(quaternionFromYawPitchRoll(c.yaw * degree, c.pitch * degree,
                                                                         c.roll * degree));
    // The remainder folds the difference into -180 to 180, so -180 and 180 count as the same
    // angle.
    auto angleNear = [](f64 a, f64 b) { return std::fabs(std::remainder(a - b, 360)) < 1e-5; };
    EXPECT_TRUE(angleNear(r.yawDegrees, c.expectYaw)) << c.yaw << ' ' << c.pitch << ' ' << c.roll << ": "
                                                       << r.yawDegrees;
    EXPECT_TRUE(angleNear(r.pitchDegrees, c.expectPitch)) << c.yaw << ' ' << c.pitch << ' ' << c.roll << ": "
                                                           << r.pitchDegrees;
    EXPECT_TRUE(angleNear(r.rollDegrees, c.expectRoll)) << c.yaw << ' ' << c.pitch << ' ' << c.roll << ": "
                                                         << r.rollDegrees;
    // The factor is 180 / pi. No folding here: the radian and degree fields must agree without a
    // full turn between them.
    EXPECT_NEAR(r.yaw * 57.29577951308232, r.yawDegrees, 1e-9);
  }
}

TEST(Quaternion, CompositionOrder) {
  Quaternion a = quaternionFromYawPitchRoll(0.3, -0.2, 0.9);
  Quaternion id = makeIdentityQuaternion();
  for (Quaternion m : {multiplyQuaternions(a, id), multiplyQuaternions(id, a)}) {
    // Exact comparison works because multiplying by the identity involves only factors of 0 and 1,
    // which do not round.
    EXPECT_EQ(m.x, a.x);
    EXPECT_EQ(m.y, a.y);
    EXPECT_EQ(m.z, a.z);
    EXPECT_EQ(m.w, a.w);
  }
  // A positive angle about z is counterclockwise seen from above, the opposite sense to yaw. The
  // first factor of a product is applied first; the other order would leave x alone and then turn
  // it to (0, 1, 0).
  Quaternion z90 = makeAxisAngleQuaternion(Vector3{0, 0, 1}, 90 * degree);
  Quaternion x90 = makeAxisAngleQuaternion(Vector3{1, 0, 0}, 90 * degree);
  // First about z: x -> y; then about x: y -> z.
  expectVector(rotateByQuaternion(Vector3{1, 0, 0}, multiplyQuaternions(z90, x90)), 0, 0, 1);
}

TEST(Quaternion, RotationMatrixColumnsAreAxisImages) {
  Quaternion q = quaternionFromYawPitchRoll(0.7, 0.2, -0.4);
  RotationMatrix m = quaternionToRotationMatrix(q);
  const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int c = 0; c < 3; c++) {
    Vector3 image = rotateByQuaternion(axes[c], q);
    // The matrix is stored by columns: elements 3c to 3c + 2 are the image of axis c.
    EXPECT_NEAR(m.m[3 * c], image.x, 1e-6);
    EXPECT_NEAR(m.m[3 * c + 1], image.y, 1e-6);
    EXPECT_NEAR(m.m[3 * c + 2], image.z, 1e-6);
  }
}

TEST(Quaternion, LocalFrameMatchesEarthCentredAxes) {
  // At longitude 0, latitude 0, east is earth-centred y, north is z, and up is x, out through the
  // equator.
  Quaternion l = getLocalFrameQuaternion(LngLat{0, 0});
  expectVector(rotateByQuaternion(Vector3{1, 0, 0}, l), 0, 1, 0);
  expectVector(rotateByQuaternion(Vector3{0, 1, 0}, l), 0, 0, 1);
  expectVector(rotateByQuaternion(Vector3{0, 0, 1}, l), 1, 0, 0);
  // Up at any position is the direction of the earth-centred position on a
  // sphere; north points to the pole's side.
  LngLat p = {-122.3, 47.6};
  Quaternion lp = getLocalFrameQuaternion(p);
  Vector3 up = rotateByQuaternion(Vector3{0, 0, 1}, lp);
  f64 lat = p.latitude * degree, lon = p.longitude * degree;
  expectVector(up, std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
  // A vehicle's nose carried to earth-centred: L (x) A.
  Quaternion attitude = quaternionFromYawPitchRoll(0, 0, 0);
  // The attitude is the identity, so the nose points due north and its z part is cos(47.6
  // degrees), about 0.674.
  Vector3 nose = rotateByQuaternion(Vector3{0, 1, 0}, multiplyQuaternions(attitude, lp));
  EXPECT_GT(nose.z, 0.6);
}

TEST(Quaternion, QuarterTurns) {
  struct Case {
    i32 turns;
    f32 x, y;
  } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, -1, 0}, {3, 0, -1}, {7, 0, -1}};
  // Turns are counterclockwise and count modulo 4, so 7 gives the same result as 3.
  for (const Case& c : cases) {
    Float2 v = rotateVectorQuarterTurns(Float2{1, 0}, c.turns);
    EXPECT_EQ(v.x + 0.0f, c.x) << c.turns;
    EXPECT_EQ(v.y + 0.0f, c.y) << c.turns;
  }
  ScreenRect r = {10, 30, 100, 140};
  for (u32 turns = 0; turns < 4; turns++) {
    // The rectangle is 20 wide and 40 high about its own centre. One turn gives x from 0 to 40 and
    // y from 110 to 130; the sides must be put back in order, as a turned corner may change from
    // right to left.
    ScreenRect rotated = rotateRectQuarterTurns(r, QuarterTurnCentre{20, 120, turns});
    EXPECT_LE(rotated.left, rotated.right);
    EXPECT_LE(rotated.bottom, rotated.top);
    // Each corner's rotation about the centre is a corner of the result.
    Float2 corner = rotateVectorQuarterTurns(Float2{30 - 20, 140 - 120}, (i32)turns);
    // For one turn the corner offset (10, 20) becomes (-20, 10), which is the point (0, 130): now
    // the top left.
    f32 x = 20 + corner.x, y = 120 + corner.y;
    EXPECT_TRUE(x == rotated.left || x == rotated.right) << turns;
    EXPECT_TRUE(y == rotated.bottom || y == rotated.top) << turns;
    EXPECT_EQ(rotated.right - rotated.left, (turns & 1) ? 40 : 20);
  }
}
