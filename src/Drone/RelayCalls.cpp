/*
 * Gives each relay call a neutral answer, so the drone link runs as if no relay peer existed.
 */
#include "Drone/RelayCalls.h"

void sendRelayHello(RelayClientState*, const AddressRecord*, Socket*, i64) {}

// The null data pointer tells the caller that no packet is held.
RelayHeldPacket takeNextRelayPacket(RelayClientState*, u32, FlightLogger*, const GamePadState*, KeyboardState*, i64) {
  return RelayHeldPacket{};
}

// Returning 1 with the datagram untouched lets the caller process it as received; 0 would make it
// skip the packet.
i32 openRelayedPacket(ReceivedPacket*, RelayClientState*, i32, FlightLogger*, const GamePadState*, KeyboardState*,
                      i64) {
  return 1;
}

void queueRelayControlPackets(RelayClientState*, const AddressRecord*, Socket*, Preferences*) {}
void encryptQueuedRelayPackets(RelayClientState*, Socket*, i32) {}
void handOverVideoStream(RelayClientState*, const u8*, i32) {}

void updateRelayPeerStatistics(RelayState*, Socket*, i32, const Preferences*, i64) {}
void sendRelayIdAndStatus(RelayState*, Socket*, const GamePadState*, const KeyboardState*, const Preferences*, i64) {}

// The result is zeroed before it is returned, so peer is null and no stale payload is left in the
// caller's storage.
RelayPeerPacket* openRelayPeerPacket(RelayPeerPacket* result, const ReceivedPacket*, i32, RelayState*,
                                     const Preferences*, i64) {
  *result = RelayPeerPacket{};
  return result;
}

u32 isControllingRelayPeer(const RelayState*, const RelayPeer*) { return 0; }
i64 controllingRelayPeerHeardTime(const RelayState*) { return 0; }
void forwardToRelayPeers(RelayState*, Socket*, i32, const Preferences*, const ByteWriter*) {}
