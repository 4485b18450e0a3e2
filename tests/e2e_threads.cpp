// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The tools where they hand work to a second thread, and where they may not:
// an image past 16 MiB (its CRC shared by two threads) with an item past
// 3 MiB (read ahead while it is written) packed, unpacked, summed up and
// extracted on every processor and on one only (taskset -c 0), which starts
// no thread: the same bytes and the same output. Run under ThreadSanitizer
// too (.ci/run).
#include <sched.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_helpers.h"
#include "test_support.h"

namespace {

struct Runs {
  std::vector<zt::RunResult> results;
  std::string image;
  std::map<std::string, std::string> unpacked;
  std::string extracted;
};

// Every command in its own directory, the same relative names in each.
Runs RunAll(const std::string& dir, bool bOneCpu) {
  zt::RunOptions options;
  options.cwd = dir;
  if (bOneCpu) {
    options.in_child = [] {
      cpu_set_t all, one;
      CPU_ZERO(&one);
      if (sched_getaffinity(0, sizeof all, &all) != 0) _exit(120);
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
          CPU_SET(cpu, &one);
          break;
        }
      }
      if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(121);
    };
  }
  Runs runs;
  runs.results.push_back(zt::Zarvok({"-pack", "src", "fw.img"}, options));
  runs.results.push_back(zt::Zarvok({"-unpack", "fw.img", "out"}, options));
  runs.results.push_back(zt::ZarvokInfo({"--checksums", "fw.img"}, options));
  runs.results.push_back(zt::ZarvokInfo({"--extract", "big", "-o", "big.out", "fw.img"}, options));
  runs.image = zt::ReadFile(dir + "/fw.img");
  runs.unpacked = zt::Files(dir + "/out");
  runs.extracted = zt::ReadFile(dir + "/big.out");
  return runs;
}

TEST(OneCoreOrTwo, SameBytesAndOutput) {
  zt::TempDir dir;
  const std::string big = zt::RandomBytes((size_t(17) << 20) + 333, 12);
  for (const char* sub : {"all", "one"}) {
    const std::string src = dir / (std::string(sub) + "/src/");
    zt::WriteFile(src + "package-file", "parameter parameter.txt\nbig big.bin\nsmall small.bin\n");
    zt::WriteFile(src + "parameter.txt", zt::ParamText("0x100@0x0(parameter),0x2000@0x100(small),-@0x2100(big)"));
    zt::WriteFile(src + "big.bin", big);
    zt::WriteFile(src + "small.bin", zt::RandomBytes(5000, 13));
  }
  const Runs all = RunAll(dir / "all", false), one = RunAll(dir / "one", true);
  for (size_t i = 0; i < all.results.size(); ++i) {
    EXPECT_EQ(all.results[i].status, 0) << i << ": " << all.results[i].out << all.results[i].err;
    EXPECT_EQ(one.results[i].status, 0) << i << ": " << one.results[i].out << one.results[i].err;
    EXPECT_EQ(one.results[i].out, all.results[i].out) << i;
    EXPECT_EQ(one.results[i].err, all.results[i].err) << i;
  }
  EXPECT_TRUE(one.image == all.image);
  EXPECT_TRUE(one.unpacked == all.unpacked);
  EXPECT_TRUE(all.unpacked.at("big.bin") == big);
  EXPECT_TRUE(one.extracted == big && all.extracted == big);
}

}  // namespace
