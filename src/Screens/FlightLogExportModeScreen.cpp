/*
 * Draws a menu from a fixed table of export kinds and turns a tap into one bit of the flight log
 * list's exportKinds. Each table entry carries its row's texts, the tag drawn in the icon square
 * and the bit number to set. The flight logs screen takes a nonzero exportKinds as export mode,
 * shows its logs as checkboxes while it lasts and zeroes the field to end it. This screen keeps
 * just its menu between frames and goes back one screen after a choice.
 */
#include "Screens/FlightLogExportModeScreen.h"

#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

static const char widgetSourceFile[] = "Screens/FlightLogExportModeScreen";
static const char* const ExportModeRegion = "Flight Log Export Mode Screen";

namespace {

struct ExportModeState {
  u32 initialised;
  PanZoomView menu;
};

struct ExportKindRow {
  const char* title;
  const char* description;
  const char* tag;
  // A bit position, not a mask. The GPX rows add their elevation kind to FlightLogExportGpx, so
  // every elevation variant has a bit of its own and no other kind may use those positions.
  u32 bit;  // FlightLogExportKind
};

// The last two only in developer mode.
const ExportKindRow ExportKindRows[] = {
    {"Export flight path .gpx", "Uses raw elevation reported by the GPS", "GPX", (u32)FlightLogExportGpx + GpxElevationRaw},
    {"Photo info .csv", "Exports information useful for cross-referencing with the photos that were captured",
     "PHOTO CSV", FlightLogExportPhotoInfo},
    {"Full Motion Video .csv", "Exports MISB-compliant metadata .csv file for video multiplexing in ArcGIS", "FMV CSV",
     FlightLogExportFmv},
    {"Export Aurex app v2 .csv", "Old file format for backwards compatibility", "V2 CSV", FlightLogExportV2Csv},
    {"Export .params", "QGC compatible .params files for each MAVLink component with parameters", "PARAM",
     FlightLogExportParameters},
    {"Export flight path ATO.gpx", "Elevation will be altitude above the takeoff location", "ATO GPX",
     (u32)FlightLogExportGpx + GpxElevationAto},
    {"Export flight path AGL.gpx", "Elevation will be altitude above ground level", "AGL GPX",
     (u32)FlightLogExportGpx + GpxElevationAgl},
    {"Export flight path MSL_DEM.gpx", "Elevation above MSL calculated from the elevation map used during flight",
     "MSL GPX", (u32)FlightLogExportGpx + GpxElevationMslDem},
    {"Export flight path MSL_Pilot.gpx",
     "Elevation above MSL calculated from pilot-inputted takeoff location elevation", "MSL GPX",
     (u32)FlightLogExportGpx + GpxElevationMslPilot},
    {"Export ADSB.h", "C Source file containing ADSB messages", "ADSB", FlightLogExportAdsb},
    {"Export Input Latency .csv", "Right stick inputs and drone pitch / roll", "INPUT LAG",
     FlightLogExportInputLatency},
};
// Counts the leading rows of the table, which has eleven in all. A new row for every user goes
// before the last two and raises this by one.
const i32 AlwaysShownRows = 9;
const i32 ExportKindRowCount = (i32)(sizeof ExportKindRows / sizeof ExportKindRows[0]);

}  // namespace

void FlightLogExportModeScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                               u8* scratch) {
  ProfilingScope region(ExportModeRegion);
  ExportModeState* s = screenState<ExportModeState>(scratch);
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), ScreenClearColor,
                  settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  i32 rows = app->preferences.developerMode ? ExportKindRowCount : AlwaysShownRows;
  for (i32 i = 0; i < rows; ++i) {
    const ExportKindRow& kind = ExportKindRows[i];
    String title = makeString(kind.title), description = makeString(kind.description);
    MenuRow row = doNavigationRow(&title, &description, 1, ui, renderer, &s->menu);
    if (row.visible) {
      const DrawRect& icon = row.layout.icon;
      // The starting size is 0.4 of the icon's width, so a square 50 wide begins at 20.
      TextStyle style = makeOutlinedTextStyle(TextColor, NoOutlineColor, 0.4f * (icon.right - icon.left));
      // Two-word tags wrap, and a tag shrinks until it stays inside its square.
      String tag = makeString(kind.tag);
      // The position is moved to the tag's end so that the measuring call below sees the whole tag
      // as written text.
      ByteWriter text = makeByteWriter(tag.text, tag.length);
      text.position = tag.length;
      // Fields run left, right, bottom, top. The sides are drawn in by 2 each, leaving 46 of a
      // square 50 wide.
      DrawRect box = {icon.left + 2, icon.right - 2, icon.bottom, icon.top};
      style.size = largestWrappedTextSize(&text, &box, &style, renderer->fontMetrics);
      TextLayoutResult layout;
      drawTextInRect(&layout, tag, AnchorCentre, &box, &s->menu.interactionRect, MenuAccessoryDepth, &style, 0, 0,
                     DrawPoint{}, renderer);
    }
    if (row.tapped) {
      // The 1 is widened to 64 bits before the shift, as a kind numbered 32 or higher would
      // overflow an int. Bits already set stay set, but the flight logs screen offers the way here
      // only while exportKinds is 0.
      app->flightLogList.exportKinds |= (u64)1 << kind.bit;
      navigation->popCount = 1;
    }
  }
  endScrollMenu(ui, renderer, &s->menu);
}
