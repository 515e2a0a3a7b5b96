#pragma once
// PLACEHOLDER for the overlay loaders and the overlay list (subsystem 9)
// until they land: their records in the application and their per-frame
// calls doing nothing. The overlay subsystem replaces this file with its own
// headers.
#include "Foundation/Types.h"

struct FileRequest;
struct FileRequestTable;
struct TextureUploadTable;
struct RendererInterface;
struct SaveQueue;
struct DownloadTable;
struct JobRing;
struct PdfPageSlots;
struct Preferences;

struct VectorOverlayLoader {
  u32 unused;
};
struct RasterOverlayLoader {
  u32 unused;
};
struct OverlayList {
  u32 unused;
};

inline void updateOverlayList(OverlayList*, FileRequestTable*, TextureUploadTable*, u8*, i64) {}
inline void updateVectorOverlayLoader(FileRequestTable*, SaveQueue*, DownloadTable*, JobRing*, VectorOverlayLoader*,
                                      Preferences*, TextureUploadTable*, u8*, i64) {}
inline void updateRasterOverlayLoader(FileRequestTable*, SaveQueue*, PdfPageSlots*, JobRing*, RasterOverlayLoader*,
                                      Preferences*, TextureUploadTable*) {}
