// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Text for people and scripts out of bytes that come from an image:
// escaped for a terminal, as a JSON string, as a line of --list-names; its
// width on a terminal; and printf-style formatting into a string. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarvok::info {

/// printf into a string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// "0x" and upper-case hexadecimal digits, without leading zeros.
std::string Hex(uint64_t v);

/// Text safe to show on a terminal, by the rule zarvok's lines follow too
/// (zarvok_escape_text, the tab escaped): bytes that are not printable ASCII
/// or part of a well-formed UTF-8 character outside the C1 controls and the
/// characters that reorder text become \xNN.
std::string DisplayText(const std::string& str);
/// The most bytes of a text that RefText shows: as many as zarvok repeats of
/// an input line.
constexpr size_t kRefTextLimit = 128;
/// A text as a line that refers to what it names shows it ("#3 (name)", a
/// cell naming another row): DisplayText of at most its first kRefTextLimit
/// bytes (never cutting a UTF-8 character), with "..." after a text that was
/// cut, so that a name many lines refer to costs each a bounded length.
std::string RefText(const std::string& str);
/// Length of the well-formed UTF-8 character at str[i] (1 to 4) and its code
/// point; 0 when the bytes there are none (zarvok_utf8_char).
size_t Utf8CharAt(const std::string& str, size_t i, uint32_t& cp);
/// Number of characters a terminal shows for a DisplayText result.
size_t DisplayWidth(const std::string& str);
/// A header text as a C-like literal, so that its blanks at either end show:
/// DisplayText inside double quotes, with '"' and '\' escaped by a '\'.
std::string QuotedText(const std::string& str);
/// One line of --list-names: DisplayText with each backslash doubled, so that
/// a line reads back to exactly one name ("\\" is a backslash, "\xNN" a byte).
std::string NameLineText(const std::string& str);

/// A JSON string literal, quotes included: '"' and '\' escaped, control
/// characters as \u00NN and the characters that reorder text (ReordersText)
/// as \uNNNN, in lower-case hexadecimal; bytes that are not well-formed
/// UTF-8 are given as \u00NN with the byte's value.
std::string JsonString(const std::string& str);

/// Whether the bytes are well-formed UTF-8 (a JSON string can then carry
/// them exactly).
bool IsUtf8(const std::string& str);
/// The bytes in lower-case hexadecimal, two digits each.
std::string HexBytes(const std::string& str);
/// A size for people, in binary units: "432 B", "2.9 KiB", "4.0 GiB"; one
/// decimal from KiB on, rounded to the nearest.
std::string HumanSize(uint64_t ulBytes);

}  // namespace zarvok::info
