#!/usr/bin/env node
// Fake MAVLink cameras for the camera-slot tests, built on node-mavlink
// (never on the system's own MAVLink code). Each camera sends a camera
// HEARTBEAT (type 30) every second to the ground station's port, prints every
// COMMAND_LONG addressed to it and answers MAV_CMD_REQUEST_CAMERA_INFORMATION
// (521) with CAMERA_INFORMATION once it has been asked --answer-after times.
//
//   node camera-slots.js --gcs-port P [--answer-after N]
//
// Cameras: 1/100 "Sony" "α7R IV" (definition version 824) and 1/101 with a
// vendor name of exactly 32 characters. Prints {"event":"ready","port":N}
// and {"event":"command",...} per command. Commands on standard input:
//
//   {"op":"silence","compid":C,"seconds":S}  the camera's HEARTBEATs stop for S seconds
//   {"op":"exit"}
'use strict';

const dgram = require('dgram');
const readline = require('readline');
const peer = require('./mavlink');
const { print, option } = require('./peer-io');
const { mavlink } = peer;

const gcsPort = option('--gcs-port', 0);
const answerAfter = option('--answer-after', 1);
const start = Date.now();
const cameras = [
  { compid: 100, vendor: 'Sony', model: '\u03b17R IV', version: 824, asked: 0, silentUntil: 0, seq: 0 },
  { compid: 101, vendor: 'V'.repeat(32), model: 'M'.repeat(32), version: 9, asked: 0, silentUntil: 0, seq: 0 },
];

const udp = dgram.createSocket('udp4');

function sendFrom(camera, message) {
  const frame = peer.encodeFrame(message, { version: 2, sysid: 1, compid: camera.compid, seq: camera.seq++ & 255 });
  udp.send(frame, gcsPort, '127.0.0.1');
}

function sendInformation(camera) {
  const clazz = peer.BY_NAME.CAMERA_INFORMATION;
  const message = peer.buildMessage(clazz, {
    time_boot_ms: Date.now() - start, firmware_version: 0x01020304, focal_length: 24, sensor_size_h: 35.7,
    sensor_size_v: 23.8, resolution_h: 9504, resolution_v: 6336, cam_definition_version: camera.version,
  });
  // Vendor and model are uint8_t[32] in the published message.
  const vendor = Buffer.alloc(32);
  Buffer.from(camera.vendor, 'utf8').copy(vendor);
  const model = Buffer.alloc(32);
  Buffer.from(camera.model, 'utf8').copy(model);
  for (const field of clazz.FIELDS) {
    if (field.source === 'vendor_name') message[field.name] = Array.from(vendor);
    if (field.source === 'model_name') message[field.name] = Array.from(model);
  }
  sendFrom(camera, message);
}

function handle(packet) {
  const described = peer.describePacket(packet);
  if (described.name !== 'COMMAND_LONG') return;
  const f = described.fields;
  const camera = cameras.find((c) => f.target_system === 1 && f.target_component === c.compid);
  if (!camera) return;
  print({ event: 'command', t: Date.now() - start, command: f.command, param1: f.param1, target: camera.compid,
    sysid: described.sysid, compid: described.compid, seq: described.seq });
  if (f.command === 521 && ++camera.asked >= answerAfter) sendInformation(camera);
}

const splitter = new mavlink.MavLinkPacketSplitter({}, {});
splitter.pipe(new mavlink.MavLinkPacketParser()).on('data', handle);
udp.on('message', (data) => splitter.write(data));

function heartbeats() {
  const now = Date.now();
  for (const camera of cameras) {
    if (now < camera.silentUntil) continue;
    sendFrom(camera, peer.buildMessage(peer.BY_NAME.HEARTBEAT, { type: 30, autopilot: 8, mavlink_version: 3 }));
  }
}

udp.bind(0, '127.0.0.1', () => {
  print({ event: 'ready', port: udp.address().port });
  heartbeats();
  setInterval(heartbeats, 1000);
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    if (!line.trim()) return;
    const command = JSON.parse(line);
    if (command.op === 'silence') {
      const camera = cameras.find((c) => c.compid === command.compid);
      if (camera) camera.silentUntil = Date.now() + command.seconds * 1000;
      print({ event: 'silenced', compid: command.compid });
    } else if (command.op === 'exit') {
      process.exit(0);
    }
  });
  lines.on('close', () => process.exit(0));
});
