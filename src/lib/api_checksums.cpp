// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The CRC-32 and SHA-256 of an item's data, so that a release manifest can
// be held against sha256sum of the build's files. Holes are summed without
// being read: the CRC by arithmetic, SHA-256 from a buffer of zeros.
#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "lib/api_error.h"
#include "lib/api_image.h"
#include "lib/crc/crc.h"

namespace zarvok {

namespace {

zarvok_status SumItem(const zarvok_image* image, size_t i, bool bSha256, ApiItemSums& sums, zarvok_error* error) {
  static const uint8_t kZeros[64 * 1024] = {};
  sha256_ctx ctx;
  sha256_init(&ctx);
  uint_32 crc = 0;
  ExtentSinks sinks;
  sinks.hole = [&](uint64_t n) {
    crc = Crc32ShiftZeros(crc, n);
    if (bSha256) {
      for (uint64_t left = n; left > 0;) {
        const size_t part = size_t(std::min<uint64_t>(left, sizeof kZeros));
        sha256_update(&ctx, part, kZeros);
        left -= part;
      }
    }
    return true;
  };
  sinks.data = [&](const uint8_t* p, size_t n) {
    crc = Crc32Update(crc, p, n);
    if (bSha256) sha256_update(&ctx, n, p);
    return true;
  };
  bool bStopped = false;
  if (const zarvok_status status = ReadItemInto(image, i, sinks, bStopped, error)) return status;
  sums.bDone = true;
  sums.bSha256 = bSha256;
  sums.uiCrc = crc;
  if (bSha256) sha256_digest(&ctx, SHA256_DIGEST_SIZE, sums.sha256.data());
  return ZARVOK_OK;
}

}  // namespace

zarvok_status SumAtOpen(zarvok_image& image, bool bSha256, zarvok_error* error) {
  image.vecSums.assign(image.vecItems.size(), ApiItemSums());
  std::map<std::pair<uint64_t, int64_t>, size_t> mapSummed;  // data range -> the item summed for it
  for (size_t i = 0; i < image.vecItems.size(); ++i) {
    if (!image.vecInImage[i]) continue;
    const ByteRange range = ItemDataRange(image.vecItems[i]);
    const auto found = mapSummed.emplace(std::make_pair(range.ulOffset, range.llSize), i);
    if (!found.second) {
      image.vecSums[i] = image.vecSums[found.first->second];
      continue;
    }
    if (const zarvok_status status = SumItem(&image, i, bSha256, image.vecSums[i], error)) return status;
  }
  return ZARVOK_OK;
}

}  // namespace zarvok

using namespace zarvok;

extern "C" {

zarvok_status zarvok_item_checksums(const zarvok_image* image, size_t i, uint32_t* crc32,
                                    uint8_t sha256[ZARVOK_SHA256_SIZE], zarvok_error* error) {
  if (const zarvok_status status = CheckItemArgument(image, i, error)) return status;
  if (const zarvok_status status = CheckItemInImage(image, i, error)) return status;
  try {
    ApiItemSums sums;
    if (i < image->vecSums.size() && image->vecSums[i].bDone && (image->vecSums[i].bSha256 || !sha256)) {
      sums = image->vecSums[i];
    } else if (const zarvok_status status = SumItem(image, i, sha256 != nullptr, sums, error)) {
      return status;
    }
    if (crc32) *crc32 = sums.uiCrc;
    if (sha256) memcpy(sha256, sums.sha256.data(), ZARVOK_SHA256_SIZE);
    return ZARVOK_OK;
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

}  // extern "C"
