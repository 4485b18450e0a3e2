// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "device_profile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "display_text.h"
#include "layout_text.h"

namespace zarvok::info {

namespace {

// A layout that ends beyond this cannot be a flash's: it was read in the
// wrong unit.
constexpr uint64_t kMostFlashBytes = uint64_t(2) << 40;

using Kind = InfoFinding::Kind;
using Wide = unsigned __int128;

// What each key takes, as a usage error says it.
std::string KeyTakes(const std::string& strKey) {
  if (strKey == "device.part_unit")
    return "'bytes', 'sectors' or the bytes per partition unit, from 1 to " + std::to_string(kMaxPartUnit);
  if (strKey == "device.flash_size") return "a size (\"32 GiB\", \"4 MiB\" or a number of bytes)";
  if (strKey == "rules.min_free" || strKey == "rules.max_growth")
    return "a percentage (\"10%\") or a size (\"4 MiB\" or a number of bytes)";
  if (strKey == "rules.unchanged" || strKey == "rules.required") return "an array of item names";
  return "a table";
}

// Why the library could not read a profile, in zarvok-info's words: the
// place first ("device.toml:4"), as a compiler names one.
std::string ProfileErrorText(const std::string& strPath, const zarvok_error& error, const zarvok_profile_fault& fault) {
  const std::string strFile = DisplayText(strPath);
  const std::string strAt = strFile + ":" + std::to_string(fault.line);
  const std::string strKey = DisplayText(fault.key);
  switch (error.status) {
    case ZARVOK_E_OPEN:
      return strFile + ": cannot open the profile: " + strerror(error.sys_errno);
    case ZARVOK_E_NOT_REGULAR:
      return strFile + ": the profile is not a regular file";
    case ZARVOK_E_READ:
      return strFile + ": cannot read the profile: " + ReadErrorText(error.sys_errno);
    case ZARVOK_E_TOO_LARGE:
      return strFile + ": the profile is larger than 1 MiB (" + std::to_string(error.found) + " bytes)";
    case ZARVOK_E_NO_MEMORY:
      throw std::bad_alloc();
    default:
      break;
  }
  switch (error.detail) {
    case ZARVOK_DETAIL_PROFILE_SYNTAX:
      return strAt + ":" + std::to_string(fault.column) + ": not TOML: " + DisplayText(fault.text);
    case ZARVOK_DETAIL_PROFILE_UNKNOWN_KEY:
      return strAt + ": unknown " +
             (strchr(fault.key, '.') || strcmp(fault.text, "{...}") != 0 ? "key " + strKey
                                                                          : "table [" + strKey + "]") +
             " (a profile has [device] part_unit and flash_size, [rules] min_free, max_growth, unchanged and "
             "required)";
    case ZARVOK_DETAIL_PROFILE_WRONG_TYPE:
    case ZARVOK_DETAIL_PROFILE_BAD_SIZE:
    case ZARVOK_DETAIL_PROFILE_BAD_PERCENT:
    case ZARVOK_DETAIL_PROFILE_BAD_UNIT:
      return strAt + ": " + strKey + " takes " + KeyTakes(fault.key) + ", not '" + DisplayText(fault.text) + "'";
    default:
      return strFile + ": " + error.message;
  }
}

ProfileLimit LimitOf(const zarvok_profile* profile, zarvok_profile_setting setting) {
  zarvok_profile_value value;
  zarvok_profile_get(profile, setting, &value);
  ProfileLimit limit;
  limit.bSet = value.set;
  limit.bPercent = value.is_percent;
  limit.ulBytes = value.bytes;
  limit.uiPercentX100 = value.percent_x100;
  limit.uiLine = value.line;
  limit.value = value;
  limit.value.names = nullptr;  // a limit has none; nothing of the profile is kept
  limit.value.name_count = 0;
  return limit;
}

ProfileNames NamesOf(const zarvok_profile* profile, zarvok_profile_setting setting) {
  zarvok_profile_value value;
  zarvok_profile_get(profile, setting, &value);
  ProfileNames names;
  names.bSet = value.set;
  names.uiLine = value.line;
  for (size_t i = 0; i < value.name_count; ++i) names.vecNames.emplace_back(value.names[i].data, value.names[i].size);
  return names;
}

// "10%", "2.5%", "0.25%".
std::string PercentText(uint32_t uiX100) {
  std::string str = std::to_string(uiX100 / 100);
  if (uiX100 % 100) str += Format(".%02u", unsigned(uiX100 % 100));
  if (str.back() == '0' && str.find('.') != std::string::npos) str.pop_back();
  return str + "%";
}

std::string LimitText(const ProfileLimit& limit) {
  return limit.bPercent ? PercentText(limit.uiPercentX100) : BytesText(limit.ulBytes);
}

// part / whole in percent with one decimal, rounded down so that a
// partition just under full never reads as 100.0 %.
std::string ShareText(uint64_t ulPart, uint64_t ulWhole) {
  if (ulWhole == 0) return "100.0 %";
  const uint64_t ulTenths = uint64_t(Wide(ulPart) * 1000 / ulWhole);
  return Format("%llu.%llu %%", (unsigned long long)(ulTenths / 10), (unsigned long long)(ulTenths % 10));
}

// "(device.toml:6: min_free)": where the rule stands.
std::string RulePlace(const InfoLayout& layout, uint32_t uiLine, const char* strKey) {
  return "(" + DisplayText(layout.profile->strPath) + ":" + std::to_string(uiLine) + ": " + strKey + ")";
}

std::string ItemRef(const ImageInfo& info, size_t i) { return ItemLabel(info.vecItems, i); }

// Where the layout ends in bytes: the parameter file's partitions, or the
// items' records when it lists none; a partition that grows counts by its
// start. bPart and uiIndex say which ends last.
struct LayoutEnd {
  bool bFound = false;
  bool bPart = false;
  bool bGrows = false;
  size_t uiIndex = 0;
  uint64_t ulEnd = 0;
};

LayoutEnd EndOf(const ImageInfo& info, uint64_t ulUnit) {
  LayoutEnd end;
  auto take = [&](bool bPart, size_t i, uint64_t ulOffset, uint64_t ulSize, bool bGrows) {
    const uint64_t ulEnd = (ulOffset + (bGrows ? 0 : ulSize)) * ulUnit;
    if (!end.bFound || ulEnd > end.ulEnd) end = {true, bPart, bGrows, i, ulEnd};
  };
  for (size_t i = 0; i < info.vecParts.size(); ++i) {
    const InfoPart& p = info.vecParts[i];
    take(true, i, p.uiOffset, p.uiSize, p.bGrows);
  }
  for (size_t i = 0; info.vecParts.empty() && i < info.vecItems.size(); ++i) {
    const InfoItem& item = info.vecItems[i];
    if (item.flash_offset == ZARVOK_UNSET_FLASH_OFFSET) continue;
    take(false, i, item.flash_offset, item.part_size, item.part_size == ZARVOK_PARTITION_GROWS);
  }
  return end;
}

InfoFinding Finding(Kind kind, uint32_t uiFirst, uint32_t uiSecond, uint8_t uiItems, uint8_t uiPartitions,
                    uint64_t ulValue = 0) {
  InfoFinding f;
  f.kind = kind;
  f.uiFirst = uiFirst;
  f.uiSecond = uiSecond;
  f.uiItems = uiItems;
  f.uiPartitions = uiPartitions;
  f.ulValue = ulValue;
  return f;
}

InfoFinding EndFinding(Kind kind, const LayoutEnd& end) {
  return Finding(kind, uint32_t(end.uiIndex), 0, !end.bPart, end.bPart, end.ulEnd);
}

// Whether a layout read in its unit is one no flash has: it ends past
// 2 TiB, or every item with content in a partition of its own size fills
// under 1 % of it. The finding, when it is.
bool ImplausibleLayout(const ImageInfo& info, const InfoLayout& layout, InfoFinding& finding) {
  // Partitions read in bytes can be too small, never too large: no smaller
  // unit could shrink them (and 2^33 bytes end far below 2 TiB).
  if (layout.ulUnit == 1) return false;
  const LayoutEnd end = EndOf(info, layout.ulUnit);
  if (end.bFound && end.ulEnd > kMostFlashBytes) {
    finding = EndFinding(Kind::kWrongUnit, end);
    return true;
  }
  bool bAny = false;
  size_t uiFullest = 0;
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const InfoItem& item = info.vecItems[i];
    // The parameter item's partition is the room before the first other
    // item's: far larger than a parameter file whatever the unit.
    // An item larger than its partition fills it past 100 %: the unit
    // makes no partition too large.
    if (layout.vecFits[i].kind == InfoFit::Kind::kMisfit && !(item.flags & ZARVOK_ITEM_PARAMETER)) return false;
    if (layout.vecFits[i].kind != InfoFit::Kind::kFits || item.size == 0 || (item.flags & ZARVOK_ITEM_PARAMETER))
      continue;
    const uint64_t ulPart = uint64_t(item.part_size) * layout.ulUnit;
    if (Wide(item.size) * 100 >= ulPart) return false;
    const InfoItem& best = info.vecItems[uiFullest];
    if (!bAny || Wide(item.size) * (uint64_t(best.part_size) * layout.ulUnit) > Wide(best.size) * ulPart)
      uiFullest = i;
    bAny = true;
  }
  if (!bAny) return false;
  finding = Finding(Kind::kWrongUnit, uint32_t(uiFullest), 1, 1, 0);
  return true;
}

// The unit the records' numbers more likely count, when every item fits
// and nothing overlaps in it and its layout is one a flash can hold: 512
// for a check in bytes, else bytes. 0 when there is none.
uint64_t LikelierUnit(const ImageInfo& info) {
  const uint64_t ulOther = info.layout.ulUnit == 1 ? kSectorBytes : 1;
  const InfoLayout other = CheckImageLayout(info.image.get(), ulOther);
  InfoFinding unused;
  if (!other.Ok() || ImplausibleLayout(info, other, unused)) return 0;
  const ProfileLimit flash = info.layout.profile ? info.layout.profile->flashSize : ProfileLimit();
  if (flash.bSet && EndOf(info, ulOther).ulEnd > flash.ulBytes) return 0;
  return ulOther;
}

void JudgeFlash(ImageInfo& info, bool& bUnitDoubtful) {
  InfoLayout& layout = info.layout;
  const ProfileLimit flash = layout.profile ? layout.profile->flashSize : ProfileLimit();
  if (flash.bSet) {
    const LayoutEnd end = EndOf(info, layout.ulUnit);
    const bool bOut = end.bFound && (end.bGrows ? end.ulEnd >= flash.ulBytes : end.ulEnd > flash.ulBytes);
    if (bOut) layout.vecProblems.push_back(EndFinding(Kind::kFlashSize, end));
    bUnitDoubtful = bOut;
    return;
  }
  InfoFinding finding;
  if (ImplausibleLayout(info, layout, finding)) {
    layout.vecProblems.push_back(finding);
    bUnitDoubtful = true;
  }
}

void JudgeMinFree(ImageInfo& info) {
  InfoLayout& layout = info.layout;
  const ProfileLimit& rule = layout.profile->minFree;
  if (!rule.bSet) return;
  // The library's one judgement of the rule, which -pack's warnings use too.
  for (size_t i = 0; info.image && i < info.vecItems.size(); ++i)
    if (zarvok_min_free_broken(info.image.get(), i, layout.ulUnit, &rule.value, nullptr))
      layout.vecProblems.push_back(Finding(Kind::kMinFree, uint32_t(i), 0, 1, 0));
}

void JudgeRequired(ImageInfo& info) {
  const ProfileNames& rule = info.layout.profile->required;
  for (size_t k = 0; k < rule.vecNames.size(); ++k)
    if (zarvok_find(info.image.get(), rule.vecNames[k].c_str()) < 0)
      info.layout.vecProblems.push_back(Finding(Kind::kRequired, uint32_t(k), 0, 0, 0));
}

// A name as zarvok_find compares it: ASCII letter case ignored.
std::string FoldedName(std::string str) {
  for (char& c : str)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return str;
}

void JudgeGrowth(const ImageInfo& info, const ImageInfo& previous, std::vector<InfoFinding>& vecBroken) {
  const ProfileLimit& rule = info.layout.profile->maxGrowth;
  if (!rule.bSet) return;
  // The first item of each name in the previous image, found once: two
  // tables of 65551 items are matched in time in proportion to them.
  std::unordered_map<std::string, size_t> first;
  for (size_t j = previous.vecItems.size(); j-- > 0;) first[FoldedName(ItemNameText(previous.vecItems[j]))] = j;
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const auto found = first.find(FoldedName(ItemNameText(info.vecItems[i])));
    if (found == first.end()) continue;
    const size_t j = found->second;
    const uint64_t ulOld = previous.vecItems[j].size, ulNew = info.vecItems[i].size;
    if (ulNew <= ulOld) continue;
    const uint64_t ulGrowth = ulNew - ulOld;
    const bool bBroken =
        rule.bPercent ? Wide(ulGrowth) * 10000 > Wide(ulOld) * rule.uiPercentX100 : ulGrowth > rule.ulBytes;
    if (bBroken) vecBroken.push_back(Finding(Kind::kMaxGrowth, uint32_t(i), uint32_t(j), 1, 0, ulOld));
  }
}

// How an unchanged item stands (InfoFinding::ulValue of kUnchanged).
enum Unchanged : uint64_t { kDiffers = 0, kNotInImage = 1, kNotInPrevious = 2, kNotCompared = 3 };

void JudgeUnchanged(ImageInfo& info, const ImageInfo& previous, std::vector<InfoFinding>& vecBroken) {
  const ProfileNames& rule = info.layout.profile->unchanged;
  for (size_t k = 0; k < rule.vecNames.size(); ++k) {
    const int64_t i = zarvok_find(info.image.get(), rule.vecNames[k].c_str());
    const int64_t j = zarvok_find(previous.image.get(), rule.vecNames[k].c_str());
    if (i < 0 || j < 0) {
      vecBroken.push_back(Finding(Kind::kUnchanged, uint32_t(k), 0, 0, 0, i < 0 ? kNotInImage : kNotInPrevious));
      continue;
    }
    const size_t pair[2] = {size_t(i), size_t(j)};
    unsigned char verdict = ZARVOK_DATA_UNKNOWN;
    zarvok_error error;
    const zarvok_status status = zarvok_compare_items(info.image.get(), previous.image.get(), pair, 1, &verdict, &error);
    if (status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
    if (status == ZARVOK_E_READ) {
      InfoFault fault{kInfoUnreadable, "read_error", ""};
      fault.about = InfoFault::About::kItemRead;
      fault.uiItem = size_t(i);
      fault.err = error.sys_errno;
      if (error.found == 1)  // the previous image's read
        fault = {kInfoUnreadable, "read_error",
                 DisplayText(previous.strPath) + ": " + ItemLabel(previous.vecItems, size_t(j)) +
                     ": cannot read: " + ReadErrorText(error.sys_errno)};
      info.vecDamage.push_back(fault);
      return;
    }
    if (verdict == ZARVOK_DATA_SAME) continue;
    vecBroken.push_back(Finding(Kind::kUnchanged, uint32_t(i), uint32_t(j), 1, 0,
                                verdict == ZARVOK_DATA_DIFFERS ? kDiffers : kNotCompared));
  }
}

}  // namespace

std::string BytesText(uint64_t ulBytes) {
  if (ulBytes < 1024) return std::to_string(ulBytes) + (ulBytes == 1 ? " byte" : " bytes");
  std::string strHuman = HumanSize(ulBytes);
  // A whole number of its unit reads without the decimal: "72 MiB".
  const size_t uiDot = strHuman.find(".0 ");
  uint64_t ulUnit = 1024;
  while (ulBytes / ulUnit >= 1024 && ulUnit < (uint64_t(1) << 60)) ulUnit <<= 10;
  if (uiDot != std::string::npos && ulBytes % ulUnit == 0) strHuman.erase(uiDot, 2);
  return std::to_string(ulBytes) + " bytes (" + strHuman + ")";
}

void JudgeReleaseRules(ImageInfo& info, const ImageInfo& previous, std::vector<InfoFinding>& vecBroken) {
  if (!info.layout.profile) return;
  JudgeGrowth(info, previous, vecBroken);
  JudgeUnchanged(info, previous, vecBroken);
}

bool LoadDeviceProfile(const std::string& strPath, DeviceProfile& profile, std::string& strWhy) {
  zarvok_profile* opened = nullptr;
  zarvok_profile_fault fault;
  zarvok_error error;
  if (zarvok_profile_open(strPath.c_str(), &opened, &fault, &error) != ZARVOK_OK) {
    strWhy = ProfileErrorText(strPath, error, fault);
    return false;
  }
  std::unique_ptr<zarvok_profile, void (*)(zarvok_profile*)> owned(opened, zarvok_profile_close);
  profile = DeviceProfile();
  profile.strPath = strPath;
  profile.partUnit = LimitOf(opened, ZARVOK_PROFILE_PART_UNIT);
  profile.flashSize = LimitOf(opened, ZARVOK_PROFILE_FLASH_SIZE);
  profile.minFree = LimitOf(opened, ZARVOK_PROFILE_MIN_FREE);
  profile.maxGrowth = LimitOf(opened, ZARVOK_PROFILE_MAX_GROWTH);
  profile.unchanged = NamesOf(opened, ZARVOK_PROFILE_UNCHANGED);
  profile.required = NamesOf(opened, ZARVOK_PROFILE_REQUIRED);
  return true;
}

void JudgeProfile(ImageInfo& info, const ImageInfo* previous) {
  InfoLayout& layout = info.layout;
  if (layout.vecFits.size() != info.vecItems.size()) return;
  bool bUnitDoubtful = false;
  JudgeFlash(info, bUnitDoubtful);
  if (layout.profile) {
    JudgeMinFree(info);
    JudgeRequired(info);
  }
  if (layout.profile && previous) JudgeReleaseRules(info, *previous, layout.vecProblems);
  bool bSectorHint = false;
  for (const InfoFinding& f : layout.vecHints) bSectorHint |= f.kind == Kind::kSectorUnit;
  if (bUnitDoubtful && !bSectorHint) {
    const uint64_t ulOther = LikelierUnit(info);
    if (ulOther) layout.vecHints.push_back(Finding(Kind::kOtherUnit, 0, 0, 0, 0, ulOther));
  }
}

std::string ProfileFindingText(const InfoFinding& f, const ImageInfo& info) {
  const InfoLayout& layout = info.layout;
  if (f.kind == Kind::kOtherUnit) {
    const bool bSectors = f.ulValue == kSectorBytes;
    const char* strWord = bSectors ? "sectors" : "bytes";
    return std::string("if the parameter file counts ") + (bSectors ? "512-byte sectors" : "bytes") +
           " (--part-unit " + strWord + ", part_unit = \"" + strWord + "\" in the profile, or " + kPartUnitVariable +
           "=" + strWord + " for every run), every item fits and no two items' flash ranges overlap";
  }
  static const DeviceProfile kNone;
  const DeviceProfile& profile = layout.profile ? *layout.profile : kNone;
  auto endText = [&]() {
    const std::string strWhat = f.uiPartitions ? "partition " + Format("#%u (%s)", f.uiFirst,
                                                                         RefText(info.vecParts[f.uiFirst].strName).c_str())
                                               : ItemRef(info, f.uiFirst) + "'s partition";
    const bool bGrows = f.uiPartitions ? info.vecParts[f.uiFirst].bGrows
                                       : info.vecItems[f.uiFirst].part_size == ZARVOK_PARTITION_GROWS;
    return strWhat + (bGrows ? " starts at " : " ends at ") + BytesText(f.ulValue);
  };
  const std::string strUnit = "with a partition unit of " + UnitText(layout.ulUnit) + ", ";
  switch (f.kind) {
    case Kind::kFlashSize:
      return strUnit + endText() + ", past the flash size of " + BytesText(profile.flashSize.ulBytes) + " " +
             RulePlace(layout, profile.flashSize.uiLine, "flash_size");
    case Kind::kWrongUnit: {
      if (f.uiSecond == 0) return strUnit + endText() + ", past 2 TiB: no flash is that large";
      const InfoItem& item = info.vecItems[f.uiFirst];
      const uint64_t ulPart = uint64_t(item.part_size) * layout.ulUnit;
      return strUnit + "every item with a fixed-size partition fills under 1 % of it (the fullest, " +
             ItemRef(info, f.uiFirst) + ", " + BytesText(item.size) + " of " + BytesText(ulPart) + ")";
    }
    case Kind::kMinFree: {
      const InfoItem& item = info.vecItems[f.uiFirst];
      const uint64_t ulPart = uint64_t(item.part_size) * layout.ulUnit;
      return ItemRef(info, f.uiFirst) + " fills " + ShareText(item.size, ulPart) + " of its partition of " +
             BytesText(ulPart) + ": " + BytesText(ulPart - item.size) + " free, under the min_free of " +
             LimitText(profile.minFree) + " " + RulePlace(layout, profile.minFree.uiLine, "min_free");
    }
    case Kind::kRequired:
      return "required item '" + DisplayText(profile.required.vecNames[f.uiFirst]) + "' is not in the image " +
             RulePlace(layout, profile.required.uiLine, "required");
    case Kind::kMaxGrowth: {
      const uint64_t ulNew = info.vecItems[f.uiFirst].size, ulOld = f.ulValue;
      const std::string strBy = ulOld ? " (+" + ShareText(ulNew - ulOld, ulOld) + ")" : "";
      return ItemRef(info, f.uiFirst) + " grew from " + BytesText(ulOld) + " to " + BytesText(ulNew) + strBy +
             " against " + DisplayText(layout.strPrevious) + ", over the max_growth of " +
             LimitText(profile.maxGrowth) + " " + RulePlace(layout, profile.maxGrowth.uiLine, "max_growth");
    }
    case Kind::kUnchanged: {
      const std::string strPlace = RulePlace(layout, profile.unchanged.uiLine, "unchanged");
      const std::string strPrevious = DisplayText(layout.strPrevious);
      switch (f.ulValue) {
        case kNotInImage:
        case kNotInPrevious:
          return "unchanged item '" + DisplayText(profile.unchanged.vecNames[f.uiFirst]) + "' is not in " +
                 (f.ulValue == kNotInImage ? "the image" : strPrevious) + " " + strPlace;
        case kNotCompared:
          return ItemRef(info, f.uiFirst) + " could not be compared with " + strPrevious + " " + strPlace;
        default:
          return ItemRef(info, f.uiFirst) + " differs from item #" + std::to_string(f.uiSecond) + " of " +
                 strPrevious + ", which it must equal " + strPlace;
      }
    }
    default:
      return "";
  }
}

}  // namespace zarvok::info
