#pragma once
// PLACEHOLDER for the raster (GeoPDF) overlay loader until it lands: its
// record with the fields the Overlays Screen shows, and a per-frame call that
// gives a handed-over PDF back with a failure row. The vector overlay loader
// and the overlay list are the overlay subsystem's own.
#include "Foundation/String.h"
#include "KmzEditor/OverlayList.h"
#include "KmzEditor/VectorOverlayLoader.h"
#include "Platform/FileService.h"
#include "Platform/Preferences.h"

struct TextureUploadTable;
struct JobRing;
struct PdfPageSlots;
struct PanZoomView;
struct RendererInterface;

struct RasterOverlayLoader {
  FileRequest* request;
  u32 loadState;
  u32 currentPage;
  u32 loaded;
  String loadedName;
  String failedName;
  String failedMessage;
};

inline void updateRasterOverlayLoader(FileRequestTable* files, SaveQueue*, PdfPageSlots*, JobRing*,
                                      RasterOverlayLoader* loader, Preferences*, TextureUploadTable*) {
  FileRequest* request = loader->request;
  if (!request || fileRequestStatus(request) < FileStatusSuccess) return;
  loader->failedName = request->baseName;
  loader->failedMessage = makeString("PDF overlays are not available in this build");
  releaseFileRequest(request, files);
  loader->request = nullptr;
}
inline void drawSelectedRasterOverlay(const RasterOverlayLoader*, const PanZoomView*, RendererInterface*,
                                      const Preferences*, f32) {}
