#pragma once
// The developer screens' readers of typed and picked text: a synthesizer
// tune and a CSV file's latitude and longitude columns. Both take any bytes.
#include "FlightLog/ShapefileZip.h"
#include "Platform/AudioMixer.h"

// Groups of up to four numbers in braces, {seconds, hz, startVolume,
// hzSweep}; a "}" after one to four numbers adds the group (it stays open,
// so a later "}" adds it again with what followed). At most
// TuneSegmentCapacity segments; the scan stops at a malformed sequence.
i32 parseTuneText(const u8* text, i64 length, ToneSegment segments[TuneSegmentCapacity]);

// One point per data row, {longitude, latitude}, from the columns whose
// header cells hold "latitude" and "longitude" as subsequences (case
// ignored); a missing or empty cell reads 0. Rows beyond the list's
// capacity are not stored: the answer is how many were left out.
i64 readCsvPoints(const u8* data, i64 size, ShapefilePoints* out);
