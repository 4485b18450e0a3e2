// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The code that hands work to a second thread, the read-ahead ring
// (ChunkReader) and the two-thread CRC of a large file: a read that fails on
// the reader thread itself, and the path taken when the process may use one
// processor only (taskset -c 0, a cpuset), where no thread is started and
// the results are the same. Run under ThreadSanitizer too (.ci/run).
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lib/chunk_reader.h"
#include "lib/file_crc.h"
#include "lib/os/linux/platform.h"
#include "reference_crc.h"
#include "test_support.h"

using namespace zarvok;

namespace {

constexpr uint64_t kChunk = ChunkReader::kChunk;

// /proc/self/mem over a mapping of a file one chunk long that reaches four
// chunks: the first chunk reads, every page past the file's end fails with
// EIO. A real descriptor whose reads fail after the first chunk, which is
// the caller's: the failure meets the thread reading ahead.
class FailsAfterTheFirstChunk : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = zt::RandomBytes(size_t(kChunk), 9);
    zt::WriteFile(dir_ / "f", content_);
    fdFile_ = open((dir_ / "f").c_str(), O_RDONLY);
    ASSERT_GE(fdFile_, 0);
    map_ = mmap(nullptr, size_t(4 * kChunk), PROT_READ, MAP_SHARED, fdFile_, 0);
    ASSERT_NE(map_, MAP_FAILED);
    fdMem_ = open("/proc/self/mem", O_RDONLY);
    ASSERT_GE(fdMem_, 0);
  }
  void TearDown() override {
    if (fdMem_ >= 0) close(fdMem_);
    if (map_ != MAP_FAILED) munmap(map_, size_t(4 * kChunk));
    if (fdFile_ >= 0) close(fdFile_);
  }
  uint64_t At() const { return uint64_t(reinterpret_cast<uintptr_t>(map_)); }

  zt::TempDir dir_;
  std::string content_;
  int fdFile_ = -1, fdMem_ = -1;
  void* map_ = MAP_FAILED;
};

TEST_F(FailsAfterTheFirstChunk, OnTheReaderThread) {
  ChunkReader reader(fdMem_, At(), 4 * kChunk);
  const uint8_t* p = nullptr;
  ASSERT_EQ(reader.Next(p), ssize_t(kChunk));
  EXPECT_EQ(memcmp(p, content_.data(), content_.size()), 0);
  if (usable_cpu_count() >= 2) {
    EXPECT_TRUE(reader.ReadsAhead()) << "the rest is read on the second thread";
  }
  errno = 0;
  EXPECT_EQ(reader.Next(p), -1);
  EXPECT_EQ(errno, EIO);
  errno = 0;
  EXPECT_EQ(reader.Next(p), -1) << "a failed stretch stays failed";
  EXPECT_EQ(errno, EIO);
}

// Left while the reader thread has met its failure and stopped: nothing to
// wait for, nothing read twice.
TEST_F(FailsAfterTheFirstChunk, LeftAfterTheFirstChunk) {
  for (int i = 0; i < 20; ++i) {
    ChunkReader reader(fdMem_, At(), 4 * kChunk);
    const uint8_t* p = nullptr;
    ASSERT_EQ(reader.Next(p), ssize_t(kChunk));
  }
}

// The CRC of a large file shared by two threads, whose first half (the
// second thread's) fails while the second half (this thread's) reads:
// /proc/self/mem from address 0, which nothing maps, to a mapping made at
// 16 MiB. A failure with the second thread's errno, never a CRC.
TEST(Threads, CrcFailsOnTheSecondThread) {
  const size_t kHalf = size_t(16) << 20;
  void* want = reinterpret_cast<void*>(uintptr_t(kHalf));
  void* m = mmap(want, kHalf, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (m == MAP_FAILED) GTEST_SKIP() << "the addresses from 16 MiB on are taken";
  ASSERT_EQ(m, want);
  const int fd = open("/proc/self/mem", O_RDONLY);
  ASSERT_GE(fd, 0);
  uint_32 crc = 1;
  errno = 0;
  EXPECT_FALSE(Crc32OfFd(fd, int64_t(2 * kHalf), crc));
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(errno, EIO);
  close(fd);
  munmap(m, kHalf);
}

// One processor: this thread's affinity cut down to the first processor it
// has, and given back afterwards.
class OneCore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sched_getaffinity(0, sizeof before_, &before_), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    ASSERT_EQ(usable_cpu_count(), 1u);
  }
  void TearDown() override { sched_setaffinity(0, sizeof before_, &before_); }
  cpu_set_t before_;
};

TEST_F(OneCore, ChunkReaderReadsEverythingItself) {
  zt::TempDir dir;
  const std::string content = zt::RandomBytes(size_t(5 * kChunk + 99), 4);
  zt::WriteFile(dir / "f", content);
  const int fd = open((dir / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    ChunkReader reader(fd, 7, UINT64_MAX);
    std::string got;
    const uint8_t* p = nullptr;
    for (ssize_t n; (n = reader.Next(p)) > 0;) {
      got.append(reinterpret_cast<const char*>(p), size_t(n));
      EXPECT_FALSE(reader.ReadsAhead());
    }
    EXPECT_TRUE(got == content.substr(7));
  }
  close(fd);
}

// A file past the size from which two threads would share the CRC.
TEST_F(OneCore, FileCrcIsTheSame) {
  zt::TempDir dir;
  const std::string content = zt::RandomBytes(size_t(17) << 20, 5);
  zt::WriteFile(dir / "f", content);
  EXPECT_EQ(CRC_32_File((dir / "f").c_str(), int64_t(content.size())), zt::ImageCrc(content));
  EXPECT_EQ(CRC_32_File((dir / "f").c_str(), int64_t(content.size() - 3)),
            zt::ImageCrc(std::string_view(content).substr(0, content.size() - 3)));
}

// The same with both processors, where the two threads share it.
TEST(Threads, FileCrcOfTwoHalvesIsTheSame) {
  zt::TempDir dir;
  const std::string content = zt::RandomBytes((size_t(17) << 20) + 4097, 6);
  zt::WriteFile(dir / "f", content);
  EXPECT_EQ(CRC_32_File((dir / "f").c_str(), int64_t(content.size())), zt::ImageCrc(content));
}

}  // namespace
