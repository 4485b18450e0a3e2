// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/unpack_rules.h"

namespace zarvok {

UnpackRefusal FindUnpackRefusal(const std::vector<QVIMAGE_ITEM>& vecItems) {
  // -unpack writes a name without '/' into the destination and one with a
  // directory part into its Image/ directory: a file "Image" and that
  // directory cannot both be made, in either order.
  UnpackRefusal refusal;
  long long llImageFile = -1, llImageDir = -1;
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    if (GetItemSize(item) == 0) continue;  // -unpack writes nothing for it
    const std::string strFile = ItemFileText(item);
    const StoredNameFault fault = StoredNameFaultOf(strFile);
    if (fault != StoredNameFault::kNone) {
      refusal.kind = UnpackRefusal::Kind::kUnsafeName;
      refusal.item = i;
      refusal.nameFault = fault;
      return refusal;
    }
    const UnpackTarget target = UnpackTargetOf(strFile);
    const bool bInImageDir = target.bInSubdir, bImageFile = !target.bInSubdir && target.strBase == kUnpackSubdir;
    if ((bInImageDir && llImageFile >= 0) || (bImageFile && llImageDir >= 0)) {
      refusal.kind = UnpackRefusal::Kind::kImageConflict;
      refusal.item = i;
      refusal.other = size_t(bInImageDir ? llImageFile : llImageDir);
      refusal.bItemInDir = bInImageDir;
      return refusal;
    }
    if (bInImageDir && llImageDir < 0) llImageDir = (long long)i;
    if (bImageFile && llImageFile < 0) llImageFile = (long long)i;
  }
  return refusal;
}

std::string UnpackOutputPath(const QVIMAGE_ITEM& item) {
  const UnpackTarget target = UnpackTargetOf(ItemFileText(item));
  return target.bInSubdir ? std::string(kUnpackSubdir) + "/" + target.strBase : target.strBase;
}

}  // namespace zarvok
