// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/partition_layout.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_set>

#include "lib/item_tables.h"
#include "lib/param_file.h"

namespace zarvok {

namespace {

// The flash bytes an item is written to: from its partition's start for its
// stored size. A sum past 2^64 stays at the top: it still meets what lies
// above its start.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

FlashRange ItemFlashRange(const std::vector<QVIMAGE_ITEM>& vecItems, size_t i, uint64_t ulUnit) {
  const uint64_t ulStart = uint64_t(vecItems[i].flash_offset) * ulUnit;
  return {ulStart, SaturatingAdd(ulStart, GetItemSize(vecItems[i])), i};
}

namespace {

std::vector<FlashRange> ItemRanges(const std::vector<QVIMAGE_ITEM>& vecItems, uint64_t ulUnit) {
  std::vector<FlashRange> vecRanges;
  vecRanges.reserve(vecItems.size());
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    if (item.flash_offset == kUnsetFlashOffset || GetItemSize(item) == 0) continue;
    vecRanges.push_back(ItemFlashRange(vecItems, i, ulUnit));
  }
  return vecRanges;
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

// For each item, the partition whose numbers -pack gives its record, or -1:
// of two partitions of one name, the later.
std::vector<long long> PartitionsOfItems(const std::vector<QVIMAGE_ITEM>& vecItems,
                                         const std::vector<InfoPartition>& vecParts) {
  std::vector<long long> vecPartOf(vecItems.size(), -1);
  const std::vector<int> vecItemOf = ItemsOfPartitions(
      vecItems, vecParts.size(), [&](size_t p) -> const std::string& { return vecParts[p].part.name; });
  for (size_t p = 0; p < vecItemOf.size(); ++p)
    if (vecItemOf[p] >= 0) vecPartOf[size_t(vecItemOf[p])] = (long long)p;
  return vecPartOf;
}

// The package list is carried for the unpacker, never meant for the flash:
// that it has no partition is no finding.
bool IsPackageListItem(const QVIMAGE_ITEM& item) { return EqualsNoCase(ItemNameText(item).c_str(), "package-file"); }

// Whether the reading in ulUnit looks wrong as a whole rather than for an
// item or two: one kernel grown past its partition must not read as a hint
// to change the unit (with sectors nearly every byte layout fits).
SectorReading SectorReadingOf(const std::vector<QVIMAGE_ITEM>& vecItems, const std::vector<ItemFit>& vecFits,
                              const std::vector<InfoPartition>& vecParts, uint64_t ulUnit) {
  size_t uiSized = 0, uiMisfits = 0;
  for (const ItemFit& fit : vecFits) {
    uiSized += fit.kind == FitKind::kFits || fit.kind == FitKind::kMisfit;
    uiMisfits += fit.kind == FitKind::kMisfit;
  }
  if (2 * uiMisfits > uiSized) return SectorReading::kMostMisfit;
  const auto param = std::find_if(vecItems.begin(), vecItems.end(), IsParameterItem);
  if (param == vecItems.end() || GetItemSize(*param) == 0) return SectorReading::kNo;
  bool bSized = false;
  for (const InfoPartition& p : vecParts) {
    if (p.bGrows) continue;
    bSized = true;
    if (uint64_t(p.part.part_size) * ulUnit >= GetItemSize(*param)) return SectorReading::kNo;
  }
  return bSized ? SectorReading::kParameterFitsNone : SectorReading::kNo;
}

size_t CommonBeginning(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// For each item without a partition, the partition without an item whose
// name begins most like its own: among names sorted (letter case ignored),
// the one sharing the longest beginning with a name is beside the place
// that name would take, so each item costs a binary search, never a look at
// every partition.
std::vector<std::pair<size_t, size_t>> LikelyMisspellings(const std::vector<QVIMAGE_ITEM>& vecItems,
                                                          const std::vector<size_t>& vecUnplaced,
                                                          const std::vector<InfoPartition>& vecParts,
                                                          const std::vector<size_t>& vecUnfilled) {
  std::vector<std::pair<size_t, size_t>> vecPairs;
  if (vecUnplaced.size() == 1 && vecUnfilled.size() == 1) {
    vecPairs.emplace_back(vecUnplaced[0], vecUnfilled[0]);
    return vecPairs;
  }
  std::vector<std::pair<std::string, size_t>> vecNames;  // folded name, partition
  for (size_t p : vecUnfilled) vecNames.emplace_back(LowerAscii(vecParts[p].part.name), p);
  std::stable_sort(vecNames.begin(), vecNames.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i : vecUnplaced) {
    const std::string strName = LowerAscii(ItemNameText(vecItems[i]));
    const auto at = std::lower_bound(vecNames.begin(), vecNames.end(), strName,
                                     [](const auto& entry, const std::string& s) { return entry.first < s; });
    size_t uiBest = 0;
    const std::pair<std::string, size_t>* pBest = nullptr;
    for (auto it : {at, at == vecNames.begin() ? vecNames.end() : at - 1}) {
      if (it == vecNames.end()) continue;
      const size_t n = CommonBeginning(strName, it->first);
      if (n > uiBest || (n == uiBest && pBest && it->second < pBest->second)) {
        uiBest = n;
        pBest = &*it;
      }
    }
    if (pBest && uiBest >= 2) vecPairs.emplace_back(i, pBest->second);
  }
  return vecPairs;
}

// Each overlap the sweep finds (OverlappingRanges) is given to the later of
// its two partitions in the file, as the earlier one it meets: n - 1 at most,
// where every pair would be quadratic in the partitions. Ranges in 64 bits: a
// partition that grows reaches the end of the 32-bit flash space; an empty
// one meets nothing.
void MarkOverlaps(std::vector<InfoPartition>& vecParts) {
  std::vector<FlashRange> vecRanges;
  for (size_t i = 0; i < vecParts.size(); ++i) {
    const InfoPartition& p = vecParts[i];
    const uint64_t ulEnd = p.bGrows ? uint64_t(1) << 32 : p.ulEnd;
    if (p.part.part_offset < ulEnd) vecRanges.push_back({p.part.part_offset, ulEnd, i});
  }
  for (const auto& pair : OverlappingRanges(std::move(vecRanges)))
    vecParts[std::max(pair.first, pair.second)].vecOverlaps.push_back(std::min(pair.first, pair.second));
  for (InfoPartition& p : vecParts) std::sort(p.vecOverlaps.begin(), p.vecOverlaps.end());
}

// Gives each problem that follows from a misfit its cause (CheckLayout).
// Misfits come first in vecProblems, by item: a misfit's problem is found
// by a binary search, never a map of every item.
void MarkCauses(const std::vector<QVIMAGE_ITEM>& vecItems, LayoutCheck& check) {
  using Kind = LayoutFinding::Kind;
  std::vector<LayoutFinding>& vecProblems = check.vecProblems;
  const auto misfitsEnd = vecProblems.begin() + ptrdiff_t(check.uiMisfits);
  auto misfitOf = [&](size_t i) {
    const auto at = std::lower_bound(vecProblems.begin(), misfitsEnd, i,
                                     [](const LayoutFinding& f, size_t item) { return f.uiFirst < item; });
    return uint32_t(at - vecProblems.begin());
  };
  // Misfits of one content, the smallest partition first: cut to it, the
  // content fits every other of them.
  std::vector<uint32_t> vecByContent(check.uiMisfits);
  for (uint32_t k = 0; k < vecByContent.size(); ++k) vecByContent[k] = k;
  auto key = [&](uint32_t k) {
    const size_t i = vecProblems[k].uiFirst;
    return std::make_tuple(GetItemOffset(vecItems[i]), GetItemSize(vecItems[i]), check.vecFits[i].ulPartBytes, i);
  };
  std::sort(vecByContent.begin(), vecByContent.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  for (size_t k = 1; k < vecByContent.size(); ++k) {
    const size_t iFirst = vecProblems[vecByContent[k - 1]].uiFirst, i = vecProblems[vecByContent[k]].uiFirst;
    if (GetItemOffset(vecItems[i]) != GetItemOffset(vecItems[iFirst]) ||
        GetItemSize(vecItems[i]) != GetItemSize(vecItems[iFirst]))
      continue;
    const uint32_t uiRoot = vecProblems[vecByContent[k - 1]].uiCause;
    vecProblems[vecByContent[k]].uiCause = uiRoot == LayoutFinding::kNoCause ? vecByContent[k - 1] : uiRoot;
  }
  auto rootOf = [&](uint32_t k) { return vecProblems[k].uiCause == LayoutFinding::kNoCause ? k : vecProblems[k].uiCause; };
  for (size_t k = check.uiMisfits; k < vecProblems.size(); ++k) {
    LayoutFinding& f = vecProblems[k];
    if (f.kind != Kind::kItemsOverlap) continue;
    // The first item starts no later than the second, whose range is not
    // empty: only the first's cut range can miss it, or the second's cut to
    // nothing.
    const FlashRange second = ItemFlashRange(vecItems, f.uiSecond, check.ulUnit);
    const ItemFit& fitA = check.vecFits[f.uiFirst];
    const ItemFit& fitB = check.vecFits[f.uiSecond];
    if (fitA.kind == FitKind::kMisfit &&
        ItemFlashRange(vecItems, f.uiFirst, check.ulUnit).ulStart + fitA.ulPartBytes <= second.ulStart) {
      f.uiCause = rootOf(misfitOf(f.uiFirst));
    } else if (fitB.kind == FitKind::kMisfit && fitB.ulPartBytes == 0) {
      f.uiCause = rootOf(misfitOf(f.uiSecond));
    }
  }
}

}  // namespace

ParamFault ReadPartitions(const std::string& strParamText, std::vector<InfoPartition>& vecParts) {
  QVIMAGE_HDR scratch;
  memset(&scratch, 0, sizeof scratch);
  std::vector<PARAM_PART_INFO> vecRead;
  const ParamFault fault = ScanParamText(strParamText, scratch, vecRead);
  if (fault != ParamFault::kNone) return fault;
  for (const PARAM_PART_INFO& part : vecRead) {
    InfoPartition p;
    p.part = part;
    p.bGrows = part.part_size == 0xFFFFFFFF;
    p.ulEnd = uint64_t(part.part_offset) + part.part_size;
    vecParts.push_back(p);
  }
  MarkOverlaps(vecParts);
  return ParamFault::kNone;
}

std::vector<std::pair<size_t, size_t>> OverlappingRanges(std::vector<FlashRange> vecRanges) {
  std::stable_sort(vecRanges.begin(), vecRanges.end(),
                   [](const FlashRange& a, const FlashRange& b) { return a.ulStart < b.ulStart; });
  std::vector<std::pair<size_t, size_t>> vecPairs;
  for (size_t k = 1, furthest = 0; k < vecRanges.size(); ++k) {
    if (vecRanges[k].ulStart < vecRanges[furthest].ulEnd)
      vecPairs.emplace_back(vecRanges[furthest].index, vecRanges[k].index);
    if (vecRanges[k].ulEnd > vecRanges[furthest].ulEnd) furthest = k;
  }
  return vecPairs;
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
  const std::vector<std::pair<size_t, size_t>> vecItemOverlaps = OverlappingRanges(ItemRanges(vecItems, ulUnit));
  size_t uiPartOverlaps = 0;
  for (const InfoPartition& p : vecParts) uiPartOverlaps += p.vecOverlaps.size();
  check.uiOverlaps = vecItemOverlaps.size() + uiPartOverlaps;
  check.vecProblems.reserve(check.uiMisfits + check.uiOverlaps);
  std::vector<size_t> vecUnplaced;  // items with content that no partition receives
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const ItemFit& fit = check.vecFits[i];
    if (fit.kind == FitKind::kMisfit) check.vecProblems.push_back({Kind::kMisfit, i});
    if (fit.kind != FitKind::kNoPartition || IsPackageListItem(vecItems[i])) continue;
    if (GetItemSize(vecItems[i]) > 0) {
      vecUnplaced.push_back(i);
    } else {
      check.vecNotes.push_back({Kind::kNoPartition, i});
    }
  }
  for (const auto& pair : vecItemOverlaps)
    check.vecProblems.push_back({Kind::kItemsOverlap, pair.first, pair.second});
  for (size_t i = 0; i < vecParts.size(); ++i)
    for (size_t j : vecParts[i].vecOverlaps) check.vecProblems.push_back({Kind::kPartitionsOverlap, j, i});
  for (size_t i : vecUnplaced) check.vecProblems.push_back({Kind::kNoPartition, i});
  // A record written to other numbers than its partition's: the item is
  // flashed where the parameter file does not put it (what is written
  // there, or was, is not what the device reads), and the partition it
  // should fill is said by the mismatch, not noted apart as empty.
  std::vector<bool> vecMismatched(vecParts.size(), false);
  const std::vector<long long> vecPartOf = PartitionsOfItems(vecItems, vecParts);
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    if (vecPartOf[i] < 0 || IsParameterItem(item) || item.flash_offset == kUnsetFlashOffset) continue;
    const PARAM_PART_INFO& part = vecParts[size_t(vecPartOf[i])].part;
    if (item.flash_offset == part.part_offset && item.part_size == part.part_size) continue;
    vecMismatched[size_t(vecPartOf[i])] = true;
    (GetItemSize(item) > 0 ? check.vecProblems : check.vecNotes)
        .push_back({Kind::kPartitionMismatch, i, size_t(vecPartOf[i])});
  }
  std::unordered_set<uint_32> setStarts;  // where items with content are written
  for (const QVIMAGE_ITEM& item : vecItems)
    if (GetItemSize(item) > 0) setStarts.insert(item.flash_offset);
  std::vector<size_t> vecUnfilled;
  for (size_t i = 0; i < vecParts.size(); ++i) {
    if (setStarts.count(vecParts[i].part.part_offset) > 0 || vecMismatched[i]) continue;
    vecUnfilled.push_back(i);
    check.vecNotes.push_back({Kind::kUnfilledPartition, i});
  }
  // The unit's own misfits and item overlaps are counted above; only the
  // sector unit's are computed anew, and only when the reading in this unit
  // looks wrong as a whole.
  if (ulUnit != kSectorBytes && check.uiMisfits + vecItemOverlaps.size() > 0) {
    const SectorReading reading = SectorReadingOf(vecItems, check.vecFits, vecParts, ulUnit);
    if (reading != SectorReading::kNo && UnitProblems(vecItems, kSectorBytes) == 0) {
      check.sectorReading = reading;
      check.vecHints.push_back({Kind::kSectorUnit});
    }
  }
  if (!vecUnplaced.empty() && !vecUnfilled.empty())
    for (const auto& pair : LikelyMisspellings(vecItems, vecUnplaced, vecParts, vecUnfilled))
      check.vecHints.push_back({Kind::kMisspeltName, pair.first, pair.second});
  MarkCauses(vecItems, check);
  return check;
}

std::vector<size_t> LayoutFinding::ItemIndexes() const {
  switch (kind) {
    case Kind::kMisfit:
    case Kind::kNoPartition:
    case Kind::kMisspeltName:
    case Kind::kPartitionMismatch:
      return {uiFirst};
    case Kind::kItemsOverlap:
      return {uiFirst, uiSecond};
    case Kind::kPartitionsOverlap:
    case Kind::kUnfilledPartition:
    case Kind::kSectorUnit:
      break;
  }
  return {};
}

std::vector<size_t> LayoutFinding::PartitionIndexes() const {
  switch (kind) {
    case Kind::kPartitionsOverlap:
      return {uiFirst, uiSecond};
    case Kind::kUnfilledPartition:
      return {uiFirst};
    case Kind::kMisspeltName:
    case Kind::kPartitionMismatch:
      return {uiSecond};
    case Kind::kMisfit:
    case Kind::kNoPartition:
    case Kind::kItemsOverlap:
    case Kind::kSectorUnit:
      break;
  }
  return {};
}

}  // namespace zarvok
