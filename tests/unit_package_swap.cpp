// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The package-list swap inside a host program: a signal the host handles
// itself stays the host's. Its handler returns and the run goes on with the
// swap in place; the directory's own list comes back at the end as usual.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "package_swap.h"
#include "test_support.h"

namespace {

volatile sig_atomic_t g_handled = 0;
void CountSignal(int) { g_handled = g_handled + 1; }

TEST(PackageSwapInHost, SignalTheHostHandlesLeavesTheSwapStanding) {
  zt::TempDir dir;
  zt::WriteFile(dir / "package-file", "own list\n");
  zt::WriteFile(dir / "named", "named list\n");

  struct sigaction action {}, before {};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  g_handled = 0;

  const std::string strDir = dir.path() + "/";
  ASSERT_EQ(SwapInPackageList(strDir, (dir / "named").c_str()), 0);
  raise(SIGUSR1);  // a host's timer, say: before, this ended the process
  EXPECT_EQ(g_handled, 1);
  EXPECT_EQ(zt::ReadFile(dir / "package-file"), "named list\n");
  EXPECT_EQ(RestorePackageList(0), 0);
  EXPECT_EQ(zt::ReadFile(dir / "package-file"), "own list\n");

  sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace
