// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "capture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zt {

std::string CaptureStdout(const std::function<void()>& fn) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace zt
