// The simulated payloads as a ground station sees them: command packets
// sent and reports read with the payload-packet code of the node peers
// (tests/peers/payload-packets.js, shared with fake-aurex.js): the Aurex's
// drops and stops, the Talvik boards on 50404 and 50405, the Nimbril
// dropper's carousel.
#include "Foundation/ByteReader.h"
#include "Simulator/SimulatorTestSupport.h"

using namespace simulator_test;

namespace {

struct AurexStatus {
  u8 status;
  u32 dropped;
  u8 injection, pending;
  u64 faults;
};

AurexStatus readAurexStatus(const std::vector<u8>& b) {
  u64 at = 0;
  AurexStatus s = {};
  s.status = readU8(b.data(), b.size(), &at);
  u32 first = readU16Be(b.data(), b.size(), &at), second = readU16Be(b.data(), b.size(), &at);
  EXPECT_EQ(readU16Be(b.data(), b.size(), &at), first);
  EXPECT_EQ(readU16Be(b.data(), b.size(), &at), second);
  s.dropped = first + second;
  EXPECT_EQ(readU8(b.data(), b.size(), &at), 80);
  s.injection = readU8(b.data(), b.size(), &at);
  s.pending = readU8(b.data(), b.size(), &at);
  at += 4;
  EXPECT_EQ(readU8(b.data(), b.size(), &at), 26);
  EXPECT_EQ(readU8(b.data(), b.size(), &at), 27);
  EXPECT_EQ(readU8(b.data(), b.size(), &at), 38);
  s.faults = readU64Be(b.data(), b.size(), &at);
  EXPECT_EQ(at, b.size());
  return s;
}

struct AurexRig : ConnectedRig {
  u8 start = 0, stop = 0, fault = 0;
  explicit AurexRig(u32 padKind = ControllerNone) {
    preferences.simulatedPayload = SimulatedPayloadAurex;
    pad.padKind = padKind;
  }
  // One command (enabled, continuous and acknowledgement bits in flags),
  // taken by the simulator before the clock moves on.
  void command(u8 flags, u8 period, u8 count) {
    std::vector<u8> b(16, 0);
    b[0] = flags, b[1] = period, b[2] = 7, b[4] = count, b[6] = fault, b[14] = start, b[15] = stop;
    frame();
    station.payload({{PayloadAurexCommand, hexOf(b)}});
    ASSERT_TRUE(hold([&] { return drone->aurex.lastCommandTime == testNow; }));
  }
  AurexStatus latest() {
    sync();
    std::vector<std::vector<u8>> all = station.payloads(PayloadAurexStatus, 61);
    EXPECT_FALSE(all.empty());
    return all.empty() ? AurexStatus{} : readAurexStatus(all.back());
  }
  // Keeps commanding every half second while the time runs.
  void runCommanded(f64 seconds, u8 flags) {
    for (f64 t = 0; t < seconds; t += 0.5) {
      command(flags, 0, 0);
      run(0.5);
    }
  }
};

enum AurexFlag : u8 { Enabled = 1, Continuous = 2, InformationTaken = 4 };

}  // namespace

TEST(SimPayloads, AurexCountedDropsKeepHalfASecondApart) {
  AurexRig r;
  ASSERT_TRUE(r.connect()) << r.log;
  SimulatedAurexState* a = &r.d()->aurex;
  // A drop of nothing starts nothing visible.
  r.start = 1;
  r.command(Enabled, 2, 0);
  EXPECT_EQ(a->targetCount, a->droppedCount);
  // Three spheres at a period of 0.2 s: the 0.5 s floor wins.
  r.start = 2;
  r.command(Enabled, 2, 3);
  std::vector<i64> drops;
  if (a->droppedCount == 1) drops.push_back(testNow);  // the first goes at once
  u64 dropped = a->droppedCount;
  ASSERT_TRUE(r.runUntil(
      [&] {
        if (a->droppedCount != dropped) drops.push_back(testNow);
        dropped = a->droppedCount;
        return dropped == 3;
      },
      3));
  ASSERT_EQ(drops.size(), 3u);
  for (size_t i = 1; i < drops.size(); ++i) EXPECT_GT(drops[i] - drops[i - 1], 500000);
  r.run(0.2);
  AurexStatus s = r.latest();
  EXPECT_EQ(s.dropped, 3u);
  EXPECT_EQ(s.pending, 0);
  EXPECT_EQ(s.injection, 7);
  EXPECT_EQ(s.faults, 0u);
  // Split over the chutes: 2 and 1.
  std::vector<u8> raw = r.station.payloads(PayloadAurexStatus, 61).back();
  EXPECT_EQ(loadU16Be(raw.data() + 1), 2);
  EXPECT_EQ(loadU16Be(raw.data() + 3), 1);
}

TEST(SimPayloads, AurexContinuousDropsAndEveryWayOut) {
  struct Case {
    const char* name;
    u32 padKind;
    u8 status;
    u64 faults;
  };
  const Case cases[] = {
      {"stop bit cleared", ControllerNone, 9, 0},
      {"commands lost", ControllerNone, 105, 16},
      {"fault latched", ControllerNone, 162, (u64)1 << 19},
      {"switched off", ControllerHerelink, 8, 2},
      {"disabled", ControllerNone, 7, 8},
  };
  for (const Case& c : cases) {
    AurexRig r(c.padKind);
    ASSERT_TRUE(r.connect()) << r.log;
    SimulatedAurexState* a = &r.d()->aurex;
    if (c.padKind == ControllerHerelink) {  // the Herelink's switch starts off
      r.setKey(KeyHerelinkB, true);
      r.frame();
      r.setKey(KeyHerelinkB, false);
      ASSERT_EQ(a->switchOn, 1u);
    }
    r.command(Enabled | Continuous, 0, 0);
    EXPECT_EQ(a->targetCount, 400u) << c.name;  // the first sphere already dropped
    r.runCommanded(2, Enabled | Continuous);
    EXPECT_GE(a->droppedCount, 3u) << c.name;
    EXPECT_EQ(r.latest().pending, 1) << c.name;
    switch (c.status) {
      case 9:
        r.command(Enabled, 0, 0);
        break;
      case 105:
        r.run(5.1);
        break;
      case 162:
        r.fault = 1;
        r.command(Enabled | Continuous, 0, 0);
        break;
      case 8:
        r.setKey(KeyHerelinkB, true);
        r.frame();
        break;
      default:
        r.command(Continuous, 0, 0);
        break;
    }
    r.run(0.3);
    AurexStatus s = r.latest();
    EXPECT_EQ(s.status, c.status) << c.name;
    EXPECT_EQ(s.pending, 0) << c.name;
    EXPECT_EQ(s.faults, c.faults) << c.name;
    if (c.status == 105) {
      // Commands again: the lost-command flag goes.
      r.command(Enabled, 0, 0);
      r.run(0.2);
      EXPECT_EQ(r.latest().faults, 0u);
    }
  }
}

TEST(SimPayloads, AurexInformationPausesWhileTheStationTakesIt) {
  AurexRig r;
  ASSERT_TRUE(r.connect()) << r.log;
  r.command(Enabled, 0, 0);
  r.run(2.1);
  r.sync();
  std::vector<std::vector<u8>> information = r.station.payloads(PayloadAurexInformation, 61);
  ASSERT_GE(information.size(), 2u);
  const std::vector<u8>& b = information.back();
  std::string texts(b.begin() + 10, b.end());
  EXPECT_EQ(texts, std::string("Simulated Firmware\0March 29, 2023\0Simulated Firmware\0March 29, 2023\0", 68));
  EXPECT_EQ(loadU32Be(b.data()), 0u);
  r.runCommanded(4, Enabled | InformationTaken);
  r.sync();
  size_t paused = r.station.payloads(PayloadAurexInformation, 61).size();
  EXPECT_LE(paused, information.size() + 1);  // one may have been due before the first
  r.runCommanded(1, Enabled);
  r.run(1.2);
  r.sync();
  EXPECT_GT(r.station.payloads(PayloadAurexInformation, 61).size(), paused);
}

TEST(SimPayloads, TalvikBoardsReleaseOnlyWhenArmedAndFreshlyCommanded) {
  ConnectedRig r;
  r.preferences.simulatedPayload = SimulatedPayloadTalvik;
  ASSERT_TRUE(r.connect()) << r.log;
  r.run(0.2);
  ASSERT_NE(r.port(SimulatorPrimaryPayloadLink), 0);
  ASSERT_NE(r.port(SimulatorSecondaryPayloadLink), 0);
  struct Board {
    SimulatorLink link;
    int component;
  };
  const Board boards[2] = {{SimulatorPrimaryPayloadLink, 62}, {SimulatorSecondaryPayloadLink, 63}};
  for (u8 board = 0; board < 2; ++board) {
    SimulatedTalvikUnit* u = &r.d()->talvik[board];
    std::vector<u8> b(55, 0);
    auto command = [&] {
      r.frame();
      r.station.payload({{PayloadKobaCommand, hexOf(b)}}, boards[board].link);
      ASSERT_TRUE(r.hold([&] { return u->lastCommandTime == testNow; }));
    };
    auto state = [&] {
      r.run(0.15);
      r.sync();
      std::vector<u8> s = r.station.payloads(PayloadKobaStatus, boards[board].component).back();
      EXPECT_EQ(s.size(), 28u);
      return std::pair<u32, u32>{loadU32Be(s.data()), loadU32Be(s.data() + 8)};
    };
    // Never commanded: stale and unarmed.
    EXPECT_EQ(state(), (std::pair<u32, u32>{board | 1u << 9 | 1u << 10, 7}));
    // Armed, latch 1 asked to open: the first command after silence only
    // refreshes the time; the next one opens and releases it.
    b[0] = 1, b[2] = 1;
    command();
    EXPECT_EQ(u->latch1Open, 0u);
    b[2] = 2;
    command();
    EXPECT_EQ(u->latch1Open, 1u);
    EXPECT_EQ(u->latch1Released, 1u);
    EXPECT_EQ(state(), (std::pair<u32, u32>{board | 1u << 7 | 1u << 10 | 1u << 13, 0}));
    // Mode 1 after 3 s of silence: refused, then latch 2 released and open a second later.
    r.run(3.1);
    b[0] = 3, b[5] = 1;
    command();
    EXPECT_EQ(u->latch2Released, 0u);
    EXPECT_EQ(state().first, board | 2u | 1u << 6 | 1u << 7 | 1u << 10 | 1u << 13);
    b[5] = 2;
    command();
    EXPECT_EQ(u->latch2Released, 1u);
    EXPECT_EQ(u->latch2Open, 0u);
    EXPECT_EQ(state().first, board | 2u | 1u << 7 | 1u << 13);
    r.run(1);
    EXPECT_EQ(u->latch2Open, 1u);
    EXPECT_EQ(state().first, board | 2u | 1u << 7 | 1u << 8 | 1u << 13 | 1u << 14);
    // The information packets of each board.
    std::vector<u8> nfc = r.station.payloads(PayloadKobaNfcInfo, boards[board].component).back();
    EXPECT_EQ(loadU32Be(nfc.data()), board == 0 ? 28u : 31u);
    EXPECT_EQ(loadU64Be(nfc.data() + 5), board + 1u);
    std::vector<u8> program = r.station.payloads(PayloadKobaProgramInfo, boards[board].component).back();
    EXPECT_EQ(program[0], board);
    EXPECT_EQ(loadU32Be(program.data() + 5), 65530u);
    std::string texts(program.begin() + 109, program.end());
    EXPECT_EQ(texts, std::string("2 DEC 2024\0aabbccdd-kaboom-edition\0", 35));
  }
}

TEST(SimPayloads, NimbrilCarouselTurns2482StepsASecondAndCountsCones) {
  ConnectedRig r;
  r.preferences.simulatedPayload = SimulatedPayloadNimbril;
  ASSERT_TRUE(r.connect()) << r.log;
  SimulatedNimbrilState* n = &r.d()->nimbril;
  u8 drops = 0, resets = 0, loaded = 23;
  auto command = [&] {
    r.frame();
    const std::vector<u8> b = {drops, resets, loaded};
    r.station.payload({{PayloadNimbrilCommand, hexOf(b)}}, SimulatorPrimaryPayloadLink);
    ASSERT_TRUE(r.hold([&] { return n->lastDropCounter == drops && n->lastResetCounter == resets; }));
  };
  auto status = [&] {
    r.sync();
    std::vector<u8> s = r.station.payloads(PayloadNimbrilStatus, 67).back();
    EXPECT_EQ(s.size(), 6u);
    return s;
  };
  // One cone: 2,697 steps, 2,482 a second.
  drops = 1;
  command();
  EXPECT_EQ(n->targetCount, 1);
  r.frame(1000000);
  EXPECT_EQ(n->position, 2482u);
  r.frame(150000);
  std::vector<u8> s = status();
  EXPECT_EQ(s[0], 1);  // at the target
  EXPECT_EQ(s[1], 1);  // one cone from the target position itself
  EXPECT_EQ(loadU32Be(s.data() + 2), 2697u);
  // A jump of 5 with 3 cones loaded drops 3.
  drops = 6, loaded = 3;
  command();
  EXPECT_EQ(n->targetCount, 3);
  r.run(0.2);
  EXPECT_EQ(status()[0], 3);  // moving
  // All 23: reported one step early.
  loaded = 23, drops = 30;
  command();
  EXPECT_EQ(n->targetCount, 23);
  // Frames of 0.4 ms move it no step; one status goes out meanwhile.
  n->position = 62044;
  r.run(0.11, 400);
  s = status();
  EXPECT_EQ(loadU32Be(s.data() + 2), 62044u);
  EXPECT_EQ(s[0], 3);
  EXPECT_EQ(s[1], 23);
  // A reset runs it back at the same speed.
  resets = 1;
  command();
  EXPECT_EQ(n->targetCount, 0);
  u64 from = n->position;
  r.frame(1000000);
  EXPECT_EQ(from - n->position, 2482u);
}
