#pragma once
// Comparisons whose running time does not depend on the bytes compared.
#include "Foundation/Types.h"

// 1 when the two byte strings are equal, else 0; always reads every byte.
static inline i32 constantTimeEqual(const void* a, const void* b, i64 length) {
  const volatile u8* x = (const volatile u8*)a;
  const volatile u8* y = (const volatile u8*)b;
  u32 diff = 0;
  for (i64 i = 0; i < length; i++) diff |= (u32)(x[i] ^ y[i]);
  return (i32)(1 & ((diff - 1) >> 8));
}

// 1 when every byte is zero, else 0; always reads every byte.
static inline i32 constantTimeIsZero(const void* a, i64 length) {
  const volatile u8* x = (const volatile u8*)a;
  u32 bits = 0;
  for (i64 i = 0; i < length; i++) bits |= x[i];
  return (i32)(1 & ((bits - 1) >> 8));
}
