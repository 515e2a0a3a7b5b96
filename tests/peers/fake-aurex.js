#!/usr/bin/env node
// An Aurex 2 reached directly over a serial link: the maker's payload
// packets back to back, without MAVLink. The tests map the Bluetooth link
// onto a TCP stream, so this listens on 127.0.0.1 at a port the system picks
// and prints {"event":"ready","port":N}. Every packet the station sends
// prints as {"event":"packet","t":ms,"type":T,"seq":S,"body":"hex","checkOk":B};
// a connection prints "connected" and, when it ends, "closed".
// Commands on standard input, one JSON object a line:
//
//   {"op":"send","packets":[{"type":T,"body":"hex"}]}   the packets in one write
//   {"op":"raw","hex":"..."}                             bytes as they stand
//   {"op":"exit"}
'use strict';

const net = require('net');
const readline = require('readline');
const { packetWriter, packetReader } = require('./payload-packets');
const { print } = require('./peer-io');

const start = Date.now();
let connection = null;

const packet = packetWriter();

// Cuts packets out of the stream; a damaged one is skipped a byte at a time.
function reader() {
  return packetReader(
    (p) => print({ event: 'packet', t: Date.now() - start, type: p.type, seq: p.seq, body: p.body.toString('hex'),
      checkOk: true }),
    () => print({ event: 'damaged', t: Date.now() - start }));
}

const server = net.createServer((socket) => {
  connection = socket;
  socket.setNoDelay(true);
  print({ event: 'connected' });
  const read = reader();
  socket.on('data', read);
  socket.on('error', () => {});
  socket.on('close', () => {
    if (connection === socket) connection = null;
    print({ event: 'closed', t: Date.now() - start });
  });
});

function handle(command) {
  switch (command.op) {
    case 'send': {
      const bytes = Buffer.concat(command.packets.map((p) => packet(p.type, Buffer.from(p.body || '', 'hex'))));
      if (connection) connection.write(bytes);
      print({ event: 'sent', bytes: bytes.length, connected: connection !== null });
      break;
    }
    case 'raw': {
      const bytes = Buffer.from(command.hex, 'hex');
      if (connection) connection.write(bytes);
      print({ event: 'sent', bytes: bytes.length, connected: connection !== null });
      break;
    }
    case 'exit':
      process.exit(0);
      break;
    default:
      print({ event: 'error', message: `unknown op ${command.op}` });
  }
}

server.listen(0, '127.0.0.1', () => {
  print({ event: 'ready', port: server.address().port });
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    if (line.trim()) handle(JSON.parse(line));
  });
  lines.on('close', () => process.exit(0));
});
