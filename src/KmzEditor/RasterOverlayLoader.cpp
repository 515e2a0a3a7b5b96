/*
 * Keeps one map page in memory and moves it through a small state machine that is stepped by the
 * update call. A finished file read goes to a worker job; the job either decodes a cached page and
 * finishes, or parses a PDF and leaves its pages to be rendered one after another. The pixel
 * buffer is shared by the job, the page renderer and the texture upload, so each step first makes
 * sure that the previous user is done. The setting, the loaded name and the failed names together
 * decide whether another file is requested.
 */
#include "KmzEditor/RasterOverlayLoader.h"

#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "Maps/MapCamera.h"
#include "Platform/FileService.h"
#include "Platform/JobRing.h"
#include "OsLayer/OsLayer.h"
#include "Platform/PdfPages.h"
#include "Platform/Preferences.h"
#include "Platform/SaveQueue.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

namespace {

// The acquire pairs with the release in setLoadState: whoever sees a new state also sees the
// fields written before it.
u32 loadStateOf(const RasterOverlayLoader* loader) { return __atomic_load_n(&loader->loadState, __ATOMIC_ACQUIRE); }
void setLoadState(RasterOverlayLoader* loader, u32 state) {
  __atomic_store_n(&loader->loadState, state, __ATOMIC_RELEASE);
}

bool hasExtension(const String& name, const char* extension) {
  return endsWithIgnoringCase(name.text, name.length, extension) != 0;
}

// The texture number is a slot index plus one, with 0 for none. A number above the slot count
// belongs to no slot and is just forgotten.
void releaseTexture(RasterOverlayLoader* loader, TextureUploadTable* uploads) {
  if (loader->texture && loader->texture <= TextureUploadSlotCount) {
    uploads->slots[loader->texture - 1].releaseFlag = 1;
  }
  loader->texture = 0;
}

// The upload is only requested here. The pixels have to stay unchanged until
// textureStillReadsPixels returns false.
void giveTexture(RasterOverlayLoader* loader, TextureUploadTable* uploads) {
  releaseTexture(loader, uploads);
  loader->texture = requestTextureUpload(loader->pixels, loader->width, loader->height, loader->bytesPerPixel, uploads);
}

// Until the renderer has made the page's texture it still reads pixels.
bool textureStillReadsPixels(const RasterOverlayLoader* loader, const TextureUploadTable* uploads) {
  if (!loader->texture || loader->texture > TextureUploadSlotCount) return false;
  const TextureUploadSlot* slot = &uploads->slots[loader->texture - 1];
  return slot->texture == 0 && slot->releaseFlag == 0;
}

// Makes the file twice: a counting pass finds the size, then a second pass with the same input
// fills a buffer of exactly that size.
void writeCacheFile(RasterOverlayLoader* loader, SaveQueue* saves) {
  const FileRequest* request = loader->request;
  // Converts milliseconds since 1601 to milliseconds since 1970; a time at or before 1970 becomes
  // 0 instead of wrapping around.
  u64 unixMs = request->lastWriteTime > UnixEpochInFileTime ? request->lastWriteTime - UnixEpochInFileTime : 0;
  u8* thumbnail = (u8*)osAllocatePages(PdfThumbnailMaxBytes);
  if (!thumbnail) return;
  ByteWriter counter = makeCountingWriter();
  String failure = writePdfPageCache(request->baseName, loader->currentPage, unixMs, &loader->currentMap,
                                     loader->pixels, loader->width, loader->height, thumbnail, &counter);
  // A cache that cannot be made only loses that file.
  u8* buffer = failure.length == 0 && counter.position <= UINT32_MAX ? (u8*)osAllocatePages((u64)counter.position)
                                                                       : nullptr;
  if (buffer) {
    ByteWriter w = makeByteWriter(buffer, counter.position);
    writePdfPageCache(request->baseName, loader->currentPage, unixMs, &loader->currentMap, loader->pixels,
                      loader->width, loader->height, thumbnail, &w);
    String path;
    formatStr(&path, "Overlays/@", loader->loadedName);
    // The save takes 32-bit lengths, which is why a larger count was refused above. Only the
    // thumbnail scratch is freed here; the buffer goes with the queued save.
    queueFileSave(&path, "application/binary", buffer, (u32)w.position, (u32)w.position, 1, SaveModeOverwrite, saves,
                  nullptr);
  }
  osFreePages(thumbnail);
}

// Called once the render slot has reached its end state. Success gives the page its texture and
// its cache file, failure records a message, and in both cases the slot is given back and
// renderPages goes on to the next page.
void takeRenderedPage(RasterOverlayLoader* loader, SaveQueue* saves, PdfPageTable* pages,
                      TextureUploadTable* uploads) {
  PdfPageRequest* slot = loader->renderSlot;
  u32 status = pdfPageStatus(slot);
  if (status == PdfPageDone) {
    // The size is copied out before the slot is released, after which another request may use it.
    loader->width = slot->width;
    loader->height = slot->height;
    releasePdfPageSlot(slot, pages);
    loader->bytesPerPixel = 4;
    giveTexture(loader, uploads);
    loader->loaded = 1;
    // A page can hold more than one map; the last one in the list stays as currentMap.
    for (i32 i = 0; i < loader->maps.count; ++i) {
      if (loader->maps.maps[i].page != loader->currentPage) continue;
      loader->currentMap = loader->maps.maps[i];
      formatStrInt(&loader->loadedName, "@_@.pdfbin", loader->request->baseName, loader->currentPage);
      writeCacheFile(loader, saves);
    }
  } else {
    loader->failedName = loader->request->baseName;
    // The shared failure slot stands for a request that found no free slot, so it has its own
    // text.
    loader->failedMessage = slot == &pages->sharedFailure ? makeString("Too many rendered pages") : slot->message;
    releasePdfPageSlot(slot, pages);
  }
  loader->renderSlot = nullptr;
}

// One step of rendering per call: wait for the page in progress, take it, wait for its upload,
// then ask for the next.
void renderPages(RasterOverlayLoader* loader, SaveQueue* saves, PdfPageTable* pages, TextureUploadTable* uploads) {
  if (loader->renderSlot) {
    if (pdfPageStatus(loader->renderSlot) < PdfPageDone) return;
    takeRenderedPage(loader, saves, pages, uploads);
  }
  // The next render writes into the pixels the last page's upload reads.
  if (textureStillReadsPixels(loader, uploads)) return;
  // Picks the highest map page below the current one, so a page with two maps is rendered once.
  // Maps on pages 0, 2 and 5 are rendered as 5, 2, 0, and the last success, here page 0, ends up
  // as the loaded page.
  i64 next = -1;
  for (i32 i = 0; i < loader->maps.count; ++i) {
    u32 page = loader->maps.maps[i].page;
    if (page < loader->currentPage && (i64)page > next) next = page;
  }
  if (next < 0) {
    setLoadState(loader, RasterOverlayFinished);
    return;
  }
  loader->currentPage = (u32)next;
  loader->renderSlot =
      requestPdfPage(loader->pixels, loader->request->pdfDocumentId, (u32)next, RasterOverlayMaxPixels, pages);
}

// Handles a request that has left its waiting states. The request is released here unless the job
// was queued, since the job reads its data and rendering needs its document id.
void takeRead(RasterOverlayLoader* loader, FileRequestTable* files, JobRing* jobs, Preferences* preferences,
              TextureUploadTable* uploads) {
  FileRequest* request = loader->request;
  u32 status = fileRequestStatus(request);
  if (status < FileStatusSuccess) return;
  if (status == FileStatusSuccess) {
    // The job writes pixels: the texture must not read them any more.
    if (loader->loaded == 1 || loader->texture) releaseTexture(loader, uploads);
    // From here the old page is gone, even if the new file fails: the names are cleared so that an
    // error leaves loadedName empty.
    loader->loaded = 0;
    loader->loadedName = emptyString();
    loader->failedName = emptyString();
    loader->failedMessage = emptyString();
    // Set before the push, because the worker may run at once and its own final state must not be
    // overwritten.
    setLoadState(loader, RasterOverlayJobRunning);
    if (pushAsyncJob(loadRasterOverlayJob, loader, jobs)) return;
    setLoadState(loader, RasterOverlayIdle);
    // Recording the name keeps the update from requesting the same file again on the next call.
    loader->failedName = request->baseName;
    loader->failedMessage = makeString("Async thread is overloaded");
  } else if (status == FileStatusNotFound && stringsEqual(request->baseName, preferences->rasterOverlayFile)) {
    // The file named by the setting no longer exists, so the setting is cleared and nothing more
    // is requested.
    preferences->rasterOverlayFile = emptyString();
  } else {
    // The row names the file by its base name: the message says which path
    // failed, so that a file found elsewhere, or under a setting that names
    // a folder, does not read as missing for no reason.
    loader->failedName = request->baseName;
    String reason = request->message.length ? request->message : fileResultToString(status);
    formatStrStr(&loader->failedMessage, "@: @", reason, request->path);
    // A setting that is not its file's base name would otherwise be read
    // again every frame.
    String settingPath;
    formatStr(&settingPath, "Overlays/@", preferences->rasterOverlayFile);
    // Only a read that came from the setting marks it as failed; a picked file with another path
    // leaves the setting alone.
    if (stringsEqual(settingPath, request->path)) loader->failedSetting = preferences->rasterOverlayFile;
  }
  releaseFileRequest(request, files);
  loader->request = nullptr;
}

}  // namespace

// Runs on a worker and may touch the loader's fields only until it sets the state, so that is its
// last act on both ways out.
void loadRasterOverlayJob(void* argument) {
  RasterOverlayLoader* loader = (RasterOverlayLoader*)argument;
  const FileRequest* request = loader->request;
  const String& name = request->baseName;
  const u8* data = request->data + request->reserve;
  u64 size = request->fileSize;
  String error = emptyString();
  if (hasExtension(name, ".pdf")) {
    // The pages are rendered later from the open document, so without its id parsing the maps
    // would be of no use.
    if (request->pdfDocumentId == 0) {
      error = request->message;
      if (error.length == 0) error = makeString("Pdf is no longer loaded in memory");
    } else {
      parsePdf(data, size, &loader->maps);
      if (loader->maps.error.length) {
        error = loader->maps.error;
      } else if (loader->maps.count == 0) {
        error = makeString("Didn't contain any georeferenced maps");
      } else {
        // Starts above the pages to be rendered, so that renderPages picks the highest one first.
        loader->currentPage = RasterOverlayNoPage;
        setLoadState(loader, RasterOverlayRendering);
        return;
      }
    }
  } else if (hasExtension(name, ".pdfbin")) {
    u8* scratch = (u8*)osAllocatePages(PdfPageCacheScratchBytes);
    if (!scratch) {
      error = makeString("Failed to allocate scratch memory for png parsing");
    } else {
      u32 width = 0, height = 0;
      error = readPdfPageCache(name, data, size, &loader->currentMap, loader->pixels, RasterOverlayPixelBytes, &width,
                               &height, scratch, PdfPageCacheScratchBytes);
      osFreePages(scratch);
      if (error.length == 0) {
        loader->width = width;
        loader->height = height;
        loader->bytesPerPixel = 3;
        loader->loadedName = name;
      }
    }
  } else {
    formatStr(&error, "@ isn't a pdf file", name);
  }
  if (error.length) {
    loader->failedName = name;
    loader->failedMessage = error;
  }
  setLoadState(loader, RasterOverlayFinished);
}

// Meant to be called repeatedly; each call does a little work and returns without waiting. The
// order is rendering, finishing, a pending read, then a new request.
void updateRasterOverlayLoader(FileRequestTable* files, SaveQueue* saves, PdfPageTable* pages, JobRing* jobs,
                               RasterOverlayLoader* loader, Preferences* preferences, TextureUploadTable* uploads) {
  u32 state = loadStateOf(loader);
  // The job owns the loader's fields now, so nothing else may be read or changed.
  if (state == RasterOverlayJobRunning) return;
  if (state == RasterOverlayRendering) {
    renderPages(loader, saves, pages, uploads);
    state = loadStateOf(loader);
  }
  if (state == RasterOverlayFinished) {
    // The request is no longer needed by the job or by rendering, and clearing it lets a new file
    // be requested.
    releaseFileRequest(loader->request, files);
    loader->request = nullptr;
    // A page decoded by the job; a rendered page has its texture already.
    if (hasExtension(loader->loadedName, ".pdfbin") && loader->texture == 0) {
      giveTexture(loader, uploads);
      loader->loaded = 1;
    }
    setLoadState(loader, RasterOverlayIdle);
    // The setting follows the result. After a PDF import it names the cached page, which then
    // equals loadedName and is not read again; after a failure loadedName is empty, so the setting
    // is cleared.
    preferences->rasterOverlayFile = loader->loadedName;
    state = RasterOverlayIdle;
  }
  if (state != RasterOverlayIdle) return;
  if (loader->request) {
    takeRead(loader, files, jobs, preferences, uploads);
    return;
  }
  const String& setting = preferences->rasterOverlayFile;
  // Files already loaded or known to have failed are skipped, otherwise they would be requested
  // again on each call.
  if (setting.length == 0 || stringsEqual(setting, loader->loadedName) || stringsEqual(setting, loader->failedName) ||
      stringsEqual(setting, loader->failedSetting)) {
    return;
  }
  String path;
  formatStr(&path, "Overlays/@", setting);
  loader->request = requestFile(path, RasterOverlayFileMaxBytes, 0, files);
}

const GeoPdfMap* loadedRasterOverlayMap(const RasterOverlayLoader* loader) {
  if (loadStateOf(loader) == RasterOverlayJobRunning || loader->loaded != 1) return nullptr;
  // Drawing divides by rows - 1 and columns - 1, so a mesh needs at least two of each.
  if (loader->currentMap.rows < 2 || loader->currentMap.columns < 2) return nullptr;
  return &loader->currentMap;
}

void drawSelectedRasterOverlay(const RasterOverlayLoader* loader, const PanZoomView* view,
                               RendererInterface* renderer, const Preferences* preferences, f32 depth) {
  const GeoPdfMap* map = loadedRasterOverlayMap(loader);
  if (!map || loader->texture == 0 || !stringsEqual(preferences->rasterOverlayFile, loader->loadedName)) return;
  u32 columns = map->columns, rows = map->rows;
  // The projected points go into a fixed array of this capacity.
  if ((u64)columns * rows > GeoPdfGridCapacity) return;
  // The first point is brought near the view's centre and the others near that point, not each
  // near the centre. Otherwise a page lying half a turn away could have its points split between
  // both sides of the map.
  f64 reference = wrapTurnNear(map->grid[0].x, view->centre.x);
  DrawPoint screen[GeoPdfGridCapacity];
  for (u32 i = 0; i < columns * rows; ++i) {
    screen[i] = projectMapPoint(wrapTurnNear(map->grid[i].x, reference), map->grid[i].y, view);
  }
  // Each quad joins four neighbouring points, so a mesh of 19 by 19 points gives 18 by 18 quads.
  for (u32 r = 1; r < rows; ++r) {
    f32 v0 = (f32)(r - 1) / (f32)(rows - 1), v1 = (f32)r / (f32)(rows - 1);
    for (u32 c = 1; c < columns; ++c) {
      f32 u0 = (f32)(c - 1) / (f32)(columns - 1), u1 = (f32)c / (f32)(columns - 1);
      // Top-left, bottom-left, bottom-right, top-right; the texture coordinates below use the same
      // order.
      const DrawPoint corners[4] = {screen[(r - 1) * columns + c - 1], screen[r * columns + c - 1],
                                    screen[r * columns + c], screen[(r - 1) * columns + c]};
      const DrawPoint texCoords[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
      drawTexturedQuad(1, loader->texture, (i32)loader->bytesPerPixel, (i32)loader->width, (i32)loader->height,
                       corners, texCoords, view->screenRect, depth, renderer->halfWindowWidth,
                       renderer->halfWindowHeight, &renderer->mapTextured2d, 0);
    }
  }
}
