// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A CRC-32 computed on a second thread over pieces handed to it in order,
// while the caller reads and writes the next ones: the checksum then costs
// no time of its own beside the copy. Without a second thread (none could be
// started) each piece is checksummed as it is handed over; the result is the
// same.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "crc.h"

class Crc32Worker {
 public:
  /// A ring of `buffers` buffers of bufferSize bytes each.
  explicit Crc32Worker(size_t bufferSize, int buffers = 4);
  ~Crc32Worker();
  Crc32Worker(const Crc32Worker&) = delete;
  Crc32Worker& operator=(const Crc32Worker&) = delete;

  size_t BufferSize() const { return bufferSize_; }
  /// A free buffer of the ring to fill; waits while the worker holds them all.
  /// Each buffer taken goes back with Add.
  uint8_t* Buffer();
  /// Checksums the first n bytes of buf (from Buffer) after everything
  /// handed over before; buf returns to the ring once done (n may be 0).
  void Add(uint8_t* buf, size_t n);
  /// n zero bytes, by arithmetic.
  void AddZeros(uint64_t n);
  /// n bytes that stay the caller's: copied into the ring first.
  void AddCopy(const uint8_t* p, size_t n);
  /// Waits for everything handed over; the CRC and length of it all.
  Crc32Stream Result();

 private:
  struct Piece {
    uint8_t* buf;  // nullptr: zeros
    uint64_t n;
  };
  void Run();
  void Queue(const Piece& piece);

  size_t bufferSize_;
  std::unique_ptr<uint8_t[]> storage_;
  std::mutex mutex_;
  std::condition_variable cvWork_;  // pieces queued, or the end
  std::condition_variable cvDone_;  // a buffer freed, or a piece done
  std::deque<Piece> queue_;
  std::vector<uint8_t*> free_;
  uint64_t pending_ = 0;
  bool stop_ = false;
  Crc32Stream stream_;  // the worker's while pieces are pending
  std::thread thread_;
};
