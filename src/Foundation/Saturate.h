#pragma once
// Reals to integer fields, truncated toward zero; a value the field cannot
// hold takes its nearest end and NaN gives 0, where a plain cast would be
// undefined.
#include "Foundation/Types.h"

inline i32 truncateToI32(f64 v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (i32)v;
}

inline i16 truncateToI16(f64 v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0) return INT16_MAX;
  if (v <= -32768.0) return INT16_MIN;
  return (i16)v;
}

inline i64 truncateToI64(f64 v) {
  if (!(v == v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return (i64)v;
}
