#pragma once
// Device parameters: every parameter any device on the drone link reported,
// one entry per (device, 16-byte name), with the value the system wants the
// device to have and a wire copy of the report for the flight log. The
// per-frame step sends the wanted values and fetches what is still missing.
#include "DroneLink/MavlinkDevice.h"
#include "DroneLink/MavlinkWriter.h"

struct FlightLogger;
struct MavlinkFrame;

enum {
  ParameterStoreCapacity = 4096,
  ParameterRawAreaSize = 287456,
  ParameterNameLength = 16,
  // Indexes at or above this are never fetched one by one.
  ParameterIndexLimit = 2944,
  ParameterRawCopySize = 37,          // PARAM_VALUE and DEBUG in wire form
  ParameterExtRawCopySize = 161,      // PARAM_EXT_VALUE in wire form
};

enum ParameterEncoding : u8 {
  ParameterEncodingBytewise = 0,  // PARAM_VALUE carrying the value's own bytes (PX4)
  ParameterEncodingCast = 1,      // PARAM_VALUE carrying the value as a float
  ParameterEncodingExtended = 2,  // PARAM_EXT_VALUE
};

// MAV_PARAM_TYPE.
enum ParameterType : u8 {
  ParameterTypeNone = 0,  // never reported
  ParameterTypeUint8 = 1,
  ParameterTypeInt8 = 2,
  ParameterTypeUint16 = 3,
  ParameterTypeInt16 = 4,
  ParameterTypeUint32 = 5,
  ParameterTypeInt32 = 6,
  ParameterTypeUint64 = 7,
  ParameterTypeInt64 = 8,
  ParameterTypeReal32 = 9,
  ParameterTypeReal64 = 10,
};

// A read request raised but not sent yet: it always qualifies, and becomes
// the time of the first send.
const i64 ParameterReadNotYetSent = INT64_MAX;

struct ParameterRecord {
  i64 receiveTime;  // 0 = never reported
  f64 currentValue;
  f64 wantedValue;
  i64 readRequestTime;  // 0 = none; ParameterReadNotYetSent
  i64 wantedTime;       // 0 = nothing wanted
  i64 lastReadSent;
  i64 lastSetSent;
  u16 index, count;
  u16 senderIds;  // of the report
  u8 type;        // ParameterType
  u8 encoding;    // ParameterEncoding
  // Reads the device left unanswered while it was heard; past a few the
  // device is taken not to have the parameter, and it is read no more
  // until the flag is cleared (a new connection).
  u8 unansweredReads;
  u8 absent;
  // A wish still pursued: from the wanted value set until the device reports
  // it, or until it is given up (wantedTime back to 0, wishFailed raised).
  u8 wishOpen;
  u8 setsSent;
  u8 wishFailed;  // ParameterWishFailure, until the next wish
  // A value wanted before the parameter's type was known: kept unconverted
  // while the parameter is read, and made the wanted value once the type
  // arrives. 0 = none held.
  i64 heldWishTime;
  f64 heldWishValue;
};
enum { ParameterUnansweredReadLimit = 5, ParameterSetTryLimit = 6 };
enum ParameterWishFailure : u8 {
  ParameterWishNotFailed = 0,
  ParameterWishFailed = 1,      // the owner is yet to tell the pilot
  ParameterWishFailureTold = 2,
};

// What fullParameterListByName last found of a constant name table: which
// names the store holds for one device. It stays true while no entry is
// added and every entry's device keeps its target ids, so a frame skips the
// table's searches (a replay runs a frame per logged datagram).
struct ParameterNamesFound {
  const u8 (*names)[ParameterNameLength];  // null: nothing kept
  i64 count;
  u32 entryGeneration;  // the store's when this was found
  u16 targetIds;
  i64 found;
  u64 present[ParameterIndexLimit / 64];
  u32 entryTargetIds[ParameterStoreCapacity];  // each entry's device's then
};
enum : u32 { NoDeviceTargetIds = 0x10000 };  // an entry without a device, in entryTargetIds

struct ParameterStore {
  i64 lastChangeTime;   // the last new entry
  i64 lastRequestTime;  // the last fetching request
  u64 rotationCounter;
  i32 nextDeviceOrdinal;
  // Reads by name: requesters post one each frame; the per-frame step sends
  // it and counts it (see fullParameterListByName).
  u64 namedRequestRounds;
  i32 namedReadsSent;
  i32 namedReadsWanted;
  u8 namedRequestName[ParameterNameLength];
  u32 namedRequestEncoding;
  const MavlinkDevice* namedRequestDevice;  // none: no read by name this frame
  u32 lastRequestWasByIndex;
  i32 entryCount;
  i32 recordsTaken;
  u32 rawBytesUsed;
  u32 entryGeneration;  // grows with every new entry
  ParameterNamesFound namesFound;
  const MavlinkDevice* devices[ParameterStoreCapacity];
  u8 names[ParameterStoreCapacity][ParameterNameLength];  // zero-padded, not always terminated
  ParameterRecord* records[ParameterStoreCapacity];
  u16 arrivalNumbers[ParameterStoreCapacity];
  PendingLogEntry rawCopies[ParameterStoreCapacity];
  ParameterRecord recordPool[ParameterStoreCapacity];
  u8 rawArea[ParameterRawAreaSize];
};

// Inserts or updates one entry, keeping the store sorted: by the device's
// target ids, greater first, then by name, greater first. A report whose
// index is not below its count is ignored; a full store or raw area takes no
// new entry (held ones still update). record may be null: the entry then
// takes one of the store's own. Answers the entry's record, null when
// nothing was stored.
ParameterRecord* storeParameter(ParameterStore* store, ParameterRecord* record, i64 time, const MavlinkFrame* frame,
                                u16 index, u16 count, u8 type, const u8 name[ParameterNameLength], f64 value,
                                u8 encoding, const MavlinkDevice* device);
// PARAM_VALUE with the value cast to a float.
ParameterRecord* handleParamValue(ParameterStore* store, ParameterRecord* record, i64 time, const MavlinkFrame* frame,
                                  const MavlinkDevice* device);
// PARAM_VALUE of PX4, the value's bytes carried in param_value.
ParameterRecord* handlePx4ParamValue(ParameterStore* store, ParameterRecord* record, i64 time,
                                     const MavlinkFrame* frame, const MavlinkDevice* device);
// PARAM_EXT_VALUE.
ParameterRecord* handleParamExtValue(ParameterStore* store, ParameterRecord* record, i64 time,
                                     const MavlinkFrame* frame, const MavlinkDevice* device);

// Entries of the store whose device has these target ids and this name: the
// position of one, -1 when none. Binary search over the store's order.
i32 findParameterEntry(const ParameterStore* store, u16 targetIds, const u8 name[ParameterNameLength]);
// The record stored for this device and name, null when none.
ParameterRecord* findParameter(ParameterStore* store, const MavlinkDevice* device, const char* name);

// Device parameters change only through a wanted value, converted to the
// parameter's type; the parameter step sends and repeats the request. A
// parameter never reported gets a read request instead, so it is read first,
// and the value is held until its report brings the type (or given up as a
// failed set after a while, or at once when the device lacks it).
void setWantedParameterValue(ParameterRecord* record, f64 value, i64 now);
// Called each frame by a controller that needs a parameter's value: while the
// device has not reported it, a read is requested (again, once a request ran
// out unanswered), unless the device was found not to have it.
void requestParameterRead(ParameterRecord* record, i64 now);
// Once a frame after the parameter step, for a parameter the device should
// have: a read sent since lastReadBefore, while the one before it went out
// before the device's last message, counts as unanswered; past the limit the
// parameter is taken as absent and its read request dropped.
void noteUnansweredParameterRead(ParameterRecord* record, i64 lastReadBefore, i64 deviceHeardTime);

// PARAM_SET (or PARAM_EXT_SET) every 0.5 s while the device does not report
// the wanted value, ParameterSetTryLimit sets however slowly the frames
// come; a wish still unreported 3 s after its last set, or 20 s after it was
// made, is given up, as is a wish held 10 s for a type that never came or
// held for a parameter taken as absent. PARAM_REQUEST_READ (or the extended
// one) once a second for 5 s while a read is requested, and never for a
// parameter taken as absent. fallbackIndex is used for a parameter never
// reported.
void sendWantedParameterRequests(ParameterRecord* record, const u8 name[ParameterNameLength], i32 fallbackIndex,
                                 const MavlinkDevice* device, i64 now, u8 encoding);
// The same, settled here for the many records that want neither a value nor
// a read: every frame passes each stored and tracked parameter.
inline void sendParameterSetIfNecessary(ParameterRecord* record, const u8 name[ParameterNameLength],
                                        i32 fallbackIndex, const MavlinkDevice* device, i64 now, u8 encoding) {
  if (record && (record->wantedTime != 0 || record->readRequestTime != 0 || record->heldWishTime != 0)) {
    sendWantedParameterRequests(record, name, fallbackIndex, device, now, encoding);
  }
}

// Once per frame: every wire copy to the flight log, every wanted value
// pursued, and one request for a missing parameter at a pace set by the link
// quality (per cent). fetchPermitted lifts the cap of 78 indexes.
void sendFullParameterListMessagesIfNecessary(ParameterStore* store, i64 now, FlightLogger* logger, i32 linkQuality,
                                              u32 modeClass, u32 fetchPermitted);

// Called every frame by each requester for its device: when the device's
// list is neither complete by index nor holds every name of the table,
// posts one missing name (rotating through them) as this frame's read by
// name. Requesters take turns so one is served per frame. names may be null
// (then count 1: any stored parameter of the device will do). encoding 2
// asks for the extended read. names given as ParameterNamesConstant are a
// table of the program that never changes: what the store holds of it is
// kept between frames.
enum ParameterNamesKind : u32 { ParameterNamesMayChange = 0, ParameterNamesConstant = 1 };
void fullParameterListByName(ParameterStore* store, const u8 (*names)[ParameterNameLength], i64 count,
                             const MavlinkDevice* device, u32 encoding,
                             ParameterNamesKind kind = ParameterNamesMayChange);
