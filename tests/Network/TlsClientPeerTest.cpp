// The TLS client against real servers on loopback: openssl s_server in every
// offered suite and group, with and without encrypt-then-MAC and the extended
// master secret, record padding, small fragments and a HelloRetryRequest, and
// gnutls-serv; each serves a file that must come back byte for byte.
#include <gtest/gtest.h>

#include "Network/TlsTestSupport.h"

static std::string testFile() {
  std::string data;
  for (int i = 0; i < 40000; i++) data.push_back((char)('a' + (i * 7 + i / 13) % 26));
  return data;
}

// GETs a 40,000-byte file from an s_server started with -WWW; answers what
// the handshake settled.
static decltype(TlsSession::settled) expectFileServed(TlsPeer* peer, const char* serverName = "localhost") {
  std::string file = testFile();
  peer->folder.write("file.txt", file);
  MovableClock clock;
  TlsSession session;
  session.address = loopback((u16)peer->port);
  session.serverName = stringFromCString(serverName);
  std::string answer = session.exchange("GET /file.txt HTTP/1.0\r\n\r\n");
  std::string header = "HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\n";
  EXPECT_EQ(answer.substr(0, header.size()), header) << session.status() << "\n" << peer->output();
  EXPECT_TRUE(answer.size() > header.size() && answer.substr(header.size()) == file) << answer.size();
  EXPECT_EQ(session.status(), "Received server alert: 1 Close Notify (0)");
  EXPECT_GT(session.settled.certificateLength, 300);
  return session.settled;
}

struct SuiteCase {
  const char* options;
  u16 suite;
};

class TlsClientOpenSslSuite : public ::testing::TestWithParam<SuiteCase> {};

// Every suite the ClientHello offers, with each group.
TEST_P(TlsClientOpenSslSuite, ServesAFileWithEitherGroup) {
  const char* groups[] = {"X25519", "P-256"};
  for (const char* group : groups) {
    TlsPeer peer;
    std::string options = std::string(GetParam().options) + " -groups " + group;
    SCOPED_TRACE(options);
    ASSERT_TRUE(peer.startOpenSsl(options));
    auto settled = expectFileServed(&peer);
    EXPECT_EQ(settled.cipherSuite, GetParam().suite);
    EXPECT_EQ(settled.group, group[0] == 'X' ? 29 : 23);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Suites, TlsClientOpenSslSuite,
    ::testing::Values(SuiteCase{"-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256", 0x1301},
                      SuiteCase{"-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384", 0x1302},
                      SuiteCase{"-tls1_2 -cipher ECDHE-RSA-AES128-SHA@SECLEVEL=0", 0xC013},
                      SuiteCase{"-tls1_2 -cipher ECDHE-RSA-AES256-SHA@SECLEVEL=0", 0xC014},
                      SuiteCase{"-tls1_2 -cipher ECDHE-RSA-AES128-SHA256", 0xC027},
                      SuiteCase{"-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", 0xC028},
                      SuiteCase{"-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", 0xC030}),
    [](const ::testing::TestParamInfo<SuiteCase>& info) {
      char name[16];
      snprintf(name, sizeof name, "Suite%04X", info.param.suite);
      return std::string(name);
    });

TEST(TlsClientPeer, Tls12WithAndWithoutEncryptThenMacAndExtendedMasterSecret) {
  // OpenSSL's configuration file is the only way to turn its extended master
  // secret off.
  TemporaryFolder config{"tls"};
  config.write("openssl.cnf",
               "openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n[ssl_sect]\n"
               "system_default = system_default_sect\n[system_default_sect]\nOptions = -ExtendedMasterSecret\n");
  struct Case {
    const char* options;
    bool noEms;
    u32 etm, ems;
  } cases[] = {
      {"", false, 1, 1},
      {"-no_etm", false, 0, 1},
      {"", true, 1, 0},
      {"-no_etm", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.noEms ? " no EMS" : ""));
    TlsPeer peer;
    std::string prefix = c.noEms ? "env OPENSSL_CONF='" + config.at("openssl.cnf") + "' " : "";
    TlsServerKeys& keys = tlsServerKeys();
    ASSERT_TRUE(peer.start(prefix + "openssl s_server -accept 127.0.0.1:PORT -naccept 1 -WWW -key '" +
                               keys.folder.at("rsa.key") + "' -cert '" + keys.folder.at("rsa.crt") +
                               "' -tls1_2 -cipher ECDHE-RSA-AES128-SHA256 " + c.options,
                           "ACCEPT"));
    auto settled = expectFileServed(&peer);
    EXPECT_EQ(settled.encryptThenMac, c.etm);
    EXPECT_EQ(settled.extendedMasterSecret, c.ems);
  }
}

TEST(TlsClientPeer, RecordPaddingSmallFragmentsAndAnEcdsaCertificate) {
  const char* cases[] = {
      "-tls1_3 -record_padding 512",
      "-tls1_3 -max_send_frag 512",
      "-tls1_2 -cipher ECDHE-RSA-AES128-SHA@SECLEVEL=0 -max_send_frag 512",
      "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384 -max_send_frag 512",
  };
  for (const char* options : cases) {
    SCOPED_TRACE(options);
    TlsPeer peer;
    ASSERT_TRUE(peer.startOpenSsl(options));
    expectFileServed(&peer);
  }
  TlsPeer peer;
  ASSERT_TRUE(peer.startOpenSsl("-tls1_3", true));
  expectFileServed(&peer);
}

// Servers whose first choice of signature scheme is one the server
// verification cannot check (Ed25519; SHA-1) settle on one it can, since the
// ClientHello offers no other.
TEST(TlsClientPeer, ServersPreferringSchemesWeCannotCheckSettleOnOnesWeCan) {
  TlsServerKeys& keys = tlsServerKeys();
  ASSERT_TRUE(keys.ok);
  std::string rsaKey = "'" + keys.folder.at("rsa.key") + "'", rsaCertificate = "'" + keys.folder.at("rsa.crt") + "'";
  const char* cases[] = {
      // An Ed25519 certificate first, the RSA one second.
      "-tls1_3 -key ED.key -cert ED.crt -dkey RSAKEY -dcert RSACERT -sigalgs ed25519:rsa_pss_rsae_sha256 -serverpref",
      "-tls1_2 -key RSAKEY -cert RSACERT -cipher ECDHE-RSA-AES128-SHA256@SECLEVEL=0 -sigalgs RSA+SHA1:RSA+SHA256 "
      "-serverpref",
  };
  for (const char* options : cases) {
    SCOPED_TRACE(options);
    TlsPeer peer;
    ASSERT_TRUE(runQuietly("openssl req -x509 -newkey ed25519 -nodes -days 2 -subj /CN=localhost -addext "
                           "subjectAltName=DNS:localhost -keyout '" + peer.folder.at("ED.key") + "' -out '" +
                           peer.folder.at("ED.crt") + "'"));
    std::string command = std::string("openssl s_server -accept 127.0.0.1:PORT -naccept 1 -WWW ") + options;
    for (auto [from, to] : {std::pair<std::string, std::string>{"RSAKEY", rsaKey}, {"RSACERT", rsaCertificate}}) {
      size_t at = command.find(from);
      if (at != std::string::npos) command.replace(at, from.size(), to);
    }
    ASSERT_TRUE(peer.start(command, "ACCEPT"));
    expectFileServed(&peer);
  }
}

// A server that ends the handshake over a name it does not know
// (-servername_fatal) serves a client aimed at its address: an address never
// goes into server_name.
TEST(TlsClientPeer, NoServerNameForAnAddress) {
  TlsServerKeys& keys = tlsServerKeys();
  ASSERT_TRUE(keys.ok);
  std::string strict = " -servername localhost -servername_fatal -key2 '" + keys.folder.at("rsa.key") +
                       "' -cert2 '" + keys.folder.at("rsa.crt") + "'";
  for (const char* version : {"-tls1_3", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA256"}) {
    SCOPED_TRACE(version);
    TlsPeer peer;
    ASSERT_TRUE(peer.startOpenSsl(version + strict));
    expectFileServed(&peer, "127.0.0.1");
  }
}

// s_server -stateless answers every first ClientHello with a
// HelloRetryRequest that carries a cookie.
TEST(TlsClientPeer, HelloRetryRequestFromOpenSsl) {
  TlsPeer peer;
  ASSERT_TRUE(peer.startOpenSsl("-tls1_3 -stateless -groups P-256:X25519"));
  auto settled = expectFileServed(&peer);
  EXPECT_EQ(settled.tls13, 1u);
}

TEST(TlsClientPeer, GnutlsServesTls12AndTls13) {
  struct Case {
    const char* priority;
    u32 tls13;
  } cases[] = {
      {"NORMAL:-VERS-ALL:+VERS-TLS1.2", 0},
      {"NORMAL:-VERS-ALL:+VERS-TLS1.3", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    TlsPeer peer;
    ASSERT_TRUE(peer.startGnutls(std::string("--priority ") + c.priority));
    MovableClock clock;
    TlsSession session;
    session.address = loopback((u16)peer.port);
    session.serverName = stringFromCString("localhost");
    session.queueText("GET / HTTP/1.0\r\n\r\n");
    session.runUntil([](TlsSession& s) { return s.received.find("</HTML>") != std::string::npos ||
                                                s.received.find("</html>") != std::string::npos; });
    EXPECT_NE(session.received.find("HTTP/1.0 200 OK"), std::string::npos) << session.status() << "\n"
                                                                           << peer.output();
    EXPECT_EQ(session.settled.tls13, c.tls13);
  }
}
