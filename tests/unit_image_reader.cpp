// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The image reader: ImageFile must decide exactly as CheckImageFile does
// while printing nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "case_label.h"
#include "image_builder.h"
#include "test_support.h"
#include "lib/unpack.h"

using namespace zarvok;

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
  return body + Le32(zt::ImageCrc(body));
}

struct VerifyCase {
  const char* label;
  std::function<void(const std::string& path)> make;
  ImageFault fault;
  bool crcPassed;
  bool ioError;
};


class VerifyImage : public ::testing::TestWithParam<VerifyCase> {};

ImageFault OpenAndVerify(const std::string& path, QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& items,
                         ImageCheck& check) {
  ImageFile image;
  const ImageFault fault = image.Open(path.c_str(), check);
  return fault != ImageFault::kNone ? fault : image.Verify(hdr, items, check);
}

TEST_P(VerifyImage, DecidesLikeCheckImageFileAndPrintsNothing) {
  zt::TempDir dir;
  const std::string path = dir / "image";
  GetParam().make(path);

  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  std::vector<QVIMAGE_ITEM> items(1);  // appended to, never cleared
  ImageCheck check;
  testing::internal::CaptureStdout();
  ImageFault fault = OpenAndVerify(path, hdr, items, check);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fault, GetParam().fault);
  EXPECT_EQ(check.fault, fault);
  EXPECT_EQ(check.bCrcPassed, GetParam().crcPassed);
  EXPECT_EQ(check.bIoError, GetParam().ioError);
  EXPECT_EQ(items.size(), fault == ImageFault::kNone ? 3u : 1u);

  QVIMAGE_HDR hdr2;
  memset(&hdr2, 0, sizeof hdr2);
  std::vector<QVIMAGE_ITEM> items2;
  testing::internal::CaptureStdout();
  ImageFile image;
  ImageCheck check2;
  EXPECT_EQ(CheckImageFile(path.c_str(), hdr2, items2, image, check2), fault);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(check2.bCrcPassed, GetParam().crcPassed);
  EXPECT_EQ(items2.size(), fault == ImageFault::kNone ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VerifyImage,
    ::testing::Values(
        VerifyCase{"Missing", [](const std::string&) {}, ImageFault::kOpenFailed, false, true},
        VerifyCase{"Directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }, ImageFault::kOpenFailed, false, true},
        // A FIFO with no writer is refused at once, never waited on.
        VerifyCase{"Fifo", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, ImageFault::kNotRegular, false, true},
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
  ASSERT_EQ(OpenAndVerify(dir / "ok", hdr, items, check), ImageFault::kNone);
  EXPECT_EQ(check.llFileSize, int64_t(image.size()));
  EXPECT_EQ(check.uiStoredCrc, check.uiComputedCrc);
  EXPECT_EQ(check.llItemCount, 2);
  EXPECT_EQ(items[1].name[0], 'b');

  EXPECT_EQ(OpenAndVerify(dir / "count", hdr, items, check), ImageFault::kItemCount);
  EXPECT_EQ(check.llItemCount, 9);
  EXPECT_EQ(OpenAndVerify(dir / "missing", hdr, items, check), ImageFault::kOpenFailed);
  EXPECT_EQ(check.err, ENOENT);
}

// ---- One handle ----------------------------------------------------------
//
// Whatever happens at the image's path once it is open, every read through
// the handle is of the file that was opened: the one whose CRC was checked.

constexpr size_t kMiB = 1 << 20;

// A parameter item, an item long enough to be read ahead on a second thread,
// and a short one; `seed` varies every content.
std::string HandleImage(unsigned seed) {
  return zt::ImageBuilder()
      .AddParameter("parameter", "parameter.txt", "FIRMWARE_VER: 1.0\nmtdparts=f:0x100@0x0(p" + std::to_string(seed) + ")\n")
      .Add("boot", "boot.img", zt::RandomBytes(3 * kMiB + 77, seed))
      .Add("small", "small.bin", zt::RandomBytes(3000, seed + 1))
      .Build();
}

// What happens at the path after the open.
struct PathEvent {
  const char* label;
  std::function<void(const zt::TempDir& dir)> happen;
};

class ImageFileKeeps : public ::testing::TestWithParam<PathEvent> {};

std::string ReadAll(const ImageFile& image, const QVIMAGE_ITEM& item) {
  std::string got;
  EXPECT_EQ(image.ReadItemData(item, [&](const uint_8* p, size_t n) { got.append(reinterpret_cast<const char*>(p), n); }),
            CopyFault::kNone);
  return got;
}

std::string CopyAll(const ImageFile& image, const QVIMAGE_ITEM& item) {
  FILE* fp = tmpfile();
  EXPECT_NE(fp, nullptr);
  EXPECT_EQ(image.CopyItemData(item, fp), CopyFault::kNone);
  rewind(fp);
  std::string got;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, fp)) > 0;) got.append(buf, n);
  fclose(fp);
  return got;
}

TEST_P(ImageFileKeeps, ReadingTheFileItOpened) {
  zt::TempDir dir;
  const std::string first = HandleImage(1);
  zt::WriteFile(dir / "image", first);
  zt::WriteFile(dir / "other", HandleImage(2));  // valid, of the same layout
  // What the first image holds, read from a copy that nothing disturbs.
  zt::WriteFile(dir / "copy", first);
  ImageFile copy;
  ImageCheck check;
  QVIMAGE_HDR hdrCopy;
  std::vector<QVIMAGE_ITEM> itemsCopy;
  ASSERT_EQ(copy.Open((dir / "copy").c_str(), check), ImageFault::kNone);
  ASSERT_EQ(copy.Verify(hdrCopy, itemsCopy, check), ImageFault::kNone);
  ASSERT_EQ(itemsCopy.size(), 3u);
  const uint_32 uiFirstCrc = check.uiStoredCrc;

  // Opened, then the path is taken by something else before any read.
  ImageFile image;
  ASSERT_EQ(image.Open((dir / "image").c_str(), check), ImageFault::kNone);
  GetParam().happen(dir);

  QVIMAGE_HDR hdr;
  std::vector<QVIMAGE_ITEM> items;
  ASSERT_EQ(image.Verify(hdr, items, check), ImageFault::kNone);
  EXPECT_EQ(check.uiStoredCrc, uiFirstCrc);
  EXPECT_EQ(check.llFileSize, int64_t(first.size()));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(memcmp(items.data(), itemsCopy.data(), 3 * sizeof(QVIMAGE_ITEM)), 0);
  std::vector<QVIMAGE_ITEM> table;
  ASSERT_EQ(image.ReadTable(hdr, table, check), ImageFault::kNone);
  EXPECT_EQ(memcmp(table.data(), itemsCopy.data(), 3 * sizeof(QVIMAGE_ITEM)), 0);

  // The container as a range, every item's data read and copied.
  std::string container, containerCopy;
  ASSERT_TRUE(image.ReadRange(GetItemOffset(items[0]), size_t(GetItemSize(items[0])), container));
  ASSERT_TRUE(copy.ReadRange(GetItemOffset(items[0]), size_t(GetItemSize(items[0])), containerCopy));
  EXPECT_TRUE(container == containerCopy);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string want = ReadAll(copy, itemsCopy[i]);
    EXPECT_TRUE(ReadAll(image, items[i]) == want) << "read, item " << i;
    EXPECT_TRUE(CopyAll(image, items[i]) == want) << "copied, item " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ImageFile, ImageFileKeeps,
    ::testing::Values(
        PathEvent{"AnotherImageRenamedOverIt",
                  [](const zt::TempDir& dir) { ASSERT_EQ(rename((dir / "other").c_str(), (dir / "image").c_str()), 0); }},
        PathEvent{"Removed", [](const zt::TempDir& dir) { ASSERT_EQ(unlink((dir / "image").c_str()), 0); }},
        // A reopen by the path would wait here for a writer for ever.
        PathEvent{"AFifoPutInItsPlace",
                  [](const zt::TempDir& dir) {
                    ASSERT_EQ(unlink((dir / "image").c_str()), 0);
                    ASSERT_EQ(mkfifo((dir / "image").c_str(), 0644), 0);
                  }},
        PathEvent{"ALinkToAnotherImage",
                  [](const zt::TempDir& dir) {
                    ASSERT_EQ(unlink((dir / "image").c_str()), 0);
                    ASSERT_EQ(symlink("other", (dir / "image").c_str()), 0);
                  }}),
    zt::ByLabel());

// The file cut short after it was verified (by whoever holds it): every read
// that reaches past the new end fails as one that ended early (errno 0), so
// the caller can tell it from damage; what lies before still reads.
TEST(ImageFileTruncated, ReadsEndEarly) {
  zt::TempDir dir;
  zt::WriteFile(dir / "image", HandleImage(3));
  ImageFile image;
  ImageCheck check;
  QVIMAGE_HDR hdr;
  std::vector<QVIMAGE_ITEM> items;
  ASSERT_EQ(image.Open((dir / "image").c_str(), check), ImageFault::kNone);
  ASSERT_EQ(image.Verify(hdr, items, check), ImageFault::kNone);
  const uint64_t ulBoot = GetItemOffset(items[1]);
  // Past the first megabyte of boot: its second chunk is read ahead.
  ASSERT_EQ(truncate((dir / "image").c_str(), off_t(ulBoot + kMiB + kMiB / 2)), 0);

  std::string got;
  errno = EINVAL;
  EXPECT_EQ(image.ReadItemData(items[1], [&](const uint_8*, size_t n) { got.resize(got.size() + n); }),
            CopyFault::kReadFailed);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(got.size(), kMiB + kMiB / 2) << "what was there was handed on";
  FILE* fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  errno = EINVAL;
  EXPECT_EQ(image.CopyItemData(items[2], fp), CopyFault::kReadFailed);
  EXPECT_EQ(errno, 0);
  fclose(fp);
  std::string range;
  errno = EINVAL;
  EXPECT_FALSE(image.ReadRange(ulBoot + kMiB, kMiB, range));
  EXPECT_EQ(errno, 0);
  EXPECT_TRUE(image.ReadRange(ulBoot, kMiB, range));
}

}  // namespace
