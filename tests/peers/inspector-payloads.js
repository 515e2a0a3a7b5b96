#!/usr/bin/env node
// Frames for the inspector's payload-packet and NextVision decoders: the
// maker's payload packets (built by the payload boards' packet writer in
// payload-packets.js, from the protocol's published field tables, big-endian)
// carried in ENCAPSULATED_DATA, and NextVision reports (message type, then
// the packed report at odd offsets as well) carried in V2_EXTENSION, both
// framed by node-mavlink. One JSON line a frame: {"event":"frame","case":..,
// "frame":hex}, then {"event":"done"}.
'use strict';

const peer = require('./mavlink');
const { packetWriter } = require('./payload-packets');
const { print } = require('./peer-io');

let seq = 0;
function emit(name, message, version = 2) {
  const frame = peer.encodeFrame(message, { version, sysid: 1, compid: 1, seq: seq++ & 255 });
  print({ event: 'frame', case: name, frame: frame.toString('hex') });
}

// ENCAPSULATED_DATA: seqnr (u16) and 253 data bytes, here the given bytes.
function carrier(bytes) {
  const all = Buffer.alloc(255);
  bytes.copy(all, 0);
  const data = Array.from(all.subarray(2, 255));
  return peer.buildMessage(peer.BY_NAME.ENCAPSULATED_DATA, { seqnr: all.readUInt16LE(0), data });
}

function be(bytesPerValue, values, signed) {
  const b = Buffer.alloc(bytesPerValue * values.length);
  values.forEach((v, i) => {
    if (bytesPerValue === 8) b.writeBigUInt64BE(BigInt.asUintN(64, BigInt(v)), i * 8);
    else if (signed) b.writeIntBE(v, i * bytesPerValue, bytesPerValue);
    else b.writeUIntBE(v, i * bytesPerValue, bytesPerValue);
  });
  return b;
}
const u8 = (...v) => Buffer.from(v);
const i16 = (...v) => be(2, v, true);
const u16 = (...v) => be(2, v, false);
const i32 = (...v) => be(4, v, true);
const u32 = (...v) => be(4, v, false);
const u64 = (...v) => be(8, v, false);

const packet = packetWriter();

function payloadCases() {
  // Range Finders (4): forward, downward, camera distances in cm, then the
  // turbo fields: mode, period in ms, two time stamps in ms, photo count.
  const rangeFull = Buffer.concat([i32(1234, -1, 250), u8(1), u16(1500), u64(1700000000123n, 1700000000000n),
    i32(42)]);
  const cases = {
    'range-finders-after-noise': Buffer.concat([u8(0x10, 0x27, 0x55, 0x00, 0x42), packet(4, rangeFull.subarray(0, 12))]),
    'range-finders-13': Buffer.concat([u8(0, 0), packet(4, rangeFull.subarray(0, 13))]),
    'range-finders-full': Buffer.concat([u8(0, 0), packet(4, rangeFull)]),
    'range-finders-8': Buffer.concat([u8(0, 0), packet(4, rangeFull.subarray(0, 8))]),
    // Aurex 2 Status (5): stopping reason, four i16 counts, battery (0.1 V),
    // injection (0.01 ml), target mode, two drop times, three temperatures,
    // the fault word with bits 0, 40 and 63.
    'aurex-status': Buffer.concat([u8(0, 0), packet(5, Buffer.concat([u8(0x21), i16(12, -3, 7, 0), u8(123, 45, 0x0F),
      i16(-100, 250), u8(31, 22, 40), u64((1n << 63n) | (1n << 40n) | 1n)]))]),
    // KOBA Status (7): flags, hard, soft and first hard faults, then per bay
    // the two latch states and two servo positions.
    'koba-status': Buffer.concat([u8(0, 0), packet(7, Buffer.concat([u32(0x1, 0xDEADBEEF, 0x10, 0x4), u8(2, 3),
      i16(-1500, 1500), u8(0xA, 0xB), i16(0, 32767)]))]),
    'router-information': Buffer.concat([u8(0, 0), packet(14, Buffer.from('abc\u00001.2\u0000', 'latin1'))]),
    'console-output-no-nul': Buffer.concat([u8(0, 0), packet(15, Buffer.concat([u8(1), Buffer.from('ls -l /tmp')]))]),
    'console-input': Buffer.concat([u8(0, 0), packet(16, Buffer.concat([u8(30), Buffer.from('reboot\u0000junk')]))]),
    'aurex-information': Buffer.concat([u8(0, 0), packet(6, Buffer.from('0102030405', 'hex'))]),
  };
  // A packet whose check fails is passed over for the one after it.
  const damaged = packet(14, Buffer.from('bad\u0000', 'latin1'));
  damaged[damaged.length - 1] ^= 0xFF;
  cases['damaged-then-good'] = Buffer.concat([u8(0, 0), damaged, packet(16, Buffer.concat([u8(5), Buffer.from('ok')]))]);
  // One packet split over two messages: each message alone holds none.
  const whole = Buffer.concat([u8(0, 0), packet(15, Buffer.concat([u8(0), Buffer.from('x'.repeat(40))]))]);
  cases['split-first-half'] = whole.subarray(0, 24);
  cases['split-second-half'] = Buffer.concat([u8(0, 0), whole.subarray(24)]);
  for (const [name, bytes] of Object.entries(cases)) emit(name, carrier(bytes));
}

// V2_EXTENSION: message_type (u16) then the report from offset 2, over the
// common set's target bytes and payload array.
function nextVision(name, type, report) {
  const all = Buffer.alloc(254);
  all.writeUInt16LE(type, 0);
  report.copy(all, 2);
  const message = peer.buildMessage(peer.BY_NAME.V2_EXTENSION, { message_type: type, target_network: all[2],
    target_system: all[3], target_component: all[4], payload: Array.from(all.subarray(5)) });
  emit(name, message);
}

function f32(v) {
  const b = Buffer.alloc(4);
  b.writeFloatLE(v, 0);
  return b;
}

function le16(v) {
  const b = Buffer.alloc(2);
  b.writeUInt16LE(v, 0);
  return b;
}

function nextVisionCases() {
  // The system report, field by field from offset 2.
  const system = Buffer.concat([f32(1.5), f32(-2.25), f32(30), u8(1, 0x0A, 2, 1, 4, 0), le16(640), le16(480),
    f32(-90.5), u8(0x81), f32(45.5), f32(2.1), u8(3, 2, 1), u8(0x7F), le16(0x0102), u8(0x33), u8(5), f32(0.25),
    f32(-0.125), f32(-0.4), f32(12), u8(3)]);
  nextVision('nextvision-system', 0, system);
  nextVision('nextvision-snapshot', 5, Buffer.concat([Buffer.from('S'.repeat(24) + 'napshot_2024_0101_120000.jpg'.slice(0, 24)),
    u8(2)]));
  nextVision('nextvision-sd-card', 6, Buffer.concat([u8(1), f32(29.5), f32(1.25)]));
  nextVision('nextvision-los', 1, Buffer.from('0102030405060708', 'hex'));
}

payloadCases();
nextVisionCases();
print({ event: 'done' });
