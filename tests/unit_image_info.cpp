// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's model of an image, on tables and texts built here: the
// checks a viewer relies on beyond -unpack's, the contents items share, and
// the prediction of -unpack's refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "image_info.h"

namespace {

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

}  // namespace
