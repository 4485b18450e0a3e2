// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info/info_extract.h"

#include <cstdio>

#include "info/display_text.h"
#include "info/info_output.h"
#include "lib/image_reader.h"

namespace zarvok::info {

int ExtractItem(const ImageInfo& info, const std::string& strName, const std::string& strOutput,
                std::string& strError) {
  size_t index = 0;
  while (index < info.vecItems.size() && !EqualsNoCase(ItemNameText(info.vecItems[index]).c_str(), strName.c_str()))
    ++index;
  if (index == info.vecItems.size()) {
    strError = DisplayText(info.strPath) + ": no item named \"" + DisplayText(strName) + "\"";
    return kInfoNotFound;
  }
  return ExtractItemAt(info, index, strOutput, strError);
}

int ExtractItemAt(const ImageInfo& info, size_t index, const std::string& strOutput, std::string& strError) {
  if (index >= info.vecItems.size()) {
    strError = DisplayText(info.strPath) + Format(": no item #%zu (the image has %zu items)", index, info.vecItems.size());
    return kInfoNotFound;
  }
  const QVIMAGE_ITEM& item = info.vecItems[index];
  // A damaged image shown all the same (--no-verify) may place an item
  // beyond its end: nothing is read from outside.
  if (index < info.vecContentInImage.size() && !info.vecContentInImage[index]) {
    strError = DisplayText(info.strPath) + Format(": item #%zu (%s): its content lies outside the image; not written",
                                                  index, DisplayText(ItemNameText(item)).c_str());
    return kInfoDamaged;
  }
  // The same data -unpack writes: the parameter item without its framing.
  return WriteOutput(info, strOutput, [&](FILE* fp) { return info.image->CopyItemData(item, fp); }, strError);
}

}  // namespace zarvok::info
