// The list order of flight logs: the time in a log's name, checked against
// python's datetime, and the order of dated and undated names.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "FlightLog/FlightLogNames.h"
#include "Platform/PeerTools.h"
#include "Platform/PlatformTestSupport.h"

namespace {

i64 timeOf(const char* name) { return parseLogNameTime(makeString(name)); }

// Both times are parsed from the very names being compared, so a test cannot pass a time that
// disagrees with its name.
bool listedBefore(const char* a, const char* b) {
  return compareTimedFlightLogNames(timeOf(a), makeString(a), timeOf(b), makeString(b));
}

}  // namespace

TEST(FlightLogNames, TimesOfNames) {
  struct Case {
    const char* name;
    i64 time;
  };
  // Times are milliseconds since 1601-01-01 00:00:00, so one second later gives 1000, and 0 stands
  // for a name without a usable date. Separators, leading zeros and trailing words don't change
  // the result. The five-number row still expects 0, so the 3 in ".svlog3" must not count as the
  // seconds.
  const Case cases[] = {
      {"flight_log_1601_1_1_0_0_1.svlog3", 1000},
      {"2024-05-17 09:03:45", timeOf("flight_log_2024_5_17_9_03_45_simulator.svlog3")},
      {"flight_log_2024_13_5_0_0_0.svlog3", timeOf("flight_log_2024_1_5_0_0_0.svlog3")},  // month 13: January's days
      {"flight_log_1600_1_1_0_0_0.svlog3", 0},
      {"flight_log_2024_5_17_9_03.svlog3", 0},  // five numbers
      {"flight_log_2024_0_17_9_03_45.svlog3", 0},
      {"no digits", 0},
      {"", 0},
      {"99999999999999999999999_1_1_1_1_1", 0},  // wraps, never overflows
  };
  for (const Case& c : cases) EXPECT_EQ(timeOf(c.name), c.time) << c.name;
  // 2024 is a leap year, so these midnights are one day apart: 24 * 3600 * 1000 ms.
  EXPECT_EQ(timeOf("flight_log_2024_3_1_0_0_0.svlog3") - timeOf("flight_log_2024_2_29_0_0_0.svlog3"), 86400000);
}

TEST(FlightLogNames, Order) {
  // Dated names come first, newest to oldest, then undated ones by name. The 1600 name has time 0,
  // so it sorts as undated, its "f" after "b".
  const char* sorted[] = {
      "flight_log_2024_3_1_0_0_0.svlog3",    "flight_log_2024_2_29_23_59_59.svlog3", "flight_log_1601_1_1_0_0_1.svlog3",
      "a.svlog3",  "ab.svlog3", "b.svlog3", "flight_log_1600_1_1_0_0_0.svlog3\xC3\xA9",
  };
  const int n = sizeof sorted / sizeof sorted[0];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Both directions of each pair are checked, and i == j demands that no name comes before
      // itself.
      EXPECT_EQ(listedBefore(sorted[i], sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
    }
  }
  // Equal times: neither is first.
  EXPECT_FALSE(listedBefore("x_2024_1_1_0_0_0", "y_2024_1_1_0_0_0"));
  EXPECT_FALSE(listedBefore("y_2024_1_1_0_0_0", "x_2024_1_1_0_0_0"));
}

// Random dates from 1601 to 2400 against python's datetime.
TEST(FlightLogNames, PythonDatetimeAgrees) {
  std::mt19937 random(140);
  std::ostringstream names;
  std::vector<std::string> list;
  for (int i = 0; i < 3000; ++i) {
    int year = 1601 + (int)(random() % 800), month = 1 + (int)(random() % 12);
    int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int day = 1 + (int)(random() % days[month - 1]);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // datetime raises an error on 29 February of a common year, which would end the script early.
    if (month == 2 && day == 29 && !leap) day = 28;
    char name[96];
    snprintf(name, sizeof name, "flight_log_%d_%d_%d_%d_%02d_%02d_sim.svlog3", year, month, day,
             (int)(random() % 24), (int)(random() % 60), (int)(random() % 60));
    list.push_back(name);
    names << name << "\n";
  }
  TemporaryHome home;
  writeWholeFile(home.home + "/names.txt", names.str());
  // Only the first six numbers are taken, leaving out the extension's 3. Whole days and seconds
  // keep the sum in exact integers.
  writeWholeFile(home.home + "/oracle.py", R"(import sys, re, datetime
base = datetime.datetime(1601, 1, 1)
for line in open(sys.argv[1]):
    y, mo, d, h, mi, s = map(int, re.findall(r'\d+', line)[:6])
    delta = datetime.datetime(y, mo, d, h, mi, s) - base
    print((delta.days * 86400 + delta.seconds) * 1000)
)");
  std::string out;
  ASSERT_TRUE(runPeer("/usr/bin/python3 '" + home.home + "/oracle.py' '" + home.home + "/names.txt'", &out)) << out;
  std::istringstream lines(out);
  for (const std::string& name : list) {
    long long expected;
    // Answers pair with names by position, so a missing line must stop the test here.
    ASSERT_TRUE(lines >> expected);
    ASSERT_EQ(parseLogNameTime(stringFromCString(name.c_str())), expected) << name;
  }
}
