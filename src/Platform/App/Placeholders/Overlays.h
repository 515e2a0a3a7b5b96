#pragma once
// PLACEHOLDER for overlays and map annotation (subsystem 9) until they land:
// the loaders, lists, drawing editor and KMZ import record of the
// application, the table of KMZ marker-image requests, and the per-frame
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
struct VehicleState;

enum { KmzMarkerImageCount = 7 };

struct KmzEditor {
  u32 unused;
};
struct VectorOverlayLoader {
  u32 unused;
};
struct RasterOverlayLoader {
  u32 unused;
};
struct OverlayList {
  u32 unused;
};
struct ExportedKmzList {
  u32 unused;
};

struct KmzImportFields {
  u32 unused;
};

struct KmzImportRequest {
  FileRequest* request;
  u32 target;  // 1 the drawing editor, 2 the flight-log replay's, else none
  KmzImportFields fields;
};

// The seven marker images the first frame requests; the exported-KMZ list
// reads them.
inline FileRequest* kmzMarkerImageRequests[KmzMarkerImageCount];

inline void traceDronePath(KmzEditor*, VehicleState*) {}
inline void updateOverlayList(OverlayList*, FileRequestTable*, TextureUploadTable*, u8*, i64) {}
inline void updateExportedKmzList(ExportedKmzList*, FileRequestTable*, TextureUploadTable*, RendererInterface*,
                                  SaveQueue*, u32, u8*, i64) {}
inline void pollKmzImportRequest(KmzImportRequest*, KmzEditor*, KmzImportFields*, FileRequestTable*) {}
inline void updateVectorOverlayLoader(FileRequestTable*, SaveQueue*, DownloadTable*, JobRing*, VectorOverlayLoader*,
                                      Preferences*, TextureUploadTable*, u8*, i64) {}
inline void updateRasterOverlayLoader(FileRequestTable*, SaveQueue*, PdfPageSlots*, JobRing*, RasterOverlayLoader*,
                                      Preferences*, TextureUploadTable*) {}
