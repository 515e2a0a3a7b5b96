// The head-up display over a plain picture and the drone, drops and windsock
// on a map, drawn by the real renderer on SDL's offscreen window, with
// screenshots.
#include <cmath>
#include <cstdlib>

#include "DroneLink/Drone.h"
#include "Payloads/PayloadDrops.h"
#include "Foundation/BitSet.h"
#include "Hud/Hud.h"
#include "Hud/MapMarkers.h"
#include "KmzEditor/KmzEditor.h"
#include "Maps/MapCamera.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"
#include "Foundation/MathConstants.h"

namespace {


// Draws the head-up display over a flat picture, or the drone, drops and wind indicator on a map,
// and judges the frames by the colours of their pixels. A test fills a Scene, points the global
// `scene` at it and opens a ScreenBench, which calls hudScreen for each frame; the Scene's `map`
// flag picks which of the two pictures is drawn. Tests change the Scene between frames and read
// the pixels back afterwards. The map test first runs frames until its images have loaded, since
// its pixel counts depend on them.
struct Scene {
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  VehicleState* vehicle = (VehicleState*)calloc(1, sizeof(VehicleState));
  Px4ControlState* px4 = (Px4ControlState*)calloc(1, sizeof(Px4ControlState));
  AurexDropLocations* drops = (AurexDropLocations*)calloc(1, sizeof(AurexDropLocations));
  KmzEditor* editor = (KmzEditor*)calloc(1, sizeof(KmzEditor));
  HudState hud = {};
  HudDroneState drone = {};
  PanZoomView view = makePanZoomView(WidgetId{});
  u32 follow = 0;
  bool map = false;
  // Ages of the position and the wind, kept whatever a frame takes.
  i64 positionAge = 0;
  i64 windAge = 0;
  // The records come from calloc, so they start zeroed and go back through free. A copied Scene
  // would free them twice, so pass it by pointer.
  ~Scene() {
    free(preferences);
    free(vehicle);
    free(px4);
    free(drops);
    free(editor);
  }
};
// Set by each test before it opens its bench, because hudScreen reads it from the first frame on.
Scene* scene = nullptr;

// Left, right, bottom, top. It equals the 960 by 720 window, so picture coordinates serve directly
// as pixel indexes.
const DrawRect RenderVideo = {0, 960, 0, 720};

void hudScreen(Platform*, UiState* ui, RendererInterface* renderer, Application*, NavigationRequest*, TextInputState*,
               OnScreenKeyboard*, ScreenChrome*, u8*) {
  Scene* s = scene;
  i64 now = interfaceNow();
  if (!s->map) {
    // A plain picture under the HUD.
    drawColoredRectWithRenderer(RenderVideo, 0.1f, RenderVideo, 0, 0, 0xFF5A7A8Cu, 0, &renderer->uiColoredRect, renderer);
    // The size less one leaves out the terminating zero: 30 of the 31 bytes. Setting the position
    // to the same 30 marks the text as already written.
    u8 bytes[] = "LOW ALTITUDE\nOBSTACLE FORWARD\n";
    ByteWriter text = makeByteWriter(bytes, sizeof bytes - 1);
    text.position = sizeof bytes - 1;
    drawHud(&s->hud, RenderVideo, 0.5f, 0, 28, 0, &s->drone, &text, s->preferences, ui, renderer, now);
    return;
  }
  renderer->clearColor = 0xFFE9EFF2u;
  // Stamped anew in each frame, so an age of 3500000 stays 3.5 s however long the images take to
  // load.
  s->vehicle->positionTime = now - s->positionAge;
  s->px4->windTime = now - s->windAge;
  // The view is made with the Scene, before there is a window, so its screen rectangle and centre
  // are filled in here.
  s->view.screenRect = renderer->windowRect;
  s->view.screenCentre = DrawPoint{renderer->halfWindowWidth, renderer->halfWindowHeight};
  drawPointMarkersInView(s->drops, 28, 0.2f, &s->view, &renderer->markerTextured2d, renderer);
  drawDroneOnMap(&s->view, &s->follow, s->preferences, s->vehicle, s->editor, 0, 28, ui, renderer, 0.3f, now);
  drawWindIndicator(&s->view, renderer->windowRect, AnchorTopRight, 28, s->preferences, renderer, 0.4f, s->px4,
                    s->vehicle, now);
}

// Keeps drawing while it waits, as the images load on first use. It gives up after 6000 frames,
// which is at least six seconds of sleep.
bool assetsLoaded(ScreenBench* b, std::initializer_list<const char*> names) {
  for (i32 i = 0; i < 6000; i += 1) {
    bool all = true;
    for (const char* name : names) all = all && b->ri->imageAssets[findImageAsset(name)].loadState == 2;
    if (all) return true;
    b->frame();
    osSleepMilliseconds(1);
  }
  return false;
}

// Bounds are cut to whole pixels, with right and top left out: 450 to 510 covers 60 columns.
// Nothing clamps them, so the rectangle must lie inside the picture.
template <typename Test>
i32 countPixelsIn(const std::vector<u8>& p, i32 width, DrawRect r, Test test) {
  i32 count = 0;
  for (i32 y = (i32)r.bottom; y < (i32)r.top; ++y) {
    for (i32 x = (i32)r.left; x < (i32)r.right; ++x) {
      const u8* q = &p[((size_t)y * width + x) * 4];
      count += test((i32)q[0], (i32)q[1], (i32)q[2]) ? 1 : 0;
    }
  }
  return count;
}
// The map's background has the bytes E9, EF and F2 (233, 239, 242), which fail both `white` and
// `grey`, so neither count picks up empty map.
bool white(i32 r, i32 g, i32 b) { return r > 240 && g > 240 && b > 240; }
bool black(i32 r, i32 g, i32 b) { return r < 30 && g < 30 && b < 30; }
bool red(i32 r, i32 g, i32 b) { return r > 150 && g < 90 && b < 90; }
bool orange(i32 r, i32 g, i32 b) { return r > 180 && g > 70 && g < 160 && b < 60; }
bool grey(i32 r, i32 g, i32 b) { return std::abs(r - g) < 12 && std::abs(g - b) < 12 && r < 200 && r > 60; }

}  // namespace

TEST(HudRender, CompassLadderAndWarningsOverAPicture) {
  Scene s;
  scene = &s;
  s.preferences->alwaysShowHUD = 1;
  // Half the view is 35 degrees across and, at 0.75 of that tangent, about 27.7 degrees up. With
  // the camera 25 degrees down the horizon still shows, and NE lies 25 degrees right of the
  // heading of 20.
  s.drone.views[0] = CameraView{std::tan(35 * Pi / 180), std::tan(35 * Pi / 180) * 0.75, 0, 1, 0, 1, 0, 0};
  // Another id leaves views[0] as the one view with id 0.
  s.drone.views[1].viewId = s.drone.views[2].viewId = 9;
  s.drone.attitudes[0].orientation = quaternionFromYawPitchRoll(20 * Pi / 180, -25 * Pi / 180, 0);
  s.drone.attitudes[0].yawFromNose = 0.35;
  // The heading less the offset from the nose: 0.349 - 0.35, so the drone itself points almost
  // exactly north.
  s.drone.vehicleYaw = (f32)(20 * Pi / 180 - 0.35);
  s.drone.zoomDemand = s.drone.views[0].tanHalfVertical;
  ScreenBench b;
  ASSERT_TRUE(b.open(960, 720, hudScreen)) << statusText(b.r);
  b.frames(4);
  std::vector<u8> p = b.pixels();
  b.screenshot("HudOverPlainPicture.png");
  EXPECT_TRUE(b.drew("LOW ALTITUDE")) << b.glyphText;
  EXPECT_TRUE(b.drew("OBSTACLE FORWARD"));
  EXPECT_TRUE(b.drew("NE"));
  // White lines and labels with black edges over the picture.
  EXPECT_GT(countPixelsIn(p, b.width, RenderVideo, white), 2000);
  EXPECT_GT(countPixelsIn(p, b.width, RenderVideo, black), 2000);
  // The labels sit where they were placed: white glyph pixels around "NE".
  HudGeometry g = makeHudGeometry(&s.drone.views[0], &s.drone.attitudes[0], RenderVideo);
  HudLabel labels[16];
  i32 count = placeHudLabels(&g, labels);
  for (i32 i = 0; i < count; i += 1) {
    if (std::string(labels[i].text) != "NE") continue;
    // A box of 40 by 24 pixels, 960 in all, of which more than 40 must be white.
    DrawRect around = {labels[i].point.x - 20, labels[i].point.x + 20, labels[i].point.y - 12, labels[i].point.y + 12};
    EXPECT_GT(countPixelsIn(p, b.width, around, white), 40);
  }

  // Without "Always show HUD" and no gimbal input only the warnings remain.
  s.preferences->alwaysShowHUD = 0;
  b.frames(4);
  EXPECT_FALSE(b.drew("NE"));
  EXPECT_TRUE(b.drew("LOW ALTITUDE"));
  b.screenshot("HudWarningsOnly.png");
}

TEST(HudRender, DroneDropsAndWindsockOnTheMap) {
  Scene s;
  scene = &s;
  s.map = true;
  s.view.centre = DrawPoint64{10.0 / 360, latitudeToMapY(45)};
  s.view.rotationCos = std::cos(0.3);
  s.view.rotationSin = std::sin(0.3);
  s.view.scale = 1 << 22;
  // The same place as the view's centre, which puts the drone in the middle of the window.
  s.vehicle->position = LngLat{10, 45};
  s.vehicle->modeClass = 3;
  s.vehicle->frameKind = 0;
  s.vehicle->yaw = (f32)(40 * Pi / 180);
  s.vehicle->pitch = (f32)(15 * Pi / 180);
  s.vehicle->vendorId = 12677;
  // A ring of drops around the drone, every other one a cone.
  for (i32 i = 0; i < 24; i += 1) {
    f64 a = i * 2 * Pi / 24;
    // Dividing by the scale turns pixels into map units, so the drops lie 60, 120 or 180 pixels
    // out. That keeps their centres clear of both droneArea and windArea.
    f64 x = s.view.centre.x + 60 / s.view.scale * std::cos(a) * (1 + i % 3);
    f64 y = s.view.centre.y + 60 / s.view.scale * std::sin(a) * (1 + i % 3);
    // Stored points are fixed point with 2^31 to the map unit. At a scale of 2^22 a pixel is 512
    // stored steps, so rounding moves no drop visibly.
    s.drops->coordinates[i] = StoredMapPoint{(i32)std::lround(x * 2147483648.0), (i32)std::lround(y * 2147483648.0)};
    if (i % 2) setBit(s.drops->nimbrilBits, (u64)i);
  }
  s.drops->realCount = 24;
  ScreenBench b;
  ASSERT_TRUE(b.open(960, 720, hudScreen)) << statusText(b.r);
  ASSERT_TRUE(assetsLoaded(&b, {"red_arrow_head_96_4_circles.png", "red_arrow_head_96_4_circles_shadow.png",
                                "dragon_egg_32.png", "nimbril_drop.png", "wind_sock_orange.png",
                                "wind_sock_outline.png"}));
  const DrawRect droneArea = {480 - 30, 480 + 30, 360 - 30, 360 + 30};
  const DrawRect windArea = {960 - 200, 960, 720 - 250, 720};
  struct Case {
    const char* screenshot;
    f64 knots;
    i64 positionAge;
    bool fresh;
  };
  // The last case makes the position 3.5 s old: the red arrow must go and its grey shadow stay.
  // The wind's age stays 0 throughout.
  const Case cases[] = {
      {"MapDroneDropsWind20Knots.png", 20, 0, true},
      {"MapDroneDropsWind5Knots.png", 5, 0, true},
      {"MapStaleDroneCalmWind.png", 0, 3500000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenshot);
    s.positionAge = c.positionAge;
    // Knots to metres per second: 20 knots is 10.29 m/s, which at 1 radian from north gives 8.66
    // east and 5.56 north.
    s.px4->windEast = (f32)(c.knots / 1.94384 * std::sin(1.0));
    s.px4->windNorth = (f32)(c.knots / 1.94384 * std::cos(1.0));
    b.frames(4);
    std::vector<u8> p = b.pixels();
    b.screenshot(c.screenshot);
    if (c.fresh) {
      EXPECT_GT(countPixelsIn(p, b.width, droneArea, red), 100);
    } else {
      EXPECT_EQ(countPixelsIn(p, b.width, droneArea, red), 0);
      EXPECT_GT(countPixelsIn(p, b.width, droneArea, grey), 100) << "the shadow alone";
    }
    // The sock (at calm its small hanging part alone) and the speed's text.
    EXPECT_GT(countPixelsIn(p, b.width, windArea, orange), 10);
    EXPECT_GT(countPixelsIn(p, b.width, windArea, white), 10) << "the speed";
  }
}
