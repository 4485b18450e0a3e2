// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The CRC of a file's leading bytes: against the reference, what it gives
// when nothing is covered, when the file cannot be read or ends first, and
// the checked form that tells a failed read from a CRC of 0.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "case_label.h"
#include "lib/file_crc.h"
#include "reference_crc.h"
#include "test_support.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

// A file CRC over n leading bytes must equal the buffer CRC over those bytes,
// whatever the chunks make of n.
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
  EXPECT_EQ(CRC_32_File((dir / "f").c_str(), c.covered), zt::ImageCrc(content.substr(0, size_t(c.covered))));
}

INSTANTIATE_TEST_SUITE_P(Pieces, Crc32File,
                         ::testing::Values(FileCrcCase{"OneByte", 1, 1}, FileCrcCase{"OnePiece", 1024, 1024},
                                           FileCrcCase{"OnePieceAndOneByte", 1025, 1025},
                                           FileCrcCase{"TwoPiecesAndTail", 2500, 2500},
                                           FileCrcCase{"PrefixOfLongerFile", 3000, 2500},
                                           FileCrcCase{"ChunkAndOneByte", (1u << 20) + 1, (1 << 20) + 1}),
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

}  // namespace
