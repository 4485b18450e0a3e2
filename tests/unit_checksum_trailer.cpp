// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// AddCRC32 given the CRC the pack command computed while writing: it trusts
// that CRC only when the file still has the length it covers.
#include <gtest/gtest.h>

#include "case_label.h"
#include "reference_crc.h"
#include "test_support.h"
#include "event_lines.h"
#include "lib/checksum_trailer.h"
#include "lib/image_format.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

struct KnownCrcCase {
  const char* label;
  uint_32 crc;
  long long covered;  // -1: the file's length
  TrailerFault status;
  const char* printed;
  bool fromFile;  // the appended CRC is the file's own
};

class KnownCrc : public ::testing::TestWithParam<KnownCrcCase> {};

TEST_P(KnownCrc, AppendsOrRefuses) {
  const KnownCrcCase& c = GetParam();
  zt::TempDir dir;
  const std::string content = zt::RandomBytes(5000, 3);
  const std::string path = dir / "image";
  zt::WriteFile(path, content);
  const long long covered = c.covered < 0 ? (long long)content.size() : c.covered;

  zt::EventLines lines;
  const TrailerFault status = AddCRC32(lines.events, path.c_str(), c.crc, covered);
  EXPECT_EQ(lines.text, c.printed);
  EXPECT_EQ(status, c.status);

  const std::string after = zt::ReadFile(path);
  if (c.status != TrailerFault::kNone) {
    EXPECT_EQ(after, content);
    return;
  }
  ASSERT_EQ(after.size(), content.size() + 4);
  const uint_32 expected = c.fromFile ? zt::ImageCrc(content) : c.crc;
  EXPECT_EQ(GetLE32(reinterpret_cast<const uint_8*>(after.data()) + content.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    AddCRC32, KnownCrc,
    ::testing::Values(KnownCrcCase{"LengthMatchesAppendsGiven", 0xCAFEBABEu, -1, TrailerFault::kNone, "", false},
                      KnownCrcCase{"LengthDiffersReadsFile", 0xCAFEBABEu, 4999, TrailerFault::kNone, "", true},
                      KnownCrcCase{"ZeroIsRefused", 0, -1, TrailerFault::kNoCrc,
                                   "\x1b[30;41mError:<AddCRC32> calculate crc failed!\x1b[37;40m\r\n", false}),
    zt::ByLabel());

}  // namespace
