// The parameters a fake PX4 holds, shared by the fake vehicles: N of them,
// INT32 and REAL32 in turn, with PX4-like names, reported in PARAM_VALUE
// with the value's own bytes in param_value as PX4 does; PARAM_REQUEST_READ
// answered by index and by name, PARAM_SET taken and reported back. Built
// on node-mavlink (never on the system's own MAVLink code).
'use strict';

const peer = require('./mavlink');
const { mavlink } = peer;

function makeParameterTable(count) {
  const parameters = [];
  const byName = new Map();
  for (let i = 0; i < count; i++) {
    const name = i === 0 ? 'CBRK_PARAMBLOCK' : i === 1 ? 'MPC_XY_CRUISE' : `PRM_${String(i).padStart(4, '0')}_X`;
    const type = i % 2 === 0 ? 6 : 9;  // INT32, REAL32
    const bytes = Buffer.alloc(4);
    if (type === 6) bytes.writeInt32LE(i * 7 - 500);
    else bytes.writeFloatLE(i / 8);
    const p = { name, type, bytes, index: i };
    parameters.push(p);
    byName.set(name, p);
  }
  return { count, parameters, byName };
}

// The PARAM_VALUE frame (MAVLink 1) of one parameter.
function parameterValueFrame(table, p, ids) {
  const message = peer.buildMessage(peer.BY_NAME.PARAM_VALUE, { param_count: table.count, param_index: p.index,
    param_id: p.name, param_type: p.type });
  const frame = peer.encodeFrame(message, { version: 1, ...ids });
  // The value's own bytes in param_value, whatever float they would read as.
  p.bytes.copy(frame, 6);
  frame.writeUInt16LE(mavlink.x25crc(frame, 1, 2, peer.BY_NAME.PARAM_VALUE.MAGIC_NUMBER), frame.length - 2);
  return frame;
}

function parameterValue(p) {
  return p.type === 6 ? p.bytes.readInt32LE(0) : p.bytes.readFloatLE(0);
}

// A described packet of the ground station: the parameter it asks for or
// set, to be reported (null for anything else).
function answerParameterPacket(table, described, ignoreSet) {
  const f = described.fields || {};
  if (described.name === 'PARAM_REQUEST_READ') {
    const p = f.param_index === -1 ? table.byName.get(f.param_id) : table.parameters[f.param_index];
    return p || null;
  }
  if (described.name === 'PARAM_SET' && !ignoreSet) {
    const p = table.byName.get(f.param_id);
    if (!p) return null;
    Buffer.from(described.payload, 'hex').copy(p.bytes, 0, 0, 4);
    return p;
  }
  return null;
}

module.exports = { makeParameterTable, parameterValueFrame, parameterValue, answerParameterPacket };
