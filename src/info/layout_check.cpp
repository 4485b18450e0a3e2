// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "layout_check.h"

#include <algorithm>
#include <unordered_set>

#include "display_text.h"
#include "image_info.h"

namespace {

std::string ItemRef(const std::vector<QVIMAGE_ITEM>& vecItems, size_t i) {
  return Format("#%zu (%s)", i, DisplayText(ItemNameText(vecItems[i])).c_str());
}

std::string PartRef(const std::vector<InfoPartition>& vecParts, size_t i) {
  return Format("#%zu (%s)", i, DisplayText(vecParts[i].part.name).c_str());
}

// The flash bytes an item is written to: from its partition's start for its
// stored size. A sum past 2^64 stays at the top: it still meets what lies
// above its start.
struct FlashRange {
  uint64_t ulStart, ulEnd;
  size_t index;
};

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

std::vector<FlashRange> ItemRanges(const std::vector<QVIMAGE_ITEM>& vecItems, uint64_t ulUnit) {
  std::vector<FlashRange> vecRanges;
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    const uint64_t ulSize = GetItemSize(item);
    if (item.flash_offset == kUnsetFlashOffset || ulSize == 0) continue;
    const uint64_t ulStart = uint64_t(item.flash_offset) * ulUnit;
    vecRanges.push_back({ulStart, SaturatingAdd(ulStart, ulSize), i});
  }
  return vecRanges;
}

// Each item whose range starts inside the range reaching furthest among those
// that start before it: n - 1 findings at most, however many ranges meet.
std::vector<std::pair<FlashRange, FlashRange>> OverlappingRanges(std::vector<FlashRange> vecRanges) {
  std::stable_sort(vecRanges.begin(), vecRanges.end(),
                   [](const FlashRange& a, const FlashRange& b) { return a.ulStart < b.ulStart; });
  std::vector<std::pair<FlashRange, FlashRange>> vecPairs;
  for (size_t k = 1, furthest = 0; k < vecRanges.size(); ++k) {
    if (vecRanges[k].ulStart < vecRanges[furthest].ulEnd) vecPairs.push_back({vecRanges[furthest], vecRanges[k]});
    if (vecRanges[k].ulEnd > vecRanges[furthest].ulEnd) furthest = k;
  }
  return vecPairs;
}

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
  if (fit.kind == FitKind::kMisfit) fit.ulOverflow = ulSize - fit.ulPartBytes;
  return fit;
}

// The problems that depend on the unit: misfits and item overlaps.
size_t UnitProblems(const std::vector<QVIMAGE_ITEM>& vecItems, uint64_t ulUnit) {
  size_t n = 0;
  for (const QVIMAGE_ITEM& item : vecItems) n += FitOf(item, ulUnit).kind == FitKind::kMisfit;
  return n + OverlappingRanges(ItemRanges(vecItems, ulUnit)).size();
}

std::string InclusiveRange(const FlashRange& r) { return Hex(r.ulStart) + ".." + Hex(r.ulEnd - 1); }

}  // namespace

std::string UnitText(uint64_t ulUnit) { return ulUnit == 1 ? "1 byte" : std::to_string(ulUnit) + " bytes"; }

std::string SectorHintText() {
  return "every item would fit, and no two items' flash ranges would overlap, if the partition numbers counted "
         "512-byte sectors (--part-unit 512)";
}

LayoutCheck CheckLayout(const std::vector<QVIMAGE_ITEM>& vecItems, const std::vector<InfoPartition>& vecParts,
                        uint64_t ulUnit) {
  LayoutCheck check;
  check.ulUnit = ulUnit;
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    check.vecFits.push_back(FitOf(item, ulUnit));
    const ItemFit& fit = check.vecFits.back();
    if (fit.kind == FitKind::kMisfit) {
      LayoutFinding f{LayoutFinding::Kind::kMisfit, {i}, {}, fit.ulOverflow, ""};
      f.strText = Format("item %s: %llu bytes do not fit its partition of %llu bytes (%s at %s), %llu bytes over",
                         ItemRef(vecItems, i).c_str(), (unsigned long long)GetItemSize(item),
                         (unsigned long long)fit.ulPartBytes, Hex(item.part_size).c_str(),
                         Hex(item.flash_offset).c_str(), (unsigned long long)fit.ulOverflow);
      check.vecProblems.push_back(f);
      ++check.uiMisfits;
    } else if (fit.kind == FitKind::kNoPartition) {
      check.vecNotes.push_back(
          {LayoutFinding::Kind::kNoPartition, {i}, {}, 0, "item " + ItemRef(vecItems, i) + " has no partition"});
    }
  }
  size_t uiItemOverlaps = 0;
  for (const auto& pair : OverlappingRanges(ItemRanges(vecItems, ulUnit))) {
    const FlashRange &a = pair.first, &b = pair.second;
    check.vecProblems.push_back({LayoutFinding::Kind::kItemsOverlap, {a.index, b.index}, {}, 0,
                                 "items " + ItemRef(vecItems, a.index) + " and " + ItemRef(vecItems, b.index) +
                                     " overlap on the flash: bytes " + InclusiveRange(a) + " and " +
                                     InclusiveRange(b)});
    ++check.uiOverlaps;
    ++uiItemOverlaps;
  }
  for (size_t i = 0; i < vecParts.size(); ++i) {
    for (size_t j : vecParts[i].vecOverlaps) {
      check.vecProblems.push_back({LayoutFinding::Kind::kPartitionsOverlap, {}, {j, i}, 0,
                                   "partitions " + PartRef(vecParts, j) + " and " + PartRef(vecParts, i) +
                                       " overlap"});
      ++check.uiOverlaps;
    }
  }
  std::unordered_set<uint_32> setStarts;  // where items with content are written
  for (const QVIMAGE_ITEM& item : vecItems)
    if (GetItemSize(item) > 0) setStarts.insert(item.flash_offset);
  for (size_t i = 0; i < vecParts.size(); ++i) {
    if (setStarts.count(vecParts[i].part.part_offset) == 0)
      check.vecNotes.push_back({LayoutFinding::Kind::kUnfilledPartition, {}, {i}, 0,
                                "partition " + PartRef(vecParts, i) + " holds no item"});
  }
  // The unit's own misfits and item overlaps are counted above; only the
  // sector unit's are computed anew.
  check.bSectorHint = ulUnit != kSectorBytes && check.uiMisfits + uiItemOverlaps > 0 &&
                      UnitProblems(vecItems, kSectorBytes) == 0;
  return check;
}

void AddNoLayoutProblem(LayoutCheck& check, const std::string& strWhy) {
  check.vecProblems.insert(check.vecProblems.begin(),
                           {LayoutFinding::Kind::kNoLayout, {}, {}, 0,
                            "no partition layout to check the items against: " + strWhy});
}
