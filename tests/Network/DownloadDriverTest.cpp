#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DownloadTestSupport.h"
#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"

namespace {

struct DownloadDriverTest : ::testing::Test {
  static HttpFixture* server;
  static void SetUpTestSuite() {
    server = new HttpFixture;
    ASSERT_TRUE(server->start(fixtureTlsFiles()));
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  DownloadBox box;
  std::string url(const std::string& path) { return server->url(path); }
};
HttpFixture* DownloadDriverTest::server = nullptr;

std::string debugText() {
  static u8 buffer[DebugOutputSize];
  i64 n = readDebugRing(getDebugOutput(), buffer, sizeof buffer);
  return std::string((const char*)buffer, (size_t)n);
}

}  // namespace

TEST_F(DownloadDriverTest, BodiesOfEveryFraming) {
  struct Case {
    std::string path;
    std::string body;
  } cases[] = {
      {"/length/1000", expectedBody(1000)},
      {"/length/0", ""},
      {"/pieces/50000", expectedBody(50000)},
      {"/chunked/40000", expectedBody(40000, 3)},
      {"/chunk-extension", expectedBody(26)},
      {"/no-length/30000", expectedBody(30000)},
  };
  for (const Case& c : cases) {
    DownloadSlot* slot = box.get(url(c.path));
    ASSERT_TRUE(box.runUntilFinal({slot})) << c.path;
    EXPECT_EQ(slot->status, DownloadSucceeded) << c.path << ": " << text(slot->statusText);
    EXPECT_EQ(slot->size, (i64)c.body.size()) << c.path;
    EXPECT_TRUE(bodyText(slot) == c.body) << c.path;
    releaseDownloadSlot(slot, box.table);
  }
  DownloadSlot* slot = box.get(url("/length/10"));
  ASSERT_TRUE(box.runUntilFinal({slot}));
  EXPECT_EQ(text(slot->lastModified), "Tue, 01 Jul 2025 10:00:00 GMT");
  EXPECT_NE(debugText().find("Downloading /length/10 succeeded\n"), std::string::npos);
}

TEST_F(DownloadDriverTest, ServerStatusesAndLimits) {
  struct Case {
    std::string path;
    i64 maximum;
    u32 status;
    std::string text;
  } cases[] = {
      {"/status/404", 1000, DownloadNotFound, "Server responded with HTTP code: 404"},
      {"/status/403", 1000, DownloadForbidden, "Server responded with HTTP code: 403"},
      {"/status/500", 1000, DownloadFailed, "Server responded with HTTP code: 500"},
      {"/length/2000", 1999, DownloadTooLarge, "File was 2000 bytes, but we only allow up to 1999 bytes"},
      {"/chunked/40000", 30000, DownloadTooLarge, "File was at least "},
      {"/no-length/30000", 20000, DownloadTooLarge, "File was at least "},
      {"/chunk-over-maximum", 100000, DownloadTooLarge, "File was at least 1048592 bytes, but we only allow up to 100000 bytes"},
      {"/chunk-huge", 100000, DownloadAborted, "Connection aborted: Error reading chunk length"},
  };
  for (const Case& c : cases) {
    DownloadSlot* slot = box.get(url(c.path), c.maximum);
    ASSERT_TRUE(box.runUntilFinal({slot})) << c.path;
    EXPECT_EQ(slot->status, c.status) << c.path;
    EXPECT_EQ(text(slot->statusText).substr(0, c.text.size()), c.text) << c.path;
    EXPECT_EQ(slot->body, nullptr) << "a failed slot keeps no body";
    releaseDownloadSlot(slot, box.table);
  }
  EXPECT_NE(debugText().find("failed:  Server responded with HTTP code: 404\n"), std::string::npos);
}

TEST_F(DownloadDriverTest, BrokenResponsesFailEachWithItsOwnStatus) {
  struct Case {
    std::string path;
    u32 status;
    std::string text;
  } cases[] = {
      {"/broken/two-lengths", DownloadNoLength, "The server sent two different Content-Length values: 10 and 5"},
      {"/broken/length-not-a-number", DownloadNoLength,
       "The server sent a Content-Length that isn't a plain decimal number"},
      {"/broken/length-negative", DownloadNoLength, "The server sent a Content-Length that isn't a plain decimal number"},
      {"/broken/chunk-size", DownloadAborted, "Connection aborted: Error reading chunk length"},
      {"/broken/chunk-end", DownloadAborted, "Connection aborted: Chunk data isn't followed by CR LF"},
      // The TCP connection ends without close_notify: seen at once, not after
      // the stall time-out, and never a whole file.
      {"/fin/length", DownloadAborted, "Connection aborted: The server closed the connection"},
      {"/fin/no-length/20000", DownloadAborted, "Connection aborted: The server closed the connection"},
      {"/fin/before-answer", DownloadFailed, "Connection aborted: The server closed the connection"},
  };
  for (const Case& c : cases) {
    DownloadSlot* slot = box.get(url(c.path));
    // Well inside the 10 s stall time-out.
    ASSERT_TRUE(box.runUntilFinal({slot}, 5000)) << c.path;
    EXPECT_EQ(slot->status, c.status) << c.path;
    EXPECT_EQ(text(slot->statusText), c.text) << c.path;
    EXPECT_EQ(slot->body, nullptr) << c.path << ": a failed slot keeps no body";
    releaseDownloadSlot(slot, box.table);
  }
  EXPECT_NE(debugText().find("failed:  The server sent two different Content-Length values: 10 and 5\n"),
            std::string::npos);

  // Interim answers before the final one are skipped.
  DownloadSlot* slot = box.get(url("/interim/3000"));
  ASSERT_TRUE(box.runUntilFinal({slot}));
  EXPECT_EQ(slot->status, DownloadSucceeded) << text(slot->statusText);
  EXPECT_TRUE(bodyText(slot) == expectedBody(3000));
}

TEST_F(DownloadDriverTest, ARefusedConnectionSaysSo) {
  // A port that was just free: nobody listens there.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  ASSERT_EQ(bind(probe, (sockaddr*)&a, sizeof a), 0);
  socklen_t length = sizeof a;
  getsockname(probe, (sockaddr*)&a, &length);
  int port = ntohs(a.sin_port);
  close(probe);
  DownloadSlot* slot = box.get("https://127.0.0.1:" + std::to_string(port) + "/file");
  // Well inside the 3 s header time-out.
  ASSERT_TRUE(box.runUntilFinal({slot}, 2000));
  EXPECT_EQ(slot->status, DownloadFailed);
  EXPECT_EQ(text(slot->statusText),
            "Error connecting socket to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  // The connection serves the next request at once.
  DownloadSlot* next = box.get(url("/length/100"));
  ASSERT_TRUE(box.runUntilFinal({next}));
  EXPECT_EQ(next->status, DownloadSucceeded) << text(next->statusText);
}

TEST_F(DownloadDriverTest, ASessionTheServerClosedWhileIdleCarriesTheNextGetAnew) {
  for (std::string how : {"fin", "notify"}) {
    DownloadSlot* first = box.get(url("/idle-close/" + how + "/100"));
    ASSERT_TRUE(box.runUntilFinal({first}));
    EXPECT_EQ(first->status, DownloadSucceeded) << how;
    releaseDownloadSlot(first, box.table);
    // The server ends the kept session while nothing is asked of it.
    usleep(300000);
    DownloadSlot* next = box.get(url("/length/2000"));
    ASSERT_TRUE(box.runUntilFinal({next})) << how;
    EXPECT_EQ(next->status, DownloadSucceeded) << how << ": " << text(next->statusText);
    EXPECT_TRUE(bodyText(next) == expectedBody(2000)) << how;
    releaseDownloadSlot(next, box.table);
  }
}

namespace {
// A clock that stands still, or moves on at every reading.
i64 fakeNow = 0;
i64 fakeStep = 0;
i64 fakeClock() { return fakeNow += fakeStep; }
}  // namespace

TEST_F(DownloadDriverTest, AFrameTakesRecordsWhileItsBudgetLasts) {
  DownloadSlot* slot = box.get(url("/length/2000000"), 2000000);
  for (int i = 0; i < 8000 && slot->stored == 0 && slot->status < DownloadSucceeded; i++) {
    box.frame();
    usleep(1000);
  }
  ASSERT_EQ(slot->status, DownloadInProgress) << text(slot->statusText);
  struct Restore {
    ~Restore() { programClock = getMicrosecondsSinceStart; }
  } restore;
  fakeNow = getMicrosecondsSinceStart();
  programClock = fakeClock;
  // An operation that uses up the budget is the frame's last.
  usleep(200000);
  i64 before = slot->stored;
  fakeStep = DownloadFrameBudgetMicroseconds;
  box.frame();
  EXPECT_GT(slot->stored, before);
  // One operation: what one read of the TLS receive buffer opens.
  EXPECT_LE(slot->stored - before, TlsPlaintextBufferSize);
  // Time standing still: the frame takes every record waiting, far more
  // than the one record a frame once took.
  before = slot->stored;
  fakeStep = 0;
  box.frame();
  EXPECT_GT(slot->stored - before, 3 * TlsSendBlockCapacity);
  programClock = getMicrosecondsSinceStart;
  ASSERT_TRUE(box.runUntilFinal({slot}));
  EXPECT_EQ(slot->status, DownloadSucceeded);
  EXPECT_TRUE(bodyText(slot) == expectedBody(2000000));
}

// The frame that reads the server's flight sends the client's flight, and
// on TLS 1.3 the request with it, instead of leaving them to the next frame.
TEST_F(DownloadDriverTest, TheClientsFlightLeavesInTheFrameThatReadsTheServers) {
  struct Restore {
    ~Restore() { programClock = getMicrosecondsSinceStart; }
  } restore;
  // Time stands still within each frame, so the budget never runs out
  // whatever the certificate check costs under a sanitizer, and moves on
  // between frames (the ClientHello waits its 100 ms after the reset).
  fakeStep = 0;
  fakeNow = getMicrosecondsSinceStart();
  programClock = fakeClock;
  DownloadSlot* slot = box.get(url("/length/1000"));
  DownloadConnection* c = &box.table->connections[0];
  // Usually the frame that sends the ClientHello leaves the connection
  // waiting for the server's flight, and a later frame reads it. When the
  // thread is held up between sending and reading (a busy machine), the
  // whole flight is already there for the ClientHello's own frame to read;
  // either way the frame that read it is checked below.
  for (int i = 0; i < 5000 && c->tls.state < TlsStateServerFlight && slot->status < DownloadSucceeded; i++) {
    fakeNow = getMicrosecondsSinceStart();
    box.frame();
    if (c->tls.state < TlsStateServerFlight) usleep(1000);
  }
  for (int i = 0; i < 5000 && c->tls.state == TlsStateServerFlight; i++) {
    fakeNow = getMicrosecondsSinceStart();
    box.frame();
    if (c->tls.state == TlsStateServerFlight) usleep(1000);
  }
  if (c->tls.tls13) {
    EXPECT_EQ(c->tls.state, TlsStateEstablished) << text(c->tls.status);
    EXPECT_EQ(c->sendQueue.count, 0) << "the request left in the same frame";
  } else {
    EXPECT_EQ(c->tls.state, TlsStateAwaitChangeCipherSpec) << text(c->tls.status);
  }
  programClock = getMicrosecondsSinceStart;
  ASSERT_TRUE(box.runUntilFinal({slot}));
  EXPECT_EQ(slot->status, DownloadSucceeded) << text(slot->statusText);
  EXPECT_TRUE(bodyText(slot) == expectedBody(1000));
}

TEST_F(DownloadDriverTest, CutAndStalledBodiesFail) {
  MovableClock clock;
  // A reset in the middle of a body of known length.
  DownloadSlot* truncated = box.get(url("/truncated"));
  // A body without length cut off without close_notify is not complete.
  DownloadSlot* cut = box.get(url("/no-length-cut/20000"));
  // A server that sends half the body and goes quiet.
  DownloadSlot* stalled = box.get(url("/stall"));
  // Waits on the outcomes rather than a fixed time: under the sanitizers a
  // loaded machine can take longer than half a second to get this far.
  EXPECT_TRUE(box.runUntilFinal({truncated, cut}));
  for (int i = 0; i < 8000 && stalled->stored < 500; i++) {
    box.frame();
    usleep(1000);
  }
  box.runFor(100);
  EXPECT_EQ(truncated->status, DownloadAborted) << text(truncated->statusText);
  EXPECT_EQ(text(truncated->statusText).rfind("Connection aborted: ", 0), 0u);
  EXPECT_EQ(cut->status, DownloadAborted) << text(cut->statusText);
  EXPECT_EQ(stalled->status, DownloadInProgress);
  EXPECT_EQ(stalled->stored, 500);
  clock.advance(DownloadStallTimeoutMicroseconds + 1);
  box.frame();
  EXPECT_EQ(stalled->status, DownloadFailed);
  EXPECT_EQ(text(stalled->statusText), "Https connection timed out");
  EXPECT_EQ(stalled->body, nullptr);
}

TEST_F(DownloadDriverTest, SilentServerTimesOutAfterThreeSeconds) {
  MovableClock clock;
  DownloadSlot* https = box.get(url("/silent"));
  std::string plain = url("/silent");
  plain.replace(0, 5, "http");
  DownloadSlot* http = box.get(plain);
  box.runFor(200);
  EXPECT_EQ(https->status, DownloadInProgress);
  clock.advance(DownloadHeaderTimeoutMicroseconds + 1);
  box.frame();
  EXPECT_EQ(https->status, DownloadFailed);
  EXPECT_EQ(text(https->statusText), "Https connection timed out");
  EXPECT_EQ(http->status, DownloadFailed);
  EXPECT_EQ(text(http->statusText), "Https isn't supported by the server");
}

TEST_F(DownloadDriverTest, ConnectionsAreReusedForTheSameServer) {
  auto connectionCount = [&]() {
    DownloadSlot* slot = box.get(url("/connections"));
    EXPECT_TRUE(box.runUntilFinal({slot}));
    int n = std::stoi(bodyText(slot));
    releaseDownloadSlot(slot, box.table);
    return n;
  };
  int before = connectionCount();
  for (int i = 0; i < 3; i++) {
    DownloadSlot* slot = box.get(url("/length/100"));
    ASSERT_TRUE(box.runUntilFinal({slot}));
    releaseDownloadSlot(slot, box.table);
  }
  EXPECT_EQ(connectionCount(), before) << "one kept connection carries every request";

  // A server that says it closes gets a new connection for the next request.
  DownloadSlot* closing = box.get(url("/close/100"));
  ASSERT_TRUE(box.runUntilFinal({closing}));
  EXPECT_EQ(closing->status, DownloadSucceeded);
  releaseDownloadSlot(closing, box.table);
  EXPECT_EQ(connectionCount(), before + 1);

  // A request given up while in flight is dropped; the next one on that
  // connection starts a new session.
  DownloadSlot* dropped = box.get(url("/stall"));
  box.runFor(100);
  EXPECT_EQ(dropped->status, DownloadInProgress);
  releaseDownloadSlot(dropped, box.table);
  EXPECT_EQ(connectionCount(), before + 2);
}

// A waiting slot goes to the connection whose kept session serves its
// server, even when another server's slot waits ahead of it in the table.
TEST_F(DownloadDriverTest, ASlotGoesToTheConnectionThatKeptASessionWithItsServer) {
  HttpFixture other;
  ASSERT_TRUE(other.start(fixtureTlsFiles()));
  auto connectionCount = [&]() {
    DownloadSlot* slot = box.get(url("/connections"));
    EXPECT_TRUE(box.runUntilFinal({slot}));
    int n = std::stoi(bodyText(slot));
    releaseDownloadSlot(slot, box.table);
    return n;
  };
  int before = connectionCount();
  DownloadSlot* elsewhere = box.get(other.url("/length/100"));
  DownloadSlot* here = box.get(url("/length/100"));
  ASSERT_TRUE(box.runUntilFinal({elsewhere, here}));
  EXPECT_EQ(elsewhere->status, DownloadSucceeded) << text(elsewhere->statusText);
  EXPECT_EQ(here->status, DownloadSucceeded) << text(here->statusText);
  EXPECT_EQ(connectionCount(), before) << "the kept session carried the request";
}

// A TLS server that serves one connection at a time, keeping each open for
// as many requests as its client sends: every answer is "hello".
static const char* OneConnectionServer = R"(
import sys, os, socket, ssl
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
tmp = sys.argv[1] + ".tmp"
open(tmp, "w").write(str(listener.getsockname()[1]))
os.rename(tmp, sys.argv[1])
while True:
    conn, _ = listener.accept()
    try:
        tls = context.wrap_socket(conn, server_side=True)
        buffered = b""
        while True:
            data = tls.recv(65536)
            if not data:
                break
            buffered += data
            while b"\r\n\r\n" in buffered:
                head, buffered = buffered.split(b"\r\n\r\n", 1)
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()
)";

// A connection whose download ended keeps its session for a few seconds for
// the next download from the same server, then closes it: a server that
// serves one connection at a time then serves another client.
TEST(DownloadDriver, AnIdleConnectionLetsItsServerGo) {
  PeerProcess peer;
  int port = startPythonPeer(&peer, OneConnectionServer, fixtureTlsFiles());
  ASSERT_GT(port, 0);
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/file";
  MovableClock clock;
  DownloadBox box;
  DownloadSlot* slot = box.get(url);
  ASSERT_TRUE(box.runUntilFinal({slot}));
  ASSERT_EQ(slot->status, DownloadSucceeded) << text(slot->statusText);
  releaseDownloadSlot(slot, box.table);
  clock.advance(DownloadIdleCloseMicroseconds - 1000000);
  box.frame();
  EXPECT_NE(box.sockets[0].family, 0) << "the session is kept a while";
  clock.advance(1000001);
  box.frame();
  EXPECT_EQ(box.sockets[0].family, 0);
  EXPECT_NE(debugText().find("Closing idle TLS socket on port "), std::string::npos);
  // Another client is served now (it would wait for ever while the session
  // stayed open).
  std::string command =
      "curl -s --max-time 30 --cacert '" + fixtureCertificate().cert() + "' '" + url + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char answer[64] = {};
  size_t n = fread(answer, 1, sizeof answer - 1, pipe);
  pclose(pipe);
  EXPECT_EQ(std::string(answer, n), "hello");
  // The next download starts a new session.
  DownloadSlot* next = box.get(url);
  ASSERT_TRUE(box.runUntilFinal({next}));
  EXPECT_EQ(next->status, DownloadSucceeded) << text(next->statusText);
  EXPECT_EQ(bodyText(next), "hello");
}

TEST_F(DownloadDriverTest, ThreeConnectionsServeManySlots) {
  std::vector<DownloadSlot*> slots;
  for (int i = 0; i < 12; i++) slots.push_back(box.get(url("/pieces/" + std::to_string(3000 + i * 100))));
  ASSERT_TRUE(box.runUntilFinal(slots));
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(slots[(size_t)i]->status, DownloadSucceeded);
    EXPECT_TRUE(bodyText(slots[(size_t)i]) == expectedBody(3000 + i * 100));
  }
}

TEST_F(DownloadDriverTest, RequestCarriesTheHeadersAsBuilt) {
  u8 header[200];
  ByteWriter w = makeByteWriter(header, sizeof header);
  writeBasicAuthorizationHeader(makeString("user"), makeString("secret"), &w);
  DownloadSlot* slot =
      box.get(url("/echo?apiKey=0123456789abcdef"), 10000, std::string((const char*)header, (size_t)w.position));
  ASSERT_TRUE(box.runUntilFinal({slot}));
  EXPECT_EQ(bodyText(slot), "GET /echo?apiKey=0123456789abcdef HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Sorvane Flight\r\n"
                            "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n");
  // The logs show the path without its query, and no credentials.
  std::string log = debugText();
  EXPECT_NE(log.find("Downloading /echo\n"), std::string::npos);
  EXPECT_NE(log.find(": Sending GET /echo\n"), std::string::npos);
  EXPECT_NE(log.find("Downloading /echo succeeded\n"), std::string::npos);
  EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(log.find("dXNlcjpzZWNyZXQ="), std::string::npos);
}

TEST(DownloadDriver, AddressesComeFromTheLookups) {
  DownloadBox box;
  // The application keeps lookups 0 and 1 aimed at its two fixed hosts.
  startDnsQuery(makeString("maker.example"), &box.lookups[0]);
  startDnsQuery(makeString("tiles.example"), &box.lookups[1]);
  DownloadSlot* a = box.get("https://tiles.example/1");
  DownloadSlot* b = box.get("https://tiles.example/2");
  DownloadSlot* c = box.get("https://other.example/1");
  DownloadSlot* d = box.get("https://third.example/1");
  DownloadSlot* e = box.get("https://other.example/2");
  box.frame();
  // The highest-numbered slot's host is looked up first.
  EXPECT_EQ(text(box.lookups[2].host), "other.example");
  for (DownloadSlot* s : {a, b, c, d, e}) EXPECT_EQ(s->status, DownloadQueued);

  const u8 ip[4] = {127, 0, 0, 1};
  box.lookups[1].resolved = makeAddressRecord(4, ip, 0);
  box.lookups[2].noSuchName = 1;
  downloadFiles(box.table, box.lookups, box.sockets, 0);
  EXPECT_EQ(a->address.family, 4);
  EXPECT_EQ(a->address.port, 443);
  EXPECT_EQ(b->address.family, 4);
  EXPECT_EQ(c->status, DownloadNotFound);
  EXPECT_EQ(text(c->statusText), "DNS server says there's no such name: other.example");
  EXPECT_EQ(e->status, DownloadNotFound);
  // Lookup 2 is free again and goes to the host still waiting.
  EXPECT_EQ(text(box.lookups[2].host), "third.example");
  box.lookups[2].attempts = DownloadLookupAttempts + 1;
  downloadFiles(box.table, box.lookups, box.sockets, 0);
  EXPECT_EQ(d->status, DownloadNotFound);
  EXPECT_EQ(text(d->statusText), "No response from DNS servers (check your internet connection)");
  EXPECT_EQ(box.lookups[2].host.length, 0) << "nobody needs lookup 2 any more";

  // A name the DNS client cannot ask for ends the slot instead of holding
  // lookup 2 for ever.
  DownloadSlot* bad = box.get("https://bad_name.example/x");
  downloadFiles(box.table, box.lookups, box.sockets, 0);
  downloadFiles(box.table, box.lookups, box.sockets, 0);
  EXPECT_EQ(bad->status, DownloadNotFound);
  EXPECT_EQ(text(bad->statusText).rfind("Can't look up bad_name.example: ", 0), 0u);
}

TEST(DownloadDriver, AHostWrittenAsAnAddressStartsInTheFirstFrame) {
  DownloadBox box;
  DownloadSlot* slot = box.get("https://127.0.0.1:9/x");
  box.frame();
  EXPECT_EQ(slot->address.family, 4);
  EXPECT_EQ(slot->address.port, 9);
  EXPECT_EQ(slot->status, DownloadInProgress);
}

TEST(DownloadDriver, FilesFromOpensslWebServerArriveByteForByte) {
  OpensslWebServer server;
  std::string binary;
  for (int i = 0; i < 300000; i++) binary.push_back((char)((i * 2654435761u) >> 13));
  server.addFile("data/file.bin", binary);
  server.addFile("empty.txt", "");
  ASSERT_TRUE(server.start());
  DownloadBox box;
  // The server answers HTTP/1.0 without a length and ends with close_notify,
  // one connection per file.
  DownloadSlot* file = box.get(server.url("/data/file.bin"));
  ASSERT_TRUE(box.runUntilFinal({file}));
  EXPECT_EQ(file->status, DownloadSucceeded) << text(file->statusText);
  EXPECT_EQ(file->size, (i64)binary.size());
  EXPECT_TRUE(bodyText(file) == binary);
  releaseDownloadSlot(file, box.table);

  DownloadSlot* empty = box.get(server.url("/empty.txt"));
  ASSERT_TRUE(box.runUntilFinal({empty}));
  EXPECT_EQ(empty->status, DownloadSucceeded) << text(empty->statusText);
  EXPECT_EQ(empty->size, 0);
}

// A server that refuses every handshake with an alert and keeps what it got.
static const char* RefusingServer = R"(
import sys, os, socket, threading
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
log = open(sys.argv[2], "ab", buffering=0)
tmp = sys.argv[1] + ".tmp"
open(tmp, "w").write(str(listener.getsockname()[1]))
os.rename(tmp, sys.argv[1])
while True:
    conn, _ = listener.accept()
    data = conn.recv(65536)
    log.write(data)
    conn.sendall(bytes([21, 3, 3, 0, 2, 2, 40]))
    try:
        while True:
            more = conn.recv(65536)
            if not more:
                break
            log.write(more)
    except OSError:
        pass
    conn.close()
)";

TEST(DownloadDriver, HeadersGoOutOnlyAfterTheHandshake) {
  char logPath[] = "/tmp/sorvane-refused-XXXXXX";
  int fd = mkstemp(logPath);
  ASSERT_GE(fd, 0);
  close(fd);
  PeerProcess peer;
  int port = startPythonPeer(&peer, RefusingServer, {logPath});
  ASSERT_GT(port, 0);
  DownloadBox box;
  u8 header[200];
  ByteWriter w = makeByteWriter(header, sizeof header);
  writeBasicAuthorizationHeader(makeString("user"), makeString("secret"), &w);
  DownloadSlot* slot = box.get("https://127.0.0.1:" + std::to_string(port) + "/private?token=abc", 10000,
                               std::string((const char*)header, (size_t)w.position));
  ASSERT_TRUE(box.runUntilFinal({slot}));
  EXPECT_EQ(slot->status, DownloadFailed);
  EXPECT_EQ(text(slot->statusText), "Connection aborted: Received server alert: 2 Handshake Failure (40)");
  box.runFor(50);
  peer.stop();
  FILE* f = fopen(logPath, "rb");
  ASSERT_NE(f, nullptr);
  char buffer[65536];
  size_t n = fread(buffer, 1, sizeof buffer, f);
  fclose(f);
  unlink(logPath);
  std::string sent(buffer, n);
  EXPECT_GT(sent.size(), 5u) << "the ClientHello arrived";
  EXPECT_EQ(sent.find("Authorization"), std::string::npos);
  EXPECT_EQ(sent.find("dXNlcjpzZWNyZXQ="), std::string::npos);
  EXPECT_EQ(sent.find("/private"), std::string::npos);
}

namespace {

// The driver's jobs on a thread of their own, each run only once the test
// opens the gate, so a test can hold a body's buffer back.
struct GatedJobs {
  std::mutex mutex;
  std::vector<std::pair<NetworkJobFunction, void*>> waiting;
  std::atomic<bool> open{false}, running{true};
  std::thread worker;
  static GatedJobs* current;
  static i32 push(NetworkJobFunction function, void* argument) {
    std::lock_guard<std::mutex> lock(current->mutex);
    current->waiting.emplace_back(function, argument);
    return 1;
  }
  GatedJobs() {
    current = this;
    pushNetworkJob = push;
    worker = std::thread([this] {
      while (running) {
        std::pair<NetworkJobFunction, void*> job = {nullptr, nullptr};
        if (open) {
          std::lock_guard<std::mutex> lock(mutex);
          if (!waiting.empty()) {
            job = waiting.front();
            waiting.erase(waiting.begin());
          }
        }
        if (job.first) job.first(job.second);
        else usleep(1000);
      }
    });
  }
  ~GatedJobs() {
    open = true;
    while (true) {
      std::lock_guard<std::mutex> lock(mutex);
      if (waiting.empty()) break;
    }
    running = false;
    worker.join();
    pushNetworkJob = [](NetworkJobFunction, void*) { return 0; };
  }
};
GatedJobs* GatedJobs::current = nullptr;

}  // namespace

// A body that may be large gets its buffer made ready by a job while the
// request runs. Until it is ready the body goes into the connection's held
// bytes (a response may even end there), then waits in the socket; once the
// buffer comes the held bytes lead it, and the room the body did not need
// goes back. Bodies with and without a length, and one that ends while held.
TEST_F(DownloadDriverTest, LargeBodiesWaitForABufferMadeReadyOffTheWindowThread) {
  struct Case {
    std::string path;
    std::string body;
  } cases[] = {
      {"/length/3000000", expectedBody(3000000)},
      {"/no-length/3000000", expectedBody(3000000)},
      {"/no-length/100000", expectedBody(100000)},
  };
  for (const Case& c : cases) {
    DownloadBox held;
    GatedJobs jobs;
    DownloadSlot* slot = held.get(url(c.path), 5000000);
    const DownloadConnection* connection = &held.table->connections[0];
    for (int i = 0; i < 8000 && !(slot->awaitingBody && connection->heldLength > 0); i++) {
      held.frame();
      usleep(1000);
    }
    ASSERT_NE(slot->awaitingBody, 0u) << c.path << ": " << text(slot->statusText);
    held.runFor(200);
    EXPECT_EQ(slot->status, DownloadInProgress) << c.path;
    EXPECT_EQ(slot->stored, 0) << c.path;
    EXPECT_LE(connection->heldLength, DownloadHeldBodyBytes) << c.path;
    jobs.open = true;
    ASSERT_TRUE(held.runUntilFinal({slot})) << c.path;
    EXPECT_EQ(slot->status, DownloadSucceeded) << c.path << ": " << text(slot->statusText);
    EXPECT_EQ(slot->size, (i64)c.body.size()) << c.path;
    EXPECT_EQ(slot->capacity, (i64)c.body.size()) << c.path;
    EXPECT_TRUE(bodyText(slot) == c.body) << c.path;
    releaseDownloadSlot(slot, held.table);
  }
}

// A slot released while its buffer is on its way leaves nothing behind: the
// buffer goes back once its job is done, and the connection serves the next.
TEST_F(DownloadDriverTest, ABufferNoSlotWaitsForAnyMoreGoesBack) {
  GatedJobs jobs;
  DownloadSlot* slot = box.get(url("/length/3000000"), 5000000);
  const DownloadConnection* connection = &box.table->connections[0];
  for (int i = 0; i < 8000 && !slot->awaitingBody; i++) {
    box.frame();
    usleep(1000);
  }
  ASSERT_NE(slot->awaitingBody, 0u) << text(slot->statusText);
  releaseDownloadSlot(slot, box.table);
  jobs.open = true;
  for (int i = 0; i < 8000 && connection->prepared.asked; i++) {
    box.frame();
    usleep(1000);
  }
  EXPECT_EQ(connection->prepared.asked, 0u);
  DownloadSlot* next = box.get(url("/length/1000"));
  ASSERT_TRUE(box.runUntilFinal({next}));
  EXPECT_EQ(next->status, DownloadSucceeded) << text(next->statusText);
  EXPECT_TRUE(bodyText(next) == expectedBody(1000));
}

namespace {

// The driver's jobs kept and never run: the test does a job's part by hand.
struct KeptJobs {
  static std::vector<std::pair<NetworkJobFunction, void*>>* kept;
  std::vector<std::pair<NetworkJobFunction, void*>> jobs;
  static i32 push(NetworkJobFunction function, void* argument) {
    kept->emplace_back(function, argument);
    return 1;
  }
  KeptJobs() {
    kept = &jobs;
    pushNetworkJob = push;
  }
  ~KeptJobs() {
    pushNetworkJob = [](NetworkJobFunction, void*) { return 0; };
  }
};
std::vector<std::pair<NetworkJobFunction, void*>>* KeptJobs::kept = nullptr;

}  // namespace

// A large body lands in the front of its buffer as soon as that front is
// backed, while the job that backs the buffer still works on the rest: a
// 1 MB file does not wait for 20 MB of room to be made ready. Bytes ahead
// of the backing are held and land behind it; the ended body takes the
// buffer once the job let go of it, and the job is told to stop at the
// body's end.
TEST_F(DownloadDriverTest, ABodyLandsInTheBackedFrontOfItsBufferBeforeTheRestIsReady) {
  const i64 maximum = 20000000, fileSize = 1000000, firstStep = 300 * 1024;
  for (std::string path : {"/length/", "/no-length/"}) {
    DownloadBox box;
    KeptJobs jobs;
    DownloadSlot* slot = box.get(url(path + std::to_string(fileSize)), maximum);
    DownloadConnection* connection = &box.table->connections[0];
    // Once the body comes, the job has reserved the buffer and backed its
    // first part; frames go on until the whole body is in and a frame has
    // seen the backing (the whole body may come in the frame that asked for
    // the buffer, held until the next).
    PreparedBody* prepared = &connection->prepared;
    auto accepted = [&] { return slot->stored + connection->heldLength - connection->heldStart; };
    for (int i = 0; i < 8000 && slot->status < DownloadSucceeded &&
                    !(prepared->buffer && accepted() == fileSize && slot->stored >= firstStep);
         i++) {
      box.frame();
      if (!prepared->buffer && slot->awaitingBody) {
        ASSERT_EQ(jobs.jobs.size(), 1u);
        prepared->buffer = (u8*)reservePages((i32)prepared->size);
        ASSERT_NE(prepared->buffer, nullptr);
        __atomic_store_n(&prepared->ready, firstStep, __ATOMIC_RELEASE);
      } else {
        usleep(1000);
      }
    }
    ASSERT_EQ(slot->status, DownloadInProgress) << path << text(slot->statusText);
    EXPECT_EQ(slot->stored, firstStep) << path << ": the backed front is filled";
    EXPECT_EQ(slot->body, nullptr) << path << ": the connection keeps the buffer while the job works";
    // The job backs the next step: the held bytes land behind the first.
    // Without a length the body ends when the server closes, which may come
    // a few frames after its last bytes: frames go on until it has.
    __atomic_store_n(&prepared->ready, 2 * 1024 * 1024, __ATOMIC_RELEASE);
    for (int i = 0; i < 8000 && (slot->stored < fileSize ||
                                 __atomic_load_n(&prepared->wanted, __ATOMIC_ACQUIRE) != fileSize);
         i++) {
      box.frame();
      usleep(1000);
    }
    EXPECT_EQ(slot->stored, fileSize) << path;
    EXPECT_EQ(slot->status, DownloadInProgress) << path << ": the job still holds the buffer";
    EXPECT_EQ(__atomic_load_n(&prepared->wanted, __ATOMIC_ACQUIRE), fileSize) << path << ": the job stops there";
    __atomic_store_n(&prepared->done, 1u, __ATOMIC_RELEASE);
    box.frame();
    ASSERT_EQ(slot->status, DownloadSucceeded) << path << text(slot->statusText);
    EXPECT_EQ(slot->size, fileSize) << path;
    EXPECT_TRUE(bodyText(slot) == expectedBody((int)fileSize)) << path;
    EXPECT_EQ(prepared->asked, 0u) << path;
    // The room past the body goes back by a job (here: by hand).
    for (auto& job : jobs.jobs) {
      if (job.first != jobs.jobs[0].first) job.first(job.second);
    }
    releaseDownloadSlot(slot, box.table);
  }
}
namespace {

struct LargeBodyOutcome {
  u32 status = 0;
  std::string statusText, body;
  i64 size = 0;
  // Frames from the one that read the response's header to the final one,
  // both counted.
  int framesFromHeader = 0;
};

// One large-body download, with the driver's jobs run at once on a thread
// of their own (pacedMicroseconds apart on the program's clock between
// frames) or refused (frames back to back, every operation on this thread).
LargeBodyOutcome downloadLargeBody(const std::string& url, bool withJobs, i64 pacedMicroseconds) {
  LargeBodyOutcome outcome;
  DownloadBox box;
  std::unique_ptr<GatedJobs> jobs;
  if (withJobs) {
    jobs = std::make_unique<GatedJobs>();
    jobs->open = true;
  }
  DownloadSlot* slot = box.get(url, 20000000);
  i64 deadline = osMonotonicMicroseconds() + 60000000;
  while (slot->status < DownloadSucceeded && osMonotonicMicroseconds() < deadline) {
    i64 next = osMonotonicMicroseconds() + pacedMicroseconds;
    box.frame();
    if (outcome.framesFromHeader || box.table->connections[0].headerComplete) outcome.framesFromHeader++;
    osSleepUntil(next);
  }
  outcome.status = slot->status;
  outcome.statusText = text(slot->statusText);
  outcome.size = slot->size;
  outcome.body = bodyText(slot);
  releaseDownloadSlot(slot, box.table);
  // The job has let the connection go before the table goes.
  for (int i = 0; i < 60000 && __atomic_load_n(&box.table->connections[0].pump.running, __ATOMIC_ACQUIRE); i++)
    usleep(1000);
  return outcome;
}

}  // namespace

// Once a large body arrives on an established session, a job carries it
// into its buffer between frames: ten megabytes land within a few frames a
// quarter second apart, where the frames' own budget of download work would
// take more than ten of them. Every framing, a body that ends with the
// connection and one that is cut off end as they do with every operation
// in the frames.
TEST_F(DownloadDriverTest, ALargeBodyArrivesBetweenFrames) {
  struct Case {
    std::string path;
    int mostFrames;  // from the header's frame to the final one; 0: unbounded
  } cases[] = {
      {"/length/10000000", 6},       {"/no-length/10000000", 6},   {"/chunked/3000000", 0},
      {"/no-length-cut/3000000", 0}, {"/fin/no-length/3000000", 0}, {"/truncated", 0},
  };
  for (const Case& c : cases) {
    LargeBodyOutcome alone = downloadLargeBody(url(c.path), false, 1000);
    LargeBodyOutcome carried = downloadLargeBody(url(c.path), true, c.mostFrames ? 250000 : 1000);
    EXPECT_EQ(carried.status, alone.status) << c.path << ": " << carried.statusText;
    EXPECT_EQ(carried.statusText, alone.statusText) << c.path;
    EXPECT_EQ(carried.size, alone.size) << c.path;
    EXPECT_TRUE(carried.body == alone.body) << c.path;
    if (c.mostFrames) {
      EXPECT_EQ(carried.status, DownloadSucceeded) << c.path << ": " << carried.statusText;
      EXPECT_LE(carried.framesFromHeader, c.mostFrames) << c.path;
    }
  }
}

// A slot released while the job carries its body: the job ends, the
// connection is no one's until it has, and then serves the next request.
TEST_F(DownloadDriverTest, ASlotReleasedWhileAJobCarriesItsBodyLetsTheConnectionGo) {
  GatedJobs jobs;
  jobs.open = true;
  DownloadSlot* slot = box.get(url("/length/10000000"), 20000000);
  const DownloadConnection* connection = &box.table->connections[0];
  i64 deadline = osMonotonicMicroseconds() + 60000000;
  while (slot->status == DownloadInProgress || slot->status == DownloadQueued) {
    box.frame();
    if (__atomic_load_n(&connection->pump.running, __ATOMIC_ACQUIRE) || osMonotonicMicroseconds() > deadline) break;
    usleep(1000);
  }
  ASSERT_EQ(__atomic_load_n(&connection->pump.running, __ATOMIC_ACQUIRE), 1u) << text(slot->statusText);
  releaseDownloadSlot(slot, box.table);
  DownloadSlot* next = box.get(url("/length/1000"));
  ASSERT_TRUE(box.runUntilFinal({next}, 60000));
  EXPECT_EQ(next->status, DownloadSucceeded) << text(next->statusText);
  EXPECT_TRUE(bodyText(next) == expectedBody(1000));
  EXPECT_EQ(__atomic_load_n(&connection->pump.running, __ATOMIC_ACQUIRE), 0u);
}

// A plain HTTP server: every connection's first bytes get a 400 answer, as
// such a server gives a ClientHello; then it closes, or keeps the connection
// open and quiet.
static const char* PlainHttpServer = R"(
import sys, os, socket, threading
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
tmp = sys.argv[1] + ".tmp"
open(tmp, "w").write(str(listener.getsockname()[1]))
os.rename(tmp, sys.argv[1])
def serve(conn):
    try:
        if conn.recv(65536):
            conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\n\r\nBad request")
            if sys.argv[2] == "keep":
                while conn.recv(65536):
                    pass
    except OSError:
        pass
    conn.close()
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)";

// A server that answers the handshake in plain HTTP ends the download at
// once, not after the 3 s wait for a response header, with a line that says
// what happened: for an address written with http, that the server does not
// speak https.
TEST(DownloadDriver, AServerThatAnswersInPlainHttpIsToldApartAtOnce) {
  for (std::string how : {"keep", "close"}) {
    PeerProcess peer;
    int port = startPythonPeer(&peer, PlainHttpServer, {how});
    ASSERT_GT(port, 0);
    DownloadBox box;
    std::string address = "127.0.0.1:" + std::to_string(port) + "/file";
    DownloadSlot* http = box.get("http://" + address);
    DownloadSlot* https = box.get("https://" + address);
    // Well inside the 3 s header time-out.
    ASSERT_TRUE(box.runUntilFinal({http, https}, 2500)) << how;
    EXPECT_EQ(http->status, DownloadFailed) << how;
    EXPECT_EQ(text(http->statusText), "Https isn't supported by the server") << how;
    EXPECT_EQ(https->status, DownloadFailed) << how;
    EXPECT_EQ(text(https->statusText), "Connection aborted: The server's answer isn't TLS") << how;
  }
}
