// The foundation's self-tests pass, and the ray/box routine they check gives
// the answers of numpy's slab test on many seeded random rays.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "Foundation/Clipping3d.h"
#include "Foundation/FoundationSelfTest.h"
#include "Foundation/MathsPeer.h"

TEST(FoundationSelfTest, RayBoxAndHuffmanTestsPass) {
  EXPECT_EQ(testRayBoxIntersection(), 0);
  EXPECT_EQ(testHuffmanDecodeTree(), 0);
}

TEST(FoundationSelfTest, RayBoxAgreesWithNumpyOnRandomRays) {
  const i32 count = 100000;
  std::string path = maths_peer::workFile("rays.f64");
  bool ok = true;
  maths_peer::run(maths_peer::python() + " '" + maths_peer::script("ray_box_oracle.py") + "' '" + path + "' " +
                      std::to_string(count),
                  &ok);
  ASSERT_TRUE(ok);
  // Each ray is a row of seven doubles: origin, direction, then numpy's answer, nonzero for a hit.
  std::vector<f64> rows((size_t)count * 7);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  size_t read = std::fread(rows.data(), sizeof(f64), rows.size(), f);
  std::fclose(f);
  // The file is removed before the row count is checked, so a short read leaves nothing behind.
  std::remove(path.c_str());
  ASSERT_EQ(read, rows.size());
  const Box3d cube = {0, 0, 0, 1, 1, 1};
  i32 hits = 0, wrong = 0;
  for (i32 i = 0; i < count; i++) {
    const f64* r = &rows[(size_t)i * 7];
    i32 expected = r[6] != 0;
    // The routine takes the direction before the origin, the reverse of their order in the row.
    i32 got = intersectRayWithBox(cube, Vector3{r[3], r[4], r[5]}, Vector3{r[0], r[1], r[2]}) != 0;
    hits += expected;
    // Every mismatch is counted, but only the first five are printed.
    if (got != expected && wrong++ < 5) {
      ADD_FAILURE() << "origin " << r[0] << " " << r[1] << " " << r[2] << " direction " << r[3] << " " << r[4] << " "
                    << r[5] << ": numpy " << expected << ", ours " << got;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Both answers are common enough to mean something.
  EXPECT_GT(hits, count / 20);
  // Hits must lie strictly between 5,000 and 95,000 of the 100,000 rays, so a routine with one
  // constant answer could not pass.
  EXPECT_LT(hits, count - count / 20);
}
