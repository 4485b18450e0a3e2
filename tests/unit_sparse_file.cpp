// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Sparse files and zero runs: the CRC of zeros by arithmetic against the
// reference, the walk over a file's data and holes (file_walk.h), and the
// writer that leaves whole zero blocks as holes. Bytes must always be those of a
// plain copy; holes are checked with st_blocks where the file system has them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "case_label.h"
#include "lib/crc/crc.h"
#include "lib/file_crc.h"
#include "lib/file_walk.h"
#include "lib/sparse_file.h"
#include "reference_crc.h"
#include "test_support.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

// Random mixes of data and zero runs of every size class, from empty to
// several MiB, fed in pieces: the stream's CRC and length must be those of
// the materialised bytes.
TEST(Crc32Zeros, RandomMixesEqualTheReference) {
  std::mt19937 rng(11);
  const size_t sizes[] = {0, 1, 3, 15, 16, 17, 64, 255, 4096, 65537, 1u << 20, 5u << 20};
  for (int round = 0; round < 40; ++round) {
    std::string all;
    Crc32Stream stream;
    const int pieces = 1 + int(rng() % 6);
    for (int p = 0; p < pieces; ++p) {
      const size_t n = sizes[rng() % (sizeof sizes / sizeof sizes[0])] + rng() % 3;
      if (rng() % 2) {
        stream.Zeros(n);
        all.append(n, '\0');
      } else {
        const std::string data = zt::RandomBytes(n, unsigned(rng()));
        stream.Update(reinterpret_cast<const uint_8*>(data.data()), data.size());
        all += data;
      }
    }
    ASSERT_EQ(stream.crc, zt::ImageCrc(all)) << "round " << round;
    ASSERT_EQ(stream.length, all.size()) << "round " << round;
  }
}

// Lengths whose bit counts overflow 32 bits: shifting by a + b zeros is
// shifting by a, then by b.
TEST(Crc32Zeros, ShiftsComposeBeyondFourGiB) {
  const uint_32 start = zt::ImageCrc("seed");
  const uint64_t a = (5ull << 32) + 12345, b = (3ull << 40) + 7;
  EXPECT_EQ(Crc32ShiftZeros(start, a + b), Crc32ShiftZeros(Crc32ShiftZeros(start, a), b));
  EXPECT_EQ(Crc32ShiftZeros(0, a), 0u);
  EXPECT_EQ(Crc32ShiftZeros(start, 0), start);
}

// A file described as runs: data (random bytes) or holes (never written).
struct Span {
  bool hole;
  size_t n;
};

struct SparseCase {
  const char* label;
  std::vector<Span> runs;
};

// Writes the runs to path, leaving holes by seeking; returns the content.
std::string WriteSparse(const std::string& path, const std::vector<Span>& runs) {
  std::string content;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  for (const Span& r : runs) {
    if (r.hole) {
      content.append(r.n, '\0');
      continue;
    }
    const std::string data = zt::RandomBytes(r.n, unsigned(content.size() + 1));
    EXPECT_EQ(pwrite(fd, data.data(), data.size(), off_t(content.size())), ssize_t(data.size()));
    content += data;
  }
  EXPECT_EQ(ftruncate(fd, off_t(content.size())), 0);
  close(fd);
  return content;
}

uint64_t AllocatedBytes(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : ~0ull;
}

class SparseFile : public ::testing::TestWithParam<SparseCase> {};

constexpr size_t kMiB = 1u << 20;

// The walk covers the file in order with no gap; its data extents and zeros
// for its holes give the file's bytes back, with holes or without them.
TEST_P(SparseFile, ExtentsGiveTheBytesBack) {
  zt::TempDir dir;
  const std::string content = WriteSparse(dir / "f", GetParam().runs);
  int fd = open((dir / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (bool useHoles : {true, false}) {
    std::string got;
    ExtentWalker walker(fd, 0, content.size(), useHoles);
    FileExtent e;
    int holes = 0;
    while (walker.Next(e)) {
      ASSERT_EQ(e.ulOffset, got.size());
      ASSERT_GT(e.ulLength, 0u);
      if (e.bHole) {
        ++holes;
        got.append(size_t(e.ulLength), '\0');
      } else {
        std::string part(size_t(e.ulLength), '\0');
        ASSERT_EQ(pread(fd, &part[0], part.size(), off_t(e.ulOffset)), ssize_t(part.size()));
        got += part;
      }
    }
    EXPECT_TRUE(got == content) << (useHoles ? "by extents" : "as one extent");
    if (!useHoles) {
      EXPECT_EQ(holes, 0);
    } else if (AllocatedBytes(dir / "f") < content.size()) {
      EXPECT_GT(holes, 0);  // the file system keeps holes: the walk must see them
    }
  }
  close(fd);
}

// A file cut short while it is walked: what was cut off is gone, not a hole
// of zeros, so no hole may reach past the file's new end (a copy then comes
// up short, as it would without the walk).
TEST(SparseFileWalk, FileCutShortDuringTheWalkGivesNoHolePastItsEnd) {
  zt::TempDir dir;
  WriteSparse(dir / "f", {{false, 4096}, {true, 4 * kMiB}});
  int fd = open((dir / "f").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ExtentWalker walker(fd, 0, 4096 + 4 * kMiB);
  FileExtent e;
  ASSERT_TRUE(walker.Next(e));
  ASSERT_EQ(ftruncate(fd, 8192), 0);
  uint64_t ulHoleEnd = 0;
  while (walker.Next(e))
    if (e.bHole) ulHoleEnd = e.ulOffset + e.ulLength;
  EXPECT_LE(ulHoleEnd, 8192u);
  close(fd);
}

// The file CRC skips holes (and splits a large file between two threads):
// it must equal the reference over the bytes.
TEST_P(SparseFile, CrcEqualsTheReference) {
  zt::TempDir dir;
  const std::string content = WriteSparse(dir / "f", GetParam().runs);
  EXPECT_EQ(CRC_32_File((dir / "f").c_str(), int64_t(content.size())), zt::ImageCrc(content));
  if (content.size() > 1) {
    EXPECT_EQ(CRC_32_File((dir / "f").c_str(), int64_t(content.size() - 1)),
              zt::ImageCrc(content.substr(0, content.size() - 1)));
  }
}

// Copied through the writer in uneven pieces, from an offset that is no
// block boundary, onto a new file and onto a pipe: the same bytes; on the
// file, the large zero runs stay unallocated.
TEST_P(SparseFile, WriterKeepsBytesAndLeavesHoles) {
  zt::TempDir dir;
  const std::string content = WriteSparse(dir / "src", GetParam().runs);
  const size_t kStart = 2048;  // as an item placed at an odd 2048-byte block
  int fd = open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, std::string(kStart, 'h').data(), kStart, 0), ssize_t(kStart));
  ASSERT_EQ(lseek(fd, off_t(kStart), SEEK_SET), off_t(kStart));
  SparseWriter out(fd);
  EXPECT_TRUE(out.Sparse());
  size_t at = 0, step = 1000;
  while (at < content.size()) {
    const size_t n = std::min(step, content.size() - at);
    // Zero pieces alternately as data and as zeros the writer never sees.
    if (content.find_first_not_of('\0', at) >= at + n && (step & 1))
      ASSERT_TRUE(out.WriteZeros(n));
    else
      ASSERT_TRUE(out.Write(reinterpret_cast<const uint8_t*>(content.data() + at), n));
    at += n;
    step = step * 3 + 1;
    if (step > 3 * kMiB) step = 1000;
  }
  ASSERT_TRUE(out.Finish());
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), off_t(kStart + content.size()));
  close(fd);
  EXPECT_TRUE(zt::ReadFile(dir / "out") == std::string(kStart, 'h') + content);
  size_t data = 0;
  for (const Span& r : GetParam().runs) data += r.hole ? 0 : r.n;
  // Every data run may cost two partly filled blocks besides its own.
  size_t runs = GetParam().runs.size();
  EXPECT_LE(AllocatedBytes(dir / "out"), data + kStart + runs * 2 * 4096 + 64 * 1024);

  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  if (fork() == 0) {
    close(pipefd[0]);
    SparseWriter plain(pipefd[1]);
    bool ok = !plain.Sparse() && plain.Write(reinterpret_cast<const uint8_t*>(content.data()), content.size()) &&
              plain.Finish();
    _exit(ok ? 0 : 1);
  }
  close(pipefd[1]);
  std::string piped;
  char buf[65536];
  for (ssize_t got; (got = read(pipefd[0], buf, sizeof buf)) > 0;) piped.append(buf, size_t(got));
  close(pipefd[0]);
  int status = 0;
  wait(&status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(piped == content);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SparseFile,
    ::testing::Values(SparseCase{"NoHole", {{false, 3 * kMiB + 5}}},
                      SparseCase{"HoleAtStart", {{true, 2 * kMiB}, {false, 70000}}},
                      SparseCase{"HoleInMiddle", {{false, 9000}, {true, 3 * kMiB + 100}, {false, 5000}}},
                      SparseCase{"HoleAtEnd", {{false, 12345}, {true, 2 * kMiB}}},
                      SparseCase{"AllHole", {{true, 5 * kMiB + 1}}},
                      SparseCase{"HolesSmallerThanABlock",
                                 {{false, 1000}, {true, 3000}, {false, 1}, {true, 2047}, {false, 4096}}},
                      // Past the size from which the file CRC is split in two.
                      SparseCase{"LargeWithScatteredData",
                                 {{false, 4096},
                                  {true, 9 * kMiB},
                                  {false, kMiB + 3},
                                  {true, 20 * kMiB},
                                  {false, 100},
                                  {true, 3 * kMiB}}}),
    zt::ByLabel());

}  // namespace
