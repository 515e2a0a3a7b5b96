#!/usr/bin/env node
// Fake gimbal cameras for the NextVision, Pixy U and Workswell driver tests,
// built on node-mavlink (never on the system's own MAVLink code). Sends to
// the ground station's port and prints every COMMAND_LONG and parameter
// message it receives, with its sender ids and time.
//
//   node fake-gimbal-cameras.js --gcs-port P --device nextvision|pixyu|workswell [--version X.Y.Z]
//
// nextvision: V2_EXTENSION type 0 telemetry from 255/190 every 100 ms
//   (azimuth 10, elevation 60, field of view 40, recording on channel 0).
// pixyu: a gimbal (type 26, active) HEARTBEAT from 1/154 every second with PARAM_VALUE
//   of VERSION_X/Y/Z (from --version), also sent when read; MOUNT_ORIENTATION
//   every 33 ms.
// workswell: camera 1/100 keeps LAYOUT_MAIN (uint8, starting at 0), answers
//   PARAM_EXT_REQUEST_READ and PARAM_EXT_SET with PARAM_EXT_VALUE, 522
//   with CAMERA_SETTINGS (video mode, zoom 1) and 521 with CAMERA_INFORMATION
//   ("WORKSWELL" "WIRIS-Pro").
// Prints {"event":"ready","port":N}, then {"event":"command",...} and
// {"event":"param",...}. Standard input: {"op":"exit"}.
'use strict';

const dgram = require('dgram');
const readline = require('readline');
const peer = require('./mavlink');
const { print, option, textOption } = require('./peer-io');
const { mavlink } = peer;

const gcsPort = option('--gcs-port', 0);
const device = textOption('--device', 'nextvision');
const version = textOption('--version', '7.5.8').split('.').map(Number);
const start = Date.now();
const udp = dgram.createSocket('udp4');
let seq = 0;
let layout = 0;

function sendFrom(sysid, compid, name, fields) {
  const message = peer.buildMessage(peer.BY_NAME[name], fields);
  const frame = peer.encodeFrame(message, { version: 2, sysid, compid, seq: seq++ & 255 });
  udp.send(frame, gcsPort, '127.0.0.1');
}

function nextVisionTelemetry() {
  // Positions count from the message_type: bytes 2 to 4 are the three target
  // fields, the payload array starts at byte 5.
  const raw = Buffer.alloc(254);
  raw.writeUInt16LE(0, 0);
  raw.writeFloatLE(10, 2);
  raw.writeFloatLE(60, 6);
  raw.writeFloatLE(40, 10);
  raw[15] = 0x01;
  raw.writeFloatLE(36.5, 53);
  sendFrom(255, 190, 'V2_EXTENSION', { message_type: 0, target_network: raw[2], target_system: raw[3],
    target_component: raw[4], payload: Array.from(raw.subarray(5)) });
}

function pixyParam(index) {
  const names = { 0: 'VERSION_X', 67: 'VERSION_Y', 68: 'VERSION_Z' };
  const name = names[index];
  if (!name) return;
  sendFrom(1, 154, 'PARAM_VALUE', { param_id: name, param_value: version[Object.keys(names).indexOf(String(index))],
    param_type: 9, param_count: 80, param_index: index });
}

function layoutValue() {
  const value = Buffer.alloc(128);
  value[0] = layout;
  sendFrom(1, 100, 'PARAM_EXT_VALUE', { param_id: 'LAYOUT_MAIN', param_value: value.toString('latin1'),
    param_type: 1, param_count: 1, param_index: 0 });
}

function workswellInformation() {
  const message = peer.buildMessage(peer.BY_NAME.CAMERA_INFORMATION, { resolution_h: 640, resolution_v: 512 });
  for (const field of message.constructor.FIELDS) {
    const text = { vendor_name: 'WORKSWELL', model_name: 'WIRIS-Pro' }[field.source];
    if (text) {
      const bytes = Buffer.alloc(32);
      Buffer.from(text, 'latin1').copy(bytes);
      message[field.name] = Array.from(bytes);
    }
  }
  const frame = peer.encodeFrame(message, { version: 2, sysid: 1, compid: 100, seq: seq++ & 255 });
  udp.send(frame, gcsPort, '127.0.0.1');
}

function fieldText(value) {
  return typeof value === 'string' ? value.replace(/\0.*$/s, '') : value;
}

function handle(packet) {
  const d = peer.describePacket(packet);
  const f = d.fields || {};
  const common = { t: Date.now() - start, sysid: d.sysid, compid: d.compid };
  if (d.name === 'COMMAND_LONG') {
    print({ event: 'command', ...common, command: f.command, target: f.target_system * 256 + f.target_component,
      params: [f.param1, f.param2, f.param3, f.param4, f.param5, f.param6, f.param7].map((p) => (p === null ? 'NaN' : p)) });
    if (device === 'workswell' && f.command === 522) {
      sendFrom(1, 100, 'CAMERA_SETTINGS', { mode_id: 1, zoomLevel: 1, focusLevel: 0 });
    }
    if (device === 'workswell' && f.command === 521) workswellInformation();
  } else if (d.name === 'PARAM_REQUEST_READ' && device === 'pixyu') {
    print({ event: 'param', ...common, name: 'read', index: f.param_index, id: fieldText(f.param_id) });
    if (f.param_index >= 0) pixyParam(f.param_index);
    else pixyParam({ VERSION_X: 0, VERSION_Y: 67, VERSION_Z: 68 }[fieldText(f.param_id)]);
  } else if (d.name === 'PARAM_EXT_REQUEST_READ' && device === 'workswell') {
    print({ event: 'param', ...common, name: 'ext-read', id: fieldText(f.param_id) });
    layoutValue();
  } else if (d.name === 'PARAM_EXT_SET' && device === 'workswell') {
    const bytes = Buffer.from(String(f.param_value), 'latin1');
    print({ event: 'param', ...common, name: 'ext-set', id: fieldText(f.param_id), value: bytes[0], type: f.param_type });
    if (fieldText(f.param_id) === 'LAYOUT_MAIN') layout = bytes[0];
    layoutValue();
  }
}

const splitter = new mavlink.MavLinkPacketSplitter({}, {});
splitter.pipe(new mavlink.MavLinkPacketParser()).on('data', handle);
udp.on('message', (data) => splitter.write(data));

udp.bind(0, '127.0.0.1', () => {
  print({ event: 'ready', port: udp.address().port });
  if (device === 'nextvision') {
    setInterval(nextVisionTelemetry, 100);
  } else if (device === 'pixyu') {
    // The gimbal announces its firmware version with every HEARTBEAT.
    const heartbeat = () => {
      sendFrom(1, 154, 'HEARTBEAT', { type: 26, autopilot: 8, system_status: 4, mavlink_version: 3 });
      for (const index of [0, 67, 68]) pixyParam(index);
    };
    heartbeat();
    setInterval(heartbeat, 1000);
    setInterval(() => sendFrom(1, 154, 'MOUNT_ORIENTATION', { roll: 1, pitch: -20, yaw: 5, yaw_absolute: 5 }), 33);
  } else if (device === 'workswell') {
    setInterval(() => sendFrom(1, 100, 'HEARTBEAT', { type: 30, autopilot: 8, mavlink_version: 3 }), 1000);
  }
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    if (line.trim() && JSON.parse(line).op === 'exit') process.exit(0);
  });
  lines.on('close', () => process.exit(0));
});
