/*
 * Keeps the parameters reported by MAVLink devices in one sorted table, carries wished values to
 * the devices until they are reported back, and fetches what is still missing. Value messages are
 * decoded by their encoding and pass through storeParameter, which keeps several parallel arrays
 * in step. A wish lives in its record, where sendWantedParameterRequests settles it, sends it or
 * gives it up. Name lists are announced through fullParameterListByName before
 * sendFullParameterListMessagesIfNecessary runs; that step sends at most one fetch request, by
 * index or by name, and then forgets the announced one, so lists must be announced again for the
 * next pass.
 */
#include "DroneLink/ParameterStore.h"

#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/ByteReader.h"
#include "Foundation/Profiler.h"

namespace {

const char* const ParameterStepRegion = "sendFullParameterListMessagesIfNecessary";
const char* const ByNameRegion = "fullParameterListByName";
const char* const AllIndicesRegion = "haveWeReceivedAllIndices";
const char* const AllNamesRegion = "haveWeReceivedAllNames";

// How long the device has to report the wanted value after the last set.
const i64 WantedValueLifetime = 3000000;
// A wish whose sets could not all go out (no link, a full ring) this long.
const i64 WishAgeLimit = 20000000;
// A wish held for a parameter's type: the reads have this long to bring it.
const i64 HeldWishLifetime = 10000000;
// Times are in microseconds, so this is just over half a second between two sets of one parameter.
const i64 SetSpacing = 500001;
const i64 ReadRequestLifetime = 5000000;
const i64 ReadSpacing = 1000001;
const i64 FreshEntryWindow = 1000001;
// The fetch slows to this period when no new entry has arrived within FreshEntryWindow.
const i64 QuietPeriod = 3000000;
const i64 ArmedPeriod = 100000;
const u16 IndexLimitSenderIds = 15002;  // system 58, component 154
// Without permission a device is asked by index for 0 to 77 at most; devices with the extended
// encoding are not held to this.
const i32 DefaultIndexLimit = 78;
// Larger than a 16-bit count can be, so it works as no limit.
const i32 PermittedIndexLimit = 80000;
// The division rounds down, so ParameterIndexLimit must stay a multiple of 64 for the bitmaps to
// have a bit for each index below it.
const i32 BitmapWords = ParameterIndexLimit / 64;
// Devices looked at by the fetch; a link has an autopilot, its parameter-block
// identity and a few cameras and gimbals.
const i32 FetchDeviceCapacity = 32;

// Read as little-endian, the eighth byte of a word weighs most, so the order is total but not
// alphabetical. Insertion and binary search must both go through compareEntries to agree on it.
u64 nameWord(const u8* name, i32 at) { return loadU64Le(name + at); }

// > 0 when a orders before b (greater target ids, then greater name). The
// name words compare unsigned, so names with bytes above 127 still order
// transitively.
i32 compareEntries(u16 targetA, const u8* nameA, u16 targetB, const u8* nameB) {
  if (targetA != targetB) return targetA > targetB ? 1 : -1;
  for (i32 at = 0; at < ParameterNameLength; at += 8) {
    u64 a = nameWord(nameA, at), b = nameWord(nameB, at);
    if (a != b) return a > b ? 1 : -1;
  }
  return 0;
}

// Stops at the first zero byte and clears the rest, so that bytes after a terminator cannot make
// two equal names differ in the full-length compares. A name that fills the field has no
// terminator.
void copyName(const u8* field, u8 out[ParameterNameLength]) {
  memset(out, 0, ParameterNameLength);
  for (i32 i = 0; i < ParameterNameLength && field[i]; ++i) out[i] = field[i];
}

// Conversions that never leave the integer range (NaN counts as 0).
i64 toI64(f64 v) {
  // NaN is the one value that differs from itself; casting it to an integer would be undefined.
  if (!(v == v)) return 0;
  // As a double this constant rounds up to 2^63, the first value too large for i64, so the test
  // also catches the case where the cast would overflow.
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return (i64)v;
}
// Values from 2^63 up are cast directly because toI64 would clamp them; negative ones wrap through
// toI64, so -1 becomes the largest u64.
u64 toU64(f64 v) {
  if (v >= 9223372036854775808.0) return v >= 18446744073709551615.0 ? UINT64_MAX : (u64)v;
  return (u64)toI64(v);
}

f64 bitsToF32(u32 bits) {
  f32 value;
  memcpy(&value, &bits, 4);
  return value;
}
f64 bitsToF64(u64 bits) {
  f64 value;
  memcpy(&value, &bits, 8);
  return value;
}

// A little-endian value of the parameter's type from the bytes at p.
f64 decodeTyped(const u8* p, u8 type) {
  // Eight bytes are read whatever the type, so p must have eight readable bytes even for a
  // one-byte value; the casts below pick the low ones.
  u64 raw = loadU64Le(p);
  switch (type) {
    case ParameterTypeUint8: return (f64)(u8)raw;
    case ParameterTypeInt8: return (f64)(i8)(u8)raw;
    case ParameterTypeUint16: return (f64)(u16)raw;
    case ParameterTypeInt16: return (f64)(i16)(u16)raw;
    case ParameterTypeUint32: return (f64)(u32)raw;
    case ParameterTypeInt32: return (f64)(i32)(u32)raw;
    // A double holds whole numbers exactly up to 2^53, so larger 64-bit values are rounded.
    case ParameterTypeUint64: return (f64)raw;
    case ParameterTypeInt64: return (f64)(i64)raw;
    case ParameterTypeReal64: return bitsToF64(raw);
    // Takes 32-bit floats and also types not listed above; for the latter convertToType refuses a
    // wish.
    default: return bitsToF32((u32)raw);
  }
}

// The report must be later than the wish. An equal value received before the wish does not confirm
// it, so a set still goes out in that case.
bool reportsWanted(const ParameterRecord* r) {
  return r->currentValue == r->wantedValue && r->receiveTime > r->wantedTime;
}

// The value as the parameter's type holds it; false for a type not known.
bool convertToType(f64 value, u8 type, f64* out) {
  switch (type) {
    // The narrow casts keep the low bits: 300 wished for an 8-bit unsigned parameter becomes 44,
    // and 44 is then the value the device has to report.
    case ParameterTypeUint8: *out = (f64)(u8)toI64(value); return true;
    case ParameterTypeInt8: *out = (f64)(i8)toI64(value); return true;
    case ParameterTypeUint16: *out = (f64)(u16)toI64(value); return true;
    case ParameterTypeInt16: *out = (f64)(i16)toI64(value); return true;
    case ParameterTypeUint32: *out = (f64)(u32)toI64(value); return true;
    case ParameterTypeInt32: *out = (f64)(i32)toI64(value); return true;
    case ParameterTypeUint64: *out = (f64)toU64(value); return true;
    case ParameterTypeInt64: *out = (f64)toI64(value); return true;
    // Rounding to f32 here lets the exact compare in reportsWanted succeed: 0.1 as a double would
    // not equal the 0.1 that comes back as a 32-bit float.
    case ParameterTypeReal32: *out = (f64)(f32)value; return true;
    case ParameterTypeReal64: *out = value; return true;
    default: return false;
  }
}

// A wish the device never took: dropped, so that nothing shows it as the
// parameter's coming value, raised for the owner to report, and the
// parameter read again to learn what the device does hold.
void giveUpWish(ParameterRecord* r) {
  r->wantedTime = 0;
  r->heldWishTime = 0;
  r->wishOpen = 0;
  r->wishFailed = ParameterWishFailed;
  // The not-yet-sent mark is needed rather than a time, because a timed request is ignored once a
  // value is known and no wish is pending.
  if (!r->absent) r->readRequestTime = ParameterReadNotYetSent;
}

// Closes a wish the device reported, and gives up one whose sets ran out
// unanswered, that could not get out, or that waited in vain for the type.
void settleWish(ParameterRecord* r, i64 now) {
  // A held wish has no converted value yet, so it is judged by its own time and before the open
  // wish. A device known not to have the parameter ends it without the wait.
  if (r->heldWishTime != 0 && (r->absent || now - r->heldWishTime >= HeldWishLifetime)) {
    giveUpWish(r);
    return;
  }
  if (!r->wishOpen) return;
  // Checked before the limits, so a report that came in late still closes the wish instead of
  // failing it.
  if (reportsWanted(r)) {
    r->wishOpen = 0;
    return;
  }
  // The last set gets its full three seconds to be answered. The age limit below covers wishes
  // whose sets found no way out and so never reached the try limit.
  bool setsSpent = r->setsSent >= ParameterSetTryLimit && now - r->lastSetSent >= WantedValueLifetime;
  if (setsSpent || now - r->wantedTime >= WishAgeLimit) giveUpWish(r);
}

void writeName(const u8 name[ParameterNameLength], ByteWriter* w) { writeBytes(name, ParameterNameLength, w); }

bool deviceCanSend(const MavlinkDevice* device) {
  return device && device->socket && device->sequence && device->statistics;
}

// PARAM_REQUEST_READ or PARAM_EXT_REQUEST_READ: both put the index first on
// the wire. False when the ring was full.
bool sendRead(const MavlinkDevice* device, i16 index, const u8 name[ParameterNameLength], bool extended, i64 now) {
  // The slot is taken first, so with a full ring nothing is built and the caller can leave its
  // times and counters unchanged for another try.
  ByteWriter* slot = allocSendSlot(device->address, device->socket);
  if (!slot) return false;
  // Two bytes of index, two of target ids and sixteen of name.
  u8 bytes[20];
  ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
  writeU16Le((u16)index, &payload);
  // Ids are packed with the system in the high byte and the component in the low one: 15002 is 58
  // * 256 + 154.
  writeByte((u8)(device->targetIds >> 8), &payload);
  writeByte((u8)device->targetIds, &payload);
  writeName(name, &payload);
  writeMavlinkMessage(0, extended ? ParamExtRequestReadId : ParamRequestReadId, &payload, slot, device->sequence,
                      device->senderIds, device->statistics, (u64)now);
  return true;
}

// One index space as the fetch sees it: the entries of all identities that share target ids, with
// the identity that requests go through and the spread of the counts they reported.
struct FetchDevice {
  const MavlinkDevice* device;  // the one with most entries among those of these target ids
  u16 targetIds;
  i32 entries;
  i32 bestEntries;
  u16 minCount, maxCount;
  u8 encoding;
  i32 candidate;  // the chosen missing index, -1 none
};

// Counts by device pointer, not by target ids, so two identities of one vehicle are told apart.
i32 deviceEntries(const ParameterStore* store, const MavlinkDevice* device) {
  i32 n = 0;
  for (i32 i = 0; i < store->entryCount; ++i) n += store->devices[i] == device;
  return n;
}

// The devices with parameters, by target ids, greatest first. A vehicle that
// also answers under a second identity of ours (a parameter-block device)
// has one index space: its entries are grouped by target ids, so the second
// identity never asks again for what the first one already holds.
i32 listFetchDevices(const ParameterStore* store, FetchDevice* out) {
  i32 n = 0;
  for (i32 i = 0; i < store->entryCount; ++i) {
    const MavlinkDevice* d = store->devices[i];
    const ParameterRecord* r = store->records[i];
    if (!d) continue;
    i32 k = 0;
    while (k < n && out[k].targetIds != d->targetIds) ++k;
    if (k == n) {
      // Entries of devices beyond the capacity are passed over in this round; those already listed
      // keep being counted.
      if (n == FetchDeviceCapacity) continue;
      // The count bounds start reversed, 65535 and 0, so that the first record sets both.
      out[n] = FetchDevice{d, d->targetIds, 0, 0, 65535, 0, r->encoding, -1};
      out[n].bestEntries = deviceEntries(store, d);
      ++n;
    } else if (out[k].device != d) {
      i32 e = deviceEntries(store, d);
      // A strict compare keeps the identity found first when two hold equally many entries.
      if (e > out[k].bestEntries) {
        out[k].device = d;
        out[k].bestEntries = e;
      }
    }
    FetchDevice* f = &out[k];
    f->entries += 1;
    if (r->count < f->minCount) f->minCount = r->count;
    if (r->count > f->maxCount) f->maxCount = r->count;
    // One extended entry is enough to have the whole device fetched with the extended messages.
    if (r->encoding == ParameterEncodingExtended) f->encoding = ParameterEncodingExtended;
  }
  return n;
}

// The missing index this device would be asked for, -1 when none.
i32 chooseMissingIndex(const ParameterStore* store, FetchDevice* f, i32 limit) {
  // Entries that disagree on the count, say 900 and 901, or outnumber it, do not describe one
  // index space, so no gap can be told from them and the device is not asked by index.
  if (f->minCount != f->maxCount || f->entries > (i32)f->maxCount) return -1;
  if (!deviceCanSend(f->device)) return -1;
  u64 present[BitmapWords] = {};
  for (i32 i = 0; i < store->entryCount; ++i) {
    if (!store->devices[i] || store->devices[i]->targetIds != f->targetIds) continue;
    u16 index = store->records[i]->index;
    if (index < ParameterIndexLimit) present[index / 64] |= 1ull << (index % 64);
  }
  bool extended = f->encoding == ParameterEncodingExtended;
  i32 count = f->maxCount;
  // storeParameter refuses an index that is not below its count, so a stored count is at least 1
  // and n is no zero divisor below.
  i32 n = extended ? count : (count < limit ? count : limit);
  i32 top = n < ParameterIndexLimit ? n : ParameterIndexLimit;
  i32 missing = 0;
  for (i32 i = 0; i < top; ++i) missing += !(present[i / 64] >> (i % 64) & 1);
  if (missing == 0) return -1;
  // Turns the choice with each rotation, so an index that gets no answer does not hold up the
  // others. With n = 10 and 2, 5 and 7 missing, rotation 0 gives 9 % 3 = 0 and asks for 7,
  // rotation 1 gives 8 % 3 = 2 and asks for 2, rotation 2 gives 7 % 3 = 1 and asks for 5.
  i32 k = (i32)(((u64)(n - 1) - store->rotationCounter % (u64)n) % (u64)missing);
  for (i32 i = top - 1; i >= 0; --i) {
    if (present[i / 64] >> (i % 64) & 1) continue;
    if (k-- == 0) return i;
  }
  return -1;
}

u32 entryTargetIds(const MavlinkDevice* device) { return device ? device->targetIds : (u32)NoDeviceTargetIds; }

// Whether what the store kept of this name table still holds: the same
// table and device, no entry added, no entry's device with other target ids.
bool keptNamesHold(const ParameterStore* store, const u8 (*names)[ParameterNameLength], i64 count, u16 targetIds) {
  const ParameterNamesFound* kept = &store->namesFound;
  // The table is compared by address, not content, which is why results are kept just for tables
  // passed as constant.
  if (kept->names != names || kept->count != count || kept->targetIds != targetIds ||
      kept->entryGeneration != store->entryGeneration) {
    return false;
  }
  // A device's target ids can change without a new entry, which the generation would not show, so
  // they are compared entry by entry.
  for (i32 i = 0; i < store->entryCount; ++i) {
    if (kept->entryTargetIds[i] != entryTargetIds(store->devices[i])) return false;
  }
  return true;
}

void keepNamesFound(ParameterStore* store, const u8 (*names)[ParameterNameLength], i64 count, u16 targetIds,
                    const u64* present, i64 found) {
  ParameterNamesFound* kept = &store->namesFound;
  kept->names = names;
  kept->count = count;
  kept->targetIds = targetIds;
  kept->entryGeneration = store->entryGeneration;
  kept->found = found;
  // Copies the full size of the kept bitmap, so present must point to at least that many words.
  memcpy(kept->present, present, sizeof kept->present);
  // Stored by position in the table; positions move only when an entry is inserted, and that
  // raises the generation.
  for (i32 i = 0; i < store->entryCount; ++i) kept->entryTargetIds[i] = entryTargetIds(store->devices[i]);
}

// The index of the k-th clear bit below count, counted from the top; -1 when
// there are not that many. Whole words and bytes are counted over.
i64 nthMissingFromTop(const u64* bits, i64 count, i64 k) {
  // Example with count 100: the walk starts at word 1, which has 36 bits below the count, and goes
  // on to word 0, which is used whole.
  for (i64 word = (count - 1) / 64; word >= 0; --word) {
    u64 missing = ~bits[word];
    i64 top = count - 64 * word;  // bits of this word below count
    // The test also keeps the shift below 64, where it would be undefined.
    if (top < 64) missing &= (1ull << top) - 1;
    i64 n = __builtin_popcountll(missing);
    if (k >= n) {
      k -= n;
      continue;
    }
    // Neither this loop nor the bit loop has an end condition: k is below the number of missing
    // bits in the word, and then in the byte, so the return is reached first.
    for (i32 shift = 56;; shift -= 8) {
      u32 byte = (u32)(missing >> shift) & 0xFF;
      i64 inByte = __builtin_popcount(byte);
      if (k >= inByte) {
        k -= inByte;
        continue;
      }
      for (i32 bit = 7;; --bit) {
        if (!(byte >> bit & 1)) continue;
        if (k-- == 0) return 64 * word + shift + bit;
      }
    }
  }
  return -1;
}

}  // namespace

// Updates the entry of this device and name, or inserts a new one in sorted order. The record
// returned may differ from the one passed in, and null means that nothing was stored: index not
// below count, no device, or no room left.
ParameterRecord* storeParameter(ParameterStore* store, ParameterRecord* record, i64 time, const MavlinkFrame* frame,
                                u16 index, u16 count, u8 type, const u8 name[ParameterNameLength], f64 value,
                                u8 encoding, const MavlinkDevice* device) {
  if (index >= count || !device) return nullptr;
  i32 at = -1;
  // Matches the device pointer, so two identities of one vehicle each get an entry for the same
  // name. The sorted search is not used because it compares target ids only.
  for (i32 i = 0; i < store->entryCount; ++i) {
    if (store->devices[i] == device && memcmp(store->names[i], name, ParameterNameLength) == 0) {
      at = i;
      break;
    }
  }
  if (at >= 0) {
    // An existing entry keeps its record, and one passed by the caller is left untouched.
    record = store->records[at];
    PendingLogEntry* copy = &store->rawCopies[at];
    // The newer frame overwrites the copy in the buffer reserved at insertion, so repeated values
    // use no more of the raw area.
    if (frame && copy->writer.buffer) {
      *copy = copyMavlinkFrame(frame, copy->writer.buffer, copy->writer.capacity, time);
    }
  } else {
    // The size is fixed by the first message of the entry; later frames have to make do with it.
    u32 size = frame && frame->messageId == ParamExtValueId ? ParameterExtRawCopySize : ParameterRawCopySize;
    if (store->entryCount >= ParameterStoreCapacity || store->rawBytesUsed + size >= ParameterRawAreaSize) {
      return nullptr;
    }
    // A caller may supply the storage for a record; otherwise one comes from the pool, which has
    // its own fill count because supplied records do not use it up.
    if (!record) {
      if (store->recordsTaken >= ParameterStoreCapacity) return nullptr;
      record = &store->recordPool[store->recordsTaken++];
    }
    at = store->entryCount;
    store->devices[at] = device;
    memcpy(store->names[at], name, ParameterNameLength);
    store->records[at] = record;
    // Remembers the order of arrival, which the sorting below would otherwise lose.
    store->arrivalNumbers[at] = (u16)store->entryCount;
    u8* buffer = store->rawArea + store->rawBytesUsed;
    // Without a frame the buffer is still reserved, so a later frame of this parameter has a place
    // to go.
    store->rawCopies[at] = frame ? copyMavlinkFrame(frame, buffer, size, time)
                                 : PendingLogEntry{time, makeByteWriter(buffer, size), FlightLogKeptMavlink};
    store->rawBytesUsed += size;
    store->entryCount += 1;
    store->entryGeneration += 1;
    // Stamped for new entries only. Repeated values of known parameters do not keep the fetch at
    // its fast pace.
    store->lastChangeTime = time;
    // Insertion from the end: the new entry moves forward while its neighbour orders after it.
    // Every parallel array must be swapped in the same step, or names, records and raw copies
    // would no longer belong together.
    while (at > 0 && compareEntries(store->devices[at - 1]->targetIds, store->names[at - 1], device->targetIds,
                                    store->names[at]) < 0) {
      i32 p = at - 1;
      const MavlinkDevice* d = store->devices[p];
      store->devices[p] = store->devices[at];
      store->devices[at] = d;
      u8 n[ParameterNameLength];
      memcpy(n, store->names[p], ParameterNameLength);
      memcpy(store->names[p], store->names[at], ParameterNameLength);
      memcpy(store->names[at], n, ParameterNameLength);
      ParameterRecord* r = store->records[p];
      store->records[p] = store->records[at];
      store->records[at] = r;
      u16 a = store->arrivalNumbers[p];
      store->arrivalNumbers[p] = store->arrivalNumbers[at];
      store->arrivalNumbers[at] = a;
      PendingLogEntry c = store->rawCopies[p];
      store->rawCopies[p] = store->rawCopies[at];
      store->rawCopies[at] = c;
      at = p;
    }
  }
  record->receiveTime = time;
  record->absent = 0;
  record->unansweredReads = 0;
  record->currentValue = value;
  record->index = index;
  record->count = count;
  // Zero when the value did not come from a frame, so such an entry cannot match
  // IndexLimitSenderIds.
  record->senderIds = frame ? frame->senderIds : 0;
  record->type = type;
  record->encoding = encoding;
  // The type a held wish waited for.
  if (record->heldWishTime != 0 && convertToType(record->heldWishValue, type, &record->wantedValue)) {
    // The wish keeps its original time, so its age counts from when it was made. The value just
    // received is usually later than that, so if it already equals the wish, settleWish closes it
    // without a set.
    record->wantedTime = record->heldWishTime;
    record->heldWishTime = 0;
    record->wishOpen = 1;
    record->setsSent = 0;
  }
  return record;
}

// For devices that send each value as the number itself in the float field, whatever the type.
ParameterRecord* handleParamValue(ParameterStore* store, ParameterRecord* record, i64 time, const MavlinkFrame* frame,
                                  const MavlinkDevice* device) {
  const MavlinkPayload& p = frame->payload;
  u8 name[ParameterNameLength];
  copyName(paramValueParamId(p), name);
  return storeParameter(store, record, time, frame, paramValueParamIndex(p), paramValueParamCount(p),
                        paramValueParamType(p), name, paramValueParamValue(p), ParameterEncodingCast, device);
}

// For devices that put the raw bytes of the typed value in the float field. An INT32 of 7 arrives
// as 07 00 00 00 and decodes to 7; read as a float it would be about 1e-44.
ParameterRecord* handlePx4ParamValue(ParameterStore* store, ParameterRecord* record, i64 time,
                                     const MavlinkFrame* frame, const MavlinkDevice* device) {
  const MavlinkPayload& p = frame->payload;
  u8 name[ParameterNameLength];
  copyName(paramValueParamId(p), name);
  u8 type = paramValueParamType(p);
  // Zeroed because decodeTyped loads eight bytes even when four are copied.
  u8 bytes[8] = {};
  // The 64-bit types run on into param_count and param_index.
  bool wide = type == ParameterTypeUint64 || type == ParameterTypeInt64 || type == ParameterTypeReal64;
  memcpy(bytes, frame->payload + ParamValueParamValueOffset, wide ? 8 : 4);
  return storeParameter(store, record, time, frame, paramValueParamIndex(p), paramValueParamCount(p), type, name,
                        decodeTyped(bytes, type), ParameterEncodingBytewise, device);
}

ParameterRecord* handleParamExtValue(ParameterStore* store, ParameterRecord* record, i64 time,
                                     const MavlinkFrame* frame, const MavlinkDevice* device) {
  const MavlinkPayload& p = frame->payload;
  u8 name[ParameterNameLength];
  copyName(paramExtValueParamId(p), name);
  u8 type = paramExtValueParamType(p);
  return storeParameter(store, record, time, frame, paramExtValueParamIndex(p), paramExtValueParamCount(p), type, name,
                        decodeTyped(paramExtValueParamValue(p), type), ParameterEncodingExtended, device);
}

// Binary search in an order that runs from greatest to least. The name must be zero-filled to its
// full length. When several identities share target ids and name, any one of their entries may be
// returned.
i32 findParameterEntry(const ParameterStore* store, u16 targetIds, const u8 name[ParameterNameLength]) {
  i32 low = 0, high = store->entryCount - 1;
  while (low <= high) {
    i32 mid = low + (high - low) / 2;
    const MavlinkDevice* d = store->devices[mid];
    i32 c = compareEntries(d ? d->targetIds : 0, store->names[mid], targetIds, name);
    if (c == 0) return mid;
    if (c > 0) low = mid + 1;  // mid orders before the key
    else high = mid - 1;
  }
  return -1;
}

ParameterRecord* findParameter(ParameterStore* store, const MavlinkDevice* device, const char* name) {
  u8 key[ParameterNameLength] = {};
  // The length is capped, so a name that fills all the bytes needs no terminator; the rest of the
  // key stays zero as in the stored names.
  size_t length = strnlen(name, ParameterNameLength);
  memcpy(key, name, length);
  i32 at = findParameterEntry(store, device->targetIds, key);
  if (at < 0) return nullptr;
  // Another identity of the same vehicle may hold the same name next to it.
  i32 first = at;
  // Equal keys lie side by side, and the search may land on any of them, so the walk goes back to
  // the first before looking for the exact device.
  while (first > 0 && store->devices[first - 1] && store->devices[first - 1]->targetIds == device->targetIds &&
         memcmp(store->names[first - 1], key, ParameterNameLength) == 0) {
    --first;
  }
  for (i32 i = first; i < store->entryCount && memcmp(store->names[i], key, ParameterNameLength) == 0; ++i) {
    if (store->devices[i] == device) return store->records[i];
  }
  return nullptr;
}

void setWantedParameterValue(ParameterRecord* record, f64 value, i64 now) {
  f64 wanted;
  if (!convertToType(value, record->type, &wanted)) {
    // An unknown type means the value cannot be converted yet, so a read is requested first;
    // storeParameter turns the held wish into an open one when the type arrives.
    record->readRequestTime = now;
    // Kept until the read brings the type; a device without the parameter
    // fails it at once.
    record->heldWishValue = value;
    record->heldWishTime = now;
    record->wishFailed = ParameterWishNotFailed;
    if (record->absent) giveUpWish(record);
    return;
  }
  record->wantedValue = wanted;
  record->wantedTime = now;
  record->heldWishTime = 0;
  record->wishOpen = 1;
  // The tries start afresh but lastSetSent stays, so a value changed many times within half a
  // second goes out once, with the latest wish.
  record->setsSent = 0;
  record->wishFailed = ParameterWishNotFailed;
}

void sendWantedParameterRequests(ParameterRecord* record, const u8 name[ParameterNameLength], i32 fallbackIndex,
                                 const MavlinkDevice* device, i64 now, u8 encoding) {
  if (!record) return;
  // Runs before the link check, so wishes also expire while the device cannot be reached.
  settleWish(record, now);
  if (!deviceCanSend(device)) return;
  bool extended = encoding == ParameterEncodingExtended;
  if (record->wishOpen && record->setsSent < ParameterSetTryLimit && now - record->lastSetSent >= SetSpacing) {
    u8 value[8];
    // With the cast encoding even integers travel as a float's number; otherwise the float form is
    // for REAL32 alone.
    if (encoding == ParameterEncodingCast || record->type == ParameterTypeReal32) {
      f32 f = (f32)record->wantedValue;
      memcpy(value, &f, 4);
      memset(value + 4, 0, 4);
    } else if (record->type == ParameterTypeReal64) {
      memcpy(value, &record->wantedValue, 8);
    } else {
      // Builds the integer's bytes, low one first: -2 for an INT32 gives FE FF FF FF in the first
      // four, which decodeTyped reads back as -2. Values from 2^63 up can only be unsigned and
      // need toU64.
      u64 bits = record->wantedValue >= 9223372036854775808.0 ? toU64(record->wantedValue)
                                                              : (u64)toI64(record->wantedValue);
      for (i32 i = 0; i < 8; ++i) value[i] = (u8)(bits >> (8 * i));
    }
    if (ByteWriter* slot = allocSendSlot(device->address, device->socket)) {
      // Time and count change only once a slot was obtained, so a full ring uses up no try.
      record->lastSetSent = now;
      record->setsSent += 1;
      // The extended set is the larger one: 2 bytes of target ids, 16 of name, 128 of value (8
      // used, 120 zero) and 1 of type make 147.
      u8 bytes[147];
      ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
      if (!extended) {
        writeBytes(value, 4, &payload);
        writeByte((u8)(device->targetIds >> 8), &payload);
        writeByte((u8)device->targetIds, &payload);
        writeName(name, &payload);
        writeByte(record->type, &payload);
      } else {
        writeByte((u8)(device->targetIds >> 8), &payload);
        writeByte((u8)device->targetIds, &payload);
        writeName(name, &payload);
        writeBytes(value, 8, &payload);
        for (i32 i = 0; i < 120; ++i) writeByte(0, &payload);
        writeByte(record->type, &payload);
      }
      writeMavlinkMessage(0, extended ? ParamExtSetId : ParamSetId, &payload, slot, device->sequence,
                          device->senderIds, device->statistics, (u64)now);
    }
  }

  i64 requested = record->readRequestTime;
  if (record->absent) return;  // the device does not have it
  // Zero means no request. The not-yet-sent mark waits without expiring, while a time stays valid
  // for five seconds.
  if (requested == 0 || !(requested == ParameterReadNotYetSent || now - ReadRequestLifetime < requested)) return;
  // Once a value is known, a timed request goes on only while a wish is unconfirmed; a re-read
  // after a failed wish is therefore sent once.
  if (record->receiveTime != 0 && requested != ParameterReadNotYetSent &&
      !(record->wantedTime != 0 && !reportsWanted(record))) {
    return;
  }
  if (now - record->lastReadSent < ReadSpacing) return;
  // The device's own index is used when it has been heard, otherwise the one the caller supplies.
  i16 index = (i16)(record->receiveTime != 0 ? record->index : fallbackIndex);
  if (!sendRead(device, index, name, extended, now)) return;
  record->lastReadSent = now;
  // The five seconds start with the first read that got out, not with the request. Without an
  // answer that allows reads at about 0, 1, 2, 3 and 4 seconds.
  if (requested == ParameterReadNotYetSent) record->readRequestTime = now;
}

void requestParameterRead(ParameterRecord* record, i64 now) {
  i64 requested = record->readRequestTime;
  if (record->receiveTime != 0 || record->absent || requested == ParameterReadNotYetSent) return;
  // Can be called every frame: a running window is left alone, and a new one opens after the old
  // has expired.
  if (requested == 0 || now - ReadRequestLifetime >= requested) record->readRequestTime = ParameterReadNotYetSent;
}

// Belongs after the send step, with the lastReadSent value from before it: a changed value shows
// that a read just went out, and the one before it is judged. With reads at 10 and 11 seconds, a
// device last heard at 10.4 left the first unanswered; one last heard at 9.8 does not count.
void noteUnansweredParameterRead(ParameterRecord* record, i64 lastReadBefore, i64 deviceHeardTime) {
  if (record->receiveTime != 0) {
    record->unansweredReads = 0;
    return;
  }
  // The read before this one had a second to be answered, and the device
  // spoke in it: a link that was down leaves no read unanswered.
  if (record->lastReadSent == lastReadBefore || lastReadBefore == 0 || deviceHeardTime <= lastReadBefore) return;
  if (record->unansweredReads < ParameterUnansweredReadLimit) record->unansweredReads += 1;
  if (record->unansweredReads < ParameterUnansweredReadLimit) return;
  // Stops further reads and fails held wishes; a value that arrives after all clears it again in
  // storeParameter.
  record->absent = 1;
  record->readRequestTime = 0;
}

void sendFullParameterListMessagesIfNecessary(ParameterStore* store, i64 now, FlightLogger* logger, i32 linkQuality,
                                              u32 modeClass, u32 fetchPermitted) {
  ProfilingScope region(ParameterStepRegion);
  i32 limit = fetchPermitted ? PermittedIndexLimit : DefaultIndexLimit;
  bool logging = true;
  for (i32 i = 0; i < store->entryCount; ++i) {
    const PendingLogEntry* copy = &store->rawCopies[i];
    // After the first refused push no further copies are offered in this pass.
    if (logging && copy->writer.position > 0) logging = droneLinkServices.pushPendingLogEntry(logger, copy) != 0;
    ParameterRecord* r = store->records[i];
    sendParameterSetIfNecessary(r, store->names[i], r->index, store->devices[i], now, r->encoding);
    // This count replaces the limit for the whole pass, other devices included; among several such
    // entries the last in table order decides.
    if (r->senderIds == IndexLimitSenderIds) limit = r->count;
  }

  i64 period = QuietPeriod;
  if (now - store->lastChangeTime < FreshEntryWindow) {
    // While new entries keep coming, a disarmed vehicle is asked faster the better the link:
    // quality 100 gives 20000, or 20 ms, and quality 0 a full second. In other mode classes the
    // period is a fixed 0.1 s.
    period = modeClass == FlightModeDisarmed ? 1000000 - 9800 * (i64)linkQuality : ArmedPeriod;
  }
  if (now - store->lastRequestTime > period) {
    FetchDevice devices[FetchDeviceCapacity];
    i32 deviceCount = listFetchDevices(store, devices);
    FetchDevice* candidates[FetchDeviceCapacity];
    i32 candidateCount = 0;
    for (i32 d = 0; d < deviceCount; ++d) {
      devices[d].candidate = chooseMissingIndex(store, &devices[d], limit);
      if (devices[d].candidate >= 0) candidates[candidateCount++] = &devices[d];
    }
    i32 chosen = -1;
    for (i32 c = 0; c < candidateCount && chosen < 0; ++c) {
      // Continues with the device after the one asked last; when the list has become shorter than
      // that position, the start is used.
      if (c >= store->nextDeviceOrdinal) chosen = c;
    }
    if (chosen < 0 && candidateCount > 0) chosen = 0;

    bool named = store->namedRequestDevice != nullptr;
    // When both kinds of request are waiting they take turns, so neither starves the other.
    bool byIndex = chosen >= 0 && (!named || !store->lastRequestWasByIndex);
    if (byIndex) {
      const FetchDevice* f = candidates[chosen];
      static const u8 noName[ParameterNameLength] = {};
      if (sendRead(f->device, (i16)f->candidate, noName, f->encoding == ParameterEncodingExtended, now)) {
        store->nextDeviceOrdinal = chosen + 1;
        if (store->nextDeviceOrdinal >= candidateCount) {
          store->nextDeviceOrdinal = 0;
          // Advances after a full round of the devices, not after each request, so the devices in
          // one round work from the same rotation.
          store->rotationCounter += 1;
        }
        store->lastRequestTime = now;
        store->lastRequestWasByIndex = 1;
      }
    } else if (named && deviceCanSend(store->namedRequestDevice)) {
      const u8* name = store->namedRequestName;
      // In MAVLink an index of -1 selects by name. An empty name asks for index 0 instead, whose
      // answer also brings the device's parameter count.
      i16 index = name[0] ? -1 : 0;
      if (sendRead(store->namedRequestDevice, index, name,
                   store->namedRequestEncoding == ParameterEncodingExtended, now)) {
        store->namedReadsSent += 1;
        store->lastRequestWasByIndex = 0;
        store->lastRequestTime = now;
      }
    }
  }

  // All lists announced in this pass have been served, so a new round begins and the next choice
  // moves on to other missing names.
  if (store->namedReadsSent >= store->namedReadsWanted) {
    store->namedRequestRounds += 1;
    store->namedReadsSent = 0;
  }
  // The wanted count is rebuilt by the next pass's announcements, while the sent count stays and
  // tells them how many lists to pass over.
  store->namedReadsWanted = 0;
  store->namedRequestDevice = nullptr;
}

void fullParameterListByName(ParameterStore* store, const u8 (*names)[ParameterNameLength], i64 count,
                             const MavlinkDevice* device, u32 encoding, ParameterNamesKind kind) {
  ProfilingScope region(ByNameRegion);
  if (!device || count <= 0) return;
  // Lists take turns by position. With lists A and B both incomplete, A's request is sent and the
  // sent count is 1; in the next pass A finds 1 against 0, adds one and leaves, and B finds 1
  // against 1 and gets its turn. Once a request is placed, later lists are just counted.
  if (store->namedReadsSent != store->namedReadsWanted || store->namedRequestDevice) {
    store->namedReadsWanted += 1;
    return;
  }
  u64 bits[BitmapWords] = {};
  {
    ProfilingScope indices(AllIndicesRegion);
    i32 n = 0;
    i32 maxCount = 0, minCount = 65535;
    for (i32 i = 0; i < store->entryCount; ++i) {
      if (!store->devices[i] || store->devices[i]->targetIds != device->targetIds) continue;
      const ParameterRecord* r = store->records[i];
      n += 1;
      if (r->count > maxCount) maxCount = r->count;
      if (r->count < minCount) minCount = r->count;
      i32 index = (i16)r->index;
      if (index < 0) index = 0;
      if (index < ParameterIndexLimit) bits[index / 64] |= 1ull << (index % 64);
    }
    i32 firstMissing = -1;
    for (i32 i = 0; i < ParameterIndexLimit && firstMissing < 0; ++i) {
      if (!(bits[i / 64] >> (i % 64) & 1)) firstMissing = i;
    }
    // With every recordable index present there is no first missing one (-1),
    // and the list is left to the names.
    if (n > 0 && firstMissing >= maxCount && minCount == maxCount && minCount >= n) {
      // No index is missing below the agreed count, so the list counts as served without searching
      // its names. Raising both counts together lets the next list be looked at in the same pass.
      store->namedReadsSent += 1;
      store->namedReadsWanted += 1;
      return;
    }
  }
  // The same bitmap now stands for positions in the name table instead of parameter indices.
  memset(bits, 0, sizeof bits);
  if (count > ParameterIndexLimit) count = ParameterIndexLimit;  // the bitmap's reach
  i64 found = 0;
  ParameterNamesFound* kept = &store->namesFound;
  bool keep = names && kind == ParameterNamesConstant;
  if (keep && keptNamesHold(store, names, count, device->targetIds)) {
    memcpy(bits, kept->present, sizeof bits);
    found = kept->found;
  } else {
    ProfilingScope namesRegion(AllNamesRegion);
    for (i64 i = 0; i < count; ++i) {
      bool present = false;
      if (names) {
        // The table's names must be zero-filled to their full length to match the stored ones.
        present = findParameterEntry(store, device->targetIds, names[i]) >= 0;
      } else {
        for (i32 e = 0; e < store->entryCount && !present; ++e) {
          // Without a name table a single entry of the device marks every position as present, so
          // the unnamed request is made only until the device has its first entry.
          present = store->devices[e] && store->devices[e]->targetIds == device->targetIds;
        }
      }
      if (present) {
        bits[i / 64] |= 1ull << (i % 64);
        found += 1;
      }
    }
    if (keep) keepNamesFound(store, names, count, device->targetIds, bits, found);
  }
  i64 missing = count - found;
  if (missing == 0) {
    store->namedReadsSent += 1;
    store->namedReadsWanted += 1;
    return;
  }
  // Rotates as the fetch by index does: with count 4 and names 0 and 3 missing, round 0 gives 3 %
  // 2 = 1 and picks 0, round 1 gives 2 % 2 = 0 and picks 3.
  i64 k = (i64)(((u64)(count - 1) - store->namedRequestRounds % (u64)count) % (u64)missing);
  i64 chosen = nthMissingFromTop(bits, count, k);
  store->namedRequestDevice = device;
  memset(store->namedRequestName, 0, ParameterNameLength);
  // Without a table the name stays empty, which the send step turns into a read of index 0.
  if (names && chosen >= 0) memcpy(store->namedRequestName, names[chosen], ParameterNameLength);
  store->namedRequestEncoding = encoding;
  store->namedReadsWanted += 1;
}
