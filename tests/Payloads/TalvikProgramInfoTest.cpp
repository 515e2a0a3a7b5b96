// The Talvik's service text: which boards answer, each board's counters,
// texts and errors, each bay's NFC tag, and a writer that runs out of room.
#include <gtest/gtest.h>

#include <string>

#include "DroneLink/DroneTestSupport.h"
#include "Payloads/PayloadState.h"

namespace {

// 100 s in microseconds, so Now - 3000001 stays positive and a time of 0 lies far outside the 3 s
// limit.
const i64 Now = 100000000;

// Formats into a 4096-byte buffer and trims the string to the writer's position, so comparisons
// see the text without the trailing zero bytes. A text too long for the buffer fails the overflow
// check here, whichever test made the call.
std::string programInfo(const TalvikState* t, i64 now) {
  std::string s(4096, '\0');
  ByteWriter w = makeByteWriter(s.data(), (i64)s.size());
  formatTalvikProgramInfo(t, now, &w);
  EXPECT_FALSE(w.overflow);
  s.resize((size_t)w.position);
  return s;
}

TEST(TalvikProgramInfo, SilentBoardsEndTheText) {
  struct Case {
    i64 r1Heard, r2Heard;
    const char* text;
  };
  // Comparing the entire text shows that nothing follows the DISCONNECTED line. With both boards
  // silent no router is named; with one silent, that one is.
  const Case cases[] = {
      {0, 0, "DISCONNECTED"},
      {0, Now, "DISCONNECTED FROM R1"},
      {Now - 1, Now - 3000001, "DISCONNECTED FROM R2"},
      // Exactly 3 s ago still answers; a microsecond more is silent.
      {Now - 3000000, Now - 3000001, "DISCONNECTED FROM R2"},
      {Now - 3000001, Now - 3000000, "DISCONNECTED FROM R1"},
  };
  HeapRecord<TalvikState> t;
  for (const Case& c : cases) {
    t->boards[0].lastStatusTime = c.r1Heard;
    t->boards[1].lastStatusTime = c.r2Heard;
    EXPECT_EQ(programInfo(t.get(), Now), std::string("!TALVIK PROGRAM INFO\n\n") + c.text) << c.text;
  }
  t->boards[0].lastStatusTime = Now - 3000000;
  t->boards[1].lastStatusTime = Now - 3000000;
  // The first 33 characters are the 22 of the title and its blank line, then the 11 of CONNECTED
  // and its blank line. Board details follow and are left to the next test.
  EXPECT_EQ(programInfo(t.get(), Now).substr(0, 33), "!TALVIK PROGRAM INFO\n\nCONNECTED\n\n");
}

// Gives both boards a fresh status time and counters of 100 * i + k, so index 3 reads 3 on the
// first board and 103 on the second. A swapped board or a shifted index therefore shows in the
// text. The NFC records are left alone.
void fillBoth(TalvikState* t) {
  for (u32 i = 0; i < 2; ++i) {
    TalvikBoard* b = &t->boards[i];
    b->lastStatusTime = Now;
    for (u32 k = 0; k < 11; ++k) b->programInfo[k] = 100 * i + k;
    b->programInfo[0] = 4000000000u;  // unsigned, no sign, no grouping
    for (u32 k = 0; k < 16; ++k) b->lastErrors[k] = k == 0 ? 0xDEADBEEF : k;
    b->compileTime = makeString(i ? "Jan 02 2026 10:00:00" : "Jan 01 2026 09:00:00");
    b->programVersion = makeString(i ? "2.1" : "2.0");
  }
}

// Builds the text expected for one board. The serial number and the error list are written in here
// because fillBoth gives both boards the same ones; a change to either there must be repeated
// here.
std::string boardBlock(const char* router, const char* counters, const char* compiled, const char* version) {
  std::string s = std::string(router) + "Serial Number: 4000000000\n" + counters + "Compile Time: " + compiled +
                  "\nProgram Version: " + version + "\nLast 16 Errors:\nDEADBEEF\n";
  for (int k = 1; k < 16; ++k) {
    char line[16];
    // Eight padded hex digits, so k = 10 gives 0000000A. With the newline and the terminator that
    // takes 10 of the 16 bytes.
    snprintf(line, sizeof line, "%08X\n", k);
    s += line;
  }
  return s + "\n";
}

TEST(TalvikProgramInfo, BoardsThenBothBays) {
  HeapRecord<TalvikState> t;
  fillBoth(t.get());
  KobaNfcRecord* front = &t->nfc[0];
  // With these four bits set, the front block below expects the detected, valid, 5lbs and setup
  // mode lines. The back bay has bit 5 alone and expects the 10lbs line with "not detected" and
  // "invalid".
  front->flags = 1u << 2 | 1u << 3 | 1u << 4 | 1u << 31;
  // Seven of the eight UID bytes are to be printed, so the expected line ends at 01 and the final
  // FF must not appear.
  front->nfcByte = 7;
  const u8 uid[8] = {0x04, 0xA1, 0x0B, 0xC2, 0x5D, 0x80, 0x01, 0xFF};
  memcpy(front->nfcId, uid, 8);
  front->payloadId = 123456;
  front->weightClass = 1;
  for (u32 k = 0; k < 5; ++k) front->nfcValues[k] = (u16)(k + 1);
  // The largest 16-bit value must come out as 65535, not as a negative number.
  front->nfcValues[4] = 65535;
  KobaNfcRecord* back = &t->nfc[1];
  back->flags = 1u << 5;
  back->nfcByte = 9;  // beyond the UID's 8 bytes
  back->payloadId = 77;
  back->weightClass = 2;

  std::string expected = "!TALVIK PROGRAM INFO\n\nCONNECTED\n\n";
  expected += boardBlock("Primary Router ",
                         "Lifetime Front Drop Latch Open Count: 1\nLifetime Back Drop Latch Open Count: 2\n"
                         "Lifetime Front Ignitor Latch Open Count: 3\nLifetime Back Ignitor Latch Open Count: 4\n"
                         "Lifetime Front Drop Latch Load Count: 5\nLifetime Back Drop Latch Load Count: 6\n"
                         "Lifetime Front Ignitor Latch Load Count: 7\nLifetime Back Ignitor Latch Load Count: 8\n"
                         "Lifetime Boot Count: 9\nLifetime EEPROM Write Cycles: 10\n",
                         "Jan 01 2026 09:00:00", "2.0");
  expected += boardBlock("Secondary Router ",
                         "Lifetime Front Drop Latch Open Count: 101\nLifetime Back Drop Latch Open Count: 102\n"
                         "Lifetime Front Ignitor Latch Open Count: 103\nLifetime Back Ignitor Latch Open Count: 104\n"
                         "Lifetime Front Drop Latch Load Count: 105\nLifetime Back Drop Latch Load Count: 106\n"
                         "Lifetime Front Ignitor Latch Load Count: 107\nLifetime Back Ignitor Latch Load Count: 108\n"
                         "Lifetime Boot Count: 109\nLifetime EEPROM Write Cycles: 110\n",
                         "Jan 02 2026 10:00:00", "2.1");
  // Both bays print the same lines in the same order, even when no tag is detected. The back bay's
  // five counts were not set above and are expected as 0.
  expected +=
      "NFC INFO: \n\n"
      "Payload Front Status:\nNFC detected\nNFC valid\n5lbs payload flag set\n"
      "THIS UNIT IS IN SETUP MODE. CONTACT SV\nNFC UID: 04 A1 0B C2 5D 80 01\nPayload ID: 123456\n"
      "Payload Type  1\nDrop count: 1\nDitch count: 2\nLoad count: 3\nIgniter load count: 4\n"
      "Igniter released count: 65535\n\n"
      "Payload Back Status:\nNFC not detected\nNFC invalid\n10lbs payload flag set\nNFC UID INVALID\n"
      "Payload ID: 77\nPayload Type  2\nDrop count: 0\nDitch count: 0\nLoad count: 0\nIgniter load count: 0\n"
      "Igniter released count: 0\n\n";
  EXPECT_EQ(programInfo(t.get(), Now), expected);
}

TEST(TalvikProgramInfo, FullWriterStopsAndCountingWriterMeasures) {
  HeapRecord<TalvikState> t;
  fillBoth(t.get());
  t->nfc[0].nfcByte = 8;
  std::string whole = programInfo(t.get(), Now);
  // Guards the capacities used below: 300 must fall well inside the text, and size minus 50 must
  // not wrap below zero.
  ASSERT_GT(whole.size(), 1000u);

  ByteWriter counting = makeCountingWriter();
  formatTalvikProgramInfo(t.get(), Now, &counting);
  // A counting writer must arrive at the same length as a real one, since callers may size a
  // buffer from it.
  EXPECT_EQ(counting.position, (i64)whole.size());
  EXPECT_FALSE(counting.overflow);

  // Full in the middle of the first board, and in the middle of the bays.
  for (size_t capacity : {size_t(300), whole.size() - 50}) {
    std::string small(capacity, '\0');
    ByteWriter w = makeByteWriter(small.data(), (i64)capacity);
    formatTalvikProgramInfo(t.get(), Now, &w);
    EXPECT_TRUE(w.overflow) << capacity;
    ASSERT_LE(w.position, (i64)capacity);
    // Only the bytes before the writer's position are compared. The position may stop short of the
    // capacity, but what was written must be an exact prefix of the full text.
    EXPECT_EQ(small.substr(0, (size_t)w.position), whole.substr(0, (size_t)w.position)) << capacity;
  }
}

}  // namespace
