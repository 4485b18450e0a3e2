// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "image_diff.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "display_text.h"
#include <new>

namespace zarvok::info {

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

void TextField(std::vector<DiffField>& vecFields, const char* strField, const std::string& a, const std::string& b) {
  AddIfDiffers(vecFields, strField, QuotedText(a), QuotedText(b), JsonTextValue(a), JsonTextValue(b));
}

std::string FlashText(uint32_t v) { return v == ZARVOK_UNSET_FLASH_OFFSET ? "unset" : Hex(v); }
std::string FlashJson(uint32_t v) { return v == ZARVOK_UNSET_FLASH_OFFSET ? "null" : std::to_string(v); }

std::vector<DiffField> ItemFields(const ImageInfo& a, size_t i, const ImageInfo& b, size_t j, const ImageDiff& diff,
                                  const ItemDiff& d) {
  const InfoItem &x = a.vecItems[i], &y = b.vecItems[j];
  std::vector<DiffField> f;
  AddIfDiffers(f, "index", std::to_string(i), std::to_string(j), std::to_string(i), std::to_string(j));
  TextField(f, "file", ItemFileText(x), ItemFileText(y));
  std::string strShaA, strShaB;
  if (d.llSha >= 0) {
    const auto& shas = diff.vecShas[size_t(d.llSha)];
    strShaA = HexBytes(std::string(shas.first.begin(), shas.first.end()));
    strShaB = HexBytes(std::string(shas.second.begin(), shas.second.end()));
  }
  AddIfDiffers(f, "sha256", strShaA, strShaB, JsonString(strShaA), JsonString(strShaB));
  BigNumber(f, "size", x.size, y.size);
  BigNumber(f, "offset", x.offset, y.offset);
  AddIfDiffers(f, "blocks", std::to_string(x.blocks), std::to_string(y.blocks), std::to_string(x.blocks),
               std::to_string(y.blocks));
  AddIfDiffers(f, "flash_offset", FlashText(x.flash_offset), FlashText(y.flash_offset), FlashJson(x.flash_offset),
               FlashJson(y.flash_offset));
  Number(f, "part_size", x.part_size, y.part_size);
  return f;
}

// An item's name as stored, without a copy.
std::string_view NameOf(const InfoItem& item) { return std::string_view(item.name.data, item.name.size); }

// The item indexes by name, in table order within a name: walked side by
// side, the k-th of a name in one image meets the k-th of that name in the
// other.
std::vector<size_t> ByName(const ItemList& vecItems) {
  std::vector<size_t> out(vecItems.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = i;
  std::stable_sort(out.begin(), out.end(),
                   [&](size_t x, size_t y) { return NameOf(vecItems[x]) < NameOf(vecItems[y]); });
  return out;
}

// The SHA-256 of the listed items' data (vecSha[k] of vecWanted[k]): the
// load's where it has them, else summed up now; false with strError when a
// read fails.
bool ShaOf(const ImageInfo& info, const std::vector<size_t>& vecWanted, std::vector<Sha256>& vecSha,
           std::string& strError) {
  vecSha.assign(vecWanted.size(), Sha256{});
  for (size_t k = 0; k < vecWanted.size(); ++k) {
    const size_t i = vecWanted[k];
    if (info.sums == InfoSums::kSha256) {
      const InfoChecksum sum = ChecksumOf(info, i);
      if (sum.bDone) {
        vecSha[k] = sum.sha256;
        continue;
      }
    }
    zarvok_error error;
    if (zarvok_item_checksums(info.image.get(), i, nullptr, vecSha[k].data(), &error) != ZARVOK_OK) {
      if (error.status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
      strError = DisplayText(info.strPath) + ": " + ItemLabel(info.vecItems, i) + ": cannot read: " +
                 ReadErrorText(error.sys_errno);
      return false;
    }
  }
  return true;
}

// Which paired items' data differ (zarvok_compare_items: by their sums, then
// by their bytes, through one comparer, since any number of records may
// point at one content or at contents a few bytes apart); items not summed
// up are taken as the same. False with strError when a read fails.
bool ContentsDiffer(const ImageInfo& a, const ImageInfo& b, const std::vector<long long>& vecPartner,
                    std::vector<bool>& vecDiffers, std::string& strError) {
  vecDiffers.assign(a.vecItems.size(), false);
  // A model loaded without an image has no contents to compare.
  if (!a.image || !b.image) return true;
  std::vector<size_t> vecPairs;
  for (size_t i = 0; i < a.vecItems.size(); ++i) {
    if (vecPartner[i] < 0) continue;
    vecPairs.push_back(i);
    vecPairs.push_back(size_t(vecPartner[i]));
  }
  std::vector<unsigned char> vecVerdicts(vecPairs.size() / 2, ZARVOK_DATA_UNKNOWN);
  zarvok_error error;
  if (zarvok_compare_items(a.image.get(), b.image.get(), vecPairs.data(), vecVerdicts.size(), vecVerdicts.data(),
                           &error) != ZARVOK_OK) {
    if (error.status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
    const ImageInfo& side = error.found == 0 ? a : b;
    strError = DisplayText(side.strPath) + ": " + ItemLabel(side.vecItems, size_t(error.item)) + ": cannot read: " +
               ReadErrorText(error.sys_errno);
    return false;
  }
  for (size_t k = 0; k < vecVerdicts.size(); ++k)
    if (vecVerdicts[k] == ZARVOK_DATA_DIFFERS) vecDiffers[vecPairs[2 * k]] = true;
  return true;
}

// Which changed items only moved by the size change of an item stored
// before them, grouped by that item. Walked in the first image's storage
// order (offset, then index), an item follows the paired item stored just
// before it when the gap from the end of that one's blocks to its own start
// is the same in both images: it moved because that one changed its block
// count, or because that one moved for such a reason itself.
void GroupOffsets(const ImageInfo& a, const ImageInfo& b, const std::vector<long long>& vecPartner, ImageDiff& diff) {
  std::vector<long long> vecEntry(a.vecItems.size(), -1);
  for (size_t k = 0; k < diff.vecItems.size(); ++k)
    if (diff.vecItems[k].kind == ItemDiff::Kind::kChanged) vecEntry[size_t(diff.vecItems[k].llA)] = (long long)k;
  std::vector<size_t> vecStored;
  for (size_t i = 0; i < a.vecItems.size(); ++i)
    if (vecPartner[i] >= 0) vecStored.push_back(i);
  std::stable_sort(vecStored.begin(), vecStored.end(), [&](size_t x, size_t y) {
    return a.vecItems[x].offset < a.vecItems[y].offset;
  });
  auto end = [](const InfoItem& item) { return item.offset + uint64_t(item.blocks) * kBlockBytes; };
  std::vector<long long> vecCause(a.vecItems.size(), -1);  // by A index: the A index of the item that changed size
  std::vector<long long> vecGroupOf(a.vecItems.size(), -1);
  for (size_t k = 1; k < vecStored.size(); ++k) {
    const size_t p = vecStored[k - 1], q = vecStored[k];
    const InfoItem &pa = a.vecItems[p], &pb = b.vecItems[size_t(vecPartner[p])];
    const InfoItem &qa = a.vecItems[q], &qb = b.vecItems[size_t(vecPartner[q])];
    // Unsigned arithmetic: equal differences modulo 2^64 are equal gaps.
    if (qa.offset - end(pa) != qb.offset - end(pb)) continue;
    if (pa.blocks != pb.blocks)
      vecCause[q] = (long long)p;
    else if (pa.offset != pb.offset)
      vecCause[q] = vecCause[p];
  }
  for (size_t q : vecStored) {
    const long long k = vecEntry[q];
    if (k < 0 || vecCause[q] < 0 || vecEntry[size_t(vecCause[q])] < 0) continue;
    ItemDiff& d = diff.vecItems[size_t(k)];
    const std::vector<DiffField> f = ItemFields(a, q, b, size_t(d.llB), diff, d);
    if (f.size() != 1 || f[0].strField != "offset") continue;
    const size_t cause = size_t(vecEntry[size_t(vecCause[q])]);
    d.llFollows = (long long)cause;
    long long& g = vecGroupOf[size_t(vecCause[q])];
    if (g < 0) {
      g = (long long)diff.vecGroups.size();
      OffsetGroup group;
      group.uiCause = cause;
      group.llShift = int64_t(b.vecItems[size_t(d.llB)].offset - a.vecItems[q].offset);
      group.llFirst = (long long)q;
      diff.vecGroups.push_back(group);
    }
    OffsetGroup& group = diff.vecGroups[size_t(g)];
    ++group.uiCount;
    group.llFirst = std::min(group.llFirst, (long long)q);
    group.llLast = std::max(group.llLast, (long long)q);
  }
  std::stable_sort(diff.vecGroups.begin(), diff.vecGroups.end(),
                   [](const OffsetGroup& x, const OffsetGroup& y) { return x.uiCause < y.uiCause; });
}

}  // namespace

std::string JsonTextValue(const std::string& str) {
  return IsUtf8(str) ? JsonString(str) : "{\"hex\": \"" + HexBytes(str) + "\"}";
}

ImageDiff DiffImages(const ImageInfo& a, const ImageInfo& b) {
  ImageDiff diff;
  std::vector<DiffField>& h = diff.vecHeader;
  const struct zarvok_header &ha = a.header, &hb = b.header;
  AddIfDiffers(h, "crc", Format("0x%08X", ha.stored_crc), Format("0x%08X", hb.stored_crc),
               std::to_string(ha.stored_crc), std::to_string(hb.stored_crc));
  BigNumber(h, "length", ha.length, hb.length);
  TextField(h, "machine_model", Text(ha.model), Text(hb.model));
  TextField(h, "machine_id", Text(ha.machine_id), Text(hb.machine_id));
  TextField(h, "manufacturer", Text(ha.manufacturer), Text(hb.manufacturer));
  AddIfDiffers(h, "version", Format("0x%08X (%s)", ha.version, VersionText(ha.version).c_str()),
               Format("0x%08X (%s)", hb.version, VersionText(hb.version).c_str()), std::to_string(ha.version),
               std::to_string(hb.version));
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
  // Contents are compared pair by pair; those that differ are hashed
  // afterwards, each image in one walk.
  std::vector<size_t> vecShaA, vecShaB;
  std::vector<bool> vecContentDiffers;
  if (!ContentsDiffer(a, b, vecPartner, vecContentDiffers, diff.strReadError)) return diff;
  for (size_t i = 0; i < a.vecItems.size(); ++i)
    if (vecContentDiffers[i]) {
      vecShaA.push_back(i);
      vecShaB.push_back(size_t(vecPartner[i]));
    }
  std::vector<Sha256> vecHashA, vecHashB;
  if (!ShaOf(a, vecShaA, vecHashA, diff.strReadError) ||
      !ShaOf(b, vecShaB, vecHashB, diff.strReadError))
    return diff;
  diff.vecShas.reserve(vecHashA.size());
  for (size_t k = 0; k < vecHashA.size(); ++k) diff.vecShas.emplace_back(vecHashA[k], vecHashB[k]);
  // Item i's entry; k counts the contents that differ before it.
  auto itemDiff = [&](size_t i, size_t& k) {
    ItemDiff d;
    d.llA = (long long)i;
    d.llB = vecPartner[i];
    if (d.llB < 0) {
      d.kind = ItemDiff::Kind::kRemoved;
    } else if (vecContentDiffers[i]) {
      d.llSha = (long long)k++;
    }
    return d;
  };
  // Counted before the list is made: grown one by one, it would reach twice
  // its size.
  std::vector<bool> vecDiffers(a.vecItems.size());
  size_t uiCount = size_t(std::count(vecMatchedB.begin(), vecMatchedB.end(), false));
  size_t k = 0;
  for (size_t i = 0; i < a.vecItems.size(); ++i) {
    const ItemDiff d = itemDiff(i, k);
    vecDiffers[i] = d.llB < 0 || !ItemFields(a, i, b, size_t(d.llB), diff, d).empty();
    if (vecDiffers[i]) ++uiCount;
  }
  diff.vecItems.reserve(uiCount);
  k = 0;
  for (size_t i = 0; i < a.vecItems.size(); ++i) {
    const ItemDiff d = itemDiff(i, k);
    if (!vecDiffers[i]) continue;
    diff.vecItems.push_back(d);
  }
  for (size_t j = 0; j < b.vecItems.size(); ++j) {
    if (vecMatchedB[j]) continue;
    ItemDiff d;
    d.kind = ItemDiff::Kind::kAdded;
    d.llB = (long long)j;
    diff.vecItems.push_back(d);
  }
  GroupOffsets(a, b, vecPartner, diff);
  return diff;
}

std::string ItemDiffName(const ImageInfo& a, const ImageInfo& b, const ItemDiff& d) {
  return d.llA >= 0 ? ItemNameText(a.vecItems[size_t(d.llA)]) : ItemNameText(b.vecItems[size_t(d.llB)]);
}

std::vector<DiffField> ItemDiffFields(const ImageInfo& a, const ImageInfo& b, const ImageDiff& diff, const ItemDiff& d) {
  if (d.kind != ItemDiff::Kind::kChanged) return {};
  return ItemFields(a, size_t(d.llA), b, size_t(d.llB), diff, d);
}

std::string OffsetGroupLine(const ImageInfo& a, const ImageInfo& b, const ImageDiff& diff, const OffsetGroup& g) {
  const ItemDiff& cause = diff.vecItems[g.uiCause];
  const uint64_t ulMagnitude = g.llShift < 0 ? 0 - uint64_t(g.llShift) : uint64_t(g.llShift);
  std::string s = "items after " + DisplayText(ItemDiffName(a, b, cause)) + " (#" + std::to_string(cause.llA) +
                  "): offset: " + (g.llShift < 0 ? "-" : "+") + Hex(ulMagnitude) + " (" + std::to_string(g.uiCount) +
                  (g.uiCount == 1 ? " item, #" : " items, #") + std::to_string(g.llFirst);
  if (g.llLast != g.llFirst) s += " to #" + std::to_string(g.llLast);
  return s + ")";
}

}  // namespace zarvok::info
