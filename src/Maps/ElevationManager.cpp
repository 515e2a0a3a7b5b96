/*
 * Keeps the elevation map slots filled for the region wanted, once per frame, from either one
 * custom file or a set of SRTM tiles. Data passes from a file request, or a download registered as
 * one, through a single background parse job into a slot's texel area, texture and mesh. That job
 * is shared by both sources: parseIndex tells which request it reads, -1 meaning none, and its
 * done flag hands the result back to the frame step. While a job runs the frame step only
 * refreshes the load region and the status text, so the code after that point may clear or restart
 * the job freely.
 */
#include "Maps/ElevationManager.h"

#include <cstring>

#include "Foundation/BitSet.h"
#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Zip.h"
#include "Maps/BilZipReader.h"
#include "Maps/GeoTiffReader.h"
#include "Network/DownloadTable.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"

// Ten seconds: the wait before a failed custom file is requested again, and before another
// download starts after a failed one.
static const i64 RetryDelay = 10000000;  // microseconds
static const u64 CustomFileMaxBytes = 4000000000ull;
// Limits both a tile read from the documents folder and one downloaded.
static const u64 TileMaxBytes = 20000000;
// Samples along each side of a flat sea-level tile: one every 10".
static const u32 OceanTileSamples = 361;

// The acquire pairs with the release store at the end of parseElevationMapFile: once this returns
// nonzero, the image, error and quadtree written by the job are visible too.
static inline u32 loadDone(const ElevationParseJob* job) { return __atomic_load_n(&job->done, __ATOMIC_ACQUIRE); }
// Relaxed is enough, as the percentage is merely displayed and no other data is read on the
// strength of it.
static inline u8 loadPercent(const u8* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }

// A download knows its URL but not its tile, so the tile is recognised by the end of the URL path.
// An empty name is refused because it would fit any path.
static bool pathEndsWith(const ParsedUrl* url, String name) {
  return name.length > 0 && endsWith(url->path.buffer, url->path.position, cString(name));
}

// Shared edges count as inside, so a box contains itself.
static bool boxContains(LngLatBox outer, LngLatBox inner) {
  return outer.west <= inner.west && outer.east >= inner.east && outer.south <= inner.south &&
         outer.north >= inner.north;
}

// ---- The parse job -------------------------------------------------------------

void parseElevationMapFile(void* argument) {
  // Runs on the job queue. The file request and its data must stay alive until done is set,
  // because the parsers read straight from them.
  ElevationParseJob* job = (ElevationParseJob*)argument;
  const FileRequest* request = job->fileRequest;
  String upper = toUpperAscii(request->path);
  // The file's bytes begin after the reserved space. Missing data stays null instead of becoming a
  // small bogus pointer.
  u8* data = request->data ? request->data + request->reserve : nullptr;
  if (endsWith(upper, ".TIF") || endsWith(upper, ".TIFF")) {
    job->image = parseGeoTiff(data, (i64)request->fileSize, job->texelBudget, ElevationRowAlignment, job->box,
                              &job->parsePercent);
  } else if (endsWith(upper, ".ZIP")) {
    job->image = parseBilZip(data, (i64)request->fileSize, job->texelBudget, ElevationRowAlignment, job->box,
                             &job->parsePercent);
  } else if (stringEqualsCString(request->path, "Ocean")) {
    // Sea level everywhere needs no detail: a 10" grid keeps the mesh's flat
    // triangles within millimetres of the curved sea and the slot and its
    // mesh near 7 MB, where a 1" grid took 280 MB a tile.
    ElevationImage* image = &job->image;
    // Leaves texels null and the elevations zero. storeImage takes null texels as the sign to fill
    // the slot with minimumElevation, so no pixel memory is allocated here.
    memset(image, 0, sizeof(*image));
    image->width = OceanTileSamples;
    image->height = OceanTileSamples;
    // Rounds the 722 bytes of a row up to a multiple of the alignment; an alignment of 256, for
    // instance, would give 768.
    image->rowStride = (OceanTileSamples * 2 + ElevationRowAlignment - 1) / ElevationRowAlignment * ElevationRowAlignment;
    image->noDataValue = -32767;
    image->colorFormat = ElevationTexelI16;
    image->projection.kind = GeoRasterEquirectangular;
    // 361 samples span 360 steps, so the first and last lie exactly on the edges of the box. On a
    // one-degree cell each step is 1/360 degree, or 10".
    image->projection.equirectangular = EquirectangularFields{
        job->box.west, job->box.east, job->box.south, job->box.north, OceanTileSamples - 1, OceanTileSamples - 1, 0};
    image->texelBytes = (i64)image->rowStride * OceanTileSamples;
  } else {
    job->image.error = makeString("Unrecognized file extension");
  }
  // The quadtree is built from the image, so it is skipped after a failed parse and stays zeroed.
  // The percentage goes to 100 either way.
  job->error = job->image.error;
  __atomic_store_n(&job->parsePercent, (u8)100, __ATOMIC_RELAXED);
  if (job->error.length == 0) {
    buildElevationQuadtree(&job->quadtree, &job->image, &job->meshPercent, &job->boundingBoxPercent);
  }
  // Must be the last access to the job: from here on the frame step may read, clear or reuse it.
  __atomic_store_n(&job->done, 1u, __ATOMIC_RELEASE);
}

// ---- Slots -----------------------------------------------------------------------

static void releaseJobTexels(ElevationParseJob* job) {
  // Resetting the pointer makes a second call harmless, which matters because a job is often
  // released and later cleared as well.
  if (job->image.texels) freePages(job->image.texels);
  job->image.texels = nullptr;
}

// Drops a finished job: its texels and a mesh nobody took.
static void clearJob(ElevationParseJob* job) {
  releaseJobTexels(job);
  freeGeocentricMesh(&job->quadtree);
  // Also resets done and the percentages, so the next job does not look finished at once, and
  // drops the error, which would keep manageCustomFile from parsing.
  memset(job, 0, sizeof(*job));
}

static void unloadSlot(ElevationMapLoader* loader, i64 s, TextureUploadTable* textures) {
  ElevationMapSlot* slot = &loader->slots[s];
  // Texture ids count from 1, with 0 for none: id 5 is upload slot 4. Raising the flag asks for
  // the release; the texture is not destroyed here.
  if (slot->textureId != 0 && textures) {
    __atomic_store_n(&textures->slots[slot->textureId - 1].releaseFlag, 1u, __ATOMIC_RELEASE);
  }
  slot->textureId = 0;
  // The mask bit alone decides whether a slot is loaded. Its name, region and mesh stay behind,
  // and storeImage frees the old mesh when it refills the slot.
  loader->loadedMask &= ~((u64)1 << s);
}

static void unloadAll(ElevationMapLoader* loader, TextureUploadTable* textures) {
  for (i64 s = 0; s < ElevationMapSlotCount; ++s)
    if ((loader->loadedMask >> s) & 1) unloadSlot(loader, s, textures);
}

// Stores the finished job's image in slot s; false (nothing stored) when it
// does not fit the slot's texel area.
static bool storeImage(ElevationMapLoader* loader, i64 s, String name, i32 fixedGrid, TextureUploadTable* textures) {
  ElevationParseJob* job = &loader->parseJob;
  const ElevationImage* image = &job->image;
  // Widened before multiplying, so that a large image cannot overflow 32 bits and slip past the
  // capacity test. Capacity depends on the slot.
  i64 bytes = (i64)image->rowStride * (i64)image->height;
  if (bytes <= 0 || bytes > elevationSlotCapacity(s)) return false;
  u8* texels = elevationSlotTexels(loader, s);
  if (image->texels) {
    memcpy(texels, image->texels, (size_t)bytes);
  } else {
    // The flat map: every texel its one elevation.
    for (u32 y = 0; y < image->height; ++y) {
      // Rows are rowStride bytes apart, which may be more than width times the sample size.
      u8* row = texels + (i64)y * image->rowStride;
      for (u32 x = 0; x < image->width; ++x) {
        if (image->colorFormat == ElevationTexelF32) {
          f32 v = image->minimumElevation;
          memcpy(row + 4 * x, &v, 4);
        } else {
          i16 v = (i16)image->minimumElevation;
          memcpy(row + 2 * x, &v, 2);
        }
      }
    }
  }
  loader->loadedMask |= (u64)1 << s;
  // The box the job was given, not the extent of the data. manageCustomFile compares it with the
  // load region to see whether the slot still serves.
  loader->slotRegions[s] = job->box;
  loader->slotNames[s] = name;
  ElevationMapSlot* slot = &loader->slots[s];
  describeElevationSlot(slot, image);
  slot->textureId = textures ? requestTextureUpload(texels, image->width, image->height, image->colorFormat, textures)
                             : 0;
  buildElevationMapOutlineGrid(slot, fixedGrid);
  freeGeocentricMesh(&loader->quadtrees[s]);
  // The mesh changes owner. Zeroing the job's copy keeps a later clearJob from freeing what the
  // slot now uses.
  loader->quadtrees[s] = job->quadtree;
  memset(&job->quadtree, 0, sizeof(job->quadtree));
  return true;
}

static void startJob(ElevationMapLoader* loader, FileRequest* request, i64 budget, LngLatBox box, i32 index,
                     JobRing* ring) {
  // Call this only when no job is running, since it frees and wipes the job. parseIndex is set
  // only if the queue accepts the job; otherwise it stays as it was and a later frame tries again.
  clearJob(&loader->parseJob);
  loader->parseJob.fileRequest = request;
  loader->parseJob.texelBudget = budget;
  loader->parseJob.box = box;
  if (pushAsyncJob(parseElevationMapFile, &loader->parseJob, ring)) loader->parseIndex = index;
}

static void release(ElevationMapLoader* loader, i32 k, FileRequestTable* table) {
  releaseFileRequest(loader->fileRequests[k], table);
  // A null entry marks the index as free for another request.
  loader->fileRequests[k] = nullptr;
}

// ---- Custom file -----------------------------------------------------------------

static void manageCustomFile(ElevationMapLoader* loader, Platform* platform, TextureUploadTable* textures,
                             String source, i64 now) {
  FileRequestTable* table = &platform->fileService.documentsTable;
  String path;
  formatStr(&path, "Elevation Maps/@", source);
  i32 chosen = -1, free = -1;
  bool requested = false;
  // Counts down so that free ends as the lowest empty index.
  for (i32 k = ElevationFileRequestCount - 1; k >= 0; --k) {
    FileRequest* request = loader->fileRequests[k];
    if (!request) {
      free = k;
      continue;
    }
    u32 status = fileRequestStatus(request);
    if (stringsEqual(request->path, path)) {
      requested = true;
      if (status == FileStatusSuccess) {
        loader->statusText = makeString("Loaded");
        chosen = k;
      } else if (status < FileStatusSuccess) {
        // A size of 0 would divide by zero, so no percentage is shown then. With 30 of 120 bytes
        // read it shows 25%.
        if (request->fileSize == 0) loader->statusText = makeString("Loading");
        else formatInt(&loader->statusText, "Loading: @%", (i64)(request->bytesRead * 100 / request->fileSize));
      } else {
        loader->statusText = fileResultToString(status);
        // A failed request is kept for the delay so that its error stays on display. Once
        // released, the file is requested again this frame if another entry is free, otherwise on
        // the next.
        if (now - loader->requestTimes[k] > RetryDelay) {
          release(loader, k, table);
          requested = false;
        }
      }
    } else if (status >= FileStatusSuccess && loader->parseIndex != k) {
      // A request for some other file goes once it has finished, well or badly, unless the job
      // refers to it. Pending ones are left to finish first.
      release(loader, k, table);
      if (free < 0 || k < free) free = k;
    }
  }
  if (!requested && free >= 0) {
    loader->requestTimes[free] = now;
    // Drops the result or the stored error of an earlier parse; with the error still set, the new
    // file would not be parsed.
    clearJob(&loader->parseJob);
    loader->parseIndex = -1;
    loader->fileRequests[free] = requestFile(path, CustomFileMaxBytes, 0, table);
    loader->statusText = makeString("Loading");
  }
  // A map already in a slot stays in use while its replacement is still loading.
  if (chosen < 0) return;
  FileRequest* request = loader->fileRequests[chosen];
  bool alreadyLoaded = (loader->loadedMask & 1) && stringsEqual(loader->slotNames[0], request->path) &&
                       boxContains(loader->slotRegions[0], loader->loadRegion);
  // Starts a parse only if this file has not failed before, slot 0 does not already hold it for
  // the load region, and no job is pending.
  if (loader->parseJob.error.length == 0 && !alreadyLoaded && loader->parseIndex == -1) {
    // The box reaches beyond the globe, also for longitudes running from 0 to 360, so it covers
    // the load region wherever the view moves and the file need not be parsed again.
    startJob(loader, request, ElevationCustomTexelBudget, LngLatBox{-360, 360, -100, 100}, chosen,
             &platform->jobRing);
  }
  ElevationParseJob* job = &loader->parseJob;
  if (loader->parseIndex < 0) {
    if (loader->loadedMask) loader->statusText = makeString("Loaded and Parsed");
    else if (job->error.length) loader->statusText = job->error;
    else loader->statusText = makeString("Waiting for job queue to free up");
  } else if (!loadDone(job)) {
    formatInt(&loader->statusText, "Parsing @%", loadPercent(&job->parsePercent));
  } else {
    // Everything goes before the outcome is looked at, so SRTM tiles do not linger beside a custom
    // file, and a file that failed leaves no older map on show.
    unloadAll(loader, textures);
    if (job->error.length) {
      loader->statusText = job->error;
    } else if (storeImage(loader, 0, request->path, 0, textures)) {
      loader->statusText = makeString("Succesfully parsed");
    }
    // The error stays in the job so that the file is not parsed again.
    String error = job->error;
    releaseJobTexels(job);
    // Frees the mesh only if storeImage did not take it; after a successful store these fields are
    // zero.
    freeGeocentricMesh(&job->quadtree);
    job->error = error;
    loader->parseIndex = -1;
  }
}

// ---- Tiles ---------------------------------------------------------------------------

static i32 failedTileIndex(const ElevationMapLoader* loader, String name) {
  // Empty entries are unused and must not match.
  for (i32 k = 0; k < ElevationMapSlotCount; ++k)
    if (loader->failedTileNames[k].length && stringsEqual(loader->failedTileNames[k], name)) return k;
  return -1;
}

static void rememberFailedTile(ElevationMapLoader* loader, String name, String error) {
  for (i32 k = 0; k < ElevationMapSlotCount; ++k) {
    if (loader->failedTileNames[k].length == 0) {
      loader->failedTileNames[k] = name;
      loader->failedTileErrors[k] = error;
      return;
    }
  }
}

static void saveTile(ElevationMapLoader* loader, Platform* platform, String name, const u8* body, i64 size) {
  // allocatePages takes a 32-bit signed size, so anything larger is not saved.
  if (size <= 0 || size > 0x7FFFFFFF) return;
  u8* copy = (u8*)allocatePages((i32)size);
  if (!copy) return;
  // The save gets its own copy because the original body belongs to the file request, which may be
  // released before the save is written.
  memcpy(copy, body, (size_t)size);
  String path;
  formatStr(&path, "SRTM/@", name);
  queueFileSave(&path, "application/zip", copy, (u32)size, (u32)size, 1, SaveModeOverwrite,
                &platform->fileService.saveQueue, &loader->tileSave);
  // A full queue leaves the copy with us.
  if (saveResultStatus(&loader->tileSave) == FileStatusTooManyOpenFiles) freePages(copy);
}

// A body is kept only when it reads as a ZIP holding a .hdr and a .bil entry.
static bool looksLikeBilZip(const u8* body, i64 size, String* why) {
  static ZipDirectory directory;  // window thread only; too large for the stack
  readZipDirectory(&directory, body, size);
  if (directory.error.length) {
    *why = directory.error;
    return false;
  }
  bool header = false, samples = false;
  // The names are compared without regard to case, and the two entries may come in either order.
  for (i32 k = 0; k < directory.count; ++k) {
    header = header || endsWithIgnoringCase(directory.entries[k].name, ".HDR");
    samples = samples || endsWithIgnoringCase(directory.entries[k].name, ".BIL");
  }
  if (!header) *why = makeString("Couldn't find .hdr file");
  else if (!samples) *why = makeString("Couldn't find .bil file");
  return header && samples;
}

static void manageTiles(ElevationMapLoader* loader, Platform* platform, DownloadTable* downloads,
                        TextureUploadTable* textures, Preferences* preferences, u32 ocean, i64 now) {
  FileRequestTable* table = &platform->fileService.documentsTable;
  ElevationTile tiles[4];
  i32 count = chooseElevationTiles(loader->loadRegion, ocean, &loader->srtmCoverage, tiles);
  auto wanted = [&](String name) -> i32 {
    for (i32 t = 0; t < count; ++t)
      if (stringsEqual(tiles[t].name, name)) return t;
    return -1;
  };
  auto held = [&](String name) -> bool {
    for (i64 s = 0; s < ElevationMapSlotCount; ++s)
      if (((loader->loadedMask >> s) & 1) && stringsEqual(loader->slotNames[s], name)) return true;
    return false;
  };
  // Tiles fill the slots from the last one down, so slot 0, which a custom file uses, is taken
  // last.
  auto highestFreeSlot = [&]() -> i64 {
    for (i64 s = ElevationMapSlotCount - 1; s >= 0; --s)
      if (!((loader->loadedMask >> s) & 1)) return s;
    return -1;
  };
  // Failures of tiles no longer wanted are forgotten.
  for (i32 k = 0; k < ElevationMapSlotCount; ++k) {
    // Forgetting the failure lets the tile be tried afresh if the view comes back to it. While it
    // stays wanted, it is not retried.
    if (loader->failedTileNames[k].length && wanted(loader->failedTileNames[k]) < 0) {
      loader->failedTileNames[k] = String{};
      loader->failedTileErrors[k] = String{};
    }
  }
  // 6.3: unload tiles no longer wanted.
  for (i64 s = 0; s < ElevationMapSlotCount; ++s)
    if (((loader->loadedMask >> s) & 1) && wanted(loader->slotNames[s]) < 0) unloadSlot(loader, s, textures);

  // 6.4: a finished job.
  ElevationParseJob* job = &loader->parseJob;
  if (loader->parseIndex >= 0 && loadDone(job)) {
    String name = job->fileRequest ? job->fileRequest->baseName : String{};
    // The view may have moved during the parse; the result of a tile no longer wanted is simply
    // dropped by clearJob below.
    i32 t = wanted(name);
    if (t >= 0 && job->error.length) {
      rememberFailedTile(loader, name, job->error);
    } else if (t >= 0) {
      i64 s = highestFreeSlot();
      if (held(name) || s < 0) appendCStringToDebugOutput("Elevation Map Loader SRTM logic bug");
      else storeImage(loader, s, name, 1, textures);
    }
    clearJob(job);
    loader->parseIndex = -1;
  }

  // 6.5: requests no longer needed.
  for (i32 k = 0; k < ElevationFileRequestCount; ++k) {
    FileRequest* request = loader->fileRequests[k];
    if (!request || fileRequestStatus(request) < FileStatusSuccess) continue;
    if (loader->parseIndex == k) continue;
    // Keeps failed requests of wanted tiles as well: step 6.8 reads their status, and "not found"
    // is what starts a download.
    if (wanted(request->baseName) >= 0 && !held(request->baseName)) continue;
    release(loader, k, table);
  }

  // 6.6: the finished download.
  DownloadSlot* download = loader->srtmDownload;
  if (download && download->status >= DownloadSucceeded) {
    i32 t = -1;
    for (i32 k = 0; k < count; ++k)
      if (pathEndsWith(&download->url, tiles[k].name)) t = k;
    bool drop = true;
    if (download->status == DownloadSucceeded && t >= 0) {
      String why;
      // Checked before the body is registered or saved, so that a reply which is no usable archive
      // does not end up in the documents folder.
      if (!looksLikeBilZip(download->body, download->stored, &why)) {
        formatStrStr(&loader->statusText, "Error loading @: @", tiles[t].name, why);
        rememberFailedTile(loader, tiles[t].name, loader->statusText);
      } else {
        i32 free = -1;
        for (i32 k = 0; k < ElevationFileRequestCount; ++k)
          if (!loader->fileRequests[k]) {
            free = k;
            break;
          }
        if (free < 0) {
          drop = false;  // offered again on a later frame
        } else {
          u8* body = download->body;
          i64 size = download->stored;
          // The body changes hands before the registration, which frees it
          // when the table is full.
          download->body = nullptr;
          // From here the download looks like a file read from the folder: step 6.8 finds it by
          // its base name and parses it.
          FileRequest* request = registerElevationMapFile(body, (u64)size, 1, tiles[t].name, 0, table);
          if (fileRequestStatus(request) == FileStatusSuccess) {
            loader->fileRequests[free] = request;
            // Saved under the same path that step 6.8 requests, so a later load finds it without
            // downloading. This must stay inside the success branch, because a failed registration
            // has freed body.
            saveTile(loader, platform, tiles[t].name, body, size);
          }
        }
      }
    } else if (download->status == DownloadNotFound &&
               stringEqualsCString(download->statusText, "Server responded with HTTP code: 404")) {
      // The server lacks the cell: a flat map from now on.
      for (i32 k = 0; k < count; ++k) {
        if (pathEndsWith(&download->url, tiles[k].name)) {
          markSrtmCellAbsent(&loader->srtmCoverage, tiles[k].latitude, tiles[k].longitude);
          // The tile list was chosen before the cell was marked, so the local copy is corrected
          // too and the flat map can start this frame.
          tiles[k].inSrtmSet = 0;
        }
      }
    } else if (download->status > DownloadSucceeded) {
      // Holds back the next download of every tile, not just this one.
      loader->downloadRetryTime = now + RetryDelay;
    }
    if (drop) {
      releaseDownloadSlot(download, downloads);
      loader->srtmDownload = nullptr;
    }
  }

  // 6.7
  u64 mask = loader->loadedMask;
  // The default text. Later steps overwrite it, so the last one with something to report is what
  // the user sees.
  formatInt(&loader->statusText, "@ file(s) loaded", countSetBits(&mask, 1));

  // 6.8: each wanted tile.
  for (i32 t = 0; t < count; ++t) {
    String name = tiles[t].name;
    if (held(name)) continue;
    // The tile's file request was released when the download began; without this test the file
    // would be requested again meanwhile.
    if (loader->srtmDownload && pathEndsWith(&loader->srtmDownload->url, name)) continue;
    i32 failed = failedTileIndex(loader, name);
    if (failed >= 0) {
      loader->statusText = loader->failedTileErrors[failed];
      continue;
    }
    i32 found = -1, empty = -1;
    for (i32 k = 0; k < ElevationFileRequestCount; ++k) {
      FileRequest* request = loader->fileRequests[k];
      if (!request) {
        empty = k;
        continue;
      }
      if (found < 0 && stringsEqual(request->baseName, name)) found = k;
    }
    if (found >= 0) {
      FileRequest* request = loader->fileRequests[found];
      u32 status = fileRequestStatus(request);
      if (status == FileStatusNotFound) {
        if (!tiles[t].inSrtmSet) {
          release(loader, found, table);  // a flat map follows
        } else if (preferences->elevationServerHost.length == 0) {
          loader->statusText = makeString("Elevation server not set");
        } else if (!loader->srtmDownload && now >= loader->downloadRetryTime) {
          u8 urlBuffer[300];
          ByteWriter url = {0, sizeof(urlBuffer), 0, urlBuffer};
          u8 headerBuffer[768];
          ByteWriter header = {0, sizeof(headerBuffer), 0, headerBuffer};
          writeBasicAuthorizationHeader(preferences->elevationServerUserName, preferences->elevationServerPassword,
                                        &header);
          // Nothing is sent if the URL or the authorization header did not fit its buffer.
          if (writeSrtmTileUrl(preferences->elevationServerHost, name, &url) && !header.overflow) {
            DownloadSlot* slot = startHttpGet(&url, &header, TileMaxBytes, downloads);
            // The shared failure slot means that no download was started. The request is then
            // kept, so the next frame tries again.
            if (slot != &downloads->sharedFailure) {
              loader->srtmDownload = slot;
              release(loader, found, table);
            }
          }
          memset(headerBuffer, 0, sizeof(headerBuffer));  // the credentials leave no copy behind
        }
      } else if (status == FileStatusSuccess) {
        // Tiles are parsed one after another; those that are ready keep their request until the
        // job is free.
        if (loader->parseIndex < 0) {
          startJob(loader, request, ElevationTileTexelBudget, loader->loadRegion, found, &platform->jobRing);
        }
      } else if (status < FileStatusSuccess) {
        if (request->fileSize == 0) loader->statusText = makeString("Loading");
        else formatInt(&loader->statusText, "Loading @%", (i64)(request->bytesRead * 100 / request->fileSize));
      } else {
        formatStrStr(&loader->statusText, "Error loading @: @", request->path, fileResultToString(status));
      }
    } else if (!tiles[t].inSrtmSet) {
      if (highestFreeSlot() < 0) {
        appendCStringToDebugOutput("Elevation Map Loader SRTM logic bug");
      } else if (loader->parseIndex < 0) {
        FileRequest* ocean = &loader->oceanRequest;
        // A request without data, kept in the loader so that it outlives this call while the job
        // reads it. It may be overwritten because no job is pending.
        memset(ocean, 0, sizeof(*ocean));
        // The base name is the real tile's, by which step 6.4 recognises the result, while the
        // path "Ocean" selects the flat branch in parseElevationMapFile.
        ocean->baseName = name;
        ocean->path = makeString("Ocean");
        // The whole one-degree cell, named by its south-west corner: longitude 7 and latitude 46
        // give 7 to 8 and 46 to 47.
        LngLatBox cell = {(f64)tiles[t].longitude, (f64)tiles[t].longitude + 1, (f64)tiles[t].latitude,
                          (f64)tiles[t].latitude + 1};
        // 4 marks the flat map's job, which has no entry in fileRequests.
        startJob(loader, ocean, ElevationTileTexelBudget, cell, 4, &platform->jobRing);
      }
    } else if (empty >= 0) {
      String path;
      formatStr(&path, "SRTM/@", name);
      // The documents folder is asked first; a download follows only if the file is not there.
      loader->fileRequests[empty] = requestFile(path, TileMaxBytes, 0, table);
      loader->statusText = makeString("Loading");
    }
  }

  // 6.9
  if (loader->parseIndex >= 0) {
    formatInt(&loader->statusText, "Parsing @%", loadPercent(&job->parsePercent));
  } else if (loader->srtmDownload) {
    DownloadSlot* d = loader->srtmDownload;
    // A size of 0 or less gives nothing to divide by, so the text carries no percentage.
    if (d->size > 0) formatInt(&loader->statusText, "Downloading @%", d->stored * 100 / d->size);
    else loader->statusText = makeString("Downloading");
  }
}


// ---- The frame step ----------------------------------------------------------------

void manageElevationMaps(ElevationMapLoader* loader, Platform* platform, DownloadTable* downloads,
                         TextureUploadTable* textures, Preferences* preferences) {
  static const char* const region = "Manage Elevation Maps";
  beginProfilingRegionWithStackCheck(region);
  i64 now = programClock();
  // 1
  if (loader->parseIndex >= 0 && loader->parseIndex < ElevationFileRequestCount &&
      !loader->fileRequests[loader->parseIndex]) {
    // The request the job referred to is gone, so its result must not be used.
    loader->parseIndex = -1;
  }
  // 2
  LngLatBox wanted = loader->wantedRegion;
  // All zeros means that no region is wanted.
  if (wanted.west == 0 && wanted.east == 0 && wanted.south == 0 && wanted.north == 0) {
    loader->loadRegion = emptyLngLatBox();
  } else {
    LngLatBox load = loader->loadRegion;
    f64 area = (load.east - load.west) * (load.north - load.south);
    f64 limit = 2 * (wanted.north - wanted.south + 0.02) * (wanted.east - wanted.west + 0.02);
    // Reloading only when the view leaves the region or the region has grown too large avoids a
    // change on every small move. Wanting 1 by 1 degree loads 1.02 by 1.02, area 1.0404, under the
    // limit of 2.0808. Zooming in to 0.5 by 0.5 lowers the limit to 0.5408, and the region
    // shrinks.
    if (!(boxContains(load, wanted) && area <= limit)) {
      loader->loadRegion =
          LngLatBox{wanted.west - 0.01, wanted.east + 0.01, wanted.south - 0.01, wanted.north + 0.01};
    }
  }
  // 3
  ElevationParseJob* job = &loader->parseJob;
  // Leaving here keeps the code below from touching a job that another thread is still writing.
  if (loader->parseIndex >= 0 && !loadDone(job)) {
    u8 mesh = loadPercent(&job->meshPercent), boxes = loadPercent(&job->boundingBoxPercent);
    // 0 and 100 count as not begun and finished, so the text names the stage in progress and falls
    // back to the parse percentage between stages.
    if (mesh >= 1 && mesh <= 99) formatInt(&loader->statusText, "Generating geocentric coordinate mesh @%", mesh);
    else if (boxes >= 1 && boxes <= 99) formatInt(&loader->statusText, "Generating bounding boxes @%", boxes);
    else formatInt(&loader->statusText, "Parsing @%", loadPercent(&job->parsePercent));
    // This early return needs its own call to close the profiling region.
    endProfilingRegion(region);
    return;
  }
  // 4
  String source = preferences->customElevationDataFile;
  u32 ocean = stringEqualsCString(source, "Ocean");
  // "Ocean" is a setting, not a file name, and goes the tile way. Changing from a custom file to
  // tiles needs no cleanup here: its slot name matches no wanted tile, so manageTiles unloads it.
  if (source.length == 0 || ocean) manageTiles(loader, platform, downloads, textures, preferences, ocean, now);
  else manageCustomFile(loader, platform, textures, source, now);
  endProfilingRegion(region);
}
