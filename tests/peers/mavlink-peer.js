#!/usr/bin/env node
// A MAVLink peer built on node-mavlink, driven by the tests through JSON lines.
//
//   node mavlink-peer.js --udp | --tcp-listen | --tcp-connect PORT
//
// It binds 127.0.0.1 (a free port the system picks) and prints
// {"event":"ready","port":N}. Every frame that arrives is split and parsed by
// node-mavlink and printed as {"event":"packet", ...} with its header, payload
// and decoded fields ({"event":"crc-error"} for frames that fail its
// checksum). Commands on standard input, one JSON object a line:
//
//   {"op":"send","to":PORT,"frames":[{"msg":"HEARTBEAT","fields":{...},
//     "version":1,"sysid":1,"compid":1,"seq":0,"magic":N,"sign":"key"}], "datagrams":"one|each"}
//       encodes the frames and sends them (over UDP to 127.0.0.1:PORT, or on
//       the TCP connection); answers {"event":"sent","frames":[described]}
//   {"op":"raw","to":PORT,"hex":"..."}  sends bytes as they are
//   {"op":"mixed-stream","to":PORT,"count":N,"seed":S}
//       a long stream of MAVLink 1 and 2 frames of many kinds (random sender
//       ids and sequences, MAVLink 2 payloads with trailing zeros cut, signed
//       frames) mixed with garbage and false start bytes; prints each frame
//       as {"event":"expected",...}, sends the bytes (280 zero bytes last),
//       and on TCP closes the connection after them
//   {"op":"statustext","to":PORT,"texts":[{"sysid","compid","text","severity","id"}]}
//       the texts in 50-character STATUSTEXT chunks, each sender's in order,
//       the senders' chunks interleaved; prints {"event":"texts",...} with what was sent
//   {"op":"sequence","to":PORT,"count":N,"skip":K,"msg":"HEARTBEAT","swap":W,"duplicate":D}
//       N frames whose sequence numbers skip every K-th number; with W every
//       W-th frame changes places with the one after it, then with D every
//       D-th frame goes twice in a row; answers {"event":"sent","frames":N,
//       "skipped":S,"swapped":W,"duplicated":D} (what it did)
//   {"op":"payload","to":PORT,"sysid":S,"compid":C,"version":1|2,"packets":[{"type":T,"body":"hex"}]}
//       the maker's payload packets (tests/peers/payload-packets.js, each
//       sender with its own packet sequence) as the whole payload of one
//       ENCAPSULATED_DATA; every ENCAPSULATED_DATA that arrives lists the
//       packets it carries as "payloadPackets" [{type, seq, body}]
//   {"op":"encode","frames":[...as for send]}
//       prints {"event":"encoded","hex":"..."}: the frames' bytes, sent nowhere;
//       a frame with "packets" (as for payload) is the ENCAPSULATED_DATA carrying them
//   {"op":"exit"}
//
// Later fakes (vehicles that stream telemetry) add their own ops here.
'use strict';

const dgram = require('dgram');
const net = require('net');
const readline = require('readline');
const peer = require('./mavlink');
const payloadPackets = require('./payload-packets');
const { print } = require('./peer-io');
const { mavlink } = peer;

const mode = process.argv[2];
let udp = null;
let tcpServer = null;
let tcp = null;  // the one TCP connection
const splitters = new Map();  // one splitter and parser per source
const ENCAPSULATED_DATA = 131;
const payloadWriters = new Map();  // one packet sequence per payload sender

// One ENCAPSULATED_DATA carrying the maker's payload packets of a sender
// ({sysid, compid, packets:[{type, body}]}), each sender with its own packet
// sequence; the packets fill the carrier from its first byte, seqnr included.
function carrier(sender) {
  const key = `${sender.sysid}/${sender.compid}`;
  if (!payloadWriters.has(key)) payloadWriters.set(key, payloadPackets.packetWriter());
  const write = payloadWriters.get(key);
  const bytes = Buffer.concat(sender.packets.map((p) => write(p.type, Buffer.from(p.body || '', 'hex'))));
  const payload = Buffer.alloc(255);
  bytes.copy(payload);
  const message = peer.buildMessage(peer.BY_NAME.ENCAPSULATED_DATA,
    { seqnr: payload.readUInt16LE(0), data: [...payload.subarray(2)] });
  return { message, bytes };
}

function parserFor(source) {
  let entry = splitters.get(source);
  if (!entry) {
    const splitter = new mavlink.MavLinkPacketSplitter({}, {
      onCrcError: (buffer) => print({ event: 'crc-error', from: source, hex: buffer.toString('hex') }),
    });
    const parser = splitter.pipe(new mavlink.MavLinkPacketParser());
    parser.on('data', (packet) => {
      const described = peer.describePacket(packet);
      if (packet.header.msgid === ENCAPSULATED_DATA) {
        const carried = packet.payload.subarray(0, packet.header.payloadLength);
        described.payloadPackets = payloadPackets.packetsIn(carried)
          .map((p) => ({ type: p.type, seq: p.seq, body: p.body.toString('hex') }));
      }
      print({ event: 'packet', from: source, ...described });
    });
    entry = splitter;
    splitters.set(source, entry);
  }
  return entry;
}

function sendBytes(to, bytes) {
  return new Promise((resolve, reject) => {
    if (udp) {
      udp.send(bytes, to, '127.0.0.1', (error) => (error ? reject(error) : resolve()));
    } else if (tcp) {
      tcp.write(bytes, (error) => (error ? reject(error) : resolve()));
    } else {
      reject(new Error('no connection'));
    }
  });
}

// Datagrams: each frame alone ("each") or all in one ("one"); on TCP the
// bytes are one write either way.
async function sendFrames(to, frames, datagrams) {
  if (udp && datagrams === 'each') {
    for (const frame of frames) await sendBytes(to, frame);
  } else {
    await sendBytes(to, Buffer.concat(frames));
  }
}

function mixedStream(count, seed) {
  const random = peer.makeRandom(seed);
  const ids = Object.keys(peer.REGISTRY).map(Number);
  const parts = [];
  const expected = [];
  for (let i = 0; i < count; i++) {
    // Garbage between frames, sometimes holding false start bytes.
    const garbage = random.int(4) === 0 ? random.bytes(random.int(24)) : Buffer.alloc(0);
    for (let g = 0; g < garbage.length; g++) {
      if (random.int(5) === 0) garbage[g] = random.int(2) ? 0xFE : 0xFD;
    }
    parts.push(garbage);
    const clazz = peer.REGISTRY[ids[random.int(ids.length)]];
    const canV1 = clazz.MSG_ID <= 255;
    const version = canV1 && random.int(3) === 0 ? 1 : 2;
    const sign = version === 2 && random.int(8) === 0 ? 'sorvane' : undefined;
    const message = peer.randomMessage(clazz, random, version === 2 && random.int(2) === 0);
    const frame = peer.encodeFrame(message, {
      version, sysid: random.int(256), compid: random.int(256), seq: random.int(256), sign,
      timestamp: 1700000000000 + i,
    });
    parts.push(frame);
    expected.push(peer.describeFrame(frame));
  }
  // A live stream goes on: zero bytes at the end let a false start byte in
  // the last garbage, whose length byte promised more, fail its check.
  parts.push(Buffer.alloc(280));
  return { bytes: Buffer.concat(parts), expected };
}

// Texts cut into 50-character chunks; each sender's texts one after the
// other, the senders' chunks interleaved round-robin.
function statusTextFrames(texts) {
  const senders = new Map();
  for (const t of texts) {
    const key = `${t.sysid}/${t.compid}`;
    if (!senders.has(key)) senders.set(key, { sysid: t.sysid, compid: t.compid, chunks: [], seq: 0 });
    const sender = senders.get(key);
    for (let offset = 0, n = 0; offset < t.text.length || n === 0; offset += 50, n++) {
      sender.chunks.push({ text: t.text.slice(offset, offset + 50), chunk: n, id: t.id || 0, severity: t.severity || 6 });
    }
  }
  const frames = [];
  const queues = [...senders.values()];
  for (let round = 0; queues.some((q) => round < q.chunks.length); round++) {
    for (const q of queues) {
      if (round >= q.chunks.length) continue;
      const c = q.chunks[round];
      const message = peer.buildMessage(peer.BY_NAME.STATUSTEXT,
        { severity: c.severity, text: c.text, id: c.id, chunk_seq: c.chunk });
      frames.push(peer.encodeFrame(message, { version: 2, sysid: q.sysid, compid: q.compid, seq: q.seq++ & 255 }));
    }
  }
  return frames;
}

async function handle(command) {
  switch (command.op) {
    case 'send': {
      const frames = command.frames.map((frame) => peer.encodeFrame(peer.buildMessage(peer.classOf(frame), frame.fields),
        frame));
      await sendFrames(command.to, frames, command.datagrams || 'each');
      print({ event: 'sent', frames: frames.map(peer.describeFrame) });
      break;
    }
    case 'raw':
      await sendBytes(command.to, Buffer.from(command.hex, 'hex'));
      print({ event: 'sent', bytes: command.hex.length / 2 });
      break;
    case 'mixed-stream': {
      const { bytes, expected } = mixedStream(command.count, command.seed);
      for (const frame of expected) print({ event: 'expected', ...frame });
      if (udp) {
        for (let offset = 0; offset < bytes.length; offset += 1000) {
          await sendBytes(command.to, bytes.subarray(offset, offset + 1000));
        }
      } else {
        await sendBytes(command.to, bytes);
        tcp.end();
      }
      print({ event: 'sent', bytes: bytes.length, frames: expected.length });
      break;
    }
    case 'statustext': {
      const frames = statusTextFrames(command.texts);
      await sendFrames(command.to, frames, command.datagrams || 'one');
      print({ event: 'texts', texts: command.texts, frames: frames.length });
      break;
    }
    case 'sequence': {
      let frames = [];
      let skipped = 0;
      const clazz = peer.BY_NAME[command.msg || 'HEARTBEAT'];
      for (let i = 0, seq = 0; i < command.count; i++, seq++) {
        if (command.skip && seq % command.skip === command.skip - 1) {
          seq++;
          skipped++;
        }
        frames.push(peer.encodeFrame(peer.buildMessage(clazz, command.fields),
          { version: command.version || 1, sysid: command.sysid || 1, compid: command.compid || 1, seq: seq & 255 }));
      }
      let swapped = 0;
      for (let i = 0; command.swap && i + 1 < frames.length; i++) {
        if (i % command.swap !== command.swap - 1) continue;
        [frames[i], frames[i + 1]] = [frames[i + 1], frames[i]];
        swapped++;
        i++;
      }
      let duplicated = 0;
      if (command.duplicate) {
        frames = frames.flatMap((f, i) => {
          if (i % command.duplicate !== command.duplicate - 1) return [f];
          duplicated++;
          return [f, f];
        });
      }
      await sendFrames(command.to, frames, command.datagrams || 'one');
      print({ event: 'sent', frames: frames.length, skipped, swapped, duplicated });
      break;
    }
    case 'encode': {
      const frames = command.frames.map((frame) => (frame.packets
        ? peer.encodeFrame(carrier(frame).message, frame)
        : peer.encodeFrame(peer.buildMessage(peer.classOf(frame), frame.fields), frame)));
      print({ event: 'encoded', hex: Buffer.concat(frames).toString('hex') });
      break;
    }
    case 'payload': {
      const { message, bytes } = carrier(command);
      const frame = peer.encodeFrame(message,
        { version: command.version || 1, sysid: command.sysid, compid: command.compid, seq: command.seq || 0 });
      await sendFrames(command.to, [frame], 'each');
      print({ event: 'sent', frames: [peer.describeFrame(frame)], packets: bytes.toString('hex') });
      break;
    }
    case 'exit':
      process.exit(0);
      break;
    default:
      print({ event: 'error', message: `unknown op ${command.op}` });
  }
}

function startCommands() {
  const lines = readline.createInterface({ input: process.stdin });
  let chain = Promise.resolve();
  lines.on('line', (line) => {
    if (!line.trim()) return;
    chain = chain.then(() => handle(JSON.parse(line))).catch((error) => print({ event: 'error', message: String(error) }));
  });
  lines.on('close', () => chain.then(() => process.exit(0)));
}

if (mode === '--udp') {
  udp = dgram.createSocket('udp4');
  udp.on('message', (data, from) => parserFor(`${from.address}:${from.port}`).write(data));
  udp.bind(0, '127.0.0.1', () => {
    print({ event: 'ready', port: udp.address().port });
    startCommands();
  });
} else if (mode === '--tcp-listen') {
  tcpServer = net.createServer((socket) => {
    tcp = socket;
    const source = `${socket.remoteAddress}:${socket.remotePort}`;
    print({ event: 'connected', from: source });
    socket.on('data', (data) => parserFor(source).write(data));
    socket.on('error', () => {});
  });
  tcpServer.listen(0, '127.0.0.1', () => {
    print({ event: 'ready', port: tcpServer.address().port });
    startCommands();
  });
} else if (mode === '--tcp-connect') {
  tcp = net.connect(Number(process.argv[3]), '127.0.0.1', () => {
    print({ event: 'ready', port: tcp.localPort });
    startCommands();
  });
  tcp.on('data', (data) => parserFor('server').write(data));
} else {
  process.stderr.write('usage: mavlink-peer.js --udp | --tcp-listen | --tcp-connect PORT\n');
  process.exit(2);
}
