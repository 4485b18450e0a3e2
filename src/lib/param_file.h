// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The parameter file's reading rules: the version, model, id and
// manufacturer lines and the mtdparts partition list. Quiet: -pack words the
// faults and stamps the items (ParseParamFile, input_files.h); zarvok-info
// reads the layout of an image's embedded parameter file with the same rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/image_format.h"

namespace zarvok {

/// One partition of the mtdparts list.
typedef struct tagPARAM_PART_INFO {
  std::string name;
  uint_32 part_offset;
  uint_32 part_size;  ///< 0xFFFFFFFF for a size written as '-'
} PARAM_PART_INFO;

/// Statuses of the text of a parameter file. Their numbers are shown in
/// -pack's error lines ("Err(%d)").
enum class ParamFault {
  kNone = 0,
  kVersionWithoutDot = -5,   ///< a FIRMWARE_VER value without '.'
  kVersionMajor = -6,        ///< its first number does not read
  kVersionMinor = -7,        ///< its second number, before a second '.', does not read
  kEntryBeforeComma = -8,    ///< a partition entry followed by ',' does not read
  kLastEntry = -9,           ///< the last partition entry does not read
  kNoVersion = -10,          ///< no line left the version non-zero
  kNoPartitions = -11,       ///< no mtdparts line
  kTooManyPartitions = -12,  ///< more than kMaxPartitionCount partitions
};

/// Most partitions one parameter file may list, as many as an image can hold
/// items. A parameter file small enough to be packed holds far fewer; the
/// bound keeps the table of an oversized one small.
constexpr size_t kMaxPartitionCount = kMaxItemCount;

/// The parameter file's reading rules over a text already in memory (cut at
/// its first zero byte), with no console line and no item touched: fills
/// version, model, id and manufacturer of imageHeader and appends the
/// partitions (names cut before a ':') to vecParts. What was read before a
/// fault stays.
ParamFault ScanParamText(std::string_view strText, QVIMAGE_HDR& imageHeader, std::vector<PARAM_PART_INFO>& vecParts);

}  // namespace zarvok
