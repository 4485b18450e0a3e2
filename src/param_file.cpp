// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <cstring>

#include "zarvok.h"

namespace {

// Reads a number as "%d" does: white space, an optional sign, decimal digits,
// anything after them ignored. Like the C library, the value is taken as a
// long (saturating) and then cut to 32 bits, so components wrap as sums do.
bool ReadDecimal(const std::string& str, uint_32& uiValue) {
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
int AddVersion(const std::string& strValue, uint_32& uiVersion) {
  size_t dot = strValue.find('.');
  if (dot == std::string::npos) return -5;
  uint_32 a, b, c;
  if (!ReadDecimal(strValue.substr(0, dot), a)) return -6;
  uiVersion += a << 24;
  std::string strRest = strValue.substr(dot + 1);
  size_t dot2 = strRest.find('.');
  if (dot2 != std::string::npos) {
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
void StoreText(char* field, const std::string& strValue, size_t limit) {
  if (strValue.size() > limit)
    memcpy(field, strValue.data(), limit);
  else
    memcpy(field, strValue.c_str(), strValue.size() + 1);
}

// The entries after "mtdparts...:". 0, or -8 for an entry followed by a comma,
// -9 for the final one. Entries before a failing one stay appended.
int ParsePartitionList(const std::string& strList, std::vector<PARAM_PART_INFO>& vecParts) {
  size_t start = 0;
  for (;;) {
    size_t comma = strList.find(',', start);
    bool bFinal = comma == std::string::npos;
    std::string strEntry = strList.substr(start, bFinal ? std::string::npos : comma - start);
    if (bFinal && strEntry.empty()) return 0;  // one trailing comma is accepted
    std::string strName;
    uint_32 uiOffset = 0, uiLen = 0;
    if (!ParsePartitionInfo(strEntry, strName, uiOffset, uiLen)) return bFinal ? -9 : -8;
    size_t colon = strName.find(':');
    if (colon != std::string::npos) strName.erase(colon);  // data:grow names data
    vecParts.push_back(PARAM_PART_INFO{strName, uiOffset, uiLen});
    if (bFinal) return 0;
    start = comma + 1;
  }
}

}  // namespace

int ScanParamText(const std::string& strText, QVIMAGE_HDR& imageHeader, std::vector<PARAM_PART_INFO>& vecParts) {
  bool bVersionSeen = false;
  bool bPartitionSeen = false;
  for (std::string strLine : SplitLines(strText)) {
    if (strLine.empty()) continue;
    if (strLine.back() == '\r') strLine.pop_back();
    // Each run once, in this order: alternating spaces and tabs partly stay.
    TrimLeading(strLine, ' ');
    TrimLeading(strLine, '\t');
    TrimTrailing(strLine, ' ');
    TrimTrailing(strLine, '\t');
    if (strLine.empty() || strLine[0] == '#') continue;

    size_t pos;
    auto valueAfter = [&](const char* key) { return strLine.substr(pos + strlen(key)); };
    if ((pos = strLine.find("FIRMWARE_VER:")) != std::string::npos) {
      int ret = AddVersion(valueAfter("FIRMWARE_VER:"), imageHeader.version);
      if (ret != 0) return ret;
      if (imageHeader.version != 0) bVersionSeen = true;
    } else if ((pos = strLine.find("MACHINE_MODEL:")) != std::string::npos) {
      StoreText(imageHeader.machine_model, valueAfter("MACHINE_MODEL:"), 28);
    } else if ((pos = strLine.find("MACHINE_ID:")) != std::string::npos) {
      StoreText(imageHeader.machine_id, valueAfter("MACHINE_ID:"), 29);
    } else if ((pos = strLine.find("MANUFACTURER:")) != std::string::npos) {
      StoreText(imageHeader.manufacturer, valueAfter("MANUFACTURER:"), 29);
    } else if ((pos = strLine.find("mtdparts")) != std::string::npos) {
      bPartitionSeen = true;
      size_t colon = strLine.find(':', pos);
      if (colon == std::string::npos) continue;
      int ret = ParsePartitionList(strLine.substr(colon + 1), vecParts);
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

int ParseParamText(QVIMAGE_HDR& imageHeader, const std::string& strText) {
  std::vector<PARAM_PART_INFO> vecParts;
  int ret = ScanParamText(strText, imageHeader, vecParts);
  // What was read before a failure stays done, as if stamped line by line:
  // each partition is appended and gives the first item of its name its
  // place, the later of two entries of one name winning.
  for (const PARAM_PART_INFO& part : vecParts) {
    g_vecPartItems.push_back(part);
    int index = FindItem(part.name.c_str());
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
    default:
      print_error("Error:<ParseParamFile> no found partition info!");
      break;
  }
  return ret;
}
