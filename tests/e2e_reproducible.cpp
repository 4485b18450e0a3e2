// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Packing is a function of the inputs' bytes alone: no time stamp, working
// directory, spelling of the source path or leftover memory reaches the
// image, so the same inputs give the same image on every run and machine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

void WriteSource(const std::string& dir) {
  zt::WriteFile(dir + "/package-file",
                "parameter parameter\nboot Image/boot.img\nrecovery Image/BOOT.img\nempty empty.bin\n"
                "data data.bin\n");
  zt::WriteFile(dir + "/parameter",
                "FIRMWARE_VER: 3.1.4\nMACHINE_MODEL: m\nMACHINE_ID: i\nMANUFACTURER: v\n"
                "mtdparts=f:0x1000@0x1000(boot),0x1000@0x2000(recovery),-@0x3000(data)\n");
  zt::WriteFile(dir + "/Image/boot.img", zt::RandomBytes(3001, 7));
  zt::WriteFile(dir + "/empty.bin", "");
  zt::WriteFile(dir + "/data.bin", zt::RandomBytes(70000, 8));
}

void SetAllTimes(const std::string& dir, fs::file_time_type when) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) fs::last_write_time(entry.path(), when);
}

TEST(Reproducible, SameInputsGiveSameBytes) {
  zt::TempDir a, b;
  WriteSource(a / "fw");

  ASSERT_EQ(zt::Zarvok({"-pack", "fw", "first.img"}, zt::RunOptions{a.path(), nullptr}).status, 0);

  // Same directory again, named by an absolute path from elsewhere, after
  // every time stamp has moved.
  SetAllTimes(a / "fw", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  ASSERT_EQ(zt::Zarvok({"-pack", a / "fw", a / "second.img"}, zt::RunOptions{"/", nullptr}).status, 0);

  // A copy under another name, written later, packed through a path with a
  // trailing slash.
  fs::copy(a / "fw", b / "elsewhere", fs::copy_options::recursive);
  SetAllTimes(b / "elsewhere", fs::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_EQ(zt::Zarvok({"-pack", "elsewhere/", "third.img"}, zt::RunOptions{b.path(), nullptr}).status, 0);

  const std::string first = zt::ReadFile(a / "first.img");
  ASSERT_GT(first.size(), 70000u);
  EXPECT_TRUE(first == zt::ReadFile(a / "second.img"));
  EXPECT_TRUE(first == zt::ReadFile(b / "third.img"));
}

}  // namespace
