// Inspector lines of the mission protocol, the RC channels, the command
// protocol, the attitude target and the file-transfer protocol.
#include "DroneLink/MavlinkFraming.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldLines.h"

namespace {

// The FTP header rides in the message's payload array from offset 3; its data
// area is what is left of the 254-byte payload after the 12 header bytes.
enum FtpLayout : i32 {
  FtpDataOffset = 15,
  FtpDataCapacity = 239,
};

// ListDirectory, OpenFileRO, CreateFile, RemoveFile, CreateDirectory,
// RemoveDirectory, OpenFileWO, TruncateFile and CalcFileCRC32 carry a path.
constexpr u32 FtpPathOpcodes = 0x5F58;

void appendParams(const u8* p, i32 count, ByteWriter* w) {
  String line;
  for (i32 n = 1; n <= count; ++n) {
    writeString(*formatIntStr(&line, "param@: @\n", n, stringFromDoubleTrimmed(loadF32Le(p + 4 * (n - 1)), 6)), w);
  }
}

// The two forms of a mission item differ only in their position: floats, or
// integers of 1e-7 degrees.
void appendMissionItem(const u8* p, bool integerPosition, ByteWriter* w) {
  appendParams(p, 4, w);
  if (integerPosition) {
    appendDecLine("lat: @\n", loadI32Le(p + 16), 7, w);
    appendDecLine("lng: @\n", loadI32Le(p + 20), 7, w);
  } else {
    appendTrimmedLine("lat: @\n", loadF32Le(p + 16), 6, w);
    appendTrimmedLine("lng: @\n", loadF32Le(p + 20), 6, w);
  }
  appendTrimmedLine("z: @\n", loadF32Le(p + 24), 6, w);
  appendIntLine("seq: @\n", loadU16Le(p + 28), w);
  appendIntLine("command: @\n", loadU16Le(p + 30), w);
  appendTargetLine(p[32], p[33], w);
  appendIntLine("frame: @\n", p[34], w);
  appendIntLine("current: @\n", p[35], w);
  appendIntLine("autocontinue: @\n", p[36], w);
  appendIntLine("mission_type: @\n", p[37], w);
}

void appendTargetPair(const u8* p, ByteWriter* w) {
  String line;
  writeString(*formatIntInt(&line, "target: @.@\n", p[0], p[1]), w);
}

}  // namespace

void appendMissionItemFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  appendMissionItem(frame->payload, false, w);
}

void appendMissionItemIntFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  appendMissionItem(frame->payload, true, w);
}

void appendCommandIntFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendParams(p, 4, w);
  appendDecLine("lat: @\n", loadI32Le(p + 16), 7, w);
  appendDecLine("lng: @\n", loadI32Le(p + 20), 7, w);
  appendTrimmedLine("z: @\n", loadF32Le(p + 24), 6, w);
  appendIntLine("command: @\n", loadU16Le(p + 28), w);
  appendTargetLine(p[30], p[31], w);
  appendIntLine("frame: @\n", p[32], w);
  appendIntLine("current: @\n", p[33], w);
  appendIntLine("autocontinue: @\n", p[34], w);
}

void appendCommandLongFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendParams(p, 7, w);
  appendIntLine("command: @\n", loadU16Le(p + 28), w);
  appendTargetLine(p[30], p[31], w);
  appendIntLine("confirmation: @\n", p[32], w);
}

void appendCommandAckFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendIntLine("command: @\n", loadU16Le(p + 0), w);
  appendIntLine("result: @\n", p[2], w);
  appendIntLine("progress: @\n", p[3], w);
  appendIntLine("result_param2: @\n", loadI32Le(p + 4), w);
  appendTargetLine(p[8], p[9], w);
}

void appendMissionRequestFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendIntLine("seq: @\n", loadU16Le(p + 0), w);
  appendTargetPair(p + 2, w);
  appendIntLine("mission_type: @\n", p[4], w);
}

void appendMissionRequestListFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendTargetPair(p + 0, w);
  appendIntLine("mission_type: @\n", p[2], w);
}

void appendMissionCountFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendIntLine("count: @\n", loadU16Le(p + 0), w);
  appendTargetPair(p + 2, w);
  appendIntLine("mission_type: @\n", p[4], w);
  appendIntLine("opaque_id: @\n", loadU32Le(p + 5), w);
}

void appendMissionItemReachedFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  appendIntLine("seq: @\n", loadU16Le(frame->payload), w);
}

void appendMissionAckFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendTargetLine(p[0], p[1], w);
  appendIntLine("type: @\n", p[2], w);
  appendIntLine("mission_type: @\n", p[3], w);
  appendIntLine("opaque_id: @\n", loadU32Le(p + 4), w);
}

void appendRcChannelsFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot_ms: @ s\n", loadU32Le(p + 0), 3, w);
  String line;
  for (i32 n = 1; n <= 18; ++n) {
    writeString(*formatIntInt(&line, "chan@_raw: @ us\n", n, loadU16Le(p + 4 + 2 * (n - 1))), w);
  }
  appendIntLine("chancount: @\n", p[40], w);
  appendIntLine("rssi: @\n", p[41], w);
}

void appendAttitudeTargetFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendDecLine("time_boot_ms: @ s\n", loadU32Le(p + 0), 3, w);
  appendFixedLine("qw: @\n", loadF32Le(p + 4), 6, w);
  appendFixedLine("qx: @\n", loadF32Le(p + 8), 6, w);
  appendFixedLine("qy: @\n", loadF32Le(p + 12), 6, w);
  appendFixedLine("qz: @\n", loadF32Le(p + 16), 6, w);
  appendFixedLine("body_roll_rate: @\n", loadF32Le(p + 20), 6, w);
  appendFixedLine("body_pitch_rate: @\n", loadF32Le(p + 24), 6, w);
  appendFixedLine("body_yaw_rate: @\n", loadF32Le(p + 28), 6, w);
  appendFixedLine("thrust: @\n", loadF32Le(p + 32), 6, w);
  appendIntLine("type_mask: @\n", p[36], w);
}

void appendFileTransferProtocolFields(const MavlinkFrame* frame, const MavlinkFieldsContext*, ByteWriter* w) {
  const u8* p = frame->payload;
  appendIntLine("target_network: @\n", p[0], w);
  appendTargetLine(p[1], p[2], w);
  appendIntLine("seq: @\n", loadU16Le(p + 3), w);
  appendIntLine("session: @\n", p[5], w);
  u8 opcode = p[6];
  u8 size = p[7];
  appendIntLine("opcode: @\n", opcode, w);
  appendIntLine("size: @\n", size, w);
  appendIntLine("req_opcode: @\n", p[8], w);
  appendIntLine("burst_complete: @\n", p[9], w);
  appendIntLine("padding: @\n", p[10], w);
  appendIntLine("offset: @\n", loadU32Le(p + 11), w);
  // A size byte beyond the data area must not read past the message.
  i64 length = size < FtpDataCapacity ? (i64)size : (i64)FtpDataCapacity;
  String line;
  if (opcode <= 14 && (FtpPathOpcodes >> opcode & 1)) {
    writeString(*formatStr(&line, "path: @\n", stringFromBytes(p + FtpDataOffset, length)), w);
  } else {
    appendHexBytesLine("data: @\n", p + FtpDataOffset, length, w);
  }
}
