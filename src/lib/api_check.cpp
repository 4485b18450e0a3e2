// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The checks of an open image beyond those of the open: the table a viewer
// can trust, and what -unpack would refuse or write twice.
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "lib/api_error.h"
#include "lib/api_image.h"
#include "lib/item_checksums.h"
#include "lib/param_container.h"
#include "lib/unpack_rules.h"

namespace zarvok {

namespace {

// Collects the faults of a check: each one an event, the first kept for the
// call's error; stops when the callback asks.
class FaultReporter {
 public:
  FaultReporter(zarvok_events_fn events, void* user, zarvok_error* error) : events_(events), user_(user), error_(error) {}

  /// Reports one fault; false once the callback asked to stop.
  bool Report(const zarvok_image* image, const Failure& failure) {
    zarvok_error fault;
    Fail(&fault, failure);
    if (status_ == ZARVOK_OK) {
      status_ = failure.status;
      Fail(error_, failure);
    }
    if (!events_) return true;
    zarvok_event event = EmptyEvent(ZARVOK_EVENT_TABLE_FAULT);
    event.item = failure.item;
    if (failure.item >= 0) {
      const struct zarvok_item item = PublicItem(*image, size_t(failure.item));
      event.name = item.name;
      event.file = item.file;
      event.offset = item.offset;
      event.size = int64_t(item.size);
    }
    event.detail = failure.detail;
    event.error = &fault;
    bStopped_ = events_(user_, &event) != 0;
    return !bStopped_;
  }
  zarvok_status Status() const { return status_; }

 private:
  zarvok_events_fn events_;
  void* user_;
  zarvok_error* error_;
  zarvok_status status_ = ZARVOK_OK;
  bool bStopped_ = false;
};

const char* ContainerFaultText(ContainerFault fault) {
  switch (fault) {
    case ContainerFault::kNone:
      return "";
    case ContainerFault::kSize:
      return "its parameter container's size is outside the format's bounds";
    case ContainerFault::kTag:
      return "its container has no \"PARM\" tag";
    case ContainerFault::kLength:
      return "its container's length is not that of its content";
    case ContainerFault::kCrc:
      return "its container's CRC does not match";
  }
  return "";
}

zarvok_status CheckTable(const zarvok_image* image, zarvok_events_fn events, void* user, zarvok_error* error) {
  FaultReporter report(events, user, error);
  const ImageCheck& check = image->check;
  const bool bTable = image->header.flags & ZARVOK_HEADER_TABLE_LOADED;
  const uint64_t ulBody =
      check.llFileSize >= int64_t(kTrailerSize) ? uint64_t(check.llFileSize) - kTrailerSize : 0;
  // A kept damaged image whose records could not be read says why first:
  // the fault of that read of the table.
  if (!bTable) {
    const ImageCheck& table = image->tableCheck;
    Failure failure = Problem(ZARVOK_E_DAMAGED_TABLE, ZARVOK_STEP_TABLE);
    failure.message = "the table cannot be read";
    if (table.fault == ImageFault::kBadTag) failure.status = ZARVOK_E_NOT_IMAGE;
    if (table.fault == ImageFault::kTableRead || table.fault == ImageFault::kTrailerRead) {
      failure.status = table.bIoError ? ZARVOK_E_READ : ZARVOK_E_TRUNCATED;
      failure.sys_errno = table.bIoError ? table.err : 0;
    }
    if (table.fault == ImageFault::kItemCount) {
      failure.detail = ZARVOK_DETAIL_COUNT_TOO_LARGE;
      failure.found = uint64_t(table.llItemCount);
    }
    report.Report(image, failure);
    return report.Status();
  }
  if (check.llItemCount < 0) {
    Failure failure = Problem(ZARVOK_E_DAMAGED_TABLE, ZARVOK_STEP_TABLE, ZARVOK_DETAIL_COUNT_NEGATIVE);
    failure.found = uint64_t(check.llItemCount);
    const std::string strWhy = "item count " + std::to_string(check.llItemCount) + " is negative";
    failure.message = strWhy;
    if (!report.Report(image, failure)) return report.Status();
  }
  if (image->header.length != ulBody) {
    Failure failure = Problem(ZARVOK_E_DAMAGED_TABLE, ZARVOK_STEP_TABLE, ZARVOK_DETAIL_LENGTH_MISMATCH);
    failure.expected = image->header.length;
    failure.found = ulBody;
    failure.message = "the header's length is not the image's";
    if (!report.Report(image, failure)) return report.Status();
  }
  for (size_t i = 0; i < image->vecItems.size(); ++i) {
    if (image->vecInImage[i]) continue;
    const std::string strWhy = ApiItemLabel(image, i) + ": its content runs past the end of the image";
    Failure failure = Problem(ZARVOK_E_DAMAGED_TABLE, ZARVOK_STEP_TABLE, ZARVOK_DETAIL_CONTENT_OUTSIDE, 0, int64_t(i));
    failure.expected = GetItemOffset(image->vecItems[i]) + GetItemSize(image->vecItems[i]);
    failure.found = ulBody;
    failure.message = strWhy;
    if (!report.Report(image, failure)) return report.Status();
  }
  // Every container that no earlier item owns and that lies in the image,
  // read once per range however many parameter items point at it.
  struct Outcome {
    bool bRead = false;
    int err = 0;
    ContainerCheck check;
  };
  std::map<std::pair<uint64_t, uint64_t>, Outcome> mapChecked;
  for (size_t i = 0; i < image->vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = image->vecItems[i];
    if (!IsParameterItem(item) || image->vecShared[i] >= 0 || !image->vecInImage[i]) continue;
    const uint64_t ulSize = GetItemSize(item);
    Failure failure = Problem(ZARVOK_E_DAMAGED_CONTAINER, ZARVOK_STEP_CONTAINER, ZARVOK_DETAIL_NONE, 0, int64_t(i));
    std::string strWhy;
    if (!ParamContainerSizeFits(ulSize)) {
      failure.detail = ZARVOK_DETAIL_CONTAINER_SIZE;
      failure.found = ulSize;
      strWhy = ApiItemLabel(image, i) + ": " + ContainerFaultText(ContainerFault::kSize);
    } else {
      const auto found = mapChecked.emplace(std::make_pair(GetItemOffset(item), ulSize), Outcome());
      Outcome& outcome = found.first->second;
      if (found.second) {
        std::string strContainer;
        outcome.bRead = image->file.ReadRange(GetItemOffset(item), size_t(ulSize), strContainer);
        outcome.err = errno;
        if (outcome.bRead)
          CheckParamContainer(reinterpret_cast<const uint_8*>(strContainer.data()), strContainer.size(),
                              outcome.check);
      }
      if (!outcome.bRead) {
        failure.status = ZARVOK_E_READ;
        failure.sys_errno = outcome.err;
        strWhy = ApiItemLabel(image, i) + ": cannot read: " +
                 (outcome.err ? strerror(outcome.err) : "unexpected end of file");
      } else {
        switch (outcome.check.fault) {
          case ContainerFault::kNone:
            continue;
          case ContainerFault::kSize:
            failure.detail = ZARVOK_DETAIL_CONTAINER_SIZE;
            failure.found = outcome.check.uiSize;
            break;
          case ContainerFault::kTag:
            failure.detail = ZARVOK_DETAIL_CONTAINER_TAG;
            break;
          case ContainerFault::kLength:
            failure.detail = ZARVOK_DETAIL_CONTAINER_LENGTH;
            failure.expected = outcome.check.uiContent;
            failure.found = outcome.check.uiStoredLength;
            break;
          case ContainerFault::kCrc:
            failure.detail = ZARVOK_DETAIL_CONTAINER_CRC;
            failure.expected = outcome.check.uiStoredCrc;
            failure.found = outcome.check.uiComputedCrc;
            break;
        }
        strWhy = ApiItemLabel(image, i) + ": " + ContainerFaultText(outcome.check.fault);
      }
    }
    failure.message = strWhy;
    if (!report.Report(image, failure)) return report.Status();
  }
  return report.Status();
}

zarvok_detail NameDetail(StoredNameFault fault) {
  switch (fault) {
    case StoredNameFault::kNone:
      return ZARVOK_DETAIL_NONE;
    case StoredNameFault::kEmpty:
      return ZARVOK_DETAIL_NAME_EMPTY;
    case StoredNameFault::kAbsolute:
      return ZARVOK_DETAIL_NAME_ABSOLUTE;
    case StoredNameFault::kDotDot:
      return ZARVOK_DETAIL_NAME_DOT_DOT;
    case StoredNameFault::kEndsEmpty:
      return ZARVOK_DETAIL_NAME_ENDS_EMPTY;
    case StoredNameFault::kEndsInDot:
      return ZARVOK_DETAIL_NAME_ENDS_IN_DOT;
  }
  return ZARVOK_DETAIL_NONE;
}

// The items that unpack to one file with different data, each with the
// last earlier one there, as SAME_OUTPUT events. Data of one size at two
// places are told apart by their CRC-32s (the open's, else summed now for
// those items alone, each distinct range once and holes by arithmetic), by
// being one byte over and over, by the open's SHA-256s, and only then by
// their bytes, through one comparer that never reads a hole and compares no
// byte twice at one distance: a few kilobytes of table never cost more than
// reading the data once.
zarvok_status ReportSameOutputs(const zarvok_image* image, zarvok_events_fn events, void* user, zarvok_error* error) {
  struct Met {
    size_t a, b;
    std::string strOutput;
  };
  std::vector<Met> vecMet;
  std::unordered_map<std::string, size_t> mapLast;  // output path -> the last item written there
  for (size_t i = 0; i < image->vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = image->vecItems[i];
    // What -unpack writes nothing for, or stops at, or cannot be read.
    if (GetItemSize(item) == 0 || !StoredNameIsSafe(ItemFileText(item)) || !image->vecInImage[i]) continue;
    std::string strOutput = UnpackOutputPath(item);
    const auto found = mapLast.emplace(strOutput, i);
    if (found.second) continue;
    vecMet.push_back({found.first->second, i, std::move(strOutput)});
    found.first->second = i;
  }
  auto toCompare = [&](const Met& met) {
    const ByteRange ra = ItemDataRange(image->vecItems[met.a]), rb = ItemDataRange(image->vecItems[met.b]);
    return ra.llSize == rb.llSize && ra.ulOffset != rb.ulOffset && ra.llSize >= 1;
  };
  auto summed = [&](size_t i) { return i < image->vecSums.size() && image->vecSums[i].bDone; };
  std::vector<size_t> vecToSum;
  for (const Met& met : vecMet) {
    if (!toCompare(met)) continue;
    for (size_t i : {met.a, met.b})
      if (!summed(i) && !(i < image->vecSums.size() && image->vecSums[i].bReadFailed))
        vecToSum.push_back(i);  // twice at most: SumItems takes each once
  }
  const std::vector<ItemChecksum> vecSums =
      vecToSum.empty() ? std::vector<ItemChecksum>()
                       : SumItems(image->file, image->vecItems, image->vecInImage, false, vecToSum);
  auto sumOf = [&](size_t i) -> const ItemChecksum& {
    return i < image->vecSums.size() && (image->vecSums[i].bDone || image->vecSums[i].bReadFailed)
               ? image->vecSums[i]
               : vecSums[i];
  };
  auto readFailed = [&](size_t i, int err) {
    const std::string strWhy =
        ApiItemLabel(image, i) + ": cannot read: " + (err ? strerror(err) : "unexpected end of file");
    return Fail(error, Problem(ZARVOK_E_READ, ZARVOK_STEP_ITEM_DATA, ZARVOK_DETAIL_NONE, err, int64_t(i), 0, 0,
                               strWhy));
  };
  // The lower range first: the comparer keeps what it found by the distance
  // between the two.
  DataComparer comparer(image->file.Fd(), image->file.Fd());
  for (const Met& met : vecMet) {
    const size_t a = met.a, b = met.b;
    const ByteRange ra = ItemDataRange(image->vecItems[a]), rb = ItemDataRange(image->vecItems[b]);
    bool bSame = ra.llSize == rb.llSize;
    if (toCompare(met)) {
      for (size_t i : {a, b})
        if (!sumOf(i).bDone) return readFailed(i, sumOf(i).err);
      const ItemChecksum &sa = sumOf(a), &sb = sumOf(b);
      if (sa.uiCrc != sb.uiCrc) {
        bSame = false;
      } else if (sa.bOneByte || sb.bOneByte) {
        bSame = sa.bOneByte && sb.bOneByte && sa.uiByte == sb.uiByte;
      } else if (sa.bSha256 && sb.bSha256) {
        bSame = sa.sha256 == sb.sha256;
      } else {
        const bool bAFirst = ra.ulOffset < rb.ulOffset;
        const DataVerdict verdict = comparer.Compare(bAFirst ? ra.ulOffset : rb.ulOffset,
                                                     bAFirst ? rb.ulOffset : ra.ulOffset, uint64_t(ra.llSize));
        if (verdict == DataVerdict::kReadFailedA || verdict == DataVerdict::kReadFailedB) {
          const int err = errno;
          return readFailed((verdict == DataVerdict::kReadFailedA) == bAFirst ? a : b, err);
        }
        bSame = verdict == DataVerdict::kSame;
      }
    }
    if (bSame) continue;
    zarvok_event event = EmptyEvent(ZARVOK_EVENT_SAME_OUTPUT);
    event.item = int64_t(b);
    event.other = int64_t(a);
    event.name = PublicItem(*image, b).name;
    event.path = EventText(met.strOutput);
    event.path_given = 0;
    if (events(user, &event) != 0) break;
  }
  return ZARVOK_OK;
}

zarvok_status CheckUnpack(const zarvok_image* image, zarvok_events_fn events, void* user, zarvok_error* error) {
  // Compared only for a caller that hears of them.
  if (events)
    if (const zarvok_status status = ReportSameOutputs(image, events, user, error)) return status;
  const UnpackRefusal refusal = FindUnpackRefusal(image->vecItems);
  switch (refusal.kind) {
    case UnpackRefusal::Kind::kNone:
      return ZARVOK_OK;
    case UnpackRefusal::Kind::kUnsafeName: {
      const std::string strWhy = ApiItemLabel(image, refusal.item) + ": its file name " +
                                 StoredNameFaultText(refusal.nameFault);
      return Fail(error, Problem(ZARVOK_E_UNSAFE_NAME, ZARVOK_STEP_OUTPUT, NameDetail(refusal.nameFault), 0,
                          int64_t(refusal.item), 0, 0, strWhy));
    }
    case UnpackRefusal::Kind::kImageConflict: {
      const std::string strWhy = ApiItemLabel(image, refusal.item) + " and " + ApiItemLabel(image, refusal.other) +
                                 ": a file \"Image\" and the directory Image/ are the same path";
      return Fail(error, Problem(ZARVOK_E_CONFLICT, ZARVOK_STEP_OUTPUT,
                                 refusal.bItemInDir ? ZARVOK_DETAIL_IMAGE_DIR : ZARVOK_DETAIL_IMAGE_FILE, 0,
                                 int64_t(refusal.item), 0, refusal.other, strWhy));
    }
  }
  return ZARVOK_E_INTERNAL;
}

}  // namespace

}  // namespace zarvok

using namespace zarvok;

extern "C" {

zarvok_status zarvok_check_table(const zarvok_image* image, zarvok_events_fn events, void* user,
                                 zarvok_error* error) {
  if (!image) return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0, "no image"));
  try {
    return CheckTable(image, events, user, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

zarvok_status zarvok_check_unpack(const zarvok_image* image, zarvok_events_fn events, void* user,
                                  zarvok_error* error) {
  if (!image) return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0, "no image"));
  try {
    return CheckUnpack(image, events, user, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

}  // extern "C"
