#pragma once
// Attitudes as unit quaternions (w last, Hamilton products). Body frame: x
// right, y forward, z up; local frame: east, north, up. An attitude q carries
// body vectors into the local frame: v_local = q v q*.
#include "Foundation/GeoCoordinates.h"

// Declared only: headers that hold attitudes stay clear of LinearSolver.h,
// whose lerp no translation unit can have beside <math.h>'s std::lerp.
struct Float2;

struct Quaternion {
  f64 x, y, z, w;
};

struct Vector3 {
  f64 x, y, z;
};

struct YawPitchRoll {
  f64 yaw, pitch, roll;                       // radians
  f64 yawDegrees, pitchDegrees, rollDegrees;
};

// Column-major 3 x 3: images of the x, y and z axes in turn.
struct RotationMatrix {
  f32 m[9];
};

struct ScreenRect {
  f32 left, right, bottom, top;
};

struct QuarterTurnCentre {
  f32 x, y;
  u32 quarterTurns;  // counter-clockwise
};

Quaternion makeIdentityQuaternion();
Quaternion makeAxisAngleQuaternion(Vector3 unitAxis, f64 angle);
Quaternion quaternionFromYawPitchRoll(f64 yaw, f64 pitch, f64 roll);
YawPitchRoll quaternionToYawPitchRoll(Quaternion q);
Vector3 rotateByQuaternion(Vector3 v, Quaternion q);
Vector3 rotateByInverseQuaternion(Vector3 v, Quaternion q);
// The rotation that applies first, then second (the product second x first).
Quaternion multiplyQuaternions(Quaternion first, Quaternion second);
RotationMatrix quaternionToRotationMatrix(Quaternion q);
Quaternion getLocalFrameQuaternion(LngLat p);
Float2 rotateVectorQuarterTurns(Float2 v, i32 quarterTurns);
ScreenRect rotateRectQuarterTurns(ScreenRect r, QuarterTurnCentre centre);
