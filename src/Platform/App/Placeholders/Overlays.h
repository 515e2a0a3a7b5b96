#pragma once
// PLACEHOLDER for the raster overlay loader until it lands: its record in
// the application and its per-frame call doing nothing. The vector overlay
// loader and the overlay list are the overlay subsystem's own.
#include "Foundation/String.h"
#include "KmzEditor/OverlayList.h"
#include "KmzEditor/VectorOverlayLoader.h"
#include "Platform/Preferences.h"

struct FileRequestTable;
struct TextureUploadTable;
struct SaveQueue;
struct JobRing;
struct PdfPageSlots;

struct RasterOverlayLoader {
  u32 unused;
};
inline void updateRasterOverlayLoader(FileRequestTable*, SaveQueue*, PdfPageSlots*, JobRing*, RasterOverlayLoader*,
                                      Preferences*, TextureUploadTable*) {}
