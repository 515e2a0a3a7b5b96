/*
 * Solves small dense systems by LU factoring and builds plane maps from point pairs on top of
 * that. One template does the elimination for both precisions; an affine map takes four 3x3
 * solves, a projective map two 8x8 ones. Singular input comes back as a return code or flag, and
 * the apply functions don't look at the flags, so callers must test them first.
 */
#include "Foundation/LinearSolver.h"

#include <cmath>

#include "Foundation/Lerp.h"
#include "Foundation/Profiler.h"

ProfilingHooks linearSolverProfilingHooks = {beginProfilingRegionWithStackCheck, endProfilingRegion};

// The same threshold in both precisions: the f32 value of 1e-10.
static const f64 pivotThreshold = (f64)1e-10f;

// On refusal x is left untouched, but the rows, their pointers and perm may already be partly
// changed.
template <typename Real>
static i32 solveLu(Real** a, const Real* b, Real* x, u16* perm, u16 n) {
  // The extra entry starts at n, not 0: with n = 3 and two exchanges it ends at 5.
  for (u32 i = 0; i <= n; i++) perm[i] = (u16)i;
  for (u32 k = 0; k < n; k++) {
    u32 best = k;
    Real largest = std::fabs(a[k][k]);
    for (u32 i = k + 1; i < n; i++) {
      Real v = std::fabs(a[i][k]);
      if (v > largest) {
        largest = v;
        best = i;
      }
    }
    // A NaN pivot compares false here too and is refused as singular.
    if (!((f64)largest >= pivotThreshold)) return 1;
    if (best != k) {
      u16 p = perm[k];
      perm[k] = perm[best];
      perm[best] = p;
      Real* row = a[k];
      a[k] = a[best];
      a[best] = row;
      perm[n]++;
    }
    // Each multiplier is stored where elimination would leave a zero. Rows {2, 1} and {1, 3}
    // become {2, 1} and {0.5, 2.5}.
    for (u32 i = k + 1; i < n; i++) {
      a[i][k] = a[i][k] / a[k][k];
      for (u32 j = k + 1; j < n; j++) a[i][j] = a[i][j] - a[i][k] * a[k][j];
    }
  }
  // b is never reordered, only read through perm, so x must not share its storage. With b = {3, 4}
  // the example gives x = {3, 2.5} here and {1, 1} after back substitution.
  for (u32 i = 0; i < n; i++) {
    Real s = b[perm[i]];
    for (u32 j = 0; j < i; j++) s -= a[i][j] * x[j];
    x[i] = s;
  }
  for (i32 i = (i32)n - 1; i >= 0; i--) {
    Real s = x[i];
    for (u32 j = (u32)i + 1; j < n; j++) s -= a[i][j] * x[j];
    x[i] = s / a[i][i];
  }
  return 0;
}

i32 solveLinearSystem(f64** rows, const f64* rightHandSide, f64* solution, u16* permutation, u16 n) {
  return solveLu<f64>(rows, rightHandSide, solution, permutation, n);
}

i32 solveLinearSystemF32(f32** rows, const f32* rightHandSide, f32* solution, u16* permutation, u16 n) {
  return solveLu<f32>(rows, rightHandSide, solution, permutation, n);
}

// The matrix is rebuilt on each call because solveLu overwrites it. Points on one line make it
// singular.
template <typename Real, typename Point>
static i32 solveAffineRow(Point p1, Point p2, Point p3, Real r1, Real r2, Real r3, Real out[3]) {
  Real m[3][3] = {{p1.x, p1.y, 1}, {p2.x, p2.y, 1}, {p3.x, p3.y, 1}};
  Real* rows[3] = {m[0], m[1], m[2]};
  Real rhs[3] = {r1, r2, r3};
  u16 perm[4];
  return solveLu<Real>(rows, rhs, out, perm, 3);
}

template <typename Real, typename Point, typename Result>
static Result createAffine(Point p1, Point p2, Point p3, Point q1, Point q2, Point q3) {
  // A refused solve leaves s as it was, so coefficients mean nothing when their flag is set.
  Result t = {};
  Real s[3] = {0, 0, 0};
  t.forwardSingular |= (u32)solveAffineRow<Real>(p1, p2, p3, q1.x, q2.x, q3.x, s);
  t.a = s[0], t.b = s[1], t.c = s[2];
  t.forwardSingular |= (u32)solveAffineRow<Real>(p1, p2, p3, q1.y, q2.y, q3.y, s);
  t.d = s[0], t.e = s[1], t.f = s[2];
  // The inverse is solved from the swapped pairs, not derived from the forward map, so either can
  // be singular alone.
  t.inverseSingular |= (u32)solveAffineRow<Real>(q1, q2, q3, p1.x, p2.x, p3.x, s);
  t.ia = s[0], t.ib = s[1], t.ic = s[2];
  t.inverseSingular |= (u32)solveAffineRow<Real>(q1, q2, q3, p1.y, p2.y, p3.y, s);
  t.id = s[0], t.ie = s[1], t.iF = s[2];
  return t;
}

AffineTransformation createAffineTransformation(Double2 p1, Double2 p2, Double2 p3, Double2 q1, Double2 q2,
                                                Double2 q3) {
  return createAffine<f64, Double2, AffineTransformation>(p1, p2, p3, q1, q2, q3);
}

AffineTransformationF32 createAffineTransformationF32(Float2 p1, Float2 p2, Float2 p3, Float2 q1, Float2 q2,
                                                      Float2 q3) {
  return createAffine<f32, Float2, AffineTransformationF32>(p1, p2, p3, q1, q2, q3);
}

Double2 applyAffineTransformation(Double2 p, const AffineTransformation& t) {
  return Double2{t.a * p.x + t.b * p.y + t.c, t.d * p.x + t.e * p.y + t.f};
}

Double2 applyInverseAffineTransformation(Double2 p, const AffineTransformation& t) {
  return Double2{t.ia * p.x + t.ib * p.y + t.ic, t.id * p.x + t.ie * p.y + t.iF};
}

// Multiplying u = (h0 x + h1 y + h2) / w out by w makes it linear in h. The pair (2, 1) to (6, 4)
// gives the row {2, 1, 1, 0, 0, 0, -12, -6} with right side 6.
static i32 solveProjective(const Double2 from[4], const Double2 to[4], f64 h[8]) {
  f64 m[8][8];
  f64 rhs[8];
  f64* rows[8];
  for (i32 i = 0; i < 4; i++) {
    f64 x = from[i].x, y = from[i].y, u = to[i].x, v = to[i].y;
    f64* r0 = m[2 * i];
    f64* r1 = m[2 * i + 1];
    r0[0] = x, r0[1] = y, r0[2] = 1, r0[3] = 0, r0[4] = 0, r0[5] = 0, r0[6] = -x * u, r0[7] = -y * u;
    r1[0] = 0, r1[1] = 0, r1[2] = 0, r1[3] = x, r1[4] = y, r1[5] = 1, r1[6] = -x * v, r1[7] = -y * v;
    rhs[2 * i] = u;
    rhs[2 * i + 1] = v;
  }
  for (i32 i = 0; i < 8; i++) rows[i] = m[i];
  u16 perm[9];
  return solveLinearSystem(rows, rhs, h, perm, 8);
}

ProjectiveTransformation createProjectiveTransformation(const Double2 source[4], const Double2 target[4]) {
  static const char regionName[] = "Create Projective Transformation";
  if (linearSolverProfilingHooks.begin) linearSolverProfilingHooks.begin(regionName);
  // Zeroed first, so a refused solve leaves its eight coefficients at 0.
  ProjectiveTransformation t = {};
  t.forwardSingular = (u32)solveProjective(source, target, t.h);
  t.inverseSingular = (u32)solveProjective(target, source, t.inverse);
  if (linearSolverProfilingHooks.end) linearSolverProfilingHooks.end(regionName);
  return t;
}

// Points where w is 0 give infinities or NaN.
Double2 applyProjectiveCoefficients(Double2 p, const f64 h[8]) {
  f64 w = h[6] * p.x + h[7] * p.y + 1;
  return Double2{(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
i64 roundToInteger(f64 v) {
  f64 r = v > 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  // Out-of-range values saturate and NaN gives 0, so no caller ever converts
  // a value an i64 cannot hold.
  if (r != r) return 0;
  // As an f64 this literal is 2^63, the first value too large for an i64, hence >=.
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return (i64)r;
}

// t is not clamped, so values outside 0 to 1 extrapolate.
f64 lerp(f64 a, f64 b, f64 t) { return (1 - t) * a + t * b; }

Double4 makeDouble4(f64 a, f64 b, f64 c, f64 d) { return Double4{a, b, c, d}; }
