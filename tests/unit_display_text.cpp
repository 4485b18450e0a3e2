// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's escaping of texts from an image: for a terminal, as a
// --list-names line, as a quoted header text and as a JSON string. Bytes a
// terminal would act on, and bytes that are not UTF-8, never come out raw.
#include <gtest/gtest.h>

#include <string>

#include "case_label.h"
#include "info/display_text.h"

using namespace zarvok;
using namespace zarvok::info;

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
                      EscapeCase{"ZeroByte", std::string("a\0b", 3), "a\\x00b", "a\\u0000b"},
                      // The same string to a JSON reader, and no raw byte of it
                      // to a terminal the document is printed on.
                      EscapeCase{"RightToLeftOverride", "abc\xe2\x80\xae" "gpj.exe", "abc\\xE2\\x80\\xAEgpj.exe",
                                 "abc\\u202egpj.exe"},
                      EscapeCase{"IsolatesAndMarks", "\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
                                 "\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C",
                                 "\\u2066\\u2069\\u200e\\u200f\\u061c"},
                      EscapeCase{"LineAndParagraphSeparators", "a\xe2\x80\xa8" "b\xe2\x80\xa9",
                                 "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9", "a\\u2028b\\u2029"},
                      EscapeCase{"ZeroWidthJoinerIsText", "\xe2\x80\x8d", "\xe2\x80\x8d", "\xe2\x80\x8d"}),
    zt::ByLabel());

// A text that lines refer to is cut at kRefTextLimit bytes, never inside a
// UTF-8 character, and escaped as DisplayText; "..." marks the cut.
struct RefCase {
  const char* label;
  std::string in;
  std::string shown;
};

class Ref : public ::testing::TestWithParam<RefCase> {};

TEST_P(Ref, CutsAtTheLimitAndEscapes) { EXPECT_EQ(RefText(GetParam().in), GetParam().shown); }

const std::string k127(127, 'n');

std::string Repeated(const std::string& unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Ref,
    ::testing::Values(RefCase{"ShortAsDisplayText", "boot\x1b", "boot\\x1B"},
                      RefCase{"AtTheLimitWhole", std::string(128, 'n'), std::string(128, 'n')},
                      RefCase{"OneByteOverCut", std::string(129, 'n'), std::string(128, 'n') + "..."},
                      RefCase{"ControlsCutBeforeEscaping", std::string(8100, '\x01'), Repeated("\\x01", 128) + "..."},
                      // A two-byte character at bytes 127 and 128 would be cut in two.
                      RefCase{"Utf8CharacterAcrossTheLimitLeftOut", k127 + "\xc3\xa9tail", k127 + "..."},
                      RefCase{"Utf8CharacterUpToTheLimitKept", std::string(126, 'n') + "\xc3\xa9tail",
                              std::string(126, 'n') + "\xc3\xa9..."},
                      // Bytes that are no UTF-8 count one each.
                      RefCase{"StrayBytesCutWhereTheyStand", k127 + "\x80\x80", k127 + "\\x80..."}),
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

// Sizes for people: bytes below a KiB, then one rounded decimal, moving up a
// unit where rounding would show 1024.0.
TEST(HumanSize, RoundsToOneDecimalInBinaryUnits) {
  const std::pair<uint64_t, const char*> rows[] = {
      {0, "0 B"},          {1023, "1023 B"},        {1024, "1.0 KiB"},         {3000, "2.9 KiB"},
      {1048524, "1023.9 KiB"}, {1048575, "1.0 MiB"}, {uint64_t(4) << 30, "4.0 GiB"}, {UINT64_MAX, "16.0 EiB"},
  };
  for (const auto& row : rows) EXPECT_EQ(HumanSize(row.first), row.second) << row.first;
}

// A JSON string carries UTF-8 exactly; anything else goes out as hex.
TEST(IsUtf8, TellsExactTextsFromBytes) {
  EXPECT_TRUE(IsUtf8(""));
  EXPECT_TRUE(IsUtf8("caf\xc3\xa9 \x1b"));
  EXPECT_FALSE(IsUtf8("caf\xe9"));
  EXPECT_FALSE(IsUtf8("\xc3"));          // cut short
  EXPECT_FALSE(IsUtf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(IsUtf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_EQ(HexBytes(std::string("caf\xe9\0", 5)), "636166e900");
}

}  // namespace
