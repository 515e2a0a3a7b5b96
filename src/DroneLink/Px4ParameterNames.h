#pragma once
// The PX4 parameters read by name from vehicles of one vendor, besides the
// full list by index: 16-byte NUL-padded names in ASCII order, followed by
// two empty fields that are not part of the table.
#include "DroneLink/ParameterStore.h"

enum { Px4ParameterNameCount = 910 };

extern const u8 px4ParameterNames[Px4ParameterNameCount + 2][ParameterNameLength];
