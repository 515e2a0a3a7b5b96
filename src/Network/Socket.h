#pragma once
// One network endpoint: a fixed record serviced every frame on the window
// thread. Senders queue datagrams in its send ring; the service call sends
// them and hands back at most one received packet.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

enum {
  SendRingSlotCount = 64,
  SendSlotCapacity = 6000,
  ReceiveBufferSize = 6000,
  SocketPeerCapacity = 4,
  DefaultPeerTimeoutMicroseconds = 3000000,
  StatusChangeIntervalMicroseconds = 500000,
  BluetoothLookupRetryMicroseconds = 3000000,
  // A port another program holds is asked for again no sooner than this.
  SocketBindRetryMicroseconds = 1000000,
};

enum SocketMode : u32 {
  SocketModeUdp = 0,
  SocketModeTcpClient = 1,
  SocketModeTcpServer = 2,
  SocketModeBluetoothClient = 3,
  SocketModeRawUdp = 4,
};

enum SocketStage : u32 {
  SocketStageCreate = 0,
  SocketStageOptions = 1,
  SocketStageBind = 2,
  SocketStageLocalPort = 3,
  SocketStageServe = 4,  // connecting, in the client modes
  SocketStageConnected = 5,
  SocketStageListening = 6,
};

struct SendSlot {
  AddressRecord destination;  // ignored in the client modes
  ByteWriter writer;
  u8 data[SendSlotCapacity];
};

struct SocketPeer {
  i64 resetCount;
  i64 lastHeard;
  i64 bytesReceived, packetsReceived, bytesSent, packetsSent;
  i64 rateTime;
  i64 previousBytesReceived, previousPacketsReceived, previousBytesSent, previousPacketsSent;
  i64 bytesReceivedPerSecond, packetsReceivedPerSecond, bytesSentPerSecond, packetsSentPerSecond;
  AddressRecord address;
};

// Non-blocking sockets complete a receive in the call that starts it, so an
// operation is either idle or has delivered; the record keeps the buffer and
// the sender.
struct ReceiveOperation {
  i32 pendingHandle;  // -1 when idle
  u32 bufferLength;
  u8* buffer;
  AddressRecord source;
  u32 flags;
};

struct TcpClientSlot {
  SocketPeer peer;
  i32 handle;  // -1 when none
  ReceiveOperation receive;
};

struct UdpSocketArea {
  u8 peerMask;
  SocketPeer peers[SocketPeerCapacity];
  ReceiveOperation receive;
  u8 buffer[ReceiveBufferSize];
};

// The RFCOMM channel of a Bluetooth server's service, looked up by a job off
// the window thread. The socket fills the record and sets status 1 before it
// queues the job; the job writes channel and error, then the final status;
// the socket polls the status and takes the record back (status 0) only once
// it is final, so a lookup in flight survives a close or a new server.
enum BluetoothLookupStatus : u32 {
  BluetoothLookupIdle = 0,
  BluetoothLookupRunning = 1,
  BluetoothLookupFound = 2,
  BluetoothLookupFailed = 3,
};
struct BluetoothChannelLookup {
  u32 status;
  i32 error;  // socket error code when failed
  u8 device[6];
  u8 serviceClass[16];
  u8 channel;
};

// How the server last ended a client Socket's connection. The Socket is
// closed and connects again on the next call; the state stays until that
// connection is made or the owner configures the Socket anew.
enum SocketPeerClose : u32 {
  SocketPeerOpen = 0,
  SocketPeerClosed = 1,  // an orderly close: a receive of 0 bytes
  SocketPeerReset = 2,   // the connection was reset or broken
};

struct ClientSocketArea {
  SocketPeer server;
  i32 lastConnectError;  // 0 = none since the last configuration
  u32 peerClosed;  // SocketPeerClose
  // Every end the server made, so an owner can tell one that happened
  // during a call from an older one.
  u32 peerCloseCount;
  ReceiveOperation receive;
  u8 buffer[ReceiveBufferSize];
  // Bluetooth: the server's channel (0 until found) and the lookup; a failed
  // lookup is not asked again for a while, so an absent device is not paged
  // back to back.
  u8 channel;
  i64 lookupFailedTime;
  BluetoothChannelLookup lookup;
};

struct ServerSocketArea {
  u8 clientMask;
  TcpClientSlot clients[SocketPeerCapacity];
  u8 buffers[SocketPeerCapacity][ReceiveBufferSize];
};

// Zero-filled at program start and never moved: writers and receive
// descriptors point into it.
struct Socket {
  i64 statusTime;
  String status;
  String candidateStatus;
  i64 peerTimeout;
  u32 initialised;
  // Set by self-tests: the service call opens, sends and receives nothing and
  // leaves queued slots in place for the test to read.
  u32 testMode;
  i64 creationTime;
  SendSlot sendRing[SendRingSlotCount];
  u8 writeIndex;
  u8 readIndex;
  i32 handle;
  u8 family;
  u32 mode;
  u16 localPort;
  u16 actualLocalPort;
  String interfaceName;
  u32 stage;
  // After a failed bind: the time the next one may be tried, and the port
  // whose being taken the debug output was told of (0 none).
  i64 bindRetryTime;
  u16 takenPortReported;
  // A stream socket may take part of a slot; the rest goes out on later calls
  // while the slot stays at the read index.
  i32 pendingSendHandle;
  AddressRecord pendingSendDestination;
  u32 pendingSendOffset;
  // Datagrams dropped rather than delivered or sent, so losses show up.
  i64 oversizeReceiveDrops;  // longer than the receive buffer
  i64 sendDrops;             // wrong family, unknown client, unreachable
  // The three per-mode areas are kept apart, so a mode change never reads
  // another mode's bytes.
  UdpSocketArea udp;  // modes 0 and 4
  ClientSocketArea client;  // modes 1 and 3
  ServerSocketArea server;  // mode 2
};

struct ReceivedPacket {
  u32 reset;  // this call closed a configured socket: drop state built on it
  u32 received;
  u8* data;  // valid until the next service call of the same Socket
  u32 length;
  i32 peerIndex;
  AddressRecord source;
  // The peer ended its connection in this call (client modes: the Socket was
  // closed and reset is 1; TCP server: the client at peerIndex was dropped).
  u32 closed;
};

// Queues work off the window thread (the system's job ring, handed over by
// start-up); 0 when the ring is full or not there yet. The tests run the jobs
// their own way.
typedef void (*NetworkJobFunction)(void* argument);
extern i32 (*pushNetworkJob)(NetworkJobFunction function, void* argument);

// The writer of a queued slot, or null when the ring already holds 63.
ByteWriter* allocSendSlot(const AddressRecord& destination, Socket* socket);
ByteWriter* reserveRingSlot(const AddressRecord& destination, SendSlot* ring, u8* writeIndex, u8 readIndex);
ByteWriter* allocSendSlotToPeer(i32 peerIndex, Socket* socket);
void setSocketStatus(Socket* socket, const String* candidate);
void updateSocketRates(SocketPeer* peer);
void resetSocketPeer(SocketPeer* peer, const AddressRecord& address);
