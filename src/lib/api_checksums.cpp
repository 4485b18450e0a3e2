// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The CRC-32 and SHA-256 of an item's data, so that a release manifest can
// be held against sha256sum of the build's files: SumItems' sums, holes
// summed without being read.
#include <cerrno>
#include <cstring>

#include "lib/api_error.h"
#include "lib/api_image.h"

namespace zarvok {

zarvok_status ItemReadFailed(const zarvok_image* image, size_t i, int err, zarvok_error* error) {
  const std::string strWhy =
      ApiItemLabel(image, i) + ": cannot read: " + (err ? strerror(err) : "unexpected end of file");
  return Fail(error, Problem(ZARVOK_E_READ, ZARVOK_STEP_ITEM_DATA, ZARVOK_DETAIL_NONE, err, int64_t(i), 0, 0,
                             strWhy));
}

}  // namespace zarvok

using namespace zarvok;

extern "C" {

zarvok_status zarvok_item_checksums(const zarvok_image* image, size_t i, uint32_t* crc32,
                                    uint8_t sha256[ZARVOK_SHA256_SIZE], zarvok_error* error) {
  if (const zarvok_status status = CheckItemArgument(image, i, error)) return status;
  if (const zarvok_status status = CheckItemInImage(image, i, error)) return status;
  try {
    ItemChecksum sum;
    const ItemChecksum* opened = i < image->vecSums.size() ? &image->vecSums[i] : nullptr;
    // The open's read that failed is not tried again: its pass has said
    // what it could not read.
    if (opened && opened->bReadFailed) return ItemReadFailed(image, i, opened->err, error);
    if (opened && opened->bDone && (opened->bSha256 || !sha256)) {
      sum = *opened;
    } else {
      sum = SumItems(image->file, image->vecItems, image->vecInImage, sha256 != nullptr, {i})[i];
      if (!sum.bDone) return ItemReadFailed(image, i, sum.err, error);
    }
    if (crc32) *crc32 = sum.uiCrc;
    if (sha256) memcpy(sha256, sum.sha256.data(), ZARVOK_SHA256_SIZE);
    return ZARVOK_OK;
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

zarvok_status zarvok_image_sha256(const zarvok_image* image, uint8_t sha256[ZARVOK_SHA256_SIZE],
                                  zarvok_error* error) {
  if (!image || !sha256)
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0,
                               !image ? "no image" : "no place for the digest"));
  try {
    if (image->bImageSha256) {
      memcpy(sha256, image->imageSha256.data(), ZARVOK_SHA256_SIZE);
      return ZARVOK_OK;
    }
    Sha256Digest digest;
    if (!Sha256OfFile(image->file.Fd(), uint64_t(image->file.Size()), digest)) {
      const int err = errno;
      return Fail(error, Problem(ZARVOK_E_READ, ZARVOK_STEP_ITEM_DATA, ZARVOK_DETAIL_NONE, err, -1, 0, 0,
                                 std::string("cannot read the image: ") +
                                     (err ? strerror(err) : "unexpected end of file")));
    }
    memcpy(sha256, digest.data(), ZARVOK_SHA256_SIZE);
    return ZARVOK_OK;
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

}  // extern "C"
