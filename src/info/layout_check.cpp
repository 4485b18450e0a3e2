// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "layout_check.h"

#include <algorithm>
#include <unordered_set>

#include "display_text.h"
#include "image_info.h"

namespace {

// Checks each item's stored size against its partition and turns what it finds into text.
// CheckLayout judges the fits, sweeps the items' flash ranges for overlaps, adds the overlaps
// already recorded in the partitions, and stores problems and notes as kinds with indexes.
// FindingText later turns one finding into words, so it needs the same item and partition vectors,
// in the same order, that CheckLayout was given. AddNoLayoutProblem works on a finished check.
std::string ItemRef(const std::vector<QVIMAGE_ITEM>& vecItems, size_t i) {
  return Format("#%zu (%s)", i, DisplayText(ItemNameText(vecItems[i])).c_str());
}

// A parameter file can give a partition a name of kilobytes, and every
// overlap with it names it again: cut (RefText).
std::string PartRef(const std::vector<InfoPartition>& vecParts, size_t i) {
  return Format("#%zu (%s)", i, RefText(vecParts[i].part.name).c_str());
}

// The flash bytes an item is written to: from its partition's start for its
// stored size. A sum past 2^64 stays at the top: it still meets what lies
// above its start.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The offset is widened to 64 bits before it is multiplied, so the product does not wrap at 32
// bits: offset 0x2000 in units of 512 starts at byte 0x400000. The end is exclusive, and the
// item's index travels with the range because sorting loses its position.
FlashRange ItemRange(const std::vector<QVIMAGE_ITEM>& vecItems, size_t i, uint64_t ulUnit) {
  const uint64_t ulStart = uint64_t(vecItems[i].flash_offset) * ulUnit;
  return {ulStart, SaturatingAdd(ulStart, GetItemSize(vecItems[i])), i};
}

std::vector<FlashRange> ItemRanges(const std::vector<QVIMAGE_ITEM>& vecItems, uint64_t ulUnit) {
  std::vector<FlashRange> vecRanges;
  vecRanges.reserve(vecItems.size());
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    // Every range kept here has an end above its start: an empty item covers no bytes, and an
    // unset offset is a marker, not a place.
    if (item.flash_offset == kUnsetFlashOffset || GetItemSize(item) == 0) continue;
    vecRanges.push_back(ItemRange(vecItems, i, ulUnit));
  }
  return vecRanges;
}

// The unset offset is tested first, so an item without a partition stays kNoPartition whatever its
// part_size holds.
ItemFit FitOf(const QVIMAGE_ITEM& item, uint64_t ulUnit) {
  ItemFit fit;
  if (item.flash_offset == kUnsetFlashOffset) return fit;
  if (item.part_size == kUnsetFlashOffset) {
    fit.kind = FitKind::kGrows;
    return fit;
  }
  fit.ulPartBytes = uint64_t(item.part_size) * ulUnit;
  const uint64_t ulSize = GetItemSize(item);
  fit.kind = ulSize <= fit.ulPartBytes ? FitKind::kFits : FitKind::kMisfit;
  // Subtracted only for a misfit, as the unsigned difference would wrap otherwise. 1500 bytes in a
  // partition of 2 units of 512 are 476 over.
  if (fit.kind == FitKind::kMisfit) fit.ulOverflow = ulSize - fit.ulPartBytes;
  return fit;
}

// The problems that depend on the unit: misfits and item overlaps.
size_t UnitProblems(const std::vector<QVIMAGE_ITEM>& vecItems, uint64_t ulUnit) {
  size_t n = 0;
  for (const QVIMAGE_ITEM& item : vecItems) n += FitOf(item, ulUnit).kind == FitKind::kMisfit;
  return n + OverlappingRanges(ItemRanges(vecItems, ulUnit)).size();
}

// The last byte is ulEnd - 1, so the range must not be empty; ItemRanges has dropped the empty
// ones before any overlap is found.
std::string InclusiveRange(const FlashRange& r) { return Hex(r.ulStart) + ".." + Hex(r.ulEnd - 1); }

}  // namespace

// One sweep in order of start, comparing each range only with the earlier one that reaches
// furthest. That gives at most one pair per range after the first, and none exactly when no ranges
// meet, but not every pair: [0,10), [5,20), [8,9) gives first-second and second-third, not
// first-third.
std::vector<std::pair<size_t, size_t>> OverlappingRanges(std::vector<FlashRange> vecRanges) {
  std::stable_sort(vecRanges.begin(), vecRanges.end(),
                   [](const FlashRange& a, const FlashRange& b) { return a.ulStart < b.ulStart; });
  std::vector<std::pair<size_t, size_t>> vecPairs;
  for (size_t k = 1, furthest = 0; k < vecRanges.size(); ++k) {
    // Ends are exclusive, so a range that starts where another ends does not meet it.
    if (vecRanges[k].ulStart < vecRanges[furthest].ulEnd)
      vecPairs.emplace_back(vecRanges[furthest].index, vecRanges[k].index);
    // A long range stays the one to compare with past shorter ones inside it: after [0,100) and
    // [10,20), a range at 50 is still caught.
    if (vecRanges[k].ulEnd > vecRanges[furthest].ulEnd) furthest = k;
  }
  return vecPairs;
}

std::string UnitText(uint64_t ulUnit) { return ulUnit == 1 ? "1 byte" : std::to_string(ulUnit) + " bytes"; }

std::string SectorHintText() {
  return "every item would fit, and no two items' flash ranges would overlap, if the partition numbers counted "
         "512-byte sectors (--part-unit 512)";
}

LayoutCheck CheckLayout(const std::vector<QVIMAGE_ITEM>& vecItems, const std::vector<InfoPartition>& vecParts,
                        uint64_t ulUnit) {
  using Kind = LayoutFinding::Kind;
  LayoutCheck check;
  check.ulUnit = ulUnit;
  check.vecFits.reserve(vecItems.size());
  for (const QVIMAGE_ITEM& item : vecItems) {
    check.vecFits.push_back(FitOf(item, ulUnit));
    check.uiMisfits += check.vecFits.back().kind == FitKind::kMisfit;
  }
  // Counted apart from the partition overlaps, which do not change with the unit and so have no
  // say in the sector hint.
  const std::vector<std::pair<size_t, size_t>> vecItemOverlaps = OverlappingRanges(ItemRanges(vecItems, ulUnit));
  size_t uiPartOverlaps = 0;
  for (const InfoPartition& p : vecParts) uiPartOverlaps += p.vecOverlaps.size();
  check.uiOverlaps = vecItemOverlaps.size() + uiPartOverlaps;
  check.vecProblems.reserve(check.uiMisfits + check.uiOverlaps);
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const ItemFit& fit = check.vecFits[i];
    if (fit.kind == FitKind::kMisfit) {
      check.vecProblems.push_back({Kind::kMisfit, i, 0, fit.ulOverflow});
    } else if (fit.kind == FitKind::kNoPartition) {
      check.vecNotes.push_back({Kind::kNoPartition, i, 0, 0});
    }
  }
  for (const auto& pair : vecItemOverlaps)
    check.vecProblems.push_back({Kind::kItemsOverlap, pair.first, pair.second, 0});
  for (size_t i = 0; i < vecParts.size(); ++i)
    for (size_t j : vecParts[i].vecOverlaps) check.vecProblems.push_back({Kind::kPartitionsOverlap, j, i, 0});
  std::unordered_set<uint_32> setStarts;  // where items with content are written
  for (const QVIMAGE_ITEM& item : vecItems)
    if (GetItemSize(item) > 0) setStarts.insert(item.flash_offset);
  // Both sides are raw partition numbers, so no unit is applied. Only an exact start counts: an
  // item written into the middle of a partition does not fill it.
  for (size_t i = 0; i < vecParts.size(); ++i) {
    if (setStarts.count(vecParts[i].part.part_offset) == 0)
      check.vecNotes.push_back({Kind::kUnfilledPartition, i, 0, 0});
  }
  // The unit's own misfits and item overlaps are counted above; only the
  // sector unit's are computed anew.
  check.bSectorHint = ulUnit != kSectorBytes && check.uiMisfits + vecItemOverlaps.size() > 0 &&
                      UnitProblems(vecItems, kSectorBytes) == 0;
  return check;
}

// Put in front of the problems already found, so Ok() turns false; uiMisfits and uiOverlaps stay
// as they were.
void AddNoLayoutProblem(LayoutCheck& check, const std::string& strWhy) {
  LayoutFinding finding;
  finding.kind = LayoutFinding::Kind::kNoLayout;
  check.vecProblems.insert(check.vecProblems.begin(), finding);
  check.strNoLayout = strWhy;
}

std::string FindingText(const LayoutFinding& f, const LayoutCheck& check, const std::vector<QVIMAGE_ITEM>& vecItems,
                        const std::vector<InfoPartition>& vecParts) {
  // Sizes and ranges are worked out again in the unit the check used, so the text agrees with the
  // finding.
  const uint64_t ulUnit = check.ulUnit;
  switch (f.kind) {
    case LayoutFinding::Kind::kMisfit: {
      const QVIMAGE_ITEM& item = vecItems[f.uiFirst];
      return Format("item %s: %llu bytes do not fit its partition of %llu bytes (%s at %s), %llu bytes over",
                    ItemRef(vecItems, f.uiFirst).c_str(), (unsigned long long)GetItemSize(item),
                    (unsigned long long)(uint64_t(item.part_size) * ulUnit), Hex(item.part_size).c_str(),
                    Hex(item.flash_offset).c_str(), (unsigned long long)f.ulOverflow);
    }
    case LayoutFinding::Kind::kItemsOverlap: {
      const size_t a = f.uiFirst, b = f.uiSecond;
      return "items " + ItemRef(vecItems, a) + " and " + ItemRef(vecItems, b) + " overlap on the flash: bytes " +
             InclusiveRange(ItemRange(vecItems, a, ulUnit)) + " and " + InclusiveRange(ItemRange(vecItems, b, ulUnit));
    }
    case LayoutFinding::Kind::kPartitionsOverlap:
      return "partitions " + PartRef(vecParts, f.uiFirst) + " and " + PartRef(vecParts, f.uiSecond) +
             " overlap";
    case LayoutFinding::Kind::kNoPartition:
      return "item " + ItemRef(vecItems, f.uiFirst) + " has no partition";
    case LayoutFinding::Kind::kUnfilledPartition:
      return "partition " + PartRef(vecParts, f.uiFirst) + " holds no item";
    case LayoutFinding::Kind::kNoLayout:
      return "no partition layout to check the items against: " + check.strNoLayout;
  }
  return "";
}
