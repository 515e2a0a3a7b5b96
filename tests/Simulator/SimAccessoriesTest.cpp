// The simulated strobe, router board and rangefinders as the node peers'
// payload-packet code reads them: the strobe's time table, the router's
// echo in alternating case, and rays cast into the GDAL DEM's terrain mesh.
#include "Foundation/ByteReader.h"
#include "Simulator/SimulatorTestSupport.h"
#include "Foundation/MathConstants.h"

using namespace simulator_test;

namespace {

const i64 Minute = 60 * Second;

}  // namespace

TEST(SimAccessories, StrobeTimeTableCountsWholeMinutesPerPatternAndIntensity) {
  ConnectedRig r;
  r.preferences.simulateStrobe = 1;
  ASSERT_TRUE(r.connect()) << r.log;
  SimulatedStrobeState* strobe = &r.d()->strobe;
  auto command = [&](u8 intensity, u8 pattern, u8 mode, u8 counter) {
    r.frame();
    r.station.payload({{PayloadStrobeCommand, hexOf({intensity, pattern, mode, counter})}});
    ASSERT_TRUE(r.hold([&] { return strobe->changeCounter == counter; }));
  };
  // The table in the latest time packet, in its order: (0,0), (1,2), (1,3),
  // (1,4), (2,2), (2,3), (2,4), (3,2), (3,3), (3,4).
  auto table = [&] {
    r.run(1.6, 500000);
    r.sync();
    std::vector<u8> b = r.station.payloads(PayloadStrobeTime, 64).back();
    EXPECT_EQ(b.size(), 40u);
    std::vector<u32> minutes;
    u64 at = 0;
    while (at < b.size()) minutes.push_back(readU32Be(b.data(), b.size(), &at));
    return minutes;
  };
  // The first change puts the whole time since the start into (0, 0).
  i64 started = testNow + 4000;
  command(2, 1, 1, 1);
  EXPECT_EQ(strobe->timeTable[0][0], (u64)started);
  // The same counter again changes nothing, not even the setting.
  command(4, 3, 0, 1);
  EXPECT_EQ(strobe->pattern, 1);
  EXPECT_EQ(strobe->intensity, 2);
  r.run(2 * 60 + 2 - 1.6, 500000);
  std::vector<u32> t = table();
  EXPECT_EQ(t[0], (u32)(started / Minute));
  EXPECT_EQ(t[1], 2u);  // the setting in force counts its running time
  // Past the table: kept and reported, timed nowhere.
  command(9, 5, 2, 2);
  r.run(3 * 60, 500000);
  command(4, 3, 0, 3);
  r.run(60 + 2 - 1.6, 500000);
  t = table();
  const u32 expected[10] = {(u32)(started / Minute), 2, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t[(size_t)i], expected[i]) << i;
  std::vector<u8> status = r.station.payloads(PayloadStrobeStatus, 64).back();
  EXPECT_EQ(status, (std::vector<u8>{4, 3, 0}));
  std::vector<u8> information = r.station.payloads(PayloadStrobeInformation, 64).back();
  EXPECT_EQ(std::string(information.begin(), information.end()),
            std::string("8/26/2024 10:17am\0Simulated Strobe\0", 35));
}

TEST(SimAccessories, RouterBoardEchoesConsoleLinesInAlternatingCase) {
  ConnectedRig r;
  ASSERT_TRUE(r.connect()) << r.log;
  SimulatedRouterBoardState* router = &r.d()->router;
  auto line = [](const std::string& text) { return "00" + toHex((const u8*)text.data(), text.size()) + "00"; };
  auto echoes = [&] {
    r.sync();
    std::vector<std::string> out;
    for (const std::vector<u8>& b : r.station.payloads(PayloadRouterConsoleOutput, 66)) {
      EXPECT_GE(b.size(), 2u);
      EXPECT_EQ(b.front(), 0);
      EXPECT_EQ(b.back(), 0);
      out.push_back(std::string(b.begin() + 1, b.end() - 1));
    }
    return out;
  };
  // Two inputs in one carrier come back in one packet.
  r.frame();
  r.station.payload({{PayloadRouterConsoleInput, line("ab")}, {PayloadRouterConsoleInput, line("cd")}});
  ASSERT_TRUE(r.hold([&] { return echoes().size() == 1; }));
  EXPECT_EQ(router->waiting, 0u);
  r.station.payload({{PayloadRouterConsoleInput, line("hello, World 42")}});
  ASSERT_TRUE(r.hold([&] { return echoes().size() == 2; }));
  EXPECT_EQ(echoes(), (std::vector<std::string>{"aB\ncD\n", "hElLo, WoRlD 42\n"}));

  // 250 bytes and the line feed leave as 200 and 51.
  std::string longLine(199, 'x'), rest(50, 'y');
  r.station.payload({{PayloadRouterConsoleInput, line(longLine)}});
  r.station.payload({{PayloadRouterConsoleInput, line(rest)}});
  ASSERT_TRUE(r.hold([&] { return echoes().size() == 4; }));
  std::vector<std::string> out = echoes();
  EXPECT_EQ(out[2].size(), 200u);
  EXPECT_EQ(out[3].size(), 51u);
  EXPECT_EQ(out[2].substr(0, 4) + out[3].substr(out[3].size() - 3), "xXxXYy\n");
  // Information while no output flows.
  r.run(2.1);
  r.sync();
  std::vector<u8> information = r.station.payloads(PayloadRouterInformation, 66).back();
  EXPECT_EQ(std::string(information.begin(), information.end()),
            std::string("9/17/2024 12:40pm\0Simulated Router Board\0", 41));
}

TEST(SimAccessories, RangefindersCastRaysIntoTheTerrainMesh) {
  f64 ridgeFoot = (RidgeLongitude - 2.5 * DemCell - TakeoffLongitude) * getMetersPerDegreeLongitude(TakeoffLatitude);
  struct Case {
    const char* name;
    f64 heading, up;
    f32 pitchStick;
    f64 forward, down;  // cm, -1 for no hit
  };
  const Case cases[] = {
      {"level, 10 m up, north", 0, 10, 0, -1, 1000},
      {"pitched 45 degrees down", 0, 10, 1, 1414, 1414},
      {"level toward the ridge at 10 m", Pi / 2, 10, 0, ridgeFoot * 100, 1000},
  };
  for (const Case& c : cases) {
    ConnectedRig r;
    r.preferences.simulateRangefinders = 1;
    ASSERT_TRUE(r.connect()) << r.log;
    r.d()->heading = c.heading;
    r.d()->up = c.up;
    r.pad.axes[3] = c.pitchStick;
    r.run(0.4);
    r.sync();
    std::vector<std::vector<u8>> found = r.station.payloads(PayloadRangeFinders, 65);
    ASSERT_FALSE(found.empty()) << c.name;
    const std::vector<u8>& b = found.back();
    ASSERT_EQ(b.size(), 8u);
    i32 forward = loadI32Be(b.data()), down = loadI32Be(b.data() + 4);
    // The ridge's slope turns the mesh's fixed-point vertices and the
    // earth's curve over 600 m into centimetres along the ray.
    EXPECT_NEAR(forward, c.forward, c.forward < 0 ? 0 : 15) << c.name;
    EXPECT_NEAR(down, c.down, 1) << c.name;
  }
}
