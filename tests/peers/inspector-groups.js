#!/usr/bin/env node
// One frame for each group of the inspector's decoders, encoded by
// node-mavlink from the autopilot (system 1, component 1): telemetry, a
// command, a payload packet in ENCAPSULATED_DATA, a battery report, an
// extended parameter request, a gimbal attitude and a status text. One JSON
// line a frame: {"event":"frame","case":..,"frame":hex}, then
// {"event":"done"}.
'use strict';

const peer = require('./mavlink');
const { packetWriter } = require('./payload-packets');
const { print } = require('./peer-io');

let seq = 0;
function emit(name, messageName, fields) {
  const message = peer.buildMessage(peer.BY_NAME[messageName], fields);
  const frame = peer.encodeFrame(message, { version: 2, sysid: 1, compid: 1, seq: seq++ & 255 });
  print({ event: 'frame', case: name, frame: frame.toString('hex') });
}

emit('telemetry', 'GLOBAL_POSITION_INT',
  { time_boot_ms: 5000, lat: 466012345, lon: 74412345, alt: 1350500, relative_alt: 50250, vx: 120, vy: -40, vz: 5,
    hdg: 9000 });
emit('command', 'COMMAND_LONG',
  { target_system: 1, target_component: 1, command: 400, confirmation: 0, param1: 1 });
// Router Information (14): two texts ending with a zero byte.
const routerInformation = packetWriter()(14, Buffer.from('sorvane\u00002.4\u0000', 'latin1'));
const data = Buffer.alloc(253);
routerInformation.copy(data, 0);
emit('payload', 'ENCAPSULATED_DATA', { seqnr: 7, data: Array.from(data) });
emit('battery', 'BATTERY_STATUS',
  { id: 0, battery_function: 1, type: 3, temperature: 2550, voltages: [4100, 4090, 4080, 4070, 65535, 65535, 65535,
    65535, 65535, 65535], current_battery: 1520, current_consumed: 830, energy_consumed: -1, battery_remaining: 64 });
emit('extended-parameter', 'PARAM_EXT_REQUEST_READ',
  { target_system: 1, target_component: 1, param_id: 'CAM_MODE', param_index: -1 });
emit('gimbal', 'GIMBAL_DEVICE_ATTITUDE_STATUS',
  { target_system: 0, target_component: 0, time_boot_ms: 7000, flags: 12, q: [1, 0, 0, 0],
    angular_velocity_x: 0, angular_velocity_y: 0, angular_velocity_z: 0, failure_flags: 0 });
emit('status-text', 'STATUSTEXT', { severity: 4, text: 'Low battery: land soon' });
print({ event: 'done' });
