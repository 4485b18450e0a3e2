// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Sparse items and images: an item file with holes packs to the very bytes
// of the same file written out in full, the image and the outputs of
// -unpack and --extract keep their large zero runs as holes, and outputs
// that are no regular file get every byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_label.h"
#include "e2e_helpers.h"
#include "pack_layout.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

constexpr size_t kKiB = 1024;

// An item's content as runs of data and zeros.
struct Span {
  bool zeros;
  size_t n;
};

std::string Content(const std::vector<Span>& runs, unsigned seed) {
  std::string s;
  for (const Span& r : runs) s += r.zeros ? std::string(r.n, '\0') : zt::RandomBytes(r.n, seed + unsigned(s.size()));
  return s;
}

uint64_t Allocated(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : ~0ull;
}

struct ItemsCase {
  const char* label;
  std::vector<std::vector<Span>> items;
};

class SparsePack : public ::testing::TestWithParam<ItemsCase> {};

// The same items packed from files written in full and from files with
// holes: both images are the laid-out image byte for byte, and unpacking
// gives every item back.
TEST_P(SparsePack, GivesTheImageOfTheDenseItems) {
  zt::TempDir root;
  zt::Layout l;
  l.Add("parameter", "parameter", zt::ParamText("0x2000@0x2000(boot)"), 0, 0);
  const auto& items = GetParam().items;
  for (size_t i = 0; i < items.size(); ++i)
    l.Add("item" + std::to_string(i), "f" + std::to_string(i) + ".bin", Content(items[i], unsigned(i + 1)));
  const std::string want = l.Builder().Build();
  for (bool holes : {false, true}) {
    const std::string src = root / (holes ? "sparse" : "dense");
    l.WriteFiles(src);
    if (holes)
      for (const zt::SourceItem& item : l.items)
        if (item.name != "parameter") zt::WriteWithHoles(src + "/" + item.file, item.content);
    zt::WriteFile(src + "/package-file", l.List());
    const std::string image = src + ".img";
    zt::RunResult pack = zt::Zarvok({"-pack", src, image});
    ASSERT_EQ(pack.status, 0) << pack.out;
    EXPECT_TRUE(zt::ReadFile(image) == want) << (holes ? "items with holes" : "dense items");
    zt::RunResult unpack = zt::Zarvok({"-unpack", image, src + ".out"});
    ASSERT_EQ(unpack.status, 0) << unpack.out;
    for (const zt::SourceItem& item : l.items) {
      if (item.name != "parameter" && !item.content.empty()) {
        EXPECT_TRUE(zt::ReadFile(src + ".out/" + item.file) == item.content) << item.file;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Holes, SparsePack,
    ::testing::Values(ItemsCase{"AtStart", {{{true, 64 * kKiB}, {false, 10000}}}},
                      ItemsCase{"InMiddle", {{{false, 5000}, {true, 100 * kKiB}, {false, 3000}}}},
                      ItemsCase{"AtEnd", {{{false, 7000}, {true, 90 * kKiB}}}},
                      ItemsCase{"AllHole", {{{true, 200 * kKiB}}}},
                      ItemsCase{"SmallerThanABlock", {{{false, 1000}, {true, 3000}, {false, 1000}, {true, 2000}}}},
                      // One 2048-byte block first: the next item starts in the middle of a 4096-byte block.
                      ItemsCase{"PlacementNotAligned",
                                {{{false, 2048}}, {{true, 6000}, {false, 5000}, {true, 70 * kKiB}, {false, 1}}}},
                      // Longer than one copy chunk, so that several are checksummed beside the copy.
                      ItemsCase{"SeveralChunks",
                                {{{false, 1536 * kKiB}, {true, 2048 * kKiB}, {false, 1024 * kKiB + 7}},
                                 {{false, 3072 * kKiB + 5}}}}),
    zt::ByLabel());

// A large, mostly empty item: the image and the outputs of -unpack and
// --extract hold little more than the data on disk, outputs that stood
// there before end at the item's length, and output to a pipe still gets
// every byte.
TEST(SparseImage, HolesStayHolesThroughPackUnpackAndExtract) {
  zt::TempDir root;
  constexpr size_t kMiB = 1024 * kKiB;
  const std::string content = Content({{false, 64 * kKiB},
                                       {true, 3 * kMiB},
                                       {false, 100 * kKiB + 3},
                                       {true, 4 * kMiB},
                                       {false, 64 * kKiB},
                                       {true, 1 * kMiB + 5}},
                                      7);
  const uint64_t data = 228 * kKiB + 3;
  zt::WriteFile(root / "src/parameter", zt::ParamText("0x2000@0x2000(boot)"));
  zt::WriteWithHoles(root / "src/big.img", content);
  zt::WriteFile(root / "src/package-file", "parameter parameter\nbig big.img\n");
  zt::RunResult pack = zt::Zarvok({"-pack", root / "src", root / "fw.img"});
  ASSERT_EQ(pack.status, 0) << pack.out;
  EXPECT_LE(Allocated(root / "fw.img"), data + 256 * kKiB);

  // Stale, longer outputs where the item goes: they must not survive.
  zt::WriteFile(root / "out/big.img", std::string(9 * kMiB, '\xff'));
  zt::WriteFile(root / "extracted.img", std::string(9 * kMiB, '\xff'));
  zt::RunResult unpack = zt::Zarvok({"-unpack", root / "fw.img", root / "out"});
  ASSERT_EQ(unpack.status, 0) << unpack.out;
  EXPECT_TRUE(zt::ReadFile(root / "out/big.img") == content);
  EXPECT_LE(Allocated(root / "out/big.img"), data + 64 * kKiB);

  zt::RunResult extract = zt::ZarvokInfo({"--extract", "big", "-o", root / "extracted.img", root / "fw.img"});
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_TRUE(zt::ReadFile(root / "extracted.img") == content);
  EXPECT_LE(Allocated(root / "extracted.img"), data + 64 * kKiB);

  zt::RunResult piped = zt::ZarvokInfo({"--extract", "big", "-o", "-", root / "fw.img"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == content);

  zt::RunResult verify = zt::ZarvokInfo({"--verify", root / "fw.img"});
  EXPECT_EQ(verify.status, 0) << verify.out;
}

}  // namespace
