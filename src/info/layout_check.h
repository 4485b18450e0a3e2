// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Whether every item fits the flash partition its record names. The records
// hold the parameter file's numbers without a unit, so the check takes the
// unit (bytes per partition unit) from the user and says which it used; it
// never guesses one, but says when 512-byte sectors would make every item
// fit. Pure: a function of the item records, the decoded partitions and the
// unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_format.h"

struct InfoPartition;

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

/// One finding, with its text for people (names escaped for a terminal).
struct LayoutFinding {
  enum class Kind {
    kMisfit,             ///< problem: item larger than its partition
    kItemsOverlap,       ///< problem: the flash ranges two items are written to meet
    kPartitionsOverlap,  ///< problem: two partitions of the parameter file meet
    kNoPartition,        ///< note: an item with an unset flash offset
    kUnfilledPartition,  ///< note: a partition no item with content starts at
    kNoLayout,           ///< problem (--check): no partition layout to check against
  };
  Kind kind;
  std::vector<size_t> vecItems;       ///< item indexes it is about
  std::vector<size_t> vecPartitions;  ///< partition indexes it is about
  uint64_t ulOverflow = 0;            ///< kMisfit: bytes beyond the partition
  std::string strText;
};

struct LayoutCheck {
  uint64_t ulUnit = 1;                   ///< bytes per partition unit
  std::vector<ItemFit> vecFits;          ///< one per item
  std::vector<LayoutFinding> vecProblems;
  std::vector<LayoutFinding> vecNotes;
  size_t uiMisfits = 0, uiOverlaps = 0;  ///< counts of the problems by kind (overlaps: items and partitions)
  /// Items misfit or overlap in this unit but none would with 512-byte sectors.
  bool bSectorHint = false;
  bool Ok() const { return vecProblems.empty(); }
};

/// The largest unit --part-unit takes: partition numbers times the unit stay
/// below 2^63 bytes.
constexpr uint64_t kMaxPartUnit = uint64_t(1) << 31;
/// The unit that the hint proposes.
constexpr uint64_t kSectorBytes = 512;

/// Checks every item's stored size (for the parameter item, its container:
/// what is written to the flash) against its record's partition size in
/// ulUnit bytes; the flash ranges the items are written to ([flash offset
/// times unit, plus the stored size)) against each other; and notes the items
/// without a partition and the partitions no item with content starts at.
/// Partitions that overlap are taken from vecParts (their vecOverlaps).
LayoutCheck CheckLayout(const std::vector<QVIMAGE_ITEM>& vecItems, const std::vector<InfoPartition>& vecParts,
                        uint64_t ulUnit);

/// Makes the lack of a partition layout (strWhy: no parameter item, a
/// parameter text that does not read) the first problem of check: nothing
/// could be checked against the parameter file's partitions.
void AddNoLayoutProblem(LayoutCheck& check, const std::string& strWhy);

/// "1 byte", "512 bytes".
std::string UnitText(uint64_t ulUnit);
/// The hint line's text.
std::string SectorHintText();
