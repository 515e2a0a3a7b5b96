// SET_MESSAGE_INTERVAL only for streams that arrive at the wrong rate or are
// not wanted at all.
#include "DroneLink/MessageRates.h"
#include "DroneLink/ParameterTestSupport.h"

namespace {

const i64 Ms = 1000;

struct RatesFixture : ::testing::Test {
  TestDevice vehicle{1 << 8 | 1};
  MessageArrivalTrack track = {};
  // Arrivals every gap ms from 10 s; a request pass every 10 ms. Answers the
  // intervals asked (µs) with the time in ms each was asked.
  std::vector<std::pair<i64, f32>> run(f32 wanted, const std::vector<i64>& gaps, i64 until) {
    MessageIntervalWanted table[1] = {{331, wanted}};
    std::vector<std::pair<i64, f32>> asked;
    i64 next = 10000 * Ms;
    size_t g = 0;
    for (i64 now = 10000 * Ms; now <= until; now += 10 * Ms) {
      if (now >= next && !gaps.empty()) {
        recordMessageArrival(&track, now);
        next = now + gaps[g++ % gaps.size()] * Ms;
      }
      requestMessageIntervals(vehicle.device.targetIds, table, 1, &track, &vehicle.device.address,
                              vehicle.socket.get(), &vehicle.sequence, 183 << 8, vehicle.statistics.get(), now);
      for (const SentFrame& f : vehicle.take()) {
        EXPECT_EQ(f.messageId, 76u);
        EXPECT_EQ(f.get<u16>(28), 511);
        EXPECT_EQ(f.get<f32>(0), 331.0f);
        EXPECT_TRUE(std::isnan(f.get<f32>(16)));
        asked.push_back({(now - 10000 * Ms) / Ms, f.get<f32>(4)});
      }
    }
    return asked;
  }
};

TEST_F(RatesFixture, AStreamWithinTwiceItsIntervalIsLeftAlone) {
  EXPECT_TRUE(run(0.2f, {250}, 20000 * Ms).empty());
}

TEST_F(RatesFixture, ASlowStreamIsAskedOnceThenJudgedOnFourNewArrivals) {
  auto asked = run(0.2f, {500, 500, 500, 500, 500, 500, 500, 500, 210}, 20000 * Ms);
  // The fourth arrival at 1.5 s is the first judged; the next four arrivals
  // after the request come at 2 to 3.5 s, so the next request is at 3.5 s.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], (std::pair<i64, f32>{1500, 200000.0f}));
  EXPECT_EQ(asked[1].first, 3500);
}

TEST_F(RatesFixture, AnUnwantedStreamIsStoppedOnceASecond) {
  auto asked = run(0, {100}, 13000 * Ms);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], (std::pair<i64, f32>{0, -1.0f}));
  EXPECT_EQ(asked[1].first, 1010);
  EXPECT_EQ(asked[2].first, 2020);
}

TEST_F(RatesFixture, SilentOrIrregularStreamsDrawNothing) {
  EXPECT_TRUE(run(0.05f, {100, 100, 250}, 20000 * Ms).empty());
  track = {};
  track.arrivalTimes[0] = 9000 * Ms;  // stopped: nothing for 1 s
  EXPECT_TRUE(run(0, {}, 12000 * Ms).empty());
}

}  // namespace
