// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Item checksums and data comparisons on files with holes written here: the
// sums of ranges that overlap, nest and repeat, against the tests' own CRC
// and each range summed alone; and the comparer's verdicts, after any
// number of comparisons it remembers, against the bytes themselves.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/item_checksums.h"
#include "reference_crc.h"
#include "test_support.h"

using namespace zarvok;

namespace {

constexpr size_t kBlock = 4096;

// Writes content to path with every 4096-byte block of zeros left as a hole.
void WriteWithHoles(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (size_t at = 0; at < content.size(); at += kBlock) {
    const size_t n = std::min(kBlock, content.size() - at);
    if (content.find_first_not_of('\0', at) < at + n) {
      ASSERT_EQ(pwrite(fd, content.data() + at, n, off_t(at)), ssize_t(n));
    }
  }
  ASSERT_EQ(ftruncate(fd, off_t(content.size())), 0);
  close(fd);
}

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
  WriteWithHoles(dir / "data", content);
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
  WriteWithHoles(dir / "a", a);
  WriteWithHoles(dir / "b", b);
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
