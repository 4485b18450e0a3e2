// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's model of an image, on tables and texts built here: the
// checks a viewer relies on beyond -unpack's, the contents items share, the
// partition layout with its overlaps, and the prediction of -unpack's
// refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "case_label.h"
#include "image_info.h"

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

TEST(DecodePartitions, ReadsRangesAndMarksOverlaps) {
  std::vector<InfoPartition> parts;
  EXPECT_EQ(DecodePartitions("FIRMWARE_VER:1.0\nmtdparts=f:0x2000@0x2000(a),-@0x8000(grow),0x1000@0x9000(late),"
                             "0x0@0x9800(empty),0x1000@0x3000(inside)\n",
                             parts),
            "");
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_TRUE(parts[1].bGrows);
  EXPECT_EQ(parts[0].ulEnd, 0x4000u);
  EXPECT_EQ(parts[1].vecOverlaps, std::vector<size_t>{});
  EXPECT_EQ(parts[2].vecOverlaps, std::vector<size_t>{1});  // inside the growing one
  EXPECT_EQ(parts[3].vecOverlaps, std::vector<size_t>{});   // an empty range meets nothing
  EXPECT_EQ(parts[4].vecOverlaps, std::vector<size_t>{0});

  parts.clear();
  EXPECT_EQ(DecodePartitions("mtdparts=f:0x2000@0x2000(a)\n", parts),
            "the parameter file does not read: it gives no firmware version");
  EXPECT_EQ(DecodePartitions("FIRMWARE_VER:1.0\nmtdparts=f:0x2000(a)\n", parts),
            "the parameter file does not read: a partition entry is invalid");
  EXPECT_EQ(DecodePartitions("FIRMWARE_VER:1\n", parts), "the parameter file does not read: its FIRMWARE_VER is invalid");
  EXPECT_EQ(DecodePartitions("FIRMWARE_VER:1.0\n", parts), "the parameter file does not read: it has no mtdparts line");
}

// Which overlapping partitions are paired: a sweep by offset pairs each
// partition that starts inside the one reaching furthest before it (the
// first of that reach) with that one, and the later of the two in the file
// lists the earlier. Never every pair: n - 1 at most.
struct OverlapCase {
  const char* label;
  std::string mtdparts;                         // after "mtdparts=f:"
  std::vector<std::vector<size_t>> overlaps;  // each partition's vecOverlaps
};

class PartitionOverlaps : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(PartitionOverlaps, PairsEachWithTheFurthestReachingBeforeIt) {
  std::vector<InfoPartition> parts;
  ASSERT_EQ(DecodePartitions("FIRMWARE_VER:1.0\nmtdparts=f:" + GetParam().mtdparts + "\n", parts), "");
  std::vector<std::vector<size_t>> overlaps;
  for (const InfoPartition& p : parts) overlaps.push_back(p.vecOverlaps);
  EXPECT_EQ(overlaps, GetParam().overlaps);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PartitionOverlaps,
    ::testing::Values(
        OverlapCase{"AllAtOneOffsetPairWithTheFirst", "-@0x0(a),-@0x0(b),-@0x0(c),-@0x0(d)", {{}, {0}, {0}, {0}}},
        OverlapCase{"ChainHandsOverToTheLongerReach", "0x10@0x0(a),0x10@0x8(b),0x10@0x10(c)", {{}, {0}, {1}}},
        OverlapCase{"OneReachCoversSeveral", "0x1000@0x0(big),0x10@0x100(x),0x10@0x800(y)", {{}, {0}, {0}}},
        // b reaches no further than a: c is paired with a alone, not with b too.
        OverlapCase{"EqualReachKeepsTheFirst", "0x100@0x0(a),0xF0@0x10(b),0x10@0x20(c)", {{}, {0}, {0}}},
        OverlapCase{"SameOffsetLongerOneLater", "0x10@0x0(s),0x100@0x0(l),0x10@0x50(in)", {{}, {0}, {1}}},
        // Sorted by offset, the last in the file comes first: it lists both.
        OverlapCase{"LaterInTheFileStartsFirst", "0x10@0x10(a),0x10@0x30(b),0x1000@0x0(all)", {{}, {}, {0, 1}}},
        OverlapCase{"TouchingRangesDoNotMeet", "0x10@0x0(a),0x10@0x10(b)", {{}, {}}},
        OverlapCase{"AnEmptyRangeMeetsNothing", "0x10@0x0(a),0x0@0x8(empty),0x10@0x8(b)", {{}, {}, {0}}},
        OverlapCase{"GrowingReachesTheTopOfTheFlash", "-@0x1000(grow),0x10@0xFFFFFFF0(top)", {{}, {0}}},
        // 0xFFFFFFF0 + 0x20 in 32 bits would end at 0x10 and meet low.
        OverlapCase{"EndPastFourGiBDoesNotWrap", "0x20@0xFFFFFFF0(high),0x10@0x8(low)", {{}, {}}}),
    zt::ByLabel());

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
