// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// One size@offset(name) entry of the partition list.
#include <gtest/gtest.h>

#include <string>

#include "case_label.h"
#include "lib/partition_entry.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

// Feeds partition entry texts to ParsePartitionInfo one row at a time and compares what comes
// back. Accept and Refuse build the rows, the test body reads them through GetParam, and ok
// decides which checks apply. A row marked ok must give its size, offset and name; a refused row
// must return false and leave the name as it was.
struct EntryCase {
  const char* label;
  std::string entry;
  bool ok;
  uint_32 size;
  uint_32 offset;
  std::string name;
};

// Keeps label as a bare pointer, so it must outlive the test run, as a string literal does.
EntryCase Accept(const char* label, std::string entry, uint_32 size, uint_32 offset, std::string name) {
  return EntryCase{label, std::move(entry), true, size, offset, std::move(name)};
}
// The zeros and the empty name only fill the row; the test does not compare them when ok is false.
EntryCase Refuse(const char* label, std::string entry) { return EntryCase{label, std::move(entry), false, 0, 0, ""}; }

class PartitionEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PartitionEntry, Parses) {
  const EntryCase& c = GetParam();
  std::string name = "untouched";
  // No row expects 0xDEADBEEF, so a call that returns true without setting both numbers fails the
  // comparison.
  uint_32 offset = 0xDEADBEEF, size = 0xDEADBEEF;
  EXPECT_EQ(ParsePartitionInfo(c.entry, name, offset, size), c.ok);
  if (c.ok) {
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(name, c.name);
  } else {
    // Size and offset are not compared here, so a refused entry may change them without failing
    // the test.
    EXPECT_EQ(name, "untouched") << "the name changes only on success";
  }
}

// 0xFFFFFFFF is the largest number taken and 0x100000000, one more, is refused. Reading 0x2g0
// stops at the g and gives 0x2. A minus anywhere in the size gives 0xFFFFFFFF, the same value as
// writing that number out, while a minus as the offset is refused.
INSTANTIATE_TEST_SUITE_P(
    Entries, PartitionEntry,
    ::testing::Values(
        Accept("Plain", "0x00002000@0x00004000(boot)", 0x2000, 0x4000, "boot"),
        Accept("RestOfFlash", "-@0x00010000(data:grow)", 0xFFFFFFFF, 0x10000, "data:grow"),
        Accept("SpacesAroundPiecesAndTail", " 0x10 @ 0x20 ( a b ) tail", 0x10, 0x20, "a b"),
        Accept("MinusAnywhereInSize", "0x10-@0x20(x)", 0xFFFFFFFF, 0x20, "x"),
        Accept("MinusWithText", "rest-of-it@0x20(x)", 0xFFFFFFFF, 0x20, "x"),
        Accept("HexDigitsAnyCase", "0xAbC@0xdEf(x)", 0xABC, 0xDEF, "x"),
        Accept("Largest32Bit", "0xFFFFFFFF@0xffffffff(x)", 0xFFFFFFFF, 0xFFFFFFFF, "x"),
        Accept("ManyLeadingZeros", "0x000000000000000010@0x0000000000000000020(x)", 0x10, 0x20, "x"),
        Accept("ReadingStopsAtNonDigit", "0x10zz@0x2g0(x)", 0x10, 0x2, "x"),
        Accept("ZeroValues", "0x0@0x0(x)", 0, 0, "x"),
        Accept("EmptyName", "0x10@0x20()", 0x10, 0x20, ""),
        Accept("NameOfSpaces", "0x10@0x20(   )", 0x10, 0x20, ""),
        Accept("NameKeepsTabs", "0x10@0x20(\tx\t)", 0x10, 0x20, "\tx\t"),
        Accept("NameUpToFirstClosing", "0x10@0x20((a)b)", 0x10, 0x20, "(a"),
        Accept("NameMayHoldAt", "0x10@0x20(a@b)", 0x10, 0x20, "a@b"),
        // What C's %x accepts after the 0x prefix.
        Accept("BlankAfterPrefix", "0x 10@0x\t20(x)", 0x10, 0x20, "x"),
        Accept("PlusAfterPrefix", "0x+10@0x+20(x)", 0x10, 0x20, "x"),
        Accept("SecondPrefix", "0x0x10@0x0X20(x)", 0x10, 0x20, "x"),
        Refuse("DecimalSize", "16@0x20(x)"),
        Refuse("UpperCasePrefix", "0X10@0x20(x)"),
        Refuse("PrefixWithoutDigits", "0x@0x20(x)"),
        Refuse("TabBeforeSize", "\t0x10@0x20(x)"),
        Refuse("TabBeforeOffset", "0x10@\t0x20(x)"),
        Refuse("MinusOffset", "0x10@-(x)"),
        Refuse("NegativeOffset", "0x10@0x-20(x)"),
        Refuse("DecimalOffset", "0x10@32(x)"),
        Refuse("EmptyOffset", "0x10@(x)"),
        Refuse("NoAt", "0x10 0x20(x)"),
        Refuse("NoOpening", "0x10@0x20 x)"),
        Refuse("NoClosing", "0x10@0x20(x"),
        Refuse("OpeningOnlyBeforeAt", "0x10(a)@0x20"),
        Refuse("Empty", ""),
        Refuse("SizeAbove32Bit", "0x100000000@0x20(x)"),
        Refuse("OffsetAbove32Bit", "0x10@0x100000000(x)"),
        Refuse("OffsetFarAbove32Bit", "0x10@0xFFFFFFFFFFFFFFFFFF(x)")),
    zt::ByLabel());

}  // namespace
