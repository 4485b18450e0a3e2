// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "image_diff.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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
  const std::string strShaA = sa.Sha256Hex(), strShaB = sb.Sha256Hex();
  AddIfDiffers(f, "sha256", strShaA, strShaB, JsonString(strShaA), JsonString(strShaB));
  BigNumber(f, "size", GetItemSize(x), GetItemSize(y));
  BigNumber(f, "offset", GetItemOffset(x), GetItemOffset(y));
  AddIfDiffers(f, "blocks", std::to_string(x.usespace), std::to_string(y.usespace), std::to_string(x.usespace),
               std::to_string(y.usespace));
  AddIfDiffers(f, "flash_offset", FlashText(x.flash_offset), FlashText(y.flash_offset), FlashJson(x.flash_offset),
               FlashJson(y.flash_offset));
  Number(f, "part_size", x.part_size, y.part_size);
  return f;
}

// An item's name as stored, without a copy.
std::string_view NameOf(const QVIMAGE_ITEM& item) {
  return std::string_view(item.name, strnlen(item.name, sizeof item.name));
}

// The item indexes by name, in table order within a name: walked side by
// side, the k-th of a name in one image meets the k-th of that name in the
// other.
std::vector<size_t> ByName(const std::vector<QVIMAGE_ITEM>& vecItems) {
  std::vector<size_t> out(vecItems.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = i;
  std::stable_sort(out.begin(), out.end(),
                   [&](size_t x, size_t y) { return NameOf(vecItems[x]) < NameOf(vecItems[y]); });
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

  // In the order of the first image, then what only the second holds.
  std::vector<long long> vecPartner(a.vecItems.size(), -1);
  std::vector<bool> vecMatchedB(b.vecItems.size(), false);
  {
    const std::vector<size_t> inA = ByName(a.vecItems), inB = ByName(b.vecItems);
    for (size_t i = 0, j = 0; i < inA.size() && j < inB.size();) {
      const std::string_view x = NameOf(a.vecItems[inA[i]]), y = NameOf(b.vecItems[inB[j]]);
      if (x < y) {
        ++i;
      } else if (y < x) {
        ++j;
      } else {
        vecPartner[inA[i]] = (long long)inB[j];
        vecMatchedB[inB[j]] = true;
        ++i;
        ++j;
      }
    }
  }
  // Counted before the list is made: grown one by one, it would reach twice
  // its size.
  std::vector<bool> vecDiffers(a.vecItems.size());
  size_t uiCount = size_t(std::count(vecMatchedB.begin(), vecMatchedB.end(), false));
  for (size_t i = 0; i < a.vecItems.size(); ++i) {
    vecDiffers[i] = vecPartner[i] < 0 || !ItemFields(a, i, b, size_t(vecPartner[i])).empty();
    if (vecDiffers[i]) ++uiCount;
  }
  diff.vecItems.reserve(uiCount);
  for (size_t i = 0; i < a.vecItems.size(); ++i) {
    if (!vecDiffers[i]) continue;
    ItemDiff d;
    d.llA = (long long)i;
    d.llB = vecPartner[i];
    if (d.llB < 0) d.kind = ItemDiff::Kind::kRemoved;
    diff.vecItems.push_back(d);
  }
  for (size_t j = 0; j < b.vecItems.size(); ++j) {
    if (vecMatchedB[j]) continue;
    ItemDiff d;
    d.kind = ItemDiff::Kind::kAdded;
    d.llB = (long long)j;
    diff.vecItems.push_back(d);
  }
  return diff;
}

std::string ItemDiffName(const ImageInfo& a, const ImageInfo& b, const ItemDiff& d) {
  return d.llA >= 0 ? ItemNameText(a.vecItems[size_t(d.llA)]) : ItemNameText(b.vecItems[size_t(d.llB)]);
}

std::vector<DiffField> ItemDiffFields(const ImageInfo& a, const ImageInfo& b, const ItemDiff& d) {
  if (d.kind != ItemDiff::Kind::kChanged) return {};
  return ItemFields(a, size_t(d.llA), b, size_t(d.llB));
}
