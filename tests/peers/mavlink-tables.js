#!/usr/bin/env node
// Prints what node-mavlink's mappings know, as one JSON object: the CRC_EXTRA
// ("magic number") of every message id in its bundled mappings and in the
// older mavlink-mappings 1.0.0 (which keeps messages since dropped), the
// message names per id, and the MAV_CMD names per command id, from every
// dialect it ships.
'use strict';

const mavlink = require('node-mavlink');
const older = require('mavlink-mappings-1.0.0');

const messageNames = {};
const commandNames = {};
function add(table, id, name) {
  table[id] = table[id] || [];
  if (!table[id].includes(name)) table[id].push(name);
}
for (const [key, dialect] of Object.entries(mavlink)) {
  if (!dialect || typeof dialect !== 'object' || !dialect.REGISTRY) continue;
  for (const [id, clazz] of Object.entries(dialect.REGISTRY)) add(messageNames, id, clazz.MSG_NAME);
  if (dialect.MavCmd) {
    for (const [name, value] of Object.entries(dialect.MavCmd)) {
      if (typeof value === 'number') add(commandNames, value, name);
    }
  }
  void key;
}
process.stdout.write(JSON.stringify({
  event: 'tables',
  magic: mavlink.MSG_ID_MAGIC_NUMBER,
  olderMagic: older.MSG_ID_MAGIC_NUMBER,
  messageNames,
  commandNames,
}) + '\n');
