// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The partition layout and its findings as zarvok-info words them; the
// layout and the check themselves are the library's (layout_model.h).
#pragma once

#include <cstdint>
#include <string>

#include "image_info.h"

namespace zarvok::info {

/// A finding's text for people (names escaped for a terminal), from the
/// image it was found in: its items, its partitions and its check (the
/// unit, why it had no layout).
std::string FindingText(const InfoFinding& finding, const ImageInfo& info);

/// A size in a layout message: in bytes, and from 1 KiB on in a human unit
/// too ("904 bytes", "75497472 bytes (72.0 MiB)"; "1 byte").
std::string SizeText(uint64_t ulBytes);
/// A unit other than a byte or a sector, as a plural noun: "4096-byte units".
std::string UnitNounText(uint64_t ulUnit);

/// "1 byte", "512 bytes".
std::string UnitText(uint64_t ulUnit);
/// The unit of a check as reports name it: UnitText, and where it came from
/// when no command-line word shows it ("512 bytes, from ZARVOK_PART_UNIT").
std::string CheckUnitText(const InfoLayout& layout);

}  // namespace zarvok::info
