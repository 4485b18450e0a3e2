// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The one escaping rule of both tools: what passes to a terminal unchanged
// and what becomes \xNN (controls, bytes that are not UTF-8, characters that
// reorder text), with the tab as the only difference between them.
#include <gtest/gtest.h>

#include <string>

#include "case_label.h"
#include "lib/text_escape.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

struct EscapeCase {
  const char* label;
  std::string in;
  std::string out;       // TabRule::kEscape (zarvok-info)
  std::string out_keep;  // TabRule::kKeep (zarvok)
};

class TerminalEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TerminalEscape, ByTheOneRule) {
  EXPECT_EQ(EscapeForTerminal(GetParam().in, TabRule::kEscape), GetParam().out);
  EXPECT_EQ(EscapeForTerminal(GetParam().in, TabRule::kKeep), GetParam().out_keep);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TerminalEscape,
    ::testing::Values(
        EscapeCase{"PrintableAscii", " boot-1.img ~", " boot-1.img ~", " boot-1.img ~"},
        EscapeCase{"Tab", "a\tb", "a\\x09b", "a\tb"},
        EscapeCase{"C0Controls", std::string("\x1b[2J\r\n\0", 7), "\\x1B[2J\\x0D\\x0A\\x00", "\\x1B[2J\\x0D\\x0A\\x00"},
        EscapeCase{"Delete", "d\x7f", "d\\x7F", "d\\x7F"},
        EscapeCase{"RawC1Csi", "\x9b" "31m", "\\x9B31m", "\\x9B31m"},
        EscapeCase{"RawC1Range", "\x80\x9f", "\\x80\\x9F", "\\x80\\x9F"},
        EscapeCase{"Utf8C1Csi", "\xc2\x9b" "31m", "\\xC2\\x9B31m", "\\xC2\\x9B31m"},
        EscapeCase{"Utf8C1Range", "\xc2\x80\xc2\x9f", "\\xC2\\x80\\xC2\\x9F", "\\xC2\\x80\\xC2\\x9F"},
        EscapeCase{"NoBreakSpaceIsText", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
        EscapeCase{"Utf8Text", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                   "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        EscapeCase{"Latin1Byte", "lat\xe9", "lat\\xE9", "lat\\xE9"},
        EscapeCase{"Overlong", "\xc0\xaf", "\\xC0\\xAF", "\\xC0\\xAF"},
        EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
        EscapeCase{"CutSequence", "e\xe2\x82", "e\\xE2\\x82", "e\\xE2\\x82"},
        EscapeCase{"BrokenSequenceThenText", "\xe2\x82" "A", "\\xE2\\x82A", "\\xE2\\x82A"},
        // Characters that reorder or break the text beside them: every byte
        // of each as \xNN; their neighbours in the code space are text.
        EscapeCase{"RightToLeftOverride", "abc\xe2\x80\xae" "gpj.exe", "abc\\xE2\\x80\\xAEgpj.exe",
                   "abc\\xE2\\x80\\xAEgpj.exe"},
        EscapeCase{"EmbeddingsAndOverrides", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
                   "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD",
                   "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
        EscapeCase{"Isolates", "\xe2\x81\xa6" "a\xe2\x81\xa7" "b\xe2\x81\xa8" "c\xe2\x81\xa9",
                   "\\xE2\\x81\\xA6a\\xE2\\x81\\xA7b\\xE2\\x81\\xA8c\\xE2\\x81\\xA9",
                   "\\xE2\\x81\\xA6a\\xE2\\x81\\xA7b\\xE2\\x81\\xA8c\\xE2\\x81\\xA9"},
        EscapeCase{"DirectionMarks", "\xe2\x80\x8e" "l\xe2\x80\x8f" "r\xd8\x9c",
                   "\\xE2\\x80\\x8El\\xE2\\x80\\x8Fr\\xD8\\x9C", "\\xE2\\x80\\x8El\\xE2\\x80\\x8Fr\\xD8\\x9C"},
        EscapeCase{"LineAndParagraphSeparators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c",
                   "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9c", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9c"},
        EscapeCase{"NeighboursAreText",
                   "\xd8\x9b\xd8\x9d\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
                   "\xd8\x9b\xd8\x9d\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
                   "\xd8\x9b\xd8\x9d\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        EscapeCase{"Empty", "", "", ""}),
    zt::ByLabel());

// The decoder the rule and zarvok-info's JSON share.
TEST(Utf8CharAt, LengthAndCodePointOrZero) {
  uint32_t cp = 0;
  EXPECT_EQ(Utf8CharAt("A", 0, cp), 1u);
  EXPECT_EQ(cp, 0x41u);
  EXPECT_EQ(Utf8CharAt("x\xc2\x9b", 1, cp), 2u);
  EXPECT_EQ(cp, 0x9Bu);
  EXPECT_EQ(Utf8CharAt("\xf4\x8f\xbf\xbf", 0, cp), 4u);
  EXPECT_EQ(cp, 0x10FFFFu);
  EXPECT_EQ(Utf8CharAt("\xf4\x90\x80\x80", 0, cp), 0u);  // beyond U+10FFFF
  EXPECT_EQ(Utf8CharAt("\x9b", 0, cp), 0u);
  EXPECT_EQ(Utf8CharAt("\xc2", 0, cp), 0u);
}

}  // namespace
