#pragma once
// Helpers shared by the relay's own files.
#include "Relay/Relay.h"

bool isReplacedRelayKey(const RelayReplacedKeys* ring, const u8 key[RelayKeyLength]);
void rememberReplacedRelayKey(RelayReplacedKeys* ring, const u8 key[RelayKeyLength]);
// Datagram bytes of a sealed packet with a payload of this length.
i64 sealedRelayLength(i64 payloadLength);
// Appends a reorder entry; the caller has checked that it fits.
void appendHeldRelayPacket(RelayClient* client, i32 channel, u64 sequence, const u8* payload, i64 length, i64 now);
