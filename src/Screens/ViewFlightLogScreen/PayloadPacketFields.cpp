// Inspector lines of the payload protocol's packet carried in a logged
// ENCAPSULATED_DATA: the first packet whose check verifies, its sequence and
// type name, and the fields of six packet types. Packet fields are big-endian.
#include <string.h>

#include "DroneLink/MavlinkFraming.h"
#include "Payloads/PayloadPacket.h"
#include "Payloads/PayloadState.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

// Body offsets of the packet types the inspector decodes.
enum RangeFindersBody : i32 {
  RangeFindersCameraEnd = 12,  // the camera distance is there from 12 bytes
  RangeFindersTurboEnd = 13,   // the turbo fields from 13
};

void appendRangeFinders(const PayloadPacketParser* packet, ByteWriter* w) {
  const u8* b = packet->body;
  appendDecLine("forward rangefinder: @ m\n", loadI32Be(b + 0), 2, w);
  appendDecLine("downward rangefinder: @ m\n", loadI32Be(b + 4), 2, w);
  if (packet->bodyLength < RangeFindersCameraEnd) return;
  appendDecLine("camera rangefinder: @ m\n", loadI32Be(b + 8), 2, w);
  if (packet->bodyLength < RangeFindersTurboEnd) return;
  appendIntLine("turbo mode: @\n", b[12], w);
  appendDecLine("photo period: @ s\n", loadU16Be(b + 13), 3, w);
  appendIntLine("message timestamp: @ ms\n", (i64)loadU64Be(b + 15), w);
  appendIntLine("last photo timestamp: @ ms\n", (i64)loadU64Be(b + 23), w);
  appendIntLine("photo count: @ photos\n", loadI32Be(b + 31), w);
}

void appendAurexStatus(const PayloadPacketParser* packet, ByteWriter* w) {
  const u8* b = packet->body;
  appendHexLine("stopping reason: 0x@\n", b[0], 2, w);
  appendIntLine("drop count A: @ spheres\n", loadI16Be(b + 1), w);
  appendIntLine("drop count B: @ spheres\n", loadI16Be(b + 3), w);
  appendIntLine("injected count A: @ spheres\n", loadI16Be(b + 5), w);
  appendIntLine("injected count B: @ spheres\n", loadI16Be(b + 7), w);
  appendDecLine("battery voltage: @ V\n", b[9], 1, w);
  appendDecLine("injection amount: @ ml\n", b[10], 2, w);
  appendHexLine("dropper target mode: 0x@\n", b[11], 2, w);
  appendIntLine("drop time A: @\n", loadI16Be(b + 12), w);
  appendIntLine("drop time B: @\n", loadI16Be(b + 14), w);
  appendIntLine("Chute Temp: @ C\n", b[16], w);
  appendIntLine("Ambient Temp: @ C\n", b[17], w);
  appendIntLine("Internal Temp: @ C\n", b[18], w);
  u64 cursor = 19;
  writeAurexFaultLines(readU64Be(b, sizeof packet->body, &cursor), w);
}

void appendKobaStatus(const PayloadPacketParser* packet, ByteWriter* w) {
  const u8* b = packet->body;
  appendHexLine("Flags: @\n", loadU32Be(b + 0), 8, w);
  appendHexLine("Hard Faults: @\n", loadU32Be(b + 4), 8, w);
  appendHexLine("Soft Faults: @\n", loadU32Be(b + 8), 8, w);
  appendHexLine("First Hard Fault: @\n", loadU32Be(b + 12), 8, w);
  appendHexLine("Igniter Latch A State: @\n", b[16], 2, w);
  appendHexLine("Drop Latch A State: @\n", b[17], 2, w);
  appendIntLine("Igniter Servo A Position (depricated): @\n", loadI16Be(b + 18), w);
  appendIntLine("Drop Servo A Position (depricated): @\n", loadI16Be(b + 20), w);
  appendHexLine("Igniter Latch B State: @\n", b[22], 2, w);
  appendHexLine("Drop Latch B State: @\n", b[23], 2, w);
  appendIntLine("Igniter Servo B Position (depricated): @\n", loadI16Be(b + 24), w);
  appendIntLine("Drop Servo B Position (depricated): @\n", loadI16Be(b + 26), w);
}

// The NUL-terminated text from at, ending at its NUL or the body's end.
String bodyText(const PayloadPacketParser* packet, i32 at, i32* stop) {
  i32 end = packet->bodyLength;
  if (at >= end) {
    *stop = end;
    return emptyString();
  }
  i32 last = at;
  while (last < end && packet->body[last] != 0) ++last;
  *stop = last;
  return stringFromBytes(packet->body + at, last - at);
}

void appendRouterInformation(const PayloadPacketParser* packet, ByteWriter* w) {
  i32 stop = 0;
  String line;
  writeString(*formatStr(&line, "Compile Time: @\n", bodyText(packet, 0, &stop)), w);
  writeString(*formatStr(&line, "Program Version: @\n", bodyText(packet, stop + 1, &stop)), w);
}

void appendConsole(const PayloadPacketParser* packet, const char* countPattern, const char* label,
                   ByteWriter* w) {
  appendIntLine(countPattern, packet->body[0], w);
  // A body holds at most 247 text bytes: they fit the scratch text whole.
  i32 stop = 0;
  String text = bodyText(packet, 1, &stop);
  writeCString(label, w);
  if (w->overflow) return;
  writeBytes(text.text, text.length, w);
  writeByte('\n', w);
}

}  // namespace

void appendEncapsulatedDataFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  // A record of its own, cleared for every message, fed only the bytes the
  // sender sent: nothing of an earlier message, no padding.
  PayloadPacketParser packet;
  memset(&packet, 0, sizeof packet);
  i64 end = frame->payloadLength;
  if (end < 0) end = 0;
  if (end > MavlinkMaxPayloadLength) end = MavlinkMaxPayloadLength;
  parsePayloadPackets(&packet, frame->payload, 0, end);
  if (!packet.ready) return;
  String line;
  writeString(*formatIntCStr(&line, "Seq: @  @\n", packet.sequence, getPayloadMessageName(packet.type)), w);
  switch (packet.type) {
    case PayloadRangeFinders: return appendRangeFinders(&packet, w);
    case PayloadAurexStatus: return appendAurexStatus(&packet, w);
    case PayloadKobaStatus: return appendKobaStatus(&packet, w);
    case PayloadRouterInformation: return appendRouterInformation(&packet, w);
    case PayloadRouterConsoleOutput: return appendConsole(&packet, "overflow: @\n", "console output: ", w);
    case PayloadRouterConsoleInput: return appendConsole(&packet, "keep alive: @ s\n", "console input: ", w);
    default: return;
  }
}
