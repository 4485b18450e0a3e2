// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The one rule for showing a text on a terminal, for callers of the public
// API: zarvok_escape_text and the character reading it rests on.
#include <zarvok/zarvok.h>

#include <cstring>
#include <string>

#include "lib/text_escape.h"

extern "C" {

size_t zarvok_escape_text(const char* text, size_t size, unsigned flags, char* out, size_t cap) {
  std::string escaped;
  try {
    escaped = zarvok::EscapeForTerminal(std::string_view(text ? text : "", text ? size : 0),
                                        (flags & ZARVOK_ESCAPE_KEEP_TAB) ? zarvok::TabRule::kKeep
                                                                         : zarvok::TabRule::kEscape);
  } catch (...) {
    // No memory for the text: nothing of it is shown raw.
    if (cap > 0) out[0] = '\0';
    return 0;
  }
  if (cap > 0) {
    const size_t n = escaped.size() < cap ? escaped.size() : cap - 1;
    memcpy(out, escaped.data(), n);
    out[n] = '\0';
  }
  return escaped.size();
}

size_t zarvok_utf8_char(const char* text, size_t size, size_t at, uint32_t* code_point) {
  uint32_t cp = 0;
  if (!text || at >= size) return 0;
  const size_t n = zarvok::Utf8CharAt(std::string_view(text, size), at, cp);
  if (n && code_point) *code_point = cp;
  return n;
}

int zarvok_reorders_text(uint32_t code_point) { return zarvok::ReordersText(code_point) ? 1 : 0; }

}  // extern "C"
