// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "image_diff.h"

#include <map>

#include "display_text.h"

namespace {

void AddIfDiffers(std::vector<DiffField>& vecFields, const char* strField, const std::string& strA,
                  const std::string& strB, const std::string& jsonA, const std::string& jsonB) {
  if (jsonA != jsonB) vecFields.push_back({strField, strA, strB, jsonA, jsonB, "", ""});
}

void Number(std::vector<DiffField>& vecFields, const char* strField, uint64_t a, uint64_t b) {
  AddIfDiffers(vecFields, strField, Hex(a), Hex(b), std::to_string(a), std::to_string(b));
}

// A value that can pass 2^53: its decimal string too.
void BigNumber(std::vector<DiffField>& vecFields, const char* strField, uint64_t a, uint64_t b) {
  if (a == b) return;
  vecFields.push_back({strField, Hex(a), Hex(b), std::to_string(a), std::to_string(b), std::to_string(a),
                       std::to_string(b)});
}

void Text(std::vector<DiffField>& vecFields, const char* strField, const std::string& a, const std::string& b) {
  AddIfDiffers(vecFields, strField, QuotedText(a), QuotedText(b), JsonTextValue(a), JsonTextValue(b));
}

std::string FlashText(uint_32 v) { return v == kUnsetFlashOffset ? "unset" : Hex(v); }
std::string FlashJson(uint_32 v) { return v == kUnsetFlashOffset ? "null" : std::to_string(v); }

std::vector<DiffField> ItemFields(const ImageInfo& a, size_t i, const ImageInfo& b, size_t j) {
  const QVIMAGE_ITEM &x = a.vecItems[i], &y = b.vecItems[j];
  std::vector<DiffField> f;
  AddIfDiffers(f, "index", std::to_string(i), std::to_string(j), std::to_string(i), std::to_string(j));
  Text(f, "file", ItemFileText(x), ItemFileText(y));
  const ItemChecksum &sa = a.vecChecksums[i], &sb = b.vecChecksums[j];
  AddIfDiffers(f, "sha256", sa.strSha256, sb.strSha256, JsonString(sa.strSha256), JsonString(sb.strSha256));
  BigNumber(f, "size", GetItemSize(x), GetItemSize(y));
  BigNumber(f, "offset", GetItemOffset(x), GetItemOffset(y));
  AddIfDiffers(f, "blocks", std::to_string(x.usespace), std::to_string(y.usespace), std::to_string(x.usespace),
               std::to_string(y.usespace));
  AddIfDiffers(f, "flash_offset", FlashText(x.flash_offset), FlashText(y.flash_offset), FlashJson(x.flash_offset),
               FlashJson(y.flash_offset));
  Number(f, "part_size", x.part_size, y.part_size);
  return f;
}

// The k-th item of each name, in table order.
std::map<std::pair<std::string, size_t>, size_t> ByNameAndRank(const std::vector<QVIMAGE_ITEM>& vecItems) {
  std::map<std::string, size_t> seen;
  std::map<std::pair<std::string, size_t>, size_t> out;
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const std::string strName = ItemNameText(vecItems[i]);
    out[{strName, seen[strName]++}] = i;
  }
  return out;
}

}  // namespace

std::string JsonTextValue(const std::string& str) {
  return IsUtf8(str) ? JsonString(str) : "{\"hex\": \"" + HexBytes(str) + "\"}";
}

ImageDiff DiffImages(const ImageInfo& a, const ImageInfo& b) {
  ImageDiff diff;
  std::vector<DiffField>& h = diff.vecHeader;
  AddIfDiffers(h, "crc", Format("0x%08X", a.check.uiStoredCrc), Format("0x%08X", b.check.uiStoredCrc),
               std::to_string(a.check.uiStoredCrc), std::to_string(b.check.uiStoredCrc));
  BigNumber(h, "length", GetImageLength(a.hdr), GetImageLength(b.hdr));
  Text(h, "machine_model", ModelText(a.hdr), ModelText(b.hdr));
  Text(h, "machine_id", MachineIdText(a.hdr), MachineIdText(b.hdr));
  Text(h, "manufacturer", ManufacturerText(a.hdr), ManufacturerText(b.hdr));
  AddIfDiffers(h, "version", Format("0x%08X (%s)", a.hdr.version, VersionText(a.hdr.version).c_str()),
               Format("0x%08X (%s)", b.hdr.version, VersionText(b.hdr.version).c_str()), std::to_string(a.hdr.version),
               std::to_string(b.hdr.version));
  AddIfDiffers(h, "item_count", std::to_string(a.vecItems.size()), std::to_string(b.vecItems.size()),
               std::to_string(a.vecItems.size()), std::to_string(b.vecItems.size()));

  const auto inA = ByNameAndRank(a.vecItems), inB = ByNameAndRank(b.vecItems);
  // In the order of the first image, then what only the second holds.
  std::vector<long long> vecPartner(a.vecItems.size(), -1);
  std::vector<bool> vecMatchedB(b.vecItems.size(), false);
  for (const auto& entry : inA) {
    auto found = inB.find(entry.first);
    if (found == inB.end()) continue;
    vecPartner[entry.second] = (long long)found->second;
    vecMatchedB[found->second] = true;
  }
  for (size_t i = 0; i < a.vecItems.size(); ++i) {
    ItemDiff d;
    d.strName = ItemNameText(a.vecItems[i]);
    d.llA = (long long)i;
    if (vecPartner[i] < 0) {
      d.kind = ItemDiff::Kind::kRemoved;
    } else {
      d.llB = vecPartner[i];
      d.vecFields = ItemFields(a, i, b, size_t(d.llB));
      if (d.vecFields.empty()) continue;
    }
    diff.vecItems.push_back(d);
  }
  for (size_t j = 0; j < b.vecItems.size(); ++j) {
    if (vecMatchedB[j]) continue;
    ItemDiff d;
    d.kind = ItemDiff::Kind::kAdded;
    d.strName = ItemNameText(b.vecItems[j]);
    d.llB = (long long)j;
    diff.vecItems.push_back(d);
  }
  return diff;
}
