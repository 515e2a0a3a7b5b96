/*
 * Turns the current state of the program into a plain-text report and hands it to the save queue.
 * writeDebugReport calls the section writers in a fixed order, and each of them reads const state
 * and appends to one ByteWriter, so the same code can run first against a writer that merely
 * counts and then against a real buffer. saveDebugReport drives those two passes and passes the
 * filled pages on. Two file-level variables remember the last save between calls, which is how a
 * call can tell that the previous report is still being written.
 */
#include "App/DebugReport.h"

#include "Foundation/DateTime.h"
#include "Foundation/DecimalText.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/Utf8.h"
#include "Network/Address.h"
#include "App/Application.h"
#include "OsLayer/PageAllocation.h"

// Every line is built as a String first (a longer one is cut, its line feed
// with it) and copied whole code point by code point: the texts in it come
// from files, peers and the system, and a malformed byte is dropped.
void writeReportLine(const String& text, ByteWriter* w) { writeUtf8Text(text.text, text.length, w); }

// The pattern needs seven "@", filled in the order year, month, day, hour, minute, second,
// millisecond. It also brings its own line ending, so two calls can share one line of the report.
static void writeTimeLine(const char* pattern, i64 milliseconds, ByteWriter* w) {
  DateTime t = dateTimeFromMilliseconds(milliseconds);
  String line;
  formatIntIntIntIntIntIntInt(&line, pattern, t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
  writeReportLine(line, w);
}

// The label, then the number right-aligned so that both take 60 characters.
static void writeMemoryRow(const char* label, i64 bytes, ByteWriter* w) {
  // Taken before the label is written, so the column counts from the start of this row and not of
  // the report: a row that starts at position 200 has its number end at 260, whatever the label's
  // length.
  i64 lineStart = w->position;
  writeCString(label, w);
  writeDecimalRightAligned(bytes, lineStart + 60, w);
}

// Ends the row with the unit. A row that has more to say after its number calls writeMemoryRow
// itself and adds its own ending.
static void writeMemoryLine(const char* label, i64 bytes, ByteWriter* w) {
  writeMemoryRow(label, bytes, w);
  writeCString(" bytes\n", w);
}

// Walks the table's occupancy bitmap, where bit b of word w stands for record w * 64 + b: word 1,
// bit 3 is record 67.
void writeLoadedFiles(const FileRequestTable* table, ByteWriter* w) {
  for (u32 word = 0; word < FileRequestWords; ++word) {
    // One acquire load per word: the record reads below cannot move ahead of it, and all 64 bits
    // are judged from the same snapshot even if the bitmap changes meanwhile.
    u64 occupied = __atomic_load_n(&table->occupied[word], __ATOMIC_ACQUIRE);
    for (u32 bit = 0; bit < 64; ++bit) {
      if (!((occupied >> bit) & 1)) continue;
      const FileRequest* r = &table->records[word * 64 + bit];
      // An occupied record is not necessarily a loaded file; a request with a status other than
      // success is left out.
      if (fileRequestStatus(r) != FileStatusSuccess) continue;
      String line;
      // The number is the memory held, not the size on disk: a file of 1000 bytes with a reserve
      // of 24 shows as 1024.
      formatStrInt(&line, "\t@: @ bytes\n", r->path, (i64)(r->fileSize + r->reserve));
      writeReportLine(line, w);
    }
  }
}

// Returns a reference into the socket, so nothing is copied here and the result is good only as
// long as the socket is. A kind other than SocketStatusLatest gets the shown text.
static const String& statusOf(const Socket& socket, SocketStatusKind kind) {
  return kind == SocketStatusLatest ? socket.candidateStatus : socket.status;
}

// The pattern must take the port first and the status second, and must end with its own line feed.
void writeSocketLine(const char* pattern, const Socket& socket, SocketStatusKind kind, ByteWriter* w) {
  String line;
  formatIntStr(&line, pattern, socket.actualLocalPort, statusOf(socket, kind));
  writeReportLine(line, w);
}

// Our sockets hand over one packet per service call and keep no receive
// queue; the only queue a socket has is its send ring.
static i64 queuedPackets(const Socket& socket) { return (u8)(socket.writeIndex - socket.readIndex) % SendRingSlotCount; }

// The queue length comes from an eight-bit subtraction, so it survives the wrap of the indices: a
// write index of 2 and a read index of 250 differ by 8 before the modulo. There is no kind to
// choose here; the status is the shown one.
static void writeListenerLine(const char* pattern, const Socket& socket, ByteWriter* w) {
  String line;
  formatIntStrInt(&line, pattern, socket.actualLocalPort, socket.status, queuedPackets(socket));
  writeReportLine(line, w);
}

static void writeSocketStatus(const Application* app, ByteWriter* w) {
  // This report is fixed to the shown texts. The kind is still passed on because
  // writeDroneSocketLines and writeVideoAndSimulatorSocketLines are shared with a report that may
  // ask for the other one.
  const SocketStatusKind kind = SocketStatusShown;
  writeSocketLine("DNS Queries over IPv4: @, @\n", app->dnsClient.ipv4Socket, kind, w);
  writeSocketLine("DNS Queries over IPv6: @, @\n", app->dnsClient.ipv6Socket, kind, w);
  for (i32 i = 0; i < DownloadConnectionCount; ++i) {
    String line;
    formatIntIntStr(&line, "Generic File Download Socket @: @, @\n", i + 1, app->downloadSockets[i].actualLocalPort,
                    statusOf(app->downloadSockets[i], kind));
    writeReportLine(line, w);
  }
  writeSocketLine("Copernicus Downloads: @, @\n", app->copernicusSocket, kind, w);
  writeDroneSocketLines(app, kind, w);
  writeSocketLine("Camera MAVLink: @, @\n", app->cameraMavlinkSocket, kind, w);
  writeSocketLine("SV Video Stream: @, @\n", app->svVideoSocket, kind, w);
  writeListenerLine("MAVLink Listener: port @, @, @ packets in queue\n", app->mavlinkListenerSocket, w);
  writeListenerLine("Video Listener: port @, @, @ packets in queue\n", app->videoListenerSocket, w);
  writeVideoAndSimulatorSocketLines(app, kind, w);
}

void writeDroneSocketLines(const Application* app, SocketStatusKind kind, ByteWriter* w) {
  const Socket& drone = app->droneMavlinkSocket;
  writeSocketLine("Drone MAVLink: @, @\n", drone, kind, w);
  // In other modes the peer table is not read and the section stays at its one line.
  if (drone.mode == SocketModeUdp) {
    for (i32 i = 0; i < SocketPeerCapacity; ++i) {
      // Bit i of the mask tells whether peers[i] is in use; the other entries must not be printed.
      if (!((drone.udp.peerMask >> i) & 1)) continue;
      const AddressRecord& peer = drone.udp.peers[i].address;
      String line;
      // Has no line feed, because the drone's mark may follow on the same line. The line feed is
      // written separately below, so it is there even when the address line was cut.
      formatStr(&line, "   @", stringFromSocketAddress(peer));
      writeReportLine(line, w);
      if (isSameAddress(peer, app->drone.linkAddress)) writeCString(" <-- Drone", w);
      writeByte('\n', w);
    }
  }
}

void writeVideoAndSimulatorSocketLines(const Application* app, SocketStatusKind kind, ByteWriter* w) {
  writeSocketLine("RTSP: @, @\n", app->rtspSocket, kind, w);
  writeSocketLine("RTP: @, @\n", app->rtpSocket, kind, w);
  writeSocketLine("RTCP: @, @\n", app->rtcpSocket, kind, w);
  writeSocketLine("Simulator: @, @\n", app->simulatorSocket, kind, w);
  writeSocketLine("Simulator QLM Primary: @, @\n", app->simulatorPayloadPrimarySocket, kind, w);
  writeSocketLine("Simulator QLM Secondary: @, @\n", app->simulatorPayloadSecondarySocket, kind, w);
}

// The drone link's MAVLink counts, by direction: what the framer threw away,
// and per sender the messages, those lost in sequence gaps, the copies and
// the late ones, the share that arrived in the last second and the byte rate.
static void writeDroneLinkStatistics(const Application* app, ByteWriter* w) {
  // Indexed by the same b as the statistics array below, so the order here must follow the order
  // of those statistics. The array's size is fixed by the constant: if the constant grows without
  // a new name, the last pointers are null.
  static const char* const names[DroneLinkStatisticsCount] = {
      "Relay Client Out", "Drone In",  "Camera In",          "Drone Out",
      "Camera Out",       "Relay To Drone Out", "Relay To Camera Out", "Camera To Relay Out",
  };
  const Socket& drone = app->droneMavlinkSocket;
  String line;
  formatIntInt(&line, "Drone MAVLink socket: @ datagrams too long dropped, @ sends dropped\n",
               drone.oversizeReceiveDrops, drone.sendDrops);
  writeReportLine(line, w);
  for (i32 b = 0; b < DroneLinkStatisticsCount; ++b) {
    const LinkStatistics& s = app->droneLinkState.statistics[b];
    // The count bounds the loop over s.entries, so it is forced into 0 to LinkStatsSenderCapacity
    // first: -1 becomes 0, and one above the capacity becomes the capacity. The printed number of
    // senders is the clamped one.
    i32 count = s.entryCount < 0 ? 0 : s.entryCount > LinkStatsSenderCapacity ? LinkStatsSenderCapacity : s.entryCount;
    writeCString(names[b], w);
    formatIntIntIntInt(&line, ": @ senders, @ bytes skipped, @ bad checksums, @ unknown messages\n", count,
                       (i64)s.skippedBytes, (i64)s.badChecksums, (i64)s.unknownMessages);
    writeReportLine(line, w);
    for (i32 i = 0; i < count; ++i) {
      const LinkStatsEntry& e = s.entries[i];
      // Two ids are packed into senderIds, the second in the low byte: 0x0164 prints as 1/100. A
      // sender's row goes out in three pieces, and the last one carries the line feed.
      formatIntIntIntInt(&line, "   @/@: @ messages, @ lost, ", e.senderIds >> 8, e.senderIds & 0xFF, e.received,
                         e.lost);
      writeReportLine(line, w);
      formatIntInt(&line, "@ duplicated, @ late, ", e.duplicates, e.late);
      writeReportLine(line, w);
      formatIntInt(&line, "@% in the last second, @ bytes/s\n", e.receivedPercentage, e.bytesPerSecond);
      writeReportLine(line, w);
    }
  }
}

// Code point by code point: a malformed sequence ends the text.
static void writeRendererStatus(const RendererInterface* renderer, ByteWriter* w) {
  const ByteWriter& status = renderer->statusWriter;
  // A renderer without a status buffer leaves its section empty under the heading.
  if (!status.buffer) return;
  // The smaller of the two bounds the loop, so a position beyond the capacity cannot lead the
  // decoder past the end of the buffer.
  i64 length = status.position < status.capacity ? status.position : status.capacity;
  i64 cursor = 0;
  while (cursor < length) {
    i32 c = decodeNextCodePoint(status.buffer, length, &cursor);
    if (c < 0) break;
    writeCodePoint(c, w);
  }
}

void writeReportHeading(ByteWriter* w) {
  writeCString("Sorvane Flight 3.8.1\n", w);
  // The clock is read once, so both times name the same instant, to the millisecond.
  i64 utc = getUtcTimeMs();
  writeTimeLine("Generated @-@-@ @:@:@.@ UTC, ", utc, w);
  // Local time is the same count shifted by the offset and sent through the same conversion: an
  // offset of 3600000 shows one hour later.
  writeTimeLine("@-@-@ @:@:@.@ Local Time\n\n", utc + getLocalTimeOffsetMs(), w);
}

// The sizeof rows follow their types at compile time, but the list is kept by hand: a new record
// shows up once a row is added for it. Deeper indentation marks a row as part of the one above it,
// so the column is not meant to be summed.
void writeMemoryUsage(const Platform* platform, const RendererInterface* renderer, ByteWriter* w) {
  writeCString("--- Memory Usage ---\n", w);
  writeCString("Global Variables\n", w);
  writeMemoryLine("   Profiling Regions: ", (i64)sizeof(ProfilingRegions), w);
  writeMemoryLine("Static Allocation: ", platform->stateBlockSize, w);
  writeMemoryLine("   Platform: ", (i64)sizeof(Platform), w);
  writeMemoryLine("   Renderer and Application: ", platform->rendererAndApplicationSize, w);
  // Written without the usual unit, because the text below finishes this row with the bytes in
  // use.
  writeMemoryRow("      Image Memory Buffer: ", renderer->imageMemorySize, w);
  String used;
  formatInt(&used, " bytes (@ bytes used)\n", renderer->imageMemoryUsedBytes);
  writeReportLine(used, w);
  writeMemoryLine("      Renderer Interface: ", (i64)sizeof(RendererInterface), w);
  writeMemoryLine("      Application: ", (i64)sizeof(Application), w);
  writeMemoryLine("         TileMaps: ", (i64)sizeof(TileMaps), w);
  writeMemoryLine("         Drone: ", (i64)sizeof(Drone), w);
  writeMemoryLine("         FlightLogger: ", (i64)sizeof(FlightLogger), w);
  writeMemoryLine("         FlightLogList: ", (i64)sizeof(FlightLogList), w);
  writeMemoryLine("         AurexGeofence: ", (i64)sizeof(AurexGeofence), w);
  writeMemoryLine("         AurexDropLocations: ", (i64)sizeof(AurexDropLocations), w);
  writeMemoryLine("         RozavazeVozoRadurorer: ", (i64)sizeof(RozavazeVozoRadurorer), w);
  writeMemoryLine("         WaypointMissionEditor: ", (i64)sizeof(WaypointMissionEditor), w);
  writeMemoryLine("         TransectRegion: ", (i64)sizeof(TransectRegion), w);
  writeMemoryLine("         MissionList: ", (i64)sizeof(MissionList), w);
  writeMemoryLine("         VectorOverlayLoader: ", (i64)sizeof(VectorOverlayLoader), w);
  writeMemoryLine("         RasterOverlayLoader: ", (i64)sizeof(RasterOverlayLoader), w);
  writeMemoryLine("         OverlayList: ", (i64)sizeof(OverlayList), w);
  writeMemoryLine("         KmzEditor: ", (i64)sizeof(KmzEditor), w);
  writeMemoryLine("         ExportedKmzList: ", (i64)sizeof(ExportedKmzList), w);
  writeMemoryLine("         ElevationMapLoader: ", (i64)sizeof(ElevationMapLoader), w);
}

// Runs twice for each saved report, so it must not change what it reports on: whatever makes the
// second pass longer than the first is lost at the end of the buffer.
void writeDebugReport(const Application* app, const Platform* platform, const RendererInterface* renderer,
                      ByteWriter* w) {
  writeReportHeading(w);
  writeMemoryUsage(platform, renderer, w);
  writeCString("Asset Files:\n", w);
  writeLoadedFiles(&platform->fileService.assetTable, w);
  writeCString("Filesystem Files:\n", w);
  writeLoadedFiles(&platform->fileService.documentsTable, w);

  writeCString("\n--- Socket Status ---\n", w);
  writeSocketStatus(app, w);

  writeCString("\n--- Drone Link ---\n", w);
  writeDroneLinkStatistics(app, w);

  writeCString("\n--- Flight Log ---\n", w);
  writeFlightLogStatus(&app->flightLogger, w);

  writeCString("\n--- Renderer Status ---\n", w);
  writeRendererStatus(renderer, w);
  // Written whatever the status text ended with, so that the profiling report begins on a new
  // line.
  writeByte('\n', w);

  writeProfilingReport(getProfilingRegions(), w);
}

// The last report's save. A new report waits until it finished, so a stalled
// file thread does not pile up reports, and a full queue (which leaves the
// buffer with the caller) is seen and the buffer given back.
static SaveResult lastReportSave;
// Until a report has been queued there is no save to wait for, and the status of lastReportSave is
// not consulted.
static bool lastReportQueued;

// Both variables change together. Call it when no save is under way, since the queue was given the
// address of lastReportSave.
void resetDebugReportState() {
  lastReportSave = SaveResult{};
  lastReportQueued = false;
}

void saveDebugReport(const Application* app, Platform* platform, const RendererInterface* renderer) {
  // A status below FileStatusSuccess means that the save is still under way. Success and the
  // values above it end the wait, so a failed save does not stop later reports.
  if (lastReportQueued && saveResultStatus(&lastReportSave) < FileStatusSuccess) return;
  ByteWriter counter = makeCountingWriter();
  writeDebugReport(app, platform, renderer, &counter);
  // The size has to fit the signed 32 bits it is cast to, so a report above 2147483647 bytes is
  // skipped.
  if (counter.position > 0x7FFFFFFF) return;
  i32 size = (i32)counter.position;
  u8* buffer = (u8*)allocatePages(size);
  // lastReportQueued has not been touched yet, so the next call simply tries again.
  if (!buffer) return;
  // The second pass may take a few bytes more (the clock moved on): it is cut.
  ByteWriter w = makeByteWriter(buffer, size);
  // This pass may also come out shorter than the count. That is why the queue gets both
  // w.position, the length of the text, and size, the length of the allocation.
  writeDebugReport(app, platform, renderer, &w);
  String path = makeString("Debug/DebugReport.txt");
  // Cleared before the queue receives its address; clearing it afterwards could wipe out a status
  // already written. It is file-level because the save outlives this call.
  lastReportSave = SaveResult{};
  // Diagnostics, rewritten every second: still replaced whole, but not
  // flushed to the disk each time as user files are.
  queueFileSave(&path, "text/plain", buffer, (u32)w.position, (u32)size, 1, SaveModeReplaceUnflushed,
                &platform->fileService.saveQueue, &lastReportSave);
  lastReportQueued = true;
  // The pages are freed only in this case. Otherwise they now belong to the save, and this
  // function must not touch them again.
  if (saveResultStatus(&lastReportSave) == FileStatusTooManyOpenFiles) freePages(buffer);
}
