// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_extract.h"

#include <cstdio>

#include "display_text.h"
#include "info_output.h"

namespace zarvok::info {

int ExtractItem(const ImageInfo& info, const std::string& strName, const std::string& strOutput,
                std::string& strError) {
  const int64_t found = info.image ? zarvok_find(info.image.get(), strName.c_str()) : -1;
  if (found < 0 || size_t(found) >= info.vecItems.size()) {
    strError = DisplayText(info.strPath) + ": no item named \"" + DisplayText(strName) + "\"";
    return kInfoNotFound;
  }
  return ExtractItemAt(info, size_t(found), strOutput, strError);
}

int ExtractItemAt(const ImageInfo& info, size_t index, const std::string& strOutput, std::string& strError) {
  if (index >= info.vecItems.size()) {
    strError = DisplayText(info.strPath) + Format(": no item #%zu (the image has %zu items)", index, info.vecItems.size());
    return kInfoNotFound;
  }
  const InfoItem& item = info.vecItems[index];
  // A damaged image shown all the same (--no-verify) may place an item
  // beyond its end: nothing is read from outside.
  if (index < info.vecContentInImage.size() && !info.vecContentInImage[index]) {
    strError = DisplayText(info.strPath) + Format(": item #%zu (%s): its content lies outside the image; not written",
                                                  index, DisplayText(ItemNameText(item)).c_str());
    return kInfoDamaged;
  }
  // The same data -unpack writes: the parameter item without its framing.
  return WriteItemOutput(info, index, strOutput, strError);
}

}  // namespace zarvok::info
