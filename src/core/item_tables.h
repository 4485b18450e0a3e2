// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The process-wide tables the commands and their parsers share: the items of
// the image being built or read, the partitions of the parameter file, the
// header-area size; and the operations over them.
#pragma once

#include <string>
#include <vector>

#include "image_format.h"

typedef struct tagPARAM_PART_INFO {
  std::string name;
  uint_32 part_offset;
  uint_32 part_size;  ///< 0xFFFFFFFF for a size written as '-'
} PARAM_PART_INFO;

/// Items of the image being built or read, in image order.
extern std::vector<QVIMAGE_ITEM> g_vecPackItems;
/// Partitions of the parameter file, in file order.
extern std::vector<PARAM_PART_INFO> g_vecPartItems;
/// Header-area size of the image being built; 0 until the pack command sets it.
extern uint_32 g_reservedSize;

/// Index of the first item whose name equals name ignoring ASCII case, or -1.
int FindItem(const char* name);
/// For each item, the first item before it whose file text equals its own
/// ignoring ASCII case, or -1. One pass through a hash index: a table of any
/// size costs time in proportion to its items.
std::vector<long long> FirstItemsOfSameFile(const std::vector<QVIMAGE_ITEM>& vecItems);
/// The first two items that name one file (ASCII case ignored) while only one
/// of them is the parameter item: the later item the earliest in the table
/// that has such a partner before it, and the earlier its earliest partner.
/// False when no two items are so.
bool FindParameterSharing(const std::vector<QVIMAGE_ITEM>& vecItems, size_t& uiEarlier, size_t& uiLater);
/// Sets every item's flash_offset to uiValue.
void reset_flash_offset(uint_32 uiValue);
/// Gives the last item named "parameter" flash offset 0 and, as part_size,
/// the running minimum of the items' flash offsets. False without such an item.
bool set_parameter_offset();
/// Index of the first partition that starts below the end (mod 2^32) of the
/// one listed before it, or -1.
int found_error_partition();
