// The developer screens that draw scenes: the 3-D camera (turns, roll and
// moves, the split camera position, the drone mesh), the cropping test (each
// primitive cut to the inner rectangle), the topo icon's masks (also over
// an elevation tile made by gdal_create) and the elevation region it gives
// back, and the Duniks playground (selecting,
// steering and detonating arrows); each reached from the developer menu,
// with screenshots at both sizes.
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Foundation/MathConstants.h"
#include "Maps/ElevationMaps.h"
#include "Platform/PeerTools.h"
#include "Screens/Test/DeveloperMenuBench.h"
#include "Screens/Test/TestScreens.h"

namespace {

std::string anglesText(Quaternion q) {
  u8 buffer[256];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeTest3DAngles(q, &w);
  return std::string((const char*)buffer, (size_t)w.position);
}

// Opens a row of the developer menu and waits for its screen on top.
bool openRow(MenuBench* b, const char* title, ScreenFunction screen) {
  if (!b->scrollTo(title)) return false;
  return b->tapText(title, [&] { return b->top() == screen; });
}

bool escapeUntil(MenuBench* b, const std::function<bool()>& done) {
  b->pressAndRelease(SDL_SCANCODE_ESCAPE);
  return b->framesUntil(done, 50);
}

void rawMouse(i32 dx, i32 upward) {
  SDL_Event e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 10;
  e.motion.y = 10;
  e.motion.xrel = dx;
  e.motion.yrel = -upward;  // SDL counts downward
  SDL_PushEvent(&e);
}

// The RGB of a window pixel, origin bottom left.
u32 rgbAt(const std::vector<u8>& pixels, i32 width, i32 x, i32 y) {
  const u8* p = &pixels[((size_t)y * width + x) * 4];
  return (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
}

}  // namespace

TEST(DeveloperSceneRules, CameraTurnsRollsAndMovesAlongItsOwnAxes) {
  struct Case {
    const char* what;
    Test3DInput input;
    i32 frames;
    const char* angles;
  } cases[] = {
      {"start pose", {0.016, 0, 0, 0}, 1, "Yaw:\t0\nPitch:\t0\nRoll:\t0\n"},
      {"mouse right 100: a radian right", {0.016, 100, 0, 0}, 1, "Yaw:\t57\nPitch:\t0\nRoll:\t0\n"},
      {"mouse up 100: a radian up", {0.016, 0, 100, 0}, 1, "Yaw:\t0\nPitch:\t57\nRoll:\t0\n"},
      {"E for 0.5 s: right side down", {0.05, 0, 0, Test3DRollRight}, 10, "Yaw:\t0\nPitch:\t0\nRoll:\t57\n"},
      {"E and Q cancel", {0.05, 0, 0, Test3DRollRight | Test3DRollLeft}, 10, "Yaw:\t0\nPitch:\t0\nRoll:\t0\n"},
  };
  for (const Case& c : cases) {
    Test3DState s = {};
    s.orientation = Quaternion{0, 0, 0, 1};
    for (i32 i = 0; i < c.frames; i++) moveTest3DCamera(&s, &c.input);
    EXPECT_EQ(anglesText(s.orientation), c.angles) << c.what;
  }

  // W for one second from the start pose: along +y only, 10^15 fixed-point
  // units (about 232,831 world units).
  Test3DState s = {};
  s.orientation = Quaternion{0, 0, 0, 1};
  Test3DInput forward = {0.25, 0, 0, Test3DForward};
  for (i32 i = 0; i < 4; i++) moveTest3DCamera(&s, &forward);
  EXPECT_EQ(s.position[0], 0);
  EXPECT_EQ(s.position[1], 1000000000000000);
  EXPECT_EQ(s.position[2], 0);
  EXPECT_EQ(s.position[1] >> 32, 232830);
  // Turned a quarter right, W moves along +x; Space moves up.
  s = {};
  s.orientation = Quaternion{0, 0, 0, 1};
  Test3DInput turn = {0, (i64)(100 * Pi / 2), 0, 0};
  moveTest3DCamera(&s, &turn);
  Test3DInput up = {0.25, 0, 0, Test3DForward | Test3DUp};
  moveTest3DCamera(&s, &up);
  EXPECT_NEAR((f64)s.position[0], 0.25e15, 1e11);
  EXPECT_NEAR((f64)s.position[1], 0, 1e12);
  EXPECT_EQ(s.position[2], 250000000000000);
}

TEST(DeveloperSceneRules, EyeSplitsThePositionAndSetsA60DegreeField) {
  static RendererInterface renderer;
  renderer.windowWidth = 1280;
  renderer.windowHeight = 720;
  renderer.halfWindowWidth = 640;
  renderer.halfWindowHeight = 360;
  Test3DState s = {};
  s.orientation = Quaternion{0, 0, 0, 1};
  // A million units out on the negative side, with half a unit over.
  s.position[0] = -(1100000ll << 32) + (1ll << 31);
  s.position[1] = 5ll << 32;
  s.position[2] = 3;
  setTest3DEye(&s, &renderer);
  const UniformBlockData& u = renderer.uniforms;
  EXPECT_EQ(u.iposition[0], -1100000);
  EXPECT_FLOAT_EQ(u.extraPosition[0], 0.5f);
  EXPECT_EQ(u.iposition[1], 5);
  EXPECT_EQ(u.extraPosition[1], 0.0f);
  EXPECT_EQ(u.iposition[2], 0);
  EXPECT_GT(u.extraPosition[2], 0.0f);
  for (i32 i = 0; i < 16; i++) EXPECT_EQ(u.worldToEyeRotation[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  EXPECT_FLOAT_EQ(u.tanHalfVFov, (f32)std::tan(Pi / 6));
  EXPECT_FLOAT_EQ(u.tanHalfHFov, (f32)(1280 * std::tan(Pi / 6) / 720));
  // Turned a quarter right: the world's +x is the eye's forward (+y).
  s.orientation = Quaternion{0, 0, std::sin(Pi / 4), std::cos(Pi / 4)};
  setTest3DEye(&s, &renderer);
  EXPECT_NEAR(u.worldToEyeRotation[1], 1.0, 1e-6);  // column 0 (world x), row 1 (eye y)
}

TEST(DeveloperSceneRules, DroneMeshIsClosedAndFillsItsBox) {
  const f32(*t)[3][3] = droneModelTriangles;
  EXPECT_FLOAT_EQ(t[0][0][0], 56.940548f);
  EXPECT_FLOAT_EQ(t[0][2][2], -20.003780f);
  f32 low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
  // Every directed edge is met once the other way round: each part is a
  // closed surface, so no face is missing or turned inside out.
  std::map<std::tuple<f32, f32, f32, f32, f32, f32>, i32> edges;
  for (i32 i = 0; i < DroneModelTriangleCount; i++) {
    for (i32 k = 0; k < 3; k++) {
      const f32* a = t[i][k];
      const f32* b = t[i][(k + 1) % 3];
      for (i32 d = 0; d < 3; d++) low[d] = std::min(low[d], a[d]), high[d] = std::max(high[d], a[d]);
      edges[{a[0], a[1], a[2], b[0], b[1], b[2]}] += 1;
    }
  }
  for (const auto& [edge, count] : edges) {
    auto [ax, ay, az, bx, by, bz] = edge;
    auto back = edges.find({bx, by, bz, ax, ay, az});
    EXPECT_EQ(count, 1);
    ASSERT_NE(back, edges.end()) << ax << " " << ay << " " << az << " to " << bx << " " << by << " " << bz;
    EXPECT_EQ(back->second, 1);
  }
  EXPECT_FLOAT_EQ(low[0], 0);
  EXPECT_FLOAT_EQ(high[0], 150.65f);
  EXPECT_FLOAT_EQ(low[1], -179.60f);
  EXPECT_FLOAT_EQ(high[1], 0);
  EXPECT_FLOAT_EQ(low[2], -35.12f);
  EXPECT_FLOAT_EQ(high[2], 0);
}

TEST(DeveloperSceneRules, DuniksArrowFacesThePointerAndClosesTheDistance) {
  struct Case {
    DrawPoint pointer;
    f64 heading;
  } cases[] = {{{200, 100}, -0.25}, {{100, 200}, 0}, {{0, 100}, 0.25}, {{100, 0}, -0.5}};
  for (const Case& c : cases) {
    DuniksArrowStep step = steerDuniksArrow(DrawPoint{100, 100}, c.pointer, 0);
    EXPECT_NEAR(step.heading, c.heading, 1e-9) << c.pointer.x << " " << c.pointer.y;
    EXPECT_EQ(step.position.x, 100);
  }
  // One second at 60 frames a second leaves about two thirds of the way.
  DrawPoint arrow = {0, 0};
  for (i32 i = 0; i < 60; i++) arrow = steerDuniksArrow(arrow, DrawPoint{300, 0}, 16667).position;
  EXPECT_NEAR(300 - arrow.x, 300 * std::pow(1 - 0.4 * 0.016667, 60), 0.5);
  EXPECT_NEAR(300 - arrow.x, 200, 5);
  EXPECT_EQ(arrow.y, 0);
}

TEST(DeveloperSceneRules, InsetsAreFourLinesWithoutAnEmptyFifth) {
  static RendererInterface renderer;
  renderer.windowRect = DrawRect{0, 800, 0, 500};
  struct Case {
    DrawRect safe;
    const char* text;
  } cases[] = {{{0, 800, 0, 500}, "Left:\t0\nRight:\t0\nBottom:\t0\nTop:\t0"},
               {{30, 790, 20, 456}, "Left:\t30\nRight:\t10\nBottom:\t20\nTop:\t44"}};
  for (const Case& c : cases) {
    renderer.safeRect = c.safe;
    u8 buffer[1000];
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    writeScreenInsets(&renderer, &w);
    EXPECT_EQ(std::string((const char*)buffer, (size_t)w.position), c.text);
  }
}

TEST(DeveloperSceneFrames, Test3DCapturesTurnsAndReleasesBeforeLeaving) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{800, 500}}) {
    MenuBench b;
    ASSERT_TRUE(b.openMenu(size.first, size.second)) << statusText(b.r);
    std::string suffix = std::to_string(size.first) + ".png";
    ASSERT_TRUE(openRow(&b, "3D Test", Test3DScreen));
    b.frame();
    EXPECT_TRUE(b.drew("Yaw:0"));
    EXPECT_TRUE(b.drew("Roll:0"));
    Platform* platform = b.platform;
    Test3DState* s = (Test3DState*)b.ui->scratch;
    // Released: the mouse turns nothing.
    rawMouse(100, 0);
    b.frames(2);
    EXPECT_EQ(anglesText(s->orientation), "Yaw:\t0\nPitch:\t0\nRoll:\t0\n");
    b.pressAndRelease(SDL_SCANCODE_TAB);
    ASSERT_TRUE(b.framesUntil([&] { return platform->requestedCursorMode == 1; }, 50));
    rawMouse(100, 0);
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("Yaw:57"); }, 50));
    rawMouse(-100, 0);
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("Yaw:0"); }, 50));
    rawMouse(0, 30);
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("Pitch:17"); }, 50));
    b.screenshot(("Test3D" + suffix).c_str());
    // Escape releases the mouse and stays; the next one leaves.
    ASSERT_TRUE(escapeUntil(&b, [&] { return platform->requestedCursorMode == 0; }));
    b.frames(2);
    EXPECT_EQ(b.top(), (ScreenFunction)Test3DScreen);
    ASSERT_TRUE(escapeUntil(&b, [&] { return b.top() == (ScreenFunction)TestSelectorScreen; }));
    // A new visit starts from the origin.
    ASSERT_TRUE(openRow(&b, "3D Test", Test3DScreen));
    b.frame();
    EXPECT_TRUE(b.drew("Pitch:0"));
    EXPECT_EQ(s->position[0] | s->position[1] | s->position[2], 0);
  }
}

TEST(DeveloperSceneFrames, CroppingTestCutsEveryPrimitiveToTheInnerRectangle) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{800, 500}}) {
    MenuBench b;
    ASSERT_TRUE(b.openMenu(size.first, size.second)) << statusText(b.r);
    std::string suffix = std::to_string(size.first) + ".png";
    ASSERT_TRUE(openRow(&b, "Cropping test", TestClippingScreen));
    b.frame();
    EXPECT_TRUE(b.drew("Left:0"));
    EXPECT_TRUE(b.drew("Top:0"));
    TestClippingState* s = (TestClippingState*)b.ui->scratch;
    // Zoomed in by the wheel over the scene, so every primitive spills
    // over the inner rectangle's edges.
    f32 w = (f32)b.width, h = (f32)b.height;
    b.waitAfterTouch();
    for (i32 i = 0; i < 8; i++) {
      b.mouseMove(w * 0.55f, h * 0.55f);
      b.wheel(1);
      b.frames(2);
    }
    ASSERT_GT(s->view.zoom, 3);
    b.frames(2);
    b.screenshot(("CroppingTest" + suffix).c_str());
    std::vector<u8> pixels = b.pixels();
    i32 left = (i32)(0.1f * w), right = (i32)(0.9f * w), bottom = (i32)(0.1f * h), top = (i32)(0.9f * h);
    u32 backdrop = 0x303030, black = 0;
    // Outside the inner rectangle (below the insets text) only the black
    // background; inside, the backdrop and the scene.
    i32 outside = 0, inside = 0;
    for (i32 y = 2; y < (i32)(0.6f * h); y += 3) {
      for (i32 x = 2; x < b.width - 2; x += 3) {
        bool in = x > left + 1 && x < right - 1 && y > bottom + 1 && y < top - 1;
        bool backButton = x < 0.15f * w && y < 0.25f * h;
        bool out = (x < left - 1 || x > right + 1 || y < bottom - 1) && !backButton;
        u32 c = rgbAt(pixels, b.width, x, y);
        if (out && c != black) outside += 1;
        if (in && c != black) inside += 1;
      }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(rgbAt(pixels, b.width, left + 3, bottom + 3), backdrop);
  }
}

TEST(DeveloperSceneFrames, TopoIconMasksAllButTheCentreSquareAndGivesTheRegionBack) {
  struct Case {
    i32 width, height;
    bool masksSides, masksBands;
  } cases[] = {{1280, 720, true, true}, {1281, 720, false, true}, {800, 500, true, true}};
  for (const Case& c : cases) {
    MenuBench b;
    ASSERT_TRUE(b.openMenu(c.width, c.height)) << statusText(b.r);
    const LngLatBox before = {10, 11, 50, 51};
    LngLatBox* wanted = &b.app->elevationMaps.wantedRegion;
    ASSERT_TRUE(b.scrollTo("Topo Overlay Icon"));
    *wanted = before;
    ASSERT_TRUE(b.tapText("Topo Overlay Icon", [&] { return b.top() == (ScreenFunction)TopoOverlayIconScreen; }));
    b.frames(2);
    EXPECT_EQ(wanted->west, -123.14108);
    EXPECT_EQ(wanted->north, 47.7508);
    b.screenshot(("TopoOverlayIcon" + std::to_string(c.width) + ".png").c_str());
    std::vector<u8> pixels = b.pixels();
    i32 cx = c.width / 2, cy = c.height / 2;
    u32 grey = 0x505050, black = 0;
    // Without elevation data the square shows the grey background.
    EXPECT_EQ(rgbAt(pixels, c.width, cx, cy), grey);
    EXPECT_EQ(rgbAt(pixels, c.width, cx - 127, cy + 127), grey);
    EXPECT_EQ(rgbAt(pixels, c.width, cx + 127, cy - 127), grey);
    // Beside the square, level with it; above it, in line with it.
    EXPECT_EQ(rgbAt(pixels, c.width, cx + 140, cy), c.masksSides ? black : grey) << c.width;
    EXPECT_EQ(rgbAt(pixels, c.width, cx, cy - 140), c.masksBands ? black : grey) << c.width;
    if (c.width != 1280) continue;
    // A tap opens the layers menu; Escape closes it, the next one leaves.
    TopoOverlayIconState* s = (TopoOverlayIconState*)b.ui->scratch;
    ASSERT_TRUE(b.tapFor((f32)cx, (f32)cy, [&] {
      b.frames(2);
      return s->menuOpen == 1;
    }));
    b.frames(2);
    b.screenshot("TopoOverlayIconMenu1280.png");
    ASSERT_TRUE(escapeUntil(&b, [&] { return s->menuOpen == 0; }));
    EXPECT_EQ(b.top(), (ScreenFunction)TopoOverlayIconScreen);
    ASSERT_TRUE(escapeUntil(&b, [&] { return b.top() == (ScreenFunction)TestSelectorScreen; }));
    EXPECT_EQ(wanted->west, before.west);
    EXPECT_EQ(wanted->north, before.north);
  }
}

// Over an elevation tile made by gdal_create around the fixed spot, 1 m
// above the screen's warning height so the low-altitude hatching shows on
// level ground: the overlay shows in the centre square alone at 1280 x 720;
// at 1281 x 720 the sides stay open and only the bands above and below are
// masked.
TEST(DeveloperSceneFrames, TopoIconMasksOverAGdalElevationTile) {
  struct Case {
    i32 width, height;
    bool masksSides;
  } cases[] = {{1280, 720, true}, {1281, 720, false}};
  for (const Case& c : cases) {
    MenuBench b;
    ASSERT_TRUE(b.openMenu(c.width, c.height)) << statusText(b.r);
    std::filesystem::create_directories(b.appPath("Elevation Maps"));
    std::string tile = b.appPath("Elevation Maps/tile.tif"), log;
    ASSERT_TRUE(runPeer("gdal_create -q -of GTiff -outsize 64 64 -bands 1 -ot Int16 -burn 1445 -a_srs EPSG:4326 "
                        "-a_ullr -123.2 47.8 -123.1 47.7 '" + tile + "'",
                        &log))
        << log;
    Preferences* p = &b.app->preferences;
    p->customElevationDataFile = makeString("tile.tif");
    p->showLowAltitudeOverlay = 1;
    ASSERT_TRUE(b.scrollTo("Topo Overlay Icon"));
    ASSERT_TRUE(b.tapText("Topo Overlay Icon", [&] { return b.top() == (ScreenFunction)TopoOverlayIconScreen; }));
    ElevationMapLoader* loader = &b.app->elevationMaps;
    ASSERT_TRUE(b.framesUntil([&] { return loader->loadedMask == 1u && loader->slots[0].textureId != 0; }))
        << std::string((const char*)loader->statusText.text, loader->statusText.length);
    b.frames(3);
    b.screenshot(("TopoOverlayIconTile" + std::to_string(c.width) + ".png").c_str());
    std::vector<u8> pixels = b.pixels();
    const u32 grey = 0x505050, black = 0;
    // Pixels of a 100 x 100 box at (x, y) that the overlay tinted: neither
    // the grey background nor the black mask.
    auto tinted = [&](i32 x0, i32 y0) {
      i32 count = 0;
      for (i32 y = y0; y < y0 + 100; ++y)
        for (i32 x = x0; x < x0 + 100; ++x) {
          u32 rgb = rgbAt(pixels, c.width, x, y);
          count += rgb != grey && rgb != black;
        }
      return count;
    };
    auto allBlack = [&](i32 x0, i32 y0) {
      for (i32 y = y0; y < y0 + 100; ++y)
        for (i32 x = x0; x < x0 + 100; ++x)
          if (rgbAt(pixels, c.width, x, y) != black) return false;
      return true;
    };
    i32 cx = c.width / 2, cy = c.height / 2;
    // The hatching covers about a third of level ground.
    EXPECT_GT(tinted(cx - 50, cy - 50), 1000) << c.width;
    EXPECT_TRUE(allBlack(cx - 50, cy + 140)) << c.width;
    EXPECT_TRUE(allBlack(cx - 50, cy - 240)) << c.width;
    if (c.masksSides) EXPECT_TRUE(allBlack(cx + 140, cy - 50)) << c.width;
    else EXPECT_GT(tinted(cx + 140, cy - 50), 1000) << c.width;
  }
}

TEST(DeveloperSceneFrames, DuniksSelectsSteersAndDetonatesArrows) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{800, 500}}) {
    MenuBench b;
    ASSERT_TRUE(b.openMenu(size.first, size.second)) << statusText(b.r);
    std::string suffix = std::to_string(size.first) + ".png";
    ASSERT_TRUE(openRow(&b, "Duniks Test", DuniksDebugScreen));
    b.frame();
    DuniksDebugState* s = (DuniksDebugState*)b.ui->scratch;
    EXPECT_EQ(s->selected, 0);
    EXPECT_TRUE(b.drew("Detonate"));
    EXPECT_TRUE(b.drew("Bottom:0"));
    b.screenshot(("Duniks" + suffix).c_str());
    // A tap on arrow 2 selects it and leaves it in place.
    DrawPoint third = s->arrows[2];
    ASSERT_TRUE(b.tapFor(third.x + 2, third.y - 2, [&] { return s->selected == 2; }));
    EXPECT_EQ(s->arrows[2].x, third.x);
    // A pointer held to its right pulls it there, tip first.
    f32 targetX = (f32)b.width / 2, targetY = third.y;
    b.waitAfterTouch();
    b.mouseMove(targetX, targetY);
    b.mouseButton(targetX, targetY, true);
    ASSERT_TRUE(b.framesUntil([&] { return s->arrows[2].x > third.x + 5; }, 400));
    b.mouseButton(targetX, targetY, false);
    b.frames(2);
    EXPECT_NEAR(s->headings[2], -0.25, 0.01);
    EXPECT_LT(s->arrows[2].x, targetX);
    // Detonated, it stays where it is.
    ASSERT_TRUE(b.clickText("Detonate", [&] { return s->detonated == 4; }));
    DrawPoint still = s->arrows[2];
    b.mouseMove(targetX, targetY + 40);
    b.mouseButton(targetX, targetY + 40, true);
    b.frames(5);
    b.mouseButton(targetX, targetY + 40, false);
    b.frames(2);
    EXPECT_EQ(s->arrows[2].x, still.x);
    EXPECT_EQ(s->arrows[2].y, still.y);
    EXPECT_EQ(s->selected, 2);
    b.screenshot(("DuniksDetonated" + suffix).c_str());
  }
}
