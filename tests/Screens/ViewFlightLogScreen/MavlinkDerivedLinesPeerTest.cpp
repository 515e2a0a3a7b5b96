// The inspector's derived lines against python3 (tests/peers/inspector-
// derived.py): the gimbal's yaw, pitch and roll against scipy's Rotation,
// and the Remote ID date against datetime under a time zone with daylight
// saving, for dates on both sides of its change.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <fstream>
#include <random>

#include "Foundation/DateTime.h"
#include "Network/CryptoTestSupport.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldsTestSupport.h"

namespace {

// Runs the script over the requests (one JSON line each) and answers its
// lines, with TZ set for python as given.
std::vector<Json> askPython(const std::vector<std::string>& requests, const std::string& zone) {
  std::string input = std::string(SORVANE_BINARY_DIR) + "/inspector-derived-" + std::to_string(getpid()) + ".jsonl";
  {
    std::ofstream out(input);
    for (const std::string& r : requests) out << r << "\n";
  }
  std::string command = "TZ=" + zone + " /usr/bin/python3 " + SORVANE_SOURCE_DIR +
                        "/tests/peers/inspector-derived.py < " + input;
  std::vector<Json> answers;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return answers;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) answers.push_back(JsonParser(line).parse());
  pclose(pipe);
  remove(input.c_str());
  return answers;
}

double degreesOf(const std::string& value) { return std::strtod(value.c_str(), nullptr); }

double angleDifference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return std::fabs(d);
}

TEST(MavlinkDerivedLinesPeer, GimbalAttitudeMatchesScipyRotation) {
  // The Part's cases, then upright attitudes of random yaw with moderate
  // pitch and roll, as north-east-down quaternions.
  std::vector<std::array<f32, 4>> quaternions = {
      {1, 0, 0, 0}, {(f32)std::sin(M_PI / 4), 0, 0, (f32)std::sin(M_PI / 4)}, {0, 0, 0, 1},
      {(f32)std::cos(M_PI / 18), (f32)std::sin(M_PI / 18), 0, 0}};
  std::mt19937 random(5);
  std::uniform_real_distribution<double> yaw(-M_PI, M_PI), tilt(-0.6, 0.6);
  for (int i = 0; i < 60; ++i) {
    double y = yaw(random), p = tilt(random), r = tilt(random);
    // Z-Y-X: yaw about down, then pitch about the new right, then roll.
    double cy = std::cos(y / 2), sy = std::sin(y / 2), cp = std::cos(p / 2), sp = std::sin(p / 2);
    double cr = std::cos(r / 2), sr = std::sin(r / 2);
    quaternions.push_back({(f32)(cr * cp * cy + sr * sp * sy), (f32)(sr * cp * cy - cr * sp * sy),
                           (f32)(cr * sp * cy + sr * cp * sy), (f32)(cr * cp * sy - sr * sp * cy)});
  }
  std::vector<std::string> requests;
  char text[200];
  for (const auto& q : quaternions) {
    snprintf(text, sizeof text, "{\"gimbal\": [%.9g, %.9g, %.9g, %.9g]}", q[0], q[1], q[2], q[3]);
    requests.push_back(text);
  }
  std::vector<Json> answers = askPython(requests, "UTC");
  ASSERT_EQ(answers.size(), quaternions.size()) << "python3 with scipy did not answer";
  for (size_t i = 0; i < quaternions.size(); ++i) {
    const auto& q = quaternions[i];
    std::string lines = decodeFields(285, TestPayload().f32At(4, q[0]).f32At(8, q[1]).f32At(12, q[2]).f32At(16, q[3]));
    // Six decimals are printed; the pitch's arc cosine costs a few more digits.
    EXPECT_LT(angleDifference(degreesOf(lineValue(lines, "yaw")), answers[i]["yaw"].number), 1e-5) << requests[i];
    EXPECT_LT(angleDifference(degreesOf(lineValue(lines, "pitch")), answers[i]["pitch"].number), 1e-5) << requests[i];
    EXPECT_LT(angleDifference(degreesOf(lineValue(lines, "roll")), answers[i]["roll"].number), 1e-5) << requests[i];
  }
}

// The date is shown with the machine's offset as it is now, also for a time
// stamp on the other side of a daylight-saving change.
TEST(MavlinkDerivedLinesPeer, RemoteIdDateMatchesPythonDatetime) {
  const char* zone = "Europe/Berlin";
  const char* saved = getenv("TZ");
  std::string savedZone = saved ? saved : "";
  setenv("TZ", zone, 1);
  tzset();
  MavlinkFieldsContext context = testFieldsContext();
  context.localTimeOffsetMs = getLocalTimeOffsetMs();
  if (saved) setenv("TZ", savedZone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  // Seconds since 2019: the spring change of 2024 (31 March, 01:00 UTC) and
  // the autumn one (27 October, 01:00 UTC), a second before and after each,
  // the epoch itself and the u32's last second.
  const u32 spring = 165546000, autumn = 183690000;
  const u32 stamps[] = {0, spring - 1, spring, autumn - 1, autumn, 4294967295u};
  std::vector<std::string> requests;
  for (u32 t : stamps) requests.push_back("{\"remoteId\": " + std::to_string(t) + "}");
  std::vector<Json> answers = askPython(requests, zone);
  ASSERT_EQ(answers.size(), std::size(stamps));
  for (size_t i = 0; i < std::size(stamps); ++i) {
    std::string value = lineValue(decodeFields(12904, TestPayload().u32At(20, stamps[i]), context), "timestamp");
    EXPECT_EQ(value, std::to_string(stamps[i]) + " s (" + answers[i]["date"].str() + ")");
  }
}

}  // namespace
