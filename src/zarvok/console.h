// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok's console conventions: the title, the usage text, the one form of
// an error line, and the one way an error line repeats text that came from
// a package list, a parameter file or an image. All output goes to standard
// output; nothing is written to standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvok::cli {

/// "Zarvok v2.0"
extern const std::string strTitle;

/// Prints one error line on standard output: ESC "[30;41m", the formatted
/// message, ESC "[37;40m", "\r\n".
void print_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Prints the usage text with the base name of app.
void usage(const char* app);

/// Most bytes of an input text that an error line repeats: room for any
/// entry the package list accepts (31 + 59 characters) with its blanks.
constexpr size_t kEchoLimit = 128;
/// Input text as a console line repeats it: a text longer than kEchoLimit
/// bytes cut there (never inside a UTF-8 sequence) and marked "...", then
/// escaped as zarvok-info escapes it (EscapeForTerminal): C0 and C1 controls,
/// DEL and bytes that are not UTF-8 written as \xNN, the tab kept. Printable
/// text comes out unchanged.
std::string EchoText(std::string_view str);

/// A path for a console line whose end, from uiInputAt on, came from a
/// package list, a parameter file or an image (an item's file text, a stored
/// name): that part goes through EchoText; the directory before it, which
/// the user named, is shown as given. npos: nothing of it came from a file.
std::string EchoPath(const std::string& strPath, size_t uiInputAt);

}  // namespace zarvok::cli
