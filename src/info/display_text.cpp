// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "display_text.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string_view>

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char small[256];
  int n = vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (n < int(sizeof small)) return std::string(small, n < 0 ? 0 : size_t(n));
  std::string big(size_t(n) + 1, '\0');
  va_start(args, fmt);
  vsnprintf(big.data(), big.size(), fmt, args);
  va_end(args);
  big.resize(size_t(n));
  return big;
}

std::string Hex(uint64_t v) { return Format("0x%" PRIX64, v); }

namespace {

// Length of the well-formed UTF-8 character at str[i] and its code point;
// 0 when the bytes there are not one.
size_t Utf8Char(const std::string& str, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return i + k < str.size() ? uint8_t(str[i + k]) : uint8_t(0); };
  const auto cont = [](uint8_t c, uint8_t lo = 0x80, uint8_t hi = 0xBF) { return c >= lo && c <= hi; };
  uint8_t c0 = b(0);
  if (c0 < 0x80) {
    cp = c0;
    return 1;
  }
  if (c0 >= 0xC2 && c0 <= 0xDF && cont(b(1))) {
    cp = uint32_t(c0 & 0x1F) << 6 | (b(1) & 0x3F);
    return 2;
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    uint8_t lo = c0 == 0xE0 ? 0xA0 : 0x80, hi = c0 == 0xED ? 0x9F : 0xBF;
    if (!cont(b(1), lo, hi) || !cont(b(2))) return 0;
    cp = uint32_t(c0 & 0x0F) << 12 | uint32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return 3;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    uint8_t lo = c0 == 0xF0 ? 0x90 : 0x80, hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(b(1), lo, hi) || !cont(b(2)) || !cont(b(3))) return 0;
    cp = uint32_t(c0 & 0x07) << 18 | uint32_t(b(1) & 0x3F) << 12 | uint32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    return 4;
  }
  return 0;
}

// DisplayText of str, with each byte of specials written as a backslash and
// itself; no special is ever inside a UTF-8 character.
std::string EscapeWithBackslash(const std::string& str, const char* specials) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i <= str.size(); ++i) {
    if (i < str.size() && std::string_view(specials).find(str[i]) == std::string_view::npos) continue;
    out += DisplayText(str.substr(start, i - start));
    if (i < str.size()) out += std::string("\\") + str[i];
    start = i + 1;
  }
  return out;
}

}  // namespace

size_t DisplayWidth(const std::string& str) {
  size_t width = 0;
  for (size_t i = 0; i < str.size();) {
    uint32_t cp;
    size_t n = Utf8Char(str, i, cp);
    i += n ? n : 1;
    ++width;
  }
  return width;
}

std::string DisplayText(const std::string& str) {
  std::string out;
  for (size_t i = 0; i < str.size();) {
    uint32_t cp;
    size_t n = Utf8Char(str, i, cp);
    bool bShow = n == 1 ? cp >= 0x20 && cp < 0x7F : n > 1 && cp >= 0xA0;
    if (bShow) {
      out.append(str, i, n);
      i += n;
    } else {
      out += Format("\\x%02X", unsigned(uint8_t(str[i])));
      ++i;
    }
  }
  return out;
}

std::string QuotedText(const std::string& str) { return "\"" + EscapeWithBackslash(str, "\"\\") + "\""; }

std::string NameLineText(const std::string& str) { return EscapeWithBackslash(str, "\\"); }

std::string JsonString(const std::string& str) {
  std::string out = "\"";
  for (size_t i = 0; i < str.size();) {
    uint32_t cp;
    size_t n = Utf8Char(str, i, cp);
    if (n == 0) {
      out += Format("\\u%04x", unsigned(uint8_t(str[i])));
      ++i;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += char(cp);
    } else if (cp < 0x20) {
      out += Format("\\u%04x", unsigned(cp));
    } else {
      out.append(str, i, n);
    }
    i += n;
  }
  return out + "\"";
}

bool IsUtf8(const std::string& str) {
  for (size_t i = 0; i < str.size();) {
    uint32_t cp;
    size_t n = Utf8Char(str, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string HexBytes(const std::string& str) {
  std::string out;
  for (char c : str) out += Format("%02x", unsigned(uint8_t(c)));
  return out;
}

std::string HumanSize(uint64_t ulBytes) {
  if (ulBytes < 1024) return std::to_string(ulBytes) + " B";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // In tenths of the unit, rounded, so that 1023.96 KiB shows as 1.0 MiB.
  size_t u = 0;
  long double value = (long double)ulBytes / 1024;
  while (u + 1 < sizeof kUnits / sizeof kUnits[0] && (unsigned long long)(value * 10 + 0.5L) >= 10240) {
    value /= 1024;
    ++u;
  }
  unsigned long long tenths = (unsigned long long)(value * 10 + 0.5L);
  return Format("%llu.%llu %s", tenths / 10, tenths % 10, kUnits[u]);
}
