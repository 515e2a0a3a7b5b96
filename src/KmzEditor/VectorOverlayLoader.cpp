/*
 * Drives one overlay through a small state machine that updateVectorOverlayLoader steps on each
 * call: a file request is polled while the load state is idle, a worker job then parses the bytes,
 * and the first call to see the job finished uploads icons and releases the request. After that
 * the same function starts the read the setting asks for, or advances image downloads and writes
 * the cache. The load state is what keeps the threads apart: while it says running, the worker
 * owns the overlay and the strings beside it.
 */
#include "KmzEditor/VectorOverlayLoader.h"

#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/JpegReader.h"
#include "Foundation/PngReader.h"
#include "Foundation/TextParsing.h"
#include "KmzEditor/KmlReader.h"
#include "KmzEditor/VectorOverlayCache.h"
#include "Network/DownloadTable.h"
#include "Platform/FileService.h"
#include "Platform/JobRing.h"
#include "Platform/Preferences.h"
#include "Platform/SaveQueue.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

// The acquire pairs with the release store below: a thread that reads JobFinished also sees
// everything the job wrote to the overlay before it.
u32 vectorLoadStateOf(const VectorOverlayLoader* loader) { return __atomic_load_n(&loader->loadState, __ATOMIC_ACQUIRE); }
void setVectorLoadState(VectorOverlayLoader* loader, u32 state) {
  __atomic_store_n(&loader->loadState, state, __ATOMIC_RELEASE);
}

bool hasVectorExtension(const String& name, const char* extension) {
  return endsWithIgnoringCase(name.text, name.length, extension) != 0;
}

String* formatStrStrStr(String* out, const char* pattern, String a, String b, String c) {
  void* arguments[3] = {&a, &b, &c};
  const u32 kinds[3] = {FormatArgStr, FormatArgStr, FormatArgStr};
  return formatArgs(out, pattern, arguments, kinds, 3);
}

// A case-sensitive prefix test that takes both http and https; the length check keeps memcmp
// inside the string.
bool isWebAddress(const String& href) { return href.length >= 4 && memcmp(href.text, "http", 4) == 0; }

// Presents the string's own bytes as an already full writer, without a copy, so the string must
// outlive the result and nothing may be written through it.
ByteWriter urlText(const String& text) {
  return ByteWriter{text.length, text.length, 0, (u8*)text.text};
}

// Slot numbers are one-based, with 0 for no texture, so slot 1 is uploads->slots[0]. Icons with
// the same address share a slot; flagging it twice does no harm.
void releaseIconTextures(VectorOverlay* o, TextureUploadTable* uploads) {
  for (i32 i = 0; i < o->iconCount; ++i) {
    OverlayIcon* icon = &o->icons[i];
    if (icon->textureSlot == 0) continue;
    if (icon->textureSlot <= TextureUploadSlotCount) uploads->slots[icon->textureSlot - 1].releaseFlag = 1;
    icon->textureSlot = 0;
  }
}

void writeCache(VectorOverlayLoader* loader, SaveQueue* saves, Preferences* preferences) {
  ByteWriter counter = makeCountingWriter();
  writeVectorOverlayCache(&loader->overlay, &counter, loader->sourceWriteTime);
  // The save queue is given 32-bit sizes, so a cache too large for one takes the same path as a
  // failed allocation.
  u8* buffer = counter.position <= UINT32_MAX ? (u8*)osAllocatePages((u64)counter.position) : nullptr;
  if (!buffer) {
    loader->cacheWritePending = 0;
    // With the flag cleared and the setting emptied, the next update neither tries the write again
    // nor selects this overlay.
    preferences->vectorOverlayFile = emptyString();
    loader->failedMessage = makeString("Memory allocation failed");
    return;
  }
  ByteWriter w = makeByteWriter(buffer, counter.position);
  writeVectorOverlayCache(&loader->overlay, &w, loader->sourceWriteTime);
  String path;
  // A picked cache keeps its name, while a source gets "bin" added: "a.kmz" becomes
  // "Overlays/a.kmzbin" and "a.kmzbin" stays "Overlays/a.kmzbin".
  if (hasVectorExtension(loader->loadedFileName, "bin")) {
    formatStr(&path, "Overlays/@", loader->loadedFileName);
  } else {
    formatStr(&path, "Overlays/@bin", loader->loadedFileName);
  }
  queueFileSave(&path, "application/binary", buffer, (u32)w.position, (u32)w.position, 1, 0, saves, nullptr);
  loader->cacheWritePending = 0;
}

// One finished download: its result goes to every icon naming the same
// address, and to the icon that started it whatever its address parses to.
void finishImageDownload(DownloadSlot* slot, i32 starter, VectorOverlay* o, TextureUploadTable* uploads,
                         u8* scratch, i64 scratchSize) {
  u32 state = OverlayIconDownloadFailed;
  ImageDecodeResult image = {};
  // Taken before the count advances, so each matching icon points at the first pixel of this
  // image.
  u64 offset = (u64)o->iconPixelCount;
  u32 texture = 0;
  String address = stringFromBytes(slot->url.host.text, slot->url.host.length);
  String path = stringFromBytes(slot->url.path.buffer, slot->url.path.position);
  if (slot->status != DownloadSucceeded) {
    formatStrStrStr(&o->warning, "Failed to download @@: @", address, path, slot->statusText);
  } else {
    const u8* b = slot->body;
    i64 n = slot->stored;
    static const u8 PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    // The decoders write straight into the unused tail of the shared pixel array, and the room
    // left, at 4 bytes a pixel, is the limit they are given.
    i64 freePixels = (i64)VectorOverlayIconPixelCapacity - o->iconPixelCount;
    u8* destination = (u8*)(o->iconPixels + o->iconPixelCount);
    if (n > 8 && memcmp(b, PngSignature, 8) == 0) {
      parsePng(&image, b, n, destination, 4 * freePixels, 4, 4, scratch, (u64)scratchSize);
      if (image.error.length) formatStrStrStr(&o->warning, "Failed to parse png from @@: @", address, path, image.error);
    } else if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8) {
      parseJpeg(&image, b, n, destination, 4 * freePixels, 4, 4);
      if (image.error.length) formatStrStrStr(&o->warning, "Failed to parse jpeg from @@: @", address, path, image.error);
    } else {
      image.error = makeString("unsupported");
      state = OverlayIconUnsupportedType;
      formatStrStr(&o->warning, "@@ is an unsupported file type (should be png or jpeg/jpg)", address, path);
    }
    // The unsupported state also carries an error text, so it is kept from being turned into a
    // decode failure here.
    if (state != OverlayIconUnsupportedType) state = image.error.length ? OverlayIconDecodeFailed : OverlayIconLoaded;
    if (state == OverlayIconLoaded) {
      // Pixels are claimed only on success: a 32 x 32 image at count 1000 gets offset 1000 and
      // moves the count to 2024. After a failure the count stays, and the next image overwrites
      // whatever was decoded.
      o->iconPixelCount += (i64)image.width * image.height;
      texture = requestTextureUpload(destination, image.width, image.height, 4, uploads);
    }
  }
  for (i32 i = 0; i < o->iconCount; ++i) {
    OverlayIcon* icon = &o->icons[i];
    if (icon->state != OverlayIconPending) continue;
    ByteWriter text = urlText(icon->href);
    ParsedUrl url = parseUrl(&text, 443);
    // The starter is matched by index, so it leaves the pending state even if its address does not
    // compare equal; left pending, it would be downloaded again and hold back the cache.
    if (i != starter && !isSameUrl(&url, &slot->url)) continue;
    icon->state = state;
    if (state == OverlayIconLoaded) {
      icon->pixelOffset = offset;
      icon->width = image.width;
      icon->height = image.height;
      icon->textureSlot = texture;
    }
  }
}

}  // namespace

bool isVectorOverlayLoaderIdle(const VectorOverlayLoader* loader) {
  // Both tests are needed, because the load state is still idle while a request's file is being
  // read.
  return vectorLoadStateOf(loader) == VectorOverlayIdle && loader->request == nullptr;
}

bool startVectorOverlayImport(VectorOverlayLoader* loader, FileRequest* request) {
  if (!isVectorOverlayLoaderIdle(loader)) return false;
  loader->request = request;
  return true;
}

// Runs on the worker between the update's store of JobRunning and its own store of JobFinished.
// The update has already cleared loaded and the messages, so the error path only has to fill in
// the failure.
void loadVectorOverlayJob(void* argument) {
  VectorOverlayLoader* loader = (VectorOverlayLoader*)argument;
  const FileRequest* request = loader->request;
  const String& name = request->baseName;
  const u8* data = request->data + request->reserve;
  u64 size = request->fileSize;
  VectorOverlay* o = &loader->overlay;
  String error = emptyString();
  if (hasVectorExtension(name, ".kml")) {
    clearVectorOverlay(o);
    parseKml(data, size, o);
    // A plain document has no archive: only icons given by web address can
    // still come.
    for (i32 i = 0; i < o->iconCount; ++i) {
      OverlayIcon* icon = &o->icons[i];
      // Leaving the pending state matters: the cache is written only when no icon is pending, and
      // nothing would ever settle these.
      if (icon->state == OverlayIconPending && !isWebAddress(icon->href)) icon->state = OverlayIconNotFound;
    }
    if (isVectorOverlayEmpty(o)) error = makeString("The file holds nothing that can be drawn");
  } else if (hasVectorExtension(name, ".kmz")) {
    clearVectorOverlay(o);
    error = parseKmz(data, size, o);
  } else if (hasVectorExtension(name, ".kmlbin") || hasVectorExtension(name, ".kmzbin")) {
    error = readVectorOverlayCache(data, size, o);
  } else {
    error = makeString("Unrecognized file type. Should be .kml or .kmz");
  }
  if (error.length) {
    // The update compares the setting with failedPath, which stops a bad file from being read
    // again every frame.
    loader->failedPath = request->path;
    loader->failedMessage = error;
  } else {
    loader->loaded = 1;
    loader->loadedFileName = name;
    loader->loadedPath = request->path;
    // Picked files are imported, caches too (copied into "Overlays"); a file
    // the setting names, a cache there, is never written back.
    loader->cacheWritePending = request->pickedFlag;
  }
  // This must stay the last statement, since from here the updating thread may read the overlay
  // and release the request.
  setVectorLoadState(loader, VectorOverlayJobFinished);
}

// Collects finished downloads first, which frees places for the new ones started below.
void loadOverlayImages(OverlayImageDownloads* d, VectorOverlay* o, DownloadTable* table,
                       TextureUploadTable* uploads, u8* scratch, i64 scratchSize) {
  // Walking backwards makes the removal work: the last entry moves into place k, and it has
  // already been looked at. With 3 entries and k = 1, entry 2 moves to 1.
  for (i32 k = (i32)d->count - 1; k >= 0; --k) {
    DownloadSlot* slot = d->slots[k];
    if (slot->status < DownloadSucceeded) continue;
    finishImageDownload(slot, d->icons[k], o, uploads, scratch, scratchSize);
    // Released only after the result is handled, because the body, address and status text are
    // read from the slot.
    releaseDownloadSlot(slot, table);
    d->count--;
    d->slots[k] = d->slots[d->count];
    d->icons[k] = d->icons[d->count];
  }
  for (i32 i = 0; i < o->iconCount && d->count < OverlayImageDownloadCapacity; ++i) {
    OverlayIcon* icon = &o->icons[i];
    if (icon->state != OverlayIconPending || !isWebAddress(icon->href)) continue;
    ByteWriter text = urlText(icon->href);
    ParsedUrl url = parseUrl(&text, 443);
    bool inFlight = false;
    // An icon whose address is already being fetched starts nothing; it gets its result when that
    // download finishes.
    for (u32 k = 0; k < d->count && !inFlight; ++k) {
      inFlight = d->icons[k] == i || isSameUrl(&url, &d->slots[k]->url);
    }
    if (inFlight) continue;
    d->slots[d->count] = startHttpGet(&text, nullptr, OverlayImageMaxBytes, table);
    d->icons[d->count] = i;
    d->count++;
  }
}

void updateVectorOverlayLoader(FileRequestTable* files, SaveQueue* saves, DownloadTable* downloads, JobRing* jobs,
                               VectorOverlayLoader* loader, Preferences* preferences, TextureUploadTable* uploads,
                               u8* scratch, i64 scratchSize) {
  u32 state = vectorLoadStateOf(loader);
  if (state == VectorOverlayJobRunning) return;
  VectorOverlay* o = &loader->overlay;
  if (state == VectorOverlayJobFinished) {
    if (loader->loaded == 1) {
      for (i32 i = 0; i < o->iconCount; ++i) {
        OverlayIcon* icon = &o->icons[i];
        if (icon->width > 0 && icon->height >= 1 && icon->textureSlot == 0 && icon->state == OverlayIconLoaded) {
          icon->textureSlot =
              requestTextureUpload(o->iconPixels + icon->pixelOffset, icon->width, icon->height, 4, uploads);
        }
      }
    }
    // The job reads the file bytes and names out of the request, so it is released only once the
    // job has finished.
    releaseFileRequest(loader->request, files);
    loader->request = nullptr;
    setVectorLoadState(loader, VectorOverlayIdle);
  } else if (loader->request) {
    FileRequest* request = loader->request;
    u32 status = fileRequestStatus(request);
    if (status < FileStatusSuccess) return;
    if (status == FileStatusSuccess) {
      // Texture slots are given back before the job refills the overlay, as the icon records are
      // the only place here that holds their numbers.
      if (loader->loaded == 1) releaseIconTextures(o, uploads);
      loader->loaded = 0;
      loader->cacheWritePending = 0;
      loader->sourceWriteTime = request->lastWriteTime;
      loader->loadedFileName = emptyString();
      loader->loadedPath = emptyString();
      loader->failedPath = emptyString();
      loader->failedMessage = emptyString();
      loader->missingRetryTime = 0;
      // Set before the push, because the worker may finish before pushAsyncJob returns; a later
      // store would overwrite JobFinished and the loader would wait forever.
      setVectorLoadState(loader, VectorOverlayJobRunning);
      if (pushAsyncJob(loadVectorOverlayJob, loader, jobs)) return;
      setVectorLoadState(loader, VectorOverlayIdle);
      loader->failedPath = request->path;
      loader->failedMessage = makeString("Async thread is overloaded");
    } else if (status == FileStatusNotFound && stringsEqual(request->path, preferences->vectorOverlayFile)) {
      // The pilot's choice outlives a drive that is not mounted yet.
      loader->failedPath = request->path;
      loader->failedMessage = makeString(VectorOverlayMissingText);
      // A file found missing at 10,000,000 microseconds is not requested again before 12,000,000.
      loader->missingRetryTime = getMicrosecondsSinceStart() + VectorOverlayMissingRetryMicroseconds;
    } else if (status == FileStatusPickerCancelled) {
      // A cancelled pick is no failure.
    } else {
      loader->failedPath = request->path;
      loader->failedMessage = request->message.length ? request->message : fileResultToString(status);
      // Zero makes the failure final for this path: the check below returns as long as the setting
      // equals failedPath.
      loader->missingRetryTime = 0;
    }
    releaseFileRequest(request, files);
    loader->request = nullptr;
  }

  const String& setting = preferences->vectorOverlayFile;
  // No request is held at this point. A pending cache write keeps the setting from being followed,
  // so an import is completed before another file can replace it.
  if (!stringsEqual(setting, loader->loadedPath) && loader->cacheWritePending == 0) {
    if (setting.length == 0) return;
    if (stringsEqual(setting, loader->failedPath)) {
      // Only a missing file is looked for again, and not every frame.
      if (loader->missingRetryTime == 0 || getMicrosecondsSinceStart() < loader->missingRetryTime) return;
    }
    loader->request = requestFile(setting, VectorOverlayFileMaxBytes, 0, files);
    return;
  }
  if (loader->loaded == 1) loadOverlayImages(&loader->imageDownloads, o, downloads, uploads, scratch, scratchSize);
  if (loader->cacheWritePending == 1 && loader->loaded == 1) {
    for (i32 i = 0; i < o->iconCount; ++i) {
      // Waiting for every icon lets the cache include downloaded pixels; a failed download is
      // settled too and does not hold it up.
      if (o->icons[i].state == OverlayIconPending) return;
    }
    writeCache(loader, saves, preferences);
  }
}

const VectorOverlay* selectedVectorOverlay(const VectorOverlayLoader* loader, const Preferences* preferences) {
  // The load state is tested first because loaded and loadedPath belong to the job while it runs.
  // Don't keep the returned pointer across an update, which may hand the overlay to a job.
  if (vectorLoadStateOf(loader) == VectorOverlayJobRunning || loader->loaded != 1) return nullptr;
  if (!stringsEqual(loader->loadedPath, preferences->vectorOverlayFile)) return nullptr;
  return &loader->overlay;
}

void drawSelectedVectorOverlay(const VectorOverlayLoader* loader, const PanZoomView* view,
                               RendererInterface* renderer, const Preferences* preferences, f32 depth, f32 textSize) {
  const VectorOverlay* overlay = selectedVectorOverlay(loader, preferences);
  if (overlay) drawVectorOverlay(renderer, view, overlay, textSize, depth);
}
