// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/param_file.h"

#include <cstring>
#include <string>

#include "lib/partition_entry.h"
#include "lib/text_lines.h"

namespace zarvok {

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

// Adds a.b.c (or a.b) to version.
ParamFault AddVersion(std::string_view strValue, uint_32& uiVersion) {
  size_t dot = strValue.find('.');
  if (dot == std::string_view::npos) return ParamFault::kVersionWithoutDot;
  uint_32 a, b, c;
  if (!ReadDecimal(strValue.substr(0, dot), a)) return ParamFault::kVersionMajor;
  uiVersion += a << 24;
  std::string_view strRest = strValue.substr(dot + 1);
  size_t dot2 = strRest.find('.');
  if (dot2 != std::string_view::npos) {
    if (!ReadDecimal(strRest.substr(0, dot2), b)) return ParamFault::kVersionMinor;
    uiVersion += b << 16;
    if (ReadDecimal(strRest.substr(dot2 + 1), c)) uiVersion += c;
  } else if (ReadDecimal(strRest, b)) {
    uiVersion += b << 16;
  }
  return ParamFault::kNone;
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

// The entries after "mtdparts...:", each taking one of the uiRoom partitions
// still allowed. Entries before a failing one stay appended.
ParamFault ParsePartitionList(std::string_view strList, std::vector<PARAM_PART_INFO>& vecParts, size_t& uiRoom) {
  for (;;) {
    size_t comma = strList.find(',');
    bool bFinal = comma == std::string_view::npos;
    std::string_view strEntry = strList.substr(0, comma);
    if (bFinal && strEntry.empty()) return ParamFault::kNone;  // one trailing comma is accepted
    std::string strName;
    uint_32 uiOffset = 0, uiLen = 0;
    if (!ParsePartitionInfo(strEntry, strName, uiOffset, uiLen))
      return bFinal ? ParamFault::kLastEntry : ParamFault::kEntryBeforeComma;
    if (uiRoom == 0) return ParamFault::kTooManyPartitions;
    --uiRoom;
    size_t colon = strName.find(':');
    if (colon != std::string::npos) strName.erase(colon);  // data:grow names data
    vecParts.push_back(PARAM_PART_INFO{std::move(strName), uiOffset, uiLen});
    if (bFinal) return ParamFault::kNone;
    strList.remove_prefix(comma + 1);
  }
}

}  // namespace

ParamFault ScanParamText(std::string_view strText, QVIMAGE_HDR& imageHeader, std::vector<PARAM_PART_INFO>& vecParts) {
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
      ParamFault fault = AddVersion(valueAfter("FIRMWARE_VER:"), imageHeader.version);
      if (fault != ParamFault::kNone) return fault;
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
      ParamFault fault = ParsePartitionList(strLine.substr(colon + 1), vecParts, uiRoom);
      if (fault != ParamFault::kNone) return fault;
    }
  }
  if (!bVersionSeen) return ParamFault::kNoVersion;
  if (!bPartitionSeen) return ParamFault::kNoPartitions;
  return ParamFault::kNone;
}

}  // namespace zarvok
