// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The trailer that -pack appends is computed while the image is written, from
// the header area and the payload; it must equal the CRC of the finished
// file's bytes, whatever the header-area size, zero tails, shared or empty
// items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_label.h"
#include "lib/crc/crc.h"
#include "lib/image_format.h"
#include "test_support.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

struct TrailerCase {
  const char* label;
  std::vector<size_t> sizes;  // item sizes; SIZE_MAX repeats the previous item's file
};

constexpr size_t kShared = size_t(-1);

class PackTrailer : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(PackTrailer, EqualsCrcOfTheImageBytes) {
  zt::TempDir dir;
  const std::string src = dir / "fw";
  zt::WriteFile(src + "/parameter.txt", zt::ReadFile(std::string(ZARVOK_EXAMPLES) + "/firmware/parameter.txt"));
  std::string list = "parameter parameter.txt\n";
  const std::vector<size_t>& sizes = GetParam().sizes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    size_t file = sizes[i] == kShared ? i - 1 : i;
    list += "item" + std::to_string(i) + " f" + std::to_string(file) + ".bin\n";
    if (sizes[i] != kShared) zt::WriteFile(src + "/f" + std::to_string(i) + ".bin", zt::RandomBytes(sizes[i], unsigned(i)));
  }
  zt::WriteFile(src + "/package-file", list);

  const std::string image = dir / "out.img";
  zt::RunResult packed = zt::Zarvok({"-pack", src, image});
  ASSERT_EQ(packed.status, 0) << packed.out;
  const std::string bytes = zt::ReadFile(image);
  ASSERT_GT(bytes.size(), 4u);
  const uint64_t body = bytes.size() - 4;
  EXPECT_EQ(GetLE32(reinterpret_cast<const uint_8*>(bytes.data()) + body),
            Crc32UpdateTable(0, reinterpret_cast<const uint_8*>(bytes.data()), body));

  zt::RunResult unpacked = zt::Zarvok({"-unpack", image, dir / "out"});
  EXPECT_EQ(unpacked.status, 0) << unpacked.out;
}

INSTANTIATE_TEST_SUITE_P(
    Pack, PackTrailer,
    ::testing::Values(TrailerCase{"OneBlockHeaderArea", {5000, 2048, 1}},
                      // 18 records need a 4096-byte header area.
                      TrailerCase{"TwoBlockHeaderArea", std::vector<size_t>(17, 3001)},
                      TrailerCase{"EmptyAndSharedItems", {0, 70000, kShared, 2049, 0}},
                      // Past one copy chunk, ending in a zero tail.
                      TrailerCase{"LargeItem", {(size_t(3) << 20) + 5}}),
    zt::ByLabel());

}  // namespace
