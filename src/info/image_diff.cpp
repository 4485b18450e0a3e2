// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info/image_diff.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "info/display_text.h"
#include "lib/item_checksums.h"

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

void Text(std::vector<DiffField>& vecFields, const char* strField, const std::string& a, const std::string& b) {
  AddIfDiffers(vecFields, strField, QuotedText(a), QuotedText(b), JsonTextValue(a), JsonTextValue(b));
}

std::string FlashText(uint_32 v) { return v == kUnsetFlashOffset ? "unset" : Hex(v); }
std::string FlashJson(uint_32 v) { return v == kUnsetFlashOffset ? "null" : std::to_string(v); }

std::vector<DiffField> ItemFields(const ImageInfo& a, size_t i, const ImageInfo& b, size_t j, const ImageDiff& diff,
                                  const ItemDiff& d) {
  const QVIMAGE_ITEM &x = a.vecItems[i], &y = b.vecItems[j];
  std::vector<DiffField> f;
  AddIfDiffers(f, "index", std::to_string(i), std::to_string(j), std::to_string(i), std::to_string(j));
  Text(f, "file", ItemFileText(x), ItemFileText(y));
  std::string strShaA, strShaB;
  if (d.llSha >= 0) {
    const auto& shas = diff.vecShas[size_t(d.llSha)];
    strShaA = HexBytes(std::string(shas.first.begin(), shas.first.end()));
    strShaB = HexBytes(std::string(shas.second.begin(), shas.second.end()));
  }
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

int64_t DataLength(const QVIMAGE_ITEM& item) { return std::max<int64_t>(0, ItemDataRange(item).llSize); }

// Whether the data of paired items differ: by length, by CRC-32, by being
// one byte over and over, then by their bytes (compared knows what earlier comparisons found: any number of
// records may point at one content, or at contents a few bytes apart, and
// comparing each pair in full would cost their number times its size).
// False when either was not summed up. A failed read sets strError.
bool ContentsDiffer(const ImageInfo& a, size_t i, const ImageInfo& b, size_t j, DataComparer& compared,
                    std::string& strError) {
  if (i >= a.vecChecksums.size() || j >= b.vecChecksums.size()) return false;
  const ItemChecksum &sa = a.vecChecksums[i], &sb = b.vecChecksums[j];
  if (!sa.bDone || !sb.bDone) return false;
  if (DataLength(a.vecItems[i]) != DataLength(b.vecItems[j]) || sa.uiCrc != sb.uiCrc) return true;
  const ByteRange ra = ItemDataRange(a.vecItems[i]), rb = ItemDataRange(b.vecItems[j]);
  if (ra.llSize < 1) return false;
  if (sa.bOneByte || sb.bOneByte) return !sa.bOneByte || !sb.bOneByte || sa.uiByte != sb.uiByte;
  const DataVerdict verdict = compared.Compare(ra.ulOffset, rb.ulOffset, uint64_t(ra.llSize));
  const int err = errno;
  switch (verdict) {
    case DataVerdict::kSame:
      return false;
    case DataVerdict::kDiffers:
      return true;
    case DataVerdict::kReadFailedA:
      strError = DisplayText(a.strPath) + ": " + ItemLabel(a.vecItems, i) + ": cannot read: " + ReadErrorText(err);
      return false;
    case DataVerdict::kReadFailedB:
      strError = DisplayText(b.strPath) + ": " + ItemLabel(b.vecItems, j) + ": cannot read: " + ReadErrorText(err);
      return false;
  }
  return false;
}

// The SHA-256 of the listed items' data (vecSha[k] of vecWanted[k]), summed
// up now where the model has none; false with strError when a read fails.
bool ShaOf(const ImageInfo& info, const std::vector<size_t>& vecWanted, std::vector<Sha256Digest>& vecSha,
           std::string& strError) {
  vecSha.assign(vecWanted.size(), Sha256Digest{});
  std::vector<size_t> vecToSum;
  for (size_t k = 0; k < vecWanted.size(); ++k) {
    const ItemChecksum& sum = info.vecChecksums[vecWanted[k]];
    if (sum.bDone && sum.bSha256) {
      vecSha[k] = sum.sha256;
    } else {
      vecToSum.push_back(vecWanted[k]);
    }
  }
  if (vecToSum.empty()) return true;
  const std::vector<ItemChecksum> vecSums =
      SumItems(*info.image, info.vecItems, info.vecContentInImage, true, vecToSum);
  for (size_t k = 0; k < vecWanted.size(); ++k) {
    const size_t i = vecWanted[k];
    if (info.vecChecksums[i].bDone && info.vecChecksums[i].bSha256) continue;
    if (vecSums[i].bReadFailed || !vecSums[i].bDone) {
      strError = DisplayText(info.strPath) + ": " + ItemLabel(info.vecItems, i) + ": cannot read: " +
                 ReadErrorText(vecSums[i].err);
      return false;
    }
    vecSha[k] = vecSums[i].sha256;
  }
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
    return GetItemOffset(a.vecItems[x]) < GetItemOffset(a.vecItems[y]);
  });
  auto end = [](const QVIMAGE_ITEM& item) { return GetItemOffset(item) + uint64_t(item.usespace) * kBlockSize; };
  std::vector<long long> vecCause(a.vecItems.size(), -1);  // by A index: the A index of the item that changed size
  std::vector<long long> vecGroupOf(a.vecItems.size(), -1);
  for (size_t k = 1; k < vecStored.size(); ++k) {
    const size_t p = vecStored[k - 1], q = vecStored[k];
    const QVIMAGE_ITEM &pa = a.vecItems[p], &pb = b.vecItems[size_t(vecPartner[p])];
    const QVIMAGE_ITEM &qa = a.vecItems[q], &qb = b.vecItems[size_t(vecPartner[q])];
    // Unsigned arithmetic: equal differences modulo 2^64 are equal gaps.
    if (GetItemOffset(qa) - end(pa) != GetItemOffset(qb) - end(pb)) continue;
    if (pa.usespace != pb.usespace)
      vecCause[q] = (long long)p;
    else if (GetItemOffset(pa) != GetItemOffset(pb))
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
      group.llShift = int64_t(GetItemOffset(b.vecItems[size_t(d.llB)]) - GetItemOffset(a.vecItems[q]));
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
  // Contents are compared pair by pair; those that differ are hashed
  // afterwards, each image in one walk.
  std::vector<size_t> vecShaA, vecShaB;
  std::vector<bool> vecContentDiffers(a.vecItems.size(), false);
  // A model loaded without an image has no contents to compare.
  DataComparer compared(a.image ? a.image->Fd() : -1, b.image ? b.image->Fd() : -1);
  for (size_t i = 0; i < a.vecItems.size() && diff.strReadError.empty(); ++i)
    if (vecPartner[i] >= 0 && ContentsDiffer(a, i, b, size_t(vecPartner[i]), compared, diff.strReadError)) {
      vecContentDiffers[i] = true;
      vecShaA.push_back(i);
      vecShaB.push_back(size_t(vecPartner[i]));
    }
  std::vector<Sha256Digest> vecHashA, vecHashB;
  if (!diff.strReadError.empty() || !ShaOf(a, vecShaA, vecHashA, diff.strReadError) ||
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
