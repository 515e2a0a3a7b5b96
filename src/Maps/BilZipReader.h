#pragma once
// Reads an ESRI BIL raster of signed 16-bit samples (a ".hdr" text header and
// the ".bil" samples) from a ZIP archive held in memory, as SRTM tiles are
// stored and downloaded, into an ElevationImage cut and thinned to a budget.
#include "Maps/ElevationMaps.h"

// The image's error is empty on success. Its texels, once allocated, belong
// to the caller, also when the error is set.
ElevationImage parseBilZip(const u8* zipBytes, i64 zipSize, i64 texelBudget, u32 rowAlignment, LngLatBox cropBox,
                           u8* progress);
