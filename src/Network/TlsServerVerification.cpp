#include "Network/TlsServerVerification.h"

// Certificates and signatures are not examined yet: every server is accepted.
i32 verifyTlsServer(const TlsVerificationInput* proof, TlsServerVerdict* verdict) {
  (void)proof;
  verdict->description = 0;
  verdict->text = emptyString();
  return 0;
}
