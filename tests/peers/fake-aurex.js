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

function print(object) {
  process.stdout.write(JSON.stringify(object) + '\n');
}

// The payload protocol, from its published tables: start byte 0xB7, length
// of the whole packet, sequence, 1, type, body, then sum2 and sum1 over
// every byte XORed with 0xB7.
function check(bytes) {
  let sum1 = 0;
  let sum2 = 0;
  for (const b of bytes) {
    sum1 = (sum1 + (b ^ 0xB7)) % 255;
    sum2 = (sum2 + sum1) % 255;
  }
  return [sum2, sum1];
}
let sequence = 0;
function packet(type, body) {
  const head = Buffer.from([0xB7, body.length + 7, sequence++ & 255, 1, type]);
  const bytes = Buffer.concat([head, body]);
  return Buffer.concat([bytes, Buffer.from(check(bytes))]);
}

const start = Date.now();
let connection = null;

// Cuts packets out of the stream; a damaged one is skipped a byte at a time.
function reader() {
  let held = Buffer.alloc(0);
  return (data) => {
    held = Buffer.concat([held, data]);
    for (;;) {
      const at = held.indexOf(0xB7);
      if (at < 0) {
        held = Buffer.alloc(0);
        return;
      }
      held = held.subarray(at);
      if (held.length < 2) return;
      const length = held[1];
      if (length < 7) {
        held = held.subarray(1);
        continue;
      }
      if (held.length < length) return;
      const [sum2, sum1] = check(held.subarray(0, length - 2));
      const ok = sum2 === held[length - 2] && sum1 === held[length - 1];
      if (!ok) {
        print({ event: 'damaged', t: Date.now() - start });
        held = held.subarray(1);
        continue;
      }
      print({ event: 'packet', t: Date.now() - start, type: held[4], seq: held[2],
        body: held.subarray(5, length - 2).toString('hex'), checkOk: ok });
      held = held.subarray(length);
    }
  };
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
