// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok_escape_text: EscapeForTerminal for callers of the public API.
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

}  // extern "C"
