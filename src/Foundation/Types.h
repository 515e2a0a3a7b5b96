#pragma once
// Fixed-width names used throughout the system.
#include <cstddef>
#include <cstdint>

typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;
typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
// Products of two u64 and the carries of wide arithmetic (a GCC and Clang type).
typedef unsigned __int128 u128;
typedef float f32;
typedef double f64;

#define ARRAY_COUNT(a) ((i64)(sizeof(a) / sizeof((a)[0])))
