#pragma once
// The lines of text the head-up display shows bottom-centred over the video:
// the camera device's recent status texts, the controller's latest notice,
// the low-altitude, obstacle and updraft banners, and for a second after the
// pilot switched what the gimbal stick steers, which input steers it now.
// They only append to the caller's writer; drawing is the HUD's.
#include "Foundation/ByteWriter.h"

struct Drone;
struct Preferences;
struct DroneLinkState;

// heightAboveTerrain: metres, NaN when unknown (the relative altitude above
// home stands in then). Appends nothing once the writer has overflowed.
void writeHudWarnings(const Drone* drone, const Preferences* preferences, f64 heightAboveTerrain, ByteWriter* out,
                      i64 now);
// writeHudWarnings, then at most one hint line on the gimbal stick's mode.
void drawHudControlHints(const DroneLinkState* bindings, const Drone* drone, const Preferences* preferences,
                         f64 heightAboveTerrain, ByteWriter* out, i64 now);
