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

// Why a pair's contents cannot be compared: one of them lies outside its
// image (a damaged image loaded all the same); empty when both lie inside.
std::string OutsideText(const ImageInfo& a, size_t i, const ImageInfo& b, size_t j) {
  for (const auto& side : {std::make_pair(&a, i), std::make_pair(&b, j)}) {
    const ImageInfo& info = *side.first;
    if (side.second < info.vecContentInImage.size() && info.vecContentInImage[side.second]) continue;
    const InfoItem& item = info.vecItems[side.second];
    return DisplayText(info.strPath) + ": its content of " + Hex(item.size) + " bytes at " + Hex(item.offset) +
           " runs past the end of the image (" + Hex(info.header.file_size - 4) + ")";
  }
  return "";
}

// What the comparison could not do for one pair: the reason on its line,
// and the first read that failed for standard error.
struct Missed {
  ImageDiff& diff;
  std::vector<long long>& vecWhyNot;  // by index in the first image
  void Add(size_t i, std::string strWhy) {
    if (vecWhyNot[i] >= 0) return;
    vecWhyNot[i] = (long long)diff.vecNotCompared.size();
    diff.vecNotCompared.push_back(std::move(strWhy));
  }
  void ReadFailed(size_t i, const ImageInfo& side, size_t uiItem, const zarvok_error& error) {
    if (error.status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
    const std::string strWhy = "cannot read: " + ReadErrorText(error.sys_errno);
    if (diff.strReadError.empty())
      diff.strReadError = DisplayText(side.strPath) + ": " + ItemLabel(side.vecItems, uiItem) + ": " + strWhy;
    Add(i, DisplayText(side.strPath) + ": " + strWhy);
  }
};

// The SHA-256 of the listed items' data (vecSha[k] of vecWanted[k], the
// k-th item of vecFirst in the first image): the load's where it has them,
// else summed up now; an item whose read fails is missed, vecDone[k] false.
void ShaOf(const ImageInfo& info, const std::vector<size_t>& vecWanted, const std::vector<size_t>& vecFirst,
           std::vector<Sha256>& vecSha, std::vector<bool>& vecDone, Missed& missed) {
  vecSha.assign(vecWanted.size(), Sha256{});
  for (size_t k = 0; k < vecWanted.size(); ++k) {
    const size_t i = vecWanted[k];
    if (!vecDone[k]) continue;
    if (info.sums == InfoSums::kSha256) {
      const InfoChecksum sum = ChecksumOf(info, i);
      if (sum.bDone) {
        vecSha[k] = sum.sha256;
        continue;
      }
    }
    zarvok_error error;
    if (zarvok_item_checksums(info.image.get(), i, nullptr, vecSha[k].data(), &error) != ZARVOK_OK) {
      missed.ReadFailed(vecFirst[k], info, i, error);
      vecDone[k] = false;
    }
  }
}

// Which paired items' data differ (zarvok_compare_items: by their sums, then
// by their bytes, through one comparer, since any number of records may
// point at one content or at contents a few bytes apart); items not summed
// up are taken as the same. A pair that cannot be compared is missed: its
// content outside its image, or a read that fails, after which the pairs
// after it are compared all the same.
void ContentsDiffer(const ImageInfo& a, const ImageInfo& b, const std::vector<long long>& vecPartner,
                    std::vector<bool>& vecDiffers, Missed& missed) {
  vecDiffers.assign(a.vecItems.size(), false);
  // A model loaded without an image has no contents to compare.
  if (!a.image || !b.image) return;
  std::vector<size_t> vecPairs;
  for (size_t i = 0; i < a.vecItems.size(); ++i) {
    if (vecPartner[i] < 0) continue;
    vecPairs.push_back(i);
    vecPairs.push_back(size_t(vecPartner[i]));
  }
  // Not yet decided: the call sets the verdicts of the pairs before one whose read fails.
  constexpr unsigned char kPending = 0xFF;
  std::vector<unsigned char> vecVerdicts(vecPairs.size() / 2, kPending);
  for (size_t from = 0; from < vecVerdicts.size();) {
    zarvok_error error;
    if (zarvok_compare_items(a.image.get(), b.image.get(), vecPairs.data() + 2 * from, vecVerdicts.size() - from,
                             vecVerdicts.data() + from, &error) == ZARVOK_OK)
      break;
    if (error.status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
    size_t k = from;
    while (k < vecVerdicts.size() && vecVerdicts[k] != kPending) ++k;
    if (k == vecVerdicts.size()) break;
    const ImageInfo& side = error.found == 0 ? a : b;
    missed.ReadFailed(vecPairs[2 * k], side, size_t(error.item), error);
    vecVerdicts[k] = ZARVOK_DATA_UNKNOWN;
    from = k + 1;
  }
  for (size_t k = 0; k < vecVerdicts.size(); ++k) {
    const size_t i = vecPairs[2 * k], j = vecPairs[2 * k + 1];
    if (vecVerdicts[k] == ZARVOK_DATA_DIFFERS) vecDiffers[i] = true;
    if (vecVerdicts[k] != ZARVOK_DATA_UNKNOWN) continue;
    const std::string strOutside = OutsideText(a, i, b, j);
    if (!strOutside.empty()) missed.Add(i, strOutside);
  }
}

int AppendData(void* user, const void* data, uint64_t size) {
  std::string& str = *static_cast<std::string*>(user);
  if (data)
    str.append(static_cast<const char*>(data), size_t(size));
  else
    str.append(size_t(size), '\0');
  return 0;
}

// Item i's data (a parameter file, a few KiB at most); false when a read fails.
bool ReadText(const ImageInfo& info, size_t i, std::string& str, zarvok_error& error) {
  return zarvok_read_item(info.image.get(), i, AppendData, &str, &error) == ZARVOK_OK;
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
    if (d.llNotCompared >= 0) continue;  // its line says so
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
  std::vector<long long> vecWhyNot(a.vecItems.size(), -1);
  Missed missed{diff, vecWhyNot};
  std::vector<bool> vecContentDiffers;
  ContentsDiffer(a, b, vecPartner, vecContentDiffers, missed);
  std::vector<size_t> vecShaA, vecShaB;
  for (size_t i = 0; i < a.vecItems.size(); ++i)
    if (vecContentDiffers[i] && vecWhyNot[i] < 0) {
      vecShaA.push_back(i);
      vecShaB.push_back(size_t(vecPartner[i]));
    }
  std::vector<Sha256> vecHashA, vecHashB;
  std::vector<bool> vecHashed(vecShaA.size(), true);
  ShaOf(a, vecShaA, vecShaA, vecHashA, vecHashed, missed);
  ShaOf(b, vecShaB, vecShaA, vecHashB, vecHashed, missed);
  std::vector<long long> vecShaIndex(a.vecItems.size(), -1);
  for (size_t k = 0; k < vecHashA.size(); ++k) {
    if (!vecHashed[k]) continue;
    vecShaIndex[vecShaA[k]] = (long long)diff.vecShas.size();
    diff.vecShas.emplace_back(vecHashA[k], vecHashB[k]);
  }
  // The parameter files, when their items' data differ.
  if (a.llParamItem >= 0 && b.llParamItem >= 0 && vecPartner[size_t(a.llParamItem)] == b.llParamItem &&
      vecShaIndex[size_t(a.llParamItem)] >= 0) {
    const size_t pa = size_t(a.llParamItem), pb = size_t(b.llParamItem);
    std::string strA, strB;
    zarvok_error error;
    if (!ReadText(a, pa, strA, error))
      missed.ReadFailed(pa, a, pa, error);
    else if (!ReadText(b, pb, strB, error))
      missed.ReadFailed(pa, b, pb, error);
    else
      diff.vecParamLines = ParameterTextDiff(strA, strB);
  }
  // Item i's entry.
  auto itemDiff = [&](size_t i) {
    ItemDiff d;
    d.llA = (long long)i;
    d.llB = vecPartner[i];
    d.llNotCompared = vecWhyNot[i];
    if (d.llB < 0) d.kind = ItemDiff::Kind::kRemoved;
    d.llSha = vecShaIndex[i];
    return d;
  };
  // Counted before the list is made: grown one by one, it would reach twice
  // its size.
  std::vector<bool> vecDiffers(a.vecItems.size());
  size_t uiCount = size_t(std::count(vecMatchedB.begin(), vecMatchedB.end(), false));
  for (size_t i = 0; i < a.vecItems.size(); ++i) {
    const ItemDiff d = itemDiff(i);
    vecDiffers[i] = d.llB < 0 || d.llNotCompared >= 0 || !ItemFields(a, i, b, size_t(d.llB), diff, d).empty();
    if (vecDiffers[i]) ++uiCount;
  }
  diff.vecItems.reserve(uiCount);
  diff.vecUnchanged.reserve(size_t(std::count(vecDiffers.begin(), vecDiffers.end(), false)));
  for (size_t i = 0; i < a.vecItems.size(); ++i) {
    if (vecDiffers[i])
      diff.vecItems.push_back(itemDiff(i));
    else
      diff.vecUnchanged.emplace_back(i, size_t(vecPartner[i]));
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

std::vector<std::string> ParameterTextDiff(const std::string& a, const std::string& b) {
  // The lines with their '\n', so that a last line without one differs
  // from the same line with it.
  auto split = [](const std::string& str) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < str.size();) {
      const size_t end = str.find('\n', at);
      const size_t next = end == std::string::npos ? str.size() : end + 1;
      lines.emplace_back(str.data() + at, next - at);
      at = next;
    }
    return lines;
  };
  const std::vector<std::string_view> x = split(a), y = split(b);
  size_t head = 0;
  while (head < x.size() && head < y.size() && x[head] == y[head]) ++head;
  size_t tail = 0;
  while (tail < x.size() - head && tail < y.size() - head && x[x.size() - 1 - tail] == y[y.size() - 1 - tail]) ++tail;
  const size_t n = x.size() - head - tail, m = y.size() - head - tail;
  // The edit script of the lines between, front to back: '=' a line of
  // both, '-' one of a only, '+' one of b only.
  std::string ops;
  constexpr size_t kMostPairs = size_t(1) << 22;
  if (n > 0 && m > 0 && n <= kMostPairs / m) {
    // The longest common subsequence from each pair of places on (the
    // shorter text's length bounds every value: 2048 at most here).
    std::vector<uint16_t> lcs((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint16_t& { return lcs[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        at(i, j) = x[head + i] == y[head + j] ? uint16_t(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
    size_t i = 0, j = 0;
    while (i < n && j < m) {
      if (x[head + i] == y[head + j]) {
        ops += '=';
        ++i, ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ops += '-';
        ++i;
      } else {
        ops += '+';
        ++j;
      }
    }
    ops.append(n - i, '-');
    ops.append(m - j, '+');
  } else {
    ops.assign(n, '-');
    ops.append(m, '+');
  }
  std::vector<std::string> out;
  auto range = [](size_t start, size_t count) {
    // diff's form: the line before an empty range, ",count" but for one line.
    if (count == 0) return std::to_string(start) + ",0";
    return count == 1 ? std::to_string(start + 1) : std::to_string(start + 1) + "," + std::to_string(count);
  };
  auto line = [&](char sign, std::string_view text) {
    const bool bEnded = !text.empty() && text.back() == '\n';
    out.push_back(sign + std::string(text.substr(0, text.size() - (bEnded ? 1 : 0))));
    if (!bEnded) out.push_back("\\ No newline at end of file");
  };
  size_t i = head, j = head;
  for (size_t k = 0; k < ops.size();) {
    if (ops[k] == '=') {
      ++i, ++j, ++k;
      continue;
    }
    size_t removed = 0, added = 0, end = k;
    for (; end < ops.size() && ops[end] != '='; ++end) (ops[end] == '-' ? removed : added)++;
    out.push_back("@@ -" + range(i, removed) + " +" + range(j, added) + " @@");
    for (size_t r = 0; r < removed; ++r) line('-', x[i + r]);
    for (size_t r = 0; r < added; ++r) line('+', y[j + r]);
    i += removed, j += added, k = end;
  }
  return out;
}

std::string SizeChangeText(uint64_t ulA, uint64_t ulB) {
  const bool bGrew = ulB >= ulA;
  std::string s = HumanSize(ulA) + " -> " + HumanSize(ulB) + ", " + (bGrew ? "+" : "-") +
                  HumanSize(bGrew ? ulB - ulA : ulA - ulB);
  if (ulA == 0) return s;
  // In tenths of a percent, rounded.
  const long double ldTenths = (long double)(bGrew ? ulB - ulA : ulA - ulB) * 1000 / (long double)ulA + 0.5L;
  const unsigned long long tenths = (unsigned long long)ldTenths;
  return s + Format(", %s%llu.%llu %%", bGrew ? "+" : "-", tenths / 10, tenths % 10);
}

uint64_t FillTenths(uint64_t ulSize, uint64_t ulPartBytes) {
  if (ulPartBytes == 0) return 0;
  return uint64_t((long double)ulSize * 1000 / (long double)ulPartBytes + 0.5L);
}

bool PartitionBytes(const ImageInfo& info, size_t i, uint64_t& ulBytes) {
  if (!info.strLayoutProblem.empty() || info.vecParts.empty() || i >= info.layout.vecFits.size()) return false;
  const InfoFit::Kind kind = info.layout.vecFits[i].kind;
  if (kind != InfoFit::Kind::kFits && kind != InfoFit::Kind::kMisfit) return false;
  if (info.vecItems[i].part_size == 0) return false;  // nothing to fill
  ulBytes = uint64_t(info.vecItems[i].part_size) * info.layout.ulUnit;
  return true;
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
