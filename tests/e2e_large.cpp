// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Images beyond 4 GiB: an item larger than 4 GiB (the size's high-word
// marker), an item whose content starts beyond 4 GiB (the offset's marker)
// and an image length beyond 4 GiB (the header's marker). The big item is a
// sparse file, and its holes stay holes in the image and in the unpacked
// copy; contents are compared by CRC while streaming, never held in memory,
// and the image's trailer against a CRC of every byte, holes read as zeros.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "lib/file_crc.h"
#include "reference_crc.h"
#include "test_support.h"

using namespace zarvok;

namespace {

constexpr int64_t kGiB = 1LL << 30;
constexpr int64_t kMiB = 1LL << 20;
constexpr int64_t kBigSize = 4 * kGiB + kMiB;  // above 4 GiB by one MiB
constexpr int64_t kBlock = 2048;

int64_t RoundUp(int64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

void PutAt(int fd, int64_t at, const std::string& bytes) {
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
}

std::string ReadAt(const std::string& path, int64_t at, size_t n) {
  std::string out(n, '\0');
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pread(fd, out.data(), n, at), ssize_t(n));
  close(fd);
  return out;
}

uint32_t LE32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// The 64-bit value behind a 32-bit field and its high-word marker.
struct Marked {
  char marker;
  uint32_t high;
  uint32_t low;
};

Marked MarkedAt(const std::string& bytes, size_t markerAt, size_t lowAt) {
  return {bytes[markerAt], LE32(bytes, markerAt + 1), LE32(bytes, lowAt)};
}

int64_t Allocated(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

// Whether the file system under dir has `needed` bytes free; the reason when not.
bool HasRoom(const std::string& dir, int64_t needed, std::string& why) {
  struct statvfs vfs;
  if (statvfs(dir.c_str(), &vfs) != 0) {
    why = "cannot ask for the free space under " + dir;
    return false;
  }
  const int64_t freeBytes = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
  if (freeBytes >= needed) return true;
  why = "needs " + std::to_string(needed / kMiB) + " MiB free under " + dir + ", has only " +
        std::to_string(freeBytes / kMiB) + " MiB";
  return false;
}

TEST(LargeImage, ItemsBeyondFourGiBRoundTrip) {
  zt::TempDir tmp;
  const std::string src = tmp / "src", image = tmp / "big.img", dest = tmp / "out";
  const std::string param = "FIRMWARE_VER: 1.0.0\nmtdparts=f:0x1000@0x1000(big),0x1000@0x2000(tail)\n";
  const std::string tail = zt::RandomBytes(3000, 7);
  const int64_t imageSize = 2048 + 2048 + RoundUp(kBigSize) + RoundUp(int64_t(tail.size())) + 4;

  // The image and the unpacked copy of the big item are real bytes.
  std::string why;
  if (!HasRoom(tmp.path(), imageSize + kBigSize + 256 * kMiB, why)) GTEST_SKIP() << why;

  zt::WriteFile(src + "/parameter", param);
  zt::WriteFile(src + "/tail.bin", tail);
  zt::WriteFile(src + "/package-file", "parameter parameter\nbig big.bin\ntail tail.bin\n");
  // Sparse, with data at its start, across the 4 GiB line and at its end, so
  // that a content copied from or to the wrong place shows.
  const std::string head = zt::RandomBytes(4096, 1), middle = zt::RandomBytes(4096, 2), end = zt::RandomBytes(4096, 3);
  {
    int fd = open((src + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kBigSize), 0) << "cannot make a sparse file here";
    PutAt(fd, 0, head);
    PutAt(fd, 4 * kGiB - 2048, middle);
    PutAt(fd, kBigSize - int64_t(end.size()), end);
    close(fd);
  }

  zt::RunResult packed = zt::Zarvok({"-pack", src, image});
  ASSERT_EQ(packed.status, 0) << packed.out;
  ASSERT_EQ(FileSize(image), imageSize);
  // The item's holes stay holes in the image, and the trailer CRC, which
  // took them by arithmetic, is that of every byte.
  EXPECT_LT(Allocated(image), 64 * kMiB);
  EXPECT_EQ(LE32(ReadAt(image, imageSize - 4, 4), 0), zt::ImageCrcOfFile(image, imageSize - 4));

  // Header: T = image length - 4 with its marker in machine_model (offset 37).
  const std::string header = ReadAt(image, 0, 140 + 3 * 112);
  const uint64_t T = uint64_t(imageSize - 4);
  Marked length = MarkedAt(header, 37, 4);
  EXPECT_EQ(length.marker, 'H');
  EXPECT_EQ(length.high, uint32_t(T >> 32));
  EXPECT_EQ(length.low, uint32_t(T));
  // Records: offset marker at record byte 82 (low word at 96), size marker
  // at 87 (low word at 108).
  auto record = [&](int i) { return header.substr(140 + 112 * size_t(i), 112); };
  Marked bigOffset = MarkedAt(record(1), 82, 96), bigSize = MarkedAt(record(1), 87, 108);
  EXPECT_EQ(bigOffset.marker, '\0');
  EXPECT_EQ(bigOffset.low, 4096u);
  EXPECT_EQ(bigSize.marker, 'H');
  EXPECT_EQ(bigSize.high, 1u);
  EXPECT_EQ(bigSize.low, uint32_t(kMiB));
  EXPECT_EQ(LE32(record(1), 104), uint32_t(RoundUp(kBigSize) / kBlock));  // usespace
  const uint64_t tailAt = uint64_t(4096 + RoundUp(kBigSize));
  Marked tailOffset = MarkedAt(record(2), 82, 96), tailSize = MarkedAt(record(2), 87, 108);
  EXPECT_EQ(tailOffset.marker, 'H');
  EXPECT_EQ(tailOffset.high, uint32_t(tailAt >> 32));
  EXPECT_EQ(tailOffset.low, uint32_t(tailAt));
  EXPECT_EQ(tailSize.marker, '\0');
  EXPECT_EQ(tailSize.low, tail.size());
  EXPECT_EQ(ReadAt(image, int64_t(tailAt), tail.size()), tail);

  zt::RunResult unpacked = zt::Zarvok({"-unpack", image, dest});
  ASSERT_EQ(unpacked.status, 0) << unpacked.out;
  // The image is no longer needed: free its space before reading the copy.
  unlink(image.c_str());
  EXPECT_EQ(zt::ReadFile(dest + "/tail.bin"), tail);
  EXPECT_EQ(zt::ReadFile(dest + "/parameter"), param);
  ASSERT_EQ(FileSize(dest + "/big.bin"), kBigSize);
  EXPECT_LT(Allocated(dest + "/big.bin"), 64 * kMiB);
  EXPECT_EQ(zt::ImageCrcOfFile(dest + "/big.bin", kBigSize), zt::ImageCrcOfFile(src + "/big.bin", kBigSize));
  // Leading zero bytes do not change this CRC, but the sizes are equal and
  // the big item starts with data.
  const uint32_t expected = CRC_32_File((src + "/big.bin").c_str(), kBigSize);
  EXPECT_NE(expected, 0u);
  EXPECT_EQ(CRC_32_File((dest + "/big.bin").c_str(), kBigSize), expected);
}

// An item of exactly 4 GiB (a partition image made with truncate -s 4G) has a
// size field of 0 and the high word 1: it is unpacked whole, not skipped.
TEST(LargeImage, ItemOfExactlyFourGiBRoundTrips) {
  zt::TempDir tmp;
  const std::string src = tmp / "src", image = tmp / "four.img", dest = tmp / "out";
  const std::string param = "FIRMWARE_VER: 1.0.0\nmtdparts=f:-@0x1000(four)\n";
  constexpr int64_t kFour = 4 * kGiB;
  const int64_t imageSize = 2048 + 2048 + kFour + 4;
  std::string why;
  if (!HasRoom(tmp.path(), imageSize + kFour + 256 * kMiB, why)) GTEST_SKIP() << why;

  zt::WriteFile(src + "/parameter", param);
  zt::WriteFile(src + "/package-file", "parameter parameter\nfour four.bin\n");
  const std::string head = zt::RandomBytes(4096, 4), end = zt::RandomBytes(4096, 5);
  {
    int fd = open((src + "/four.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kFour), 0) << "cannot make a sparse file here";
    PutAt(fd, 0, head);
    PutAt(fd, kFour - int64_t(end.size()), end);
    close(fd);
  }

  zt::RunResult packed = zt::Zarvok({"-pack", src, image});
  ASSERT_EQ(packed.status, 0) << packed.out;
  ASSERT_EQ(FileSize(image), imageSize);
  Marked size = MarkedAt(ReadAt(image, 140 + 112, 112), 87, 108);
  EXPECT_EQ(size.marker, 'H');
  EXPECT_EQ(size.high, 1u);
  EXPECT_EQ(size.low, 0u);

  zt::RunResult unpacked = zt::Zarvok({"-unpack", image, dest});
  ASSERT_EQ(unpacked.status, 0) << unpacked.out;
  EXPECT_NE(unpacked.out.find("four.bin\toffset=0x1000\tsize=0x100000000\r\n"), std::string::npos) << unpacked.out;
  unlink(image.c_str());
  EXPECT_EQ(zt::ReadFile(dest + "/parameter"), param);
  ASSERT_EQ(FileSize(dest + "/four.bin"), kFour);
  EXPECT_EQ(ReadAt(dest + "/four.bin", kFour - int64_t(end.size()), end.size()), end);
  EXPECT_EQ(CRC_32_File((dest + "/four.bin").c_str(), kFour), CRC_32_File((src + "/four.bin").c_str(), kFour));
}

}  // namespace
