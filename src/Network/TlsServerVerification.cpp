#include "Network/TlsServerVerification.h"

#include "Network/ServerAuthentication.h"
#include "OsLayer/OsLayer.h"

static TrustStore processTrustStore;

TrustStore* getTrustStore() { return &processTrustStore; }

// Against the system's trusted authorities (loaded at start) and the wall
// clock; a store that is not loaded refuses every server.
i32 verifyTlsServer(const TlsVerificationInput* proof, TlsServerVerdict* verdict) {
  return authenticateTlsServer(proof, verdict, getTrustStore(), osMillisecondsSince1601Utc());
}
