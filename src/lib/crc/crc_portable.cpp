// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Slicing-by-8: the portable fast CRC-32, for processors without a
// carry-less multiply and for the short pieces the vector kernels leave.
#include <array>

#include "lib/crc/crc.h"
#include "lib/crc/crc_math.h"

namespace zarvok {

namespace {

using SliceTables = std::array<std::array<uint_32, 256>, 8>;

// Table k maps a byte b to b * x^(32 + 8k) mod P: the contribution of a byte
// that stands k bytes before the end of an 8-byte step. Table 0 is the
// byte-wise table itself.
constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  for (uint_32 b = 0; b < 256; ++b) {
    uint_32 r = b << 24;
    for (int bit = 0; bit < 8; ++bit) r = crcmath::MulX(r);
    t[0][b] = r;
  }
  for (int k = 1; k < 8; ++k)
    for (uint_32 b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  return t;
}

constexpr SliceTables kSlice = MakeSliceTables();

inline uint_32 LoadBE32(const uint_8* p) {
  return (uint_32(p[0]) << 24) | (uint_32(p[1]) << 16) | (uint_32(p[2]) << 8) | uint_32(p[3]);
}

}  // namespace

uint_32 Crc32UpdatePortable(uint_32 crc, const uint_8* aData, uint64_t aSize) {
  const uint_8* p = aData;
  // The register is 32 bits: an 8-byte step XORs it into the first four
  // bytes, and all eight bytes then leave through the tables at once.
  for (; aSize >= 8; aSize -= 8, p += 8) {
    uint_32 u = crc ^ LoadBE32(p);
    crc = kSlice[7][u >> 24] ^ kSlice[6][(u >> 16) & 0xFF] ^ kSlice[5][(u >> 8) & 0xFF] ^ kSlice[4][u & 0xFF] ^
          kSlice[3][p[4]] ^ kSlice[2][p[5]] ^ kSlice[1][p[6]] ^ kSlice[0][p[7]];
  }
  for (; aSize > 0; --aSize, ++p) crc = (crc << 8) ^ kSlice[0][(crc >> 24) ^ *p];
  return crc;
}

}  // namespace zarvok
