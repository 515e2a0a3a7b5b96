// CPU cost per frame at 1920 x 1080, without the GL driver, of the head-up
// display over the video (a wide camera looking down between two compass
// points: 16 label tries, the ring segments cut around the labels, the nose
// indicator, three warning lines) and of the map markers (the drone icon,
// the full drop budget of a table of 32,768 drops all in view, the windsock),
// up to filled batches.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "DroneLink/Drone.h"
#include "Payloads/PayloadDrops.h"
#include "Hud/Hud.h"
#include "Hud/MapMarkers.h"
#include "KmzEditor/KmzEditor.h"
#include "Platform/EmbeddedAssets.h"
#include "Platform/Preferences.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "Foundation/MathConstants.h"

namespace {


// Draws the head-up display and the map markers into a renderer that has batches and font metrics
// but no window. Frame owns the zeroed renderer, UI state and preferences that both benchmarks
// draw with, and frees them at its end. Each pass draws, reads its counter from the batch sizes
// and only then calls flush, which sets those sizes back to zero so that the next pass meets the
// same empty batches.
struct Frame {
  RendererInterface* ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  UiState* ui = (UiState*)calloc(1, sizeof(UiState));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  PointerRecord pointers[PointerSlotCount] = {};
  Frame() {
    ri->windowWidth = 1920;
    ri->windowHeight = 1080;
    ri->halfWindowWidth = 960;
    ri->halfWindowHeight = 540;
    ri->windowRect = DrawRect{0, 1920, 0, 1080};
    const EmbeddedAsset* info = findEmbeddedAsset(makeString("FONT_SDF_INFO.BIN"));
    ri->fontMetrics = info ? info->data : nullptr;
    // Image sizes as once the assets are loaded, so that images are drawn.
    for (i32 i = 1; i < ImageAssetCount; i += 1) ri->imageAssets[i].width = ri->imageAssets[i].height = 64;
    // Points into this Frame itself, so a Frame has to stay where it was built.
    ui->pointers = pointers;
    preferences->alwaysShowHUD = 1;
  }
  ~Frame() {
    free(ri);
    free(ui);
    free(preferences);
  }
  // What the renderer's flush leaves: empty batches.
  void flush() {
    ri->uiLine2d.vertexCount = ri->uiLine2d.triangleCount = 0;
    ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
    ri->sdfText.glyphCount = 0;
    ri->mapColored2d.vertexCount = ri->mapColored2d.triangleCount = 0;
    ri->mapLine2d.vertexCount = ri->mapLine2d.triangleCount = 0;
    ri->markerTextured2d.triangleCount = 0;
    ri->texturedPerspective.quadCount = 0;
    updatePointerCaptures(ui, pointers, 0);
  }
};

void BM_DrawHud_Ours(benchmark::State& state) {
  Frame f;
  // Kept outside the loop, so what drawHud stores in it carries over from pass to pass.
  HudState hud = {};
  HudDroneState drone = {};
  // Half the width is 62 degrees, with tangent 1.881; times 9/16 for the window's shape that is
  // 1.058, or about 46.6 degrees for half the height. The ratio applies to the tangents, not to
  // the angles.
  drone.views[0] = CameraView{std::tan(62 * Pi / 180), std::tan(62 * Pi / 180) * 9 / 16, 0, 1, 0, 1, 0, 0};
  drone.views[1].viewId = drone.views[2].viewId = 9;
  drone.attitudes[0].orientation = quaternionFromYawPitchRoll(22.5 * Pi / 180, -40 * Pi / 180, 0);
  drone.attitudes[0].yawFromNose = 0.4;
  // Keeps the two yaws consistent: the vehicle's yaw plus yawFromNose is the camera's yaw. Here
  // 0.3927 - 0.4 = -0.0073 rad, so the nose points almost north.
  drone.vehicleYaw = (f32)(22.5 * Pi / 180 - 0.4);
  drone.zoomDemand = drone.views[0].tanHalfVertical;
  u8 bytes[] = "LOW ALTITUDE\nOBSTACLE FORWARD\nUPDRAFT, THROTTLE UP\n";
  ByteWriter text = makeByteWriter(bytes, sizeof bytes - 1);
  // Marks the 51 characters as already written; the string's terminating zero is left out.
  text.position = sizeof bytes - 1;
  i32 lines = 0;
  for (auto _ : state) {
    drawHud(&hud, f.ri->windowRect, 0.5f, 0, 36, 0, &drone, &text, f.preferences, f.ui, f.ri, 1000000);
    // Eight vertices count as one segment. Read before flush, which clears the count.
    lines = f.ri->uiLine2d.vertexCount / 8;
    benchmark::DoNotOptimize(f.ri->uiLine2d.vertexCount);
    f.flush();
  }
  state.counters["segments"] = lines;
}
BENCHMARK(BM_DrawHud_Ours);

void BM_MapMarkers_Ours(benchmark::State& state) {
  Frame f;
  PanZoomView view = makePanZoomView(WidgetId{});
  // Map x is the longitude divided by 360, so 10 degrees is 0.0278. The vehicle below stands at
  // the same 10, 45 and so falls on the middle of the screen.
  view.centre = DrawPoint64{10.0 / 360, latitudeToMapY(45)};
  view.rotationCos = std::cos(0.2);
  view.rotationSin = std::sin(0.2);
  view.scale = 1 << 22;
  view.screenRect = f.ri->windowRect;
  view.screenCentre = DrawPoint{960, 540};
  VehicleState* vehicle = (VehicleState*)calloc(1, sizeof(VehicleState));
  // 500000 before the time given to the draw calls, the same age as the wind's.
  vehicle->positionTime = 1000000;
  vehicle->position = LngLat{10, 45};
  vehicle->modeClass = 3;
  vehicle->yaw = 0.5f;
  vehicle->pitch = 0.1f;
  vehicle->vendorId = AutopilotVendorWithWind;
  Px4ControlState* px4 = (Px4ControlState*)calloc(1, sizeof(Px4ControlState));
  px4->windTime = 1000000;
  px4->windEast = 2.0f;
  px4->windNorth = 1.5f;
  AurexDropLocations* drops = (AurexDropLocations*)calloc(1, sizeof(AurexDropLocations));
  drops->realCount = AurexDropCapacity;
  for (i32 i = 0; i < AurexDropCapacity; i += 1) {
    // Lays the drops out as a grid on the screen and maps it back to the world, so that they all
    // stay in view under the rotation. 32,768 drops make 256 columns and 128 rows, from x 100 to
    // 1757.5 and y 100 to 989.
    DrawPoint64 at = screenToWorld(DrawPoint{(f32)(100 + i % 256 * 6.5), (f32)(100 + i / 256 * 7)}, &view);
    // Fixed point with 2^31 to one map width: 10/360 is stored as 59652324. Values have to stay
    // below 1 to fit an i32.
    drops->coordinates[i] = StoredMapPoint{(i32)std::lround(at.x * 2147483648.0), (i32)std::lround(at.y * 2147483648.0)};
  }
  KmzEditor* editor = (KmzEditor*)calloc(1, sizeof(KmzEditor));
  u32 follow = 0;
  i32 markers = 0;
  for (auto _ : state) {
    drawPointMarkersInView(drops, 36, 0.2f, &view, &f.ri->markerTextured2d, f.ri);
    // Two triangles make one marker. Read before the drone and the wind are drawn, so the count
    // covers the drops alone.
    markers = f.ri->markerTextured2d.triangleCount / 2;
    drawDroneOnMap(&view, &follow, f.preferences, vehicle, editor, 0, 36, f.ui, f.ri, 0.3f, 1500000);
    drawWindIndicator(&view, f.ri->windowRect, AnchorTopRight, 36, f.preferences, f.ri, 0.4f, px4, vehicle, 1500000);
    benchmark::DoNotOptimize(f.ri->texturedPerspective.quadCount);
    f.flush();
  }
  state.counters["markers"] = markers;
  free(vehicle);
  free(px4);
  free(drops);
  free(editor);
}
BENCHMARK(BM_MapMarkers_Ours);

}  // namespace
