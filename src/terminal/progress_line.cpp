// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "progress_line.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace zarvok::term {

namespace {

// Work shorter than this is not worth a line that flickers and goes.
constexpr std::chrono::seconds kQuietFor(1);

void WriteAll(int fd, const std::string& str) {
  size_t at = 0;
  while (at < str.size()) {
    const ssize_t n = write(fd, str.data() + at, str.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal gone away takes no progress
    at += size_t(n);
  }
}

std::string Duration(double dSeconds) {
  if (!(dSeconds >= 0) || dSeconds > 359999) return "--:--";
  const unsigned long total = (unsigned long)(dSeconds + 0.5);
  char buf[32];
  if (total >= 3600)
    snprintf(buf, sizeof buf, "%lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
  else
    snprintf(buf, sizeof buf, "%lu:%02lu", total / 60, total % 60);
  return buf;
}

}  // namespace

std::string HumanBytes(uint64_t ulBytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  char buf[32];
  if (ulBytes < 1024) {
    snprintf(buf, sizeof buf, "%" PRIu64 " B", ulBytes);
    return buf;
  }
  double d = double(ulBytes) / 1024;
  size_t u = 0;
  // 1023.96 KiB would print as "1024.0 KiB": the next unit takes it.
  while (d >= 1023.95 && u + 1 < sizeof kUnits / sizeof kUnits[0]) {
    d /= 1024;
    ++u;
  }
  snprintf(buf, sizeof buf, "%.1f %s", d, kUnits[u]);
  return buf;
}

std::string ProgressText(uint64_t ulDone, uint64_t ulTotal, double dSeconds) {
  if (ulDone > ulTotal) ulDone = ulTotal;
  const unsigned pct = ulTotal ? unsigned(ulDone * 100.0 / double(ulTotal)) : 100;
  const double dRate = dSeconds > 0 ? double(ulDone) / dSeconds : 0;
  std::string str = HumanBytes(ulDone) + " of " + HumanBytes(ulTotal) + " (" + std::to_string(pct) + "%), ";
  str += HumanBytes(uint64_t(dRate)) + "/s, ";
  str += (dRate > 0 ? Duration(double(ulTotal - ulDone) / dRate) : std::string("--:--")) + " left";
  return str;
}

ProgressLine::ProgressLine(int fd) : fd_(fd), bTerminal_(isatty(fd) == 1), start_(std::chrono::steady_clock::now()) {}

void ProgressLine::Start() { start_ = std::chrono::steady_clock::now(); }

void ProgressLine::Clear() {
  if (uiDrawn_ == 0) return;
  WriteAll(fd_, "\r" + strPrefix_ + std::string(uiDrawn_, ' ') + "\r" + strPrefix_);
  uiDrawn_ = 0;
}

void ProgressLine::Report(void* user, uint64_t done, uint64_t total) {
  static_cast<ProgressLine*>(user)->Draw(done, total);
}

void ProgressLine::Draw(uint64_t ulDone, uint64_t ulTotal) {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  if (!bTerminal_ || elapsed < kQuietFor) return;
  const std::string str = ProgressText(ulDone, ulTotal, std::chrono::duration<double>(elapsed).count());
  // A shorter line than the last leaves no tail of it behind.
  const size_t uiPad = uiDrawn_ > str.size() ? uiDrawn_ - str.size() : 0;
  WriteAll(fd_, "\r" + strPrefix_ + str + std::string(uiPad, ' '));
  uiDrawn_ = str.size() + uiPad;
}

}  // namespace zarvok::term
