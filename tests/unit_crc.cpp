// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The CRC arithmetic: known values of both CRCs and of their tables.
#include <gtest/gtest.h>

#include <string>

#include "case_label.h"
#include "lib/crc/crc.h"
#include "reference_crc.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

uint_32 Crc(const std::string& bytes) {
  return CRC_32(reinterpret_cast<const uint_8*>(bytes.data()), uint_32(bytes.size()));
}

TEST(Crc32, CheckValues) {
  EXPECT_EQ(Crc("123456789"), 0x889A9615u);
  EXPECT_EQ(Crc("abc"), 0x3A06543Eu);
  EXPECT_EQ(Crc("12345"), 0x3FB935C5u);
  EXPECT_EQ(Crc(""), 0u);
}

// Initial register 0 and no final XOR: leading zero bytes leave the register
// at 0, so they neither produce a CRC of their own nor change the data's.
TEST(Crc32, ZeroBytesAreInvisible) {
  EXPECT_EQ(Crc(std::string(1, '\0')), 0u);
  EXPECT_EQ(Crc(std::string(5000, '\0')), 0u);
  EXPECT_EQ(Crc(std::string("\0\0abc", 5)), 0x3A06543Eu);
}

TEST(Crc32, TableEntriesGivenInText) {
  const uint_32 first[8] = {0x00000000, 0x04C10DB7, 0x09821B6E, 0x0D4316D9,
                            0x130436DC, 0x17C53B6B, 0x1A862DB2, 0x1E472005};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gTable_Crc32[i], first[i]) << "entry " << i;
  EXPECT_EQ(gTable_Crc32[128], 0x6904C0EEu);
  EXPECT_EQ(gTable_Crc32[255], 0xB1F880B4u);
}

// All 256 entries at once: the table written out big-endian has this CRC
// (worked out apart from the code), so a single wrong bit anywhere shows.
TEST(Crc32, WholeTableHasItsKnownFingerprint) {
  std::string bytes;
  for (uint_32 entry : gTable_Crc32)
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((entry >> shift) & 0xFF);
  EXPECT_EQ(zt::ImageCrc(bytes), 0xE617E084u);
}

uint_16 Crc16(const std::string& bytes) {
  return CRC_16(reinterpret_cast<const uint_8*>(bytes.data()), uint_32(bytes.size()));
}

TEST(Crc16, CheckValues) {
  EXPECT_EQ(Crc16("123456789"), 0x31C3);
  EXPECT_EQ(Crc16(""), 0);
}

TEST(Crc16, BuildTableForXmodemPolynomial) {
  uint_16 table[256] = {};
  CRCBuildTable16(0x1021, table);
  EXPECT_EQ(table[0], 0x0000);
  EXPECT_EQ(table[1], 0x1021);
  EXPECT_EQ(table[2], 0x2042);
  EXPECT_EQ(table[3], 0x3063);
}

// The polynomial is an argument: a builder that ignores it fails here.
// Entry 1 is the polynomial itself; 2, 0x80 and 0xFF are known values.
struct Table16Case {
  const char* label;
  uint_16 poly;
  uint_16 entry1, entry2, entry80, entryFF;
};

class Crc16Table : public ::testing::TestWithParam<Table16Case> {};

TEST_P(Crc16Table, EntriesOfThePolynomial) {
  const Table16Case& c = GetParam();
  uint_16 table[256] = {};
  CRCBuildTable16(c.poly, table);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], c.entry1);
  EXPECT_EQ(table[2], c.entry2);
  EXPECT_EQ(table[0x80], c.entry80);
  EXPECT_EQ(table[0xFF], c.entryFF);
}

INSTANTIATE_TEST_SUITE_P(
    Polynomials, Crc16Table,
    ::testing::Values(Table16Case{.label = "Xmodem1021", .poly = 0x1021, .entry1 = 0x1021, .entry2 = 0x2042,
                                  .entry80 = 0x9188, .entryFF = 0x1EF0},
                      Table16Case{.label = "Arc8005", .poly = 0x8005, .entry1 = 0x8005, .entry2 = 0x800F,
                                  .entry80 = 0x8303, .entryFF = 0x0202},
                      Table16Case{.label = "Dnp3D65", .poly = 0x3D65, .entry1 = 0x3D65, .entry2 = 0x7ACA,
                                  .entry80 = 0x7A6C, .entryFF = 0xAC48}),
    zt::ByLabel());

}  // namespace
