// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's model of an image's partition layout, built from the
// library's public calls: the partitions zarvok_partitions reads out of the
// parameter item (with the overlaps among them), and the findings of
// zarvok_check_layout, kept as indexes. Texts are made when they are written
// (layout_text.h), so that a table of any size costs memory in proportion to
// its findings.
#pragma once

#include <zarvok/zarvok.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarvok::info {

/// Where the partition unit came from.
enum class PartUnitSource { kDefault, kOption, kEnvironment, kProfile };

struct DeviceProfile;

/// The environment variable that sets the partition unit for every run.
constexpr const char kPartUnitVariable[] = "ZARVOK_PART_UNIT";

/// The largest unit --part-unit takes: the library's bound.
constexpr uint64_t kMaxPartUnit = ZARVOK_PART_UNIT_MAX;
/// The unit that the sector hint proposes, and --part-unit sectors.
constexpr uint64_t kSectorBytes = ZARVOK_SECTOR_SIZE;

/// A partition of the embedded parameter file.
struct InfoPart {
  std::string strName;  ///< cut before a ':'
  uint32_t uiOffset = 0;
  uint32_t uiSize = 0;    ///< ZARVOK_PARTITION_GROWS for '-'
  bool bGrows = false;    ///< size written as '-': up to the end of the flash
  uint64_t ulEnd = 0;     ///< uiOffset + uiSize (when !bGrows)
  /// Earlier partitions whose range it meets, in ascending order
  /// (zarvok_partition's overlaps).
  std::vector<size_t> vecOverlaps;
};

/// The partitions of an image and why there are none.
struct InfoPartitions {
  /// The first item named "parameter", or -1.
  long long llParamItem = -1;
  std::vector<InfoPart> vecParts;
  /// Why no partition layout is shown; empty when it was read (it may list
  /// no partition).
  std::string strProblem;
  /// The parameter item could not be read (err: its errno, 0 when the image
  /// ended first): a read error, not a fact of the image.
  bool bReadFailed = false;
  int err = 0;
};

/// Reads the partitions of an open image (zarvok_partitions). Throws
/// std::bad_alloc when the library runs out of memory.
InfoPartitions ReadImagePartitions(const zarvok_image* image);

/// How one item stands against its partition (an ITEM_FIT event); its
/// partition's size in bytes is the record's part_size times the unit.
struct InfoFit {
  enum class Kind : uint8_t {
    kNoPartition,  ///< unset flash offset: the item is not flashed
    kFits,         ///< its stored size is at most its partition's size
    kGrows,        ///< its partition grows to the end of the flash: no size to compare
    kMisfit,       ///< larger than its partition
  };
  uint64_t ulOverflow = 0;  ///< bytes beyond the partition (kMisfit)
  Kind kind = Kind::kNoPartition;
};

/// One finding, in a few bytes whatever it is about: a table of 65551 items
/// may have twice as many.
struct InfoFinding {
  /// The library's findings (zarvok_finding says what each is), in the
  /// order of their JSON names; kNoLayout is --check's own problem.
  enum class Kind : uint8_t {
    kMisfit,
    kItemsOverlap,
    kPartitionsOverlap,
    kNoPartition,
    kUnfilledPartition,
    kNoLayout,
    kSectorUnit,
    kMisspeltName,
    kPartitionMismatch,
    // The rules of a device profile (device_profile.h), and the layouts
    // that no flash holds: problems under --check.
    kFlashSize,
    kMinFree,
    kRequired,
    kMaxGrowth,
    kUnchanged,
    kWrongUnit,
    /// A hint: the unit in which every item would fit (ulValue).
    kOtherUnit,
  };
  Kind kind = Kind::kNoLayout;
  /// How many of uiFirst and uiSecond are items, then partitions: as the
  /// library's event names them. (Beside the kind: 16 bytes in all.)
  uint8_t uiItems = 0, uiPartitions = 0;
  /// What it is about: an item (kMisfit, kNoPartition), two items
  /// (kItemsOverlap), a partition (kUnfilledPartition), two partitions
  /// (kPartitionsOverlap, the earlier first), an item and a partition
  /// (kMisspeltName, kPartitionMismatch) or nothing (kNoLayout,
  /// kSectorUnit); uiSecond only for the pairs. A kMisfit's bytes over
  /// are its item's InfoFit's. (Items and partitions are far fewer than
  /// 2^32.)
  uint32_t uiFirst = 0, uiSecond = 0;
  /// uiCause of a finding of its own.
  static constexpr uint32_t kNoCause = UINT32_MAX;
  /// A problem that follows from another (the library's cause): that
  /// problem's index in vecProblems, a problem of its own; else kNoCause.
  uint32_t uiCause = kNoCause;
  /// A number of a profile's finding (device_profile.cpp says which); 0
  /// for the library's.
  uint64_t ulValue = 0;
  /// The items it names, in the order its text names them.
  std::vector<size_t> ItemIndexes() const;
  /// The partitions it names, in the order its text names them.
  std::vector<size_t> PartitionIndexes() const;
};

/// Every item against its partition, in one unit.
struct InfoLayout {
  /// Why the layout looks like one of 512-byte sectors read in another unit.
  enum class SectorReading {
    kNo,
    kMostMisfit,         ///< more than half the items with a partition size do not fit
    kParameterFitsNone,  ///< no partition with a size could hold even the parameter item
  };
  uint64_t ulUnit = 1;  ///< bytes per partition unit
  PartUnitSource source = PartUnitSource::kDefault;
  std::vector<InfoFit> vecFits;  ///< one per item
  std::vector<InfoFinding> vecProblems;
  std::vector<InfoFinding> vecHints;  ///< advice, never a verdict
  std::vector<InfoFinding> vecNotes;
  size_t uiMisfits = 0, uiOverlaps = 0;  ///< counts of the problems by kind (overlaps: items and partitions)
  size_t uiConsequences = 0;  ///< problems that follow from another (their uiCause)
  /// Why the kSectorUnit hint is given; kNo when it is not.
  SectorReading sectorReading = SectorReading::kNo;
  /// Why there was no partition layout to check against (kNoLayout).
  std::string strNoLayout;
  /// The device profile the layout was judged by, or null; and the
  /// previous image its growth and unchanged items were judged against.
  std::shared_ptr<const DeviceProfile> profile;
  std::string strPrevious;
  bool Ok() const { return vecProblems.empty(); }
  /// The problems of their own: each one cause, whatever follows from it.
  size_t Causes() const { return vecProblems.size() - uiConsequences; }
};

/// The indexes of layout.vecProblems in the order reports give them: each
/// problem of its own, in the library's order, followed by those that
/// follow from it, in theirs.
std::vector<uint32_t> ProblemOrder(const InfoLayout& layout);

/// The check of every item of an open image against its partition, in
/// ulUnit bytes (zarvok_check_layout; 1 to kMaxPartUnit), as findings in
/// the library's order. The library's note that there is no layout is left
/// out: ReadImagePartitions says why, and AddNoLayoutProblem makes it a
/// problem where one is required. Throws std::bad_alloc when the library
/// runs out of memory.
InfoLayout CheckImageLayout(const zarvok_image* image, uint64_t ulUnit);

/// Makes the lack of a partition layout (strWhy) the first problem of
/// layout: nothing could be checked against the parameter file's partitions.
void AddNoLayoutProblem(InfoLayout& layout, const std::string& strWhy);

}  // namespace zarvok::info
