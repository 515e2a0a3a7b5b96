// The relay's sealed packets beside the same construction on OpenSSL
// (AES-128-CBC with a zero IV, then HMAC-SHA-256 over the channel byte and
// the datagram, cut to 16 bytes), sealing and opening 100- and 1,400-byte
// payloads; and one frame of relaying 500 MAVLink messages a second to six
// listeners over loopback UDP.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "Network/Address.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "Network/X25519.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Relay/Relay.h"

namespace {

// Fills the buffer with the same bytes on each run: byte 1 is 138 and byte 2 is 269 cut to 13. The
// first byte becomes 0xFD, the MAVLink 2 start byte; the test on n keeps an empty vector from
// being written to.
std::vector<u8> payload(size_t n) {
  std::vector<u8> b(n);
  for (size_t i = 0; i < n; i++) b[i] = (u8)(i * 131 + 7);
  if (n) b[0] = 0xFD;
  return b;
}

struct Keys {
  RelayKeys relaying, listener;
  u8 aesKey[16], macKey[32];  // the relaying side's sending keys, for OpenSSL
  Keys() {
    u8 a[32], b[32], pa[32], pb[32], s[32];
    for (int i = 0; i < 32; i++) a[i] = (u8)(i + 1), b[i] = (u8)(3 * i + 2);
    // x25519 gets a scratch copy, so a and b still hold the private keys when deriveRelayKeys
    // takes them.
    memcpy(s, a, 32);
    x25519(pa, s, X25519BasePoint);
    memcpy(s, b, 32);
    x25519(pb, s, X25519BasePoint);
    deriveRelayKeys(&relaying, a, pa, pb, true);
    deriveRelayKeys(&listener, b, pa, pb, false);
    for (int i = 0; i < 16; i++) aesKey[i] = (u8)(i * 5 + 1);
    for (int i = 0; i < 32; i++) macKey[i] = (u8)(i * 9 + 3);
  }
};

// The same sealed format on OpenSSL, keys set once as ours are.
struct OpensslSealer {
  // Members are initialised in this order, and macContext needs mac to exist first.
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* macContext = EVP_MAC_CTX_new(mac);
  OpensslSealer(const u8 aesKey[16], const u8 macKey[32], bool encrypt) {
    u8 iv[16] = {};
    EVP_CipherInit_ex(cipher, EVP_aes_128_cbc(), nullptr, aesKey, iv, encrypt ? 1 : 0);
    // Bodies are already whole 16-byte blocks. With padding on, decryption would hold back the
    // last block until a final call, which crypt never makes.
    EVP_CIPHER_CTX_set_padding(cipher, 0);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, (char*)"SHA256", 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(macContext, macKey, 32, params);
  }
  ~OpensslSealer() {
    EVP_MAC_CTX_free(macContext);
    EVP_MAC_free(mac);
    EVP_CIPHER_CTX_free(cipher);
  }
  void tag(u8 out[16], const u8* data, size_t length) {
    u8 channel = 0, full[32];
    size_t n;
    // A null key restarts the MAC under the key set in the constructor, so no packet pays for key
    // set-up.
    EVP_MAC_init(macContext, nullptr, 0, nullptr);
    EVP_MAC_update(macContext, &channel, 1);
    EVP_MAC_update(macContext, data, length);
    EVP_MAC_final(macContext, full, &n, sizeof full);
    memcpy(out, full, 16);
  }
  // Works in place, in the direction chosen at construction (-1 leaves it as it is). The length
  // must be a multiple of 16, since nothing flushes a partial block.
  void crypt(u8* data, size_t length) {
    u8 iv[16] = {};
    int n;
    // Puts the zero IV back; otherwise CBC would chain on from the last block of the packet
    // before.
    EVP_CipherInit_ex(cipher, nullptr, nullptr, nullptr, iv, -1);
    EVP_CipherUpdate(cipher, data, &n, data, (int)length);
  }
};

size_t opensslSeal(OpensslSealer* s, u8* slot, const std::vector<u8>& bytes, u64 sequence) {
  // The 12 bytes are check value (2), sequence (8) and length (2). The sum is rounded up to whole
  // blocks: 100 bytes give a body of 112 and a packet of 129; 1,400 give 1,424 and 1,441.
  size_t length = bytes.size(), body = 16 * ((12 + length + 15) / 16);
  slot[0] = 3;
  slot[1] = 0x34;
  slot[2] = 0x12;
  memcpy(slot + 3, &sequence, 8);
  slot[11] = (u8)length;
  slot[12] = (u8)(length >> 8);
  memcpy(slot + 13, bytes.data(), length);
  // Zeroes the rest of the last block: nothing for 100 bytes, 12 bytes for 1,400.
  memset(slot + 13 + length, 0, 1 + body - 13 - length);
  s->crypt(slot + 1, body);
  // The tag covers the clear first byte and the encrypted body, so it has to come after crypt.
  s->tag(slot + 1 + body, slot, 1 + body);
  return 1 + body + 16;
}

void BM_RelaySeal_Ours(benchmark::State& state) {
  Keys keys;
  std::vector<u8> bytes = payload((size_t)state.range(0));
  u8 slot[SendSlotCapacity];
  u64 counter = 0;
  for (auto _ : state) {
    // The payload is written afresh each time because sealing replaces it in the slot. opensslSeal
    // makes the same copy, so both sides pay for it.
    ByteWriter w = makeByteWriter(slot, sizeof slot);
    writeBytes(bytes.data(), (i64)bytes.size(), &w);
    sealRelayPayload(&w, 0x1234, &counter, &keys.relaying.send, 0);
    benchmark::DoNotOptimize(slot);
  }
  // Counts payload bytes only, not header, padding or tag.
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_RelaySeal_OpenSSL(benchmark::State& state) {
  Keys keys;
  OpensslSealer sealer(keys.aesKey, keys.macKey, true);
  std::vector<u8> bytes = payload((size_t)state.range(0));
  u8 slot[SendSlotCapacity];
  u64 counter = 0;
  for (auto _ : state) {
    opensslSeal(&sealer, slot, bytes, ++counter);
    benchmark::DoNotOptimize(slot);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_RelayOpen_Ours(benchmark::State& state) {
  Keys keys;
  static RelayClient client;
  // The static client outlives a call and the benchmark library may call this function several
  // times, so it is cleared before its fields are set.
  memset(&client, 0, sizeof client);
  client.keys = keys.listener;
  client.checkValue = 0x1234;
  client.reorder = makeByteWriter(client.reorderArea, RelayReorderCapacity);
  AddressRecord relaying = {};
  std::vector<u8> bytes = payload((size_t)state.range(0));
  u8 sealed[SendSlotCapacity], work[SendSlotCapacity];
  ByteWriter w = makeByteWriter(sealed, sizeof sealed);
  writeBytes(bytes.data(), (i64)bytes.size(), &w);
  u64 counter = 0;
  sealRelayPayload(&w, 0x1234, &counter, &keys.relaying.send, 0);
  for (auto _ : state) {
    memcpy(work, sealed, (size_t)w.position);
    // The same packet is opened every time, so the last accepted number goes back to 0 to keep it
    // from counting as a repeat.
    client.lastAccepted[0] = 0;
    ReceivedPacket packet = {};
    packet.data = work;
    packet.length = (u32)w.position;
    if (!openRelayedPacket(&packet, &client, 0, &relaying, nullptr, nullptr, nullptr, 1)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(packet.data);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_RelayOpen_OpenSSL(benchmark::State& state) {
  Keys keys;
  // The direction is fixed at construction, so opening needs an object of its own with the same
  // keys.
  OpensslSealer sealer(keys.aesKey, keys.macKey, true), opener(keys.aesKey, keys.macKey, false);
  std::vector<u8> bytes = payload((size_t)state.range(0));
  u8 sealed[SendSlotCapacity], work[SendSlotCapacity];
  size_t length = opensslSeal(&sealer, sealed, bytes, 1);
  u64 last = 0;
  for (auto _ : state) {
    memcpy(work, sealed, length);
    u8 expected[16];
    // The tag is checked over the ciphertext before anything is decrypted. For 100 bytes it covers
    // 113 of the 129, and crypt then takes the 112 after the first byte.
    opener.tag(expected, work, length - 16);
    if (CRYPTO_memcmp(expected, work + length - 16, 16) != 0) state.SkipWithError("refused");
    opener.crypt(work + 1, length - 17);
    u64 sequence;
    memcpy(&sequence, work + 3, 8);
    size_t l = work[11] | work[12] << 8;
    // The sealed sequence is 1 and last stays 0, so each pass is accepted. For 100 bytes the
    // length test compares 113 with 113.
    if (work[1] != 0x34 || sequence <= last || 13 + l > length - 16) state.SkipWithError("refused");
    benchmark::DoNotOptimize(work);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

BENCHMARK(BM_RelaySeal_Ours)->Arg(100)->Arg(1400);
BENCHMARK(BM_RelaySeal_OpenSSL)->Arg(100)->Arg(1400);
BENCHMARK(BM_RelayOpen_Ours)->Arg(100)->Arg(1400);
BENCHMARK(BM_RelayOpen_OpenSSL)->Arg(100)->Arg(1400);

// One 60 Hz frame of a relaying side: 500 MAVLink messages a second (8 or 9
// a frame, 20 to 280 bytes) copied to six keyed listeners, sealed and sent
// on a real loopback socket; the listeners' sockets are drained outside the
// timing.
void BM_RelayForwardFrame(benchmark::State& state) {
  Keys keys;
  static RelayState relay;
  static Preferences preferences;
  memset(&relay, 0, sizeof relay);
  memset(&preferences, 0, sizeof preferences);
  int listeners[RelayPeerCapacity];
  for (int i = 0; i < RelayPeerCapacity; i++) {
    listeners[i] = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000002 + (u32)i);
    bind(listeners[i], (sockaddr*)&a, sizeof a);
    socklen_t n = sizeof a;
    getsockname(listeners[i], (sockaddr*)&a, &n);
    RelayPeer* peer = &relay.peers[relay.peerCount++];
    const u8 address[4] = {127, 0, 0, (u8)(2 + i)};
    peer->address = makeAddressRecord(4, address, ntohs(a.sin_port));
    peer->port[0] = ntohs(a.sin_port);
    peer->share[0] = 1;
    peer->lastReceiveTime[0] = 1;
    peer->keys = keys.relaying;
    peer->checkValue = (u16)(0x100 + i);
  }
  Socket* relaySocket = (Socket*)calloc(1, sizeof(Socket));
  String any = emptyString();
  ReceivedPacket packet;
  // Steps the socket until it reaches the serving stage, giving up after 50 passes.
  for (int i = 0; i < 50 && relaySocket->stage < SocketStageServe; i++)
    serviceSocket(&packet, relaySocket, 4, SocketModeUdp, 0, &any, nullptr);
  std::vector<std::vector<u8>> messages;
  // Sizes run 20, 57, 94 and so on; the eighth is 279 and the ninth wraps round to 55.
  for (int i = 0; i < 9; i++) messages.push_back(payload((size_t)(20 + (i * 37) % 261)));
  int frame = 0;
  u8 drain[8192];
  for (auto _ : state) {
    // Twenty frames of 9 and forty of 8 make 180 + 320 = 500.
    int count = frame++ % 3 == 0 ? 9 : 8;  // 500 a second at 60 frames
    for (int m = 0; m < count; m++) {
      ByteWriter bytes = makeByteWriter(messages[(size_t)m].data(), (i64)messages[(size_t)m].size());
      // Marks the writer as full, so the bytes already in the vector count as its contents.
      bytes.position = bytes.capacity;
      forwardToRelayPeers(&relay, relaySocket, 0, &preferences, &bytes);
    }
    serviceSocket(&packet, relaySocket, 4, SocketModeUdp, 0, &any, nullptr);
    state.PauseTiming();
    // Emptying the sockets each frame keeps their receive buffers from filling up. They are
    // non-blocking, so recv fails once nothing is left and the loop ends.
    for (int fd : listeners)
      while (recv(fd, drain, sizeof drain, 0) > 0) {
      }
    state.ResumeTiming();
  }
  closeSocket(relaySocket);
  free(relaySocket);
  for (int fd : listeners) close(fd);
}
BENCHMARK(BM_RelayForwardFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
