#!/usr/bin/env node
// A fake PX4 parameter server for the parameter tests, built on node-mavlink
// (never on the system's own MAVLink code). It holds N parameters, INT32 and
// REAL32 in turn, carried bytewise in PARAM_VALUE as PX4 does, answers
// PARAM_REQUEST_READ by index and by name and takes PARAM_SET (unless told
// to ignore it), and drops a seeded share of datagrams each way.
//
//   node parameter-vehicle.js [--count N] [--loss-in P] [--loss-out P] [--seed S] [--ignore-set 1]
//
// It binds 127.0.0.1 at a port the system picks and prints
// {"event":"ready","port":N}; it answers wherever the ground station last
// spoke from. Every PARAM_* packet that arrives (lost ones included, marked
// "lost") prints as {"event":"packet",...}. Commands on standard input:
//
//   {"op":"value","name":S}   prints {"event":"value","name":S,"value":V}
//   {"op":"exit"}
'use strict';

const dgram = require('dgram');
const readline = require('readline');
const peer = require('./mavlink');
const { mavlink } = peer;
const { makeParameterTable, parameterValueFrame, parameterValue, answerParameterPacket } = require('./parameter-table');
const { print, option } = require('./peer-io');

const count = option('--count', 1000);
const lossIn = option('--loss-in', 0);
const lossOut = option('--loss-out', 0);
const ignoreSet = option('--ignore-set', 0) !== 0;
const random = peer.makeRandom(option('--seed', 1));
const start = Date.now();

const table = makeParameterTable(count);

const udp = dgram.createSocket('udp4');
let lastSource = null;
let sequence = 0;

function send(p) {
  const frame = parameterValueFrame(table, p, { sysid: 1, compid: 1, seq: sequence++ & 255 });
  if (random() < lossOut) return;
  if (lastSource) udp.send(frame, lastSource.port, lastSource.address);
}

function handle(packet) {
  const described = peer.describePacket(packet);
  if (!described.name || !described.name.startsWith('PARAM_')) return;
  const lost = random() < lossIn;
  print({ event: 'packet', t: Date.now() - start, lost, ...described });
  if (lost) return;
  const p = answerParameterPacket(table, described, ignoreSet);
  if (p) send(p);
}

const splitters = new Map();
udp.on('message', (data, from) => {
  lastSource = { port: from.port, address: from.address };
  const key = `${from.address}:${from.port}`;
  if (!splitters.has(key)) {
    const splitter = new mavlink.MavLinkPacketSplitter({}, {});
    splitter.pipe(new mavlink.MavLinkPacketParser()).on('data', handle);
    splitters.set(key, splitter);
  }
  splitters.get(key).write(data);
});
udp.bind(0, '127.0.0.1', () => {
  print({ event: 'ready', port: udp.address().port });
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    if (!line.trim()) return;
    const command = JSON.parse(line);
    if (command.op === 'value') {
      const p = table.byName.get(command.name);
      print({ event: 'value', name: command.name, value: p ? parameterValue(p) : null });
    } else if (command.op === 'exit') {
      process.exit(0);
    }
  });
  lines.on('close', () => process.exit(0));
});
