/*
 * Collects text messages in a ring and names failed sensor bits. A chunk either extends the newest
 * text of its sender or opens a new entry at head, while whole texts of the system's own always
 * open one. Both ways of opening an entry zero the space behind the text and push tail forward
 * when head catches up with it.
 */
#include "DroneLink/StatusText.h"

#include <cstring>

#include "Foundation/Formatter.h"

static i32 chunkLength(const u8* text) {
  // A full 50-byte chunk carries no terminator, so the length limit has to end the scan.
  i32 n = 0;
  while (n < StatusTextChunkLength && text[n] != 0) ++n;
  return n;
}

void appendStatusTextChunk(u16 senderIds, u16 id, u8 chunkSequence, u8 severity, const u8* text,
                           StatusTextRing* ring, u64 now) {
  StatusTextEntry* newest = nullptr;
  // Walks back from the newest entry; the u8 index wraps from 0 to 255. Stopping at the sender's
  // first match lets chunks of different senders interleave and still join.
  for (u8 i = ring->head; i != ring->tail;) {
    --i;
    if (ring->entries[i].senderIds == senderIds) {
      newest = &ring->entries[i];
      break;
    }
  }
  i32 length = chunkLength(text);
  // A lost or repeated chunk breaks the sequence and starts a new text. The sum is an int, so 255
  // is not followed by 0.
  if (newest && id != 0 && newest->id == id && (i32)chunkSequence == newest->chunkSequence + 1) {
    i32 held = newest->length < StatusTextCapacity ? (i32)newest->length : (i32)StatusTextCapacity;
    // Five full chunks hold 250 bytes, so a sixth adds only 6. Later ones add nothing but still
    // advance the sequence, which keeps them from opening new entries.
    i32 take = length < StatusTextCapacity - held ? length : StatusTextCapacity - held;
    memcpy(newest->text + held, text, (size_t)take);
    newest->length = (u16)(held + take);
    newest->time = now;
    newest->chunkSequence = chunkSequence;
    return;
  }
  StatusTextEntry* entry = &ring->entries[ring->head];
  entry->time = now;
  entry->senderIds = senderIds;
  entry->id = id;
  entry->chunkSequence = chunkSequence;
  entry->severity = severity;
  entry->length = (u16)length;
  memcpy(entry->text, text, (size_t)length);
  // Clears what an older text left in this slot; joined chunks rely on it, since they add no
  // padding of their own.
  memset(entry->text + length, 0, (size_t)(StatusTextCapacity - length));
  ring->head = (u8)(ring->head + 1);
  // Equal indexes mean empty, so a full ring gives up its oldest text.
  if (ring->head == ring->tail) ring->tail = (u8)(ring->tail + 1);
}

void appendStatusText(u16 senderIds, u8 severity, const u8* text, i32 length, StatusTextRing* ring, u64 now) {
  if (length < 0) length = 0;
  if (length > StatusTextCapacity) length = StatusTextCapacity;
  StatusTextEntry* entry = &ring->entries[ring->head];
  entry->time = now;
  entry->senderIds = senderIds;
  // Id 0 keeps later chunks from being joined to this text.
  entry->id = 0;
  entry->chunkSequence = 0;
  entry->severity = severity;
  entry->length = (u16)length;
  memcpy(entry->text, text, (size_t)length);
  memset(entry->text + length, 0, (size_t)(StatusTextCapacity - length));
  ring->head = (u8)(ring->head + 1);
  if (ring->head == ring->tail) ring->tail = (u8)(ring->tail + 1);
}

namespace {

// Indexed by bit number; bit 31 has no name, and 32 and 33 lie beyond a 32-bit word.
const char* const SensorBitNames[34] = {
    "Gyro Error",
    "Accelerometer Error",
    "Magnetometer Error",
    "Absolute Pressure Sensor Error",
    "Differential Pressure Sensor Error",
    "GPS Error",
    "Optical Flow Sensor Error",
    "Computer Vision Position Sensor Error",
    "Laser Based Position Sensor Error",
    "External Ground Truth (Vicon or Leica) Sensor Error",
    "Angular Rate Control Sensor Error",
    "Attitude Stabilization Sensor Error",
    "Yaw Position Error",
    "Z/Altitude Control Error",
    "X/Y Position Control Error",
    "Motor Outputs Control Error",
    "RC Receiver Error",
    "2nd Gyro Error",
    "2nd Accelerometer Error",
    "2nd Magnetometer Error",
    "Geofence Error",
    "AHRS Subsystem Error",
    "Terrain Subsystem Error",
    "Motors are reversed",
    "Logging Error",
    "Battery Error",
    "Proximity Sensor Error",
    "Satellite Communication Error",
    "Prearm Check Failure",
    "Obstacle Avoidance Sensor Error",
    "Propulsion Sensor Error",
    nullptr,
    "Recovery System Error",
    "Open Drone ID System Error",
};

}  // namespace

String sensorErrorText(u32 bit) {
  // Bit 31 falls through to the numbered text, "Sensor Bit 31 Error", as do bits from 34 up.
  if (bit < 34 && SensorBitNames[bit]) return makeString(SensorBitNames[bit]);
  String text;
  formatInt(&text, "Sensor Bit @ Error", bit);
  return text;
}
