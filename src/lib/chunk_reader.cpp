// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/chunk_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "lib/os/linux/platform.h"

namespace zarvok {

namespace {

// Buffers in the ring once reading ahead: the caller's, and up to three read
// ahead of it. Rings of eight (of 1 MiB or of 256 KiB) measured slower.
constexpr int kRingBuffers = 4;
// A reader out of buffers sleeps until this many are free again, not one:
// half the wake-ups, each costly on a virtual machine.
constexpr size_t kWakeAt = 2;
// Reading ahead pays for its thread only when this much is left after the
// first chunk.
constexpr uint64_t kReadAheadFrom = 2 * ChunkReader::kChunk;

// One read of up to n bytes, at ulAt (bPositioned) or from the position,
// again after an interruption. A position no file can have fails with
// EOVERFLOW: never a read from elsewhere.
ssize_t ReadOnce(int fd, uint8_t* buf, size_t n, bool bPositioned, uint64_t ulAt) {
  if (bPositioned && ulAt > uint64_t(INT64_MAX)) {
    errno = EOVERFLOW;
    return -1;
  }
  ssize_t got;
  do {
    got = bPositioned ? pread(fd, buf, n, off_t(ulAt)) : read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

ssize_t ReadFullAt(int fd, void* buf, size_t n, uint64_t ulAt) {
  if (ulAt > uint64_t(INT64_MAX) || n > uint64_t(INT64_MAX) - ulAt) {
    errno = EOVERFLOW;
    return -1;
  }
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ReadOnce(fd, static_cast<uint8_t*>(buf) + done, n - done, true, ulAt + done);
    if (got < 0) return -1;
    if (got == 0) {
      errno = 0;
      break;
    }
    done += size_t(got);
  }
  return ssize_t(done);
}

ssize_t ReadOnceAt(int fd, void* buf, size_t n, uint64_t ulAt) {
  return ReadOnce(fd, static_cast<uint8_t*>(buf), n, true, ulAt);
}

ChunkReader::ChunkReader(int fd, uint64_t ulFrom, uint64_t ulLength, Mode mode)
    : fd_(fd), mode_(mode), ulAt_(ulFrom), ulRemain_(ulLength) {}

ChunkReader::~ChunkReader() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bStop_ = true;
  }
  cvFree_.notify_one();
  thread_.join();
}

ChunkReader::Slot ChunkReader::ReadOne(uint8_t* buf) {
  const size_t want = size_t(std::min<uint64_t>(kChunk, ulRemain_));
  const ssize_t got = want > 0 ? ReadOnce(fd_, buf, want, mode_ != kStream, ulAt_) : 0;
  if (got > 0) {
    ulAt_ += uint64_t(got);
    ulRemain_ -= uint64_t(got);
  }
  return Slot{buf, got, got < 0 ? errno : 0};
}

void ChunkReader::StartReadingAhead() {
  if (usable_cpu_count() < 2) return;  // one core (taskset, a cpuset): turns, not overlap
  // Reading ahead is a speed-up only: without the memory or the thread for
  // it, the caller's thread reads on.
  std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[kChunk * (kRingBuffers - 1)]);
  if (!ring) return;
  // The caller keeps the first buffer, which it holds, until its next call.
  for (int i = 0; i < kRingBuffers - 1; ++i) free_.push_back(ring.get() + size_t(i) * kChunk);
  try {
    thread_ = start_thread_without_signals([this] { Run(); });
  } catch (const std::system_error&) {
    free_.clear();
    return;
  }
  ring_ = std::move(ring);
}

void ChunkReader::Run() {
  for (;;) {
    uint8_t* buf;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Woken early only when the caller has nothing left to take.
      if (free_.empty())
        cvFree_.wait(lock, [this] { return bStop_ || free_.size() >= kWakeAt || (!free_.empty() && ready_.empty()); });
      if (bStop_) return;
      buf = free_.back();
      free_.pop_back();
    }
    const Slot slot = ReadOne(buf);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(slot);
    }
    cvReady_.notify_one();
    if (slot.got <= 0) return;
  }
}

ssize_t ChunkReader::Next(const uint8_t*& p) {
  if (bEnded_) {
    errno = last_.err;
    return last_.got;
  }
  Slot slot;
  if (!thread_.joinable()) {
    if (!first_) first_.reset(new uint8_t[kChunk]);
    slot = ReadOne(first_.get());
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_) {
      free_.push_back(held_);
      if (free_.size() == kWakeAt || ready_.empty()) cvFree_.notify_one();
    }
    cvReady_.wait(lock, [this] { return !ready_.empty(); });
    slot = ready_.front();
    ready_.pop_front();
  }
  held_ = slot.buf;
  p = slot.buf;
  if (slot.got <= 0) {
    bEnded_ = true;
    last_ = slot;
    errno = slot.err;
    return slot.got;
  }
  // A stretch long enough is read ahead from the second chunk on.
  if (mode_ == kReadAhead && !thread_.joinable() && ulRemain_ >= kReadAheadFrom) StartReadingAhead();
  return slot.got;
}

}  // namespace zarvok
