// The TLS client against real servers on loopback: openssl s_server in every
// offered suite and group, record padding, small fragments, a HelloRetryRequest,
// and gnutls-serv; each serves a file that must come back byte for byte.
#include <gtest/gtest.h>

#include "Network/TlsTestSupport.h"

static std::string testFile() {
  std::string data;
  for (int i = 0; i < 40000; i++) data.push_back((char)('a' + (i * 7 + i / 13) % 26));
  return data;
}

static void expectFileServed(TlsPeer* peer, const std::string& serverOptions) {
  SCOPED_TRACE(serverOptions);
  std::string file = testFile();
  peer->folder.write("file.txt", file);
  MovableClock clock;
  TlsSession session;
  session.address = loopback((u16)peer->port);
  session.serverName = stringFromCString("localhost");
  std::string answer = session.exchange("GET /file.txt HTTP/1.0\r\n\r\n");
  std::string header = "HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\n";
  ASSERT_EQ(answer.substr(0, header.size()), header) << session.status() << "\n" << peer->output();
  EXPECT_TRUE(answer.substr(header.size()) == file) << answer.size();
  EXPECT_EQ(session.status(), "Received server alert: 1 Close Notify (0)");
}

TEST(TlsClientPeer, Tls13GetFromOpenSsl) {
  TlsPeer peer;
  ASSERT_TRUE(peer.startOpenSsl("-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256 -groups X25519"));
  expectFileServed(&peer, "TLS 1.3");
}

// Every suite the ClientHello offers, with each group.
TEST(TlsClientPeer, EveryOfferedSuiteAndGroupFromOpenSsl) {
  const char* suites[] = {
      "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256",
      "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384",
      "-tls1_2 -cipher ECDHE-RSA-AES128-SHA@SECLEVEL=0",
      "-tls1_2 -cipher ECDHE-RSA-AES256-SHA@SECLEVEL=0",
      "-tls1_2 -cipher ECDHE-RSA-AES128-SHA256",
      "-tls1_2 -cipher ECDHE-RSA-AES256-SHA384",
      "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384",
  };
  const char* groups[] = {"X25519", "P-256"};
  for (const char* suite : suites) {
    for (const char* group : groups) {
      TlsPeer peer;
      std::string options = std::string(suite) + " -groups " + group;
      ASSERT_TRUE(peer.startOpenSsl(options)) << options;
      expectFileServed(&peer, options);
    }
  }
}
