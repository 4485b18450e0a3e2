// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok_unpack: the public face of UnpackImage on an open image.
#include <zarvok/zarvok.h>

#include <cstring>
#include <memory>
#include <string>

#include "lib/api_events.h"
#include "lib/api_image.h"
#include "lib/progress.h"
#include "lib/unpack.h"

using namespace zarvok;

namespace {

// The bytes zarvok_unpack writes: the data of every item with content, as
// many times as the table names it.
uint64_t UnpackTotal(const std::vector<QVIMAGE_ITEM>& vecItems) {
  uint64_t ulTotal = 0;
  for (const QVIMAGE_ITEM& item : vecItems) {
    const ByteRange range = ItemDataRange(item);
    if (GetItemSize(item) != 0 && range.llSize > 0) ulTotal += uint64_t(range.llSize);
  }
  return ulTotal;
}

// The failure of the open or the verification, as an ERROR event.
zarvok_status FailOpen(Events& reporter, const zarvok_image& image, const std::string& strPath) {
  std::string strWhy;
  const Failure failure = ImageFailure(image, strPath, strWhy);
  return reporter.Fail(failure);
}

zarvok_status UnpackPath(zarvok_image& image, const std::string& strPath, const char* dest_dir, Events& reporter) {
  if (image.file.Open(strPath.c_str(), image.check) != ImageFault::kNone) return FailOpen(reporter, image, strPath);
  const int64_t llBody = image.file.Size() - int64_t(kTrailerSize);
  Progress passProgress(image.progress, image.progress_user, llBody > 0 ? uint64_t(llBody) : 0);
  bool bUnsettled = true;
  UnpackStatus status = UnpackStatus::kCheckFailed;
  // The table first, its bounds needing no CRC, to know where each output's
  // data lies; one that does not read is verified the usual way, whose
  // failure then comes first.
  ImageCheck tableCheck;
  if (image.file.ReadTable(image.hdr, image.vecItems, tableCheck) == ImageFault::kNone) {
    Progress progress(image.progress, image.progress_user, UnpackTotal(image.vecItems));
    reporter.SetProgress(&progress);
    status = UnpackReadingOnce(reporter, image.file, image.hdr, image.vecItems, dest_dir, image.check,
                               &passProgress, bUnsettled);
    reporter.SetProgress(nullptr);
    if (!bUnsettled && status == UnpackStatus::kCheckFailed) return FailOpen(reporter, image, strPath);
  }
  if (bUnsettled) {
    memset(&image.hdr, 0, sizeof image.hdr);
    image.vecItems.clear();
    if (image.file.Verify(image.hdr, image.vecItems, image.check, &passProgress) != ImageFault::kNone)
      return FailOpen(reporter, image, strPath);
    if (!reporter.Emit(BlankEvent(ZARVOK_EVENT_IMAGE_VERIFIED))) return reporter.Cancel(ZARVOK_STEP_CRC);
    Progress progress(image.progress, image.progress_user, UnpackTotal(image.vecItems));
    reporter.SetProgress(&progress);
    status = UnpackImage(reporter, image.file, image.hdr, image.vecItems, dest_dir);
    reporter.SetProgress(nullptr);
  }
  if (status == UnpackStatus::kNone) return ZARVOK_OK;
  return reporter.Failed() ? reporter.Status() : reporter.Fail(Fault(ZARVOK_E_INTERNAL));
}

}  // namespace

extern "C" {

zarvok_status zarvok_unpack(const zarvok_image* image, const char* dest_dir, zarvok_events_fn events, void* user,
                            zarvok_error* error) {
  Events reporter(events, user, error);
  if (image == nullptr || dest_dir == nullptr || dest_dir[0] == '\0')
    return reporter.Fail(Fault(ZARVOK_E_BAD_ARGUMENT));
  UnpackStatus status;
  try {
    Progress progress(image->progress, image->progress_user, UnpackTotal(image->vecItems));
    reporter.SetProgress(&progress);
    status = UnpackImage(reporter, image->file, image->hdr, image->vecItems, dest_dir);
  } catch (...) {
    return reporter.Fail(Fault(ZARVOK_E_NO_MEMORY));
  }
  if (status == UnpackStatus::kNone) return ZARVOK_OK;
  return reporter.Failed() ? reporter.Status() : reporter.Fail(Fault(ZARVOK_E_INTERNAL));
}

zarvok_status zarvok_unpack_path(const char* path, const char* dest_dir, zarvok_progress_fn progress,
                                 void* progress_user, zarvok_events_fn events, void* user, zarvok_error* error) {
  Events reporter(events, user, error);
  if (path == nullptr || dest_dir == nullptr || dest_dir[0] == '\0')
    return reporter.Fail(Fault(ZARVOK_E_BAD_ARGUMENT));
  try {
    std::unique_ptr<zarvok_image> image(new zarvok_image);
    image->progress = progress;
    image->progress_user = progress_user;
    return UnpackPath(*image, path, dest_dir, reporter);
  } catch (...) {
    return reporter.Failed() ? reporter.Status() : reporter.Fail(Fault(ZARVOK_E_NO_MEMORY));
  }
}

}  // extern "C"
