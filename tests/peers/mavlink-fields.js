#!/usr/bin/env node
// Prints where node-mavlink's mappings put every field of every message, as
// one JSON object: per message id, the message's name, CRC_EXTRA and fields,
// each as its name in the definitions, offset in the payload, type (an
// array's ending in "[]") and array length (0 for a field that is no array).
'use strict';

const mavlink = require('node-mavlink');

const messages = {};
for (const dialect of Object.values(mavlink)) {
  if (!dialect || typeof dialect !== 'object' || !dialect.REGISTRY) continue;
  for (const [id, clazz] of Object.entries(dialect.REGISTRY)) {
    if (messages[id]) continue;
    messages[id] = {
      name: clazz.MSG_NAME,
      magic: clazz.MAGIC_NUMBER,
      fields: clazz.FIELDS.map((f) => [f.source, f.offset, f.type, f.length || 0]),
    };
  }
}
process.stdout.write(JSON.stringify({event: 'fields', messages}) + '\n');
