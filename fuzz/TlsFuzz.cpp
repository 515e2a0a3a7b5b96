// Server bytes into the TLS client. The first byte picks where the bytes go:
// even values feed them raw, in pieces, to a client that has just sent its
// ClientHello (hellos, TLS 1.2 messages in the clear, record framing); odd
// values treat them as plaintexts of TLS 1.3 handshake records, sealed here
// with the client's server handshake key, so the encrypted flight's messages
// and their reassembly are reached too.
#include <cstdlib>
#include <cstring>

#include "Network/TlsInternal.h"

static TlsClient tls;
static Socket socket;
static TlsSendQueue queue;

static void step() {
  TlsResult result;
  AddressRecord address = {};
  String name = emptyString();
  tlsClient(&result, &tls, &socket, &address, &name, &queue);
  if (result.plaintext.position > TlsPlaintextBufferSize) abort();
  socket.readIndex = socket.writeIndex;  // what the client sent is not kept
}

static void feed(const u8* data, size_t size) {
  if (tls.state < TlsStateServerFlight || size > (size_t)(TlsReceiveBufferSize - tls.receiveCount)) return;
  memcpy(tls.receiveBuffer + tls.receiveCount, data, size);
  tls.receiveCount += (i64)size;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 2) return 0;
  memset(&socket, 0, sizeof socket);
  socket.testMode = 1;
  socket.mode = SocketModeTcpClient;
  resetTlsClient(&tls);
  tls.state = TlsStateClientHelloPending;
  tls.resetTime -= 1000000;
  step();
  u8 mode = data[0];
  size_t piece = 1 + data[1] * 37;
  data += 2;
  size -= 2;
  if (mode & 1) {
    tls.tls13 = 1;
    tls.hashBits = 256;
    tls.aesKeyLength = 16;
    tls.cipherMode = TlsCipherGcm;
    tls.cipherSuite = 0x1301;
    tls.serverStep = TlsExpectEncryptedExtensions;
    u8 key[16] = {1, 2, 3};
    expandAesKey(&tls.serverHandshakeKey, 16, key);
    u64 sequence = 0;
    u8 record[TlsMaxPlaintextPerSlot];
    while (size > 0 && tls.state >= TlsStateServerFlight) {
      size_t n = size < piece ? size : piece;
      if (n > 2000) n = 2000;
      ByteWriter w = makeByteWriter(record, sizeof record);
      // The first byte of each piece is the inner content type.
      writeTls13Record(&w, data[0], data + 1, (i64)n - 1, tls.serverHandshakeIv, &tls.serverHandshakeKey, &sequence);
      feed(record, (size_t)w.position);
      step();
      data += n;
      size -= n;
    }
  } else {
    while (size > 0 && tls.state >= TlsStateServerFlight) {
      size_t n = size < piece ? size : piece;
      feed(data, n);
      step();
      data += n;
      size -= n;
    }
  }
  return 0;
}
