/*
 * Keeps each pilot command in a small table of pending slots from its first send until it is
 * answered, given up or dropped. A slot is filled only after the send ring has taken the message;
 * the per-frame repeat resends from the slot, and an acknowledgement frees it. A sentTime of 0
 * marks a slot free, so callers must pass a nonzero now. Button outcomes live in their own array,
 * so a result stays readable after its slot is cleared.
 */
#include "DroneLink/PilotCommands.h"

#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/MavlinkEnums.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkNames.h"
#include "DroneLink/MissionProcedure.h"
#include "Foundation/Formatter.h"

namespace {

// In microseconds, the unit of now.
const i64 RepeatSpacing = 1000000;
const u8 SeverityWarning = 4;

// Null covers accepted, in progress and codes not listed; the caller then prints the number
// instead.
const char* resultText(u8 result) {
  switch (result) {
    case MavResultTemporarilyRejected: return "Temporarily rejected";
    case MavResultDenied: return "Denied";
    case MavResultUnsupported: return "Unsupported";
    case MavResultFailed: return "Failed";
    case MavResultCancelled: return "Cancelled";
    default: return nullptr;
  }
}

// The button's label as the pilot read it; the MAVLink command's name for a
// command no button sent.
String commandName(const PendingPilotCommand& p) {
  if (p.button != PilotButtonNone && p.button < PilotButtonCount) return makeString(pilotButtonName(p.button));
  const char* name = getMavCmdName(p.command);
  return makeString(name ? name : "Unrecognized Command");
}

// Commands sent without a button have no outcome to settle, and the bound keeps a bad number out
// of the array. The outcome's sentTime is left as the first send.
void settleOutcome(PilotCommands* commands, const PendingPilotCommand& p, u8 result, i64 now) {
  if (p.button == PilotButtonNone || p.button >= PilotButtonCount) return;
  PilotButtonOutcome* o = &commands->outcomes[p.button];
  o->result = result;
  o->answerTime = now;
}

void tell(StatusTextRing* ring, u16 ownIds, const String& text, i64 now) {
  appendStatusText(ownIds, SeverityWarning, text.text, text.length, ring, (u64)now);
}

// False means the ring had no room: no message was written, so the caller must leave its own state
// as it was.
bool send(const PendingPilotCommand& p, const AutopilotLink& link, i64 now) {
  ByteWriter* slot = allocSendSlot(*link.address, link.socket);
  if (!slot) return false;
  sendCommandLong(p.command, p.params[0], p.params[1], p.params[2], p.params[3], p.params[4], p.params[5],
                  p.params[6], p.targetIds, slot, link.sequence, link.senderIds, link.statistics, (u64)now,
                  p.confirmation);
  return true;
}

}  // namespace

// The labels stand in PilotButton's order. The array is sized by PilotButtonCount, so a button
// added to the enum without a label here would yield a null pointer.
const char* pilotButtonName(u8 button) {
  // The Fly Screen's labels, and the setup screens' and the controller's names.
  static const char* const names[PilotButtonCount] = {
      "",
      "Auto Takeoff",
      "Auto Landing",
      "Auto RTH",
      "Hover",
      "Disarm",
      "Emg. Disarm",
      "Reboot flight controller",
      "Compass calibration",
      "Stopping the compass calibration",
      "Offboard Flightmode",
      "Controller RTL button",
      "Controller altitude button",
      "Controller position button",
  };
  return button < PilotButtonCount ? names[button] : "";
}

bool sendPilotCommand(PilotCommands* commands, const AutopilotLink& link, u8 button, u16 command, f32 param1,
                      f32 param2, f32 param3, f32 param4, f32 param5, f32 param6, f32 param7, i64 now) {
  PendingPilotCommand p = {now, {param1, param2, param3, param4, param5, param6, param7}, command, link.targetIds, 0,
                           button};
  // Sending comes before any bookkeeping, so a full ring leaves an earlier pending command and the
  // button's last outcome untouched.
  if (!send(p, link, now)) return false;
  if (button != PilotButtonNone && button < PilotButtonCount) {
    commands->outcomes[button] = PilotButtonOutcome{now, 0, PilotResultWaiting};
  }
  // The same command's slot, else a free one, else the one sent longest ago.
  PendingPilotCommand* slot = nullptr;
  // An acknowledgement carries only the command number, so two waiting commands with one number
  // could not be told apart. Hover pressed while Takeoff waits therefore takes over its slot.
  for (PendingPilotCommand& q : commands->pending) {
    if (q.sentTime != 0 && q.command == command) slot = &q;
  }
  for (PendingPilotCommand& q : commands->pending) {
    if (!slot && q.sentTime == 0) slot = &q;
  }
  if (!slot) {
    slot = &commands->pending[0];
    for (PendingPilotCommand& q : commands->pending) {
      if (q.sentTime < slot->sentTime) slot = &q;
    }
  }
  *slot = p;
  return true;
}

void repeatPilotCommands(PilotCommands* commands, const AutopilotLink& link, StatusTextRing* ring, u16 ownIds,
                         i64 now) {
  for (PendingPilotCommand& p : commands->pending) {
    if (p.sentTime == 0 || now - p.sentTime < RepeatSpacing) continue;
    // With a limit of 3, a command first sent at 0 s goes again at about 1, 2 and 3 s with
    // confirmation 1, 2 and 3, and is given up at about 4 s.
    if (p.confirmation >= PilotCommandRepeatLimit) {
      String text;
      formatStr(&text, "@: no answer from the vehicle", commandName(p));
      tell(ring, ownIds, text, now);
      settleOutcome(commands, p, PilotResultNoAnswer, now);
      p = PendingPilotCommand{};
      continue;
    }
    // Works on a copy, so a failed send raises neither the confirmation nor the send time.
    PendingPilotCommand again = p;
    again.confirmation = (u8)(p.confirmation + 1);
    // A full ring: the next frame tries again.
    if (send(again, link, now)) {
      p = again;
      p.sentTime = now;
    }
  }
}

void takePilotCommandAck(const MavlinkFrame* frame, PilotCommands* commands, StatusTextRing* ring, u16 ownIds,
                         i64 now) {
  u16 command = commandAckCommand(frame->payload);
  u8 result = commandAckResult(frame->payload);
  // MAVLink 2 names the ground station the answer is for; 0 (or a MAVLink 1
  // answer, read as 0) is for anyone.
  u8 targetSystem = commandAckTargetSystem(frame->payload);
  // The high byte of ownIds is our system id, the low byte the component.
  if (targetSystem != 0 && targetSystem != (u8)(ownIds >> 8)) return;
  for (PendingPilotCommand& p : commands->pending) {
    if (p.sentTime == 0 || p.command != command) continue;
    if (result != MavResultAccepted && result != MavResultInProgress) {
      String text;
      const char* why = resultText(result);
      if (why) formatStrStr(&text, "@ refused: @", commandName(p), makeString(why));
      else formatStrInt(&text, "@ refused: result @", commandName(p), result);
      tell(ring, ownIds, text, now);
    }
    // The text and the outcome both read p, so the slot is cleared last.
    settleOutcome(commands, p, result, now);
    p = PendingPilotCommand{};
  }
}

void dropPilotCommands(PilotCommands* commands) {
  memset(commands->pending, 0, sizeof commands->pending);
  // What was still waiting will not be answered now.
  for (PilotButtonOutcome& o : commands->outcomes) {
    // Outcomes already settled keep their result. No clock is passed in, so the send time stands
    // in for the answer time.
    if (o.sentTime == 0 || o.result != PilotResultWaiting) continue;
    o.result = PilotResultNoAnswer;
    o.answerTime = o.sentTime;
  }
}
