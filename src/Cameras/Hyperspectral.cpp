/*
 * Turns operator requests and handheld controller input into outgoing datagrams. One call can
 * queue a start text and a stop text for the camera and one MAVLink message for the drone, each in
 * its own send slot. Request flags and the time of the last message live in the caller's state,
 * and change only once a slot was available.
 */
#include "Cameras/Hyperspectral.h"

#include <cstring>

#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkWriter.h"
#include "Foundation/DateTime.h"
#include "Network/Address.h"
#include "Network/Socket.h"

const u8 HyperspectralCommandAddress[4] = {192, 168, 144, 80};

namespace {

const i64 ManualControlPeriod = 40000;
const i64 InputFreshness = 70000;
// The 14 digits of the mission stamp go between head and tail, year first, the other parts padded
// to two digits.
const char* const StartHead =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><command><sensor>2_HSI</sensor><image>start</image>"
    "<cal_type>none</cal_type><mission>";
const char* const StartTail = "</mission><target>001</target><pass>001</pass><frames>0</frames></command>";
const char* const StopText =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><command><sensor>2_HSI</sensor><image>stop</image></command>";

// MANUAL_CONTROL button bit -> controller button, -1 for none.
const i8 ButtonSources[16] = {47, 48, 49, 51, 45, 53, -1, 56, 54, 55, 57, -1, 46, 52, 50, -1};

// trunc(value) as a 16-bit field; what does not fit is held at the limits.
u16 axisField(f32 value) {
  // The negated test also catches NaN, which gives 0. The limits come before the cast because
  // converting an out-of-range float to an integer is undefined: -40000 gives -32768.
  if (!(value > -32768)) return value != value ? 0 : (u16)(i16)-32768;
  if (value > 32767) return 32767;
  return (u16)(i16)(i32)value;
}

void writeText(const char* text, ByteWriter* out) { writeBytes((const u8*)text, (i64)strlen(text), out); }

void writeTwoDigits(u32 v, ByteWriter* out) {
  writeByte((u8)('0' + v / 10 % 10), out);
  writeByte((u8)('0' + v % 10), out);
}

}  // namespace

u16 hyperspectralButtonWord(u64 buttons) {
  u16 word = 0;
  for (u32 bit = 0; bit < 16; ++bit) {
    // The -1 test must come first, as a shift by a negative count is undefined. Controller button
    // 45 sits at index 4, so pressing it alone gives 16.
    if (ButtonSources[bit] >= 0 && (buttons >> ButtonSources[bit] & 1)) word = (u16)(word | 1u << bit);
  }
  return word;
}

void controlMicroSharkCamera(MicroSharkState* s, Socket* socket, u64 buttons, const ControllerInputSample* input,
                             const AddressRecord* droneAddress, u8* sequence, u16 ownIds, LinkStatistics* statistics,
                             i64 now, i64 wallTime) {
  AddressRecord camera = makeAddressRecord(AddressFamilyIpv4, HyperspectralCommandAddress, HyperspectralCommandPort);
  // A full ring keeps the request for a later frame.
  if (s->startRequest) {
    if (ByteWriter* out = allocSendSlot(camera, socket)) {
      DateTime t = dateTimeFromMilliseconds(wallTime);
      writeText(StartHead, out);
      writeByte((u8)('0' + t.year / 1000 % 10), out);
      writeByte((u8)('0' + t.year / 100 % 10), out);
      writeTwoDigits(t.year % 100, out);
      writeTwoDigits(t.month, out);
      writeTwoDigits(t.day, out);
      writeTwoDigits(t.hour, out);
      writeTwoDigits(t.minute, out);
      writeTwoDigits(t.second, out);
      writeText(StartTail, out);
      s->startRequest = 0;
    }
  }
  if (s->stopRequest) {
    if (ByteWriter* out = allocSendSlot(camera, socket)) {
      writeText(StopText, out);
      s->stopRequest = 0;
    }
  }
  // Exactly 40 ms since the last message still waits, and input 70 ms old or older sends nothing,
  // so the messages stop when the controller falls silent.
  if (input->kind != HyperspectralControllerKind || now - s->lastManualControl <= ManualControlPeriod ||
      now - input->time >= InputFreshness) {
    return;
  }
  ByteWriter* out = allocSendSlot(*droneAddress, socket);
  if (!out) return;  // the next one follows 40 ms later
  s->lastManualControl = now;
  // Five 16-bit fields and the target make 11 bytes, the extensions another 11. The order of the
  // writes is the wire order.
  u8 bytes[22];
  ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
  writeU16Le(0, &payload);    // x
  writeU16Le(0, &payload);    // y
  writeU16Le(500, &payload);  // z
  writeU16Le(0, &payload);    // r
  writeU16Le(hyperspectralButtonWord(buttons), &payload);
  writeByte(75, &payload);    // target system
  writeU16Le(0, &payload);    // buttons2
  writeByte(12, &payload);    // enabled extensions: aux1 and aux2
  writeU16Le(32767, &payload);  // s, t: not used
  writeU16Le(32767, &payload);
  // The first axis changes sign and the second does not: 0.25 on both gives -250 and 250.
  writeU16Le(axisField(-1000 * input->axes[0]), &payload);
  writeU16Le(axisField(1000 * input->axes[1]), &payload);
  // The extension fields exist only in MAVLink 2.
  writeMavlinkMessage(1, ManualControlId, &payload, out, sequence, ownIds, statistics, (u64)now);
}
