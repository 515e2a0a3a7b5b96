// Inspector lines of the mission protocol, the RC channels, the command
// protocol, the attitude target and the file-transfer protocol.
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkFraming.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

// The FTP header at the start of the message's payload array, and the data
// area after it.
enum FtpHeader : i32 {
  // Byte offsets from the start of the payload array, not of the whole message. The sequence
  // number takes two bytes and the file offset four, both little-endian; the other header fields
  // take one byte each.
  FtpSeq = 0,
  FtpSession = 2,
  FtpOpcode = 3,
  FtpSize = 4,
  FtpReqOpcode = 5,
  FtpBurstComplete = 6,
  // Fills the header up so that the four-byte file offset begins at byte 8.
  FtpPadding = 7,
  FtpOffset = 8,
  FtpData = 12,
  // What the array leaves after the 12 header bytes: 251 - 12 = 239.
  FtpDataCapacity = FileTransferProtocolPayloadLength - FtpData,
};

// ListDirectory, OpenFileRO, CreateFile, RemoveFile, CreateDirectory,
// RemoveDirectory, OpenFileWO, TruncateFile and CalcFileCRC32 carry a path.
constexpr u32 FtpPathOpcodes = 0x5F58;

// Counts from 1 because n is both the number in the label and the argument of the reader, so the
// reader passed in must take 1 for the first parameter, unlike the quaternion readers, which start
// at 0.
void appendParams(const MavlinkPayload& p, f32 (*param)(const MavlinkPayload&, i32), i32 count, ByteWriter* w) {
  String line;
  for (i32 n = 1; n <= count; ++n) {
    writeString(*formatIntStr(&line, "param@: @\n", n, stringFromDoubleTrimmed(param(p, n), 6)), w);
  }
}

// Gives the same text as appendTargetLine, but formats it as one String and appends it once.
void appendTargetPair(u8 system, u8 component, ByteWriter* w) {
  String line;
  writeString(*formatIntInt(&line, "target: @.@\n", system, component), w);
}


}  // namespace

// The two forms of a mission item differ only in their position: floats, or
// integers of 1e-7 degrees.
void appendMissionItemFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendParams(p, missionItemParam, 4, w);
  // The position is an f32 here. Near 47 degrees neighbouring values lie about 0.000004 apart, so
  // a seventh decimal would carry no information.
  appendTrimmedLine("lat: @\n", missionItemX(p), 6, w);
  appendTrimmedLine("lng: @\n", missionItemY(p), 6, w);
  appendTrimmedLine("z: @\n", missionItemZ(p), 6, w);
  appendIntLine("seq: @\n", missionItemSeq(p), w);
  appendIntLine("command: @\n", missionItemCommand(p), w);
  appendTargetLine(missionItemTargetSystem(p), missionItemTargetComponent(p), w);
  appendIntLine("frame: @\n", missionItemFrame(p), w);
  appendIntLine("current: @\n", missionItemCurrent(p), w);
  appendIntLine("autocontinue: @\n", missionItemAutocontinue(p), w);
  appendIntLine("mission_type: @\n", missionItemMissionType(p), w);
}

void appendMissionItemIntFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendParams(p, missionItemIntParam, 4, w);
  // The integer form keeps its full resolution of 1e-7 degrees: 473977418 prints as 47.3977418.
  // The altitude below is still a float.
  appendDecLine("lat: @\n", missionItemIntX(p), 7, w);
  appendDecLine("lng: @\n", missionItemIntY(p), 7, w);
  appendTrimmedLine("z: @\n", missionItemIntZ(p), 6, w);
  appendIntLine("seq: @\n", missionItemIntSeq(p), w);
  appendIntLine("command: @\n", missionItemIntCommand(p), w);
  appendTargetLine(missionItemIntTargetSystem(p), missionItemIntTargetComponent(p), w);
  appendIntLine("frame: @\n", missionItemIntFrame(p), w);
  appendIntLine("current: @\n", missionItemIntCurrent(p), w);
  appendIntLine("autocontinue: @\n", missionItemIntAutocontinue(p), w);
  appendIntLine("mission_type: @\n", missionItemIntMissionType(p), w);
}

void appendCommandIntFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendParams(p, commandIntParam, 4, w);
  // The position has the same integer form as in MISSION_ITEM_INT. A command belongs to no list,
  // so no sequence number or mission type is printed.
  appendDecLine("lat: @\n", commandIntX(p), 7, w);
  appendDecLine("lng: @\n", commandIntY(p), 7, w);
  appendTrimmedLine("z: @\n", commandIntZ(p), 6, w);
  appendIntLine("command: @\n", commandIntCommand(p), w);
  appendTargetLine(commandIntTargetSystem(p), commandIntTargetComponent(p), w);
  appendIntLine("frame: @\n", commandIntFrame(p), w);
  appendIntLine("current: @\n", commandIntCurrent(p), w);
  appendIntLine("autocontinue: @\n", commandIntAutocontinue(p), w);
}

void appendCommandLongFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // All seven parameters are plain floats. A command with a position carries it in param5 to
  // param7, which is why no latitude or longitude lines follow.
  appendParams(p, commandLongParam, 7, w);
  appendIntLine("command: @\n", commandLongCommand(p), w);
  appendTargetLine(commandLongTargetSystem(p), commandLongTargetComponent(p), w);
  // 0 for the first transmission of a command; repeats of the same command count up.
  appendIntLine("confirmation: @\n", commandLongConfirmation(p), w);
}

void appendCommandAckFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendIntLine("command: @\n", commandAckCommand(p), w);
  appendIntLine("result: @\n", commandAckResult(p), w);
  // From here on the fields are extensions. An acknowledgement that does not carry them prints 0
  // for the progress, the second result and the target.
  appendIntLine("progress: @\n", commandAckProgress(p), w);
  appendIntLine("result_param2: @\n", commandAckResultParam2(p), w);
  appendTargetLine(commandAckTargetSystem(p), commandAckTargetComponent(p), w);
}

void appendMissionRequestFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // Serves two message ids, so the lines do not tell whether the float or the integer form of the
  // item was asked for.
  appendIntLine("seq: @\n", missionRequestSeq(p), w);
  appendTargetPair(missionRequestTargetSystem(p), missionRequestTargetComponent(p), w);
  appendIntLine("mission_type: @\n", missionRequestMissionType(p), w);
}

void appendMissionRequestListFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendTargetPair(missionRequestListTargetSystem(p), missionRequestListTargetComponent(p), w);
  appendIntLine("mission_type: @\n", missionRequestListMissionType(p), w);
}

void appendMissionCountFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendIntLine("count: @\n", missionCountCount(p), w);
  appendTargetPair(missionCountTargetSystem(p), missionCountTargetComponent(p), w);
  appendIntLine("mission_type: @\n", missionCountMissionType(p), w);
  // An extension field that identifies the plan; 0 means that the sender gave no id.
  appendIntLine("opaque_id: @\n", missionCountOpaqueId(p), w);
}

void appendMissionItemReachedFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  appendIntLine("seq: @\n", missionItemReachedSeq(frame->payload), w);
}

void appendMissionAckFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendTargetLine(missionAckTargetSystem(p), missionAckTargetComponent(p), w);
  // The result of the transfer as its number, where 0 means accepted.
  appendIntLine("type: @\n", missionAckType(p), w);
  appendIntLine("mission_type: @\n", missionAckMissionType(p), w);
  appendIntLine("opaque_id: @\n", missionAckOpaqueId(p), w);
}

void appendRcChannelsFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  // Milliseconds since boot shown as seconds: 12345 prints as 12.345 s.
  appendDecLine("time_boot_ms: @ s\n", rcChannelsTimeBootMs(p), 3, w);
  String line;
  // The message has 18 fixed slots and all of them are printed, whatever chancount says. A slot
  // not in use holds 65535.
  for (i32 n = 1; n <= 18; ++n) {
    writeString(*formatIntInt(&line, "chan@_raw: @ us\n", n, rcChannelsChanRaw(p, n)), w);
  }
  appendIntLine("chancount: @\n", rcChannelsChancount(p), w);
  // The scale depends on the receiver, so no unit is given; 255 means unknown.
  appendIntLine("rssi: @\n", rcChannelsRssi(p), w);
}

void appendAttitudeTargetFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendDecLine("time_boot_ms: @ s\n", attitudeTargetTimeBootMs(p), 3, w);
  // Fixed six decimals keep trailing zeros, so a level attitude prints 1.000000 and 0.000000.
  // Index 0 is w.
  appendFixedLine("qw: @\n", attitudeTargetQ(p, 0), 6, w);
  appendFixedLine("qx: @\n", attitudeTargetQ(p, 1), 6, w);
  appendFixedLine("qy: @\n", attitudeTargetQ(p, 2), 6, w);
  appendFixedLine("qz: @\n", attitudeTargetQ(p, 3), 6, w);
  // The body rates stay in radians per second as sent, unlike the odometry rates, which are
  // converted to degrees.
  appendFixedLine("body_roll_rate: @\n", attitudeTargetBodyRollRate(p), 6, w);
  appendFixedLine("body_pitch_rate: @\n", attitudeTargetBodyPitchRate(p), 6, w);
  appendFixedLine("body_yaw_rate: @\n", attitudeTargetBodyYawRate(p), 6, w);
  appendFixedLine("thrust: @\n", attitudeTargetThrust(p), 6, w);
  // The set bits name the fields to ignore. The mask prints in decimal: 7 has bits 0 to 2 set and
  // excludes the three body rates.
  appendIntLine("type_mask: @\n", attitudeTargetTypeMask(p), w);
}

void appendFileTransferProtocolFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const MavlinkPayload& p = frame->payload;
  appendIntLine("target_network: @\n", fileTransferProtocolTargetNetwork(p), w);
  appendTargetLine(fileTransferProtocolTargetSystem(p), fileTransferProtocolTargetComponent(p), w);
  // Points into the payload of the frame itself, so nothing is copied; the offsets of the header
  // enum count from here.
  const u8* ftp = fileTransferProtocolPayload(p);
  appendIntLine("seq: @\n", loadU16Le(ftp + FtpSeq), w);
  appendIntLine("session: @\n", ftp[FtpSession], w);
  u8 opcode = ftp[FtpOpcode];
  // One byte can say up to 255 while the data area holds 239. The size line shows the byte as
  // sent, and only the length used for the data is limited: 250 prints as 250, followed by 239
  // bytes.
  u8 size = ftp[FtpSize];
  appendIntLine("opcode: @\n", opcode, w);
  appendIntLine("size: @\n", size, w);
  appendIntLine("req_opcode: @\n", ftp[FtpReqOpcode], w);
  appendIntLine("burst_complete: @\n", ftp[FtpBurstComplete], w);
  appendIntLine("padding: @\n", ftp[FtpPadding], w);
  appendIntLine("offset: @\n", loadU32Le(ftp + FtpOffset), w);
  // A size byte beyond the data area must not read past the message.
  i64 length = size < FtpDataCapacity ? (i64)size : (i64)FtpDataCapacity;
  String line;
  // The opcode is the bit number in the mask. For 4, 0x5F58 >> 4 is 0x5F5, whose lowest bit is
  // set, so the data is a path; for 5 it is 0x2FA, lowest bit clear, so the data prints as bytes.
  // The bound must be tested first, since replies use opcodes 128 and 129 and shifting a 32-bit
  // value that far is undefined.
  if (opcode <= 14 && (FtpPathOpcodes >> opcode & 1)) {
    // The size byte ends the path, not a zero byte in the data. A size of 0 gives an empty path.
    writeString(*formatStr(&line, "path: @\n", stringFromBytes(ftp + FtpData, length)), w);
  } else {
    appendHexBytesLine("data: @\n", ftp + FtpData, length, w);
  }
}
