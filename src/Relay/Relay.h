#pragma once
// The relay between ground stations: a relaying side shares its drone link
// and video with up to six listening stations over UDP and takes control
// input from one of them. Three channels (0 MAVLink, 1 and 2 video), each
// with its own sequence numbers.
//
// Datagrams, by their first byte: 1 key announcement (plain, 1 + 32-byte
// x25519 public key), 2 hello (1 + public key + encrypted body + tag),
// 3 sealed (1 + encrypted header, payload and zero padding + tag), anything
// else plain. Sealed bytes from offset 1: u16 check value, u64 sequence
// number, u16 payload length L, the payload, zero bytes to a whole block;
// AES-128-CBC with a zero IV, then a 16-byte tag: HMAC-SHA-256 over the
// channel byte and every datagram byte before the tag, cut to 16 bytes.
// Each direction has its own AES and HMAC key, from HKDF-SHA-256 over the
// x25519 secret with both public keys in the info.
//
// Everything here runs on the window thread once per frame.
#include "Foundation/AddressRecord.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/String.h"
#include "Network/Aes.h"
#include "Network/Hmac.h"

struct Socket;
struct ReceivedPacket;
struct Preferences;
struct FlightLogger;
struct GamePadState;
struct KeyboardState;

enum {
  RelayChannelCount = 3,
  RelayMavlinkChannel = 0,
  RelayPeerCapacity = 6,
  RelayKeyLength = 32,
  RelayAnnouncementLength = 33,
  RelayHeaderLength = 13,
  RelayTagLength = 16,
  // The largest payload whose sealed packet, tag included, fits a send slot.
  RelayMaxPayload = 5956,
  RelayReorderCapacity = 65536,
  RelayReorderEntryHeader = 19,
  // Replaced keys remembered so that none is ever taken back.
  RelayReplacedKeyCapacity = 16,
  RelayControlTextCapacity = 253,
};

enum RelayDatagramKind : u32 {
  RelayKeyAnnouncement = 1,
  RelayHello = 2,
  RelaySealed = 3,
};

enum RelayPayloadKind : u32 {
  RelayPayloadPassword = 5,
  RelayPayloadControllerStatus = 6,
  RelayPayloadControl = 8,
};

// Microsecond spans of the relay.
const i64 RelayAnnouncementInterval = 1000000;
const i64 RelayHelloInterval = 1000000;
const i64 RelayStatisticsInterval = 1000000;
const i64 RelayPasswordInterval = 1000000;
const i64 RelayControllerStatusInterval = 30000;
const i64 RelayHeardWindow = 3000000;
const i64 RelayReorderWait = 500000;
// A keyed side takes another key only after this long without an
// authenticated datagram under the current one, so a spoofed announcement or
// hello cannot cut a working session.
const i64 RelayKeyHoldTime = 3000000;
// A listener that never completed a hello may be replaced after this long.
const i64 RelayStrayPeerSilence = 10000000;

// One direction's keys: AES-128 for the body, HMAC-SHA-256 for the tag.
struct RelayDirectionKeys {
  AesKeySchedule cipher;  // round count 0: no key
  HmacSha256Context mac;
};

struct RelayKeys {
  RelayDirectionKeys send;
  RelayDirectionKeys receive;
};

// Old keys that must never come back (a ring; oldest overwritten).
struct RelayReplacedKeys {
  u32 count;  // entries written, ever
  u8 keys[RelayReplacedKeyCapacity][RelayKeyLength];
};

// Settings a listener hands to its relaying side.
struct RelayControlBlock {
  u32 textPending;
  String text;
  u32 valuePending;
  f64 value;
  u32 bytePending;
  u32 byteValue;
};

// One listener as the relaying side knows it.
struct RelayPeer {
  u32 seen;  // listed on the sharing screen, or made the controlling peer
  u32 share[RelayChannelCount];
  i64 lastReceiveTime[RelayChannelCount];  // 0 = never
  i64 lastAnnouncementTime;
  u32 announcementCount;
  u16 port[RelayChannelCount];
  AddressRecord address;
  u64 lastAccepted[RelayChannelCount];
  u64 sendCounter[RelayChannelCount];
  u8 publicKey[RelayKeyLength];
  RelayKeys keys;  // send.cipher round count 0 before the first hello
  u16 checkValue;
  u64 passwordEcho;
  String name;
  u64 bytesReceived;
  u32 accepted;
  u32 lost;
  u64 bytesAtLastPass;
  u32 acceptedAtLastPass;
  u32 lostAtLastPass;
  u64 bytesPerSecond;
  u32 acceptedPerSecond;
  u32 lostPerSecond;
  u32 percentReceived;
  // Datagrams refused: bad tag, a replaced or unusable key, a plain datagram
  // while encrypting.
  u32 rejected;
  i64 lastAuthenticatedTime;  // 0 = never
  i64 firstHeardTime;
};

// The relaying side.
struct RelayState {
  u8 privateKey[RelayKeyLength];
  u8 publicKey[RelayKeyLength];
  i64 lastPasswordTime;
  i64 lastControllerStatusTime;
  i64 controllingDropTime;
  i64 ringFullTime;
  AddressRecord controllingListener;
  u64 password;
  RelayPeer* controllingPeer;
  i32 peerCount;
  RelayPeer peers[RelayPeerCapacity];
  i64 lastStatisticsTime;
  i64 statisticsInterval;
  RelayControlBlock control;
  RelayReplacedKeys replacedKeys;
};

// The listening side.
struct RelayClient {
  String deviceName;
  u8 privateKey[RelayKeyLength];
  u16 checkValue;
  u8 publicKey[RelayKeyLength];
  u8 relayingPublicKey[RelayKeyLength];
  RelayKeys keys;  // receive.cipher round count 0 before the first announcement
  u64 password;
  u64 lastAccepted[RelayChannelCount];
  i64 lastDelivery[RelayChannelCount];
  u64 sendCounter[RelayChannelCount];
  u32 plain;
  i64 lastAnnouncementTime;
  // The last packet's time: with a controller record (the drone link), and
  // without one (the video streams).
  i64 lastPacketTime;
  i64 lastVideoPacketTime;
  i64 lastControllerStatusTime;
  i64 lastHelloTime;
  u64 lastControllerValue;
  u32 bytesReceived;
  u32 accepted;
  u32 lost;
  u32 bytesAtLastPass;
  u32 acceptedAtLastPass;
  u32 lostAtLastPass;
  u32 bytesPerSecond;
  u32 acceptedPerSecond;
  u32 lostPerSecond;
  i64 lastStatisticsTime;
  i64 statisticsInterval;
  u32 percentReceived;
  u32 rejected;
  i64 lastAuthenticatedTime;
  RelayReplacedKeys replacedKeys;
  AddressRecord sender[RelayChannelCount];
  ByteWriter reorder;
  u8 reorderArea[RelayReorderCapacity];
};

// What openRelayPeerPacket found in a datagram.
struct RelayPeerPacket {
  RelayPeer* peer;  // null when none
  u32 kind;         // the first byte, or the payload's first byte; 0 nothing to deliver
  u32 payloadLength;
  u8* payload;  // null when none
};

// A packet released by the reorder buffer; data null when none.
struct RelayHeldPacket {
  u8* data;
  i32 length;
  AddressRecord source;
};

// Start-up: fresh key pairs (and check value) from the system's random
// generator; the App Cache then restores names, passwords and addresses.
// false when the generator failed (the record stays without keys).
bool initRelayState(RelayState* relay);
bool initRelayClient(RelayClient* client, const String* deviceName);

// Both sides' keys from one's private key and the other's public key. false
// for an all-zero shared secret (a low-order key), which is never used.
bool deriveRelayKeys(RelayKeys* keys, const u8 ownPrivate[32], const u8 relayingPublic[32],
                     const u8 listenerPublic[32], bool relayingSide);

// The tag of `length` datagram bytes on a channel.
void relayTag(u8 tag[RelayTagLength], const HmacSha256Context* mac, i32 channel, const u8* data, i64 length);
// 1 when the datagram's last 16 bytes are its tag (constant time).
i32 checkRelayTag(const HmacSha256Context* mac, i32 channel, const u8* datagram, i64 length);

// Seals the payload in the writer in place (header, padding, encryption,
// tag) with a check value, the channel's counter and keys. A payload above
// RelayMaxPayload, or one that does not fit, sets the overflow flag and the
// slot is emptied: it must never leave half sealed or plain.
void sealRelayPayload(ByteWriter* slot, u16 checkValue, u64* counter, const RelayDirectionKeys* keys, i32 channel);
void sealRelayPacket(RelayPeer* peer, i32 channel, ByteWriter* slot);
void encryptQueuedRelayPackets(RelayClient* client, Socket* socket, i32 channel);

// Listening side. relayingSide: the address the link or stream is aimed at
// (announcements count only from there). Nonzero when the caller should
// process the datagram's data and length (which may now be a payload).
i32 openRelayedPacket(ReceivedPacket* datagram, RelayClient* client, i32 channel, const AddressRecord* relayingSide,
                      FlightLogger* logger, GamePadState* controller, KeyboardState* keys, i64 now);
RelayHeldPacket takeNextRelayPacket(RelayClient* client, u32 channel, FlightLogger* logger, GamePadState* controller,
                                    KeyboardState* keys, i64 now);
i32 handleRelayPayload(RelayClient* client, i32 channel, u64 sequence, const u8* payload, i32 length,
                       FlightLogger* logger, GamePadState* controller, KeyboardState* keys, i64 now);
void sendRelayHello(RelayClient* client, const AddressRecord* relayingSide, Socket* socket, i32 channel, i64 now);
void queueRelayControlPackets(RelayControlBlock* control, RelayClient* client, const AddressRecord* remote,
                              Socket* droneSocket, Preferences* preferences);
// A listener's new camera stream address, handed to its relaying side with
// the next control packets; nothing when it is the one already handed over.
void setRelayControlText(RelayControlBlock* control, const u8* text, i32 length);
// Applies a control payload (kind 8) to a control block.
void applyRelayControlPayload(RelayControlBlock* control, const u8* payload, i64 length);

// Relaying side.
RelayPeerPacket* openRelayPeerPacket(RelayPeerPacket* result, const ReceivedPacket* datagram, i32 channel,
                                     RelayState* relay, const Preferences* preferences, i64 now);
void forwardToRelayPeers(RelayState* relay, Socket* socket, i32 channel, const Preferences* preferences,
                         const ByteWriter* bytes);
ByteWriter* makeRoomForPeer(const AddressRecord* destination, Socket* socket);
void updateRelayPeerStatistics(RelayState* relay, Socket* socket, i32 channel, const Preferences* preferences,
                               i64 now);
void sendRelayIdAndStatus(RelayState* relay, Socket* socket, const GamePadState* controller,
                          const KeyboardState* keys, const Preferences* preferences, i64 now);
u32 relayPeerNeedsAttention(const RelayState* relay, const Preferences* preferences);
// Program time the controlling peer was last heard on channel 0; 0 when none.
i64 controllingRelayPeerHeardTime(const RelayState* relay);
// The pilot's "Grant Control" for a peer: control moves to it with all its
// sharing on, or is taken back from it when it holds control; a new random
// control id either way, so a station that lost control cannot act on the old.
void grantRelayControl(RelayState* relay, RelayPeer* peer);

// Same family and address bytes (4 for IPv4, 16 otherwise); ports not compared.
bool isSameRelayHost(const AddressRecord& a, const AddressRecord& b);

// Writes controller-state entries to the flight log; set by the application
// frame (the flight logger lives above the relay). Does nothing by default.
extern void (*relayLogControllerState)(FlightLogger* logger, const GamePadState* controller,
                                       const KeyboardState* keys);
