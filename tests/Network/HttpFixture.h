#pragma once
// The fixture server of tests/Network/http_fixture.py on loopback, and the
// certificate it serves HTTPS with, trusted by the process's trust store.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Network/TlsServerVerification.h"
#include "Network/TrustStore.h"
#include "PeerProcess.h"
#include "TemporaryFolder.h"

inline std::string readSourceFile(const std::string& relative) {
  return readWholeFile(std::string(SORVANE_SOURCE_DIR) + "/" + relative);
}

// A self-signed RSA certificate for 127.0.0.1 and its key for the fixture
// servers, made once per test program by openssl in a folder removed at exit,
// and trusted by the process's trust store (under a subject of its own, as
// the TLS servers' keys are: tests/Network/TlsTestSupport.h).
struct FixtureCertificate {
  TemporaryFolder folder{"cert"};
  std::string directory = folder.path;
  bool made = false;
  FixtureCertificate() {
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + directory + "/key.pem -out " +
                       directory + "/cert.pem -subj '/CN=Test fixture server' -days 2 -addext subjectAltName=IP:127.0.0.1 2>/dev/null";
    made = system(make.c_str()) == 0;
    std::string pem = readWholeFile(cert());
    addPemTrustAnchors(getTrustStore(), (const u8*)pem.data(), (i64)pem.size());
    if (getTrustStore()->state == TrustStoreNotLoaded) getTrustStore()->state = TrustStoreReady;
  }
  std::string cert() const { return directory + "/cert.pem"; }
  std::string key() const { return directory + "/key.pem"; }
};
inline const FixtureCertificate& fixtureCertificate() {
  static FixtureCertificate certificate;
  return certificate;
}
inline std::vector<std::string> fixtureTlsFiles() { return {fixtureCertificate().cert(), fixtureCertificate().key()}; }

// The fixture server of tests/Network/http_fixture.py on loopback.
struct HttpFixture {
  PeerProcess peer;
  int port = 0;
  bool start(const std::vector<std::string>& tlsFiles = {}) {
    port = startPythonPeer(&peer, readSourceFile("tests/Network/http_fixture.py"), tlsFiles);
    return port > 0;
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
};

// openssl s_server -WWW serving the files of a temporary folder over TLS:
// HTTP/1.0 answers without a length, ended by close_notify.
struct OpensslWebServer {
  TemporaryFolder folder{"www"};
  std::string directory = folder.path;
  PeerProcess peer;
  int port = 0;
  ~OpensslWebServer() { peer.stop(); }
  void addFile(const std::string& name, const std::string& bytes) {
    std::string path = directory + "/" + name;
    std::string folder = path.substr(0, path.rfind('/'));
    std::string make = "mkdir -p '" + folder + "'";
    if (system(make.c_str()) != 0) return;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  bool start() {
    const FixtureCertificate& certificate = fixtureCertificate();
    for (int attempt = 0; attempt < 5; attempt++) {
      port = randomHighPort();
      if (!peer.start({"env", "-C", directory, "openssl", "s_server", "-WWW", "-quiet", "-accept",
                       "127.0.0.1:" + std::to_string(port), "-cert", certificate.cert(), "-key", certificate.key()}))
        return false;
      for (int i = 0; i < 500 && peer.running(); i++) {
        if (accepts()) return true;
        usleep(10000);
      }
      peer.stop();
    }
    return false;
  }
  bool accepts() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((u16)port);
    a.sin_addr.s_addr = htonl(0x7F000001);
    bool ok = connect(fd, (sockaddr*)&a, sizeof a) == 0;
    close(fd);
    return ok;
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
};
