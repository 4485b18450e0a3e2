// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/partition_entry.h"

#include "lib/text_lines.h"

namespace zarvok {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a number as "0x%x" does: the literal "0x" (lower-case x), then what
// %x takes (white space, a sign, an optional second 0x or 0X, hex digits);
// reading stops at the first character that is not part of the number. A
// value that does not fit in 32 bits, or a negative one, is refused instead
// of wrapped.
bool ReadHex32(std::string_view str, uint_32& uiValue) {
  if (str.size() < 2 || str[0] != '0' || str[1] != 'x') return false;
  size_t pos = 2;
  while (pos < str.size() && IsCSpace(str[pos])) ++pos;
  if (pos < str.size() && str[pos] == '-') return false;
  if (pos < str.size() && str[pos] == '+') ++pos;
  if (pos + 2 < str.size() && str[pos] == '0' && (str[pos + 1] == 'x' || str[pos + 1] == 'X') &&
      HexDigit(str[pos + 2]) >= 0)
    pos += 2;
  if (pos >= str.size() || HexDigit(str[pos]) < 0) return false;
  uint64_t value = 0;
  for (; pos < str.size() && HexDigit(str[pos]) >= 0; ++pos) {
    value = value << 4 | uint64_t(HexDigit(str[pos]));
    if (value > 0xFFFFFFFFull) return false;
  }
  uiValue = uint_32(value);
  return true;
}

// Only spaces (0x20) are trimmed around the pieces of an entry.
std::string_view TrimSpaces(std::string_view str) {
  TrimLeading(str, ' ');
  TrimTrailing(str, ' ');
  return str;
}

}  // namespace

bool ParsePartitionInfo(std::string_view strPartInfo, std::string& strName, uint_32& uiOffset, uint_32& uiLen) {
  if (strPartInfo.empty()) return false;
  size_t at = strPartInfo.find('@');
  if (at == std::string_view::npos) return false;

  std::string_view strSize = TrimSpaces(strPartInfo.substr(0, at));
  if (strSize.find('-') != std::string_view::npos)
    uiLen = 0xFFFFFFFF;  // "all the remaining space"
  else if (!ReadHex32(strSize, uiLen))
    return false;

  size_t open = strPartInfo.find('(', at + 1);
  if (open == std::string_view::npos) return false;
  if (!ReadHex32(TrimSpaces(strPartInfo.substr(at + 1, open - at - 1)), uiOffset)) return false;

  size_t close = strPartInfo.find(')', open + 1);
  if (close == std::string_view::npos) return false;
  strName.assign(TrimSpaces(strPartInfo.substr(open + 1, close - open - 1)));
  return true;
}

}  // namespace zarvok
