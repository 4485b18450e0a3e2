// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "case_label.h"
#include "crc.h"
#include "test_support.h"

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

// Oracle built bit by bit from the polynomial, independently of the table.
uint_32 TableEntryFromPolynomial(uint_32 i) {
  uint_32 r = i << 24;
  for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C10DB7u : r << 1;
  return r;
}

TEST(Crc32, TableEntriesGivenInText) {
  const uint_32 first[8] = {0x00000000, 0x04C10DB7, 0x09821B6E, 0x0D4316D9,
                            0x130436DC, 0x17C53B6B, 0x1A862DB2, 0x1E472005};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gTable_Crc32[i], first[i]) << "entry " << i;
  EXPECT_EQ(gTable_Crc32[128], 0x6904C0EEu);
  EXPECT_EQ(gTable_Crc32[255], 0xB1F880B4u);
}

TEST(Crc32, EveryTableEntryFollowsThePolynomial) {
  for (uint_32 i = 0; i < 256; ++i) EXPECT_EQ(gTable_Crc32[i], TableEntryFromPolynomial(i)) << "entry " << i;
}

// A file CRC over n leading bytes must equal the buffer CRC over those bytes,
// whatever the 1024-byte pieces make of n.
struct FileCrcCase {
  const char* label;
  size_t file_size;
  int64_t covered;
};

class Crc32File : public ::testing::TestWithParam<FileCrcCase> {};

TEST_P(Crc32File, EqualsBufferCrcOfLeadingBytes) {
  const FileCrcCase& c = GetParam();
  zt::TempDir dir;
  const std::string content = zt::RandomBytes(c.file_size, 7);
  zt::WriteFile(dir / "f", content);
  EXPECT_EQ(CRC_32_File((dir / "f").c_str(), c.covered), Crc(content.substr(0, size_t(c.covered))));
}

INSTANTIATE_TEST_SUITE_P(Pieces, Crc32File,
                         ::testing::Values(FileCrcCase{"OneByte", 1, 1}, FileCrcCase{"OnePiece", 1024, 1024},
                                           FileCrcCase{"OnePieceAndOneByte", 1025, 1025},
                                           FileCrcCase{"TwoPiecesAndTail", 2500, 2500},
                                           FileCrcCase{"PrefixOfLongerFile", 3000, 2500}),
                         zt::ByLabel());

TEST(Crc32File, CheckValuesOfTextFile) {
  zt::TempDir dir;
  zt::WriteFile(dir / "digits", "123456789");
  EXPECT_EQ(CRC_32_File((dir / "digits").c_str(), 9), 0x889A9615u);
  EXPECT_EQ(CRC_32_File((dir / "digits").c_str(), 5), 0x3FB935C5u);
}

TEST(Crc32File, GivesZeroWhenNothingIsCovered) {
  zt::TempDir dir;
  zt::WriteFile(dir / "digits", "123456789");
  EXPECT_EQ(CRC_32_File((dir / "digits").c_str(), 0), 0u);
  EXPECT_EQ(CRC_32_File((dir / "digits").c_str(), -1), 0u);
  EXPECT_EQ(CRC_32_File((dir / "digits").c_str(), INT64_MIN), 0u);
}

TEST(Crc32File, GivesZeroOnFailure) {
  zt::TempDir dir;
  EXPECT_EQ(CRC_32_File((dir / "missing").c_str(), 9), 0u);
  // Opening a directory for reading works; reading it fails.
  EXPECT_EQ(CRC_32_File(dir.path().c_str(), 9), 0u);
}

// The file holds fewer bytes than asked (it shrank after being measured): the
// routine must end, and it reports 0 like a read failure.
TEST(Crc32File, GivesZeroForFileShorterThanAsked) {
  zt::TempDir dir;
  zt::WriteFile(dir / "digits", "123456789");
  EXPECT_EQ(CRC_32_File((dir / "digits").c_str(), 10), 0u);
  zt::WriteFile(dir / "long", zt::RandomBytes(2500, 3));
  EXPECT_EQ(CRC_32_File((dir / "long").c_str(), 4096), 0u);
}

// Zeros have CRC 0 (initial 0, no final XOR), so 0 alone cannot tell a
// failed read: an image stored with CRC 0 would pass. The checked form can.
TEST(Crc32File, CheckedFormTellsAFailedReadFromACrcOfZero) {
  zt::TempDir dir;
  zt::WriteFile(dir / "zeros", std::string(4, '\0'));
  int fd = open((dir / "zeros").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint_32 crc = 1;
  EXPECT_TRUE(Crc32OfFd(fd, 4, crc));
  EXPECT_EQ(crc, 0u);
  EXPECT_FALSE(Crc32OfFd(fd, 8, crc));  // the file ends first
  close(fd);
  fd = open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Crc32OfFd(fd, 9, crc));
  EXPECT_EQ(errno, EISDIR);
  close(fd);
}

uint_16 Crc16(const std::string& bytes) {
  return CRC_16(reinterpret_cast<const uint_8*>(bytes.data()), uint_32(bytes.size()));
}

TEST(Crc16, CheckValues) {
  EXPECT_EQ(Crc16("123456789"), 0x31C3);
  EXPECT_EQ(Crc16(""), 0);
}

uint_16 Table16EntryFromPolynomial(uint_16 poly, uint_16 i) {
  uint_16 data = uint_16(i << 8), acc = 0;
  for (int bit = 0; bit < 8; ++bit) {
    acc = ((data ^ acc) & 0x8000) ? uint_16((acc << 1) ^ poly) : uint_16(acc << 1);
    data = uint_16(data << 1);
  }
  return acc;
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
TEST(Crc16, BuildTableUsesTheGivenPolynomial) {
  for (uint_16 poly : {uint_16(0x1021), uint_16(0x8005), uint_16(0x3D65)}) {
    uint_16 table[256] = {};
    CRCBuildTable16(poly, table);
    for (uint_16 i = 0; i < 256; ++i)
      ASSERT_EQ(table[i], Table16EntryFromPolynomial(poly, i)) << "poly " << poly << " entry " << i;
  }
}

}  // namespace
