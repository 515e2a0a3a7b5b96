#include "App/AppCache.h"

#include <stddef.h>
#include <string.h>

#include "Foundation/ByteReader.h"
#include "Foundation/DecimalText.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/StateBlock.h"

// Rows are copied byte for byte into their members, so each row's byte
// count (as the file format fixes it) is checked against the member's size
// when this compiles: a member that changes size (a placeholder record
// replaced by the real one) cannot make a load write past it.
template <u64 MemberBytes, i64 RowBytes>
constexpr i64 checkedBytes() {
  static_assert(MemberBytes == (u64)RowBytes, "an App Cache row no longer matches its member's size");
  return RowBytes;
}
#define MEMBER(member) ((const Application*)nullptr)->member
#define AT(member) (i64) offsetof(Application, member)
#define RAW(name, watch, member, bytes) \
  {name, watch, AT(member), checkedBytes<sizeof(MEMBER(member)), bytes>(), 0, 0, 1}
#define ARRAY(name, member, bytes, element, count)                                                    \
  {name, AppCacheWatchCount, AT(member), checkedBytes<sizeof(MEMBER(member)), bytes>(),                \
   checkedBytes<sizeof(MEMBER(member)[0]), element>(), AT(count), (u64)checkedBytes<sizeof(MEMBER(count)), 4>()}
#define BITS(name, watch, member, bytes, count)                                       \
  {name, watch, AT(member), checkedBytes<sizeof(MEMBER(member)), bytes>(), -1, AT(count), \
   (u64)checkedBytes<sizeof(MEMBER(count)), 4>()}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const AppCacheEntry appCacheEntries[AppCacheEntryCount] = {
    RAW("Installation ID", AppCacheWatchNone, installationId, 32),
    RAW("Device Name", AppCacheWatchFold, relayClient.deviceName, 256),
    RAW("Encryption to Relay Password", AppCacheWatchFold, relayClient.password, 8),
    RAW("Controlling Listener IP", AppCacheWatchFold, relayState.controllingListener, 24),
    RAW("Encryption to Controlling Listener Password", AppCacheWatchFold, relayState.password, 8),
    RAW("Aurex Last Known Drop Count", AppCacheWatchFold, aurexDrops.lastKnownDropCount, 4),
    RAW("Aurex Takeoff Drop Count", AppCacheWatchFold, aurexDrops.takeoffDropCount, 4),
    ARRAY("Aurex Drop Coordinates", aurexDrops.coordinates, 262144, 8, aurexDrops.realCount),
    ARRAY("Aurex Drop Times", aurexDrops.times, 262144, 8, aurexDrops.realCount),
    BITS("Is Nimbril Drop", AppCacheWatchCount, aurexDrops.nimbrilBits, 4096, aurexDrops.realCount),
    ARRAY("KOBA Drop Coordinates", kobaDrops.coordinates, 2048, 8, kobaDrops.realCount),
    ARRAY("KOBA Drop Times", kobaDrops.times, 2048, 8, kobaDrops.realCount),
    ARRAY("KOBA Drop Log File Name Hash", kobaDrops.logNameHashes, 1024, 4, kobaDrops.realCount),
    BITS("KOBA Armed", AppCacheWatchCount, kobaDrops.armedBits, 32, kobaDrops.realCount),
    BITS("KOBA Bay", AppCacheWatchCount, kobaDrops.bayBits, 32, kobaDrops.realCount),
    BITS("KOBA Dud", AppCacheWatchFold, kobaDrops.dudBits, 32, kobaDrops.realCount),
    ARRAY("KOBA Payload ID", kobaDrops.payloadIds, 1024, 4, kobaDrops.realCount),
    ARRAY("KOBA Weight", kobaDrops.weights, 256, 1, kobaDrops.realCount),
    RAW("ArduCopter ID Type", AppCacheWatchFold, arduCopterId.idType, 4),
    RAW("ArduCopter ID", AppCacheWatchFold, arduCopterId.id, 20),
    RAW("Takeoff Location", AppCacheWatchFold, droneLinkState.takeoffLocation, 32),
};
#pragma GCC diagnostic pop
#undef BITS
#undef ARRAY
#undef RAW
#undef AT
#undef MEMBER

const char* const appCacheFileName = "Sorvane Flight App Cache.bin";

// A failed save is tried again after this long.
static const i64 SaveRetryDelayMicroseconds = 1000000;
// Bytes of the large arrays compared per call; a change deep in a full
// array is found within a few frames without a frame ever scanning them all.
static const i64 ScanBytesPerCall = 16384;

static AppCacheState cacheState;
// The kept bytes as they were last saved or loaded, row after row.
static u8 savedBytes[600000];
static i64 savedOffsets[AppCacheEntryCount];

static bool computeSavedOffsets() {
  i64 offset = 0;
  for (i64 i = 0; i < AppCacheEntryCount; ++i) {
    savedOffsets[i] = offset;
    offset += appCacheEntries[i].maximumBytes;
  }
  return offset <= (i64)sizeof savedBytes;
}
static const bool savedOffsetsReady = computeSavedOffsets();

AppCacheState* appCacheState() { return &cacheState; }
void resetAppCacheState() {
  memset(&cacheState, 0, sizeof cacheState);
  memset(savedBytes, 0, sizeof savedBytes);
}

static u64 readCount(const Application* a, const AppCacheEntry* e) {
  const u8* p = (const u8*)a + e->countMember;
  switch (e->countWidth) {
    case 8: { u64 v; memcpy(&v, p, 8); return v; }
    case 4: { u32 v; memcpy(&v, p, 4); return v; }
    case 2: { u16 v; memcpy(&v, p, 2); return v; }
    default: return *p;
  }
}

static void writeCount(Application* a, const AppCacheEntry* e, u64 value) {
  u8* p = (u8*)a + e->countMember;
  switch (e->countWidth) {
    case 8: memcpy(p, &value, 8); break;
    case 4: { u32 v = (u32)value; memcpy(p, &v, 4); break; }
    case 2: { u16 v = (u16)value; memcpy(p, &v, 2); break; }
    default: *p = (u8)value; break;
  }
}

u64 hashAppCacheEntry(const Application* a, const AppCacheEntry* e) {
  switch (e->watchKind) {
    case AppCacheWatchCount: return readCount(a, e);
    case AppCacheWatchFold: {
      const u8* p = (const u8*)a + e->member;
      const u8* end = p + e->maximumBytes;
      u64 fold = 0;
      while (p < end && ((uintptr_t)p & 7)) fold ^= *p++;
      for (; p + 8 <= end; p += 8) {
        u64 word;
        memcpy(&word, p, 8);
        fold ^= word;
      }
      while (p < end) fold ^= *p++;
      return fold;
    }
    default: return 0;
  }
}

// The bytes of a row that the file holds for the current count.
static i64 keptBytes(const Application* a, const AppCacheEntry* e) {
  if (e->elementSize == 0) return e->maximumBytes;
  u64 count = readCount(a, e);
  if (e->elementSize < 0) {
    u64 bits = count < (u64)e->maximumBytes * 8 ? count : (u64)e->maximumBytes * 8;
    return (i64)((bits + 7) / 8);
  }
  u64 elements = (u64)(e->maximumBytes / e->elementSize);
  return (i64)((count < elements ? count : elements) * (u64)e->elementSize);
}

void writeAppCacheFile(const Application* a, ByteWriter* w) {
  for (const AppCacheEntry& e : appCacheEntries) {
    i64 nameLength = (i64)strlen(e.name);
    writeByte((u8)nameLength, w);
    writeBytes(e.name, nameLength, w);
    writeI64Le(e.elementSize, w);
    const u8* member = (const u8*)a + e.member;
    if (e.elementSize == 0) {
      writeI64Le(e.maximumBytes, w);
      writeBytes(member, e.maximumBytes, w);
    } else if (e.elementSize < 0) {
      u64 count = readCount(a, &e);
      u64 bits = count < (u64)e.maximumBytes * 8 ? count : (u64)e.maximumBytes * 8;
      writeI64Le((i64)bits, w);
      // As many bytes as bits: the first hold the bits, the rest are zero.
      i64 used = (i64)((bits + 7) / 8);
      writeBytes(member, used, w);
      for (i64 i = used; i < (i64)bits; ++i) writeByte(0, w);
    } else {
      i64 bytes = keptBytes(a, &e);
      writeI64Le(bytes, w);
      writeBytes(member, bytes, w);
    }
  }
}

// A record's header as the format allows it; its data may run past the end.
struct RecordHeader {
  i64 nameLength;
  const u8* name;
  i64 elementSize;
  i64 dataLength;
  const u8* data;
  i64 available;  // of the data, before the file ends
};

static bool readRecordHeader(const u8* data, i64 size, i64 cursor, RecordHeader* h) {
  i64 nameLength = data[cursor];
  if (nameLength == 0 || size - cursor < 17 + nameLength) return false;
  const u8* name = data + cursor + 1;
  for (i64 i = 0; i < nameLength; ++i) {
    if (name[i] < 32 || name[i] > 126) return false;
  }
  i64 elementSize = loadI64Le(name + nameLength);
  i64 dataLength = loadI64Le(name + nameLength + 8);
  if (elementSize < -1 || elementSize > 10000 || dataLength < 0 || dataLength > 100000000) return false;
  i64 left = size - (cursor + 17 + nameLength);
  *h = RecordHeader{nameLength, name, elementSize, dataLength, name + nameLength + 16,
                    dataLength < left ? dataLength : left};
  return true;
}

// The rows' name lengths, and which lengths any row has: the search for the
// next record after damage looks at every byte of what may be megabytes.
static u8 rowNameLengths[AppCacheEntryCount];
static u8 nameLengthUsed[256];
static bool measureRowNames() {
  for (i64 i = 0; i < AppCacheEntryCount; ++i) {
    rowNameLengths[i] = (u8)strlen(appCacheEntries[i].name);
    nameLengthUsed[rowNameLengths[i]] = 1;
  }
  return true;
}
static const bool rowNamesMeasured = measureRowNames();

// The row of that name, whatever the element size; -1 when none has it.
static i64 rowNamed(const u8* name, i64 length) {
  for (i64 i = 0; i < AppCacheEntryCount; ++i) {
    if (rowNameLengths[i] == length && memcmp(appCacheEntries[i].name, name, (size_t)length) == 0) return i;
  }
  return -1;
}

// Where the next record of a known row (its name and element size) starts
// at or after from; size when none does.
static i64 nextKnownRecord(const u8* data, i64 size, i64 from) {
  for (i64 at = from; at < size; ++at) {
    i64 n = data[at];
    if (!nameLengthUsed[n] || size - at < 17 + n) continue;
    i64 row = rowNamed(data + at + 1, n);
    RecordHeader h;
    if (row >= 0 && readRecordHeader(data, size, at, &h) && h.elementSize == appCacheEntries[row].elementSize) {
      return at;
    }
  }
  return size;
}

// Copies a record's data into its row's member; answers the elements (bits)
// it holds, or -1 when it does not fit the row (the record is skipped).
static i64 applyRecord(Application* a, i64 row, const u8* bytes, i64 dataLength, u8 rowLoaded[AppCacheEntryCount]) {
  const AppCacheEntry* e = &appCacheEntries[row];
  u8* member = (u8*)a + e->member;
  i64 elements = 1;
  if (e->elementSize == 0) {
    if (dataLength != e->maximumBytes) return -1;
    memcpy(member, bytes, (size_t)dataLength);
  } else if (e->elementSize < 0) {
    i64 n = dataLength < e->maximumBytes * 8 ? dataLength : e->maximumBytes * 8;
    for (i64 i = 0; i < n; ++i) {
      u8 bit = (bytes[i / 8] >> (i % 8)) & 1;
      member[i / 8] = (u8)((member[i / 8] & ~(1u << (i % 8))) | (bit << (i % 8)));
    }
    writeCount(a, e, (u64)n);
    elements = n;
  } else {
    if (dataLength % e->elementSize != 0) return -1;
    u64 count = readCount(a, e);
    bool shareLoaded = false;
    for (i64 i = 0; i < AppCacheEntryCount; ++i) {
      if (appCacheEntries[i].countMember == e->countMember && appCacheEntries[i].elementSize != 0 && rowLoaded[i]) {
        shareLoaded = true;
      }
    }
    if (count != 0 && !shareLoaded) {
      String line;
      formatStrIntInt(&line, "Loading cached @, found @ cached entries, but there's already @\n",
                      stringFromCString(e->name), dataLength / e->elementSize, (i64)count);
      appendStringToDebugOutput(&line);
    }
    i64 copied = dataLength < e->maximumBytes ? dataLength : e->maximumBytes;
    memcpy(member, bytes, (size_t)copied);
    elements = copied / e->elementSize;
    writeCount(a, e, (u64)elements);
  }
  rowLoaded[row] = 1;
  cacheState.watchValues[row] = hashAppCacheEntry(a, e);
  return elements;
}

// After damage the arrays that share a count may disagree (one cut short,
// one lost): the count keeps only the entries every one of them holds, so
// no drop is left without its place or its time.
static void limitSharedCounts(Application* a, const u8 rowLoaded[AppCacheEntryCount],
                              const i64 elements[AppCacheEntryCount]) {
  for (i64 i = 0; i < AppCacheEntryCount; ++i) {
    const AppCacheEntry* e = &appCacheEntries[i];
    if (e->elementSize <= 0) continue;
    bool groupLoaded = false;
    u64 limit = readCount(a, e);
    for (i64 j = 0; j < AppCacheEntryCount; ++j) {
      const AppCacheEntry* other = &appCacheEntries[j];
      if (other->countMember != e->countMember || other->elementSize == 0) continue;
      groupLoaded = groupLoaded || rowLoaded[j];
      if (other->elementSize < 0) continue;
      u64 held = rowLoaded[j] ? (u64)elements[j] : 0;
      if (held < limit) limit = held;
    }
    if (!groupLoaded || limit == readCount(a, e)) continue;
    writeCount(a, e, limit);
    for (i64 j = 0; j < AppCacheEntryCount; ++j) {
      if (appCacheEntries[j].countMember == e->countMember && rowLoaded[j]) {
        cacheState.watchValues[j] = hashAppCacheEntry(a, &appCacheEntries[j]);
      }
    }
  }
}

AppCacheReading readAppCacheRecords(Application* a, const u8* data, i64 size, u8 rowLoaded[AppCacheEntryCount]) {
  AppCacheReading reading = {};
  i64 elements[AppCacheEntryCount] = {};
  i64 cursor = 0;
  while (cursor < size) {
    RecordHeader h;
    if (!readRecordHeader(data, size, cursor, &h)) {
      reading.damaged += 1;
      cursor = nextKnownRecord(data, size, cursor + 1);
      continue;
    }
    i64 dataStart = cursor + 17 + h.nameLength;
    i64 named = rowNamed(h.name, h.nameLength);
    i64 row = named >= 0 && appCacheEntries[named].elementSize == h.elementSize ? named : -1;
    if (h.available < h.dataLength) {
      // The data runs past the end: either the file was cut here, or the
      // length itself is damaged and the records it swallowed still follow.
      reading.damaged += 1;
      i64 next = nextKnownRecord(data, size, dataStart);
      if (next == size && row >= 0 && appCacheEntries[row].elementSize != 0) {
        i64 elementSize = appCacheEntries[row].elementSize;
        // What the cut left of an array, whole elements (bits) only.
        i64 kept = elementSize > 0 ? h.available - h.available % elementSize
                                   : (h.dataLength < h.available * 8 ? h.dataLength : h.available * 8);
        elements[row] = applyRecord(a, row, h.data, kept, rowLoaded);
      }
      cursor = next;
      continue;
    }
    cursor = dataStart + h.dataLength;
    if (row < 0) {
      // A known name with another element size is a damaged record; a name
      // no row has may be a row of another version.
      if (named >= 0) reading.damaged += 1;
      else reading.unknown += 1;
      continue;
    }
    i64 applied = applyRecord(a, row, h.data, h.dataLength, rowLoaded);
    if (applied < 0) reading.damaged += 1;
    else elements[row] = applied;
  }
  // A record of no known name stands in for a missing row when a byte of its
  // name was changed; alone it is a row of another version.
  bool missing = false;
  for (i64 i = 0; i < AppCacheEntryCount; ++i) missing = missing || !rowLoaded[i];
  if (missing && reading.unknown > 0) reading.damaged += 1;
  if (reading.damaged > 0) limitSharedCounts(a, rowLoaded, elements);
  return reading;
}

static void rememberSavedBytes(const Application* a) {
  for (i64 i = 0; i < AppCacheEntryCount; ++i) {
    const AppCacheEntry& e = appCacheEntries[i];
    memcpy(savedBytes + savedOffsets[i], (const u8*)a + e.member, (size_t)keptBytes(a, &e));
  }
}

// True when a kept byte differs from what was saved: small rows whole, the
// arrays a bounded slice per call, continuing where the last call stopped.
static bool keptBytesChanged(const Application* a) {
  for (i64 i = 0; i < AppCacheEntryCount; ++i) {
    const AppCacheEntry& e = appCacheEntries[i];
    if (e.elementSize != 0 || e.watchKind == AppCacheWatchNone) continue;
    if (memcmp(savedBytes + savedOffsets[i], (const u8*)a + e.member, (size_t)e.maximumBytes) != 0) return true;
  }
  i64 budget = ScanBytesPerCall;
  for (i64 visited = 0; visited <= AppCacheEntryCount && budget > 0; ++visited) {
    i64 row = cacheState.scanRow;
    const AppCacheEntry& e = appCacheEntries[row];
    i64 kept = e.elementSize != 0 ? keptBytes(a, &e) : 0;
    if (cacheState.scanOffset >= kept) {
      cacheState.scanRow = (row + 1) % AppCacheEntryCount;
      cacheState.scanOffset = 0;
      continue;
    }
    i64 length = kept - cacheState.scanOffset < budget ? kept - cacheState.scanOffset : budget;
    const u8* now = (const u8*)a + e.member + cacheState.scanOffset;
    if (memcmp(savedBytes + savedOffsets[row] + cacheState.scanOffset, now, (size_t)length) != 0) return true;
    cacheState.scanOffset += length;
    budget -= length;
  }
  return false;
}

static String appCacheFailureReason(const AppCacheState* s) {
  return s->loadStatus == FileStatusSuccess ? makeString("damaged") : fileResultToString(s->loadStatus);
}

// Once the file is aside (or could not be moved): one line to standard error
// and the debug output, where a user who starts the program from a terminal
// or opens the debug screen sees it.
static void tellKeptAside(const AppCacheState* s, bool stuck) {
  u8 text[600];
  ByteWriter w = makeByteWriter(text, sizeof text);
  writeCString("Sorvane Flight: ", &w);
  i64 lineStart = w.position;
  writeCString(appCacheFileName, &w);
  writeCString(" could not be read whole (", &w);
  String reason = appCacheFailureReason(s);
  writeStringRef(&reason, &w);
  if (stuck) {
    writeCString(") nor kept aside, so it is not overwritten\n", &w);
  } else {
    writeCString("): ", &w);
    writeSignedDecimal(s->rowsRead, &w);
    writeCString(" of ", &w);
    writeSignedDecimal(AppCacheEntryCount, &w);
    writeCString(" records read back; the file was kept as ", &w);
    writeStringRef(&s->kept.keptName, &w);
    writeByte('\n', &w);
  }
  appendBytesToDebugRing(getDebugOutput(), text + lineStart, w.position - lineStart);
  osWriteStandardError((const char*)text, w.position);
}

// A file that could not be read whole is moved aside before the first save
// replaces it; until then nothing is saved, and when it cannot be moved the
// file is not saved over in this run. False while saving must wait.
static bool appCacheKeptAside(AppCacheState* s, SaveQueue* queue) {
  u32 before = s->kept.state;
  KeptAsideProgress progress = keepFileAside(&s->kept, makeString(appCacheFileName), queue);
  if (s->kept.state != before && (progress == KeptAsideStuck || s->kept.moved)) {
    tellKeptAside(s, progress == KeptAsideStuck);
  }
  return progress == KeptAsideReady;
}

i32 updateAppCache(Application* a, Platform* platform) {
  AppCacheState* s = &cacheState;
  FileService* files = &platform->fileService;
  i32 applied = 0;
  if (!s->loaded && !s->pendingRead) {
    // Past its size limit the file's start is still read: the records there
    // are kept, and the whole file goes aside.
    s->pendingRead = requestFilePrefix(makeString(appCacheFileName), AppCacheMaxFileBytes, &files->documentsTable);
  }
  if (!s->loaded && s->pendingRead) {
    u32 status = fileRequestStatus(s->pendingRead);
    if (status >= FileStatusSuccess) {
      if (status == FileStatusSuccess) {
        const FileRequest* read = s->pendingRead;
        AppCacheReading reading = readAppCacheRecords(a, read->data, (i64)read->bytesRead, s->rowLoaded);
        s->loaded = 1;
        applied = 1;
        bool missing = false;
        for (i64 i = 0; i < AppCacheEntryCount; ++i) {
          if (s->rowLoaded[i]) s->rowsRead += 1;
          else missing = true;
        }
        if (missing) s->forceSave = 1;
        s->loadStatus = read->fileSize > read->bytesRead ? (u32)FileStatusTooLarge : (u32)FileStatusSuccess;
        s->damaged = reading.damaged > 0 || s->loadStatus != FileStatusSuccess;
        rememberSavedBytes(a);
      } else if (status != FileStatusCantAccessAppFolder) {
        // A missing file is written at once from the members; one that could
        // not be read goes aside first.
        s->loaded = 1;
        s->forceSave = 1;
        s->loadStatus = status;
        s->damaged = status != FileStatusNotFound;
      }
      if (s->damaged) {
        s->kept.state = KeptAsideWanted;
        s->forceSave = 1;
      }
      releaseFileRequest(s->pendingRead, &files->documentsTable);
      s->pendingRead = nullptr;
    }
  }
  bool changed = s->forceSave || s->dirty;
  for (i64 i = 0; i < AppCacheEntryCount && !changed; ++i) {
    if (hashAppCacheEntry(a, &appCacheEntries[i]) != s->watchValues[i]) changed = true;
  }
  if (!s->loaded) return applied;
  if (!changed && keptBytesChanged(a)) changed = true;
  if (changed) s->dirty = 1;

  if (!appCacheKeptAside(s, &files->saveQueue)) return applied;
  u32 lastStatus = saveResultStatus(&s->saveResult);
  if (s->saveResult.size != 0 && lastStatus < FileStatusSuccess) return applied;
  i64 now = osMonotonicMicroseconds();
  if (s->saveResult.size != 0 && lastStatus > FileStatusSuccess && !s->retryPending) {
    s->retryPending = 1;
    s->retryAfter = now + SaveRetryDelayMicroseconds;
  }
  bool retryDue = s->retryPending && now >= s->retryAfter;
  if (!s->dirty && !retryDue) return applied;

  ByteWriter counter = makeCountingWriter();
  writeAppCacheFile(a, &counter);
  u8* data = counter.position <= 0x7FFFFFFF ? (u8*)allocatePages((i32)counter.position) : nullptr;
  if (!data) return applied;
  ByteWriter w = makeByteWriter(data, counter.position);
  writeAppCacheFile(a, &w);
  String path = makeString(appCacheFileName);
  queueFileSave(&path, "application/octet-stream", data, (u32)w.position, (u32)w.position, 1, SaveModeOverwrite,
                &files->saveQueue, &s->saveResult);
  if (saveResultStatus(&s->saveResult) == FileStatusTooManyOpenFiles) {
    freePages(data);
    s->retryPending = 1;
    s->retryAfter = now + SaveRetryDelayMicroseconds;
    return applied;
  }
  for (i64 i = 0; i < AppCacheEntryCount; ++i) s->watchValues[i] = hashAppCacheEntry(a, &appCacheEntries[i]);
  rememberSavedBytes(a);
  s->dirty = 0;
  s->forceSave = 0;
  s->retryPending = 0;
  return applied;
}
