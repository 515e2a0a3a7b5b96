#pragma once
// The calls of the parameter service that the PX4 autopilot makes: the
// device record parameters are keyed by, the PX4 report of one parameter,
// the per-parameter set and read step, the read of a whole list by name, and
// the message-rate requests. Kept apart from the parameter store so that the
// PX4 code states exactly what it uses of it; until the parameter service
// lands they keep a parameter's reported value and send nothing.
#include "Drone/ParameterStore.h"
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

struct MavlinkFrame;
struct Socket;
struct LinkStatistics;

// A MAVLink device the system talks to.
struct MavlinkDevice {
  u16 targetIds;  // system << 8 | component
  Socket* socket;
  AddressRecord address;
  u16 senderIds;  // the system's, towards this device
  u8* sequence;
  LinkStatistics* statistics;
  String name;
};

// One arrival history of a message whose rate a controller keeps.
struct MessageIntervalTrack {
  i64 arrivals[4];  // newest first; 0 = none
  i64 lastRequestTime;
};

struct MessageIntervalWanted {
  u32 messageId;
  f32 intervalSeconds;  // 0 or less: not wanted at all
};

inline bool parameterReceived(const ParameterRecord* record) { return record->receivedTime != 0; }
inline f64 parameterValue(const ParameterRecord* record) { return record->receivedValue; }
// Asks the parameter service to read the parameter from the device.
void markParameterNeeded(ParameterRecord* record, i64 now);

// PARAM_VALUE of PX4 (the value's bytes carried in param_value).
void handlePx4ParamValue(ParameterStore* store, ParameterRecord* record, i64 now, const MavlinkFrame* frame,
                         MavlinkDevice* device);
void sendParameterSetIfNecessary(ParameterRecord* record, const u8* name, i32 fallbackIndex, MavlinkDevice* device,
                                 i64 now, u32 encoding);
void fullParameterListByName(ParameterStore* store, const u8 (*names)[16], i32 nameCount, MavlinkDevice* device,
                             u32 flags);
// The PX4 parameter names fetched by name from vehicles that report vendor
// id 9900; null with a count of 0 while no table is built in.
const u8 (*px4ParameterNameTable(i32* count))[16];
void requestMessageIntervals(u16 targetIds, const MessageIntervalWanted* wanted, i32 rowCount,
                             MessageIntervalTrack* tracks, const AddressRecord* destination, Socket* socket,
                             u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now);
