#pragma once
// A MAVLink device the system talks to (an autopilot, a camera, a gimbal):
// where its messages go and under which identity the system writes to it.
// Device parameters are keyed by the record's address, so a device's record
// lives as long as the parameters stored for it.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

struct Socket;
struct LinkStatistics;

struct MavlinkDevice {
  u16 targetIds;  // system << 8 | component
  Socket* socket;
  AddressRecord address;
  u16 senderIds;  // the identity the system uses towards the device
  u8* sequence;
  LinkStatistics* statistics;
  String name;
};
