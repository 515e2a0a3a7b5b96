#!/usr/bin/env node
// Listens where the ground station sends its drone link (UDP on 127.0.0.1,
// a port the system picks) as a vehicle would, built on node-mavlink (never
// on the system's own MAVLink code), and times the ground station's
// HEARTBEATs (type 6, GCS) by arrival.
//
//   node heartbeat-listener.js [--tcp]
//
// --tcp: a TCP listener instead, as a vehicle's TCP server; each read of the
// stream stands for a datagram.
//
// Prints {"event":"ready","port":N}, then {"event":"heartbeat","t":ms,"gap":ms,
// "seq":S,"sysid":I,"datagram":HEX} for each one (gap from the one before, 0
// for the first; the whole datagram it came in),
// and on SIGTERM or
// the end of standard input {"event":"summary","count":N,"longest":ms}.
'use strict';

const dgram = require('dgram');
const net = require('net');
const peer = require('./mavlink');
const { print } = require('./peer-io');
const { mavlink } = peer;

const start = process.hrtime.bigint();
const ms = () => Number(process.hrtime.bigint() - start) / 1e6;
let count = 0;
let last = null;
let longest = 0;
let datagram = null;  // the bytes of the datagram being parsed

const splitter = new mavlink.MavLinkPacketSplitter({}, {});
const parser = splitter.pipe(new mavlink.MavLinkPacketParser());
parser.on('data', (packet) => {
  const described = peer.describePacket(packet);
  if (described.name !== 'HEARTBEAT' || Number(described.fields.type) !== 6) return;
  const t = ms();
  const gap = last === null ? 0 : t - last;
  last = t;
  count++;
  if (gap > longest) longest = gap;
  print({ event: 'heartbeat', t: Math.round(t), gap: Math.round(gap), seq: described.seq, sysid: described.sysid,
    datagram });
});

function take(data) {
  datagram = data.toString('hex');
  splitter.write(data);
}
if (process.argv.includes('--tcp')) {
  const server = net.createServer((connection) => connection.on('data', take));
  server.listen(0, '127.0.0.1', () => print({ event: 'ready', port: server.address().port }));
} else {
  const udp = dgram.createSocket('udp4');
  udp.on('message', take);
  udp.bind(0, '127.0.0.1', () => print({ event: 'ready', port: udp.address().port }));
}

function finish() {
  print({ event: 'summary', count, longest: Math.round(longest) });
  process.exit(0);
}
process.on('SIGTERM', finish);
process.stdin.on('end', finish);
process.stdin.resume();
