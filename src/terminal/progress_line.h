// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The progress line both programs draw on standard error while a long call
// of the library runs: only on a terminal, only once the work has lasted a
// second, redrawn in place and wiped before any other line is printed.
#pragma once

#include <zarvok/zarvok.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zarvok::term {

/// "1.5 MiB", "512 B": bytes in binary units, one decimal from KiB on.
std::string HumanBytes(uint64_t ulBytes);

/// The text of the line (without "\r"): "<done> of <total> (<pct>%),
/// <rate>/s, <m:ss> left"; the rate and time left from dSeconds of work, the
/// time "--:--" while no rate is known.
std::string ProgressText(uint64_t ulDone, uint64_t ulTotal, double dSeconds);

/// One program's progress line on file descriptor fd (standard error).
class ProgressLine {
 public:
  /// Draws only when fd is a terminal.
  explicit ProgressLine(int fd = 2);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Clear(); }

  /// The callback to hand the library, with this as its user pointer; NULL
  /// off a terminal, so that the library has nobody to tell.
  zarvok_progress_fn Callback() const { return bTerminal_ ? &Report : nullptr; }

  /// Flushes fp when a line may be drawn, so that what fp holds is on the
  /// screen first; off a terminal the stream's buffering is left alone.
  void Flush(FILE* fp) const {
    if (bTerminal_) fflush(fp);
  }

  /// A new piece of work starts: its time and rate count from now.
  void Start();
  /// Text that standard output left on the line's row, redrawn before the
  /// line and left standing when it is wiped (program text, never input).
  void SetPrefix(std::string strPrefix) { strPrefix_ = std::move(strPrefix); }
  /// Wipes the line if one is drawn (before another line is printed, and at
  /// the end).
  void Clear();

 private:
  static void Report(void* user, uint64_t done, uint64_t total);
  void Draw(uint64_t ulDone, uint64_t ulTotal);

  int fd_;
  bool bTerminal_;
  std::string strPrefix_;
  size_t uiDrawn_ = 0;  ///< columns of the line on the screen after the prefix, 0: none
  std::chrono::steady_clock::time_point start_;
};

}  // namespace zarvok::term
