// The diagnostic report (memory rows, assets, sockets with their peers,
// times against `date`, the renderer's log as whole code points, the cut at
// 20,000 bytes) and the Profiling Screen in the running program: the first
// frame at the line height, then the whole report fitted, a fresh view on
// every visit, and socket ports equal to what `ss` lists.
#include <stdlib.h>
#include <time.h>

#include <sstream>
#include <string>
#include <vector>

#include "Foundation/MathsPeer.h"
#include "Network/Address.h"
#include "App/AppTestSupport.h"
#include "Screens/Test/DeveloperMenuBench.h"
#include "Screens/Test/TestScreens.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string between(const std::string& text, const std::string& from, const std::string& to) {
  size_t a = text.find(from), b = text.find(to);
  if (a == std::string::npos || b == std::string::npos || b < a) return "";
  return text.substr(a + from.size(), b - a - from.size());
}

AddressRecord loopback(u16 port) {
  const u8 bytes[4] = {127, 0, 0, 1};
  return makeAddressRecord(AddressFamilyIpv4, bytes, port);
}

struct ReportTest : AppFixture {
  RendererInterface* renderer = nullptr;
  void SetUp() override {
    AppFixture::SetUp();
    renderer = (RendererInterface*)osAllocatePages(sizeof(RendererInterface));
    ASSERT_NE(renderer, nullptr);
    platform->services.stringFromSocketAddress = stringFromSocketAddress;
  }
  void TearDown() override {
    osFreePages(renderer);
    AppFixture::TearDown();
  }
  std::string report(i64 capacity = ProfilingReportCapacity, bool* overflow = nullptr) {
    std::string text((size_t)capacity, '\0');
    ByteWriter w = makeByteWriter(text.data(), capacity);
    writeDiagnosticReport(&w, platform, renderer, app);
    if (overflow) *overflow = w.overflow;
    text.resize((size_t)w.position);
    return text;
  }
  void setLog(std::string* log) {
    renderer->statusWriter = makeByteWriter(log->data(), (i64)log->size());
    renderer->statusWriter.position = (i64)log->size();
  }
};

}  // namespace

TEST_F(ReportTest, SectionsMemoryColumnsAssetsAndUnusedSockets) {
  platform->stateBlockSize = 551846360;
  renderer->imageMemorySize = 28000000;
  renderer->imageMemoryUsedBytes = 4096;
  FileRequestTable& assets = platform->fileService.assetTable;
  const char* paths[3] = {"Images/loaded.png", "Images/loading.png", "Images/failed.png"};
  const u32 statuses[3] = {FileStatusSuccess, FileStatusProcessing, FileStatusNotFound};
  for (i32 i = 0; i < 3; i++) {
    FileRequest& r = assets.records[5 + i];
    r.path = makeString(paths[i]);
    r.fileSize = 1000;
    r.reserve = 16;
    r.status = statuses[i];
    assets.occupied[0] |= (u64)1 << (5 + i);
  }
  platform->fileService.documentsTable.records[0] = assets.records[5];
  platform->fileService.documentsTable.occupied[0] = 1;

  // The installation id and relay password are shown on the menu only.
  for (i32 i = 0; i < 32; i++) app->installationId[i] = (u8)(0xA0 + i);
  app->relayClient.password = 0x5EC2E75EC2E75EC2ull;

  std::string text = report();
  EXPECT_EQ(text.rfind("Sorvane Flight 3.8.1\nGenerated ", 0), 0u);
  for (const char* secret : {"A0A1A2A3", "a0a1a2a3", "5EC2E75E", "5ec2e75e", "6828274379229978306"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  std::vector<std::string> memory = linesOf(between(text, "--- Memory Usage ---\n", "Asset Files:\n"));
  ASSERT_EQ(memory.size(), 24u);
  EXPECT_EQ(memory[0], "Global Variables");
  for (size_t i = 1; i < memory.size(); i++) {
    // The number's last digit is the 60th character.
    EXPECT_EQ(memory[i].find(" bytes"), 60u) << memory[i];
    EXPECT_NE(memory[i][59], ' ') << memory[i];
  }
  EXPECT_EQ(memory[2].rfind("Static Allocation: ", 0), 0u);
  EXPECT_EQ(memory[2].substr(51), "551846360 bytes");
  EXPECT_NE(memory[5].find(" bytes (4096 bytes used)"), std::string::npos);
  EXPECT_EQ(between(text, "Asset Files:\n", "--- Socket Status ---\n"), "\tImages/loaded.png: 1016 bytes\n");
  std::string sockets = between(text, "--- Socket Status ---\n", "--- Renderer Status ---\n");
  EXPECT_EQ(sockets,
            "DNS Queries over IPv4: 0, \nDNS Queries over IPv6: 0, \nGeneric File Download Socket 0: 0, \n"
            "Generic File Download Socket 1: 0, \nGeneric File Download Socket 2: 0, \nCopernicus Downloads: 0, \n"
            "Drone MAVLink: 0, \nCamera MAVLink: 0, \nSV Video Stream: 0, \nRTSP: 0, \nRTP: 0, \nRTCP: 0, \n"
            "Simulator: 0, \nSimulator QLM Primary: 0, \nSimulator QLM Secondary: 0, \n\n");
  // An empty log: the heading, then one line feed.
  EXPECT_EQ(text.substr(text.size() - 25), "--- Renderer Status ---\n\n");
}

TEST_F(ReportTest, DronePeersInSlotOrderMarkedOnlyOnTheDroneAddress) {
  Socket& drone = app->droneMavlinkSocket;
  drone.mode = SocketModeUdp;
  drone.actualLocalPort = 14550;
  drone.candidateStatus = makeString("Receiving");
  drone.status = makeString("Shown a while ago");
  drone.udp.peers[0].address = loopback(14551);
  drone.udp.peers[1].address = loopback(14552);
  drone.udp.peers[2].address = loopback(14553);
  drone.udp.peerMask = 0b101;
  app->drone.linkAddress = loopback(14553);
  std::string text = report();
  EXPECT_NE(text.find("Drone MAVLink: 14550, Receiving\n   127.0.0.1:14551\n   127.0.0.1:14553 <-- Drone\n"
                      "Camera MAVLink"),
            std::string::npos)
      << text;
  // The same address on another port is another peer.
  app->drone.linkAddress = loopback(14554);
  EXPECT_NE(text = report(), "");
  EXPECT_EQ(text.find("<-- Drone"), std::string::npos);
  // Other socket modes list no peers.
  drone.mode = SocketModeTcpClient;
  EXPECT_NE(report().find("Drone MAVLink: 14550, Receiving\nCamera MAVLink"), std::string::npos);
}

TEST_F(ReportTest, RendererLogAsWholeCodePointsAndTheCutAt20000Bytes) {
  std::string log = "Shader \xff\xfeok \xc3\xa9t\xc3\xa9\n\xe2\x82";  // two stray bytes and a cut-off sequence
  setLog(&log);
  std::string text = report();
  EXPECT_EQ(text.substr(text.find("--- Renderer Status ---\n")),
            "--- Renderer Status ---\nShader ok \xc3\xa9t\xc3\xa9\n\n");

  // A log of two-byte characters past the report's end: cut at 20,000 bytes
  // or one before, never inside a character.
  std::string big;
  for (i32 i = 0; i < 30000; i++) big += "\xc3\xa9";
  setLog(&big);
  bool overflow = false;
  text = report(ProfilingReportCapacity, &overflow);
  EXPECT_TRUE(overflow);
  EXPECT_GE(text.size(), (size_t)ProfilingReportCapacity - 1);
  EXPECT_LE(text.size(), (size_t)ProfilingReportCapacity);
  std::string tail = text.substr(text.find("--- Renderer Status ---\n") + 24);
  EXPECT_EQ(tail.size() % 2, 0u);
  EXPECT_EQ(tail.find_first_not_of("\xc3\xa9"), std::string::npos);
}

namespace {

// The seven numbers of a report time ("2025-3-7 9:5:7.42").
struct ReportTime {
  int year, month, day, hour, minute, second, millisecond;
};
bool parseReportTime(const std::string& text, ReportTime* t) {
  return sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &t->year, &t->month, &t->day, &t->hour, &t->minute,
                &t->second, &t->millisecond) == 7;
}

// Sets the process's time zone for as long as it lives.
struct PinnedZone {
  std::string old;
  bool had;
  explicit PinnedZone(const std::string& zone) {
    const char* current = getenv("TZ");
    had = current != nullptr;
    if (had) old = current;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~PinnedZone() {
    if (had) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
};

}  // namespace

// Both times of the report's second line against `date`: the UTC one within
// seconds of the clock, the local one the same instant in the zone, in zones
// whose daylight saving is on and off now and ones whose date is not the
// UTC date.
TEST_F(ReportTest, TimesAgainstDateInZonesAroundDaylightSavingAndMidnight) {
  time_t now = time(nullptr);
  tm utcNow;
  gmtime_r(&now, &utcNow);
  i32 day = utcNow.tm_yday;  // 0..365
  char windowAway[96], windowNow[96];
  // Daylight saving for one day 100 days away (off now), and from yesterday
  // to tomorrow (on now); "n" days count from 0 and include 29 February.
  snprintf(windowAway, sizeof windowAway, "AST3ADT,%d/0,%d/0", (day + 100) % 365, (day + 101) % 365);
  snprintf(windowNow, sizeof windowNow, "BST3BDT,%d/0,%d/0", day > 0 ? day - 1 : 0, day < 364 ? day + 1 : 365);
  // Fourteen hours east or twelve west: the local date is not the UTC date.
  const char* acrossMidnight = utcNow.tm_hour >= 12 ? "<+14>-14" : "<-12>12";
  for (const char* zone : {(const char*)windowAway, (const char*)windowNow, acrossMidnight, "UTC0"}) {
    SCOPED_TRACE(zone);
    PinnedZone pinned(zone);
    time_t before = time(nullptr);
    std::string line = linesOf(report())[1];
    time_t after = time(nullptr);
    size_t split = line.find(" UTC, ");
    ASSERT_NE(split, std::string::npos) << line;
    ReportTime utc, local;
    ASSERT_TRUE(parseReportTime(line.substr(10), &utc)) << line;
    ASSERT_TRUE(parseReportTime(line.substr(split + 6), &local)) << line;
    EXPECT_EQ(line.substr(line.size() - 11), " Local Time");
    tm u = {};
    u.tm_year = utc.year - 1900, u.tm_mon = utc.month - 1, u.tm_mday = utc.day;
    u.tm_hour = utc.hour, u.tm_min = utc.minute, u.tm_sec = utc.second;
    time_t instant = timegm(&u);
    EXPECT_GE(instant, before - 1);
    EXPECT_LE(instant, after + 1);
    bool ok = true;
    std::string expected = maths_peer::run(std::string("TZ='") + zone + "' date -d @" + std::to_string(instant) +
                                               " '+%Y-%-m-%-d %-H:%-M:%-S'",
                                           &ok);
    ASSERT_TRUE(ok);
    char shown[64];
    snprintf(shown, sizeof shown, "%d-%d-%d %d:%d:%d\n", local.year, local.month, local.day, local.hour,
             local.minute, local.second);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(local.millisecond, utc.millisecond);
    if (zone == acrossMidnight) {
      EXPECT_NE(local.day, utc.day);
    }
  }
}

namespace {

struct ProfilingBench : MenuBench {
  ProfilingScreenState* profiling() { return (ProfilingScreenState*)ui->scratch; }
  // Taps "Profiling" and runs the screen's first frame, no more.
  bool pushProfiling() {
    DrawPoint p = where("Profiling");
    if (p.x < 0) return false;
    for (i32 attempt = 0; attempt < 6; attempt++) {
      touchDown(7, p.x, p.y);
      frame();
      touchUp(7, p.x, p.y);
      for (i32 i = 0; i < 3; i++) {
        frame();
        if (top() != (ScreenFunction)ProfilingScreen) continue;
        if (!profiling()->initialised) frame();
        return true;
      }
    }
    return false;
  }
};

}  // namespace

TEST(ProfilingScreenFrames, FirstFrameAtLineHeightThenTheWholeReportFitted) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{800, 500}}) {
    ProfilingBench b;
    ASSERT_TRUE(b.openMenu(size.first, size.second)) << statusText(b.r);
    ASSERT_TRUE(b.pushProfiling());
    // The first frame: the report at the line height, its top-left corner on
    // the usable rectangle's.
    EXPECT_DOUBLE_EQ(b.profiling()->view.scale, 1.0);
    DrawPoint first = b.where("SorvaneFlight3.8.1");
    EXPECT_LT(first.x - b.ri->safeRect.left, 2 * b.app->uiMetrics.lineHeight);
    EXPECT_LT(b.ri->safeRect.top - first.y, 2 * b.app->uiMetrics.lineHeight);
    b.frame();
    EXPECT_EQ(b.ri->clearColor, 0xFF000000u);
    EXPECT_LT(b.profiling()->view.scale, 1.0);
    EXPECT_TRUE(b.drew("--- Socket Status ---"));
    EXPECT_TRUE(b.drew("--- Profiling Report ---"));
    EXPECT_TRUE(b.drew("Profiling Screen"));
    std::string name = "ProfilingScreen" + std::to_string(size.first) + ".png";
    b.screenshot(name.c_str());

    // The wheel zooms in; leaving and coming back starts fitted again.
    b.waitAfterTouch();
    b.mouseMove((f32)size.first / 2, (f32)size.second / 2);
    b.frame();
    b.wheel(3);
    b.frames(2);
    EXPECT_GT(b.profiling()->view.zoom, 1.5);
    name = "ProfilingScreenZoomed" + std::to_string(size.first) + ".png";
    b.screenshot(name.c_str());
    b.pressAndRelease(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(b.framesUntil([&] { return b.top() == (ScreenFunction)TestSelectorScreen; }));
    b.frame();
    ASSERT_TRUE(b.pushProfiling());
    b.frame();
    EXPECT_DOUBLE_EQ(b.profiling()->view.zoom, 1.0);
  }
}

// The report's socket lines carry the ports the system bound: each one
// non-zero is listed by `ss` as a UDP socket of this process's.
TEST(ProfilingScreenFrames, SocketPortsAreThoseSsLists) {
  MenuBench b;
  ASSERT_TRUE(b.openMenu(1280, 720)) << statusText(b.r);
  Preferences* p = &b.app->preferences;
  p->mavlinkConnection.kind = 1;  // "IP"
  p->mavlinkConnection.localPort = 0;
  p->mavlinkConnection.droneAddress = loopback(9);
  ASSERT_TRUE(b.framesUntil([&] { return b.app->droneMavlinkSocket.actualLocalPort != 0; }));
  std::vector<char> buffer(ProfilingReportCapacity);
  ByteWriter w = makeByteWriter(buffer.data(), (i64)buffer.size());
  writeDiagnosticReport(&w, b.platform, b.ri, b.app);
  std::string text(buffer.data(), (size_t)w.position);
  bool ok = true;
  std::string listed = maths_peer::run("ss -aunpH", &ok);
  ASSERT_TRUE(ok);
  i32 checked = 0;
  for (const std::string& line : linesOf(between(text, "--- Socket Status ---\n", "--- Renderer Status ---"))) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos || line[0] == ' ') continue;
    int port = atoi(line.c_str() + colon + 2);
    if (port == 0) continue;
    checked++;
    bool found = false;
    for (const std::string& socket : linesOf(listed)) {
      std::stringstream fields(socket);
      std::string state, receive, send, local;
      fields >> state >> receive >> send >> local;
      bool ours = socket.find("pid=" + std::to_string(getpid()) + ",") != std::string::npos;
      if (ours && local.size() > 6 && local.substr(local.rfind(':') + 1) == std::to_string(port)) found = true;
    }
    EXPECT_TRUE(found) << line << "\n" << listed;
  }
  EXPECT_GE(checked, 1);
  EXPECT_NE(text.find("Drone MAVLink: " + std::to_string(b.app->droneMavlinkSocket.actualLocalPort) + ", "),
            std::string::npos);
}
