// The TLS client against a scripted server: whole TLS 1.3 handshakes with
// padding, fragments and a HelloRetryRequest, and every way a server hello,
// record or message order is refused.
#include <gtest/gtest.h>

#include "Network/TlsScriptedServer.h"

static std::string statusOf(const TlsClient* tls) {
  return std::string((const char*)tls->status.text, tls->status.length);
}

// One TLS 1.3 handshake driven from the server side.
struct Tls13Run {
  TlsHarness h;
  Tls13Server server;
  u8 serverPrivate[32];
  u8 serverPublic[32];
  // The handshake message without its 5-byte record header, which is the form the transcript hash
  // needs. serverHello() reads the client's key share from it.
  Bytes clientHello;

  Tls13Run() {
    h.serverName = makeString("localhost");  // the name the test chain carries
    for (int i = 0; i < 32; i++) serverPrivate[i] = (u8)(0x90 + i);
    u8 scalar[32];
    // x25519 gets a copy of the scalar, so serverPrivate keeps its bytes whatever the call does to
    // its argument; serverHello() needs the same key again.
    memcpy(scalar, serverPrivate, 32);
    x25519(serverPublic, scalar, X25519BasePoint);
  }

  // Has to run before serverHello(): the transcript starts with the ClientHello, and the key share
  // is read from it.
  void begin() {
    clientHello = h.startHandshake();
    server.hash(clientHello);
  }

  // The ServerHello with an x25519 share; keys follow.
  Bytes serverHello() {
    Bytes random;
    for (int i = 0; i < 32; i++) random.push_back((u8)(0x70 + i));
    Bytes message =
        handshakeMessage(2, serverHelloBody(random, 0x1301, versionTls13() + x25519Share(serverPublic)));
    // The handshake secrets cover the transcript through the ServerHello, so the message is hashed
    // before the keys are derived and before any later message is added.
    server.hash(message);
    Bytes clientShare = clientKeyShare(clientHello, 29);
    u8 scalar[32], shared[32];
    memcpy(scalar, serverPrivate, 32);
    x25519(shared, scalar, clientShare.data());
    server.deriveHandshakeKeys(shared);
    return tlsRecord(22, message);
  }

  // Adds the message to the transcript and returns it unchanged. Callers make one call a
  // statement, because C++ leaves the order in which the operands of + are evaluated open, and a
  // swapped pair would give a transcript the client doesn't share.
  Bytes hashed(const Bytes& message) {
    server.hash(message);
    return message;
  }
  // Type 8 with an empty extension list, which is just its two-byte length of zero.
  Bytes encryptedExtensions() { return hashed(handshakeMessage(8, be16(0))); }
  // The test chain (ECDSA server certificate and its intermediate, under a
  // root the client trusts); the server's entry carries an extension block
  // that makes the message `messageBytes` long when the chain is shorter.
  Bytes certificate(size_t messageBytes) {
    testTrustStore();
    // This local hides the member of the same name; hashed() still feeds the member's transcript.
    const Bytes& server = testCertificate("ec-server");
    const Bytes& intermediate = testCertificate("ec-intermediate");
    Bytes second = be24((u32)intermediate.size()) + intermediate + be16(0);
    // Handshake header 4, empty request context 1, list length 3, then the server's entry (length
    // 3, certificate, extension length 2) and the intermediate's entry. What is left up to
    // messageBytes becomes the extension block. A smaller messageBytes gives no stretch and the
    // message keeps its natural size. The block's length is a 16-bit field, so the stretch has to
    // stay below 65,536.
    size_t fixed = 4 + 1 + 3 + 3 + server.size() + 2 + second.size();
    size_t stretch = messageBytes > fixed ? messageBytes - fixed : 0;
    Bytes entries = be24((u32)server.size()) + server + be16((u32)stretch) + filled(stretch, 0) + second;
    return hashed(handshakeMessage(11, Bytes{0} + be24((u32)entries.size()) + entries));
  }
  // Signed by the server certificate's key over the transcript so far.
  Bytes certificateVerify() {
    u8 hash[32], content[200];
    // Taken before this message is hashed, so the signature covers the transcript through the
    // Certificate. The signed content is 64 spaces, a 33-byte context string, a zero byte and the
    // 32-byte hash: 130 bytes, which fit in content.
    server.transcriptHash(hash);
    i64 n = buildTls13ServerSignedContent(content, hash, 32);
    Bytes signature = signWithTestKey("ec-server", 0x0403, Bytes(content, content + n));
    return hashed(handshakeMessage(15, be16(0x0403) + be16((u32)signature.size()) + signature));
  }
  Bytes finished() {
    // The order matters: the verify data covers the transcript before this message, while the
    // application keys cover it with this message included. Deriving them here leaves the
    // handshake keys usable, so the result can still go to sealHandshake.
    Bytes message = handshakeMessage(20, server.finishedBody(server.serverSecret));
    server.hash(message);
    server.deriveApplicationKeys();
    return message;
  }

  // The client's Finished record, opened with the client's handshake key, must
  // carry the verify data over the transcript through the server Finished.
  bool clientFinishedVerifies(const Bytes& record) {
    u8 iv[12];
    AesKeySchedule key;
    Tls13Server::trafficKey(server.clientSecret, iv, &key);
    // Record header 5, handshake header 4, verify data 32, inner content type 1 and tag 16: 58
    // bytes, of which 37 are plaintext.
    if (record.size() != 5 + 4 + 32 + 1 + 16) return false;
    Bytes plain(record.size() - 5 - 16);
    // The IV serves as the nonce unchanged, which is right for sequence number 0, the first record
    // under the client's handshake key. The record header is the authenticated data, and a nonzero
    // result means the tag didn't match.
    if (decryptAesGcm(record.data() + 5, plain.data(), (i64)plain.size(), iv, record.data(), 5, &key,
                      record.data() + record.size() - 16))
      return false;
    // finishedBody works on the transcript as it stands, so this check belongs after finished()
    // and before anything else is hashed. The trailing 22 is the inner content type.
    Bytes expected = handshakeMessage(20, server.finishedBody(server.clientSecret)) + Bytes{22};
    return plain == expected;
  }
};

TEST(TlsClientScripted, Tls13HandshakeWithPaddingAndALargeCertificateInPieces) {
  Tls13Run run;
  run.begin();
  ASSERT_FALSE(run.clientHello.empty());
  run.h.feedAndStep(run.serverHello());
  ASSERT_EQ(run.h.tls->state, TlsStateServerFlight) << statusOf(run.h.tls);

  // A 40,000-byte chain spans three records; the first record also carries
  // EncryptedExtensions and the last the CertificateVerify. Every record is padded.
  // (Each message goes into the server's transcript as it is made, so the
  // order of the calls matters.)
  Bytes flight = run.encryptedExtensions();
  flight = flight + run.certificate(40000);
  flight = flight + run.certificateVerify();
  // EncryptedExtensions takes 6 bytes, so the certificate runs from 6 to 40,006 and crosses both
  // cuts. The pieces are 15,000, 15,000 and a little over 10,000 bytes, each below the 16,384 that
  // a TLS record may carry.
  size_t cut[] = {0, 15000, 30000, flight.size()};
  for (int i = 0; i < 3; i++) {
    Bytes piece(flight.begin() + (long)cut[i], flight.begin() + (long)cut[i + 1]);
    run.h.feedAndStep(run.server.sealHandshake(piece, 100 * i));
    ASSERT_EQ(run.h.tls->state, TlsStateServerFlight) << statusOf(run.h.tls);
  }
  EXPECT_EQ(run.h.tls->certificateLength, 40000);
  EXPECT_EQ(run.h.tls->serverStep, TlsExpectFinished);

  // Queued before the handshake is done, so the data has to wait for the application keys. It
  // accounts for the third record counted below, after the ChangeCipherSpec and the Finished.
  run.h.queueText("ping");
  run.h.feedAndStep(run.server.sealHandshake(run.finished(), 7));
  EXPECT_EQ(run.h.tls->state, TlsStateChangeCipherSpecPending) << statusOf(run.h.tls);
  // The server's Finished only brings the client to the pending state; its own records go out in
  // this further step.
  run.h.step();
  EXPECT_EQ(run.h.tls->state, TlsStateEstablished) << statusOf(run.h.tls);
  std::vector<Bytes> sent = run.h.takeSent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (Bytes{20, 3, 3, 0, 1, 1}));
  EXPECT_TRUE(run.clientFinishedVerifies(sent[1]));

  // Application data with zero padding after its content type.
  TlsResult result = run.h.feedAndStep(run.server.sealApplication(23, bytesOf("pong"), 300));
  EXPECT_EQ(result.received, 1u);
  EXPECT_EQ(run.h.received, "pong");
}

// The receive buffer holds several whole records: a read that fills it
// exactly is taken whole, and only a record longer than the buffer fails.
TEST(TlsClientScripted, ARecordLongerThanTheReceiveBufferFailsAndAFullBufferOfRecordsDoesNot) {
  Tls13Run run;
  run.begin();
  run.h.feedAndStep(run.serverHello());
  // One call a statement: each message goes into the transcript as it is made.
  Bytes flight = run.encryptedExtensions();
  flight = flight + run.certificate(2000);
  flight = flight + run.certificateVerify();
  flight = flight + run.finished();
  run.h.feedAndStep(run.server.sealHandshake(flight));
  run.h.step();
  ASSERT_EQ(run.h.tls->state, TlsStateEstablished) << statusOf(run.h.tls);

  // Four records of 5 + content + 1 + 16 bytes each, the buffer to its last byte.
  const size_t content = (TlsReceiveBufferSize - 4 * 22) / 4;
  static_assert((TlsReceiveBufferSize - 4 * 22) % 4 == 0);
  Bytes records, expected;
  for (int r = 0; r < 4; r++) {
    Bytes piece = filled(content, (u8)('a' + r));
    records = records + run.server.sealApplication(23, piece);
    expected = expected + piece;
  }
  ASSERT_EQ(records.size(), (size_t)TlsReceiveBufferSize);
  TlsResult result = run.h.feedAndStep(records);
  EXPECT_EQ(result.closed, 0u) << statusOf(run.h.tls);
  EXPECT_EQ(run.h.tls->receiveCount, 0);
  EXPECT_TRUE(run.h.received == std::string(expected.begin(), expected.end()));

  // A header that announces more than the buffer holds, and the buffer full.
  result = run.h.feedAndStep(Bytes{23, 3, 3, 0xFF, 0xFF} + filled(TlsReceiveBufferSize - 5, 0));
  EXPECT_EQ(result.closed, 1u);
  EXPECT_EQ(statusOf(run.h.tls), "Insufficient memory to reconstruct the TLS record");
  EXPECT_EQ(run.h.tls->alertDescription, 80);
}

TEST(TlsClientScripted, HelloRetryRequestIsAnsweredWithTheRequestedGroup) {
  Tls13Run run;
  run.begin();
  // A HelloRetryRequest has the message type of a ServerHello, 2, and is told apart by this fixed
  // random.
  Bytes retryRandom = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
                       0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
  Bytes retry = handshakeMessage(
      2, serverHelloBody(retryRandom, 0x1301, versionTls13() + extension(51, be16(23)) +
                                                 extension(44, be16(5) + bytesOf("token"))));
  // After a retry the transcript holds a hash of the first ClientHello in place of the message.
  // The replacement has to come before the retry is hashed, or it would cover the retry too.
  run.server.replaceWithMessageHash();
  run.server.hash(retry);
  // The ChangeCipherSpec record follows in the same feed, as servers may send it for middleboxes;
  // the client has to pass over it and stay in the server flight.
  run.h.feedAndStep(tlsRecord(22, retry) + Bytes{20, 3, 3, 0, 1, 1});
  ASSERT_EQ(run.h.tls->state, TlsStateServerFlight) << statusOf(run.h.tls);
  run.h.step();
  std::vector<Bytes> sent = run.h.takeSent();
  ASSERT_EQ(sent.size(), 1u);
  // Drops the 5-byte record header: the transcript and the extension lookups work on the handshake
  // message alone.
  Bytes secondHello(sent[0].begin() + 5, sent[0].end());
  EXPECT_TRUE(clientKeyShare(secondHello, 29).empty());
  Bytes p256Share = clientKeyShare(secondHello, 23);
  // One byte for the uncompressed form, then x and y of 32 bytes each; so x starts at offset 1 and
  // y at 33.
  ASSERT_EQ(p256Share.size(), 65u);
  EXPECT_TRUE(hasExtension(secondHello, 44));
  run.server.hash(secondHello);

  // The ServerHello answers with a secp256r1 share.
  u8 privateKey[32];
  // The private key isn't sent, so its byte order has no bearing on the result: both scalePoint
  // calls read the same words.
  ASSERT_EQ(generateRandomNumber(privateKey, &secp256r1Curve), 0);
  EcPoint serverPoint, clientPoint, sharedPoint;
  ASSERT_EQ(scalePoint(&serverPoint, (const u32*)privateKey, &secp256r1Curve.g, &secp256r1Curve), 0);
  clientPoint.x = uint256FromBigEndian(p256Share.data() + 1);
  clientPoint.y = uint256FromBigEndian(p256Share.data() + 33);
  ASSERT_EQ(scalePoint(&sharedPoint, (const u32*)privateKey, &clientPoint, &secp256r1Curve), 0);
  u8 shared[32], x[32], y[32];
  // The ECDH secret is the x coordinate alone, in big-endian order. It has to equal what the
  // client gets from its own key and the server's point.
  uint256ToBigEndian(shared, &sharedPoint.x);
  uint256ToBigEndian(x, &serverPoint.x);
  uint256ToBigEndian(y, &serverPoint.y);
  Bytes share = extension(51, be16(23) + be16(65) + Bytes{4} + Bytes(x, x + 32) + Bytes(y, y + 32));
  Bytes hello = handshakeMessage(2, serverHelloBody(filled(32, 0x55), 0x1301, versionTls13() + share));
  run.server.hash(hello);
  run.server.deriveHandshakeKeys(shared);
  Bytes flight = run.encryptedExtensions();
  flight = flight + run.certificate(500);
  flight = flight + run.certificateVerify();
  flight = flight + run.finished();
  // The hello in the clear and the sealed flight arrive in one read but in separate records, so
  // the client has to switch keys between the two.
  run.h.feedAndStep(tlsRecord(22, hello) + run.server.sealHandshake(flight));
  ASSERT_EQ(run.h.tls->state, TlsStateChangeCipherSpecPending) << statusOf(run.h.tls);
  EXPECT_EQ(run.h.tls->negotiatedGroup, 23);
  run.h.step();
  sent = run.h.takeSent();
  // Nothing was queued here, so there are two records, and the Finished is the second.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(run.clientFinishedVerifies(sent[1]));
}

// Server hellos in the clear that must end the handshake, each with its text
// and alert.
TEST(TlsClientScripted, ServerHellosThatAreRefused) {
  // As a little-endian x25519 coordinate this is 1, a point of low order: a clamped scalar, being
  // a multiple of 8, takes it to zero just as it does the all-zero share.
  u8 lowOrder[32] = {1};
  u8 zeroKey[32] = {};
  // An ordinary share, so that the case using it fails on its cipher suite and not on the key
  // exchange.
  u8 someKey[32];
  for (int i = 0; i < 32; i++) someKey[i] = (u8)(9 + i);
  Bytes random = filled(32, 0x42);
  // 24 plain bytes and the 8-byte mark that a TLS 1.3 server puts at the end of its random when it
  // settles on TLS 1.2. The client offered 1.3, so the mark means its offer was altered on the
  // way.
  Bytes downgraded = filled(24, 0x42) + Bytes{0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x01};
  Bytes retryRandom = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
                       0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
  Bytes retry = serverHelloBody(retryRandom, 0x1301, versionTls13() + extension(51, be16(29)));
  struct Case {
    const char* name;
    Bytes records;
    const char* status;
    // The TLS alert number: 10 unexpected_message, 47 illegal_parameter, 70 protocol_version, 109
    // missing_extension. In the server alert case it is the number that the server sent.
    u8 description;
  } cases[] = {
      {"TLS 1.2 suite under TLS 1.3", tlsRecord(22, handshakeMessage(2, serverHelloBody(random, 0xC013, versionTls13() + x25519Share(someKey)))),
       "Cipher suite 0xC013 can't be used with TLS 1.3", 47},
      {"TLS 1.3 suite under TLS 1.2", tlsRecord(22, handshakeMessage(2, serverHelloBody(random, 0x1301, {}))),
       "Cipher suite 0x1301 can't be used with TLS 1.2", 47},
      {"suite not offered", tlsRecord(22, handshakeMessage(2, serverHelloBody(random, 0xC02F, {}))),
       "Unsupported cipher suite 0xC02F", 47},
      {"TLS 1.1", tlsRecord(22, handshakeMessage(2, serverHelloBody(random, 0xC013, {}, 0x0302))),
       "Unsupported TLS version 0x0302", 70},
      {"version not offered", tlsRecord(22, handshakeMessage(2, serverHelloBody(random, 0x1301, extension(43, be16(0x0305))))),
       "Unsupported TLS version 0x0305", 47},
      {"downgrade sentinel", tlsRecord(22, handshakeMessage(2, serverHelloBody(downgraded, 0xC013, {}))),
       "The server's random says that TLS 1.3 was taken out of the handshake", 47},
      {"no key share", tlsRecord(22, handshakeMessage(2, serverHelloBody(random, 0x1301, versionTls13()))),
       "The server hello has no key share", 109},
      {"all-zero x25519 share", tlsRecord(22, handshakeMessage(2, serverHelloBody(random, 0x1301, versionTls13() + x25519Share(zeroKey)))),
       "The key exchange gave an all-zero shared secret: the server's key share is invalid", 47},
      {"low-order x25519 share", tlsRecord(22, handshakeMessage(2, serverHelloBody(random, 0x1301, versionTls13() + x25519Share(lowOrder)))),
       "The key exchange gave an all-zero shared secret: the server's key share is invalid", 47},
      {"second HelloRetryRequest", tlsRecord(22, handshakeMessage(2, retry)) + tlsRecord(22, handshakeMessage(2, retry)),
       "The server sent a second HelloRetryRequest", 10},
      {"HelloRetryRequest for a group not offered",
       tlsRecord(22, handshakeMessage(2, serverHelloBody(retryRandom, 0x1301, versionTls13() + extension(51, be16(24))))),
       "The HelloRetryRequest asks for group 0x0018, which wasn't offered", 47},
      {"HelloRetryRequest that changes nothing",
       tlsRecord(22, handshakeMessage(2, serverHelloBody(retryRandom, 0x1301, versionTls13()))),
       "The HelloRetryRequest asks for no change", 47},
      {"Certificate before ServerHello", tlsRecord(22, handshakeMessage(11, be24(0))),
       "Unexpected handshake message of type 11 in handshake step 0", 10},
      {"server alert", tlsRecord(21, Bytes{2, 255}), "Received server alert: 2 Unknown (255)", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each case, since the one before has ended its connection.
    TlsHarness h;
    h.startHandshake();
    TlsResult result = h.feedAndStep(c.records);
    EXPECT_EQ(result.closed, 1u);
    EXPECT_EQ(statusOf(h.tls), c.status);
    EXPECT_EQ(h.tls->alertDescription, c.description);
  }
}

// After a good ServerHello: records and message orders that are refused.
TEST(TlsClientScripted, Tls13FlightsThatAreRefused) {
  enum Kind { DataBeforeFinished, FinishedWithoutCertificateVerify, OnlyPadding, ClearHandshake, AfterKeyChange };
  struct Case {
    Kind kind;
    const char* status;
    u8 description;
  } cases[] = {
      {DataBeforeFinished, "Application data arrived before the server's handshake finished", 10},
      {FinishedWithoutCertificateVerify, "Unexpected handshake message of type 20 in handshake step 3", 10},
      {OnlyPadding, "The record holds no content type, only padding", 10},
      {ClearHandshake, "The server sent a handshake record in the clear after its hello", 10},
      {AfterKeyChange, "Handshake data followed a change of keys in the same record", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Tls13Run run;
    run.begin();
    Bytes hello = run.serverHello();
    Bytes flight = run.encryptedExtensions();
    // 100 is less than the two certificates take, so no extension block is added and the flight
    // fits in one record.
    flight = flight + run.certificate(100);
    Bytes records;
    switch (c.kind) {
      case DataBeforeFinished:
        records = hello + run.server.sealHandshake(flight);
        // Sealed with the handshake key and the next sequence number, so the record decrypts
        // properly and is refused for its type, 23, and not for a bad tag.
        records = records + run.server.seal(23, bytesOf("early"), 0, run.server.serverIv, &run.server.serverKey,
                                            &run.server.serverSequence);
        break;
      case FinishedWithoutCertificateVerify:
        // The server's Finished is valid for this transcript; what is refused is its place, where
        // the client still expects a CertificateVerify.
        flight = flight + run.finished();
        records = hello + run.server.sealHandshake(flight);
        break;
      case OnlyPadding:
        // Type 0, no content and 20 bytes of padding decrypt to zeros alone. The content type is
        // the last nonzero byte of the plaintext, and here there is none.
        records = hello + run.server.seal(0, {}, 20, run.server.serverIv, &run.server.serverKey,
                                          &run.server.serverSequence);
        break;
      case ClearHandshake:
        records = hello + tlsRecord(22, flight);
        break;
      case AfterKeyChange: {
        // Without its record header the ServerHello can share one record with the flight. The
        // flight's bytes then came in under the old keys, although the hello has just changed
        // them.
        Bytes message(hello.begin() + 5, hello.end());
        records = tlsRecord(22, message + flight);
      } break;
    }
    TlsResult result = run.h.feedAndStep(records);
    EXPECT_EQ(result.closed, 1u);
    EXPECT_EQ(statusOf(run.h.tls), c.status);
    EXPECT_EQ(run.h.tls->alertDescription, c.description);
  }
}

// A client in TLS 1.2 with CBC keys already made, so the server's records can
// be built here with the client's own server keys.
struct CbcRecords {
  TlsHarness h;
  CbcRecords(u32 encryptThenMac) {
    // The reset comes first so that it can't undo the fields set below. They stand in for a
    // finished handshake: a 20-byte SHA-1 MAC, AES-128 and an established state in which
    // application data is accepted.
    resetTlsClient(h.tls);
    TlsClient* tls = h.tls;
    tls->state = TlsStateEstablished;
    tls->serverStep = TlsExpectPostHandshake;
    tls->cipherMode = TlsCipherCbc;
    tls->macLength = 20;
    tls->aesKeyLength = 16;
    tls->hashBits = 256;
    tls->encryptThenMac = encryptThenMac;
    for (int i = 0; i < 20; i++) tls->serverMacKey[i] = (u8)(0x11 * i);
    u8 key[16];
    for (int i = 0; i < 16; i++) key[i] = (u8)(0xA0 + i);
    // The client decrypts with the same schedule that record() encrypts with, so the two can't
    // disagree about the key.
    expandAesKey(&tls->serverWriteKey, 16, key);
  }

  Bytes mac(const Bytes& header, const Bytes& data) {
    HmacSha1Context ctx;
    hmacSha1Init(&ctx, h.tls->serverMacKey, 20);
    // Header and data go into the inner hash one after the other, which gives the HMAC of the two
    // joined together.
    sha1Update(&ctx.inner, header.data(), header.size());
    sha1Update(&ctx.inner, data.data(), data.size());
    u8 out[20];
    hmacSha1Final(out, &ctx);
    return Bytes(out, out + 20);
  }
  // Not sent in the record: client and test both count from 0, and a record built but not fed
  // would make the MAC of the next one fail.
  u64 sequence = 0;
  // 13 bytes: sequence number 8, type 1, version 2, length 2. The length is that of the bytes
  // under the MAC, so 12 for the plain data below, but 32 with encrypt-then-MAC, where IV and
  // ciphertext are covered.
  Bytes macHeader(size_t length) {
    Bytes header(8);
    storeBe64(header.data(), sequence);
    return header + Bytes{23, 3, 3} + be16((u32)length);
  }
  // padding: the bytes after the data (their last one gives the count).
  Bytes record(const Bytes& data, Bytes padding, bool breakMac = false) {
    // The caller has to choose padding that makes the encrypted part a multiple of 16. With 12
    // bytes of data that is 12 + 20 + 16 = 48 when the MAC is inside, and 12 + 4 = 16 when it is
    // outside.
    Bytes iv = filled(16, 0x77);
    Bytes body;
    if (h.tls->encryptThenMac) {
      body = data + padding;
    } else {
      Bytes tag = mac(macHeader(data.size()), data);
      if (breakMac) tag[0] ^= 1;
      body = data + tag + padding;
    }
    u8 work[16], ivCopy[16];
    // Encryption works on a copy, so the IV sent in front of the ciphertext keeps its starting
    // value.
    memcpy(ivCopy, iv.data(), 16);
    aesCbcEncrypt(work, body.data(), body.data(), (i64)body.size(), ivCopy, &h.tls->serverWriteKey);
    Bytes sealed = iv + body;
    if (h.tls->encryptThenMac) {
      Bytes tag = mac(macHeader(sealed.size()), sealed);
      if (breakMac) tag[0] ^= 1;
      sealed = sealed + tag;
    }
    sequence++;
    return tlsRecord(23, sealed);
  }
};

TEST(TlsClientScripted, CbcRecordsCheckPaddingAndMac) {
  Bytes data = bytesOf("twelve bytes");  // with a 20-byte MAC: 32 bytes, then 16 of padding
  for (u32 etm = 0; etm < 2; etm++) {
    SCOPED_TRACE(etm ? "encrypt-then-MAC" : "MAC-then-encrypt");
    // Each padding byte holds the number of padding bytes before the last one: four bytes of 3, or
    // sixteen of 15.
    Bytes goodPadding = filled(etm ? 4 : 16, etm ? 3 : 15);
    {
      CbcRecords c(etm);
      // Two records in one feed carry sequence numbers 0 and 1, so the second passes only if the
      // client counts records.
      Bytes records = c.record(data, goodPadding);
      records = records + c.record(data, goodPadding);
      TlsResult result = c.h.feedAndStep(records);
      EXPECT_EQ(result.closed, 0u) << statusOf(c.h.tls);
      EXPECT_EQ(c.h.received, "twelve bytestwelve bytes");
    }
    {
      // The last byte says how many, but the bytes before it are wrong.
      CbcRecords c(etm);
      Bytes badPadding = goodPadding;
      // With encrypt-then-MAC the tag is made over the ciphertext of this padding and still
      // matches, so the padding check alone has to refuse the record.
      badPadding[0] ^= 0x40;
      TlsResult result = c.h.feedAndStep(c.record(data, badPadding));
      EXPECT_EQ(result.closed, 1u);
      EXPECT_EQ(statusOf(c.h.tls), "AES CBC authentication failed");
      EXPECT_EQ(c.h.tls->alertDescription, 20);
    }
    {
      CbcRecords c(etm);
      Bytes record = c.record(data, goodPadding, true);
      TlsResult result = c.h.feedAndStep(record);
      EXPECT_EQ(result.closed, 1u);
      EXPECT_EQ(c.h.tls->alertDescription, 20);
      if (etm) {
        // The text names the MAC that came, never the one expected.
        String found = stringFromHexBytes(record.data() + record.size() - 20, 20);
        EXPECT_EQ(statusOf(c.h.tls), "Mismatched MAC. Found " + std::string(cString(found)));
      } else {
        // Same text and alert as for bad padding: with the MAC inside the encryption, the server
        // must not learn which of the two checks failed.
        EXPECT_EQ(statusOf(c.h.tls), "AES CBC authentication failed");
      }
    }
  }
}

TEST(TlsClientScripted, ShortAndMisalignedCbcRecordsAreRefused) {
  struct Case {
    u32 etm;
    // Bytes after the record header. The IV takes 16 and an outer MAC 20. What remains has to be
    // whole blocks and long enough: with the MAC inside, 16 can't hold 20 of MAC and a padding
    // count; with it outside, 8 is less than one block and 24 isn't a multiple of 16.
    size_t length;
    const char* status;
  } cases[] = {
      {0, 15, "The record length is insufficient to hold an AES CBC initialization vector"},
      {0, 16 + 17, "The record's encrypted data isn't a whole number of AES blocks"},
      {0, 16 + 16, "The record's encrypted data isn't long enough for the padding and message mac"},
      {1, 16 + 20 + 8, "The record's encrypted data isn't long enough for the padding and message mac"},
      {1, 16 + 20 + 24, "The record's encrypted data isn't a whole number of AES blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    CbcRecords records(c.etm);
    TlsResult result = records.h.feedAndStep(tlsRecord(23, filled(c.length, 0)));
    EXPECT_EQ(result.closed, 1u);
    EXPECT_EQ(statusOf(records.h.tls), c.status);
    EXPECT_EQ(records.h.tls->alertDescription, 50);
  }
}

TEST(TlsClientScripted, IdleStatesAndTheClientHello) {
  MovableClock clock;
  TlsSession session;
  session.address = loopback(9);
  session.step();
  EXPECT_EQ(session.tls->state, TlsStateIdle);
  EXPECT_EQ(session.status(), "Waiting for data to send");
  // Still nothing queued, yet the text changes, so the address is looked at before the data.
  session.address = {};
  session.step();
  EXPECT_EQ(session.status(), "Waiting for server address");

  // Queued data starts a handshake, but the ClientHello waits 100 ms.
  TlsHarness h;
  h.address = {};
  h.queueText("GET / HTTP/1.1\r\n\r\n");
  resetTlsClient(h.tls);
  h.tls->state = TlsStateClientHelloPending;
  h.step();
  EXPECT_TRUE(h.takeSent().empty());
  // One microsecond past the 100 ms wait.
  h.clock.advance(100001);
  // Set after the first step and still counted in the size below: the hello is built when it is
  // sent. The name adds its 17 bytes to the 302 of a record with an empty name.
  h.serverName = stringFromCString("tiles.example.org");
  h.step();
  std::vector<Bytes> sent = h.takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 17u + 302u);
  EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 3), (Bytes{22, 3, 1}));

  h.serverName = emptyString();
  Bytes hello = h.startHandshake();
  ASSERT_EQ(hello.size(), 302u - 5u);
  Bytes emptyName = {0, 0, 0, 5, 0, 3, 0, 0, 0};
  // The extensions start after header 4, version 2, random 32, session id 1 + 32, suites 2 + 7 *
  // 2, compression 2 and extensions length 2, at offset 91. An empty name still gets a server_name
  // extension, with a name of length 0.
  EXPECT_EQ(Bytes(hello.begin() + 4 + 2 + 32 + 33 + 16 + 2 + 2, hello.begin() + 4 + 2 + 32 + 33 + 16 + 2 + 2 + 9),
            emptyName);
}

// RFC 6066 section 3: server_name carries host names only, never an address;
// the name is kept for the certificate check either way.
TEST(TlsClientScripted, ServerNameOnlyForHostNames) {
  // An address is four decimal numbers or has colons, in brackets or not. Three numbers, or four
  // followed by more labels, still count as a host name.
  struct Case {
    const char* name;
    bool sent;
  } cases[] = {
      {"tiles.example.org", true},
      {"1.2.3.4.nip.io", true},
      {"1.2.3", true},
      {"127.0.0.1", false},
      {"192.168.100.254", false},
      {"[0:0:0:0:0:0:0:1]", false},
      {"::1", false},
      {"fe80::1%eth0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsHarness h;
    h.serverName = stringFromCString(c.name);
    Bytes hello = h.startHandshake();
    ASSERT_FALSE(hello.empty());
    size_t start = 0, length = 0;
    EXPECT_EQ(findExtension(hello, 0, &start, &length), c.sent);
    if (c.sent) {
      size_t n = strlen(c.name);
      // List length 2, name type 1 and name length 2 come before the name, so "1.2.3" gives 10
      // bytes.
      ASSERT_EQ(length, n + 5);
      EXPECT_EQ(std::string(hello.begin() + (long)(start + 5), hello.begin() + (long)(start + 5 + n)), c.name);
    }
    EXPECT_STREQ(cString(h.tls->serverName), c.name);
  }
}
