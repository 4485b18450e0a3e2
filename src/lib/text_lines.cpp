// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/text_lines.h"

namespace zarvok {

bool LineCursor::Next(std::string_view& line) {
  if (rest_.empty()) return false;
  size_t nl = rest_.find('\n');
  line = rest_.substr(0, nl);
  rest_.remove_prefix(nl == std::string_view::npos ? rest_.size() : nl + 1);
  return true;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void TrimLeading(std::string_view& str, char ch) {
  size_t first = str.find_first_not_of(ch);
  str.remove_prefix(first == std::string_view::npos ? str.size() : first);
}

void TrimTrailing(std::string_view& str, char ch) {
  size_t last = str.find_last_not_of(ch);
  str.remove_suffix(last == std::string_view::npos ? str.size() : str.size() - last - 1);
}

}  // namespace zarvok
