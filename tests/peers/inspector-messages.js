#!/usr/bin/env node
// Frames of the messages the flight-log viewer's inspector decodes, built by
// node-mavlink with seeded random field values and with the extremes of each
// field type (0, -1, the type's limits, NaN and infinities, character fields
// with and without a zero byte), each as MAVLink 1 (ids below 256, base
// fields only), MAVLink 2 in full and MAVLink 2 with its trailing zeros cut.
// One JSON line a frame: the frame in hexadecimal and the fields as
// node-mavlink reads them back from it.
//
//   node inspector-messages.js SEED RANDOM_PER_ID
//
// Four messages that node-mavlink's dialects lack are defined here from the
// published definitions (fields in declaration order; wire order and
// CRC_EXTRA computed by the MAVLink rule).
'use strict';

const peer = require('./mavlink');
const { print } = require('./peer-io');
const { mavlink } = peer;

const SIZES = { char: 1, uint8_t: 1, int8_t: 1, uint16_t: 2, int16_t: 2, uint32_t: 4, int32_t: 4, float: 4,
  uint64_t: 8, int64_t: 8, double: 8 };

function camel(name) {
  return name.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
}

// A node-mavlink message class from [type, name, extension?] in declaration
// order: base fields sorted by element size (stable), extensions after them.
function defineMessage(id, name, declared) {
  const parsed = declared.map(([type, field, extension]) => {
    const m = /^(\w+)(?:\[(\d+)\])?$/.exec(type);
    return { base: m[1], length: m[2] ? Number(m[2]) : 0, field, extension: !!extension };
  });
  const base = parsed.filter((f) => !f.extension).sort((a, b) => SIZES[b.base] - SIZES[a.base]);
  const wire = base.concat(parsed.filter((f) => f.extension));
  let offset = 0;
  const fields = wire.map((f) => {
    const type = f.length ? `${f.base}[]` : f.base;
    const result = new mavlink.MavLinkPacketField(f.field, camel(f.field), offset, f.extension, SIZES[f.base], type,
      '', f.length);
    offset += SIZES[f.base] * (f.length || 1);
    return result;
  });
  // CRC_EXTRA: name, then each base field's type and name, arrays with their length.
  let crc = 0xFFFF;
  const add = (bytes) => {
    for (const b of bytes) {
      let tmp = b ^ (crc & 0xFF);
      tmp = (tmp ^ (tmp << 4)) & 0xFF;
      crc = ((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4)) & 0xFFFF;
    }
  };
  add(Buffer.from(`${name} `));
  for (const f of base) {
    add(Buffer.from(`${f.base} ${f.field} `));
    if (f.length) add([f.length]);
  }
  class Defined extends mavlink.MavLinkData {}
  Defined.MSG_ID = id;
  Defined.MSG_NAME = name;
  Defined.PAYLOAD_LENGTH = offset;
  Defined.MAGIC_NUMBER = (crc & 0xFF) ^ (crc >> 8);
  Defined.FIELDS = fields;
  return Defined;
}

const DEFINED = {
  8: defineMessage(8, 'LINK_NODE_STATUS', [['uint64_t', 'timestamp'], ['uint8_t', 'tx_buf'], ['uint8_t', 'rx_buf'],
    ['uint32_t', 'tx_rate'], ['uint32_t', 'rx_rate'], ['uint16_t', 'rx_parse_err'], ['uint16_t', 'tx_overflows'],
    ['uint16_t', 'rx_overflows'], ['uint32_t', 'messages_sent'], ['uint32_t', 'messages_received'],
    ['uint32_t', 'messages_lost']]),
  290: defineMessage(290, 'ESC_INFO', [['uint8_t', 'index'], ['uint64_t', 'time_usec'], ['uint16_t', 'counter'],
    ['uint8_t', 'count'], ['uint8_t', 'connection_type'], ['uint8_t', 'info'], ['uint16_t[4]', 'failure_flags'],
    ['uint32_t[4]', 'error_count'], ['int16_t[4]', 'temperature']]),
  291: defineMessage(291, 'ESC_STATUS', [['uint8_t', 'index'], ['uint64_t', 'time_usec'], ['int32_t[4]', 'rpm'],
    ['float[4]', 'voltage'], ['float[4]', 'current']]),
  410: defineMessage(410, 'EVENT', [['uint8_t', 'destination_component'], ['uint8_t', 'destination_system'],
    ['uint32_t', 'id'], ['uint32_t', 'event_time_boot_ms'], ['uint16_t', 'sequence'], ['uint8_t', 'log_levels'],
    ['uint8_t[40]', 'arguments']]),
};

const IDS = [0, 1, 2, 8, 20, 22, 24, 30, 32, 33, 36, 39, 40, 43, 44, 46, 47, 51, 65, 73, 75, 76, 77, 83, 110, 132,
  141, 147, 148, 169, 171, 231, 242, 245, 246, 248, 253, 254, 259, 260, 261, 262, 263, 265, 269, 281, 283, 284, 285,
  288, 290, 291, 320, 322, 323, 324, 331, 340, 410, 12900, 12904, 12918];

function classOf(id) {
  return DEFINED[id] || peer.REGISTRY[id];
}

const LIMITS = {
  uint8_t: [0, 255], int8_t: [-128, 127], uint16_t: [0, 65535], int16_t: [-32768, 32767],
  uint32_t: [0, 4294967295], int32_t: [-2147483648, 2147483647],
  uint64_t: [0n, 18446744073709551615n], int64_t: [-9223372036854775808n, 9223372036854775807n],
};

// One element's value in an extreme variant.
function extremeValue(base, variant, random) {
  if (base === 'float' || base === 'double') {
    const floats = { zero: 0, max: Infinity, ones: NaN, min: -Infinity,
      huge: random() < 0.5 ? 3.4e38 : -1.1754943508222875e-38 };
    return floats[variant];
  }
  const [low, high] = LIMITS[base] || [0, 255];
  const big = typeof low === 'bigint';
  switch (variant) {
    case 'zero': return big ? 0n : 0;
    case 'max': return high;
    case 'ones': return low < 0 ? (big ? -1n : -1) : high;
    case 'min': return low < 0 ? low : (big ? 1n : 1);
    default: return big ? BigInt(random.int(1000)) : random.int(100);
  }
}

// Printable text for a character field: full length without a zero byte, or
// cut short by one (line breaks would split the inspector's lines).
function characterText(length, random, full) {
  const n = full ? length : random.int(length + 1);
  let text = '';
  for (let i = 0; i < n; i++) text += String.fromCharCode(0x21 + random.int(94));
  return text;
}

// Subnormal floats from random bytes become their sign's 1.0: the tests'
// JSON reader takes them for a range error.
function normal(value) {
  return value !== 0 && Math.abs(value) < 1.1754943508222875e-38 ? Math.sign(value) : value;
}

function sanitize(message, clazz, random) {
  for (const field of clazz.FIELDS) {
    if (field.type === 'char[]') message[field.name] = characterText(field.length, random, random() < 0.5);
    if (field.type === 'float' || field.type === 'double') message[field.name] = normal(message[field.name]);
    if (field.type === 'float[]' || field.type === 'double[]') message[field.name] = message[field.name].map(normal);
  }
  if ((clazz.MSG_ID === 169 || clazz.MSG_ID === 171) && random() < 0.75) {
    // The AirCommander board's packets: type 0, its sign and packet type.
    message.type = 0;
    message.data[0] = 0xAC;
    message.data[1] = clazz.MSG_ID === 169 ? 0xA9 : 0xA0;
  }
  if (clazz.MSG_ID === 110) {
    // The FTP data area as printable bytes, so that a path prints on one line.
    for (let i = 12; i < message.payload.length; i++) message.payload[i] = 0x21 + random.int(94);
  }
  if (clazz.MSG_ID === 248) message.messageType = 7 + random.int(11);
  return message;
}

function extremeMessage(clazz, variant, random) {
  const message = new clazz();
  for (const field of clazz.FIELDS) {
    const base = field.type.replace('[]', '');
    if (base === 'char') {
      message[field.name] = variant === 'zero' ? '' : characterText(field.length, random, variant !== 'ones');
    } else if (field.length) {
      message[field.name] = Array.from({ length: field.length }, () => extremeValue(base, variant, random));
    } else {
      message[field.name] = extremeValue(base, variant, random);
    }
  }
  if (clazz.MSG_ID === 248) message.messageType = 9;
  if (clazz.MSG_ID === 110) sanitize(message, clazz, random);
  return message;
}

function baseLength(clazz) {
  let length = 0;
  for (const f of clazz.FIELDS) if (!f.extension) length = Math.max(length, f.offset + f.size * (f.length || 1));
  return length;
}

// The payload bytes of a message in full, as node-mavlink serialises them.
function fullPayload(message) {
  const clazz = message.constructor;
  // MAVLink 1's serialiser writes every field in full; its id byte is unused here.
  const shim = Object.assign({}, message);
  shim.constructor = { MSG_ID: clazz.MSG_ID & 255, MSG_NAME: clazz.MSG_NAME, PAYLOAD_LENGTH: clazz.PAYLOAD_LENGTH,
    MAGIC_NUMBER: clazz.MAGIC_NUMBER, FIELDS: clazz.FIELDS };
  const frame = new mavlink.MavLinkProtocolV1(1, 1).serialize(shim, 0);
  return frame.subarray(6, 6 + clazz.PAYLOAD_LENGTH);
}

// A frame around a payload cut to `length`, with the message's CRC_EXTRA.
function frameOf(clazz, payload, version, seq) {
  const header = version === 1 ? Buffer.from([0xFE, payload.length, seq, 1, 1, clazz.MSG_ID])
    : Buffer.from([0xFD, payload.length, 0, 0, seq, 1, 1, clazz.MSG_ID & 255, (clazz.MSG_ID >> 8) & 255,
      clazz.MSG_ID >> 16]);
  const frame = Buffer.concat([header, payload, Buffer.alloc(2)]);
  frame.writeUInt16LE(mavlink.x25crc(frame, 1, 2, clazz.MAGIC_NUMBER), frame.length - 2);
  return frame;
}

function emit(message, variant, seqRef) {
  const clazz = message.constructor;
  const payload = fullPayload(message);
  const forms = [];
  if (clazz.MSG_ID < 256) forms.push(['v1', frameOf(clazz, payload.subarray(0, baseLength(clazz)), 1, seqRef.seq)]);
  forms.push(['v2', frameOf(clazz, payload, 2, seqRef.seq)]);
  // node-mavlink's own MAVLink 2 form cuts the trailing zeros.
  const trimmed = new mavlink.MavLinkProtocolV2(1, 1).serialize(message, seqRef.seq);
  forms.push(['v2-trimmed', trimmed]);
  for (const [form, frame] of forms) {
    const headerLength = frame[0] === 0xFE ? 6 : 10;
    const received = frame.subarray(headerLength, headerLength + frame[1]);
    const protocol = frame[0] === 0xFE ? new mavlink.MavLinkProtocolV1() : new mavlink.MavLinkProtocolV2();
    const data = protocol.data(Buffer.from(received), clazz);
    const fields = {};
    for (const field of clazz.FIELDS) fields[field.source] = peer.jsonValue(data[field.name]);
    print({ event: 'frame', msgid: clazz.MSG_ID, name: clazz.MSG_NAME, variant, form, payloadLength: frame[1],
      frame: frame.toString('hex'), fields });
    seqRef.seq = (seqRef.seq + 1) & 255;
  }
}

function main() {
  const seed = Number(process.argv[2] || 1);
  const perId = Number(process.argv[3] || 4);
  const random = peer.makeRandom(seed);
  const seqRef = { seq: 0 };
  for (const id of IDS) {
    const clazz = classOf(id);
    if (!clazz) throw new Error(`no definition of message ${id}`);
    for (let i = 0; i < perId; i++) {
      const message = peer.randomMessage(clazz, random, i % 2 === 1);
      emit(sanitize(message, clazz, random), i % 2 ? 'random-zero-tail' : 'random', seqRef);
    }
    for (const variant of ['zero', 'max', 'ones', 'min', 'huge']) emit(extremeMessage(clazz, variant, random), variant, seqRef);
  }
  print({ event: 'done' });
}

if (require.main === module) main();

module.exports = { IDS, classOf, sanitize };
