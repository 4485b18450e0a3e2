// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// One "size@offset(name)" entry of the parameter file's mtdparts list.
#pragma once

#include <string>
#include <string_view>

#include "lib/crc/crc.h"

namespace zarvok {

/// Reads one "size@offset(name)" entry. False when any piece is missing or a
/// number is not a 0x-prefixed 32-bit hexadecimal number; strName is then
/// left alone. A size holding '-' is 0xFFFFFFFF: the rest of the flash.
bool ParsePartitionInfo(std::string_view strPartInfo, std::string& strName, uint_32& uiOffset, uint_32& uiLen);

}  // namespace zarvok
