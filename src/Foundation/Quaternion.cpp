/*
 * Builds unit quaternions from axes and angles, then uses them to turn vectors, convert to and
 * from yaw, pitch and roll, and fill a float rotation matrix. The private hamilton helper only
 * swaps the arguments of multiplyQuaternions, so products here read left to right with the
 * rightmost rotation acting first. Nothing normalises a quaternion, so the rotations rely on unit
 * input. The quarter-turn functions at the end work on plain screen coordinates.
 */
#include "Foundation/Quaternion.h"

#include <cmath>

#include "Foundation/LinearSolver.h"
#include "Foundation/MathConstants.h"

Quaternion makeIdentityQuaternion() { return Quaternion{0, 0, 0, 1}; }

// The half angle is needed because q v q* applies q from both sides. The axis must have length 1
// for the result to be a unit quaternion.
Quaternion makeAxisAngleQuaternion(Vector3 u, f64 angle) {
  f64 s = std::sin(angle / 2);
  return Quaternion{u.x * s, u.y * s, u.z * s, std::cos(angle / 2)};
}

// Hamilton product b (x) a.
Quaternion multiplyQuaternions(Quaternion a, Quaternion b) {
  Quaternion r;
  r.x = a.x * b.w + a.w * b.x + a.z * b.y - a.y * b.z;
  r.y = a.y * b.w + a.w * b.y + a.x * b.z - a.z * b.x;
  r.z = a.z * b.w + a.w * b.z + a.y * b.x - a.x * b.y;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  return r;
}

// Plain Hamilton product p (x) q.
static Quaternion hamilton(Quaternion p, Quaternion q) { return multiplyQuaternions(q, p); }

static Quaternion conjugate(Quaternion q) { return Quaternion{-q.x, -q.y, -q.z, q.w}; }

static Quaternion axisZ(f64 angle) { return makeAxisAngleQuaternion(Vector3{0, 0, 1}, angle); }
static Quaternion axisX(f64 angle) { return makeAxisAngleQuaternion(Vector3{1, 0, 0}, angle); }
static Quaternion axisY(f64 angle) { return makeAxisAngleQuaternion(Vector3{0, 1, 0}, angle); }

// Roll acts first about y, then pitch about x, then yaw about z. Yaw is negated so that it grows
// clockwise from north: yaw 90 degrees turns forward (0, 1, 0) to east (1, 0, 0).
Quaternion quaternionFromYawPitchRoll(f64 yaw, f64 pitch, f64 roll) {
  return hamilton(hamilton(axisZ(-yaw), axisX(pitch)), axisY(roll));
}

Vector3 rotateByQuaternion(Vector3 v, Quaternion q) {
  Quaternion t = hamilton(q, Quaternion{v.x, v.y, v.z, 0});
  Quaternion r = hamilton(t, conjugate(q));
  return Vector3{r.x, r.y, r.z};
}

Vector3 rotateByInverseQuaternion(Vector3 v, Quaternion q) {
  Quaternion t = hamilton(conjugate(q), Quaternion{v.x, v.y, v.z, 0});
  Quaternion r = hamilton(t, q);
  return Vector3{r.x, r.y, r.z};
}

YawPitchRoll quaternionToYawPitchRoll(Quaternion q) {
  Vector3 f = rotateByQuaternion(Vector3{0, 1, 0}, q);
  Vector3 u = rotateByQuaternion(Vector3{0, 0, 1}, q);
  f64 fz = f.z;
  bool upright = u.z >= 0;
  f64 yaw;
  // Near the vertical the forward vector has little horizontal length, so the heading comes from
  // the up vector, which points along it in a steep dive and against it in a steep climb.
  if (fz <= -0.7) yaw = std::atan2(u.x, u.y);
  else if (fz >= 0.7) yaw = std::atan2(-u.x, -u.y);
  else if (upright) yaw = std::atan2(f.x, f.y);
  else yaw = std::atan2(-f.x, -f.y);

  f64 pitch;
  // Rounding can push fz just past 1 or -1, where acos would give NaN.
  if (fz >= 1) pitch = Pi / 2;
  else if (fz <= -1) pitch = -Pi / 2;
  else if (upright) pitch = Pi / 2 - std::acos(fz);
  else {
    // Upside down, pitch runs past the vertical: fz = 0.5 gives c = 60 degrees and pitch 150, fz =
    // -0.5 gives c = 120 and pitch -150.
    f64 c = std::acos(fz);
    pitch = c < Pi / 2 ? c + Pi / 2 : c - 3 * Pi / 2;
  }

  // With yaw and pitch undone, roll shows in where the remainder sends the up axis.
  Quaternion withoutRoll = hamilton(axisZ(-yaw), axisX(pitch));
  Quaternion r = hamilton(conjugate(withoutRoll), q);
  Vector3 v = rotateByQuaternion(Vector3{0, 0, 1}, r);
  f64 roll = std::atan2(v.x, v.z);

  return YawPitchRoll{yaw, pitch, roll, yaw * RadiansToDegrees, pitch * RadiansToDegrees, roll * RadiansToDegrees};
}

RotationMatrix quaternionToRotationMatrix(Quaternion q) {
  f64 x = q.x, y = q.y, z = q.z, w = q.w;
  RotationMatrix m;
  m.m[0] = (f32)(1 - 2 * y * y - 2 * z * z);
  m.m[1] = (f32)(2 * x * y + 2 * z * w);
  m.m[2] = (f32)(2 * x * z - 2 * y * w);
  m.m[3] = (f32)(2 * x * y - 2 * z * w);
  m.m[4] = (f32)(1 - 2 * x * x - 2 * z * z);
  m.m[5] = (f32)(2 * y * z + 2 * x * w);
  m.m[6] = (f32)(2 * x * z + 2 * y * w);
  m.m[7] = (f32)(2 * y * z - 2 * x * w);
  m.m[8] = (f32)(1 - 2 * x * x - 2 * y * y);
  return m;
}

// Carries east, north, up into earth-fixed axes: at longitude 0, latitude 0, east becomes +y,
// north +z and up +x.
Quaternion getLocalFrameQuaternion(LngLat p) {
  return hamilton(axisZ((p.longitude + 90) * DegreesToRadians), axisX((90 - p.latitude) * DegreesToRadians));
}

Float2 rotateVectorQuarterTurns(Float2 v, i32 quarterTurns) {
  switch (quarterTurns) {
    case 0: return Float2{v.x, v.y};
    case 1: return Float2{-v.y, v.x};
    case 2: return Float2{-v.x, -v.y};
    default: return Float2{v.y, -v.x};
  }
}

ScreenRect rotateRectQuarterTurns(ScreenRect r, QuarterTurnCentre c) {
  f32 cx = c.x, cy = c.y;
  switch (c.quarterTurns) {
    case 0: return r;
    // Edges trade places so that left stays below right: about (0, 0), left 1, right 3, bottom 0,
    // top 1 becomes left -1, right 0, bottom 1, top 3.
    case 1: return ScreenRect{cx - (r.top - cy), cx - (r.bottom - cy), cy + (r.left - cx), cy + (r.right - cx)};
    case 3: return ScreenRect{cx + (r.bottom - cy), cx + (r.top - cy), cy - (r.right - cx), cy - (r.left - cx)};
    default: return ScreenRect{cx - (r.right - cx), cx - (r.left - cx), cy - (r.top - cy), cy - (r.bottom - cy)};
  }
}
