#!/usr/bin/env node
// A fake vehicle for the drone-link tests, built on node-mavlink (never on
// the system's own MAVLink code). It streams the telemetry of a PX4 (or
// other) autopilot and prints every packet the ground station sends it.
//
//   node fake-vehicle.js --udp | --tcp-listen  [--sysid N] [--autopilot A] [--type T] [--parameters N]
//
// --parameters N: holds N parameters as a PX4 does (tests/peers/
// parameter-table.js), answering PARAM_REQUEST_READ and PARAM_SET.
// It binds 127.0.0.1 at a port the system picks and prints
// {"event":"ready","port":N}. Over UDP it sends to the port set by "target",
// or else to wherever the ground station last spoke from; over TCP to the
// one connection. Arriving packets print as {"event":"packet","t":ms,...}.
// Commands on standard input, one JSON object a line:
//
//   {"op":"target","port":N}        send to 127.0.0.1:N
//   {"op":"stream","rate":R}        telemetry at R messages a second (HEARTBEAT
//                                   once a second, the rest a fixed mix) until "stop"
//   {"op":"stop"}                   falls silent; answers the frames sent so far
//   {"op":"boot","ms":M}            time_boot_ms reads M from now on (a reboot when lower)
//   {"op":"send","frames":[frame]}  frames as mavlink-peer.js builds them, from this vehicle, one
//                                   datagram (or write) each; "sent" once the system took them all
//   {"op":"payload","packets":[{"type":T,"body":"hex"}],"version":V,"sysid":S,"compid":C,"board":B}
//                                   the maker's payload packets (built here, check and
//                                   all), one per ENCAPSULATED_DATA from this vehicle's
//                                   socket, or with "board" from board socket B (bound on
//                                   first use, printing {"event":"board","board":B,"port":N})
//   {"op":"value","name":S}         prints {"event":"value","name":S,"value":V} of a held parameter
//   {"op":"raw","hex":H}            the bytes H as they are: one datagram, or one write of the stream
//   {"op":"pieces","frames":[frame],"byte":B,"length":N}
//                                   the frames' bytes held in three pieces: up to the first
//                                   byte B after the first, N bytes from there, the rest;
//                                   prints {"event":"pieces","lengths":[...]}
//   {"op":"next"}                   sends the next held piece (one write); prints
//                                   {"event":"piece","index":I,"length":N,"first":F}
//   {"op":"exit"}
'use strict';

const dgram = require('dgram');
const net = require('net');
const readline = require('readline');
const peer = require('./mavlink');
const payloadCheck = require('./payload-packets').check;
const { mavlink } = peer;
const { makeParameterTable, parameterValueFrame, parameterValue, answerParameterPacket } = require('./parameter-table');
const { print, option } = require('./peer-io');

const mode = process.argv[2];
const sysid = option('--sysid', 1);
const autopilot = option('--autopilot', 12);
const vehicleType = option('--type', 2);
const parameterTable = option('--parameters', 0) > 0 ? makeParameterTable(option('--parameters', 0)) : null;
const start = Date.now();
let udp = null;
let tcp = null;
let target = null;  // {port, address}
let lastSource = null;
let sequence = 0;
let bootBase = 25000;  // time_boot_ms at bootTime
let bootTime = Date.now();
let streaming = null;
let framesSent = 0;  // MAVLink frames sent since the start
let heldPieces = [];  // bytes the "next" op writes, one piece a time

const bootMs = () => bootBase + (Date.now() - bootTime);

function frameOf(name, fields, version = 2, compid = 1) {
  const message = peer.buildMessage(peer.BY_NAME[name], fields);
  return peer.encodeFrame(message, { version, sysid, compid, seq: sequence++ & 255 });
}

// One datagram, or one write of the stream; the promise settles once the
// system has taken the bytes (on loopback: once they wait at the far end).
function writeOut(bytes) {
  return new Promise((resolve) => {
    if (udp) {
      const to = target || lastSource;
      if (to) udp.send(bytes, to.port, to.address, () => resolve());
      else resolve();
    } else if (tcp) {
      tcp.write(bytes, () => resolve());
    } else {
      resolve();
    }
  });
}

function sendBytes(bytes) {
  framesSent++;
  return writeOut(bytes);
}

// The telemetry mix. Fixed values the tests compare in the ground station's units.
const STATUS_TEXT = 'Fake vehicle ready: preflight checks passed, GPS 3D fix with 14 satellites';
let statusTextId = 1;
let adsbCount = 0;
function telemetry(kind) {
  switch (kind) {
    case 'HEARTBEAT':
      return [frameOf('HEARTBEAT', { type: vehicleType, autopilot, base_mode: 81, custom_mode: 0, system_status: 3,
        mavlink_version: 3 }, 1)];
    case 'SYS_STATUS':
      return [frameOf('SYS_STATUS', { onboard_control_sensors_present: 0x1234, voltage_battery: 16800,
        current_battery: 1250, battery_remaining: 76 })];
    case 'GPS_RAW_INT':
      return [frameOf('GPS_RAW_INT', { lat: 648000000, lon: -1477000000, alt: 123456, eph: 90, fix_type: 3,
        satellites_visible: 14, h_acc: 700 })];
    case 'ATTITUDE':
      return [frameOf('ATTITUDE', { time_boot_ms: bootMs(), roll: 0.1, pitch: -0.05, yaw: 1.5, yawspeed: 0.25 })];
    case 'GLOBAL_POSITION_INT':
      return [frameOf('GLOBAL_POSITION_INT', { time_boot_ms: bootMs(), lat: 648000000, lon: -1477000000,
        alt: 150000, relative_alt: 25000, vx: 120, vy: -80, vz: -50, hdg: 9000 })];
    case 'RC_CHANNELS':
      return [frameOf('RC_CHANNELS', { time_boot_ms: bootMs(), chancount: 16, chan1_raw: 1100, chan2_raw: 1500,
        chan16_raw: 1900 })];
    case 'HOME_POSITION':
      return [frameOf('HOME_POSITION', { latitude: 647990000, longitude: -1477010000, altitude: 125000 })];
    case 'AUTOPILOT_VERSION':
      return [frameOf('AUTOPILOT_VERSION', { capabilities: 0xE4EF, flight_sw_version: 0x010E0300, vendor_id: 0x26AC,
        product_id: 0x11, flight_custom_version: [0x11, 0x22, 0x33, 0, 0, 0, 0, 0] })];
    case 'STATUSTEXT': {
      const id = statusTextId++ & 0xFFFF;
      const frames = [];
      for (let offset = 0, chunk = 0; offset < STATUS_TEXT.length; offset += 50, chunk++) {
        frames.push(frameOf('STATUSTEXT', { severity: 6, text: STATUS_TEXT.slice(offset, offset + 50), id,
          chunk_seq: chunk }));
      }
      return frames;
    }
    case 'ADSB_VEHICLE': {
      const aircraft = adsbCount++ % 5;  // five aircraft in turn
      return [frameOf('ADSB_VEHICLE', { ICAO_address: 0xABC000 + aircraft, lat: 648100000 + aircraft * 1000,
        lon: -1477000000, altitude: 900000, heading: 27000, hor_velocity: 5150, callsign: 'FAKE' + aircraft,
        emitter_type: 1, tslc: 0, altitude_type: 0, flags: 3 })];
    }
    default:
      return [];
  }
}

const MIX = ['ATTITUDE', 'GLOBAL_POSITION_INT', 'SYS_STATUS', 'ATTITUDE', 'GPS_RAW_INT', 'RC_CHANNELS', 'ATTITUDE',
  'GLOBAL_POSITION_INT', 'ADSB_VEHICLE', 'ATTITUDE', 'STATUSTEXT', 'ATTITUDE', 'GLOBAL_POSITION_INT',
  'HOME_POSITION', 'AUTOPILOT_VERSION'];

function startStream(rate) {
  stopStream();
  const state = { rate, sent: 0, begin: Date.now(), beats: 0, n: 0 };
  const tick = () => {
    const elapsed = Date.now() - state.begin;
    if (state.beats * 1000 <= elapsed) {
      state.beats++;
      for (const f of telemetry('HEARTBEAT')) sendBytes(f);
    }
    const due = Math.floor(rate * elapsed / 1000);
    while (state.sent < due) {
      const kind = MIX[state.n % MIX.length];
      for (const f of telemetry(kind)) sendBytes(f);
      state.n++;
      state.sent++;
    }
  };
  tick();
  state.timer = setInterval(tick, 5);
  streaming = state;
}

function stopStream() {
  if (streaming) clearInterval(streaming.timer);
  streaming = null;
}

const payloadSequences = new Map();
function payloadPacket(type, body, key, fixedSequence) {
  const sequence = fixedSequence !== undefined ? fixedSequence : payloadSequences.get(key) || 0;
  payloadSequences.set(key, (sequence + 1) & 255);
  const head = Buffer.from([0xB7, body.length + 7, sequence, 1, type]);
  const bytes = Buffer.concat([head, body]);
  return Buffer.concat([bytes, Buffer.from(payloadCheck(bytes))]);
}
// The packet an ENCAPSULATED_DATA payload starts with, checked here.
function readPayloadPacket(payloadHex) {
  const p = Buffer.from(payloadHex, 'hex');
  if (p.length < 7 || p[0] !== 0xB7 || p[1] < 7 || p[1] > p.length) return null;
  const length = p[1];
  const [sum2, sum1] = payloadCheck(p.subarray(0, length - 2));
  return { type: p[4], seq: p[2], body: p.subarray(5, length - 2).toString('hex'),
    checkOk: sum2 === p[length - 2] && sum1 === p[length - 1], length };
}

const boards = new Map();  // board index -> {socket, port}
function boardSocket(index) {
  return new Promise((resolve) => {
    if (boards.has(index)) return resolve(boards.get(index));
    const socket = dgram.createSocket('udp4');
    const board = { socket, port: 0 };
    const splitter = report(`board${index}`, index);
    socket.on('message', (data) => splitter.write(data));
    socket.bind(0, '127.0.0.1', () => {
      board.port = socket.address().port;
      boards.set(index, board);
      print({ event: 'board', board: index, port: board.port });
      resolve(board);
    });
  });
}

function report(source, board) {
  const splitter = new mavlink.MavLinkPacketSplitter({}, {});
  const parser = splitter.pipe(new mavlink.MavLinkPacketParser());
  parser.on('data', (packet) => {
    const described = peer.describePacket(packet);
    if (described.msgid === 131) described.payloadPacket = readPayloadPacket(described.payload);
    print({ event: 'packet', t: Date.now() - start, from: source, board, ...described });
    const p = parameterTable && board === undefined ? answerParameterPacket(parameterTable, described, false) : null;
    if (p) sendBytes(parameterValueFrame(parameterTable, p, { sysid, compid: 1, seq: sequence++ & 255 }));
  });
  return splitter;
}

async function handle(command) {
  switch (command.op) {
    case 'target':
      target = { port: command.port, address: '127.0.0.1' };
      print({ event: 'target', port: command.port });
      break;
    case 'stream':
      startStream(command.rate || 50);
      print({ event: 'streaming', rate: command.rate || 50 });
      break;
    case 'stop':
      stopStream();
      print({ event: 'stopped', t: Date.now() - start, frames: framesSent });
      break;
    case 'boot':
      bootBase = command.ms;
      bootTime = Date.now();
      print({ event: 'booted', ms: command.ms });
      break;
    case 'send': {
      const frames = command.frames.map((frame) => peer.encodeFrame(peer.buildMessage(peer.classOf(frame), frame.fields),
        { sysid, compid: 1, seq: sequence++ & 255, ...frame }));
      await Promise.all(frames.map(sendBytes));
      print({ event: 'sent', frames: frames.length });
      break;
    }
    case 'payload': {
      const version = command.version || 1;
      const board = command.board !== undefined ? await boardSocket(command.board) : null;
      for (const packet of command.packets) {
        const bytes = payloadPacket(packet.type, Buffer.from(packet.body || '', 'hex'), command.board, packet.seq);
        const data = Buffer.alloc(253);
        bytes.copy(data, 0, 2);
        const message = peer.buildMessage(peer.BY_NAME.ENCAPSULATED_DATA,
          { seqnr: bytes[0] | (bytes[1] << 8), data: Array.from(data) });
        const frame = peer.encodeFrame(message, { version, sysid: command.sysid !== undefined ? command.sysid : sysid,
          compid: command.compid !== undefined ? command.compid : 1, seq: sequence++ & 255 });
        if (board) {
          const to = target || lastSource;
          if (to) board.socket.send(frame, to.port, to.address);
        } else {
          sendBytes(frame);
        }
      }
      print({ event: 'sent', frames: command.packets.length });
      break;
    }
    case 'raw': {
      const bytes = Buffer.from(command.hex, 'hex');
      await writeOut(bytes);
      print({ event: 'raw', length: bytes.length });
      break;
    }
    case 'pieces': {
      const all = Buffer.concat(command.frames.map((frame) => peer.encodeFrame(
        peer.buildMessage(peer.classOf(frame), frame.fields), { sysid, compid: 1, seq: sequence++ & 255, ...frame })));
      const at = all.indexOf(command.byte, 1);
      if (at < 0 || at + command.length > all.length) {
        print({ event: 'error', message: `no byte ${command.byte} with ${command.length} bytes after it` });
        break;
      }
      heldPieces = [all.subarray(0, at), all.subarray(at, at + command.length), all.subarray(at + command.length)];
      print({ event: 'pieces', lengths: heldPieces.map((piece) => piece.length) });
      break;
    }
    case 'next': {
      const piece = heldPieces.shift();
      if (!piece) {
        print({ event: 'error', message: 'no piece held' });
        break;
      }
      await writeOut(piece);
      print({ event: 'piece', index: 2 - heldPieces.length, length: piece.length, first: piece[0] });
      break;
    }
    case 'value': {
      const p = parameterTable && parameterTable.byName.get(command.name);
      print({ event: 'value', name: command.name, value: p ? parameterValue(p) : null });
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
  const splitters = new Map();
  udp.on('message', (data, from) => {
    lastSource = { port: from.port, address: from.address };
    const key = `${from.address}:${from.port}`;
    if (!splitters.has(key)) splitters.set(key, report(key));
    splitters.get(key).write(data);
  });
  udp.bind(0, '127.0.0.1', () => {
    print({ event: 'ready', port: udp.address().port });
    startCommands();
  });
} else if (mode === '--tcp-listen') {
  const server = net.createServer((socket) => {
    tcp = socket;
    // Each write leaves as it is written: a piece is one read at the far end.
    socket.setNoDelay(true);
    const source = `${socket.remoteAddress}:${socket.remotePort}`;
    print({ event: 'connected', from: source });
    const splitter = report(source);
    socket.on('data', (data) => splitter.write(data));
    socket.on('error', () => {});
    socket.on('close', () => {
      if (tcp === socket) tcp = null;
    });
  });
  server.listen(0, '127.0.0.1', () => {
    print({ event: 'ready', port: server.address().port });
    startCommands();
  });
} else {
  process.stderr.write('usage: fake-vehicle.js --udp | --tcp-listen [--sysid N] [--autopilot A] [--type T] [--parameters N]\n');
  process.exit(2);
}
