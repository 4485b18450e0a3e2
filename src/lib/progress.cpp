// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/progress.h"

namespace zarvok {

namespace {

// A report at most this often; the clock read at most once per this many
// bytes (about a millisecond of work from the page cache).
constexpr std::chrono::milliseconds kEvery(250);
constexpr uint64_t kCheckBytes = 1 << 20;

}  // namespace

Progress::Progress(zarvok_progress_fn fn, void* user, uint64_t ulTotal)
    : fn_(fn), user_(user), ulTotal_(ulTotal), next_(std::chrono::steady_clock::now() + kEvery),
      owner_(std::this_thread::get_id()) {
  ulNextCheck_.store(kCheckBytes, std::memory_order_relaxed);
}

void Progress::Check(uint64_t ulDone) {
  // A second thread of the call only adds: the caller hears on its own.
  if (std::this_thread::get_id() != owner_) return;
  ulNextCheck_.store(ulDone + kCheckBytes, std::memory_order_relaxed);
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + kEvery;
  fn_(user_, ulDone < ulTotal_ ? ulDone : ulTotal_, ulTotal_);
}

}  // namespace zarvok
