#!/usr/bin/env node
// A fake PX4 vehicle for the drone-link tests, or with --ardupilot a fake
// ArduCopter, built on node-mavlink (never on the system's own MAVLink
// code). It flies the autopilot's custom modes as DO_SET_MODE sets them,
// takes and flies missions with the mission protocol, moves its home on
// DO_SET_HOME and prints every packet the ground station sends it.
//
//   node fake-px4.js [--ardupilot | --autopilot 3] [--armed] [--on-ground] [--main M] [--sub S] [--mode M]
//                    [--sysid N] [--mission N] [--ack-error T] [--remote-id] [--yaw-mode N]
//                    [--uid2 HEX] [--datagrams] [--full-telemetry] [--tracked [--param NAME=V] [--hide NAME]]
//                    [--vendor N] [--pixy-u] [--prearm-remote-id] [--uid HEX]
//                    [--setup-parameters] [--parameter-count N [--withhold K]]
//                    [--second-component C [--camera-information VENDOR/MODEL]]
//
// --armed: armed and in the air (with --on-ground: armed on the ground); a
// take-off mode lifts an armed vehicle, return and land put it down
// disarmed, COMPONENT_ARM_DISARM disarms (the forced form also aloft);
// --main/--sub: PX4's custom main and sub mode (default POSCTL); --mode:
// ArduCopter's flight mode (default 5 LOITER); --sysid N: its system id (1);
// --mission N: holds a mission of N waypoints that no one here uploaded;
// --ack-error T: answers a finished upload with MISSION_ACK type T;
// --remote-id: reports OPEN_DRONE_ID_LOCATION once a second; as ArduCopter
// it does not stream HOME_POSITION: it sends it when asked (REQUEST_MESSAGE
// 242), unless "set" turned answerHome off;
// --gimbal: as ArduCopter, a gimbal component (154) beside the autopilot, as
// ArduPilot 4.4 and later has one, numbering its HEARTBEAT and its 10 Hz
// GIMBAL_DEVICE_ATTITUDE_STATUS from the one counter of the link;
// --yaw-mode N: the value of its one parameter MPC_YAW_MODE (INT32, 0), which
// it reports for PARAM_REQUEST_READ and takes from PARAM_SET; --uid2 HEX: the
// 18 bytes of AUTOPILOT_VERSION's uid2 (its uid is then 0x0102030405060708);
// --datagrams: prints every datagram it sends ({"event":"sent","at":T,"hex":H},
// T its wall-clock Unix milliseconds) and receives ("received"); --full-telemetry: ATTITUDE and
// SYS_STATUS beside the position, as a PX4 streams them; --vendor N: AUTOPILOT_VERSION's
// vendor_id (0x3185 an Astro); PREFLIGHT_REBOOT (246) is acknowledged like any command.
// --aurex: it carries an Aurex 2 (aurex-board.js), whose packets ride in
// ENCAPSULATED_DATA from the autopilot; it reports and drops as that file
// says, and keeps its counts across a reboot of the autopilot.
// As ArduCopter it flies a mission in AUTO (3) from item 1 (item 0 is its
// home), reports each item reached with MISSION_ITEM_REACHED and stays in
// AUTO at the end; it clears its mission for MISSION_CLEAR_ALL of mission
// type 0 or 255 (all); RTL (6) lands and disarms it.
// It binds 127.0.0.1 at a port the system picks, prints
// {"event":"ready","port":N} and sends to wherever the ground station last
// spoke from (or the port set by "target"). Commands on standard input, one
// JSON object a line:
//
//   {"op":"target","port":N}                 send to 127.0.0.1:N
//   {"op":"set","armed":B,"air":B,"main":M,"sub":S,"mode":M,"lat":L,"lon":L,"homeLat":L,"homeLon":L,"answerHome":B}
//                                            the vehicle's state, position and home (1e-7 degrees) change
//   {"op":"silence","on":B}                 stops (or resumes) sending anything
//   {"op":"loss","command":N,"pattern":"DDP"} a lossy link for COMMAND_LONG N: each one takes the
//                                            next letter in turn, D dropped (printed as
//                                            {"event":"dropped",...}), P passed
//   {"op":"loss","message":NAME,"pattern":"DP"} the same for every message NAME that arrives, or
//                                            with "sent":true every one it sends (printed as
//                                            {"event":"unsent","name":NAME,...}); past the
//                                            pattern's last letter all pass
//   {"op":"ackResult","command":N,"result":R} COMMAND_LONG N is answered with MAV_RESULT R (and
//                                            not carried out unless 0); R -1: never answered
//   {"op":"state"}                           prints {"event":"state",...}
//   {"op":"yawmode","value":N}               MPC_YAW_MODE changes (reported at once)
//   {"op":"reboot","ms":M}                   silent for M ms, then up again on the ground, disarmed,
//                                            its boot time and sequence from zero
//   {"op":"param","name":S,"value":V}        a tracked parameter changes (and is answered again)
//   {"op":"cal","text":S}                    a STATUSTEXT "[cal] S", as PX4's calibration sends them
//   {"op":"params"}                          prints {"event":"params","values":{NAME:V,...}}: every
//                                            parameter it reports, in its own type
//   {"op":"exit"}
'use strict';

const dgram = require('dgram');
const readline = require('readline');
const peer = require('./mavlink');
const { mavlink } = peer;
const { parameterValueFrame, parameterValue, answerParameterPacket } = require('./parameter-table');
const { print, option, flag } = require('./peer-io');
const { makeAurexBoard } = require('./aurex-board');

const ardupilot = flag('--ardupilot') || option('--autopilot', 12) === 3;
const AUTO = 3;  // ArduCopter's mission mode

const start = Date.now();
let bootStart = start - 30000;  // time_boot_ms counts from here
const SYSID = option('--sysid', 1);
const COMPID = 1;
let sequence = 0;
let target = null;
let lastSource = null;
const udp = dgram.createSocket('udp4');

// MPC_YAW_MODE, carried bytewise as PX4 does.
let yawMode = { name: 'MPC_YAW_MODE', type: 6, bytes: Buffer.alloc(4), index: 0 };
let parameters = { count: 1, parameters: [yawMode], byName: new Map([[yawMode.name, yawMode]]) };
// --tracked: the station's 92 tracked parameters instead (MPC_YAW_MODE among
// them); --param NAME=V (repeatable) changes one, --hide NAME never answers it.
const tracked = require('./px4-tracked-parameters');
const hidden = new Set();
if (flag('--tracked')) {
  parameters = tracked.makeTrackedParameterTable();
  yawMode = parameters.byName.get('MPC_YAW_MODE');
  process.argv.forEach((a, i) => {
    if (a === '--param') {
      const [name, value] = process.argv[i + 1].split('=');
      tracked.setTrackedValue(parameters.byName.get(name), Number(value));
    }
    if (a === '--hide') hidden.add(process.argv[i + 1]);
  });
}
yawMode.bytes.writeInt32LE(option('--yaw-mode', 0));

// Drone setup: what the setup screens read of a PX4 beyond the tracked table.
// --setup-parameters (with --tracked): SENS_BOARD_ROT (INT32 4) and SYS_SMALL
// (UINT8 3) beside the tracked parameters. --parameter-count N (with
// --tracked): filler parameters up to N in all; --withhold K: the last K are
// never reported, whatever is asked. With either, the reported list goes out
// in bursts once a station first asks it for a parameter from a new address
// (so the station already takes it for a PX4), as PX4 answers a list request.
// --uid HEX: AUTOPILOT_VERSION's uid (8 bytes, big-endian text).
// --second-component C: a camera (MAV_TYPE 30) component C beside the
// autopilot, sending its HEARTBEAT; with --camera-information VENDOR/MODEL it
// answers REQUEST_CAMERA_INFORMATION (521) with those names (a WORKSWELL
// WIRIS-Pro makes the station run its Pixy U gimbal driver).
const setupUidAt = process.argv.indexOf('--uid');
const setupUid = setupUidAt > 0 ? BigInt(`0x${process.argv[setupUidAt + 1]}`) : null;
const secondComponent = option('--second-component', 0);
let setupListWanted = false;
let setupListSource = '';
function addSetupParameter(name, type, value) {
  const p = { name, type, bytes: Buffer.alloc(4), index: parameters.parameters.length };
  parameters.parameters.push(p);
  parameters.byName.set(name, p);
  parameters.count = parameters.parameters.length;
  setSetupValue(p, value);
  return p;
}
function setSetupValue(p, value) {
  if (p.type === 1) p.bytes.writeUInt32LE(value & 0xFF);
  else tracked.setTrackedValue(p, value);
}
function setupValue(p) {
  return p.type === 1 ? p.bytes.readUInt8(0) : parameterValue(p);
}
if (flag('--tracked')) {
  if (flag('--setup-parameters')) {
    addSetupParameter('SENS_BOARD_ROT', 6, 4);
    addSetupParameter('SYS_SMALL', 1, 3);
  }
  const total = option('--parameter-count', 0);
  for (let i = parameters.count; i < total; i++) {
    addSetupParameter(`FILL_${String(i).padStart(4, '0')}`, i % 2 ? 9 : 6, i % 2 ? i / 4 : i);
  }
  const withheld = option('--withhold', 0);
  for (let i = parameters.count - withheld; i < parameters.count; i++) hidden.add(parameters.parameters[i].name);
  setupListWanted = flag('--setup-parameters') || total > 0;
}
// The list in bursts of 50 a tick, so that no socket buffer overflows.
let setupListNext = -1;
function sendSetupList() {
  if (setupListNext < 0 || !(target || lastSource)) return;
  const end = Math.min(setupListNext + 50, parameters.count);
  for (; setupListNext < end; setupListNext++) sendParameter(parameters.parameters[setupListNext]);
  if (setupListNext >= parameters.count) setupListNext = -1;
}
// A parameter read from a station address not yet served starts the list.
function setupParameterAsked(packet) {
  const source = lastSource ? `${lastSource.address}:${lastSource.port}` : '';
  if (!setupListWanted || packet.name !== 'PARAM_REQUEST_READ' || !source || source === setupListSource) return;
  setupListSource = source;
  setupListNext = 0;
}
function setupTick(ticks) {
  sendSetupList();
  if (secondComponent && ticks % 10 === 0) {
    send('HEARTBEAT', { type: 30, autopilot: 8, base_mode: 0, custom_mode: 0, system_status: 4, mavlink_version: 3 },
      2, secondComponent);
  }
}
const cameraNames = (process.argv[process.argv.indexOf('--camera-information') + 1] || '').split('/');
function handleSetupCamera(packet) {
  const f = packet.fields || {};
  if (!secondComponent || !flag('--camera-information') || packet.name !== 'COMMAND_LONG') return false;
  if (f.target_system !== SYSID || f.target_component !== secondComponent) return false;
  if (Number(f.command) !== 521) return true;
  const clazz = peer.BY_NAME.CAMERA_INFORMATION;
  const message = peer.buildMessage(clazz, { time_boot_ms: Date.now() - bootStart, cam_definition_uri: '' });
  for (const field of clazz.FIELDS) {
    const at = field.source === 'vendor_name' ? 0 : field.source === 'model_name' ? 1 : -1;
    if (at < 0) continue;
    const bytes = Buffer.alloc(32);
    Buffer.from(cameraNames[at] || '', 'utf8').copy(bytes);
    message[field.name] = Array.from(bytes);
  }
  if (state.silent) return true;
  const frame = peer.encodeFrame(message, { version: 2, sysid: SYSID, compid: secondComponent, seq: sequence++ & 255 });
  const to = target || lastSource;
  if (to) udp.send(frame, to.port, to.address);
  send('COMMAND_ACK', { command: 521, result: 0, target_system: packet.sysid, target_component: packet.compid }, 2,
    secondComponent);
  return true;
}
function printSetupParameters() {
  const values = {};
  for (const p of parameters.parameters) {
    if (!hidden.has(p.name)) values[p.name] = setupValue(p);
  }
  print({ event: 'params', values });
}

function sendParameter(p) {
  const to = target || lastSource;
  if (state.silent || !to || hidden.has(p.name)) return;
  const bytes = parameterValueFrame(parameters, p, { sysid: SYSID, compid: COMPID, seq: sequence++ & 255 });
  udp.send(bytes, to.port, to.address);
  if (showDatagrams) print({ event: 'sent', at: Date.now(), hex: bytes.toString('hex') });
}

const waypoint = (i) => ({ command: 16, x: 471000000 + i * 10000, y: 85000000, z: 30 });
const state = {
  armed: flag('--armed'),
  air: flag('--armed') && !flag('--on-ground'),
  main: option('--main', 3),
  mode: option('--mode', 5),
  sub: option('--sub', 0),
  mission: Array.from({ length: option('--mission', 0) }, (_, i) => waypoint(i)),
  current: 0,
  upload: null,  // {count, items, next, asked}
  ackError: option('--ack-error', 0),
  home: { latitude: 470000000, longitude: 85000000, altitude: 420000 },
  position: { lat: 470000000, lon: 85000000, alt: 450000, relative_alt: 30000 },
  lastStep: Date.now(),
  answerHome: true,
};

const showDatagrams = flag('--datagrams');
const uid2At = process.argv.indexOf('--uid2');
const uid2 = uid2At > 0 ? Array.from(Buffer.from(process.argv[uid2At + 1], 'hex')) : null;

function send(name, fields, version = 2, compid = COMPID) {
  if (state.silent) return;
  if (messageDropped('out', name)) {
    print({ event: 'unsent', t: Date.now() - start, name, fields });
    return;
  }
  const message = peer.buildMessage(peer.BY_NAME[name], fields);
  const bytes = peer.encodeFrame(message, { version, sysid: SYSID, compid, seq: sequence++ & 255 });
  const to = target || lastSource;
  if (!to) return;
  udp.send(bytes, to.port, to.address);
  if (showDatagrams) print({ event: 'sent', at: Date.now(), hex: bytes.toString('hex') });
}

const toGcs = (from) => ({ target_system: from.sysid, target_component: from.compid });
const losses = new Map();  // command -> {pattern, next}
const messageLosses = new Map();  // 'in NAME' or 'out NAME' -> {pattern, next}

// Whether the lossy link drops this message ('in' arriving, 'out' sent).
function messageDropped(direction, name) {
  const loss = messageLosses.get(`${direction} ${name}`);
  if (!loss || loss.next >= loss.pattern.length) return false;
  return loss.pattern[loss.next++] === 'D';
}
const ackResults = new Map();  // command -> MAV_RESULT to answer with

// Whether the lossy link drops this COMMAND_LONG.
function dropped(packet) {
  if (messageDropped('in', packet.name)) return true;
  if (packet.name !== 'COMMAND_LONG') return false;
  const loss = losses.get(Number(packet.fields.command));
  if (!loss) return false;
  const letter = loss.pattern[loss.next++ % loss.pattern.length];
  return letter === 'D';
}

function heartbeat() {
  if (ardupilot) {
    send('HEARTBEAT', { type: 2, autopilot: 3, base_mode: (state.armed ? 128 : 0) | 1, custom_mode: state.mode,
      system_status: state.armed && state.air ? 4 : 3, mavlink_version: 3 }, 1);
    return;
  }
  send('HEARTBEAT', { type: 2, autopilot: 12, base_mode: (state.armed ? 128 : 0) | 1 | 16,
    custom_mode: (state.main << 16) | (state.sub << 24), system_status: state.armed ? 4 : 3, mavlink_version: 3 }, 1);
  send('EXTENDED_SYS_STATE', { landed_state: state.armed && state.air ? 2 : 1 });
}

function telemetry() {
  if (flag('--full-telemetry')) {
    const t = (Date.now() - start) / 1000;
    // The battery runs down 10 mV a second and rests empty: a field of u16
    // that went below 0 stopped the vehicle after 27 minutes.
    send('ATTITUDE', { time_boot_ms: Date.now() - bootStart, roll: 0.1 * Math.sin(t), pitch: -0.05, yaw: 1.25,
      rollspeed: 0.01, pitchspeed: 0, yawspeed: 0.02 });
    send('SYS_STATUS', { voltage_battery: Math.max(0, 16200 - Math.floor(t) * 10), current_battery: 1530, battery_remaining: 87,
      onboard_control_sensors_present: 0x3FF, onboard_control_sensors_enabled: 0x3FF,
      onboard_control_sensors_health: 0x3FF });
  }
  send('GLOBAL_POSITION_INT', { time_boot_ms: Date.now() - bootStart, ...state.position });
  send('GPS_RAW_INT', { lat: state.position.lat, lon: state.position.lon, alt: state.position.alt, fix_type: 3,
    satellites_visible: 14, h_acc: 700 });
}

function homePosition() {
  send('HOME_POSITION', { latitude: state.home.latitude, longitude: state.home.longitude, altitude: state.home.altitude });
}

const flyingMission = () => (ardupilot ? state.mode === AUTO : state.main === 4 && state.sub === 4);

// A mission in AUTO MISSION advances one item every 300 ms; past the end the
// vehicle loiters (ArduCopter holds its last item in AUTO).
function flyMission() {
  if (!flyingMission() || state.mission.length === 0) return;
  if (Date.now() - state.lastStep < 300) return;
  state.lastStep = Date.now();
  if (ardupilot) {
    if (state.current >= state.mission.length) return;  // done: holds there
    send('MISSION_ITEM_REACHED', { seq: state.current });
    state.current++;
    send('MISSION_CURRENT', { seq: Math.min(state.current, state.mission.length - 1) });
    return;
  }
  send('MISSION_ITEM_REACHED', { seq: state.current });
  state.current++;
  if (state.current >= state.mission.length) {
    state.sub = 3;
    state.current = state.mission.length - 1;
  }
  send('MISSION_CURRENT', { seq: state.current });
}

function askForItem(from) {
  const u = state.upload;
  u.asked = Date.now();
  send('MISSION_REQUEST_INT', { ...toGcs(from), seq: u.next, mission_type: 0 });
}

function commandAck(command, result, from) {
  send('COMMAND_ACK', { command, result, target_system: from.sysid, target_component: from.compid });
}

// PX4's compass calibration: COMMAND_LONG 241 with param2 1 starts it (the
// "[cal] " texts PX4 sends follow the ACK; the test scripts the sides with the
// "cal" op), all parameters 0 cancel it.
function calibrationText(text) {
  send('STATUSTEXT', { severity: 6, text: `[cal] ${text}` });
}
function compassCalibrationCommand(f) {
  const params = [1, 2, 3, 4, 5, 6, 7].map((i) => Number(f[`param${i}`]));
  if (params[1] === 1 && params.every((v, i) => i === 1 || v === 0)) {
    setImmediate(() => {
      calibrationText('calibration started: 2 mag');
      calibrationText('pending: back front left right up down');
    });
  } else if (params.every((v) => v === 0)) {
    setImmediate(() => calibrationText('calibration cancelled'));
  }
}

// --pixy-u: a Pixy U gimbal (component 154) beside the autopilot, with its
// nine parameters (cast to float in PARAM_VALUE, at the gimbal's indexes),
// answering reads and sets addressed to it.
const PIXY_U = 154;
const pixyU = new Map([['VERSION_X', [0, 7]], ['VERSION_Y', [67, 5]], ['VERSION_Z', [68, 8]],
  ['HEARTBEAT_EMIT', [72, 1]], ['STATUS_RATE', [73, 0]], ['ENC_CNT_RATE', [74, 10]], ['ENC_TYPE_SEND', [75, 0]],
  ['ORIEN_RATE', [76, 10]], ['IMU_RATE', [77, 0]]]);
function pixyUParameter(name) {
  const [index, value] = pixyU.get(name);
  send('PARAM_VALUE', { param_id: name, param_value: value, param_type: 9, param_count: 80, param_index: index }, 2,
    PIXY_U);
}
function handlePixyU(packet) {
  const f = packet.fields || {};
  if (f.target_system !== SYSID || f.target_component !== PIXY_U) return false;
  if (packet.name === 'PARAM_REQUEST_READ') {
    const id = String(f.param_id).replace(/\0+$/, '');
    const name = f.param_index >= 0 ? [...pixyU].find(([, [index]]) => index === f.param_index)?.[0] : id;
    if (name && pixyU.has(name)) pixyUParameter(name);
    return true;
  }
  if (packet.name === 'PARAM_SET') {
    const name = String(f.param_id).replace(/\0+$/, '');
    if (pixyU.has(name)) {
      pixyU.get(name)[1] = Number(f.param_value);
      pixyUParameter(name);
    }
    return true;
  }
  return false;
}

// --prearm-remote-id (with --ardupilot): the PreArm text ArduPilot repeats
// while Remote ID lacks its UA type.
const PreArmRemoteIdText = 'PreArm: OpenDroneID: UA_TYPE required in BasicID';

function handle(packet) {
  setupParameterAsked(packet);
  if (flag('--pixy-u') && handlePixyU(packet)) return;
  if (handleSetupCamera(packet)) return;
  const f = packet.fields || {};
  const from = { sysid: packet.sysid, compid: packet.compid };
  switch (packet.name) {
    case 'COMMAND_LONG':
      if (f.target_system !== SYSID) return;
      if (ackResults.has(Number(f.command)) && ackResults.get(Number(f.command)) !== 0) {
        const result = ackResults.get(Number(f.command));
        if (result >= 0) commandAck(Number(f.command), result, from);
        return;
      }
      switch (Number(f.command)) {
        case 176:
          if (ardupilot) {
            state.mode = Number(f.param2);
            // AUTO starts the mission from its first item after home.
            if (state.mode === AUTO && state.current === 0) state.current = Math.min(1, state.mission.length);
            if (state.mode === 6) {
              state.air = false;
              state.armed = false;
            }
          } else {
            state.main = Number(f.param2);
            state.sub = Number(f.param3);
            if (state.main === 4 && state.sub === 2 && state.armed) {
              state.air = true;
              state.position.relative_alt = 10000;
            }
            if (state.main === 4 && (state.sub === 5 || state.sub === 6)) {
              state.air = false;
              state.armed = false;
              state.position.relative_alt = 0;
            }
          }
          if (flyingMission()) state.lastStep = Date.now();
          break;
        case 400:
          state.armed = Number(f.param1) === 1;
          if (!state.armed) state.air = false;
          break;
        case 512:
          if (Number(f.param1) === 242 && state.answerHome) homePosition();
          break;
        case 241:
          compassCalibrationCommand(f);
          break;
        case 520:
          send('AUTOPILOT_VERSION', { capabilities: 0xE4EF, flight_sw_version: 0x010E0300,
            vendor_id: option('--vendor', 0x26AC),
            product_id: 0x11, ...(uid2 ? { uid: 0x0102030405060708n, uid2 } : {}),
            ...(setupUid !== null ? { uid: setupUid } : {}) });
          break;
        default:
          break;
      }
      commandAck(Number(f.command), 0, from);
      break;
    case 'COMMAND_INT':
      if (f.target_system !== SYSID) return;
      if (Number(f.command) === 179) state.home = { latitude: f.x, longitude: f.y, altitude: Math.round(f.z * 1000) };
      commandAck(Number(f.command), 0, from);
      break;
    case 'PARAM_REQUEST_READ':
    case 'PARAM_SET': {
      if (f.target_system !== SYSID) return;
      const p = answerParameterPacket(parameters, packet, false);
      if (p) sendParameter(p);
      break;
    }
    case 'MISSION_REQUEST_LIST':
      if (f.target_system === SYSID) send('MISSION_COUNT', { ...toGcs(from), count: state.mission.length });
      break;
    case 'MISSION_CLEAR_ALL':
      if (f.target_system !== SYSID) return;
      if (Number(f.mission_type) !== 0 && !(ardupilot && Number(f.mission_type) === 255)) return;
      state.mission = [];
      state.current = 0;
      send('MISSION_ACK', { ...toGcs(from), type: 0 });
      break;
    case 'MISSION_COUNT':
      if (f.target_system !== SYSID) return;
      if (f.count === 0) {
        state.mission = [];
        state.current = 0;
        send('MISSION_ACK', { ...toGcs(from), type: 0 });
        return;
      }
      state.upload = { count: f.count, items: [], next: 0, from };
      askForItem(from);
      break;
    case 'MISSION_ITEM_INT': {
      const u = state.upload;
      if (!u || f.target_system !== SYSID || f.seq !== u.next) return;
      u.items.push({ command: f.command, x: f.x, y: f.y, z: f.z, param2: f.param2 });
      u.next++;
      if (u.next < u.count) {
        askForItem(from);
        return;
      }
      send('MISSION_ACK', { ...toGcs(from), type: state.ackError });
      if (state.ackError === 0) {
        state.mission = u.items;
        state.current = 0;
      }
      state.upload = null;
      break;
    }
    default:
      break;
  }
}

function startCommands() {
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    if (!line.trim()) return;
    const command = JSON.parse(line);
    switch (command.op) {
      case 'target':
        target = { port: command.port, address: '127.0.0.1' };
        print({ event: 'target', port: command.port });
        break;
      case 'set':
        if (command.armed !== undefined) state.armed = command.armed;
        if (command.air !== undefined) state.air = command.air;
        if (command.main !== undefined) state.main = command.main;
        if (command.mode !== undefined) state.mode = command.mode;
        if (command.sub !== undefined) state.sub = command.sub;
        if (command.lat !== undefined) state.position.lat = command.lat;
        if (command.lon !== undefined) state.position.lon = command.lon;
        if (command.homeLat !== undefined) state.home.latitude = command.homeLat;
        if (command.homeLon !== undefined) state.home.longitude = command.homeLon;
        if (command.answerHome !== undefined) state.answerHome = command.answerHome;
        print({ event: 'set' });
        break;
      case 'silence':
        state.silent = command.on;
        print({ event: 'silence', on: command.on });
        break;
      case 'loss':
        if (command.message) {
          messageLosses.set(`${command.sent ? 'out' : 'in'} ${command.message}`, { pattern: command.pattern, next: 0 });
        } else {
          losses.set(command.command, { pattern: command.pattern, next: 0 });
        }
        print({ event: 'loss', command: command.command, message: command.message });
        break;
      case 'ackResult':
        ackResults.set(command.command, command.result);
        print({ event: 'ackResult', command: command.command });
        break;
      case 'state':
        print({ event: 'state', armed: state.armed, air: state.air, main: state.main, sub: state.sub, mode: state.mode,
          missionCount: state.mission.length,
          mission: state.mission, current: state.current, home: state.home });
        break;
      case 'param': {
        // A tracked parameter changes on the vehicle and is reported at once.
        const p = parameters.byName.get(command.name);
        if (p) {
          hidden.delete(p.name);
          tracked.setTrackedValue(p, command.value);
          sendParameter(p);
        }
        print({ event: 'param', name: command.name, value: p ? parameterValue(p) : null });
        break;
      }
      case 'params':
        printSetupParameters();
        break;
      case 'cal':
        calibrationText(command.text);
        print({ event: 'cal', text: command.text });
        break;
      case 'yawmode':
        yawMode.bytes.writeInt32LE(command.value);
        sendParameter(yawMode);
        print({ event: 'yawmode', value: parameterValue(yawMode) });
        break;
      case 'reboot':
        state.silent = true;
        print({ event: 'rebooting' });
        setTimeout(() => {
          Object.assign(state, { armed: false, air: false, silent: false, upload: null });
          state.position.relative_alt = 0;
          bootStart = Date.now();
          sequence = 0;
          print({ event: 'rebooted' });
        }, command.ms);
        break;
      case 'exit':
        process.exit(0);
        break;
      default:
        print({ event: 'error', message: `unknown op ${command.op}` });
    }
  });
  lines.on('close', () => process.exit(0));
}

// The payload's packets, each in one ENCAPSULATED_DATA: its first two bytes
// are the sequence number field, the rest the data (zeros after it).
const aurex = flag('--aurex') ? makeAurexBoard((bytes) => {
  const data = Buffer.alloc(253);
  bytes.copy(data, 0, 2);
  send('ENCAPSULATED_DATA', { seqnr: bytes[0] | (bytes[1] << 8), data: Array.from(data) });
}, print, () => state.armed && state.air) : null;

const splitter = new mavlink.MavLinkPacketSplitter({}, {});
const parser = splitter.pipe(new mavlink.MavLinkPacketParser());
parser.on('data', (packet) => {
  const described = peer.describePacket(packet);
  if (dropped(described)) {
    print({ event: 'dropped', t: Date.now() - start, ...described });
    return;
  }
  print({ event: 'packet', t: Date.now() - start, ...described });
  if (aurex && described.name === 'ENCAPSULATED_DATA') {
    // Zeros at the end of a payload are not carried: the packet's own length tells.
    const payload = Buffer.alloc(255);
    Buffer.from(described.payload, 'hex').copy(payload);
    aurex.received(payload);
  }
  handle(described);
});
udp.on('message', (data, from) => {
  lastSource = { port: from.port, address: from.address };
  if (showDatagrams) print({ event: 'received', at: Date.now(), hex: data.toString('hex') });
  splitter.write(data);
});
udp.bind(0, '127.0.0.1', () => {
  print({ event: 'ready', port: udp.address().port });
  startCommands();
  let ticks = 0;
  setInterval(() => {
    ticks++;
    if (ticks % 5 === 0) heartbeat();
    if (ardupilot && flag('--gimbal')) {
      const GIMBAL = 154;
      if (ticks % 10 === 0) {
        send('HEARTBEAT', { type: 26, autopilot: 8, base_mode: 0, custom_mode: 0, system_status: 4,
          mavlink_version: 3 }, 2, GIMBAL);
      }
      send('GIMBAL_DEVICE_ATTITUDE_STATUS', { q: [1, 0, 0, 0], flags: 12 }, 2, GIMBAL);
    }
    setupTick(ticks);
    if (ticks % 2 === 0) telemetry();
    if (ticks % 10 === 0) {
      // A running gimbal reports itself active; the station leaves an
      // uninitialised gimbal's HEARTBEAT from this component to a MAVLink gimbal.
      if (flag('--pixy-u')) {
        send('HEARTBEAT', { type: 26, autopilot: 8, system_status: 4, mavlink_version: 3 }, 2, PIXY_U);
      }
      if (ardupilot && flag('--prearm-remote-id')) send('STATUSTEXT', { severity: 4, text: PreArmRemoteIdText });
      if (!ardupilot) homePosition();
      send('MISSION_CURRENT', { seq: state.current });
      if (flag('--remote-id')) send('OPEN_DRONE_ID_LOCATION', { target_system: 0, status: 2 });
    }
    // An item request the ground station did not answer is asked again.
    if (state.upload && Date.now() - state.upload.asked > 300) askForItem(state.upload.from);
    flyMission();
    if (aurex) aurex.tick(ticks);
  }, 100);
});
