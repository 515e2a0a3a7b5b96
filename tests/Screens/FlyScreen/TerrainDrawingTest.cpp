// The terrain overlays and the video drape drawn by the real renderer on
// SDL's offscreen window, over a one-degree map of hills, with screenshots.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Maps/ElevationMaps.h"
#include "Maps/GeocentricMesh.h"
#include "Maps/TerrainOverlay.h"
#include "Platform/Preferences.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"
#include "Foundation/MathConstants.h"

namespace {

const i32 Side = 361;  // ten arc seconds over the cell 45..46 N, 123..122 W
const f64 West = -123, North = 46, Spacing = 1.0 / 360;

f64 hillAt(i32 x, i32 y) {
  // A ridge steep enough for every slope band on its flanks.
  f64 ridge = 2000 * std::exp(-std::pow((x - 180) / 5.0, 2)) * (0.6 + 0.4 * std::cos(y / 40.0));
  return 300 + ridge + 60 * std::sin(x / 9.0) * std::sin(y / 13.0);
}

struct TerrainScene {
  ElevationMapLoader* loader = (ElevationMapLoader*)calloc(1, sizeof(ElevationMapLoader));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  std::vector<u8> texels;
  std::vector<u8> picture;
  u32 video = 0;
  f32 danger = 800;
  bool drape = false;
  PanZoomView view = {};
  f64 camera[3];
  Quaternion orientation;
  TerrainScene() {
    ElevationImage image = {};
    image.width = image.height = Side;
    image.rowStride = Side * 2 + 2;
    image.noDataValue = -32768;
    image.colorFormat = ElevationTexelI16;
    image.projection.kind = GeoRasterEquirectangular;
    image.projection.equirectangular = EquirectangularFields{West, West + 1, North - 1, North, Side - 1, Side - 1, 0};
    texels.assign((size_t)image.rowStride * Side, 0);
    for (i32 y = 0; y < Side; ++y) {
      for (i32 x = 0; x < Side; ++x) {
        i16 v = (i16)std::lround(hillAt(x, y));
        memcpy(&texels[(size_t)y * image.rowStride + 2 * x], &v, 2);
      }
    }
    image.texels = texels.data();
    computeElevationImageMinMax(&image, texels.data(), ElevationRowAlignment);
    ElevationMapSlot* slot = &loader->slots[0];
    slot->projection = image.projection;
    slot->width = slot->height = Side;
    slot->rowStride = (i32)image.rowStride;
    slot->noDataValue = -32768;
    slot->colorFormat = ElevationTexelI16;
    slot->minimumElevation = image.minimumElevation;
    slot->maximumElevation = image.maximumElevation;
    buildElevationMapOutlineGrid(slot, 1);
    buildElevationQuadtree(&loader->quadtrees[0], &image, nullptr, nullptr);
    loader->loadedMask = 1;
    // A 320 x 240 NV12 test picture: a checkerboard of 40-pixel squares,
    // red on the left half and blue on the right.
    picture.assign(320 * 360, 0);
    for (i32 y = 0; y < 240; ++y) {
      for (i32 x = 0; x < 320; ++x) picture[(size_t)y * 320 + x] = ((x / 40 + y / 40) & 1) ? 210 : 60;
    }
    for (i32 y = 0; y < 120; ++y) {
      for (i32 x = 0; x < 160; ++x) {
        bool left = x < 80;
        picture[(size_t)(240 + y) * 320 + 2 * x] = left ? 100 : 220;      // Cb
        picture[(size_t)(240 + y) * 320 + 2 * x + 1] = left ? 220 : 100;  // Cr
      }
    }
  }
  ~TerrainScene() {
    freeGeocentricMesh(&loader->quadtrees[0]);
    free(loader);
    free(preferences);
  }
};

TerrainScene* scene = nullptr;

void terrainScreen(Platform*, UiState*, RendererInterface* renderer, Application*, NavigationRequest*, TextInputState*,
                   OnScreenKeyboard*, ScreenChrome*, u8*) {
  TerrainScene* s = scene;
  renderer->clearColor = 0xFFE9EFF2u;
  ElevationMapSlot* slot = &s->loader->slots[0];
  if (slot->textureId == 0) {
    slot->textureId = requestTextureUpload(s->texels.data(), Side, Side, ElevationTexelI16, &renderer->textureUploads);
    s->video = requestTextureUpload(s->picture.data(), 320, 240, 12, &renderer->textureUploads);
  }
  s->view.screenRect = renderer->windowRect;
  s->view.screenCentre = DrawPoint{renderer->halfWindowWidth, renderer->halfWindowHeight};
  setupTerrainOverlayDraw(s->danger, 0, s->loader, 0.3f, 1, s->preferences, &s->view, renderer);
  if (s->drape) {
    projectToGeocentricMesh(s->loader->quadtrees, s->loader->loadedMask, &s->view, s->camera, s->orientation,
                            std::tan(20 * Pi / 180), ImageCoverage{0, 1, 0, 1}, 1, (i32)s->video, 0.2f, renderer);
  }
}

// Pixels of the window above the corner button's row that pass a test.
template <typename Test>
i32 countPixels(const std::vector<u8>& p, i32 width, i32 height, Test test) {
  i32 count = 0;
  for (i32 y = height / 8; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      const u8* q = &p[((size_t)y * width + x) * 4];
      count += test((i32)q[0], (i32)q[1], (i32)q[2]) ? 1 : 0;
    }
  }
  return count;
}
bool notClear(i32 r, i32 g, i32 b) { return !(r == 0xF2 && g == 0xEF && b == 0xE9); }
bool nearBlack(i32 r, i32 g, i32 b) { return r < 50 && g < 50 && b < 50; }
bool nearWhite(i32 r, i32 g, i32 b) { return r > 250 && g > 250 && b > 250; }
// The slope bands are tinted: far from grey.
bool tinted(i32 r, i32 g, i32 b) { return std::max({r, g, b}) - std::min({r, g, b}) > 40; }
// The dark red line along the danger elevation.
bool darkRed(i32 r, i32 g, i32 b) { return r < 200 && r > g + 50 && r > b + 50; }

}  // namespace

TEST(TerrainOverlay, ContoursShadingSlopesAndTheLowAltitudeTint) {
  TerrainScene terrain;
  scene = &terrain;
  ScreenBench b;
  ASSERT_TRUE(b.open(900, 700, terrainScreen)) << statusText(b.r);
  // The ridge's middle, about 4 km across the window, where the thick
  // contours show.
  terrain.view = makePanZoomView(WidgetId{});
  terrain.view.centre = DrawPoint64{(West + 0.5) / 360, latitudeToMapY(45.5)};
  terrain.view.scale = 900 / (4000.0 / 28090000);
  terrain.view.rotationCos = 1;
  struct Case {
    const char* screenshot;
    u32 topographic, lowAltitude, slope;
    bool (*test)(i32, i32, i32);
    i32 atLeast;  // pixels that pass the test
  };
  // The overlays are mostly transparent: lines, bands and tints over the map.
  const Case cases[] = {
      {"TerrainOverlayBlackContours.png", 1, 0, 0, nearBlack, 500},
      {"TerrainOverlayWhiteContours.png", 2, 0, 0, nearWhite, 500},
      {"TerrainOverlaySlopeBands.png", 0, 0, 1, tinted, 100000},
      {"TerrainOverlayLowAltitude.png", 0, 1, 0, darkRed, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenshot);
    terrain.preferences->topographicOverlay = c.topographic;
    terrain.preferences->showLowAltitudeOverlay = c.lowAltitude;
    terrain.preferences->showHillSlopeOverlay = c.slope;
    b.frames(4);
    std::vector<u8> p = b.pixels();
    b.screenshot(c.screenshot);
    EXPECT_GT(countPixels(p, b.width, b.height, c.test), c.atLeast);
  }
  // All off: the map is the clear colour.
  terrain.preferences->topographicOverlay = 0;
  terrain.preferences->showLowAltitudeOverlay = 0;
  terrain.preferences->showHillSlopeOverlay = 0;
  b.frames(3);
  EXPECT_EQ(countPixels(b.pixels(), b.width, b.height, notClear), 0);
  scene = nullptr;
}

TEST(Drape, VideoPictureOverTheHills) {
  TerrainScene terrain;
  scene = &terrain;
  ScreenBench b;
  ASSERT_TRUE(b.open(900, 700, terrainScreen)) << statusText(b.r);
  // 120 m over the ridge's flank, looking east and 35 degrees down; the map
  // shows 2 km around the camera with black contours under the picture.
  LngLat p = {West + 150 * Spacing, North - 180 * Spacing};
  EcefPosition e = lngLatToEcef(p, hillAt(150, 180) + 120);
  terrain.camera[0] = e.x, terrain.camera[1] = e.y, terrain.camera[2] = e.z;
  terrain.orientation = multiplyQuaternions(
      multiplyQuaternions(makeAxisAngleQuaternion(Vector3{1, 0, 0}, -35 * Pi / 180),
                          makeAxisAngleQuaternion(Vector3{0, 0, 1}, -90 * Pi / 180)),
      getLocalFrameQuaternion(p));
  terrain.view = makePanZoomView(WidgetId{});
  terrain.view.centre = DrawPoint64{(p.longitude + 0.006) / 360, latitudeToMapY(p.latitude)};
  terrain.view.scale = 700 / (2000.0 / 28000000);
  terrain.view.rotationCos = 1;
  terrain.preferences->topographicOverlay = 1;
  terrain.drape = true;
  b.frames(4);
  std::vector<u8> pixels = b.pixels();
  b.screenshot("DrapedVideoPicture.png");
  // The checkerboard's bright and dark squares, reddish on one side and
  // bluish on the other.
  i32 reddish = 0, bluish = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    i32 r = pixels[i], g = pixels[i + 1], bl = pixels[i + 2];
    if (r > g + 60 && r > bl + 60) reddish += 1;
    if (bl > g + 60 && bl > r + 60) bluish += 1;
  }
  EXPECT_GT(reddish, 500);
  EXPECT_GT(bluish, 500);
  // Without a field of view nothing of the picture is left.
  terrain.drape = false;
  b.frames(3);
  pixels = b.pixels();
  reddish = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i] > pixels[i + 1] + 60 && pixels[i] > pixels[i + 2] + 60) reddish += 1;
  }
  EXPECT_EQ(reddish, 0);
  scene = nullptr;
}
