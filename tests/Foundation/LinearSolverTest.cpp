/*
 * Checks the f64 and f32 linear solvers, and the affine and projective maps made from point pairs,
 * against answers known in advance. A last test writes random systems to a text file, has a numpy
 * script solve them and compares the results. The solver takes the matrix as an array of row
 * pointers and returns 0 on success or 1 for a singular matrix. The maps report the same condition
 * in one flag per direction. The numpy test fails, rather than skips, when the script cannot run.
 */
#include "Foundation/LinearSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "Foundation/Lerp.h"
#include "MathsPeer.h"

TEST(LinearSolver, IdentityPairsGiveIdentityMaps) {
  AffineTransformation t = createAffineTransformation({0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 1});
  EXPECT_EQ(t.forwardSingular, 0u);
  EXPECT_EQ(t.inverseSingular, 0u);
  const f64 forward[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
  const f64 inverse[6] = {t.ia, t.ib, t.ic, t.id, t.ie, t.iF};
  const f64 expected[6] = {1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(forward[i], expected[i]) << i;
    EXPECT_EQ(inverse[i], expected[i]) << i;
  }
  AffineTransformationF32 f = createAffineTransformationF32({0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 1});
  EXPECT_EQ(f.forwardSingular | f.inverseSingular, 0u);
  EXPECT_EQ(f.a, 1.0f);
  EXPECT_EQ(f.e, 1.0f);
}

TEST(LinearSolver, CollinearPointsSetTheMatchingFlag) {
  // The source points all lie on y = x, so they span no area and fix no forward map. The targets
  // form a proper triangle, so the inverse flag stays clear.
  AffineTransformation t = createAffineTransformation({0, 0}, {1, 1}, {2, 2}, {0, 0}, {1, 0}, {0, 1});
  EXPECT_EQ(t.forwardSingular, 1u);
  EXPECT_EQ(t.inverseSingular, 0u);
  t = createAffineTransformation({0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 1}, {2, 2});
  EXPECT_EQ(t.forwardSingular, 0u);
  EXPECT_EQ(t.inverseSingular, 1u);
  // Coincident points are the extreme of collinear.
  t = createAffineTransformation({3, 3}, {3, 3}, {3, 3}, {0, 0}, {1, 0}, {0, 1});
  EXPECT_EQ(t.forwardSingular, 1u);
}

TEST(LinearSolver, PivotThresholdAndTies) {
  struct Case {
    f64 pivot;
    i32 result;
  } cases[] = {{1e-11, 1}, {1e-9, 0}, {-1e-9, 0}, {NAN, 1}};
  for (const Case& c : cases) {
    // The entry below the pivot is 0, so exchanging rows cannot supply a better one and c.pivot
    // alone decides. The limit lies between 1e-11 and 1e-9 and applies to the magnitude, as -1e-9
    // passes.
    f64 m[2][2] = {{c.pivot, 0}, {0, 1}};
    f64* rows[2] = {m[0], m[1]};
    f64 b[2] = {1, 1}, x[2] = {7, 7};
    // One entry longer than the system, as in the calls for n = 3 and n = 8.
    u16 perm[3];
    EXPECT_EQ(solveLinearSystem(rows, b, x, perm, 2), c.result) << c.pivot;
    f32 mf[2][2] = {{(f32)c.pivot, 0}, {0, 1}};
    f32* rowsF[2] = {mf[0], mf[1]};
    f32 bf[2] = {1, 1}, xf[2];
    EXPECT_EQ(solveLinearSystemF32(rowsF, bf, xf, perm, 2), c.result) << c.pivot;
  }
  // Equal magnitudes in column 0 of rows 0 and 2: row 0 stays the pivot.
  f64 m[3][3] = {{2, 1, 0}, {1, 3, 1}, {-2, 0, 4}};
  f64* rows[3] = {m[0], m[1], m[2]};
  f64* original0 = rows[0];
  // The solution is x = (1, 1, 1): 2 + 1 = 3, 1 + 3 + 1 = 5 and -2 + 4 = 2.
  f64 b[3] = {3, 5, 2}, x[3];
  u16 perm[4];
  ASSERT_EQ(solveLinearSystem(rows, b, x, perm, 3), 0);
  EXPECT_EQ(perm[0], 0);
  EXPECT_EQ(rows[0], original0);
  EXPECT_NEAR(2 * x[0] + x[1], 3, 1e-12);
  EXPECT_NEAR(x[0] + 3 * x[1] + x[2], 5, 1e-12);
  EXPECT_NEAR(-2 * x[0] + 4 * x[2], 2, 1e-12);
  // n = 0 solves nothing.
  EXPECT_EQ(solveLinearSystem(rows, b, x, perm, 0), 0);
  EXPECT_EQ(perm[0], 0);
}

TEST(LinearSolver, UnitSquareProjectiveIsIdentity) {
  const Double2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  ProjectiveTransformation t = createProjectiveTransformation(square, square);
  EXPECT_EQ(t.forwardSingular, 0u);
  EXPECT_EQ(t.inverseSingular, 0u);
  for (int i = 0; i < 8; i++) {
    f64 expected = (i == 0 || i == 4) ? 1 : 0;
    EXPECT_NEAR(t.h[i], expected, 1e-15) << i;
    EXPECT_NEAR(t.inverse[i], expected, 1e-15) << i;
  }
}

TEST(LinearSolver, ProjectiveMapsCornersBothWays) {
  const Double2 page[4] = {{0, 0}, {612, 0}, {612, 792}, {0, 792}};
  // Not a parallelogram: the x values of opposite corners sum to -299.61 and -299.62. An affine
  // map could not fit all four corners.
  const Double2 ground[4] = {{-149.9, 61.2}, {-149.7, 61.21}, {-149.71, 61.3}, {-149.92, 61.29}};
  ProjectiveTransformation t = createProjectiveTransformation(page, ground);
  ASSERT_EQ(t.forwardSingular | t.inverseSingular, 0u);
  for (int i = 0; i < 4; i++) {
    Double2 g = applyProjectiveCoefficients(page[i], t.h);
    Double2 p = applyProjectiveCoefficients(ground[i], t.inverse);
    EXPECT_NEAR(g.x, ground[i].x, 1e-9);
    EXPECT_NEAR(g.y, ground[i].y, 1e-9);
    // Looser than the ground check because the inverse stretches about 0.2 ground units over 612
    // page units, and rounding errors grow with it.
    EXPECT_NEAR(p.x, page[i].x, 1e-6);
    EXPECT_NEAR(p.y, page[i].y, 1e-6);
  }
  // Three collinear corners leave the system singular.
  const Double2 flat[4] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}};
  EXPECT_EQ(createProjectiveTransformation(flat, ground).forwardSingular, 1u);
}

TEST(LinearSolver, RoundingAndHelpers) {
  // Halves round away from zero, values outside the i64 range saturate, and NaN gives 0. A plain
  // cast would be undefined for the last two kinds.
  struct Case {
    f64 value;
    i64 expected;
  } cases[] = {{2.5, 3},   {-2.5, -3}, {-0.4, 0},         {0.49, 0},          {1e300, INT64_MAX},
               {-1e300, INT64_MIN}, {NAN, 0}, {INFINITY, INT64_MAX}, {-INFINITY, INT64_MIN}};
  for (const Case& c : cases) EXPECT_EQ(roundToInteger(c.value), c.expected) << c.value;
  EXPECT_EQ(lerp(2, 4, 0.25), 2.5);
  Double4 d = makeDouble4(1, 2, 3, 4);
  // Each member lands in its own decimal digit, so swapping any two changes the sum.
  EXPECT_EQ(d.a + d.b * 10 + d.c * 100 + d.d * 1000, 4321);
}

// Random well-conditioned 8 x 8 systems, the size of the projective set-up,
// against numpy's LAPACK solve.
TEST(LinearSolver, MatchesNumpyOnRandomSystems) {
  using namespace maths_peer;
  std::mt19937_64 random(11);
  std::uniform_real_distribution<f64> value(-10, 10);
  const int systems = 40, n = 8;
  std::vector<f64> matrices(systems * n * n), rhs(systems * n);
  std::ostringstream input;
  // 17 significant digits bring every f64 back exactly, so numpy solves the very same systems.
  input.precision(17);
  for (int s = 0; s < systems; s++) {
    for (int i = 0; i < n * n; i++) matrices[s * n * n + i] = value(random);
    for (int i = 0; i < n; i++) rhs[s * n + i] = value(random);
    for (int i = 0; i < n * n; i++) input << matrices[s * n * n + i] << ' ';
    for (int i = 0; i < n; i++) input << rhs[s * n + i] << ' ';
    input << '\n';
  }
  std::string path = workFile("systems.txt");
  ASSERT_TRUE(writeText(path, input.str()));
  bool ok = true;
  std::string out = run(python() + " " + script("solve_with_numpy.py") + " " + path, &ok);
  ASSERT_TRUE(ok) << out;
  std::istringstream answers(out);
  for (int s = 0; s < systems; s++) {
    f64 m[8][8];
    f64* rows[8];
    for (int i = 0; i < n; i++) {
      // The solver gets a copy in row order, rebuilt for each system.
      for (int j = 0; j < n; j++) m[i][j] = matrices[s * n * n + i * n + j];
      rows[i] = m[i];
    }
    f64 x[8];
    u16 perm[9];
    ASSERT_EQ(solveLinearSystem(rows, &rhs[s * n], x, perm, n), 0);
    for (int i = 0; i < n; i++) {
      f64 expected;
      ASSERT_TRUE(answers >> expected);
      // The tolerance is absolute near zero and relative for large values: 1e-9 at 0, about 1e-6
      // at 1000.
      EXPECT_NEAR(x[i], expected, 1e-9 * (1 + std::fabs(expected))) << "system " << s << " x" << i;
    }
  }
  std::remove(path.c_str());
}
