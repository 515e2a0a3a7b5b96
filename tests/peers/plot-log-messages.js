#!/usr/bin/env node
// Frames for the flight-log viewer's plot pages, encoded by node-mavlink:
// ATTITUDE and GLOBAL_POSITION_INT from the autopilot (system 1, component
// 1) and ATTITUDE from another component (1.2). One JSON line a frame:
// {"event":"frame","case":..,"frame":hex}, then {"event":"done"}.
'use strict';

const peer = require('./mavlink');
const { print } = require('./peer-io');

let seq = 0;
function emit(name, message, compid) {
  const frame = peer.encodeFrame(message, { version: 2, sysid: 1, compid, seq: seq++ & 255 });
  print({ event: 'frame', case: name, frame: frame.toString('hex') });
}

emit('attitude-1.1', peer.buildMessage(peer.BY_NAME.ATTITUDE, { time_boot_ms: 1000, roll: 0.1, pitch: -0.2, yaw: 1.5 }), 1);
emit('position-1.1', peer.buildMessage(peer.BY_NAME.GLOBAL_POSITION_INT,
  { time_boot_ms: 1000, lat: 466000000, lon: 74400000, alt: 1350000, relative_alt: 50000 }), 1);
emit('attitude-1.2', peer.buildMessage(peer.BY_NAME.ATTITUDE, { time_boot_ms: 1000, roll: 0.3 }), 2);
print({ event: 'done' });
