// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "item_checksums.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "display_text.h"

static_assert(sizeof(ItemChecksum::sha256) == SHA256_DIGEST_SIZE, "a SHA-256 digest");

std::string ItemChecksum::Sha256Hex() const {
  return bDone ? HexBytes(std::string(sha256.begin(), sha256.end())) : "";
}

std::vector<ItemChecksum> SumItems(const ImageFile& image, const std::vector<QVIMAGE_ITEM>& vecItems,
                                   const std::vector<bool>& vecContentInImage) {
  std::vector<ItemChecksum> vecSums(vecItems.size());
  // Each distinct range of data is read once, whatever the names and file
  // texts of the items that give it: any number of records may point at one
  // content, and reading it for each would cost their number times its size.
  // Sorted by range (a parameter item's is inside its container), an item
  // whose range equals the one before takes its sums.
  auto rangeOf = [&](size_t i) {
    const ByteRange range = ItemDataRange(vecItems[i]);
    return std::make_pair(range.ulOffset, range.llSize);
  };
  std::vector<size_t> vecOrder;
  for (size_t i = 0; i < vecItems.size(); ++i)
    if (vecContentInImage[i]) vecOrder.push_back(i);
  std::stable_sort(vecOrder.begin(), vecOrder.end(), [&](size_t a, size_t b) { return rangeOf(a) < rangeOf(b); });
  for (size_t k = 0; k < vecOrder.size(); ++k) {
    const size_t i = vecOrder[k];
    if (k > 0 && rangeOf(vecOrder[k - 1]) == rangeOf(i)) {
      vecSums[i] = vecSums[vecOrder[k - 1]];
      continue;
    }
    sha256_ctx ctx;
    sha256_init(&ctx);
    Crc32Stream crc;
    CopyFault fault = image.ReadItemData(vecItems[i], [&](const uint_8* pData, size_t uiSize) {
      sha256_update(&ctx, uiSize, pData);
      crc.Update(pData, uiSize);
    });
    if (fault != CopyFault::kNone) {
      // The content lies inside the image as checked: a read that fails or
      // ends early is the disk's doing or the file's since, not damage.
      vecSums[i].bReadFailed = true;
      vecSums[i].err = errno;
      continue;
    }
    vecSums[i].bDone = true;
    vecSums[i].uiCrc = crc.crc;
    sha256_digest(&ctx, vecSums[i].sha256.size(), vecSums[i].sha256.data());
  }
  return vecSums;
}
