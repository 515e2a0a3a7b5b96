// The hyperspectral camera: its start and stop commands (the start stamped
// with the frame's wall-clock time, kept while the ring is full), the
// MANUAL_CONTROL it gets from the handheld controller, and the commands as a
// Python listener on the camera's own address receives them, in a network
// namespace the test makes.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "Cameras/Hyperspectral.h"
#include "DroneLink/NodePeer.h"
#include "DroneLink/ParameterTestSupport.h"
#include "Foundation/DateTime.h"
#include "Platform/PlatformTestSupport.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"

namespace {

const i64 Millisecond = 1000;
const u16 MicroSharkSenderIds = 183 << 8;

// Milliseconds since 1601, with 250 ms added so the time is not a whole second. The command's
// stamp ends at seconds, so 23:59:58.250 must still read 235958.
i64 wallTimeOf(int year, int month, int day, int hour, int minute, int second) {
  return unixMsOf(year, month, day, hour, minute, second) + UnixEpochMsSince1601 + 250;
}

// Drives controlMicroSharkCamera one frame at a time, with times the test supplies. The state,
// sequence and send ring live across frames, so a test can set a request or input, step the clock
// and look at what was queued.
struct SharkRig {
  TestDevice device{0};
  MicroSharkState state = {};
  ControllerInputSample input = {};
  u64 buttons = 0;
  AddressRecord drone = {};
  void frame(i64 now, i64 wallTime) {
    controlMicroSharkCamera(&state, device.socket.get(), buttons, &input, &drone, &device.sequence, MicroSharkSenderIds,
                            device.statistics.get(), now, wallTime);
  }
  // The datagrams for the camera, as text.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    Socket* s = device.socket.get();
    // Walks the ring from readIndex to writeIndex without moving either, wrapping at
    // SendRingSlotCount; equal indices mean an empty ring. Slots for other ports are skipped.
    for (u8 i = s->readIndex; i != s->writeIndex; i = (u8)((i + 1) % SendRingSlotCount)) {
      const SendSlot& slot = s->sendRing[i];
      if (slot.destination.port == HyperspectralCommandPort) {
        out.emplace_back((const char*)slot.data, (size_t)slot.writer.position);
      }
    }
    return out;
  }
};

const std::string StartPrefix =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><command><sensor>2_HSI</sensor><image>start</image>"
    "<cal_type>none</cal_type><mission>";
const std::string StartSuffix = "</mission><target>001</target><pass>001</pass><frames>0</frames></command>";
const std::string StopText =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><command><sensor>2_HSI</sensor><image>stop</image></command>";

TEST(HyperspectralTest, AStartMeetingAFullRingGoesOutOnTheFirstFreeFrameWithItsTime) {
  SharkRig rig;
  rig.state.startRequest = 1;
  rig.state.stopRequest = 1;
  // With no free slot neither command can be queued, and both requests must stay at 1 to be tried
  // again on a later frame.
  rig.device.fillRing();
  rig.frame(Millisecond, wallTimeOf(2026, 3, 5, 7, 8, 9));
  EXPECT_EQ(rig.state.startRequest, 1u);
  EXPECT_EQ(rig.state.stopRequest, 1u);
  // Drops everything queued, which frees the ring without sending. The next frame has a different
  // wall time, so the stamp shows that the start command was built on the frame that queued it,
  // not on the refused one.
  rig.device.socket->readIndex = rig.device.socket->writeIndex;
  rig.frame(2 * Millisecond, wallTimeOf(2027, 11, 25, 23, 59, 58));
  EXPECT_EQ(rig.state.startRequest, 0u);
  EXPECT_EQ(rig.state.stopRequest, 0u);
  std::vector<std::string> sent = rig.texts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], StartPrefix + "20271125235958" + StartSuffix);
  EXPECT_EQ(sent[1], StopText);
  const SendSlot& slot = rig.device.socket->sendRing[rig.device.socket->readIndex];
  const u8 camera[4] = {192, 168, 144, 80};
  EXPECT_EQ(memcmp(slot.destination.address, camera, 4), 0);
}

TEST(HyperspectralTest, ButtonBitsAreTakenFromTheControllersButtons) {
  struct Case {
    int source;
    u16 word;
  } cases[] = {{47, 1 << 0}, {48, 1 << 1}, {49, 1 << 2}, {51, 1 << 3}, {45, 1 << 4}, {53, 1 << 5},
               {56, 1 << 7}, {54, 1 << 8}, {55, 1 << 9}, {57, 1 << 10}, {46, 1 << 12}, {52, 1 << 13},
               {50, 1 << 14}, {0, 0}, {44, 0}, {58, 0}, {63, 0}};
  for (const Case& c : cases) EXPECT_EQ(hyperspectralButtonWord(1ull << c.source), c.word) << c.source;
  // All 64 buttons down give every mapped bit and no other: bits 6, 11 and 15 have no source,
  // which leaves 0x77BF.
  EXPECT_EQ(hyperspectralButtonWord(~0ull), 0x77BF);
}

TEST(HyperspectralTest, ManualControlEvery40MillisecondsWhileTheControllerIsFresh) {
  SharkRig rig;
  rig.input = {0, HyperspectralControllerKind, {0.25f, -0.5f}};
  rig.buttons = 1ull << 47 | 1ull << 50;
  std::vector<i64> sentAt;
  for (i64 t = 100 * Millisecond; t < 600 * Millisecond; t += 10 * Millisecond) {
    // Input 5 ms old counts as fresh on each frame; the last quiet case below has 70 ms as too
    // old.
    rig.input.time = t - 5 * Millisecond;
    rig.frame(t, 0);
    std::vector<SentFrame> frames = rig.device.take();
    for (const SentFrame& f : frames) {
      ASSERT_EQ(f.messageId, 69u);
      EXPECT_EQ(f.get<i16>(0), 0);
      EXPECT_EQ(f.get<i16>(4), 500);
      EXPECT_EQ(f.get<u16>(8), 1 << 0 | 1 << 14);
      EXPECT_EQ(f.payload[10], 75);
      EXPECT_EQ(f.payload[13], 12);
      EXPECT_EQ(f.get<i16>(14), 32767);
      // Axes are scaled by 1000 and the first one is negated: 0.25 gives -250, while -0.5 on the
      // second gives -500.
      EXPECT_EQ(f.get<i16>(18), -250);
      EXPECT_EQ(f.get<i16>(20), -500);
      sentAt.push_back(t);
    }
  }
  ASSERT_GE(sentAt.size(), 9u);
  // Frames come 10 ms apart, so sends can only fall on that grid, and the expected gap is 50 ms,
  // the first step past 40. Between 100 and 590 ms that makes 10 sends, at 100, 150 and so on to
  // 550.
  for (size_t i = 1; i < sentAt.size(); ++i) EXPECT_EQ(sentAt[i] - sentAt[i - 1], 50 * Millisecond);

  // Each case must send nothing: the first two have fresh input of another controller kind, the
  // third has the right kind but stale input. A new rig per case means an earlier send can't be
  // what holds it back.
  struct Quiet {
    u32 kind;
    i64 age;
  } quiet[] = {{4, 0}, {1, 0}, {HyperspectralControllerKind, 70 * Millisecond}};
  for (const Quiet& q : quiet) {
    SharkRig r;
    r.input = {100 * Millisecond, q.kind, {0, 0}};
    r.frame(100 * Millisecond + q.age, 0);
    EXPECT_TRUE(r.device.take().empty()) << q.kind << " " << q.age;
  }
}

TEST(HyperspectralTest, AnyAxisValueFitsTheAuxiliaryFields) {
  // 0.0015 scales to about -1.5 and is cut to -1, not rounded. Values beyond 16 bits stop at the
  // i16 limits and NaN gives 0, since converting such a float straight to an i16 is undefined in
  // C++.
  struct Case {
    f32 axis;
    i16 aux1;
  } cases[] = {{1, -1000}, {-1, 1000}, {0.0015f, -1}, {1e9f, -32768}, {-1e9f, 32767}, {NAN, 0}};
  for (const Case& c : cases) {
    SharkRig rig;
    rig.input = {100 * Millisecond, HyperspectralControllerKind, {c.axis, 0}};
    rig.frame(100 * Millisecond, 0);
    std::vector<SentFrame> frames = rig.device.take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].get<i16>(18), c.aux1) << c.axis;
  }
}

TEST(HyperspectralPeer, ManualControlDecodesAsSentInNodeMavlink) {
  NodePeer node;
  size_t cursor = 0;
  int port = startMavlinkPeer(&node, {"--udp"}, &cursor);
  ASSERT_NE(port, 0);
  HeapRecord<Socket> socket;
  HeapRecord<LinkStatistics> statistics;
  u8 sequence = 0;
  MicroSharkState state = {};
  const u8 loopback[4] = {127, 0, 0, 1};
  AddressRecord peer = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)port);
  u64 buttons = 1ull << 45 | 1ull << 57;
  std::optional<Json> packet;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // UDP promises no delivery, so fresh input is sent again until the peer reports a packet or 60
  // seconds pass. The short wait in node.next paces the loop.
  while (!packet && std::chrono::steady_clock::now() < deadline) {
    i64 now = osMonotonicMicroseconds();
    ControllerInputSample input = {now, HyperspectralControllerKind, {-0.125f, 0.75f}};
    controlMicroSharkCamera(&state, socket.get(), buttons, &input, &peer, &sequence, MicroSharkSenderIds, statistics.get(), now,
                            0);
    ReceivedPacket received;
    serviceSocket(&received, socket.get(), AddressFamilyIpv4, SocketModeUdp, 0, nullptr, nullptr);
    packet = node.next("packet", &cursor, 0.05);
  }
  if (socket->initialised) closeSocket(socket.get());
  ASSERT_TRUE(packet);
  const Json& f = (*packet)["fields"];
  EXPECT_EQ((*packet)["name"].str(), "MANUAL_CONTROL");
  EXPECT_EQ((*packet)["sysid"].integer(), 183);
  EXPECT_EQ(f["z"].integer(), 500);
  EXPECT_EQ(f["buttons"].integer(), 1 << 4 | 1 << 10);
  EXPECT_EQ(f["target"].integer(), 75);
  EXPECT_EQ(f["enabled_extensions"].integer(), 12);
  EXPECT_EQ(f["s"].integer(), 32767);
  EXPECT_EQ(f["aux1"].integer(), 125);
  EXPECT_EQ(f["aux2"].integer(), 750);
}

// Lines of a child's output until one arrives or the time runs out.
std::string readLine(int fd, std::string* pending, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // Looks in the kept bytes before the clock, so a line that arrived together with an earlier
    // one is returned without a read, even with no time left. What follows the newline stays in
    // pending for the next call.
    size_t end = pending->find('\n');
    if (end != std::string::npos) {
      std::string line = pending->substr(0, end);
      pending->erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, (int)left.count()) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return "";
    pending->append(buffer, (size_t)n);
  }
}

// Exit codes that the parent test turns into skips. They stay clear of the codes from 0 to 7, used
// for success and failures, and of 127 from a failed exec.
enum { NamespaceRefused = 77, AddressRefused = 78 };

// Runs in a child: its own network namespace, the camera's address on its
// loopback, the listener, and the driver on a real socket.
int commandsInNamespace() {
  // Comes before the fork so that the listener inherits the same namespace. A new one starts with
  // its loopback down, hence the ip command, and the added address makes datagrams to the camera
  // arrive locally.
  if (unshare(CLONE_NEWNET) != 0) return NamespaceRefused;
  if (system("ip link set lo up && ip addr add 192.168.144.80/32 dev lo") != 0) return AddressRefused;
  int out[2];
  if (pipe(out) != 0) return 2;
  pid_t listener = fork();
  if (listener == 0) {
    dup2(out[1], 1);
    std::string script = std::string(SORVANE_SOURCE_DIR) + "/tests/peers/hyperspectral-listener.py";
    execlp("python3", "python3", script.c_str(), (char*)nullptr);
    _exit(127);
  }
  // Leaves the listener holding the only write end, so if it dies readLine sees the end of output
  // instead of waiting out its time.
  close(out[1]);
  std::string pending;
  int result = 0;
  // Records the failure without returning, so the cleanup at the end still stops the listener and
  // frees the socket.
  auto fail = [&](int code, const std::string& why) {
    fprintf(stderr, "%s\n", why.c_str());
    result = code;
  };
  // Waits for the listener's word before sending, as a datagram that reaches a port nobody has
  // bound is lost.
  std::string line = readLine(out[0], &pending, 60);
  Socket* socket = (Socket*)calloc(1, sizeof(Socket));
  LinkStatistics* statistics = (LinkStatistics*)calloc(1, sizeof(LinkStatistics));
  if (line.find("ready") == std::string::npos) fail(3, "the listener did not start: " + line);
  MicroSharkState state = {};
  state.startRequest = 1;
  ControllerInputSample input = {};
  AddressRecord drone = {};
  u8 sequence = 0;
  for (const char* verb : {"start", "stop"}) {
    if (result) break;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      controlMicroSharkCamera(&state, socket, 0, &input, &drone, &sequence, MicroSharkSenderIds, statistics,
                              osMonotonicMicroseconds(), getUtcTimeMs());
      ReceivedPacket received;
      serviceSocket(&received, socket, AddressFamilyIpv4, SocketModeUdp, 0, nullptr, nullptr);
      // Both signs are needed: cleared requests mean the commands were queued, and an empty ring
      // means they have left it.
      if (socket->readIndex == socket->writeIndex && !state.startRequest && !state.stopRequest) break;
      usleep(2000);
    }
    line = readLine(out[0], &pending, 60);
    Json event;
    try {
      event = JsonParser(line).parse();
    } catch (const std::exception&) {
      fail(4, std::string("no answer to ") + verb + ": " + line);
      break;
    }
    if (event.has("error") || !event.has("fields")) {
      fail(5, "not XML: " + line);
    } else if (event["fields"]["image"].str() != verb || event["fields"]["sensor"].str() != "2_HSI") {
      fail(6, "wrong command: " + line);
    } else if (std::string(verb) == "start" &&
               (!event.has("skew") || event["skew"].number > 120 || event["fields"]["target"].str() != "001" ||
                event["fields"]["pass"].str() != "001" || event["fields"]["frames"].str() != "0" ||
                event["fields"]["cal_type"].str() != "none")) {
      fail(7, "wrong start: " + line);
    }
    state.stopRequest = 1;
  }
  if (socket->initialised) closeSocket(socket);
  free(socket);
  free(statistics);
  kill(listener, SIGTERM);
  waitpid(listener, nullptr, 0);
  close(out[0]);
  return result;
}

TEST(HyperspectralPeer, StartAndStopReachTheCameraAddressInANamespace) {
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The namespace change happens in the child, so the test process keeps its own network. _exit
  // skips the exit handlers and buffers copied by the fork.
  if (child == 0) _exit(commandsInNamespace());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  int code = WEXITSTATUS(status);
  if (code == NamespaceRefused) GTEST_SKIP() << "unshare -n is not permitted here: no namespace of our own";
  if (code == AddressRefused) GTEST_SKIP() << "ip could not add 192.168.144.80 to the namespace's loopback";
  EXPECT_EQ(code, 0) << "see the messages above";
}

}  // namespace
