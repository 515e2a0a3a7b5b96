// Built only into crypto_field_tests (see Crypto.cmake): the P-256 source is
// compiled in here so its private Montgomery field arithmetic can be checked
// against the plain division-based arithmetic, edge values included.
#include "Network/P256.cpp"

#include <gtest/gtest.h>

#include <random>

namespace {

Uint256 belowP(Uint256 x) {
  Uint256 s;
  while (sub256(&s, &x, &secp256r1Curve.p)) x = s;
  return x;
}

}  // namespace

// Both ways of multiplying in the field: the portable one and the one with
// the two-carry instructions, where the CPU has them.
template <typename F>
void checkMontgomeryArithmetic() {
  const EcCurve* c = &secp256r1Curve;
  std::mt19937_64 rng(2561);
  Uint256 one = {{1, 0, 0, 0}}, pMinus1;
  sub256(&pMinus1, &c->p, &one);
  for (int i = 0; i < 200000; i++) {
    Uint256 x, y;
    for (int k = 0; k < 4; k++) x.limbs[k] = rng(), y.limbs[k] = rng();
    switch (i % 8) {
      case 1: x = pMinus1; break;
      case 2: x = y = pMinus1; break;
      case 3: x = c->p, x.limbs[0] -= 1 + (rng() & 0xff); break;
      case 4: x.limbs[3] = x.limbs[2] = ~0ULL; break;
      case 5: x = Uint256{{rng() & 3, 0, 0, 0}}; break;
      case 6: x.limbs[1] = 0xffffffff, x.limbs[2] = 0; break;
      default: break;
    }
    x = belowP(x);
    y = belowP(y);
    Fe fx, fy, f;
    feFromUint<F>(&fx, &x);
    feFromUint<F>(&fy, &y);
    Uint256 got, want;
    F::mul(&f, &fx, &fy);
    feToUint<F>(&got, &f);
    want = fieldMul(&x, &y, c);
    ASSERT_EQ(memcmp(&got, &want, 32), 0) << "mul " << i;
    F::square(&f, &fx);
    feToUint<F>(&got, &f);
    want = fieldMul(&x, &x, c);
    ASSERT_EQ(memcmp(&got, &want, 32), 0) << "square " << i;
    feAdd(&f, &fx, &fy);
    feToUint<F>(&got, &f);
    want = fieldAdd(&x, &y, c);
    ASSERT_EQ(memcmp(&got, &want, 32), 0) << "add " << i;
    feSub(&f, &fx, &fy);
    feToUint<F>(&got, &f);
    want = fieldSub(&x, &y, c);
    ASSERT_EQ(memcmp(&got, &want, 32), 0) << "sub " << i;
    if (i % 1000 == 0 && (x.limbs[0] | x.limbs[1] | x.limbs[2] | x.limbs[3])) {
      feInvert<F>(&f, &fx);
      feToUint<F>(&got, &f);
      want = fieldInverse(&x, c);
      ASSERT_EQ(memcmp(&got, &want, 32), 0) << "invert " << i;
    }
  }
}

TEST(P256Field, MontgomeryArithmeticMatchesDivision) { checkMontgomeryArithmetic<PortableField>(); }

TEST(P256Field, MulxArithmeticMatchesDivision) {
  if (!useMulxField()) GTEST_SKIP() << "no MULX and ADX on this CPU";
  checkMontgomeryArithmetic<MulxField>();
}
