#pragma once
// Reads one GeoTIFF or BigTIFF elevation file held whole in memory into an
// ElevationImage: single-band i16, u16 or f32 samples in strips or tiles,
// uncompressed or LZW, with horizontal differencing; cut to the crop box and
// thinned when the whole raster exceeds the byte budget.
#include "Maps/GeoKeys.h"

// The image's error is empty on success. Its texels, once allocated, belong
// to the caller, also when the error is set.
ElevationImage parseGeoTiff(const u8* bytes, i64 length, i64 texelBudget, u32 rowAlignment, LngLatBox cropBox,
                            u8* progress);

// The strip or tile loop: fills the image part of image->texels.
bool readTiffTexels(const u8* bytes, i64 length, const GeoTiffIfd* ifd, const GeoRaster* raster,
                    ElevationImage* image, u8* progress);
