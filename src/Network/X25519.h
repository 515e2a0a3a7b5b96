#pragma once
// X25519 (RFC 7748): Diffie-Hellman on Curve25519 with a constant-time
// Montgomery ladder. Scalars, u-coordinates and results are 32-byte
// little-endian strings.
#include "Foundation/Types.h"

// The u-coordinate of the base point, 9.
extern const u8 X25519BasePoint[32];

// out = X25519(scalar, u); returns out. The scalar is clamped in place
// (decodeScalar25519), so callers that keep a private key pass a copy. Bit 255
// of u is ignored and u is not changed; non-canonical u values are reduced.
u8* x25519(u8 out[32], u8 scalar[32], const u8 u[32]);

// x25519 for a peer's public value: 0, or 1 when the shared secret is all
// zero (a low-order peer key), which must not be used. Clamps the scalar in
// place like x25519.
i32 x25519SharedSecret(u8 out[32], u8 scalar[32], const u8 peerU[32]);
