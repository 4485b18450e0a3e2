// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Arithmetic with polynomials over GF(2) modulo the image CRC polynomial P,
// for the combine routine and for the constants of the folding kernels.
//
// A 32-bit value v stands for the polynomial sum(bit i of v * x^i); P is
// x^32 + kCrc32Polynomial. The CRC (initial 0, MSB first, no final XOR) of a
// message M of n bytes is M(x) * x^32 mod P, where the first byte's top bit is
// the coefficient of x^(8n-1).
#pragma once

#include <cstdint>

#include "lib/crc/crc.h"

namespace zarvok {

namespace crcmath {

/// a * x mod P.
constexpr uint32_t MulX(uint32_t a) { return (a & 0x80000000u) ? (a << 1) ^ kCrc32Polynomial : a << 1; }

/// a * b mod P, by Horner's rule over the bits of b from the top.
constexpr uint32_t MulMod(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 31; i >= 0; --i) {
    r = MulX(r);
    if ((b >> i) & 1) r ^= a;
  }
  return r;
}

/// x^n mod P, by square and multiply.
constexpr uint32_t XPowMod(uint64_t n) {
  uint32_t result = 1;
  uint32_t base = 2;  // x
  while (n != 0) {
    if (n & 1) result = MulMod(result, base);
    base = MulMod(base, base);
    n >>= 1;
  }
  return result;
}

/// floor(x^64 / P), the Barrett constant (33 bits, x^32 included).
/// Since x^32 = P + p (p the low 32 bits of P), x^64 = x^32 * P + x^32 * p,
/// so the quotient is x^32 + floor(x^32 * p / P); the latter is an ordinary
/// long division of a polynomial of degree < 64.
constexpr uint64_t BarrettMu() {
  const uint64_t kFull = (uint64_t(1) << 32) | kCrc32Polynomial;
  uint64_t rem = uint64_t(kCrc32Polynomial) << 32;
  uint64_t quot = 0;
  for (int i = 63; i >= 32; --i) {
    if ((rem >> i) & 1) {
      rem ^= kFull << (i - 32);
      quot |= uint64_t(1) << (i - 32);
    }
  }
  return (uint64_t(1) << 32) | quot;
}

}  // namespace crcmath

}  // namespace zarvok
