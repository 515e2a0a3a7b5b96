#pragma once
// The hyperspectral camera: start and stop as XML command texts in UDP
// datagrams to its fixed address, and the handheld controller's state as
// MANUAL_CONTROL on the drone link.
#include "DroneLink/CameraRecords.h"

struct Socket;
struct LinkStatistics;

enum : u32 {
  HyperspectralCommandPort = 4460,
  HyperspectralControllerKind = 3,  // the controller that drives MANUAL_CONTROL
};
extern const u8 HyperspectralCommandAddress[4];

// The handheld controller's current input.
struct ControllerInputSample {
  i64 time;
  u32 kind;
  f32 axes[2];
};

// buttons: the controller's 64-bit button state; wallTime in milliseconds
// since 1601 (the mission stamp of a start).
void controlMicroSharkCamera(MicroSharkState* state, Socket* socket, u64 buttons, const ControllerInputSample* input,
                             const AddressRecord* droneAddress, u8* sequence, u16 ownIds, LinkStatistics* statistics,
                             i64 now, i64 wallTime);
// The MANUAL_CONTROL buttons word of the controller's button state.
u16 hyperspectralButtonWord(u64 buttons);
