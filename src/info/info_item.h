// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// An image's records as zarvok-info reads them: the library's, with their
// texts as strings.
#pragma once

#include <zarvok/zarvok.h>

#include <string>

namespace zarvok::info {

/// An item's record (the function zarvok_item hides the bare type name).
using InfoItem = struct ::zarvok_item;

inline std::string Text(const zarvok_text& text) { return std::string(text.data, text.size); }
inline std::string ItemNameText(const InfoItem& item) { return Text(item.name); }
inline std::string ItemFileText(const InfoItem& item) { return Text(item.file); }
inline bool IsParameterItem(const InfoItem& item) { return item.flags & ZARVOK_ITEM_PARAMETER; }

}  // namespace zarvok::info
