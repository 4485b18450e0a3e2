// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <cstring>
#include <unordered_map>

#include "zarvok.h"

namespace {

// Reads a number as "%d" does: white space, an optional sign, decimal digits,
// anything after them ignored. Like the C library, the value is taken as a
// long (saturating) and then cut to 32 bits, so components wrap as sums do.
bool ReadDecimal(std::string_view str, uint_32& uiValue) {
  size_t pos = 0;
  while (pos < str.size() && IsCSpace(str[pos])) ++pos;
  bool bNegative = false;
  if (pos < str.size() && (str[pos] == '+' || str[pos] == '-')) bNegative = str[pos++] == '-';
  if (pos >= str.size() || str[pos] < '0' || str[pos] > '9') return false;
  const uint64_t kLimit = bNegative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t magnitude = 0;
  for (; pos < str.size() && str[pos] >= '0' && str[pos] <= '9'; ++pos) {
    uint_32 digit = uint_32(str[pos] - '0');
    magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
  }
  uiValue = uint_32(bNegative ? 0 - magnitude : magnitude);
  return true;
}

// Adds a.b.c (or a.b) to version. 0, or -5, -6, -7.
int AddVersion(std::string_view strValue, uint_32& uiVersion) {
  size_t dot = strValue.find('.');
  if (dot == std::string_view::npos) return -5;
  uint_32 a, b, c;
  if (!ReadDecimal(strValue.substr(0, dot), a)) return -6;
  uiVersion += a << 24;
  std::string_view strRest = strValue.substr(dot + 1);
  size_t dot2 = strRest.find('.');
  if (dot2 != std::string_view::npos) {
    if (!ReadDecimal(strRest.substr(0, dot2), b)) return -7;
    uiVersion += b << 16;
    if (ReadDecimal(strRest.substr(dot2 + 1), c)) uiVersion += c;
  } else if (ReadDecimal(strRest, b)) {
    uiVersion += b << 16;
  }
  return 0;
}

// Copies a text value into a header field that was not cleared first: a value
// longer than the limit is cut and gets its zero from the field.
void StoreText(char* field, std::string_view strValue, size_t limit) {
  if (strValue.size() > limit) {
    memcpy(field, strValue.data(), limit);
  } else {
    memcpy(field, strValue.data(), strValue.size());
    field[strValue.size()] = '\0';
  }
}

// The entries after "mtdparts...:". 0, or -8 for an entry followed by a comma,
// -9 for the final one, -12 for an entry beyond the uiRoom partitions still
// allowed. Entries before a failing one stay appended.
int ParsePartitionList(std::string_view strList, std::vector<PARAM_PART_INFO>& vecParts, size_t& uiRoom) {
  for (;;) {
    size_t comma = strList.find(',');
    bool bFinal = comma == std::string_view::npos;
    std::string_view strEntry = strList.substr(0, comma);
    if (bFinal && strEntry.empty()) return 0;  // one trailing comma is accepted
    std::string strName;
    uint_32 uiOffset = 0, uiLen = 0;
    if (!ParsePartitionInfo(strEntry, strName, uiOffset, uiLen)) return bFinal ? -9 : -8;
    if (uiRoom == 0) return -12;
    --uiRoom;
    size_t colon = strName.find(':');
    if (colon != std::string::npos) strName.erase(colon);  // data:grow names data
    vecParts.push_back(PARAM_PART_INFO{std::move(strName), uiOffset, uiLen});
    if (bFinal) return 0;
    strList.remove_prefix(comma + 1);
  }
}

// Names as EqualsNoCase compares them: up to the first zero byte, ASCII
// letters in lower case.
std::string LowerAscii(const char* str) {
  std::string out(str);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

int ScanParamText(std::string_view strText, QVIMAGE_HDR& imageHeader, std::vector<PARAM_PART_INFO>& vecParts) {
  bool bVersionSeen = false;
  bool bPartitionSeen = false;
  size_t uiRoom = kMaxPartitionCount;
  LineCursor lines(strText);
  std::string_view strLine;
  while (lines.Next(strLine)) {
    if (strLine.empty()) continue;
    if (strLine.back() == '\r') strLine.remove_suffix(1);
    // Each run once, in this order: alternating spaces and tabs partly stay.
    TrimLeading(strLine, ' ');
    TrimLeading(strLine, '\t');
    TrimTrailing(strLine, ' ');
    TrimTrailing(strLine, '\t');
    if (strLine.empty() || strLine[0] == '#') continue;

    size_t pos;
    auto valueAfter = [&](const char* key) { return strLine.substr(pos + strlen(key)); };
    if ((pos = strLine.find("FIRMWARE_VER:")) != std::string_view::npos) {
      int ret = AddVersion(valueAfter("FIRMWARE_VER:"), imageHeader.version);
      if (ret != 0) return ret;
      if (imageHeader.version != 0) bVersionSeen = true;
    } else if ((pos = strLine.find("MACHINE_MODEL:")) != std::string_view::npos) {
      StoreText(imageHeader.machine_model, valueAfter("MACHINE_MODEL:"), kModelTextMax);
    } else if ((pos = strLine.find("MACHINE_ID:")) != std::string_view::npos) {
      StoreText(imageHeader.machine_id, valueAfter("MACHINE_ID:"), kMachineIdTextMax);
    } else if ((pos = strLine.find("MANUFACTURER:")) != std::string_view::npos) {
      StoreText(imageHeader.manufacturer, valueAfter("MANUFACTURER:"), kManufacturerTextMax);
    } else if ((pos = strLine.find("mtdparts")) != std::string_view::npos) {
      bPartitionSeen = true;
      size_t colon = strLine.find(':', pos);
      if (colon == std::string_view::npos) continue;
      int ret = ParsePartitionList(strLine.substr(colon + 1), vecParts, uiRoom);
      if (ret != 0) return ret;
    }
  }
  if (!bVersionSeen) return -10;
  if (!bPartitionSeen) return -11;
  return 0;
}

int ParseParamFile(QVIMAGE_HDR& imageHeader, const std::string& strFilePath) {
  std::string strText;
  int ret = ReadTextFile("ParseParamFile", strFilePath, true, strText);
  if (ret != 0) return ret;
  return ParseParamText(imageHeader, strText);
}

int ParseParamText(QVIMAGE_HDR& imageHeader, std::string_view strText) {
  const size_t uiFirst = g_vecPartItems.size();
  int ret = ScanParamText(strText, imageHeader, g_vecPartItems);
  // What was read before a failure stays done, as if stamped line by line:
  // each partition is appended and gives the first item of its name its
  // place, the later of two entries of one name winning.
  // FindItem's answer for every name from one pass over the items: a search
  // per partition would cost items x partitions.
  std::unordered_map<std::string, int> firstOfName;
  if (uiFirst < g_vecPartItems.size())
    for (size_t i = 0; i < g_vecPackItems.size(); ++i)
      firstOfName.emplace(LowerAscii(ItemNameText(g_vecPackItems[i]).c_str()), int(i));
  for (size_t i = uiFirst; i < g_vecPartItems.size(); ++i) {
    const PARAM_PART_INFO& part = g_vecPartItems[i];
    int index = -1;
    // A name longer than an item name can be matches none (and is not copied).
    if (strnlen(part.name.c_str(), kItemNameField + 1) <= kItemNameField) {
      auto found = firstOfName.find(LowerAscii(part.name.c_str()));
      if (found != firstOfName.end()) index = found->second;
    }
    if (index >= 0) {
      g_vecPackItems[index].flash_offset = part.part_offset;
      g_vecPackItems[index].part_size = part.part_size;
    }
  }
  switch (ret) {
    case 0:
      break;
    case -5:
    case -6:
    case -7:
      print_error("Error:<ParseParamFile> FIRMWARE_VER is invalid,Err(%d)!", ret);
      break;
    case -8:
    case -9:
      print_error("Error:<ParseParamFile> parse partition failed,Err(%d)!", ret);
      break;
    case -10:
      print_error("Error:<ParseParamFile> no found firmware version!");
      break;
    case -12:
      print_error("Error:<ParseParamFile> too many partitions,at most %d!", int(kMaxPartitionCount));
      break;
    default:
      print_error("Error:<ParseParamFile> no found partition info!");
      break;
  }
  return ret;
}
