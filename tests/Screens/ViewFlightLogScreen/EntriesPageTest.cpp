// The Entries page and its filter in whole frames of the program, reached
// from the Main Screen: rows with their titles, a selected entry's details,
// the filter rows, and the screenshots of both pages.
#include <gtest/gtest.h>

#include "DroneLink/MavlinkNames.h"
#include "DroneLink/MavlinkWriter.h"
#include "DroneLink/NodePeer.h"
#include "Screens/ViewFlightLogScreen/EntryListModel.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldsTestSupport.h"
#include "Screens/ViewFlightLogScreen/ViewLogBench.h"
#include "TestSupport.h"

namespace {

// Opens the viewer on a short log and its Entries page from the menu bar.
bool openEntries(ViewLogBench* b, const std::string& log, i32 w, i32 h) {
  if (!b->openViewer(log, w, h)) return false;
  ViewFlightLogScreenState* s = b->state();
  if (!b->framesUntil([&] { return b->drew("Entries") || b->drew("0 s"); })) return false;
  if (!b->drew("Entries") && !b->clickText("0 s", [&] { return s->mode == ViewLogModeMenuBar; })) return false;
  return b->clickText("Entries", [&] { return s->mode == ViewLogModeEntries; });
}

std::string shortLog() {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 3);
  const u8 button[] = {0x3F, 0x01};  // button 319
  log.entry(ViewLogStart + 3500, FlightLogButtonPressed, button, sizeof button);
  const u8 edit[] = {1, 2, 3};
  log.entry(ViewLogStart + 3600, FlightLogEdit, edit, sizeof edit);
  const u8 broken[] = {0xFE, 0x09, 0x00};  // no packet completes
  log.entry(ViewLogStart + 3700, FlightLogIncomingMavlink, broken, sizeof broken);
  return log.bytes;
}

}  // namespace

TEST(EntriesPage, ListsSelectsAndFilters) {
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1920, 1080}}) {
    ViewLogBench b;
    ASSERT_TRUE(openEntries(&b, shortLog(), size.first, size.second)) << statusText(b.r);
    ViewFlightLogScreenState* s = b.state();
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("Log header") && b.drew("Button 319 pressed"); }));
    EXPECT_TRUE(b.drew("Edit"));
    // A title wider than its row is cut at its end (at 800 pixels this one).
    EXPECT_TRUE(b.drew("ERROR: Failed to parse any Mavlink packet")) << b.glyphText;
    EXPECT_TRUE(b.drew("Filter"));
    EXPECT_TRUE(b.drew("Flight Time"));
    // A tap on the first position selects it; its details show under it.
    ASSERT_TRUE(b.clickText("Augmented position", [&] { return s->selectedEntry >= 0; }));
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("lat: 46.6"); }));
    EXPECT_EQ(b.unreadableTexts(), "");
    std::string suffix = std::to_string(size.first) + "x" + std::to_string(size.second) + ".png";
    b.screenshot(("ViewFlightLogEntries" + suffix).c_str());
    // The time format steps on with each press.
    u32* format = &b.app->preferences.flightLogEntryDisplayTimeFormat;
    *format = 0;
    ASSERT_TRUE(b.clickText("Flight Time", [&] { return *format == 1; }));
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("Local Time"); }));
    // The filter page: the log's kinds; Back returns to the list.
    ASSERT_TRUE(b.clickText("Filter", [&] { return s->mode == ViewLogModeEntryFilter; }));
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("All") && b.drew("Augmented Position"); }));
    EXPECT_TRUE(b.drew("Button Pressed/Released"));
    EXPECT_FALSE(b.drew("Incoming MAVLink"));
    EXPECT_EQ(b.unreadableTexts(), "");
    b.screenshot(("ViewFlightLogFilter" + suffix).c_str());
    // Unticking the positions hides them once the page is left.
    ASSERT_TRUE(b.clickText("Augmented Position", [&] { return s->scrollListToEntry == 1; }));
    b.pressAndRelease(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(b.framesUntil([&] { return s->mode == ViewLogModeEntries; }));
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("Log header") && !b.drew("Augmented position"); }));
    // The broken datagram stays listed; at 800 pixels the local time's
    // column leaves its title too little room, and the title ends in "…".
    EXPECT_TRUE(b.drew("ERROR: Failed to parse any Mavlink"));
  }
}

namespace {

// SYS_STATUS packets from 1.1 whose sequence numbers run 250 to 255 and
// wrap, after an hour of positions: the widest times and sequence numbers.
std::string hourLogEndingInDatagrams() {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 3600);
  u8 sequence = 250;
  for (i32 i = 0; i < 8; ++i) {
    u8 packet[64];
    ByteWriter w = makeByteWriter(packet, sizeof packet);
    LengthFieldMark mark = beginMavlinkPacket(&sequence, 0x0101, 1, 0, &w);
    const u8 payload[31] = {};
    writeBytes(payload, sizeof payload, &w);
    finishMavlinkPacket(mark, &w);
    log.entry(ViewLogStart + 3600000 + 111 * (i + 1), FlightLogIncomingMavlink, packet, (size_t)w.position);
  }
  return log.bytes;
}

}  // namespace

// Every column of a datagram's row holds its widest text whole in each time
// format: a sequence number of three digits beside "Seq:", a time an hour
// into the flight, a POSIX time.
TEST(EntriesPage, ColumnsHoldTheirWidestTexts) {
  const std::string log = hourLogEndingInDatagrams();
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1280, 720}, std::pair<i32, i32>{1920, 1080}}) {
    ViewLogBench b;
    ASSERT_TRUE(b.openViewer(log, size.first, size.second)) << statusText(b.r);
    ViewFlightLogScreenState* s = b.state();
    const FlightLogIndex* index = &b.list()->index;
    // The replay at the log's end, so that the list opens on its last rows.
    s->playing = 0;
    s->targetTime = index->endTime;
    ASSERT_TRUE(b.framesUntil([&] { return s->cursor == index->entryCount; }));
    ASSERT_TRUE(b.openMenuBar());
    ASSERT_TRUE(b.clickText("Entries", [&] { return s->mode == ViewLogModeEntries; }));
    s->scrollListToCursor = 1;
    const i64 last = flightLogEntryTime(index, index->entryCount - 1);
    u32* format = &b.app->preferences.flightLogEntryDisplayTimeFormat;
    for (u32 f = 0; f < EntryTimeFormatCount; ++f) {
      *format = f;
      std::string time = text(entryTimeText(f, last, index->startTime, index->timeShiftMs));
      ASSERT_TRUE(b.framesUntil([&] { return b.drew(time); })) << time << "\n" << b.glyphText;
      EXPECT_TRUE(b.drew("Seq: 255") && b.drew("Seq: 1")) << b.glyphText;
      EXPECT_TRUE(b.drew("1.1"));
      EXPECT_EQ(b.unreadableTexts(), "") << entryTimeFormatName(f);
      std::string name = "ViewFlightLogColumns" + std::to_string(f) + "_" + std::to_string(size.first) + "x" +
                         std::to_string(size.second) + ".png";
      b.screenshot(name.c_str());
    }
  }
}

// One logged datagram of each group of the inspector's decoders, framed by
// node-mavlink (tests/peers/inspector-groups.js): each row, tapped on the
// Entries page, shows under it the fields its decoder writes.
TEST(EntriesPage, AnEntryOfEachDecoderGroupShowsItsFields) {
  NodePeer peer;
  size_t cursor = 0;
  ASSERT_TRUE(peer.start("inspector-groups.js", {}) && peer.next("done", &cursor, 60));
  struct Group {
    std::string title, time, fields;
  };
  std::vector<Group> groups;
  LogWriter log;
  log.header(ViewLogStart);
  i64 at = ViewLogStart + 100;
  for (const Json& e : peer.all("frame")) {
    std::vector<u8> bytes;
    const std::string& hex = e["frame"].str();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back((u8)std::stoi(hex.substr(i, 2), nullptr, 16));
    log.entry(at, FlightLogIncomingMavlink, bytes.data(), bytes.size());
    at += 100;
    static MavlinkFrame frame;
    memset(&frame, 0, sizeof frame);
    parseMavlinkBytes(&frame, bytes.data(), 0, (i32)bytes.size());
    ASSERT_TRUE(frame.ready) << e["case"].str();
    static u8 buffer[6000];
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    const MavlinkFieldsContext context = testFieldsContext();
    appendMavlinkMessageFields(&frame, &context, &w);
    String name = getMavlinkMessageName(frame.messageId);
    // Rows are tapped on their flight time: a long title is cut at 800 pixels.
    // The first four lines: the page cuts longer details at its foot.
    std::string fields((const char*)buffer, (size_t)w.position);
    size_t end = 0;
    for (i32 line = 0; line < 4 && end != std::string::npos; line += 1) end = fields.find('\n', end + (line > 0));
    groups.push_back({std::string((const char*)name.text, name.length) + " (" + std::to_string(frame.messageId) + ")",
                      "0." + std::to_string(groups.size() + 1) + "00 s", fields.substr(0, end)});
    ASSERT_FALSE(groups.back().fields.empty()) << e["case"].str();
  }
  ASSERT_EQ(groups.size(), 7u);
  log.track(at, 3);
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1920, 1080}}) {
    ViewLogBench b;
    ASSERT_TRUE(openEntries(&b, log.bytes, size.first, size.second)) << statusText(b.r);
    ViewFlightLogScreenState* s = b.state();
    ASSERT_TRUE(b.framesUntil([&] { return b.drew(groups.back().time); })) << b.glyphText;
    // From the last row up, so that the details opened under a row never
    // push the next row to tap out of the page.
    for (size_t g = groups.size(); g-- > 0;) {
      i32 before = s->selectedEntry;
      ASSERT_TRUE(b.clickText(groups[g].time, [&] { return s->selectedEntry != before; })) << groups[g].title << "\n" << b.glyphText;
      EXPECT_TRUE(b.framesUntil([&] { return b.drew(groups[g].fields); })) << groups[g].title << "\n" << groups[g].fields << "\n" << b.glyphText;
      EXPECT_EQ(b.unreadableTexts(), "") << groups[g].title;
      std::string name = "ViewFlightLogGroup" + std::to_string(g) + "_" + std::to_string(size.first) + "x" +
                         std::to_string(size.second) + ".png";
      b.screenshot(name.c_str());
    }
  }
}
