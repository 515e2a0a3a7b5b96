/*
 * Works out the calibration state by reading the ring from the newest text back, in two passes.
 * The first looks for the text that tells whether a calibration runs or how it ended. Only when
 * one runs does the second gather the pending sides and the current side. The ring is only read,
 * and nothing is kept between calls.
 */
#include "DroneLink/CompassCalibrationStatus.h"

#include <cstring>

#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"

const char* const compassSideWords[CompassSideCount] = {"down", "front", "back", "left", "right", "up"};

namespace {

struct Bytes {
  const u8* data;
  i64 length;
};

bool startsWith(Bytes text, const char* prefix) { return ::startsWith(text.data, 0, text.length, prefix); }

bool endsWith(Bytes text, const char* suffix) { return ::endsWith(text.data, text.length, suffix); }

bool contains(Bytes text, const char* part) {
  i64 n = (i64)strlen(part);
  for (i64 i = 0; i + n <= text.length; ++i) {
    if (memcmp(text.data + i, part, (size_t)n) == 0) return true;
  }
  return false;
}

Bytes after(Bytes text, i64 count) { return Bytes{text.data + count, text.length - count}; }

// The rest of the i-th newest text after "[cal] ", or false when it has no
// such prefix.
bool calibrationText(const StatusTextRing* ring, i32 newest, Bytes* rest, u64* time = nullptr) {
  // The u8 cast wraps the index round the ring: with head 0, the newest text is entry 255.
  const StatusTextEntry& e = ring->entries[(u8)(ring->head - 1 - newest)];
  if (time) *time = e.time;
  i64 length = e.length < (i64)StatusTextCapacity ? (i64)e.length : (i64)StatusTextCapacity;
  Bytes text = {e.text, length};
  static const char Prefix[] = "[cal] ";
  if (!startsWith(text, Prefix)) return false;
  *rest = after(text, (i64)sizeof Prefix - 1);
  return true;
}

i32 sideAtStart(Bytes text) {
  for (i32 i = 0; i < CompassSideCount; ++i) {
    if (startsWith(text, compassSideWords[i])) return i;
  }
  return CompassSideNone;
}

u32 pendingSides(Bytes words) {
  u32 mask = 0;
  i64 start = 0;
  // Runs one step past the end so that the last word, which no space follows, is handled too:
  // "down left" sets bits 0 and 3, mask 9.
  for (i64 i = 0; i <= words.length; ++i) {
    if (i < words.length && words.data[i] != ' ') continue;
    Bytes word = {words.data + start, i - start};
    for (i32 side = 0; side < CompassSideCount; ++side) {
      if ((i64)strlen(compassSideWords[side]) == word.length && startsWith(word, compassSideWords[side])) {
        mask |= 1u << side;
      }
    }
    start = i + 1;
  }
  return mask;
}

const char CompleteText[] = "Calibration Complete. Reboot the drone.";

}  // namespace

CompassCalibrationStatus deriveCompassCalibrationStatus(const StatusTextRing* ring) {
  CompassCalibrationStatus s = {};
  s.pendingMask = CompassAllSidesPending;
  s.currentSide = CompassSideNone;
  // The u8 difference holds across the wrap: head 2 and tail 254 give 4 texts.
  i32 count = (u8)(ring->head - ring->tail);
  Bytes r;
  for (i32 i = 0; i < count; ++i) {
    u64 time = 0;
    if (!calibrationText(ring, i, &r, &time)) continue;
    // Tested before the general "calibration " prefix below, which would take a start for an
    // outcome and end the search.
    if (startsWith(r, "calibration started: 2 mag") || startsWith(r, "Rotate vehicle")) {
      s.calibrating = 1;
      s.decidedTime = time;
      break;
    }
    if (startsWith(r, "calibration ")) {
      s.decidedTime = time;
      Bytes outcome = after(r, 12);
      if (startsWith(outcome, "done: ")) {
        s.result = makeString(CompleteText);
      } else if (startsWith(outcome, "failed: ")) {
        Bytes reason = after(outcome, 8);
        formatStr(&s.result, "Calibration Failed: @", stringFromBytes(reason.data, reason.length));
      } else if (startsWith(outcome, "cancelled")) {
        s.result = makeString("Calibration Cancelled");
      }
      // An outcome not named above, such as the start of another sensor's calibration, also ends
      // the search, with an empty result.
      return s;
    }
    if (startsWith(r, "progress <100>")) {
      s.result = makeString(CompleteText);
      s.decidedTime = time;
      return s;
    }
  }
  if (!s.calibrating) return s;

  bool sideFound = false;
  i32 doneSide = CompassSideNone;
  for (i32 i = 0; i < count; ++i) {
    if (!calibrationText(ring, i, &r)) continue;
    if (startsWith(r, "pending: ")) {
      s.pendingMask = pendingSides(after(r, 9));
      // The pending list is older than the side-done text, so that side is taken out: mask 9 with
      // side 3 done leaves 1.
      if (doneSide != CompassSideNone) s.pendingMask &= ~(1u << doneSide);
      break;
    }
    if (startsWith(r, "calibration started: ") || startsWith(r, "calibration done: ") ||
        startsWith(r, "progress <100>")) {
      break;
    }
    // The newest side text wins; the walk goes on only to reach the pending list or the start of
    // the run.
    if (sideFound) continue;
    if (endsWith(r, "side done, rotate to a different side")) {
      sideFound = true;
      s.currentSide = CompassSideNone;
      doneSide = sideAtStart(r);
    } else if (endsWith(r, "orientation detected") || contains(r, "side calibration: progress")) {
      i32 side = sideAtStart(r);
      if (side == CompassSideNone) continue;
      sideFound = true;
      s.currentSide = side;
    }
  }
  return s;
}
