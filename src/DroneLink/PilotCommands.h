#pragma once
// The commands a pilot sends the autopilot (flight buttons, the handheld
// controller's mode buttons) follow MAVLink's command protocol: a
// COMMAND_LONG that no COMMAND_ACK answers within a second goes again, with
// the same fields and its confirmation counting up, at most three more
// times. A refusal, or no answer after the last, becomes a status text that
// names the command. A lock change or a silent autopilot drops them.
#include "Foundation/Types.h"

struct AutopilotLink;
struct MavlinkFrame;
struct StatusTextRing;

enum { PilotCommandCapacity = 4, PilotCommandRepeatLimit = 3 };

struct PendingPilotCommand {
  i64 sentTime;  // of the last send; 0 = the slot is free
  f32 params[7];
  u16 command;
  u16 targetIds;
  u8 confirmation;  // of the last send
};

struct PilotCommands {
  PendingPilotCommand pending[PilotCommandCapacity];
};

// Sends the command (confirmation 0) and keeps it until answered; false when
// the send ring was full (nothing kept). A command of the same number still
// waiting is replaced.
bool sendPilotCommand(PilotCommands* commands, const AutopilotLink& link, u16 command, f32 param1, f32 param2,
                      f32 param3, f32 param4, f32 param5, f32 param6, f32 param7, i64 now);
// Once a frame: commands unanswered for a second go again, or, past the
// last repeat, are given up with a status text in ring.
void repeatPilotCommands(PilotCommands* commands, const AutopilotLink& link, StatusTextRing* ring, u16 ownIds,
                         i64 now);
// A COMMAND_ACK of the locked autopilot: accepted or in progress ends the
// repeats, any other result too, with a status text. An answer addressed to
// another ground station is not ours.
void takePilotCommandAck(const MavlinkFrame* frame, PilotCommands* commands, StatusTextRing* ring, u16 ownIds,
                         i64 now);
void dropPilotCommands(PilotCommands* commands);
