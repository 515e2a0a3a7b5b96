/*
 * Keeps the list entries in step with the mission folder by polling file requests without waiting
 * for them. Each update first turns a finished read into an entry, then compares a finished
 * listing with the entries, and finally requests a new listing if none is held. Taking the read
 * first frees the single read slot, so the listing can start the next read in the same call. The
 * bits in occupied decide which entries count, and both steps go through them to drop or find a
 * slot.
 */
#include "Mission/MissionList.h"

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Rasteriser.h"
#include "Mission/MissionFile.h"
#include "Platform/FileService.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/Renderer.h"

#include <cmath>
#include <cstring>

// One bit per entry, 64 to a word: entry 70 is bit 6 of word 1.
static bool isOccupied(const MissionList* list, u32 i) { return (list->occupied[i / 64] >> (i % 64)) & 1; }

// A texture handle is its upload slot plus one, so 0 means no texture and a handle past the slot
// count is not used as an index. The texture must be flagged before the memset, which wipes the
// handle.
static void dropEntry(MissionList* list, u32 i, TextureUploadTable* uploads) {
  MissionListEntry* entry = &list->entries[i];
  if (entry->previewTexture && entry->previewTexture <= TextureUploadSlotCount) {
    uploads->slots[entry->previewTexture - 1].releaseFlag = 1;
  }
  memset(entry, 0, sizeof *entry);
  list->occupied[i / 64] &= ~(1ull << (i % 64));
}

// Gives the lowest free index, or -1 when the list is full, which callers must check before
// indexing.
static i32 freeEntry(const MissionList* list) {
  for (u32 i = 0; i < MissionListCapacity; ++i) {
    if (!isOccupied(list, i)) return (i32)i;
  }
  return -1;
}

// The map point shown at the middle of the preview, and the pixels per map unit.
struct PreviewFit {
  f64 centreX, centreY, scale;
};

// The centre lands on pixel 32, 32. With the scale of 60 / side used below, a point half a side
// away lands on 2 or 62.
static Double2 previewPixel(const PreviewFit& f, MapPoint p) {
  f64 half = (f64)MissionPreviewSize / 2;
  return Double2{half + (p.x - f.centreX) * f.scale, half + (p.y - f.centreY) * f.scale};
}

// The colour's own alpha gives way to the coverage's.
static void blendCoverage(u8* preview, const u8* coverage, u32 color) {
  for (u32 i = 0; i < MissionPreviewSize * MissionPreviewSize; ++i) {
    if (!coverage[i]) continue;
    u32 below;
    // The preview is a plain byte array, so pixels are copied in and out instead of being read
    // through a u32 pointer, which would break aliasing rules.
    memcpy(&below, preview + 4 * i, 4);
    u32 out = blendColorOver(below, withAlpha(color, coverage[i]));
    memcpy(preview + 4 * i, &out, 4);
  }
}

// The modulo joins the last vertex to the first; with n = 0 the loop never runs, so there is no
// division by zero. Both ends are wrapped near the same x, so an edge over the map's seam stays
// short.
static void drawClosedPolygon(u8* coverage, const PreviewFit& fit, const MapPoint* v, i32 n, f64 referenceX) {
  for (i32 i = 0; i < n; ++i) {
    MapPoint a = v[i], b = v[(i + 1) % n];
    a.x = wrapTurnNear(a.x, referenceX);
    b.x = wrapTurnNear(b.x, referenceX);
    rasterizeThickLine(coverage, MissionPreviewSize, MissionPreviewSize, previewPixel(fit, a), previewPixel(fit, b),
                       1, 255);
  }
}

// Sets every field except message and retryTime, which are left to the caller, as is the occupied
// bit. The old texture handle is overwritten, so a reused entry must have gone through dropEntry
// first.
void fillMissionListEntry(MissionListEntry* entry, u32 number, u64 lastWriteTime, const WaypointMissionEditor* editor,
                          const TransectRegion* region, const AurexGeofence* geofence, String fileName,
                          TextureUploadTable* uploads) {
  i32 waypoints = editor->waypointCount, vertices = region->vertexCount, fence = geofence->vertexCount;
  entry->number = number;
  entry->lastWriteTime = lastWriteTime;
  entry->waypointCount = (u32)waypoints;
  entry->hasRegion = vertices > 0;
  entry->hasGeofence = fence > 0;
  entry->fileName = fileName;
  memset(entry->preview, 0, sizeof entry->preview);

  // All shapes share one reference, the first point found in this order, so that they keep their
  // places relative to each other when wrapped.
  f64 referenceX = waypoints ? editor->waypoints[0].point.x
                   : vertices ? region->vertices[0].x
                   : fence    ? geofence->vertices[0].x
                              : 0;
  // The box starts inside out, so the first point sets all four sides. Without points it stays
  // that way, hence the check before it is used.
  f64 west = 1e300, east = -1e300, south = 1e300, north = -1e300;
  auto grow = [&](MapPoint p) {
    f64 x = wrapTurnNear(p.x, referenceX);
    west = std::fmin(west, x);
    east = std::fmax(east, x);
    south = std::fmin(south, p.y);
    north = std::fmax(north, p.y);
  };
  for (i32 i = 0; i < waypoints; ++i) grow(editor->waypoints[i].point);
  for (i32 i = 0; i < vertices; ++i) grow(region->vertices[i]);
  for (i32 i = 0; i < fence; ++i) grow(geofence->vertices[i]);
  if (waypoints + vertices + fence > 0) {
    // The box fitted into 2 to 62 pixels, keeping its aspect; a single
    // point gets a box of its own.
    f64 side = std::fmax(std::fmax(east - west, north - south), 1e-9);
    // A mission 0.5 wide and 0.2 high has side 0.5 and scale 120, so it spans 60 by 24 pixels. The
    // floor of 1e-9 keeps the division finite when all points coincide.
    PreviewFit fit = {(west + east) / 2, (south + north) / 2, (f64)(MissionPreviewSize - 4) / side};
    u8 coverage[MissionPreviewSize * MissionPreviewSize];
    memset(coverage, 0, sizeof coverage);
    drawClosedPolygon(coverage, fit, geofence->vertices, fence, referenceX);
    drawClosedPolygon(coverage, fit, region->vertices, vertices, referenceX);
    if (fence || vertices) blendCoverage(entry->preview, coverage, PreviewFenceColor);
    if (waypoints) {
      u8 ignition[MissionPreviewSize * MissionPreviewSize];
      // The mask still holds the outlines, which would otherwise be blended again in the leg
      // colour.
      memset(coverage, 0, sizeof coverage);
      memset(ignition, 0, sizeof ignition);
      for (i32 i = 1; i < waypoints; ++i) {
        MapPoint a = editor->waypoints[i - 1].point, b = editor->waypoints[i].point;
        a.x = wrapTurnNear(a.x, referenceX);
        b.x = wrapTurnNear(b.x, referenceX);
        // The flag sits on the waypoint that ends the leg: waypoint 3 decides for the leg from 2
        // to 3.
        rasterizeThickLine(editor->waypoints[i].ignitePreviousSegment ? ignition : coverage, MissionPreviewSize,
                           MissionPreviewSize, previewPixel(fit, a), previewPixel(fit, b), 1, 255);
      }
      blendCoverage(entry->preview, coverage, OrdinaryLegColor);
      // Blended last, so ignition legs lie on top where they cross ordinary ones.
      blendCoverage(entry->preview, ignition, IgnitionLegColor);
    }
  }
  entry->previewTexture = requestTextureUpload(entry->preview, MissionPreviewSize, MissionPreviewSize, 4, uploads);
}

// The parser applies a file as undoable edits, so the histories of the previous file go along with
// its counts. After a failed read the counts stay 0 and the entry shows an empty mission. The
// scratch preferences are not reset; no entry field is filled from them.
static void resetScratch(MissionList* list) {
  WaypointMissionEditor* e = &list->scratchEditor;
  emptyEditHistory(&e->undo);
  emptyEditHistory(&e->redo);
  e->waypointCount = 0;
  e->lastId = 0;
  TransectRegion* r = &list->scratchRegion;
  emptyEditHistory(&r->undo);
  emptyEditHistory(&r->redo);
  r->vertexCount = 0;
  AurexGeofence* g = &list->scratchGeofence;
  emptyEditHistory(&g->undo);
  emptyEditHistory(&g->redo);
  g->vertexCount = 0;
}

static void takeFinishedRead(MissionList* list, FileRequestTable* documents, TextureUploadTable* uploads, i64 now) {
  FileRequest* request = list->read;
  u32 status = fileRequestStatus(request);
  // Dropping entries of the same name first keeps each file listed once and can free the slot
  // needed below.
  for (u32 i = 0; i < MissionListCapacity; ++i) {
    if (isOccupied(list, i) && stringsEqual(list->entries[i].fileName, request->baseName)) dropEntry(list, i, uploads);
  }
  i32 index = freeEntry(list);
  if (index >= 0) {
    MissionListEntry* entry = &list->entries[index];
    resetScratch(list);
    String message = emptyString();
    if (status == FileStatusSuccess) {
      message = parseMissionFile(request->data + request->reserve, (i64)request->fileSize, &list->scratchEditor,
                                 &list->scratchRegion, &list->scratchGeofence, nullptr, &list->scratchPreferences);
    } else {
      message = fileResultToString(status);
    }
    fillMissionListEntry(entry, list->nextEntryNumber++, request->lastWriteTime, &list->scratchEditor,
                         &list->scratchRegion, &list->scratchGeofence, request->baseName, uploads);
    entry->message = message;
    // A refused file is read again once it changes; a failed read after a while.
    entry->retryTime = status == FileStatusSuccess ? MissionListFinal : now + MissionListRetryMicroseconds;
    // Marked only now that the entry is complete. If no slot was free, the result is discarded,
    // but the request is still released below.
    list->occupied[index / 64] |= 1ull << (index % 64);
  }
  releaseFileRequest(request, documents);
  list->read = nullptr;
}

// Runs on every update while the finished listing is held, so one listing can start several reads,
// one after another. A failed listing drops no entries.
static void takeListing(MissionList* list, FileRequestTable* documents, TextureUploadTable* uploads, i64 now) {
  FileRequest* listing = list->listing;
  // Only 0 is stamped; the negative renewal mark stays, so that listing is released at the end of
  // this call.
  if (list->listingTime == 0) list->listingTime = now;
  if (fileRequestStatus(listing) == FileStatusSuccess) {
    const DirectoryEntry* items = (const DirectoryEntry*)(listing->data + listing->reserve);
    u64 count = listing->fileSize / DirectoryEntrySize;
    for (u32 i = 0; i < MissionListCapacity; ++i) {
      if (!isOccupied(list, i)) continue;
      const MissionListEntry& entry = list->entries[i];
      bool found = false;
      for (u64 k = 0; k < count && !found; ++k) {
        found = items[k].isFile && stringsEqual(items[k].name, entry.fileName) &&
                items[k].lastWriteTime == entry.lastWriteTime;
      }
      // A changed write time counts as not found, so the file is read again as a new one. An entry
      // that failed at 5000000 goes once now passes 7000000; MissionListFinal can never be passed.
      if (!found || now > entry.retryTime) dropEntry(list, i, uploads);
    }
    if (!list->read && freeEntry(list) >= 0) {
      for (u64 k = 0; k < count; ++k) {
        if (!items[k].isFile || items[k].isDirectory) continue;
        bool listed = false;
        for (u32 i = 0; i < MissionListCapacity && !listed; ++i) {
          listed = isOccupied(list, i) && stringsEqual(list->entries[i].fileName, items[k].name);
        }
        if (listed) continue;
        String path;
        formatStr(&path, "Missions/@", items[k].name);
        // A cut-off path could name a different file.
        if (path.truncated) continue;
        list->read = requestFile(path, MissionFileMaxBytes, 0, documents);
        break;
      }
    }
  }
  // Failed listings are held just as long, which keeps them from being requested again on every
  // update.
  if (now - list->listingTime > MissionListListingMicroseconds) {
    releaseFileRequest(listing, documents);
    list->listing = nullptr;
  }
}

void updateMissionList(MissionList* list, FileRequestTable* documents, TextureUploadTable* uploads) {
  i64 now = getMicrosecondsSinceStart();
  if (list->read && fileRequestStatus(list->read) >= FileStatusSuccess) takeFinishedRead(list, documents, uploads, now);
  // The status is cleared so that one save renews the listing once. A listing still under way is
  // replaced too, since it may predate the save.
  if (saveResultStatus(&list->saveResult) >= FileStatusSuccess) {
    list->saveResult.status = 0;
    list->listingTime = MissionListRenewListing;
  }
  if (list->listing && fileRequestStatus(list->listing) >= FileStatusSuccess) {
    takeListing(list, documents, uploads, now);
  }
  if (!list->listing) {
    list->listing = requestDirectoryListing(makeString("Missions"), documents);
    list->listingTime = 0;
  }
}
