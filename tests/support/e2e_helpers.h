// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Pieces shared by the end-to-end tests: the fixed output lines, a matcher
// for outputs that carry a system error number the test cannot predict, a
// listing of a directory tree; and, through unprivileged.h, runs as an
// unprivileged user.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "test_support.h"
#include "unprivileged.h"

namespace zt {

/// "------ OK ------\n"
std::string OkVerdict();
/// The failure verdict in the error form.
std::string FailedVerdict();

/// Token for an "err=%d" value whose number the test does not fix.
constexpr const char* kAnyErrno = "{errno}";

/// Compares actual with expected byte for byte, except that each kAnyErrno in
/// expected matches one run of decimal digits (an optional '-' first).
::testing::AssertionResult OutputMatches(const std::string& actual, const std::string& expected);

/// Every path under root, relative to it, directories included.
std::set<std::string> Tree(const std::string& root);

/// Every regular file under root with its content, keyed by relative path.
std::map<std::string, std::string> Files(const std::string& root);

/// Upper-case hexadecimal without leading zeros, as "%llX" prints it.
std::string HexUpper(uint64_t v);
/// Lower-case hexadecimal without leading zeros, as "%llx" prints it.
std::string HexLower(uint64_t v);

/// A parameter file text: a version line, model, id, manufacturer and the
/// given mtdparts list, with comment lines added until it is `length` bytes
/// long (0: no padding).
std::string ParamText(const std::string& mtdparts, size_t length = 0);
/// The header values that ParamText gives.
constexpr uint32_t kParamVersion = 0x01020003;  // 1.2.3
constexpr const char* kParamModel = "ZT-MODEL";
constexpr const char* kParamId = "ZT-ID";
constexpr const char* kParamMaker = "ZT Makers";

}  // namespace zt
