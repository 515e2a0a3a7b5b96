// The viewer's field readers (the checked cursor readers of the foundation)
// and the two positions it reads out of a replayed vehicle.
#include <gtest/gtest.h>

#include "FlightLog/LogPositions.h"
#include "Foundation/ByteReader.h"

TEST(LogFieldReaders, ByteOrderCursorAndTheEnd) {
  const u8 bytes[] = {0x01, 0x02, 0x03};
  u64 cursor = 0;
  EXPECT_EQ(readU16Le(bytes, 2, &cursor), 0x0201);
  EXPECT_EQ(cursor, 2u);
  cursor = 0;
  EXPECT_EQ(readU16Be(bytes, 2, &cursor), 0x0102);
  EXPECT_EQ(cursor, 2u);
  u8 copy[2] = {9, 9};
  readBytes(copy, 0, bytes, 3, &cursor);
  EXPECT_EQ(cursor, 2u) << "a count of 0 copies nothing";
  EXPECT_EQ(copy[0], 9);
  // Past the data's length nothing is read: 0, the cursor at the end.
  cursor = 1;
  EXPECT_EQ(readU64Le(bytes, 3, &cursor), 0u);
  EXPECT_EQ(cursor, 3u);
  EXPECT_EQ(readF64Le(bytes, 3, &cursor), 0.0);
  EXPECT_EQ(cursor, 3u);
  cursor = 2;
  readBytes(copy, 2, bytes, 3, &cursor);
  EXPECT_EQ(copy[0], 0);
  EXPECT_EQ(cursor, 3u);
}

TEST(LogFieldReaders, PositionsCarryTheAugmentationOffset) {
  VehicleState v = {};
  v.position = LngLat{8.5, 47.25};
  v.homeLatitude = 472500000;
  v.homeLongitude = -1221459840;
  LngLat drone = getDronePosition(&v), home = getHomePosition(&v);
  EXPECT_EQ(drone.longitude, 8.5);
  EXPECT_EQ(drone.latitude, 47.25);
  EXPECT_EQ(home.latitude, 47.25) << "only the home position is scaled";
  EXPECT_DOUBLE_EQ(home.longitude, -122.145984);
  v.latitudeOffset = 0.001;
  v.longitudeOffset = -0.002;
  drone = getDronePosition(&v);
  home = getHomePosition(&v);
  EXPECT_DOUBLE_EQ(drone.latitude, 47.251);
  EXPECT_DOUBLE_EQ(drone.longitude, 8.498);
  EXPECT_DOUBLE_EQ(home.latitude, 47.251);
  EXPECT_DOUBLE_EQ(home.longitude, -122.147984);
}
