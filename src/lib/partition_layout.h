// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The partition layout of an image and every item against it: the
// partitions of the embedded parameter file read with -pack's rules, the
// overlaps among them and among the flash ranges the items are written to,
// and whether every item fits the partition its record names. The records
// hold the parameter file's numbers without a unit, so the check takes the
// unit (bytes per partition unit) from the user and says which it used; it
// never guesses one, but says when 512-byte sectors would make every item
// fit. Pure: a function of the item records, the parameter text and the
// unit. Findings hold indexes, not texts: a table of any size costs memory
// in proportion to its findings, and each text is made when it is written
// (zarvok-info's layout_text.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/image_format.h"
#include "lib/param_file.h"

namespace zarvok {

/// A partition of the embedded parameter file with what the viewer derives.
struct InfoPartition {
  PARAM_PART_INFO part;
  bool bGrows = false;            ///< size written as '-': up to the end of the flash
  uint64_t ulEnd = 0;             ///< part_offset + part_size (when !bGrows)
  /// Earlier partitions in the file whose range it was found to meet (see
  /// DecodePartitions), in ascending order.
  std::vector<size_t> vecOverlaps;
};


/// Reads the partitions of a parameter text with -pack's rules into
/// vecParts and marks those that overlap: a sweep over the ranges sorted by
/// offset pairs each partition that starts inside the one reaching furthest
/// before it with that one (OverlappingRanges), and the later of the two in
/// the file lists the earlier in its vecOverlaps. n - 1 pairs at most; every
/// partition that meets another is in one. The fault of a text that gives
/// no layout (vecParts then left as it was), else kNone.
ParamFault ReadPartitions(const std::string& strParamText, std::vector<InfoPartition>& vecParts);

/// How one item stands against its partition.
enum class FitKind {
  kNoPartition,  ///< unset flash offset: the item is not flashed
  kFits,         ///< its stored size is at most its partition's size
  kGrows,        ///< its partition grows to the end of the flash: no size to compare
  kMisfit,       ///< larger than its partition
};

struct ItemFit {
  FitKind kind = FitKind::kNoPartition;
  uint64_t ulOverflow = 0;   ///< bytes beyond the partition (kMisfit)
  uint64_t ulPartBytes = 0;  ///< the partition's size in bytes (kFits, kMisfit)
};

/// One finding, in a few bytes whatever it is about: a table of the most
/// items may have twice as many.
struct LayoutFinding {
  enum class Kind : uint8_t {
    kMisfit,             ///< problem: item larger than its partition
    kItemsOverlap,       ///< problem: the flash ranges two items are written to meet
    kPartitionsOverlap,  ///< problem: two partitions of the parameter file meet
    /// An item with an unset flash offset, never flashed: a problem when it
    /// has content, a note when it is empty (the package list's item is
    /// not reported: it is never meant for the flash).
    kNoPartition,
    kUnfilledPartition,  ///< note: a partition no item with content starts at
    kSectorUnit,         ///< hint: the layout reads as 512-byte sectors
    kMisspeltName,       ///< hint: an item without a partition beside a partition without an item
    /// An item whose record gives it a partition other than the one of its
    /// name in the parameter file (-pack gives each item that one's numbers):
    /// a problem when it has content, a note when it is empty.
    kPartitionMismatch,
  };
  /// Indexes below 2^32: items and partitions are far fewer.
  LayoutFinding(Kind k, size_t first = 0, size_t second = 0)
      : kind(k), uiFirst(uint32_t(first)), uiSecond(uint32_t(second)) {}
  /// uiCause of a finding of its own.
  static constexpr uint32_t kNoCause = UINT32_MAX;
  Kind kind;
  /// What it is about: an item (kMisfit, kNoPartition), two items
  /// (kItemsOverlap), a partition (kUnfilledPartition), two partitions
  /// (kPartitionsOverlap), an item and a partition (kMisspeltName,
  /// kPartitionMismatch) or nothing (kSectorUnit); uiSecond only for the
  /// pairs. A kMisfit's bytes over are its item's ItemFit's.
  uint32_t uiFirst, uiSecond;
  /// A problem that follows from another (CheckLayout says when): that
  /// problem's index in vecProblems, a problem of its own; else kNoCause.
  uint32_t uiCause = kNoCause;
  /// The items it names, in the order its text names them.
  std::vector<size_t> ItemIndexes() const;
  /// The partitions it names, in the order its text names them.
  std::vector<size_t> PartitionIndexes() const;
};

/// Why the layout looks like one of 512-byte sectors read in another unit.
enum class SectorReading {
  kNo,
  kMostMisfit,         ///< more than half the items with a partition size do not fit
  kParameterFitsNone,  ///< no partition with a size could hold even the parameter item
};

struct LayoutCheck {
  uint64_t ulUnit = 1;  ///< bytes per partition unit
  std::vector<ItemFit> vecFits;  ///< one per item
  std::vector<LayoutFinding> vecProblems;
  std::vector<LayoutFinding> vecHints;  ///< advice, never a verdict
  std::vector<LayoutFinding> vecNotes;
  size_t uiMisfits = 0, uiOverlaps = 0;  ///< counts of the problems by kind (overlaps: items and partitions)
  /// Why the kSectorUnit hint is given; kNo when it is not.
  SectorReading sectorReading = SectorReading::kNo;
  bool Ok() const { return vecProblems.empty(); }
};

/// A stretch of flash, [ulStart, ulEnd), and the index of what lies there.
struct FlashRange {
  uint64_t ulStart, ulEnd;
  size_t index;
};

/// The overlaps a sweep over the ranges finds, sorted by start (equal starts
/// in the order given): each range that starts inside the range reaching
/// furthest among those before it (the first of that reach), paired with
/// that range (first in the pair); as the ranges' indexes. n - 1 pairs at
/// most, however many ranges meet; every range that meets another is in at
/// least one pair. The ranges must not be empty.
std::vector<std::pair<size_t, size_t>> OverlappingRanges(std::vector<FlashRange> vecRanges);

/// The flash bytes item i is written to: from its flash offset times ulUnit,
/// for its stored size (a sum past 2^64 held at the top).
FlashRange ItemFlashRange(const std::vector<QVIMAGE_ITEM>& vecItems, size_t i, uint64_t ulUnit);

/// The largest unit --part-unit takes: partition numbers times the unit stay
/// below 2^63 bytes.
constexpr uint64_t kMaxPartUnit = uint64_t(1) << 31;
/// The unit that the hint proposes, and --part-unit sectors.
constexpr uint64_t kSectorBytes = 512;

/// Checks every item's stored size (for the parameter item, its container:
/// what is written to the flash) against its record's partition size in
/// ulUnit bytes; the flash ranges the items are written to ([flash offset
/// times unit, plus the stored size)) against each other; the items that no
/// partition receives; the records whose partition numbers are not those of
/// the partition of their item's name (ItemsOfPartitions: the one whose
/// numbers -pack gives the item; items named parameter, whose numbers -pack
/// sets apart, and records without a flash offset are not compared); and
/// notes the partitions no item with content starts at, but for those that
/// such a record names. Partitions that overlap are taken from vecParts
/// (their vecOverlaps). Problems in this order: misfits by item, item
/// overlaps by start on the flash, partition overlaps by the later
/// partition, items without a partition by item, records against the
/// layout by item. Hints: the 512-byte sector reading, only when the
/// reading in ulUnit looks implausible as a whole (SectorReading) and every
/// misfit and item overlap would go with 512-byte sectors; then for each item
/// with content but no partition, the partition without an item whose name
/// begins most like the item's (at least two characters alike, letter case
/// ignored; any, when there is one of each), as a likely misspelling.
/// Causes: a problem that would not be there if an item that overflows its
/// partition were cut to its partition's size follows from that misfit
/// (its uiCause; the misfit's own cause when that misfit follows from
/// another): the misfit of an item that shares the content (the same
/// offset and non-zero size in the image) of a misfit item whose partition
/// is no larger (the smallest, the first in the table among equals, is the
/// cause of the others), and an item overlap that the range of its first
/// item cut to that item's partition size would not meet (else of its
/// second, cut to an empty partition). Partition overlaps, items without a
/// partition and records against the layout are always problems of their
/// own.
LayoutCheck CheckLayout(const std::vector<QVIMAGE_ITEM>& vecItems, const std::vector<InfoPartition>& vecParts,
                        uint64_t ulUnit);





}  // namespace zarvok
