/*
 * Replays three recorded TLS sessions against the client's state machine with no real connection.
 * Each test prepares the fixture and the client, copies a recorded server flight into the receive
 * buffer, runs tlsClient through step, and then compares the send ring with the recorded client
 * records. Slot numbers stand for the order of sending, so a record sent out of turn shows up as a
 * mismatch. Comparisons follow the course of the session, and the first that fails returns its own
 * number, which tells how far the replay came.
 */
#include "Network/TlsSelfTest.h"

#include <string.h>

#include "Network/TlsServerVerification.h"
#include "Network/X25519.h"

struct TlsSelfTestFixture {
  Socket socket;
  TlsSendQueue queue;
  AddressRecord address;
  String serverName;
  TlsResult result;
};

// Appends, so bytes the client has not consumed yet stay in front. The receive buffer must have
// room for the whole flight.
static void feed(TlsClient* tls, TlsTranscriptBytes bytes) {
  memcpy(tls->receiveBuffer + tls->receiveCount, bytes.data, (size_t)bytes.length);
  tls->receiveCount += bytes.length;
}

// When no block is to be had the text is dropped, and the test then fails at the record that
// should have carried it.
static void queueText(TlsSendQueue* queue, const char* text) {
  ByteWriter* w = takeTlsSendBlock(queue);
  if (w) writeCString(text, w);
}

static void step(TlsSelfTestFixture* f, TlsClient* tls) {
  tlsClient(&f->result, tls, &f->socket, &f->address, &f->serverName, &f->queue);
}

static bool slotHolds(const TlsSelfTestFixture* f, int slot, TlsTranscriptBytes expected) {
  return memcmp(f->socket.sendRing[slot].data, expected.data, (size_t)expected.length) == 0;
}

static bool plaintextIs(const TlsSelfTestFixture* f, const char* expected) {
  String received = stringFromWriterText(&f->result.plaintext);
  String wanted = stringFromCString(expected);
  return received.length == wanted.length && memcmp(received.text, wanted.text, wanted.length) == 0;
}

// The transcripts test the record layer and both key schedules; the
// recording server's certificate and signature are whatever that throwaway
// server had, so the replay takes them as they come.
static i32 acceptRecordedServer(const TlsVerificationInput*, TlsServerVerdict* verdict) {
  verdict->description = 0;
  verdict->text = emptyString();
  return 0;
}

// The client as it would be after sending the transcript's ClientHello.
static void prepare(TlsSelfTestFixture* f, TlsClient* tls, const TlsSelfTestTranscript* t, bool tls12) {
  memset(&f->socket, 0, sizeof f->socket);
  f->socket.testMode = 1;
  f->socket.mode = SocketModeTcpClient;
  memset(&f->queue, 0, sizeof f->queue);
  resetTlsClient(tls);
  memcpy(tls->x25519PrivateKey, t->clientPrivateKey, 32);
  // x25519 clamps its scalar in place, so it gets a copy and the client keeps the key bytes as
  // recorded.
  u8 scalar[32];
  memcpy(scalar, t->clientPrivateKey, 32);
  x25519(tls->x25519PublicKey, scalar, X25519BasePoint);
  if (tls12) tls->fixedIvs = 1;
  tls->replayVerification = acceptRecordedServer;
  f->serverName = stringFromCString(t->serverName);
  memset(&f->address, 0, sizeof f->address);
  // TLS 1.2 derives its keys from the client random, so the recorded one must be put back. In both
  // versions the ClientHello has to enter the transcript by hand, because the client did not send
  // it here: SHA-256 for the 1.2 recordings, SHA-384 for the 1.3 one.
  if (tls12) {
    memcpy(tls->clientRandom, t->clientRandom, 32);
    sha256Update(&tls->transcript256, t->clientHello.data, (u64)t->clientHello.length);
  } else {
    sha384Update(&tls->transcript384, t->clientHello.data, (u64)t->clientHello.length);
  }
  tls->state = TlsStateServerFlight;
}

i32 testTls13(TlsClient* tls) {
  static TlsSelfTestFixture f;
  const TlsSelfTestTranscript* t = &TlsSelfTestTranscript13;
  prepare(&f, tls, t, false);
  feed(tls, t->serverFlights[0]);
  memset(&f.queue, 0, sizeof f.queue);
  // Queued ahead of the handshake, so slots 0 to 2 are filled by the two steps below with nothing
  // fed in between.
  queueText(&f.queue, "ping");
  step(&f, tls);
  step(&f, tls);
  if (!slotHolds(&f, 0, t->clientRecords[0])) return 2887;
  if (!slotHolds(&f, 1, t->clientRecords[1])) return 2899;
  if (!slotHolds(&f, 2, t->clientRecords[2])) return 2909;
  feed(tls, t->serverFlights[1]);
  step(&f, tls);
  if (!plaintextIs(&f, "pong")) return 2964;
  return 0;
}

i32 testTls12Basic(TlsClient* tls) {
  static TlsSelfTestFixture f;
  const TlsSelfTestTranscript* t = &TlsSelfTestTranscript12Basic;
  prepare(&f, tls, t, true);
  feed(tls, t->serverFlights[0]);
  memset(&f.queue, 0, sizeof f.queue);
  step(&f, tls);
  step(&f, tls);
  if (!slotHolds(&f, 0, t->clientRecords[0])) return 3113;
  if (!slotHolds(&f, 1, t->clientRecords[1])) return 3119;
  if (!slotHolds(&f, 2, t->clientRecords[2])) return 3129;
  feed(tls, t->serverFlights[1]);
  // The server's Finished ends a full TLS 1.2 handshake, so the text is queued only after the
  // second flight is in; its record then takes slot 3.
  queueText(&f.queue, "ping");
  step(&f, tls);
  step(&f, tls);
  if (!slotHolds(&f, 3, t->clientRecords[3])) return 3177;
  feed(tls, t->serverFlights[2]);
  step(&f, tls);
  if (!plaintextIs(&f, "pong")) return 3201;
  return 0;
}

i32 testTls12Extended(TlsClient* tls) {
  static TlsSelfTestFixture f;
  const TlsSelfTestTranscript* t = &TlsSelfTestTranscript12Extended;
  prepare(&f, tls, t, true);
  feed(tls, t->serverFlights[0]);
  memset(&f.queue, 0, sizeof f.queue);
  step(&f, tls);
  step(&f, tls);
  if (!slotHolds(&f, 0, t->clientRecords[0])) return 3338;
  if (!slotHolds(&f, 1, t->clientRecords[1])) return 3344;
  if (!slotHolds(&f, 2, t->clientRecords[2])) return 3354;
  feed(tls, t->serverFlights[1]);
  queueText(&f.queue, "GET /test.txt HTTP/1.1\r\nHost: localhost\r\nUser-Agent: Aurex\r\n\r\n");
  step(&f, tls);
  step(&f, tls);
  if (!slotHolds(&f, 3, t->clientRecords[3])) return 3404;
  feed(tls, t->serverFlights[2]);
  step(&f, tls);
  if (!plaintextIs(&f, "HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\nEAT FLAMING DEATH")) return 3430;
  // The last flight ends the session: an alert of level 1 (warning) and description 0
  // (close_notify) must leave the client closed.
  feed(tls, t->serverFlights[3]);
  step(&f, tls);
  if (tls->state != TlsStateClosed) return 3452;
  if (tls->alertLevel != 1) return 3456;
  if (tls->alertDescription != 0) return 3460;
  return 0;
}
