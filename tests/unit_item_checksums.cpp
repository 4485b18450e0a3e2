// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Item checksums and data comparisons on files with holes written here: the
// sums of ranges that overlap, nest and repeat, against the tests' own CRC
// and each range summed alone; and the comparer's verdicts, after any
// number of comparisons it remembers, against the bytes themselves.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "lib/item_checksums.h"
#include "reference_crc.h"
#include "test_support.h"

using namespace zarvok;

namespace {

constexpr size_t kBlock = 4096;

// 64 KiB of random data with holes at 16..32 KiB and 48..52 KiB, a run of
// 0xFF at 40000 and one of zeros at 60000 that are data.
std::string DataWithHoles() {
  std::string s = zt::RandomBytes(64 * 1024, 3);
  s.replace(16 * 1024, 16 * 1024, std::string(16 * 1024, '\0'));
  s.replace(48 * 1024, 4 * 1024, std::string(4 * 1024, '\0'));
  s.replace(40000, 6000, std::string(6000, '\xFF'));
  s.replace(60000, 3000, std::string(3000, '\0'));
  return s;
}

// Whether bytes are one value over and over.
bool OneByte(std::string_view bytes) { return bytes.find_first_not_of(bytes[0]) == std::string_view::npos; }

QVIMAGE_ITEM ItemAt(uint64_t offset, uint64_t size) {
  QVIMAGE_ITEM item;
  std::memset(&item, 0, sizeof item);
  std::strncpy(item.file, "f", sizeof item.file - 1);
  SetItemOffset(item, offset);
  SetItemSize(item, size);
  return item;
}

// Ranges of every kind at once: each summed in the one walk gets the sums
// it gets alone, the CRC of its bytes, and whether they are one byte over
// and over (in a hole, in data, or across both).
TEST(SumItems, RangesThatOverlapNestAndRepeatEachGetTheirOwnSums) {
  zt::TempDir dir;
  const std::string content = DataWithHoles();
  zt::WriteWithHoles(dir / "data", content);
  ImageFile image;
  ImageCheck check;
  ASSERT_EQ(image.Open((dir / "data").c_str(), check), ImageFault::kNone);
  std::mt19937 rng(11);
  std::vector<QVIMAGE_ITEM> items = {ItemAt(0, content.size()), ItemAt(16 * 1024, 16 * 1024),
                                     ItemAt(16 * 1024, 16 * 1024), ItemAt(100, 1), ItemAt(20000, 30000),
                                     ItemAt(40010, 5000), ItemAt(40000, 6000), ItemAt(39999, 6001),
                                     ItemAt(59999, 2000), ItemAt(60001, 2999), ItemAt(16 * 1024 - 1, 10),
                                     ItemAt(30000, 10000)};
  for (int k = 0; k < 300; ++k) {
    const uint64_t from = rng() % content.size();
    items.push_back(ItemAt(from, 1 + rng() % (content.size() - from)));
  }
  const std::vector<bool> inImage(items.size(), true);
  const std::vector<ItemChecksum> crcs = SumItems(image, items, inImage, false);
  const std::vector<ItemChecksum> sums = SumItems(image, items, inImage, true);
  size_t uiOneByte = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    const ByteRange range = ItemDataRange(items[i]);
    ASSERT_TRUE(crcs[i].bDone && sums[i].bDone);
    const std::string_view bytes = std::string_view(content).substr(range.ulOffset, size_t(range.llSize));
    const uint32_t want = zt::ImageCrc(bytes);
    EXPECT_EQ(crcs[i].uiCrc, want);
    EXPECT_EQ(sums[i].uiCrc, want);
    EXPECT_EQ(crcs[i].bOneByte, OneByte(bytes));
    if (crcs[i].bOneByte) {
      EXPECT_EQ(crcs[i].uiByte, uint8_t(bytes[0]));
    }
    uiOneByte += crcs[i].bOneByte;
    const std::vector<ItemChecksum> alone = SumItems(image, items, inImage, true, {i});
    EXPECT_EQ(sums[i].Sha256Hex(), alone[i].Sha256Hex());
  }
  EXPECT_GE(uiOneByte, 6u);
}

// The calling thread pinned to one of the processors it may run on, for as
// long as this lives: the checksum pass then hashes on its own thread.
class OnOneProcessor {
 public:
  OnOneProcessor() {
    CPU_ZERO(&before_);
    bPinned_ = sched_getaffinity(0, sizeof before_, &before_) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &before_)) {
        CPU_SET(c, &one);
        break;
      }
    bPinned_ = bPinned_ && sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OnOneProcessor() {
    if (bPinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  bool Pinned() const { return bPinned_; }

 private:
  cpu_set_t before_;
  bool bPinned_ = false;
};

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void ExpectSameSums(const std::vector<ItemChecksum>& got, const std::vector<ItemChecksum>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    EXPECT_EQ(got[i].bDone, want[i].bDone);
    EXPECT_EQ(got[i].bReadFailed, want[i].bReadFailed);
    EXPECT_EQ(got[i].err, want[i].err);
    EXPECT_EQ(got[i].bSha256, want[i].bSha256);
    EXPECT_EQ(got[i].uiCrc, want[i].uiCrc);
    EXPECT_EQ(got[i].bOneByte, want[i].bOneByte);
    EXPECT_EQ(got[i].uiByte, want[i].uiByte);
    EXPECT_EQ(got[i].sha256, want[i].sha256);
  }
}

// A file, the items over it and what happens to it once open: shapes of
// work for the pass that hashes on several threads, each at least the two
// chunks from which it does.
struct ShapeCase {
  const char* name;
  std::function<std::string()> content;
  std::function<std::vector<QVIMAGE_ITEM>(uint64_t size)> items;
  uint64_t cutTo = 0;  // the file cut short to this many bytes once open (0: left whole)
};

std::ostream& operator<<(std::ostream& os, const ShapeCase& c) { return os << c.name; }

constexpr uint64_t kMiB = 1 << 20;

std::vector<QVIMAGE_ITEM> RandomItems(uint64_t size, int count, uint64_t maxLength, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<QVIMAGE_ITEM> items;
  for (int k = 0; k < count; ++k) {
    const uint64_t from = rng() % size;
    items.push_back(ItemAt(from, 1 + rng() % std::min(maxLength, size - from)));
  }
  return items;
}

// 5 MiB of random data with holes of a megabyte and more between.
std::string SparseData() {
  std::string s = zt::RandomBytes(5 * kMiB, 9);
  s.replace(kMiB / 2, kMiB + 3 * kBlock, std::string(kMiB + 3 * kBlock, '\0'));
  s.replace(3 * kMiB, kMiB, std::string(kMiB, '\0'));
  return s;
}

class SharedHashing : public ::testing::TestWithParam<ShapeCase> {};

// Hashed on every processor, the sums are those of the one thread, bit for
// bit, and so are the reads that fail: the items' sums alone and with the
// image's CRC and the whole file's SHA-256, and a process pinned to one
// processor takes the one-thread path.
TEST_P(SharedHashing, GivesTheSumsOfOneThread) {
  if (UsableProcessors() < 2) GTEST_SKIP() << "one usable processor: there is no other thread to hash on";
  const ShapeCase& c = GetParam();
  zt::TempDir dir;
  const std::string content = c.content();
  zt::WriteWithHoles(dir / "data", content);
  const std::vector<QVIMAGE_ITEM> items = c.items(content.size());
  const std::vector<bool> inImage(items.size(), true);
  auto openImage = [&](ImageFile& image) {
    ImageCheck check;
    ASSERT_EQ(image.Open((dir / "data").c_str(), check), ImageFault::kNone);
    if (c.cutTo > 0) {
      ASSERT_EQ(truncate((dir / "data").c_str(), off_t(c.cutTo)), 0);
    }
  };
  struct Sums {
    std::vector<ItemChecksum> items, crcs;
    bool bPassed = false;
    ImagePass pass;
  };
  auto sum = [&](Sums& out) {
    zt::WriteWithHoles(dir / "data", content);
    ImageFile image;
    openImage(image);
    out.items = SumItems(image, items, inImage, true);
    out.crcs = SumItems(image, items, inImage, false);
    zt::WriteWithHoles(dir / "data", content);
    ImageFile again;
    openImage(again);
    out.bPassed = SumImageAndItems(again, items, inImage, true, true, out.pass);
  };
  Sums one, all;
  {
    OnOneProcessor pinned;
    ASSERT_TRUE(pinned.Pinned());
    sum(one);
  }
  sum(all);
  {
    SCOPED_TRACE("items");
    ExpectSameSums(all.items, one.items);
  }
  {
    SCOPED_TRACE("CRCs");
    ExpectSameSums(all.crcs, one.crcs);
  }
  EXPECT_EQ(all.bPassed, one.bPassed);
  if (one.bPassed) {
    SCOPED_TRACE("one pass");
    ExpectSameSums(all.pass.vecSums, one.pass.vecSums);
    EXPECT_EQ(all.pass.bImageCrc, one.pass.bImageCrc);
    EXPECT_EQ(all.pass.uiImageCrc, one.pass.uiImageCrc);
    EXPECT_EQ(all.pass.bTrailer, one.pass.bTrailer);
    EXPECT_EQ(all.pass.trailer, one.pass.trailer);
    EXPECT_EQ(all.pass.bImageSha256, one.pass.bImageSha256);
    EXPECT_EQ(all.pass.imageSha256, one.pass.imageSha256);
  }
  // The whole file's digest is sha256sum's, when the file stayed whole.
  if (c.cutTo == 0) {
    EXPECT_TRUE(all.pass.bImageSha256);
    Sha256Digest digest;
    const int fd = open((dir / "data").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(Sha256OfFile(fd, content.size(), digest));
    close(fd);
    EXPECT_EQ(all.pass.imageSha256, digest);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SharedHashing,
    ::testing::Values(
        // Items in turn, as an image lays them out: one at a time in the read.
        ShapeCase{"ItemsInTurn", [] { return zt::RandomBytes(4 * kMiB + 100, 1); },
                  [](uint64_t) {
                    return std::vector<QVIMAGE_ITEM>{ItemAt(0, kMiB), ItemAt(kMiB, kMiB + 7), ItemAt(2 * kMiB + 7, 2 * kMiB - 50)};
                  }},
        // Thousands of items in every chunk: batches handed over full.
        ShapeCase{"ManyTinyItems", [] { return zt::RandomBytes(3 * kMiB, 2); },
                  [](uint64_t size) { return RandomItems(size, 30000, 300, 3); }},
        // Nested, overlapping and repeated ranges, several live at once.
        ShapeCase{"OverlappingAndShared", [] { return zt::RandomBytes(3 * kMiB, 4); },
                  [](uint64_t size) {
                    std::vector<QVIMAGE_ITEM> items = RandomItems(size, 300, size, 5);
                    items.push_back(ItemAt(0, size - 4));
                    items.push_back(ItemAt(0, size - 4));
                    items.push_back(ItemAt(kMiB, 1));
                    items.push_back(ItemAt(kMiB, 1));
                    return items;
                  }},
        // Holes, summed as zeros without a chunk, inside items and between.
        ShapeCase{"Holes", SparseData,
                  [](uint64_t size) {
                    std::vector<QVIMAGE_ITEM> items = RandomItems(size, 50, 2 * kMiB, 6);
                    items.push_back(ItemAt(kMiB / 2, kMiB + 3 * kBlock));
                    items.push_back(ItemAt(kMiB / 2 - 1, kMiB + 3 * kBlock + 2));
                    return items;
                  }},
        // Cut short inside items, some of them far from done: those fail,
        // the read going on after them up to the end.
        ShapeCase{"CutInsideItems", [] { return zt::RandomBytes(4 * kMiB, 7); },
                  [](uint64_t size) {
                    std::vector<QVIMAGE_ITEM> items = RandomItems(size - 4, 200, kMiB, 8);
                    items.push_back(ItemAt(0, size - 4));
                    return items;
                  },
                  2 * kMiB + 12345},
        // Cut short between items: the pass's own read fails.
        ShapeCase{"CutBetweenItems", [] { return zt::RandomBytes(4 * kMiB, 10); },
                  [](uint64_t) { return std::vector<QVIMAGE_ITEM>{ItemAt(0, kMiB), ItemAt(3 * kMiB, 1000)}; },
                  2 * kMiB}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// The comparer's verdicts are those of the bytes, whatever it remembers of
// earlier comparisons: stretches at a few distances over data that repeats
// every 3 bytes (so that many are the same), with holes and bytes changed
// here and there, within one file and between two.
TEST(DataComparer, VerdictsAreTheBytesWhateverItRemembers) {
  zt::TempDir dir;
  std::string a(48 * 1024, '\0');
  for (size_t i = 0; i < a.size(); ++i) a[i] = "xyz"[i % 3];
  std::string b = a;
  a.replace(8 * kBlock, 2 * kBlock, std::string(2 * kBlock, '\0'));
  b.replace(8 * kBlock, kBlock, std::string(kBlock, '\0'));
  std::mt19937 rng(5);
  std::vector<size_t> changed;
  for (int k = 0; k < 400; ++k) changed.push_back(rng() % a.size());
  for (size_t at : changed) a[at] = 'q';
  for (int k = 0; k < 100; ++k) b[rng() % b.size()] = 'q';
  zt::WriteWithHoles(dir / "a", a);
  zt::WriteWithHoles(dir / "b", b);
  const int fdA = open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC), fdB = open((dir / "b").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fdA, 0);
  ASSERT_GE(fdB, 0);
  struct Pair {
    const char* label;
    int fd;
    const std::string* bytes;
  };
  for (const Pair& other : {Pair{"one file", fdA, &a}, Pair{"two files", fdB, &b}}) {
    SCOPED_TRACE(other.label);
    DataComparer comparer(fdA, other.fd);
    size_t uiSame = 0;
    for (int k = 0; k < 4000; ++k) {
      const uint64_t distance = std::vector<uint64_t>{0, 1, 3, 6, 4096, 12288}[rng() % 6];
      const uint64_t length = 1 + rng() % (k % 2 ? 100 : 3000);
      // Every other stretch starts or ends at a changed byte, or next to one.
      const uint64_t last = a.size() - length - distance;
      const uint64_t near = changed[rng() % changed.size()] + rng() % 3;
      const uint64_t from = std::min(last, k % 2 ? rng() % last : near - std::min(near, (k % 4 ? length : 0) + 1));
      const bool bSame = a.compare(from, length, *other.bytes, from + distance, length) == 0;
      SCOPED_TRACE(std::to_string(length) + " bytes at " + std::to_string(from) + " and " +
                   std::to_string(from + distance));
      ASSERT_EQ(comparer.Compare(from, from + distance, length), bSame ? DataVerdict::kSame : DataVerdict::kDiffers);
      uiSame += bSame;
    }
    EXPECT_GT(uiSame, 300u) << "too few stretches the same to try what is remembered";
  }
  close(fdA);
  close(fdB);
}

}  // namespace
