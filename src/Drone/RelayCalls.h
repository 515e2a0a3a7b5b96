#pragma once
// The relay to other ground stations as the drone link update calls it, on
// channel 0 (MAVLink). Until the relay lands these are stand-ins: no peer is
// known, nothing is held back or sent, and plain datagrams pass unchanged.
#include "Foundation/AddressRecord.h"
#include "Foundation/ByteWriter.h"

struct RelayState;
struct RelayClientState;
struct RelayPeer;
struct Socket;
struct ReceivedPacket;
struct Preferences;
struct FlightLogger;
struct GamePadState;
struct KeyboardState;

enum { RelayMavlinkChannel = 0, RelayForwardCapacity = 7000 };

// What a datagram from a relay peer held; kind is its first byte (0xFD or
// 0xFE for MAVLink).
struct RelayPeerPacket {
  RelayPeer* peer;  // null when none
  u32 kind;
  u32 payloadLength;
  u8* payload;
};

// A packet the listening side held back and now releases; data null when none.
struct RelayHeldPacket {
  u8* data;
  i32 length;
  AddressRecord source;
};

// Listening side.
void sendRelayHello(RelayClientState* client, const AddressRecord* relayingSide, Socket* socket, i64 now);
RelayHeldPacket takeNextRelayPacket(RelayClientState* client, u32 channel, FlightLogger* logger,
                                    const GamePadState* controller, KeyboardState* keys, i64 now);
// Non-zero when the caller should process the datagram's data and length,
// which it may change (a sealed packet's payload).
i32 openRelayedPacket(ReceivedPacket* datagram, RelayClientState* client, i32 channel, FlightLogger* logger,
                      const GamePadState* controller, KeyboardState* keys, i64 now);
void queueRelayControlPackets(RelayClientState* client, const AddressRecord* droneAddress, Socket* droneSocket,
                              Preferences* preferences);
void encryptQueuedRelayPackets(RelayClientState* client, Socket* socket, i32 channel);
// A video stream address handed to the relaying side with the next control packets.
void handOverVideoStream(RelayClientState* client, const u8* address, i32 length);

// Relaying side.
void updateRelayPeerStatistics(RelayState* relay, Socket* socket, i32 channel, const Preferences* preferences,
                               i64 now);
void sendRelayIdAndStatus(RelayState* relay, Socket* socket, const GamePadState* controller,
                          const KeyboardState* keys, const Preferences* preferences, i64 now);
RelayPeerPacket* openRelayPeerPacket(RelayPeerPacket* result, const ReceivedPacket* datagram, i32 channel,
                                     RelayState* relay, const Preferences* preferences, i64 now);
u32 isControllingRelayPeer(const RelayState* relay, const RelayPeer* peer);
// Program time the controlling peer was last heard on channel 0; 0 when none.
i64 controllingRelayPeerHeardTime(const RelayState* relay);
// bytes: the writer's position is the length.
void forwardToRelayPeers(RelayState* relay, Socket* socket, i32 channel, const Preferences* preferences,
                         const ByteWriter* bytes);
