// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The chunked reader: every stretch comes back with exactly the file's bytes
// and then ends, whether it is read on the caller's thread or ahead of it;
// a reader left early stops; failures and the file's end come as pread's.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "case_label.h"
#include "lib/chunk_reader.h"
#include "test_support.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

constexpr uint64_t kChunk = ChunkReader::kChunk;

// Everything the reader gives, until it says 0 or -1; the last result.
std::string Drain(ChunkReader& reader, ssize_t& last) {
  std::string got;
  for (;;) {
    const uint8_t* p = nullptr;
    last = reader.Next(p);
    if (last <= 0) return got;
    got.append(reinterpret_cast<const char*>(p), size_t(last));
  }
}

struct StretchCase {
  const char* label;
  uint64_t from;
  uint64_t length;  // may run past the file's end
};

class Stretches : public ::testing::TestWithParam<StretchCase> {};

// A file of 9.5 MiB and some: stretches read on the caller's thread alone
// (short ones) and ahead of it (three chunks and more), from places that are
// no multiple of a chunk, ending at or past the file's end.
TEST_P(Stretches, GiveTheFilesBytesThenEnd) {
  static const std::string content = zt::RandomBytes(size_t(9 * kChunk + kChunk / 2 + 77), 21);
  zt::TempDir dir;
  zt::WriteFile(dir / "f", content);
  const int fd = open((dir / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const StretchCase& c = GetParam();
  {
    ChunkReader reader(fd, c.from, c.length);
    ssize_t last = -2;
    const std::string got = Drain(reader, last);
    EXPECT_EQ(last, 0);
    const size_t want = size_t(std::min<uint64_t>(c.length, content.size() - std::min<uint64_t>(c.from, content.size())));
    ASSERT_EQ(got.size(), want);
    EXPECT_TRUE(got == content.substr(size_t(std::min<uint64_t>(c.from, content.size())), want));
    const uint8_t* p = nullptr;
    EXPECT_EQ(reader.Next(p), 0) << "an ended stretch stays ended";
  }
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the descriptor's position is left alone";
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    ChunkReader, Stretches,
    ::testing::Values(StretchCase{"Empty", 0, 0}, StretchCase{"OneByte", 5, 1},
                      StretchCase{"JustUnderAChunk", 1, kChunk - 1}, StretchCase{"OneChunk", 0, kChunk},
                      StretchCase{"JustOverAChunk", 3, kChunk + 1},
                      StretchCase{"JustUnderReadingAhead", 0, 3 * kChunk - 1},
                      StretchCase{"ReadAheadFromAnOddPlace", 2048 + 7, 3 * kChunk + 11},
                      StretchCase{"ReadAheadToTheEnd", kChunk / 3, UINT64_MAX},
                      StretchCase{"ReadAheadPastTheEnd", 0, 20 * kChunk},
                      StretchCase{"FromTheEnd", 9 * kChunk + kChunk / 2 + 77, 5 * kChunk},
                      StretchCase{"PastTheEnd", 40 * kChunk, 4 * kChunk}),
    zt::ByLabel());

// A reader left after its first chunks, with more read ahead and more to
// come, stops without waiting for the rest (the test would hang otherwise).
TEST(ChunkReaderStops, WhenLeftEarly) {
  zt::TempDir dir;
  zt::WriteFile(dir / "f", zt::RandomBytes(size_t(12 * kChunk), 3));
  const int fd = open((dir / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (int taken = 0; taken < 4; ++taken) {
    ChunkReader reader(fd, 0, 12 * kChunk);
    for (int i = 0; i < taken; ++i) {
      const uint8_t* p = nullptr;
      ASSERT_EQ(reader.Next(p), ssize_t(kChunk));
    }
  }
  close(fd);
}

// A failed read is -1 with its errno, and stays so.
TEST(ChunkReaderFails, AsPreadDoes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    ChunkReader reader(fds[0], 0, 10 * kChunk);
    const uint8_t* p = nullptr;
    EXPECT_EQ(reader.Next(p), -1);
    EXPECT_EQ(errno, ESPIPE);
    errno = 0;
    EXPECT_EQ(reader.Next(p), -1);
    EXPECT_EQ(errno, ESPIPE);
  }
  close(fds[0]);
  close(fds[1]);
}

// Not positioned: a pipe is read from where it is to its end (and no
// further than the length given), never ahead.
TEST(ChunkReaderStream, ReadsAPipeToItsEnd) {
  const std::string content = zt::RandomBytes(60000, 8);  // within a pipe's buffer
  for (const uint64_t length : {uint64_t(UINT64_MAX), uint64_t(1000)}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], content.data(), content.size()), ssize_t(content.size()));
    close(fds[1]);
    {
      ChunkReader reader(fds[0], 0, length, ChunkReader::kStream);
      ssize_t last = -2;
      const std::string got = Drain(reader, last);
      EXPECT_EQ(last, 0);
      EXPECT_TRUE(got == content.substr(0, size_t(std::min<uint64_t>(length, content.size())))) << length;
    }
    close(fds[0]);
  }
}

}  // namespace
