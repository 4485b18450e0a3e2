// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A device profile: the TOML file a project keeps beside its firmware, read
// by tomlplusplus alone. Its keys are few and fixed; anything else in the
// file is refused with its place, so that a misspelt rule never passes as
// one that holds.
#include <zarvok/zarvok.h>

#include <toml++/toml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "lib/api_error.h"
#include "lib/os/linux/platform.h"

namespace {

/// Largest profile read: a few lines are expected, and the whole file is
/// held in memory.
constexpr long long kMaxProfileSize = 1024 * 1024;

struct Setting {
  zarvok_profile_value value{};
  std::vector<std::string> vecNames;
  std::vector<zarvok_text> vecTexts;
};

}  // namespace

struct zarvok_profile {
  Setting settings[ZARVOK_PROFILE_REQUIRED + 1];
};

namespace zarvok {
namespace {

// What went wrong, before it is put into the caller's error and fault.
struct ProfileFailure {
  zarvok_detail detail = ZARVOK_DETAIL_NONE;
  uint32_t line = 0, column = 0;
  std::string strKey, strText, strMessage;
};

void CopyCut(char* out, std::string_view str) {
  const size_t n = str.size() < ZARVOK_ERROR_MESSAGE_SIZE - 1 ? str.size() : ZARVOK_ERROR_MESSAGE_SIZE - 1;
  memcpy(out, str.data(), n);
  out[n] = '\0';
}

uint32_t LineOf(const toml::node& node) { return node.source().begin.line; }

// A whole decimal number of bytes with an optional binary unit: "4096",
// "4096 B", "4 MiB", "32 GiB", "1 TiB". Exact, so that a limit is never
// rounded; false for anything else or a value past 2^64.
bool ParseSize(std::string_view str, uint64_t& ulBytes) {
  size_t i = 0;
  uint64_t ulValue = 0;
  for (; i < str.size() && str[i] >= '0' && str[i] <= '9'; ++i) {
    const uint64_t ulDigit = uint64_t(str[i] - '0');
    if (ulValue > (UINT64_MAX - ulDigit) / 10) return false;
    ulValue = ulValue * 10 + ulDigit;
  }
  if (i == 0) return false;
  std::string_view unit = str.substr(i);
  if (!unit.empty() && unit[0] == ' ') unit.remove_prefix(1);
  static const struct {
    const char* strName;
    unsigned uiShift;
  } kUnits[] = {{"", 0}, {"B", 0}, {"bytes", 0}, {"KiB", 10}, {"MiB", 20}, {"GiB", 30}, {"TiB", 40}};
  for (const auto& u : kUnits) {
    if (unit != u.strName) continue;
    if (unit.empty() && str.size() != i) return false;  // a lone trailing space
    if (u.uiShift && ulValue > (UINT64_MAX >> u.uiShift)) return false;
    ulBytes = ulValue << u.uiShift;
    return true;
  }
  return false;
}

// "10%", "2.5%", "0.25%": 0 to 100 with at most two decimals, in hundredths.
bool ParsePercent(std::string_view str, uint32_t& uiHundredths) {
  if (str.size() < 2 || str.back() != '%') return false;
  str.remove_suffix(1);
  uint32_t uiWhole = 0, uiFraction = 0;
  size_t i = 0;
  for (; i < str.size() && str[i] >= '0' && str[i] <= '9'; ++i) {
    uiWhole = uiWhole * 10 + uint32_t(str[i] - '0');
    if (uiWhole > 100) return false;
  }
  if (i == 0) return false;
  if (i < str.size()) {
    if (str[i] != '.' || i + 1 == str.size() || str.size() - i - 1 > 2) return false;
    for (size_t j = i + 1; j < str.size(); ++j) {
      if (str[j] < '0' || str[j] > '9') return false;
      uiFraction = uiFraction * 10 + uint32_t(str[j] - '0');
    }
    if (str.size() - i - 1 == 1) uiFraction *= 10;
  }
  uiHundredths = uiWhole * 100 + uiFraction;
  return uiHundredths <= 10000;
}

// The value as the file writes it, for a message: a string without quotes.
std::string ValueText(const toml::node& node) {
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* n = node.as_integer()) return std::to_string(n->get());
  if (const auto* f = node.as_floating_point()) return std::to_string(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  // A value of no scalar type, by its TOML form.
  if (node.is_array()) return "[...]";
  if (node.is_table()) return "{...}";
  return "a date or time";
}

class Reader {
 public:
  explicit Reader(zarvok_profile& profile) : profile_(profile) {}

  // False with failure_ set at the first fault, in the order of the file.
  bool Read(const toml::table& root) {
    for (const auto& [key, node] : root) {
      const std::string strTable(key.str());
      const toml::table* table = node.as_table();
      // A key outside the two tables is as unknown as a table of another
      // name; the value tells them apart ("{...}" for a table).
      if (!table || (strTable != "device" && strTable != "rules"))
        return Fault(ZARVOK_DETAIL_PROFILE_UNKNOWN_KEY, node, strTable, ValueText(node),
                     table ? "unknown table" : "unknown key");
      for (const auto& [name, value] : *table)
        if (!ReadKey(strTable, std::string(name.str()), value)) return false;
    }
    return true;
  }

  const ProfileFailure& Failure() const { return failure_; }

 private:
  bool Fault(zarvok_detail detail, const toml::node& node, const std::string& strKey, const std::string& strText,
             const std::string& strWhy) {
    failure_.detail = detail;
    failure_.line = LineOf(node);
    failure_.column = node.source().begin.column;
    failure_.strKey = strKey;
    failure_.strText = strText;
    failure_.strMessage = strKey + ": " + strWhy;
    return false;
  }

  Setting& At(zarvok_profile_setting setting, const toml::node& node) {
    Setting& s = profile_.settings[setting];
    s.value.set = 1;
    s.value.line = LineOf(node);
    return s;
  }

  bool ReadKey(const std::string& strTable, const std::string& strName, const toml::node& node) {
    const std::string strKey = strTable + "." + strName;
    if (strTable == "device" && strName == "part_unit") return ReadUnit(strKey, node);
    if (strTable == "device" && strName == "flash_size") return ReadLimit(ZARVOK_PROFILE_FLASH_SIZE, strKey, node, false);
    if (strTable == "rules" && strName == "min_free") return ReadLimit(ZARVOK_PROFILE_MIN_FREE, strKey, node, true);
    if (strTable == "rules" && strName == "max_growth") return ReadLimit(ZARVOK_PROFILE_MAX_GROWTH, strKey, node, true);
    if (strTable == "rules" && strName == "unchanged") return ReadNames(ZARVOK_PROFILE_UNCHANGED, strKey, node);
    if (strTable == "rules" && strName == "required") return ReadNames(ZARVOK_PROFILE_REQUIRED, strKey, node);
    return Fault(ZARVOK_DETAIL_PROFILE_UNKNOWN_KEY, node, strKey, ValueText(node), "unknown key");
  }

  bool ReadUnit(const std::string& strKey, const toml::node& node) {
    uint64_t ulUnit = 0;
    if (const auto* s = node.as_string()) {
      if (s->get() == "bytes" || s->get() == "sectors") ulUnit = s->get() == "bytes" ? 1 : ZARVOK_SECTOR_SIZE;
    } else if (const auto* n = node.as_integer()) {
      if (n->get() >= 1 && uint64_t(n->get()) <= ZARVOK_PART_UNIT_MAX) ulUnit = uint64_t(n->get());
    } else {
      return Fault(ZARVOK_DETAIL_PROFILE_WRONG_TYPE, node, strKey, ValueText(node), "not a string or a number");
    }
    if (ulUnit == 0) return Fault(ZARVOK_DETAIL_PROFILE_BAD_UNIT, node, strKey, ValueText(node), "not a unit");
    At(ZARVOK_PROFILE_PART_UNIT, node).value.bytes = ulUnit;
    return true;
  }

  // A size (a string or a number of bytes), or with bPercent also a
  // percentage.
  bool ReadLimit(zarvok_profile_setting setting, const std::string& strKey, const toml::node& node, bool bPercent) {
    uint64_t ulBytes = 0;
    uint32_t uiPercent = 0;
    if (const auto* n = node.as_integer()) {
      if (n->get() < 0) return Fault(ZARVOK_DETAIL_PROFILE_BAD_SIZE, node, strKey, ValueText(node), "not a size");
      At(setting, node).value.bytes = uint64_t(n->get());
      return true;
    }
    const auto* s = node.as_string();
    if (!s) return Fault(ZARVOK_DETAIL_PROFILE_WRONG_TYPE, node, strKey, ValueText(node), "not a string or a number");
    const std::string& str = s->get();
    if (bPercent && !str.empty() && str.back() == '%') {
      if (!ParsePercent(str, uiPercent))
        return Fault(ZARVOK_DETAIL_PROFILE_BAD_PERCENT, node, strKey, str, "not a percentage");
      Setting& set = At(setting, node);
      set.value.is_percent = 1;
      set.value.percent_x100 = uiPercent;
      return true;
    }
    if (!ParseSize(str, ulBytes)) return Fault(ZARVOK_DETAIL_PROFILE_BAD_SIZE, node, strKey, str, "not a size");
    At(setting, node).value.bytes = ulBytes;
    return true;
  }

  bool ReadNames(zarvok_profile_setting setting, const std::string& strKey, const toml::node& node) {
    const toml::array* array = node.as_array();
    if (!array) return Fault(ZARVOK_DETAIL_PROFILE_WRONG_TYPE, node, strKey, ValueText(node), "not an array");
    std::vector<std::string> vecNames;
    for (const toml::node& element : *array) {
      const auto* s = element.as_string();
      if (!s) return Fault(ZARVOK_DETAIL_PROFILE_WRONG_TYPE, element, strKey, ValueText(element), "not a string");
      vecNames.push_back(s->get());
    }
    Setting& set = At(setting, node);
    set.vecNames = std::move(vecNames);
    for (const std::string& str : set.vecNames) set.vecTexts.push_back({str.data(), str.size()});
    set.value.names = set.vecTexts.empty() ? nullptr : set.vecTexts.data();
    set.value.name_count = set.vecTexts.size();
    return true;
  }

  zarvok_profile& profile_;
  ProfileFailure failure_;
};

zarvok_status Refuse(zarvok_error* error, zarvok_profile_fault* fault, const std::string& strPath, zarvok_status status,
                     int err, const ProfileFailure& failure = ProfileFailure(), uint64_t ulSize = 0) {
  if (fault) {
    memset(fault, 0, sizeof *fault);
    fault->line = failure.line;
    fault->column = failure.column;
    CopyCut(fault->key, failure.strKey);
    CopyCut(fault->text, failure.strText);
  }
  Failure f;
  f.status = status;
  f.step = ZARVOK_STEP_PROFILE;
  f.detail = failure.detail;
  f.sys_errno = err;
  f.expected = status == ZARVOK_E_TOO_LARGE ? uint64_t(kMaxProfileSize) : 0;
  f.found = ulSize;
  f.message = failure.strMessage;
  f.path = strPath;
  return Fail(error, f);
}

zarvok_status OpenProfile(const char* path, zarvok_profile** out, zarvok_profile_fault* fault, zarvok_error* error) {
  const std::string strPath(path);
  FileKind kind;
  int64_t llSize = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> in(open_for_reading(strPath, kind, llSize), fclose);
  if (!in) return Refuse(error, fault, strPath, ZARVOK_E_OPEN, errno);
  if (kind != FileKind::kRegular) return Refuse(error, fault, strPath, ZARVOK_E_NOT_REGULAR, 0);
  if (llSize > kMaxProfileSize) return Refuse(error, fault, strPath, ZARVOK_E_TOO_LARGE, 0, {}, uint64_t(llSize));
  std::string strText(size_t(llSize), '\0');
  const size_t uiRead = fread(strText.data(), 1, strText.size(), in.get());
  if (uiRead != strText.size() || ferror(in.get()))
    return Refuse(error, fault, strPath, ZARVOK_E_READ, ferror(in.get()) ? errno : 0);
  toml::table root;
  try {
    root = toml::parse(strText, strPath);
  } catch (const toml::parse_error& e) {
    ProfileFailure failure;
    failure.detail = ZARVOK_DETAIL_PROFILE_SYNTAX;
    failure.line = e.source().begin.line;
    failure.column = e.source().begin.column;
    failure.strText = std::string(e.description());
    failure.strMessage = failure.strText;
    return Refuse(error, fault, strPath, ZARVOK_E_BAD_INPUT, 0, failure);
  }
  auto profile = std::make_unique<zarvok_profile>();
  Reader reader(*profile);
  if (!reader.Read(root)) return Refuse(error, fault, strPath, ZARVOK_E_BAD_INPUT, 0, reader.Failure());
  *out = profile.release();
  return ZARVOK_OK;
}

}  // namespace
}  // namespace zarvok

extern "C" {

zarvok_status zarvok_profile_open(const char* path, zarvok_profile** profile, zarvok_profile_fault* fault,
                                  zarvok_error* error) {
  using namespace zarvok;
  if (profile) *profile = nullptr;
  if (!path || !profile) {
    Failure f;
    f.status = ZARVOK_E_BAD_ARGUMENT;
    f.step = ZARVOK_STEP_PROFILE;
    return Fail(error, f);
  }
  try {
    return OpenProfile(path, profile, fault, error);
  } catch (const std::bad_alloc&) {
    Failure f;
    f.status = ZARVOK_E_NO_MEMORY;
    f.step = ZARVOK_STEP_PROFILE;
    f.path = path;
    return Fail(error, f);
  } catch (...) {
    Failure f;
    f.status = ZARVOK_E_INTERNAL;
    f.step = ZARVOK_STEP_PROFILE;
    f.path = path;
    return Fail(error, f);
  }
}

void zarvok_profile_close(zarvok_profile* profile) { delete profile; }

zarvok_status zarvok_profile_get(const zarvok_profile* profile, zarvok_profile_setting setting,
                                 zarvok_profile_value* value) {
  if (!profile || !value || int(setting) < 0 || int(setting) > int(ZARVOK_PROFILE_REQUIRED))
    return ZARVOK_E_BAD_ARGUMENT;
  *value = profile->settings[setting].value;
  return ZARVOK_OK;
}

int zarvok_min_free_broken(const zarvok_image* image, size_t i, uint64_t part_unit,
                           const zarvok_profile_value* min_free, uint64_t* free_bytes) {
  if (free_bytes) *free_bytes = 0;
  struct zarvok_item item;
  if (!min_free || !min_free->set || part_unit == 0 || zarvok_item(image, i, &item) != ZARVOK_OK) return 0;
  if (item.size == 0 || (item.flags & ZARVOK_ITEM_PARAMETER) || item.flash_offset == ZARVOK_UNSET_FLASH_OFFSET ||
      item.part_size == ZARVOK_PARTITION_GROWS)
    return 0;
  // Below 2^63: the partition numbers are 32 bits, the unit at most 2^31.
  const uint64_t ulPart = uint64_t(item.part_size) * part_unit;
  if (item.size > ulPart) return 0;
  const uint64_t ulFree = ulPart - item.size;
  if (free_bytes) *free_bytes = ulFree;
  if (!min_free->is_percent) return ulFree < min_free->bytes ? 1 : 0;
  // free / part < percent / 100, in integers wide enough for both sides.
  return (unsigned __int128)ulFree * 10000 < (unsigned __int128)ulPart * min_free->percent_x100 ? 1 : 0;
}

}  // extern "C"
