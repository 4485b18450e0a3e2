// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// How far a long call has come, handed to the caller's zarvok_progress_fn a
// few times a second at most: the walks over files add what they hand on,
// and a call that nobody listens to pays one test per chunk.
#pragma once

#include <zarvok/zarvok.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace zarvok {

/// The progress of one call: done of ulTotal bytes. Add may be called from
/// any thread; the callback runs only on the thread that made this.
class Progress {
 public:
  Progress(zarvok_progress_fn fn, void* user, uint64_t ulTotal);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// ulBytes more done; the callback hears of it when the last report is a
  /// quarter of a second old.
  void Add(uint64_t ulBytes) {
    if (fn_ == nullptr) return;
    const uint64_t ulDone = ulDone_.fetch_add(ulBytes, std::memory_order_relaxed) + ulBytes;
    if (ulDone >= ulNextCheck_.load(std::memory_order_relaxed)) Check(ulDone);
  }

 private:
  void Check(uint64_t ulDone);

  zarvok_progress_fn fn_;
  void* user_;
  uint64_t ulTotal_;
  std::atomic<uint64_t> ulDone_{0};
  /// The clock is read only once this much is done since it last was.
  std::atomic<uint64_t> ulNextCheck_{0};
  std::chrono::steady_clock::time_point next_;
  std::thread::id owner_;
};

}  // namespace zarvok
