// The simulated payloads: the Aurex sphere dropper, the two boards of the
// Talvik latch release and the Nimbril cone dropper, each answering the
// ground station's command packets and reporting as the real device does.
#include <cmath>
#include <cstring>

#include "DroneLink/MavlinkFraming.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkWriter.h"
#include "Foundation/DateTime.h"
#include "Network/Socket.h"
#include "Platform/Preferences.h"
#include "Simulator/SimulatorFrame.h"

namespace {

// Plays the payload end of the link for three droppers without hardware. The handle functions
// unpack command packets from a MAVLink frame and change the device's state but send nothing; the
// simulate functions advance that state to the current time and report it through a send slot.
// What a command asks for is stored as a target count, a fault flag or a release timer, so its
// effect shows in later simulate calls. Commands carry counters, and an action is triggered by a
// counter rising above the one last stored. runSimulatedPayloads picks the payload from the
// preferences, then runs the accessories.
const i64 StatusPeriod = Second / 10;
const i64 PayloadInformationPeriod = Second;
const i64 AurexCommandFreshness = 5 * Second;
// The shortest gap between spheres, whatever period the command asks for.
const i64 AurexDropSpacing = Second / 2;
const i64 DropPeriodUnit = Second / 10;
// Bounds a continuous drop: with more than half a second between spheres, 400 of them take over
// 200 s.
const u64 ContinuousDropSpheres = 400;
const i64 TalvikCommandFreshness = 3 * Second;
const i64 TalvikReleaseDelay = Second;
const u8 NimbrilConeCapacity = 23;
const u64 NimbrilFullTurn = 62045;  // carousel steps for all 23 cones
const i64 NimbrilStepsPerSecond = 2482;
const i64 NimbrilFirstCallStep = 16666;  // us: one frame at 60 Hz

// Aurex status codes: why the last drop stopped.
enum AurexStop : u8 {
  AurexStoppedDisabled = 7,
  AurexStoppedSwitchOff = 8,
  AurexStoppedByCommand = 9,
  AurexStoppedCommandsLost = 105,
  AurexStoppedFault = 162,
};
// Aurex fault flags of the status packet.
enum : u64 {
  // Each flag is a separate bit, so the status code can add them up like an OR.
  AurexFaultSwitchOff = 2,
  AurexFaultDisabled = 8,
  AurexFaultCommandsLost = 16,
  AurexFaultLatched = (u64)1 << 19,
};
enum NimbrilCarousel : u8 { NimbrilAtTarget = 1, NimbrilMoving = 3 };

// The command body's bytes, zero past a short body.
void copyBody(const PayloadPacketParser* parser, u8* bytes, u32 count) {
  memset(bytes, 0, count);
  // A body longer than count is cut there, so bytes past the caller's array are not copied.
  memcpy(bytes, parser->body, parser->bodyLength < count ? parser->bodyLength : count);
}

// The zero byte ends the text, which lets several texts of different lengths follow each other in
// one packet.
void writePayloadText(const char* text, ByteWriter* w) {
  writeCString(text, w);
  writeByte(0, w);
}

// A drop is running exactly while targetCount differs from droppedCount, so making them equal ends
// it. Spheres already counted stay counted.
void stopAurexDrop(SimulatedAurexState* a, u8 status) {
  a->statusCode = status;
  a->targetCount = a->droppedCount;
}

}  // namespace

// Opens the MAVLink message first and the payload packet inside it; the caller then writes the
// body to m.writer. With no free send slot it returns a null writer before either sequence counter
// is used, and the caller must then neither write nor finish.
SimulatedPayloadMessage beginSimulatedPayloadMessage(Socket* socket, const AddressRecord* peer, u8* mavlinkSequence,
                                                     u8 component, u8* packetSequence, u8 type) {
  SimulatedPayloadMessage m = {};
  m.writer = allocSendSlot(*peer, socket);
  if (!m.writer) return m;
  // The system id goes in the high byte: system 1 and component 61 give 1 * 256 + 61 = 317.
  m.message =
      beginMavlinkPacket(mavlinkSequence, (u16)(SimulatedSystemId << 8 | component), EncapsulatedDataId, 0, m.writer);
  m.packet = beginPayloadPacket(m.writer, packetSequence, type);
  return m;
}

void finishSimulatedPayloadMessage(SimulatedPayloadMessage* m) {
  // The inner packet is closed first because its final bytes belong to the message around it,
  // whose length is settled last.
  finishPayloadPacket(&m->packet, m->writer);
  finishMavlinkPacket(m->message, m->writer);
}

// Reads the commands with the parser kept in the state, so that parser carries over from one frame
// to the next. Starts and stops are decided here, while the spheres themselves fall in
// simulateAurexPayload.
void handleSimulatedAurexCommand(const MavlinkFrame* frame, SimulatedAurexState* a, i64 now) {
  if (frame->messageId != EncapsulatedDataId) return;
  CarriedPacketCursor cursor = beginCarriedPackets(frame);
  while (nextCarriedPacket(&a->parser, frame, &cursor)) {
    if (a->parser.type != PayloadAurexCommand) continue;
    u8 b[16];
    copyBody(&a->parser, b, sizeof b);
    // A fresh acknowledgement holds back the information packet for one period, so it resumes if
    // the station stops setting the bit.
    if (b[0] & 4) a->lastInformationAckTime = now;
    // Stored before the start test below, so one command can both enable the device and start a
    // drop.
    a->enabled = b[0] & 1;
    a->lastCommandTime = now;
    a->dropPeriod = b[1];
    // 255 leaves the injection amount as it was.
    if (b[2] < 255) a->injectionAmount = b[2];
    u32 continuousBit = (b[0] >> 1) & 1;
    // Counters compare as plain bytes: a wrap from 255 to 0 is no increase.
    if (b[6] > a->lastFaultCounter) {
      // Nothing here clears the fault. It blocks new starts at once, and a running drop is stopped
      // by the next simulateAurexPayload.
      a->fault = 1;
    } else if (!a->fault && a->enabled && a->switchOn) {
      if (a->targetCount == a->droppedCount) {
        // Only the change from 0 to 1 starts a continuous drop. After its 400 spheres the bit must
        // be cleared and set again to start another.
        if (continuousBit && !a->previousContinuousBit) {
          a->continuous = 1;
          a->targetCount = a->droppedCount + ContinuousDropSpheres;
        } else if (b[14] > a->lastStartCounter) {
          a->continuous = 0;
          // With 10 spheres dropped and b[4] = 5 the target becomes 15. A count of 0 leaves both
          // numbers equal, so nothing starts.
          a->targetCount = a->droppedCount + b[4];
        }
      } else if (a->continuous ? !continuousBit : b[15] > a->lastStopCounter) {
        stopAurexDrop(a, AurexStoppedByCommand);
      }
    }
    // The bit and counters are stored even when the command was refused. A start sent while
    // disabled is therefore lost, not carried out later.
    a->previousContinuousBit = continuousBit;
    a->lastFaultCounter = b[6];
    a->lastStartCounter = b[14];
    a->lastStopCounter = b[15];
  }
}

void simulateAurexPayload(Socket* socket, const AddressRecord* peer, SimulatedAurexState* a, i64 now) {
  bool commandsLost = now - a->lastCommandTime > AurexCommandFreshness;
  // The first cause that applies gives the status code, so lost commands win over a fault, and a
  // fault over the switch. A drop that reaches its target leaves the code unchanged.
  if (a->targetCount != a->droppedCount) {
    if (commandsLost) {
      stopAurexDrop(a, AurexStoppedCommandsLost);
    } else if (a->fault) {
      stopAurexDrop(a, AurexStoppedFault);
    } else if (!a->switchOn) {
      stopAurexDrop(a, AurexStoppedSwitchOff);
    } else if (!a->enabled) {
      stopAurexDrop(a, AurexStoppedDisabled);
    } else if (now - a->lastDropTime > AurexDropSpacing && now - a->lastDropTime > a->dropPeriod * DropPeriodUnit) {
      a->droppedCount += 1;
      a->lastDropTime = now;
    }
  }
  if (isSimulatorTimerDue(a->lastStatusTime, now, StatusPeriod)) {
    SimulatedPayloadMessage m = beginSimulatedPayloadMessage(socket, peer, &a->mavlinkSequence, SimulatedAurexComponent,
                                                             &a->packetSequence, PayloadAurexStatus);
    // The send time is stored only when a slot was available, so a report that found none is tried
    // again on the next call. The other periodic messages here work the same way.
    if (m.writer) {
      ByteWriter* w = m.writer;
      // The first chute takes the odd sphere: 7 dropped are reported as 4 and 3.
      u16 second = (u16)(a->droppedCount / 2), first = (u16)(a->droppedCount - a->droppedCount / 2);
      writeByte(a->statusCode, w);
      // The sphere count split over the two chutes, given twice.
      for (i32 i = 0; i < 2; ++i) {
        writeU16Be(first, w);
        writeU16Be(second, w);
      }
      writeByte(80, w);
      writeByte(a->injectionAmount, w);
      writeByte(a->targetCount != a->droppedCount, w);
      writeU16Be(0, w);
      writeU16Be(0, w);
      writeByte(26, w);  // the three temperatures
      writeByte(27, w);
      writeByte(38, w);
      u64 faults = 0;
      if (!a->enabled) faults += AurexFaultDisabled;
      if (!a->switchOn) faults += AurexFaultSwitchOff;
      if (commandsLost) faults += AurexFaultCommandsLost;
      if (a->fault) faults += AurexFaultLatched;
      writeU64Be(faults, w);
      finishSimulatedPayloadMessage(&m);
      a->lastStatusTime = now;
    }
  }
  // The ground station sets the acknowledgement bit once it has the texts.
  if (isSimulatorTimerDue(a->lastInformationTime, now, PayloadInformationPeriod) &&
      isSimulatorTimerDue(a->lastInformationAckTime, now, PayloadInformationPeriod)) {
    SimulatedPayloadMessage m = beginSimulatedPayloadMessage(socket, peer, &a->mavlinkSequence, SimulatedAurexComponent,
                                                             &a->packetSequence, PayloadAurexInformation);
    if (m.writer) {
      ByteWriter* w = m.writer;
      writeU32Be((u32)a->droppedCount, w);
      for (i32 i = 0; i < 4; ++i) writeByte(0, w);
      writeU16Be(0, w);
      writePayloadText("Simulated Firmware", w);
      writePayloadText("March 29, 2023", w);
      writePayloadText("Simulated Firmware", w);
      writePayloadText("March 29, 2023", w);
      finishSimulatedPayloadMessage(&m);
      a->lastInformationTime = now;
    }
  }
}

// The parser is local, so nothing it holds carries over to the next frame. Commands only ever set
// the latch flags here; none of them closes a latch again.
void handleSimulatedTalvikCommand(const MavlinkFrame* frame, SimulatedTalvikUnit* u, i64 now) {
  if (frame->messageId != EncapsulatedDataId) return;
  PayloadPacketParser parser;
  parser.fill = 0;
  CarriedPacketCursor cursor = beginCarriedPackets(frame);
  while (nextCarriedPacket(&parser, frame, &cursor)) {
    if (parser.type != PayloadKobaCommand) continue;
    u8 b[55];
    copyBody(&parser, b, sizeof b);
    // Index 0 to 4 stand for body bytes 1 to 5, index 5 for byte 53 and index 6 for byte 54.
    // lastCommandBytes uses the same order.
    const u8 counters[7] = {b[1], b[2], b[3], b[4], b[5], b[53], b[54]};
    auto increased = [&](i32 i) { return counters[i] > u->lastCommandBytes[i]; };
    // Mode and arming are taken from this command before its counters are judged, so they decide
    // what its own releases do.
    u->modeBit = (b[0] >> 1) & 1;
    u->armed = b[0] & 1;
    if (increased(0)) u->allOpen = u->latch1Open = u->latch2Open = 1;
    // A board hears nothing for 3 s and refuses: the first command after
    // a pause only refreshes the time.
    bool ready = u->armed && now - u->lastCommandTime <= TalvikCommandFreshness;
    // With the mode bit clear the latch is released and open at once. With it set, the release is
    // noted now and simulateTalvikUnit opens the latch more than a second later.
    if (increased(1) && ready && !u->modeBit) u->latch1Open = u->latch1Released = 1;
    if (increased(2) && ready && u->modeBit) {
      u->latch1Released = 1;
      u->latch1ReleaseTimer = now;
    }
    if (increased(3) && ready && !u->modeBit) u->latch2Open = u->latch2Released = 1;
    if (increased(4) && ready && u->modeBit) {
      u->latch2Released = 1;
      u->latch2ReleaseTimer = now;
    }
    // This counter and the next, like the first, work without arming or a recent command.
    if (increased(5)) u->allOpen = u->latch1Open = u->latch2Open = u->latch1Released = u->latch2Released = 1;
    if (increased(6)) u->latch1Open = u->latch2Open = 1;
    // Refused counters are stored too, so a release sent while not ready needs a further increase
    // to take effect.
    memcpy(u->lastCommandBytes, counters, sizeof counters);
    // Must come after the ready test, which measures the gap since the previous command. A second
    // packet in the same frame already finds the time fresh.
    u->lastCommandTime = now;
  }
}

void simulateTalvikUnit(Socket* socket, const AddressRecord* peer, SimulatedTalvikUnit* u, u8 board, i64 now) {
  // Expired timers are handled before the status is built, so the report of this same call already
  // shows the latch open.
  if (u->latch1ReleaseTimer != 0 && now - u->latch1ReleaseTimer > TalvikReleaseDelay) {
    u->latch1ReleaseTimer = 0;
    u->latch1Open = 1;
  }
  if (u->latch2ReleaseTimer != 0 && now - u->latch2ReleaseTimer > TalvikReleaseDelay) {
    u->latch2ReleaseTimer = 0;
    u->latch2Open = 1;
  }
  u8 component = board == 0 ? SimulatedTalvikPrimaryComponent : SimulatedTalvikSecondaryComponent;
  if (isSimulatorTimerDue(u->lastProgramInfoTime, now, PayloadInformationPeriod)) {
    SimulatedPayloadMessage m = beginSimulatedPayloadMessage(socket, peer, &u->mavlinkSequence, component,
                                                             &u->packetSequence, PayloadKobaProgramInfo);
    if (m.writer) {
      ByteWriter* w = m.writer;
      writeByte(board, w);
      writeU32Be(0, w);
      const u32 counters[10] = {65530, 1, 65500, 1, 65531, 2, 65500, 2, 2017, 2};
      for (u32 c : counters) writeU32Be(c, w);
      for (i32 i = 0; i < 16; ++i) writeU32Be(0, w);  // no errors
      writePayloadText("2 DEC 2024", w);                     // compile time
      writePayloadText("aabbccdd-kaboom-edition", w);        // program version
      finishSimulatedPayloadMessage(&m);
      u->lastProgramInfoTime = now;
    }
  }
  if (isSimulatorTimerDue(u->lastNfcTime, now, PayloadInformationPeriod)) {
    SimulatedPayloadMessage m = beginSimulatedPayloadMessage(socket, peer, &u->mavlinkSequence, component,
                                                             &u->packetSequence, PayloadKobaNfcInfo);
    if (m.writer) {
      ByteWriter* w = m.writer;
      writeU32Be(board == 0 ? 28 : 31, w);  // bit 1 tells the board
      writeByte(1, w);
      writeU64Be((u64)board + 1, w);  // the NFC id
      writeU32Be(2017, w);
      writeByte(5, w);
      const u32 tail[5] = {0, 0, 1, 1, 0};
      for (u32 t : tail) writeU32Be(t, w);
      finishSimulatedPayloadMessage(&m);
      u->lastNfcTime = now;
    }
  }
  if (isSimulatorTimerDue(u->lastStatusTime, now, StatusPeriod)) {
    SimulatedPayloadMessage m = beginSimulatedPayloadMessage(socket, peer, &u->mavlinkSequence, component,
                                                             &u->packetSequence, PayloadKobaStatus);
    if (m.writer) {
      ByteWriter* w = m.writer;
      // Between a delayed release and its opening a latch counts as neither closed nor open.
      bool closed1 = !u->latch1Released && !u->latch1Open, closed2 = !u->latch2Released && !u->latch2Open;
      bool primed = u->armed && u->modeBit;
      // The shifts rely on every flag being 0 or 1. Board 0, armed with the mode bit set and both
      // latches closed, gives bits 1, 5, 6, 9 and 10, or 1634. While latch 1 waits to open, bits 5
      // and 9 drop out, leaving 1090; once it is open, bits 7 and 13 make it 9410.
      u32 state = (u32)board | u->modeBit << 1 | (u32)(closed1 && primed) << 5 | (u32)(closed2 && primed) << 6 |
                  u->latch1Open << 7 | u->latch2Open << 8 | (u32)closed1 << 9 | (u32)closed2 << 10 |
                  (u32)(u->latch1Open && !u->latch1Released) << 11 | (u32)(u->latch2Open && !u->latch2Released) << 12 |
                  (u32)(u->latch1Open && u->latch1Released) << 13 | (u32)(u->latch2Open && u->latch2Released) << 14;
      // Stale commands add 4 and being disarmed adds 3, so the sum tells them apart: 7 means both,
      // 0 means neither.
      u32 reasons = (now - u->lastCommandTime > TalvikCommandFreshness ? 4 : 0) + (u->armed ? 0 : 3);
      writeU32Be(state, w);
      writeU32Be(u->allOpen, w);
      writeU32Be(reasons, w);
      writeU32Be(u->allOpen, w);
      writeByte(!u->latch1Open, w);
      writeByte(!u->latch1Released, w);
      writeU16Be(0, w);
      writeU16Be(0, w);
      writeByte(!u->latch2Open, w);
      writeByte(!u->latch2Released, w);
      writeU16Be(0, w);
      writeU16Be(0, w);
      finishSimulatedPayloadMessage(&m);
      u->lastStatusTime = now;
    }
  }
}

void handleSimulatedNimbrilCommand(const MavlinkFrame* frame, SimulatedNimbrilState* n) {
  if (frame->messageId != EncapsulatedDataId) return;
  CarriedPacketCursor cursor = beginCarriedPackets(frame);
  while (nextCarriedPacket(&n->parser, frame, &cursor)) {
    if (n->parser.type != PayloadNimbrilCommand) continue;
    u8 b[3];
    copyBody(&n->parser, b, sizeof b);
    n->conesLoaded = b[2];
    if (b[0] > n->lastDropCounter) {
      // The counter's increase is the number of cones to add: from 5 to 8 with a target of 2 gives
      // 5. The limits below then apply, so with 4 cones loaded it becomes 4.
      u32 target = (u32)(b[0] - n->lastDropCounter + n->targetCount) % 256;
      if (target > NimbrilConeCapacity) target = NimbrilConeCapacity;
      if (target > n->conesLoaded) target = n->conesLoaded;
      n->targetCount = (u8)target;
    }
    // Checked after the drop counter, so a command that raises both ends with a target of 0. The
    // carousel then turns back at its normal speed.
    if (b[1] > n->lastResetCounter) n->targetCount = 0;
    n->lastDropCounter = b[0];
    n->lastResetCounter = b[1];
  }
}

void simulateNimbrilDropper(Socket* socket, const AddressRecord* peer, SimulatedNimbrilState* n, i64 now) {
  // The first call has no earlier time to measure from, so it assumes one frame.
  i64 dt = n->lastCallTime != 0 ? now - n->lastCallTime : NimbrilFirstCallStep;
  n->lastCallTime = now;
  // A clock that stepped back would otherwise turn into a huge unsigned reach below.
  if (dt < 0) dt = 0;
  // Multiplying before dividing keeps the rounding loss under one step: 1 cone gives 2697 and 23
  // cones give exactly 62045.
  u64 target = n->targetCount * NimbrilFullTurn / NimbrilConeCapacity;
  // The steps possible in this call, rounded down: 16666 us give 41, so turning by one cone takes
  // about 66 frames at 60 Hz.
  u64 reach = (u64)(dt * NimbrilStepsPerSecond / Second);
  // Within reach the position is set to the target itself, so it cannot overshoot and swing around
  // it. Comparing first also keeps the unsigned differences from going below zero.
  if (n->position < target)
    n->position = target - n->position > reach ? n->position + reach : target;
  else if (n->position > target)
    n->position = n->position - target > reach ? n->position - reach : target;
  if (isSimulatorTimerDue(n->lastStatusTime, now, StatusPeriod)) {
    SimulatedPayloadMessage m = beginSimulatedPayloadMessage(
        socket, peer, &n->mavlinkSequence, SimulatedNimbrilComponent, &n->packetSequence, PayloadNimbrilStatus);
    if (m.writer) {
      writeByte(n->position == target ? NimbrilAtTarget : NimbrilMoving, m.writer);
      // The added step makes up for the rounding down of the target. One cone rests at 2697, where
      // 2697 * 23 / 62045 would give 0, but 2698 * 23 / 62045 gives 1.
      writeByte((u8)((n->position + 1) * NimbrilConeCapacity / NimbrilFullTurn), m.writer);
      writeU32Be((u32)n->position, m.writer);
      finishSimulatedPayloadMessage(&m);
      n->lastStatusTime = now;
    }
  }
}

// Only the selected payload advances; the others keep their state until chosen again. All of them
// report to the drone's ground station.
void runSimulatedPayloads(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  const Preferences* p = f->preferences;
  const AddressRecord* peer = &d->groundStation;
  Socket* autopilot = f->sockets[SimulatorAutopilotLink];
  switch (p->simulatedPayload) {
    case SimulatedPayloadAurex:
      // This payload shares the autopilot's socket, while the other two use the payload sockets.
      simulateAurexPayload(autopilot, peer, &d->aurex, f->now);
      break;
    case SimulatedPayloadNimbril:
      simulateNimbrilDropper(f->sockets[SimulatorPrimaryPayloadLink], peer, &d->nimbril, f->now);
      break;
    case SimulatedPayloadTalvik:
      // Each board has its own state, socket and component id, so the two report independently.
      simulateTalvikUnit(f->sockets[SimulatorPrimaryPayloadLink], peer, &d->talvik[0], 0, f->now);
      simulateTalvikUnit(f->sockets[SimulatorSecondaryPayloadLink], peer, &d->talvik[1], 1, f->now);
      break;
    default:
      break;
  }
  // The accessories do not depend on the payload chosen, and the router board runs without any
  // setting.
  if (p->simulateStrobe) simulateStrobe(autopilot, peer, &d->strobe, f->now);
  simulateRouterBoard(autopilot, peer, &d->router, f->now);
  if (p->simulateRangefinders) {
    // The model holds metres from the takeoff point, but the terrain lookup needs longitude and
    // latitude. Height is likewise made absolute: 30 m up over ground at 120 m is passed as 150 m.
    LngLat here = simulatorPositionToLngLat(f, d->east, d->north);
    simulateRangefinders(autopilot, peer, &d->rangefinders, f->elevationMaps, here, f->takeoffGround + d->up,
                         f->flatGround ? f->takeoffGround : NAN, d->heading, f->pitch, f->roll, f->now);
  }
}
