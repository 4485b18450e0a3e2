// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "item_checksums.h"

#include <nettle/sha2.h>

#include "display_text.h"
#include "file_handle.h"
#include "image_reader.h"

namespace {

std::string DigestHex(sha256_ctx& ctx) {
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  return HexBytes(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace

std::vector<ItemChecksum> SumItems(const ImageInfo& info) {
  std::vector<ItemChecksum> vecSums(info.vecItems.size());
  FilePtr fp(fopen(info.strPath.c_str(), "rb"));
  if (!fp) return vecSums;
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = info.vecItems[i];
    // A shared content is read once, unless the names make one a parameter
    // item and the other not: their data then differ by the container.
    const long long llOwner = info.vecSharedWith[i];
    if (llOwner >= 0 && IsParameterItem(info.vecItems[size_t(llOwner)]) == IsParameterItem(item)) {
      vecSums[i] = vecSums[size_t(llOwner)];
      continue;
    }
    if (!info.vecContentInImage[i]) continue;
    sha256_ctx ctx;
    sha256_init(&ctx);
    Crc32Stream crc;
    CopyFault fault = ReadItemData(fileno(fp.get()), item, [&](const uint_8* pData, size_t uiSize) {
      sha256_update(&ctx, uiSize, pData);
      crc.Update(pData, uiSize);
    });
    if (fault != CopyFault::kNone) continue;
    vecSums[i].bDone = true;
    vecSums[i].uiCrc = crc.crc;
    vecSums[i].strSha256 = DigestHex(ctx);
  }
  return vecSums;
}
