// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The least of opening an image that zarvok_unpack needs: zarvok_open
// without flags (the CRC verified, the table loaded as -unpack loads it),
// zarvok_close and zarvok_image_fd. The reading side of the API gives the
// full zarvok_open, zarvok_open_fd and the accessors.
#include <zarvok/zarvok.h>

#include <new>

#include "lib/api_error.h"
#include "lib/api_image_handle.h"
#include "lib/unpack.h"

using namespace zarvok;

extern "C" {

zarvok_status zarvok_open(const char* path, unsigned flags, zarvok_image** image, zarvok_error* error) {
  if (image == nullptr) return Fail(error, Fault(ZARVOK_E_BAD_ARGUMENT));
  *image = nullptr;
  if (path == nullptr || flags != 0) return Fail(error, Fault(ZARVOK_E_BAD_ARGUMENT));
  try {
    std::unique_ptr<zarvok_image> opened(new zarvok_image);
    opened->file = std::make_shared<ImageFile>();
    ImageCheck check;
    const ImageFault fault = CheckImageFile(path, opened->hdr, opened->items, *opened->file, check);
    if (fault != ImageFault::kNone) {
      Failure failure = CheckFailure(fault, check);
      failure.path = path;
      return Fail(error, failure);
    }
    *image = opened.release();
    return ZARVOK_OK;
  } catch (const std::bad_alloc&) {
    // Before the verdict on the CRC is given: step NONE.
    return Fail(error, Fault(ZARVOK_E_NO_MEMORY));
  } catch (...) {
    return Fail(error, Fault(ZARVOK_E_INTERNAL));
  }
}

void zarvok_close(zarvok_image* image) { delete image; }

int zarvok_image_fd(const zarvok_image* image) { return image && image->file ? image->file->Fd() : -1; }

}  // extern "C"
