// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "item_tables.h"

std::vector<QVIMAGE_ITEM> g_vecPackItems;
std::vector<PARAM_PART_INFO> g_vecPartItems;
uint_32 g_reservedSize = 0;

int FindItem(const char* name) {
  for (size_t i = 0; i < g_vecPackItems.size(); ++i)
    if (EqualsNoCase(ItemNameText(g_vecPackItems[i]).c_str(), name)) return int(i);
  return -1;
}

void reset_flash_offset(uint_32 uiValue) {
  for (QVIMAGE_ITEM& item : g_vecPackItems) item.flash_offset = uiValue;
}

bool set_parameter_offset() {
  if (g_vecPackItems.empty()) return false;
  uint_32 uiParameterPartSize = 0;
  int nParameterPos = -1;
  for (size_t i = 0; i < g_vecPackItems.size(); ++i) {
    const QVIMAGE_ITEM& item = g_vecPackItems[i];
    if (IsParameterItem(item)) nParameterPos = int(i);
    // A running value of 0 counts as "none found yet", so a 0 met during the
    // scan is replaced by the next flash offset after it.
    uint_32 v = item.flash_offset;
    if (v != kUnsetFlashOffset && (uiParameterPartSize == 0 || v < uiParameterPartSize)) uiParameterPartSize = v;
  }
  if (nParameterPos < 0) return false;
  g_vecPackItems[nParameterPos].part_size = uiParameterPartSize;
  g_vecPackItems[nParameterPos].flash_offset = 0;
  return true;
}

int found_error_partition() {
  for (size_t i = 1; i < g_vecPartItems.size(); ++i) {
    const PARAM_PART_INFO& prev = g_vecPartItems[i - 1];
    uint_32 uiEnd = prev.part_offset + prev.part_size;  // modulo 2^32 on purpose
    if (g_vecPartItems[i].part_offset < uiEnd) return int(i);
  }
  return -1;
}
