// One HTTPS request to a loopback openssl s_server (-WWW, a 1,000-byte file):
// the real time from the start of a connection to the first byte of the
// response, for our client beside OpenSSL's libssl in this process, the
// openssl s_client program and curl, all in the same run; and the compute
// time of the client alone (its thread's CPU time), ours beside libssl's.
// TLS 1.3 with x25519, and TLS 1.2 (ECDHE-RSA-AES256-GCM-SHA384) with P-256;
// no session resumption. Every client checks the server's certificate.
//
// Our client runs on the program's real clock and makes every wait it makes
// in the program, the pause of 100 ms between the start of a session and its
// ClientHello included. It is driven two ways: called again as soon as its
// socket has something for it (the fastest it can answer), and once per
// 60 Hz frame, as the download driver calls it (again in a frame whose call
// moved the handshake on).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Network/Address.h"
#include "Network/SocketService.h"
#include "Network/TlsClient.h"
#include "Network/TlsServerVerification.h"
#include "Network/TrustStore.h"
#include "OsLayer/OsLayer.h"

namespace {

const char* Request = "GET /index.txt HTTP/1.0\r\n\r\n";
const i64 FrameMicroseconds = 16667;

struct Server {
  pid_t pid = -1;
  int port = 0;
};

// The certificate, its key and the served file live in one folder under
// /tmp, removed with the servers when the program ends.
std::string folder;
Server servers[2];

void stopServers() {
  for (Server& s : servers) {
    if (s.pid > 0) {
      kill(s.pid, SIGTERM);
      waitpid(s.pid, nullptr, 0);
      s.pid = -1;
    }
  }
  if (!folder.empty()) {
    std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str())) {
    }
    folder.clear();
  }
}

bool canConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((u16)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, (sockaddr*)&a, sizeof a) == 0;
  close(fd);
  return ok;
}

std::string file(const char* name) { return folder + "/" + name; }

// The key, a certificate for "localhost" that our trust store, libssl, s_client
// and curl all trust, and the served file; made once.
bool makeFolder() {
  if (!folder.empty()) return true;
  char name[] = "/tmp/sorvane-tlsbench-XXXXXX";
  if (!mkdtemp(name)) return false;
  folder = name;
  atexit(stopServers);
  std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
                     "subjectAltName=DNS:localhost -keyout '" + file("key.pem") + "' -out '" + file("cert.pem") +
                     "' >/dev/null 2>&1 && openssl x509 -in '" + file("cert.pem") + "' -outform DER -out '" +
                     file("cert.der") + "'";
  if (system(make.c_str())) return false;
  FILE* served = fopen(file("index.txt").c_str(), "wb");
  if (!served) return false;
  for (int i = 0; i < 1000; i++) fputc('a' + i % 26, served);
  fclose(served);
  FILE* der = fopen(file("cert.der").c_str(), "rb");
  if (!der) return false;
  static u8 bytes[4096];
  i64 length = (i64)fread(bytes, 1, sizeof bytes, der);
  fclose(der);
  TrustStore* store = getTrustStore();
  if (!addTrustAnchor(store, bytes, length)) return false;
  store->state = TrustStoreReady;
  return true;
}

Server* server(int tls13) {
  Server* s = &servers[tls13];
  if (s->pid > 0) return s;
  if (!makeFolder()) return nullptr;
  for (int attempt = 0; attempt < 5; attempt++) {
    unsigned random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random) random = (unsigned)getpid() + attempt;
    s->port = 20000 + (int)(random % 40000);
    std::string accept = "127.0.0.1:" + std::to_string(s->port);
    std::string key = file("key.pem"), certificate = file("cert.pem");
    s->pid = fork();
    if (s->pid == 0) {
      if (chdir(folder.c_str()) || !freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
          !freopen("/dev/null", "w", stderr))
        _exit(1);
      if (tls13)
        execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(), "-key", key.c_str(),
               "-cert", certificate.c_str(), "-tls1_3", "-groups", "X25519:P-256", "-num_tickets", "0",
               (char*)nullptr);
      else
        execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(), "-key", key.c_str(),
               "-cert", certificate.c_str(), "-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384", "-groups",
               "P-256", "-no_ticket", (char*)nullptr);
      _exit(127);
    }
    // The probe connection is one handshake that fails; the server goes on.
    for (int i = 0; i < 500; i++) {
      if (canConnect(s->port)) return s;
      if (waitpid(s->pid, nullptr, WNOHANG) == s->pid) break;  // the port was taken
      usleep(10000);
    }
    kill(s->pid, SIGTERM);
    waitpid(s->pid, nullptr, 0);
    s->pid = -1;
  }
  return nullptr;
}

i64 threadCpuMicroseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (i64)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

void sleepUntil(i64 deadline) {
  i64 now = osMonotonicMicroseconds();
  if (deadline <= now) return;
  timespec t = {(time_t)((deadline - now) / 1000000), (long)((deadline - now) % 1000000) * 1000};
  nanosleep(&t, nullptr);
}

struct Measured {
  i64 firstByteMicroseconds = 0;
  i64 computeMicroseconds = 0;
  // Ours: from the start to the call that sent the ClientHello (the pause
  // after a session's start, and the frame that followed it).
  i64 helloMicroseconds = 0;
  bool ok = false;
};

struct OurClient {
  TlsClient* tls = (TlsClient*)calloc(1, sizeof(TlsClient));
  Socket* socket = (Socket*)calloc(1, sizeof(Socket));
  TlsSendQueue* queue = (TlsSendQueue*)calloc(1, sizeof(TlsSendQueue));
  ~OurClient() {
    closeSocket(socket);
    free(tls);
    free(socket);
    free(queue);
  }

  // One connection from its start to the first response byte. paced: one
  // call per 60 Hz frame; else the next call as soon as the socket has
  // something for the client (it waits in poll, as a blocking client would,
  // and sleeps through the pause before the ClientHello).
  Measured request(const Server* s, bool paced) {
    const u8 loopback[4] = {127, 0, 0, 1};
    AddressRecord address = makeAddressRecord(4, loopback, (u16)s->port);
    AddressRecord none = {};
    String name = stringFromCString("localhost");
    TlsResult result;
    // Pointing the client elsewhere ends the last session and closes its socket.
    tlsClient(&result, tls, socket, &none, &name, queue);
    ByteWriter* w = takeTlsSendBlock(queue);
    writeCString(Request, w);
    Measured m;
    i64 start = osMonotonicMicroseconds();
    for (i64 frame = 1;; frame++) {
      i64 before = threadCpuMicroseconds();
      u32 stateBefore = tls->state;
      tlsClient(&result, tls, socket, &address, &name, queue);
      if (stateBefore == TlsStateClientHelloPending && tls->state == TlsStateServerFlight)
        m.helloMicroseconds = osMonotonicMicroseconds() - start;
      // As the download driver does: a frame whose call moved the handshake
      // on (the server's flight read) calls again, which sends the client's
      // next flight and the request in that frame, until one moves nothing.
      while (paced && !result.received && !result.closed && tls->state != stateBefore &&
             tls->state > TlsStateServerFlight && tls->state <= TlsStateEstablished) {
        stateBefore = tls->state;
        tlsClient(&result, tls, socket, &address, &name, queue);
      }
      m.computeMicroseconds += threadCpuMicroseconds() - before;
      if (result.received) {
        m.firstByteMicroseconds = osMonotonicMicroseconds() - start;
        m.ok = true;
        break;
      }
      if (result.closed || osMonotonicMicroseconds() - start > 10000000) break;
      if (paced) {
        sleepUntil(start + frame * FrameMicroseconds);
      } else if (tls->state == TlsStateClientHelloPending) {
        i64 pauseEnd = tls->resetTime + 100001, soon = osMonotonicMicroseconds() + 1000;
        sleepUntil(pauseEnd < soon ? pauseEnd : soon);
      } else if (socket->stage == SocketStageConnected && socket->readIndex == socket->writeIndex &&
                 socket->pendingSendHandle == -1) {
        pollfd p = {socket->handle, POLLIN, 0};
        poll(&p, 1, 1);
      } else {
        sleepUntil(osMonotonicMicroseconds() + 50);
      }
    }
    closeSocket(socket);
    memset(queue, 0, sizeof *queue);
    return m;
  }
};

int connectTcp(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((u16)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// OpenSSL's client in this process, blocking, checking the certificate and
// the name as ours does.
struct LibsslClient {
  SSL_CTX* ctx = nullptr;
  explicit LibsslClient(int tls13) {
    ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set1_groups_list(ctx, "X25519:P-256");
    SSL_CTX_load_verify_locations(ctx, file("cert.pem").c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  }
  ~LibsslClient() { SSL_CTX_free(ctx); }

  Measured request(const Server* s) {
    Measured m;
    i64 start = osMonotonicMicroseconds(), cpuStart = threadCpuMicroseconds();
    int fd = connectTcp(s->port);
    if (fd < 0) return m;
    // As our sockets (and curl's) do: the Finished and the request would
    // otherwise wait on the server's delayed acknowledgement.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set1_host(ssl, "localhost");
    char first;
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, Request, (int)strlen(Request)) > 0 && SSL_read(ssl, &first, 1) == 1) {
      m.firstByteMicroseconds = osMonotonicMicroseconds() - start;
      m.computeMicroseconds = threadCpuMicroseconds() - cpuStart;
      m.ok = true;
    }
    SSL_free(ssl);
    close(fd);
    return m;
  }
};

// A client program: from fork to the first byte it writes of the response,
// process start-up included, as a person would run it. computeMicroseconds
// is the program's own CPU time, start-up included.
Measured runProgram(const std::vector<std::string>& args, const char* input) {
  Measured m;
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return m;
  i64 start = osMonotonicMicroseconds();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    if (!freopen("/dev/null", "w", stderr)) _exit(1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (input && write(in[1], input, strlen(input)) != (ssize_t)strlen(input)) {
  }
  pollfd p = {out[0], POLLIN, 0};
  char first;
  if (poll(&p, 1, 10000) == 1 && read(out[0], &first, 1) == 1) {
    m.firstByteMicroseconds = osMonotonicMicroseconds() - start;
    m.ok = true;
  }
  close(in[1]);
  char rest[4096];
  while (read(out[0], rest, sizeof rest) > 0) {
  }
  close(out[0]);
  int status = 0;
  rusage usage = {};
  wait4(pid, &status, 0, &usage);
  m.computeMicroseconds = (i64)usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec +
                          (i64)usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m.ok = false;
  return m;
}

// Reports the first-byte times as the benchmark's time, the compute time as
// a counter (microseconds per request).
template <typename Request>
void measureFirstByte(benchmark::State& state, Request request) {
  i64 failures = 0, compute = 0, hello = 0, afterHello = 0, hellos = 0;
  for (auto _ : state) {
    Measured m = request();
    if (!m.ok) failures++;
    compute += m.computeMicroseconds;
    if (m.helloMicroseconds) {
      hellos++;
      hello += m.helloMicroseconds;
      afterHello += m.firstByteMicroseconds - m.helloMicroseconds;
    }
    state.SetIterationTime((double)m.firstByteMicroseconds / 1e6);
  }
  double runs = (double)state.iterations();
  state.counters["compute_us"] = (double)compute / runs;
  // Ours only: the time to the ClientHello, and from it to the first byte
  // (the handshake and the request, as the peers' whole time is).
  if (hellos) {
    state.counters["hello_ms"] = (double)hello / (double)hellos / 1000;
    state.counters["after_hello_ms"] = (double)afterHello / (double)hellos / 1000;
  }
  if (failures) state.SkipWithError("requests failed");
}

// Reports the compute time (the client thread's CPU time) as the time.
template <typename Request>
void measureCompute(benchmark::State& state, Request request) {
  i64 failures = 0;
  for (auto _ : state) {
    Measured m = request();
    if (!m.ok) failures++;
    state.SetIterationTime((double)m.computeMicroseconds / 1e6);
  }
  if (failures) state.SkipWithError("requests failed");
}

}  // namespace

static void BM_TlsFirstByte_Ours(benchmark::State& state) {
  Server* s = server((int)state.range(0));
  if (!s) return state.SkipWithError("no server");
  OurClient client;
  measureFirstByte(state, [&] { return client.request(s, false); });
}

static void BM_TlsFirstByte_OursAt60Hz(benchmark::State& state) {
  Server* s = server((int)state.range(0));
  if (!s) return state.SkipWithError("no server");
  OurClient client;
  measureFirstByte(state, [&] { return client.request(s, true); });
}

static void BM_TlsFirstByte_Libssl(benchmark::State& state) {
  Server* s = server((int)state.range(0));
  if (!s) return state.SkipWithError("no server");
  LibsslClient client((int)state.range(0));
  measureFirstByte(state, [&] { return client.request(s); });
}

static void BM_TlsFirstByte_SClient(benchmark::State& state) {
  int tls13 = (int)state.range(0);
  Server* s = server(tls13);
  if (!s) return state.SkipWithError("no server");
  std::vector<std::string> args = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(s->port),
                                   "-servername", "localhost", tls13 ? "-tls1_3" : "-tls1_2", "-quiet", "-CAfile",
                                   file("cert.pem"), "-verify_return_error", "-verify_hostname", "localhost"};
  measureFirstByte(state, [&] { return runProgram(args, Request); });
}

static void BM_TlsFirstByte_Curl(benchmark::State& state) {
  int tls13 = (int)state.range(0);
  Server* s = server(tls13);
  if (!s) return state.SkipWithError("no server");
  std::string port = std::to_string(s->port);
  std::vector<std::string> args = {"curl", "-s", "--cacert", file("cert.pem"), "--resolve",
                                   "localhost:" + port + ":127.0.0.1"};
  if (tls13) {
    args.push_back("--tlsv1.3");
  } else {
    args.insert(args.end(), {"--tlsv1.2", "--tls-max", "1.2"});
  }
  args.push_back("https://localhost:" + port + "/index.txt");
  measureFirstByte(state, [&] { return runProgram(args, nullptr); });
}

static void BM_TlsCompute_Ours(benchmark::State& state) {
  Server* s = server((int)state.range(0));
  if (!s) return state.SkipWithError("no server");
  OurClient client;
  measureCompute(state, [&] { return client.request(s, false); });
}

static void BM_TlsCompute_Libssl(benchmark::State& state) {
  Server* s = server((int)state.range(0));
  if (!s) return state.SkipWithError("no server");
  LibsslClient client((int)state.range(0));
  measureCompute(state, [&] { return client.request(s); });
}

#define TLS_BENCHMARK(name, iterations) \
  BENCHMARK(name)->ArgName("tls13")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations)

TLS_BENCHMARK(BM_TlsFirstByte_Ours, 20);
TLS_BENCHMARK(BM_TlsFirstByte_OursAt60Hz, 10);
TLS_BENCHMARK(BM_TlsFirstByte_Libssl, 50);
TLS_BENCHMARK(BM_TlsFirstByte_SClient, 20);
TLS_BENCHMARK(BM_TlsFirstByte_Curl, 20);
TLS_BENCHMARK(BM_TlsCompute_Ours, 20);
TLS_BENCHMARK(BM_TlsCompute_Libssl, 50);
