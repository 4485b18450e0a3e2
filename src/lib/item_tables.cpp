// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/item_tables.h"

#include <cstring>
#include <unordered_map>
#include <utility>

namespace zarvok {

int FindItem(const std::vector<QVIMAGE_ITEM>& vecItems, const char* name) {
  for (size_t i = 0; i < vecItems.size(); ++i)
    if (EqualsNoCase(ItemNameText(vecItems[i]).c_str(), name)) return int(i);
  return -1;
}

std::vector<int> ItemsOfPartitions(const std::vector<QVIMAGE_ITEM>& vecItems, size_t uiParts,
                                   const std::function<const std::string&(size_t)>& partName) {
  std::vector<int> vecItemOf(uiParts, -1);
  if (uiParts == 0) return vecItemOf;
  // FindItem's answer for every name from one pass over the items: a search
  // per partition would cost items x partitions.
  std::unordered_map<std::string, int> firstOfName;
  for (size_t i = 0; i < vecItems.size(); ++i) firstOfName.emplace(LowerAscii(ItemNameText(vecItems[i])), int(i));
  for (size_t p = 0; p < uiParts; ++p) {
    const std::string& strName = partName(p);
    // A name longer than an item name can be matches none.
    if (strnlen(strName.c_str(), kItemNameField + 1) > kItemNameField) continue;
    const auto found = firstOfName.find(LowerAscii(strName));
    if (found != firstOfName.end()) vecItemOf[p] = found->second;
  }
  return vecItemOf;
}

std::vector<long long> FirstItemsOfSameFile(const std::vector<QVIMAGE_ITEM>& vecItems) {
  // A file text holds no zero byte, so equal lower-case keys mean EqualsNoCase.
  std::unordered_map<std::string, long long> firstOfFile;
  firstOfFile.reserve(vecItems.size());
  std::vector<long long> vecFirst(vecItems.size(), -1);
  for (size_t i = 0; i < vecItems.size(); ++i) {
    auto found = firstOfFile.emplace(LowerAscii(ItemFileText(vecItems[i])), (long long)i);
    if (!found.second) vecFirst[i] = found.first->second;
  }
  return vecFirst;
}

std::vector<long long> FirstItemsOfSameFile(const std::vector<QVIMAGE_ITEM>& vecItems,
                                            const std::function<ItemFileKey(size_t)>& fileKey) {
  std::vector<std::string> vecKeys(vecItems.size());
  std::unordered_map<std::string, size_t> countOfText;
  countOfText.reserve(vecItems.size());
  for (size_t i = 0; i < vecItems.size(); ++i) {
    vecKeys[i] = LowerAscii(ItemFileText(vecItems[i]));
    ++countOfText[vecKeys[i]];
  }
  // Per text: its first item, and the first item of each file found for it.
  struct FileHash {
    size_t operator()(const std::pair<unsigned long long, unsigned long long>& f) const {
      return std::hash<unsigned long long>()(f.first * 0x9E3779B97F4A7C15ULL ^ f.second);
    }
  };
  struct Text {
    long long llFirst = -1;
    std::unordered_map<std::pair<unsigned long long, unsigned long long>, long long, FileHash> firstOfFile;
  };
  std::unordered_map<std::string, Text> texts;
  std::vector<long long> vecFirst(vecItems.size(), -1);
  for (size_t i = 0; i < vecItems.size(); ++i) {
    if (countOfText[vecKeys[i]] < 2) continue;  // a text of its own needs no look at the disk
    Text& text = texts[vecKeys[i]];
    const ItemFileKey key = fileKey(i);
    if (key.state == ItemFileKey::State::kFound) {
      auto found = text.firstOfFile.emplace(std::make_pair(key.dev, key.ino), (long long)i);
      if (!found.second) vecFirst[i] = found.first->second;
    } else if (key.state == ItemFileKey::State::kMissing && text.llFirst >= 0) {
      vecFirst[i] = text.llFirst;
    }
    if (text.llFirst < 0) text.llFirst = (long long)i;
  }
  return vecFirst;
}

bool FindParameterSharing(const std::vector<QVIMAGE_ITEM>& vecItems, size_t& uiEarlier, size_t& uiLater) {
  return FindParameterSharing(vecItems, FirstItemsOfSameFile(vecItems), uiEarlier, uiLater);
}

bool FindParameterSharing(const std::vector<QVIMAGE_ITEM>& vecItems, const std::vector<long long>& vecFirst,
                          size_t& uiEarlier, size_t& uiLater) {
  // Per file (kept at the index of its first item): its earliest parameter
  // item and its earliest other item so far. The first item that finds one of
  // the other kind there is the later of the pair.
  std::vector<long long> vecFirstParam(vecItems.size(), -1), vecFirstOther(vecItems.size(), -1);
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const size_t uiFile = vecFirst[i] < 0 ? i : size_t(vecFirst[i]);
    const bool bParam = IsParameterItem(vecItems[i]);
    const long long llPartner = bParam ? vecFirstOther[uiFile] : vecFirstParam[uiFile];
    if (llPartner >= 0) {
      uiEarlier = size_t(llPartner);
      uiLater = i;
      return true;
    }
    long long& llOwn = bParam ? vecFirstParam[uiFile] : vecFirstOther[uiFile];
    if (llOwn < 0) llOwn = (long long)i;
  }
  return false;
}

void reset_flash_offset(std::vector<QVIMAGE_ITEM>& vecItems, uint_32 uiValue) {
  for (QVIMAGE_ITEM& item : vecItems) item.flash_offset = uiValue;
}

bool set_parameter_offset(std::vector<QVIMAGE_ITEM>& vecItems) {
  if (vecItems.empty()) return false;
  uint_32 uiParameterPartSize = 0;
  int nParameterPos = -1;
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    if (IsParameterItem(item)) nParameterPos = int(i);
    // A running value of 0 counts as "none found yet", so a 0 met during the
    // scan is replaced by the next flash offset after it.
    uint_32 v = item.flash_offset;
    if (v != kUnsetFlashOffset && (uiParameterPartSize == 0 || v < uiParameterPartSize)) uiParameterPartSize = v;
  }
  if (nParameterPos < 0) return false;
  vecItems[nParameterPos].part_size = uiParameterPartSize;
  vecItems[nParameterPos].flash_offset = 0;
  return true;
}

int found_error_partition(const std::vector<PARAM_PART_INFO>& vecParts) {
  for (size_t i = 1; i < vecParts.size(); ++i) {
    const PARAM_PART_INFO& prev = vecParts[i - 1];
    uint_32 uiEnd = prev.part_offset + prev.part_size;  // modulo 2^32 on purpose
    if (vecParts[i].part_offset < uiEnd) return int(i);
  }
  return -1;
}

}  // namespace zarvok
