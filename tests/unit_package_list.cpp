// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The package list parser: line cleaning, comments, fields, skipped entries,
// refusals and the exact error lines.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "case_label.h"
#include "test_support.h"
#include "event_lines.h"
#include "lib/image_format.h"
#include "lib/input_files.h"
#include "lib/package_list.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

using Items = std::vector<std::pair<std::string, std::string>>;

class PackageList : public ::testing::Test {
 protected:
  /// Parses text as the package list into items_; returns the fault of the
  /// text (the file itself must read), stores the output.
  PackageListFault Parse(const std::string& text) {
    zt::WriteFile(path_, text);
    PackageListStatus status;
    zt::EventLines lines;
    status = ParsePackageFile(lines.events, path_, items_);
    out_ = lines.text;
    EXPECT_EQ(status.file, TextFileFault::kNone);
    return status.text;
  }
  Items ItemTexts() const {
    Items items;
    for (const QVIMAGE_ITEM& item : items_) items.emplace_back(ItemNameText(item), ItemFileText(item));
    return items;
  }

  zt::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in the order of
  // declaration.
  std::string path_ = dir_ / "package-file";
  std::vector<QVIMAGE_ITEM> items_;
  std::string out_;
};

struct ListCase {
  const char* label;
  // A std::string with its own length, because two cases carry a zero byte inside the text.
  std::string text;
  PackageListFault fault;
  // What the list holds afterwards, on failure too: entries before the bad line stay.
  Items items;
  std::string message;  // the error message, "" when nothing is printed
};

class PackageListCases : public PackageList, public ::testing::WithParamInterface<ListCase> {};

TEST_P(PackageListCases, ItemsCodeAndOutput) {
  const ListCase& c = GetParam();
  // Parse has to come first, since it fills the items_ and out_ that the next two checks read.
  EXPECT_EQ(Parse(c.text), c.fault);
  EXPECT_EQ(ItemTexts(), c.items);
  EXPECT_EQ(out_, c.message.empty() ? "" : zt::ErrorLine(c.message));
}

// The two sides of the name limit: 31 characters are stored whole, 32 are refused.
const std::string kName31(31, 'n');
const std::string kName32(32, 'n');
// "Image/" is 6 characters, so 6 + 53 gives the longest accepted file name of 59; one more
// character makes kFile60, the shortest refused one.
const std::string kFile59 = "Image/" + std::string(53, 'f');
const std::string kFile60 = kFile59 + "g";
const std::string kParseFailed = "Error:<ParsePackageFile> parse line failed!";
const std::string kNameTooLong = "Error:<ParsePackageFile> item name is too long(max:31),line=";
const std::string kFileTooLong = "Error:<ParsePackageFile> file name is too long(max:59),line=";

// The blank cases pin the cleaning order: leading spaces go first, then tabs, once each. "  \t;"
// is thus a comment, while "\t ;boot" keeps its space and becomes an entry named ";boot". At the
// end one carriage return is dropped and blanks stay. A repeated line is cut at 128 bytes: "n "
// plus 126 of the 200 f, and 127 w alone when a two-byte character would straddle the limit. The 9
// given with the zero-byte texts is their full length, without which the literal would end at the
// zero.
INSTANTIATE_TEST_SUITE_P(
    Lines, PackageListCases,
    ::testing::Values(
        ListCase{"EmptyFile", "", PackageListFault::kNone, {}, ""},
        ListCase{"OnlyCommentsAndBlankLines",
                 "# comment\n\n; other\n   # spaced\n\t\t; tabbed\n  \t# spaces then tabs\n\n",
                 PackageListFault::kNone,
                 {},
                 ""},
        ListCase{"TabSeparated", "boot\tboot.img\n", PackageListFault::kNone, {{"boot", "boot.img"}}, ""},
        ListCase{"SeveralSpaces", "boot     boot.img\n", PackageListFault::kNone, {{"boot", "boot.img"}}, ""},
        ListCase{"OtherWhiteSpace", "boot \v\f\t\r kernel.img\n", PackageListFault::kNone, {{"boot", "kernel.img"}}, ""},
        ListCase{"LeadingSpacesThenTabs", "   \t\tboot boot.img\n", PackageListFault::kNone, {{"boot", "boot.img"}}, ""},
        ListCase{"ThirdWordIgnored", "boot boot.img extra words # note\n", PackageListFault::kNone, {{"boot", "boot.img"}}, ""},
        ListCase{"HashInsideNameIsNoComment", "boot#1 boot.img\n", PackageListFault::kNone, {{"boot#1", "boot.img"}}, ""},
        ListCase{"LastLineWithoutLineFeed", "a x\nb y", PackageListFault::kNone, {{"a", "x"}, {"b", "y"}}, ""},
        ListCase{"SingleWord", "boot\n", PackageListFault::kLineSyntax, {}, kParseFailed + "(boot)"},
        ListCase{"SingleWordCrLf", "boot\r\n", PackageListFault::kLineSyntax, {}, kParseFailed + "(boot)"},
        ListCase{"OnlyOneCarriageReturnRemoved", "boot\r\r\n", PackageListFault::kLineSyntax, {}, kParseFailed + "(boot\\x0D)"},
        ListCase{"TrailingBlanksKept", "  boot \t \n", PackageListFault::kLineSyntax, {}, kParseFailed + "(boot \t )"},
        ListCase{"TabThenSpace", "\t \n", PackageListFault::kLineSyntax, {}, kParseFailed + "( )"},
        ListCase{"SpacesThenTabsOnly", "  \t\t\nboot boot.img\n", PackageListFault::kNone, {{"boot", "boot.img"}}, ""},
        ListCase{"SpacesTabsSemicolonIsComment", "  \t;boot boot.img\n", PackageListFault::kNone, {}, ""},
        ListCase{"TabSpaceSemicolonIsEntry", "\t ;boot boot.img\n", PackageListFault::kNone, {{";boot", "boot.img"}}, ""},
        ListCase{"TabSpaceHashIsEntry", "\t #boot boot.img\n", PackageListFault::kNone, {{"#boot", "boot.img"}}, ""},
        ListCase{"SelfAndReservedSkipped",
                 "a SELF\nb self\nc Reserved\nd RESERVED\nSELF boot.img\ne SELFISH\n",
                 PackageListFault::kNone,
                 {{"SELF", "boot.img"}, {"e", "SELFISH"}},
                 ""},
        ListCase{"CrLfLines", "boot boot.img\r\nkernel kernel.img\r\n", PackageListFault::kNone,
                 {{"boot", "boot.img"}, {"kernel", "kernel.img"}}, ""},
        ListCase{"OrderAndDuplicatesKept", "b y\na x\nb y\na z\n", PackageListFault::kNone, {{"b", "y"}, {"a", "x"}, {"b", "y"}, {"a", "z"}},
                 ""},
        ListCase{"LongestFieldsStoredWhole", kName31 + " " + kFile59 + "\n", PackageListFault::kNone, {{kName31, kFile59}}, ""},
        ListCase{"ZeroByteEndsText", std::string("a x\n\0b y\n", 9), PackageListFault::kNone, {{"a", "x"}}, ""},
        ListCase{"ZeroByteEndsLine", std::string("a x\nb\0 y\n", 9), PackageListFault::kLineSyntax, {{"a", "x"}}, kParseFailed + "(b)"},
        ListCase{"EarlierItemsStayAfterError", "a x\nbad\nb y\n", PackageListFault::kLineSyntax, {{"a", "x"}}, kParseFailed + "(bad)"},
        ListCase{"NameTooLong", "# c\n\nok ok.img\n" + kName32 + " f\nlater l\n", PackageListFault::kNameTooLong, {{"ok", "ok.img"}},
                 kNameTooLong + "4!(" + kName32 + " f)"},
        ListCase{"NameTooLongShowsCleanedLine", "  \t" + kName32 + " f  \r\n", PackageListFault::kNameTooLong, {},
                 kNameTooLong + "1!(" + kName32 + " f  )"},
        ListCase{"NameBeyondWorkingBuffer", std::string(100, 'n') + " f\n", PackageListFault::kNameTooLong, {},
                 kNameTooLong + "1!(" + std::string(100, 'n') + " f)"},
        ListCase{"FileTooLong", "a x\nn " + kFile60 + "\n", PackageListFault::kFileTooLong, {{"a", "x"}}, kFileTooLong + "2!(n " + kFile60 + ")"},
        ListCase{"FileBeyondWorkingBuffer", "n " + std::string(200, 'f') + "\n", PackageListFault::kFileTooLong, {},
                 kFileTooLong + "1!(n " + std::string(126, 'f') + "...)"},
        // Repeated input is data: control characters are written out, not sent
        // to the terminal, and a long line is cut with its number.
        ListCase{"ControlCharactersShownEscaped", "boot\x1b[2J\x7f\x01\n", PackageListFault::kLineSyntax, {},
                 kParseFailed + "(boot\\x1B[2J\\x7F\\x01)"},
        ListCase{"LongestLineRepeatedWhole", "a x\n" + std::string(128, 'w') + "\n", PackageListFault::kLineSyntax, {{"a", "x"}},
                 kParseFailed + "(" + std::string(128, 'w') + ")"},
        ListCase{"LongerLineCutWithItsNumber", "a x\n\n" + std::string(129, 'w') + "\n", PackageListFault::kLineSyntax, {{"a", "x"}},
                 "Error:<ParsePackageFile> parse line failed,line=3!(" + std::string(128, 'w') + "...)"},
        ListCase{"CutNeverSplitsACharacter", std::string(127, 'w') + "\xC3\xA9" + "tail\n", PackageListFault::kLineSyntax, {},
                 "Error:<ParsePackageFile> parse line failed,line=1!(" + std::string(127, 'w') + "...)"},
        ListCase{"CutLineOfAnOverlongName", std::string(300, 'n') + " f\n", PackageListFault::kNameTooLong, {},
                 kNameTooLong + "1!(" + std::string(128, 'n') + "...)"},
        ListCase{"SkippedEntryIsNotMeasured", std::string(40, 'n') + " SELF\n" + std::string(40, 'r') + " reserved\n",
                 PackageListFault::kNone, {}, ""}),
    zt::ByLabel());

TEST_F(PackageList, RecordHoldsOnlyNameAndFile) {
  ASSERT_EQ(Parse("kernel Image/kernel.img\n"), PackageListFault::kNone);
  ASSERT_EQ(items_.size(), 1u);
  QVIMAGE_ITEM expected;
  // Zeroes the whole record, so the memcmp below also covers the fields the parser should leave at
  // zero and the bytes behind both texts.
  memset(&expected, 0, sizeof expected);
  strcpy(expected.name, "kernel");
  strcpy(expected.file, "Image/kernel.img");
  EXPECT_EQ(memcmp(&items_[0], &expected, sizeof expected), 0);
}

TEST_F(PackageList, AppendsToWhatTheListHolds) {
  ASSERT_EQ(Parse("first one\n"), PackageListFault::kNone);
  ASSERT_EQ(Parse("second two\n"), PackageListFault::kNone);
  // The outer parentheses keep the macro from taking the commas between the braces as argument
  // separators.
  EXPECT_EQ(ItemTexts(), (Items{{"first", "one"}, {"second", "two"}}));
}

TEST_F(PackageList, CrLfAndLfGiveTheSameRecords) {
  const std::string lf = "# list\nparameter parameter\nboot\tImage/boot.img\nmisc misc.img extra\n";
  std::string crlf;
  // Both branches are std::string because the conditional needs one common type; each line feed
  // becomes two characters and the rest is copied.
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  ASSERT_EQ(Parse(lf), PackageListFault::kNone);
  // A copy, because the second Parse writes into the same vector.
  const std::vector<QVIMAGE_ITEM> fromLf = items_;
  // Without this the second run would append to the first and leave six items, not three.
  items_.clear();
  ASSERT_EQ(Parse(crlf), PackageListFault::kNone);
  // Has to be fatal: the memcmp below reads fromLf.size() records from items_ and would run past a
  // shorter list.
  ASSERT_EQ(items_.size(), fromLf.size());
  EXPECT_EQ(memcmp(items_.data(), fromLf.data(), fromLf.size() * sizeof(QVIMAGE_ITEM)), 0);
}

// Reading stops at the first item beyond what an image can hold; the rest of
// the list, a bad line here, is never looked at.
TEST_F(PackageList, StopsOneItemBeyondWhatAnImageHolds) {
  std::string text;
  // The count is well above the limit, so the bad line lies far behind the point where reading
  // stops; if it were reached, the fault would be kLineSyntax.
  for (size_t i = 0; i < kMaxItemCount + 100; ++i) text += "i f\n";
  text += "bad\n";
  EXPECT_EQ(Parse(text), PackageListFault::kNone);
  EXPECT_EQ(out_, "");
  // One item more than the limit is kept, so a caller can tell a list that is too long from one
  // that is exactly full.
  EXPECT_EQ(items_.size(), kMaxItemCount + 1);
}

TEST_F(PackageList, Reads64MiBFile) {
  zt::WriteFile(path_, "boot boot.img\n");
  ASSERT_EQ(truncate(path_.c_str(), 64LL * 1024 * 1024), 0);
  PackageListStatus status;
  zt::EventLines lines;
  status = ParsePackageFile(lines.events, path_, items_);
  out_ = lines.text;
  EXPECT_TRUE(status.Ok());
  EXPECT_EQ(out_, "");
  EXPECT_EQ(ItemTexts(), (Items{{"boot", "boot.img"}}));
}

}  // namespace
