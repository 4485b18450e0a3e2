// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "crc_worker.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "os/linux/platform.h"

// Checksums pieces in the order they are queued, on a second thread when one could be started and
// otherwise inside the queueing call. Buffers circulate: Buffer takes one from free_, the caller
// fills it, Add queues it, and it returns to free_ once its bytes are in stream_. Between the two
// threads mutex_ guards the queue, the free list and the pending count; stream_ is updated outside
// it, which holds because Result reads it only when pending_ is zero.
Crc32Worker::Crc32Worker(size_t bufferSize, int buffers)
    : bufferSize_(bufferSize), storage_(new uint8_t[bufferSize * size_t(std::max(buffers, 1))]) {
  for (int i = 0; i < std::max(buffers, 1); ++i) free_.push_back(storage_.get() + size_t(i) * bufferSize);
  // One core cannot checksum beside the copy; a thread would only take turns.
  if (std::thread::hardware_concurrency() < 2) return;
  try {
    thread_ = start_thread_without_signals([this] { Run(); });
  } catch (const std::system_error&) {
    // Checksummed on the caller's thread instead.
  }
}

Crc32Worker::~Crc32Worker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cvWork_.notify_one();
  thread_.join();
}

void Crc32Worker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cvWork_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    // An empty queue here means stop_ was set, so pieces still queued at destruction are
    // checksummed before the thread ends.
    if (queue_.empty()) return;
    const Piece piece = queue_.front();
    queue_.pop_front();
    lock.unlock();
    if (piece.buf)
      stream_.Update(piece.buf, piece.n);
    else
      stream_.Zeros(piece.n);
    lock.lock();
    if (piece.buf) free_.push_back(piece.buf);
    // Counted down after the checksum, not when the piece leaves the queue, so a piece in progress
    // still holds Result back.
    --pending_;
    cvDone_.notify_one();
  }
}

void Crc32Worker::Queue(const Piece& piece) {
  if (!thread_.joinable()) {
    if (piece.buf) {
      stream_.Update(piece.buf, piece.n);
      free_.push_back(piece.buf);
    } else {
      stream_.Zeros(piece.n);
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(piece);
    ++pending_;
  }
  cvWork_.notify_one();
}

uint8_t* Crc32Worker::Buffer() {
  std::unique_lock<std::mutex> lock(mutex_);
  cvDone_.wait(lock, [this] { return !free_.empty(); });
  uint8_t* buf = free_.back();
  free_.pop_back();
  return buf;
}

void Crc32Worker::Add(uint8_t* buf, size_t n) { Queue({buf, n}); }

void Crc32Worker::AddZeros(uint64_t n) {
  if (n != 0) Queue({nullptr, n});
}

void Crc32Worker::AddCopy(const uint8_t* p, size_t n) {
  while (n > 0) {
    const size_t take = std::min(n, bufferSize_);
    uint8_t* buf = Buffer();
    memcpy(buf, p, take);
    Add(buf, take);
    p += take;
    n -= take;
  }
}

Crc32Stream Crc32Worker::Result() {
  std::unique_lock<std::mutex> lock(mutex_);
  cvDone_.wait(lock, [this] { return pending_ == 0; });
  return stream_;
}
