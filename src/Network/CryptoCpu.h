#pragma once
// Which instruction-set extensions the crypto primitives may use. Detected
// once, by whichever thread asks first, under a once-flag: every caller sees
// the same finished record. Tests can switch the extensions off to exercise
// the portable code on the same machine.
#include "Foundation/Types.h"

struct CryptoCpuFeatures {
  u32 aesni;   // AES-NI, PCLMULQDQ and SSE4.1 together
  u32 shaNi;   // SHA extensions with SSSE3 and SSE4.1
  u32 avx512vl;  // AVX-512 F and VL on 128-bit vectors, with the system saving their state
  u32 mulxAdx;   // MULX (BMI2) and the two-carry additions ADCX and ADOX
};

const CryptoCpuFeatures* cryptoCpuFeatures();
// Pass 0 to run the portable code only, 1 to use what the CPU has again.
void setCryptoHardwareAllowed(u32 allowed);
