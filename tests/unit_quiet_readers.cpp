// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The quiet cores other readers build on: VerifyImageFile must decide
// exactly as CheckImageFile does while printing nothing, and ScanParamText
// must read a parameter text as ParseParamFile does without printing or
// touching the item table.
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

// Least significant byte first: 0x01020304 becomes the bytes 04 03 02 01. The conversion to char
// keeps just the low eight bits of each shifted value.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
  return s;
}

// An image built by hand: a 140-byte header, `records` item records, and
// the trailer, with `count` in item_count.
std::string Image(const std::string& tag, int32_t count, int records) {
  // Four tag bytes and 132 zeros put the count at offset 136, which completes the 140-byte header.
  // The tag must therefore be four characters long, or everything after it shifts.
  std::string body = tag + std::string(132, '\0') + Le32(uint32_t(count));
  for (int i = 0; i < records; ++i) {
    std::string record(112, '\0');
    // The first byte of a record is the start of its name, so the items come out as "a", "b" and
    // so on and their order can be checked.
    record[0] = char('a' + i);
    body += record;
  }
  // The CRC is taken over whatever was built, wrong tag or count included, so such an image still
  // passes the CRC check and fails at a later one.
  return body + Le32(CRC_32(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size())));
}

// The flags tell how far the check came: crcPassed stays true when a later step fails, as with a
// bad tag, and ioError is expected just for the rows that cannot be opened.
struct VerifyCase {
  const char* label;
  std::function<void(const std::string& path)> make;
  ImageFault fault;
  bool crcPassed;
  bool ioError;
};


// Fixture of the parameterised test alone; the plain TEST with the same suite name further down
// does not derive from it.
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
  // The result is kept and compared after the capture ends, because a failure message printed
  // during the capture would be swallowed with the output.
  ImageFault fault = VerifyImageFile(path.c_str(), hdr, items, check);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fault, GetParam().fault);
  EXPECT_EQ(check.fault, fault);
  EXPECT_EQ(check.bCrcPassed, GetParam().crcPassed);
  EXPECT_EQ(check.bIoError, GetParam().ioError);
  // One item was there before the call, so success gives 1 + 2 = 3. After a fault the count must
  // still be 1, even where some records were readable.
  EXPECT_EQ(items.size(), fault == ImageFault::kNone ? 3u : 1u);

  // CheckImageFile puts its items in this global table, so it is emptied first and the sizes below
  // count this call's items alone.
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
                     // Offset 150 is byte 10 of the first record (140 + 10). Changing it after the
                     // CRC was computed leaves tag and count intact, so the CRC is the one thing
                     // wrong.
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
  // Fatal on failure, since items[1] is read below. The file is 140 + 2 * 112 + 4 = 368 bytes,
  // trailer included.
  ASSERT_EQ(VerifyImageFile((dir / "ok").c_str(), hdr, items, check), ImageFault::kNone);
  EXPECT_EQ(check.llFileSize, int64_t(image.size()));
  EXPECT_EQ(check.uiStoredCrc, check.uiComputedCrc);
  EXPECT_EQ(check.llItemCount, 2);
  EXPECT_EQ(items[1].name[0], 'b');

  EXPECT_EQ(VerifyImageFile((dir / "count").c_str(), hdr, items, check), ImageFault::kItemCount);
  // The count is reported as the header claims it, though the file holds two records and the image
  // is refused.
  EXPECT_EQ(check.llItemCount, 9);
  EXPECT_EQ(VerifyImageFile((dir / "missing").c_str(), hdr, items, check), ImageFault::kOpenFailed);
  EXPECT_EQ(check.err, ENOENT);
}

TEST(ScanParamText, ReadsHeaderAndPartitionsWithoutTouchingItems) {
  g_vecPackItems.assign(1, QVIMAGE_ITEM{});
  std::strcpy(g_vecPackItems[0].name, "boot");
  // A marker value: the item shares its name with the "boot" partition below, so a scan that
  // filled in offsets by name would replace it with 0x20.
  g_vecPackItems[0].flash_offset = 0xFFFFFFFF;
  g_vecPartItems.clear();
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  std::vector<PARAM_PART_INFO> parts;

  testing::internal::CaptureStdout();
  // Each entry is size@offset(name). The "-" size is read as 0xFFFFFFFF, and ":grow" does not
  // become part of the name. A space after the key's colon is optional.
  ParamFault code = ScanParamText("FIRMWARE_VER: 1.2.3\nMACHINE_ID:x\nmtdparts=f:0x10@0x20(boot),-@0x30(data:grow)\n", hdr,
                           parts);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(code, ParamFault::kNone);
  // The version packs as 8, 8 and 16 bits: 1 << 24 | 2 << 16 | 3.
  EXPECT_EQ(hdr.version, 0x01020003u);
  EXPECT_STREQ(hdr.machine_id, "x");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "boot");
  EXPECT_EQ(parts[0].part_offset, 0x20u);
  EXPECT_EQ(parts[0].part_size, 0x10u);
  EXPECT_EQ(parts[1].name, "data");
  EXPECT_EQ(parts[1].part_size, 0xFFFFFFFFu);
  EXPECT_EQ(g_vecPackItems[0].flash_offset, 0xFFFFFFFFu);
  EXPECT_TRUE(g_vecPartItems.empty());

  // Entries before a failing one stay, as they do for ParseParamFile.
  parts.clear();
  memset(&hdr, 0, sizeof hdr);
  testing::internal::CaptureStdout();
  // The second entry has no number between "@" and the name, so the scan fails there with "boot"
  // already stored.
  code = ScanParamText("FIRMWARE_VER: 1.0\nmtdparts=f:0x10@0x20(boot),0x10@(bad)\n", hdr, parts);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(code, ParamFault::kLastEntry);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].name, "boot");
  // The table is global to the test program; the marker item must not reach later tests.
  g_vecPackItems.clear();
}

}  // namespace
