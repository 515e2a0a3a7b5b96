#!/usr/bin/env node
// A fake gimbal with a MAVLink camera beside the autopilot's gimbal manager,
// built on node-mavlink (never on the system's own MAVLink code), for the
// MAVLink camera driver's tests. Everything goes to the ground station's UDP
// port on loopback:
//
//   1/100 camera "Sony" "α7R IV" (definition version 824): camera HEARTBEAT
//         every second; answers 521 with CAMERA_INFORMATION, 512 (param1 269)
//         with VIDEO_STREAM_INFORMATION, 522 with CAMERA_SETTINGS, 527 with
//         CAMERA_CAPTURE_STATUS, 525 with STORAGE_INFORMATION, and the
//         extended parameter protocol (PARAM_EXT_REQUEST_READ,
//         PARAM_EXT_SET -> PARAM_EXT_ACK and PARAM_EXT_VALUE) over a small
//         table holding CAM_IMGDEST (uint8);
//   1/154 gimbal: GIMBAL_DEVICE_ATTITUDE_STATUS every 100 ms (roll, pitch and
//         yaw locked) at the pitch set on standard input;
//   1/1   autopilot: GIMBAL_MANAGER_STATUS every 200 ms naming the primary
//         controller, which starts as 2/1 and becomes whoever sends 1001
//         (MAV_CMD_DO_GIMBAL_MANAGER_CONFIGURE).
//
//   node fake-mavlink-camera.js --gcs-port P [--camera sony|wiris] [--definition-uri U]
//
// --camera wiris makes the camera a "WorksWell" "WIRIS Pro" instead;
// --definition-uri puts U into CAMERA_INFORMATION's cam_definition_uri. The
// camera keeps its mode (SET_CAMERA_MODE), whether it records (video start
// and stop) and whether it takes interval photos (image start with an
// interval, image stop), and reports them in CAMERA_SETTINGS and
// CAMERA_CAPTURE_STATUS.
//
// Prints {"event":"ready","port":N}; {"event":"command",...} for every
// COMMAND_LONG to the camera or the autopilot, and for every one to 42/100
// (a Herelink air unit's video streams, target 42 * 256 + 100); {"event":"manual",...} for
// every GIMBAL_MANAGER_SET_MANUAL_CONTROL; {"event":"param-read",...} and
// {"event":"param-set",...}; {"event":"payload","hex":...} for every
// ENCAPSULATED_DATA (the payload packets a turbo trigger would take).
// Commands on standard input:
//
//   {"op":"pitch","degrees":D}  the gimbal reports this pitch from now on
//   {"op":"exit"}
'use strict';

const dgram = require('dgram');
const readline = require('readline');
const peer = require('./mavlink');
const { print, option, textOption } = require('./peer-io');
const { mavlink } = peer;

const gcsPort = option('--gcs-port', 0);
const start = Date.now();
const CAMERA = 100;
const GIMBAL = 154;
const AUTOPILOT = 1;
const sequences = {};
const wiris = textOption('--camera', 'sony') === 'wiris';
const definitionUri = textOption('--definition-uri', '');
const HERELINK = [42, 100];
const state = { primary: [2, 1], pitch: 0, zoom: 1, mode: 0, recording: 0, recordingStart: 0, interval: 0 };
// name -> {type (MAV_PARAM_EXT_TYPE), value}
const parameters = { CAM_IMGDEST: { type: 1, value: 0 } };
const parameterNames = Object.keys(parameters);

const udp = dgram.createSocket('udp4');

function sendFrom(compid, message) {
  sequences[compid] = ((sequences[compid] || 0) + 1) & 255;
  const frame = peer.encodeFrame(message, { version: 2, sysid: 1, compid, seq: sequences[compid] });
  udp.send(frame, gcsPort, '127.0.0.1');
}
function build(name, fields) {
  return peer.buildMessage(peer.BY_NAME[name], fields);
}
function fromPayload(name, payload) {
  const clazz = peer.BY_NAME[name];
  return new mavlink.MavLinkProtocolV2().data(payload, clazz);
}
function elapsed() {
  return Date.now() - start;
}
function textField(buffer, at, length) {
  const bytes = buffer.subarray(at, at + length);
  const end = bytes.indexOf(0);
  return bytes.subarray(0, end < 0 ? length : end).toString('latin1');
}

function sendInformation() {
  const clazz = peer.BY_NAME.CAMERA_INFORMATION;
  const message = peer.buildMessage(clazz, {
    time_boot_ms: elapsed(), focal_length: 35, sensor_size_h: 35.7, sensor_size_v: 23.8, resolution_h: 9504,
    resolution_v: 6336, cam_definition_version: 824, cam_definition_uri: definitionUri,
  });
  const vendor = Buffer.alloc(32);
  Buffer.from(wiris ? 'WorksWell' : 'Sony', 'utf8').copy(vendor);
  const model = Buffer.alloc(32);
  Buffer.from(wiris ? 'WIRIS Pro' : '\u03b17R IV', 'utf8').copy(model);
  for (const field of clazz.FIELDS) {
    if (field.source === 'vendor_name') message[field.name] = Array.from(vendor);
    if (field.source === 'model_name') message[field.name] = Array.from(model);
  }
  sendFrom(CAMERA, message);
}

// PARAM_EXT_VALUE: count u16, index u16, id char[16], value char[128] (the value's own bytes), type u8.
function sendParamExtValue(name) {
  const p = parameters[name];
  const payload = Buffer.alloc(149);
  payload.writeUInt16LE(parameterNames.length, 0);
  payload.writeUInt16LE(parameterNames.indexOf(name), 2);
  Buffer.from(name, 'latin1').copy(payload, 4, 0, 16);
  payload[20] = p.value & 255;
  payload[148] = p.type;
  sendFrom(CAMERA, fromPayload('PARAM_EXT_VALUE', payload));
}

function answerCamera(f) {
  switch (f.command) {
    case 521: sendInformation(); break;
    case 512:
      if (f.param1 === 269) {
        sendFrom(CAMERA, build('VIDEO_STREAM_INFORMATION', {
          stream_id: 2, count: 1, type: 0, flags: 1, framerate: 30, resolution_h: 1920, resolution_v: 1080,
          name: 'main', uri: 'rtsp://127.0.0.1:8554/a7r',
        }));
      }
      break;
    case 522:
      sendFrom(CAMERA, build('CAMERA_SETTINGS', { time_boot_ms: elapsed(), mode_id: state.mode, zoomLevel: state.zoom }));
      break;
    case 527:
      sendFrom(CAMERA, build('CAMERA_CAPTURE_STATUS', { time_boot_ms: elapsed(), image_status: state.interval ? 2 : 0,
        video_status: state.recording, recording_time_ms: state.recording ? Date.now() - state.recordingStart : 0,
        image_count: 12 }));
      break;
    case 530:
      if (f.param2 === 0 || f.param2 === 1) state.mode = f.param2;
      break;
    case 2000: state.interval = f.param2 > 0 ? 1 : 0; break;
    case 2001: state.interval = 0; break;
    case 2500:
      if (!state.recording) state.recordingStart = Date.now();
      state.recording = 1;
      break;
    case 2501: state.recording = 0; break;
    case 525:
      sendFrom(CAMERA, build('STORAGE_INFORMATION', { time_boot_ms: elapsed(), storage_id: f.param1,
        storage_count: 1, status: 2, total_capacity: 60000, available_capacity: 50000, type: 2 }));
      break;
    default: break;
  }
}

function handle(packet) {
  const d = peer.describePacket(packet);
  const raw = Buffer.alloc(255);
  Buffer.from(d.payload, 'hex').copy(raw);  // MAVLink 2 cuts trailing zeros
  if (d.name === 'COMMAND_LONG') {
    const f = d.fields;
    if (f.target_system === HERELINK[0] && f.target_component === HERELINK[1]) {
      print({ event: 'command', t: elapsed(), command: f.command, target: HERELINK[0] * 256 + HERELINK[1],
        sysid: d.sysid, compid: d.compid, params: [f.param1, f.param2, f.param3, f.param4, f.param5, f.param6,
          f.param7] });
      return;
    }
    if (f.target_system !== 1 || (f.target_component !== CAMERA && f.target_component !== AUTOPILOT)) return;
    print({ event: 'command', t: elapsed(), command: f.command, target: f.target_component, sysid: d.sysid,
      compid: d.compid, params: [f.param1, f.param2, f.param3, f.param4, f.param5, f.param6, f.param7] });
    if (f.target_component === CAMERA) answerCamera(f);
    if (f.target_component === AUTOPILOT && f.command === 1001) state.primary = [f.param1, f.param2];
  } else if (d.name === 'GIMBAL_MANAGER_SET_MANUAL_CONTROL') {
    const f = d.fields;
    print({ event: 'manual', t: elapsed(), flags: f.flags, pitch: f.pitch, yaw: f.yaw, pitchRate: f.pitch_rate,
      yawRate: f.yaw_rate, target: [f.target_system, f.target_component], sysid: d.sysid, compid: d.compid });
  } else if (d.msgid === 131) {
    print({ event: 'payload', t: elapsed(), hex: d.payload, sysid: d.sysid, compid: d.compid });
  } else if (d.msgid === 320) {  // PARAM_EXT_REQUEST_READ: index i16, target u8 u8, id char[16]
    if (raw[2] !== 1 || raw[3] !== CAMERA) return;
    const name = textField(raw, 4, 16);
    print({ event: 'param-read', t: elapsed(), name, index: raw.readInt16LE(0), sysid: d.sysid, compid: d.compid });
    if (parameters[name]) sendParamExtValue(name);
  } else if (d.msgid === 323) {  // PARAM_EXT_SET: target u8 u8, id char[16], value char[128], type u8
    if (raw[0] !== 1 || raw[1] !== CAMERA) return;
    const name = textField(raw, 2, 16);
    print({ event: 'param-set', t: elapsed(), name, value: raw[18], type: raw[146], sysid: d.sysid, compid: d.compid });
    const p = parameters[name];
    const ack = Buffer.alloc(146);
    Buffer.from(name, 'latin1').copy(ack, 0, 0, 16);
    raw.copy(ack, 16, 18, 146);
    ack[144] = raw[146];
    ack[145] = p && raw[146] === p.type ? 0 : 2;  // PARAM_ACK_ACCEPTED or FAILED
    sendFrom(CAMERA, fromPayload('PARAM_EXT_ACK', ack));
    if (p && raw[146] === p.type) {
      p.value = raw[18];
      sendParamExtValue(name);
    }
  }
}

const splitter = new mavlink.MavLinkPacketSplitter({}, {});
splitter.pipe(new mavlink.MavLinkPacketParser()).on('data', handle);
udp.on('message', (data) => splitter.write(data));

// The gimbal's attitude: pitch about the east axis, as a NED quaternion (w, x, y, z).
function attitude() {
  const half = (state.pitch * Math.PI) / 360;
  sendFrom(GIMBAL, build('GIMBAL_DEVICE_ATTITUDE_STATUS', {
    time_boot_ms: elapsed(), q: [Math.cos(half), 0, Math.sin(half), 0], angular_velocity_x: 0,
    angular_velocity_y: 0, angular_velocity_z: 0, failure_flags: 0, flags: 4 | 8 | 16,
  }));
}
function managerStatus() {
  sendFrom(AUTOPILOT, build('GIMBAL_MANAGER_STATUS', {
    time_boot_ms: elapsed(), flags: 0, gimbal_device_id: 154, primary_control_sysid: state.primary[0],
    primary_control_compid: state.primary[1], secondary_control_sysid: 0, secondary_control_compid: 0,
  }));
}
function heartbeat() {
  sendFrom(CAMERA, build('HEARTBEAT', { type: 30, autopilot: 8, mavlink_version: 3 }));
}

udp.bind(0, '127.0.0.1', () => {
  print({ event: 'ready', port: udp.address().port });
  heartbeat();
  setInterval(heartbeat, 1000);
  setInterval(attitude, 100);
  setInterval(managerStatus, 200);
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    if (!line.trim()) return;
    const command = JSON.parse(line);
    if (command.op === 'pitch') {
      state.pitch = command.degrees;
      attitude();
      print({ event: 'pitched', degrees: command.degrees });
    } else if (command.op === 'exit') {
      process.exit(0);
    }
  });
  lines.on('close', () => process.exit(0));
});
