#pragma once
// (1 - t) a + t b. Kept out of the widely included headers: C++'s <math.h>
// (which SDL and GDAL include) brings std::lerp into the global namespace,
// and the two declarations cannot meet in one file.
#include "Foundation/Types.h"

f64 lerp(f64 a, f64 b, f64 t);
