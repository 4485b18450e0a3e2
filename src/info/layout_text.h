// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The partition layout and its findings as zarvok-info words them; the
// layout and the check themselves are the library's (lib/partition_layout.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "info/info_item.h"
#include "lib/partition_layout.h"

namespace zarvok::info {

/// ReadPartitions, its fault told as a text. Empty, or why the text gives no
/// layout ("the parameter file does not read: ...").
std::string DecodePartitions(const std::string& strParamText, std::vector<InfoPartition>& vecParts);

/// A finding's text for people (names escaped for a terminal), from the
/// tables and the check (its unit, why it had no layout) it was found by.
std::string FindingText(const LayoutFinding& finding, const LayoutCheck& check,
                        const ItemList& vecItems, const std::vector<InfoPartition>& vecParts);

/// "1 byte", "512 bytes".
std::string UnitText(uint64_t ulUnit);
/// The unit of a check as reports name it: UnitText, and where it came from
/// when no command-line word shows it ("512 bytes, from ZARVOK_PART_UNIT").
std::string CheckUnitText(const LayoutCheck& check);

/// The environment variable that sets the partition unit for every run.
constexpr const char kPartUnitVariable[] = "ZARVOK_PART_UNIT";

}  // namespace zarvok::info
