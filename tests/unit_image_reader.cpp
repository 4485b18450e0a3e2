// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The image reader: VerifyImageFile must decide exactly as CheckImageFile
// does while printing nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "case_label.h"
#include "test_support.h"
#include "zarvok.h"

namespace {

using zt::operator<<;  // case rows print as their label

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
  return s;
}

// An image built by hand: a 140-byte header, `records` item records, and
// the trailer, with `count` in item_count.
std::string Image(const std::string& tag, int32_t count, int records) {
  std::string body = tag + std::string(132, '\0') + Le32(uint32_t(count));
  for (int i = 0; i < records; ++i) {
    std::string record(112, '\0');
    record[0] = char('a' + i);
    body += record;
  }
  return body + Le32(CRC_32(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size())));
}

struct VerifyCase {
  const char* label;
  std::function<void(const std::string& path)> make;
  ImageFault fault;
  bool crcPassed;
  bool ioError;
};


class VerifyImage : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyImage, DecidesLikeCheckImageFileAndPrintsNothing) {
  zt::TempDir dir;
  const std::string path = dir / "image";
  GetParam().make(path);

  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  std::vector<QVIMAGE_ITEM> items(1);  // appended to, never cleared
  ImageCheck check;
  testing::internal::CaptureStdout();
  ImageFault fault = VerifyImageFile(path.c_str(), hdr, items, check);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fault, GetParam().fault);
  EXPECT_EQ(check.fault, fault);
  EXPECT_EQ(check.bCrcPassed, GetParam().crcPassed);
  EXPECT_EQ(check.bIoError, GetParam().ioError);
  EXPECT_EQ(items.size(), fault == ImageFault::kNone ? 3u : 1u);

  g_vecPackItems.clear();
  QVIMAGE_HDR hdr2;
  memset(&hdr2, 0, sizeof hdr2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(CheckImageFile(path.c_str(), hdr2), int(fault));
  EXPECT_NE(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_vecPackItems.size(), fault == ImageFault::kNone ? 2u : 0u);
  g_vecPackItems.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Files, VerifyImage,
    ::testing::Values(
        VerifyCase{"Missing", [](const std::string&) {}, ImageFault::kOpenFailed, false, true},
        VerifyCase{"Directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }, ImageFault::kOpenFailed, false, true},
        VerifyCase{"Empty", [](const std::string& p) { zt::WriteFile(p, ""); }, ImageFault::kTrailerRead, false, false},
        VerifyCase{"FourZeroBytes", [](const std::string& p) { zt::WriteFile(p, std::string(4, '\0')); }, ImageFault::kTableRead, true,
                   false},
        VerifyCase{"CrcMismatch",
                   [](const std::string& p) {
                     std::string b = Image("QVZK", 2, 2);
                     b[150] ^= 1;
                     zt::WriteFile(p, b);
                   },
                   ImageFault::kCrcMismatch, false, false},
        VerifyCase{"WrongTag", [](const std::string& p) { zt::WriteFile(p, Image("QVZX", 2, 2)); }, ImageFault::kBadTag, true, false},
        VerifyCase{"CountBeyondRecords", [](const std::string& p) { zt::WriteFile(p, Image("QVZK", 3, 2)); }, ImageFault::kItemCount, true,
                   false},
        VerifyCase{"TwoItems", [](const std::string& p) { zt::WriteFile(p, Image("QVZK", 2, 2)); }, ImageFault::kNone, true, false}),
    zt::ByLabel());

TEST(VerifyImage, ReportsWhatItFound) {
  zt::TempDir dir;
  const std::string image = Image("QVZK", 2, 2);
  zt::WriteFile(dir / "ok", image);
  zt::WriteFile(dir / "count", Image("QVZK", 9, 2));
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  std::vector<QVIMAGE_ITEM> items;
  ImageCheck check;
  ASSERT_EQ(VerifyImageFile((dir / "ok").c_str(), hdr, items, check), ImageFault::kNone);
  EXPECT_EQ(check.llFileSize, int64_t(image.size()));
  EXPECT_EQ(check.uiStoredCrc, check.uiComputedCrc);
  EXPECT_EQ(check.llItemCount, 2);
  EXPECT_EQ(items[1].name[0], 'b');

  EXPECT_EQ(VerifyImageFile((dir / "count").c_str(), hdr, items, check), ImageFault::kItemCount);
  EXPECT_EQ(check.llItemCount, 9);
  EXPECT_EQ(VerifyImageFile((dir / "missing").c_str(), hdr, items, check), ImageFault::kOpenFailed);
  EXPECT_EQ(check.err, ENOENT);
}

}  // namespace
