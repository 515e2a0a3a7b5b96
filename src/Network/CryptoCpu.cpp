#include "Network/CryptoCpu.h"

#include <cpuid.h>

#include <atomic>

static CryptoCpuFeatures detectFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  CryptoCpuFeatures f = {};
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    bool aes = (c >> 25) & 1, pclmul = (c >> 1) & 1, sse41 = (c >> 19) & 1, ssse3 = (c >> 9) & 1;
    f.aesni = aes && pclmul && sse41;
    // The system must save the vector and mask registers (XCR0 bits 1, 2
    // and 5 to 7) before their instructions may run.
    bool osSaves = (c >> 27) & 1;
    u64 xcr0 = 0;
    if (osSaves) {
      u32 low, high;
      __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
      xcr0 = (u64)high << 32 | low;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
      f.shaNi = ((b >> 29) & 1) && ssse3 && sse41;
      f.avx512vl = ((b >> 16) & 1) && ((b >> 31) & 1) && (xcr0 & 0xE6) == 0xE6;
      f.mulxAdx = ((b >> 8) & 1) && ((b >> 19) & 1);
    }
  }
  return f;
}

// The first call runs the detection; a function-local static is initialised
// exactly once even when several threads make that first call together, and
// none of them reads it before it is complete.
static const CryptoCpuFeatures* detectedFeatures() {
  static const CryptoCpuFeatures features = detectFeatures();
  return &features;
}

static const CryptoCpuFeatures NoFeatures = {};
static std::atomic<u32> hardwareAllowed{1};

const CryptoCpuFeatures* cryptoCpuFeatures() {
  return hardwareAllowed.load(std::memory_order_relaxed) ? detectedFeatures() : &NoFeatures;
}

void setCryptoHardwareAllowed(u32 allowed) { hardwareAllowed.store(allowed ? 1 : 0, std::memory_order_relaxed); }
