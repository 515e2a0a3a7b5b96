#pragma once
// Small dense linear solves and the affine and projective maps of the plane
// built on them (raster georeferencing, texture mapping, PDF page corners).
#include "Foundation/Types.h"

struct Double2 {
  f64 x, y;
};

struct Double4 {
  f64 a, b, c, d;
};

struct AffineTransformation {
  u32 forwardSingular;
  u32 inverseSingular;
  f64 a, b, c, d, e, f;                      // x' = a x + b y + c, y' = d x + e y + f
  f64 ia, ib, ic, id, ie, iF;                // the inverse map, same form
};

struct Float2 {
  f32 x, y;
};

struct AffineTransformationF32 {
  u32 forwardSingular;
  u32 inverseSingular;
  f32 a, b, c, d, e, f;
  f32 ia, ib, ic, id, ie, iF;
};

struct ProjectiveTransformation {
  u32 forwardSingular;
  u32 inverseSingular;
  f64 h[8];         // (h0 x + h1 y + h2) / w, (h3 x + h4 y + h5) / w, w = h6 x + h7 y + 1
  f64 inverse[8];
};

// LU with partial pivoting, in place: the rows are factored and the row
// pointers permuted. permutation holds n + 1 entries (the last counts row
// exchanges). Returns 0 when solved, 1 when a pivot falls below 1e-10.
i32 solveLinearSystem(f64** rows, const f64* rightHandSide, f64* solution, u16* permutation, u16 n);
i32 solveLinearSystemF32(f32** rows, const f32* rightHandSide, f32* solution, u16* permutation, u16 n);

AffineTransformation createAffineTransformation(Double2 p1, Double2 p2, Double2 p3, Double2 q1, Double2 q2,
                                                Double2 q3);
AffineTransformationF32 createAffineTransformationF32(Float2 p1, Float2 p2, Float2 p3, Float2 q1, Float2 q2,
                                                      Float2 q3);
Double2 applyAffineTransformation(Double2 point, const AffineTransformation& t);
// The inverse coefficients applied the same way.
Double2 applyInverseAffineTransformation(Double2 point, const AffineTransformation& t);

ProjectiveTransformation createProjectiveTransformation(const Double2 source[4], const Double2 target[4]);
// Applies h (forward or inverse coefficients) to a point.
Double2 applyProjectiveCoefficients(Double2 point, const f64 h[8]);

i64 roundToInteger(f64 v);
Double4 makeDouble4(f64 a, f64 b, f64 c, f64 d);

// The profiling region around projective set-ups; the profiler's own calls
// unless a caller replaces them. Null entries measure nothing.
struct ProfilingHooks {
  void (*begin)(const char* name);
  void (*end)(const char* name);
};
extern ProfilingHooks linearSolverProfilingHooks;
