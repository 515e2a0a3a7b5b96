// An Aurex 2 sphere dropper as a drone carries it: it reports its status in
// the maker's payload packets and drops on the ground station's periodic
// "Aurex Command" (type 1), as its published tables describe it. A drop needs
// the command's "dropping permitted" flag: a rise of the start counter starts
// dropping (as many spheres as asked, or until a rise of the stop counter
// when 254 were asked), one sphere each drop period (at least half a
// second); losing the permission stops it. Every change of what the station
// commands prints as {"event":"aurex","t":ms,"flags":F,"period":P,
// "drops":D,"counters":[11],"air":B,"airSince":ms} (and so does the first
// command after a second without any), every start and stop as
// {"event":"aurexStart"|"aurexStop",...} and every sphere as
// {"event":"aurexDrop","a":A,"b":B}. Nothing here uses the system's own code.
'use strict';

const { packetWriter, packetsIn } = require('./payload-packets');

const COMMAND = 1;
const STATUS = 5;
const INFORMATION = 6;
const START = 9;
const STOP = 10;
const KEEP_DROPPING = 254;

// carry(packetBytes) sends one payload packet inside the vehicle's link;
// print(event) reports; air() tells whether the vehicle is airborne.
function makeAurexBoard(carry, print, air) {
  const start = Date.now();
  const packet = packetWriter();
  const board = { a: 0, b: 0, dropping: false, left: 0, period: 10, lastDrop: 0, last: null, lastCommand: 0, lastSeq: 0,
    airSince: null };

  function status() {
    const body = Buffer.alloc(27);
    body[0] = board.dropping ? 7 : 1;
    body.writeInt16BE(board.a, 1);
    body.writeInt16BE(board.b, 3);
    body[9] = 80;  // 8.0 V
    body[10] = 50;  // 0.5 ml
    body[11] = board.dropping ? 1 : 0;
    body.writeInt8(25, 16);
    body.writeInt8(18, 17);
    body.writeInt8(30, 18);
    carry(packet(STATUS, body));
  }
  function information() {
    const texts = Buffer.from('2.4.1\0' + '2026-03-02\0' + '1.9.0\0' + '2026-02-11\0', 'utf8');
    carry(packet(INFORMATION, Buffer.concat([Buffer.alloc(10), texts])));
  }
  // Dropping ends without a stop from the station.
  function stop(why) {
    if (!board.dropping) return;
    board.dropping = false;
    print({ event: 'aurexStop', t: Date.now() - start, why, a: board.a, b: board.b });
  }
  function dropOne() {
    board.a++;
    board.lastDrop = Date.now();
    print({ event: 'aurexDrop', t: Date.now() - start, a: board.a, b: board.b });
    if (board.left !== Infinity && --board.left <= 0) stop('all dropped');
  }

  // One command from the station. The link can deliver an older command
  // after a newer one, whose counters would read as a second press: a
  // command behind the last one taken, by the packet sequence, is left, but
  // after a silence (the station restarted) any sequence starts anew.
  function command(body, seq) {
    if (body.length < 16) return;
    const fresh = Date.now() - board.lastCommand > 1000;
    if (!fresh && ((seq - board.lastSeq) & 255) >= 128) return;
    board.lastSeq = seq;
    const flags = body[0];
    const counters = Array.from(body.subarray(5, 16));
    const now = { flags, period: body[1], drops: body[4], counters, air: air() };
    if (now.air && board.airSince === null) board.airSince = Date.now();
    if (!now.air) board.airSince = null;
    const was = board.last;
    board.last = now;
    // After a silence the first command prints too.
    board.lastCommand = Date.now();
    if (!was || fresh || was.flags !== flags || was.period !== now.period || was.drops !== now.drops || was.air !== now.air ||
        was.counters.some((c, i) => c !== counters[i])) {
      print({ event: 'aurex', t: Date.now() - start, ...now, airSince: board.airSince });
    }
    board.period = body[1];
    const permitted = (flags & 1) !== 0;
    // A counter rises once for every press; the station clears it later.
    const rose = (i) => counters[i] > (was ? was.counters[i] : 0);
    if (rose(STOP)) {
      print({ event: 'aurexStop', t: Date.now() - start, why: 'stop', dropping: board.dropping, a: board.a, b: board.b });
      board.dropping = false;
    }
    if (rose(START)) {
      print({ event: 'aurexStart', t: Date.now() - start, drops: now.drops, permitted });
      if (permitted) {
        board.dropping = true;
        board.left = now.drops >= KEEP_DROPPING ? Infinity : Math.max(1, now.drops);
        dropOne();
      }
    }
    if (!permitted) stop('not permitted');
  }

  return {
    // The payload's share of the vehicle's 100 ms tick.
    tick(ticks) {
      if (board.dropping && Date.now() - board.lastDrop >= Math.max(500, board.period * 100)) dropOne();
      if (ticks % 3 === 0) status();
      if (ticks % 50 === 1) information();
    },
    // An ENCAPSULATED_DATA payload from the station: the packets it holds.
    received(bytes) {
      for (const p of packetsIn(bytes)) if (p.type === COMMAND) command(p.body, p.seq);
    },
    counts: () => ({ a: board.a, b: board.b }),
  };
}

module.exports = { makeAurexBoard };
