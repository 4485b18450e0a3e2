// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "pack_check.h"

#include <zarvok/zarvok.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "console.h"

namespace zarvok::cli {

namespace {

const char kSeeCheck[] = ", see zarvok-info --check\n";

std::string Warning(const char* op, const std::string& text) {
  return std::string("Warning:<") + op + "> " + text + kSeeCheck;
}

std::string_view View(const zarvok_text& text) { return std::string_view(text.data, text.size); }

std::string Number(uint64_t ul) { return std::to_string(ul); }

// "bytes" (1), "sectors" (512), or a whole number of bytes from 1 to
// ZARVOK_PART_UNIT_MAX: what zarvok-info takes in the same variable.
bool ParseUnit(const char* str, uint64_t& ulUnit) {
  if (strcmp(str, "bytes") == 0 || strcmp(str, "sectors") == 0) {
    ulUnit = str[0] == 'b' ? 1 : ZARVOK_SECTOR_SIZE;
    return true;
  }
  uint64_t ulValue = 0;
  for (const char* p = str; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    ulValue = ulValue * 10 + uint64_t(*p - '0');
    if (ulValue > ZARVOK_PART_UNIT_MAX) return false;
  }
  if (str[0] == '\0' || ulValue == 0) return false;
  ulUnit = ulValue;
  return true;
}

struct MisfitLines {
  const zarvok_image* image;
  std::vector<std::string>* lines;
};

int CollectMisfit(void* user, const zarvok_event* event) {
  if (event->kind != ZARVOK_EVENT_ITEM_FIT || event->finding != ZARVOK_FINDING_MISFIT) return 0;
  MisfitLines& out = *static_cast<MisfitLines*>(user);
  struct zarvok_item item;
  if (zarvok_item(out.image, size_t(event->item), &item) != ZARVOK_OK) return 0;
  out.lines->push_back(Warning("CheckLayout", "item #" + Number(uint64_t(event->item)) + " (" +
                                                   EchoText(View(item.name)) + ") does not fit its partition(size:" +
                                                   Number(uint64_t(event->size)) + ")(partition:" +
                                                   Number(event->part_bytes) + ")(over:" + Number(event->overflow) +
                                                   ")"));
  return 0;
}

// "(device.toml:3: flash_size)": where the rule stands.
std::string RulePlace(const std::string& strProfile, uint32_t uiLine, const char* key) {
  return "(" + EscapeText(strProfile) + ":" + std::to_string(uiLine) + ": " + key + ")";
}

// The partition of the parameter file that ends last in bytes (one that
// grows counts by its start, which must lie inside the flash), against the
// profile's flash size.
void CheckFlashSize(const zarvok_image* image, uint64_t ulUnit, const zarvok_profile_value& flash,
                    const std::string& strProfile, std::vector<std::string>& lines) {
  const zarvok_partition* parts = nullptr;
  size_t count = 0;
  zarvok_error error;
  if (zarvok_partitions(image, &parts, &count, &error) != ZARVOK_OK || count == 0) return;
  size_t uiLast = 0;
  uint64_t ulEnd = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool bGrows = parts[i].size == ZARVOK_PARTITION_GROWS;
    const uint64_t ul = (uint64_t(parts[i].offset) + (bGrows ? 0 : parts[i].size)) * ulUnit;
    if (i == 0 || ul > ulEnd) {
      uiLast = i;
      ulEnd = ul;
    }
  }
  const bool bGrows = parts[uiLast].size == ZARVOK_PARTITION_GROWS;
  if (bGrows ? ulEnd < flash.bytes : ulEnd <= flash.bytes) return;
  lines.push_back(Warning("CheckLayout", "partition #" + Number(uiLast) + " (" + EchoText(View(parts[uiLast].name)) +
                                             (bGrows ? ") starts at " : ") ends at ") + Number(ulEnd) +
                                             " bytes, past the flash_size of " + Number(flash.bytes) + " bytes " +
                                             RulePlace(strProfile, flash.line, "flash_size")));
}

// The rule's value as the profile writes it: "10%", "2.5%", "4194304 bytes".
std::string LimitText(const zarvok_profile_value& value) {
  if (!value.is_percent) return Number(value.bytes) + " bytes";
  std::string str = Number(value.percent_x100 / 100);
  const uint32_t uiHundredths = value.percent_x100 % 100;
  if (uiHundredths) {
    str += "." + std::to_string(uiHundredths / 10);
    if (uiHundredths % 10) str += std::to_string(uiHundredths % 10);
  }
  return str + "%";
}

// Every item that leaves less of its partition free than min_free asks,
// judged by the library (zarvok_min_free_broken, as zarvok-info judges it).
void CheckMinFree(const zarvok_image* image, uint64_t ulUnit, const zarvok_profile_value& min_free,
                  const std::string& strProfile, std::vector<std::string>& lines) {
  for (size_t i = 0; i < zarvok_item_count(image); ++i) {
    uint64_t ulFree = 0;
    struct zarvok_item item;
    if (!zarvok_min_free_broken(image, i, ulUnit, &min_free, &ulFree) || zarvok_item(image, i, &item) != ZARVOK_OK)
      continue;
    lines.push_back(Warning("CheckLayout", "item #" + Number(i) + " (" + EchoText(View(item.name)) +
                                               ") leaves too little of its partition free(size:" + Number(item.size) +
                                               ")(partition:" + Number(uint64_t(item.part_size) * ulUnit) +
                                               ")(free:" + Number(ulFree) + "), under the min_free of " +
                                               LimitText(min_free) + " " +
                                               RulePlace(strProfile, min_free.line, "min_free")));
  }
}

}  // namespace

std::vector<std::string> PackWarnings(const char* image_path, const char* unit_text, const char* profile_path) {
  std::vector<std::string> lines;
  const bool bUnitSet = unit_text && unit_text[0];
  const bool bProfileSet = profile_path && profile_path[0];
  if (!bUnitSet && !bProfileSet) return lines;
  std::unique_ptr<zarvok_profile, void (*)(zarvok_profile*)> profile(nullptr, zarvok_profile_close);
  zarvok_profile_value unit{}, flash{}, required{}, min_free{};
  if (bProfileSet) {
    zarvok_profile* opened = nullptr;
    zarvok_profile_fault fault;
    zarvok_error error;
    if (zarvok_profile_open(profile_path, &opened, &fault, &error) != ZARVOK_OK) {
      // A system call's failure by its number, as -pack's own open errors
      // give it; a fault of the text by its line and the library's words.
      const std::string strFile = EscapeText(profile_path);
      lines.push_back(Warning("LoadProfile", error.sys_errno != 0
                                                 ? "cannot read the profile,err=" + std::to_string(error.sys_errno) +
                                                       ",file=" + strFile
                                                 : "cannot read the profile,file=" + strFile +
                                                       (fault.line ? ":" + std::to_string(fault.line) : "") + "(" +
                                                       error.message + ")"));
      return lines;
    }
    profile.reset(opened);
    zarvok_profile_get(opened, ZARVOK_PROFILE_PART_UNIT, &unit);
    zarvok_profile_get(opened, ZARVOK_PROFILE_FLASH_SIZE, &flash);
    zarvok_profile_get(opened, ZARVOK_PROFILE_REQUIRED, &required);
    zarvok_profile_get(opened, ZARVOK_PROFILE_MIN_FREE, &min_free);
  }
  uint64_t ulUnit = 0;
  if (unit.set) {
    ulUnit = unit.bytes;
  } else if (bUnitSet && !ParseUnit(unit_text, ulUnit)) {
    lines.push_back(Warning("CheckLayout", std::string(kPartUnitVariable) + " is not a partition unit(" +
                                               EchoText(unit_text) + ")"));
    ulUnit = 0;
  }
  zarvok_image* opened = nullptr;
  zarvok_error error;
  if (zarvok_open(image_path, ZARVOK_OPEN_NO_VERIFY, &opened, &error) != ZARVOK_OK) {
    lines.push_back(Warning("CheckLayout", "cannot open the image,file=" + EscapeText(image_path) + "(" +
                                               error.message + ")"));
    return lines;
  }
  std::unique_ptr<zarvok_image, void (*)(zarvok_image*)> image(opened, zarvok_close);
  if (ulUnit) {
    MisfitLines out{opened, &lines};
    zarvok_check_layout(opened, ulUnit, CollectMisfit, &out, &error);
    if (flash.set) CheckFlashSize(opened, ulUnit, flash, profile_path, lines);
    if (min_free.set) CheckMinFree(opened, ulUnit, min_free, profile_path, lines);
  }
  for (size_t k = 0; k < required.name_count; ++k) {
    const std::string strName(View(required.names[k]));
    if (zarvok_find(opened, strName.c_str()) >= 0) continue;
    lines.push_back(Warning("CheckLayout", "required item " + EchoText(strName) + " is not in the image " +
                                               RulePlace(profile_path, required.line, "required")));
  }
  return lines;
}

}  // namespace zarvok::cli
