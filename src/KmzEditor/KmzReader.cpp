#include <cstring>

#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Inflate.h"
#include "Foundation/JpegReader.h"
#include "Foundation/PngReader.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Zip.h"
#include "KmzEditor/KmlReader.h"
#include "KmzEditor/KmzImport.h"
#include "OsLayer/OsLayer.h"

namespace {

// The bytes of one entry: stored data in place, or an inflated copy that the
// caller releases. Empty error on success.
struct EntryBytes {
  const u8* data;
  u64 size;
  u8* owned;
  String error;
};

// The decompressed size of one entry counts against the archive's budget,
// before anything is allocated for it.
bool takeFromBudget(const ZipEntry& entry, u64* budgetLeft, String* error) {
  if (entry.method == 0) return true;  // read in place
  if (entry.uncompressedSize <= *budgetLeft) {
    *budgetLeft -= entry.uncompressedSize;
    return true;
  }
  formatStrStr(error, "@ would make the .kmz decompress to more than the @ allowed", entry.name,
               formatByteCount((i64)KmzInflateBudget));
  return false;
}

EntryBytes readEntry(const ZipEntry& entry, u64 maxBytes) {
  EntryBytes out = {};
  if (entry.method == 0) {
    if (entry.compressedSize != entry.uncompressedSize) {
      out.error = makeString("Compressed data length from header does not match length of deflated data");
      return out;
    }
    out.data = entry.data;
    out.size = entry.uncompressedSize;
    return out;
  }
  // An entry that claims more than an overlay can need is refused before
  // anything is allocated (a zip bomb states its size honestly or fails).
  u8* buffer = entry.uncompressedSize <= maxBytes ? (u8*)osAllocatePages(entry.uncompressedSize + 1) : nullptr;
  InflateState* state = buffer ? (InflateState*)osAllocatePages(sizeof(InflateState)) : nullptr;
  if (!buffer || !state) {
    formatIntStr(&out.error, "Failed to allocate @ bytes of memory for decompressing @", entry.uncompressedSize,
                 entry.name);
    osFreePages(buffer);
    return out;
  }
  state->output = buffer;
  state->capacity = entry.uncompressedSize;
  i64 cursor = 0;
  i32 result = inflate(entry.data, &cursor, entry.compressedSize, state);
  u64 produced = (u64)state->position;
  osFreePages(state);
  if (result != InflateDone) {
    formatInt(&out.error, "Inflate return error code: @", result);
    osFreePages(buffer);
    return out;
  }
  if (cursor != (i64)entry.compressedSize) {
    out.error = makeString("Compressed data length from header does not match length of deflated data");
    osFreePages(buffer);
    return out;
  }
  out.data = buffer;
  out.size = produced;
  out.owned = buffer;
  return out;
}

const ZipEntry* findEntryIgnoringCase(const ZipDirectory* directory, const String& name) {
  for (i32 i = 0; i < directory->count; ++i) {
    const ZipEntry& e = directory->entries[i];
    if (!isSafeZipEntryName(e.name) || e.name.length != name.length) continue;
    if (equalsIgnoringCase(cString(name), e.name.text, e.name.length)) return &e;
  }
  return nullptr;
}

// Decodes one icon into the pixel pool; a problem sets the icon's state and
// the overlay's warning.
void decodeIcon(VectorOverlay* o, OverlayIcon* icon, const ZipEntry& entry, const u8* data, u64 size) {
  const String& name = entry.name;
  bool png = endsWithIgnoringCase(name.text, name.length, "png");
  bool jpeg = !png && (endsWithIgnoringCase(name.text, name.length, "jpeg") ||
                       endsWithIgnoringCase(name.text, name.length, "jpg"));
  if (!png && !jpeg) {
    icon->state = OverlayIconUnsupportedType;
    formatStr(&o->warning, "@ is an unsupported file type (should be png or jpeg/jpg)", name);
    return;
  }
  i64 freePixels = (i64)VectorOverlayIconPixelCapacity - o->iconPixelCount;
  if (freePixels < 0) freePixels = 0;
  u8* destination = (u8*)(o->iconPixels + o->iconPixelCount);
  ImageDecodeResult result = {};
  if (png) {
    ImageDecodeResult header = {};
    parsePng(&header, data, (i64)size, nullptr, 0, 4, 4, nullptr, 0);
    u64 pixels = (u64)header.width * header.height;
    if (header.width == 0 || header.height == 0) {
      // No size: the file is not a PNG the decoder can read.
      icon->state = OverlayIconDecodeFailed;
      formatStrStr(&o->warning, "Failed to parse @: @", name, header.error);
      return;
    }
    if (pixels > (u64)freePixels) {
      // Too large for what the pool has left: the decoder says so itself.
      parsePng(&result, data, (i64)size, destination, 4 * freePixels, 4, 4, nullptr, 0);
    } else {
      // Up to 8 bytes a pixel (16-bit RGBA) and a filter byte a row.
      u64 scratchBytes = (u64)header.height * (8 * (u64)header.width + 1);
      u8* scratch = (u8*)osAllocatePages(scratchBytes);
      if (!scratch) {
        icon->state = OverlayIconNoScratch;
        formatStrStr(&o->warning, "@ failed to allocate @ of scratch memory", name, formatByteCount((i64)scratchBytes));
        return;
      }
      parsePng(&result, data, (i64)size, destination, 4 * freePixels, 4, 4, scratch, scratchBytes);
      osFreePages(scratch);
    }
  } else {
    parseJpeg(&result, data, (i64)size, destination, 4 * freePixels, 4, 4);
  }
  if (result.error.length) {
    icon->state = OverlayIconDecodeFailed;
    formatStrStr(&o->warning, "Failed to parse @: @", name, result.error);
    return;
  }
  icon->state = OverlayIconLoaded;
  icon->width = result.width;
  icon->height = result.height;
  icon->pixelOffset = (u64)o->iconPixelCount;
  o->iconPixelCount += (i64)result.width * result.height;
}

// The archive entry a NetworkLink's address names, read from the folder of
// the document that links it; false for a web address or one that leaves
// the archive.
bool linkedEntryName(const String& document, const String& href, String* name) {
  for (i64 i = 0; i < href.length && href.text[i] != '/'; ++i) {
    if (href.text[i] == ':') return false;  // a scheme: http:, file:, ...
  }
  if (href.length == 0 || href.text[0] == '/') return false;
  u8 path[2 * StringCapacity];
  i64 length = 0;
  for (i64 i = document.length; i > 0; --i) {
    if (document.text[i - 1] == '/') {
      length = i;
      break;
    }
  }
  memcpy(path, document.text, (size_t)length);
  for (i64 at = 0; at < href.length;) {
    i64 end = at;
    while (end < href.length && href.text[end] != '/') ++end;
    i64 n = end - at;
    const u8* part = href.text + at;
    at = end + 1;
    if (n == 0 || (n == 1 && part[0] == '.')) continue;
    if (n == 2 && part[0] == '.' && part[1] == '.') {
      if (length == 0) return false;
      length--;
      while (length > 0 && path[length - 1] != '/') length--;
      continue;
    }
    if (length + n + 1 > (i64)sizeof path) return false;
    memcpy(path + length, part, (size_t)n);
    length += n;
    if (end < href.length) path[length++] = '/';
  }
  *name = stringFromBytes(path, length);
  return name->length == length && length > 0;
}

String readKmz(const u8* bytes, u64 length, VectorOverlay* o, ZipDirectory* directory, KmlLinks* links) {
  readZipDirectory(directory, bytes, (i64)length);
  if (directory->notAnArchive) return makeString(KmzNotAnArchiveText);
  if (directory->error.length) return directory->error;
  u64 budgetLeft = KmzInflateBudget;
  // The first document, then the documents NetworkLinks name inside the
  // archive (OGR's LIBKML driver writes a doc.kml that only links its
  // layers), each read once; those past the capacity are counted, once each.
  const ZipEntry* documents[KmzDocumentCapacity];
  i32 documentCount = 0;
  u64 leftOut[(ZipMaxEntries + 63) / 64] = {};
  i64 leftOutCount = 0;
  for (i32 i = 0; i < directory->count; ++i) {
    const String& name = directory->entries[i].name;
    if (!endsWith(name, ".kml") || !isSafeZipEntryName(name)) continue;
    documents[documentCount++] = &directory->entries[i];
    break;
  }
  for (i32 d = 0; d < documentCount; ++d) {
    const ZipEntry& entry = *documents[d];
    if (entry.method != 0 && entry.method != 8) {
      String error;
      formatInt(&error, "Unsupported compression method: @", entry.method);
      return error;
    }
    String error;
    if (!takeFromBudget(entry, &budgetLeft, &error)) return error;
    EntryBytes document = readEntry(entry, KmzDocumentMaxBytes);
    if (document.error.length) return document.error;
    links->count = 0;
    links->beyondCapacity = 0;
    appendKmlDocument(document.data, document.size, o, links);
    osFreePages(document.owned);
    leftOutCount += links->beyondCapacity;
    for (i32 l = 0; l < links->count; ++l) {
      String name;
      if (!linkedEntryName(entry.name, links->hrefs[l], &name)) continue;
      const ZipEntry* linked = findEntryIgnoringCase(directory, name);
      bool known = false;
      for (i32 k = 0; k < documentCount && !known; ++k) known = documents[k] == linked;
      if (!linked || known) continue;
      if (documentCount < KmzDocumentCapacity) {
        documents[documentCount++] = linked;
        continue;
      }
      i64 index = linked - directory->entries;
      if (!((leftOut[index >> 6] >> (index & 63)) & 1)) leftOutCount++;
      leftOut[index >> 6] |= 1ull << (index & 63);
    }
  }
  finishKmlOverlay(o);
  if (isVectorOverlayEmpty(o)) return makeString("The file holds nothing that can be drawn");

  for (i32 i = 0; i < o->iconCount; ++i) {
    OverlayIcon* icon = &o->icons[i];
    if (icon->state != OverlayIconPending) continue;
    if (startsWith(icon->href, "http")) continue;
    const ZipEntry* entry = findEntryIgnoringCase(directory, icon->href);
    if (!entry) {
      icon->state = OverlayIconNotFound;
      formatStr(&o->warning, "Could not find @ in the .kmz", icon->href);
      continue;
    }
    if (entry->method != 0 && entry->method != 8) {
      icon->state = OverlayIconUnsupportedCompression;
      formatStrInt(&o->warning, "@ is compressed with unsupported compression type @", entry->name, entry->method);
      continue;
    }
    String error;
    if (entry->uncompressedSize <= KmzIconMaxBytes && !takeFromBudget(*entry, &budgetLeft, &error)) return error;
    EntryBytes image = readEntry(*entry, KmzIconMaxBytes);
    if (image.error.length) return image.error;
    decodeIcon(o, icon, *entry, image.data, image.size);
    osFreePages(image.owned);
  }
  // Whole documents missing weigh more than any one icon's problem.
  if (leftOutCount > 0) {
    formatIntInt(&o->warning, "@ linked documents were left out: a .kmz is read up to @ documents", leftOutCount,
                 KmzDocumentCapacity);
  }
  return emptyString();
}

}  // namespace

String parseKmz(const u8* bytes, u64 length, VectorOverlay* overlay) {
  beginProfilingRegionWithStackCheck("parseKmz");
  ZipDirectory* directory = (ZipDirectory*)osAllocatePages(sizeof(ZipDirectory));
  // The links of one document take 64 KB: off the worker's stack.
  KmlLinks* links = directory ? (KmlLinks*)osAllocatePages(sizeof(KmlLinks)) : nullptr;
  String result;
  if (!directory || !links) {
    formatIntStr(&result, "Failed to allocate @ bytes of memory for decompressing @", (i64)sizeof(ZipDirectory),
                 makeString("the directory"));
  } else {
    result = readKmz(bytes, length, overlay, directory, links);
  }
  osFreePages(links);
  osFreePages(directory);
  endProfilingRegion("parseKmz");
  return result;
}
