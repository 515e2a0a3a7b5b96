#pragma once
// The input of the camera and gimbal fuzz targets: MAVLink frames of
// message ids and senders picked from a target's tables, the camera slot
// a driver is set up with, and the check every kept capture text passes.
#include <stdlib.h>
#include <string.h>

#include "DroneLink/Drone.h"

// The next frame of {u8 id pick, u8 sender pick, [u8 flags,] u8 length,
// length bytes}, its length cut at the input's end; false once fewer than
// four bytes remain.
template <size_t IdCount, size_t SenderCount>
inline bool takeFuzzFrame(const u8* data, size_t size, size_t* at, const u32 (&ids)[IdCount],
                          const u16 (&senders)[SenderCount], MavlinkFrame* f, u8* flags = nullptr) {
  if (size - *at < 4) return false;
  *f = MavlinkFrame{};
  f->messageId = ids[data[*at] % IdCount];
  f->senderIds = senders[data[*at + 1] % SenderCount];
  *at += 2;
  if (flags) *flags = data[(*at)++];
  i32 length = data[(*at)++];
  if ((size_t)length > size - *at) length = (i32)(size - *at);
  memcpy(f->payload, data + *at, (size_t)length);
  f->payloadLength = (i16)length;
  f->headerLength = MavlinkV2HeaderLength;
  *at += (size_t)length;
  return true;
}

// A camera identified by its CAMERA_INFORMATION's names and definition version.
inline void fillFuzzCameraSlot(CameraSlot* slot, u16 senderIds, const char* vendor, const char* model, u16 version) {
  slot->senderIds = senderIds;
  memcpy(slot->vendor, vendor, strlen(vendor));
  memcpy(slot->model, model, strlen(model));
  slot->definitionVersion = version;
}

// Every kept capture text ends within its capacity.
inline void checkCaptureTexts(const RecentCaptures* captures) {
  for (const auto& text : captures->texts) {
    if (text[sizeof text - 1] != 0) abort();
  }
}
