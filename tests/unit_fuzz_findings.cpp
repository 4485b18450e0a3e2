// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Faults that fuzzing found, each kept as a case here and as an input in
// fuzz/corpus/.
#include <gtest/gtest.h>

#include "case_label.h"
#include "test_support.h"
#include "event_lines.h"
#include "lib/input_files.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

struct NameCase {
  const char* label;
  const char* file;
  bool accepted;
};

class PackageListFileName : public ::testing::TestWithParam<NameCase> {};

// The packer once accepted file texts that the unpacker refuses (a file
// literally named D\.. on Linux), so it made images that could not be
// unpacked. Such a text is now refused by the package list.
TEST_P(PackageListFileName, RefusedWhenUnpackWouldRefuseIt) {
  zt::TempDir dir;
  const std::string list = dir / "package-file";
  zt::WriteFile(list, std::string("parameter parameter\nboot ") + GetParam().file + "\n");
  std::vector<QVIMAGE_ITEM> items;
  zt::EventLines lines;
  const PackageListStatus status = ParsePackageFile(lines.events, list, items);
  const std::string out = lines.text;
  EXPECT_EQ(status.file, TextFileFault::kNone);
  if (GetParam().accepted) {
    EXPECT_EQ(status.text, PackageListFault::kNone);
    EXPECT_EQ(out, "");
    ASSERT_EQ(items.size(), 2u);
  } else {
    EXPECT_EQ(status.text, PackageListFault::kCannotUnpack);
    EXPECT_EQ(out, zt::ErrorLine(std::string("Error:<ParsePackageFile> file name cannot be unpacked,line=2!(boot ") +
                                 GetParam().file + ")"));
  }
}

INSTANTIATE_TEST_SUITE_P(FuzzFindings, PackageListFileName,
                         ::testing::Values(NameCase{"BackslashDotDot", "D\\..", false},
                                           NameCase{"DotDotInside", "a/../b", false},
                                           NameCase{"LeadingDotDotBackslash", "..\\x", false},
                                           NameCase{"Absolute", "/etc/passwd", false},
                                           NameCase{"EndsInSlash", "dir/", false},
                                           NameCase{"EndsInDot", "x\\.", false},
                                           NameCase{"DirectoryPart", "a/b", true},
                                           NameCase{"DotDotPrefixedName", "..x", true},
                                           NameCase{"HiddenName", ".hidden", true}),
                         zt::ByLabel());

}  // namespace
