// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The partition layout and the check of items against it, on texts and
// tables built here: partitions read with their overlaps, sizes in the
// chosen unit, overlapping flash ranges found once each, values near 2^64
// that must not wrap, and the hint for 512-byte sectors. How zarvok-info
// words the findings is tested in unit_layout_text.cpp.
#include <gtest/gtest.h>

#include <cstring>

#include "case_label.h"
#include "lib/partition_layout.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

TEST(ReadPartitions, ReadsRangesAndMarksOverlaps) {
  std::vector<InfoPartition> parts;
  EXPECT_EQ(ReadPartitions("FIRMWARE_VER:1.0\nmtdparts=f:0x2000@0x2000(a),-@0x8000(grow),0x1000@0x9000(late),"
                           "0x0@0x9800(empty),0x1000@0x3000(inside)\n",
                           parts),
            ParamFault::kNone);
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_TRUE(parts[1].bGrows);
  EXPECT_EQ(parts[0].ulEnd, 0x4000u);
  EXPECT_EQ(parts[1].vecOverlaps, std::vector<size_t>{});
  EXPECT_EQ(parts[2].vecOverlaps, std::vector<size_t>{1});  // inside the growing one
  EXPECT_EQ(parts[3].vecOverlaps, std::vector<size_t>{});   // an empty range meets nothing
  EXPECT_EQ(parts[4].vecOverlaps, std::vector<size_t>{0});

  parts.clear();
  EXPECT_EQ(ReadPartitions("mtdparts=f:0x2000@0x2000(a)\n", parts), ParamFault::kNoVersion);
  EXPECT_EQ(ReadPartitions("FIRMWARE_VER:1.0\nmtdparts=f:0x2000(a)\n", parts), ParamFault::kLastEntry);
  EXPECT_EQ(ReadPartitions("FIRMWARE_VER:1\n", parts), ParamFault::kVersionWithoutDot);
  EXPECT_EQ(ReadPartitions("FIRMWARE_VER:1.0\n", parts), ParamFault::kNoPartitions);
  EXPECT_TRUE(parts.empty()) << "a text that gives no layout leaves none";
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
  ASSERT_EQ(ReadPartitions("FIRMWARE_VER:1.0\nmtdparts=f:" + GetParam().mtdparts + "\n", parts), ParamFault::kNone);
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

// A finding as its kind and what it names, in the order it names them:
// "no_partition items 1", "misspelt_name items 0 partitions 2".
std::string Named(const LayoutFinding& f) {
  static const char* const kKinds[] = {"misfit",        "items_overlap", "partitions_overlap",
                                       "no_partition",  "unfilled_partition", "sector_unit",
                                       "misspelt_name", "partition_mismatch"};
  static_assert(sizeof kKinds / sizeof kKinds[0] == size_t(LayoutFinding::Kind::kPartitionMismatch) + 1,
                "a name for every kind of finding");
  std::string str = kKinds[int(f.kind)];
  auto list = [&](const char* what, const std::vector<size_t>& vec) {
    if (vec.empty()) return;
    str += std::string(" ") + what;
    for (size_t i : vec) str += " " + std::to_string(i);
  };
  list("items", f.ItemIndexes());
  list("partitions", f.PartitionIndexes());
  if (f.uiCause != LayoutFinding::kNoCause) str += " because of " + std::to_string(f.uiCause);
  return str;
}

std::vector<std::string> Named(const std::vector<LayoutFinding>& vecFindings) {
  std::vector<std::string> named;
  for (const LayoutFinding& f : vecFindings) named.push_back(Named(f));
  return named;
}

TEST(CheckLayout, SizeAgainstPartitionInTheUnit) {
  const std::vector<QVIMAGE_ITEM> items = {Flashed("exact", 0x2000, 0x2000, 0x0), Flashed("over", 0x2001, 0x2000, 0x4000),
                                           Flashed("grows", 1 << 20, 0xFFFFFFFF, 0x8000)};
  LayoutCheck check = CheckLayout(items, {}, 1);
  EXPECT_EQ(check.vecFits[0].kind, FitKind::kFits);
  EXPECT_EQ(check.vecFits[1].kind, FitKind::kMisfit);
  EXPECT_EQ(check.vecFits[1].ulOverflow, 1u);
  EXPECT_EQ(check.vecFits[2].kind, FitKind::kGrows);
  EXPECT_EQ(check.uiMisfits, 1u);
  // The growing item starts at 0x8000 and meets nothing before it.
  EXPECT_EQ(check.uiOverlaps, 0u);
  EXPECT_TRUE(CheckLayout(items, {}, 2).Ok());
}

// An item that no partition receives is never flashed: a problem when it
// has content, a note when it is empty, and nothing for the package list,
// which is carried for the unpacker alone.
TEST(CheckLayout, ItemsWithoutAPartition) {
  const std::vector<QVIMAGE_ITEM> items = {Flashed("PACKAGE-FILE", 432, 0, 0xFFFFFFFF),
                                           Flashed("loose", 5, 0, 0xFFFFFFFF),
                                           Flashed("empty", 0, 0, 0xFFFFFFFF), Flashed("boot", 5, 0x10, 0x0)};
  const LayoutCheck check = CheckLayout(items, {}, 1);
  EXPECT_EQ(check.vecFits[0].kind, FitKind::kNoPartition);
  EXPECT_EQ(Named(check.vecProblems), std::vector<std::string>{"no_partition items 1"});
  EXPECT_EQ(Named(check.vecNotes), std::vector<std::string>{"no_partition items 2"});
  EXPECT_TRUE(check.vecHints.empty());
  EXPECT_EQ(check.uiMisfits + check.uiOverlaps, 0u);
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

// Partition overlaps are problems of their own, one per pair ReadPartitions
// found, in the order of the later partition, each naming the earlier first.
TEST(CheckLayout, PartitionOverlapsOncePerPairInFileOrder) {
  std::vector<InfoPartition> parts;
  ASSERT_EQ(ReadPartitions(
                "FIRMWARE_VER:1.0\nmtdparts=f:0x10@0x10(a),0x10@0x30(b),0x1000@0x0(all),0x10@0x2000(apart)\n", parts),
            ParamFault::kNone);
  const LayoutCheck check = CheckLayout({}, parts, 1);
  EXPECT_EQ(Named(check.vecProblems),
            (std::vector<std::string>{"partitions_overlap partitions 0 2", "partitions_overlap partitions 1 2"}));
  EXPECT_EQ(check.uiOverlaps, 2u);
}

// The sector hint only when the reading in the unit looks wrong as a whole
// (most items misfit, or no partition could hold even the parameter item)
// and 512-byte sectors would leave no misfit and no item overlap: one item
// grown past its partition is a problem to mend, not a unit to change.
struct SectorHintCase {
  const char* label;
  std::vector<QVIMAGE_ITEM> items;
  std::string mtdparts;  // the parameter file's partitions; empty: none
  uint64_t unit;
  SectorReading reading;  // kNo: no hint
};

class SectorHint : public ::testing::TestWithParam<SectorHintCase> {};

TEST_P(SectorHint, OnlyWhenTheWholeReadingLooksWrong) {
  std::vector<InfoPartition> parts;
  if (!GetParam().mtdparts.empty()) {
    ASSERT_EQ(ReadPartitions("FIRMWARE_VER:1.0\nmtdparts=f:" + GetParam().mtdparts + "\n", parts), ParamFault::kNone);
  }
  const LayoutCheck check = CheckLayout(GetParam().items, parts, GetParam().unit);
  EXPECT_EQ(check.sectorReading, GetParam().reading);
  EXPECT_EQ(check.vecHints.size(), GetParam().reading == SectorReading::kNo ? 0u : 1u);
}

// Numbers a parameter file gives in sectors: 0x40 sectors hold 20000 bytes.
const std::vector<QVIMAGE_ITEM> kSectorItems = {Flashed("boot", 20000, 0x40, 0x40),
                                                Flashed("kernel", 3000, 0x10, 0x80)};
// A byte layout with one kernel of 5 000 000 bytes in 0x400000.
const std::vector<QVIMAGE_ITEM> kOneOverflow = {Flashed("parameter", 700, 0x2000, 0x0),
                                                Flashed("uboot", 0x100000, 0x200000, 0x200000),
                                                Flashed("kernel", 5000000, 0x400000, 0x400000)};
// Every partition of 0x20 units, the parameter item 300 bytes, one misfit.
const std::vector<QVIMAGE_ITEM> kTinyParts = {Flashed("parameter", 300, 0x40, 0x0), Flashed("a", 10, 0x20, 0x40),
                                              Flashed("b", 10, 0x20, 0x60), Flashed("c", 100, 0x20, 0x80)};

INSTANTIATE_TEST_SUITE_P(
    Readings, SectorHint,
    ::testing::Values(SectorHintCase{"MostItemsMisfit", kSectorItems, "", 1, SectorReading::kMostMisfit},
                      SectorHintCase{"AlreadyInSectors", kSectorItems, "", 512, SectorReading::kNo},
                      SectorHintCase{"TooSmallEvenInSectors", {Flashed("boot", 40000, 0x40, 0x40)}, "", 1,
                                     SectorReading::kNo},
                      SectorHintCase{"OneItemOverflowsAByteLayout", kOneOverflow,
                                     "0x200000@0x200000(uboot),0x400000@0x400000(kernel)", 1, SectorReading::kNo},
                      SectorHintCase{"NoPartitionHoldsTheParameterItem", kTinyParts,
                                     "0x20@0x40(a),0x20@0x60(b),0x20@0x80(c)", 1,
                                     SectorReading::kParameterFitsNone},
                      // A partition that grows holds anything: it says nothing.
                      SectorHintCase{"OnlyAGrowingPartitionIsLarger", kTinyParts,
                                     "0x20@0x40(a),0x20@0x60(b),0x20@0x80(c),-@0x100(rest)", 1,
                                     SectorReading::kParameterFitsNone}),
    zt::ByLabel());

// Which problems follow from a misfit: those that would not be there if
// the item were cut to its partition's size. Content at its own place in
// the image unless a row says "shares" (the content of the item before).
struct CauseCase {
  const char* label;
  std::vector<QVIMAGE_ITEM> items;
  std::string mtdparts;               // the parameter file's partitions; empty: none
  std::vector<std::string> problems;  // as Named gives them
};

class Causes : public ::testing::TestWithParam<CauseCase> {};

TEST_P(Causes, OnlyWhatCuttingTheMisfitWouldMend) {
  std::vector<InfoPartition> parts;
  if (!GetParam().mtdparts.empty()) {
    ASSERT_EQ(ReadPartitions("FIRMWARE_VER:1.0\nmtdparts=f:" + GetParam().mtdparts + "\n", parts), ParamFault::kNone);
  }
  const LayoutCheck check = CheckLayout(GetParam().items, parts, 1);
  EXPECT_EQ(Named(check.vecProblems), GetParam().problems);
  // The counts are of every misfit and overlap, whatever their cause.
  size_t uiMisfits = 0, uiOverlaps = 0;
  for (const LayoutFinding& f : check.vecProblems) {
    uiMisfits += f.kind == LayoutFinding::Kind::kMisfit;
    uiOverlaps += f.kind == LayoutFinding::Kind::kItemsOverlap || f.kind == LayoutFinding::Kind::kPartitionsOverlap;
  }
  EXPECT_EQ(check.uiMisfits, uiMisfits);
  EXPECT_EQ(check.uiOverlaps, uiOverlaps);
}

// An item whose content lies at its own place in the image (index: one
// block each), so that equal sizes are no shared content.
QVIMAGE_ITEM Own(const char* name, uint64_t size, uint32_t part, uint32_t flash, int index) {
  QVIMAGE_ITEM item = Flashed(name, size, part, flash);
  SetItemOffset(item, 0x800 * uint64_t(index + 1));
  return item;
}

// The content of item, flashed elsewhere in its own partition.
QVIMAGE_ITEM Sharing(const QVIMAGE_ITEM& item, const char* name, uint32_t part, uint32_t flash) {
  QVIMAGE_ITEM out = item;
  std::strncpy(out.name, name, sizeof out.name - 1);
  out.part_size = part;
  out.flash_offset = flash;
  return out;
}

const QVIMAGE_ITEM kBoot = Own("boot", 0x20, 0x10, 0x100, 0);

INSTANTIATE_TEST_SUITE_P(
    Layouts, Causes,
    ::testing::Values(
        // Cut to 0x10, boot ends where the kernel starts.
        CauseCase{"OverflowIntoTheNextItem", {kBoot, Own("kernel", 0x10, 0x10, 0x110, 1)}, "",
                  {"misfit items 0", "items_overlap items 0 1 because of 0"}},
        // Cut, it still ends a byte past the kernel's start: the partitions
        // themselves meet.
        CauseCase{"StillOverlapsWhenCut", {kBoot, Own("kernel", 0x10, 0x10, 0x10F, 1)}, "",
                  {"misfit items 0", "items_overlap items 0 1"}},
        CauseCase{"SameStart", {kBoot, Own("kernel", 0x10, 0x10, 0x100, 1)}, "",
                  {"misfit items 0", "items_overlap items 0 1"}},
        // The overlap is the first item's when it fits: only the second's
        // cut to an empty partition mends it.
        CauseCase{"SecondItemInAnEmptyPartition", {Own("boot", 0x20, 0x100, 0x100, 0), Own("kernel", 0x10, 0, 0x110, 1)},
                  "", {"misfit items 1", "items_overlap items 0 1 because of 0"}},
        CauseCase{"SecondItemOverflowsAfterTheFirst",
                  {Own("boot", 0x20, 0x100, 0x100, 0), Own("kernel", 0x20, 0x10, 0x110, 1)}, "",
                  {"misfit items 1", "items_overlap items 0 1"}},
        // One content in two partitions of one size: the first is the cause.
        CauseCase{"SharedContentEqualPartitions",
                  {kBoot, Sharing(kBoot, "recovery", 0x10, 0x110), Own("rootfs", 0x10, 0x10, 0x120, 2)}, "",
                  {"misfit items 0", "misfit items 1 because of 0", "items_overlap items 0 1 because of 0",
                   "items_overlap items 1 2 because of 0"}},
        // Cut to the smaller partition, the content fits the larger too.
        CauseCase{"SharedContentSmallestPartitionIsTheCause",
                  {kBoot, Sharing(kBoot, "recovery", 0x8, 0x200), Sharing(kBoot, "spare", 0x18, 0x300)}, "",
                  {"misfit items 0 because of 1", "misfit items 1", "misfit items 2 because of 1"}},
        // The content fits one of the partitions: the other's misfit is its own.
        CauseCase{"SharedContentFitsOnePartition", {Sharing(kBoot, "boot", 0x40, 0x100), Sharing(kBoot, "small", 0x10, 0x200)},
                  "", {"misfit items 1"}},
        // Equal sizes at other places in the image are no shared content.
        CauseCase{"EqualSizesAreNotShared", {kBoot, Own("copy", 0x20, 0x10, 0x200, 1)}, "",
                  {"misfit items 0", "misfit items 1"}},
        // A partition overlap never follows from a misfit; the item overlap
        // within it does not either (its items start together).
        CauseCase{"PartitionsOverlapAreTheirOwn",
                  {Own("a", 0x20, 0x10, 0x100, 0), Own("b", 0x10, 0x10, 0x100, 1)}, "0x10@0x100(a),0x10@0x100(b)",
                  {"misfit items 0", "items_overlap items 0 1", "partitions_overlap partitions 0 1"}}),
    zt::ByLabel());

// An item without a partition beside a partition without an item: the
// likely misspelling is named, by the longest beginning the names share.
struct MisspeltCase {
  const char* label;
  std::vector<std::string> items;  // names; each with content, without a partition
  std::string mtdparts;            // partitions that no item fills
  std::vector<std::string> hints;  // as Named gives them
};

class MisspeltNames : public ::testing::TestWithParam<MisspeltCase> {};

TEST_P(MisspeltNames, PairsByTheLongestSharedBeginning) {
  std::vector<QVIMAGE_ITEM> items;
  for (const std::string& name : GetParam().items) items.push_back(Flashed(name.c_str(), 10, 0, 0xFFFFFFFF));
  std::vector<InfoPartition> parts;
  ASSERT_EQ(ReadPartitions("FIRMWARE_VER:1.0\nmtdparts=f:" + GetParam().mtdparts + "\n", parts), ParamFault::kNone);
  const LayoutCheck check = CheckLayout(items, parts, 1);
  EXPECT_EQ(Named(check.vecHints), GetParam().hints);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MisspeltNames,
    ::testing::Values(
        MisspeltCase{"OneOfEachWhateverTheNames", {"kernel"}, "0x10@0x100(boot)",
                     {"misspelt_name items 0 partitions 0"}},
        MisspeltCase{"LongestBeginningWins",
                     {"rootfs", "Userdata", "oem"},
                     "0x10@0x100(misc),0x10@0x200(root),0x10@0x300(user),0x10@0x400(usr)",
                     {"misspelt_name items 0 partitions 1", "misspelt_name items 1 partitions 2"}},
        MisspeltCase{"OneCharacterAlikeIsNoHint", {"rootfs", "kernel"}, "0x10@0x100(rest),0x10@0x200(misc)", {}}),
    zt::ByLabel());

}  // namespace
