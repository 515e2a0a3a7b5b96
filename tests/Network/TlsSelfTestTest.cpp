// The TLS self-tests replay their recorded transcripts, alone and back to
// back on one client. The recorder that made the transcripts runs against
// openssl s_server when asked (--gtest_also_run_disabled_tests).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include "Network/TlsScriptedServer.h"
#include "Network/TlsSelfTest.h"
#include "Network/TlsServerVerification.h"

// One client runs the three replays and then the first again, so state that one connection leaves
// behind would spoil the next. The recorder couples the harness client to a real openssl process:
// records taken from the send ring go out on a loopback socket, and bytes read from it are put
// into the client's receive buffer. Both directions are kept as they pass and at the end written
// out as C++ arrays with a table per transcript. Each recording needs a listening server first,
// then a connected socket, then the ClientHello, and only then alternating flights.
TEST(TlsSelfTest, TranscriptsReplayAloneAndBackToBack) {
  TlsClient* tls = (TlsClient*)calloc(1, sizeof(TlsClient));
  EXPECT_EQ(testTls13(tls), 0);
  EXPECT_EQ(testTls12Basic(tls), 0);
  EXPECT_EQ(testTls12Extended(tls), 0);
  EXPECT_EQ(testTls13(tls), 0);
  EXPECT_EQ(tls->state, TlsStateEstablished);
  free(tls);
}

// ---- The recorder ----------------------------------------------------------------

struct RecordingServer {
  // Both stay -1 until start sets them, and the destructor tests them: kill with -1 would signal
  // every process the user may signal.
  pid_t pid = -1;
  int input = -1;
  int port = 0;
  ~RecordingServer() {
    if (input >= 0) close(input);
    if (pid > 0) {
      kill(pid, SIGTERM);
      // Waiting after the signal reaps the child, so no zombie remains and the server is gone when
      // the destructor returns.
      waitpid(pid, nullptr, 0);
    }
  }
  bool start(const std::string& folder, std::vector<std::string> options) {
    TlsServerKeys& keys = tlsServerKeys();
    port = randomHighPort();
    std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                     "-key", keys.folder.at("rsa.key"), "-cert", keys.folder.at("rsa.crt")};
    args.insert(args.end(), options.begin(), options.end());
    int pipeEnds[2];
    if (pipe(pipeEnds)) return false;
    pid = fork();
    if (pid == 0) {
      dup2(pipeEnds[0], 0);
      close(pipeEnds[1]);
      // With -WWW the server looks files up in its working directory, hence the chdir. A failure
      // leaves through _exit, which skips the exit handlers and unflushed output inherited from
      // the test process.
      if (chdir(folder.c_str()) || !freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back((char*)a.c_str());
      argv.push_back(nullptr);
      execvp("openssl", argv.data());
      _exit(127);
    }
    close(pipeEnds[0]);
    // The write end becomes the server's standard input; without -WWW, s_server sends what is
    // written here to the client as application data.
    input = pipeEnds[1];
    // Up to 500 tries with 10 ms between them, so about 5 seconds for the server to start
    // listening.
    for (int i = 0; i < 500; i++) {
      int fd = connectToPort();
      if (fd >= 0) {
        close(fd);  // a probe: the server drops it and goes on
        return true;
      }
      usleep(10000);
    }
    return false;
  }
  // Answers a connected socket that the caller must close, or -1.
  int connectToPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((u16)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr*)&a, sizeof a) == 0) return fd;
    close(fd);
    return -1;
  }
};

// The recording server's certificate is a throwaway made for the run (its
// names are not the transcript's); the replay takes it as it comes too.
static i32 acceptRecordingServer(const TlsVerificationInput*, TlsServerVerdict* verdict) {
  verdict->description = 0;
  verdict->text = emptyString();
  return 0;
}

// The recording of one connection. The ClientHello is kept without its record header, later client
// records with theirs, and each flight as the raw bytes the server sent, which may hold several
// records.
struct Recorder {
  TlsHarness h;
  int fd = -1;
  Bytes clientHello;
  Bytes clientKey, clientRandom;  // kept: a session that ends is wiped
  std::vector<Bytes> clientRecords;
  std::vector<Bytes> flights;
  ~Recorder() {
    if (fd >= 0) close(fd);
  }

  // Sends what the client has queued and keeps a copy, one entry per record. The ClientHello is
  // not among them, since begin takes and sends it itself.
  void transmit() {
    for (Bytes& r : h.takeSent()) {
      if (send(fd, r.data(), r.size(), 0) != (ssize_t)r.size()) ADD_FAILURE() << "send";
      clientRecords.push_back(r);
    }
  }

  // Feeds what the server sends, stepping after each piece, until done.
  template <typename Done>
  void receiveFlight(Done done) {
    Bytes all;
    // The condition is tested before each wait, so nothing is read past the piece that fulfils it.
    // With a silent server the loop gives up after 200 waits of 50 ms, 10 seconds; the bytes so
    // far are still stored as a flight.
    for (int i = 0; i < 200 && !done(); i++) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      u8 buffer[8192];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      Bytes piece(buffer, buffer + n);
      all = all + piece;
      h.feedAndStep(piece);
    }
    flights.push_back(all);
  }

  // Starts the handshake on the already connected fd. The key pair and random are written after
  // the reset, so it cannot replace them.
  void begin(const u8 privateKey[32], const u8 random[32], const char* serverName) {
    resetTlsClient(h.tls);
    memcpy(h.tls->x25519PrivateKey, privateKey, 32);
    // x25519 gets a copy, so whatever it does to the scalar, the client's private key stays equal
    // to the bytes recorded.
    u8 scalar[32];
    memcpy(scalar, privateKey, 32);
    x25519(h.tls->x25519PublicKey, scalar, X25519BasePoint);
    memcpy(h.tls->clientRandom, random, 32);
    clientKey = Bytes(privateKey, privateKey + 32);
    clientRandom = Bytes(random, random + 32);
    h.tls->fixedIvs = 1;
    h.tls->replayVerification = acceptRecordingServer;
    h.serverName = stringFromCString(serverName);
    h.tls->state = TlsStateClientHelloPending;
    // Moves the reset into the past so the pause before the ClientHello counts as over and the
    // single step below sends it.
    h.tls->resetTime -= 1000000;
    h.step();
    std::vector<Bytes> sent = h.takeSent();
    clientHello = Bytes(sent[0].begin() + 5, sent[0].end());
    if (send(fd, sent[0].data(), sent[0].size(), 0) != (ssize_t)sent[0].size()) ADD_FAILURE() << "send";
  }
};

static void writeArray(FILE* f, const std::string& name, const Bytes& bytes) {
  fprintf(f, "static const u8 %s[%zu] = {", name.c_str(), bytes.size());
  // Sixteen bytes to a line: indexes 0, 16, 32 and so on begin a new one, and the last byte gets
  // no comma.
  for (size_t i = 0; i < bytes.size(); i++) fprintf(f, "%s0x%02X%s", i % 16 ? "" : "\n    ", bytes[i], i + 1 < bytes.size() ? ", " : "");
  fprintf(f, "\n};\n");
}

static void writeTranscript(FILE* f, const std::string& name, const Recorder& r, const char* serverName) {
  writeArray(f, name + "ClientKey", r.clientKey);
  writeArray(f, name + "ClientRandom", r.clientRandom);
  writeArray(f, name + "ClientHello", r.clientHello);
  for (size_t i = 0; i < r.flights.size(); i++) writeArray(f, name + "Server" + std::to_string(i), r.flights[i]);
  for (size_t i = 0; i < r.clientRecords.size(); i++)
    writeArray(f, name + "Client" + std::to_string(i), r.clientRecords[i]);
  // substr(3) drops the leading "Tls", so "Tls12Basic" gives TlsSelfTestTranscript12Basic, while
  // the arrays keep the full name.
  fprintf(f, "\nconst TlsSelfTestTranscript TlsSelfTestTranscript%s = {\n    %sClientKey, %sClientRandom, \"%s\",\n",
          name.substr(3).c_str(), name.c_str(), name.c_str(), serverName);
  fprintf(f, "    {%sClientHello, %zu},\n    {", name.c_str(), r.clientHello.size());
  // The table has four places per direction; unused ones are filled with a null pointer and length
  // 0.
  for (size_t i = 0; i < 4; i++) {
    if (i < r.flights.size())
      fprintf(f, "{%sServer%zu, %zu}, ", name.c_str(), i, r.flights[i].size());
    else
      fprintf(f, "{nullptr, 0}, ");
  }
  fprintf(f, "},\n    {");
  for (size_t i = 0; i < 4; i++) {
    if (i < r.clientRecords.size())
      fprintf(f, "{%sClient%zu, %zu}, ", name.c_str(), i, r.clientRecords[i].size());
    else
      fprintf(f, "{nullptr, 0}, ");
  }
  fprintf(f, "},\n};\n\n");
}

TEST(TlsSelfTest, DISABLED_RecordTranscripts) {
  ASSERT_TRUE(tlsServerKeys().ok);
  // Fixed patterns make the client's side repeatable: the random runs from 0x00 to 0x1F, key13
  // from 0x20 to 0x3F and keyExtended from 0x80 to 0x9F.
  u8 random[32], key13[32], keyExtended[32];
  for (int i = 0; i < 32; i++) {
    random[i] = (u8)i;
    key13[i] = (u8)(0x20 + i);
    keyExtended[i] = (u8)(0x80 + i);
  }
  TemporaryFolder folder{"tls"};
  folder.write("test.txt", "EAT FLAMING DEATH");

  // Declared outside the block because it is written out at the end, long after its server has
  // been stopped.
  Recorder r13;
  {
    RecordingServer server;
    ASSERT_TRUE(server.start(folder.path, {"-tls1_3", "-ciphersuites", "TLS_AES_256_GCM_SHA384", "-groups", "X25519"}));
    r13.fd = server.connectToPort();
    r13.begin(key13, random, "example.ulfheim.net");
    // Stops once the server's handshake flight is read but before the client answers, so the
    // queued "ping" can go out along with the client's Finished.
    r13.receiveFlight([&] { return r13.h.tls->state == TlsStateChangeCipherSpecPending; });
    r13.h.queueText("ping");
    r13.h.step();
    r13.transmit();
    ASSERT_EQ(write(server.input, "pong", 4), 4);
    // Waiting for the text rather than for one record lets anything sent before it, such as
    // session tickets, fall into the same flight.
    r13.receiveFlight([&] { return r13.h.received == "pong"; });
    ASSERT_EQ(r13.h.received, "pong") << r13.h.status();
  }

  Recorder basic;
  {
    // No session ticket, no encrypt-then-MAC, no extended master secret.
    TemporaryFolder config{"tls"};
    config.write("openssl.cnf",
                 "openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n[ssl_sect]\n"
                 "system_default = system_default_sect\n[system_default_sect]\nOptions = -ExtendedMasterSecret\n");
    // The forked server inherits this variable. It is removed before the assertion, which may
    // leave the test, so that later openssl processes do not pick it up.
    setenv("OPENSSL_CONF", config.at("openssl.cnf").c_str(), 1);
    RecordingServer server;
    bool started = server.start(folder.path, {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA@SECLEVEL=0", "-groups",
                                              "X25519", "-no_etm", "-no_ticket"});
    unsetenv("OPENSSL_CONF");
    ASSERT_TRUE(started);
    basic.fd = server.connectToPort();
    basic.begin(key13, random, "example.ulfheim.net");
    // TLS 1.2 needs one more round trip: the client's key exchange goes out first, and the
    // server's Finished arrives as a second flight before any data is sent.
    basic.receiveFlight([&] { return basic.h.tls->state == TlsStateKeyExchangePending; });
    basic.h.step();
    basic.transmit();
    basic.receiveFlight([&] { return basic.h.tls->state == TlsStateEstablished; });
    basic.h.queueText("ping");
    basic.h.step();
    basic.transmit();
    ASSERT_EQ(write(server.input, "pong", 4), 4);
    basic.receiveFlight([&] { return basic.h.received == "pong"; });
    ASSERT_EQ(basic.h.received, "pong") << basic.h.status();
  }

  Recorder extended;
  {
    RecordingServer server;
    // Here openssl's defaults stand, so extended master secret, encrypt-then-MAC and session
    // tickets can be negotiated, and -WWW answers the request with test.txt.
    ASSERT_TRUE(server.start(folder.path, {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA@SECLEVEL=0", "-groups",
                                           "X25519", "-WWW"}));
    extended.fd = server.connectToPort();
    extended.begin(keyExtended, random, "");
    extended.receiveFlight([&] { return extended.h.tls->state == TlsStateKeyExchangePending; });
    extended.h.step();
    extended.transmit();
    extended.receiveFlight([&] { return extended.h.tls->state == TlsStateEstablished; });
    extended.h.queueText("GET /test.txt HTTP/1.1\r\nHost: localhost\r\nUser-Agent: Aurex\r\n\r\n");
    extended.h.step();
    extended.transmit();
    extended.receiveFlight([&] { return extended.h.closed != 0; });
    // The answer and the close_notify alert are fed apart.
    Bytes last = extended.flights.back();
    // Length of the first record with its 5-byte header: length bytes 0x01 0x10 mean 272, so the
    // cut is at 277. The split turns three flights into four, which just fills the table.
    size_t first = 5 + (size_t)((last[3] << 8) | last[4]);
    extended.flights.back() = Bytes(last.begin(), last.begin() + (long)first);
    extended.flights.push_back(Bytes(last.begin() + (long)first, last.end()));
  }

  std::string path = std::string(SORVANE_BINARY_DIR) + "/TlsSelfTestTranscripts.cpp";
  // A failed ASSERT above returns from the test, so the file is not opened, and an earlier one not
  // truncated, unless all three recordings got this far.
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  fprintf(f, "// Recorded by the TLS client against openssl s_server (TlsSelfTest.DISABLED_RecordTranscripts)\n"
             "// with the client's x25519 keys, client random and CBC IVs fixed.\n"
             "#include \"Network/TlsSelfTest.h\"\n\n");
  writeTranscript(f, "Tls13", r13, "example.ulfheim.net");
  writeTranscript(f, "Tls12Basic", basic, "example.ulfheim.net");
  writeTranscript(f, "Tls12Extended", extended, "");
  fclose(f);
  printf("wrote %s\n", path.c_str());
}
