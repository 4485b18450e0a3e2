// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's prediction of -unpack's refusals, on records alone: an item
// counts by its whole 64-bit size, so one of a whole multiple of 4 GiB (its
// 32-bit size field is 0) is judged like any other item with content.
#include <gtest/gtest.h>

#include <cstring>

#include "info.h"

namespace {

QVIMAGE_ITEM Item(const char* name, const char* file, uint64_t size) {
  QVIMAGE_ITEM item;
  std::memset(&item, 0, sizeof item);
  std::strncpy(item.name, name, sizeof item.name - 1);
  std::strncpy(item.file, file, sizeof item.file - 1);
  SetItemSize(item, size);
  return item;
}

TEST(InfoUnpackProblem, JudgesItemsByTheirWholeSize) {
  EXPECT_EQ(UnpackProblem({Item("big", "../big.img", 0)}), "");  // -unpack writes nothing for it
  const QVIMAGE_ITEM big = Item("big", "../big.img", uint64_t(4) << 30);
  ASSERT_EQ(big.size, 0u);
  EXPECT_EQ(UnpackProblem({Item("boot", "boot.img", 1), big}),
            "item #1 (big): its file name \"../big.img\" has a \"..\" component");
  EXPECT_EQ(UnpackProblem({Item("a", "Image", uint64_t(8) << 30), Item("b", "sub/x.img", 1)}),
            "item #1 (b): its directory Image/ and the file \"Image\" of item #0 (a) are the same path");
}

}  // namespace
