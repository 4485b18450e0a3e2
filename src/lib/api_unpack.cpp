// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok_unpack: the public face of UnpackImage on an open image.
#include <zarvok/zarvok.h>

#include "lib/api_events.h"
#include "lib/api_image.h"
#include "lib/progress.h"
#include "lib/unpack.h"

using namespace zarvok;

extern "C" {

zarvok_status zarvok_unpack(const zarvok_image* image, const char* dest_dir, zarvok_events_fn events, void* user,
                            zarvok_error* error) {
  Events reporter(events, user, error);
  if (image == nullptr || dest_dir == nullptr || dest_dir[0] == '\0')
    return reporter.Fail(Fault(ZARVOK_E_BAD_ARGUMENT));
  UnpackStatus status;
  try {
    // The items unpack writes: every one with content, as many times as the
    // table names it.
    uint64_t ulTotal = 0;
    for (const QVIMAGE_ITEM& item : image->vecItems) {
      const ByteRange range = ItemDataRange(item);
      if (GetItemSize(item) != 0 && range.llSize > 0) ulTotal += uint64_t(range.llSize);
    }
    Progress progress(image->progress, image->progress_user, ulTotal);
    reporter.SetProgress(&progress);
    status = UnpackImage(reporter, image->file, image->hdr, image->vecItems, dest_dir);
  } catch (...) {
    return reporter.Fail(Fault(ZARVOK_E_NO_MEMORY));
  }
  if (status == UnpackStatus::kNone) return ZARVOK_OK;
  return reporter.Failed() ? reporter.Status() : reporter.Fail(Fault(ZARVOK_E_INTERNAL));
}

}  // extern "C"
