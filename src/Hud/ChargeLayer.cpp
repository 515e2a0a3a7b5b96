// The released charges on the map: "DITCH" for charges released unarmed,
// "DUD" for those the operator marked, the charge marker with its fuse
// countdown and a dashed line with the slant distance to the drone while a
// live charge may still go off; a tap offers "Note Dud" or "Note Exploded".
#include <cmath>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "Foundation/BitSet.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/GeoCoordinates.h"
#include "Hud/ChargeLayer.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

namespace {

static const char widgetSourceFile[] = "Hud/ChargeLayer";

const i32 ChargeMarkerImage = 39;
const f32 NoElevation = -10000;

}  // namespace

i64 chargeFuseSeconds(i64 elapsedMs, f64 fuseSeconds) {
  // Rounded to the nearest second, so 5.4 s before the fuse reads -5.
  return (i64)floor(((f64)elapsedMs - fuseSeconds * 1000 + 500) / 1000);
}

void drawRozavazeVozoRadurorer(RozavazeVozoRadurorer* drops, RozavazeVozoRadurorer* mirror, u32* selected,
                               u32 interactive, f32 s, f32 depth, PanZoomView* view, UiState* ui,
                               RendererInterface* renderer, const DirectoryEntry* logFiles, i32 logFileCount,
                               SaveQueue* saves, const OpenFlightLogTarget* openLog, i64 wallTimeMs, i64 unixMs,
                               ElevationMapLoader* maps, const VehicleState* v, const Preferences* p) {
  if (!interactive) *selected = 0;
  i64 count = (i64)drops->realCount + drops->simulatedCount;
  if (count > KobaDropCapacity) count = KobaDropCapacity;
  const DrawRect clip = view->screenRect;
  TextLayoutResult layout;
  for (i64 i = 0; i < count; ++i) {
    MapPoint m = {drops->coordinates[i].x / 2147483648.0, drops->coordinates[i].y / 2147483648.0};
    DrawPoint at = worldToScreen(DrawPoint64{wrapTurnNear(m.x, view->centre.x), m.y}, view);
    u32 dud = testBit(drops->dudBits, (u64)i);
    u32 armed = testBit(drops->armedBits, (u64)i);
    if (*selected == i + 1) {
      String text = makeString(dud ? "Note Exploded" : "Note Dud");
      MapCalloutResult callout = drawMapCallout(&text, 1.3f * s, DrawPoint{at.x, at.y + s}, depth + 0.002f, view,
                                                ui, renderer);
      if (callout.tapped) {
        noteChargeVerdict(drops, mirror, (u32)i, logFiles, logFileCount, unixMs, saves, openLog);
        *selected = 0;
        dud = testBit(drops->dudBits, (u64)i);
      }
    }
    if (!armed || dud) {
      TextStyle style = makeOutlinedTextStyle(ChargeVerdictColor, TextOutlineColor, s);
      drawAlignedText(&layout, makeString(dud ? "DUD" : "DITCH"), AnchorCentre, at, depth + 0.001f, &clip, &style,
                      renderer);
    } else {
      DrawRect box = {at.x - s, at.x + s, at.y - s, at.y + s};
      drawImageInRect(&box, &clip, depth, AnchorCentre, 0, ChargeMarkerImage, &renderer->markerTextured2d, renderer);
      i64 elapsed = wallTimeMs - (i64)drops->times[i];
      f64 fuse = p->kobaFuseTimeS;
      if ((f64)elapsed < (fuse + 30) * 1000) {
        String label;
        formatInt(&label, "T @ s", chargeFuseSeconds(elapsed, fuse));
        TextStyle style = makeOutlinedTextStyle(TextColor, TextOutlineColor, s);
        drawAlignedText(&layout, label, AnchorCentre, DrawPoint{at.x, at.y - 1.6f * s}, depth + 0.001f, &clip, &style,
                        renderer);
        LngLat charge = mapPointToLngLat(m);
        LngLat home = {v->homeLongitude * 1e-7, v->homeLatitude * 1e-7};
        f32 chargeElevation = droneLinkServices.getElevation(maps, &charge, NoElevation);
        f32 homeElevation = droneLinkServices.getElevation(maps, &home, NoElevation);
        if (v->homeTime != 0 && chargeElevation != NoElevation && homeElevation != NoElevation) {
          LngLat drone = {v->position.longitude + v->longitudeOffset, v->position.latitude + v->latitudeOffset};
          f64 east = wrapAngleNear(drone.longitude, charge.longitude) - charge.longitude;
          east *= getMetersPerDegreeLongitude(home.latitude);
          f64 north = (drone.latitude - charge.latitude) * getMetersPerDegreeLatitude(home.latitude);
          f64 up = homeElevation + v->relativeAltitude - chargeElevation;
          f64 distance = sqrt(east * east + north * north + up * up);
          MapPoint dronePoint = {longitudeToMapX(drone.longitude, m.x), latitudeToMapY(drone.latitude)};
          DrawPoint to = worldToScreen(DrawPoint64{wrapTurnNear(dronePoint.x, view->centre.x), dronePoint.y}, view);
          Line2dBatch* lines = &renderer->mapLine2d;
          i32 first = lines->vertexCount;
          drawDashedLine(DrawPoint64{at.x, at.y}, DrawPoint64{to.x, to.y}, depth, clip, ChargeDistanceLineColor,
                         0.1f * s, 0.9 * s, 0.3 * s, lines);
          duplicateLineQuads(first, depth - 0.0001f, MapLineOutlineColor, 0.1f * s + s / 11, lines);
          TextStyle distanceStyle = makeOutlinedTextStyle(TextColor, TextOutlineColor, s);
          drawAlignedText(&layout, formatHeight(distance, 1, p->units), AnchorCentre,
                          DrawPoint{(at.x + to.x) / 2, (at.y + to.y) / 2}, depth + 0.001f, &clip, &distanceStyle,
                          renderer);
        }
      }
    }
    if (interactive) {
      WidgetId id = WIDGET_ID(i);
      PointerInteraction in = interactCircle(at, 2.5f * s / 3, 0, ui, &id);
      if (in.tapped) *selected = *selected == i + 1 ? 0 : (u32)(i + 1);
    }
  }
}
