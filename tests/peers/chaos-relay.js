#!/usr/bin/env node
// A hostile radio link between the ground station and its vehicles, on
// 127.0.0.1, built on node's sockets (it frames MAVLink only to find the
// frame boundaries; it never decodes with the system's own code). Per
// direction it drops datagrams at random, drops everything in a loss burst,
// reorders, duplicates, puts garbage between frames, packs several frames
// into one datagram and, in a delay spike, holds every datagram back. It is
// seeded, so a run repeats, and it writes one JSON line per datagram it took
// in, passed, dropped or changed.
//
//   node chaos-relay.js [--seed N] [--log FILE] [--tcp] [--clean]
//
// Over UDP it binds a ground port (where the ground station sends) and an
// air port (where vehicles send); what the ground station sends goes to
// every vehicle heard in the last 5 s, as a radio's air side does, and what
// a vehicle sends goes to wherever the ground station last spoke from. With
// --tcp the ground port is a TCP listener instead: the ground station
// connects, and the byte stream is cut at frame boundaries before the same
// faults apply (a duplicate or garbage reaches it as bytes in the stream).
// --clean passes everything unchanged (the same log, no faults).
// Prints {"event":"ready","groundPort":G,"airPort":A}; on standard input
// {"op":"stats"} prints {"event":"stats",...} and {"op":"exit"} ends it.
//
// Log lines: {"t":unixMs,"dir":"up"|"down","kind":K,...} with K one of
//   in       a datagram taken in (id, hex)
//   drop     dropped (id, why: "loss" | "burst")
//   out      sent on (ids: the datagrams it carries, hex: the bytes sent, to:
//            port, how: "pass" | "dup" | "reorder" | "merge" | "garbage" |
//            "delay", several joined by "+")
//   stall    the relay itself ran late (from, to): on a loaded machine its
//            process may wait for a core, and what it saw in that time is
//            late by as much
// "up" is ground station to vehicle, "down" vehicle to ground station.
'use strict';

const dgram = require('dgram');
const fs = require('fs');
const net = require('net');
const readline = require('readline');
const { makeRandom } = require('./mavlink');

// The faults of one direction. Times in milliseconds from the relay's start.
const DEFAULT_FAULTS = {
  loss: 0.20,
  reorder: 0.05,
  duplicate: 0.05,
  garbage: 0.10,
  merge: 0.10,          // a datagram waits up to mergeWindow for the next to share it
  mergeWindow: 20,
  burstEvery: 60000,    // a loss burst of burstLength every burstEvery
  burstLength: 2000,
  burstOffset: { up: 50000, down: 20000 },
  spikeEvery: 150000,   // a delay spike: for spikeLength every datagram waits spikeDelay
  spikeLength: 2000,
  spikeDelay: 1500,
  spikeOffset: { up: 110000, down: 75000 },
};

// Frame boundaries of MAVLink bytes: [start, end) of each whole frame in
// order, and the bytes before, between and after them as they come. Bytes
// that do not start a frame are kept as they are.
function frameSpans(bytes) {
  const spans = [];
  let at = 0;
  while (at < bytes.length) {
    const magic = bytes[at];
    let length = 0;
    if (magic === 0xFE && at + 2 <= bytes.length) length = bytes[at + 1] + 8;
    else if (magic === 0xFD && at + 3 <= bytes.length) length = bytes[at + 1] + 12 + ((bytes[at + 2] & 1) ? 13 : 0);
    if (length === 0 || at + length > bytes.length) {
      // Not a frame here: the rest is one run of bytes.
      spans.push([at, bytes.length]);
      break;
    }
    spans.push([at, at + length]);
    at += length;
  }
  return spans;
}

function isWholeFrame(bytes) {
  const magic = bytes[0];
  if (magic === 0xFE) return bytes.length >= 2 && bytes.length === bytes[1] + 8;
  if (magic === 0xFD) return bytes.length >= 3 && bytes.length === bytes[1] + 12 + ((bytes[2] & 1) ? 13 : 0);
  return false;
}

function inSchedule(now, every, length, offset) {
  if (!every) return false;
  const phase = (((now - offset) % every) + every) % every;
  return now >= offset && phase < length;
}

function startChaosRelay(options = {}) {
  const random = makeRandom(options.seed !== undefined ? options.seed : 1);
  const faults = { ...DEFAULT_FAULTS, ...(options.faults || {}) };
  const clean = !!options.clean;
  const log = options.log ? fs.openSync(options.log, 'w') : null;
  const start = Date.now();
  const stats = { up: { in: 0, out: 0, loss: 0, burst: 0, dup: 0, reorder: 0, merge: 0, garbage: 0, delay: 0 } };
  stats.down = { ...stats.up };
  let nextId = 1;
  // Log lines are gathered and written in blocks: a write per datagram
  // would cost more than the relaying.
  let pending = [];
  const flush = () => {
    if (log && pending.length) fs.writeSync(log, pending.join(''));
    pending = [];
  };
  const flushTimer = setInterval(flush, 200);
  // Its own lateness, so that a check can tell a quiet peer from a relay
  // that was not running.
  let lastTick = Date.now();
  const stallTimer = setInterval(() => {
    const now = Date.now();
    if (now - lastTick > 250) record({ t: now, kind: 'stall', from: lastTick, to: now });
    lastTick = now;
  }, 20);
  const record = (line) => {
    if (log) pending.push(JSON.stringify(line) + '\n');
  };

  const ground = options.tcp ? null : dgram.createSocket('udp4');
  const air = dgram.createSocket('udp4');
  let groundPeer = null;      // {port, address} the ground station last spoke from
  let groundStream = null;    // the ground station's TCP connection
  let streamRest = Buffer.alloc(0);
  const vehicles = new Map();  // "address:port" -> {port, address, heard}

  // Per direction: a held datagram for reordering and one for merging.
  const held = { up: null, down: null };
  const merging = { up: null, down: null };

  function deliver(dir, bytes, ids, how) {
    const t = Date.now();
    if (dir === 'down') {
      if (groundStream) groundStream.write(bytes);
      else if (groundPeer) ground.send(bytes, groundPeer.port, groundPeer.address);
      else return;
      record({ t, dir, kind: 'out', ids, how, to: groundStream ? 'tcp' : groundPeer.port, hex: bytes.toString('hex') });
    } else {
      const to = [];
      for (const [key, v] of vehicles) {
        if (t - v.heard > 5000) {
          vehicles.delete(key);
          continue;
        }
        air.send(bytes, v.port, v.address);
        to.push(v.port);
      }
      record({ t, dir, kind: 'out', ids, how, to, hex: bytes.toString('hex') });
    }
    stats[dir].out++;
  }

  // Garbage goes at a frame boundary after the first frame (between two
  // frames or after the last), never before the first: a datagram is a
  // MAVLink datagram by its first byte.
  function withGarbage(bytes) {
    const spans = frameSpans(bytes);
    const cut = spans[random.int(spans.length)][1];
    const garbage = random.bytes(1 + random.int(16));
    return Buffer.concat([bytes.subarray(0, cut), garbage, bytes.subarray(cut)]);
  }

  // The last steps: duplicate, garbage, reorder, then out (after the spike's
  // delay when one is on).
  function shape(dir, bytes, ids, how) {
    const now = Date.now() - start;
    if (!clean && random() < faults.garbage) {
      bytes = withGarbage(bytes);
      how.push('garbage');
      stats[dir].garbage++;
    }
    let copies = 1;
    if (!clean && random() < faults.duplicate) {
      copies = 2;
      how.push('dup');
      stats[dir].dup++;
    }
    const send = () => {
      for (let i = 0; i < copies; i++) deliver(dir, bytes, ids, how.length ? how.join('+') : 'pass');
    };
    const delayed = (fn) => {
      if (!clean && inSchedule(now, faults.spikeEvery, faults.spikeLength, faults.spikeOffset[dir])) {
        how.push('delay');
        stats[dir].delay++;
        setTimeout(fn, faults.spikeDelay);
      } else {
        fn();
      }
    };
    if (!clean && !held[dir] && random() < faults.reorder) {
      // Held until the next datagram of this direction has gone (or 300 ms).
      how.push('reorder');
      stats[dir].reorder++;
      const entry = { fire: () => delayed(send) };
      entry.timer = setTimeout(() => {
        if (held[dir] === entry) {
          held[dir] = null;
          entry.fire();
        }
      }, 300);
      held[dir] = entry;
      return;
    }
    delayed(send);
    const before = held[dir];
    if (before) {
      held[dir] = null;
      clearTimeout(before.timer);
      before.fire();
    }
  }

  function take(dir, bytes) {
    const id = nextId++;
    const t = Date.now();
    const now = t - start;
    stats[dir].in++;
    record({ t, dir, kind: 'in', id, hex: bytes.toString('hex') });
    if (!clean && inSchedule(now, faults.burstEvery, faults.burstLength, faults.burstOffset[dir])) {
      stats[dir].burst++;
      record({ t, dir, kind: 'drop', id, why: 'burst' });
      return;
    }
    if (!clean && random() < faults.loss) {
      stats[dir].loss++;
      record({ t, dir, kind: 'drop', id, why: 'loss' });
      return;
    }
    const open = merging[dir];
    if (open) {
      open.bytes = Buffer.concat([open.bytes, bytes]);
      open.ids.push(id);
      return;
    }
    if (!clean && random() < faults.merge) {
      const entry = { bytes, ids: [id] };
      merging[dir] = entry;
      stats[dir].merge++;
      setTimeout(() => {
        merging[dir] = null;
        shape(dir, entry.bytes, entry.ids, entry.ids.length > 1 ? ['merge'] : []);
      }, faults.mergeWindow);
      return;
    }
    shape(dir, bytes, [id], []);
  }

  air.on('message', (bytes, from) => {
    const key = `${from.address}:${from.port}`;
    const known = vehicles.get(key);
    if (known) known.heard = Date.now();
    else vehicles.set(key, { port: from.port, address: from.address, heard: Date.now() });
    take('down', bytes);
  });
  if (ground) {
    ground.on('message', (bytes, from) => {
      groundPeer = { port: from.port, address: from.address };
      take('up', bytes);
    });
  }

  let tcpServer = null;
  const ready = new Promise((resolve) => {
    let waiting = 2;
    const done = () => {
      if (--waiting === 0) {
        resolve({ groundPort: ground ? ground.address().port : tcpServer.address().port, airPort: air.address().port });
      }
    };
    air.bind(0, '127.0.0.1', done);
    if (ground) {
      ground.bind(0, '127.0.0.1', done);
    } else {
      tcpServer = net.createServer((socket) => {
        if (groundStream) groundStream.destroy();
        groundStream = socket;
        streamRest = Buffer.alloc(0);
        socket.on('data', (data) => {
          // Whole frames go on as one "datagram"; a cut frame waits for its rest.
          const bytes = Buffer.concat([streamRest, data]);
          const spans = frameSpans(bytes);
          const last = spans[spans.length - 1];
          const cutFrame = last && (bytes[last[0]] === 0xFE || bytes[last[0]] === 0xFD) &&
            frameSpans(bytes.subarray(last[0])).length === 1 && !isWholeFrame(bytes.subarray(last[0]));
          const used = cutFrame ? last[0] : bytes.length;
          if (used > 0) take('up', bytes.subarray(0, used));
          streamRest = Buffer.from(bytes.subarray(used));
          if (streamRest.length > 4096) streamRest = Buffer.alloc(0);  // no frame is that long
        });
        socket.on('close', () => {
          if (groundStream === socket) groundStream = null;
        });
        socket.on('error', () => {});
      });
      tcpServer.listen(0, '127.0.0.1', done);
    }
  });

  return {
    ready,
    stats,
    close() {
      clearInterval(flushTimer);
      clearInterval(stallTimer);
      flush();
      if (log) fs.closeSync(log);
      air.close();
      if (ground) ground.close();
      if (tcpServer) tcpServer.close();
      if (groundStream) groundStream.destroy();
    },
    flush,
  };
}

module.exports = { startChaosRelay, frameSpans, DEFAULT_FAULTS };

if (require.main === module) {
  const option = (name, fallback) => {
    const at = process.argv.indexOf(name);
    return at > 0 ? process.argv[at + 1] : fallback;
  };
  const relay = startChaosRelay({
    seed: Number(option('--seed', 1)), log: option('--log', null), tcp: process.argv.includes('--tcp'),
    clean: process.argv.includes('--clean'),
  });
  const print = (object) => process.stdout.write(JSON.stringify(object) + '\n');
  relay.ready.then((ports) => {
    print({ event: 'ready', ...ports });
    const lines = readline.createInterface({ input: process.stdin });
    lines.on('line', (line) => {
      if (!line.trim()) return;
      const command = JSON.parse(line);
      if (command.op === 'stats') print({ event: 'stats', ...relay.stats });
      if (command.op === 'exit') {
        relay.close();
        process.exit(0);
      }
    });
    lines.on('close', () => {
      relay.close();
      process.exit(0);
    });
  });
}
