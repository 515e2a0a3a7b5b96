#pragma once
// The commands a pilot sends the autopilot (flight buttons, the handheld
// controller's mode buttons) follow MAVLink's command protocol: a
// COMMAND_LONG that no COMMAND_ACK answers within a second goes again, with
// the same fields and its confirmation counting up, at most three more
// times. A refusal, or no answer after the last, becomes a status text that
// names the button the pilot pressed (Takeoff, Return and Hover all send
// DO_SET_MODE). A lock change or a silent autopilot drops them. The last
// outcome of each button stays for the screen that offers it.
#include "Foundation/Types.h"

struct AutopilotLink;
struct MavlinkFrame;
struct StatusTextRing;

enum { PilotCommandCapacity = 4, PilotCommandRepeatLimit = 3 };

// What the pilot pressed to send a command; each names itself in the texts.
enum PilotButton : u8 {
  PilotButtonNone = 0,  // texts name the MAVLink command
  PilotButtonTakeOff,
  PilotButtonLand,
  PilotButtonReturn,
  PilotButtonHover,
  PilotButtonDisarm,
  PilotButtonEmergencyDisarm,
  PilotButtonReboot,
  PilotButtonCompassCalibration,
  PilotButtonCancelCalibration,
  PilotButtonOffboard,
  PilotButtonControllerReturn,
  PilotButtonControllerAltitude,
  PilotButtonControllerPosition,
  PilotButtonCount,
};
const char* pilotButtonName(u8 button);

struct PendingPilotCommand {
  i64 sentTime;  // of the last send; 0 = the slot is free
  f32 params[7];
  u16 command;
  u16 targetIds;
  u8 confirmation;  // of the last send
  u8 button;        // PilotButton
};

enum : u8 { PilotResultWaiting = 254, PilotResultNoAnswer = 255 };  // beside MAV_RESULT's values

// The last command a button sent and how it ended: the vehicle's MAV_RESULT,
// or waiting, or no answer.
struct PilotButtonOutcome {
  i64 sentTime;    // of the first send; 0 = never pressed
  i64 answerTime;  // of the answer or of giving up
  u8 result;
};

struct PilotCommands {
  PendingPilotCommand pending[PilotCommandCapacity];
  PilotButtonOutcome outcomes[PilotButtonCount];
};

// Sends the command (confirmation 0) for the button and keeps it until
// answered; false when the send ring was full (nothing kept). A command of
// the same number still waiting is replaced.
bool sendPilotCommand(PilotCommands* commands, const AutopilotLink& link, u8 button, u16 command, f32 param1,
                      f32 param2, f32 param3, f32 param4, f32 param5, f32 param6, f32 param7, i64 now);
// Once a frame: commands unanswered for a second go again, or, past the
// last repeat, are given up with a status text in ring.
void repeatPilotCommands(PilotCommands* commands, const AutopilotLink& link, StatusTextRing* ring, u16 ownIds,
                         i64 now);
// A COMMAND_ACK of the locked autopilot: accepted or in progress ends the
// repeats, any other result too, with a status text. An answer addressed to
// another ground station is not ours.
void takePilotCommandAck(const MavlinkFrame* frame, PilotCommands* commands, StatusTextRing* ring, u16 ownIds,
                         i64 now);
// Ends every command still waiting; a button's outcome then reads no answer.
void dropPilotCommands(PilotCommands* commands);
