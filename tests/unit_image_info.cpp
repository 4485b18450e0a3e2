// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's model of an image, on tables and texts built here: the
// checks a viewer relies on beyond -unpack's, the contents items share, and
// the prediction of -unpack's refusals, and of the items it writes to one
// file (on images from the test-side builder).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "case_label.h"
#include "image_builder.h"
#include "info/image_info.h"
#include "reference_crc.h"
#include "test_support.h"

using namespace zarvok;
using namespace zarvok::info;

namespace {

using zt::operator<<;  // case rows print as their label

QVIMAGE_ITEM Item(const char* name, const char* file, uint64_t size, uint64_t offset = 0x800) {
  QVIMAGE_ITEM item;
  std::memset(&item, 0, sizeof item);
  std::strncpy(item.name, name, sizeof item.name - 1);
  std::strncpy(item.file, file, sizeof item.file - 1);
  SetItemOffset(item, offset);
  SetItemSize(item, size);
  return item;
}

// A file of 0x1004 bytes whose header gives the length 0x1000, two items.
struct TableFixture {
  ImageCheck check;
  QVIMAGE_HDR hdr;
  std::vector<QVIMAGE_ITEM> items;
  TableFixture() {
    std::memset(&hdr, 0, sizeof hdr);
    SetImageLength(hdr, 0x1000);
    check.llFileSize = 0x1004;
    check.llItemCount = 2;
    items = {Item("boot", "boot.img", 0x400), Item("rootfs", "rootfs.img", 0x400, 0xC00)};
  }
};

TEST(CheckTable, RefusesWhatWouldReadOutsideTheImage) {
  std::string why;
  TableFixture ok;
  EXPECT_EQ(CheckTable(ok.check, ok.hdr, ok.items, why), kInfoOk) << why;

  TableFixture negative;
  negative.check.llItemCount = -1;
  EXPECT_EQ(CheckTable(negative.check, negative.hdr, negative.items, why), kInfoDamaged);
  EXPECT_EQ(why, "item count -1 is negative");

  TableFixture length;
  SetImageLength(length.hdr, 0x100000800);
  EXPECT_EQ(CheckTable(length.check, length.hdr, length.items, why), kInfoDamaged);
  EXPECT_EQ(why, "the header gives the length 0x100000800 but the image holds 0x1000 bytes before its CRC");

  TableFixture past;
  past.items[1] = Item("rootfs", "rootfs.img", 0x401, 0xC00);
  EXPECT_EQ(CheckTable(past.check, past.hdr, past.items, why), kInfoDamaged);
  EXPECT_EQ(why, "item #1 (rootfs): its content of 0x401 bytes at 0xC00 runs past the end of the image (0x1000)");

  // A position near 2^64 must not wrap around to a small end.
  TableFixture wraps;
  wraps.items[1] = Item("rootfs", "rootfs.img", 0x2000, ~uint64_t(0) - 0xFFF);
  EXPECT_EQ(CheckTable(wraps.check, wraps.hdr, wraps.items, why), kInfoDamaged);

  // An empty item has nothing to read, wherever its offset points.
  TableFixture empty;
  empty.items[1] = Item("empty", "empty.bin", 0, 0x7FFFFFFF);
  EXPECT_EQ(CheckTable(empty.check, empty.hdr, empty.items, why), kInfoOk) << why;
}

TEST(FindSharedContents, SameFileTextInAnyCaseAtTheSamePlace) {
  const std::vector<QVIMAGE_ITEM> items = {
      Item("boot", "boot.img", 0x400),           Item("backup", "BOOT.IMG", 0x400),
      Item("again", "Boot.img", 0x400),          Item("moved", "boot.img", 0x400, 0x1000),
      Item("other", "other.img", 0x400, 0x1000),
  };
  EXPECT_EQ(FindSharedContents(items), (std::vector<long long>{-1, 0, 0, -1, -1}));
}

TEST(ContainerProblem, NamesWhatDoesNotHoldTogether) {
  ContainerCheck check;
  check.fault = ContainerFault::kLength;
  check.uiStoredLength = 7;
  check.uiContent = 9;
  EXPECT_EQ(ContainerProblem(check), "its container gives the length 7 for 9 bytes of content");
  check.fault = ContainerFault::kCrc;
  check.uiStoredCrc = 0x12;
  check.uiComputedCrc = 0xABCDEF01;
  EXPECT_EQ(ContainerProblem(check), "its container's CRC does not match: stored 0x00000012, computed 0xABCDEF01");
  check.fault = ContainerFault::kTag;
  EXPECT_EQ(ContainerProblem(check), "its container has no \"PARM\" tag");
  check.fault = ContainerFault::kNone;
  EXPECT_EQ(ContainerProblem(check), "");
}

// -unpack's refusals predicted on records alone: an item counts by its whole
// 64-bit size, so one of a whole multiple of 4 GiB (its 32-bit size field is
// 0) is judged like any other item with content.
TEST(UnpackProblem, JudgesItemsByTheirWholeSize) {
  EXPECT_EQ(UnpackProblem({Item("big", "../big.img", 0)}), "");  // -unpack writes nothing for it
  const QVIMAGE_ITEM big = Item("big", "../big.img", uint64_t(4) << 30);
  ASSERT_EQ(big.size, 0u);
  EXPECT_EQ(UnpackProblem({Item("boot", "boot.img", 1), big}),
            "item #1 (big): its file name \"../big.img\" has a \"..\" component");
  EXPECT_EQ(UnpackProblem({Item("a", "Image", uint64_t(8) << 30), Item("b", "sub/x.img", 1)}),
            "item #1 (b): its directory Image/ and the file \"Image\" of item #0 (a) are the same path");
}

// Two items that -unpack writes to one file: reported when their data
// differ, by their sizes, their CRC-32s or only their bytes, and not when
// the same bytes lie at two places; whatever sums the load made (none for
// the listing, CRC-32s for --diff, SHA-256s too for --checksums).
struct SameOutputCase {
  const char* label;
  std::string first, second;  // the items' contents
  bool bSameCrc;              // what the row is about: contents of one CRC
  bool bReported;
};

// The bytes of the polynomial with its top bit have the CRC 0: added (xor)
// anywhere, they change the bytes and keep the CRC.
std::string WithCrcKept(std::string s) {
  const char kZeroCrc[] = {0x01, 0x04, char(0xC1), 0x0D, char(0xB7)};
  for (size_t k = 0; k < sizeof kZeroCrc; ++k) s[1000 + k] ^= kZeroCrc[k];
  return s;
}

class SameOutputs : public ::testing::TestWithParam<SameOutputCase> {};

TEST_P(SameOutputs, AreReportedWhenTheirBytesDiffer) {
  const SameOutputCase& c = GetParam();
  ASSERT_EQ(zt::ImageCrc(c.first) == zt::ImageCrc(c.second), c.bSameCrc);
  zt::TempDir dir;
  zt::WriteFile(dir / "fw.img", zt::ImageBuilder()
                                    .Add("boot", "Image/a/boot.img", c.first)
                                    .Add("boot2", "Image/b/boot.img", c.second)
                                    .Build());
  LoadOptions listing, crcs, sums;
  crcs.bItemCrcs = true;
  sums.bChecksums = true;
  const std::vector<std::pair<size_t, size_t>> want =
      c.bReported ? std::vector<std::pair<size_t, size_t>>{{0, 1}} : std::vector<std::pair<size_t, size_t>>{};
  for (const auto& load : {std::make_pair("listing", listing), std::make_pair("CRC-32s", crcs),
                           std::make_pair("checksums", sums)}) {
    ImageInfo info;
    std::string error;
    ASSERT_EQ(LoadImageInfo(dir / "fw.img", info, error, load.second), kInfoOk) << error;
    EXPECT_EQ(info.vecSameOutputs, want) << load.first;
  }
}

const std::string kData = zt::RandomBytes(5000, 9);

INSTANTIATE_TEST_SUITE_P(
    Contents, SameOutputs,
    ::testing::Values(SameOutputCase{"SameBytes", kData, kData, true, false},
                      SameOutputCase{"SameSizeAndCrcOtherBytes", kData, WithCrcKept(kData), true, true},
                      SameOutputCase{"OtherBytes", kData, zt::RandomBytes(5000, 10), false, true},
                      SameOutputCase{"OtherSizes", kData, kData + "!", false, true},
                      // Zeros or 0xFF all along are told from the bytes alone.
                      SameOutputCase{"OneByteAllAlong", std::string(5000, '\xFF'), std::string(5000, '\xFF'), true,
                                     false},
                      SameOutputCase{"OneByteAllAlongAndOtherBytesOfItsCrc", std::string(5000, '\xFF'),
                                     WithCrcKept(std::string(5000, '\xFF')), true, true}),
    zt::ByLabel());

}  // namespace
