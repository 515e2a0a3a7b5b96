/*
 * Keeps chosen members of Application in one file between runs, driven by a table that gives each
 * row's name, place, size and count. updateAppCache is meant to be called repeatedly: it first
 * requests and applies the file, then watches the members and queues a save when they differ from
 * what was last saved. Changes are found by cheap watch values first and then by comparing against
 * savedBytes, a private copy of the kept bytes. Nothing is saved until the load has finished, so
 * starting values cannot replace a file not yet read.
 */
#include "Platform/App/AppCache.h"

#include <stddef.h>
#include <string.h>

#include "Foundation/ByteReader.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Platform/FileService.h"
#include "Platform/OsLayer.h"
#include "Platform/PageAllocation.h"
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
// Used only inside sizeof, which does not evaluate its operand, so the null pointer is never
// followed.
#define MEMBER(member) ((const Application*)nullptr)->member
#define AT(member) (i64) offsetof(Application, member)
// Element size 0 marks a row of fixed length that is kept whole and has no count.
#define RAW(name, watch, member, bytes) \
  {name, watch, AT(member), checkedBytes<sizeof(MEMBER(member)), bytes>(), 0, 0, 1}
// Keeps only as many elements as the count member says. Rows that name the same count member share
// it, as the KOBA rows do.
#define ARRAY(name, member, bytes, element, count)                                                    \
  {name, AppCacheWatchCount, AT(member), checkedBytes<sizeof(MEMBER(member)), bytes>(),                \
   checkedBytes<sizeof(MEMBER(member)[0]), element>(), AT(count), (u64)checkedBytes<sizeof(MEMBER(count)), 4>()}
// Element size -1 marks a bit array, whose count is in bits.
#define BITS(name, watch, member, bytes, count)                                       \
  {name, watch, AT(member), checkedBytes<sizeof(MEMBER(member)), bytes>(), -1, AT(count), \
   (u64)checkedBytes<sizeof(MEMBER(count)), 4>()}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Loading finds a row by name and element size, so the order may change freely, but a renamed row
// no longer matches data already saved under its old name. "KOBA Dud" is watched by content, not
// by count, because a dud bit can change while the number of drops stays the same.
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

// Gives each row its full maximum size in savedBytes, one after another, so offsets stay fixed as
// counts grow. The first three rows start at 0, 32 and 288.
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
// savedOffsets is left alone because it depends only on the table.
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

// A cheap value to compare between calls: the count itself, or an XOR over the whole member.
// Different contents can share an XOR, for example two swapped words, so updateAppCache follows an
// equal result with the byte comparison in keptBytesChanged.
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
  // Bits round up to whole bytes, so 10 bits keep 2 bytes. A count beyond the member's size is cut
  // to what the member can hold.
  if (e->elementSize < 0) {
    u64 bits = count < (u64)e->maximumBytes * 8 ? count : (u64)e->maximumBytes * 8;
    return (i64)((bits + 7) / 8);
  }
  u64 elements = (u64)(e->maximumBytes / e->elementSize);
  return (i64)((count < elements ? count : elements) * (u64)e->elementSize);
}

// Each record is a name length byte, the name, the element size and the data length as 8-byte
// little-endian numbers, and then the data. updateAppCache runs this twice, first to count and
// then to write, so both passes must produce the same length.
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
      // The length field holds the number of bits, and a reader skips that many bytes, hence the
      // padding below. For 10 bits, 2 bytes carry data and 8 zeros follow.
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

// Applies every record it recognizes. A malformed header or a length past the end stops the
// reading, since the start of the next record is then unknown, while an unknown name or a wrong
// size skips only that record. Rows applied before a stop stay applied.
void readAppCacheRecords(Application* a, const u8* data, i64 size, u8 rowLoaded[AppCacheEntryCount]) {
  i64 cursor = 0;
  while (cursor < size) {
    i64 nameLength = data[cursor];
    // 17 is the name length byte plus the two 8-byte numbers, so the whole header is known to be
    // present before it is read.
    if (size - cursor < 17 + nameLength || nameLength == 0) break;
    const u8* name = data + cursor + 1;
    bool printable = true;
    for (i64 i = 0; i < nameLength; ++i) printable = printable && name[i] >= 32 && name[i] <= 126;
    if (!printable) break;
    i64 elementSize = loadI64Le(name + nameLength);
    i64 dataLength = loadI64Le(name + nameLength + 8);
    if (elementSize < -1 || elementSize > 10000 || dataLength < 0 || dataLength > 100000000) break;
    const u8* bytes = name + nameLength + 16;
    if (dataLength > size - (cursor + 17 + nameLength)) break;
    // Moved on before the row is looked up, so each "continue" below goes straight to the next
    // record.
    cursor += 17 + nameLength + dataLength;

    i64 row = -1;
    for (i64 i = 0; i < AppCacheEntryCount && row < 0; ++i) {
      const AppCacheEntry& e = appCacheEntries[i];
      if (e.elementSize == elementSize && (i64)strlen(e.name) == nameLength && memcmp(e.name, name, nameLength) == 0) {
        row = i;
      }
    }
    if (row < 0) continue;
    const AppCacheEntry* e = &appCacheEntries[row];
    u8* member = (u8*)a + e->member;
    if (elementSize == 0) {
      if (dataLength != e->maximumBytes) continue;
      memcpy(member, bytes, (size_t)dataLength);
    } else if (elementSize < 0) {
      i64 n = dataLength < e->maximumBytes * 8 ? dataLength : e->maximumBytes * 8;
      // Bits are merged one at a time so that those past the loaded count keep their value in the
      // member.
      for (i64 i = 0; i < n; ++i) {
        u8 bit = (bytes[i / 8] >> (i % 8)) & 1;
        member[i / 8] = (u8)((member[i / 8] & ~(1u << (i % 8))) | (bit << (i % 8)));
      }
      writeCount(a, e, (u64)n);
    } else {
      if (dataLength % elementSize != 0) continue;
      u64 count = readCount(a, e);
      bool shareLoaded = false;
      // Looks for an earlier row from the file that shares this count. If there is one, the count
      // already comes from the file, and only the first row of a group can report entries that
      // were there before the load.
      for (i64 i = 0; i < AppCacheEntryCount; ++i) {
        if (appCacheEntries[i].countMember == e->countMember && appCacheEntries[i].elementSize != 0 && rowLoaded[i]) {
          shareLoaded = true;
        }
      }
      if (count != 0 && !shareLoaded) {
        String line;
        formatStrIntInt(&line, "Loading cached @, found @ cached entries, but there's already @\n",
                        stringFromCString(e->name), dataLength / elementSize, (i64)count);
        appendStringToDebugOutput(&line);
      }
      i64 copied = dataLength < e->maximumBytes ? dataLength : e->maximumBytes;
      memcpy(member, bytes, (size_t)copied);
      writeCount(a, e, (u64)(copied / elementSize));
    }
    rowLoaded[row] = 1;
    cacheState.watchValues[row] = hashAppCacheEntry(a, e);
  }
}

// Only the kept part of each row is copied. Bytes past the count are never compared, so they may
// be stale.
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
  // One step more than the number of rows, so a scan that starts in the middle of a row can go
  // round and return to that row's beginning. A full array of 262144 bytes takes 16 calls at 16384
  // bytes each.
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
    // The position is not advanced on a difference. Once a save is queued, rememberSavedBytes
    // brings the copy up to date and the scan goes on from here.
    if (memcmp(savedBytes + savedOffsets[row] + cacheState.scanOffset, now, (size_t)length) != 0) return true;
    cacheState.scanOffset += length;
    budget -= length;
  }
  return false;
}

// One step of loading and saving, which never waits for the file service. Returns 1 only on the
// call that applied the file's contents to the members.
i32 updateAppCache(Application* a, Platform* platform) {
  AppCacheState* s = &cacheState;
  FileService* files = &platform->fileService;
  i32 applied = 0;
  if (!s->loaded && !s->pendingRead) {
    s->pendingRead = requestFile(makeString(appCacheFileName), AppCacheMaxFileBytes, 0, &files->documentsTable);
  }
  if (!s->loaded && s->pendingRead) {
    u32 status = fileRequestStatus(s->pendingRead);
    if (status >= FileStatusSuccess) {
      if (status == FileStatusSuccess) {
        readAppCacheRecords(a, s->pendingRead->data, (i64)s->pendingRead->bytesRead, s->rowLoaded);
        s->loaded = 1;
        applied = 1;
        // A row the file lacked, or held in a size that did not fit, makes the file be written
        // again in full.
        for (i64 i = 0; i < AppCacheEntryCount; ++i) {
          if (!s->rowLoaded[i]) s->forceSave = 1;
        }
        // Without this the loaded bytes would differ from the empty copy and look like a change.
        rememberSavedBytes(a);
      } else if (status != FileStatusCantAccessAppFolder) {
        // A missing or unreadable file is written at once from the members.
        s->loaded = 1;
        s->forceSave = 1;
      }
      // When the app folder could not be reached, loaded is still 0 here, so clearing the pointer
      // makes the next call request the file again.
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
  // Kept in the state because the call may return below while an earlier save is still running.
  // The change is then saved on a later call.
  if (changed) s->dirty = 1;

  u32 lastStatus = saveResultStatus(&s->saveResult);
  if (s->saveResult.size != 0 && lastStatus < FileStatusSuccess) return applied;
  i64 now = osMonotonicMicroseconds();
  // A save that failed after being queued has already cleared dirty, so this timer is what brings
  // its contents back for another try. The retryPending test keeps the deadline from being pushed
  // back on each call.
  if (s->saveResult.size != 0 && lastStatus > FileStatusSuccess && !s->retryPending) {
    s->retryPending = 1;
    s->retryAfter = now + SaveRetryDelayMicroseconds;
  }
  bool retryDue = s->retryPending && now >= s->retryAfter;
  if (!s->dirty && !retryDue) return applied;

  // The first pass only measures, so the buffer can be allocated at its exact size. If the
  // allocation fails, dirty is still set and the next call tries again.
  ByteWriter counter = makeCountingWriter();
  writeAppCacheFile(a, &counter);
  u8* data = counter.position <= 0x7FFFFFFF ? (u8*)allocatePages((i32)counter.position) : nullptr;
  if (!data) return applied;
  ByteWriter w = makeByteWriter(data, counter.position);
  writeAppCacheFile(a, &w);
  String path = makeString(appCacheFileName);
  queueFileSave(&path, "application/octet-stream", data, (u32)w.position, (u32)w.position, 1, SaveModeOverwrite,
                &files->saveQueue, &s->saveResult);
  // The save was not accepted, so the buffer is still owned here and must be freed. In the other
  // cases it is left to the save queue and must not be touched again.
  if (saveResultStatus(&s->saveResult) == FileStatusTooManyOpenFiles) {
    freePages(data);
    s->retryPending = 1;
    s->retryAfter = now + SaveRetryDelayMicroseconds;
    return applied;
  }
  // The queued buffer was filled from the members in this same call, so the watch values and the
  // copy taken now describe exactly what is being saved.
  for (i64 i = 0; i < AppCacheEntryCount; ++i) s->watchValues[i] = hashAppCacheEntry(a, &appCacheEntries[i]);
  rememberSavedBytes(a);
  s->dirty = 0;
  s->forceSave = 0;
  s->retryPending = 0;
  return applied;
}
