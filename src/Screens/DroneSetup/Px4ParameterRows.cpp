// What the PX4 setup screens share: the tracked records by place, the
// serial-port table, the Astro's payload configurations and the option row
// bound to a parameter.
#include <cmath>

#include "Foundation/Formatter.h"
#include "Maps/MapCamera.h"
#include "App/Application.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Turns raw parameter values into the texts and choices the setup rows show, and turns a choice
// back into a wanted value. Lookups go by position in constant tables, with -1 meaning no match,
// so callers must check before indexing. A record whose receiveTime is 0 counts as not yet
// reported, and the functions that need a value request its read on each call.
const i32 serialPortCodes[SerialPortCount] = {0, 6, 101, 102, 103, 104, 201, 202, 203, 300, 301, 401};
// Parallel to serialPortCodes: code 300 is at index 9, and so is its name, "RC".
const char* const serialPortNames[SerialPortCount] = {
    "Disabled", "UART 6", "TELEM 1", "TELEM 2", "TELEM 3", "TELEM/SERIAL 4", "GPS 1", "GPS 2", "GPS 3",
    "RC",       "WIFI",   "Astro Dovetail/AUX",
};

i32 serialPortRow(i32 code) {
  for (i32 i = 0; i < SerialPortCount; ++i) {
    if (serialPortCodes[i] == code) return i;
  }
  return -1;
}

// Spells out the 14 pairs of one set, of which the arguments vary only some. The baud record is
// itself an argument because it must belong to the port given as mav0Config. In every set instance
// 1 is disabled and instance 2 uses port 401.
#define ASTRO_SET(mntModeIn, mav0Config, baud, baudValue, mav0Forward, ext2Baud, mav2Forward, mav2Mode)          \
  {                                                                                                              \
    {Px4MntModeIn, mntModeIn}, {Px4Mav0Config, mav0Config}, {baud, baudValue}, {Px4Mav0Forward, mav0Forward},   \
        {Px4Mav0Mode, 0}, {Px4Mav0RadioCtl, 0}, {Px4Mav0Rate, 4000}, {Px4Mav0Config + 1, 0},                     \
        {Px4Mav0Config + 2, 401}, {Px4SerExt2Baud, ext2Baud}, {Px4Mav0Forward + 2, mav2Forward},                 \
        {Px4Mav0Mode + 2, mav2Mode}, {Px4Mav0RadioCtl + 2, 0}, {Px4Mav0Rate + 2, 0},                             \
  }

// The row order must match the option names listed in astroRow, which uses the same index for
// both.
const AstroParameterValue astroPayloadConfigurations[AstroConfigurationCount][AstroConfigurationPairs] = {
    ASTRO_SET(4, 101, Px4SerTel1Baud, 57600, 0, 230400, 1, 10),
    ASTRO_SET(4, 101, Px4SerTel1Baud, 57600, 0, 115200, 0, 7),
    ASTRO_SET(-1, 101, Px4SerTel1Baud, 57600, 0, 230400, 1, 0),
    ASTRO_SET(-1, 103, Px4SerTel3Baud, 115200, 1, 57600, 1, 7),
};
#undef ASTRO_SET

void drawRowCaution(const DrawRect& icon, const Px4ParameterRowContext* c) {
  DrawRect box = icon;
  drawImageInRect(&box, &c->menu->interactionRect, MenuIconDepth, AnchorCentre, 0, findImageAsset("caution.png"),
                  &c->renderer->uiTextured2d, c->renderer);
}

// A reported value as the integer the option lists hold (2.9 counts as 2).
static i32 reportedInteger(const ParameterRecord* record) {
  f64 v = std::trunc(record->currentValue);
  // Written as a negated range test so that NaN fails it too; converting such a value to i32 would
  // be undefined. INT32_MIN stands in as a number that the option lists do not contain.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return INT32_MIN;
  return (i32)v;
}

// Returns the first set whose pairs have all been received and match. A set is abandoned at its
// first mismatch, so later records are requested only once the earlier ones agree, and the answer
// may take several frames to settle.
i32 currentAstroConfiguration(Px4ControlState* px4, i64 now) {
  for (i32 set = 0; set < AstroConfigurationCount; ++set) {
    bool matches = true;
    for (i32 k = 0; k < AstroConfigurationPairs && matches; ++k) {
      ParameterRecord* r = px4TrackedRecord(px4, astroPayloadConfigurations[set][k].tracked);
      requestParameterRead(r, now);
      matches = r->receiveTime != 0 && reportedInteger(r) == astroPayloadConfigurations[set][k].value;
    }
    if (matches) return set;
  }
  return -1;
}

String parameterValueText(const ParameterRecord* record, const ParameterOption* options, i32 count, i32* current) {
  *current = -1;
  if (record->receiveTime == 0) return makeString("Unknown");
  i32 value = reportedInteger(record);
  for (i32 i = 0; i < count; ++i) {
    if (options[i].value == value) {
      *current = i;
      return makeString(options[i].text);
    }
  }
  String text;
  formatInt(&text, "Unrecognized Value: @", value);
  return text;
}

// The shown text is looked up in the full list, so a reported value outside the offered ones is
// still named.
OptionRowResult doParameterOptionRow(const String* title, const String* note, ParameterRecord* record,
                                     const ParameterOption* options, i32 count, ParameterRowChoice* choice,
                                     u32 hasIcon, const Px4ParameterRowContext* c, const WidgetId* id,
                                     i32 offered) {
  requestParameterRead(record, c->now);
  i32 current;
  String shown = parameterValueText(record, options, count, &current);
  enum { MostOptions = 16 };
  String texts[MostOptions];
  if (count > MostOptions) count = MostOptions;
  for (i32 i = 0; i < count; ++i) texts[i] = makeString(options[i].text);
  // A negative or too large number offers the whole list, after the cap that keeps texts within
  // its array.
  if (offered < 0 || offered > count) offered = count;
  if (!choice->picked) choice->selected = current;
  OptionRowResult r = doMarkedOptionRow(title, &shown, note, choice->selected, &choice->selected, texts, offered,
                                        hasIcon, c->ui, c->renderer, c->menu, id);
  // The selection may be -1 or a reported value that is not offered. Clearing changed lets callers
  // act on it without repeating these checks.
  if (!r.changed || choice->selected < 0 || choice->selected >= offered) {
    r.changed = 0;
    return r;
  }
  choice->picked = 1;
  setWantedParameterValue(record, (f64)options[choice->selected].value, c->now);
  return r;
}
