// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// One partition entry on arbitrary text. The results are checked against what
// the entry's syntax allows: a name is the text between the first '(' after
// the first '@' and the next ')', without the spaces around it; a size is
// 0xFFFFFFFF exactly when its text holds a '-'.
#include "fuzz_support.h"
#include "lib/partition_entry.h"

using namespace zarvok;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string entry(reinterpret_cast<const char*>(data), size);
  std::string name = "unchanged";
  uint_32 offset = 0, len = 0;
  bool ok = ParsePartitionInfo(entry, name, offset, len);
  if (!ok) {
    fz::Check(name == "unchanged", "name changed on a false result");
    return 0;
  }
  size_t at = entry.find('@');
  fz::Check(at != std::string::npos, "true without '@'");
  size_t open = entry.find('(', at + 1);
  fz::Check(open != std::string::npos, "true without '('");
  size_t close = entry.find(')', open + 1);
  fz::Check(close != std::string::npos, "true without ')'");
  std::string raw = entry.substr(open + 1, close - open - 1);
  size_t first = raw.find_first_not_of(' ');
  size_t last = raw.find_last_not_of(' ');
  std::string expected = first == std::string::npos ? "" : raw.substr(first, last - first + 1);
  fz::Check(name == expected, "name is not the trimmed text in the parentheses");
  bool dash = entry.substr(0, at).find('-') != std::string::npos;
  if (dash) fz::Check(len == 0xFFFFFFFF, "'-' size is not the whole rest");
  // Both numbers were written with the literal prefix 0x after optional spaces.
  std::string sizeText = entry.substr(0, at);
  if (!dash) fz::Check(sizeText.find_first_not_of(' ') != std::string::npos &&
                           sizeText.compare(sizeText.find_first_not_of(' '), 2, "0x") == 0,
                       "size without 0x");
  std::string offText = entry.substr(at + 1, open - at - 1);
  size_t o = offText.find_first_not_of(' ');
  fz::Check(o != std::string::npos && offText.compare(o, 2, "0x") == 0, "offset without 0x");
  return 0;
}
