// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The parameter container: sealed by the writer, checked by zarvok-info, and
// its content's place as every reader takes it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image_builder.h"
#include "lib/image_reader.h"
#include "lib/param_container.h"

using namespace zarvok;

namespace {

std::vector<uint_8> Sealed(const std::string& content) {
  std::vector<uint_8> container(content.size() + kParamContainerOverhead, 0);
  memcpy(container.data() + kParamContainerHead, content.data(), content.size());
  SealParamContainer(container);
  return container;
}

TEST(ParamContainer, SealedHoldsTagLengthContentAndCrc) {
  const std::vector<uint_8> c = Sealed("FIRMWARE_VER:1.0\n");
  ASSERT_EQ(c.size(), 17u + 12u);
  EXPECT_EQ(std::string(c.begin(), c.begin() + 8), std::string("PARM\x11\0\0\0", 8));
  EXPECT_EQ(GetLE32(c.data() + 8 + 17), zt::ImageCrc("FIRMWARE_VER:1.0\n"));
  // The test-side builder lays the container out independently.
  EXPECT_EQ(std::string(c.begin(), c.end()), zt::ParameterContainer("FIRMWARE_VER:1.0\n"));
  ContainerCheck check;
  EXPECT_EQ(CheckParamContainer(c.data(), c.size(), check), ContainerFault::kNone);
  EXPECT_EQ(CheckParamContainer(Sealed("").data(), 12, check), ContainerFault::kNone);
}

TEST(ParamContainer, CheckFindsEachFault) {
  const std::vector<uint_8> good = Sealed("mtdparts=f:0x10@0x20(boot)\n");
  ContainerCheck check;
  std::vector<uint_8> c = good;
  c[0] = 'X';
  EXPECT_EQ(CheckParamContainer(c.data(), c.size(), check), ContainerFault::kTag);
  c = good;
  c[4] ^= 1;
  EXPECT_EQ(CheckParamContainer(c.data(), c.size(), check), ContainerFault::kLength);
  EXPECT_EQ(check.uiContent, good.size() - 12);
  c = good;
  c[10] ^= 1;
  EXPECT_EQ(CheckParamContainer(c.data(), c.size(), check), ContainerFault::kCrc);
  EXPECT_NE(check.uiStoredCrc, check.uiComputedCrc);
  EXPECT_EQ(CheckParamContainer(good.data(), 11, check), ContainerFault::kSize);
  std::vector<uint_8> big(kParamContainerMax + 1, 0);
  EXPECT_EQ(CheckParamContainer(big.data(), big.size(), check), ContainerFault::kSize);
}

// The item named "parameter", in any letter case, is read without its
// framing; any other item whole. A container start near 2^64 never wraps.
TEST(ItemDataRange, UnwrapsOnlyTheParameterItem) {
  QVIMAGE_ITEM item;
  memset(&item, 0, sizeof item);
  strcpy(item.name, "PaRaMeTeR");
  SetItemOffset(item, 0x800);
  SetItemSize(item, 30);
  EXPECT_EQ(ItemDataRange(item).ulOffset, 0x808u);
  EXPECT_EQ(ItemDataRange(item).llSize, 18);
  SetItemSize(item, 5);
  EXPECT_EQ(ItemDataRange(item).llSize, -7);  // nothing to copy
  strcpy(item.name, "boot");
  EXPECT_EQ(ItemDataRange(item).ulOffset, 0x800u);
  EXPECT_EQ(ItemDataRange(item).llSize, 5);
  EXPECT_EQ(ParamContainerContent(ByteRange{~uint64_t(0) - 3, 20}).ulOffset, ~uint64_t(0));
}

}  // namespace
