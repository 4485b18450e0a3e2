// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The check of items against their partitions, on tables built here: sizes
// in the chosen unit, overlapping flash ranges found once each, values near
// 2^64 that must not wrap, and the hint for 512-byte sectors.
#include <gtest/gtest.h>

#include <cstring>

#include "image_info.h"
#include "layout_check.h"

namespace {

QVIMAGE_ITEM Flashed(const char* name, uint64_t size, uint32_t part, uint32_t flash) {
  QVIMAGE_ITEM item;
  std::memset(&item, 0, sizeof item);
  std::strncpy(item.name, name, sizeof item.name - 1);
  SetItemOffset(item, 0x800);
  SetItemSize(item, size);
  item.part_size = part;
  item.flash_offset = flash;
  return item;
}

TEST(CheckLayout, SizeAgainstPartitionInTheUnit) {
  const std::vector<QVIMAGE_ITEM> items = {Flashed("exact", 0x2000, 0x2000, 0x0), Flashed("over", 0x2001, 0x2000, 0x4000),
                                           Flashed("grows", 1 << 20, 0xFFFFFFFF, 0x8000),
                                           Flashed("loose", 5, 0, 0xFFFFFFFF)};
  LayoutCheck check = CheckLayout(items, {}, 1);
  EXPECT_EQ(check.vecFits[0].kind, FitKind::kFits);
  EXPECT_EQ(check.vecFits[1].kind, FitKind::kMisfit);
  EXPECT_EQ(check.vecFits[1].ulOverflow, 1u);
  EXPECT_EQ(check.vecFits[2].kind, FitKind::kGrows);
  EXPECT_EQ(check.vecFits[3].kind, FitKind::kNoPartition);
  EXPECT_EQ(check.uiMisfits, 1u);
  // The growing item starts at 0x8000 and meets nothing before it.
  EXPECT_EQ(check.uiOverlaps, 0u);
  ASSERT_EQ(check.vecNotes.size(), 1u);
  EXPECT_EQ(FindingText(check.vecNotes[0], check, items, {}), "item #3 (loose) has no partition");
  EXPECT_TRUE(CheckLayout(items, {}, 2).Ok());
}

// Ranges that all meet give one finding per range after the first, not one
// per pair; a range that reaches past 2^64 still meets what lies above it.
TEST(CheckLayout, OverlapsFoundOncePerRange) {
  std::vector<QVIMAGE_ITEM> items;
  for (int i = 0; i < 50; ++i) items.push_back(Flashed("x", 0x100000, 0xFFFFFFFF, uint32_t(i)));
  EXPECT_EQ(CheckLayout(items, {}, 1).uiOverlaps, 49u);

  // Near the top of 64 bits: a's end wraps unless it is held at 2^64 - 1.
  const std::vector<QVIMAGE_ITEM> top = {Flashed("a", uint64_t(0xFFFFFFFF) << 32, 0xFFFFFFFF, 0xFFFFFFF0),
                                         Flashed("b", 1, 0xFFFFFFFF, 0xFFFFFFFE)};
  EXPECT_EQ(CheckLayout(top, {}, kMaxPartUnit).uiOverlaps, 1u);
}

// Partition overlaps are problems of their own, one per pair DecodePartitions
// found, in the order of the later partition, each naming the earlier first.
TEST(CheckLayout, PartitionOverlapsOncePerPairInFileOrder) {
  std::vector<InfoPartition> parts;
  ASSERT_EQ(DecodePartitions(
                "FIRMWARE_VER:1.0\nmtdparts=f:0x10@0x10(a),0x10@0x30(b),0x1000@0x0(all),0x10@0x2000(apart)\n", parts),
            "");
  const LayoutCheck check = CheckLayout({}, parts, 1);
  std::vector<std::string> texts;
  for (const LayoutFinding& f : check.vecProblems) texts.push_back(FindingText(f, check, {}, parts));
  EXPECT_EQ(texts, (std::vector<std::string>{"partitions #0 (a) and #2 (all) overlap",
                                             "partitions #1 (b) and #2 (all) overlap"}));
  EXPECT_EQ(check.uiOverlaps, 2u);
  EXPECT_EQ(check.vecProblems[0].Indexes(), (std::vector<size_t>{0, 2}));
  EXPECT_TRUE(check.vecProblems[0].AboutPartitions());
}

TEST(CheckLayout, HintOnlyWhenSectorsRemoveEveryProblem) {
  const std::vector<QVIMAGE_ITEM> sectors = {Flashed("boot", 20000, 0x40, 0x40), Flashed("kernel", 3000, 0x10, 0x80)};
  EXPECT_TRUE(CheckLayout(sectors, {}, 1).bSectorHint);
  EXPECT_FALSE(CheckLayout(sectors, {}, 512).bSectorHint);  // already in sectors: nothing to hint
  const std::vector<QVIMAGE_ITEM> tooSmall = {Flashed("boot", 40000, 0x40, 0x40)};
  EXPECT_FALSE(CheckLayout(tooSmall, {}, 1).bSectorHint);
}

}  // namespace
