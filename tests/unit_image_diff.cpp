// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// --diff's pairing of items on models built here: by name and rank (the k-th
// of a name in one image with the k-th in the other), whatever the order of
// the tables, and what differs made from the pair's indexes.
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
