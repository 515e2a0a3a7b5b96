#pragma once
// The relay to other ground stations, as the video inputs call it: every
// received relay-port datagram, the video and status forwarded on channel
// n + 1, the hello to an SV server. The relay itself has not landed; until it
// does these calls stay in their places and do nothing, and a received
// datagram is handled as it stands.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

struct RelayState;
struct RelayClient;
struct Preferences;
struct Socket;
struct ReceivedPacket;

inline void openRelayPeerPacket(const ReceivedPacket*, u32 /*channel*/, RelayState*, Preferences*, i64 /*now*/) {}
inline void forwardToRelayPeers(RelayState*, Socket* /*relaySocket*/, u32 /*channel*/, Preferences*,
                                const ByteWriter* /*payload*/) {}
inline void updateRelayPeerStatistics(RelayState*, Socket* /*relaySocket*/, u32 /*channel*/, Preferences*,
                                      i64 /*now*/) {}
// 1 with the span left on the payload to handle now.
inline i32 openRelayedPacket(Span* /*datagram*/, RelayClient*, u32 /*channel*/, i64 /*now*/) { return 1; }
inline Span takeNextRelayPacket(RelayClient*, u32 /*channel*/, i64 /*now*/) { return Span{nullptr, 0}; }
inline void sendRelayHello(RelayClient*, const AddressRecord* /*server*/, Socket*, i64 /*now*/) {}
