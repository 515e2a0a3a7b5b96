// The payload setup screens against scripted peers: an Aurex 2 that speaks
// the bare payload protocol (tests/peers/fake-aurex.js) behind the Bluetooth
// stand-in, and the boards of a node-mavlink fake vehicle
// (tests/peers/fake-vehicle.js) reached from the Main Screen's PAYLOAD SETUP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "Screens/BluetoothStandIn.h"
#include "DroneLink/FakeVehicle.h"
#include "DroneLink/NodePeer.h"
#include "Foundation/DateTime.h"
#include "Network/Address.h"
#include "Screens/PayloadSetup/PayloadSetupBench.h"

namespace {

// Two lowercase digits a byte, high half first: {0x0A, 0xFF} gives "0aff". The fakes' JSON
// commands take bodies in this form, and the router test searches received bodies for it, so the
// case of the digits matters.
std::string hex(const std::vector<u8>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (u8 b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// A 27-byte type 5 body, zero except for the bytes set here. "Spheres dropped: 7" in the Bluetooth
// test is read from this body, so a change here changes that text.
std::vector<u8> aurexStatusBody() {
  std::vector<u8> body = {0, 0, 3, 0, 4};
  body.resize(27, 0);
  body[16] = 20;
  return body;
}

// Builds the JSON array for a fake's "packets" key: {{5, {0, 1}}} gives
// [{"type":5,"body":"0001"}], and an empty list gives []. Bodies are pure hex, so nothing needs
// escaping.
std::string packets(const std::vector<std::pair<int, std::vector<u8>>>& list) {
  std::string items;
  for (const auto& [type, body] : list) {
    if (!items.empty()) items += ",";
    items += "{\"type\":" + std::to_string(type) + ",\"body\":\"" + hex(body) + "\"}";
  }
  return "[" + items + "]";
}

// The device address goes into the record's first six bytes and the service identifier into its
// address field, both in the order they are printed: 00:11:22:33:44:55 and
// 00001101-0000-1000-8000-00805F9B34FB.
AddressRecord serialDevice() {
  AddressRecord r = {};
  const u8 device[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  memcpy(&r, device, 6);
  r.family = AddressFamilyBluetooth;
  const u8 service[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                          0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  memcpy(r.address, service, 16);
  return r;
}

// A port nobody listens on.
int closedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one, which getsockname then reads
  // back. The socket never listens and is closed before the return, so a connection to that port
  // is refused.
  bind(s, (sockaddr*)&a, sizeof a);
  socklen_t length = sizeof a;
  getsockname(s, (sockaddr*)&a, &length);
  close(s);
  return ntohs(a.sin_port);
}

// The body bytes of a packet event.
std::vector<u8> bodyOf(const Json& packet) {
  // The reverse of hex(): two digits make one byte, and an odd last digit is dropped.
  std::string h = packet["body"].str();
  std::vector<u8> bytes;
  for (size_t i = 0; i + 1 < h.size(); i += 2) bytes.push_back((u8)std::stoi(h.substr(i, 2), nullptr, 16));
  return bytes;
}

// Copies of the packets received so far, in the order the peer holds them; callers take back() as
// the newest. It uses no cursor, so it can be called again in every pass of a wait.
std::vector<Json> packetsOfType(NodePeer& peer, int type) {
  std::vector<Json> found;
  for (const Json& p : peer.all("packet")) {
    if (p["type"].integer() == type) found.push_back(p);
  }
  return found;
}

// One screen's whole life over a real local socket: refused, connected, reporting, commanded,
// flooded, left and entered again. The steps build on each other, since later counts of
// connections and allocations include the earlier ones.
TEST(PayloadSetupBluetooth, AnAurexTwoThroughTheStandIn) {
  PayloadSetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  NodePeer aurex;
  size_t cursor = 0;
  ASSERT_TRUE(aurex.start("fake-aurex.js", {}));
  std::optional<Json> ready = aurex.next("ready", &cursor);
  ASSERT_TRUE(ready);
  int port = (int)(*ready)["port"].integer();

  // First nobody answers: the socket's own texts, and it retries.
  BluetoothStandInScope standIn(closedPort());
  bluetoothStandIn::watchedSize = bluetoothPayloadWorkBlockSize();
  bluetoothStandIn::liveWatched = 0;
  bluetoothStandIn::watchedAllocations = 0;
  b.app->selectedBluetoothDevice = serialDevice();
  std::string device = "00:11:22:33:44:55{00001101-0000-1000-8000-00805F9B34FB}";
  b.ui->depth = 1;
  b.show({SelectAurexSetupConnectionScreen, SetupBluetoothDeviceScreen});
  EXPECT_EQ(bluetoothStandIn::liveWatched.load(), 1);
  // show() has already run two frames, so the first attempt may still be pending or may have
  // failed; either text is right.
  EXPECT_TRUE(b.drew("Connecting to " + device) || b.drew("Error connecting socket to " + device));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Error connecting socket to " + device + ": Connection refused, retrying"); }));
  b.screenshot("PayloadSetupBluetoothRetrying.png");

  bluetoothStandIn::port = port;
  ASSERT_TRUE(b.framesUntil([&] { return b.platform->payloadBluetoothSocket.stage == SocketStageConnected; }));
  ASSERT_TRUE(aurex.next("connected", &cursor));
  // The screen keeps its state in the shared scratch area, so this pointer also reads the new
  // state after the screen is entered again below.
  auto* s = (BluetoothDeviceScreenState*)b.ui->scratch;
  EXPECT_EQ(s->payload.kind, PayloadKindNone);
  b.frame();
  EXPECT_TRUE(b.drew("AGITATE"));
  EXPECT_TRUE(b.drew("DISCONNECTED"));

  // Status packets: the panel shows the Aurex; commands come back bare.
  i64 lastReport = 0;
  // Called from inside the waits, so status keeps flowing while frames run, but at most once in
  // 400000 microseconds however fast the frames come.
  auto report = [&] {
    i64 now = getMicrosecondsSinceStart();
    if (now - lastReport < 400000) return;
    lastReport = now;
    aurex.command("{\"op\":\"send\",\"packets\":" + packets({{5, aurexStatusBody()}}) + "}");
  };
  ASSERT_TRUE(b.framesUntil([&] {
    report();
    return s->payload.kind == PayloadKindAurex && !b.drew("DISCONNECTED");
  }));
  EXPECT_TRUE(b.drew("Spheres dropped: 7"));
  ASSERT_TRUE(b.framesUntil([&] {
    report();
    return packetsOfType(aurex, 1).size() >= 12;
  }));
  b.screenshot("PayloadSetupBluetoothAurex2.png");
  std::vector<Json> commands = packetsOfType(aurex, 1);
  for (const Json& c : commands) {
    EXPECT_TRUE(c["checkOk"].boolean);
    EXPECT_EQ(bodyOf(c).size(), 16u);
  }
  // Every 100 ms: the mean over the run, as arrivals bunch on a loaded machine.
  double mean = (double)(commands.back()["t"].integer() - commands[1]["t"].integer()) / (double)(commands.size() - 2);
  EXPECT_GE(mean, 90);
  EXPECT_LE(mean, 400);

  // A press raises the counter the next commands carry.
  ASSERT_TRUE(b.press("AGITATE", [&] { return s->payload.aurexState.commandCounters[AurexCounterAgitate] == 1; }));
  ASSERT_TRUE(b.framesUntil([&] {
    report();
    std::vector<Json> all = packetsOfType(aurex, 1);
    // The counters start at byte 5 of the command body, one byte each. The newest command is
    // looked at, since those sent before the press still carry 0.
    return bodyOf(all.back())[5 + AurexCounterAgitate] == 1;
  }));

  // 600 bytes in one write, packets across the 255-byte pieces: all arrive.
  std::vector<std::pair<int, std::vector<u8>>> burst;
  for (int k = 0; k < 3; ++k) {
    std::vector<u8> body = {0};
    // The letters run on from one packet to the next, so a lost or swapped piece would shift the
    // text. Each body is one zero byte and 192 letters, and only the letters reach the console: 3
    // * 192 = 576.
    for (int c = 0; c < 192; ++c) body.push_back((u8)('a' + (k * 192 + c) % 26));
    burst.push_back({15, body});
  }
  i64 before = s->payload.routerBoard.consoleLength;
  aurex.command("{\"op\":\"send\",\"packets\":" + packets(burst) + "}");
  // Status reports cause "sent" events too, so events are read until the one for all 600 bytes.
  std::optional<Json> sent = aurex.next("sent", &cursor);
  while (sent && (*sent)["bytes"].integer() != 600) sent = aurex.next("sent", &cursor);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(b.framesUntil([&] { return s->payload.routerBoard.consoleLength == before + 576; }));
  // 575 % 26 is 3, so the last letter is 'd'.
  EXPECT_EQ(s->payload.routerBoard.console[before + 575], (u8)('a' + 575 % 26));
  // Garbage and a half packet change nothing but what is counted.
  aurex.command("{\"op\":\"raw\",\"hex\":\"00ffb7b7b70102030405b720\"}");
  b.frames(5);
  EXPECT_EQ(s->payload.routerBoard.consoleLength, before + 576);

  // Leaving closes the link within a frame and frees the block.
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return b.top() == (ScreenFunction)SelectAurexSetupConnectionScreen; }, 100));
  // The block must already be gone when the screen below is on top, while the socket's handle is
  // checked one frame later.
  EXPECT_EQ(bluetoothStandIn::liveWatched.load(), 0);
  b.frame();
  EXPECT_EQ(b.platform->payloadBluetoothSocket.handle, -1);
  ASSERT_TRUE(aurex.next("closed", &cursor));
  // Still one connection: the refused attempts never reached this peer, and the link was not
  // reopened during the garbage.
  ASSERT_EQ(aurex.all("connected").size(), 1u);

  // Entering again starts from an empty payload state with a fresh block.
  b.app->selectedBluetoothDevice = serialDevice();
  // A push done by hand: index 2 is the top at depth 3, and the scratch area is zeroed as for a
  // new screen. A single frame follows, so the state is checked right after entry.
  b.ui->stack[2] = SetupBluetoothDeviceScreen;
  b.ui->depth = 3;
  memset(b.ui->scratch, 0, sizeof b.ui->scratch);
  b.frame();
  EXPECT_EQ(s->payload.kind, PayloadKindNone);
  EXPECT_EQ(s->payload.aurexState.lastStatusTime, 0);
  EXPECT_EQ(bluetoothStandIn::liveWatched.load(), 1);
  // One allocation for each entry: the block is not kept from the first visit.
  EXPECT_EQ(bluetoothStandIn::watchedAllocations.load(), 2);
  ASSERT_TRUE(b.framesUntil([&] { return aurex.all("connected").size() == 2; }));
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return b.top() == (ScreenFunction)SelectAurexSetupConnectionScreen; }, 100));
  b.frame();
  EXPECT_EQ(bluetoothStandIn::liveWatched.load(), 0);
}

// The peer is listening and reachable, so the absence of a connection can only come from the
// refused block.
TEST(PayloadSetupBluetooth, AFailedWorkBlockShowsTheMessageAndOpensNoLink) {
  PayloadSetupBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  NodePeer aurex;
  size_t cursor = 0;
  ASSERT_TRUE(aurex.start("fake-aurex.js", {}));
  std::optional<Json> ready = aurex.next("ready", &cursor);
  ASSERT_TRUE(ready);
  BluetoothStandInScope standIn((int)(*ready)["port"].integer());
  // Must be set before show(), whose first frame enters the screen and asks for the block.
  bluetoothStandIn::refusedSize = bluetoothPayloadWorkBlockSize();
  b.app->selectedBluetoothDevice = serialDevice();
  b.show({SelectAurexSetupConnectionScreen, SetupBluetoothDeviceScreen});
  b.frames(20);
  std::string message = "Failed to allocate " + std::to_string(bluetoothPayloadWorkBlockSize()) +
                        " bytes of memory. Close some other programs, then back out of this screen and try again.";
  EXPECT_TRUE(b.drew(message)) << b.glyphText;
  EXPECT_EQ(b.platform->payloadBluetoothSocket.stage, 0u);
  EXPECT_TRUE(aurex.all("connected").empty());
  // Not tried again while the screen stays.
  bluetoothStandIn::refusedSize = 0;
  b.frames(3);
  EXPECT_TRUE(b.drew(message));
  b.screenshot("PayloadSetupBluetoothNoMemory.png");
}

// The running program from its Main Screen, its drone link aimed at a fake
// vehicle whose boards report: PAYLOAD SETUP lists them, and each setup
// screen's presses reach the boards in their commands.
TEST(PayloadSetupProgram, MainScreenToEachAttachedPayload) {
  PayloadSetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp", "--autopilot", "0"}));
  const u8 loopback[4] = {127, 0, 0, 1};
  b.app->preferences.mavlinkConnection.kind = 1;
  b.app->preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)fake.port);
  // The fake must have heard from the program before it is told to stream, and the program must
  // know an autopilot before the boards report.
  ASSERT_TRUE(b.framesUntil([&] { return !fake.packets(0).empty(); }));
  fake.command("{\"op\":\"stream\",\"rate\":10}");
  ASSERT_TRUE(b.framesUntil([&] { return b.app->drone.vehicle.autopilotSenderIds != 0; }));

  // The boards report twice a second, as boards do.
  std::vector<std::string> reports;
  i64 lastReport = 0;
  // Holds reports by reference, so assigning a new list to it changes what the boards say from the
  // next round on.
  auto boardsReport = [&] {
    i64 now = getMicrosecondsSinceStart();
    if (now - lastReport < 250000) return;
    lastReport = now;
    for (const std::string& r : reports) fake.command(r);
  };
  // The hook refers to this test's locals; the bench's destructor clears it before the program
  // itself is taken down.
  b.runBeforeEveryFrame(boardsReport);
  auto until = [&](const std::function<bool()>& done) { return b.framesUntil(done); };
  // Two zero-ended texts, "Jan 9" and then "RB2.0"; the router screen shows them the other way
  // round, as "RB2.0 Jan 9".
  std::vector<u8> routerInformation = {'J', 'a', 'n', ' ', '9', 0, 'R', 'B', '2', '.', '0', 0};
  reports = {"{\"op\":\"payload\",\"packets\":" +
             packets({{5, aurexStatusBody()}, {10, {3, 2, 1}}, {14, routerInformation}}) + "}"};
  ASSERT_TRUE(b.press("PAYLOAD SETUP",
                      [&] { return b.top() == (ScreenFunction)SelectAurexSetupConnectionScreen; }));
  ASSERT_TRUE(until([&] {
    return b.drew("Attached Aurex 2") && b.drew("Attached Strobe") && b.drew("Attached Router Board");
  }));
  // No type 7 packet is reported yet, so the Talvik must not be listed.
  EXPECT_FALSE(b.drew("Attached Talvik"));
  b.screenshot("PayloadSetupAttachedPayloads.png");

  // Commands of one type among the messages the fake received with id 131. The payloadPacket key
  // can be present but null, so both are checked before its type is read.
  auto commandsOf = [&](int type) {
    std::vector<Json> found;
    for (const Json& p : fake.packets(131)) {
      if (p.has("payloadPacket") && p["payloadPacket"].kind != Json::Null &&
          p["payloadPacket"]["type"].integer() == type) {
        found.push_back(p);
      }
    }
    return found;
  };
  // The newest body as hex, or an empty string when there is none yet, so a wait can call it
  // before the first command arrives.
  auto lastBody = [&](int type) {
    std::vector<Json> all = commandsOf(type);
    return all.empty() ? std::string() : all.back()["payloadPacket"]["body"].str();
  };
  auto back = [&] {
    b.pressAndRelease(SDL_SCANCODE_ESCAPE);
    return until([&] { return b.top() == (ScreenFunction)SelectAurexSetupConnectionScreen; });
  };

  // The Aurex: AGITATE reaches its command.
  ASSERT_TRUE(b.press("Attached Aurex 2", [&] { return b.top() == (ScreenFunction)SetupAttachedAurex2Screen; }));
  ASSERT_TRUE(b.press("AGITATE", [&] { return b.payload().aurexState.commandCounters[AurexCounterAgitate] == 1; }));
  // 32 digits are 16 bytes. The length is tested first because substr throws when it starts past
  // the end; byte n begins at digit 2 * n.
  ASSERT_TRUE(until([&] { return lastBody(1).size() == 32 && lastBody(1).substr(2 * (5 + AurexCounterAgitate), 2) == "01"; }));
  b.screenshot("PayloadSetupProgramAurex2.png");
  ASSERT_TRUE(back());

  // The strobe: HIGH BLINK reaches its command.
  ASSERT_TRUE(until([&] { return b.drew("Attached Strobe"); }));
  ASSERT_TRUE(b.press("Attached Strobe", [&] { return b.top() == (ScreenFunction)SetupAttachedStrobeScreen; }));
  // There is no screen state to wait for, so the press counts as done at once and the wait on the
  // command below proves it.
  ASSERT_TRUE(b.press("HIGH BLINK", [&] { return true; }));
  ASSERT_TRUE(until([&] { return lastBody(9).substr(0, 4) == "0402"; }));
  b.screenshot("PayloadSetupProgramStrobe.png");
  ASSERT_TRUE(back());

  // The router board: a console line reaches it once.
  b.app->preferences.developerMode = 1;
  ASSERT_TRUE(until([&] { return b.drew("Attached Router Board"); }));
  ASSERT_TRUE(b.press("Attached Router Board",
                      [&] { return b.top() == (ScreenFunction)SetupAttachedRouterBoardScreen; }));
  ASSERT_TRUE(until([&] { return b.drew("RB2.0 Jan 9"); }));
  // Typed text needs a focused line, so the tap repeats until one has focus. In this window the
  // point is (960, 810).
  ASSERT_TRUE(b.tapFor(b.ri->halfWindowWidth, b.ri->halfWindowHeight * 1.5f,
                       [&] { return b.ui->textInput.focus.line != 0; }));
  b.text("status");
  b.frames(2);
  b.pressAndRelease(SDL_SCANCODE_RETURN);
  auto lines = [&](const std::string& wanted) {
    size_t n = 0;
    for (const Json& c : commandsOf(16)) {
      if (c["payloadPacket"]["body"].str().find(wanted) != std::string::npos) n++;
    }
    return n;
  };
  // The text as it appears in a body: "737461747573".
  std::string status = hex({'s', 't', 'a', 't', 'u', 's'});
  ASSERT_TRUE(until([&] { return lines(status) >= 1; }));
  // Keep-alives follow, empty.
  size_t keepAlives = commandsOf(16).size();
  ASSERT_TRUE(until([&] { return commandsOf(16).size() >= keepAlives + 2; }));
  EXPECT_EQ(lines(status), 1u);
  b.screenshot("PayloadSetupProgramRouter.png");
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);  // leaves the input line
  b.frames(2);
  ASSERT_TRUE(back());
  b.app->preferences.developerMode = 0;

  // The Talvik: both boards report; a confirmed safe mode reaches them.
  auto koba = [](u32 board) {
    std::vector<u8> body(28, 0);
    // The low bit tells the boards apart: board 0 sends 2 and board 1 sends 3.
    body[3] = (u8)(board | 2);
    return body;
  };
  // Replaces the earlier reports, with one message for each board.
  reports = {"{\"op\":\"payload\",\"board\":0,\"packets\":" + packets({{7, koba(0)}}) + "}",
             "{\"op\":\"payload\",\"board\":1,\"packets\":" + packets({{7, koba(1)}}) + "}"};
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Attached Talvik"); }));
  ASSERT_TRUE(b.press("Attached Talvik", [&] { return b.top() == (ScreenFunction)SetupAttachedTalvikScreen; }));
  // From here press() with a condition takes the first drawn copy of a label instead of the last,
  // as this screen draws its buttons before its texts.
  b.buttonsFirst = true;
  // The first press only changes the button to its confirmation; the counter goes up on the
  // second.
  ASSERT_TRUE(b.press("SAFE MODE", [&] { return b.drew("CONFIRM SAFE MODE"); }));
  ASSERT_TRUE(b.press("CONFIRM SAFE MODE",
                      [&] { return b.payload().talvikState.commandCounters[TalvikCounterSafeMode] == 1; }));
  ASSERT_TRUE(b.framesUntil([&] {
    std::vector<Json> all = commandsOf(8);
    return !all.empty() && all.back()["payloadPacket"]["body"].str().size() >= 2;
  }));
  b.screenshot("PayloadSetupProgramTalvik.png");
}

}  // namespace
