// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The one rule by which zarvok and zarvok-info show text that came from an
// image, a package list or a parameter file on a terminal, and the UTF-8
// decoding it rests on. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarvok {

/// Length of the well-formed UTF-8 character at str[i] (1 to 4) and its code
/// point; 0 when the bytes there are none (a stray continuation byte, an
/// overlong form, a surrogate, a value beyond U+10FFFF, a cut sequence).
size_t Utf8CharAt(std::string_view str, size_t i, uint32_t& cp);

/// Whether a tab passes as it is: zarvok's lines repeat package-list lines,
/// whose words a tab may separate; zarvok-info's columns it would break.
enum class TabRule { kEscape, kKeep };

/// Whether a character, shown raw, changes the order or the lines of the text
/// around it: the marks, embeddings, overrides and isolates of text
/// direction (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) and
/// the line and paragraph separators (U+2028, U+2029).
bool ReordersText(uint32_t cp);

/// Text safe for a terminal: printable ASCII and well-formed UTF-8
/// characters from U+00A0 on pass unchanged, except those that reorder text
/// (ReordersText); every other byte (C0 controls, DEL, the C1 controls raw or
/// in their UTF-8 form, each byte of a character that reorders text, bytes
/// that are not UTF-8) becomes "\xNN" with two upper-case hexadecimal
/// digits, so nothing a terminal acts on, and nothing that moves or hides
/// the text beside it, comes out raw. A tab passes only with TabRule::kKeep.
std::string EscapeForTerminal(std::string_view str, TabRule tab);

}  // namespace zarvok
