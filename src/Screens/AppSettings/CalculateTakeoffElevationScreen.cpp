// The takeoff elevation from a pressure altimeter: the local altimeter
// setting and the pressure at the takeoff point give the indicated altitude
// of the standard atmosphere, which one row stores as the takeoff elevation.
#include <cmath>

#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "App/Application.h"
#include "Screens/AppSettings/AppSettingsScreens.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Turns an altimeter setting and an air pressure into an altitude, and stores that altitude as the
// takeoff elevation when asked. One pass draws the rows and handles their input together: an
// accepted altimeter setting goes to the Application, a typed pressure to the screen's own state,
// and the altitude is computed after both, so it already reflects an entry made in the same pass.
// Pressures are held in hectopascals and heights in metres; the chosen units matter where text is
// parsed or formatted.
static const char widgetSourceFile[] = "Screens/AppSettings/CalculateTakeoffElevationScreen";
static const char* const TakeoffElevationScreenRegion = "Calculate Takeoff Elevation Screen";

static const f64 StandardPressureHpa = 1013.25;
static const f64 HectopascalsPerInchOfMercury = 33.8653074866;

// Takes the difference of two heights in the standard atmosphere, so equal arguments give 0. A
// setting of 1013.25 with a pressure of 1000 gives about 44331 * (1 - 0.9975), or 110.9 m. Both
// arguments must be positive: a negative base with this fractional exponent makes std::pow return
// NaN.
f64 indicatedAltitude(f64 altimeterSettingHpa, f64 pressureHpa) {
  // The standard atmosphere: 288.15 K at sea level, 0.0065 K/m lapse rate.
  const f64 exponent = 0.1901980835881753;
  return 288.15 *
         (std::pow(altimeterSettingHpa / StandardPressureHpa, exponent) -
          std::pow(pressureHpa / StandardPressureHpa, exponent)) /
         0.0065;
}

bool parseEnteredPressure(const String& text, u32 units, f64* hectopascals) {
  // Text without a number becomes 0, which the check below refuses.
  f64 v = parseStringAsDouble(text, 0);
  // Units numbered above UnitsMetricKilometresPerHour are typed in inches of mercury: 29.92
  // becomes about 1013.25 hPa.
  if (units > UnitsMetricKilometresPerHour) v *= HectopascalsPerInchOfMercury;
  // No pressure is zero or negative: such a value would make the altitude
  // NaN or meaningless, so the old one stays.
  if (!std::isfinite(v) || v <= 0) return false;
  *hectopascals = v;
  return true;
}

void CalculateTakeoffElevationScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                     NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*,
                                     ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(TakeoffElevationScreenRegion);
  TakeoffElevationScreenState* s = screenState<TakeoffElevationScreenState>(scratch);
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    // A positive start value keeps the altitude finite before anything is typed; with a standard
    // altimeter setting as well it reads 0 m.
    s->inputPressure = StandardPressureHpa;
  }
  Preferences& p = app->preferences;

  String title = makeString("Altimeter Setting");
  String value, standard;
  formatStr(&value, "@ at sea level", formatPressure(app->altimeterSetting, p.units));
  formatStr(&standard, "@ at sea level", formatPressure(StandardPressureHpa, p.units));
  WidgetId settingId = WIDGET_ID(0);
  EditableRowResult r = doNumberEntryRow(&title, &value, &s->editBuffer, &standard, KeyboardNumeric, 0, ui, renderer,
                                         textInput, &s->menu, &settingId);
  // The result can be ignored, because a refused entry leaves the old setting in place.
  if (r.submitted) parseEnteredPressure(s->editBuffer, p.units, &app->altimeterSetting);

  f64 pressure;
  if (platform->sensorPresence) {
    pressure = platform->airPressureHpa;
    title = makeString("Pressure (Measured)");
    value = formatPressure(pressure, p.units);
    doLabelValueRow(&title, &value, 0, renderer, &s->menu);
  } else {
    title = makeString("Pressure (Input)");
    value = formatPressure(s->inputPressure, p.units);
    standard = formatPressure(StandardPressureHpa, p.units);
    String note = makeString("This device doesn't have a pressure sensor");
    WidgetId pressureId = WIDGET_ID(0);
    r = doEditableRow(&title, &value, &s->editBuffer, &standard, &note, KeyboardNumeric, 0, ui, renderer, textInput,
                      &s->menu, &pressureId);
    // Both entry rows share one edit buffer, so the text belongs to whichever row reports
    // submitted.
    if (r.submitted) parseEnteredPressure(s->editBuffer, p.units, &s->inputPressure);
    pressure = s->inputPressure;
  }

  f64 altitude = indicatedAltitude(app->altimeterSetting, pressure);
  title = makeString("Indicated Altitude (MSL)");
  value = formatHeight(altitude, 0.1, p.units);
  doLabelValueRow(&title, &value, 0, renderer, &s->menu);

  title = makeString("Set takeoff elevation to indicated altitude");
  value = formatHeight(p.inputtedTakeoffElevationM, 0.1, p.units);
  // A measured pressure has not passed through parseEnteredPressure, so the altitude can still be
  // NaN or infinite here. A tap then changes nothing and the screen stays open.
  if (doNavigationRow(&title, &value, 0, ui, renderer, &s->menu).tapped && std::isfinite(altitude)) {
    p.inputtedTakeoffElevationM = altitude;
    navigation->popCount = 1;
  }
  endScrollMenu(ui, renderer, &s->menu);
}
