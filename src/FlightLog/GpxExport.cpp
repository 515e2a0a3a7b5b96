// A flight log as GPX 1.0: a waypoint per payload drop and a track point per
// Augmented Position entry, elevations by the chosen mode.
#include <cmath>
#include <cstring>

#include "DroneLink/FlightLogEntry.h"
#include "FlightLog/FlightLogExports.h"
#include "FlightLog/FlightLogList.h"
#include "Foundation/BitSet.h"
#include "Foundation/DecimalText.h"

namespace {

// The elevation may be NaN or infinite, which writePointBody takes as having none.
struct GpxPoint {
  f64 latitude, longitude, elevation;
};

f64 modeElevation(const FlightLogReplay* replay, u32 mode, bool waypoint) {
  const VehicleState* v = &replay->drone.vehicle;
  switch (mode) {
    case GpxElevationMslDem: return replay->altitudeMslFromElevationMap;
    case GpxElevationMslPilot: return replay->altitudeMslFromInputtedTakeoffElevation;
    case GpxElevationAgl: return replay->altitudeAgl;
    case GpxElevationAto: return v->relativeAltitude;
    // The raw mode uses different sources: a waypoint divides altitudeMsl by 1000, so 123456 gives
    // 123.456, while a track point takes gpsAltitude as it is.
    default: return waypoint ? v->altitudeMsl / 1000.0 : v->gpsAltitude;
  }
}

// Reads the state the replay holds at this moment, so it must be called after the step for an
// entry and before the next one.
GpxPoint pointNow(const FlightLogReplay* replay, u32 mode, bool waypoint) {
  const VehicleState* v = &replay->drone.vehicle;
  return GpxPoint{v->position.latitude + v->latitudeOffset, v->position.longitude + v->longitudeOffset,
                  modeElevation(replay, mode, waypoint)};
}

// The position, elevation and time lines of a point, indented by depth tabs.
void writePointBody(const char* tag, const GpxPoint& p, i64 time, const char* indent, ByteWriter* w) {
  // Leaves the element open: the caller adds a name where it has one and writes the closing tag.
  writeCString(indent, w);
  writeCString("<", w);
  writeCString(tag, w);
  writeCString(" lat=\"", w);
  writeDouble(p.latitude, 0, 6, 0, w);
  writeCString("\" lon=\"", w);
  writeDouble(p.longitude, 0, 6, 0, w);
  writeCString("\">\n", w);
  // NaN is no number to a GPX reader: such a point has no elevation.
  if (std::isfinite(p.elevation)) {
    writeCString(indent, w);
    writeCString("\t<ele>", w);
    writeDouble(p.elevation, 0, 3, 0, w);
    writeCString("</ele>\n", w);
  }
  writeCString(indent, w);
  writeCString("\t<time>", w);
  writeIsoTime(time, w);
  writeCString("Z</time>\n", w);
}

void writeWaypoints(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName,
                    u32 initialAurexDropCount, u32 mode, const u64* verdicts, ByteWriter* w) {
  // Starts the log over, so the counts below begin at the replay's fresh state.
  initFlightLogReplay(replay, logName, initialAurexDropCount);
  i64 cursor = 0;
  i32 written = 0, chargesWritten = 0;
  while (cursor < index->entryCount) {
    ExportStep step = stepExportReplay(&cursor, FlightLogLatestTime64, index, replay);
    if (step.type == FlightLogReplayNoEntry) break;
    const AurexDropLocations* drops = &replay->aurexDrops;
    const RozavazeVozoRadurorer* charges = &replay->kobaDrops;
    // Drops are found by comparing these totals with those of the step before, not by entry type.
    // A step in which a total grew gives one waypoint, for the newest drop.
    i32 dropCount = drops->realCount + drops->simulatedCount;
    i32 chargeCount = charges->realCount + charges->simulatedCount;
    GpxPoint p = pointNow(replay, mode, true);
    if (written < dropCount) {
      i32 newest = dropCount - 1;
      const PayloadState* payload = &replay->drone.payload;
      // A drop marked in nimbrilBits is numbered by its own counter. Others take both Aurex
      // counters less the count at the start: 7 and 5 with 10 at the start make drop 2. Past the
      // table's capacity no bit is read and the second way applies.
      i64 number = newest < AurexDropCapacity && testBit(drops->nimbrilBits, (u64)newest)
                       ? (i64)payload->nimbrilState.dropCount
                       : (i64)(i32)((u32)(payload->aurexState.dropCountA + payload->aurexState.dropCountB) -
                                    initialAurexDropCount);
      writePointBody("wpt", p, step.time, "\t", w);
      writeCString("\t\t<name>Drop ", w);
      writeSignedDecimal(number, w);
      writeCString("</name>\n\t</wpt>\n", w);
    }
    if (chargesWritten < chargeCount) {
      i32 newest = chargeCount - 1;
      // A charge beyond the table has no stored data: it is named Ditch, with weight and id 0.
      bool inTable = newest < KobaDropCapacity;
      bool armed = inTable && testBit(charges->armedBits, (u64)newest);
      bool dud = inTable && testBit(verdicts, (u64)newest);
      writePointBody("wpt", p, step.time, "\t", w);
      writeCString("\t\t<name>", w);
      // Arming is tested first, so a charge that was not armed is a Ditch even when its verdict
      // bit is set.
      writeCString(!armed ? "Ditch" : dud ? "Dud" : "Exploded", w);
      writeCString(" ", w);
      writeSignedDecimal(inTable ? charges->weights[newest] : 0, w);
      writeCString(" lb ID:", w);
      writeSignedDecimal(inTable ? charges->payloadIds[newest] : 0, w);
      writeCString("</name>\n\t</wpt>\n", w);
    }
    // Taken over on every step, also when a total went down, so that a later rise counts as new.
    written = dropCount;
    chargesWritten = chargeCount;
  }
}

}  // namespace

void exportGpx(FlightLogReplay* replay, const FlightLogIndex* index, const String& logName, u32 initialAurexDropCount,
               u32 elevationMode, ByteWriter* w) {
  // Any value above the last known mode falls back to the raw elevations.
  u32 mode = elevationMode <= GpxElevationAto ? elevationMode : GpxElevationRaw;
  // The pilot's verdicts, which the job marked from the log's Edit entries:
  // replaying a charge's drop records it afresh with its dud bit clear, so
  // they are read from this copy and put back for the next pass.
  u64 verdicts[sizeof replay->kobaDrops.dudBits / 8];
  memcpy(verdicts, replay->kobaDrops.dudBits, sizeof verdicts);
  writeCString("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n\n", w);
  writeCString("<gpx version=\"1.0\" creator=\"Sorvane\">\n", w);
  writeCString("\t<metadata>\n", w);
  writeCString("\t\t<link href=\"", w);
  // The maker's site as the log's settings name it, empty when unset.
  initFlightLogReplay(replay, logName, initialAurexDropCount);
  i64 cursor = 0;
  // Runs only up to the log's start time, which is enough to bring in the settings recorded by
  // then; the waypoint pass starts over afterwards.
  replayExportTo(&cursor, index->startTime, index, replay);
  const String& host = replay->preferences.makerWebServer;
  if (host.length > 0) {
    writeCString("https://", w);
    writeXmlText(host.text, host.length, w);
    writeCString("/", w);
  }
  writeCString("\">\n", w);
  writeCString("\t\t\t<text>Sorvane</text>\n", w);
  writeCString("\t\t</link>\n", w);
  writeCString("\t</metadata>\n", w);
  writeWaypoints(replay, index, logName, initialAurexDropCount, mode, verdicts, w);
  writeCString("\t<trk>\n\t\t<name>", w);
  String stem = flightLogStem(logName);
  writeXmlText(stem.text, stem.length, w);
  writeCString("</name>\n\t\t<trkseg>\n", w);
  // The waypoint pass left the replay at the end of the log, so the track needs a fresh start and
  // a cursor back at 0.
  initFlightLogReplay(replay, logName, initialAurexDropCount);
  cursor = 0;
  while (cursor < index->entryCount) {
    ExportStep step = stepExportReplay(&cursor, FlightLogLatestTime64, index, replay);
    if (step.type == FlightLogReplayNoEntry) break;
    // Other entries give no point, but the step has already applied them to the state that
    // pointNow reads.
    if (step.type != FlightLogAugmentedPosition) continue;
    writePointBody("trkpt", pointNow(replay, mode, false), step.time, "\t\t\t", w);
    writeCString("\t\t\t</trkpt>\n", w);
  }
  writeCString("\t\t</trkseg>\n\t</trk>\n</gpx>\n", w);
  // Has to follow the last replay pass, since each pass can change these bits again.
  memcpy(replay->kobaDrops.dudBits, verdicts, sizeof verdicts);
}
