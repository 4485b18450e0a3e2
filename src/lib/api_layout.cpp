// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The partition layout an image carries: the parameter file inside its
// parameter item, read with -pack's rules, once per image.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/api_error.h"
#include "lib/api_image.h"
#include "lib/item_tables.h"
#include "lib/param_container.h"

namespace zarvok {

static_assert(kMaxPartUnit == ZARVOK_PART_UNIT_MAX && kSectorBytes == ZARVOK_SECTOR_SIZE,
              "the public bounds of the unit are the check's");

namespace {

zarvok_detail ParamDetail(ParamFault fault) {
  switch (fault) {
    case ParamFault::kNone:
      return ZARVOK_DETAIL_NONE;
    case ParamFault::kVersionWithoutDot:
      return ZARVOK_DETAIL_VERSION_WITHOUT_DOT;
    case ParamFault::kVersionMajor:
      return ZARVOK_DETAIL_VERSION_MAJOR;
    case ParamFault::kVersionMinor:
      return ZARVOK_DETAIL_VERSION_MINOR;
    case ParamFault::kEntryBeforeComma:
      return ZARVOK_DETAIL_PARTITION_ENTRY;
    case ParamFault::kLastEntry:
      return ZARVOK_DETAIL_LAST_PARTITION_ENTRY;
    case ParamFault::kNoVersion:
      return ZARVOK_DETAIL_NO_VERSION;
    case ParamFault::kNoPartitions:
      return ZARVOK_DETAIL_NO_PARTITION_LIST;
    case ParamFault::kTooManyPartitions:
      return ZARVOK_DETAIL_TOO_MANY_PARTITIONS;
  }
  return ZARVOK_DETAIL_NONE;
}

// Reads the layout into image.layout; its status and error say how that went.
void DecodeLayout(zarvok_image& image) {
  ApiLayout& layout = image.layout;
  auto fail = [&](zarvok_status status, zarvok_detail detail, int64_t item, const std::string& strWhy,
                  int err = 0, uint64_t found = 0) {
    layout.status = Fail(&layout.error, Problem(status, ZARVOK_STEP_LAYOUT, detail, err, item, 0, found, strWhy));
  };
  const int iParam = FindItem(image.vecItems, "parameter");
  if (iParam < 0) return fail(ZARVOK_E_NOT_FOUND, ZARVOK_DETAIL_NO_PARAMETER_ITEM, -1, "no item named parameter");
  const size_t i = size_t(iParam);
  const QVIMAGE_ITEM& item = image.vecItems[i];
  if (!image.vecInImage[i])
    return fail(ZARVOK_E_DAMAGED_TABLE, ZARVOK_DETAIL_CONTENT_OUTSIDE, iParam,
                "the parameter item's content lies outside the image");
  const uint64_t ulSize = GetItemSize(item);
  if (ulSize == 0)
    return fail(ZARVOK_E_DAMAGED_CONTAINER, ZARVOK_DETAIL_PARAMETER_EMPTY, iParam, "the parameter item is empty");
  if (ulSize > kParamContainerMax)
    return fail(ZARVOK_E_DAMAGED_CONTAINER, ZARVOK_DETAIL_PARAMETER_TOO_LARGE, iParam,
                "the parameter item is too large to be a parameter file", 0, ulSize);
  // An item that shares the plain content of an item of another name holds
  // no container: its bytes are the file.
  const int64_t llOwner = image.vecShared[i];
  const bool bContainer = llOwner < 0 || IsParameterItem(image.vecItems[size_t(llOwner)]);
  if (bContainer && !ParamContainerSizeFits(ulSize))
    return fail(ZARVOK_E_DAMAGED_CONTAINER, ZARVOK_DETAIL_CONTAINER_SIZE, iParam,
                "the parameter item is too short to be a parameter container", 0, ulSize);
  ByteRange range{GetItemOffset(item), int64_t(ulSize)};
  if (bContainer) range = ParamContainerContent(range);
  std::string strContent;
  if (!image.file.ReadRange(range.ulOffset, size_t(range.llSize), strContent)) {
    const int err = errno;
    return fail(ZARVOK_E_READ, ZARVOK_DETAIL_NONE, iParam,
                std::string("the parameter item cannot be read: ") + (err ? strerror(err) : "unexpected end of file"),
                err);
  }
  strContent.resize(std::min(strContent.size(), strContent.find('\0')));
  const ParamFault fault = ReadPartitions(strContent, layout.vecParts);
  if (fault != ParamFault::kNone) {
    layout.vecParts.clear();
    return fail(ZARVOK_E_BAD_INPUT, ParamDetail(fault), iParam, "the parameter file does not read");
  }
  const std::vector<int> vecItemOf = ItemsOfPartitions(image.vecItems, layout.vecParts.size(),
                                                       [&](size_t p) -> const std::string& {
                                                         return layout.vecParts[p].part.name;
                                                       });
  layout.vecPublic.reserve(layout.vecParts.size());
  for (size_t p = 0; p < layout.vecParts.size(); ++p) {
    const PARAM_PART_INFO& part = layout.vecParts[p].part;
    zarvok_partition out;
    out.name = {part.name.c_str(), part.name.size()};
    out.offset = part.part_offset;
    out.size = part.part_size;
    out.end = part.part_size == ZARVOK_PARTITION_GROWS ? uint64_t(1) << 32 : uint64_t(part.part_offset) + part.part_size;
    out.item = vecItemOf[p];
    // The lists stay where they are: vecParts is not touched again.
    const std::vector<size_t>& vecOverlaps = layout.vecParts[p].vecOverlaps;
    out.overlaps = vecOverlaps.empty() ? nullptr : vecOverlaps.data();
    out.overlap_count = vecOverlaps.size();
    layout.vecPublic.push_back(out);
  }
}

// The layout decoded once, from any thread: the handle is const to callers,
// not to its cache.
const ApiLayout& LayoutOf(const zarvok_image* image) {
  zarvok_image& cached = const_cast<zarvok_image&>(*image);
  std::call_once(cached.layout.once, [&] { DecodeLayout(cached); });
  return image->layout;
}

zarvok_finding FindingOf(LayoutFinding::Kind kind) {
  switch (kind) {
    case LayoutFinding::Kind::kMisfit:
      return ZARVOK_FINDING_MISFIT;
    case LayoutFinding::Kind::kItemsOverlap:
      return ZARVOK_FINDING_ITEMS_OVERLAP;
    case LayoutFinding::Kind::kPartitionsOverlap:
      return ZARVOK_FINDING_PARTITIONS_OVERLAP;
    case LayoutFinding::Kind::kNoPartition:
      return ZARVOK_FINDING_NO_PARTITION;
    case LayoutFinding::Kind::kUnfilledPartition:
      return ZARVOK_FINDING_UNFILLED_PARTITION;
    case LayoutFinding::Kind::kSectorUnit:
      return ZARVOK_FINDING_SECTOR_UNIT;
    case LayoutFinding::Kind::kMisspeltName:
      return ZARVOK_FINDING_MISSPELT_NAME;
    case LayoutFinding::Kind::kPartitionMismatch:
      return ZARVOK_FINDING_PARTITION_MISMATCH;
  }
  return ZARVOK_FINDING_NONE;
}

// Sends the events of a check; false once the callback asked to stop.
class LayoutReporter {
 public:
  LayoutReporter(const zarvok_image* image, const LayoutCheck& check, zarvok_events_fn events, void* user)
      : image_(image), check_(check), events_(events), user_(user) {}

  bool Fit(size_t i) {
    const ItemFit& fit = check_.vecFits[i];
    zarvok_event event = ItemEvent(ZARVOK_EVENT_ITEM_FIT, i);
    switch (fit.kind) {
      case FitKind::kNoPartition:
        event.finding = ZARVOK_FINDING_NO_PARTITION;
        break;
      case FitKind::kFits:
        event.finding = ZARVOK_FINDING_FITS;
        break;
      case FitKind::kGrows:
        event.finding = ZARVOK_FINDING_GROWS;
        break;
      case FitKind::kMisfit:
        event.finding = ZARVOK_FINDING_MISFIT;
        break;
    }
    event.part_bytes = fit.ulPartBytes;
    event.overflow = fit.ulOverflow;
    return Send(event);
  }

  bool Finding(zarvok_event_kind kind, const LayoutFinding& f) {
    zarvok_event event = EmptyEvent(kind);
    event.finding = FindingOf(f.kind);
    const std::vector<size_t> vecItems = f.ItemIndexes(), vecParts = f.PartitionIndexes();
    if (!vecItems.empty()) event = ItemEvent(kind, vecItems[0]);
    event.finding = FindingOf(f.kind);
    if (vecItems.size() > 1) event.other = int64_t(vecItems[1]);
    if (vecParts.size() == 1) event.partition = int64_t(vecParts[0]);
    if (vecParts.size() == 2) {
      event.other_partition = int64_t(vecParts[0]);
      event.partition = int64_t(vecParts[1]);
    }
    if (!vecParts.empty()) {
      const std::string& strName = image_->layout.vecParts[size_t(event.partition)].part.name;
      event.text = EventText(strName);
    }
    if (f.kind == LayoutFinding::Kind::kMisfit) {
      event.part_bytes = check_.vecFits[f.uiFirst].ulPartBytes;
      event.overflow = check_.vecFits[f.uiFirst].ulOverflow;
    }
    if (f.kind == LayoutFinding::Kind::kItemsOverlap) {
      event.offset = ItemFlashRange(image_->vecItems, f.uiFirst, check_.ulUnit).ulStart;
    }
    if (f.uiCause != LayoutFinding::kNoCause) event.cause = int64_t(f.uiCause);
    if (f.kind == LayoutFinding::Kind::kSectorUnit)
      event.detail = check_.sectorReading == SectorReading::kParameterFitsNone ? ZARVOK_DETAIL_PARAMETER_FITS_NONE
                                                                                 : ZARVOK_DETAIL_MOST_MISFIT;
    return Send(event);
  }

  bool NoLayout(const ApiLayout& layout) {
    zarvok_event event = EmptyEvent(ZARVOK_EVENT_LAYOUT_NOTE);
    event.finding = ZARVOK_FINDING_NO_LAYOUT;
    event.detail = layout.status == ZARVOK_OK ? ZARVOK_DETAIL_NO_PARTITIONS : layout.error.detail;
    if (layout.status != ZARVOK_OK) event.error = &layout.error;
    return Send(event);
  }

 private:
  zarvok_event ItemEvent(zarvok_event_kind kind, size_t i) const {
    zarvok_event event = EmptyEvent(kind);
    const struct zarvok_item item = PublicItem(*image_, i);
    event.item = int64_t(i);
    event.name = item.name;
    event.file = item.file;
    event.size = int64_t(item.size);
    return event;
  }
  bool Send(const zarvok_event& event) { return !events_ || events_(user_, &event) == 0; }

  const zarvok_image* image_;
  const LayoutCheck& check_;
  zarvok_events_fn events_;
  void* user_;
};

zarvok_status CheckImageLayout(const zarvok_image* image, uint64_t ulUnit, zarvok_events_fn events, void* user,
                               zarvok_error* error) {
  const ApiLayout& layout = LayoutOf(image);
  static const std::vector<InfoPartition> kNone;
  const LayoutCheck check =
      CheckLayout(image->vecItems, layout.status == ZARVOK_OK ? layout.vecParts : kNone, ulUnit);
  LayoutReporter report(image, check, events, user);
  bool bGoOn = true;
  for (size_t i = 0; bGoOn && i < check.vecFits.size(); ++i) bGoOn = report.Fit(i);
  for (size_t i = 0; bGoOn && i < check.vecProblems.size(); ++i)
    bGoOn = report.Finding(ZARVOK_EVENT_LAYOUT_PROBLEM, check.vecProblems[i]);
  for (size_t i = 0; bGoOn && i < check.vecHints.size(); ++i)
    bGoOn = report.Finding(ZARVOK_EVENT_LAYOUT_HINT, check.vecHints[i]);
  if (bGoOn && (layout.status != ZARVOK_OK || layout.vecParts.empty())) bGoOn = report.NoLayout(layout);
  for (size_t i = 0; bGoOn && i < check.vecNotes.size(); ++i)
    bGoOn = report.Finding(ZARVOK_EVENT_LAYOUT_NOTE, check.vecNotes[i]);
  if (check.Ok()) return ZARVOK_OK;
  const std::string strWhy = std::to_string(check.vecProblems.size()) + " layout problem" +
                             (check.vecProblems.size() == 1 ? "" : "s");
  return Fail(error, Problem(ZARVOK_E_LAYOUT, ZARVOK_STEP_LAYOUT, ZARVOK_DETAIL_NONE, 0, -1, 0,
                             check.vecProblems.size(), strWhy));
}

}  // namespace

}  // namespace zarvok

using namespace zarvok;

extern "C" {

zarvok_status zarvok_partitions(const zarvok_image* image, const zarvok_partition** parts, size_t* count,
                                zarvok_error* error) {
  if (!image || !parts || !count)
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0, "no image or no outputs"));
  *parts = nullptr;
  *count = 0;
  try {
    LayoutOf(image);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
  if (image->layout.status != ZARVOK_OK) {
    if (error) *error = image->layout.error;
    return image->layout.status;
  }
  *parts = image->layout.vecPublic.empty() ? nullptr : image->layout.vecPublic.data();
  *count = image->layout.vecPublic.size();
  return ZARVOK_OK;
}

zarvok_status zarvok_check_layout(const zarvok_image* image, uint64_t part_unit, zarvok_events_fn events,
                                  void* user, zarvok_error* error) {
  if (!image) return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0, "no image"));
  if (part_unit < 1 || part_unit > kMaxPartUnit)
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, kMaxPartUnit,
                               part_unit, "a partition unit out of range"));
  try {
    return CheckImageLayout(image, part_unit, events, user, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

}  // extern "C"
