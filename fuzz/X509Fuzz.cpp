// Any bytes as a server's Certificate message: reading it (both TLS forms),
// building and checking a chain over it and matching host names must stay
// inside the message and the fixed records, and terminate quickly. The last
// certificate of the message stands in as trust anchor, so well-formed
// inputs reach the signature checks too.
#include <cstdlib>
#include <cstring>

#include "Network/ServerAuthentication.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 1) return 0;
  u32 tls13 = data[0] & 1;
  data++;
  size--;
  // An exact copy, so that reads past the end are caught.
  u8* body = (u8*)malloc(size ? size : 1);
  memcpy(body, data, size);
  static CertificateList list;
  i32 result = parseCertificateMessage(&list, body, (i64)size, tls13);
  if (result == CertificateMessageRead) {
    if (list.count < 1 || list.count > CertificateListCapacity) abort();
    const char* hosts[] = {"localhost", "127.0.0.1", "a.example.test", "[0:0:0:0:0:0:0:1]"};
    for (i32 i = 0; i < list.count; i++) {
      for (const char* host : hosts) certificateNamesHost(&list.certificates[i], stringFromCString(host));
    }
    ChainVerification chain;
    i64 now = 13400000000000;  // 2025
    u32 failure = verifyCertificateChain(&chain, list.certificates, list.count, &list.certificates[list.count - 1], 1,
                                         makeString("localhost"), now);
    if (failure == ChainTrusted && (chain.length < 1 || chain.length > CertificateChainMaxLength)) abort();
    chainFailureText(failure, makeString("localhost"));
  }
  free(body);
  return 0;
}
