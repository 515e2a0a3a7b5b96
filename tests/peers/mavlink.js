// Shared pieces of the node-mavlink peers: the message registry of every
// dialect node-mavlink ships, messages built from JSON fields, frames encoded
// by node-mavlink (MAVLink 1, 2, signed, or with a chosen CRC_EXTRA), packets
// decoded to JSON, and a seeded random generator so that streams repeat.
// Nothing here uses the system's own MAVLink code.
'use strict';

const mavlink = require('node-mavlink');

const DIALECTS = ['minimal', 'standard', 'common', 'ardupilotmega', 'uavionix', 'icarous', 'asluav', 'development',
  'ualberta', 'storm32'];

// Message id -> class; the first dialect that defines an id wins, as in the
// usual registry order (common before the dialects).
const REGISTRY = {};
const BY_NAME = {};
for (const dialect of DIALECTS) {
  const registry = mavlink[dialect] && mavlink[dialect].REGISTRY;
  if (!registry) continue;
  for (const [id, clazz] of Object.entries(registry)) {
    if (!(id in REGISTRY)) REGISTRY[id] = clazz;
    if (!(clazz.MSG_NAME in BY_NAME)) BY_NAME[clazz.MSG_NAME] = clazz;
  }
}

// Deterministic random numbers (mulberry32).
function makeRandom(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6D2B79F5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (n) => Math.floor(next() * n);
  next.bytes = (n) => {
    const b = Buffer.alloc(n);
    for (let i = 0; i < n; i++) b[i] = next.int(256);
    return b;
  };
  return next;
}

function classOf(nameOrId) {
  const clazz = nameOrId.msg !== undefined ? BY_NAME[nameOrId.msg] : REGISTRY[nameOrId.msgid];
  if (!clazz) throw new Error(`unknown message ${nameOrId.msg !== undefined ? nameOrId.msg : nameOrId.msgid}`);
  return clazz;
}

// A message object from JSON fields, named as in the XML (snake_case) or as
// node-mavlink names them; missing fields are zero, texts empty.
function buildMessage(clazz, fields = {}) {
  const message = new clazz();
  const zero = Buffer.alloc(clazz.PAYLOAD_LENGTH);
  const blank = new mavlink.MavLinkProtocolV2().data(zero, clazz);
  for (const field of clazz.FIELDS) {
    let value = field.source in fields ? fields[field.source] : fields[field.name];
    if (value === undefined) value = blank[field.name];
    if (field.type.startsWith('int64') || field.type.startsWith('uint64')) {
      value = Array.isArray(value) ? value.map(BigInt) : BigInt(value);
    }
    message[field.name] = value;
  }
  return message;
}

// A message whose fields take the values of random payload bytes; with tail
// set, the bytes after a random point are zero (so MAVLink 2 cuts them).
function randomMessage(clazz, random, zeroTail) {
  const payload = random.bytes(clazz.PAYLOAD_LENGTH);
  if (zeroTail) payload.fill(0, random.int(clazz.PAYLOAD_LENGTH + 1));
  return new mavlink.MavLinkProtocolV2().data(payload, clazz);
}

// One frame in wire form. framing: {version 1|2, sysid, compid, seq, magic
// (CRC_EXTRA to use instead of the published one), sign (key text)}.
function encodeFrame(message, framing = {}) {
  const clazz = message.constructor;
  const version = framing.version || (clazz.MSG_ID > 255 ? 2 : 1);
  const sysid = framing.sysid !== undefined ? framing.sysid : 1;
  const compid = framing.compid !== undefined ? framing.compid : 1;
  const seq = framing.seq !== undefined ? framing.seq : 0;
  const protocol = version === 1 ? new mavlink.MavLinkProtocolV1(sysid, compid)
    : new mavlink.MavLinkProtocolV2(sysid, compid, framing.sign ? mavlink.MavLinkProtocolV2.IFLAG_SIGNED : 0);
  let frame = protocol.serialize(message, seq);
  if (framing.magic !== undefined) {
    const crc = mavlink.x25crc(frame, 1, 2, framing.magic);
    frame.writeUInt16LE(crc, frame.length - 2);
  }
  if (framing.sign) {
    frame = protocol.sign(frame, framing.linkId || 1, mavlink.MavLinkPacketSignature.key(framing.sign), framing.timestamp);
  }
  return frame;
}

// What a frame holds, as node-mavlink reads it.
function describeFrame(frame) {
  const version = frame[0] === 0xFE ? 1 : 2;
  const protocol = version === 1 ? new mavlink.MavLinkProtocolV1() : new mavlink.MavLinkProtocolV2();
  const header = protocol.header(frame);
  const headerLength = version === 1 ? 6 : 10;
  const payload = frame.subarray(headerLength, headerLength + header.payloadLength);
  return {
    version, seq: header.seq, sysid: header.sysid, compid: header.compid, msgid: header.msgid,
    payload: payload.toString('hex'), checksum: frame.readUInt16LE(headerLength + header.payloadLength),
    frameLength: headerLength + header.payloadLength + 2,
    extra: (REGISTRY[header.msgid] || {}).MAGIC_NUMBER,
  };
}

function jsonValue(value) {
  if (typeof value === 'bigint') return value.toString();
  if (Array.isArray(value)) return value.map(jsonValue);
  if (typeof value === 'number' && !Number.isFinite(value)) return String(value);
  return value;
}

// The payload length of the message's fields before its extensions: the
// whole payload of a MAVLink 1 frame.
function baseLength(clazz) {
  let length = 0;
  for (const f of clazz.FIELDS) if (!f.extension) length = Math.max(length, f.offset + f.size * (f.length || 1));
  return length;
}

// A received packet with its fields decoded where the registry knows the id
// (and the length of its fields before the extensions as baseLength).
function describePacket(packet) {
  const result = {
    version: packet.protocol instanceof mavlink.MavLinkProtocolV1 ? 1 : 2,
    seq: packet.header.seq, sysid: packet.header.sysid, compid: packet.header.compid,
    msgid: packet.header.msgid, payloadLength: packet.header.payloadLength,
    payload: packet.payload.subarray(0, packet.header.payloadLength).toString('hex'),
    signed: packet.signature !== null && packet.signature !== undefined,
  };
  const clazz = REGISTRY[packet.header.msgid];
  if (clazz) {
    result.name = clazz.MSG_NAME;
    result.baseLength = baseLength(clazz);
    const data = packet.protocol.data(packet.payload, clazz);
    result.fields = {};
    for (const field of clazz.FIELDS) result.fields[field.source] = jsonValue(data[field.name]);
  }
  return result;
}

module.exports = {
  mavlink, REGISTRY, BY_NAME, makeRandom, classOf, buildMessage, randomMessage, encodeFrame, describeFrame,
  describePacket, jsonValue, baseLength,
};
