// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "display_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include <zarvok/zarvok.h>

namespace zarvok::info {

// Formats into a stack buffer first; vsnprintf returns the full length even when it truncates, so
// a longer result gets a second pass at its exact size. The first pass uses up args, hence the
// second va_start. A negative result, a formatting error, gives an empty string.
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

// DisplayText of str, with each byte of specials written as a backslash and
// itself; no special is ever inside a UTF-8 character.
std::string EscapeWithBackslash(const std::string& str, const char* specials) {
  std::string out;
  size_t start = 0;
  // Runs one step past the end so that the text after the last special is flushed too. Only
  // specials found in the input get a backslash here; those DisplayText adds for \xNN stay single,
  // which keeps the two apart in NameLineText.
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
    size_t n = Utf8CharAt(str, i, cp);
    i += n ? n : 1;
    ++width;
  }
  return width;
}

size_t Utf8CharAt(const std::string& str, size_t i, uint32_t& cp) {
  return zarvok_utf8_char(str.data(), str.size(), i, &cp);
}

std::string DisplayText(const std::string& str) {
  // Four bytes of escape per byte at most, and the library's zero.
  std::string out(4 * str.size() + 1, '\0');
  out.resize(zarvok_escape_text(str.data(), str.size(), 0, &out[0], out.size()));
  return out;
}

std::string RefText(const std::string& str) {
  if (str.size() <= kRefTextLimit) return DisplayText(str);
  // The characters that fit whole: a byte that is no UTF-8 counts as one.
  size_t end = 0;
  // Ends without a bounds check because the text is longer than the limit. With 127 ASCII bytes
  // and then a two-byte character, 127 + 2 exceeds 128, so the cut falls at 127.
  for (;;) {
    uint32_t cp;
    const size_t n = std::max<size_t>(Utf8CharAt(str, end, cp), 1);
    if (end + n > kRefTextLimit) break;
    end += n;
  }
  return DisplayText(str.substr(0, end)) + "...";
}

std::string QuotedText(const std::string& str) { return "\"" + EscapeWithBackslash(str, "\"\\") + "\""; }

std::string NameLineText(const std::string& str) { return EscapeWithBackslash(str, "\\"); }

std::string JsonString(const std::string& str) {
  std::string out = "\"";
  for (size_t i = 0; i < str.size();) {
    uint32_t cp;
    size_t n = Utf8CharAt(str, i, cp);
    if (n == 0) {
      out += Format("\\u%04x", unsigned(uint8_t(str[i])));
      ++i;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += char(cp);
    } else if (cp < 0x20 || zarvok_reorders_text(cp)) {
      // A JSON reader gets the same string; a document printed on a
      // terminal shows its texts as they are stored.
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
    size_t n = Utf8CharAt(str, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string HexBytes(const std::string& str) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * str.size());
  for (char c : str) {
    out += kDigits[uint8_t(c) >> 4];
    out += kDigits[uint8_t(c) & 0xF];
  }
  return out;
}

std::string HumanSize(uint64_t ulBytes) {
  if (ulBytes < 1024) return std::to_string(ulBytes) + " B";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // In tenths of the unit, rounded, so that 1023.96 KiB shows as 1.0 MiB.
  size_t u = 0;
  long double value = (long double)ulBytes / 1024;
  // Tests the rounded tenths, not the raw value: 1023.96 KiB rounds to 10240 tenths, so it moves
  // on to MiB and prints 1.0 rather than 1024.0 KiB. The unit bound stops at EiB.
  while (u + 1 < sizeof kUnits / sizeof kUnits[0] && (unsigned long long)(value * 10 + 0.5L) >= 10240) {
    value /= 1024;
    ++u;
  }
  unsigned long long tenths = (unsigned long long)(value * 10 + 0.5L);
  return Format("%llu.%llu %s", tenths / 10, tenths % 10, kUnits[u]);
}

}  // namespace zarvok::info
