/*
 * Keeps an in-memory list of the files in the "Overlays" folder, with a caption per file and,
 * where one decodes, a preview texture. updateOverlayList is the repeated step: it polls the file
 * requests, turns a finished read into an entry, then compares the entries with the folder
 * listing, which drops stale ones and starts the next read, one file at a time. The occupied bits
 * decide which slots hold an entry. collectMapLayerLists sorts the entries and the exported
 * drawings into the map layer lists.
 */
#include "KmzEditor/OverlayList.h"

#include <cstring>

#include "Foundation/ByteReader.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/PngReader.h"
#include "Foundation/TextParsing.h"
#include "KmzEditor/ExportedKmzList.h"
#include "KmzEditor/VectorOverlayCache.h"
#include "Maps/MapLayersMenu.h"
#include "Platform/FileService.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

String dateText(u64 lastWriteTime) {
  // The offset is added before the split, so the day rolls over at local midnight: 23:30 with an
  // offset of 7200000 ms becomes 1:30 on the next day.
  DateTime t = dateTimeFromMilliseconds((i64)lastWriteTime + getLocalTimeOffsetMs());
  String text;
  formatIntIntIntInt(&text, "@-@-@   @:", t.year, t.month, t.day, t.hour);
  appendCString(&text, t.minuteText);
  return text;
}

// Decodes into the entry's own buffer because the PNG bytes belong to the file request, which
// takeOverlayRead releases. On a decode error the texture stays 0, meaning no preview, and the
// entry is kept.
void decodePreview(OverlayListEntry* entry, const u8* png, u64 size, u32 channels, TextureUploadTable* uploads,
                   u8* scratch, i64 scratchSize) {
  ImageDecodeResult image = {};
  parsePng(&image, png, (i64)size, entry->preview, OverlayListPreviewBytes, channels, 4, scratch, (u64)scratchSize);
  if (image.error.length) return;
  entry->texture = requestTextureUpload(entry->preview, image.width, image.height, channels, uploads);
  entry->channels = channels;
  entry->width = image.width;
  entry->height = image.height;
}

// The preview of a page cache: a big-endian length L at 0, the preview's
// length at 80 + L and its bytes at 84 + L, all inside the file.
void readPdfPreview(OverlayListEntry* entry, const u8* data, u64 size, TextureUploadTable* uploads, u8* scratch,
                    i64 scratchSize) {
  if (size < 4) return;
  u64 l = loadU32Be(data);
  // The sums are 64-bit, so a huge stored length cannot wrap past the checks. With L = 100 the
  // length sits at 180 and the PNG at 184; a 50-byte PNG then needs a file of at least 235 bytes,
  // as one ending exactly at 234 is refused.
  if (size < 84 + l) return;
  u64 n = loadU32Be(data + 80 + l);
  if (84 + l + n >= size) return;
  decodePreview(entry, data + 84 + l, n, 3, uploads, scratch, scratchSize);
}

// Turns the finished read into an entry; a failed read gets one too, with the error as its text.
// The name and data point into the request, so it is released only after everything has been taken
// from it.
void takeOverlayRead(OverlayList* list, FileRequestTable* documents, TextureUploadTable* uploads, u8* scratch,
              i64 scratchSize, i64 now) {
  FileRequest* request = list->read;
  u32 status = fileRequestStatus(request);
  if (status < FileStatusSuccess) return;
  const String& name = request->baseName;
  // Entries of the same name go first, so a file read again replaces its old entry and can reuse
  // the slot just freed.
  for (u32 i = 0; i < OverlayListCapacity; ++i) {
    if (isOverlayListEntryUsed(list, i) && stringsEqual(list->entries[i].fileName, name)) {
      dropOverlayListEntry(list, i, uploads);
    }
  }
  i32 free = -1;
  for (u32 i = 0; i < OverlayListCapacity && free < 0; ++i) {
    if (!isOverlayListEntryUsed(list, i)) free = (i32)i;
  }
  if (free < 0) {
    releaseFileRequest(request, documents);
    list->read = nullptr;
    return;
  }
  OverlayListEntry* entry = &list->entries[free];
  // Clears the fields laid out ahead of the pixel buffer and leaves the pixels alone, so a field
  // that must start at zero has to be declared before preview.
  memset(entry, 0, offsetof(OverlayListEntry, preview));
  entry->kind = OverlayEntryOther;
  entry->retryTime = OverlayListNever;
  entry->sourceName = name;
  if (status != FileStatusSuccess) {
    entry->text = fileResultToString(status);
    // Once this time has passed, takeOverlayListing drops the entry; the file then counts as
    // unlisted and can be read again.
    entry->retryTime = now + OverlayListRetryMicroseconds;
  } else {
    const u8* data = request->data + request->reserve;
    u64 size = request->fileSize;
    String date = dateText(request->lastWriteTime);
    if (endsWithIgnoringCase(name.text, name.length, ".pdfbin")) {
      i32 underscore = -1;
      // The last underscore counts, since the document's name may contain some itself:
      // "my_map.pdf_2.pdfbin" gives the source "my_map.pdf" and page index 2, shown as page 3.
      for (i32 i = 0; i < name.length; ++i) {
        if (name.text[i] == '_') underscore = i;
      }
      i64 page = -1;
      if (underscore >= 0) {
        i64 cursor = underscore + 1;
        page = parseInteger(name.text, &cursor, name.length, -1);
      }
      if (underscore < 0 || page < 0) {
        entry->text = makeString("Improperly formatted name. Should encode the page number, like: X.pdf_2.pdfbin");
      } else {
        entry->sourceName = stringFromBytes(name.text, underscore);
        formatStrInt(&entry->text, "@   page @", date, page + 1);
        entry->kind = OverlayEntryPdfPage;
      }
      readPdfPreview(entry, data, size, uploads, scratch, scratchSize);
    } else if (endsWithIgnoringCase(name.text, name.length, ".kmlbin") ||
               endsWithIgnoringCase(name.text, name.length, ".kmzbin")) {
      entry->kind = OverlayEntryVector;
      // Cuts off "bin": "roads.kmzbin" came from "roads.kmz".
      entry->sourceName = stringFromBytes(name.text, name.length - 3);
      entry->sourceTime = readVectorOverlayCacheSourceTime(data, size);
      // Byte 36 holds the length of a message that follows the header; both the header and the
      // message must fit in the file before they are read.
      u8 messageLength = size >= VectorOverlayCacheHeaderBytes ? data[36] : 0;
      if (messageLength && size >= (u64)VectorOverlayCacheHeaderBytes + messageLength) {
        formatStrStr(&entry->text, "@   @", date, stringFromBytes(data + VectorOverlayCacheHeaderBytes, messageLength));
      } else {
        entry->text = date;
      }
      u64 offset, length;
      if (findVectorOverlayCachePreview(data, size, &offset, &length)) {
        decodePreview(entry, data + offset, length, 4, uploads, scratch, scratchSize);
      }
    } else if (endsWithIgnoringCase(name.text, name.length, ".kml") || endsWithIgnoringCase(name.text, name.length, ".kmz") ||
               endsWithIgnoringCase(name.text, name.length, ".pdf")) {
      entry->kind = OverlayEntryImportable;
      formatStr(&entry->text, "@   copied here: tap Import to use it", date);
    } else {
      entry->text = makeString("Unrecognized file extension. (Should be .kmlbin, .kmzbin, or .pdfbin).");
    }
  }
  entry->number = list->entryCounter++;
  entry->fileTime = request->lastWriteTime;
  entry->fileName = name;
  list->occupied[free / 64] |= 1ull << (free % 64);
  releaseFileRequest(request, documents);
  list->read = nullptr;
}

// A finished listing is kept and gone through again on later calls, so its files are read one
// after another, until it is old enough to be released.
void takeOverlayListing(OverlayList* list, FileRequestTable* documents, TextureUploadTable* uploads, i64 now) {
  FileRequest* listing = list->listing;
  u32 status = fileRequestStatus(listing);
  if (status < FileStatusSuccess) return;
  // Age counts from the first call that finds the listing finished, not from the request; 0 marks
  // a time not yet set.
  if (list->listingTime == 0) list->listingTime = now;
  list->listed = 1;
  // A failed listing drops nothing: the entries stay until a later listing succeeds.
  if (status == FileStatusSuccess) {
    const DirectoryEntry* items = (const DirectoryEntry*)(listing->data + listing->reserve);
    u64 count = listing->fileSize / DirectoryEntrySize;
    for (u32 i = 0; i < OverlayListCapacity; ++i) {
      if (!isOverlayListEntryUsed(list, i)) continue;
      const OverlayListEntry& entry = list->entries[i];
      bool found = false;
      for (u64 k = 0; k < count && !found; ++k) {
        found = items[k].isFile && stringsEqual(items[k].name, entry.fileName);
      }
      if (!found || now > entry.retryTime) dropOverlayListEntry(list, i, uploads);
    }
    bool full = true;
    for (u64 word : list->occupied) full = full && word == ~0ull;
    // A full list reads nothing it could not keep.
    if (!list->read && !full) {
      for (u64 k = 0; k < count; ++k) {
        if (!items[k].isFile) continue;
        bool listed = false;
        for (u32 i = 0; i < OverlayListCapacity && !listed; ++i) {
          listed = isOverlayListEntryUsed(list, i) && stringsEqual(list->entries[i].fileName, items[k].name);
        }
        if (listed) continue;
        String path;
        formatStr(&path, "Overlays/@", items[k].name);
        list->read = requestFile(path, OverlayListFileMaxBytes, 0, documents);
        break;
      }
    }
  }
  if (now - list->listingTime > OverlayListListingMicroseconds) {
    releaseFileRequest(listing, documents);
    list->listing = nullptr;
  }
}

}  // namespace

bool isOverlayListEntryUsed(const OverlayList* list, u32 index) {
  return index < OverlayListCapacity && ((list->occupied[index / 64] >> (index % 64)) & 1);
}

void dropOverlayListEntry(OverlayList* list, u32 index, TextureUploadTable* uploads) {
  OverlayListEntry* entry = &list->entries[index];
  // Texture numbers are one-based with 0 for none, so texture 5 is slot 4. Zeroing the number
  // afterwards keeps a second drop from flagging a slot that may have a new user.
  if (entry->texture && entry->texture <= TextureUploadSlotCount) uploads->slots[entry->texture - 1].releaseFlag = 1;
  entry->texture = 0;
  list->occupied[index / 64] &= ~(1ull << (index % 64));
}

void updateOverlayList(OverlayList* list, FileRequestTable* documents, TextureUploadTable* uploads, u8* scratch,
                       i64 scratchSize) {
  i64 now = getMicrosecondsSinceStart();
  // A discarded pick is released only once its request has finished; until then it is looked at
  // again on each call.
  if (list->discardedPick && fileRequestStatus(list->discardedPick) >= FileStatusSuccess) {
    releaseFileRequest(list->discardedPick, documents);
    list->discardedPick = nullptr;
  }
  // Taken before the listing, so the new entry already counts as listed and the next file can be
  // requested in the same call.
  if (list->read) takeOverlayRead(list, documents, uploads, scratch, scratchSize, now);
  if (saveResultStatus(&list->saveResult) >= FileStatusSuccess) {
    // Resetting the status uses up the result, so one save, successful or failed, renews the
    // listing once.
    list->saveResult.status = 0;
    list->listingTime = OverlayListRenewListing;
  }
  if (list->listing) takeOverlayListing(list, documents, uploads, now);
  // Also true when the listing was released just above, so its successor is requested in the same
  // call.
  if (!list->listing) {
    list->listing = requestDirectoryListing(makeString("Overlays"), documents);
    list->listingTime = 0;
  }
}

// Rebuilds the three lists from scratch in slot order. Importable and unrecognized files go into
// none of them, and entries past a list's capacity are left out.
void collectMapLayerLists(const OverlayList* overlays, const ExportedKmzList* drawings, MapLayerLists* lists) {
  lists->vectorCount = 0;
  lists->drawingCount = 0;
  lists->rasterCount = 0;
  for (u32 i = 0; i < OverlayListCapacity; ++i) {
    if (!isOverlayListEntryUsed(overlays, i)) continue;
    const OverlayListEntry& e = overlays->entries[i];
    MapLayerEntry entry = {e.fileTime, e.sourceName, e.text, e.fileName, e.texture};
    if (e.kind == OverlayEntryVector && lists->vectorCount < MapLayerListCapacity) {
      lists->vector[lists->vectorCount++] = entry;
    } else if (e.kind == OverlayEntryPdfPage && lists->rasterCount < MapLayerListCapacity) {
      lists->raster[lists->rasterCount++] = entry;
    }
  }
  for (u32 i = 0; i < ExportedKmzCapacity && lists->drawingCount < MapLayerListCapacity; ++i) {
    if (!((drawings->occupied[i / 64] >> (i % 64)) & 1)) continue;
    const ExportedKmz& d = drawings->entries[i];
    lists->drawing[lists->drawingCount++] = MapLayerEntry{d.lastWriteTime, d.fileName, d.text, d.fileName, d.texture};
  }
}
