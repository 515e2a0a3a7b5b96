#pragma once
// The drone's flight path drawn into the drawing as ordinary points and lines
// while a trace colour is chosen: a new point after 5 m of travel, the last
// point moved along while the drone flies straight. Not undoable step by
// step; the points and lines it makes are edited like any others.
#include "KmzEditor/KmzEditor.h"

struct DronePosition;

// Every frame, for the live drawing and for the flight-log replay's.
void traceDronePath(KmzEditor* editor, const DronePosition* drone);
// value: drawing colour + 1 to start or recolour the trace, 0 to stop it.
void setDroneTraceColor(KmzEditor* editor, const DronePosition* drone, u32 value);
