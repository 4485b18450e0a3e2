// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "layout_model.h"

#include <new>

#include "image_info.h"

namespace zarvok::info {

namespace {

// The reason zarvok-info gives for a layout that zarvok_partitions could
// not read, from what the library says of it.
std::string NoLayoutText(const zarvok_error& error) {
  switch (error.detail) {
    case ZARVOK_DETAIL_NO_PARAMETER_ITEM:
      return "the image has no item named parameter";
    case ZARVOK_DETAIL_CONTENT_OUTSIDE:
      return "the parameter item's content lies outside the image";
    case ZARVOK_DETAIL_PARAMETER_EMPTY:
      return "the parameter item is empty";
    case ZARVOK_DETAIL_PARAMETER_TOO_LARGE:
      return "the parameter item is too large to be a parameter file";
    case ZARVOK_DETAIL_CONTAINER_SIZE:
      return "the parameter item is too short to be a parameter container";
    case ZARVOK_DETAIL_VERSION_WITHOUT_DOT:
    case ZARVOK_DETAIL_VERSION_MAJOR:
    case ZARVOK_DETAIL_VERSION_MINOR:
      return "the parameter file does not read: its FIRMWARE_VER is invalid";
    case ZARVOK_DETAIL_PARTITION_ENTRY:
    case ZARVOK_DETAIL_LAST_PARTITION_ENTRY:
      return "the parameter file does not read: a partition entry is invalid";
    case ZARVOK_DETAIL_NO_VERSION:
      return "the parameter file does not read: it gives no firmware version";
    default:
      break;
  }
  if (error.status == ZARVOK_E_READ) return "the parameter item cannot be read: " + ReadErrorText(error.sys_errno);
  if (error.status == ZARVOK_E_BAD_INPUT) return "the parameter file does not read: it has no mtdparts line";
  return error.message;
}

InfoFit::Kind FitKindOf(zarvok_finding finding) {
  switch (finding) {
    case ZARVOK_FINDING_FITS:
      return InfoFit::Kind::kFits;
    case ZARVOK_FINDING_GROWS:
      return InfoFit::Kind::kGrows;
    case ZARVOK_FINDING_MISFIT:
      return InfoFit::Kind::kMisfit;
    default:
      break;
  }
  return InfoFit::Kind::kNoPartition;
}

// A layout event as a finding; false for one zarvok-info does not list.
bool FindingOf(const zarvok_event& event, InfoFinding& f) {
  using Kind = InfoFinding::Kind;
  auto index = [](int64_t i) { return i < 0 ? uint32_t(0) : uint32_t(i); };
  auto named = [&](Kind kind, uint32_t uiFirst, uint32_t uiSecond) {
    f = InfoFinding();
    f.kind = kind;
    f.uiFirst = uiFirst;
    f.uiSecond = uiSecond;
    f.uiItems = uint8_t((event.item >= 0) + (event.other >= 0));
    f.uiPartitions = uint8_t((event.partition >= 0) + (event.other_partition >= 0));
    return true;
  };
  switch (event.finding) {
    case ZARVOK_FINDING_MISFIT:
      return named(Kind::kMisfit, index(event.item), 0);
    case ZARVOK_FINDING_ITEMS_OVERLAP:
      return named(Kind::kItemsOverlap, index(event.item), index(event.other));
    case ZARVOK_FINDING_PARTITIONS_OVERLAP:
      return named(Kind::kPartitionsOverlap, index(event.other_partition), index(event.partition));
    case ZARVOK_FINDING_NO_PARTITION:
      return named(Kind::kNoPartition, index(event.item), 0);
    case ZARVOK_FINDING_UNFILLED_PARTITION:
      return named(Kind::kUnfilledPartition, index(event.partition), 0);
    case ZARVOK_FINDING_SECTOR_UNIT:
      return named(Kind::kSectorUnit, 0, 0);
    case ZARVOK_FINDING_MISSPELT_NAME:
      return named(Kind::kMisspeltName, index(event.item), index(event.partition));
    case ZARVOK_FINDING_PARTITION_MISMATCH:
      return named(Kind::kPartitionMismatch, index(event.item), index(event.partition));
    default:
      return false;  // NO_LAYOUT: ReadImagePartitions says why
  }
}

struct LayoutCollector {
  InfoLayout* layout;
  bool bNoMemory = false;

  // Memory runs out here, not in the library: the call is stopped and the
  // failure thrown once it has returned.
  static int Take(void* user, const zarvok_event* event) {
    LayoutCollector& self = *static_cast<LayoutCollector*>(user);
    try {
      self.Add(*event);
    } catch (const std::bad_alloc&) {
      self.bNoMemory = true;
      return 1;
    }
    return 0;
  }

  void Add(const zarvok_event& event) {
    InfoLayout& l = *layout;
    if (event.kind == ZARVOK_EVENT_ITEM_FIT) {
      InfoFit fit;
      fit.kind = FitKindOf(event.finding);
      fit.ulOverflow = event.overflow;
      l.uiMisfits += fit.kind == InfoFit::Kind::kMisfit;
      l.vecFits.push_back(fit);
      return;
    }
    InfoFinding f;
    if (!FindingOf(event, f)) return;
    switch (event.kind) {
      case ZARVOK_EVENT_LAYOUT_PROBLEM:
        l.uiOverlaps += f.kind == InfoFinding::Kind::kItemsOverlap || f.kind == InfoFinding::Kind::kPartitionsOverlap;
        if (event.cause >= 0) {
          f.uiCause = uint32_t(event.cause);
          ++l.uiConsequences;
        }
        l.vecProblems.push_back(f);
        break;
      case ZARVOK_EVENT_LAYOUT_HINT:
        if (f.kind == InfoFinding::Kind::kSectorUnit)
          l.sectorReading = event.detail == ZARVOK_DETAIL_PARAMETER_FITS_NONE
                                ? InfoLayout::SectorReading::kParameterFitsNone
                                : InfoLayout::SectorReading::kMostMisfit;
        l.vecHints.push_back(f);
        break;
      case ZARVOK_EVENT_LAYOUT_NOTE:
        l.vecNotes.push_back(f);
        break;
      default:
        break;
    }
  }
};

}  // namespace

InfoPartitions ReadImagePartitions(const zarvok_image* image) {
  InfoPartitions out;
  const zarvok_partition* parts = nullptr;
  size_t count = 0;
  zarvok_error error;
  const zarvok_status status = zarvok_partitions(image, &parts, &count, &error);
  if (status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
  out.llParamItem = zarvok_find(image, "parameter");
  if (status != ZARVOK_OK) {
    out.strProblem = NoLayoutText(error);
    out.bReadFailed = status == ZARVOK_E_READ;
    out.err = error.sys_errno;
    return out;
  }
  out.vecParts.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const zarvok_partition& p = parts[i];
    InfoPart part;
    part.strName.assign(p.name.data, p.name.size);
    part.uiOffset = p.offset;
    part.uiSize = p.size;
    part.bGrows = p.size == ZARVOK_PARTITION_GROWS;
    part.ulEnd = uint64_t(p.offset) + p.size;
    part.vecOverlaps.assign(p.overlaps, p.overlaps + p.overlap_count);
    out.vecParts.push_back(std::move(part));
  }
  return out;
}

InfoLayout CheckImageLayout(const zarvok_image* image, uint64_t ulUnit) {
  InfoLayout layout;
  layout.ulUnit = ulUnit;
  LayoutCollector collector{&layout};
  zarvok_error error;
  const zarvok_status status = zarvok_check_layout(image, ulUnit, LayoutCollector::Take, &collector, &error);
  if (collector.bNoMemory || status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
  // A cause is a problem of its own of the same call: a group is one level
  // deep, whatever a library says.
  for (InfoFinding& f : layout.vecProblems) {
    if (f.uiCause == InfoFinding::kNoCause) continue;
    if (f.uiCause >= layout.vecProblems.size() || layout.vecProblems[f.uiCause].uiCause != InfoFinding::kNoCause) {
      f.uiCause = InfoFinding::kNoCause;
      --layout.uiConsequences;
    }
  }
  return layout;
}

void AddNoLayoutProblem(InfoLayout& layout, const std::string& strWhy) {
  InfoFinding finding;
  finding.kind = InfoFinding::Kind::kNoLayout;
  // Every cause moves one place down with the problem it names.
  for (InfoFinding& f : layout.vecProblems)
    if (f.uiCause != InfoFinding::kNoCause) ++f.uiCause;
  layout.vecProblems.insert(layout.vecProblems.begin(), finding);
  layout.strNoLayout = strWhy;
}

std::vector<uint32_t> ProblemOrder(const InfoLayout& layout) {
  const std::vector<InfoFinding>& vecProblems = layout.vecProblems;
  // Where each group starts: counted first, so that the order is made in
  // one pass more and no list per cause is kept.
  std::vector<uint32_t> vecAt(vecProblems.size(), 0);
  for (const InfoFinding& f : vecProblems)
    if (f.uiCause != InfoFinding::kNoCause) ++vecAt[f.uiCause];
  uint32_t uiAt = 0;
  for (size_t k = 0; k < vecProblems.size(); ++k) {
    if (vecProblems[k].uiCause != InfoFinding::kNoCause) continue;
    const uint32_t uiFollowing = vecAt[k];
    vecAt[k] = uiAt;
    uiAt += 1 + uiFollowing;
  }
  // The causes placed first: one may come after what follows from it.
  std::vector<uint32_t> vecOrder(vecProblems.size());
  for (size_t k = 0; k < vecProblems.size(); ++k)
    if (vecProblems[k].uiCause == InfoFinding::kNoCause) vecOrder[vecAt[k]] = uint32_t(k);
  for (size_t k = 0; k < vecProblems.size(); ++k)
    if (vecProblems[k].uiCause != InfoFinding::kNoCause) vecOrder[++vecAt[vecProblems[k].uiCause]] = uint32_t(k);
  return vecOrder;
}

std::vector<size_t> InfoFinding::ItemIndexes() const {
  const size_t all[] = {uiFirst, uiSecond};
  return std::vector<size_t>(all, all + uiItems);
}

std::vector<size_t> InfoFinding::PartitionIndexes() const {
  const size_t all[] = {uiFirst, uiSecond};
  return std::vector<size_t>(all + uiItems, all + uiItems + uiPartitions);
}

}  // namespace zarvok::info
