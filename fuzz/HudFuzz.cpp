// The telemetry the head-up display and the map markers read (camera views,
// gimbal attitudes, positions, attitude, wind, drop locations, warning text,
// pointers) filled from the bytes, then drawn into a renderer without GL for
// two frames: no crash, no hang, no batch overrun and no vertex that is not
// finite.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DroneLink/Drone.h"
#include "Payloads/PayloadDrops.h"
#include "Hud/Hud.h"
#include "Hud/MapMarkers.h"
#include "KmzEditor/KmzEditor.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "FuzzInput.h"

// The drawing editor's placement, which the fuzzer does not link: a count
// of placements.
static u32 placements = 0;
// The map drawing is handed the editor, so it can ask for a placement. The position goes into no
// batch, so checkBatches would not see a bad one and it is tested here.
void placeKmzEditorItem(KmzEditor*, MapPoint position) {
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) abort();
  placements += 1;
}

namespace {

// Stops the run on a NaN or either infinity, as abort is what the fuzzer reports as a crash.
void checkFinite(f32 v) {
  if (!std::isfinite(v)) abort();
}

// Covers what one frame drew, so it has to run before clearBatches sets the counts back. Entries
// past a batch's count are left over and not looked at.
void checkBatches(const RendererInterface* r) {
  for (i32 i = 0; i < r->uiLine2d.vertexCount; i += 1) {
    const Line2dVertex& v = r->uiLine2d.vertices[i];
    checkFinite(v.x), checkFinite(v.y), checkFinite(v.otherX), checkFinite(v.otherY);
  }
  for (i32 i = 0; i < r->mapLine2d.vertexCount; i += 1) {
    const Line2dVertex& v = r->mapLine2d.vertices[i];
    checkFinite(v.x), checkFinite(v.y), checkFinite(v.otherX), checkFinite(v.otherY);
  }
  for (i32 i = 0; i < r->mapColored2d.vertexCount; i += 1) {
    checkFinite(r->mapColored2d.vertices[i].x), checkFinite(r->mapColored2d.vertices[i].y);
  }
  for (i32 i = 0; i < r->uiColoredRect.vertexCount; i += 1) {
    checkFinite(r->uiColoredRect.vertices[i].x), checkFinite(r->uiColoredRect.vertices[i].y);
  }
  // Four vertices belong to a glyph: 3 glyphs make this check vertices 0 to 11.
  for (i32 i = 0; i < r->sdfText.glyphCount * 4; i += 1) {
    checkFinite(r->sdfText.vertices[i].x), checkFinite(r->sdfText.vertices[i].y);
  }
  // The count is tested before it is used as a bound, so an overrun stops here and not in the
  // loop's own reads.
  if (r->texturedPerspective.quadCount < 0 || r->texturedPerspective.quadCount > PerspectiveQuadCapacity) abort();
  for (i32 q = 0; q < r->texturedPerspective.quadCount; q += 1) {
    for (const TexturedPerspectiveVertex& v : r->texturedPerspective.quads[q].vertices) {
      checkFinite(v.x), checkFinite(v.y), checkFinite(v.offsetX), checkFinite(v.offsetY);
    }
  }
  const Textured2dBatch& t = r->markerTextured2d;
  if (t.triangleCount > Textured2dTriangleCapacity) abort();
  for (i32 n = 0; n < t.triangleCount; n += 1) {
    for (i32 k = 0; k < 3; k += 1) {
      // This batch fills from the end of its array: with room for 100 triangles, triangle 0 is
      // vertices 297 to 299 and triangle 1 is 294 to 296.
      const Textured2dVertex& v = t.vertices[(Textured2dTriangleCapacity - 1 - n) * 3 + k];
      checkFinite(v.x), checkFinite(v.y);
    }
  }
}

// Only the counts go back to zero; the old vertices stay in place until they are drawn over.
void clearBatches(RendererInterface* r) {
  r->uiLine2d.vertexCount = r->uiLine2d.triangleCount = 0;
  r->mapLine2d.vertexCount = r->mapLine2d.triangleCount = 0;
  r->mapColored2d.vertexCount = r->mapColored2d.triangleCount = 0;
  r->uiColoredRect.vertexCount = r->uiColoredRect.triangleCount = 0;
  r->sdfText.glyphCount = 0;
  r->texturedPerspective.quadCount = 0;
  r->markerTextured2d.triangleCount = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  // These records are made once and live through all inputs of the process, so a field not set
  // below keeps its zero or what an earlier input's frames left in it.
  static std::vector<u8> metrics = loadFuzzFile(SORVANE_FONT_INFO);
  static RendererInterface* r = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  static UiState* ui = (UiState*)calloc(1, sizeof(UiState));
  static Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  static VehicleState* vehicle = (VehicleState*)calloc(1, sizeof(VehicleState));
  static Px4ControlState* px4 = (Px4ControlState*)calloc(1, sizeof(Px4ControlState));
  static AurexDropLocations* drops = (AurexDropLocations*)calloc(1, sizeof(AurexDropLocations));
  static KmzEditor* editor = (KmzEditor*)calloc(1, sizeof(KmzEditor));
  if (metrics.empty()) abort();
  r->fontMetrics = metrics.data();
  r->halfWindowWidth = 960;
  r->halfWindowHeight = 540;
  r->windowRect = DrawRect{0, 1920, 0, 1080};
  for (i32 i = 1; i < ImageAssetCount; i += 1) r->imageAssets[i].width = r->imageAssets[i].height = 64;

  // The order and sizes of the reads from here on are the input's layout: moving one gives every
  // later field other bytes of a saved input.
  FuzzByteSource in = {data, size, 0};
  // What the drone's camera and gimbal drivers and its telemetry report.
  HudDroneState drone;
  in.take(&drone, sizeof drone);
  HudState state;
  in.take(&state, sizeof state);
  // The captures would otherwise carry over from the previous input, as ui outlives the call.
  memset(ui->captures, 0, sizeof ui->captures);
  PointerRecord pointers[PointerSlotCount];
  in.take(pointers, sizeof pointers);
  // Times are the program's own clock, never outside input.
  const i64 TimeMask = ((i64)1 << 50) - 1;
  for (PointerRecord& p : pointers) {
    // Leaves the states 0, 1 and 2. The masked times lie in 0 to 2^50 - 1, so the difference of
    // two cannot overflow.
    p.state %= 3;
    p.pressTime &= TimeMask;
    p.releaseTime &= TimeMask;
  }
  state.lastWheelTime &= TimeMask;
  // The array is on this call's stack, so the pointer must be set anew for each input.
  ui->pointers = pointers;
  ui->tapToleranceSquared = 400;
  u8 flags = in.get<u8>();
  preferences->alwaysShowHUD = flags & 1;
  preferences->droneColor = (flags >> 1) & 1;
  preferences->units = (u32)((flags >> 2) % 5);
  // The frame's own measures stay what the window gives.
  u8 layout = in.get<u8>();
  // The low six bits give a line height of 20 to 83, the top two the video's left edge: 133 gives
  // 25 and 200.
  f32 lineHeight = 20 + (layout & 63);
  DrawRect video = {(f32)(layout >> 6) * 100, 1920, 0, 1080};
  i64 wheel = in.get<i64>();
  i64 now = in.get<i64>() & TimeMask;

  vehicle->positionTime = in.get<i64>() & TimeMask;
  vehicle->position = in.get<LngLat>();
  vehicle->longitudeOffset = in.get<f64>();
  vehicle->latitudeOffset = in.get<f64>();
  vehicle->roll = in.get<f32>();
  vehicle->pitch = in.get<f32>();
  vehicle->yaw = in.get<f32>();
  vehicle->modeClass = in.get<u32>();
  vehicle->frameKind = in.get<u32>();
  vehicle->vendorId = in.get<u16>();
  px4->windTime = in.get<i64>() & TimeMask;
  px4->windEast = in.get<f32>();
  px4->windNorth = in.get<f32>();
  // Both counts stay as read, so negative ones and ones far above the 64 points filled below reach
  // the marker drawing.
  drops->realCount = in.get<i32>();
  drops->simulatedCount = in.get<i32>();
  in.take(drops->coordinates, 64 * sizeof(StoredMapPoint));
  in.take(drops->nimbrilBits, sizeof(u64));
  editor->toolMode = in.get<u8>() % 4;
  u32 openPanel = 30 + in.get<u8>() % 12;
  // Triangles taken before the frame starts, up to a full batch, so that the markers also meet one
  // with little or no room left.
  u32 used = in.get<u16>() % (Textured2dTriangleCapacity + 1);

  PanZoomView view = makePanZoomView(WidgetId{});
  u8 turn = in.get<u8>();
  // 255 * 0.0246 is 6.27, so the byte spans almost a full turn.
  view.rotationCos = std::cos(turn * 0.0246);
  view.rotationSin = std::sin(turn * 0.0246);
  // A power of two from 1 to 2^39, shifted as u64 because 32 bits would not hold it.
  view.scale = (f64)((u64)1 << (in.get<u8>() % 40));
  // Each byte gives -0.5 (0) to about 0.496 (255).
  view.centre = DrawPoint64{(in.get<u8>() - 128) / 256.0, (in.get<u8>() - 128) / 256.0};
  view.screenRect = DrawRect{0, 1920, 0, 1080};
  view.screenCentre = DrawPoint{960, 540};

  // Whatever the reads above left over is the text. The source never moves past size, so this
  // cannot wrap; a used-up input gives 0 and drawHud gets a null writer.
  size_t textLength = size - in.at;
  std::vector<u8> text(data + in.at, data + size);
  ByteWriter writer = {(i64)textLength, (i64)textLength, 0, text.data()};

  u32 follow = 0;
  for (i32 frame = 0; frame < 2; frame += 1) {
    clearBatches(r);
    // Has to follow clearBatches, which zeroes this count. The triangles it claims hold zeros or
    // vertices from earlier frames.
    r->markerTextured2d.triangleCount = (i32)used;
    drawHud(&state, video, 0.5f, 0, lineHeight, wheel, &drone, textLength ? &writer : nullptr, preferences, ui, r,
            now);
    drawPointMarkersInView(drops, lineHeight, 0.2f, &view, &r->markerTextured2d, r);
    drawDroneOnMap(&view, &follow, preferences, vehicle, editor, openPanel, lineHeight, ui, r, 0.3f, now);
    drawWindIndicator(&view, view.screenRect, AnchorTopRight, lineHeight, preferences, r, 0.4f, px4, vehicle, now);
    checkBatches(r);
    // The next frame sees these pointers released.
    updatePointerCaptures(ui, pointers, 0);
    for (PointerRecord& p : pointers) {
      // The release falls just after the press; the mask above leaves room for the added 1.
      if (p.state == 2) p.state = 0, p.releaseTime = p.pressTime + 1;
    }
    now += 16000;
  }
  return 0;
}
