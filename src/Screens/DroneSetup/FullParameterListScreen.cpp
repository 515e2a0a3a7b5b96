// Every parameter of a drone's store as a tree: the devices that reported
// parameters, then groups of names that share a prefix up to an underscore,
// down to single parameters. On the live drone a parameter can be edited and
// a device's list exported as a parameter file; elsewhere (a replayed log)
// the list is read only.
#include <string.h>

#include <algorithm>

#include "DroneLink/Drone.h"
#include "FlightLog/FlightLogExports.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Platform/FileService.h"
#include "OsLayer/PageAllocation.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "Screens/DroneSetup/ParameterValidation.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Draws one level of the parameter tree per call and handles taps on it. The store's entries are
// filtered by device and name prefix, then sorted so that members of one group lie next to each
// other; each run becomes a folder row, or a parameter row when it holds a single name. The level,
// device and prefix in the state carry the position in the tree from frame to frame: a tap on a
// folder extends them and goUp shortens them. Editing and the export row appear only when the
// store is the app's own live one, which FullParameterListScreenEntry passes in.
static const char widgetSourceFile[] = "Screens/DroneSetup/FullParameterListScreen";
static const char* const FullParameterListScreenRegion = "Full Parameter List Screen";

// Finding indexes are kept in a byte, so a stored finding's index must stay below 255 to be told
// apart from this marker.
enum : u8 { NoFinding = 0xFF };
// In microseconds: the outcome of an export stays on its row for three seconds.
const i64 ExportNoticeTime = 3000000;

// An entry without a device counts as owner 0, so such entries form a group of their own at level
// 0.
static u16 ownerIds(const ParameterStore* store, i32 entry) {
  return store->devices[entry] ? store->devices[entry]->targetIds : 0;
}

// The length of a name's first segments (up to and with its level-th
// underscore); the whole name when it has fewer.
static i32 keyLength(const u8* name, i32 level) {
  // For "BATT_FS_LOW" level 1 gives 5 ("BATT_"), level 2 gives 8 ("BATT_FS_") and level 3 finds no
  // third underscore and gives all 11. A name that fills the whole field has no terminating zero,
  // hence the bound on every scan.
  i32 n = 0;
  for (i32 i = 0; i < ParameterNameLength && name[i]; ++i) {
    if (name[i] == '_' && ++n == level) return i + 1;
  }
  return (i32)strnlen((const char*)name, ParameterNameLength);
}

// The lengths are compared first, so "BATT" and "BATT_" are different groups and memcmp reads no
// further than both keys reach.
static bool sameKey(const u8* a, const u8* b, i32 level) {
  i32 la = keyLength(a, level), lb = keyLength(b, level);
  return la == lb && memcmp(a, b, (size_t)la) == 0;
}

// Joins local date and time, a mark for the autopilot and the two id bytes; ids 0x0101 end the
// name in "1_1.params". Only the autopilot's own list gets a mark, and only once its version
// message has come in, since the unique id is not known before.
static String exportFileName(const Drone* drone, u16 componentIds, i64 utc, i64 shift) {
  DateTime t = dateTimeFromMilliseconds(utc + shift);
  String name;
  formatIntIntIntInt(&name, "@_@_@_@_", t.year, t.month, t.day, t.hour);
  String part;
  formatCStrCStr(&part, "@_@_", t.minuteText, t.secondText);
  appendString(&name, part);
  const VehicleState& v = drone->vehicle;
  if (componentIds == v.autopilotSenderIds && v.autopilotVersionReceived) {
    if (v.vendorId == VendorSimulatedAutopilot && v.productId == VendorSimulatedAutopilot) {
      appendCString(&name, "simulator_");
    } else {
      bool hasUid2 = false;
      for (u8 b : v.uid2) hasUid2 = hasUid2 || b != 0;
      u64 id = v.uid;
      // A uid2 with any byte set is preferred to the 64-bit uid. Its last eight bytes are packed
      // with the highest first, and the 40-bit mask below then leaves bytes 13 to 17, which make
      // ten hex digits.
      if (hasUid2) {
        id = 0;
        for (i32 i = 10; i < 18; ++i) id = id << 8 | v.uid2[i];
      }
      formatStr(&part, "@_", toUpperAscii(stringFromHex(id & 0xFFFFFFFFFFull, 10)));
      appendString(&name, part);
    }
  }
  formatIntInt(&part, "@_@.params", componentIds >> 8, componentIds & 0xFF);
  appendString(&name, part);
  return name;
}

// Shows the state of the last export and starts a new one on a tap. While a file is being written
// the row is a plain label, so a second export can't replace the result the running one reports
// into.
static void parameterExportRow(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app, Drone* drone,
                      const ParameterStore* store, FullParameterListState* s, i64 now) {
  ParameterFileExport* e = &app->parameterFileExport;
  String title = makeString("Export .params file");
  String status;
  if (e->exportResult.status == 1) {
    // An unset size counts as 1 to avoid dividing by zero. The product is taken in 64 bits because
    // written * 100 passes 32 bits at about 43 MB.
    u32 size = e->exportResult.size ? e->exportResult.size : 1;
    formatInt(&status, "Writing @", (i64)((u64)e->exportResult.written * 100 / size));
    // Moving the time along during the write makes the three seconds of notice start when the
    // write ends, not at the tap.
    e->exportActionTime = now;
    doLabelValueRow(&title, &status, 0, renderer, &s->menu);
    return;
  }
  // A time of zero means nothing was exported yet; without that test the first three seconds after
  // the start would count as recent.
  bool recent = now - e->exportActionTime < ExportNoticeTime && e->exportActionTime != 0;
  if (recent && e->exportResult.status == 2) {
    formatStr(&status, "Saved to @", e->exportFileName);
  } else if (recent && e->exportResult.status >= 3) {
    status = fileResultToString(e->exportResult.status);
  } else {
    formatStr(&status, "Will be saved in @", platform->appFolder);
    if (!status.truncated) appendCString(&status, "Parameters/");
  }
  if (!doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) return;

  i64 utc = getUtcTimeMs(), shift = getLocalTimeOffsetMs();
  e->exportActionTime = now;
  e->exportFileName = exportFileName(drone, s->componentIds, utc, shift);
  e->exportResult = SaveResult{};
  // The file is written twice: once only to count its bytes, then into a buffer of that size. Both
  // passes must get the same store, ids, time and shift, or the size would not fit the text.
  ByteWriter counter = makeCountingWriter();
  writeParameterFile(store, s->componentIds, utc, shift, &counter);
  // allocatePages takes a signed 32-bit size, so a larger count is refused rather than cast.
  u8* buffer = counter.position < INT32_MAX ? (u8*)allocatePages((i32)counter.position) : nullptr;
  if (!buffer) {
    e->exportResult.status = FileStatusAllocationFailed;
    return;
  }
  ByteWriter w = makeByteWriter(buffer, counter.position);
  writeParameterFile(store, s->componentIds, utc, shift, &w);
  String path;
  formatStr(&path, "Parameters/@", e->exportFileName);
  // The queue is given a pointer to the result in the app, not to a local, because the save is
  // followed over later frames. The buffer is freed here only when the queue refuses it.
  if (!queueFileSave(&path, "text/plain", buffer, (u32)w.position, (u32)counter.position, 1, SaveModeOverwrite,
                     &platform->fileService.saveQueue, &e->exportResult)) {
    freePages(buffer);
  }
}

static void drawRowIcons(const MenuRow& row, bool flagged, const char* icon, FullParameterListState* s,
                         RendererInterface* renderer) {
  if (flagged) drawMenuRowIcon(row, row.layout.icon, "caution.png", MenuIconDepth, &s->menu, renderer);
  drawMenuRowIcon(row, row.layout.icon, icon, MenuIconDepth, &s->menu, renderer);
}

// Drops the last segment of the prefix by clearing from the end back to the second underscore met.
// "BATT_FS_" becomes "BATT_"; "BATT_" has no second underscore and is cleared whole, which leaves
// the device's full list. Mask and value are cleared together, since the filter needs a zero value
// wherever the mask is zero.
static void goUp(FullParameterListState* s) {
  if (s->level >= 2) {
    i32 underscores = 0;
    for (i32 i = ParameterNameLength - 1; i >= 0; --i) {
      if (s->prefixValue[i] == '_' && ++underscores == 2) break;
      s->prefixValue[i] = 0;
      s->prefixMask[i] = 0;
    }
  }
  s->level -= 1;
}

void FullParameterListScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                             NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*,
                             ScreenChrome* chrome, FullParameterListState* s, ParameterStore* store, Drone* drone) {
  ProfilingScope region(FullParameterListScreenRegion);
  // A new level starts at the top of its list.
  if (!s->initialised || s->level != s->previousLevel) {
    s->initialised = 1;
    s->menu = makePanZoomView(WIDGET_ID(0));
    s->menu.wrapDescriptions = 1;
    s->previousLevel = s->level;
  }
  i64 now = getMicrosecondsSinceStart();
  bool live = store == &app->drone.parameters;

  UnrecommendedParameters findings = validateSvParameters(drone);
  static u8 findingOf[ParameterStoreCapacity];
  memset(findingOf, NoFinding, sizeof findingOf);
  i32 stored = findings.findingCount < UnrecommendedStoredFindings ? findings.findingCount
                                                                   : (i32)UnrecommendedStoredFindings;
  // Runs backwards so that for a parameter with several findings the first one is written last and
  // is the one shown.
  for (i32 f = stored - 1; f >= 0; --f) findingOf[findings.parameterIndex[f]] = (u8)f;

  i32 count = 0;
  for (i32 e = 0; e < store->entryCount; ++e) {
    if (s->level >= 1 && ownerIds(store, e) != s->componentIds) continue;
    if (s->level >= 2) {
      bool match = true;
      // Mask bytes are 0xFF over the prefix and 0 after it, so only the prefix is compared.
      for (i32 b = 0; b < ParameterNameLength && match; ++b) match = (store->names[e][b] & s->prefixMask[b]) == s->prefixValue[b];
      if (!match) continue;
    }
    s->order[count++] = (u16)e;
  }
  // Owner first, then raw name bytes: the loop over the rows only joins neighbours, and this order
  // is what puts a device's entries, and names with a common prefix, side by side.
  std::sort(s->order, s->order + count, [store](u16 a, u16 b) {
    u16 ia = ownerIds(store, a), ib = ownerIds(store, b);
    if (ia != ib) return ia < ib;
    return memcmp(store->names[a], store->names[b], ParameterNameLength) < 0;
  });

  DrawRect area = settingsMenuArea(renderer, chrome, app->uiMetrics.margin);
  beginScrollMenu(&area, platform, renderer, &s->menu);
  if (count == 0) {
    String title = makeString("No parameters values received"), value = makeString("Are you connected?");
    doLabelValueRow(&title, &value, 0, renderer, &s->menu);
  } else if (s->level == 1 && live) {
    parameterExportRow(platform, ui, renderer, app, drone, store, s, now);
  }

  for (i32 start = 0; start < count;) {
    i32 first = s->order[start];
    i32 end = start + 1;
    bool flagged = findingOf[first] != NoFinding;
    while (end < count) {
      i32 e = s->order[end];
      bool same = s->level == 0 ? ownerIds(store, e) == ownerIds(store, first)
                                : sameKey(store->names[e], store->names[first], s->level);
      if (!same) break;
      flagged = flagged || findingOf[e] != NoFinding;
      ++end;
    }
    i32 size = end - start;
    i32 last = s->order[end - 1];
    if (s->level == 0) {
      const MavlinkDevice* device = store->devices[first];
      u16 ids = ownerIds(store, first);
      String title, status;
      formatStrIntInt(&title, "@ (@.@)", device ? device->name : emptyString(), ids >> 8, ids & 0xFF);
      // The total a device announced comes with its records; with 450 of 900 entries here the row
      // reads "900 parameters  (50% listed)".
      i32 reported = store->records[last]->count;
      if (size < reported) formatIntInt(&status, "@ parameters  (@% listed)", reported, (i64)size * 100 / reported);
      else formatInt(&status, "@ parameters", size);
      MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, &s->menu);
      drawRowIcons(row, flagged, "folder.png", s, renderer);
      if (row.tapped) {
        s->level = 1;
        s->componentIds = ids;
      }
    } else if (size >= 2) {
      i32 length = keyLength(store->names[first], s->level);
      String title = stringFromBytes(store->names[first], length), status;
      formatInt(&status, "@ parameters", size);
      MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, &s->menu);
      drawRowIcons(row, flagged, "folder.png", s, renderer);
      if (row.tapped) {
        // The tapped group's key, underscore included, becomes the filter of the next level.
        // Clearing both arrays first keeps bytes of a longer earlier prefix out of the match.
        s->level += 1;
        memset(s->prefixMask, 0, sizeof s->prefixMask);
        memset(s->prefixValue, 0, sizeof s->prefixValue);
        memset(s->prefixMask, 0xFF, (size_t)length);
        memcpy(s->prefixValue, store->names[first], (size_t)length);
      }
    } else {
      ParameterRecord* r = store->records[first];
      String title = parameterNameText(store->names[first]);
      String shown = r->receiveTime == 0 ? makeString("Unknown") : parameterValueText(r->currentValue);
      if (flagged) shown = recommendationText(r, findings, findingOf[first]);
      MenuRow row = {};
      if (live) {
        String prompt = makeString(parameterEntryPrompt(r->type));
        // The id follows the entry's arrival number, not its row, because rows shift as further
        // names are sorted in.
        WidgetId id = WIDGET_ID(store->arrivalNumbers[first]);
        EditableRowResult edit = doEditableRow(&title, &shown, &s->editBuffer, &prompt, nullptr, KeyboardNumeric, 1,
                                               ui, renderer, textInput, &s->menu, &id);
        row.layout = edit.layout;
        row.visible = edit.visible;
        if (edit.submitted) commitParameterEntry(r, &s->editBuffer, now);
      } else {
        row = doLabelValueRow(&title, &shown, 1, renderer, &s->menu);
      }
      drawRowIcons(row, flagged, "gear.png", s, renderer);
    }
    start = end;
  }
  endScrollMenu(ui, renderer, &s->menu);

  // Going back climbs one level and is used up here; at the device list it is left in place for
  // the navigation to leave the screen.
  if (navigation->popCount > 0 && s->level > 0) {
    navigation->popCount = 0;
    goUp(s);
  }
}

void FullParameterListScreenEntry(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                  NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                                  ScreenChrome* chrome, u8* scratch) {
  // The state is laid over the scratch bytes, so it must fit in them.
  static_assert(sizeof(FullParameterListState) <= ScreenScratchSize);
  renderer->clearColor = MenuBackgroundColor;
  FullParameterListScreen(platform, ui, renderer, app, navigation, textInput, keyboard, chrome,
                          (FullParameterListState*)scratch, &app->drone.parameters, &app->drone);
}
