// The camera column's choice of the stream to switch to and its storage line
// over slot and camera records filled from random bytes: a slot's address and
// its stored offset come from an unauthenticated link.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "OsLayer/OsLayer.h"
#include "Platform/RtspUrl.h"
#include "Screens/FlyScreen/FlyScreenCameraRules.h"

namespace {

struct Reader {
  const u8* data;
  size_t size;
  size_t at;
  u8 byte() { return at < size ? data[at++] : 0; }
  u16 word() { return (u16)(byte() | byte() << 8); }
  f32 real() {
    u32 bits = (u32)word() | (u32)word() << 16;
    f32 v;
    memcpy(&v, &bits, sizeof v);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  Reader r = {data, size, 0};
  static CameraSlotTable table;
  memset(&table, 0, sizeof table);
  for (u32 i = 0; i < CameraSlotCount; ++i) {
    CameraSlot* slot = &table.slots[i];
    slot->senderIds = r.word();
    // The slot handler keeps the offset within the stored message; the
    // length may still run past it.
    slot->streamUriOffset = r.word() % (StoredMessageCapacity + 1);
    slot->streamUriLength = r.byte();
    u32 stored = r.byte();
    slot->streamInformation.copy.writer.position = stored;
    for (u32 k = 0; k < stored && k < StoredMessageCapacity; ++k) slot->streamInformation.bytes[k] = r.byte();
  }
  u16 cameraIds = r.word();
  u32 modelCode = r.byte() % 8;
  u8 current[256];
  u32 currentLength = r.byte();
  for (u32 k = 0; k < currentLength; ++k) current[k] = r.byte();
  CameraSwitchTarget t = chooseCameraSwitchTarget(&table, cameraIds, modelCode, current, currentLength);
  if (t.found) {
    if (t.length == 0 || t.length > 255 || !isAcceptableRtspUrl(t.address, t.length)) abort();
    if (t.length == currentLength && memcmp(t.address, current, t.length) == 0) abort();
  } else if (t.length != 0 || t.targetOnCamera) {
    abort();
  }

  CameraStorage storage = {r.byte() & 1u, r.real(), r.byte() & 1u, r.real()};
  ParameterRecord destination = {};
  destination.currentValue = (f64)r.real();
  destination.receiveTime = r.byte();
  String line = cameraStorageLine(&storage, (r.byte() & 1) ? &destination : nullptr);
  if (line.length == 0 || line.length > StringCapacity) abort();
  String zoom = zoomLevelText(r.real());
  if (zoom.length > StringCapacity) abort();
  return 0;
}
