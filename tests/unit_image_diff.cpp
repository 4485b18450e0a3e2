// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// --diff's pairing of items on models built here: by name and rank (the k-th
// of a name in one image with the k-th in the other), whatever the order of
// the tables, and what differs made from the pair's indexes; the parameter
// file's changed lines as diff -U0 gives them, and a size change for people.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "case_label.h"
#include "info/image_diff.h"

using namespace zarvok;
using namespace zarvok::info;

namespace {

// A record of that name and file text, the texts kept for the test's run.
InfoItem Item(const char* name, const char* file) {
  InfoItem item;
  std::memset(&item, 0, sizeof item);
  item.name = {name, std::strlen(name)};
  item.file = {file, std::strlen(file)};
  item.shared_with = -1;
  return item;
}

// A model without an image: its records only, no sums.
ImageInfo Model(std::vector<InfoItem> items) {
  ImageInfo info;
  info.vecItems = ItemList(std::move(items));
  return info;
}

TEST(DiffImages, PairsItemsByNameAndRankInAnyOrder) {
  // "a" sorts before "ab" and is no match for it.
  const ImageInfo a =
      Model({Item("x", "x.bin"), Item("dup", "d1"), Item("y", "y.bin"), Item("dup", "d2"), Item("ab", "ab")});
  const ImageInfo b =
      Model({Item("dup", "d1"), Item("x", "x.bin"), Item("dup", "d2x"), Item("a", "ab"), Item("y", "y.bin")});
  const ImageDiff diff = DiffImages(a, b);
  using K = ItemDiff::Kind;
  std::vector<std::tuple<K, long long, long long>> pairs;
  for (const ItemDiff& d : diff.vecItems) pairs.emplace_back(d.kind, d.llA, d.llB);
  EXPECT_EQ(pairs, (std::vector<std::tuple<K, long long, long long>>{{K::kChanged, 0, 1},
                                                                       {K::kChanged, 1, 0},
                                                                       {K::kChanged, 2, 4},
                                                                       {K::kChanged, 3, 2},
                                                                       {K::kRemoved, 4, -1},
                                                                       {K::kAdded, -1, 3}}));
  std::vector<std::string> fields;
  for (const DiffField& f : ItemDiffFields(a, b, diff, diff.vecItems[3])) fields.push_back(f.strField);
  EXPECT_EQ(fields, (std::vector<std::string>{"index", "file"}));
  EXPECT_TRUE(ItemDiffFields(a, b, diff, diff.vecItems[4]).empty());
  EXPECT_EQ(ItemDiffName(a, b, diff.vecItems[4]), "ab");
  EXPECT_EQ(ItemDiffName(a, b, diff.vecItems[5]), "a");
  EXPECT_TRUE(DiffImages(a, a).Same());
}

struct TextDiffCase {
  const char* label;
  std::string a, b;
  std::vector<std::string> lines;
};

class ParameterText : public ::testing::TestWithParam<TextDiffCase> {};

TEST_P(ParameterText, ChangedLinesAsDiffGivesThem) {
  const TextDiffCase& c = GetParam();
  EXPECT_EQ(ParameterTextDiff(c.a, c.b), c.lines);
}

// A long text of distinct lines: one more line in the middle.
std::string Numbered(size_t n, size_t skip) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    if (i != skip) s += std::to_string(i) + "\n";
  return s;
}

// The lines of a text replaced whole: first, n numbered lines, last.
std::vector<std::string> Replaced(const char* firstA, const char* firstB, size_t n, const char* lastA,
                                  const char* lastB) {
  std::vector<std::string> out = {"@@ -1," + std::to_string(n + 2) + " +1," + std::to_string(n + 2) + " @@"};
  for (const auto& side : {std::make_pair('-', std::make_pair(firstA, lastA)), std::make_pair('+', std::make_pair(firstB, lastB))}) {
    out.push_back(side.first + std::string(side.second.first));
    for (size_t i = 0; i < n; ++i) out.push_back(side.first + std::to_string(i));
    out.push_back(side.first + std::string(side.second.second));
  }
  return out;
}

using zt::operator<<;

INSTANTIATE_TEST_SUITE_P(
    Texts, ParameterText,
    ::testing::Values(
        TextDiffCase{"Same", "a\nb\n", "a\nb\n", {}},
        TextDiffCase{"OneLineChanged", "a\nb\nc\n", "a\nB\nc\n", {"@@ -2 +2 @@", "-b", "+B"}},
        TextDiffCase{"TwoRuns", "a\nb\nc\nd\n", "A\nb\nc\nD\nE\n", {"@@ -1 +1 @@", "-a", "+A", "@@ -4 +4,2 @@", "-d", "+D", "+E"}},
        TextDiffCase{"AddedFirst", "a\n", "x\ny\na\n", {"@@ -0,0 +1,2 @@", "+x", "+y"}},
        TextDiffCase{"RemovedLast", "a\nb\nc\n", "a\n", {"@@ -2,2 +1,0 @@", "-b", "-c"}},
        TextDiffCase{"FromNothing", "", "a\n", {"@@ -0,0 +1 @@", "+a"}},
        // The same words, one without its newline: a change all the same.
        TextDiffCase{"LastNewlineDropped", "a\nb\n", "a\nb", {"@@ -2 +2 @@", "-b", "+b", "\\ No newline at end of file"}},
        // Lines are bytes: a carriage return or a control byte is kept for the printer to escape.
        TextDiffCase{"BytesKept", "k=1\r\n", "k=\x1b\r\n", {"@@ -1 +1 @@", "-k=1\r", "+k=\x1b\r"}},
        // A thousand lines between first and last lines that differ: the shortest diff still.
        TextDiffCase{"LongTexts",
                     "A\n" + Numbered(1000, 500) + "Z\n",
                     "B\n" + Numbered(1000, 1000) + "Y\n",
                     {"@@ -1 +1 @@", "-A", "+B", "@@ -501,0 +502 @@", "+500", "@@ -1001 +1002 @@", "-Z", "+Y"}},
        // Past 4194304 pairs of lines between the common ends: one run.
        TextDiffCase{"BeyondTheBound", "A\n" + Numbered(2100, 2100) + "Z\n", "B\n" + Numbered(2100, 2100) + "Y\n",
                     Replaced("A", "B", 2100, "Z", "Y")}),
    zt::ByLabel());

TEST(SizeChangeText, GivesBothSizesTheChangeAndItsShare) {
  EXPECT_EQ(SizeChangeText(3000, 5000), "2.9 KiB -> 4.9 KiB, +2.0 KiB, +66.7 %");
  EXPECT_EQ(SizeChangeText(uint64_t(64) << 20, uint64_t(66) << 20), "64.0 MiB -> 66.0 MiB, +2.0 MiB, +3.1 %");
  EXPECT_EQ(SizeChangeText(5000, 1000), "4.9 KiB -> 1000 B, -3.9 KiB, -80.0 %");
  EXPECT_EQ(SizeChangeText(0, 7), "0 B -> 7 B, +7 B");  // no share of nothing
  EXPECT_EQ(SizeChangeText(UINT64_MAX, 0), "16.0 EiB -> 0 B, -16.0 EiB, -100.0 %");
  EXPECT_EQ(FillTenths(20000, 32768), 610u);
  EXPECT_EQ(FillTenths(999, 1000), 999u);
  EXPECT_EQ(FillTenths(9995, 10000), 1000u);  // rounded to the nearest tenth
}

}  // namespace
