#pragma once
// The multirotor the compass calibration shows in six orientations: a grey
// body and an orange marking on top of its back half, as triangle lists in
// model units (-1..1, z up, x right, y forward), each triangle's corners
// counter-clockwise seen from outside.
#include "Foundation/Types.h"

enum : i32 {
  DroneModelBodyTriangles = 3331,
  DroneModelMarkingTriangles = 309,
  DroneModelTriangles = DroneModelBodyTriangles + DroneModelMarkingTriangles,
};
constexpr f32 DroneModelMarkingHeight = 0.31f;

struct DroneModel {
  f32 body[DroneModelBodyTriangles][9];
  f32 marking[DroneModelMarkingTriangles][9];
};

// Fills both lists: a hub, four arms with motors and propellers, legs and
// skids, a gimbal ball, a frame plate, and the marking as a half disc.
void buildDroneModel(DroneModel* model);
