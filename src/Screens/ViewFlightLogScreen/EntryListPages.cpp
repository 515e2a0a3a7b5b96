// The viewer's Entries page and its filter page.
//
// Sections:
//   Frame      the content area, the row metrics and the inspector's context
//   Rows       one entry's row: time, title, the selected entry's details
//   Entries    the list: jumps, buttons, the walk over the entries, the marker
//   Filter     the filter tree and the recomputation of the hidden bits
#include <cmath>

#include "DroneLink/FlightLogEntry.h"
#include "Foundation/BitSet.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Maps/MapCamera.h"
#include "App/Application.h"
#include "Screens/ViewFlightLogScreen/EntryInspector.h"
#include "Screens/ViewFlightLogScreen/EntryListModel.h"
#include "Screens/ViewFlightLogScreen/EntrySummaries.h"
#include "Screens/ViewFlightLogScreen/LogEntryTypes.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogPages.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

// Draws the scrolling list of log entries and the filter tree that decides which of them show.
// Both pages are pan-zoom views in which one world unit is one row and y falls downward, so row 5
// has its top at -5. The entry walk finds each row's place by counting shown entries and the
// height of open details. The list's bottom and centre entry that it finds stay in the screen
// state, for the next frame's scroll bounds and for the jump after a filter change. Leaving the
// filter page recomputes the hidden bits before the list reads them again.
static const char widgetSourceFile[] = "Screens/ViewFlightLogScreen/EntryListPages";

// ---- Frame -----------------------------------------------------------------------------

namespace {

enum : i32 { EntryRowsPerFrame = 200 };

// Larger depths lie in front. A row's fill is submitted after its text and stays behind it only
// through the smaller depth.
const f32 RowFillDepth = 0.6f;
const f32 RowTextDepth = 0.7f;
const f32 RowLineDepth = 0.72f;
const f32 MarkerDepth = 0.75f;
const f32 ListButtonDepth = 0.9f;
// In line heights: the replay marker's triangle at the rows' left end.
const f32 ReplayMarkerWidth = 0.866f;

struct ListFrame {
  DrawRect area;  // the pages' content area
  f32 lineHeight, margin, rowHeight;
  f64 width;  // of the list in rows
};

// Left and bottom take whichever of the chrome and the safe rect cuts in further, while right and
// top follow the safe rect alone. With a line height of 20 and a margin of 5 a row is 30 high, and
// an area 600 wide is 20 rows wide.
ListFrame makeListFrame(const Application* app, const RendererInterface* renderer, const ScreenChrome* chrome) {
  const UiMetrics& metrics = app->uiMetrics;
  ListFrame f;
  DrawRect safe = renderer->safeRect;
  f.area = {chrome->contentLeft > safe.left ? chrome->contentLeft : safe.left, safe.right,
            chrome->contentBottom > safe.bottom ? chrome->contentBottom : safe.bottom, safe.top};
  f.lineHeight = metrics.lineHeight;
  f.margin = metrics.margin;
  f.rowHeight = metrics.lineHeight + 2 * metrics.margin;
  f.width = (f64)(f.area.right - f.area.left) / f.rowHeight;
  return f;
}

MavlinkFieldsContext fieldsContext(const ViewFlightLogScreenState* s, const Application* app) {
  return MavlinkFieldsContext{s->autopilotSenderId, s->autopilotCapabilities, app->preferences.units,
                              getLocalTimeOffsetMs()};
}

// Relies on the order of the type values: received datagrams come first, then sent ones, then
// everything else. A new type gets its colour from where its value falls.
u32 entryFillColor(u8 type) {
  if (type <= FlightLogOtherLinkMavlink) return ReceivedEntryFillColor;
  if (type <= FlightLogOutgoingRelayedCameraMavlink) return SentEntryFillColor;
  return OtherEntryFillColor;
}

DrawRect screenBox(f64 left, f64 right, f64 bottom, f64 top, const PanZoomView* view) {
  return projectToMapView(left, right, bottom, top, view);
}

// ---- Rows --------------------------------------------------------------------------------

// The widths of a row's columns: each holds the widest text it can show, and
// never less than its usual width in line heights.
struct RowColumns {
  f32 time, sender, sequence;
};

// Fits the columns once for the whole list, so that all rows line up. With a line height of 20 the
// sender column is at least 56 wide; a sender text of 60 makes it 60.05.
RowColumns measureRowColumns(u32 format, const FlightLogIndex* index, const TextStyle* style, f32 lineHeight,
                             const u8* fontMetrics) {
  auto fit = [&](f32 least, const String& widest, f32 before) {
    // A hair more than the text: the layout rounds the room down to font units.
    f32 width = before + textLineWidthAnyDigits(widest, style, fontMetrics) + 0.05f;
    return width > least * lineHeight ? width : least * lineHeight;
  };
  // The time column's left end is the replay marker's.
  const f32 marker = ReplayMarkerWidth * lineHeight;
  const i64 shift = index->timeShiftMs;
  RowColumns c;
  c.time = fit(entryTimeColumnWidth(format), entryTimeText(format, index->endTime, index->startTime, shift), marker);
  if (index->entryCount > 0) {
    // Entries logged before the header read as negative flight times.
    i64 first = flightLogEntryTime(index, 0);
    c.time = std::fmax(c.time, fit(0, entryTimeText(format, first, index->startTime, shift), marker));
  }
  if (format == EntryTimeLocal || format == EntryTimeUtc) {
    c.time = std::fmax(c.time, fit(0, makeString("00:00:00.000"), marker));
  }
  c.sender = fit(2.8f, makeString("255.255"), 0);
  c.sequence = fit(2.8f, makeString("Seq: 255"), 0);
  return c;
}

// The title of a datagram: sender, sequence and summary in three columns, or
// the error text when no packet is shown.
void drawDatagramTitle(u8 type, const u8* payload, u16 length, const DrawRect& title, const DrawRect& clip,
                       const ViewFlightLogScreenState* s, const MavlinkFieldsContext* context, const TextStyle* style,
                       f32 lineHeight, const RowColumns& columns, RendererInterface* renderer) {
  u8 buffer[MavlinkEntrySummaryCapacity];
  ByteWriter text = makeByteWriter(buffer, sizeof buffer);
  MavlinkEntrySummary summary = buildMavlinkEntrySummary(type, payload, length, &s->filterList.table, context, &text);
  TextLayoutResult layout;
  if (summary.shownPackets == 0) {
    drawTextInRectByValue(&layout, makeString(MavlinkEntryParseError), AnchorLeftCentre, &title, &clip, RowTextDepth,
                          style, renderer);
    return;
  }
  f32 gap = 0.5f * lineHeight;
  DrawRect sender = {title.left, title.left + columns.sender, title.bottom, title.top};
  DrawRect sequence = {sender.right + gap, sender.right + gap + columns.sequence, title.bottom, title.top};
  DrawRect rest = {sequence.right + gap, title.right, title.bottom, title.top};
  String part;
  // Sender ids are packed with the system in the high byte and the component in the low one:
  // 0x0164 reads as 1.100.
  formatIntInt(&part, "@.@", summary.senderIds >> 8, summary.senderIds & 0xFF);
  drawTextInRectByValue(&layout, part, AnchorRightCentre, &sender, &clip, RowTextDepth, style, renderer);
  formatInt(&part, "Seq: @", summary.sequence);
  drawTextInRectByValue(&layout, part, AnchorRightCentre, &sequence, &clip, RowTextDepth, style, renderer);
  drawBuilderTextInRect(&layout, &text, AnchorLeftCentre, &rest, &clip, RowTextDepth, style, renderer);
}

// The replay marker: a black triangle pointing right, its base on the
// list's left edge at the point.
void drawReplayMarker(DrawPoint at, f32 lineHeight, const DrawRect& clip, RendererInterface* renderer) {
  DrawPoint tip = {at.x + ReplayMarkerWidth * lineHeight, at.y};
  DrawPoint top = {at.x, at.y + 0.5f * lineHeight}, bottom = {at.x, at.y - 0.5f * lineHeight};
  DrawPoint triangle[3] = {top, bottom, tip};
  drawClippedPolygon(triangle, 3, clip, MarkerDepth, EntryLineColor, &renderer->uiColored2d);
  drawLine(top, tip, MarkerDepth, clip, EntryLineColor, 0.02f * lineHeight, &renderer->uiLine2d);
  drawLine(bottom, tip, MarkerDepth, clip, EntryLineColor, 0.02f * lineHeight, &renderer->uiLine2d);
}

// An arrow of three lines in the button, up or down.
void drawPageArrow(const DrawRect& button, bool up, f32 lineHeight, f32 margin, RendererInterface* renderer) {
  DrawPoint c = rectCenter(button);
  // y grows upward, so the sign alone turns the arrow over. With a line height of 20 the shaft of
  // the up arrow runs from 16 below the centre to 16 above, and the barbs end 8 to each side at
  // height 8, which makes them slant at 45 degrees.
  f32 sign = up ? 1.0f : -1.0f, shaft = 0.8f * lineHeight, barb = 0.4f * lineHeight;
  DrawPoint head = {c.x, c.y + sign * shaft}, tail = {c.x, c.y - sign * shaft};
  f32 thickness = margin / 2;
  drawLine(tail, head, ListButtonDepth + 0.01f, button, TextColor, thickness, &renderer->uiLine2d);
  drawLine(head, DrawPoint{c.x - barb, c.y + sign * barb}, ListButtonDepth + 0.01f, button, TextColor, thickness,
           &renderer->uiLine2d);
  drawLine(head, DrawPoint{c.x + barb, c.y + sign * barb}, ListButtonDepth + 0.01f, button, TextColor, thickness,
           &renderer->uiLine2d);
}

// Centres the list on the row of an entry, counting only the shown entries
// before it.
void centreListOnEntry(ViewFlightLogScreenState* s, i64 entry, i64 entryCount) {
  // The entry count itself is allowed: it is the place after the last entry, which the walk over
  // the rows visits too.
  if (entry > entryCount) entry = entryCount;
  if (entry < 0) entry = 0;
  // Without a bitmap nothing is hidden. With 30 of the first 100 entries hidden, entry 100 sits on
  // row 70, so the view centres at -70.
  i64 hiddenBefore = s->entryHiddenBits ? countSetBitsInPrefix((const u8*)s->entryHiddenBits, (i32)entry) : 0;
  PanZoomView* view = &s->entryListView;
  setViewCenterAndScale(view, DrawPoint64{view->centre.x, -(f64)(entry - hiddenBefore)}, view->scale);
}

}  // namespace

// ---- Entries -----------------------------------------------------------------------------

VIEW_FLIGHT_LOG_PAGE(drawEntriesPage) {
  (void)navigation, (void)textInput, (void)keyboard;
  ProfilingScope region("Entries page");
  ViewFlightLogScreenState* s = state;
  const FlightLogIndex* index = &app->flightLogList.index;
  const i64 n = index->entryCount;
  u64* bits = s->entryHiddenBits;
  const ListFrame f = makeListFrame(app, renderer, chrome);
  const f32 lh = f.lineHeight;
  PanZoomView* view = &s->entryListView;
  view->mode = PanZoomScrollVertical;
  // The bottom comes from the previous frame's walk, because the height of the open details is
  // known only once they are laid out. A value above 0 is taken as 0.
  WorldBox content = {0, f.width, s->entryListBottom < 0 ? s->entryListBottom : 0, 0};
  updatePanZoomView(view, &f.area, &f.area, &content, 0, platform->input.wheelSteps, 1);

  // Jumps: to the replay cursor, or back to the centre entry after a filter change.
  if (s->scrollListToCursor) {
    // The jump counts one unit per entry, so the selection is dropped: open details above the
    // target would push its row down.
    s->selectedEntry = -1;
    centreListOnEntry(s, s->cursor, n);
    s->scrollListToCursor = 0;
  } else if (s->scrollListToEntry) {
    s->selectedEntry = -1;
    centreListOnEntry(s, s->centreEntry, n);
    s->scrollListToEntry = 0;
  }

  // The button column at the top right.
  TextStyle buttonText = makeTextStyle(TextColor, 0.8f * app->uiMetrics.textSize);
  ButtonStyle buttonStyle = makeButtonStyle(&buttonText, f.margin / 2, f.margin, ButtonFillColor, ButtonPressedColor, 0);
  f32 side = 3 * lh, gap = 0.1f * lh;
  DrawRect button = {f.area.right - gap - side, f.area.right - gap, f.area.top - gap - side, f.area.top - gap};
  auto nextButton = [&]() {
    // The top must be set first, as it is read from the old bottom. The rect then stands one place
    // lower for the next button.
    button.top = button.bottom - gap;
    button.bottom = button.top - side;
  };
  f64 pageRows = std::floor((f64)(f.area.top - f.area.bottom) / f.rowHeight);
  auto movePage = [&](f64 rows) {
    setViewCenterAndScale(view, DrawPoint64{view->centre.x, view->centre.y + rows}, view->scale);
  };
  if (bits) {
    WidgetId id = WIDGET_ID(0);
    if (doButton(makeString("Filter"), &button, &f.area, ListButtonDepth, &buttonStyle, renderer, ui, &id).clicked) {
      s->mode = ViewLogModeEntryFilter;
    }
    nextButton();
  }
  {
    WidgetId id = WIDGET_ID(0);
    ButtonResult up = doButton(emptyString(), &button, &f.area, ListButtonDepth, &buttonStyle, renderer, ui, &id);
    drawPageArrow(button, true, lh, f.margin, renderer);
    if (up.clicked || up.held) movePage(pageRows);
    nextButton();
    id = WIDGET_ID(0);
    ButtonResult down = doButton(emptyString(), &button, &f.area, ListButtonDepth, &buttonStyle, renderer, ui, &id);
    drawPageArrow(button, false, lh, f.margin, renderer);
    if (down.clicked || down.held) movePage(-pageRows);
    nextButton();
  }
  u32* format = &app->preferences.flightLogEntryDisplayTimeFormat;
  if (*format >= EntryTimeFormatCount) *format = EntryTimeFlight;
  if (bits) {
    WidgetId id = WIDGET_ID(0);
    // Each click goes to the next format and after the last back to the first: 3 becomes 0. The
    // rows are measured after this, so the new format shows in the same frame.
    if (doButton(makeString(entryTimeFormatName(*format)), &button, &f.area, ListButtonDepth, &buttonStyle, renderer,
                 ui, &id)
            .clicked) {
      *format = (*format + 1) % EntryTimeFormatCount;
    }
  }
  drawScrollbar(4, EntryListScrollbarColor, ListButtonDepth, view, renderer);
  // Texts end left of the button column, which would otherwise cover them.
  const f32 textRight = f.area.right - 2 * gap - side;

  // The rows, from the first entry: a whole word of 64 entries whose shown
  // rows all lie above or below the view, and that holds neither the
  // selected entry nor the marker's place, moves on by its bit count alone.
  f64 detailRows = 0;
  {
    ProfilingScope rows("Draw entries");
    TextStyle style = makeTextStyle(TextOnLightColor, lh);
    MavlinkFieldsContext context = fieldsContext(s, app);
    const WorldBox visible = view->visibleBounds;
    const DrawRect clip = view->screenRect;
    const f64 pixelsPerRow = view->scale;
    const i64 selected = s->selectedEntry;
    const RowColumns columns = measureRowColumns(*format, index, &style, lh, renderer->fontMetrics);
    const f32 timeWidth = columns.time;
    // v is the number of shown entries before i, hence the row i would take. A press is kept in
    // newSelection until the walk ends, so one frame works with one selection throughout.
    i64 v = 0, drawn = 0, newSelection = s->selectedEntry, centreEntry = 0;
    f64 best = 1e18;
    bool marker = false;
    f32 centreY = (clip.bottom + clip.top) / 2;
    // The walk goes one step past the last entry, to place a marker standing at the end and to
    // close the list with a line.
    for (i64 i = 0; i <= n;) {
      if (drawn >= EntryRowsPerFrame) break;
      // Only a full word starting on a multiple of 64 can be skipped; the entries of a shorter
      // last word are taken one by one.
      if (i % 64 == 0 && i + 64 <= n) {
        u64 word = bits ? bits[i / 64] : 0;
        i64 shown = 64 - __builtin_popcountll(word);
        // Such a word is walked entry by entry, so that the details get measured and the marker
        // drawn.
        bool special = (selected >= i && selected < i + 64) || (!marker && s->cursor < i + 64);
        // With 300 rows passed, 64 shown in the word and a visible top of -500, 364 is less than
        // 500 and the whole word lies above.
        bool above = (f64)(v + shown) + detailRows < -visible.top;
        bool below = -(f64)v - detailRows < visible.bottom;
        if (!special && (shown == 0 || above || below)) {
          v += shown;
          i += 64;
          continue;
        }
      }
      f64 rowTop = -(f64)v - detailRows;
      // Comes before the hidden test, so a cursor on a hidden entry marks the line where the next
      // shown row begins.
      if (!marker && i >= s->cursor) {
        drawReplayMarker(worldToScreen(DrawPoint64{0, rowTop}, view), lh, clip, renderer);
        marker = true;
      }
      // A set bit means hidden: entry 70 is bit 6 of word 1. The test of i against n comes first,
      // since the step past the end has no entry of its own.
      if (i < n && bits && ((bits[i / 64] >> (i % 64)) & 1)) {
        ++i;
        continue;
      }
      bool outside = rowTop - 1 > visible.top || rowTop < visible.bottom;
      // The selected entry is worked through even out of view, because its details may reach into
      // the view and their height moves every row below.
      if (outside && i != selected) {
        ++v;
        ++i;
        continue;
      }
      DrawRect box = screenBox(0, f.width, rowTop - 1, rowTop, view);
      drawLine(DrawPoint{box.left, box.top}, DrawPoint{box.right, box.top}, RowLineDepth, clip, EntryLineColor,
               0.02f * lh, &renderer->uiLine2d);
      if (i == n) break;
      {
        ProfilingScope entry("Draw entry");
        f32 distance = centreY - box.top;
        // The row whose top is nearest the middle of the view becomes the entry that a filter
        // change returns to.
        if ((f64)distance * distance < best) {
          best = (f64)distance * distance;
          centreEntry = i;
        }
        u8 type = index->entryTypes[i];
        const u8* payload = flightLogEntryPayload(index, i);
        u16 length = flightLogEntryLength(index, i);
        i64 unixMs = flightLogEntryTime(index, i);
        TextLayoutResult layout;
        DrawRect timeRect = {box.left, box.left + timeWidth, box.bottom, box.top};
        drawTextInRectByValue(&layout, entryTimeText(*format, unixMs, index->startTime, index->timeShiftMs),
                              AnchorRightCentre, &timeRect, &clip, RowTextDepth, &style, renderer);
        DrawRect title = {timeRect.right + 0.5f * lh, box.right < textRight ? box.right : textRight, box.bottom,
                          box.top};
        f32 boxBottom = box.bottom;
        if (i == selected) {
          u8 detailBuffer[EntryDetailCapacity];
          ByteWriter details = makeByteWriter(detailBuffer, sizeof detailBuffer);
          appendEntryDetails(type, payload, length, &details, &s->filterList.table, &context);
          f32 inset = 0.25f * lh;
          // 2000 rows of room keep the rect from limiting the text; the bounds that come back give
          // the height really used.
          DrawRect detailRect = {box.left + inset, title.right - inset, box.bottom - 2000 * f.rowHeight + inset,
                                 box.bottom - inset};
          TextLayoutResult drawnText = {};
          drawBuilderTextInRect(&drawnText, &details, AnchorTopLeft, &detailRect, &clip, RowTextDepth, &style,
                                renderer);
          f32 textBottom = details.position > 0 ? drawnText.bounds.bottom : box.bottom;
          if (textBottom > box.bottom) textBottom = box.bottom;
          boxBottom = textBottom - 0.5f * lh;
          // With a scale of 30, details 90 deep plus half a line of 20 add 100 / 30, about 3.3
          // rows. rowTop is already fixed, so only later rows move.
          if (pixelsPerRow > 0) detailRows += (f64)(box.bottom - boxBottom) / pixelsPerRow;
        }
        if (type <= FlightLogOutgoingRelayedCameraMavlink) {
          drawDatagramTitle(type, payload, length, title, clip, s, &context, &style, lh, columns, renderer);
        } else {
          String text;
          if (buildLogEntryTitle(type, payload, length, &text)) {
            drawTextInRectByValue(&layout, text, AnchorLeftCentre, &title, &clip, RowTextDepth, &style, renderer);
          }
        }
        // The fill spans the details as well, and so does the press area below: a press on open
        // details closes them.
        DrawRect fill = {box.left, box.right, boxBottom, box.top};
        drawColoredRectWithRenderer(fill, RowFillDepth, clip, 0, 0, entryFillColor(type), NoOutlineColor,
                                    &renderer->uiColoredRect, renderer);
        // The button column keeps its own presses.
        DrawRect hit = {fill.left, fill.right < textRight ? fill.right : textRight, fill.bottom, fill.top};
        if (interactDragArea(&hit, view, ui)) newSelection = i == selected ? -1 : i;
      }
      ++drawn;
      ++v;
      ++i;
    }
    s->selectedEntry = (i32)newSelection;
    s->centreEntry = centreEntry;
  }

  i64 hidden = bits ? countSetBits(bits, s->entryHiddenWordCount) : 0;
  f64 contentRows = (f64)(f.area.top - f.area.bottom) / f.rowHeight;
  // The list may scroll until one row is left at the top. With 1000 entries, 200 hidden, 3 rows of
  // details and 21 rows in view the bottom is -800 - 3 - 20 = -823.
  s->entryListBottom = -(f64)(n - hidden) - detailRows - (contentRows - 1);
  handlePanZoomInput(view, ui);
}

// ---- Filter ------------------------------------------------------------------------------

VIEW_FLIGHT_LOG_PAGE(drawEntryFilterPage) {
  (void)textInput, (void)keyboard;
  ViewFlightLogScreenState* s = state;
  renderer->clearColor = SetupBackgroundColor;
  const FlightLogIndex* index = &app->flightLogList.index;
  // Going back is used up here: the count is cleared so that it leads to the list and is not acted
  // on again. The filter page still draws for the rest of this frame.
  if (navigation->popCount > 0) {
    navigation->popCount = 0;
    s->mode = ViewLogModeEntries;
    recomputeEntryHiddenBits(index, &s->filterList.table, s->entryHiddenBits, s->entryHiddenWordCount);
  }
  const ListFrame f = makeListFrame(app, renderer, chrome);
  LogFilterList* list = &s->filterList;
  PanZoomView* view = &list->view;
  view->mode = PanZoomScrollVertical;
  f64 contentRows = (f64)(f.area.top - f.area.bottom) / f.rowHeight;
  // Uses the last frame's row count, as the tree is built further down. With 40 rows and 21 in
  // view the bottom is -39 - 21 = -60, which lets the last row reach the top. Casting before the
  // subtraction keeps a count of 0 from wrapping.
  WorldBox content = {0, f.width, -((f64)s->filterRowCount - 1) - contentRows, 0};
  updatePanZoomView(view, &f.area, &f.area, &content, 0, platform->input.wheelSteps, 1);
  drawScrollbar(4, EntryListScrollbarColor, ListButtonDepth, view, renderer);
  // The rows are drawn with the list and no rect of their own, so its clip must be set first.
  list->clip = view->screenRect;

  EntryFilterRow rows[EntryFilterRowCapacity];
  i32 count = buildEntryFilterRows(&list->table, rows, EntryFilterRowCapacity);
  const WorldBox visible = view->visibleBounds;
  for (i32 r = 0; r < count; ++r) {
    // Each row scans the whole table: only those in view are drawn.
    if (-(f64)r - 1 > visible.top || -(f64)r < visible.bottom) continue;
    // The counts end half a row short of the edge, clear of the scroll bar.
    drawLogFilterRow(r, rows[r].level, entryFilterRowLabel(&rows[r]), rows[r].key, rows[r].mask, list,
                     (f32)(f.width - 0.5), f.lineHeight, WIDGET_ID(r), ui, renderer);
  }
  if (list->filterChanged) {
    list->filterChanged = 0;
    // Hiding or showing entries moves the rows after them, so the next list frame centres again on
    // the entry last seen in the middle.
    s->scrollListToEntry = 1;
  }
  s->filterRowCount = (u32)count;
  handlePanZoomInput(view, ui);
}
