// The simulated drone's accessories: the strobe light with its time table,
// the router board that echoes console lines, and the two rangefinders that
// cast rays into the terrain mesh.
#include <cmath>
#include <cstring>

#include "DroneLink/MavlinkFraming.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/DateTime.h"
#include "Foundation/Quaternion.h"
#include "Foundation/Saturate.h"
#include "Maps/ElevationMaps.h"
#include "Network/Socket.h"
#include "Simulator/SimulatorFrame.h"

namespace {

const i64 StrobeStatusPeriod = Second / 10;
const i64 StrobeTimePeriod = Second;
const i64 InformationPeriod = 2 * Second;
// In microseconds like the other periods, so 0.3 s.
const i64 RangefinderPeriod = 300000;
const u64 MicrosecondsPerMinute = 60000000;
// The most console characters put into one packet; what is left waits for the next call.
const i64 ConsoleOutputChunk = 200;

// The (pattern, intensity) combinations of the strobe's time packet, in order.
const u8 strobeTimeCells[10][2] = {{0, 0}, {1, 2}, {1, 3}, {1, 4}, {2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 3}, {3, 4}};

// Guards the indexes into timeTable, because pattern and intensity are stored as they come from
// the command packet.
bool isStrobeCell(u8 pattern, u8 intensity) {
  return pattern < SimulatedStrobePatternCount && intensity < SimulatedStrobeIntensityCount;
}

// The zero byte after the text parts it from the text written next.
void writeText(const char* text, ByteWriter* w) {
  writeCString(text, w);
  writeByte(0, w);
}

// The terrain mesh's hit, else over flat ground (heightAbove finite) the
// ground plane's under the ray; -1 for none.
i32 rangeInCentimetres(const ElevationMapLoader* maps, EcefPosition origin, Vector3 direction, Vector3 up,
                       f64 heightAbove) {
  f64 from[3] = {origin.x, origin.y, origin.z};
  f64 toward[3] = {direction.x, direction.y, direction.z};
  f64 distance = raycastToGeocentricMesh(maps->quadtrees, maps->loadedMask, from, toward);
  // The plane is used only when the mesh gives no hit. Dividing by the length lets the direction
  // have any size. A ray 60 degrees off the vertical has downward 0.5, so from 50 m it runs 100 m
  // and 10000 is returned. A level or rising ray has no positive downward part and stays without a
  // hit.
  if (!std::isfinite(distance) && std::isfinite(heightAbove)) {
    f64 length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    f64 downward = length > 0 ? -(direction.x * up.x + direction.y * up.y + direction.z * up.z) / length : 0;
    if (downward > 0) distance = heightAbove / downward;
  }
  return std::isfinite(distance) ? truncateToI32(distance * 100) : -1;
}

}  // namespace

void handleSimulatedStrobeCommand(const MavlinkFrame* frame, SimulatedStrobeState* s, i64 now) {
  if (frame->messageId != EncapsulatedDataId) return;
  PayloadPacketParser parser;
  // The parser starts empty for this frame, so no packet is continued from an earlier one.
  parser.fill = 0;
  CarriedPacketCursor cursor = beginCarriedPackets(frame);
  while (nextCarriedPacket(&parser, frame, &cursor)) {
    if (parser.type != PayloadStrobeCommand) continue;
    // A body shorter than four bytes leaves zeros behind it. The counter then reads 0, which is
    // above no stored value, so a short command changes no setting.
    u8 b[4] = {};
    memcpy(b, parser.body, parser.bodyLength < 4 ? parser.bodyLength : 4);
    // A repeat with the same counter is ignored, so sending a command again does not restart the
    // timing.
    if (b[3] > s->changeCounter) {
      // A setting outside the table is kept but timed nowhere.
      if (isStrobeCell(s->pattern, s->intensity))
        s->timeTable[s->pattern][s->intensity] += (u64)(now - s->lastChangeTime);
      // This and the three fields below must change after the time is booked, since the booking
      // needs the old setting and its start.
      s->lastChangeTime = now;
      s->intensity = b[0];
      s->pattern = b[1];
      s->mode = b[2];
    }
    s->changeCounter = b[3];
  }
}

// Three messages on separate timers. A timer is set only once its message had a writer, so one
// that could not be sent is tried again on the next call.
void simulateStrobe(Socket* socket, const AddressRecord* peer, SimulatedStrobeState* s, i64 now) {
  if (isSimulatorTimerDue(s->lastStatusTime, now, StrobeStatusPeriod)) {
    SimulatedPayloadMessage m = beginSimulatedPayloadMessage(
        socket, peer, &s->mavlinkSequence, SimulatedStrobeComponent, &s->packetSequence, PayloadStrobeStatus);
    if (m.writer) {
      writeByte(s->intensity, m.writer);
      writeByte(s->pattern, m.writer);
      writeByte(s->mode, m.writer);
      finishSimulatedPayloadMessage(&m);
      s->lastStatusTime = now;
    }
  }
  if (isSimulatorTimerDue(s->lastTimeCounterTime, now, StrobeTimePeriod)) {
    SimulatedPayloadMessage m = beginSimulatedPayloadMessage(
        socket, peer, &s->mavlinkSequence, SimulatedStrobeComponent, &s->packetSequence, PayloadStrobeTime);
    if (m.writer) {
      for (const u8* cell : strobeTimeCells) {
        u64 time = s->timeTable[cell[0]][cell[1]];
        // The present setting has time running that is not in the table yet. It is added to the
        // sent value alone, because the command handler books it when the setting changes and it
        // would otherwise count twice.
        if (cell[0] == s->pattern && cell[1] == s->intensity) time += (u64)(now - s->lastChangeTime);
        // Whole minutes go out: 150 s is 150000000 microseconds and gives 2. The table keeps the
        // microseconds, so the remainder is not lost.
        writeU32Be((u32)(time / MicrosecondsPerMinute), m.writer);
      }
      finishSimulatedPayloadMessage(&m);
      s->lastTimeCounterTime = now;
    }
  }
  if (isSimulatorTimerDue(s->lastInformationTime, now, InformationPeriod)) {
    SimulatedPayloadMessage m = beginSimulatedPayloadMessage(
        socket, peer, &s->mavlinkSequence, SimulatedStrobeComponent, &s->packetSequence, PayloadStrobeInformation);
    if (m.writer) {
      writeText("8/26/2024 10:17am", m.writer);  // compile time
      writeText("Simulated Strobe", m.writer);   // program version
      finishSimulatedPayloadMessage(&m);
      s->lastInformationTime = now;
    }
  }
}

void handleRouterConsoleInput(const MavlinkFrame* frame, SimulatedRouterBoardState* r) {
  if (frame->messageId != EncapsulatedDataId) return;
  PayloadPacketParser parser;
  parser.fill = 0;
  CarriedPacketCursor cursor = beginCarriedPackets(frame);
  while (nextCarriedPacket(&parser, frame, &cursor)) {
    if (parser.type != PayloadRouterConsoleInput) continue;
    bool appended = false;
    // The text starts behind the first body byte and ends at a zero or at the end of the body.
    for (u32 i = 1; i < parser.bodyLength && parser.body[i] != 0; ++i) {
      // A full buffer drops the rest of the line, while what fitted stays queued.
      if (r->waiting >= SimulatedRouterConsoleCapacity) break;
      r->console[r->waiting++] = parser.body[i];
      appended = true;
    }
    // An empty line adds nothing, not even the line break.
    if (appended && r->waiting < SimulatedRouterConsoleCapacity) r->console[r->waiting++] = '\n';
  }
}

void simulateRouterBoard(Socket* socket, const AddressRecord* peer, SimulatedRouterBoardState* r, i64 now) {
  // Console output sets the same time, so steady output puts this packet off until two seconds
  // have passed without one.
  if (isSimulatorTimerDue(r->lastPacketTime, now, InformationPeriod)) {
    SimulatedPayloadMessage m = beginSimulatedPayloadMessage(
        socket, peer, &r->mavlinkSequence, SimulatedRouterComponent, &r->packetSequence, PayloadRouterInformation);
    if (m.writer) {
      writeText("9/17/2024 12:40pm", m.writer);
      writeText("Simulated Router Board", m.writer);
      finishSimulatedPayloadMessage(&m);
      r->lastPacketTime = now;
    }
  }
  if (r->waiting == 0) return;
  SimulatedPayloadMessage m = beginSimulatedPayloadMessage(socket, peer, &r->mavlinkSequence, SimulatedRouterComponent,
                                                           &r->packetSequence, PayloadRouterConsoleOutput);
  // The characters stay queued when there is no writer.
  if (!m.writer) return;
  // With 450 characters waiting, three calls send 200, 200 and 50.
  u64 count = r->waiting < (u64)ConsoleOutputChunk ? r->waiting : (u64)ConsoleOutputChunk;
  writeByte(0, m.writer);
  // Every letter in alternating case, the toggle carried from packet to packet.
  for (u64 i = 0; i < count; ++i) {
    u8 c = r->console[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      // Setting bit 0x20 makes the letter lower case, and taking 32 off makes it upper case. Other
      // characters leave the toggle alone: starting from false, "a1b" becomes "a1B".
      c = (u8)(c | 0x20);
      if (r->upperCase) c = (u8)(c - 32);
      r->upperCase = !r->upperCase;
    }
    writeByte(c, m.writer);
  }
  writeByte(0, m.writer);
  finishSimulatedPayloadMessage(&m);
  // The rest moves to the front. Source and destination can overlap, which memmove allows and
  // memcpy does not.
  memmove(r->console, r->console + count, (size_t)(r->waiting - count));
  r->waiting -= count;
  r->lastPacketTime = now;
}

void simulateRangefinders(Socket* socket, const AddressRecord* peer, SimulatedRangefinderState* r,
                          const ElevationMapLoader* maps, LngLat position, f64 altitude, f64 flatGround, f64 heading,
                          f64 pitch, f64 roll, i64 now) {
  if (!isSimulatorTimerDue(r->lastPacketTime, now, RangefinderPeriod)) return;
  SimulatedPayloadMessage m = beginSimulatedPayloadMessage(
      socket, peer, &r->mavlinkSequence, SimulatedRangefinderComponent, &r->packetSequence, PayloadRangeFinders);
  if (!m.writer) return;
  EcefPosition origin = lngLatToEcef(position, altitude);
  // The attitude first, then the local frame into earth-centred axes.
  Quaternion toEarth =
      multiplyQuaternions(quaternionFromYawPitchRoll(heading, pitch, roll), getLocalFrameQuaternion(position));
  // In the drone's own axes y points forward and z up; the rotation carries both rays into
  // earth-centred axes, where the mesh is.
  Vector3 forward = rotateByQuaternion(Vector3{0, 1, 0}, toEarth);
  Vector3 down = rotateByQuaternion(Vector3{0, 0, -1}, toEarth);
  // Taken without the attitude, so it stays vertical when the drone tilts and gives the slant of
  // each ray against flat ground.
  Vector3 up = rotateByQuaternion(Vector3{0, 0, 1}, getLocalFrameQuaternion(position));
  f64 above = altitude - flatGround;  // NaN without flat ground
  // Forward first, then down. A ray without a hit goes out as 0xFFFFFFFF, the bits of -1.
  writeU32Be((u32)rangeInCentimetres(maps, origin, forward, up, above), m.writer);
  writeU32Be((u32)rangeInCentimetres(maps, origin, down, up, above), m.writer);
  finishSimulatedPayloadMessage(&m);
  r->lastPacketTime = now;
}
