/*
 * Keeps what is known of the heard MAVLink cameras in a small table keyed by sender ids, and sends
 * the requests that fill it. A frame finds or claims a slot, which then takes the decoded fields
 * and a copy of the raw frame; the per-frame request pass hands those copies to the flight log and
 * asks again until information has arrived. A second handler turns one chosen camera's messages
 * into its status record and the ring of recent captures. The senders take a place in the send
 * ring before they change any state, so a full ring leaves the request pending for a later call.
 */
#include "Cameras/CameraSlots.h"

#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Network/Socket.h"

namespace {

// Times are in microseconds, so this is 4.5 s. When a heartbeat follows a longer silence, the slot
// loses its informationReceived mark and the requests start again.
const i64 HeartbeatSilence = 4500000;
const i64 InformationRequestSpacing = 1000000;
const u16 HerelinkVideoIds = 42 << 8 | 100;
const u32 FirstStatusRecordingLimitMs = 86400000;
static_assert((i32)CameraStreamUriOffset == VideoStreamInformationUriOffset);

// The pointer is formed for any frame, but its bytes are read only after the message id has
// matched.
bool isMarkedData64(const MavlinkFrame* f) {
  const u8* data = data64Data(f->payload);
  return f->messageId == Data64Id && data64Type(f->payload) == 0 && data[0] == 172 && data[1] == 160;
}

void storeMessage(StoredMessage* stored, const MavlinkFrame* f, i64 now) {
  stored->copy = copyMavlinkFrame(f, stored->bytes, sizeof stored->bytes, now);
}

// Copies up to capacity bytes, stopping at a zero; no terminator written.
void copyFixedField(u8* field, const u8* source, i32 capacity) {
  // The bound is tested before the byte, so a name that fills its field without a zero is not read
  // past the end. Callers clear the field first, which supplies the padding.
  for (i32 i = 0; i < capacity && source[i] != 0; ++i) field[i] = source[i];
}

i64 textLength(const u8* text, i64 capacity) {
  i64 n = 0;
  while (n < capacity && text[n] != 0) ++n;
  return n;
}

// Looks for the sender's own slot, then for a free one (senderIds 0), then gives up the slot with
// the oldest heartbeat. A slot that never stored a heartbeat has time 0 and so goes first.
CameraSlot* chooseSlot(CameraSlotTable* table, u16 senderIds) {
  for (CameraSlot& slot : table->slots) {
    if (slot.senderIds == senderIds) return &slot;
  }
  CameraSlot* chosen = nullptr;
  for (CameraSlot& slot : table->slots) {
    if (slot.senderIds == 0) chosen = &slot;  // the last free one
  }
  if (!chosen) {
    for (CameraSlot& slot : table->slots) {
      if (!chosen || slot.heartbeat.copy.time < chosen->heartbeat.copy.time) chosen = &slot;
    }
  }
  // Clearing the whole slot keeps the previous camera's names, stored frames and request time from
  // being read as the new one's.
  memset(chosen, 0, sizeof *chosen);
  chosen->senderIds = senderIds;
  return chosen;
}

void takeCameraInformation(CameraSlot* slot, const MavlinkFrame* f, i64 now) {
  slot->timeBootMs = cameraInformationTimeBootMs(f->payload);
  slot->firmwareVersion = cameraInformationFirmwareVersion(f->payload);
  slot->focalLength = cameraInformationFocalLength(f->payload);
  slot->sensorSizeH = cameraInformationSensorSizeH(f->payload);
  slot->sensorSizeV = cameraInformationSensorSizeV(f->payload);
  slot->flags = cameraInformationFlags(f->payload);
  slot->resolutionH = cameraInformationResolutionH(f->payload);
  slot->resolutionV = cameraInformationResolutionV(f->payload);
  slot->definitionVersion = cameraInformationCamDefinitionVersion(f->payload);
  slot->lensId = cameraInformationLensId(f->payload);
  memset(slot->vendor, 0, sizeof slot->vendor);
  memset(slot->model, 0, sizeof slot->model);
  copyFixedField(slot->vendor, cameraInformationVendorName(f->payload), CameraInformationVendorNameLength);
  copyFixedField(slot->model, cameraInformationModelName(f->payload), CameraInformationModelNameLength);
  const u8* uri = cameraInformationCamDefinitionUri(f->payload);
  slot->definitionUri = stringFromBytes(uri, textLength(uri, CameraDefinitionUriCapacity));
  storeMessage(&slot->information, f, now);
  slot->informationReceived = 1;
}

// Fills a slot that already exists and never claims one; an unknown sender returns 0 so that later
// handlers see the frame.
u32 takeStreamInformation(CameraSlotTable* table, const MavlinkFrame* f, i64 now) {
  CameraSlot* slot = nullptr;
  for (CameraSlot& s : table->slots) {
    if (s.senderIds != 0 && s.senderIds == f->senderIds) slot = &s;
  }
  if (!slot) return 0;
  storeMessage(&slot->streamInformation, f, now);
  slot->streamId = videoStreamInformationStreamId(f->payload);
  i64 available = f->payloadLength - CameraStreamUriOffset;
  if (available < 0) available = 0;
  if (available > CameraStreamUriCapacity) available = CameraStreamUriCapacity;
  // Counted from the start of the frame, header included, because it addresses the stored copy and
  // not the payload.
  slot->streamUriOffset = (u16)(f->headerLength + CameraStreamUriOffset);
  // The stored copy may end before the payload does. If it holds 10 bytes past the offset, at most
  // 10 count as text; if it ends before the offset, none do.
  i64 held = slot->streamInformation.copy.writer.position - slot->streamUriOffset;
  if (held < available) available = held < 0 ? 0 : held;
  // The length is kept in one byte, so CameraStreamUriCapacity must not exceed 255.
  slot->streamUriLength = (u8)textLength(f->payload + CameraStreamUriOffset, available);
  return 1;
}

void sendSlotCommand(const CameraSendRoute* route, u16 command, f32 p1, f32 p2, f32 p3, f32 p4, f32 p5, f32 p6, f32 p7,
                 u16 target, ByteWriter* slot, u8* sequence, u16 ownIds, i64 now) {
  sendCommandLong(command, p1, p2, p3, p4, p5, p6, p7, target, slot, sequence, ownIds, route->statistics, (u64)now);
}

}  // namespace

void addRecentCapture(RecentCaptures* ring, const u8* text, i64 length, i64 now) {
  u8 index = (u8)(ring->index % RecentCaptureCount);
  // The last byte is left for the terminator, which the clearing below writes.
  if (length > (i64)sizeof ring->texts[index] - 1) length = sizeof ring->texts[index] - 1;
  memset(ring->texts[index], 0, sizeof ring->texts[index]);
  memcpy(ring->texts[index], text, (size_t)length);
  ring->times[index] = now;
  // Points at the entry to write next, which is the oldest one once the ring has filled.
  ring->index = (u8)((index + 1) % RecentCaptureCount);
  ring->count++;
}

u32 handleCameraInformationMessage(const MavlinkFrame* f, CameraSlotTable* table, i64 now) {
  bool heartbeat = f->messageId == HeartbeatId && heartbeatType(f->payload) == MavTypeCamera;
  bool information = f->messageId == CameraInformationId;
  bool marked = isMarkedData64(f);
  if (f->messageId == VideoStreamInformationId) return takeStreamInformation(table, f, now);
  if (!heartbeat && !information && !marked) return 0;
  CameraSlot* slot = chooseSlot(table, f->senderIds);
  if (heartbeat) {
    // The gap has to be measured before storeMessage replaces the old heartbeat time.
    if (now - slot->heartbeat.copy.time > HeartbeatSilence) slot->informationReceived = 0;
    storeMessage(&slot->heartbeat, f, now);
    return 1;
  }
  if (information) {
    takeCameraInformation(slot, f, now);
    return 1;
  }
  // A marked DATA64 counts as this camera's information and ends the requests, though the decoded
  // fields stay as they were.
  slot->dataMessageSeen = 1;
  storeMessage(&slot->information, f, now);
  slot->informationReceived = 1;
  return 0;  // the device-kind-6 handler reads its content
}

u32 handleMavlinkCameraMessage(const MavlinkFrame* f, MavlinkCameraStatus* status, RecentCaptures* captures,
                               ParameterStore* store, i64 now) {
  if (f->senderIds != status->senderIds) return 0;
  const MavlinkPayload& p = f->payload;
  switch (f->messageId) {
    case ParamExtValueId: {
      u8 name[ParameterNameLength] = {};
      copyFixedField(name, paramExtValueParamId(p), ParameterNameLength);
      u8 known[ParameterNameLength] = {'L', 'A', 'Y', 'O', 'U', 'T', '_', 'M', 'A', 'I', 'N'};
      // Both names are padded with zeros to the full length, so a longer name that merely begins
      // with LAYOUT_MAIN does not match.
      ParameterRecord* record = memcmp(name, known, sizeof name) == 0 ? &status->layoutMain : nullptr;
      status->device.targetIds = status->senderIds;
      handleParamExtValue(store, record, now, f, &status->device);
      return 1;
    }
    case CameraSettingsId: {
      status->mode = cameraSettingsModeId(p);
      status->zoomLevel = cameraSettingsZoomlevel(p);
      if (cameraSettingsModeId(p) != 0) status->videoZoomLevel = status->zoomLevel;
      return 1;
    }
    case StorageInformationId: {
      u8 type = storageInformationType(p);
      f32 total = storageInformationTotalCapacity(p);
      f32 available = storageInformationAvailableCapacity(p);
      // MAVLink storage type 3 is a microSD card and 7 a hard disk. Capacities come in MiB, so 2
      // becomes 2097152 bytes; a total of 0 reads as no card.
      if (type == 3) {
        status->microSdPresent = total == 0.0f ? 0 : 1;
        status->microSdFreeBytes = available * 1024 * 1024;
      } else if (type == 7) {
        status->hardDiskFreeBytes = available * 1024 * 1024;
      }
      return 1;
    }
    case CameraCaptureStatusId: {
      u32 recording = cameraCaptureStatusVideoStatus(p) != 0;
      u32 recordingTime = cameraCaptureStatusRecordingTimeMs(p);
      // Both corrections compare with the previous status, so the fields are updated after them. A
      // first status claiming more than a day, or the first start of a recording, counts from 0.
      if (status->captureStatusTime == 0 && recordingTime > FirstStatusRecordingLimitMs) recordingTime = 0;
      if (!status->recording && recording && !status->hasRecorded) recordingTime = 0;
      u8 imageStatus = cameraCaptureStatusImageStatus(p);
      status->intervalCaptureActive = imageStatus == 2 || imageStatus == 3;
      status->recordingTimeMs = recordingTime;
      status->hasRecorded |= recording;
      status->captureStatusTime = now;
      status->recording = recording;
      return 1;
    }
    case CameraImageCapturedId: {
      i64 length = textLength(cameraImageCapturedFileUrl(p), CameraImageCapturedFileUrlLength);
      addRecentCapture(captures, cameraImageCapturedFileUrl(p), length, now);
      return 1;
    }
    default: return 0;
  }
}

void requestCameraInformation(CameraSlotTable* table, FlightLogger* logger, const CameraSendRoute* route, i64 now) {
  for (CameraSlot& slot : table->slots) {
    if (slot.senderIds == 0) continue;
    if (logger) {
      const StoredMessage* stored[3] = {&slot.heartbeat, &slot.information, &slot.streamInformation};
      for (const StoredMessage* m : stored) {
        // A refused push ends the logging for this slot, but its request below and the other slots
        // still run.
        if (m->copy.writer.position > 0 && !droneLinkServices.pushPendingLogEntry(logger, &m->copy)) break;
      }
    }
    if (slot.informationReceived || now - slot.requestTime <= InformationRequestSpacing) continue;
    ByteWriter* out = allocSendSlot(route->address, route->socket);
    if (!out) return;  // a full ring: the next frame asks
    slot.requestTime = now;
    if (slot.useAlternateIdentity) {
      sendSlotCommand(route, CommandRequestCameraInformation, 1, 0, 0, 0, 0, 0, 0, slot.senderIds, out,
                  &table->alternateSequence, OnboardComputerIds, now);
    } else {
      sendSlotCommand(route, CommandRequestCameraInformation, 1, 0, 0, 0, 0, 0, 0, slot.senderIds, out, route->sequence,
                  route->ownIds, now);
    }
    // Requests alternate between the link's own ids and the onboard computer's, the latter with a
    // separate sequence counter. When the two ids are equal the flag stays 0.
    slot.useAlternateIdentity = !slot.useAlternateIdentity && route->ownIds != OnboardComputerIds;
  }
}

void sendVideoStreamingCommands(HerelinkStreamRequests* requests, const CameraSendRoute* route, i64 now) {
  struct Request {
    u32* flag;
    u16 command;
    f32 stream;
  };
  const Request order[] = {{&requests->startStream0, CommandVideoStartStreaming, 0},
                           {&requests->stopStream0, CommandVideoStopStreaming, 0},
                           {&requests->startStream1, CommandVideoStartStreaming, 1},
                           {&requests->stopStream1, CommandVideoStopStreaming, 1}};
  // The stop follows the start of the same stream, so with both flags set the stop is sent last.
  for (const Request& r : order) {
    if (!*r.flag) continue;
    ByteWriter* out = allocSendSlot(route->address, route->socket);
    if (!out) return;  // stays set for the next frame
    sendSlotCommand(route, r.command, r.stream, 0, 0, 0, 0, 0, 0, HerelinkVideoIds, out, route->sequence, route->ownIds,
                now);
    *r.flag = 0;
  }
}
