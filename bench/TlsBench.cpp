// Full handshakes to a loopback openssl s_server: our client (from reset to
// the established state) beside OpenSSL's own client in the same run, both as
// libssl's SSL_connect in this process and as the s_client program. TLS 1.3
// with x25519 and TLS 1.2 (ECDHE-RSA-AES256-GCM-SHA384) with P-256; no
// session resumption. Our client authenticates the server (its self-signed
// certificate is made a trust anchor); OpenSSL's checks nothing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Network/Address.h"
#include "Network/SocketService.h"
#include "Network/TlsClient.h"
#include "Network/TlsServerVerification.h"
#include "Network/TrustStore.h"
#include "Platform/OsLayer.h"

struct Server {
  pid_t pid = -1;
  int port = 0;
  std::string folder;
};

// One server per protocol, started on first use and stopped at exit.
static Server servers[2];

static void stopServers() {
  for (Server& s : servers) {
    if (s.pid > 0) {
      kill(s.pid, SIGTERM);
      waitpid(s.pid, nullptr, 0);
    }
    if (!s.folder.empty()) {
      std::string command = "rm -rf '" + s.folder + "'";
      if (system(command.c_str())) {
      }
    }
  }
}

static bool canConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((u16)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, (sockaddr*)&a, sizeof a) == 0;
  close(fd);
  return ok;
}

static Server* server(int tls13) {
  Server* s = &servers[tls13];
  if (s->pid > 0) return s;
  char name[] = "/tmp/sorvane-tlsbench-XXXXXX";
  if (!mkdtemp(name)) return nullptr;
  s->folder = name;
  std::string key = s->folder + "/k", certificate = s->folder + "/c";
  std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
                     "subjectAltName=DNS:localhost -keyout " + key + " -out " + certificate +
                     " >/dev/null 2>&1 && openssl x509 -in " + certificate + " -outform DER -out " + certificate +
                     ".der";
  if (system(make.c_str())) return nullptr;
  FILE* der = fopen((certificate + ".der").c_str(), "rb");
  if (!der) return nullptr;
  static u8 bytes[2][4096];
  i64 length = (i64)fread(bytes[tls13], 1, sizeof bytes[tls13], der);
  fclose(der);
  TrustStore* store = getTrustStore();
  if (!addTrustAnchor(store, bytes[tls13], length)) return nullptr;
  store->state = TrustStoreReady;
  unsigned random = 0;
  if (getrandom(&random, sizeof random, 0) != sizeof random) random = (unsigned)getpid();
  s->port = 20000 + (int)(random % 40000);
  std::string accept = "127.0.0.1:" + std::to_string(s->port);
  // The server's input stays open: at its end s_server would close each
  // connection right after the handshake.
  int input[2];
  if (pipe(input)) return nullptr;
  s->pid = fork();
  if (s->pid == 0) {
    dup2(input[0], 0);
    close(input[1]);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(1);
    if (tls13)
      execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-key", key.c_str(), "-cert",
             certificate.c_str(), "-tls1_3", "-groups", "X25519:P-256", "-num_tickets", "0", (char*)nullptr);
    else
      execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-key", key.c_str(), "-cert",
             certificate.c_str(), "-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384", "-groups", "P-256",
             "-no_ticket", (char*)nullptr);
    _exit(127);
  }
  close(input[0]);
  static bool registered = false;
  if (!registered) atexit(stopServers);
  registered = true;
  // The probe connection is one handshake that fails; the server goes on.
  for (int i = 0; i < 500 && !canConnect(s->port); i++) usleep(10000);
  return s;
}

static i64 clockOffset = 0;
static i64 benchClock() { return osMonotonicMicroseconds() + clockOffset; }

static void BM_OurClient(benchmark::State& state) {
  Server* s = server((int)state.range(0));
  if (!s) {
    state.SkipWithError("no server");
    return;
  }
  TlsClient* tls = (TlsClient*)calloc(1, sizeof(TlsClient));
  Socket* socket = (Socket*)calloc(1, sizeof(Socket));
  TlsSendQueue* queue = (TlsSendQueue*)calloc(1, sizeof(TlsSendQueue));
  const u8 loopback[4] = {127, 0, 0, 1};
  AddressRecord address = makeAddressRecord(4, loopback, (u16)s->port);
  AddressRecord none = {};
  String name = stringFromCString("localhost");
  networkClock = benchClock;
  i64 failures = 0;
  for (auto _ : state) {
    ByteWriter* w = takeTlsSendBlock(queue);
    writeCString("x", w);
    TlsResult result;
    // A new address resets the session and starts a new connection.
    tlsClient(&result, tls, socket, &none, &name, queue);
    for (int spins = 0; spins < 10000000; spins++) {
      tlsClient(&result, tls, socket, &address, &name, queue);
      // The pause before the ClientHello is a wait, not handshake work.
      if (tls->state == TlsStateClientHelloPending) clockOffset += 200000;
      if (tls->state == TlsStateEstablished || result.closed) break;
      // While the server is working, wait for its bytes as a blocking client
      // would, rather than spin and take the CPU the server needs.
      if (tls->state == TlsStateServerFlight || tls->state == TlsStateAwaitChangeCipherSpec ||
          tls->state == TlsStateAwaitServerFinished) {
        if (socket->stage == SocketStageConnected && socket->readIndex == socket->writeIndex &&
            socket->pendingSendHandle == -1) {
          pollfd p = {socket->handle, POLLIN, 0};
          poll(&p, 1, 5);
        }
      }
    }
    if (tls->state != TlsStateEstablished) failures++;
    closeSocket(socket);
    memset(queue, 0, sizeof *queue);
  }
  networkClock = osMonotonicMicroseconds;
  if (failures) state.SkipWithError("handshakes failed");
  free(tls);
  free(socket);
  free(queue);
}

static void BM_OpenSslConnect(benchmark::State& state) {
  int tls13 = (int)state.range(0);
  Server* s = server(tls13);
  if (!s) {
    state.SkipWithError("no server");
    return;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  SSL_CTX_set1_groups_list(ctx, "X25519:P-256");
  i64 failures = 0;
  for (auto _ : state) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((u16)s->port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr*)&a, sizeof a) != 0) failures++;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    if (SSL_connect(ssl) != 1) failures++;
    SSL_free(ssl);
    close(fd);
  }
  if (failures) state.SkipWithError("handshakes failed");
  SSL_CTX_free(ctx);
}

// The s_client program: process start-up included, as a person would run it.
static void BM_OpenSslSClientProgram(benchmark::State& state) {
  int tls13 = (int)state.range(0);
  Server* s = server(tls13);
  if (!s) {
    state.SkipWithError("no server");
    return;
  }
  std::string command = std::string("openssl s_client -connect 127.0.0.1:") + std::to_string(s->port) +
                        (tls13 ? " -tls1_3" : " -tls1_2") + " </dev/null >/dev/null 2>&1";
  for (auto _ : state) {
    if (system(command.c_str()) != 0) state.SkipWithError("s_client failed");
  }
}

BENCHMARK(BM_OurClient)->ArgName("tls13")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslConnect)->ArgName("tls13")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslSClientProgram)
    ->ArgName("tls13")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(30);
