#include "Network/CryptoCpu.h"

#include <cpuid.h>

static CryptoCpuFeatures detectedFeatures;
static CryptoCpuFeatures activeFeatures;
static bool detected;

static void detectFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  CryptoCpuFeatures f = {};
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    bool aes = (c >> 25) & 1, pclmul = (c >> 1) & 1, sse41 = (c >> 19) & 1, ssse3 = (c >> 9) & 1;
    f.aesni = aes && pclmul && sse41;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.shaNi = ((b >> 29) & 1) && ssse3 && sse41;
  }
  detectedFeatures = f;
  activeFeatures = f;
  detected = true;
}

const CryptoCpuFeatures* cryptoCpuFeatures() {
  if (!detected) detectFeatures();
  return &activeFeatures;
}

void setCryptoHardwareAllowed(u32 allowed) {
  if (!detected) detectFeatures();
  if (allowed) {
    activeFeatures = detectedFeatures;
  } else {
    activeFeatures = CryptoCpuFeatures{};
  }
}
