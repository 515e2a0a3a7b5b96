#!/usr/bin/env node
// Fake Gremsy payloads for the Gremsy driver tests, built on node-mavlink
// (never on the system's own MAVLink code). One payload per run, sending to
// the ground station's UDP port from its components:
//
//   node fake-gremsy.js --gcs-port P --device lynx|vio|t3v3 [--model F1|G1] [--version N]
//
//   lynx: camera 1/100 "Gremsy" "Lynx Payload", gimbal 1/154, onboard computer 1/26
//   vio:  camera 1/100 "Gremsy" "Vio Payload <model>" with definition version N,
//         gimbal 1/154 (its parameters in DEBUG messages: index 45 VERSION_Y = 5,
//         index 70 = 9), onboard computer 43/26 for versions 1 to 7, else 1/26
//   t3v3: camera 1/100 sending the marked DATA64 (bytes 172 160), gimbal 1/154
//
// Every component sends a HEARTBEAT each second (camera type 30, gimbal 26,
// onboard computer 18) and the gimbal MOUNT_ORIENTATION at 10 Hz. The camera
// answers MAV_CMD_REQUEST_CAMERA_INFORMATION; the camera's parameters answer
// PARAM_EXT_REQUEST_READ and PARAM_EXT_SET with PARAM_EXT_VALUE; the gimbal
// and the onboard computer answer PARAM_REQUEST_READ with PARAM_VALUE.
// Prints {"event":"ready","port":N}, then {"event":"rx",...} for every
// message received (name, sysid, compid, seq, t in ms, decoded fields).
// Standard input: {"op":"exit"}; {"op":"yaw","value":Y} makes the gimbal
// report yaw Y from then on.
'use strict';

const dgram = require('dgram');
const readline = require('readline');
const peer = require('./mavlink');
const { print, option, textOption } = require('./peer-io');
const { mavlink } = peer;

const gcsPort = option('--gcs-port', 0);
const device = textOption('--device', 'lynx');
const model = textOption('--model', 'F1');
const version = option('--version', device === 'lynx' ? 4 : 11);
const start = Date.now();
const udp = dgram.createSocket('udp4');
const sequences = {};

const camera = { sysid: 1, compid: 100 };
const gimbal = { sysid: 1, compid: 154 };
const onboard = device === 'vio' && version >= 1 && version <= 7 ? { sysid: 43, compid: 26 } : { sysid: 1, compid: 26 };

const cameraParameters = { C_SOURCE: 0, C_T_ZOOM: 0, C_V_ZOOM: 0, C_V_ZM_MODE: 1, C_V_ZM_CB_LV: 0, C_V_ZM_SR_LV: 0, GB_MODE: 0 };
const gimbalParameters = { VERSION_X: 7, VERSION_Y: 5, VERSION_Z: 8 };
const onboardParameters = { IR_TEMP_MIN: 12.5, IR_TEMP_MEAN: 20, IR_TEMP_MAX: 61.5, LRF_RANGE: 123.5 };
let imageCount = 0;
let reportedYaw = 0;

function sendFrom(component, message) {
  const key = `${component.sysid}/${component.compid}`;
  const seq = sequences[key] = ((sequences[key] || 0) + 1) & 255;
  const frame = peer.encodeFrame(message, { version: 2, sysid: component.sysid, compid: component.compid, seq });
  udp.send(frame, gcsPort, '127.0.0.1');
}
function build(name, fields) {
  return peer.buildMessage(peer.BY_NAME[name], fields);
}
function textField(text, length) {
  const bytes = Buffer.alloc(length);
  Buffer.from(text, 'utf8').copy(bytes);
  return Array.from(bytes);
}
function setArray(message, source, bytes) {
  for (const field of message.constructor.FIELDS) {
    if (field.source === source) message[field.name] = bytes;
  }
}

function sendInformation() {
  const message = build('CAMERA_INFORMATION', { cam_definition_version: version, resolution_h: 1920, resolution_v: 1080 });
  const names = { lynx: 'Lynx Payload', vio: `Vio Payload ${model}`, t3v3: 'T3V3 Camera' };
  setArray(message, 'vendor_name', textField('Gremsy', 32));
  setArray(message, 'model_name', textField(names[device], 32));
  sendFrom(camera, message);
}

function sendMarkedData64() {
  const data = Buffer.alloc(64);
  data[0] = 172;
  data[1] = 160;
  data[2] = 0x08;  // the flag bit of payload byte 4
  sendFrom(camera, build('DATA64', { type: 0, len: 24, data: Array.from(data) }));
}

function paramExtValue(name) {
  const value = Buffer.alloc(128);
  value[0] = cameraParameters[name];
  const message = build('PARAM_EXT_VALUE', { param_count: Object.keys(cameraParameters).length,
    param_index: Object.keys(cameraParameters).indexOf(name), param_type: 1 });
  for (const field of message.constructor.FIELDS) {
    if (field.source === 'param_id') message[field.name] = name;
    if (field.source === 'param_value') message[field.name] = value.toString('latin1');
  }
  sendFrom(camera, message);
}

function paramValue(component, table, name, index) {
  const names = Object.keys(table);
  const message = build('PARAM_VALUE', { param_value: table[name], param_count: names.length,
    param_index: index !== undefined ? index : names.indexOf(name), param_type: 9 });
  for (const field of message.constructor.FIELDS) {
    if (field.source === 'param_id') message[field.name] = name;
  }
  sendFrom(component, message);
}

function addressedTo(fields, component) {
  return fields.target_system === component.sysid && fields.target_component === component.compid;
}

function handle(packet) {
  const described = peer.describePacket(packet);
  const f = described.fields || {};
  print({ event: 'rx', t: Date.now() - start, name: described.name, msgid: described.msgid, sysid: described.sysid,
    compid: described.compid, seq: described.seq, fields: f });
  if (described.name === 'COMMAND_LONG' && addressedTo(f, camera)) {
    if (f.command === 521 && device !== 't3v3') sendInformation();
    if (f.command === 2000) imageCount += 1;
    if (f.command === 527) {
      sendFrom(camera, build('CAMERA_CAPTURE_STATUS', { image_count: imageCount, recording_time_ms: 0 }));
    }
  } else if (described.name === 'PARAM_EXT_REQUEST_READ' && addressedTo(f, camera)) {
    const name = String(f.param_id).replace(/\0+$/, '');
    if (name in cameraParameters) paramExtValue(name);
  } else if (described.name === 'PARAM_EXT_SET' && addressedTo(f, camera)) {
    const name = String(f.param_id).replace(/\0+$/, '');
    if (name in cameraParameters) {
      cameraParameters[name] = Buffer.from(String(f.param_value), 'latin1')[0] || 0;
      paramExtValue(name);
    }
  } else if (described.name === 'PARAM_REQUEST_READ') {
    const name = String(f.param_id).replace(/\0+$/, '');
    if (addressedTo(f, gimbal) && name in gimbalParameters) paramValue(gimbal, gimbalParameters, name);
    if (addressedTo(f, onboard)) {
      if (f.param_index === 2) paramValue(onboard, onboardParameters, 'LRF_RANGE', 2);
      else if (name in onboardParameters) paramValue(onboard, onboardParameters, name);
    }
  }
}

const splitter = new mavlink.MavLinkPacketSplitter({}, {});
splitter.pipe(new mavlink.MavLinkPacketParser()).on('data', handle);
udp.on('message', (data) => splitter.write(data));

function everySecond() {
  sendFrom(camera, build('HEARTBEAT', { type: 30, autopilot: 8, mavlink_version: 3 }));
  sendFrom(gimbal, build('HEARTBEAT', { type: 26, autopilot: 8, system_status: 4, mavlink_version: 3 }));
  if (device !== 't3v3') sendFrom(onboard, build('HEARTBEAT', { type: 18, autopilot: 8, mavlink_version: 3 }));
  if (device === 't3v3') sendMarkedData64();
  if (device === 'vio') {
    sendFrom(gimbal, build('DEBUG', { ind: 45, value: 5 }));
    sendFrom(gimbal, build('DEBUG', { ind: 70, value: 9 }));
  }
}
function orientation() {
  sendFrom(gimbal, build('MOUNT_ORIENTATION', { roll: 0, pitch: -10, yaw: reportedYaw, yaw_absolute: 0 }));
}

udp.bind(0, '127.0.0.1', () => {
  print({ event: 'ready', port: udp.address().port });
  everySecond();
  setInterval(everySecond, 1000);
  setInterval(orientation, 100);
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    if (!line.trim()) return;
    const command = JSON.parse(line);
    if (command.op === 'exit') process.exit(0);
    if (command.op === 'yaw') reportedYaw = command.value;
  });
  lines.on('close', () => process.exit(0));
});
