// The flight logs screen.
//
// Sections:
//   State          the scratch record and the order kept per listing
//   Row texts      a log row's status: export results, briefs, loading
//   Rows           month rows, export-queue rows, selectable log rows
//   Screen         the frame: rows above the list, the list, back and view
#include "Screens/FlightLogsScreen.h"

#include <algorithm>
#include <cstring>

#include "FlightLog/FlightLogNames.h"
#include "FlightLog/FlightLogRename.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Utf8.h"
#include "App/Application.h"
#include "Platform/FileService.h"
#include "Screens/FlightLogExportModeScreen.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreen.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"
#include "SourceCommon/UserInterface/TextField.h"

static const char widgetSourceFile[] = "Screens/FlightLogsScreen";
static const char* const FlightLogsRegion = "Flight Log Screen";
// Called through a pointer that may be null; the screen then pushes no viewer.
ScreenFunction flightLogViewerScreen = ViewFlightLogScreen;

// ---- State ---------------------------------------------------------------------------

namespace {

// Up to 65536 directory entries are looked at and up to 3000 matching logs kept. The cut is made
// in listing order, before sorting, so the logs left out are not necessarily the oldest.
enum : i32 { ListedLogCapacity = 3000, ListingEntryLimit = 65536 };

const char* const MonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};

struct FlightLogsState {
  u32 initialised;
  // The name of the log in rename mode, empty when there is none. Being a name and not a row
  // number, it stays with its log when the list is sorted again.
  String renameTarget;
  String renameBuffer;
  PanZoomView menu;
  // The log whose "View" was pressed, empty when none. It is copied to the list's viewRequestName
  // every frame, so clearing it here withdraws the request.
  String viewName;
  // The log "View" could not open and the reader's reason, for its row.
  String viewFailedName, viewFailedText;
  i64 monthYear;
  i64 monthNumber;  // 0 at the top level
  u32 menuToTop;    // the next frame starts the menu afresh, scrolled to the top
  u32 renameFocusPending;
  // The row in rename mode as the last frame laid it out (menu world units),
  // kept in view above the keyboard; known is 0 until it has been drawn.
  u32 renameRowKnown;
  f64 renameRowBottom, renameRowTop;
  // The sorted order of the listing it was made from, kept until the list
  // takes another listing or the month changes.
  u32 sortedSerial;
  // With sortedSerial these form the key of the cached order; the screen sorts again as soon as
  // one of the three differs.
  i64 sortedYear, sortedMonth;
  i32 sortedCount;
  // Listing entry indexes with their names' times, sorted as pairs so that
  // each name's time is read once.
  struct Keyed {
    // With padding a pair takes 16 bytes, so the full array takes 48,000 bytes of the scratch
    // memory.
    i64 time;
    i32 index;
  } order[ListedLogCapacity];
};
static_assert(sizeof(FlightLogsState) <= ScreenScratchSize);

// Rebuilds the order for the current listing and month. The stored indexes are meaningful for that
// listing alone, so its serial is recorded with them. The screen groups months by counting
// neighbours, and so relies on this sort to put the logs of one month side by side.
void sortListing(FlightLogsState* s, const FlightLogList* list) {
  FlightLogListing listing = flightLogListing(list);
  s->sortedSerial = list->listingSerial;
  s->sortedYear = s->monthYear;
  s->sortedMonth = s->monthNumber;
  s->sortedCount = 0;
  for (i32 i = 0; i < listing.count && i < ListingEntryLimit && s->sortedCount < ListedLogCapacity; ++i) {
    const DirectoryEntry& e = listing.entries[i];
    if (!e.isFile || !endsWith(e.name, ".svlog3")) continue;
    // Inside a month, only names dated to that year and month are kept; at the top level the month
    // is 0 and every log stays.
    if (s->monthNumber != 0) {
      i64 year, month;
      readLogNameYearMonth(e.name, &year, &month);
      if (year != s->monthYear || month != s->monthNumber) continue;
    }
    s->order[s->sortedCount++] = FlightLogsState::Keyed{parseLogNameTime(e.name), i};
  }
  std::sort(s->order, s->order + s->sortedCount, [&](const FlightLogsState::Keyed& a, const FlightLogsState::Keyed& b) {
    return compareTimedFlightLogNames(a.time, listing.entries[a.index].name, b.time, listing.entries[b.index].name);
  });
}

// ---- Row texts -----------------------------------------------------------------------

i32 findBriefSlot(const FlightLogList* list, const String& name) {
  // A slot counts only while its bit in briefSlotsUsed is set; the name in an unused slot is not
  // looked at. The result is -1 when no slot holds the log, so callers test it before indexing.
  for (u32 i = 0; i < BriefSlotCount; ++i) {
    if (((list->briefSlotsUsed >> i) & 1) && stringsEqual(list->briefSlots[i].logName, name)) return (i32)i;
  }
  return -1;
}

// The last export's outcome once every file it handed over has been saved:
// the first failure's text, "Exporting..." while any is pending.
String exportStatus(const FlightLogList* list) {
  // An error of the export itself outranks the state of its files.
  if (list->exportError.length) return list->exportError;
  if (list->exportFileCount <= 0) return emptyString();
  // exportFileCount may exceed the results that are kept, so the loop stops at the array's
  // capacity, while the text below still reports the full count.
  i32 count = list->exportFileCount < (i32)ExportFileCapacity ? list->exportFileCount : (i32)ExportFileCapacity;
  bool pending = false;
  for (i32 i = 0; i < count; ++i) {
    // Status values are ordered: below FileStatusSuccess is unfinished, above it is failed. A
    // failure returns at once, even if earlier files are still pending.
    u32 status = saveResultStatus(&list->exportResults[i]);
    if (status > FileStatusSuccess) return fileResultToString(status);
    if (status < FileStatusSuccess) pending = true;
  }
  if (pending) return makeString("Exporting...");
  String saved;
  formatStr(&saved, "Saved to /@", list->exportFilePaths[0]);
  if (list->exportFileCount > 1) {
    String both;
    // With three files this reads "Saved to /", the first path, then "and 2 other file(s)".
    formatStrInt(&both, "@ and @ other file(s)", saved, list->exportFileCount - 1);
    return both;
  }
  return saved;
}

// The reader's reason when the log "View" asked for cannot be shown: its read
// failed (the brief slot waits to read it again) or its job found no log.
bool viewedLogFailed(const FlightLogList* list, const String& name, String* why) {
  const FileRequest* read = list->logRead;
  if (read && stringsEqual(read->baseName, name)) {
    // While the read or the job is unfinished there is no verdict yet. A failed read also returns
    // false here, and is reported through its brief slot once the log is no longer the one being
    // read.
    if (fileRequestStatus(read) != FileStatusSuccess || loadFlightLogJobState(list) != FlightLogJobFinished) return false;
    if (list->jobSucceeded == 1 && list->index.errorText.length == 0) return false;
    *why = list->index.errorText;
    // A failure without a text counts as none, since the row would have nothing to show; the view
    // request then stays in place.
    return why->length > 0;
  }
  i32 slot = findBriefSlot(list, name);
  // INT64_MAX marks a slot with no retry waiting, so its text is an ordinary brief and not a
  // reason for failure.
  if (slot < 0 || list->briefSlots[slot].retryUs == INT64_MAX) return false;
  *why = list->briefSlots[slot].briefText;
  return why->length > 0;
}

// The first text that applies wins: a failed rename, a failed view, the last export's outcome, the
// brief, then the loading progress. A later source is hidden as long as an earlier one has
// something to say.
String logStatus(const FlightLogsState* s, const FlightLogList* list, const String& name, i32 slot) {
  if (list->renameFailedText.length && stringsEqual(list->renameFailedName, name)) return list->renameFailedText;
  if (s->viewFailedText.length && stringsEqual(s->viewFailedName, name)) {
    String text;
    formatStr(&text, "Can't view: @", s->viewFailedText);
    return text;
  }
  String status = emptyString();
  if (stringsEqual(name, list->exportLogName)) status = exportStatus(list);
  if (status.length) return status;
  if (slot >= 0) return list->briefSlots[slot].briefText;
  const FileRequest* read = list->logRead;
  if (!read || !stringsEqual(read->baseName, name)) return status;
  if (fileRequestStatus(read) >= FileStatusSuccess) return makeString("Parsing");
  // The size is checked first to avoid dividing by zero. Multiplying before the integer division
  // keeps the percentage: 3 of 8 bytes gives 300 / 8 = 37, where dividing first would give 0.
  if (read->fileSize != 0) {
    String loading;
    formatInt(&loading, "Loading   @%", (i64)(read->bytesRead * 100 / read->fileSize));
    return loading;
  }
  return makeString("Loading");
}

// ---- Rows ----------------------------------------------------------------------------

struct LogRowContext {
  FlightLogsState* s;
  Application* app;
  Platform* platform;
  UiState* ui;
  RendererInterface* renderer;
  TextInputState* input;
  i64 now;
  // Set once a visible row has asked for its brief, which limits the frame to one request.
  bool briefRequested;
  // Set when the row being renamed was drawn expanded. If it is still false after the rows, the
  // screen ends the rename.
  bool renameRowExpanded;
  String openLogName;  // the log the logger is writing, empty when none
};

bool queueHolds(const FlightLogList* list, const String& name, u32* slot) {
  // The index is a u8 and wraps from 255 to 0, so the loop tests for inequality and not for
  // less-than: from read 254 to write 1 it visits 254, 255 and 0.
  for (u8 at = list->exportQueueRead; at != list->exportQueueWrite; ++at) {
    if (stringsEqual(list->exportQueueNames[at], name)) {
      *slot = at;
      return true;
    }
  }
  return false;
}

// A queued log gets a checkbox that toggles its removed mark, an unqueued one a checkbox that
// appends it, and with the queue full an unqueued log gets a plain row that can't be tapped. One
// slot is kept free, because equal read and write indexes mean an empty queue.
void exportRow(LogRowContext* c, const DirectoryEntry& entry, const String& status, u32 hasIcon, MenuRow* row) {
  FlightLogList* list = &c->app->flightLogList;
  u32 slot;
  if (queueHolds(list, entry.name, &slot)) {
    // One removed bit per slot, 64 to a word: slot 130 is bit 2 of word 2.
    u64 bit = (u64)1 << (slot % 64);
    u32 removed = (list->exportQueueRemoved[slot / 64] & bit) != 0;
    *row = doCheckboxRow(&entry.name, &status, hasIcon, !removed, c->ui, c->renderer, &c->s->menu);
    // Unticking leaves the name in its slot and flips the mark, so nothing behind it moves and
    // ticking again restores its old place.
    if (row->tapped) list->exportQueueRemoved[slot / 64] ^= bit;
  } else if ((u8)(list->exportQueueWrite - list->exportQueueRead) < ExportQueueCapacity - 1) {
    *row = doCheckboxRow(&entry.name, &status, hasIcon, 0, c->ui, c->renderer, &c->s->menu);
    if (row->tapped) {
      u8 at = list->exportQueueWrite;
      list->exportQueueNames[at] = entry.name;
      // The slot may carry a mark from an earlier use, which would leave the new log unticked.
      // Name and mark are both settled before the write index takes the slot in.
      list->exportQueueRemoved[at / 64] &= ~((u64)1 << (at % 64));
      list->exportQueueWrite = (u8)(at + 1);
    }
  } else {
    *row = doLabelValueRow(&entry.name, &status, hasIcon, c->renderer, &c->s->menu);
  }
}

void focusRenameField(LogRowContext* c, const DirectoryEntry& entry, const WidgetId* field) {
  focusTextField(c->input, field, KeyboardFull);
  // The caret before the extension, so that typing replaces the stem's end.
  i64 at = entry.name.length;
  // Steps back one code point at a time, so the caret can't land inside a multi-byte character.
  // For "flight.svlog3" it stops at 6, just before the dot.
  while (at > 0) {
    i64 before = at;
    i32 cp = decodePreviousCodePoint(entry.name.text, &at);
    if (cp == '.') break;
    // A decode that doesn't move back would repeat forever; it is treated as if no dot were found.
    if (at >= before) {
      at = 0;
      break;
    }
  }
  // With no dot, or with a dot as the first character, the caret goes to the end of the name.
  if (at == 0) at = entry.name.length;
  c->input->caret = at;
  c->input->selectionAnchor = at;
}

// An empty target or the unchanged name queues nothing, yet rename mode ends in every case. The
// rename itself is handed to the file service's save queue, so the entry keeps its old name for
// now.
void finishRename(LogRowContext* c, const DirectoryEntry& entry) {
  FlightLogsState* s = c->s;
  String target = flightLogRenameTarget(s->renameBuffer);
  if (target.length && !stringsEqual(target, entry.name)) {
    queueFlightLogRename(&c->app->flightLogList, entry.name, target, &c->platform->fileService.saveQueue);
  }
  s->renameTarget = emptyString();
}

void logRow(LogRowContext* c, i32 position, const DirectoryEntry& entry) {
  FlightLogsState* s = c->s;
  FlightLogList* list = &c->app->flightLogList;
  const UiMetrics* metrics = &c->app->uiMetrics;
  const String& name = entry.name;
  i32 slot = findBriefSlot(list, name);
  u32 image = slot >= 0 ? list->briefSlots[slot].imageSlot : 0;
  u32 hasIcon = image != 0;
  String status = logStatus(s, list, name, slot);
  bool renaming = stringsEqual(s->renameTarget, name);
  // The title is left blank while renaming because the text field is drawn over the title's
  // rectangle.
  String title = renaming ? emptyString() : name;
  MenuRow row = {};
  // Export mode offers no buttons, so a rename in progress isn't marked as expanded and the screen
  // drops it.
  if (list->exportKinds) {
    exportRow(c, entry, status, hasIcon, &row);
  } else {
    f32 buttonHeight = metrics->doubleRowHeight;
    WidgetId id = WIDGET_ID(position);
    // The extra height is the button line with a margin above and below: margin 10 and height 60
    // ask for 80.
    row = doSelectableRow(&title, &status, 2 * metrics->margin + buttonHeight, hasIcon, c->ui, c->renderer, &s->menu,
                          &id);
    // For this kind of row, tapped holds as long as the row is expanded, so the block runs, and
    // draws the buttons, on every such frame.
    if (row.tapped) {
      const DrawRect& r = row.layout.row;
      // Two equal buttons with three margins: a row 330 wide with margin 10 gives 150 each.
      f32 width = (r.right - r.left - 3 * metrics->margin) / 2;
      // The line of buttons in the room the expanded row adds below itself.
      DrawRect left = {r.left + metrics->margin, r.left + metrics->margin + width,
                       r.bottom - metrics->margin - buttonHeight, r.bottom - metrics->margin};
      DrawRect right = {left.right + metrics->margin, left.right + metrics->margin + width, left.bottom, left.top};
      TextStyle label = makeTextStyle(TextColor, metrics->lineHeight / 1.3f);
      ButtonStyle style =
          makeButtonStyle(&label, metrics->margin, metrics->margin, ButtonFillColor, ButtonPressedColor, 0);
      const DrawRect* crop = &s->menu.interactionRect;
      // Made from the file's write time and not from the position, so the field keeps its id, and
      // with it the focus, if the log moves in the list.
      WidgetId fieldId = WIDGET_ID((u32)entry.lastWriteTime);
      if (renaming) {
        c->renameRowExpanded = true;
        // The row's layout leaves out the line of buttons it grew below itself.
        s->renameRowKnown = 1;
        // The bracket is the button line and its two margins in screen units; dividing by the
        // scale turns it into world units. 80 at scale 2 lowers the edge by 40.
        s->renameRowBottom = row.layout.world.bottom - (r.bottom - left.bottom + metrics->margin) / s->menu.scale;
        s->renameRowTop = row.layout.world.top;
        DrawRect field = row.layout.title;
        drawColoredRectWithRenderer(field, MenuDepth + 0.005f, *crop, 0, 0, RenameFieldFillColor, NoOutlineColor,
                                    &c->renderer->uiColoredRect, c->renderer);
        TextStyle text = makeTextStyle(TextColor, s->menu.rowTitleSize);
        String hint = emptyString();
        if (s->renameFocusPending) {
          // Focused where the field is drawn, so the frame keeps the focus.
          s->renameFocusPending = 0;
          focusRenameField(c, entry, &fieldId);
        }
        TextFieldResult typed =
            doTextFieldByValue(&s->renameBuffer, &hint, AnchorLeftCentre, KeyboardFull, 1, &field, crop,
                               MenuDepth + 0.01f, &text, FilledFieldHintColor, c->renderer, c->ui, c->input, &fieldId);
        // Cancel is tested first, so it wins over a submit in the same frame.
        if (doButton(makeString("Cancel"), &left, crop, MenuDepth + 0.01f, &style, c->renderer, c->ui,
                     idOf(WIDGET_ID(position)))
                .clicked) {
          s->renameTarget = emptyString();
        } else if (typed.submitted || doButton(makeString("Done"), &right, crop, MenuDepth + 0.01f, &style,
                                               c->renderer, c->ui, idOf(WIDGET_ID(position)))
                                          .clicked) {
          finishRename(c, entry);
        }
      } else {
        if (doButton(makeString("View"), &left, crop, MenuDepth + 0.01f, &style, c->renderer, c->ui,
                     idOf(WIDGET_ID(position)))
                .clicked) {
          // The request is sent at the end of the frame. Clearing the old failure lets the row
          // show the new attempt.
          s->viewName = name;
          s->viewFailedName = emptyString();
          s->viewFailedText = emptyString();
        }
        TextStyle note = makeTextStyle(MenuTextColor, metrics->lineHeight / 1.3f);
        TextLayoutResult layout;
        // There is one renameResult for the whole list, so while a rename is under way no log
        // offers the button.
        if (list->renameResult.size != 0 || list->renameResult.status != 0) {
          drawTextInRectByValue(&layout, makeString("Operation in progress"), AnchorCentre, &right, crop,
                                MenuDepth + 0.01f, &note, c->renderer);
        } else if (c->openLogName.length && stringsEqual(c->openLogName, name)) {
          // A rename while the logger appends would split the flight in two.
          drawTextInRectByValue(&layout, makeString("Recording: can't rename"), AnchorCentre, &right, crop,
                                MenuDepth + 0.01f, &note, c->renderer);
        } else if (doButton(makeString("Rename"), &right, crop, MenuDepth + 0.01f, &style, c->renderer, c->ui,
                            idOf(WIDGET_ID(position)))
                       .clicked) {
          list->renameFailedName = emptyString();
          list->renameFailedText = emptyString();
          s->renameTarget = name;
          s->renameBuffer = name;
          s->renameFocusPending = 1;
          // The rename branch above did not run this frame, so the flag is set here; otherwise the
          // check after the rows would cancel the rename that was just started.
          c->renameRowExpanded = true;
        }
      }
    }
  }
  if (row.visible && image) {
    drawImageInRect(&row.layout.icon, &s->menu.interactionRect, MenuDepth, AnchorCentre, 1, (i32)image,
                    &c->renderer->uiTextured2d, c->renderer);
  }
  if (row.visible) {
    // A visible log with a brief renews its slot's time; the first visible one without a brief
    // asks for it. The others wait for a later frame, when the first has its slot.
    if (slot >= 0) {
      list->briefSlots[slot].lastSeenUs = c->now;
    } else if (!c->briefRequested) {
      list->briefRequestName = name;
      c->briefRequested = true;
    }
  }
}

// Needs a month from 1 to 12, which usableMonth ensures, because the name is looked up at month -
// 1. A tap changes the month, so the next frame finds the cached order out of date and sorts again
// with the month as filter.
void monthRow(LogRowContext* c, i64 year, i64 month, i32 count) {
  String title, status;
  formatIntCStr(&title, "@ @", year, MonthNames[month - 1]);
  formatInt(&status, "@ logs", count);
  MenuRow row = doNavigationRow(&title, &status, 0, c->ui, c->renderer, &c->s->menu);
  if (row.tapped) {
    c->s->monthYear = year;
    c->s->monthNumber = month;
    c->s->menuToTop = 1;
  }
}

bool usableMonth(i64 year, i64 month) { return year != 0 && month >= 1 && month <= 12; }

}  // namespace

// ---- Screen --------------------------------------------------------------------------

void FlightLogsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                      NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*,
                      ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(FlightLogsRegion);
  FlightLogsState* s = screenState<FlightLogsState>(scratch);
  FlightLogList* list = &app->flightLogList;
  const UiMetrics* metrics = &app->uiMetrics;
  // Has to come before beginMenuScreen, which starts the menu afresh when it finds initialised at
  // 0.
  if (s->menuToTop) s->initialised = 0;
  s->menuToTop = 0;
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), ScreenClearColor,
                  fullScreenMenuArea(renderer, chrome, metrics->margin), platform, renderer);
  // The name being typed stays in sight as the keyboard rises under it.
  if (!s->renameTarget.length) s->renameRowKnown = 0;
  // Uses the edges noted in the last frame and runs before any row is drawn, so this frame's rows
  // already follow the new scroll position.
  if (s->renameRowKnown) scrollMenuToShow(&s->menu, s->renameRowBottom, s->renameRowTop);

  if (s->monthNumber == 0) {
    if (list->exportKinds == 0) {
      String title = makeString("Export logs"), status = makeString("csv, gpx");
      if (doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) {
        navigation->push = FlightLogExportModeScreen;
      }
    } else {
      String title = makeString("Click here to stop exporting");
      String status = makeString("Click on logs to queue them for export");
      if (doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) {
        // Leaving export mode empties the queue too; equal indexes mean that nothing is waiting.
        list->exportKinds = 0;
        list->exportQueueWrite = 0;
        list->exportQueueRead = 0;
        // A stale mark would skip a log queued later in the same slot.
        memset(list->exportQueueRemoved, 0, sizeof list->exportQueueRemoved);
      }
    }
  }

  LogRowContext c = {s,     app,   platform,     ui, renderer, textInput, getMicrosecondsSinceStart(),
                     false, false, emptyString()};
  if (app->flightLogger.path.length) c.openLogName = getBaseName(app->flightLogger.path);
  if (list->logListing && fileRequestStatus(list->logListing) == FileStatusSuccess) {
    if (s->sortedSerial != list->listingSerial || s->sortedYear != s->monthYear ||
        s->sortedMonth != s->monthNumber) {
      sortListing(s, list);
    }
    FlightLogListing listing = flightLogListing(list);
    // The loop header has no step: each path moves k on itself, by one log or by a whole run. For
    // three logs of March, one of February and one undated, this draws a month row, then two log
    // rows.
    for (i32 k = 0; k < s->sortedCount;) {
      const DirectoryEntry& entry = listing.entries[s->order[k].index];
      i64 year = 0, month = 0;
      if (s->monthNumber == 0) readLogNameYearMonth(entry.name, &year, &month);
      if (s->monthNumber != 0 || !usableMonth(year, month)) {
        logRow(&c, k, entry);
        ++k;
        continue;
      }
      i32 run = 1;
      while (k + run < s->sortedCount) {
        i64 y, m;
        readLogNameYearMonth(listing.entries[s->order[k + run].index].name, &y, &m);
        if (y != year || m != month) break;
        ++run;
      }
      // A month with a single log shows the log itself and needs no further tap.
      if (run == 1) {
        logRow(&c, k, entry);
      } else {
        monthRow(&c, year, month, run);
      }
      k += run;
    }
  }
  bool listed = list->logListing && fileRequestStatus(list->logListing) == FileStatusSuccess;
  if (listed && s->sortedCount == 0 && s->monthNumber == 0) {
    // A pilot who flew the simulator looks here first.
    String title = makeString("No flight logs yet");
    String why = app->preferences.logSimulatedFlights
                     ? emptyString()
                     : makeString("Simulated flights are logged only when \"Log simulated flights\" is ticked in "
                                  "Simulator settings");
    // The setting belongs to the menu and outlasts the frame, so it is switched on for this long
    // text and put back afterwards.
    u32 wrap = s->menu.wrapDescriptions;
    s->menu.wrapDescriptions = 1;
    doLabelValueRow(&title, &why, 0, renderer, &s->menu);
    s->menu.wrapDescriptions = wrap;
  }
  // Collapsing the row ends its rename.
  if (s->renameTarget.length && !c.renameRowExpanded) s->renameTarget = emptyString();
  endScrollMenu(ui, renderer, &s->menu);

  // A log that cannot be viewed says why in its row, and the request goes so
  // that the list moves on to the other logs' briefs.
  String why;
  if (s->viewName.length && viewedLogFailed(list, s->viewName, &why)) {
    s->viewFailedName = s->viewName;
    s->viewFailedText = why;
    s->viewName = emptyString();
  }
  list->viewRequestName = s->viewName;
  // Loading spans several frames, so the viewer is pushed once the list reports that it holds the
  // viewed log.
  if (flightLogViewerScreen && flightLogListHoldsViewedLog(list)) navigation->push = flightLogViewerScreen;
  // Inside a month, going back is used up here: the pop is cancelled and the list returns to the
  // months. At the top level the screen really closes, so the view request is withdrawn, which
  // must come after the copy above or it would be set again.
  if (navigation->popCount) {
    if (s->monthNumber != 0) {
      navigation->popCount = 0;
      s->monthYear = 0;
      s->monthNumber = 0;
      s->menuToTop = 1;
    } else {
      list->viewRequestName = emptyString();
    }
  }
}
