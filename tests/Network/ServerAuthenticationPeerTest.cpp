// The TLS client authenticating openssl s_server on loopback, with the test
// root as trust anchor: good chains are accepted in both versions, and each
// faulty one ends the handshake with its alert and text.
#include <gtest/gtest.h>

#include "Network/TlsTestSupport.h"

namespace {

// What one connection left behind on both sides: the client's received data, final status text and
// alert number, and the server's output for explaining a failure.
struct Served {
  std::string answer;
  std::string status;
  u8 alert;
  std::string serverOutput;
};

// s_server with the named certificate and key (and chain file, when given)
// answering one GET for a small file.
Served serve(const std::string& certificate, const std::string& key, const std::string& chain,
             const std::string& options, const char* host = "localhost") {
  testTrustStore();
  TlsPeer peer;
  peer.folder.write("file.txt", "authenticated\n");
  // The certificate comes as a finished path, since the altered one lies in a temporary folder,
  // while key and chain are names resolved by testPath. The server takes one connection and then
  // ends.
  std::string command = "openssl s_server -accept 127.0.0.1:PORT -naccept 1 -WWW -key '" + testPath(key) + "' -cert '" +
                        certificate + "'";
  // The length test comes first because size() - 4 would wrap around for a shorter path.
  if (certificate.size() > 4 && certificate.compare(certificate.size() - 4, 4, ".der") == 0) {
    command += " -certform DER";
  }
  if (!chain.empty()) command += " -cert_chain '" + testPath(chain) + "'";
  // Starts empty with alert 0, so a server that fails to start shows up as a readable status
  // mismatch in the caller.
  Served served = {};
  if (!peer.start(command + " " + options, "ACCEPT")) {
    served.status = "s_server did not start";
    return served;
  }
  MovableClock clock;
  TlsSession session;
  session.address = loopback((u16)peer.port);
  session.serverName = stringFromCString(host);
  served.answer = session.exchange("GET /file.txt HTTP/1.0\r\n\r\n");
  served.status = session.status();
  served.alert = session.tls->alertDescription;
  served.serverOutput = peer.output();
  return served;
}

const char* Tls13 = "-tls1_3";
// This cipher suite needs an RSA key on the server, which is why the EC certificate is only paired
// with Tls13.
const char* Tls12 = "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384";

}  // namespace

TEST(ServerAuthenticationPeer, GoodChainsAreAccepted) {
  struct Case {
    const char* server;
    const char* chain;
    const char* options;
    const char* host;
  } cases[] = {
      {"rsa-server", "intermediate.pem", Tls13, "localhost"},
      {"rsa-server", "intermediate.pem", Tls12, "localhost"},
      {"rsa-server", "intermediate.pem", Tls12, "127.0.0.1"},
      {"ec-server", "ec-intermediate.pem", Tls13, "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + c.options + " " + c.host);
    Served s =
        serve(testPath(std::string(c.server) + ".pem"), std::string(c.server) + ".key", c.chain, c.options, c.host);
    // Searches rather than compares, because the HTTP response header precedes the file's text.
    EXPECT_NE(s.answer.find("authenticated\n"), std::string::npos) << s.status << "\n" << s.serverOutput;
    // A good exchange also ends with an alert: the server closes with Close Notify, number 0, once
    // the file is sent.
    EXPECT_EQ(s.status, "Received server alert: 1 Close Notify (0)");
  }
}

TEST(ServerAuthenticationPeer, EachFaultEndsTheHandshakeWithItsAlert) {
  // The server certificate with one bit of its signature changed.
  Bytes tampered = testCertificate("rsa-server");
  // The signature is the last field of a DER certificate, so the ninth byte from the end lies
  // inside it. Lengths and signed contents stay as they were, so the certificate still parses and
  // still matches its key, and only the signature check can fail.
  tampered[tampered.size() - 9] ^= 0x20;
  TemporaryFolder folder{"tls"};
  std::string tamperedPath = folder.at("tampered.der");
  folder.write("tampered.der", std::string(tampered.begin(), tampered.end()));

  // The TLS alerts are 42 bad_certificate, 45 certificate_expired, also used before the validity
  // period starts, and 48 unknown_ca. An empty chain leaves out the option, so the server sends
  // only its own certificate. A missing intermediate then reads the same as an unknown authority,
  // since the client cannot link the leaf to its root.
  struct Case {
    const char* what;
    std::string certificate;
    const char* key;
    const char* chain;
    const char* options;
    u8 alert;
    const char* text;
  } cases[] = {
      {"expired", testPath("expired.pem"), "expired.key", "intermediate.pem", Tls13, 45,
       "Certificate for localhost has expired"},
      {"not yet valid", testPath("future.pem"), "future.key", "intermediate.pem", Tls13, 45,
       "Certificate for localhost is not yet valid"},
      {"wrong host", testPath("otherhost.pem"), "otherhost.key", "intermediate.pem", Tls13, 42,
       "Certificate for localhost is issued for another host"},
      {"self-signed", testPath("selfsigned.pem"), "selfsigned.key", "", Tls13, 48,
       "Certificate for localhost is self-signed"},
      {"unknown CA", testPath("unknown.pem"), "unknown.key", "other-root.pem", Tls13, 48,
       "Certificate for localhost is issued by an unknown authority"},
      {"tampered signature", tamperedPath, "rsa-server.key", "intermediate.pem", Tls12, 42,
       "Certificate for localhost has a signature that does not verify"},
      {"leaf used as CA", testPath("underleaf.pem"), "underleaf.key", "leafca-chain.pem", Tls13, 42,
       "Certificate for localhost is signed by a certificate that may not sign certificates"},
      {"missing intermediate", testPath("rsa-server.pem"), "rsa-server.key", "", Tls12, 48,
       "Certificate for localhost is issued by an unknown authority"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Served s = serve(c.certificate, c.key, c.chain, c.options);
    // No application data may reach the caller once the certificate is refused.
    EXPECT_EQ(s.answer, "");
    EXPECT_EQ(s.status, c.text) << s.serverOutput;
    EXPECT_EQ(s.alert, c.alert);
  }
}
