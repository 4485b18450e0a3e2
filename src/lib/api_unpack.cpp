// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok_unpack: the public face of UnpackImage on an open image.
#include <zarvok/zarvok.h>

#include "lib/api_events.h"
#include "lib/api_image.h"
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
    status = UnpackImage(reporter, image->file, image->hdr, image->vecItems, dest_dir);
  } catch (...) {
    return reporter.Fail(Fault(ZARVOK_E_NO_MEMORY));
  }
  if (status == UnpackStatus::kNone) return ZARVOK_OK;
  return reporter.Failed() ? reporter.Status() : reporter.Fail(Fault(ZARVOK_E_INTERNAL));
}

}  // extern "C"
