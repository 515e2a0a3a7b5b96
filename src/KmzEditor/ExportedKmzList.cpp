/*
 * Turns the files of the "Drawn Kmzs" folder into a list of entries with pictures, driven by
 * updateExportedKmzList. Each call takes in a finished read, then a finished listing, then asks
 * for a new listing if none is held. takeListing removes stale entries and starts at most one
 * read; takeFinishedRead parses the file into the list's own editor, draws it with drawKmzPreview,
 * saves the picture and uploads it. Bits in occupied say which entries are live, and the whole
 * list shares one private drawing, so files are handled one at a time.
 */
#include "KmzEditor/ExportedKmzList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/PngReader.h"
#include "Foundation/PngWriter.h"
#include "Foundation/Rasteriser.h"
#include "Foundation/TextParsing.h"
#include "KmzEditor/KmzExport.h"
#include "KmzEditor/KmzImport.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"

namespace {

const f64 SmallestBox = 1e-9;  // turns: the box of a single point or marker

struct PreviewMap {
  f64 centreX, centreY;
  f64 scale;  // pixels per map unit
};

// The box fitted into the 64 x 64 picture, centred, keeping its aspect.
PreviewMap fitBox(f64 minX, f64 maxX, f64 minY, f64 maxY) {
  f64 w = maxX - minX, h = maxY - minY;
  // The longer side fills the picture; the floor keeps the division finite when the box is a
  // single point.
  f64 side = std::fmax(std::fmax(w, h), SmallestBox);
  return PreviewMap{(minX + maxX) / 2, (minY + maxY) / 2, (f64)KmzPreviewSize / side};
}

Double2 toPixels(const PreviewMap& m, f64 x, f64 y) {
  f64 half = (f64)KmzPreviewSize / 2;
  return Double2{half + (x - m.centreX) * m.scale, half + (y - m.centreY) * m.scale};
}

f64 unwrapX(f64 x, f64 reference) {
  if (!std::isfinite(x)) return reference;
  // Whole turns go in one step, because for a huge x subtracting 1 would not change it and the
  // loop below would not end. With x 3.9 and reference 0.1, trunc(3.8) takes off 3, and 0.9 is
  // still above 0.6, so the result is -0.1.
  x -= std::trunc(x - reference);
  while (x > reference + 0.5) x -= 1;
  while (x < reference - 0.5) x += 1;
  return x;
}

void dropEntry(ExportedKmzList* list, u32 index, TextureUploadTable* uploads) {
  ExportedKmz* entry = &list->entries[index];
  if (entry->texture && entry->texture <= TextureUploadSlotCount) {
    uploads->slots[entry->texture - 1].releaseFlag = 1;
  }
  entry->texture = 0;
  list->occupied[index / 64] &= ~(1ull << (index % 64));
}

bool isOccupied(const ExportedKmzList* list, u32 index) { return (list->occupied[index / 64] >> (index % 64)) & 1; }

String modificationText(u64 lastWriteTime) {
  // The write time is UTC; the offset is added before the split into fields so that a change of
  // hour carries over into the day.
  DateTime t = dateTimeFromMilliseconds((i64)lastWriteTime + getLocalTimeOffsetMs());
  String text;
  formatIntIntIntInt(&text, "@-@-@   @:", t.year, t.month, t.day, t.hour);
  appendCString(&text, t.minuteText);
  return text;
}

// takeListing starts no read until this holds: a preview drawn without its icons would stay that
// way, as a parsed entry is read again only when its file changes.
bool markerImagesLoaded(const RendererInterface* renderer) {
  for (u32 icon = 0; icon < KmzMarkerIconCount; ++icon) {
    i32 index = kmzMarkerImageAsset(icon);
    if (index < 0 || renderer->imageAssets[index].loadState != FileStatusSuccess ||
        !renderer->imageAssets[index].pixels) {
      return false;
    }
  }
  return true;
}

// A fresh private drawing, so that each parse replaces the last one and its
// undo record stays small.
void resetDrawing(KmzEditor* e) {
  emptyEditHistory(&e->undoHistory);
  emptyEditHistory(&e->redoHistory);
  memset(e->pointUsed, 0, sizeof e->pointUsed);
  memset(e->lineUsed, 0, sizeof e->lineUsed);
  memset(e->markerUsed, 0, sizeof e->markerUsed);
  e->selectedPointSlot = 0;
  e->traceLastPointId = 0;
  e->tracePreviousPointId = 0;
}

void savePreview(ExportedKmz* entry, SaveQueue* queue, SaveResult* result) {
  // A first pass only counts the bytes, so that the buffer has the exact size; the count must fit
  // the 32-bit sizes the save queue is given.
  ByteWriter measure = makeCountingWriter();
  String error;
  writePng(&error, entry->preview, KmzPreviewSize, KmzPreviewSize, 1, 4, 4, &measure);
  if (error.length || measure.position > 0xFFFFFFFFll) return;
  u8* png = (u8*)osAllocatePages((u64)measure.position);
  if (!png) return;
  ByteWriter w = makeByteWriter(png, measure.position);
  writePng(&error, entry->preview, KmzPreviewSize, KmzPreviewSize, 1, 4, 4, &w);
  // The name keeps its extension: "a.kmz" gives "Debug/a.kmz.png".
  String path;
  formatStr(&path, "Debug/@.png", entry->fileName);
  if (error.length || w.overflow || path.truncated) {
    osFreePages(png);
    return;
  }
  memset(result, 0, sizeof *result);
  queueFileSave(&path, "", png, (u32)w.position, (u32)w.position, 1, SaveModeOverwrite, queue, result);
  // With this status the pages are freed here; after any other they are left to the queue.
  if (saveResultStatus(result) == FileStatusTooManyOpenFiles) osFreePages(png);
}

void takeFinishedRead(ExportedKmzList* list, FileRequestTable* documents, TextureUploadTable* uploads,
                      const RendererInterface* renderer, SaveQueue* saveQueue, u32 background, u8* scratch,
                      i64 scratchSize, i64 now) {
  FileRequest* request = list->read;
  u32 status = fileRequestStatus(request);
  // Older entries of the same name go first, so a name is listed once and a slot may come free for
  // the new one.
  for (u32 i = 0; i < ExportedKmzCapacity; ++i) {
    if (isOccupied(list, i) && stringsEqual(list->entries[i].fileName, request->baseName)) {
      dropEntry(list, i, uploads);
    }
  }
  i32 free = -1;
  for (u32 i = 0; i < ExportedKmzCapacity && free < 0; ++i) {
    if (!isOccupied(list, i)) free = (i32)i;
  }
  // With no free slot the result is dropped, but the request is still released below.
  if (free >= 0) {
    ExportedKmz* entry = &list->entries[free];
    memset(entry, 0, sizeof *entry);
    entry->fileName = request->baseName;
    if (status == FileStatusSuccess) {
      entry->text = modificationText(request->lastWriteTime);
      // The time can't exceed this value, so the entry lives until its file is gone or has another
      // write time. That holds for parse errors and wrong extensions too, which a second read of
      // the same bytes would not cure.
      entry->retryTime = ExportedKmzFinal;
      if (endsWithIgnoringCase(request->baseName.text, request->baseName.length, ".kmz")) {
        resetDrawing(&list->editor);
        String error = emptyString();
        importKmzIntoEditor(request->data + request->reserve, request->fileSize, &list->editor, &error, 0);
        if (error.length) {
          entry->text = error;
        } else {
          drawKmzPreview(&list->editor, entry->preview, background, renderer, scratch, scratchSize);
          savePreview(entry, saveQueue, &list->previewSave);
          entry->texture = requestTextureUpload(entry->preview, KmzPreviewSize, KmzPreviewSize, 4, uploads);
        }
      } else {
        entry->text = makeString("Unrecognized file extension. (Should be .kmz).");
      }
    } else {
      entry->text = fileResultToString(status);
      // A failed read becomes an entry that shows the error; takeListing drops it once this time
      // has passed, and the unlisted name is then read again.
      entry->retryTime = now + ExportedKmzRetryMicroseconds;
    }
    entry->id = list->nextId++;
    entry->lastWriteTime = request->lastWriteTime;
    list->occupied[free / 64] |= 1ull << (free % 64);
  }
  releaseFileRequest(request, documents);
  list->read = nullptr;
}

void takeListing(ExportedKmzList* list, FileRequestTable* documents, TextureUploadTable* uploads,
                 const RendererInterface* renderer, i64 now) {
  FileRequest* listing = list->listing;
  u32 status = fileRequestStatus(listing);
  // The second runs from the frame in which the listing is first seen finished. A renewal set
  // while it was still pending is not 0, so it survives this line.
  if (list->listingTime == 0) list->listingTime = now;
  if (status == FileStatusSuccess) {
    const DirectoryEntry* items = (const DirectoryEntry*)(listing->data + listing->reserve);
    u64 count = listing->fileSize / DirectoryEntrySize;
    for (u32 i = 0; i < ExportedKmzCapacity; ++i) {
      if (!isOccupied(list, i)) continue;
      const ExportedKmz& entry = list->entries[i];
      bool found = false;
      for (u64 k = 0; k < count && !found; ++k) {
        // A changed file fails on its write time, loses its entry and is then found unlisted
        // below.
        found = stringsEqual(items[k].name, entry.fileName) && items[k].lastWriteTime == entry.lastWriteTime;
      }
      if (!found || now > entry.retryTime) dropEntry(list, i, uploads);
    }
    bool full = true;
    // Works on whole words, so the capacity must stay a multiple of 64.
    for (u32 w = 0; w < ExportedKmzCapacity / 64; ++w) full = full && list->occupied[w] == ~0ull;
    if (!list->read && !full && count > 0 && markerImagesLoaded(renderer)) {
      for (u64 k = 0; k < count; ++k) {
        if (items[k].isDirectory || !items[k].isFile) continue;
        bool listed = false;
        for (u32 i = 0; i < ExportedKmzCapacity && !listed; ++i) {
          listed = isOccupied(list, i) && stringsEqual(list->entries[i].fileName, items[k].name);
        }
        if (listed) continue;
        String path;
        formatStr(&path, "Drawn Kmzs/@", items[k].name);
        list->read = requestFile(path, ExportedKmzMaxBytes, 0, documents);
        // One read at a time; the next file waits until takeFinishedRead has cleared read.
        break;
      }
    }
  }
  // A failed listing is also held for this second before it is asked for again.
  // ExportedKmzRenewListing lies 10 s before the program start, so the difference is over 1 s at
  // once and the release follows in this call.
  if (now - list->listingTime > ExportedKmzListingMicroseconds) {
    releaseFileRequest(listing, documents);
    list->listing = nullptr;
  }
}

}  // namespace

void drawKmzPreview(KmzEditor* e, u8* pixels, u32 background, const RendererInterface* renderer, u8* scratch,
                    i64 scratchSize) {
  const i32 size = KmzPreviewSize;
  f64 reference = 0;
  i32 firstPoint = -1, firstMarker = -1;
  for (u32 s = 1; s < KmzPoolSize && firstPoint < 0; ++s) {
    if (isKmzPointUsed(e, s)) firstPoint = (i32)s;
  }
  for (u32 s = 0; s < KmzPoolSize && firstMarker < 0; ++s) {
    if (isKmzMarkerUsed(e, s)) firstMarker = (i32)s;
  }
  // Each x is brought to within half a turn of this one. Points at 0.49 and -0.49 become 0.49 and
  // 0.51, a box 0.02 wide instead of 0.98.
  if (firstPoint >= 0) reference = e->pointPositions[firstPoint].x;
  else if (firstMarker >= 0) reference = e->markers[firstMarker].position.x;
  if (!std::isfinite(reference)) reference = 0;

  u64 onLine[KmzPoolWords] = {};
  for (u32 l = 0; l < KmzPoolSize; ++l) {
    if (!isKmzLineUsed(e, l)) continue;
    onLine[e->lines[l].endpointA >> 6] |= 1ull << (e->lines[l].endpointA & 63);
    onLine[e->lines[l].endpointB >> 6] |= 1ull << (e->lines[l].endpointB & 63);
  }
  auto isLone = [&](u32 s) { return !((onLine[s >> 6] >> (s & 63)) & 1); };
  auto pointX = [&](u32 s) { return unwrapX(e->pointPositions[s].x, reference); };
  auto pointY = [&](u32 s) { return std::isfinite(e->pointPositions[s].y) ? e->pointPositions[s].y : 0.0; };

  f64 minX = 1e12, maxX = -1e12, minY = 1e12, maxY = -1e12;
  auto grow = [&](f64 x, f64 y) {
    minX = std::fmin(minX, x), maxX = std::fmax(maxX, x);
    minY = std::fmin(minY, y), maxY = std::fmax(maxY, y);
  };
  u32 markerCount = 0;
  for (u32 s = 1; s < KmzPoolSize; ++s) {
    if (isKmzPointUsed(e, s)) grow(pointX(s), pointY(s));
  }
  for (u32 s = 0; s < KmzPoolSize; ++s) {
    if (!isKmzMarkerUsed(e, s)) continue;
    ++markerCount;
    grow(unwrapX(e->markers[s].position.x, reference), std::isfinite(e->markers[s].position.y) ? e->markers[s].position.y : 0);
  }
  // An empty drawing leaves the start values crossed; it gets a box at 0 and shows only the
  // background.
  if (minX > maxX) minX = maxX = minY = maxY = 0;

  // Fit, widen by 3 pixels and by the icons' squares, then fit that again.
  PreviewMap m = fitBox(minX, maxX, minY, maxY);
  Double2 low = toPixels(m, minX, minY), high = toPixels(m, maxX, maxY);
  // After the first fit the longer side spans pixels 0 to 64. With 3 more at each end it is 70,
  // and the second fit shrinks the scale by 64/70.
  f64 left = low.x - 3, right = high.x + 3, bottom = low.y - 3, top = high.y + 3;
  auto widen = [&](Double2 p, f64 half) {
    left = std::fmin(left, p.x - half), right = std::fmax(right, p.x + half);
    bottom = std::fmin(bottom, p.y - half), top = std::fmax(top, p.y + half);
  };
  // Markers are drawn 16 pixels square and dots 6, so half of that must fit around each centre.
  for (u32 s = 0; s < KmzPoolSize; ++s) {
    if (isKmzMarkerUsed(e, s)) widen(toPixels(m, unwrapX(e->markers[s].position.x, reference), e->markers[s].position.y), 8);
  }
  for (u32 s = 1; s < KmzPoolSize; ++s) {
    if (isKmzPointUsed(e, s) && isLone(s)) widen(toPixels(m, pointX(s), pointY(s)), 3);
  }
  f64 half = size / 2.0;
  m = fitBox(m.centreX + (left - half) / m.scale, m.centreX + (right - half) / m.scale,
             m.centreY + (bottom - half) / m.scale, m.centreY + (top - half) / m.scale);

  for (i32 i = 0; i < size * size; ++i) memcpy(pixels + 4 * i, &background, 4);

  // Lines of one colour gather in one coverage layer that is blended once, so where they cross the
  // colour is not laid on twice. Layers are blended in colour order, later ones on top.
  u8 layers[KmzColorCount][KmzPreviewSize * KmzPreviewSize] = {};
  bool used[KmzColorCount] = {};
  for (u32 l = 0; l < KmzPoolSize; ++l) {
    if (!isKmzLineUsed(e, l)) continue;
    const KmzLine& line = e->lines[l];
    // An index out of range is drawn as colour 0, which keeps the array access in bounds.
    u8 color = line.color < KmzColorCount ? line.color : 0;
    used[color] = true;
    Double2 a = toPixels(m, pointX(line.endpointA), pointY(line.endpointA));
    Double2 b = toPixels(m, pointX(line.endpointB), pointY(line.endpointB));
    rasterizeThickLine(layers[color], size, size, a, b, 0.5, 255);
  }
  for (u32 c = 0; c < KmzColorCount; ++c) {
    if (!used[c]) continue;
    for (i32 i = 0; i < size * size; ++i) {
      if (!layers[c][i]) continue;
      u32 below;
      memcpy(&below, pixels + 4 * i, 4);
      u32 above = withAlpha(kmzColorRgba[c], layers[c][i]);
      u32 out = blendColorOver(below, above);
      memcpy(pixels + 4 * i, &out, 4);
    }
  }

  // Lone points: the colour's dot icon, decoded when first needed.
  ImageDecodeResult dots[KmzColorCount] = {};
  i64 scratchUsed = 0;
  for (u32 s = 1; s < KmzPoolSize; ++s) {
    if (!isKmzPointUsed(e, s) || !isLone(s)) continue;
    u8 color = e->pointColors[s] < KmzColorCount ? e->pointColors[s] : 0;
    ImageDecodeResult* dot = &dots[color];
    // The error text also marks the colour as tried, so a missing or broken icon is not decoded
    // again for each dot.
    if (!dot->pixels && dot->error.length == 0) {
      FileRequest* request = kmzDotIconRequests[color];
      if (!request || fileRequestStatus(request) != FileStatusSuccess) {
        dot->error = makeString("not loaded");
        continue;
      }
      // Pixels at the front of what is left, the inflate scratch behind them.
      i64 left = scratchSize - scratchUsed;
      i64 pixelBytes = left / 2;
      parsePng(dot, request->data + request->reserve, (i64)request->fileSize, scratch + scratchUsed, pixelBytes, 4, 1,
               scratch + scratchUsed + pixelBytes, (u64)(left - pixelBytes));
      if (dot->error.length || !dot->pixels) {
        if (!dot->error.length) dot->error = makeString("not decoded");
        continue;
      }
      // Only the pixels are kept; the inflate space behind them is shared out again for the next
      // colour.
      scratchUsed += imageBytesRequired(dot->stride, dot->height);
    }
    if (!dot->pixels) continue;
    Double2 p = toPixels(m, pointX(s), pointY(s));
    ImageRegion region = {p.x - 3, p.x + 3, p.y - 3, p.y + 3};
    resampleImageRegion(dot->pixels, (i32)dot->width, (i32)dot->height, (i32)dot->stride, pixels, size, size,
                        size * 4, 4, &region);
  }

  // Markers: the private drawing holds them from slot 0; southern ones cover
  // northern ones.
  std::sort(e->markers, e->markers + markerCount,
            [](const KmzMarker& a, const KmzMarker& b) { return a.position.y > b.position.y; });
  // The sort moves markers only within slots 0 to markerCount - 1, so it relies on the used
  // markers filling exactly those slots.
  for (u32 i = 0; i < markerCount; ++i) {
    const KmzMarker& marker = e->markers[i];
    i32 index = kmzMarkerImageAsset(marker.icon < KmzMarkerIconCount ? marker.icon : 0);
    if (index < 0) continue;
    const ImageAsset& image = renderer->imageAssets[index];
    if (image.loadState != FileStatusSuccess || !image.pixels || image.channels != 4) continue;
    Double2 p = toPixels(m, unwrapX(marker.position.x, reference), marker.position.y);
    ImageRegion region = {p.x - 8, p.x + 8, p.y - 8, p.y + 8};
    resampleImageRegion(image.pixels, (i32)image.width, (i32)image.height, (i32)image.rowStride, pixels, size, size,
                        size * 4, 4, &region);
  }
}

void updateExportedKmzList(ExportedKmzList* list, FileRequestTable* documents, TextureUploadTable* uploads,
                           const RendererInterface* renderer, SaveQueue* saveQueue, u32 background, u8* scratch,
                           i64 scratchSize) {
  i64 now = getMicrosecondsSinceStart();
  // Taken before the listing, so that takeListing can start the next read in the same call.
  // Statuses from success upwards count as finished, errors included.
  if (list->read && fileRequestStatus(list->read) >= FileStatusSuccess) {
    takeFinishedRead(list, documents, uploads, renderer, saveQueue, background, scratch, scratchSize, now);
  }
  if (saveResultStatus(&list->saveResult) >= FileStatusSuccess) {
    list->saveResult.status = 0;
    list->listingTime = ExportedKmzRenewListing;
  }
  if (list->listing && fileRequestStatus(list->listing) >= FileStatusSuccess) {
    takeListing(list, documents, uploads, renderer, now);
  }
  if (!list->listing) {
    list->listing = requestDirectoryListing(makeString("Drawn Kmzs"), documents);
    list->listingTime = 0;
  }
}
