// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The pieces both text parsers read with: lines taken where they lie, and
// the white space and trimming rules of their fields.
#pragma once

#include <string_view>

namespace zarvok {

/// Walks a text line by line where it lies, without copying it: lines end at
/// line feeds, and a last line without one counts too.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) {}
  /// The next line, without its line feed; false once the text is exhausted.
  bool Next(std::string_view& line);

 private:
  std::string_view rest_;
};

/// White space as the C library's "%s", "%d" and "%x" conversions skip it in
/// the "C" locale.
bool IsCSpace(char c);

/// Removes the run of ch at the start of str (once).
void TrimLeading(std::string_view& str, char ch);
/// Removes the run of ch at the end of str (once).
void TrimTrailing(std::string_view& str, char ch);

}  // namespace zarvok
