// Server certificate validation on certificates made by OpenSSL: good
// chains, each fault with its alert and text, host names, the trust store
// and the TLS-level check of the handshake signature.
#include <gtest/gtest.h>

#include <cstring>

#include "CertificateTestSupport.h"
#include "Foundation/DateTime.h"
#include "OsLayer/OsLayer.h"
#include "Platform/TrustStoreLoading.h"

namespace {

// The two vectors match index for index, so a test can alter one DER buffer and parse it again
// into the same slot.
struct ParsedChain {
  std::vector<Bytes> ders;
  std::vector<X509Certificate> certificates;
};

// Keeps the order of the names, with the server's certificate first. A certificate that does not
// parse is reported by name but does not stop the loop.
ParsedChain parseChain(const std::vector<std::string>& names) {
  ParsedChain chain;
  for (const std::string& name : names) chain.ders.push_back(testCertificate(name));
  chain.certificates.resize(chain.ders.size());
  for (size_t i = 0; i < chain.ders.size(); i++) {
    EXPECT_EQ(parseX509Certificate(&chain.certificates[i], chain.ders[i].data(), (i64)chain.ders[i].size()), X509Parsed)
        << names[i];
  }
  return chain;
}

// Returns just the failure code and drops the rest of the result. The default time is taken anew
// at each call, and a test can pass another one to move the clock.
u32 verify(ParsedChain& chain, const char* host, i64 now = osMillisecondsSince1601Utc()) {
  TrustStore* store = testTrustStore();
  ChainVerification result;
  return verifyCertificateChain(&result, chain.certificates.data(), (i32)chain.certificates.size(), store->anchors,
                                store->anchorCount, stringFromCString(host), now);
}

}  // namespace

TEST(CertificateChain, GoodChainsAreTrusted) {
  struct Case {
    std::vector<std::string> names;
    const char* host;
  } cases[] = {
      {{"rsa-server", "intermediate"}, "localhost"},
      {{"ec-server", "ec-intermediate"}, "localhost"},
      {{"rsa-server", "intermediate"}, "127.0.0.1"},
      {{"ec-server", "ec-intermediate"}, "LocalHost."},
      // Extra and unordered certificates, the root itself among them.
      {{"rsa-server", "other-root", "ec-intermediate", "root", "intermediate"}, "localhost"},
  };
  for (Case& c : cases) {
    ParsedChain chain = parseChain(c.names);
    TrustStore* store = testTrustStore();
    ChainVerification result;
    EXPECT_EQ(verifyCertificateChain(&result, chain.certificates.data(), (i32)chain.certificates.size(), store->anchors,
                                     store->anchorCount, stringFromCString(c.host), osMillisecondsSince1601Utc()),
              (u32)ChainTrusted)
        << c.names[0] << " for " << c.host;
    // The length counts the chain that was built, not the certificates sent. Two sent certificates
    // give 3 because the root comes from the trust store, and the five unordered ones give 3 as
    // well because the unrelated ones are left out.
    EXPECT_EQ(result.length, 3);
  }
}

// Each chain is checked for localhost at the current time, so the fault lies in the certificates
// themselves. Leaving out the intermediate gives the same failure as an unknown authority, since
// in both cases no issuer leads to an anchor.
TEST(CertificateChain, EachFaultIsRefusedWithItsAlertAndText) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    u32 failure;
    // These are TLS alert numbers: 42 is bad_certificate, 45 certificate_expired and 48
    // unknown_ca. A certificate that is not yet valid shares 45 with an expired one, and the text
    // tells them apart.
    u8 alert;
    const char* text;
  } cases[] = {
      {"expired", {"expired", "intermediate"}, ChainExpired, 45, "Certificate for localhost has expired"},
      {"not yet valid", {"future", "intermediate"}, ChainNotYetValid, 45, "Certificate for localhost is not yet valid"},
      {"wrong host",
       {"otherhost", "intermediate"},
       ChainWrongHost,
       42,
       "Certificate for localhost is issued for another host"},
      {"self-signed", {"selfsigned"}, ChainSelfSigned, 48, "Certificate for localhost is self-signed"},
      {"unknown CA",
       {"unknown", "other-root"},
       ChainUnknownIssuer,
       48,
       "Certificate for localhost is issued by an unknown authority"},
      {"leaf used as CA",
       {"underleaf", "leafca", "intermediate"},
       ChainIssuerNotCa,
       42,
       "Certificate for localhost is signed by a certificate that may not sign certificates"},
      {"missing intermediate",
       {"rsa-server"},
       ChainUnknownIssuer,
       48,
       "Certificate for localhost is issued by an unknown authority"},
      {"path too long",
       {"deep", "deep-intermediate", "intermediate"},
       ChainPathTooLong,
       42,
       "Certificate for localhost has a longer chain than its authority allows"},
  };
  for (Case& c : cases) {
    ParsedChain chain = parseChain(c.names);
    u32 failure = verify(chain, "localhost");
    EXPECT_EQ(failure, c.failure) << c.what;
    EXPECT_EQ(chainFailureAlert(failure), c.alert) << c.what;
    EXPECT_STREQ(cString(chainFailureText(failure, makeString("localhost"))), c.text) << c.what;
  }

  // A signature with one bit changed, on the server's and on the
  // intermediate's certificate.
  for (int which = 0; which < 2; which++) {
    ParsedChain chain = parseChain({"rsa-server", "intermediate"});
    // A reference, so the changed bytes stay in the chain's own buffer and the parsed certificate
    // is refreshed from there.
    Bytes& der = chain.ders[which];
    // The signature is the last element of a certificate, so the fifth byte from the end lies
    // inside it. Tags and lengths stay intact, the certificate still parses, and the fault is left
    // for the signature check to find.
    der[der.size() - 5] ^= 0x04;
    ASSERT_EQ(parseX509Certificate(&chain.certificates[which], der.data(), (i64)der.size()), X509Parsed);
    u32 failure = verify(chain, "localhost");
    EXPECT_EQ(failure, (u32)ChainBadSignature);
    EXPECT_EQ(chainFailureAlert(failure), 42);
    EXPECT_STREQ(cString(chainFailureText(failure, makeString("localhost"))),
                 "Certificate for localhost has a signature that does not verify");
  }

  // The intermediates run out in 2036 and later: a clock past them.
  ParsedChain chain = parseChain({"ec-server", "ec-intermediate"});
  // 4102444800 is the Unix time in seconds of 1 January 2100. Times here are milliseconds since
  // 1601, hence the factor of 1000 and the added epoch offset.
  i64 year2100 = (i64)4102444800 * 1000 + UnixEpochMsSince1601;
  EXPECT_EQ(verify(chain, "localhost", year2100), (u32)ChainExpired);
}

TEST(CertificateChain, HostNamesComeFromSubjectAltNamesOnly) {
  ParsedChain chain = parseChain({"names"});
  const X509Certificate* c = &chain.certificates[0];
  struct Case {
    const char* host;
    // The expected answers show the matching rules. Case and one trailing dot do not matter, and a
    // wildcard covers exactly one label: a.example.test is named, but example.test and
    // a.b.example.test are not. An IPv6 host needs its brackets, so the long form of the loopback
    // address matches in brackets while a bare ::1 does not.
    bool named;
  } cases[] = {
      {"a.example.test", true},
      {"A.EXAMPLE.TEST", true},
      {"a.example.test.", true},
      {"example.test", false},
      {"a.b.example.test", false},
      {".example.test", false},
      {"*.example.test", false},
      {"exact.test", true},
      {"EXACT.TEST", true},
      {"xexact.test", false},
      {"127.0.0.1", true},
      {"[0:0:0:0:0:0:0:1]", true},
      {"::1", false},
      {"127.0.0.2", false},
      {"names", false},
      {"", false},
      {"0.0.1", false},
  };
  for (const Case& k : cases) EXPECT_EQ(certificateNamesHost(c, stringFromCString(k.host)), k.named) << k.host;
  // No subjectAltName: nothing is named, whatever the common name says.
  ParsedChain root = parseChain({"root"});
  EXPECT_FALSE(certificateNamesHost(&root.certificates[0], makeString("Sorvane Test Root")));
}

TEST(CertificateChain, ParserRefusesDamagedCertificates) {
  const Bytes& good = testCertificate("rsa-server");
  X509Certificate c;
  ASSERT_EQ(parseX509Certificate(&c, good.data(), (i64)good.size()), X509Parsed);
  EXPECT_EQ(c.version, 3u);
  EXPECT_EQ(c.publicKey.kind, (u32)PublicKeyRsa);
  EXPECT_EQ(c.signatureAlgorithm.kind, (u32)SignatureRsaPkcs1);
  EXPECT_TRUE(c.hasKeyUsage && (c.keyUsage & KeyUsageDigitalSignature));
  EXPECT_TRUE(c.hasExtendedKeyUsage && c.serverAuthAllowed);
  EXPECT_TRUE(c.hasBasicConstraints && !c.isCa);
  // Every truncation, and one byte too many.
  for (size_t n = 0; n < good.size(); n++) {
    // The loop starts at 0, so empty input is covered too and must give the same result as a cut
    // in the middle.
    EXPECT_EQ(parseX509Certificate(&c, good.data(), (i64)n), X509Malformed) << n;
  }
  // A copy, because testCertificate returns a reference into a cache that later tests read as
  // well.
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_EQ(parseX509Certificate(&c, longer.data(), (i64)longer.size()), X509Malformed);
  // A long-form length where the short form fits is not DER.
  Bytes padded = {0x30, 0x81, 0x03, 0x02, 0x01, 0x00};
  EXPECT_EQ(parseX509Certificate(&c, padded.data(), (i64)padded.size()), X509Malformed);

  DerElement time = {DerUtcTime, nullptr, nullptr, 13};
  i64 ms = 0;
  // Dates must exist: 29 February passes for 2024 and fails for 2023, and month 13 fails. Two of
  // the bad strings have the same 13 characters as a good UTCTime, so the length alone cannot
  // refuse them; the Z has to be the last character.
  struct TimeCase {
    u8 tag;
    const char* text;
    bool ok;
  } times[] = {{DerUtcTime, "491231235959Z", true},           {DerUtcTime, "500101000000Z", true},
               {DerUtcTime, "240229120000Z", true},           {DerUtcTime, "230229120000Z", false},
               {DerUtcTime, "2401011200Z00", false},          {DerUtcTime, "240101120000+", false},
               {DerGeneralizedTime, "20991231235959Z", true}, {DerGeneralizedTime, "20991331235959Z", false}};
  for (const TimeCase& t : times) {
    time.tag = t.tag;
    time.content = (const u8*)t.text;
    time.length = (i64)strlen(t.text);
    EXPECT_EQ(parseCertificateTime(&time, &ms), t.ok) << t.text;
  }
  time = {DerUtcTime, nullptr, (const u8*)"700101000000Z", 13};
  ASSERT_TRUE(parseCertificateTime(&time, &ms));
  // The parser's result counts milliseconds from 1601, so the start of 1970 equals the epoch
  // offset itself.
  EXPECT_EQ(ms, (i64)UnixEpochMsSince1601);
  time.content = (const u8*)"491231235959Z";
  ASSERT_TRUE(parseCertificateTime(&time, &ms));
  // UTCTime has two year digits, and X.509 splits them at 50: 49 reads as 2049, while the 70 above
  // reads as 1970.
  EXPECT_EQ(dateTimeFromMilliseconds(ms).year, 2049);
}

TEST(TrustStore, LoadsTheSystemBundleThroughTheFileService) {
  static FileService service;
  static TrustStore store;
  clearTrustStore(&store);
  updateTrustStoreLoading(&store, &service.documentsTable, SystemCaBundlePath);
  // The first update just places the request. Nothing has been read yet, because the file service
  // does its work in runFileServicePass.
  EXPECT_EQ(store.state, (u32)TrustStoreReading);
  // A service pass has to come before the update that collects its result. Three rounds are the
  // limit, so a load that never ends fails the assertion below and does not hang the test.
  for (int i = 0; i < 3 && store.state == TrustStoreReading; i++) {
    runFileServicePass(&service);
    updateTrustStoreLoading(&store, &service.documentsTable, SystemCaBundlePath);
  }
  ASSERT_EQ(store.state, (u32)TrustStoreReady) << cString(store.status);
  // Debian's bundle holds some 140 authorities; every one must be readable.
  EXPECT_GT(store.anchorCount, 100);
  EXPECT_EQ(store.skippedCount, 0) << cString(store.status);
  // The store must give its slot in the documents table back once the bundle is loaded, or the
  // slot would stay taken.
  EXPECT_EQ(service.documentsTable.occupied[0], 0u);

  // Clearing puts the store back to its starting state, so the next update places a new request.
  // For a missing file, one pass and one more update are enough to reach Failed.
  clearTrustStore(&store);
  updateTrustStoreLoading(&store, &service.documentsTable, "/nonexistent/ca.crt");
  runFileServicePass(&service);
  updateTrustStoreLoading(&store, &service.documentsTable, "/nonexistent/ca.crt");
  EXPECT_EQ(store.state, (u32)TrustStoreFailed);
  EXPECT_STREQ(cString(store.status), "No trusted certificate authorities from /nonexistent/ca.crt: File not found");
}

TEST(TrustStore, PemBlocksAndDamage) {
  static TrustStore store;
  clearTrustStore(&store);
  Bytes pem = readTestFile(testPath("root.pem"));
  Bytes ec = readTestFile(testPath("ec-root.pem"));
  pem.insert(pem.end(), ec.begin(), ec.end());
  std::string junk = "# comment\n-----BEGIN CERTIFICATE-----\nnot*base64\n-----END CERTIFICATE-----\n";
  pem.insert(pem.end(), junk.begin(), junk.end());
  std::string cut = "-----BEGIN CERTIFICATE-----\nMIIB";
  pem.insert(pem.end(), cut.begin(), cut.end());
  // The result counts the anchors added. Of the four BEGIN lines, the two roots are added, the
  // block with bad base64 is counted as skipped, and the last one, which has no END line, appears
  // in neither count.
  EXPECT_EQ(addPemTrustAnchors(&store, pem.data(), (i64)pem.size()), 2);
  EXPECT_EQ(store.anchorCount, 2);
  EXPECT_EQ(store.skippedCount, 1);
  // A full store refuses more.
  clearTrustStore(&store);
  const Bytes& der = testCertificate("root");
  // The same certificate fills the store, so addTrustAnchor does not look for duplicates. That is
  // why trustTestCertificate searches the anchors before it adds one.
  for (int i = 0; i < TrustAnchorCapacity; i++) ASSERT_TRUE(addTrustAnchor(&store, der.data(), (i64)der.size()));
  EXPECT_FALSE(addTrustAnchor(&store, der.data(), (i64)der.size()));
  EXPECT_EQ(store.anchorCount, TrustAnchorCapacity);
}

// ---- The TLS-level check ----------------------------------------------------------------

namespace {

// The order matters to a test below: 0x0804 sits at index 8, so cutting the count to 8 offers
// everything before it and leaves it out.
const u16 OfferedSchemes[] = {0x0403, 0x0503, 0x0603, 0x0807, 0x0808, 0x0809, 0x080A, 0x080B,
                              0x0804, 0x0805, 0x0806, 0x0401, 0x0501, 0x0601, 0x0203, 0x0201};

// The proof holds raw pointers into the vectors beside it. Bytes changed in place are seen by the
// next check, but a vector that is assigned anew or grows may move, and then its pointer and
// length in the proof must be set again. Copying a Handshake would leave the copy's proof pointing
// at the original's buffers.
struct Handshake {
  Bytes message;
  Bytes transcript;
  Bytes content;
  Bytes signature;
  TlsVerificationInput proof;

  // A Certificate message of the named certificates and a signature by the
  // named key, as the handshake would hand them over.
  Handshake(const std::vector<std::string>& names, bool tls13, u16 scheme, const std::string& key) {
    std::vector<Bytes> ders;
    for (const std::string& n : names) ders.push_back(testCertificate(n));
    Bytes body = certificateMessage(ders, tls13);
    // The handshake header: type 11 for Certificate, then the body length in three bytes, high
    // byte first. A body of 1000 bytes gives 11, 0x00, 0x03, 0xE8.
    message = {11, (u8)(body.size() >> 16), (u8)(body.size() >> 8), (u8)body.size()};
    message.insert(message.end(), body.begin(), body.end());
    for (int i = 0; i < 32; i++) transcript.push_back((u8)(i * 7));
    if (tls13) {
      // Room for the builder to write into; the next line cuts it to the length returned. With a
      // 32-byte hash TLS 1.3 signs 64 spaces, a 33-byte context string, a zero byte and the hash,
      // 130 bytes in all.
      content.resize(200);
      content.resize((size_t)buildTls13ServerSignedContent(content.data(), transcript.data(), 32));
    } else {
      // Both randoms and the ECDH parameters.
      for (int i = 0; i < 64 + 69; i++) content.push_back((u8)(i * 13 + 5));
    }
    // Signed over exactly the content the verifier is led to: rebuilt from the transcript hash in
    // TLS 1.3, passed as signedParams in TLS 1.2.
    signature = signWithTestKey(key, scheme, content);
    proof = {};
    proof.kind = tls13 ? TlsProofCertificateVerify : TlsProofServerKeyExchange;
    proof.version = tls13 ? 0x0304 : 0x0303;
    proof.hostName = makeString("localhost");
    proof.certificateMessage = message.data();
    proof.certificateLength = (i64)message.size();
    proof.offeredSignatureAlgorithms = OfferedSchemes;
    proof.offeredSignatureAlgorithmCount = ARRAY_COUNT(OfferedSchemes);
    proof.signatureAlgorithm = scheme;
    proof.signature = signature.data();
    proof.signatureLength = (i64)signature.size();
    if (tls13) {
      proof.transcriptHash = transcript.data();
      proof.transcriptHashLength = 32;
    } else {
      proof.signedParams = content.data();
      proof.signedParamsLength = (i64)content.size();
    }
  }

  // Returns the alert number, 0 for an accepted server, and hands the text out through the
  // pointer. Trust store and time are passed in directly, unlike in verifyTlsServer.
  u8 check(String* text) {
    TlsServerVerdict verdict;
    i32 refused = authenticateTlsServer(&proof, &verdict, testTrustStore(), osMillisecondsSince1601Utc());
    *text = verdict.text;
    // The return value and the alert must agree: a refusal without an alert, or an alert on an
    // accepted server, is an error in itself.
    EXPECT_EQ(refused != 0, verdict.description != 0);
    return verdict.description;
  }
};

}  // namespace

// The key has the name of the server's certificate, so the signatures are genuine. The P-256
// server may sign with 0x0503 in TLS 1.2, where the scheme fixes the hash but not the curve; the
// same pair is refused in TLS 1.3 below.
TEST(ServerAuthentication, AcceptsGoodServersInBothVersions) {
  struct Case {
    const char* server;
    const char* intermediate;
    bool tls13;
    u16 scheme;
  } cases[] = {
      {"rsa-server", "intermediate", true, 0x0804},   {"rsa-server", "intermediate", true, 0x0806},
      {"rsa-server", "intermediate", false, 0x0401},  {"rsa-server", "intermediate", false, 0x0805},
      {"ec-server", "ec-intermediate", true, 0x0403}, {"ec-server", "ec-intermediate", false, 0x0503},
  };
  for (const Case& c : cases) {
    Handshake h({c.server, c.intermediate}, c.tls13, c.scheme, c.server);
    String text;
    EXPECT_EQ(h.check(&text), 0) << c.server << " " << std::hex << c.scheme << ": " << cString(text);
  }
}

TEST(ServerAuthentication, RefusesBadHandshakeSignaturesAndMessages) {
  String text;
  {
    Handshake h({"rsa-server", "intermediate"}, true, 0x0804, "rsa-server");
    // Changed in place, so proof.signature still points at the altered bytes. The chain is good,
    // which leaves the handshake signature as the reason for alert 51, decrypt_error.
    h.signature[10] ^= 1;
    EXPECT_EQ(h.check(&text), 51);
    EXPECT_STREQ(cString(text), "Handshake signature of localhost does not verify");
  }
  {
    // Signed by another key than the certificate's.
    Handshake h({"ec-server", "ec-intermediate"}, true, 0x0403, "expired");
    EXPECT_EQ(h.check(&text), 51);
  }
  {
    Handshake h({"rsa-server", "intermediate"}, true, 0x0804, "rsa-server");
    h.proof.offeredSignatureAlgorithmCount = 8;  // the offer without 08 04
    // The signature itself is valid; what fails is the comparison with the shortened offer. 47 is
    // illegal_parameter.
    EXPECT_EQ(h.check(&text), 47);
    EXPECT_STREQ(cString(text), "Server localhost signed with algorithm 0x0804, which was not offered");
  }
  {
    // 0x0401 is among the offered schemes, so this refusal comes from the TLS version and not from
    // the offer, and has its own alert, 40.
    Handshake h({"rsa-server", "intermediate"}, true, 0x0401, "rsa-server");
    EXPECT_EQ(h.check(&text), 40);  // PKCS#1 v1.5 has no place in TLS 1.3
    EXPECT_STREQ(cString(text), "Server localhost signed with algorithm 0x0401, which this client cannot verify");
  }
  {
    Handshake h({"ec-server", "ec-intermediate"}, true, 0x0503, "ec-server");
    EXPECT_EQ(h.check(&text), 47);  // a P-384 scheme from a P-256 key
  }
  {
    Handshake h({"rsa-server", "intermediate"}, true, 0x0403, "ec-server");
    // An ECDSA scheme cannot go with the RSA key in the certificate, so the server is refused
    // although the scheme was offered.
    EXPECT_EQ(h.check(&text), 47);
  }
  {
    // The matching key signs here, so the handshake signature is good and the chain's own alert
    // and text come through unchanged.
    Handshake h({"expired", "intermediate"}, true, 0x0403, "expired");
    EXPECT_EQ(h.check(&text), 45);
    EXPECT_STREQ(cString(text), "Certificate for localhost has expired");
  }
  {
    // With no names the body is four zero bytes: an empty context and a list of length 0. That is
    // well formed but holds no certificate, hence a different text from the malformed message
    // below.
    Handshake h({}, true, 0x0403, "ec-server");
    EXPECT_EQ(h.check(&text), 50);
    EXPECT_STREQ(cString(text), "Server localhost sent no certificate");
    // The list now claims 5 bytes while none follow it. The header's length of 4 still matches the
    // body, so the fault is in the list length alone.
    h.message = {11, 0, 0, 4, 0, 0, 0, 5};
    // The assignment may have moved the vector's buffer, so the pointer and length are taken again
    // before the next check.
    h.proof.certificateMessage = h.message.data();
    h.proof.certificateLength = (i64)h.message.size();
    EXPECT_EQ(h.check(&text), 50);
    EXPECT_STREQ(cString(text), "Certificate message of localhost is malformed");
  }
  {
    // One certificate more than a CertificateList can hold, with the server's own in front.
    std::vector<std::string> many(CertificateListCapacity + 1, "intermediate");
    many[0] = "ec-server";
    Handshake h(many, false, 0x0403, "ec-server");
    EXPECT_EQ(h.check(&text), 42);
  }
  {
    Handshake h({"rsa-server", "intermediate"}, false, 0x0401, "rsa-server");
    // In TLS 1.2 the first certificate starts at byte 10, after 4 header bytes, 3 for the list
    // length and 3 for its own length. Byte 11 is thus its first DER length byte. The list around
    // it stays readable, so the failure comes from the certificate parser.
    h.message[11] ^= 0xFF;  // the outer length of the first certificate
    EXPECT_EQ(h.check(&text), 42);
    EXPECT_STREQ(cString(text), "Certificate for localhost could not be read");
  }
  {
    Handshake h({"rsa-server", "intermediate"}, false, 0x0401, "rsa-server");
    TrustStore* store = testTrustStore();
    // verifyTlsServer takes no store and uses the process-wide one, which testTrustStore returns.
    // The state has to be set after that call, because testTrustStore itself marks the store
    // Ready.
    store->state = TrustStoreFailed;
    TlsServerVerdict verdict;
    EXPECT_EQ(verifyTlsServer(&h.proof, &verdict), 1);
    EXPECT_EQ(verdict.description, 48);
    // Put back so that the same proof passes, which shows that the store's state alone caused the
    // refusal.
    store->state = TrustStoreReady;
    EXPECT_EQ(verifyTlsServer(&h.proof, &verdict), 0);
  }
}

TEST(ServerAuthentication, CertificateMessageForms) {
  const Bytes& a = testCertificate("ec-server");
  const Bytes& b = testCertificate("ec-intermediate");
  for (bool tls13 : {false, true}) {
    Bytes body = certificateMessage({a, b}, tls13);
    CertificateList list;
    ASSERT_EQ(parseCertificateMessage(&list, body.data(), (i64)body.size(), tls13), CertificateMessageRead);
    EXPECT_EQ(list.count, 2);
    // Checks that the parser steps over the first entry correctly, including the two extension
    // length bytes that follow a certificate in TLS 1.3.
    EXPECT_EQ(list.certificates[1].derLength, (i64)b.size());
    // Every cut of the message is refused, none read past it.
    for (size_t n = 0; n < body.size(); n++) {
      // A copy of exactly n bytes, so a read past the cut leaves the buffer and the address
      // sanitizer can report it.
      Bytes cut(body.begin(), body.begin() + (long)n);
      EXPECT_NE(parseCertificateMessage(&list, cut.data(), (i64)cut.size(), tls13), CertificateMessageRead) << n;
    }
  }
  // A TLS 1.3 entry's extensions are skipped.
  Bytes body = certificateMessage({a}, true);
  body.insert(body.end() - 2, {});
  // The entry ends with a two-byte extensions length. Its low byte becomes 4 to announce the four
  // bytes appended next: one extension of type 5 with an empty body.
  body[body.size() - 1] = 4;
  body.insert(body.end(), {0, 5, 0, 0});
  // The list has grown, so its length is written again. The 4 bytes taken off are the context
  // length byte and the three bytes of the list length itself.
  u32 listLength = (u32)body.size() - 4;
  body[1] = (u8)(listLength >> 16), body[2] = (u8)(listLength >> 8), body[3] = (u8)listLength;
  CertificateList list;
  EXPECT_EQ(parseCertificateMessage(&list, body.data(), (i64)body.size(), true), CertificateMessageRead);
}
