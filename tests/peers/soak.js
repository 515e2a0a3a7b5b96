#!/usr/bin/env node
// A long flight through a hostile link: the built program (offscreen, a
// temporary home) flies the node-mavlink fake PX4 through the chaos relay
// (chaos-relay.js) beside a second autopilot (the same fake as an
// ArduCopter, another system id), is killed with SIGKILL twice
// and restarted, and the vehicle reboots once. Afterwards every check is
// made from what the relay logged, what the fakes received and the files the
// program left; one table is printed and the exit status is 0 only when all
// hold. Nothing here uses the system's own MAVLink code.
//
//   node soak.js --program PATH --work DIR [--minutes M] [--seed N] [--tcp] [--offscreen]
//
// --seed: the relay's faults and the day's pauses; without it a seed is
// drawn at random, and printed first, so that a failed day can be flown again
// with the same faults;
// --tcp: the program connects to the relay over TCP instead of UDP;
// --offscreen: SDL's offscreen driver even where Xvfb and xdotool are there
// (the program then stays at the Main Screen).
// The day, as parts of the run: the second autopilot starts heartbeating at
// 4 % (once the program has the vehicle), the vehicle takes off at 8 %, the
// program is killed at 25 % as it writes its flight log and at 42 % as it
// saves its App Cache (the vehicle then landed; started again within 2 s of
// its end each time), the vehicle lands at 40 %, reboots at 45 % (2 s) and
// takes off again at 50 %, returns home and lands at 85 % as the pilot taps
// "Auto RTH" on the Fly Screen; at 10 % the pilot draws a mission of 20
// waypoints and starts it, one tap to upload after the route check, and the
// vehicle must take it as sent;
// at 15 % the pilot sets the drone heading (a parameter), which the vehicle
// must still hold after the flight; at 17 % the pilot draws a geofence
// around the vehicle for the Aurex the vehicle carries (aurex-board.js,
// inside the vehicle's MAVLink), then starts and stops dropping in the Aurex
// row: the Aurex must drop only with that geofence, never aloft for a run
// of the program that has none; between the steps, while the vehicle flies,
// the pilot taps "Hover" every 15 s; at 95 % the program is closed as its
// window closes. A step that overruns the next one's time moves the rest of
// the day on by as much.
//
// Sections: options and processes; the day; reading the relay's log; the
// checks; the table.
'use strict';

const childProcess = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const net = require('net');
const path = require('path');
const readline = require('readline');
const peer = require('./mavlink');
const { frameSpans, DEFAULT_FAULTS } = require('./chaos-relay');
const { packetsIn } = require('./payload-packets');

// ---- options and processes ----

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const minutes = Number(option('--minutes', 30));
const program = option('--program', null);
const work = option('--work', null);
const seedText = option('--seed', null);
const seed = seedText === null ? crypto.randomInt(1, 1000000) : Number(seedText);
const tcp = process.argv.includes('--tcp');
const dayRandom = peer.makeRandom(seed + 1);
if (!program || !work || !Number.isInteger(seed) || seed < 0 || !(minutes >= 1)) {
  console.error('usage: soak.js --program PATH --work DIR [--minutes M] [--seed N] [--tcp] [--offscreen]');
  process.exit(2);
}
const duration = minutes * 60000;
const home = path.join(work, 'home');
const appFolder = path.join(home, 'Documents', 'Sorvane');
const relayLog = path.join(work, 'relay.jsonl');
const LOCKED_SYSID = 1;
const SECOND_SYSID = 2;
const KILL_RESTART_LIMIT = 2000;
// The ground station's HEARTBEAT: the first within FIRST_HEARTBEAT_LIMIT of
// a run's start, then never a gap over HEARTBEAT_GAP_LIMIT.
const FIRST_HEARTBEAT_LIMIT = 1000;
const HEARTBEAT_GAP_LIMIT = 1500;
const REBOOT_MS = 2000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const note = (text) => process.stderr.write(`soak ${((Date.now() - startTime) / 1000).toFixed(1)} s: ${text}\n`);
let startTime = Date.now();

// A node peer: its JSON lines gathered with the time they arrived.
function startPeer(script, args, name) {
  const child = childProcess.spawn('node', [path.join(__dirname, script), ...args],
    { stdio: ['pipe', 'pipe', fs.openSync(path.join(work, `${name}.stderr`), 'a')] });
  const p = { child, events: [], name, waiters: [] };
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let event;
    try {
      event = JSON.parse(line);
    } catch (e) {
      return;
    }
    event.at = Date.now();
    p.events.push(event);
    p.waiters = p.waiters.filter((w) => !w(event));
  });
  p.command = (object) => child.stdin.write(JSON.stringify(object) + '\n');
  p.next = (kind, limit = 60000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name}: no ${kind} within ${limit} ms`)), limit);
    p.waiters.push((event) => {
      if (event.event !== kind) return false;
      clearTimeout(timer);
      resolve(event);
      return true;
    });
  });
  // The first event for which test holds, within limit ms; null if none.
  p.when = (test, limit) => new Promise((resolve) => {
    const timer = setTimeout(() => {
      p.waiters = p.waiters.filter((w) => w !== waiter);
      resolve(null);
    }, limit);
    const waiter = (event) => {
      if (!test(event)) return false;
      clearTimeout(timer);
      resolve(event);
      return true;
    };
    p.waiters.push(waiter);
  });
  p.exited = new Promise((resolve) => child.on('exit', resolve));
  return p;
}

async function startVehicle(sysid, airPort, extra) {
  const v = startPeer('fake-px4.js', ['--sysid', String(sysid), '--full-telemetry', ...extra], `vehicle-${sysid}`);
  await v.next('ready');
  v.command({ op: 'target', port: airPort });
  await v.next('target');
  return v;
}

// Samples of the running program: resident size and CPU time from /proc.
const samples = [];  // {instance, t, rss (kB), cpu (s)}
const ticksPerSecond = 100;
function sample(instance) {
  try {
    const status = fs.readFileSync(`/proc/${instance.child.pid}/status`, 'utf8');
    const stat = fs.readFileSync(`/proc/${instance.child.pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const rss = Number((/VmRSS:\s+(\d+)/.exec(status) || [0, 0])[1]);
    const cpu = (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
    samples.push({ instance: instance.number, t: Date.now(), rss, cpu });
  } catch (e) {
    // between a kill and its reaping
  }
}

// An X server for the program, so that scripted taps reach it as a pilot's
// would; without Xvfb and xdotool it runs offscreen at the Main Screen.
//
// The taps and the looks at the screen go through one connection of this
// script's own to the X server: a tap is the pointer's move, press and
// release in one write (XTEST), a look one GetImage. A tap made by
// `xdotool click` sleeps 12 ms between the press and the release: a program
// at rest woke on the press alone, and when the frame it then drew took
// longer than 250 ms (two cores shared with busy screen tests) it took the
// release for the end of a hold, and the tap did nothing. And each xdotool
// or ffmpeg run cost seconds of waiting and over half a second of CPU there,
// a few of them for every waypoint: the day ran past its three minutes by
// minutes. xdotool still finds the program's window.
let display = null;
let xServer = null;
let x11 = null;
function haveCommand(name) {
  return childProcess.spawnSync('sh', ['-c', `command -v ${name}`]).status === 0;
}
async function startDisplay() {
  if (process.argv.includes('--offscreen') || !haveCommand('Xvfb') || !haveCommand('xdotool')) return;
  xServer = childProcess.spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp',
    '-noreset'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  display = await new Promise((resolve) => {
    let text = '';
    const timer = setTimeout(() => resolve(null), 30000);
    xServer.stdio[3].on('data', (data) => {
      text += data.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
  });
  if (!display) throw new Error('Xvfb named no display within 30 s');
  x11 = await connectX11(display);
}

// The X protocol, as much of it as the pilot needs: the connection's setup
// (no authorisation: the server listens on its local socket only), GetImage
// of the root window and XTEST's FakeInput. Replies come in the order of the
// requests; each request is numbered (16 bits) as the server numbers it.
const X_GET_IMAGE = 73;
const X_GET_INPUT_FOCUS = 43;
const X_QUERY_EXTENSION = 98;
const XTEST_FAKE_INPUT = 2;
const X_BUTTON_PRESS = 4;
const X_BUTTON_RELEASE = 5;
const X_MOTION_NOTIFY = 6;
function connectX11(name) {
  const socket = net.createConnection(`/tmp/.X11-unix/X${/^:(\d+)/.exec(name)[1]}`);
  const x = { socket, sequence: 0, waiting: new Map(), root: 0, bitsPerPixel: 0, xtest: 0 };
  let input = Buffer.alloc(0);
  let setup = null;
  const setupDone = new Promise((resolve, reject) => {
    setup = { resolve, reject };
    socket.on('error', reject);
  });
  socket.on('data', (data) => {
    input = Buffer.concat([input, data]);
    if (setup) {
      if (input.length < 8 || input.length < 8 + 4 * input.readUInt16LE(6)) return;
      const length = 8 + 4 * input.readUInt16LE(6);
      const reply = input.subarray(0, length);
      input = input.subarray(length);
      const done = setup;
      setup = null;
      if (reply[0] !== 1) return done.reject(new Error(`the X server refused the connection (${reply[0]})`));
      const vendorLength = reply.readUInt16LE(24);
      const formats = reply[29];
      const screen = 40 + 4 * Math.ceil(vendorLength / 4) + 8 * formats;
      x.root = reply.readUInt32LE(screen);
      const depth = reply[screen + 38];
      for (let i = 0; i < formats; i++) {
        const at = 40 + 4 * Math.ceil(vendorLength / 4) + 8 * i;
        if (reply[at] === depth) x.bitsPerPixel = reply[at + 1];
      }
      done.resolve();
    }
    // A reply is 32 bytes and its extra words; an error or an event 32.
    while (input.length >= 32) {
      const length = input[0] === 1 ? 32 + 4 * input.readUInt32LE(4) : 32;
      if (input.length < length) return;
      const message = input.subarray(0, length);
      input = input.subarray(length);
      if (message[0] > 1) continue;
      const sequence = message.readUInt16LE(2);
      const answer = x.waiting.get(sequence);
      if (!answer) continue;
      x.waiting.delete(sequence);
      answer(message[0] === 1 ? message : null);
    }
  });
  // Sends requests in one write; the promise gives the last one's reply (a
  // Buffer, null for an error) when it expects one.
  x.send = (requests, replied) => {
    x.sequence = (x.sequence + requests.length) & 0xFFFF;
    const answered = replied ? new Promise((resolve) => x.waiting.set(x.sequence, resolve)) : null;
    socket.write(Buffer.concat(requests));
    return answered;
  };
  x.request = (opcode, data, parameter = 0) => {
    const r = Buffer.alloc(4 + 4 * Math.ceil(data.length / 4));
    r[0] = opcode;
    r[1] = parameter;
    r.writeUInt16LE(r.length / 4, 2);
    data.copy(r, 4);
    return r;
  };
  x.fake = (type, detail, rootX = 0, rootY = 0) => {
    const event = Buffer.alloc(32);
    event[0] = type;
    event[1] = detail;
    if (type === X_MOTION_NOTIFY) event.writeUInt32LE(x.root, 8);
    event.writeInt16LE(rootX, 20);
    event.writeInt16LE(rootY, 22);
    return x.request(x.xtest, event, XTEST_FAKE_INPUT);
  };
  // Waits until the server has dealt with everything sent before.
  x.sync = () => x.send([x.request(X_GET_INPUT_FOCUS, Buffer.alloc(0))], true);
  return (async () => {
    const hello = Buffer.alloc(12);
    hello[0] = 0x6C;  // 'l': this side writes its numbers little end first
    hello.writeUInt16LE(11, 2);
    socket.write(hello);
    await setupDone;
    if (x.bitsPerPixel !== 32) throw new Error(`the X screen has ${x.bitsPerPixel} bits a pixel, not 32`);
    const name = Buffer.from('XTEST');
    const query = Buffer.alloc(4 + 4 * Math.ceil(name.length / 4));
    query.writeUInt16LE(name.length, 0);
    name.copy(query, 4);
    const found = await x.send([x.request(X_QUERY_EXTENSION, query)], true);
    if (!found || !found[8]) throw new Error('the X server has no XTEST');
    x.xtest = found[9];
    return x;
  })();
}
// A patch of the screen as [r, g, b] a pixel, row by row; null if it could
// not be read (outside the screen).
async function screenPatch(x, y, width, height) {
  const request = Buffer.alloc(16);
  request.writeUInt32LE(x11.root, 0);
  request.writeInt16LE(x, 4);
  request.writeInt16LE(y, 6);
  request.writeUInt16LE(width, 8);
  request.writeUInt16LE(height, 10);
  request.writeUInt32LE(0xFFFFFFFF, 12);
  const reply = await x11.send([x11.request(X_GET_IMAGE, request, 2 /* ZPixmap */)], true);
  if (!reply || reply.length < 32 + 4 * width * height) return null;
  const pixels = [];
  for (let i = 0; i < width * height; i++) {
    const at = 32 + 4 * i;  // blue, green, red, unused
    pixels.push([reply[at + 2], reply[at + 1], reply[at]]);
  }
  return pixels;
}

function xdotool(args) {
  return new Promise((resolve) => {
    const child = childProcess.spawn('xdotool', args, { env: { ...process.env, DISPLAY: display },
      stdio: ['ignore', 'pipe', 'ignore'] });
    let stdout = '';
    child.stdout.on('data', (data) => { stdout += data; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('exit', (status) => {
      clearTimeout(timer);
      resolve({ status, stdout });
    });
  });
}
// The program's window on the X server: {X, Y, WIDTH, HEIGHT}, or null.
// A restarted program's window opens where the last one was, and no window
// manager moves it, so a look a few seconds old serves within one run: each
// xdotool search costs a loaded machine a second.
let geometry = { at: 0, run: 0, g: null };
async function windowGeometry() {
  const run = instances.length;
  if (geometry.g && geometry.run === run && Date.now() - geometry.at < 5000) return geometry.g;
  const found = await xdotool(['search', '--sync', '--name', '^Sorvane Flight$', 'getwindowgeometry', '--shell']);
  if (found.status !== 0) return null;
  const g = {};
  for (const line of found.stdout.split('\n')) {
    const [key, value] = line.split('=');
    if (value !== undefined) g[key] = Number(value);
  }
  geometry = { at: Date.now(), run, g };
  return g;
}
// A point of the screen at a share of the window (thousandths of its width
// and height), or null.
async function screenPoint(across, down) {
  const g = await windowGeometry();
  if (!g) return null;
  return [g.X + Math.floor(g.WIDTH * across / 1000), g.Y + Math.floor(g.HEIGHT * down / 1000)];
}
// A tap at a share of the window. The pointer stays where it tapped: moved
// away at once, it could reach the program with the release, whose frame
// then found it outside the button. The next tap moves it.
async function tapAt(across, down) {
  const point = await screenPoint(across, down);
  if (!point) return false;
  x11.send([x11.fake(X_MOTION_NOTIFY, 0, ...point), x11.fake(X_BUTTON_PRESS, 1), x11.fake(X_BUTTON_RELEASE, 1)]);
  return !!await x11.sync();
}
// The screen as a picture in the work folder, to see what a tap met.
function screenshot(name) {
  if (!display) return Promise.resolve(false);
  return new Promise((resolve) => {
    const child = childProcess.spawn('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-i', display,
      '-frames:v', '1', path.join(work, `${name}.png`)], { stdio: 'ignore' });
    child.on('exit', (status) => resolve(status === 0));
  });
}
// The colour of one pixel at a share of the window: [r, g, b], or null.
async function pixelAt(across, down) {
  const point = await screenPoint(across, down);
  const patch = point && await screenPatch(...point, 1, 1);
  return patch ? patch[0] : null;
}
// The most bright pixels in one row of a patch of the window (its corner
// at a share of the window, its size in pixels): a line drawn across it.
async function brightestRowAt(across, down, width, height) {
  const point = await screenPoint(across, down);
  const patch = point && await screenPatch(...point, width, height);
  if (!patch) return 0;
  let most = 0;
  for (let row = 0; row < height; row++) {
    let bright = 0;
    for (let column = 0; column < width; column++) {
      const [r, g, b] = patch[row * width + column];
      if (0.299 * r + 0.587 * g + 0.114 * b > 150) bright++;
    }
    most = Math.max(most, bright);
  }
  return most;
}
// Wheel clicks over a point of the window: up (button 4) or down (5).
async function wheelAt(across, down, clicks, button) {
  const point = await screenPoint(across, down);
  if (!point) return false;
  x11.send([x11.fake(X_MOTION_NOTIFY, 0, ...point)]);
  for (let i = 0; i < clicks; i++) {
    x11.send([x11.fake(X_BUTTON_PRESS, button), x11.fake(X_BUTTON_RELEASE, button)]);
    await sleep(50);
  }
  return !!await x11.sync();
}
// The pilot opens the Fly Screen: FLY sits at the same share of the Main
// Screen at every window size. A tap in the program's first frames can go
// unseen, so the pilot taps again until the Fly Screen's top bar is there:
// its backdrop over the map's beige reads about 48 grey, where the Main
// Screen is near black.
async function tapFly() {
  for (let attempt = 0; attempt < 10; attempt++) {
    if (!await tapAt(828, 396)) return false;
    const deadline = Date.now() + 3000;
    while (Date.now() < deadline) {
      const p = await pixelAt(500, 15);
      if (p && p.every((c) => c > 30)) return true;
      await sleep(200);
    }
  }
  return false;
}
// On the Fly Screen: the drone status button in the top bar, and "Auto RTH"
// in the row of flight commands it opens. The vehicle carries an Aurex, whose
// counter stands at the right end of the top bar once the program has heard
// it: the buttons left of it stand where they do then (see aurexHeard).
const STATUS_BUTTON = [750, 44];
const RETURN_BUTTON = [500, 133];
// "Hover" in that row, which PX4 flies as Position; the row is the flight
// commands' while the white outlines of Auto RTH and Hover stand where they
// do there (the Aurex and waypoints rows have none at either place) with
// nothing bright between them.
const HOVER_BUTTON = [680, 133];
const RETURN_OUTLINE = [456, 153];
const HOVER_OUTLINE = [637, 153];
const BETWEEN_OUTLINES = [547, 153];
// Between the day's steps, while the vehicle flies and no mission runs, the
// pilot taps Hover every HOVER_SPACING, as long as the next step is at least
// HOVER_ROOM away; every tap must give a command (see the pilot commands
// row), and a day has at least HOVER_LEAST of them.
const HOVER_SPACING = 15000;
const HOVER_ROOM = 20000;
const HOVER_LEAST = 3;
const HOVER_TAKEN = 5000;
// The waypoint mission: the marker icon opens the waypoints row, each tap on
// the map adds a waypoint (a grid clear of the vehicle in the middle), "Side
// View" then "Start Mission", whose first tap checks the route against the
// terrain; with no terrain data its warning is acknowledged where it is
// shown, and a second tap uploads and starts the mission.
const WAYPOINTS_BUTTON = [613, 44];
const SIDE_VIEW_BUTTON = [191, 133];
const START_MISSION_BUTTON = [901, 133];
const TERRAIN_WARNING = [250, 599];
const MISSION_WAYPOINTS = [];
for (const down of [300, 420, 540, 660]) for (const across of [150, 280, 410, 700, 830]) MISSION_WAYPOINTS.push([across, down]);
const TAP_SPACING = 250;
// The program sends a lost MISSION_COUNT again and asks again for a lost
// last MISSION_ACK, each up to three more times a second apart, before it
// says the upload went unanswered: the pilot waits that long and more for
// the upload to reach the vehicle, and for the mission to start, before
// tapping Start Mission again. One tap must do: the mission row fails on
// a second, but the pilot goes on tapping (up to START_TAPS), so that the
// rest of the day still has its mission.
const UPLOAD_PATIENCE = 15000;
const START_PATIENCE = 30000;
const START_TAPS = 5;
// A waypoint's pin: blue just above the point it stands on.
const PIN_ABOVE = 14;
const pinShown = (p) => p && p[2] > 180 && p[0] < 60;
// The program's start of the mission it uploaded (PX4 Auto Mission), as the
// vehicle received it.
const isMissionStart = (e) => e.event === 'packet' && e.name === 'COMMAND_LONG' && Number(e.fields.command) === 176 &&
  Number(e.fields.param2) === 4 && Number(e.fields.param3) === 4;
// What each of those taps shows, by one pixel (the tests take the pixel's
// colour): a row of buttons' grey below the top bar (the waypoints row, the
// flight commands); the side view's sky or ground where the map was; the red
// mark of the terrain warning.
const ROW_LABEL = [20, 133];
const SIDE_VIEW_SKY = [100, 250];
const WARNING_MARK = [249, 535];
const MAP_BEIGE = [242, 239, 233];
const near = (p, colour) => p && p.every((c, i) => Math.abs(c - colour[i]) < 12);
const rowOpen = (p) => p && p.every((c) => c > 30 && c < 75);
const sideViewShown = (p) => p && !near(p, MAP_BEIGE);
const warningShown = (p) => p && p[0] > 180 && p[1] < 60 && p[2] < 60;
// "All warnings acknowledged. You may start the mission." across the foot of
// the side view: a row of text brighter than its scale's few labels.
const ACKNOWLEDGED_TEXT = [47, 834, 520, 36];
const warningsAcknowledged = async () => await brightestRowAt(...ACKNOWLEDGED_TEXT) >= 150;
// A tap can go unseen while the program is busy (a slow frame, a restart of
// its link): the pilot taps again only once the screen shows the tap did not
// act, so that a late tap on a button that toggles (Side View and Back share
// one place) is never undone by a second.
async function tapUntil(point, probe, shows, tries = 4, patience = 5000) {
  return tapUntilSeen(point, async () => shows(await pixelAt(...probe)), tries, patience);
}
async function tapUntilSeen(point, seen, tries = 4, patience = 5000, lookFirst = true) {
  for (let attempt = 0; attempt < tries; attempt++) {
    if ((lookFirst || attempt > 0) && await seen()) return true;
    if (attempt > 0) note(`the tap at ${point.join(',')} showed nothing: again`);
    if (!await tapAt(...point)) return false;
    const deadline = Date.now() + patience;
    while (Date.now() < deadline) {
      if (await seen()) return true;
      await sleep(200);
    }
  }
  return false;
}
// The drone heading of missions, a parameter of the vehicle (MPC_YAW_MODE):
// Settings in the side view's row opens the mission settings, a scrolled
// list whose second last row is "Drone Heading"; scrolled to its end and
// back six wheel clicks, the row sits where the pilot taps it, its choices
// open below it (its chevron turns into a dash) and "Hold Heading" sets 4.
const SETTINGS_BUTTON = [333, 133];
const SETTINGS_PANEL = [30, 600];
const SETTINGS_LIST = [250, 500];
const DRONE_HEADING_ROW = [250, 314];
const DRONE_HEADING_SIGN = [468, 333];
const HOLD_HEADING = [37, 708];
const YAW_MODE = 'MPC_YAW_MODE';
const YAW_MODE_HOLD = 4;
const panelShown = (p) => p && p.every((c) => c < 70) && Math.abs(p[0] - p[2]) < 8;
const headingChoicesOpen = async () => await brightestRowAt(...DRONE_HEADING_SIGN, 30, 10) >= 16;
// A PARAM_SET the vehicle received: the value's own bytes, as PX4 carries an
// integer.
const yawModeSet = (e) => e.event === 'packet' && e.name === 'PARAM_SET' && e.fields.param_id === YAW_MODE;
const setValue = (e) => Buffer.from(e.payload, 'hex').readInt32LE(0);
// The Aurex: its counter in the top bar opens the Aurex row, whose geofence
// icon (olive, a colour no other row has there) opens the geofence row, where
// each tap on the map adds a vertex, drawn as a white disc while the row is
// open. The pilot draws a box around the vehicle, which stays in the middle
// of the map clear of the mission's waypoints, then starts and stops
// dropping in the Aurex row.
const AUREX_COUNTER = [953, 44];
const GEOFENCE_ICON = [802, 133];
const START_DROPPING = [545, 133];
const STOP_DROPPING = [630, 133];
const GEOFENCE_TAPS = [[460, 381], [560, 381], [560, 600], [460, 600]];
// The icon's translucent yellow over the row's backdrop.
const aurexRowShown = (p) => near(p, [85, 79, 39]);
const geofenceRowShown = (p) => rowOpen(p) && !aurexRowShown(p);
const vertexShown = (p) => p && p.every((c) => c > 250);
async function waitForFirstFrame(instance, limit = 120000) {
  const file = path.join(work, `program-${instance.number}.log`);
  const deadline = Date.now() + limit;
  while (Date.now() < deadline && !instance.ended) {
    if (fs.readFileSync(file, 'utf8').includes('first frame')) return true;
    await sleep(100);
  }
  return false;
}

const instances = [];  // {number, child, started, ended, killed, exit, waits}

// How long the program's main thread has waited for a core since it was
// started (the kernel's run-queue figure, in ms), or null where the kernel
// does not keep it. On a loaded machine a starting program can wait more
// than a second for its turn: that time is the machine's, not the program's.
function runQueueWait(pid) {
  try {
    const fields = fs.readFileSync(`/proc/${pid}/schedstat`, 'utf8').trim().split(/\s+/);
    const waited = Number(fields[1]);
    return Number.isFinite(waited) ? waited / 1e6 : null;
  } catch (_) {
    return null;
  }
}

// Samples of a run's wait for a core, {at, waited}, through its first
// seconds, where its first HEARTBEAT is looked for.
const RUN_QUEUE_WATCH = 30000;
function watchRunQueue(instance) {
  const sample = () => {
    const waited = runQueueWait(instance.child.pid);
    if (waited === null) return false;
    instance.waits.push({ at: Date.now(), waited });
    return true;
  };
  if (!sample()) return;
  const timer = setInterval(() => {
    if (instance.ended || Date.now() - instance.started > RUN_QUEUE_WATCH || !sample()) clearInterval(timer);
  }, 20);
}

// The time a run waited for a core between its start and `to`: the last
// sample taken by then, so never more than it really waited.
function waitedForCore(instance, to) {
  let last = null;
  for (const w of instance.waits) {
    if (w.at > to) break;
    last = w;
  }
  return last && instance.waits.length ? last.waited - instance.waits[0].waited : 0;
}
const environment = { ...process.env };
delete environment.XDG_CONFIG_HOME;
delete environment.DISPLAY;
function startProgram() {
  const number = instances.length + 1;
  const out = fs.openSync(path.join(work, `program-${number}.log`), 'w');
  const child = childProcess.spawn(program, [], {
    stdio: ['ignore', out, out],
    env: { ...environment, HOME: home, SDL_AUDIODRIVER: 'dummy',
      ...(display ? { SDL_VIDEODRIVER: 'x11', DISPLAY: display } : { SDL_VIDEODRIVER: 'offscreen' }) },
  });
  const instance = { number, child, started: Date.now(), ended: null, killed: null, exit: null, waits: [] };
  watchRunQueue(instance);
  instance.exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    instance.ended = Date.now();
    instance.exit = { code, signal };
    resolve();
  }));
  instances.push(instance);
  if (display) {
    instance.flying = waitForFirstFrame(instance).then((ok) => ok && tapFly()).then((ok) => {
      instance.flyScreen = ok ? Date.now() : null;
      note(`run ${number}: ${ok ? 'the Fly Screen opened' : 'no tap on FLY'}`);
    });
  }
  return instance;
}

// ---- user files across a kill ----

const APP_CACHE = 'Sorvane Flight App Cache.bin';

// The App Cache's records, {u8 name length, name, i64 element size, i64
// data length, data} one after another to the end of the file: {records:
// name -> {elementSize, data}, fault: why it is not whole, or null}.
function readAppCache(bytes) {
  const records = new Map();
  let at = 0;
  while (at < bytes.length) {
    const nameLength = bytes[at];
    if (nameLength === 0 || at + 17 + nameLength > bytes.length) {
      return { records, fault: `a record cut short at byte ${at} of ${bytes.length}` };
    }
    const name = bytes.toString('latin1', at + 1, at + 1 + nameLength);
    const elementSize = Number(bytes.readBigInt64LE(at + 1 + nameLength));
    const length = Number(bytes.readBigInt64LE(at + 9 + nameLength));
    const dataAt = at + 17 + nameLength;
    if (length < 0 || dataAt + length > bytes.length) {
      return { records, fault: `"${name}" cut short at byte ${bytes.length}` };
    }
    records.set(name, { elementSize, data: bytes.subarray(dataAt, dataAt + length) });
    at = dataAt + length;
  }
  return { records, fault: records.size ? null : 'no record' };
}

// What a kill may not take from the App Cache: every record stays; the
// takeoff location and the Aurex's counts may change (the vehicle moved, the
// Aurex reported); a row of drops may grow but never lose one; every other
// record keeps its bytes.
const APP_CACHE_CHANGING = new Set(['Takeoff Location', 'Aurex Last Known Drop Count', 'Aurex Takeoff Drop Count']);
function appCacheLosses(before, after) {
  const losses = [];
  for (const [name, was] of before.records) {
    const is = after.records.get(name);
    if (!is) losses.push(`"${name}" is gone`);
    else if (was.elementSize !== 0 && is.data.length < was.data.length) losses.push(`"${name}" lost entries`);
    else if (was.elementSize === 0 && !APP_CACHE_CHANGING.has(name) && !is.data.equals(was.data)) {
      losses.push(`"${name}" changed`);
    }
  }
  return losses;
}

// The app folder's files but the flight logs and the debug output, which
// the log checks cover: path -> {size, hash}, and the App Cache's bytes.
function snapshotFiles() {
  const files = new Map();
  const walk = (folder) => {
    let entries = [];
    try {
      entries = fs.readdirSync(folder, { withFileTypes: true });
    } catch (e) {
      return;
    }
    for (const e of entries) {
      const full = path.join(folder, e.name);
      const relative = path.relative(appFolder, full);
      if (relative === 'Flight Logs' || relative === 'Debug') continue;
      if (e.isDirectory()) walk(full);
      else if (e.isFile() && !e.name.endsWith('.saving')) {
        // A save's temporary file is the program's own business.
        let bytes;
        try {
          bytes = fs.readFileSync(full);
        } catch (error) {
          continue;  // renamed away between the listing and the read
        }
        files.set(relative, { size: bytes.length, hash: crypto.createHash('sha256').update(bytes).digest('hex'),
          bytes: relative === APP_CACHE ? bytes : null });
      }
    }
  };
  walk(appFolder);
  return files;
}

// Every file is as it was just before the kill or as a state the program
// had written whole (seen by an earlier look, or for the App Cache, which
// the program saves several times a second while the vehicle stands
// disarmed, one that reads to its end); none is empty or new and
// half-written, and the App Cache lost nothing.
function compareFiles(before, after, seen, kill) {
  const faults = [];
  for (const [name, was] of before) {
    const is = after.get(name);
    if (!is) {
      faults.push(`kill ${kill}: ${name} is gone`);
    } else if (is.size === 0 && was.size > 0) {
      faults.push(`kill ${kill}: ${name} is empty`);
    } else if (name === APP_CACHE) {
      const cache = readAppCache(is.bytes);
      if (cache.fault) faults.push(`kill ${kill}: ${name} is not whole: ${cache.fault}`);
      else faults.push(...appCacheLosses(readAppCache(was.bytes), cache).map((l) => `kill ${kill}: ${name}: ${l}`));
    } else if (is.hash !== was.hash && !(seen.get(name) || new Set()).has(is.hash)) {
      faults.push(`kill ${kill}: ${name} changed to a state never seen whole (${was.size} -> ${is.size} bytes)`);
    }
  }
  for (const [name, is] of after) {
    if (!before.has(name) && is.size === 0) faults.push(`kill ${kill}: ${name} appeared empty`);
  }
  return faults;
}

// A file the program set aside as damaged ("name.bad", "name.2.bad", ...).
function setAside() {
  const found = [];
  const walk = (folder) => {
    let entries = [];
    try {
      entries = fs.readdirSync(folder, { withFileTypes: true });
    } catch (e) {
      return;
    }
    for (const e of entries) {
      if (e.isDirectory()) walk(path.join(folder, e.name));
      else if (e.name.endsWith('.bad')) found.push(path.relative(appFolder, path.join(folder, e.name)));
    }
  };
  walk(appFolder);
  return found;
}

// Kills aimed at the program's writes: the kill goes as soon as the write
// shows in its folder (inotify, through fs.watch), a flight log's append
// once it is written, an App Cache save as its temporary file is made,
// before the program has written, flushed and renamed it.
const FLIGHT_LOG_WRITE = { what: 'a flight-log write', folder: 'Flight Logs', event: 'change',
  test: (name) => name.endsWith('.svlog3') };
const APP_CACHE_SAVE = { what: 'an App Cache save', folder: '', event: 'rename',
  test: (name) => name === `.${APP_CACHE}.saving` };
// How long a kill waits for its write: the log is written each second, the
// App Cache whenever the standing vehicle reports its position.
const AIM_LIMIT = 20000;

// ---- the day ----

async function fly() {
  fs.mkdirSync(appFolder, { recursive: true });
  await startDisplay();
  // The relay runs in a process of its own: nothing this script waits for
  // may hold a datagram up.
  const relay = startPeer('chaos-relay.js', ['--seed', String(seed), '--log', relayLog, ...(tcp ? ['--tcp'] : [])],
    'relay');
  const ports = await relay.next('ready');
  // The relay's loss bursts towards the program follow its clock, which
  // started as it got ready: the end (this clock) of a burst that meets the
  // span, or null.
  const downBurstEnding = (from, to) => {
    const { burstEvery, burstLength } = DEFAULT_FAULTS;
    const zero = ports.at + DEFAULT_FAULTS.burstOffset.down;
    for (let k = Math.max(0, Math.floor((from - zero) / burstEvery)); zero + k * burstEvery < to; k++) {
      const end = zero + k * burstEvery + burstLength;
      if (end > from) return end;
    }
    return null;
  };
  fs.writeFileSync(path.join(appFolder, 'Preferences.txt'), `Drone connection: IP\nDrone IP address and port: ` +
    `127.0.0.1:${ports.groundPort}\nDrone transport protocol: ${tcp ? 'TCP' : 'UDP'}\n`);
  startTime = Date.now();
  const at = (part) => startTime + part * duration;
  const until = async (time) => {
    while (Date.now() < time) await sleep(Math.min(250, Math.max(1, time - Date.now())));
  };

  const vehicles = [await startVehicle(LOCKED_SYSID, ports.airPort, ['--aurex'])];
  let second = null;
  let reboot = null;  // {at, up}
  let current = startProgram();
  const fileFaults = [];
  const seen = new Map();  // file -> hashes seen
  const kills = [];
  let lastFiles = new Map();
  const look = () => {
    lastFiles = snapshotFiles();
    for (const [name, f] of lastFiles) {
      if (!seen.has(name)) seen.set(name, new Set());
      seen.get(name).add(f.hash);
    }
  };
  const sampler = setInterval(() => {
    if (current && !current.ended) sample(current);
    look();
  }, 250);

  const steps = [
    [0.04, async () => {
      // Only once the program has the vehicle: at its start it has no way to
      // tell two grounded autopilots apart, and a loaded machine can hold
      // its first frames past this time.
      const locked = (e) => e.event === 'packet' && isCommand(e.name || '') &&
        Number(e.fields.target_system) === LOCKED_SYSID;
      if (!vehicles[0].events.some(locked)) await vehicles[0].when(locked, 120000);
      second = await startVehicle(SECOND_SYSID, ports.airPort, ['--ardupilot']);
      note('the second autopilot heartbeats');
    }],
    [0.08, async () => {
      vehicles[0].command({ op: 'set', armed: true, air: true });
      note('take-off');
    }],
    [0.10, async () => {
      missionUpload = await tapMission(vehicles[0]);
      note(`mission by taps: ${missionUpload && missionUpload.count ? `${missionUpload.count} items uploaded` :
        'not uploaded'}${missionUpload ? `, Start Mission tapped ${missionUpload.taps} times to upload` : ''}`);
    }],
    [0.15, async () => {
      headingSet = await tapHoldHeading(vehicles[0]);
      note(`drone heading by taps: ${headingSet ? 'Hold Heading set' : 'not set'}`);
    }],
    [0.17, async () => {
      geofence = await tapGeofence(vehicles[0]);
      note(`geofence by taps: ${geofence ? `${geofence.vertices} vertices` : 'not drawn'}`);
      drops = await tapDropping(vehicles[0]);
      note(`dropping by taps: ${drops ? `${drops.starts} start, ${drops.stops} stop` : 'not started'}`);
      hoverAllowed = true;
    }],
    [0.20, async () => screenshot('flying')],
    [0.25, async () => kill(1, FLIGHT_LOG_WRITE)],
    [0.40, async () => {
      hoverAllowed = false;
      vehicles[0].command({ op: 'set', armed: false, air: false });
      landedAt = Date.now();
      note('landed');
    }],
    // Landed and disarmed, the vehicle's position is its takeoff location,
    // which the App Cache keeps: the program saves it as it changes. A run
    // started beside two grounded autopilots cannot tell which one is the
    // pilot's (see 4 %): the second keeps quiet until the new run has the
    // vehicle.
    [0.42, async () => {
      if (second) second.command({ op: 'silence', on: true });
      await kill(2, APP_CACHE_SAVE);
      const run = current;
      const locked = (e) => e.event === 'packet' && e.at >= run.started && isCommand(e.name || '') &&
        Number(e.fields.target_system) === LOCKED_SYSID;
      if (!vehicles[0].events.some(locked)) await vehicles[0].when(locked, 120000);
      if (second) second.command({ op: 'silence', on: false });
    }],
    [0.45, async () => {
      // A quick reboot: up again within the 3 s the link waits for it. Its
      // heartbeats after it must not meet one of the relay's loss bursts
      // towards the program, which would keep it silent past those 3 s (a
      // late day can bring the reboot to one): it waits for a clear time.
      for (let look = 0; look < 3; look++) {
        const burstEnd = downBurstEnding(Date.now() - 1000, Date.now() + REBOOT_MS + 3000 + 1000);
        if (burstEnd === null) break;
        note('the reboot waits for a loss burst to pass');
        await sleep(burstEnd - Date.now() + 500);
      }
      reboot = { at: Date.now(), up: null };
      vehicles[0].command({ op: 'reboot', ms: REBOOT_MS });
      await vehicles[0].next('rebooted');
      reboot.up = Date.now();
      note('the vehicle rebooted');
    }],
    [0.50, async () => {
      vehicles[0].command({ op: 'set', armed: true, air: true });
      note('second take-off');
      hoverAllowed = true;
    }],
    [0.85, async () => {
      hoverAllowed = false;
      const v = vehicles[0];
      returnedByTap = await tapReturn(v);
      if (!returnedByTap) {
        v.command({ op: 'set', main: 4, sub: 5 });
        await sleep(3000);
        v.command({ op: 'set', armed: false, air: false });
      }
      note(`returned and landed${returnedByTap ? ' by the pilot\'s tap' : ''}`);
    }],
  ];

  // The top bar's buttons stand where they are once this run of the program
  // has heard the Aurex: it then sends the Aurex its periodic command.
  async function aurexHeard(vehicle) {
    const run = current;
    const heard = (e) => e.event === 'aurex' && e.at >= run.started;
    if (!vehicle.events.some(heard) && !await vehicle.when(heard, 60000)) return false;
    await sleep(500);  // a frame to draw the counter
    return true;
  }
  // The pilot on the Fly Screen opens the Aurex row; false, noted, when it
  // is not seen.
  async function openAurexRow(vehicle, what) {
    if (!display) return false;
    await current.flying;
    if (!current.flyScreen || !await aurexHeard(vehicle)) return false;
    if (await tapUntil(AUREX_COUNTER, GEOFENCE_ICON, aurexRowShown)) return true;
    note(`${what} by taps: the Aurex row not seen`);
    return false;
  }

  // The pilot opens the geofence row from the Aurex row and taps a box of
  // four vertices around the vehicle: {at, run, vertices}, or null.
  async function tapGeofence(vehicle) {
    if (!await openAurexRow(vehicle, 'geofence')) return null;
    if (!await tapUntil(GEOFENCE_ICON, GEOFENCE_ICON, geofenceRowShown)) {
      note('geofence by taps: the geofence row not seen');
      return null;
    }
    let vertices = 0;
    const began = Date.now();
    for (const [across, down] of GEOFENCE_TAPS) {
      if (await tapUntilSeen([across, down], async () => vertexShown(await pixelAt(across, down)), 3, 3000, false)) {
        vertices++;
      }
      await sleep(TAP_SPACING);
    }
    await screenshot('geofence');
    return { began, at: Date.now(), run: current.number, vertices };
  }
  let geofence = null;

  // In the Aurex row the pilot taps "Start Dropping", and "Stop Dropping"
  // once the Aurex dropped: {starts, stops, at, stoppedAt} as the pilot
  // tapped them, or null. A tap is repeated when the Aurex has not received
  // it within 10 s (the program sends a press for 5 s).
  async function tapDropping(vehicle) {
    if (!await openAurexRow(vehicle, 'dropping')) return null;
    const result = { starts: 0, stops: 0, at: Date.now(), stoppedAt: null };
    const pressed = async (button, kind, count) => {
      const from = Date.now();
      for (let attempt = 0; attempt < 3; attempt++) {
        if (attempt > 0) note(`the Aurex did not receive the ${kind}: tapped again`);
        await tapAt(...button);
        count();
        const received = (e) => e.event === kind && e.at >= from;
        if (vehicle.events.some(received) || await vehicle.when(received, 10000)) return true;
      }
      return false;
    };
    if (!await pressed(START_DROPPING, 'aurexStart', () => result.starts++)) return result;
    const dropped = (e) => e.event === 'aurexDrop' && e.at >= result.at;
    if (!vehicle.events.some(dropped)) await vehicle.when(dropped, 10000);
    await screenshot('dropping');
    await pressed(STOP_DROPPING, 'aurexStop', () => result.stops++);
    result.stoppedAt = Date.now();
    return result;
  }
  let drops = null;

  // The pilot taps the drone status button, which opens the flight
  // commands, then "Auto RTH"; true once the vehicle received the return.
  async function tapReturn(vehicle) {
    if (!display) return false;
    await current.flying;
    if (!current.flyScreen || !await aurexHeard(vehicle)) return false;
    const taken = vehicle.when((e) => e.event === 'packet' && e.name === 'COMMAND_LONG' &&
      Number(e.fields.command) === 176 && Number(e.fields.param2) === 4 && Number(e.fields.param3) === 5, 60000);
    if (!await tapUntil(STATUS_BUTTON, ROW_LABEL, rowOpen)) return false;
    await screenshot('flight-commands');
    // Tapped again while the vehicle has not received it: a second return
    // home is the same command.
    for (let attempt = 0; attempt < 3; attempt++) {
      if (attempt > 0) note('the return home was not received: tapped again');
      await tapAt(...RETURN_BUTTON);
      if (await Promise.race([taken, sleep(10000).then(() => null)])) return true;
    }
    return false;
  }
  let returnedByTap = false;
  let landedAt = null;

  // The pilot draws 20 waypoints and starts the mission; the upload once the
  // vehicle has its last item ({count, at: when it began, mission, taps:
  // those on Start Mission to upload, retaps: why each after the first}),
  // {taps, retaps} when none reached the vehicle, or null when the pilot
  // did not get as far. The day goes on (a kill, a reboot) only after it: a
  // reboot ends an upload.
  async function tapMission(vehicle) {
    if (!display) return null;
    await current.flying;
    const step = (name, ok) => {
      if (!ok) note(`mission by taps: ${name} not seen`);
      return ok;
    };
    if (!step('the Fly Screen', !!current.flyScreen) || !step('the Aurex counter', await aurexHeard(vehicle))) {
      return null;
    }
    if (!step('the waypoints row', await tapUntil(WAYPOINTS_BUTTON, ROW_LABEL, rowOpen))) return null;
    // A waypoint's pin stands on the point tapped: a tap that left none is
    // made again.
    for (const [across, down] of MISSION_WAYPOINTS) {
      await tapUntilSeen([across, down], async () => pinShown(await pixelAt(across, down - PIN_ABOVE)), 3, 3000, false);
      await sleep(TAP_SPACING);
    }
    await screenshot('mission-drawn');
    if (!step('the side view', await tapUntil(SIDE_VIEW_BUTTON, SIDE_VIEW_SKY, sideViewShown))) {
      await screenshot('mission-stopped');
      return null;
    }
    // An upload that ends without the mission started is started again by
    // the pilot with another tap, counted against the program.
    let taps = 0;
    const retaps = [];
    const unreached = [];
    const unstarted = [];  // from when to when each upload that was not started waited
    while (taps < START_TAPS) {
      const upload = await startMissionByTaps(vehicle, step, START_TAPS - taps);
      taps += upload ? upload.taps : 0;
      if (!upload || !upload.count) {
        return upload ? { ...upload, taps, retaps: [...retaps, ...upload.retaps],
          unreached: [...unreached, ...upload.unreached], unstarted } : null;
      }
      retaps.push(...upload.retaps);
      unreached.push(...upload.unreached);
      const started = vehicle.events.some((e) => e.at >= upload.at && isMissionStart(e)) ||
        await vehicle.when((e) => isMissionStart(e), START_PATIENCE);
      // The mission as the vehicle took it: the program clears a mission it
      // started once the vehicle has flown it.
      if (started || taps >= START_TAPS) return { ...upload, taps, retaps, unreached, unstarted };
      note(`mission by taps: uploaded but not started within ${START_PATIENCE / 1000} s: Start Mission again`);
      retaps.push('uploaded but not started');
      unstarted.push({ from: upload.at, to: Date.now() });
    }
    return null;
  }

  // Start Mission checks the route first, then uploads. The pilot's
  // acknowledgement of the terrain warning holds for 10 s, as long as the
  // screen says every warning is acknowledged: a tap on Start Mission that
  // the program takes after that (a slow frame, a loaded machine) checks the
  // route again and shows the warning instead of uploading. So each try
  // waits until no earlier acknowledgement is shown, has the warning shown,
  // acknowledges it and taps Start Mission at once; a tap that brought the
  // warning back is made again and is not counted as one to upload. A tap to
  // upload whose count never reached the vehicle within UPLOAD_PATIENCE is
  // made again, up to `tries` of them. The upload once the vehicle has its
  // last item ({count, at: when it began, mission, taps, retaps}), {taps,
  // retaps} without a count when it never began, or null when the screen did
  // not show what the pilot looked for.
  async function startMissionByTaps(vehicle, step, tries) {
    let began = null;
    const accepted = vehicle.when((e) => {
      if (e.event !== 'packet') return false;
      if (e.name === 'MISSION_COUNT' && Number(e.fields.count) >= MISSION_WAYPOINTS.length) began = e;
      return began !== null && e.name === 'MISSION_ITEM_INT' && Number(e.fields.seq) === Number(began.fields.count) - 1;
    }, 300000);
    let taps = 0;
    const retaps = [];
    const unreached = [];  // when each tap whose upload never reached the vehicle was made
    for (let attempt = 0; attempt < 2 * tries && taps < tries && began === null; attempt++) {
      const noticeGone = Date.now() + 15000;
      while (Date.now() < noticeGone && began === null && await warningsAcknowledged()) await sleep(200);
      if (began !== null) break;
      const warningOrUpload = async () => began !== null || warningShown(await pixelAt(...WARNING_MARK));
      if (!step('the terrain warning', await tapUntilSeen(START_MISSION_BUTTON, warningOrUpload))) return null;
      if (began !== null) break;
      if (!step('the acknowledgement', await tapUntilSeen(TERRAIN_WARNING, warningsAcknowledged, 4, 10000))) return null;
      await tapAt(...START_MISSION_BUTTON);
      let checkedAgain = false;
      const deadline = Date.now() + UPLOAD_PATIENCE;
      while (Date.now() < deadline && began === null && !checkedAgain) {
        await sleep(200);
        checkedAgain = began === null && warningShown(await pixelAt(...WARNING_MARK));
      }
      if (checkedAgain) {
        note('mission by taps: Start Mission came after the acknowledgement lapsed: again');
        continue;
      }
      taps++;
      if (began !== null) break;
      note(`mission by taps: no upload reached the vehicle within ${UPLOAD_PATIENCE / 1000} s: Start Mission again`);
      retaps.push('no upload reached the vehicle');
      unreached.push(deadline - UPLOAD_PATIENCE);
      await screenshot(`mission-no-upload-${taps}`);
    }
    if (!step('the upload', began !== null)) {
      await screenshot('mission-stopped');
      return { taps, retaps, unreached };
    }
    if (!await accepted) {
      note('mission by taps: the upload began but the vehicle never had its last item');
      await screenshot('mission-stopped');
      return null;
    }
    vehicle.command({ op: 'state' });
    const taken = await vehicle.next('state');
    return { count: Number(began.fields.count), at: began.at, mission: taken.mission, taps, retaps, unreached };
  }
  let missionUpload = null;

  // In the mission settings the pilot picks "Hold Heading" for the drone
  // heading; the time the vehicle received it, or null. The choices open
  // with a tap on their row, which closes them again: the row is tapped
  // only while they are closed.
  async function tapHoldHeading(vehicle) {
    if (!display) return null;
    await current.flying;
    if (!current.flyScreen) return null;
    const taken = vehicle.when((e) => yawModeSet(e) && setValue(e) === YAW_MODE_HOLD, 90000);
    if (!await tapUntil(SETTINGS_BUTTON, SETTINGS_PANEL, panelShown)) {
      note('drone heading by taps: the mission settings not seen');
      await screenshot('heading-stopped');
      return null;
    }
    for (let attempt = 0; attempt < 3; attempt++) {
      if (!await headingChoicesOpen()) {
        await wheelAt(...SETTINGS_LIST, 40, 5);
        await wheelAt(...SETTINGS_LIST, 6, 4);
        if (!await tapUntilSeen(DRONE_HEADING_ROW, headingChoicesOpen, 2)) continue;
      }
      await screenshot('drone-heading');
      await tapAt(...HOLD_HEADING);
      const e = await Promise.race([taken, sleep(10000).then(() => null)]);
      if (e) return e.at;
    }
    await screenshot('heading-stopped');
    return null;
  }
  let headingSet = null;

  // Kills the program when aim's write shows: {name, file} of what it met,
  // or null when none came within AIM_LIMIT (the program is then left
  // alive for the caller).
  function killAtWrite(victim, aim) {
    return new Promise((resolve) => {
      const folder = path.join(appFolder, aim.folder);
      let watcher = null;
      let timer = null;
      const done = (met) => {
        clearTimeout(timer);
        if (watcher) watcher.close();
        resolve(met);
      };
      timer = setTimeout(() => done(null), AIM_LIMIT);
      try {
        watcher = fs.watch(folder, (event, name) => {
          if (victim.killed || event !== aim.event || !name || !aim.test(name)) return;
          victim.killed = Date.now();
          victim.child.kill('SIGKILL');
          done({ name, file: path.join(folder, name) });
        });
      } catch (e) {
        done(null);
      }
    });
  }

  async function kill(number, aim) {
    const before = snapshotFiles();
    const victim = current;
    const met = aim ? await killAtWrite(victim, aim) : null;
    if (!victim.killed) {
      victim.killed = Date.now();
      victim.child.kill('SIGKILL');
    }
    await victim.exited;
    // A temporary file still there: the kill met the save before its rename.
    const unfinished = met && met.name.endsWith('.saving') && fs.existsSync(met.file);
    const after = snapshotFiles();
    fileFaults.push(...compareFiles(before, after, seen, number));
    if (aim && !met) fileFaults.push(`kill ${number}: no ${aim.what.replace(/^an? /, '')} within ${AIM_LIMIT / 1000} s`);
    // Started again within 2 s of its end, after a pause a pilot's restart
    // takes (counted from the kill). Not within 2 s of the kill: on two
    // loaded cores the kernel took up to 4 s to end a killed program under
    // the sanitizers, and the files are looked at only once it is gone.
    const pause = 200 + dayRandom.int(600) - (Date.now() - victim.killed);
    if (pause > 0) await sleep(pause);
    current = startProgram();
    kills.push({ number, at: victim.killed, ended: victim.ended, restarted: current.started,
      met: met ? `${aim.what}${met.name.endsWith('.saving') ? unfinished ? ', before its rename' :
        ', after its rename' : ''}` : null });
    note(`kill ${number}${met ? ` at ${aim.what}` : ''}: ended after ${victim.ended - victim.killed} ms, ` +
      `restarted after ${current.started - victim.killed} ms`);
  }

  // Between the steps the pilot taps Hover on the Fly Screen while the
  // vehicle flies (hoverAllowed) and the next step is far enough: opens the
  // flight commands from the status button when another row is shown, taps
  // and waits for the vehicle to receive it. Each tap: {at, run, received}.
  const flightCommandsShown = async () => await brightestRowAt(...RETURN_OUTLINE, 10, 1) > 0 &&
    await brightestRowAt(...HOVER_OUTLINE, 10, 1) > 0 && await brightestRowAt(...BETWEEN_OUTLINES, 100, 1) === 0;
  const hovers = [];
  let hoverAllowed = false;
  let lastHover = 0;
  async function tapHover(vehicle) {
    lastHover = Date.now();
    if (!current.flyScreen) return;
    if (!await tapUntilSeen(STATUS_BUTTON, flightCommandsShown, 3, 3000)) {
      note('hover by taps: the flight commands not seen');
      await screenshot('hover-stopped');
      return;
    }
    const tap = { at: Date.now(), run: current.number, received: false };
    hovers.push(tap);
    const hover = (e) => e.event === 'packet' && e.name === 'COMMAND_LONG' && Number(e.fields.command) === 176 &&
      Number(e.fields.param2) === 3 && e.at >= tap.at;
    const received = vehicle.when(hover, 10000);
    await tapAt(...HOVER_BUTTON);
    tap.received = !!await received;
    if (!tap.received) note(`hover by taps: the vehicle did not receive the Hover tapped at ` +
      `${((tap.at - startTime) / 1000).toFixed(1)} s`);
  }
  const pilotUntil = async (time) => {
    while (Date.now() < time) {
      if (display && hoverAllowed && current.flyScreen && Date.now() - lastHover >= HOVER_SPACING &&
          time - Date.now() >= HOVER_ROOM) {
        await tapHover(vehicles[0]);
      }
      await sleep(Math.min(250, Math.max(1, time - Date.now())));
    }
  };

  // A step that overruns the next one's time (an upload through the lossy
  // link) moves the rest of the day on by as much, so that no two events
  // meet that the day keeps apart (a restart and a reboot).
  let late = 0;
  for (let i = 0; i < steps.length; i++) {
    const [part, step] = steps[i];
    await pilotUntil(at(part) + late);
    await step();
    late = Math.max(late, Date.now() - at(i + 1 < steps.length ? steps[i + 1][0] : 0.95));
  }
  await until(at(0.95) + late);
  // Closed as its window closes: the log gets its last bytes.
  current.child.kill('SIGTERM');
  const closedAt = Date.now();
  await Promise.race([current.exited, sleep(90000)]);
  if (!current.ended) current.child.kill('SIGKILL');
  await current.exited;
  note(`closed after ${Date.now() - closedAt} ms`);
  clearInterval(sampler);
  // What the vehicle holds after the flight.
  vehicles[0].command({ op: 'state' });
  const vehicleState = await vehicles[0].next('state');
  vehicles[0].command({ op: 'params' });
  const yawModeHeld = (await vehicles[0].next('params')).values[YAW_MODE];
  relay.command({ op: 'stats' });
  const stats = await relay.next('stats');
  relay.command({ op: 'exit' });
  await relay.exited;
  for (const v of [...vehicles, second]) {
    if (!v) continue;
    v.command({ op: 'exit' });
    await v.exited;
  }
  if (xServer) {
    xServer.kill('SIGTERM');
    await new Promise((resolve) => xServer.on('exit', resolve));
  }
  return { vehicles, second, kills, fileFaults, stats, closedAt, returnedByTap, missionUpload, vehicleState, reboot,
    hovers, landedAt,
    headingSet, yawModeHeld, geofence, drops };
}

// ---- reading the relay's log ----

// MAVLink frames of clean bytes: {msgid, sysid, compid, name, fields}.
function framesOf(hex) {
  const bytes = Buffer.from(hex, 'hex');
  const frames = [];
  for (const [from, to] of frameSpans(bytes)) {
    const f = bytes.subarray(from, to);
    let msgid, sysid, compid, payload;
    if (f[0] === 0xFD && f.length >= 12) {
      sysid = f[5];
      compid = f[6];
      msgid = f[7] | f[8] << 8 | f[9] << 16;
      payload = f.subarray(10, 10 + f[1]);
    } else if (f[0] === 0xFE && f.length >= 8) {
      sysid = f[3];
      compid = f[4];
      msgid = f[5];
      payload = f.subarray(6, 6 + f[1]);
    } else {
      continue;
    }
    const clazz = peer.REGISTRY[msgid];
    const frame = { msgid, sysid, compid, name: clazz ? clazz.MSG_NAME : String(msgid), fields: {} };
    if (clazz) {
      const full = Buffer.alloc(Math.max(clazz.PAYLOAD_LENGTH, payload.length));
      payload.copy(full);
      const data = new peer.mavlink.MavLinkProtocolV2().data(full, clazz);
      for (const field of clazz.FIELDS) frame.fields[field.source] = data[field.name];
    }
    frames.push(frame);
  }
  return frames;
}

function readRelayLog() {
  const lines = fs.readFileSync(relayLog, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  const byId = new Map();
  for (const l of lines) if (l.kind === 'in') byId.set(l.id, l);
  return { lines, byId };
}

// The messages that act on a vehicle.
// The pilot's flight commands (DO_SET_MODE, arming), which the program
// repeats at 1 s until answered, at most PILOT_REPEAT_LIMIT more times.
const PILOT_COMMANDS = new Set([176, 400]);
// The mission's own mode changes: the start (PX4 Auto Mission) after an
// upload and the stop (Position) once the vehicle flew it. The program sends
// them again each half second until the vehicle's HEARTBEAT shows the mode,
// so they are answered by that mode, not by an acknowledgement. The pilot's
// Hover is Position too: a first send of it just after the pilot tapped
// Hover is the pilot's (the taps keep clear of the mission), and so is every
// repeat, which counts its confirmation up.
const PX4_AUTO_MISSION = { main: 4, sub: 4 };
const isMissionMode = (f) => Number(f.fields.command) === 176 && (Number(f.fields.param2) === 3 ||
  (Number(f.fields.param2) === PX4_AUTO_MISSION.main && Number(f.fields.param3) === PX4_AUTO_MISSION.sub));
const px4Mode = (customMode) => ({ main: (customMode >>> 16) & 0xFF, sub: (customMode >>> 24) & 0xFF });
const PILOT_REPEAT_LIMIT = 3;
const PILOT_ANSWER_LIMIT = 6000;
// A command is sent again within a second while unanswered (half a second
// for a mission's mode), so a send EPISODE_GAP after the last is another
// command; one ANSWER_READ_SLACK after an answer reached the program too.
// CUT_SLACK: how long after its last send a command may still be answered,
// or be cut short by a kill, the close or the vehicle's reboot.
const EPISODE_GAP = 5000;
const ANSWER_READ_SLACK = 1000;
const CUT_SLACK = 4000;
// The pilot's Hover: DO_SET_MODE to PX4's Position (param1 1, main mode 3).
const HOVER_KEY = '176 1 3 0';
const isCommand = (name) => name === 'COMMAND_LONG' || name === 'COMMAND_INT' || name === 'PARAM_SET' ||
  name.startsWith('MISSION_') || name.startsWith('SET_');

// ---- the checks ----

function svlog3(args) {
  const result = childProcess.spawnSync('/usr/bin/python3', [path.join(__dirname, '..', 'FlightLog', 'svlog3.py'),
    ...args], { encoding: 'utf8', maxBuffer: 1 << 30 });
  return result;
}

function check(day) {
  const rows = [];
  const faults = [];
  const row = (name, value, ok, detail) => {
    rows.push({ name, value, ok });
    if (!ok) faults.push(`${name}: ${detail || value}`);
  };
  const { lines, byId } = readRelayLog();
  // A span the relay was not running for is the loaded machine's, not the
  // program's: the checks of time take it out.
  const stalls = lines.filter((l) => l.kind === 'stall');
  const stalled = (from, to) => stalls.reduce((sum, s) => sum + Math.max(0, Math.min(to, s.to) - Math.max(from, s.from)),
    0);
  const deadSpans = day.kills.map((k) => [k.at, k.restarted]);
  const whileDead = (t) => deadSpans.some(([a, b]) => t >= a && t <= b);
  const instanceAt = (t) => instancesByTime.find((i) => t >= i.started && t <= (i.ended || Infinity));
  const instancesByTime = instances;

  // Datagrams.
  const up = lines.filter((l) => l.dir === 'up');
  const down = lines.filter((l) => l.dir === 'down');
  const count = (list, kind, why) => list.filter((l) => l.kind === kind && (!why || l.why === why)).length;
  row('datagrams to the vehicles: in / out / lost / burst', `${count(up, 'in')} / ${count(up, 'out')} / ` +
    `${count(up, 'drop', 'loss')} / ${count(up, 'drop', 'burst')}`, true);
  row('datagrams to the program: in / out / lost / burst', `${count(down, 'in')} / ${count(down, 'out')} / ` +
    `${count(down, 'drop', 'loss')} / ${count(down, 'drop', 'burst')}`, true);
  const changed = (dir) => ['dup', 'reorder', 'merge', 'garbage', 'delay'].map((k) => `${k} ${day.stats[dir][k]}`)
    .join(', ');
  row('changed on the way up', changed('up'), true);
  row('changed on the way down', changed('down'), true);

  // Commands: whom they target and when they leave.
  const lockedHeard = [];  // times frames of the locked autopilot reached the program
  for (const l of down) {
    if (l.kind !== 'out') continue;
    for (const id of l.ids) {
      if (framesOf(byId.get(id).hex).some((f) => f.sysid === LOCKED_SYSID && f.compid === 1)) {
        lockedHeard.push(l.t);
        break;
      }
    }
  }
  const lastHeardBefore = (t) => {
    let lo = 0, hi = lockedHeard.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (lockedHeard[mid] <= t) lo = mid + 1;
      else hi = mid;
    }
    return lo > 0 ? lockedHeard[lo - 1] : null;
  };
  const hoverTapped = (t) => day.hovers.some((h) => t >= h.at && t <= h.at + HOVER_TAKEN + stalled(h.at, t));
  let commandsSent = 0;
  const wrongTarget = [];
  const unlocked = [];
  // COMMAND_LONG and COMMAND_INT: {t, command, params (the first three),
  // key (the command and those params), target (system), confirmation};
  // the pilot's apart.
  const sentCommands = [];
  const pilotSends = [];
  const heartbeats = [];
  for (const l of up) {
    if (l.kind !== 'in') continue;
    for (const f of framesOf(l.hex)) {
      if (f.name === 'HEARTBEAT' && f.fields.type === 6) heartbeats.push(l.t);
      if (!isCommand(f.name)) continue;
      commandsSent++;
      if (f.fields.target_system !== LOCKED_SYSID) wrongTarget.push(`${f.name} to ${f.fields.target_system}`);
      const instance = instanceAt(l.t);
      const heard = lastHeardBefore(l.t);
      // The program's clock of silence starts when it reads a frame, at
      // most a frame after the relay sent it: a little slack.
      if (!instance || heard === null || heard < instance.started || l.t - heard > 3000 + 250) {
        unlocked.push(`${f.name} at ${((l.t - startTime) / 1000).toFixed(1)} s, ` +
          `${heard === null ? 'never heard' : `${l.t - heard} ms after the vehicle`}`);
      }
      if (f.name === 'COMMAND_LONG' || f.name === 'COMMAND_INT') {
        const p = [1, 2, 3].map((i) => Number(f.fields[`param${i}`]));
        const c = { t: l.t, command: Number(f.fields.command), params: p, key: `${f.fields.command} ${p.join(' ')}`,
          target: Number(f.fields.target_system), confirmation: f.name === 'COMMAND_LONG' ?
            Number(f.fields.confirmation) : 0 };
        sentCommands.push(c);
        if (f.name === 'COMMAND_LONG' && PILOT_COMMANDS.has(c.command) && (!isMissionMode(f) ||
            (c.key === HOVER_KEY && (c.confirmation > 0 || hoverTapped(l.t))))) {
          pilotSends.push(c);
        }
      }
    }
  }
  row('commands sent (COMMAND_*, PARAM_SET, MISSION_*, SET_*)', String(commandsSent), commandsSent > 0,
    'the program sent no command at all');
  row('commands to another system', String(wrongTarget.length), wrongTarget.length === 0, wrongTarget.slice(0, 5)
    .join('; '));
  row('commands while no autopilot was locked or after 3 s of silence', String(unlocked.length),
    unlocked.length === 0, unlocked.slice(0, 5).join('; '));
  const received = (v) => v.events.filter((e) => e.event === 'packet' && isCommand(e.name || ''));
  const atSecond = day.second ? received(day.second).filter((e) => e.fields.target_system === SECOND_SYSID) : [];
  const atVehicle = [].concat(...day.vehicles.map(received));
  const wrongAtVehicle = atVehicle.filter((e) => e.fields.target_system !== LOCKED_SYSID);
  row('commands the vehicle received / for another system', `${atVehicle.length} / ${wrongAtVehicle.length}`,
    wrongAtVehicle.length === 0);
  row('commands the second autopilot received for itself', String(atSecond.length), atSecond.length === 0,
    atSecond.slice(0, 5).map((e) => e.name).join(', '));

  // What answers a command as it reached the program: its COMMAND_ACK from
  // the locked autopilot, or what it asked for (the autopilot's version, a
  // message), or for a mode change the autopilot's HEARTBEAT in that mode.
  const answers = [];  // {t, key: what it answers, from whom}
  for (const l of down) {
    if (l.kind !== 'out') continue;
    for (const id of l.ids) {
      for (const f of framesOf(byId.get(id).hex)) {
        if (f.compid !== 1) continue;
        const from = `${f.sysid}:`;
        if (f.name === 'COMMAND_ACK') answers.push({ t: l.t, key: `${from}ack ${f.fields.command}` });
        else if (f.name === 'AUTOPILOT_VERSION') answers.push({ t: l.t, key: `${from}version` });
        else if (f.name === 'HEARTBEAT') {
          const mode = px4Mode(Number(f.fields.custom_mode));
          answers.push({ t: l.t, key: `${from}mode ${mode.main} ${mode.sub}` });
        } else if (f.name === 'HOME_POSITION') answers.push({ t: l.t, key: `${from}message ${f.msgid}` });
      }
    }
  }
  const answersTo = (c) => [`ack ${c.command}`, ...(c.command === 520 ? ['version'] : []),
    ...(c.command === 512 ? [`message ${c.params[0]}`] : []),
    ...(c.command === 176 ? [`mode ${c.params[1]} ${c.params[2] || 0}`] : [])].map((k) => `${c.target}:${k}`);
  const answeredBetween = (c, from, to) => {
    const keys = answersTo(c);
    return answers.find((a) => a.t >= from && a.t <= to && keys.includes(a.key)) || null;
  };

  // Every command the program sent (COMMAND_LONG, COMMAND_INT) is answered,
  // or sent again until it is, or given up with a word to the pilot (a
  // pilot's command after its last repeat). A run of sends of one command
  // in one run of the program goes on until an answer reached the program
  // (and the sends it had made before reading it). Only a kill, the
  // program's close or the vehicle's reboot may cut one short; a command
  // that ends otherwise unanswered was dropped without a word.
  const episodes = [];
  for (const instance of instances) {
    const open = new Map();  // key -> its latest episode
    for (const c of sentCommands.filter((x) => instanceAt(x.t) === instance)) {
      const e = open.get(c.key);
      if (e) {
        const previous = e.sends[e.sends.length - 1].t;
        const answer = answeredBetween(c, e.sends[0].t, previous + CUT_SLACK);
        if (c.t - previous <= EPISODE_GAP + stalled(previous, c.t) &&
            (!answer || c.t <= answer.t + ANSWER_READ_SLACK + stalled(answer.t, c.t))) {
          e.sends.push(c);
          continue;
        }
      }
      const episode = { instance, sends: [c] };
      episodes.push(episode);
      open.set(c.key, episode);
    }
  }
  const runEnd = (i) => i.killed || (i === instances[instances.length - 1] && day.closedAt) || i.ended || Infinity;
  let commandAnswered = 0, commandGivenUp = 0, commandCut = 0;
  const commandSilent = [];
  for (const e of episodes) {
    const c = e.sends[0];
    const last = e.sends[e.sends.length - 1].t;
    if (answeredBetween(c, c.t, last + CUT_SLACK)) {
      commandAnswered++;
    } else if (PILOT_COMMANDS.has(c.command) && e.sends.some((x) => x.confirmation >= PILOT_REPEAT_LIMIT)) {
      commandGivenUp++;
    } else if (runEnd(e.instance) <= last + CUT_SLACK ||
      (day.reboot && day.reboot.at <= last + CUT_SLACK && (day.reboot.up || Infinity) + 3000 >= c.t)) {
      commandCut++;
    } else {
      commandSilent.push(`${c.key} from ${((c.t - startTime) / 1000).toFixed(1)} s, sent ${e.sends.length} times`);
    }
  }
  row('commands sent / answered / given up and reported / cut by a kill, the close or the reboot / unanswered',
    `${episodes.length} / ${commandAnswered} / ${commandGivenUp} / ${commandCut} / ${commandSilent.length}`,
    episodes.length > 0 && commandSilent.length === 0, commandSilent.slice(0, 5).join('; ') ||
      'the program sent no command');

  // The pilot's commands: each one given (its first send) is acknowledged,
  // or sent again until the program gives it up, which it reports; only a
  // kill may cut one short. Anything else was lost without a word. And each
  // of the pilot's taps on Hover gave one.
  let given = 0, answered = 0, givenUp = 0, cut = 0;
  const silent = [];
  const acks = answers.filter((a) => a.key.startsWith(`${LOCKED_SYSID}:ack `));
  pilotSends.forEach((s, i) => {
    if (s.confirmation !== 0) return;
    given++;
    const next = pilotSends.slice(i + 1).find((o) => o.key === s.key && o.confirmation === 0);
    const until = Math.min(next ? next.t : Infinity, s.t + PILOT_ANSWER_LIMIT);
    const repeats = pilotSends.filter((o) => o.key === s.key && o.t > s.t && o.t <= until);
    if (acks.some((a) => a.key === `${LOCKED_SYSID}:ack ${s.command}` && a.t >= s.t && a.t <= until)) answered++;
    else if (repeats.some((o) => o.confirmation === PILOT_REPEAT_LIMIT)) givenUp++;
    else if (day.kills.some((k) => k.at >= s.t && k.at <= until)) cut++;
    else silent.push(`${s.key} at ${((s.t - startTime) / 1000).toFixed(1)} s, sent ${repeats.length + 1} times`);
  });
  const untaken = day.hovers.filter((h) => !pilotSends.some((s) => s.key === HOVER_KEY && s.confirmation === 0 &&
    s.t >= h.at && s.t <= h.at + HOVER_TAKEN + stalled(h.at, h.at + HOVER_TAKEN)));
  const pilotFaults = [...silent, ...untaken.map((h) => `no command for the Hover tapped at ` +
    `${((h.at - startTime) / 1000).toFixed(1)} s`)];
  if (display && day.hovers.length < HOVER_LEAST) pilotFaults.push(`the pilot tapped Hover ${day.hovers.length} times`);
  row('pilot commands: Hover taps / given / acknowledged / reported unanswered / cut by a kill / lost',
    `${day.hovers.length} / ${given} / ${answered} / ${givenUp} / ${cut} / ${silent.length + untaken.length}`,
    pilotFaults.length === 0 && (!display || given > 0), pilotFaults.slice(0, 5).join('; ') ||
      'the pilot gave no command');
  row('return home by the pilot\'s tap', day.returnedByTap ? 'the vehicle took it' : 'not taken',
    !display || day.returnedByTap, 'the vehicle never received the tapped return');

  // The mission the pilot drew: the vehicle took, item for item, the last
  // copy of each item the program sent it since the upload began, and holds
  // it after the flight unless the program cleared it once it was flown.
  const missionFaults = [];
  let held = '';
  const upload = day.missionUpload;
  // A tap made again after the program sent its MISSION_COUNT and every
  // repeat of it, all lost, is the pilot answering the program's report
  // that the upload went unanswered (as a command given up and reported is,
  // above): the program did what it says, and that tap is not held against it.
  const sentByProgram = (from, to, name, match) => up.filter((l) => l.kind === 'in' && l.t >= from && l.t <= to &&
    framesOf(l.hex).some((f) => f.name === name && match(f))).map((l) => l.t);
  const countsSent = (from, to) => sentByProgram(from, to, 'MISSION_COUNT',
    (f) => Number(f.fields.count) >= MISSION_WAYPOINTS.length).length;
  // Likewise after an upload whose items all went out but whose end never
  // reached the program: the vehicle's final MISSION_ACK was lost, and so was
  // every MISSION_COUNT answering the program's MISSION_REQUEST_LIST asks (as
  // many as a command's repeats, a second apart), so it reported the upload
  // unanswered instead of starting a mission it could not confirm.
  const deliveredToProgram = (from, to, name, match) => down.filter((l) => l.kind === 'out' && l.t >= from && l.t <= to &&
    framesOf(l.hex).some((f) => f.name === name && match(f))).length;
  const unconfirmed = ({ from, to }) => {
    const lastItem = sentByProgram(from, to, 'MISSION_ITEM_INT', (f) => Number(f.fields.seq) === upload.count - 1)[0];
    if (lastItem === undefined) return false;
    const asks = sentByProgram(lastItem, to, 'MISSION_REQUEST_LIST', () => true);
    if (asks.length < PILOT_REPEAT_LIMIT) return false;
    const givenUp = asks[PILOT_REPEAT_LIMIT - 1] + 1000;
    return deliveredToProgram(lastItem, givenUp, 'MISSION_ACK', (f) => Number(f.fields.type) === 0) === 0 &&
      deliveredToProgram(lastItem, givenUp, 'MISSION_COUNT', (f) => Number(f.fields.count) === upload.count) === 0;
  };
  const givenUpTaps = upload ? (upload.unreached || []).filter((t) =>
    countsSent(t, t + UPLOAD_PATIENCE) >= 1 + PILOT_REPEAT_LIMIT).length +
    (upload.unstarted || []).filter(unconfirmed).length : 0;
  if (upload && upload.taps - givenUpTaps > 1) {
    missionFaults.push(`Start Mission tapped ${upload.taps} times: ${upload.retaps.join(', ')}`);
  }
  if (upload && upload.count) {
    const items = new Map();
    for (const e of day.vehicles[0].events) {
      if (e.event !== 'packet' || e.at < upload.at) continue;
      if (e.name === 'MISSION_COUNT' && Number(e.fields.count) !== upload.count) break;
      if (e.name === 'MISSION_ITEM_INT') items.set(Number(e.fields.seq), e.fields);
    }
    const mission = upload.mission || [];
    const after = day.vehicleState.mission || [];
    const cleared = day.vehicles[0].events.some((e) => e.event === 'packet' && e.at > upload.at &&
      (e.name === 'MISSION_CLEAR_ALL' || (e.name === 'MISSION_COUNT' && Number(e.fields.count) === 0)));
    const same = (a, b) => ['command', 'x', 'y', 'z'].every((k) => Number(a[k]) === Number(b[k]));
    held = `${mission.length} items, ${mission.filter((m) => Number(m.command) === 16).length} waypoints; after ` +
      `the flight ${after.length === 0 && cleared ? 'cleared by the program once flown' : `${after.length} items`}`;
    if (mission.length !== upload.count) {
      missionFaults.push(`the vehicle took ${mission.length} of ${upload.count} items`);
    }
    mission.forEach((m, seq) => {
      const sent = items.get(seq);
      if (!sent || !same(sent, m)) missionFaults.push(`item ${seq} is not the one sent`);
    });
    if (mission.filter((m) => Number(m.command) === 16).length < MISSION_WAYPOINTS.length) {
      missionFaults.push('fewer waypoints than the pilot drew');
    }
    // Started: the vehicle reported Auto Mission to the program after the upload.
    const started = down.some((l) => l.kind === 'out' && l.t > upload.at && l.ids.some((id) =>
      framesOf(byId.get(id).hex).some((f) => f.name === 'HEARTBEAT' && f.sysid === LOCKED_SYSID &&
        px4Mode(Number(f.fields.custom_mode)).main === PX4_AUTO_MISSION.main &&
        px4Mode(Number(f.fields.custom_mode)).sub === PX4_AUTO_MISSION.sub)));
    if (!started) missionFaults.push('the vehicle never reported the mission started');
    held += started ? ', started' : '';
    if (!(after.length === 0 && cleared) && (after.length !== mission.length || after.some((m, i) => !same(m, mission[i])))) {
      missionFaults.push(`after the flight the vehicle holds another mission (${after.length} items)`);
    }
  }
  // The parameter the pilot set: the vehicle holds it after the flight, and
  // no PARAM_SET since (a restarted program's included) set it otherwise.
  const otherSets = day.headingSet ? day.vehicles[0].events.filter((e) => e.at >= day.headingSet && yawModeSet(e) &&
    setValue(e) !== YAW_MODE_HOLD).length : 0;
  row('parameter set by taps (MPC_YAW_MODE): set / held by the vehicle / set otherwise since',
    `${day.headingSet ? YAW_MODE_HOLD : 'not set'} / ${day.yawModeHeld} / ${otherSets}`,
    !display || (day.headingSet !== null && day.yawModeHeld === YAW_MODE_HOLD && otherSets === 0),
    day.headingSet ? 'the vehicle does not hold the value set' : 'the program never sent the pilot\'s choice');
  row('mission drawn by taps: Start Mission taps / uploaded / taken by the vehicle', upload ?
    `${upload.taps}${givenUpTaps ? ` (${givenUpTaps} after a reported give-up)` : ''} / ` +
    `${upload.count ? `${upload.count} items / ${held}` : 'not uploaded'}` : 'not uploaded',
    !display || (upload && upload.count && upload.taps - givenUpTaps === 1 && missionFaults.length === 0),
    missionFaults.slice(0, 5).join('; ') || 'the program never uploaded the mission');

  // The ground station's HEARTBEAT as it left the program (at the relay's
  // input). Every run, the first and each one started after a kill, sends
  // its first within 1 s of its start, ahead of its slow start-up work, and
  // leaves no gap over 1.5 s from then until it is killed or closed.
  // A span the relay was not running for is the loaded machine's, not the
  // program's: that time is taken out, and from a run's start to its first
  // HEARTBEAT so is the time the program waited for a core.
  const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
  const firstHeartbeats = [];  // per run: ms from its start, or null for none
  const lateFirsts = [];
  let longest = 0, longestAt = 0;
  for (const instance of instances) {
    const end = instance.killed || (instance === instances[instances.length - 1] && day.closedAt) || instance.ended;
    const ofRun = heartbeats.filter((t) => t >= instance.started && t <= end);
    if (!ofRun.length) {
      firstHeartbeats.push(null);
      lateFirsts.push(`run ${instance.number} sent none`);
      continue;
    }
    // The relay's stalls and the program's waits for a core can be one span
    // of the same load: only the larger is taken out.
    const first = ofRun[0] - instance.started -
      Math.max(stalled(instance.started, ofRun[0]), waitedForCore(instance, ofRun[0]));
    firstHeartbeats.push(first);
    if (first > FIRST_HEARTBEAT_LIMIT) lateFirsts.push(`run ${instance.number} after ${seconds(first)}`);
    const times = [...ofRun, end];
    for (let i = 1; i < times.length; i++) {
      const gap = times[i] - times[i - 1] - stalled(times[i - 1], times[i]);
      if (gap > longest) {
        longest = gap;
        longestAt = times[i - 1];
      }
    }
  }
  const longestStall = stalls.reduce((m, s) => Math.max(m, s.to - s.from), 0);
  row('relay stalls (a loaded machine) / longest', `${stalls.length} / ${seconds(longestStall)}`, true);
  row('first HEARTBEAT after the start of each run (at most 1 s)',
    firstHeartbeats.map((f) => (f === null ? 'none' : seconds(f))).join(' / '), lateFirsts.length === 0,
    lateFirsts.join('; '));
  row('HEARTBEATs sent / longest gap within a run, to its kill or close', `${heartbeats.length} / ${seconds(longest)}`,
    heartbeats.length > 0 && longest <= HEARTBEAT_GAP_LIMIT, `${seconds(longest)} from ` +
    `${((longestAt - startTime) / 1000).toFixed(1)} s`);

  // Flight logs: every datagram that reached the program while a log was
  // open is in it, byte for byte, but those of the last second before a kill.
  const logFolder = path.join(appFolder, 'Flight Logs');
  const logs = fs.existsSync(logFolder) ? fs.readdirSync(logFolder).filter((n) => n.endsWith('.svlog3')).sort() : [];
  // Over UDP a datagram is logged whole when it starts as MAVLink does; over
  // TCP the log holds the stream as the reads cut it, so a delivery is
  // found in the joined entries.
  const delivered = down.filter((l) => l.kind === 'out' && (tcp || l.hex.startsWith('fe') || l.hex.startsWith('fd')));
  let expected = 0, found = 0, unreadable = 0;
  const logFaults = [];
  const logWindows = [];
  const geofenceEntries = [];
  for (const name of logs) {
    const file = path.join(logFolder, name);
    if (svlog3(['check', file]).status !== 0) {
      unreadable++;
      logFaults.push(`${name} is not whole for the python reader`);
    }
    const dump = svlog3(['dump', file]);
    const entries = dump.stdout.split('\n').filter(Boolean).map((l) => JSON.parse(l));
    geofenceEntries.push(...entries.filter((e) => e.type === GEOFENCE_ENTRY));
    const incoming = entries.filter((e) => e.type === 1);
    if (!incoming.length) continue;
    const first = incoming[0].time;
    const last = incoming[incoming.length - 1].time;
    const instance = instanceAt(first);
    // A log its program was killed with must hold what came until a
    // second before the kill, unless the program had closed it once the
    // vehicle stood after its landing (the kill after the landing can come
    // after that); another log until its last entry. The second is counted
    // from the frame that flushes and the file thread that writes, so the
    // same quarter second of reading and writing is left to both ends: on a
    // loaded machine a frame comes late.
    let end = last - 250;
    let killedAt = null;
    const closedOnLanding = day.landedAt !== null && last >= day.landedAt && instance &&
      day.landedAt < instance.killed;
    if (instance && instance.killed && last <= instance.killed && !closedOnLanding &&
        !logs.some((other) => other > name && instanceAt(firstTimeOf(other)) === instance)) {
      killedAt = instance.killed;
      end = instance.killed - 1000 - 250;
    }
    logWindows.push({ name, first, end });
    let cursor = 0, missing = 0;
    const missingAt = [];
    const stream = tcp ? incoming.map((e) => e.payload).join('') : '';
    for (const d of delivered) {
      if (d.t <= first || d.t > end) continue;
      expected++;
      let at = cursor;
      if (tcp) {
        // Hex digits pair up: a match at an odd place is no match.
        at = stream.indexOf(d.hex, cursor);
        while (at >= 0 && at % 2) at = stream.indexOf(d.hex, at + 1);
        if (at >= 0) {
          found++;
          cursor = at + d.hex.length;
        } else {
          missing++;
          missingAt.push(d.t);
        }
        continue;
      }
      while (at < incoming.length && incoming[at].payload !== d.hex) at++;
      if (at < incoming.length) {
        found++;
        cursor = at + 1;
      } else {
        missing++;
        missingAt.push(d.t);
      }
    }
    if (missing) {
      // Where they went missing tells a lost flush from a lost read.
      const s = (t) => ((t - startTime) / 1000).toFixed(2);
      logFaults.push(`${name}: ${missing} datagrams missing, sent from ${s(missingAt[0])} s to ` +
        `${s(missingAt[missingAt.length - 1])} s; the log runs from ${s(first)} s, is checked to ${s(end)} s` +
        (killedAt ? `, its program was killed at ${s(killedAt)} s` : ''));
    }
  }
  function firstTimeOf(name) {
    const dump = svlog3(['dump', path.join(logFolder, name)]);
    const firstLine = dump.stdout.split('\n').find(Boolean);
    return firstLine ? JSON.parse(firstLine).time : 0;
  }
  row('flight logs / unreadable', `${logs.length} / ${unreadable}`, logs.length >= 2 && unreadable === 0,
    logFaults.join('; ') || 'fewer than two flights logged');
  row('log entries expected / found', `${expected} / ${found}`, expected > 0 && found === expected,
    logFaults.join('; '));

  aurexRows(day, row, down, byId, geofenceEntries);

  // Files across the kills, the two aimed at writes; and none the program
  // found damaged at a start and set aside.
  const keptAside = setAside();
  row('kills at a write / user files changed, damaged or set aside', `${day.kills.map((k) =>
    `kill ${k.number} at ${k.met || 'no write'}`).join(', ')} / ${day.fileFaults.length + keptAside.length}`,
  day.fileFaults.length + keptAside.length === 0,
  [...day.fileFaults, ...keptAside.map((n) => `${n} set aside`)].join('; '));

  // Crashes and sanitizer reports.
  const unexpected = instances.filter((i) => !i.killed && !(i.exit && i.exit.code === 0));
  const reports = [];
  for (const i of instances) {
    const text = fs.readFileSync(path.join(work, `program-${i.number}.log`), 'utf8');
    if (/ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer/.test(text)) {
      reports.push(`program-${i.number}.log`);
    }
  }
  row('program runs / kills / other ends', `${instances.length} / ${day.kills.length} / ${unexpected.length}`,
    unexpected.length === 0 && day.kills.length === 2 &&
      day.kills.every((k) => k.restarted - k.ended <= KILL_RESTART_LIMIT),
    unexpected.map((i) => `run ${i.number} ended with ${JSON.stringify(i.exit)}`).join('; ') ||
      `a killed program not started again within ${KILL_RESTART_LIMIT} ms of its end: ` + day.kills.map((k) =>
        `kill ${k.number} ended after ${k.ended - k.at} ms, started again after ${k.restarted - k.at} ms`).join('; '));
  row('sanitizer reports', String(reports.length), reports.length === 0, reports.join(', '));

  // Memory and CPU of the longest run after its first minute (its start-up
  // and the Fly Screen's first tiles); a run with less than a minute after
  // that is too short to judge growth, and its figures are only shown.
  const runs = instances.map((i) => ({ i, length: (i.ended || Date.now()) - i.started }));
  runs.sort((a, b) => b.length - a.length);
  const longestRun = runs[0].i;
  const judged = runs[0].length >= 120000;
  const settle = judged ? 60000 : runs[0].length / 5;
  const runSamples = samples.filter((s) => s.instance === longestRun.number && s.rss > 0);
  const settled = runSamples.filter((s) => s.t >= longestRun.started + settle);
  if (settled.length >= 2) {
    const rssStart = settled[0].rss;
    const rssEnd = settled[settled.length - 1].rss;
    const growth = (rssEnd - rssStart) / rssStart;
    row('RSS start / end (longest run)', `${(rssStart / 1024).toFixed(1)} / ${(rssEnd / 1024).toFixed(1)} MiB ` +
      `(${(growth * 100).toFixed(1)} %${judged ? '' : ', run too short to judge'})`, !judged || growth < 0.10);
    // Over whole seconds: the kernel counts CPU time in ticks.
    const perSecond = [];
    for (let k = 4; k < settled.length; k += 4) {
      const dt = (settled[k].t - settled[k - 4].t) / 1000;
      perSecond.push((settled[k].cpu - settled[k - 4].cpu) / dt);
    }
    perSecond.sort((a, b) => a - b);
    const pick = (q) => perSecond[Math.min(perSecond.length - 1, Math.floor(q * perSecond.length))] || 0;
    row('CPU of one core, median / 99th percentile', `${(pick(0.5) * 100).toFixed(0)} % / ` +
      `${(pick(0.99) * 100).toFixed(0)} %`, true);
  } else {
    row('RSS start / end (longest run)', 'too few samples', false);
  }
  return { rows, faults, logWindows };
}

// The geofence and the Aurex. The geofence is the ground station's: it
// tests the vehicle against it and tells the Aurex only whether it may drop
// (bit 0 of the command's flags). Every change of it goes to the flight log
// (an entry of type 9: u8 count, then f64 latitude and longitude a vertex),
// and a run of the program starts with none, so a run started after a kill
// must keep the Aurex from dropping in the air until the pilot draws one.
const GEOFENCE_ENTRY = 9;
const VEHICLE_AT = { lat: 47.0, lon: 8.5 };  // where fake-px4.js stays
// The program learns that the vehicle took off from its reports, which the
// relay can hold up for a loss burst and a delay spike; until then it counts
// the vehicle as on the ground, where drops are permitted.
const FLIGHT_STATE_SLACK = 4000;
function readGeofence(hex) {
  const b = Buffer.from(hex, 'hex');
  const vertices = [];
  for (let i = 0; i < b[0] && 17 + 16 * i <= b.length; i++) {
    vertices.push({ lat: b.readDoubleLE(1 + 16 * i), lon: b.readDoubleLE(9 + 16 * i) });
  }
  return vertices;
}
function inside(point, polygon) {
  let crossings = 0;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const a = polygon[i], b = polygon[j];
    if ((a.lat > point.lat) !== (b.lat > point.lat) &&
        point.lon < a.lon + (point.lat - a.lat) * (b.lon - a.lon) / (b.lat - a.lat)) crossings++;
  }
  return crossings % 2 === 1;
}

function aurexRows(day, row, down, byId, geofenceEntries) {
  const vehicle = day.vehicles[0];
  const g = day.geofence;
  const run = g ? instances[g.run - 1] : null;
  let logged = [];
  if (run) {
    const ofRun = geofenceEntries.filter((e) => e.time >= run.started && e.time <= (run.ended || Infinity));
    if (ofRun.length) logged = readGeofence(ofRun[ofRun.length - 1].payload);
  }
  const commands = vehicle.events.filter((e) => e.event === 'aurex');
  // A run started after a kill, mid-flight, has heard nothing of the flight:
  // it withholds drops until the vehicle tells its state, and then finds it
  // aloft without a geofence. Its commands get no slack (the board's
  // airSince runs on from before the kill).
  const inAir = commands.filter((e) => (e.flags & 1) && e.air && e.at - e.airSince > FLIGHT_STATE_SLACK);
  const withIt = inAir.filter((e) => run && e.at >= g.began && e.at <= (run.ended || Infinity));
  const without = inAir.filter((e) => !withIt.includes(e));
  const geofenceOk = g && g.vertices === GEOFENCE_TAPS.length && logged.length === GEOFENCE_TAPS.length &&
    inside(VEHICLE_AT, logged) && withIt.length > 0 && without.length === 0;
  row('geofence by taps: drawn / logged (vehicle inside) / Aurex may drop aloft with it / without it',
    g ? `${g.vertices} / ${logged.length} (${inside(VEHICLE_AT, logged) ? 'inside' : 'outside'}) / ` +
      `${withIt.length ? 'yes' : 'no'} / ${without.length}` : 'not drawn',
    !display || geofenceOk, without.length ? `permitted aloft without the pilot's geofence at ` +
      without.slice(0, 3).map((e) => `${((e.at - startTime) / 1000).toFixed(1)} s`).join(', ') :
      'the geofence drawn is not the one logged, or the Aurex was never permitted with it');

  // Drops: the pilot's start and stop reach the Aurex, which drops and
  // reports its count; the program hears that count.
  const d = day.drops;
  const since = d ? d.at : Infinity;
  const starts = vehicle.events.filter((e) => e.event === 'aurexStart' && e.at >= since);
  const stops = vehicle.events.filter((e) => e.event === 'aurexStop' && e.why === 'stop' && e.at >= since);
  const dropped = vehicle.events.filter((e) => e.event === 'aurexDrop');
  const total = dropped.length ? dropped[dropped.length - 1].a + dropped[dropped.length - 1].b : 0;
  let reported = 0;
  for (const l of down) {
    if (l.kind !== 'out') continue;
    for (const id of l.ids) {
      for (const f of framesOf(byId.get(id).hex)) {
        if (f.name !== 'ENCAPSULATED_DATA' || f.sysid !== LOCKED_SYSID) continue;
        const bytes = Buffer.from([f.fields.seqnr & 255, f.fields.seqnr >> 8, ...f.fields.data]);
        for (const p of packetsIn(bytes)) {
          if (p.type === 5 && p.body.length >= 5) reported = Math.max(reported, p.body.readInt16BE(1) + p.body.readInt16BE(3));
        }
      }
    }
  }
  const dropsOk = d && d.starts > 0 && starts.some((e) => e.permitted) && total > 0 && stops.length > 0 &&
    reported === total;
  row('Aurex drops by taps: starts tapped / received / spheres dropped / reported to the program / stops',
    d ? `${d.starts} / ${starts.length} / ${total} / ${reported} / ${d.stops} tapped, ${stops.length} received` :
      'not tapped', !display || dropsOk, 'a drop command or its report was lost');
}

// ---- the table ----

// Whatever stops this script, nothing it started outlives it.
function endEverything() {
  for (const i of instances) if (!i.ended) i.child.kill('SIGKILL');
  if (xServer) xServer.kill('SIGTERM');
}
process.on('uncaughtException', (e) => {
  console.error(`soak: ${e.stack || e}`);
  endEverything();
  process.exit(1);
});

(async () => {
  fs.mkdirSync(work, { recursive: true });
  // First, so that even a day that stops or hangs can be flown again.
  console.log(`Soak seed ${seed}: \`scripts/soak ${minutes}${tcp ? ' --tcp' : ''} --seed ${seed}\` flies this day again`);
  let day;
  try {
    day = await fly();
  } catch (e) {
    console.error(`soak: the day stopped: ${e.stack || e}`);
    endEverything();
    process.exit(1);
  }
  const result = check(day);
  const width = Math.max(...result.rows.map((r) => r.name.length));
  console.log(`Soak of ${minutes} min over ${tcp ? 'TCP' : 'UDP'}, seed ${seed}, ` +
    `${display ? 'Xvfb, at the Fly Screen' : 'offscreen, at the Main Screen'}`);
  for (const r of result.rows) console.log(`${r.ok ? 'ok  ' : 'FAIL'}  ${r.name.padEnd(width)}  ${r.value}`);
  for (const f of result.faults) console.log(`fault: ${f}`);
  fs.writeFileSync(path.join(work, 'result.json'), JSON.stringify(result, null, 1));
  process.exit(result.faults.length ? 1 : 0);
})();
