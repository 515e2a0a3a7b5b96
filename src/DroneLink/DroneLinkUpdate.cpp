/*
 * Runs one frame of the link between the ground station and the vehicle. updateDroneLink takes the
 * heartbeat back, picks the socket commands leave through, reads relay, drone and camera packets,
 * turns controller input into requests in Drone, and has controlIpDrone act on them. The helpers
 * share one LinkContext of borrowed pointers, while state that outlives the frame sits in
 * DroneLinkState and Drone. Packets are queued in socket rings, logged from remembered write
 * indexes, then sealed or sent, and the heartbeat is lent out again last. That order matters: the
 * keeper uses the same socket and sequence counter between steps.
 */
#include "DroneLink/DroneLinkUpdate.h"

#include <cmath>
#include <cstring>

#include "DroneLink/ControlIpDrone.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "DroneLink/DroneLinkReceive.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/DateTime.h"
#include "Foundation/TextParsing.h"
#include "Network/Address.h"
#include "Network/SocketIo.h"
#include "Network/SocketService.h"
#include "Network/UrlParser.h"
#include "Platform/AudioMixer.h"
#include "Platform/Preferences.h"
#include "Platform/RtspUrl.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"

namespace {


// Microseconds, so 1.3 s: how long a controlling peer counts as present after it was last heard.
const i64 RelayControlFreshness = 1300000;
// A relayed datagram, copied whole for the relay peers.
const i32 RelayForwardCapacity = 7000;
// System 255 in the high byte and component 190 in the low byte, 65470 in all. Of the camera's
// frames, those with these sender ids go on to relay peers.
const u16 NextVisionSenderIds = 255 << 8 | 190;
const u16 RtspDefaultPort = 8554;
// Used here to give packets sent to this address and port their own entry type in the flight log;
// it does not route anything.
const u8 HyperspectralAddress[4] = {192, 168, 144, 80};
const u16 HyperspectralPort = 4460;
// The sum of what sendPilotControl writes: four axes (8), buttons (2), target (1), buttons2 (2),
// the valid bits (1), s and t (4) and four aux values (8). A field added there must be added here
// too.
const i32 ManualControlPayloadLength = 26;
// Microseconds. Both the measured distance and the vehicle position must be younger than 2 s to
// place a marker.
const i64 MarkRangefinderFreshness = 2000000;

// Controller button n of the handheld controller is key code 223 + n.
bool controllerButtonHeld(const KeyboardState* keys, i32 bit) { return isKeyDown(keys, KeyPadA + bit); }
// The previous frame's keys are a bit set of 64-bit words: key 230 is bit 38 of word 3. Compared
// with controllerButtonHeld it shows a press as an edge.
bool controllerButtonWasHeld(const KeyboardState* keys, i32 bit) {
  i32 key = KeyPadA + bit;
  return (keys->previousKeyDown[key / 64] >> (key % 64)) & 1;
}

// In these modes a read can end in the middle of a message, so the framer has to keep its state
// from one read to the next.
bool isStreamMode(u32 mode) { return mode == SocketModeTcpClient || mode == SocketModeBluetoothClient; }

// Where this frame's commands go. Socket and statistics change together, so that a packet is
// counted on the path it leaves by.
struct CommandPath {
  Socket* socket;
  LinkStatistics* statistics;
  u32 viaRelayClient;
};

// A heard time of 0 means no controlling peer was heard. It needs its own test, because early on
// the clock now - 0 could still lie within the limit.
bool controllingPeerHeard(const RelayState* relay, i64 now) {
  i64 heard = controllingRelayPeerHeardTime(relay);
  return heard != 0 && now - heard <= RelayControlFreshness;
}

// The host of "RTSP URL" at the camera link's port, as the camera commands
// and relayed camera commands are addressed.
AddressRecord cameraAddressOf(const Preferences* preferences) {
  // The text is wrapped, not copied. The position is set to its length because a fresh writer
  // counts as empty and the parser would see no text.
  const String& url = preferences->videoStream.rtspUrl;
  ByteWriter text = makeByteWriter((void*)url.text, url.length);
  text.position = url.length;
  ParsedUrl parsed = parseUrl(&text, RtspDefaultPort);
  i64 cursor = 0;
  AddressRecord address = parseAddressRecord(parsed.host.text, &cursor, parsed.host.length);
  // Replaces whatever port the URL named, since the stream and the camera's command link use
  // different ports on one host.
  address.port = CameraLinkPort;
  return address;
}

// The families must match before the bytes are compared, because the family decides how many
// count: 4 for IPv4, otherwise 16. Two boards on one host with different ports are different
// addresses.
bool sameAddressWithPort(const AddressRecord& a, const AddressRecord& b) {
  if (a.family != b.family || a.port != b.port) return false;
  return memcmp(a.address, b.address, a.family == AddressFamilyIpv4 ? 4 : 16) == 0;
}

// A message of a controlling relay peer, written again for its target with
// its own sender ids and sequence number.
void forwardMessage(const MavlinkFrame* f, const AddressRecord& destination, Socket* socket,
                    LinkStatistics* statistics, i64 now) {
  // With no free slot the message is dropped; nothing keeps it for a later frame.
  ByteWriter* slot = allocSendSlot(destination, socket);
  if (!slot) return;
  ByteWriter payload = makeByteWriter((void*)f->payload, MavlinkMaxPayloadLength);
  payload.position = f->payloadLength;
  // A local copy, because the writer takes the number by pointer while the frame is const. The
  // link's own sequence counter is not touched by forwarded messages.
  u8 sequence = f->sequence;
  writeMavlinkMessage(f->version == 2, f->messageId, &payload, slot, &sequence, f->senderIds, statistics, now);
}

void forwardPeerMessages(const RelayPeerPacket& packet, Socket* droneSocket, Socket* cameraSocket,
                         DroneLinkState* link, Drone* drone, const Preferences* preferences, i64 now) {
  // The frame lives for one packet, so a message cut off at the packet's end is dropped and cannot
  // mix with the next packet's bytes.
  MavlinkFrame frame = {};
  i32 position = 0;
  for (;;) {
    // Parsing stops at each finished message and returns the position to go on from, so a packet
    // with three messages takes three rounds and a fourth that ends the loop. A start byte that
    // proves false is skipped and the bytes behind it are looked at again before the frame is
    // judged.
    position = parseMavlinkBytes(&frame, packet.payload, position, (i32)packet.payloadLength);
    while (!frame.ready && frame.fillCount > 0) skipMavlinkFalseStart(&frame);
    if (!frame.ready) break;
    const MavlinkFrame* f = &frame;
    // In this mode a peer supplies satellite corrections and nothing else: its other messages are
    // dropped, and updateDroneLink keeps the commands of this station on the drone socket.
    if (preferences->enableRTKForwarding) {
      if (f->messageId == GpsRtcmDataId) {
        forwardMessage(f, drone->linkAddress, droneSocket, &link->statistics[StatsRelayToDroneOut], now);
      }
      continue;
    }
    // Camera trigger commands for system 1, component 0 go to the camera's own link when the RTSP
    // camera has one. If one of these conditions fails, the message takes the general path to the
    // drone.
    if (f->messageId == CommandLongId && commandLongCommand(f->payload) == CommandDoDigicamControl &&
        commandLongTargetSystem(f->payload) == 1 && commandLongTargetComponent(f->payload) == 0 &&
        preferences->videoStream.protocol == VideoStreamRtsp &&
        drone->deviceKind == DeviceKindNextVision) {
      forwardMessage(f, cameraAddressOf(preferences), cameraSocket, &link->statistics[StatsRelayToCameraOut], now);
    } else if (f->messageId == EncapsulatedDataId && f->payload[PayloadPacketTypeOffset] == PayloadKobaCommand) {
      // The payload command goes to both boards at the addresses they are known by. When the two
      // addresses are equal it is sent once, so that one receiver does not get the command twice.
      const TalvikBoard* boards = drone->payload.talvikState.boards;
      forwardMessage(f, boards[0].address, droneSocket, &link->statistics[StatsRelayToDroneOut], now);
      if (!sameAddressWithPort(boards[0].address, boards[1].address)) {
        forwardMessage(f, boards[1].address, droneSocket, &link->statistics[StatsRelayToDroneOut], now);
      }
    } else {
      forwardMessage(f, drone->linkAddress, droneSocket, &link->statistics[StatsRelayToDroneOut], now);
    }
  }
}

void serveRelayPeers(Socket* relayServer, Socket* droneSocket, Socket* cameraSocket, RelayState* relay,
                     DroneLinkState* link, Drone* drone, const GamePadState* controller, const KeyboardState* keys,
                     const Preferences* preferences, i64 now) {
  // Statistics and status go out before the reads, and so also in a frame in which no peer sends
  // anything.
  updateRelayPeerStatistics(relay, relayServer, RelayMavlinkChannel, preferences, now);
  sendRelayIdAndStatus(relay, relayServer, controller, keys, preferences, now);
  // The limit keeps a flood of peer packets from holding up the frame; what is left waits in the
  // socket for the next one.
  for (i32 reads = 0; reads < DroneLinkReadsPerFrame; ++reads) {
    ReceivedPacket packet;
    serviceSocket(&packet, relayServer, AddressFamilyIpv4, SocketModeUdp, preferences->relayModePort,
                  &preferences->relayNetworkInterface, nullptr);
    if (!packet.received) break;
    RelayPeerPacket opened;
    openRelayPeerPacket(&opened, &packet, RelayMavlinkChannel, relay, preferences, now);
    // Packets of other peers are opened as well, but what they carry is forwarded only for the
    // peer that holds control.
    if (!opened.peer || !opened.payload || opened.peer != relay->controllingPeer) continue;
    // The packet's kind is compared with the MAVLink start bytes, so a payload of another kind
    // never reaches the parser.
    if (opened.kind != MavlinkV1StartByte && opened.kind != MavlinkV2StartByte) continue;
    forwardPeerMessages(opened, droneSocket, cameraSocket, link, drone, preferences, now);
  }
}

// A datagram that carries the payload's own traffic passes the source check.
bool isPayloadTraffic(const u8* data, u32 length) {
  // A first byte of 19 is enough. Otherwise the datagram's first complete message decides, and
  // without a handler installed no message counts as payload traffic.
  if (length > 0 && data[0] == 19) return true;
  MavlinkFrame frame = {};
  parseMavlinkBytes(&frame, data, 0, (i32)length);
  while (!frame.ready && frame.fillCount > 0) skipMavlinkFalseStart(&frame);
  return frame.ready && frame.messageId == EncapsulatedDataId && droneLinkHandlers.holdsPayloadPacket &&
         droneLinkHandlers.holdsPayloadPacket(frame.payload, frame.payloadLength);
}

// The ground-station HEARTBEAT within a link step: the keeper cannot send
// while the step holds the socket, so however long the step takes (a loaded
// machine, a burst to read) it sends the HEARTBEAT itself as soon as it falls
// due by the time passed since the step began, after all it queued before.
void logQueuedPackets(Socket* socket, u8 fromIndex, u32 type, FlightLogger* logger, i64 now);

// What keepHeartbeatInStep needs, gathered once per step. It points into local variables of
// updateDroneLink, such as the log's start index, so it must not outlive that call.
struct StepHeartbeat {
  bool active;  // plain, through the drone socket
  Socket* socket;
  LinkStatistics* outgoing;
  const Preferences* preferences;
  Drone* drone;
  DroneLinkState* link;
  FlightLogger* logger;
  u8* loggedFrom;  // where the step's log of queued packets starts
  i64 frameNow;
  i64 clockAtStart;
};

// Called between the long parts of a step. After a send it moves the log's start index past what
// it has logged, so the logging at the end of the step does not write the same packets again.
void keepHeartbeatInStep(StepHeartbeat* h) {
  if (!h->active) return;
  // The frame's time stands still during the step, so the elapsed clock is added: a frame at
  // 5000000 whose step began at clock 800000 and now reads 1040000 gives 5240000.
  i64 now = h->frameNow + (getMicrosecondsSinceStart() - h->clockAtStart);
  sendGroundStationHeartbeat(h->socket, h->outgoing, h->preferences, h->drone, now);
  if (h->drone->control.lastHeartbeatTime != now) return;  // not due, or the ring was full
  // What goes now is logged now: the ring may turn over before the step ends.
  logQueuedPackets(h->socket, *h->loggedFrom, FlightLogOutgoingDroneMavlink, h->logger, h->frameNow);
  *h->loggedFrom = h->socket->writeIndex;
  // A stream that starts over starts with a new frame.
  if (sendQueuedDatagrams(h->socket)) memset(&h->link->streamFramer, 0, sizeof h->link->streamFramer);
}

// The arguments of one step under one name, built afresh in updateDroneLink. It owns nothing.
struct LinkContext {
  // Not 0 when the link goes to a simulator on this machine, which overrides the configured
  // address and transport.
  u16 simulatorPort;
  Socket* droneSocket;
  // Null when this station serves no relay; the functions below test it before they forward.
  Socket* relayServer;
  AudioMixer* sound;
  VoiceClip* voiceClips;
  WaypointMissionEditor* missionEditor;
  AurexDropLocations* aurexDrops;
  RozavazeVozoRadurorer* kobaDrops;
  FlightLogger* logger;
  Preferences* preferences;
  DroneLinkState* link;
  Drone* drone;
  RelayState* relay;
  // Null unless the drone link itself goes through another station's relay.
  RelayClient* relayClient;
  GamePadState* controller;
  KeyboardState* keys;
  i64 now;
  i64 wallTime;
  const GamePadState* previousController;
  StepHeartbeat* heartbeat;
};

// 1 when a datagram carried a vehicle position.
u32 receiveFromDrone(const LinkContext& c, const CommandPath& commands) {
  const Preferences* p = c.preferences;
  Drone* drone = c.drone;
  DroneLinkState* link = c.link;
  // A simulator is spoken to over IPv4 and UDP, whatever the connection settings say.
  u8 family = c.simulatorPort ? (u8)AddressFamilyIpv4 : p->mavlinkConnection.droneAddress.family;
  u32 mode = SocketModeUdp;
  if (!c.simulatorPort) {
    if (family == AddressFamilyBluetooth) mode = SocketModeBluetoothClient;
    else if (p->mavlinkConnection.transport == MavlinkTransportTcp) mode = SocketModeTcpClient;
  }
  bool stream = isStreamMode(mode);
  u32 positionReceived = 0;
  // Held relay packets and socket reads share this limit.
  for (i32 reads = 0; reads < DroneLinkReadsPerFrame; ++reads) {
    ReceivedPacket packet = {};
    bool checked = false;
    // Packets the relay client held back come before new ones from the socket, which keeps them in
    // order. They bring their own source and skip the source check.
    RelayHeldPacket held = takeNextRelayPacket(c.relayClient, RelayMavlinkChannel, c.logger, c.controller, c.keys,
                                               c.now);
    if (held.data) {
      packet.received = 1;
      packet.data = held.data;
      packet.length = (u32)held.length;
      packet.source = held.source;
      checked = true;
    } else if (c.simulatorPort) {
      serviceSocket(&packet, c.droneSocket, AddressFamilyIpv4, SocketModeUdp, 0, nullptr, nullptr);
    } else {
      serviceSocket(&packet, c.droneSocket, family, mode, p->mavlinkConnection.localPort, &p->mavlinkConnection.networkInterface,
                    &drone->linkAddress);
    }
    // A stream that starts over starts with a new frame.
    if (packet.reset || packet.closed) memset(&link->streamFramer, 0, sizeof link->streamFramer);
    // Stands after the reset test because a closed or restarted stream can be reported without
    // data.
    if (!packet.received) break;
    // A held packet is a whole datagram even when the link is a stream, so it must not run through
    // the stream's framer.
    bool fromStream = stream && !held.data;
    if (fromStream) {
      // A stream's bytes come from the server it is connected to: the link address.
      packet.source = drone->linkAddress;
    } else if (!checked && (c.simulatorPort || p->mavlinkConnection.droneAddress.port != 0) &&
               !isSameAddress(packet.source, drone->linkAddress) && !isPayloadTraffic(packet.data, packet.length)) {
      // Reached by a datagram from another address that carries no payload traffic. With a
      // configured port of 0 the link has no fixed address and sources are not compared.
      continue;
    }
    // The time of the first bytes without a frame is kept until a frame is found, so
    // droneLinkCarriesNoMavlink can tell a link of foreign bytes from a silent one. Held packets
    // do not count.
    if (!checked) {
      link->lastBytesTime = c.now;
      if (link->unframedSince == 0) link->unframedSince = c.now;
    }
    // Takes the packet by pointer and may change it. False means there is nothing left for the
    // drone link to process.
    if (!openRelayedPacket(&packet, c.relayClient, RelayMavlinkChannel, &drone->linkAddress, c.logger, c.controller,
                           c.keys, c.now)) {
      continue;
    }
    // Relay peers need whole messages. From a stream, processDroneLinkBytes collects the completed
    // frames here; a datagram is already whole and is copied in below.
    u8 wholeFrames[RelayForwardCapacity];
    ByteWriter relayCopy = makeByteWriter(wholeFrames, sizeof wholeFrames);
    positionReceived |= processDroneLinkBytes(
        packet.source, packet.data, (i32)packet.length, c.simulatorPort, commands.socket, commands.statistics,
        &link->statistics[StatsDroneIn], c.sound, c.voiceClips, &link->takeoffLocation, drone, c.logger,
        c.preferences, c.missionEditor, c.aurexDrops, c.kobaDrops, c.now, c.wallTime,
        fromStream ? &link->streamFramer : nullptr, fromStream && c.relayServer ? &relayCopy : nullptr);
    // Frames are stamped with the step's time, so equality means this step has found at least one.
    if (drone->lastFrameTime == c.now) link->unframedSince = 0;
    keepHeartbeatInStep(c.heartbeat);
    if (!c.relayServer) continue;
    if (!fromStream) {
      // Limits the copy to the buffer: of a datagram of 8000 bytes the first 7000 are copied.
      i64 length = packet.length < (u32)RelayForwardCapacity ? (i64)packet.length : (i64)RelayForwardCapacity;
      memcpy(wholeFrames, packet.data, (size_t)length);
      relayCopy.position = length;
    }
    // A piece of a stream that completed no frame leaves the copy empty, and nothing is sent.
    if (relayCopy.position > 0) forwardToRelayPeers(c.relay, c.relayServer, RelayMavlinkChannel, p, &relayCopy);
  }
  return positionReceived;
}

bool endsWithAny(const String& url, const char* const* suffixes, i32 count) {
  for (i32 i = 0; i < count; ++i) {
    if (endsWithIgnoringCase(url.text, url.length, suffixes[i])) return true;
  }
  return false;
}

// The NextVision camera's own MAVLink link on UDP 10024.
bool runCameraLink(const LinkContext& c, Socket* cameraSocket) {
  Drone* drone = c.drone;
  const Preferences* p = c.preferences;
  // Cleared first so that the early return leaves the link marked inactive. The return value tells
  // updateDroneLink whether camera commands get their own socket and address.
  drone->cameraLinkActive = 0;
  static const char* const cameraPaths[] = {"/live0", "/live1", "/video"};
  if (!(p->videoStream.protocol == VideoStreamRtsp && endsWithAny(p->videoStream.rtspUrl, cameraPaths, 3))) {
    // The device kind follows the stream setting: when the URL no longer ends in one of the
    // camera's paths, the kind set below is taken back. Other device kinds, and the Sv protocol,
    // are left alone.
    if (p->videoStream.protocol != VideoStreamSv && drone->deviceKind == DeviceKindNextVision) {
      drone->deviceKind = DeviceKindNone;
    }
    return false;
  }
  drone->deviceKind = DeviceKindNextVision;
  for (i32 reads = 0; reads < DroneLinkReadsPerFrame; ++reads) {
    ReceivedPacket packet;
    serviceSocket(&packet, cameraSocket, AddressFamilyIpv4, SocketModeUdp, CameraLinkPort, &p->videoStream.networkInterface,
                  nullptr);
    if (!packet.received) break;
    // Logged before parsing, so bytes that form no valid message are in the log too.
    droneLinkServices.writeFlightLogEntry(c.logger, c.now, FlightLogOtherLinkMavlink, packet.data, packet.length);
    MavlinkFrame frame = {};
    i32 position = 0;
    for (;;) {
      position = parseMavlinkBytes(&frame, packet.data, position, (i32)packet.length);
      while (!frame.ready && frame.fillCount > 0) skipMavlinkFalseStart(&frame);
      if (!frame.ready) break;
      if (droneLinkHandlers.takeNextVisionMessage) {
        droneLinkHandlers.takeNextVisionMessage(&frame, &drone->nextVision, &drone->sharedCamera.captures, c.now);
      }
      recordMavlinkMessageStats(frame.senderIds, frame.sequence, frame.messageId, frame.payload,
                                frame.payloadLength, frame.frameLength, &c.link->statistics[StatsCameraIn], c.now);
      // The camera's other traffic stays here; the loop goes on with the next message of the same
      // datagram.
      if (!c.relayServer || frame.senderIds != NextVisionSenderIds) continue;
      // A MAVLink payload has at most 255 bytes, so the message with its header and checksum fits.
      u8 bytes[500];
      ByteWriter out = makeByteWriter(bytes, sizeof bytes);
      // Peers get the number the camera gave, so gaps on the camera's side remain visible to them.
      u8 sequence = frame.sequence;
      LengthFieldMark mark = beginMavlinkPacket(&sequence, NextVisionSenderIds, frame.messageId, 0, &out);
      writeBytes(frame.payload, frame.payloadLength, &out);
      finishMavlinkPacket(mark, &out);
      // Counted with the length written here, which can differ from the length received.
      recordMavlinkMessageStats(frame.senderIds, frame.sequence, frame.messageId, frame.payload, frame.payloadLength,
                                (i32)out.position, &c.link->statistics[StatsCameraToRelayOut], c.now);
      forwardToRelayPeers(c.relay, c.relayServer, RelayMavlinkChannel, p, &out);
    }
    // The framer is local to the datagram, so its counts must be taken over before it goes.
    takeFramerCounts(&frame, &c.link->statistics[StatsCameraIn]);
  }
  drone->cameraLinkActive = 1;
  return true;
}

void sendPilotControl(const LinkContext& c) {
  DroneLinkState* link = c.link;
  // Keeps the stick messages at their spacing however fast frames come.
  if (c.now - link->lastManualControlTime <= ManualControlSpacing) return;
  ByteWriter* slot = allocSendSlot(c.drone->linkAddress, c.droneSocket);
  // With a full ring the send time is not moved on, so the next frame tries again at once.
  if (!slot) return;
  ManualControlValues m = computeManualControl(c.controller, c.keys);
  u8 bytes[ManualControlPayloadLength];
  ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
  writeU16Le((u16)m.x, &payload);
  writeU16Le((u16)m.y, &payload);
  writeU16Le((u16)m.z, &payload);
  writeU16Le((u16)m.r, &payload);
  writeU16Le(0, &payload);  // buttons
  // The high byte is the autopilot's system id, which is the message's target.
  writeByte((u8)(c.drone->vehicle.autopilotSenderIds >> 8), &payload);
  writeU16Le(0, &payload);  // buttons2
  writeByte(0x3C, &payload);  // aux1 to aux4 valid
  writeU16Le(32767, &payload);  // s, t: not used
  writeU16Le(32767, &payload);
  for (i16 aux : m.aux) writeU16Le((u16)aux, &payload);
  u16 ownIds = (u16)(c.preferences->appSystemId << 8 | c.preferences->appComponentId);
  writeMavlinkMessage(0, ManualControlId, &payload, slot, &c.drone->linkSequence, ownIds,
                      &link->statistics[StatsDroneOut], c.now);
  link->lastManualControlTime = c.now;
}

// A mode button newly pressed: bit 2 (RTL) over bit 1 (ALTCTL) over bit 3 (POSCTL).
void sendModeButtons(const LinkContext& c) {
  const KeyboardState* keys = c.keys;
  // Held now but not in the previous frame, so a button kept down sends one command and not one
  // per frame.
  auto newlyPressed = [&](i32 bit) { return controllerButtonHeld(keys, bit) && !controllerButtonWasHeld(keys, bit); };
  u32 mainMode = 0;
  u32 subMode = 0;
  u8 button = PilotButtonNone;
  // Of buttons pressed in the same frame the first in this chain wins. The others are lost, since
  // in the next frame they are no longer newly pressed.
  if (newlyPressed(2)) {
    mainMode = 4;  // AUTO
    subMode = 5;   // RTL
    button = PilotButtonControllerReturn;
  } else if (newlyPressed(1)) {
    mainMode = 2;  // ALTCTL
    button = PilotButtonControllerAltitude;
  } else if (newlyPressed(3)) {
    mainMode = 3;  // POSCTL
    button = PilotButtonControllerPosition;
  } else {
    return;
  }
  u16 ownIds = (u16)(c.preferences->appSystemId << 8 | c.preferences->appComponentId);
  VehicleState* v = &c.drone->vehicle;
  AutopilotLink link = {&c.drone->linkAddress, c.droneSocket, &c.drone->linkSequence, ownIds,
                        &c.link->statistics[StatsDroneOut], v->autopilotSenderIds};
  // The 1 says that a custom mode follows; main and sub mode are PX4's numbers, so RTL goes out as
  // 1, 4, 5.
  sendPilotCommand(&v->pilotCommands, link, button, CommandDoSetMode, 1, (f32)mainMode, (f32)subMode, 0, 0, 0, 0,
                   c.now);
}

// The photo and recording buttons of one frame. The flags say which actions are bound to the same
// input, because one button for start and stop has to work as a toggle.
struct Buttons {
  BoundButtonState photo, stopInterval, startRecording, stopRecording;
  bool photoSameAsStop, recordSameAsStop, photoSameAsRecord;
};

void applyVideoRules(const Buttons& b, CameraSummary* camera) {
  if (b.recordSameAsStop) {
    // A toggle takes the press alone. With repeats, a button held for 2 s would stop the recording
    // it had just started.
    if (b.startRecording.pressed) {
      if (camera->recording) camera->stopRecordingRequest = 1;
      else camera->startRecordingRequest = 1;
    }
    return;
  }
  // With separate buttons repeats do no harm, as asking again sets the same request.
  if (b.stopRecording.pressedOrRepeat) camera->stopRecordingRequest = 1;
  if (b.startRecording.pressedOrRepeat) camera->startRecordingRequest = 1;
}

void applyGeneralPhotoRules(const Buttons& b, CameraSummary* camera, f64 interval) {
  if (b.photoSameAsStop) {
    // One button for both: it stops a running interval capture and otherwise takes a photo or
    // starts one.
    if (b.photo.pressed) {
      if (camera->intervalCapture) camera->stopIntervalRequest = 1;
      else camera->photoRequest = 1;
    }
    return;
  }
  if (b.stopInterval.pressedOrRepeat) camera->stopIntervalRequest = 1;
  // An interval of 0 means single photos, where a held button must not take a series.
  if (interval == 0 ? b.photo.pressed : b.photo.pressedOrRepeat) camera->photoRequest = 1;
}

// Photo mode of a MAVLink gimbal's camera, where the payload's trigger takes
// fast interval photos.
void applyPhotoModeRules(const Buttons& b, CameraSummary* camera, RangefinderState* trigger, f64 interval) {
  bool running = trigger->status == PhotoTriggerRunning;
  bool idle = trigger->status == PhotoTriggerIdle;
  // Intervals between 0 and 1 s go to the payload's trigger, 1 s and longer to the camera: 0.5
  // starts the trigger, 2 asks the camera.
  bool fractional = interval > 0 && interval < 1;
  if (b.photoSameAsStop) {
    if (!b.photo.pressed) return;
    // The toggle first stops whatever runs, camera, trigger or both. Only when neither does can it
    // start something. At an interval of 0.5 the first press starts the idle trigger, and the next
    // one, finding it running, stops it.
    if (camera->intervalCapture) {
      camera->stopIntervalRequest = 1;
      if (running) trigger->stopPhotoRequested = 1;
    } else if (running) {
      trigger->stopPhotoRequested = 1;
    } else if (!fractional) {
      camera->photoRequest = 1;
    } else if (idle) {
      // A trigger that is neither running nor idle gets no request, and the press has no effect.
      trigger->startPhotoRequested = 1;
    }
    return;
  }
  if (b.stopInterval.pressedOrRepeat) {
    // Both sources are looked at separately, because both may be running.
    if (camera->intervalCapture) camera->stopIntervalRequest = 1;
    if (running) trigger->stopPhotoRequested = 1;
  }
  if (interval == 0) {
    if (b.photo.pressed) camera->photoRequest = 1;
  } else if (interval >= 1) {
    // While the trigger runs, a press just stops it. The camera gets its request from a later
    // press or repeat, once the trigger no longer runs.
    if (b.photo.pressedOrRepeat) {
      if (running) trigger->stopPhotoRequested = 1;
      else camera->photoRequest = 1;
    }
  } else if (b.photo.pressedOrRepeat) {
    // The mirror case: the camera's interval capture is stopped first, and the trigger starts on a
    // later press or repeat.
    if (camera->intervalCapture) camera->stopIntervalRequest = 1;
    else if (idle) trigger->startPhotoRequested = 1;
  }
}

bool isWirisPro(const Drone* drone) { return drone->mavlinkGimbal.mainCameraKind == MavlinkCameraWirisPro; }

bool slotStreamEquals(const CameraSlot& slot, const String& url) {
  // A slot may have no stream address. The lengths are compared before the bytes, so the
  // comparison stays inside both texts.
  const u8* uri = cameraSlotStreamUri(&slot);
  return uri && slot.streamUriLength == url.length && memcmp(uri, url.text, url.length) == 0;
}

// Device kind 3: the video stream of the next camera slot.
void switchCameraStream(const LinkContext& c) {
  Drone* drone = c.drone;
  const Preferences* p = c.preferences;
  // Stays -1 when the playing stream is not in a slot or is not RTSP; the search then starts at
  // the first slot.
  i32 current = -1;
  if (p->videoStream.protocol == VideoStreamRtsp) {
    for (i32 i = 0; i < CameraSlotCount && current < 0; ++i) {
      if (slotStreamEquals(drone->cameraSlots.slots[i], p->videoStream.rtspUrl)) current = i;
    }
  }
  // Only addresses an RTSP client may open are switch targets: a slot's text
  // comes unauthenticated from the drone's link.
  auto switchable = [&](i32 i) {
    const CameraSlot* slot = &drone->cameraSlots.slots[i];
    const u8* uri = cameraSlotStreamUri(slot);
    return uri && isAcceptableRtspUrl(uri, slot->streamUriLength);
  };
  // Looks behind the current slot first and then from the start, which makes a ring: with slots 0
  // and 3 usable, 1 leads to 3 and 3 back to 0. The second pass can find the current slot again
  // when it is the only usable one.
  i32 next = -1;
  for (i32 i = current + 1; current >= 0 && i < CameraSlotCount && next < 0; ++i) {
    if (switchable(i)) next = i;
  }
  for (i32 i = 0; i < CameraSlotCount && next < 0; ++i) {
    if (switchable(i)) next = i;
  }
  // The chosen address is handed on as text in the relay's control state; the preferences are not
  // changed here. Without a relay nothing is handed over.
  auto handOver = [&](i32 slot) {
    if (c.relay) {
      const CameraSlot* chosen = &drone->cameraSlots.slots[slot];
      setRelayControlText(&c.relay->control, cameraSlotStreamUri(chosen), chosen->streamUriLength);
    }
  };
  if (!isWirisPro(drone)) {
    if (next >= 0) handOver(next);
    return;
  }
  // This camera has a layout parameter as well, so the button steps through its layouts on one
  // stream before it moves to the next slot.
  GimbalCameraSet* gimbal = &drone->mavlinkGimbal;
  ParameterRecord* layout = droneLinkHandlers.gimbalCameraStream
                                ? droneLinkHandlers.gimbalCameraStream(gimbal, drone->cameraDefinitions)
                                : nullptr;
  // 0 without cameras.
  u16 wirisIds = gimbal->cameraCount > 0 ? gimbal->entries[0].senderIds : 0;  // the main camera sorts first
  if (next < 0) {
    // With no stream to switch to, the button changes between layouts 0 and 1.
    if (layout) setWantedParameterValue(layout, layout->currentValue == 0 ? 1 : 0, c.now);
    return;
  }
  if (current >= 0 && drone->cameraSlots.slots[current].senderIds == wirisIds) {
    // On this camera's stream, layout 0 becomes 1 first; from another layout, or without the
    // parameter, the next slot follows.
    if (layout && layout->currentValue == 0) setWantedParameterValue(layout, 1, c.now);
    else handOver(next);
    return;
  }
  handOver(next);
  // Arriving at the camera's stream from another one starts with layout 0, so that the next press
  // has layout 1 to go to.
  if (layout && drone->cameraSlots.slots[next].senderIds == wirisIds) setWantedParameterValue(layout, 0, c.now);
}

// Turns bound buttons and axes into requests in Drone, which other code carries out. dt is in
// seconds and is 0 when no earlier frame is known.
void applyBindings(const LinkContext& c, f64 dt) {
  Drone* drone = c.drone;
  DroneLinkState* link = c.link;
  const Preferences* p = c.preferences;
  const AppBindings* bound = &p->bindings;
  GimbalRequests* gimbal = &drone->gimbal;
  CameraSummary* camera = &drone->cameraSummary;
  // Each action keeps its own press record, even when two share an input. An action is to be asked
  // once per frame: a second call with the same record would see the press as already known.
  auto button = [&](i32 binding, BindingButton index) {
    return droneLinkServices.getBoundButtonState(binding, drone, c.previousController, c.controller, c.keys,
                                                 &link->bindingPressRecords[index], c.now);
  };
  auto axis = [&](i32 binding) { return droneLinkServices.getBoundAxisValue(binding, drone, c.controller, c.keys, c.now); };
  auto request = [&](f64 yaw, f64 pitch) {
    gimbal->requestFlag = 1;
    gimbal->requestYaw = yaw;
    gimbal->requestPitch = pitch;
  };
  u32 kind = drone->deviceKind;
  // These gimbals take no yaw from the pitch stick, so the pitch and yaw toggle is kept off for
  // them.
  bool yawless = kind == DeviceKindMavlinkGimbal || (kind == DeviceKindNextVision && !drone->nextVision.yawFlag);

  if (button(bound->setOffboardFlightmode, BindingSetOffboardFlightmode).pressed) {
    drone->px4.commandRequests[Px4RequestOffboard] = 1;
  }

  if (button(bound->dropOnePayload, BindingDropOnePayload).pressed) {
    PayloadState* payload = &drone->payload;
    if (payload->kind == PayloadKindNimbril) {
      NimbrilDropperState* n = &payload->nimbrilState;
      // The drop is counted only with bit 0 of the state set, bit 2 clear and enough loaded for
      // the count: with 6 loaded and a count of 7 the press does nothing.
      if ((n->state & 1) && !(n->state & 4) && p->nimbrilDropperNumberOfConesLoaded >= n->dropCount) {
        n->dropCounter++;
        n->dropCounterTime = c.now;
      }
    } else if (payload->kind == PayloadKindAurex) {
      AurexState* a = &payload->aurexState;
      // Counter and time are set together, so the sender can tell a new request from one it has
      // already handled.
      a->commandCounters[AurexCounterStart]++;
      a->commandTimes[AurexCounterStart] = c.now;
      a->dropsRequested = 1;
    }
  }

  BoundButtonState toggleA = button(bound->togglePitchYawOrRecenter, BindingTogglePitchYaw);
  BoundButtonState toggleB = button(bound->togglePitchZoomOrRecenter, BindingTogglePitchZoom);
  // A tap is reported in the frame in which the button is already up, so testing down alone would
  // miss it. When both buttons are in use, the first wins.
  bool useA = toggleA.down || toggleA.tapped || toggleA.pressed;
  const BoundButtonState& toggle = useA ? toggleA : toggleB;
  // Switching one toggle always clears the other, so the pitch stick has one meaning at a time.
  if (toggle.tapped) {
    if (useA) {
      link->gimbalToggleB = 0;
      if (yawless) {
        link->gimbalToggleA = 0;
      } else {
        link->gimbalToggleA = !link->gimbalToggleA;
        link->gimbalToggleATime = c.now;
      }
    } else {
      link->gimbalToggleA = 0;
      link->gimbalToggleB = !link->gimbalToggleB;
      link->gimbalToggleBTime = c.now;
    }
  }
  // A press of 1 s or more recenters, and because a tap is shorter, letting go afterwards does not
  // also switch the toggle.
  if (toggle.held) request(0, bound->recenterPositionPitch);

  auto zoomBy = [&](f64 v) {
    // A resting stick must not raise a zoom request.
    if (v == 0) return;
    gimbal->zoomRequest = 1;
    // The tangent of the view angle shrinks by a power of time: full deflection for 1 s divides it
    // by 4, and half a second twice gives the same, so the speed does not depend on the frame
    // rate.
    gimbal->wantedTangent *= pow(4.0, -v * dt);
  };
  f64 scalar = bound->sticksScalar;
  // A zoom factor of 0 counts as not known and becomes 1. With a scalar of 1, full deflection
  // gives 70, and at a factor of 0.25 it gives 17.5.
  f64 rateScale = scalar * 70 * (gimbal->zoomFactor != 0 ? gimbal->zoomFactor : 1);
  f64 pitchValue = axis(bound->pitchGimbal);
  if (link->gimbalToggleA) {
    // Still reachable when the toggle was set before the device changed to one without yaw.
    if (yawless) zoomBy(pitchValue * scalar);
    else gimbal->yawTarget += pitchValue * rateScale;
  } else if (link->gimbalToggleB) {
    zoomBy(pitchValue * scalar);
  } else {
    gimbal->pitchTarget += pitchValue * rateScale;
  }
  // The dedicated yaw and zoom axes add to whatever the pitch stick did above.
  gimbal->yawTarget += axis(bound->yawGimbal) * rateScale;
  zoomBy(axis(bound->zoomCamera) * scalar);

  // Asked for in every frame while the button is down. The secondary position comes after and wins
  // if both are down.
  if (button(bound->recenterGimbal, BindingRecenterGimbal).down) request(0, bound->recenterPositionPitch);
  if (button(bound->goToSecondaryGimbalPosition, BindingGoToSecondaryPosition).down) {
    request(bound->secondaryPositionYaw, bound->secondaryPositionPitch);
  }

  Buttons b = {};
  b.photo = button(bound->shootPhotoOrStartIntervalPhoto, BindingShootPhoto);
  b.stopInterval = button(bound->stopIntervalPhoto, BindingStopIntervalPhoto);
  b.startRecording = button(bound->startRecordingVideo, BindingStartRecording);
  b.stopRecording = button(bound->stopRecordingVideo, BindingStopRecording);
  // Compares the settings, not the buttons' state, so it also holds in frames without a press.
  b.photoSameAsStop = bound->shootPhotoOrStartIntervalPhoto == bound->stopIntervalPhoto;
  b.recordSameAsStop = bound->startRecordingVideo == bound->stopRecordingVideo;
  b.photoSameAsRecord = bound->shootPhotoOrStartIntervalPhoto == bound->startRecordingVideo;
  link->photoButtonHeld = b.photo.down || b.stopInterval.down;
  link->videoButtonHeld = b.startRecording.down || b.stopRecording.down;
  f64 interval = p->photoIntervalS0ForSingle;
  RangefinderState* trigger = &drone->payload.rangefinderState;
  bool gimbalCamera = kind == DeviceKindMavlinkGimbal && !isWirisPro(drone);

  BoundButtonState feed = button(bound->switchVideoFeedOrRecord, BindingSwitchVideoFeed);
  // A tap switches the picture and a long press works as a shutter or recording button. The two
  // exclude each other, since a tap ends before 1 s and a long press starts there.
  if (feed.tapped) {
    switch (kind) {
      case DeviceKindMavlinkCamera:
        // Without the handler the camera is asked for its infrared picture.
        if (droneLinkHandlers.workswellThermalIsMain &&
            droneLinkHandlers.workswellThermalIsMain(&drone->mavlinkCamera)) {
          drone->mavlinkCamera.visibleRequest = 1;
        } else {
          drone->mavlinkCamera.irRequest = 1;
        }
        break;
      case DeviceKindNextVision:
        if (drone->nextVision.irActive) drone->nextVision.visibleRequest = 1;
        else drone->nextVision.irRequest = 1;
        break;
      case DeviceKindGremsyVio: {
        GremsyVioState* vio = &drone->gremsyVio;
        (vio->infraredActive ? vio->visibleRequest : vio->infraredRequest) = 1;
        break;
      }
      case DeviceKindGremsyLynx: {
        GremsyLynxState* lynx = &drone->gremsyLynx;
        (lynx->infraredActive ? lynx->visibleRequest : lynx->infraredRequest) = 1;
        break;
      }
      case DeviceKindMavlinkGimbal: switchCameraStream(c); break;
      default: break;
    }
  } else if (feed.longPressStarted) {
    u32 mode = drone->mavlinkGimbal.cameraMode;
    if (gimbalCamera && mode == GimbalCameraModePhoto) {
      // The long press is reported about a second after the button went down, when pressed is no
      // longer set. The copy marks it as a fresh press of a shared photo and stop button, so the
      // photo rules treat it as a toggle.
      Buttons asPressed = {};
      asPressed.photo = asPressed.stopInterval = feed;
      asPressed.photo.pressed = asPressed.photo.pressedOrRepeat = 1;
      asPressed.photoSameAsStop = true;
      applyPhotoModeRules(asPressed, camera, trigger, interval);
    } else if (gimbalCamera && mode != GimbalCameraModeVideo) {
      // neither photo nor video: nothing to record
    } else if (camera->recording) {
      camera->stopRecordingRequest = 1;
    } else {
      camera->startRecordingRequest = 1;
    }
  }

  if (kind == DeviceKindNone) {
    // No recording state is consulted here, so a shared start and stop button has no effect. If
    // both buttons go down together, start wins.
    if (p->enableCorningShark410 && !b.recordSameAsStop) {
      if (b.startRecording.pressed) drone->hyperspectral.startRequest = 1;
      else if (b.stopRecording.pressed) drone->hyperspectral.stopRequest = 1;
    }
  } else if (gimbalCamera) {
    GimbalCameraSet* g = &drone->mavlinkGimbal;
    if (g->cameraMode == GimbalCameraModeVideo) {
      // In video mode the photo button first asks for photo mode and takes no picture yet. If it
      // is also the record button, the press belongs to recording and the mode stays.
      if (!b.photoSameAsRecord && b.photo.pressedOrRepeat) g->toPhotoModeRequest = 1;
      applyVideoRules(b, camera);
    } else if (g->cameraMode == GimbalCameraModePhoto) {
      // The reverse of the video case: the record button asks for the mode change, and recording
      // needs a later press.
      if (!b.photoSameAsRecord && b.startRecording.pressedOrRepeat) g->toVideoModeRequest = 1;
      applyPhotoModeRules(b, camera, trigger, interval);
    }
  } else {
    applyGeneralPhotoRules(b, camera, interval);
    applyVideoRules(b, camera);
  }

  const DroneLinkHandlers& h = droneLinkHandlers;
  CameraDefinitionXml* definition = &drone->cameraDefinitions[0];
  BoundButtonState state = button(bound->increaseExposureCompensation, BindingIncreaseExposure);
  if (state.pressedOrRepeat && h.stepExposureCompensation) h.stepExposureCompensation(definition, c.now, 1);
  state = button(bound->decreaseExposureCompensation, BindingDecreaseExposure);
  if (state.pressedOrRepeat && h.stepExposureCompensation) h.stepExposureCompensation(definition, c.now, 0);
  // The last argument runs the other way from exposure compensation: increasing passes 0 and
  // decreasing passes 1.
  state = button(bound->increaseAperture, BindingIncreaseAperture);
  if (state.pressedOrRepeat && h.stepAperture) h.stepAperture(definition, c.now, 0);
  state = button(bound->decreaseAperture, BindingDecreaseAperture);
  if (state.pressedOrRepeat && h.stepAperture) h.stepAperture(definition, c.now, 1);
}

// The point the gimbal's rangefinder measures, as a marker of the drawing editor.
void markRangefinder(const LinkContext& c, KmzEditor* drawingEditor) {
  Drone* drone = c.drone;
  BoundButtonState mark = droneLinkServices.getBoundButtonState(
      c.preferences->bindings.markRangefinder, drone, c.previousController, c.controller, c.keys,
      &c.link->bindingPressRecords[BindingMarkRangefinder], c.now);
  if (!mark.pressed) return;
  f64 distance = 0;
  i64 time = 0;
  if (drone->deviceKind == DeviceKindGremsyVio) {
    distance = drone->gremsyVio.rangefinderDistance;
    time = drone->gremsyVio.rangefinderTime;
  } else if (drone->deviceKind == DeviceKindMavlinkGimbal) {
    distance = drone->mavlinkGimbal.rangefinderCentimetres / 100;
    time = drone->mavlinkGimbal.rangefinderTime;
  } else {
    return;
  }
  const VehicleState* v = &drone->vehicle;
  const Quaternion& q = drone->gimbal.attitude;
  // Written as not greater than 0 so that a distance that is not a number fails too. A position
  // time of 0 means there is no position yet, and an all-zero quaternion means no attitude.
  if (!(distance > 0) || c.now - time >= MarkRangefinderFreshness || v->positionTime == 0 ||
      c.now - v->positionTime >= MarkRangefinderFreshness || (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0)) {
    return;
  }
  LngLat here = {v->position.longitude + v->longitudeOffset, v->position.latitude + v->latitudeOffset};
  // The altitude is kept in millimetres and the conversion takes metres.
  EcefPosition origin = lngLatToEcef(here, v->altitudeMsl / 1000.0);
  // The gimbal's attitude is relative to the local frame at the vehicle; joining it with that
  // frame's rotation gives a direction in earth-fixed axes.
  Quaternion look = multiplyQuaternions(q, getLocalFrameQuaternion(here));
  // The y axis is the camera's line of sight before rotation.
  Vector3 direction = rotateByQuaternion(Vector3{0, 1, 0}, look);
  // A straight line of the measured length from the vehicle. It uses no elevation map, so it needs
  // no loaded terrain.
  EcefPosition target = {origin.x + distance * direction.x, origin.y + distance * direction.y,
                         origin.z + distance * direction.z};
  LngLatHeight point = ecefToLngLat(target);
  droneLinkServices.addRangefinderMarker(drawingEditor,
                                         MapPoint{longitudeToMapX(point.longitude, 0), latitudeToMapY(point.latitude)});
}

i32 linkQualityOf(const LinkStatistics* droneIn, u16 autopilotIds) {
  // The count is limited to the table's size, so the search cannot run past its entries.
  i32 count = droneIn->entryCount < LinkStatsSenderCapacity ? droneIn->entryCount : LinkStatsSenderCapacity;
  for (i32 i = 0; i < count; ++i) {
    if (droneIn->entries[i].senderIds == autopilotIds) return droneIn->entries[i].receivedPercentage;
  }
  // A sender without an entry counts as a full link, so quality does not read as lost before the
  // autopilot is heard.
  return 100;
}

// Every packet queued on a socket since the remembered write index.
void logQueuedPackets(Socket* socket, u8 fromIndex, u32 type, FlightLogger* logger, i64 now) {
  // Walks the ring from the remembered index up to the write index and wraps: in a ring of 64
  // slots, 62 to 1 visits 62, 63 and 0. Equal indexes mean nothing was queued. It must run before
  // sealing, since it reads the bytes as they stand in the slot.
  for (u8 i = fromIndex; i != socket->writeIndex; i = (u8)((i + 1) % SendRingSlotCount)) {
    const SendSlot* slot = &socket->sendRing[i % SendRingSlotCount];
    i64 length = slot->writer.position;
    // Skips slots that were taken but never filled, and lengths the slot cannot hold.
    if (length <= 0 || length > SendSlotCapacity) continue;
    const AddressRecord& d = slot->destination;
    bool hyperspectral = d.family == AddressFamilyIpv4 && d.port == HyperspectralPort &&
                         memcmp(d.address, HyperspectralAddress, 4) == 0;
    droneLinkServices.writeFlightLogEntry(logger, now, hyperspectral ? (u32)FlightLogMicroSharkCommand : type,
                                          slot->data, length);
  }
}

}  // namespace

// True while bytes keep coming but none has formed a frame for the whole period. The last
// condition leaves out a link that has gone silent, which is a different state.
bool droneLinkCarriesNoMavlink(const DroneLinkState* link, i64 now) {
  return link->unframedSince != 0 && now - link->unframedSince >= UnframedLinkMicroseconds &&
         now - link->lastBytesTime <= UnframedLinkMicroseconds;
}

ManualControlValues computeManualControl(const GamePadState* controller, const KeyboardState* keys) {
  // The limits are applied before the cast, because converting a value outside the range of i16 is
  // undefined.
  auto toI16 = [](f64 v) {
    v = std::round(v);  // (0.707, 0.707) reaches the corner 1000, 1000
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return (i16)v;
  };
  ManualControlValues m = {};
  const f32* axes = controller->axes;
  m.x = toI16(axes[3] * 1000.0);
  m.y = toI16(axes[2] * 1000.0);
  // The left stick moves on a circle; the autopilot expects the square.
  f64 a0 = axes[0], a1 = axes[1];
  // Stretching by length over largest axis keeps the direction: (0.6, 0.8) has length 1, the
  // factor is 1.25, and the result is (0.75, 1). A centred stick is left out, as it would divide
  // by 0.
  f64 largest = fmax(fabs(a0), fabs(a1));
  if (largest > 0) {
    f64 stretch = sqrt(a0 * a0 + a1 * a1) / largest;
    a0 *= stretch;
    a1 *= stretch;
  }
  // This axis runs from 0 to 1000 instead of around 0: fully down gives 0, centred 500, fully up
  // 1000.
  m.z = toI16((a1 + 1) * 500.0);
  m.r = toI16(a0 * 1000.0);
  // The order is that of the aux fields, so button 6 drives aux1 and button 5 aux2.
  const i32 auxBits[4] = {6, 5, 7, 8};
  for (i32 i = 0; i < 4; ++i) m.aux[i] = controllerButtonHeld(keys, auxBits[i]) ? 1000 : -1000;
  return m;
}

// To be called once per frame with the drone and camera sockets set. relayServer may be null, and
// relay as well while no relay is served.
void updateDroneLink(u16 simulatorPort, Socket* droneSocket, Socket* cameraSocket, Socket* relayServer,
                     AudioMixer* sound, VoiceClip* voiceClips, ElevationMapLoader* elevationMaps,
                     WaypointMissionEditor* missionEditor, KmzEditor* drawingEditor, LngLat groundStation,
                     TransectRegion* transect, AurexGeofence* geofence, AurexDropLocations* aurexDrops,
                     RozavazeVozoRadurorer* kobaDrops, FlightLogger* logger, Preferences* preferences, RtspClient*,
                     DroneLinkState* link,
                     Drone* drone, RelayState* relay, RelayClient* relayClient, const GamePadState* previousController,
                     GamePadState* controller, KeyboardState* keys, i64 now, i64 wallTime,
                     const String* relayedRtspUrl) {
  Preferences* p = preferences;
  // Only a link the pilot aimed at another station's relay speaks its
  // packets; on any other the listening side's records stay out of it.
  RelayClient* listening = !simulatorPort && isRelayedDroneLink(p->mavlinkConnection) ? relayClient : nullptr;
  // Before anything touches the drone socket or the sequence counter.
  takeHeartbeatBack(&link->heartbeatKeeper, droneSocket, &drone->linkSequence, &drone->control.lastHeartbeatTime,
                    &link->statistics[StatsDroneOut], logger);
  // The address is set before anything is queued, since the messages below go to it. With neither
  // a simulator nor a configured port, the address already known stays.
  if (simulatorPort) {
    const u8 loopback[4] = {127, 0, 0, 1};
    drone->linkAddress = makeAddressRecord(AddressFamilyIpv4, loopback, simulatorPort);
  } else if (p->mavlinkConnection.droneAddress.port != 0) {
    drone->linkAddress = p->mavlinkConnection.droneAddress;
  }
  // Remembered before this step queues its first packet; what lies between these and the later
  // write indexes is what the step logs.
  u8 droneWriteIndex = droneSocket->writeIndex;
  u8 cameraWriteIndex = cameraSocket->writeIndex;
  u8 relayClientWriteIndex = link->relayClientSocket.writeIndex;

  // A relay link's datagrams leave sealed at the end of the step.
  StepHeartbeat heartbeat = {!listening,
                             droneSocket,
                             &link->statistics[StatsDroneOut],
                             p,
                             drone,
                             link,
                             logger,
                             &droneWriteIndex,
                             now,
                             getMicrosecondsSinceStart()};
  bool relaying = relayServer && p->relayModePort != 0;
  // Sent this early only when no other station has control, because then the heartbeat surely
  // belongs on the drone socket.
  if (!relaying || !controllingPeerHeard(relay, now)) keepHeartbeatInStep(&heartbeat);
  sendRelayHello(listening, &drone->linkAddress, droneSocket, RelayMavlinkChannel, now);
  CommandPath commands = {droneSocket, &link->statistics[StatsDroneOut], 0};
  if (relaying) {
    serveRelayPeers(relayServer, droneSocket, cameraSocket, relay, link, drone, controller, keys, p, now);
    // Asked again, since serving the peers may have brought the controlling peer's first packet.
    if (controllingPeerHeard(relay, now) && !p->enableRTKForwarding) {
      commands = CommandPath{&link->relayClientSocket, &link->statistics[StatsRelayClientOut], 1};
    }
  }

  // Another station's control moves the commands (the HEARTBEAT among them)
  // to the relay-client socket.
  heartbeat.active = heartbeat.active && commands.socket == droneSocket;
  keepHeartbeatInStep(&heartbeat);
  // The relay client is passed as listening, so the step's functions see null on a link that is
  // not relayed.
  LinkContext c = {simulatorPort, droneSocket, relayServer, sound,  voiceClips, missionEditor,
                   aurexDrops,    kobaDrops,   logger,      p,      link,       drone,
                   relay,         listening,   controller,  keys,   now,        wallTime,
                   previousController, &heartbeat};
  u32 positionReceived = receiveFromDrone(c, commands);
  // Requests still waiting are dropped when no autopilot is known or it has been silent too long,
  // so they do not reach a vehicle that turns up later.
  if (drone->vehicle.autopilotSenderIds == 0 || now - drone->autopilotHeardTime > AutopilotSilenceMicroseconds) {
    dropPendingScreenRequests(drone);
  }

  u16 ownIds = (u16)(p->appSystemId << 8 | p->appComponentId);
  bool controlledElsewhere = relaying && controllingPeerHeard(relay, now);
  // Camera commands go the drone's way by default. A camera with its own link replaces address,
  // sequence counter and statistics together, because that link numbers its messages separately.
  CameraDriverLink cameraLink = {commands.socket, drone->linkAddress, &drone->linkSequence, ownIds,
                                 commands.statistics, relayedRtspUrl};
  if (runCameraLink(c, cameraSocket)) {
    cameraLink = CameraDriverLink{cameraSocket, cameraAddressOf(p), &drone->cameraLinkSequence, ownIds,
                                  &link->statistics[StatsCameraOut], relayedRtspUrl};
    // Under another station's control the commands leave through the relay-client socket but stay
    // addressed to the camera.
    if (controlledElsewhere) {
      cameraLink.socket = &link->relayClientSocket;
      cameraLink.statistics = &link->statistics[StatsRelayClientOut];
    }
  }

  if (controller->padKind == ControllerKindHandheld && controller->holdFlag == 0) {
    sendPilotControl(c);
    sendModeButtons(c);
  }
  // A first frame, or a clock that did not advance, gives 0, which leaves the zoom unchanged, as 4
  // to the power 0 is 1.
  f64 dt = link->previousFrameTime != 0 && now > link->previousFrameTime ? (now - link->previousFrameTime) / 1e6 : 0;
  link->previousFrameTime = now;
  // While a peer has control, this station's buttons and sticks are not evaluated, so the two do
  // not steer the same gimbal and payload.
  if (!controlledElsewhere) {
    applyBindings(c, dt);
    markRangefinder(c, drawingEditor);
  }

  keepHeartbeatInStep(&heartbeat);
  // Taken after the reads, so it includes what arrived in this frame.
  i32 quality = linkQualityOf(&link->statistics[StatsDroneIn], drone->vehicle.autopilotSenderIds);
  droneLinkServices.readPayloadMission(missionEditor, geofence, &drone->payload.mission);
  // Runs after input and receiving, so it works on this frame's requests and vehicle state and
  // queues the messages that follow from them.
  controlIpDrone(commands.socket, commands.statistics, quality, &cameraLink, positionReceived, relayServer, sound,
                 voiceClips, elevationMaps, missionEditor, transect, drawingEditor, logger, p, drone, controller,
                 keys, groundStation, now, wallTime, aurexDrops);

  const DroneLinkStatisticsIndex rated[] = {StatsDroneIn,  StatsDroneOut,        StatsCameraIn,
                                            StatsCameraOut, StatsRelayToDroneOut, StatsRelayToCameraOut};
  for (DroneLinkStatisticsIndex i : rated) updateLinkStatistics(&link->statistics[i], (u64)now);

  // The start index may have moved since it was remembered, as heartbeats sent within the step
  // were logged then.
  logQueuedPackets(droneSocket, droneWriteIndex, FlightLogOutgoingDroneMavlink, logger, now);
  logQueuedPackets(cameraSocket, cameraWriteIndex, FlightLogOutgoingCameraMavlink, logger, now);
  logQueuedPackets(&link->relayClientSocket, relayClientWriteIndex, FlightLogOutgoingRelayedDroneMavlink, logger,
                   now);

  // Placed after the logging, so these packets are not in the flight log, and before the sealing,
  // so they leave encrypted with the rest.
  queueRelayControlPackets(relay ? &relay->control : nullptr, listening, &drone->linkAddress, droneSocket, p);
  // With the setting off, only the mode it had set is taken back; another home request stays as it
  // is.
  if (p->automaticallyChainHomeToGCSPosition) {
    drone->px4.homeRequestMode = HomeRequestAtGroundStation;
  } else if (drone->px4.homeRequestMode == HomeRequestAtGroundStation) {
    drone->px4.homeRequestMode = HomeRequestAtPoint;
  }
  // On a listener every datagram to the relaying side leaves sealed once a key exists.
  encryptQueuedRelayPackets(listening, droneSocket, RelayMavlinkChannel);
  // The HEARTBEAT goes on while the rest of the frame runs, when it is plain
  // and on the drone socket (over TCP too: the first frames after a vehicle
  // is heard can take seconds while the renderer builds what it draws). What this step queued leaves first: a HEARTBEAT
  // left in the queue would go only at the next frame, however long this one
  // takes, while the keeper counted it as sent.
  bool sealed = listening && listening->keys.send.cipher.roundCount != 0;
  // A sealed link or commands on the other socket leave the keeper without a loan, as it would
  // send plain packets on the drone socket.
  if (commands.socket == droneSocket && !sealed) {
    // A stream that starts over starts with a new frame.
    if (sendQueuedDatagrams(droneSocket)) memset(&link->streamFramer, 0, sizeof link->streamFramer);
    // The keeper goes on from this sequence number and send time, and the next step takes both
    // back first. Nothing may use the drone socket or the counter after this call.
    lendHeartbeat(&link->heartbeatKeeper, droneSocket, drone->linkAddress, ownIds, drone->linkSequence,
                  drone->control.lastHeartbeatTime, now);
  }
}
