// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok_pack, the public face of PackImage, and the program's switch for
// the removal of the images (and extracted files) it writes aside.
#include <zarvok/zarvok.h>

#include <cstddef>

#include "lib/api_events.h"
#include "lib/os/linux/aside_file.h"
#include "lib/pack.h"

using namespace zarvok;

extern "C" {

zarvok_status zarvok_pack(const zarvok_pack_request* request, zarvok_events_fn events, void* user,
                          zarvok_error* error) {
  Events reporter(events, user, error);
  // A smaller record than this library's lacks fields it reads; a larger one
  // carries fields it does not know the meaning of.
  // A record of the size before progress was added is one without it.
  const size_t uiOldSize = offsetof(zarvok_pack_request, progress);
  if (request == nullptr || (request->struct_size != sizeof(zarvok_pack_request) && request->struct_size != uiOldSize) ||
      request->source_dir == nullptr || request->source_dir[0] == '\0' ||
      request->image_path == nullptr || request->flags != 0)
    return reporter.Fail(Fault(ZARVOK_E_BAD_ARGUMENT));
  PackRequest pack;
  try {
    pack.strSourceDir = request->source_dir;
    pack.strImage = request->image_path;
    if (request->list_path != nullptr) pack.strList = request->list_path;
    if (request->struct_size == sizeof(zarvok_pack_request)) {
      pack.progress = request->progress;
      pack.progress_user = request->progress_user;
    }
  } catch (...) {
    return reporter.Fail(Fault(ZARVOK_E_NO_MEMORY));
  }
  const PackStatus status = PackImage(reporter, pack);
  if (status == PackStatus::kNone) return ZARVOK_OK;
  // Every failure has been reported; one that was not is the library's own.
  return reporter.Failed() ? reporter.Status() : reporter.Fail(Fault(ZARVOK_E_INTERNAL));
}

void zarvok_track_aside_files(const int* signals, size_t count, int hold_sigpipe) {
  TrackAsideFiles(signals, signals ? count : 0, hold_sigpipe != 0);
}

void zarvok_remove_aside_files(void) { RemoveStandingFiles(); }

}  // extern "C"
