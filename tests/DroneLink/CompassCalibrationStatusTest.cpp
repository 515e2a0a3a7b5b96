// A compass calibration as the "[cal] " status texts tell it, oldest text
// first in each case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DroneLink/CompassCalibrationStatus.h"

namespace {

// Writes at head and then moves head on, so the newest text sits one slot before head and tail
// marks the oldest.
void push(StatusTextRing* ring, const std::string& text) {
  StatusTextEntry& e = ring->entries[ring->head];
  memset(&e, 0, sizeof e);
  // A longer text is cut to the entry's room and gets no ending zero when it fills it, so only
  // length tells where it ends.
  size_t n = text.size() < (size_t)StatusTextCapacity ? text.size() : (size_t)StatusTextCapacity;
  memcpy(e.text, text.data(), n);
  e.length = (u16)n;
  ring->head = (u8)(ring->head + 1);
  // Head and tail being equal means an empty ring, so when head catches up the oldest text is
  // given up; at most 255 texts are held.
  if (ring->head == ring->tail) ring->tail = (u8)(ring->tail + 1);
}

// Built from the stored length, so the comparison does not depend on an ending zero.
std::string resultOf(const CompassCalibrationStatus& s) { return std::string((const char*)s.result.text, s.result.length); }

TEST(CompassCalibrationStatus, MessagesDecideTheState) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    u32 calibrating;
    const char* result;
    // One bit per side: down 0, front 1, back 2, left 3, right 4, up 5. A list without right, for
    // example, gives 0b101111, and 63 is all six, also expected when no list was sent.
    u32 pending;
    // The bit number of the side being turned, -1 when there is none.
    i32 side;
  };
  const Case cases[] = {
      {"nothing", {}, 0, "", 63, -1},
      {"other texts only", {"Armed", "[cal] nothing of note"}, 0, "", 63, -1},
      {"failed", {"[cal] calibration started: 2 mag", "[cal] calibration failed: no mag"}, 0,
       "Calibration Failed: no mag", 63, -1},
      {"progress 100 alone", {"[cal] progress <100>"}, 0, "Calibration Complete. Reboot the drone.", 63, -1},
      {"done", {"[cal] calibration done: mag"}, 0, "Calibration Complete. Reboot the drone.", 63, -1},
      {"cancelled", {"[cal] calibration started: 2 mag", "[cal] calibration cancelled"}, 0, "Calibration Cancelled",
       63, -1},
      {"another kind of calibration", {"[cal] calibration started: 2 gyro"}, 0, "", 63, -1},
      {"an unknown calibration word", {"[cal] calibration resumed"}, 0, "", 63, -1},
      {"started without pending", {"[cal] calibration started: 2 mag"}, 1, "", 63, -1},
      {"pending list",
       {"[cal] calibration started: 2 mag", "[cal] pending: back front left right up down"}, 1, "", 63, -1},
      {"a side detected",
       {"[cal] calibration started: 2 mag", "[cal] pending: back front left up down",
        "[cal] back orientation detected"},
       1, "", 0b101111, 2},
      {"a side in progress",
       {"[cal] calibration started: 2 mag", "[cal] pending: back front left right up down",
        "[cal] left side calibration: progress <40>"},
       1, "", 63, 3},
      {"a side done",
       {"[cal] calibration started: 2 mag", "[cal] pending: back front left right up down",
        "[cal] back orientation detected", "[cal] back side done, rotate to a different side"},
       1, "", 63 & ~(1u << 2), -1},
      {"only the newest side message counts",
       {"[cal] calibration started: 2 mag", "[cal] pending: back front left right up down",
        "[cal] back side done, rotate to a different side", "[cal] up orientation detected"},
       1, "", 63, 5},
      {"a side message of no known side is passed over",
       {"[cal] calibration started: 2 mag", "[cal] front orientation detected", "[cal] sideways orientation detected"},
       1, "", 63, 1},
      {"an empty word between two spaces is ignored",
       {"[cal] Rotate vehicle", "[cal] pending: back  front"}, 1, "", 0b110, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ring for each case, so no text of an earlier case can decide a later one.
    StatusTextRing ring = {};
    for (const std::string& t : c.texts) push(&ring, t);
    CompassCalibrationStatus s = deriveCompassCalibrationStatus(&ring);
    EXPECT_EQ(s.calibrating, c.calibrating);
    EXPECT_EQ(resultOf(s), c.result);
    EXPECT_EQ(s.pendingMask, c.pending);
    EXPECT_EQ(s.currentSide, c.side);
  }
}

TEST(CompassCalibrationStatus, WrappedRingsFullTextsAndLongReasons) {
  StatusTextRing ring = {};
  push(&ring, "[cal] calibration started: 2 mag");
  for (i32 i = 0; i < 300; ++i) push(&ring, std::string(50, 'x'));  // wraps, drops the start
  // 301 pushes leave head at 45 and tail at 46. The start message in slot 0 is gone, and the
  // filler texts carry no "[cal] " prefix.
  EXPECT_EQ(deriveCompassCalibrationStatus(&ring).calibrating, 0u);
  // The prefix up to the reason takes 26 bytes, which leaves 256 - 26 = 230 of the 300. The
  // failure is reported although its start message is no longer in the ring.
  push(&ring, "[cal] calibration failed: " + std::string(300, 'r'));  // the text keeps 256 bytes
  CompassCalibrationStatus s = deriveCompassCalibrationStatus(&ring);
  // "Calibration Failed: " and the 230 bytes the text kept after "failed: ".
  EXPECT_EQ(resultOf(s), "Calibration Failed: " + std::string(230, 'r'));
  // A damaged length past the entry's room reads only the room.
  ring.entries[(u8)(ring.head - 1)].length = 60000;
  // Derived again from the changed ring, since s still holds the earlier result.
  s = deriveCompassCalibrationStatus(&ring);
  EXPECT_EQ(resultOf(s), "Calibration Failed: " + std::string(230, 'r'));
}

}  // namespace
