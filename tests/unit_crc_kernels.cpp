// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The fast CRC-32 kernels against the byte-wise table, the combine routine
// against straight computation, and the choice of kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "case_label.h"
#include "lib/crc/crc.h"
#include "test_support.h"

using namespace zarvok;

// Rows of the kernel tests print as the kernel's name; beside the enum, where
// GoogleTest's printer finds it.
namespace zarvok {
void PrintTo(Crc32Kernel kernel, std::ostream* os) { *os << Crc32KernelName(kernel); }
}  // namespace zarvok

namespace {

using zt::operator<<;  // case rows print as their label

const uint_8* Bytes(const std::string& s) { return reinterpret_cast<const uint_8*>(s.data()); }

class Kernel : public ::testing::TestWithParam<Crc32Kernel> {
 protected:
  void SetUp() override {
    if (!Crc32KernelAvailable(GetParam())) GTEST_SKIP() << "processor lacks " << Crc32KernelName(GetParam());
  }
  uint_32 Run(uint_32 crc, const uint_8* p, uint64_t n) const { return Crc32UpdateWith(GetParam(), crc, p, n); }
};

// Every length up to past the widest round and its tails, at every start
// alignment within a cache line, starting from a register that is not 0 (the
// kernels fold it into the first lane).
TEST_P(Kernel, MatchesTableForEveryLengthAndAlignment) {
  constexpr size_t kMaxLen = 4100;
  const std::string data = zt::RandomBytes(kMaxLen + 64, 7);
  const std::string seeds = zt::RandomBytes(4 * 64, 8);
  for (size_t align = 0; align < 64; ++align) {
    const uint_8* p = Bytes(data) + align;
    uint_32 start = 0;
    if (align != 0) memcpy(&start, seeds.data() + 4 * align, 4);
    uint_32 expected = start;  // the table's CRC of p[0..len), grown a byte at a time
    for (size_t len = 0; len <= kMaxLen; ++len) {
      ASSERT_EQ(Run(start, p, len), expected) << "align=" << align << " len=" << len;
      expected = Crc32UpdateTable(expected, p + len, 1);
    }
  }
}

TEST_P(Kernel, MatchesTableOnLargeBuffers) {
  for (size_t len : {size_t(1) << 20, (size_t(3) << 20) + 77, (size_t(8) << 20) - 1}) {
    const std::string data = zt::RandomBytes(len + 1, unsigned(len));
    EXPECT_EQ(Run(0x12345678u, Bytes(data) + 1, len), Crc32UpdateTable(0x12345678u, Bytes(data) + 1, len))
        << "len=" << len;
  }
}

TEST_P(Kernel, LeavesZeroRegisterOnZeroBytes) {
  const std::string zeros(100000, '\0');
  EXPECT_EQ(Run(0, Bytes(zeros), zeros.size()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Crc32, Kernel,
                         ::testing::Values(Crc32Kernel::kPortable, Crc32Kernel::kPclmul, Crc32Kernel::kVpclmul),
                         [](const auto& info) { return std::string(Crc32KernelName(info.param)); });

TEST(Crc32Update, RunsTheActiveKernel) {
  const std::string data = zt::RandomBytes(70000, 9);
  EXPECT_TRUE(Crc32KernelAvailable(Crc32ActiveKernel()));
  EXPECT_EQ(Crc32ActiveKernel(), Crc32ChooseKernel(Crc32DetectCpu()));
  EXPECT_EQ(Crc32Update(5, Bytes(data), data.size()), Crc32UpdateTable(5, Bytes(data), data.size()));
}

struct ChoiceCase {
  const char* label;
  Crc32CpuFeatures features;
  Crc32Kernel expected;
};

class KernelChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(KernelChoice, PicksTheFastestTheProcessorAllows) {
  EXPECT_EQ(Crc32ChooseKernel(GetParam().features), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Crc32, KernelChoice,
    ::testing::Values(ChoiceCase{"Nothing", {false, false}, Crc32Kernel::kPortable},
                      ChoiceCase{"Pclmul", {true, false}, Crc32Kernel::kPclmul},
                      // The 512-bit kernel finishes with 128-bit instructions.
                      ChoiceCase{"VpclmulWithoutPclmul", {false, true}, Crc32Kernel::kPortable},
                      ChoiceCase{"Both", {true, true}, Crc32Kernel::kVpclmul}),
    zt::ByLabel());

struct CombineCase {
  size_t lenA;
  size_t lenB;
};

std::string CombineName(const CombineCase& c) { return "A" + std::to_string(c.lenA) + "B" + std::to_string(c.lenB); }
void PrintTo(const CombineCase& c, std::ostream* os) { *os << CombineName(c); }

class Combine : public ::testing::TestWithParam<CombineCase> {};

TEST_P(Combine, EqualsCrcOfTheJoinedData) {
  const CombineCase& c = GetParam();
  const std::string joined = zt::RandomBytes(c.lenA + c.lenB, unsigned(c.lenA * 31 + c.lenB));
  const uint_8* p = Bytes(joined);
  const uint_32 crcA = Crc32UpdateTable(0, p, c.lenA);
  const uint_32 crcB = Crc32UpdateTable(0, p + c.lenA, c.lenB);
  EXPECT_EQ(Crc32Combine(crcA, crcB, c.lenB), Crc32UpdateTable(0, p, joined.size()));
}

INSTANTIATE_TEST_SUITE_P(Crc32, Combine,
                         ::testing::Values(CombineCase{0, 0}, CombineCase{0, 9}, CombineCase{9, 0}, CombineCase{1, 1},
                                           CombineCase{140, 2048}, CombineCase{2048, 3 * 2048 + 5},
                                           CombineCase{1000, (size_t(5) << 20) + 3}),
                         [](const auto& info) { return CombineName(info.param); });

// Images beyond 4 GiB: the length of B no longer fits in 32 bits.
TEST(Crc32Combine, HandlesLengthsBeyond4GiB) {
  const uint64_t lenB = (uint64_t(4) << 30) + 3;
  const std::string a = zt::RandomBytes(1000, 11);
  const uint_32 crcA = CRC_32(Bytes(a), uint_32(a.size()));
  std::vector<uint_8> zeros(1 << 20);
  uint_32 straight = crcA;
  for (uint64_t done = 0; done < lenB;) {
    uint64_t n = std::min<uint64_t>(zeros.size(), lenB - done);
    straight = Crc32Update(straight, zeros.data(), n);
    done += n;
  }
  // B is all zeros, so its own CRC is 0.
  EXPECT_EQ(Crc32Combine(crcA, 0, lenB), straight);
}

}  // namespace
