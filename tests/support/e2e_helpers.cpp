// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "e2e_helpers.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace zt {

// Gives the end-to-end tests their fixed verdict lines, a tolerant output matcher, directory
// listings, a way to shed root and padded parameter texts. No function keeps state between calls.
// The two privilege functions work as a pair: CanRunUnprivileged tries DropPrivileges in a forked
// child, so a test can learn beforehand whether the same switch will work in its own children.
std::string OkVerdict() { return "------ OK ------\n"; }

std::string FailedVerdict() { return ErrorLine("------ FAILED ------"); }

::testing::AssertionResult OutputMatches(const std::string& actual, const std::string& expected) {
  const std::string token = kAnyErrno;
  size_t a = 0, e = 0;
  while (e < expected.size()) {
    // The two positions advance separately. For expected "err={errno}" and actual "err=-13", the
    // token moves e by seven bytes while a moves by three.
    if (expected.compare(e, token.size(), token) == 0) {
      size_t start = a;
      if (a < actual.size() && actual[a] == '-') ++a;
      while (a < actual.size() && std::isdigit(static_cast<unsigned char>(actual[a]))) ++a;
      // At least one digit is required. An empty run or a lone '-' leaves e on the token, so the
      // end check below reports a failure.
      if (a == start || actual[a - 1] == '-') break;
      e += token.size();
      continue;
    }
    if (a >= actual.size() || actual[a] != expected[e]) break;
    ++a;
    ++e;
  }
  if (a == actual.size() && e == expected.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "output differs at byte " << a
                                       << "\n  actual:   " << ::testing::PrintToString(actual)
                                       << "\n  expected: " << ::testing::PrintToString(expected);
}

std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // With the error_code overloads, a root that cannot be opened yields an empty map, and an error
  // while advancing ends the walk.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = ReadFile(it->path().string());
  }
  return files;
}

std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> paths;
  std::error_code ec;
  // Lexically: fs::relative would name a symbolic link by its target's path.
  fs::path base(root);
  // A root given as "dir/" has an empty last element; this reduces it to "dir".
  if (!base.has_filename()) base = base.parent_path();
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    paths.insert(it->path().lexically_relative(base).string());
  }
  return paths;
}

std::string HexUpper(uint64_t v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

std::string HexLower(uint64_t v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string ParamText(const std::string& mtdparts, size_t length) {
  std::string text = std::string("FIRMWARE_VER: 1.2.3\nMACHINE_MODEL:") + kParamModel + "\nMACHINE_ID:" + kParamId +
                     "\nMANUFACTURER:" + kParamMaker + "\nCMDLINE: mtdparts=zt:" + mtdparts + "\n";
  if (length == 0) return text;
  while (text.size() < length) {
    size_t room = length - text.size();
    // A comment line is "#", up to 60 filler bytes and a line feed; one byte
    // short of room only a bare line feed fits.
    if (room == 1) {
      text += "\n";
    } else {
      // With 100 bytes of room, fill is 60 and the line takes 62; the next has 38 left, so fill is
      // 36 and the length is met exactly.
      size_t fill = std::min<size_t>(room - 2, 60);
      text += "#" + std::string(fill, 'x') + "\n";
    }
  }
  return text;
}

}  // namespace zt
