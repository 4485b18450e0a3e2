// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Carry-less multiply folding for the image CRC on x86-64.
//
// The CRC is not reflected, so the data is taken most significant bit first:
// each 16-byte lane is byte-swapped (pshufb) so that the first byte of the lane
// holds its highest coefficients. A lane is the polynomial A = H*x^64 + L
// (H, L 64 bits each). Moving it D bits further along the message multiplies
// it by x^D, and modulo P
//     A * x^D = H * (x^(D+64) mod P) + L * (x^D mod P),
// two 64x32-bit carry-less products below x^96 that fit in a lane again. The
// kernels keep several lanes in flight, fold each by the width of one round,
// XOR in the next data, then fold all lanes into one and reduce it:
// A * x^32 mod P via x^96 mod P and x^64 mod P to a 64-bit value, and that to
// 32 bits by Barrett reduction with mu = floor(x^64 / P). All constants come
// from crc_math.h at compile time. Each function names its instruction set in
// a target attribute, so the rest of the program stays baseline x86-64 and the
// kernel is picked at run time.
#include "lib/crc/crc_x86.h"

#include "lib/crc/crc_math.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>

namespace zarvok {

namespace {

struct FoldConstant {
  uint64_t hi;  // x^(D+64) mod P, for the high half of a lane
  uint64_t lo;  // x^D mod P, for the low half
};

constexpr FoldConstant FoldBy(uint64_t bits) { return {crcmath::XPowMod(bits + 64), crcmath::XPowMod(bits)}; }

constexpr FoldConstant kFold128 = FoldBy(128);    // one lane
constexpr FoldConstant kFold256 = FoldBy(256);    // two lanes
constexpr FoldConstant kFold384 = FoldBy(384);    // three lanes
constexpr FoldConstant kFold512 = FoldBy(512);    // one 512-bit register
constexpr FoldConstant kFold1024 = FoldBy(1024);  // a round of eight lanes
constexpr FoldConstant kFold2048 = FoldBy(2048);  // a round of four 512-bit registers
constexpr uint64_t kX96 = crcmath::XPowMod(96);
constexpr uint64_t kX64 = crcmath::XPowMod(64);
constexpr uint64_t kMu = crcmath::BarrettMu();

#define ZARVOK_TARGET_PCLMUL __attribute__((target("pclmul,ssse3,sse4.1")))
#define ZARVOK_TARGET_VPCLMUL __attribute__((target("pclmul,ssse3,sse4.1,avx512f,avx512bw,vpclmulqdq")))

ZARVOK_TARGET_PCLMUL inline __m128i ByteSwapMask() {
  return _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

ZARVOK_TARGET_PCLMUL inline __m128i Constant(FoldConstant k) { return _mm_set_epi64x((long long)k.hi, (long long)k.lo); }

ZARVOK_TARGET_PCLMUL inline __m128i Load(const uint_8* p, __m128i swap) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

ZARVOK_TARGET_PCLMUL inline __m128i Fold(__m128i lane, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), _mm_clmulepi64_si128(lane, k, 0x00));
}

// A * x^32 mod P for one lane A: the CRC register after the lane's bytes.
ZARVOK_TARGET_PCLMUL inline uint_32 Reduce(__m128i a) {
  const __m128i k = _mm_set_epi64x((long long)kX64, (long long)kX96);
  // V = H * (x^96 mod P) + L * x^32, below x^96.
  __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x01), _mm_slli_si128(_mm_move_epi64(a), 4));
  // W = V_high32 * (x^64 mod P) + V_low64, below x^64.
  __m128i w = _mm_xor_si128(_mm_clmulepi64_si128(_mm_srli_si128(v, 8), k, 0x10), _mm_move_epi64(v));
  // Barrett: q = floor(W_high32 * mu / x^32); W mod P = low 32 bits of W + q * P,
  // where only P's low 32 bits reach them.
  const __m128i b = _mm_set_epi64x((long long)kCrc32Polynomial, (long long)kMu);
  __m128i q = _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(w, 32), b, 0x00), 32);
  __m128i qp = _mm_clmulepi64_si128(q, b, 0x10);
  return uint_32(_mm_cvtsi128_si32(_mm_xor_si128(w, qp)));
}

ZARVOK_TARGET_VPCLMUL inline __m512i Load512(const uint_8* p, __m512i swap) {
  return _mm512_shuffle_epi8(_mm512_loadu_si512(p), swap);
}

// Folds every lane of z and XORs in data.
ZARVOK_TARGET_VPCLMUL inline __m512i Fold512(__m512i z, __m512i k, __m512i data) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, k, 0x11), _mm512_clmulepi64_epi128(z, k, 0x00), data,
                                   0x96);
}

// The zero-masked forms: GCC 12 warns that the plain ones read an
// uninitialised value.
ZARVOK_TARGET_VPCLMUL inline __m512i Broadcast(__m128i lane) { return _mm512_maskz_broadcast_i32x4(0xFFFF, lane); }

ZARVOK_TARGET_VPCLMUL inline __m128i Lane(__m512i z, int i) {
  switch (i) {
    case 0: return _mm512_maskz_extracti32x4_epi32(0xF, z, 0);
    case 1: return _mm512_maskz_extracti32x4_epi32(0xF, z, 1);
    case 2: return _mm512_maskz_extracti32x4_epi32(0xF, z, 2);
    default: return _mm512_maskz_extracti32x4_epi32(0xF, z, 3);
  }
}

ZARVOK_TARGET_VPCLMUL inline __m512i Constant512(FoldConstant k) { return Broadcast(Constant(k)); }

}  // namespace

namespace crc_x86 {

ZARVOK_TARGET_PCLMUL uint_32 UpdatePclmul(uint_32 crc, const uint_8* p, uint64_t n) {
  if (n < 16) return Crc32UpdatePortable(crc, p, n);
  const __m128i swap = ByteSwapMask();
  // The register enters as the top 32 bits of the first lane: the same as
  // XORing it into the first four bytes of the data.
  __m128i x = _mm_xor_si128(Load(p, swap), _mm_set_epi32(int(crc), 0, 0, 0));
  p += 16;
  n -= 16;
  if (n >= 112) {
    // Eight lanes in flight hide the multiply's latency.
    __m128i acc[8];
    acc[0] = x;
    for (int i = 1; i < 8; ++i) acc[i] = Load(p + 16 * (i - 1), swap);
    p += 112;
    n -= 112;
    const __m128i k1024 = Constant(kFold1024);
    for (; n >= 128; p += 128, n -= 128)
      for (int i = 0; i < 8; ++i) acc[i] = _mm_xor_si128(Fold(acc[i], k1024), Load(p + 16 * i, swap));
    const __m128i k128 = Constant(kFold128);
    x = acc[0];
    for (int i = 1; i < 8; ++i) x = _mm_xor_si128(Fold(x, k128), acc[i]);
  }
  const __m128i k128 = Constant(kFold128);
  for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(Fold(x, k128), Load(p, swap));
  return Crc32UpdatePortable(Reduce(x), p, n);
}

ZARVOK_TARGET_VPCLMUL uint_32 UpdateVpclmul(uint_32 crc, const uint_8* p, uint64_t n) {
  if (n < 256) return UpdatePclmul(crc, p, n);
  const __m128i swap = ByteSwapMask();
  const __m512i swap512 = Broadcast(swap);
  // Four registers of four lanes: 256 bytes a round.
  __m512i z0 = _mm512_xor_si512(Load512(p, swap512),
                                _mm512_inserti32x4(_mm512_setzero_si512(), _mm_set_epi32(int(crc), 0, 0, 0), 0));
  __m512i z1 = Load512(p + 64, swap512);
  __m512i z2 = Load512(p + 128, swap512);
  __m512i z3 = Load512(p + 192, swap512);
  p += 256;
  n -= 256;
  const __m512i k2048 = Constant512(kFold2048);
  for (; n >= 256; p += 256, n -= 256) {
    z0 = Fold512(z0, k2048, Load512(p, swap512));
    z1 = Fold512(z1, k2048, Load512(p + 64, swap512));
    z2 = Fold512(z2, k2048, Load512(p + 128, swap512));
    z3 = Fold512(z3, k2048, Load512(p + 192, swap512));
  }
  const __m512i k512 = Constant512(kFold512);
  __m512i z = Fold512(z0, k512, z1);
  z = Fold512(z, k512, z2);
  z = Fold512(z, k512, z3);
  for (; n >= 64; p += 64, n -= 64) z = Fold512(z, k512, Load512(p, swap512));
  // Lane 0 is the oldest: it moves three lanes on, lane 1 two, lane 2 one.
  const __m512i kMix = _mm512_set_epi64(0, 0, (long long)kFold128.hi, (long long)kFold128.lo, (long long)kFold256.hi,
                                        (long long)kFold256.lo, (long long)kFold384.hi, (long long)kFold384.lo);
  __m512i t = _mm512_xor_si512(_mm512_clmulepi64_epi128(z, kMix, 0x11), _mm512_clmulepi64_epi128(z, kMix, 0x00));
  __m128i x = _mm_xor_si128(_mm_xor_si128(Lane(t, 0), Lane(t, 1)), _mm_xor_si128(Lane(t, 2), Lane(z, 3)));
  const __m128i k128 = Constant(kFold128);
  for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(Fold(x, k128), Load(p, swap));
  return Crc32UpdatePortable(Reduce(x), p, n);
}

}  // namespace crc_x86

namespace {

Crc32CpuFeatures DetectOnce() {
  Crc32CpuFeatures features;
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
  const bool bPclmul = ecx & (1u << 1), bSsse3 = ecx & (1u << 9), bSse41 = ecx & (1u << 19);
  const bool bOsXsave = ecx & (1u << 27);
  features.pclmul = bPclmul && bSsse3 && bSse41;
  if (!bOsXsave) return features;
  // The OS must save the opmask and all 512-bit registers (XCR0 bits 1, 2, 5, 6, 7).
  unsigned xcr0Low, xcr0High;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  const bool bZmmState = (xcr0Low & 0xE6u) == 0xE6u;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return features;
  const bool bAvx512f = ebx & (1u << 16), bAvx512bw = ebx & (1u << 30), bVpclmul = ecx & (1u << 10);
  features.vpclmul512 = bZmmState && bAvx512f && bAvx512bw && bVpclmul;
  return features;
}

}  // namespace

Crc32CpuFeatures Crc32DetectCpu() {
  static const Crc32CpuFeatures kFeatures = DetectOnce();
  return kFeatures;
}

}  // namespace zarvok

#else  // not x86-64: only the portable kernel exists

namespace zarvok {

namespace crc_x86 {
uint_32 UpdatePclmul(uint_32 crc, const uint_8* p, uint64_t n) { return Crc32UpdatePortable(crc, p, n); }
uint_32 UpdateVpclmul(uint_32 crc, const uint_8* p, uint64_t n) { return Crc32UpdatePortable(crc, p, n); }
}  // namespace crc_x86

Crc32CpuFeatures Crc32DetectCpu() { return {}; }

}  // namespace zarvok

#endif
