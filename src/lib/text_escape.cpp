// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/text_escape.h"

#include <cstdio>

namespace zarvok {

size_t Utf8CharAt(std::string_view str, size_t i, uint32_t& cp) {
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

bool ReordersText(uint32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

std::string EscapeForTerminal(std::string_view str, TabRule tab) {
  std::string out;
  out.reserve(str.size());
  for (size_t i = 0; i < str.size();) {
    uint32_t cp;
    size_t n = Utf8CharAt(str, i, cp);
    // U+0080..U+009F are the C1 controls (an 8-bit CSI among them) however
    // they are encoded. A right-to-left override shows the "gpj.exe" after
    // it as "exe.jpg", a line separator starts a line of its own: what a
    // reader sees is not the text stored. A byte that starts no character is
    // escaped alone, so the rest of its sequence (or of a character that is
    // not shown) is judged afresh, byte by byte.
    bool bShow = n == 1 ? (cp >= 0x20 && cp < 0x7F) || (cp == '\t' && tab == TabRule::kKeep)
                        : n > 1 && cp >= 0xA0 && !ReordersText(cp);
    if (bShow) {
      out.append(str, i, n);
      i += n;
    } else {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02X", unsigned(uint8_t(str[i])));
      out += hex;
      ++i;
    }
  }
  return out;
}

}  // namespace zarvok
