/*
 * Checks the split of a count of milliseconds since the start of 1601 into calendar fields and
 * texts, first on chosen edges and then against Python's calendar. The last test covers the
 * program clock, which counts microseconds and can be moved on, and the wall clock.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Foundation/DateTime.h"
#include "PythonCheck.h"

// Uses the text fields except for the year, so their zero padding is checked as well.
static std::string formatted(const DateTime& t) {
  return std::to_string(t.year) + "-" + t.monthText + "-" + t.dayText + " " + t.hourText + ":" + t.minuteText + ":" +
         t.secondText + "." + t.millisecondText;
}

TEST(DateTime, CalendarEdges) {
  struct Case {
    i64 ms;
    const char* expected;
  } cases[] = {
      {0, "1601-01-01 00:00:00.000"},
      {13380122096789ll, "2024-12-31 12:34:56.789"},
      {12622694400000ll, "2000-12-31 00:00:00.000"},
      {126144000000ll, "1604-12-31 00:00:00.000"},
      {12596342399999ll, "2000-02-29 23:59:59.999"},
      {9440582400000ll, "1900-03-01 00:00:00.000"},
      {11644473600000ll, "1970-01-01 00:00:00.000"},
      {-1, "1600-12-31 23:59:59.999"},
      {5, "1601-01-01 00:00:00.005"},
      {10 * 60000 + 42, "1601-01-01 00:10:00.042"},
  };
  // Day 1460 is 31 December 1604: 1460 / 365 is 4, which would already be 1605 if the leap day
  // were not allowed for. The count -1 must round down into the day before, not toward zero.
  for (const Case& c : cases) EXPECT_EQ(formatted(dateTimeFromMilliseconds(c.ms)), c.expected) << c.ms;
}

// Against python's datetime over 1601 to 2400, every leap day and its
// neighbours included.
TEST(DateTime, MatchesPythonCalendar) {
  std::vector<std::string> lines;
  auto add = [&](i64 ms) {
    DateTime t = dateTimeFromMilliseconds(ms);
    lines.push_back(std::to_string(ms) + " " + std::to_string(t.year) + " " + std::to_string(t.month) + " " +
                    std::to_string(t.day) + " " + std::to_string(t.hour) + " " + std::to_string(t.minute) + " " +
                    std::to_string(t.second) + " " + std::to_string(t.millisecond));
  };
  const i64 Day = 86400000;
  // Two full 400-year cycles of 146,097 days each.
  const i64 end = 292194 * Day;  // 2401-01-01
  for (i64 day = 0; day < end / Day; ++day) {
    add(day * Day);
    // The last millisecond of a day must not spill into the next.
    if (day % 3 == 0) add(day * Day + Day - 1);
  }
  // A fixed seed makes a failing time come up again in the next run.
  std::mt19937_64 random(2400);
  for (int i = 0; i < 20000; ++i) add((i64)(random() % (u64)end));
  EXPECT_EQ(runPythonCheck("dates", lines), 0);
}

TEST(DateTime, Clocks) {
  startProgramTime();
  i64 a = getMicrosecondsSinceStart();
  i64 b = getMicrosecondsSinceStart();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, a);
  EXPECT_LT(a, 10000000);
  // Moved on, program time stays ahead by at least that much.
  advanceProgramTime(5 * Second);
  // Real time also passes between the readings, so only a lower bound can be asked for.
  EXPECT_GE(getMicrosecondsSinceStart(), b + 5 * Second);
  // Wall clock after 2020 and the offset within a day.
  EXPECT_GT(getUtcTimeMs(), 13222310400000ll);
  // The offset is negative west of Greenwich, so its size is compared.
  EXPECT_LE(getLocalTimeOffsetMs() < 0 ? -getLocalTimeOffsetMs() : getLocalTimeOffsetMs(), 86400000);
}
