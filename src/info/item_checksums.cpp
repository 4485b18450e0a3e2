// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "item_checksums.h"

#include <nettle/sha2.h>

#include <cerrno>

#include "display_text.h"

namespace {

std::string DigestHex(sha256_ctx& ctx) {
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  return HexBytes(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace

std::vector<ItemChecksum> SumItems(const ImageFile& image, const std::vector<QVIMAGE_ITEM>& vecItems,
                                   const std::vector<long long>& vecSharedWith,
                                   const std::vector<bool>& vecContentInImage) {
  std::vector<ItemChecksum> vecSums(vecItems.size());
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    // A shared content is read once, unless the names make one a parameter
    // item and the other not: their data then differ by the container.
    const long long llOwner = vecSharedWith[i];
    if (llOwner >= 0 && IsParameterItem(vecItems[size_t(llOwner)]) == IsParameterItem(item)) {
      vecSums[i] = vecSums[size_t(llOwner)];
      continue;
    }
    if (!vecContentInImage[i]) continue;
    sha256_ctx ctx;
    sha256_init(&ctx);
    Crc32Stream crc;
    CopyFault fault = image.ReadItemData(item, [&](const uint_8* pData, size_t uiSize) {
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
    vecSums[i].strSha256 = DigestHex(ctx);
  }
  return vecSums;
}
