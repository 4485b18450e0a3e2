// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's escaping of texts from an image: for a terminal, as a
// --list-names line, as a quoted header text and as a JSON string. Bytes a
// terminal would act on, and bytes that are not UTF-8, never come out raw.
#include <gtest/gtest.h>

#include <string>

#include "case_label.h"
#include "display_text.h"

namespace {

using zt::operator<<;  // case rows print as their label

struct EscapeCase {
  const char* label;
  std::string in;
  std::string display;  // DisplayText
  std::string json;     // JsonString, without its quotes
};


class Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, ForTerminalAndJson) {
  EXPECT_EQ(DisplayText(GetParam().in), GetParam().display);
  EXPECT_EQ(JsonString(GetParam().in), "\"" + GetParam().json + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Escape,
    ::testing::Values(EscapeCase{"PrintableAscii", "boot-1.img ~", "boot-1.img ~", "boot-1.img ~"},
                      EscapeCase{"QuoteAndBackslash", "a\"b\\", "a\"b\\", "a\\\"b\\\\"},
                      EscapeCase{"Escape", "x\x1b[2J", "x\\x1B[2J", "x\\u001b[2J"},
                      EscapeCase{"NewlineAndTab", "a\nb\tc", "a\\x0Ab\\x09c", "a\\u000ab\\u0009c"},
                      EscapeCase{"Delete", "d\x7f", "d\\x7F", "d\x7f"},
                      EscapeCase{"Utf8", "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80",
                                 "caf\xc3\xa9 \xf0\x9f\x98\x80"},
                      EscapeCase{"C1Control", "c1\xc2\x9b", "c1\\xC2\\x9B", "c1\xc2\x9b"},
                      EscapeCase{"Latin1Byte", "lat\xe9", "lat\\xE9", "lat\\u00e9"},
                      EscapeCase{"Overlong", "\xc0\x80", "\\xC0\\x80", "\\u00c0\\u0080"},
                      EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", "\\u00ed\\u00a0\\u0080"},
                      EscapeCase{"CutSequence", "e\xe2\x82", "e\\xE2\\x82", "e\\u00e2\\u0082"},
                      EscapeCase{"BeyondUnicode", "\xf5\x80\x80\x80", "\\xF5\\x80\\x80\\x80",
                                 "\\u00f5\\u0080\\u0080\\u0080"},
                      EscapeCase{"ZeroByte", std::string("a\0b", 3), "a\\x00b", "a\\u0000b"}),
    zt::ByLabel());

TEST(DisplayWidth, CountsCharactersNotBytes) {
  EXPECT_EQ(DisplayWidth("caf\xc3\xa9"), 4u);
  EXPECT_EQ(DisplayWidth(DisplayText("\x1b")), 4u);  // "\x1B" as shown
  EXPECT_EQ(DisplayWidth(""), 0u);
}

// A line of --list-names reads back to exactly one name: a backslash of the
// name is doubled, so "\\x41" cannot be taken for an escaped byte.
TEST(NameLineText, DoublesBackslashesAndEscapesBytes) {
  EXPECT_EQ(NameLineText("a\\x41"), "a\\\\x41");
  EXPECT_EQ(NameLineText("nl\nx"), "nl\\x0Ax");
  EXPECT_EQ(NameLineText("\\"), "\\\\");
  EXPECT_EQ(NameLineText(""), "");
}

// Header texts are quoted so that blanks at either end show.
TEST(QuotedText, EscapesQuotesAndBackslashes) {
  EXPECT_EQ(QuotedText(" Model\"X\\\tY"), "\" Model\\\"X\\\\\\x09Y\"");
  EXPECT_EQ(QuotedText(""), "\"\"");
}

}  // namespace
