#pragma once
// The one KML/KMZ overlay kept in memory: the file the "Vector overlay file"
// setting names (normally a cache in "Overlays/"), or a file just picked for
// import. Each frame the loader reads it through the file service, parses it
// on a job worker, downloads marker images given by web address, uploads
// icon textures and, for an import, writes the cache file. A setting whose
// file is missing is kept and said to be missing, and the file is loaded
// once it is back.
#include "Maps/VectorOverlay.h"

struct DownloadSlot;
struct DownloadTable;
struct FileRequest;
struct FileRequestTable;
struct JobRing;
struct PanZoomView;
struct Preferences;
struct RendererInterface;
struct SaveQueue;
struct TextureUploadTable;

enum : i32 { OverlayImageDownloadCapacity = 5 };
enum : u64 { VectorOverlayFileMaxBytes = 1000000000, OverlayImageMaxBytes = 20000000 };
// How often the setting's file is looked for again while it is missing, and
// what the overlays screen says meanwhile.
enum : i64 { VectorOverlayMissingRetryMicroseconds = 2000000 };
inline constexpr char VectorOverlayMissingText[] = "File not found: it loads when the file is back";

// Marker images in flight, packed at the front.
struct OverlayImageDownloads {
  DownloadSlot* slots[OverlayImageDownloadCapacity];
  i32 icons[OverlayImageDownloadCapacity];  // the icon that started each
  u32 count;
};

enum VectorOverlayLoadState : u32 {
  VectorOverlayIdle = 0,
  VectorOverlayJobRunning = 1,  // the job owns everything below but request
  VectorOverlayJobFinished = 2,
};

struct VectorOverlayLoader {
  FileRequest* request;
  u32 loadState;  // written with release by its last writer, read with acquire
  String failedPath;
  String failedMessage;
  u32 cacheWritePending;  // the overlay came from a picked file whose cache is not yet written
  u64 sourceWriteTime;
  String loadedFileName;
  String loadedPath;
  u32 loaded;
  // The setting's file was not found (an unmounted drive, a renamed file):
  // the setting stays, failedPath names it, and it is read again from then.
  i64 missingRetryTime;  // 0: nothing missing
  OverlayImageDownloads imageDownloads;
  VectorOverlay overlay;  // last: about 190 MB, touched only as far as it is used
};

// The job a finished read is handed to (a worker thread): chooses the reader
// by the file's extension, fills the overlay and ends with loadState = 2.
void loadVectorOverlayJob(void* loader);

void updateVectorOverlayLoader(FileRequestTable* files, SaveQueue* saves, DownloadTable* downloads, JobRing* jobs,
                               VectorOverlayLoader* loader, Preferences* preferences, TextureUploadTable* uploads,
                               u8* scratch, i64 scratchSize);

// Advances the downloads of marker images named by web address.
void loadOverlayImages(OverlayImageDownloads* downloads, VectorOverlay* overlay, DownloadTable* table,
                       TextureUploadTable* uploads, u8* scratch, i64 scratchSize);

// Hands a picked file's read to the loader for import; false (and the request
// left with the caller) while the loader is busy.
bool startVectorOverlayImport(VectorOverlayLoader* loader, FileRequest* request);
bool isVectorOverlayLoaderIdle(const VectorOverlayLoader* loader);

// The overlay when it is loaded, no job owns it and it is the one the
// setting names; else null.
const VectorOverlay* selectedVectorOverlay(const VectorOverlayLoader* loader, const Preferences* preferences);
// Draws the overlay when it is loaded and is the one the setting names.
void drawSelectedVectorOverlay(const VectorOverlayLoader* loader, const PanZoomView* view,
                               RendererInterface* renderer, const Preferences* preferences, f32 depth, f32 textSize);
