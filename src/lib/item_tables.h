// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Operations over the item table (items in image order) and the partition
// table (partitions in parameter file order). Each takes the table it works
// on; the one instance of each that a run fills lives with the command that
// owns it (-pack's g_vecPackItems and g_vecPartItems).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/image_format.h"
#include "lib/param_file.h"

namespace zarvok {

/// Index of the first item of vecItems whose name equals name ignoring
/// ASCII case, or -1.
int FindItem(const std::vector<QVIMAGE_ITEM>& vecItems, const char* name);
/// For each of uiParts partitions, the item whose record -pack gives the
/// partition's numbers: the first item of the partition's name, ASCII case
/// ignored, or -1 (a name longer than an item name matches none).
/// partName(p) is partition p's name. One pass through a hash index of the
/// item names: a table of any size costs time in proportion to it.
std::vector<int> ItemsOfPartitions(const std::vector<QVIMAGE_ITEM>& vecItems, size_t uiParts,
                                   const std::function<const std::string&(size_t)>& partName);
/// For each item, the first item before it whose file text equals its own
/// ignoring ASCII case, or -1. One pass through a hash index: a table of any
/// size costs time in proportion to its items.
std::vector<long long> FirstItemsOfSameFile(const std::vector<QVIMAGE_ITEM>& vecItems);

/// What stands at an item's file, as far as telling two files apart needs.
struct ItemFileKey {
  enum class State { kMissing, kFound, kUnknown };
  State state = State::kUnknown;  ///< kUnknown: it could not be examined
  unsigned long long dev = 0;     ///< device and inode, when found
  unsigned long long ino = 0;
};
/// The same for packing, where texts that match ignoring case may still name
/// two files (on a file system that tells case apart): an item shares with an
/// earlier item of its text (ASCII case ignored) only when both are one file,
/// that is with the earliest such item whose file has the same device and
/// inode, or, when its own file does not exist, with the first item of its
/// text. An item whose file is another existing file, or cannot be examined,
/// shares with none. Every earlier item it names shares with none itself.
/// fileKey(i) is asked once for each item whose text another item shares, and
/// for no other: a table of any size still costs time in proportion to it.
std::vector<long long> FirstItemsOfSameFile(const std::vector<QVIMAGE_ITEM>& vecItems,
                                            const std::function<ItemFileKey(size_t)>& fileKey);
/// The first two items that share a content while only one of them is the
/// parameter item: the later item the earliest in the table that has such a
/// partner before it, and the earlier its earliest partner. vecSharedWith
/// tells what each item shares (FirstItemsOfSameFile). False when no two
/// items are so.
bool FindParameterSharing(const std::vector<QVIMAGE_ITEM>& vecItems, const std::vector<long long>& vecSharedWith,
                          size_t& uiEarlier, size_t& uiLater);
/// The same with the items that name one file by their texts alone (ASCII
/// case ignored).
bool FindParameterSharing(const std::vector<QVIMAGE_ITEM>& vecItems, size_t& uiEarlier, size_t& uiLater);
/// Sets every item's flash_offset to uiValue.
void reset_flash_offset(std::vector<QVIMAGE_ITEM>& vecItems, uint_32 uiValue);
/// Gives the last item named "parameter" flash offset 0 and, as part_size,
/// the running minimum of the items' flash offsets. False without such an item.
bool set_parameter_offset(std::vector<QVIMAGE_ITEM>& vecItems);
/// Index of the first partition of vecParts that starts below the end
/// (mod 2^32) of the one listed before it, or -1.
int found_error_partition(const std::vector<PARAM_PART_INFO>& vecParts);

}  // namespace zarvok
