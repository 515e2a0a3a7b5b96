#!/usr/bin/env node
// The framing benchmark's node-mavlink side.
//
//   node mavlink-bench.js generate FILE BYTES   writes a telemetry stream of
//       about BYTES bytes (HEARTBEAT, ATTITUDE, GLOBAL_POSITION_INT and
//       STATUSTEXT, MAVLink 1 and 2, as a vehicle sends them) and prints
//       {"frames":N,"bytes":M}
//   node mavlink-bench.js parse FILE CHUNK RUNS  feeds the file, CHUNK bytes
//       a write, through MavLinkPacketSplitter and MavLinkPacketParser RUNS
//       times and prints {"packets":N,"seconds":[...]} (time of each run, from
//       the first write to the parser's end)
'use strict';

const fs = require('fs');
const peer = require('./mavlink');
const { mavlink } = peer;

function generate(file, size) {
  const random = peer.makeRandom(1);
  const parts = [];
  let bytes = 0;
  let frames = 0;
  let seq = 0;
  for (let t = 0; bytes < size; t++) {
    const messages = [
      ['ATTITUDE', { time_boot_ms: t * 20, roll: Math.sin(t / 50), pitch: Math.cos(t / 70) / 4, yaw: (t % 628) / 100,
        rollspeed: random() - 0.5, pitchspeed: random() - 0.5, yawspeed: random() - 0.5 }],
      ['GLOBAL_POSITION_INT', { time_boot_ms: t * 20, lat: 473977418 + t, lon: 85455939 - t, alt: 488000 + (t % 1000),
        relative_alt: 20000 + (t % 500), vx: 120, vy: -40, vz: 3, hdg: (t * 7) % 36000 }],
    ];
    if (t % 10 === 0) {
      messages.push(['HEARTBEAT', { type: 2, autopilot: 12, base_mode: 209, custom_mode: 0x04040000, system_status: 4,
        mavlink_version: 3 }]);
    }
    if (t % 50 === 0) messages.push(['STATUSTEXT', { severity: 6, text: `Mission: ${t % 40} WP reached, next waypoint` }]);
    for (const [name, fields] of messages) {
      const version = t % 4 === 0 ? 1 : 2;
      const frame = peer.encodeFrame(peer.buildMessage(peer.BY_NAME[name], fields),
        { version, sysid: 1, compid: 1, seq: seq++ & 255 });
      parts.push(frame);
      bytes += frame.length;
      frames++;
    }
  }
  fs.writeFileSync(file, Buffer.concat(parts));
  process.stdout.write(JSON.stringify({ frames, bytes }) + '\n');
}

function parseOnce(data, chunk) {
  return new Promise((resolve) => {
    const splitter = new mavlink.MavLinkPacketSplitter();
    const parser = splitter.pipe(new mavlink.MavLinkPacketParser());
    let packets = 0;
    parser.on('data', () => packets++);
    const start = process.hrtime.bigint();
    parser.on('end', () => resolve({ packets, seconds: Number(process.hrtime.bigint() - start) / 1e9 }));
    for (let offset = 0; offset < data.length; offset += chunk) splitter.write(data.subarray(offset, offset + chunk));
    splitter.end();
  });
}

async function parse(file, chunk, runs) {
  const data = fs.readFileSync(file);
  const seconds = [];
  let packets = 0;
  for (let i = 0; i < runs; i++) {
    const result = await parseOnce(data, chunk);
    packets = result.packets;
    seconds.push(result.seconds);
  }
  process.stdout.write(JSON.stringify({ packets, seconds }) + '\n');
}

const [command, file, a, b] = process.argv.slice(2);
if (command === 'generate') generate(file, Number(a));
else if (command === 'parse') parse(file, Number(a), Number(b));
else {
  process.stderr.write('usage: mavlink-bench.js generate FILE BYTES | parse FILE CHUNK RUNS\n');
  process.exit(2);
}
