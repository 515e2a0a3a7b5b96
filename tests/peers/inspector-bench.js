#!/usr/bin/env node
// The inspector's decode benchmark, node-mavlink's side.
//
//   node inspector-bench.js generate FILE FRAMES   writes FRAMES frames of the 63
//       message ids the inspector decodes (random fields; MAVLink 1 and 2;
//       ENCAPSULATED_DATA holding a payload packet) back to back, and prints
//       {"frames":N,"bytes":M}
//   node inspector-bench.js longest FILE       writes one datagram of ODOMETRY and
//       PARAM_EXT_VALUE (type 11, its value in hexadecimal) packets, the
//       longest detail text an entry can have
//   node inspector-bench.js decode FILE RUNS      splits and parses the file
//       with MavLinkPacketSplitter and MavLinkPacketParser and decodes every
//       packet's fields to an object, RUNS times; prints
//       {"packets":N,"decoded":D,"seconds":[...]}
'use strict';

const fs = require('fs');
const peer = require('./mavlink');
const { IDS, classOf, sanitize } = require('./inspector-messages');
const { packetWriter } = require('./payload-packets');
const { mavlink } = peer;

// The ids node-mavlink's own registry lacks are defined by inspector-messages.js.
const CLASSES = {};
for (const id of IDS.concat([131])) CLASSES[id] = classOf(id);

function generate(file, count) {
  const random = peer.makeRandom(3);
  const packet = packetWriter();
  const ids = IDS.concat([131]);
  const parts = [];
  let bytes = 0;
  for (let i = 0; i < count; i++) {
    const id = ids[i % ids.length];
    const clazz = CLASSES[id];
    let message;
    if (id === 131) {
      const data = Buffer.alloc(253);
      packet(1 + random.int(20), random.bytes(random.int(40))).copy(data, 0);
      message = peer.buildMessage(clazz, { seqnr: i & 65535, data: Array.from(data) });
    } else {
      message = sanitize(peer.randomMessage(clazz, random, i % 3 === 0), clazz, random);
    }
    const version = id < 256 && i % 4 === 0 ? 1 : 2;
    const protocol = version === 1 ? new mavlink.MavLinkProtocolV1(1, 1) : new mavlink.MavLinkProtocolV2(1, 1);
    let frame;
    if (version === 1) {
      // MAVLink 1 carries the base fields only.
      let base = 0;
      for (const f of clazz.FIELDS) if (!f.extension) base = Math.max(base, f.offset + f.size * (f.length || 1));
      const full = protocol.serialize(message, i & 255);
      frame = Buffer.concat([full.subarray(0, 6 + base), Buffer.alloc(2)]);
      frame[1] = base;
      frame.writeUInt16LE(mavlink.x25crc(frame, 1, 2, clazz.MAGIC_NUMBER), frame.length - 2);
    } else {
      frame = protocol.serialize(message, i & 255);
    }
    parts.push(frame);
    bytes += frame.length;
  }
  fs.writeFileSync(file, Buffer.concat(parts));
  process.stdout.write(JSON.stringify({ frames: count, bytes }) + '\n');
}

function longest(file) {
  const random = peer.makeRandom(4);
  const parts = [];
  for (let i = 0; i < 12; i++) {
    const odometry = sanitize(peer.randomMessage(CLASSES[331], random, false), CLASSES[331], random);
    const value = sanitize(peer.randomMessage(CLASSES[322], random, false), CLASSES[322], random);
    value.paramType = 11;
    for (const message of [odometry, value]) parts.push(new mavlink.MavLinkProtocolV2(1, 1).serialize(message, i));
  }
  fs.writeFileSync(file, Buffer.concat(parts));
}

function decodeOnce(data) {
  return new Promise((resolve) => {
    const splitter = new mavlink.MavLinkPacketSplitter({}, { magicNumbers: Object.fromEntries(
      Object.entries(CLASSES).map(([id, clazz]) => [id, clazz.MAGIC_NUMBER])) });
    const parser = splitter.pipe(new mavlink.MavLinkPacketParser());
    let packets = 0;
    let decoded = 0;
    parser.on('data', (packet) => {
      packets++;
      const clazz = CLASSES[packet.header.msgid];
      if (clazz && packet.protocol.data(packet.payload, clazz)) decoded++;
    });
    const start = process.hrtime.bigint();
    parser.on('end', () => resolve({ packets, decoded, seconds: Number(process.hrtime.bigint() - start) / 1e9 }));
    for (let offset = 0; offset < data.length; offset += 4096) splitter.write(data.subarray(offset, offset + 4096));
    splitter.end();
  });
}

async function decode(file, runs) {
  const data = fs.readFileSync(file);
  const seconds = [];
  let result = null;
  for (let i = 0; i < runs; i++) {
    result = await decodeOnce(data);
    seconds.push(result.seconds);
  }
  process.stdout.write(JSON.stringify({ packets: result.packets, decoded: result.decoded, seconds }) + '\n');
}

const [command, file, a] = process.argv.slice(2);
if (command === 'generate') generate(file, Number(a));
else if (command === 'decode') decode(file, Number(a));
else if (command === 'longest') longest(file);
else {
  process.stderr.write('usage: inspector-bench.js generate FILE FRAMES | longest FILE | decode FILE RUNS\n');
  process.exit(2);
}
