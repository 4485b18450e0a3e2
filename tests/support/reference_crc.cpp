// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "reference_crc.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "lib/crc/crc.h"

using namespace zarvok;

namespace zt {

namespace {

// Two routes to one CRC: ImageCrc steps single bytes through a table derived from kPoly on first
// use, while ImageCrcOfFile reads a file in blocks of up to 16 MiB and carries the register from
// one Crc32Update call to the next.
constexpr uint32_t kPoly = 0x04C10DB7;

// Entry b: the byte b at the top of the register, shifted out bit by bit.
std::array<uint32_t, 256> TableFromPolynomial() {
  std::array<uint32_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t reg = b << 24;
    // For b = 1 the register starts as 0x01000000; seven shifts bring it to 0x80000000, the eighth
    // drops that bit and XORs in kPoly, so table[1] is kPoly.
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000u) ? (reg << 1) ^ kPoly : reg << 1;
    table[b] = reg;
  }
  return table;
}

// a * b mod the polynomial, one bit of b at a time from the top.
uint32_t MulMod(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int bit = 31; bit >= 0; --bit) {
    r = (r & 0x80000000u) ? (r << 1) ^ kPoly : r << 1;
    if (b >> bit & 1) r ^= a;
  }
  return r;
}

}  // namespace

uint32_t ImageCrcOfZeros(uint64_t n, uint32_t reg) {
  for (uint32_t power = 0x100; n != 0; n >>= 1, power = MulMod(power, power))  // x^8, x^16, x^32, ...
    if (n & 1) reg = MulMod(reg, power);
  return reg;
}

uint32_t ImageCrc(std::string_view bytes, uint32_t reg) {
  static const std::array<uint32_t, 256> kTable = TableFromPolynomial();
  // The bytes are taken as unsigned char so that the index stays within 0 to 255; a signed char
  // from 0x80 up would turn negative.
  for (unsigned char b : bytes) reg = (reg << 8) ^ kTable[(reg >> 24) ^ b];
  return reg;
}

uint32_t ImageCrcOfFile(const std::string& path, int64_t n) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << "cannot open " << path;
  if (fd < 0) return 0;
  std::vector<uint8_t> buf(16u << 20);
  uint32_t crc = 0;
  int64_t at = 0;
  while (at < n) {
    const ssize_t got = pread(fd, buf.data(), size_t(std::min<int64_t>(n - at, int64_t(buf.size()))), at);
    // An error or an early end leaves at short of n, which the check after the loop reports.
    if (got <= 0) break;
    crc = Crc32Update(crc, buf.data(), uint64_t(got));
    at += got;
  }
  close(fd);
  EXPECT_EQ(at, n) << "cannot read " << path << " that far";
  return crc;
}

}  // namespace zt
