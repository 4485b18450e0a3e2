// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The progress line's text: sizes in binary units, the share done, the rate
// and the time left; and no callback for the library off a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "case_label.h"
#include "progress_line.h"

namespace {

using zt::operator<<;  // case rows print as their label
using zarvok::term::HumanBytes;
using zarvok::term::ProgressText;

struct TextCase {
  const char* label;
  uint64_t done, total;
  double seconds;
  const char* text;
};

class ProgressTextOf : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressTextOf, ReadsAsDoneOfTotalRateAndTimeLeft) {
  const TextCase& c = GetParam();
  EXPECT_EQ(ProgressText(c.done, c.total, c.seconds), c.text);
}

constexpr uint64_t kMiB = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Terminal, ProgressTextOf,
    ::testing::Values(
        TextCase{"Quarter", 512 * kMiB, 2048 * kMiB, 4, "512.0 MiB of 2.0 GiB (25%), 128.0 MiB/s, 0:12 left"},
        TextCase{"Done", 2048 * kMiB, 2048 * kMiB, 16, "2.0 GiB of 2.0 GiB (100%), 128.0 MiB/s, 0:00 left"},
        TextCase{"Hours", 1 * kMiB, 4000 * kMiB, 1, "1.0 MiB of 3.9 GiB (0%), 1.0 MiB/s, 1:06:39 left"},
        TextCase{"NoRateYet", 0, 10 * kMiB, 1.5, "0 B of 10.0 MiB (0%), 0 B/s, --:-- left"},
        TextCase{"PastTheTotal", 11 * kMiB, 10 * kMiB, 2, "10.0 MiB of 10.0 MiB (100%), 5.0 MiB/s, 0:00 left"},
        TextCase{"NothingToDo", 0, 0, 1, "0 B of 0 B (100%), 0 B/s, --:-- left"},
        TextCase{"TooLongToTell", 1, UINT64_MAX, 1, "1 B of 16.0 EiB (0%), 1 B/s, --:-- left"}),
    zt::ByLabel());

TEST(Terminal, HumanBytesRoundsIntoTheNextUnit) {
  EXPECT_EQ(HumanBytes(0), "0 B");
  EXPECT_EQ(HumanBytes(1023), "1023 B");
  EXPECT_EQ(HumanBytes(1024), "1.0 KiB");
  EXPECT_EQ(HumanBytes(1536), "1.5 KiB");
  // 1023.99 KiB would read "1024.0 KiB".
  EXPECT_EQ(HumanBytes(kMiB - 10), "1.0 MiB");
  EXPECT_EQ(HumanBytes(75497472), "72.0 MiB");
}

// Off a terminal the library gets no callback at all, so it has nobody to
// tell and the line is never drawn; on one it gets the line's.
TEST(Terminal, OnlyATerminalGetsACallback) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  zarvok::term::ProgressLine piped(fds[1]);
  EXPECT_EQ(piped.Callback(), nullptr);
  close(fds[0]);
  close(fds[1]);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  {
    zarvok::term::ProgressLine onTerminal(slave);
    EXPECT_NE(onTerminal.Callback(), nullptr);
    // Within the first second nothing is drawn, and nothing drawn is
    // nothing to wipe.
    onTerminal.Callback()(&onTerminal, 1, 2);
    onTerminal.Clear();
  }
  close(slave);
  char buf[16];
  fcntl(master, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(read(master, buf, sizeof buf), -1);
  close(master);
}

}  // namespace
