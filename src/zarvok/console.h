// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok's console conventions: the title, the usage text, the one form of
// an error line, the one way an error line repeats text that came from a
// package list, a parameter file or an image, and every line of the two
// commands as it is made from libzarvok's events and errors. All output goes
// to standard output; standard error gets only the progress line, and only
// when it is a terminal, and a pack's layout warnings (pack_check.h).
#pragma once

#include <zarvok/zarvok.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvok::cli {

/// "Zarvok v2.0"
extern const std::string strTitle;

/// Whether error lines carry their colours: yes unless NO_COLOR is set to a
/// non-empty value (read at each call).
bool ErrorColours();

/// An error line: ESC "[30;41m", text, ESC "[37;40m", "\r\n"; text and
/// "\r\n" alone without ErrorColours().
std::string ErrorLine(const std::string& text);

/// Prints one error line on standard output (ErrorLine of the formatted
/// message, colours as ErrorColours() says).
void print_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Prints the usage text with the base name of app.
void usage(const char* app);

/// Most bytes of an input text that an error line repeats: room for any
/// entry the package list accepts (31 + 59 characters) with its blanks.
constexpr size_t kEchoLimit = 128;
/// Input text as a console line repeats it: a text longer than kEchoLimit
/// bytes cut there (never inside a UTF-8 sequence) and marked "...", then
/// escaped by the library's one rule (zarvok_escape_text), the tab kept.
/// Printable text comes out unchanged.
std::string EchoText(std::string_view str);

/// A text escaped whole by that rule, the tab kept, however long it is.
std::string EscapeText(std::string_view str);

/// A path for a console line whose end, from uiInputAt on, came from a
/// package list, a parameter file or an image (an item's file text, a stored
/// name): that part goes through EchoText; the directory before it, which
/// the user named, is shown as given. npos: nothing of it came from a file.
std::string EchoPath(const std::string& strPath, size_t uiInputAt);

/// What -pack prints for one event of zarvok_pack: its progress line, or the
/// error line of its failure (empty for a cancel, which -pack never asks).
std::string PackEventText(const zarvok_event& event);

/// What -unpack prints for one event of zarvok_unpack.
std::string UnpackEventText(const zarvok_event& event);

/// What -unpack prints after "Check file... " when zarvok_open fails with
/// error: "OK\r\n" when the CRC passed, then the error line.
std::string OpenFailureText(const zarvok_error& error);

}  // namespace zarvok::cli
