#pragma once
// The TLS client's test fixture (its records are large, so they live on the
// heap), a loop that drives it until an answer is complete, and real TLS
// servers (openssl s_server, gnutls-serv) started on loopback.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Network/CertificateTestSupport.h"
#include "Network/PeerProcess.h"
#include "Network/SocketTestSupport.h"
#include "Network/TlsClient.h"
#include "TemporaryFolder.h"

struct TlsSession {
  TlsClient* tls;
  Socket* socket;
  TlsSendQueue* queue;
  AddressRecord address = {};
  String serverName = emptyString();
  std::string received;
  u32 closed = 0;
  // What the handshake settled, kept from the last call that saw it (a
  // session that ends is wiped).
  struct {
    u32 established, tls13, extendedMasterSecret, encryptThenMac;
    u16 cipherSuite, group;
    i64 certificateLength;
  } settled = {};

  TlsSession() {
    tls = (TlsClient*)calloc(1, sizeof(TlsClient));
    socket = (Socket*)calloc(1, sizeof(Socket));
    queue = (TlsSendQueue*)calloc(1, sizeof(TlsSendQueue));
  }
  ~TlsSession() {
    closeSocket(socket);
    free(tls);
    free(socket);
    free(queue);
  }
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  void queueText(const std::string& data) {
    ByteWriter* w = takeTlsSendBlock(queue);
    if (w) writeBytes(data.data(), (i64)data.size(), w);
  }

  TlsResult step() {
    TlsResult result;
    tlsClient(&result, tls, socket, &address, &serverName, queue);
    if (result.received) received.append((const char*)result.plaintext.buffer, (size_t)result.plaintext.position);
    if (result.closed) closed = 1;
    // A TLS 1.3 client sends its Finished and the request, and may read the
    // whole answer and the close, all in one call: the session is then wiped
    // before it was ever seen established. Everything settled is known once
    // the server's flight is read, so it is kept from then on.
    if (tls->state >= TlsStateKeyExchangePending) {
      u32 established = settled.established || tls->state == TlsStateEstablished;
      settled = {established, tls->tls13, tls->extendedMasterSecret, tls->encryptThenMac, tls->cipherSuite,
                 tls->negotiatedGroup, tls->certificateLength};
    }
    if (result.received) settled.established = 1;
    return result;
  }

  // Steps until the connection closes, `done` says the answer is complete, or
  // the time runs out. The clock skips the pause before the ClientHello.
  template <typename Done>
  void runUntil(Done done, int maxMilliseconds = 10000) {
    for (int i = 0; i < maxMilliseconds * 2 && !closed; i++) {
      step();
      if (tls->state == TlsStateClientHelloPending) testClockOffset += 200000;
      if (done(*this)) return;
      usleep(500);
    }
  }

  // Queues the request and runs until the server closes the connection.
  std::string exchange(const std::string& request, int maxMilliseconds = 10000) {
    queueText(request);
    runUntil([](TlsSession&) { return false; }, maxMilliseconds);
    return received;
  }

  std::string status() const { return std::string((const char*)tls->status.text, tls->status.length); }
};

inline bool runQuietly(const std::string& command) {
  std::string full = command + " >/dev/null 2>&1";
  return system(full.c_str()) == 0;
}

// An RSA and an ECDSA P-256 server key with self-signed certificates for
// "localhost" and 127.0.0.1, made once per test program and trusted by the
// client as authorities of their own. Their subjects are names no other test
// certificate uses: an authority named "localhost" would be taken for the
// issuer of every self-signed localhost certificate a later test checks.
struct TlsServerKeys {
  TemporaryFolder folder{"tls"};
  bool ok = false;
  TlsServerKeys() {
    const std::string names = " -addext subjectAltName=DNS:localhost,IP:127.0.0.1";
    ok = runQuietly("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test RSA server'" + names + " -keyout '" +
                    folder.at("rsa.key") + "' -out '" + folder.at("rsa.crt") + "'") &&
         runQuietly("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                    "-subj '/CN=Test EC server'" + names + " -keyout '" + folder.at("ec.key") + "' -out '" +
                    folder.at("ec.crt") + "'");
    for (const char* name : {"rsa", "ec"}) {
      std::string base = folder.at(name);
      ok = ok && runQuietly("openssl x509 -in '" + base + ".crt' -outform DER -out '" + base + ".der'");
      if (ok) trustTestCertificate(readTestFile(base + ".der"));
    }
  }
};

inline TlsServerKeys& tlsServerKeys() {
  static TlsServerKeys keys;
  return keys;
}

// A TLS server program on a random loopback port, its output in a file, stopped
// by its process id.
struct TlsPeer {
  PeerProcess process;
  TemporaryFolder folder{"tls"};
  int port = 0;

  // Starts `command` (with PORT replaced by the port) in the folder and waits
  // until `readyText` shows in its output.
  bool start(std::string command, const char* readyText) {
    for (int attempt = 0; attempt < 3; attempt++) {
      port = randomHighPort();
      std::string withPort = command;
      size_t at = withPort.find("PORT");
      if (at != std::string::npos) withPort.replace(at, 4, std::to_string(port));
      std::string shell = "cd '" + folder.path + "' && exec " + withPort + " >'" + folder.at("out.txt") +
                          "' 2>&1 </dev/null";
      process.stop();
      if (!process.start({"/bin/sh", "-c", shell})) return false;
      for (int i = 0; i < 1000; i++) {  // up to 10 s under sanitizers
        std::string out = output();
        // gnutls-serv goes on listening on IPv6 alone when its IPv4 port is
        // taken, and our client would then reach whoever holds that port.
        if (out.find("bind() failed") != std::string::npos) break;
        if (out.find(readyText) != std::string::npos) return true;
        if (!process.running()) break;
        usleep(10000);
      }
    }
    return false;
  }

  std::string output() const { return readWholeFile(folder.at("out.txt")); }

  // openssl s_server serving files of its folder (-WWW) with the given options.
  bool startOpenSsl(const std::string& options, bool ecdsa = false) {
    TlsServerKeys& keys = tlsServerKeys();
    if (!keys.ok) return false;
    std::string key = keys.folder.at(ecdsa ? "ec.key" : "rsa.key");
    std::string certificate = keys.folder.at(ecdsa ? "ec.crt" : "rsa.crt");
    return start("openssl s_server -accept 127.0.0.1:PORT -naccept 1 -WWW -key '" + key + "' -cert '" + certificate +
                     "' " + options,
                 "ACCEPT");
  }

  bool startGnutls(const std::string& options) {
    TlsServerKeys& keys = tlsServerKeys();
    if (!keys.ok) return false;
    return start("gnutls-serv --http --port PORT --x509keyfile '" + keys.folder.at("rsa.key") +
                     "' --x509certfile '" + keys.folder.at("rsa.crt") + "' " + options,
                 "listening on IPv6");  // printed once the IPv4 bind has answered
  }
};
