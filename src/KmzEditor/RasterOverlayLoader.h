#pragma once
// The one georeferenced map page shown on the maps: a page cached as
// "Overlays/<pdf name>_<page>.pdfbin", named by the "Raster overlay file"
// setting, or a PDF just picked for import. A picked PDF is parsed on a job
// worker; every page holding a map is then rendered by the file thread, one
// at a time from the highest page down, and cached. The loaded page is drawn
// as a mesh of textured quads over its map positions.
#include "KmzEditor/GeoPdf.h"
#include "KmzEditor/PdfPageCache.h"

struct FileRequest;
struct FileRequestTable;
struct JobRing;
struct PanZoomView;
struct PdfPageRequest;
struct PdfPageTable;
struct Preferences;
struct RendererInterface;
struct SaveQueue;
struct TextureUploadTable;

enum : u32 {
  RasterOverlayMaxPixels = 16000000,
  RasterOverlayPixelBytes = 4 * RasterOverlayMaxPixels,
  RasterOverlayNoPage = 0x7FFFFFFF,
};
enum : u64 {
  RasterOverlayFileMaxBytes = 1000000000,
  PdfPageCacheScratchBytes = 48000000,
};

enum RasterOverlayLoadState : u32 {
  RasterOverlayIdle = 0,
  RasterOverlayJobRunning = 1,  // the job owns everything below but request
  RasterOverlayRendering = 2,
  RasterOverlayFinished = 3,
};

struct RasterOverlayLoader {
  FileRequest* request;  // held from the read until rendering ends
  u32 loadState;         // written with release by its last writer, read with acquire
  String failedName;
  String failedMessage;
  String failedSetting;  // the setting whose read failed: not read again until it changes
  GeoPdfMaps maps;
  u32 currentPage;
  PdfPageRequest* renderSlot;
  String loadedName;
  u32 loaded;  // pixels, currentMap and texture are valid
  GeoPdfMap currentMap;
  u32 texture;
  u32 width;
  u32 height;
  u32 bytesPerPixel;  // 4 rendered, 3 decoded from a cache file
  u8 pixels[RasterOverlayPixelBytes];
};

// The job a finished read is handed to (a worker thread): parses a PDF or
// loads a page cache, and ends by setting loadState.
void loadRasterOverlayJob(void* loader);

void updateRasterOverlayLoader(FileRequestTable* files, SaveQueue* saves, PdfPageTable* pages, JobRing* jobs,
                               RasterOverlayLoader* loader, Preferences* preferences, TextureUploadTable* uploads);

// Draws the page when it is loaded and is the one the setting names.
void drawSelectedRasterOverlay(const RasterOverlayLoader* loader, const PanZoomView* view,
                               RendererInterface* renderer, const Preferences* preferences, f32 depth);

// The loaded page's map, when it is loaded and no job owns it; else null.
const GeoPdfMap* loadedRasterOverlayMap(const RasterOverlayLoader* loader);
