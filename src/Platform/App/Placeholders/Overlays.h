#pragma once
// PLACEHOLDER for the overlay loaders and the overlay list (subsystem 9)
// until they land: their records in the application and their per-frame
// calls doing nothing. The overlay subsystem replaces this file with its own
// headers.
#include "Foundation/String.h"
#include "Maps/VectorOverlay.h"
#include "Platform/Preferences.h"

struct FileRequest;
struct FileRequestTable;
struct TextureUploadTable;
struct RendererInterface;
struct SaveQueue;
struct DownloadTable;
struct JobRing;
struct PdfPageSlots;
struct Preferences;

// The least of the loader the map screens draw from: the overlay stays
// behind a pointer until the loader keeps its own.
struct VectorOverlayLoader {
  u32 loaded;  // 1 when overlay holds a parsed overlay
  String loadedPath;
  VectorOverlay* overlay;
};
struct RasterOverlayLoader {
  u32 unused;
};
struct OverlayList {
  u32 unused;
};

// Draws the loaded overlay when it is the one "Vector overlay file" names.
inline void drawSelectedVectorOverlay(const VectorOverlayLoader* loader, const PanZoomView* view,
                                      RendererInterface* renderer, const Preferences* preferences, f32 depth,
                                      f32 textSize) {
  if (loader->loaded != 1 || !loader->overlay) return;
  if (!stringsEqual(loader->loadedPath, preferences->vectorOverlayFile)) return;
  drawVectorOverlay(renderer, view, loader->overlay, textSize, depth);
}

inline void updateOverlayList(OverlayList*, FileRequestTable*, TextureUploadTable*, u8*, i64) {}
inline void updateVectorOverlayLoader(FileRequestTable*, SaveQueue*, DownloadTable*, JobRing*, VectorOverlayLoader*,
                                      Preferences*, TextureUploadTable*, u8*, i64) {}
inline void updateRasterOverlayLoader(FileRequestTable*, SaveQueue*, PdfPageSlots*, JobRing*, RasterOverlayLoader*,
                                      Preferences*, TextureUploadTable*) {}
