// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Records built by a test as the library's, as zarvok-info holds them: for
// models made without an image.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "info/info_item.h"
#include "lib/image_format.h"

namespace zt {

/// The public records of items, their texts kept for the whole run.
inline zarvok::info::ItemList InfoRecords(const std::vector<zarvok::QVIMAGE_ITEM>& items) {
  static std::deque<std::string> texts;
  std::vector<zarvok::info::InfoItem> records;
  for (const zarvok::QVIMAGE_ITEM& item : items) {
    zarvok::info::InfoItem r;
    std::memset(&r, 0, sizeof r);
    texts.push_back(zarvok::ItemNameText(item));
    r.name = {texts.back().data(), texts.back().size()};
    texts.push_back(zarvok::ItemFileText(item));
    r.file = {texts.back().data(), texts.back().size()};
    r.offset = zarvok::GetItemOffset(item);
    r.size = zarvok::GetItemSize(item);
    r.flash_offset = item.flash_offset;
    r.part_size = item.part_size;
    r.blocks = item.usespace;
    r.shared_with = -1;
    records.push_back(r);
  }
  return zarvok::info::ItemList(std::move(records));
}

}  // namespace zt
