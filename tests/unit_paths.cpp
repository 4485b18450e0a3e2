// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The one rule by which a stored file name may be unpacked, with the reason
// both tools give for a refusal, and where -unpack writes a name.
#include <gtest/gtest.h>

#include <string>

#include "case_label.h"
#include "lib/paths.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

struct NameCase {
  const char* label;
  std::string stored;
  StoredNameFault fault;
  std::string reason;  // StoredNameFaultText
};

class StoredNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(StoredNames, OneRuleOneReason) {
  EXPECT_EQ(StoredNameFaultOf(GetParam().stored), GetParam().fault);
  EXPECT_EQ(StoredNameIsSafe(GetParam().stored), GetParam().fault == StoredNameFault::kNone);
  EXPECT_EQ(StoredNameFaultText(GetParam().fault), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, StoredNames,
    ::testing::Values(NameCase{"Plain", "boot.img", StoredNameFault::kNone, ""},
                      NameCase{"InnerEmptyAndDotComponents", "Image//./boot.img", StoredNameFault::kNone, ""},
                      NameCase{"DotsInsideAName", "a..b/..c", StoredNameFault::kNone, ""},
                      NameCase{"Empty", "", StoredNameFault::kEmpty, "is empty"},
                      NameCase{"Absolute", "/etc/x", StoredNameFault::kAbsolute, "is absolute"},
                      NameCase{"AbsoluteByBackslash", "\\etc\\x", StoredNameFault::kAbsolute, "is absolute"},
                      NameCase{"DotDotFirst", "../x", StoredNameFault::kDotDot, "has a \"..\" component"},
                      NameCase{"DotDotAlone", "..", StoredNameFault::kDotDot, "has a \"..\" component"},
                      NameCase{"DotDotByBackslash", "a\\..\\x", StoredNameFault::kDotDot, "has a \"..\" component"},
                      // Every component is looked at before the last one is judged.
                      NameCase{"DotDotBeforeAnEmptyEnd", "../a/", StoredNameFault::kDotDot,
                               "has a \"..\" component"},
                      NameCase{"EndsInSlash", "Image/", StoredNameFault::kEndsEmpty, "ends in an empty component"},
                      NameCase{"EndsInDot", "Image/.", StoredNameFault::kEndsInDot, "ends in a \".\" component"},
                      NameCase{"Dot", ".", StoredNameFault::kEndsInDot, "ends in a \".\" component"}),
    zt::ByLabel());

TEST(UnpackTargetOf, LastComponentInsideImageWhenTheNameHasADirectory) {
  const UnpackTarget plain = UnpackTargetOf("boot.img");
  EXPECT_FALSE(plain.bInSubdir);
  EXPECT_EQ(plain.strBase, "boot.img");
  const UnpackTarget nested = UnpackTargetOf("a\\b/boot.img");
  EXPECT_TRUE(nested.bInSubdir);
  EXPECT_EQ(nested.strBase, "boot.img");
}

}  // namespace
