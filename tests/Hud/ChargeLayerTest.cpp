// The charge layer drawn in whole frames on SDL's offscreen window: "DITCH",
// "DUD", the fuse countdown and the dashed line with the slant distance to
// the drone; a tap on a marker offers "Note Dud", a tap on that notes it.
#include "DroneLink/DroneTestSupport.h"
#include "Hud/ChargeLayer.h"
#include "Foundation/BitSet.h"
#include "Platform/SaveQueue.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/ChargeLayerTest";
const f32 UnitSize = 22;
const i64 DropTime = 13300000000000;

struct LayerState {
  RozavazeVozoRadurorer* drops;
  VehicleState* vehicle;
  Preferences* preferences;
  SaveQueue* saves;
  PanZoomView view;
  u32 selected;
  i64 wallTime;
  bool ready;
};
LayerState layer;

// A map of about 300 m around the charges, the layer on it.
void LayerScreen(Platform*, UiState* ui, RendererInterface* renderer, Application*, NavigationRequest*,
                 TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8*) {
  LayerState* s = &layer;
  if (!s->ready) {
    s->view = makePanZoomView(WIDGET_ID(0));
    s->view.mode = PanZoomNoRotation;
    s->ready = true;
  }
  renderer->clearColor = 0xFF404040u;
  DrawRect rect = renderer->windowRect;
  f64 x = longitudeToMapX(-122.4, 0), y = latitudeToMapY(45.3);
  WorldBox content = {x - 0.000005, x + 0.000005, y - 0.000004, y + 0.000004};
  updatePanZoomView(&s->view, &rect, &rect, &content, 0, 0, 1);
  drawRozavazeVozoRadurorer(s->drops, nullptr, &s->selected, 1, UnitSize, 0.5f, &s->view, ui, renderer, nullptr, 0,
                            s->saves, nullptr, s->wallTime, 0, nullptr, s->vehicle, s->preferences);
  handlePanZoomInput(&s->view, ui);
}

TEST(ChargeLayer, DitchDudCountdownAndDistance) {
  EXPECT_EQ(chargeFuseSeconds(14600, 20), -5);
  EXPECT_EQ(chargeFuseSeconds(20400, 20), 0);

  RecordedServices services;
  RecordedServices::elevation = 100;  // every map point known
  HeapRecord<Drone> drone;
  HeapRecord<RozavazeVozoRadurorer> drops;
  HeapRecord<SaveQueue> saves;
  Preferences preferences = defaultPreferences();
  preferences.kobaFuseTimeS = 20;
  preferences.units = 0;  // metric
  VehicleState* v = &drone->vehicle;
  v->modeClass = FlightModeFlying;
  v->positionTime = 1;
  v->homeTime = 1;
  v->homeLatitude = 453000000;
  v->homeLongitude = -1224000000;
  v->relativeAltitude = 40;
  HeapRecord<TalvikState> talvik;
  const LngLat places[3] = {{-122.4008, 45.3}, {-122.4, 45.3}, {-122.3992, 45.3}};
  for (int i = 0; i < 3; ++i) {
    v->position = places[i];
    talvik->boards[0].igniterLatch[0] = i == 0 ? 0 : 1;  // the first released unarmed
    recordChargeDropLocation(v, nullptr, talvik.get(), drops.get(), nullptr, 0, 0, 7, 3, DropTime);
  }
  ASSERT_EQ(drops->realCount, 3);
  setBit(drops->dudBits, 2);
  v->position = LngLat{-122.4, 45.3005};  // the drone 55.6 m north, 40 m up

  ScreenBench b;
  layer = LayerState{drops.get(), v, &preferences, saves.get(), {}, 0, DropTime + 14600, false};
  ASSERT_TRUE(b.open(800, 600, LayerScreen)) << statusText(b.r);
  // The charge marker image loads through the file thread on first use.
  i64 deadline = getMicrosecondsSinceStart() + 60000000;
  while (b.ri->imageAssets[39].loadState < 2 && getMicrosecondsSinceStart() < deadline) b.frame();
  EXPECT_EQ(b.ri->imageAssets[39].loadState, 2);
  b.frames(3);
  EXPECT_TRUE(b.drew("DITCH"));
  EXPECT_TRUE(b.drew("DUD"));
  EXPECT_TRUE(b.drew("T -5 s"));
  EXPECT_TRUE(b.drew("68 m")) << b.glyphText;  // sqrt(55.6^2 + 40^2)
  b.screenshot("ChargeLayer_live.png");

  // Tap the DITCH marker: "Note Dud"; tap that: noted, the label turns "DUD".
  DrawPoint ditch = worldToScreen(DrawPoint64{longitudeToMapX(-122.4008, 0), latitudeToMapY(45.3)}, &layer.view);
  ASSERT_TRUE(b.tapFor(ditch.x, ditch.y, [&] { return layer.selected == 1; }));
  b.frames(2);
  EXPECT_TRUE(b.drew("Note Dud"));
  b.screenshot("ChargeLayer_callout.png");
  ASSERT_TRUE(b.tapFor(ditch.x, ditch.y + 1.3f * UnitSize * 1.5f, [&] { return testBit(drops->dudBits, 0) != 0; }));
  EXPECT_EQ(layer.selected, 0u);

  // 50.1 s after the drop: no countdown, no line.
  layer.wallTime = DropTime + 50100;
  b.frames(2);
  EXPECT_FALSE(b.drew("T"));
}

}  // namespace
