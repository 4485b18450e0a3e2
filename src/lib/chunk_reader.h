// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A stretch of a file read chunk by chunk, in order. A long stretch is read
// ahead on a second thread while the caller writes (or checksums) the chunk
// before, so reading and writing a page-cached file overlap instead of
// taking turns. The first chunk is always read on the caller's thread: a
// short stretch, the usual item, starts no thread at all. Every read of a
// file's data goes through here, and so does its handling of interruptions.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvok {

class ChunkReader {
 public:
  /// How the chunks are read.
  enum Mode {
    kReadAhead,  ///< with pread; a long stretch read ahead on a second thread
    kOneThread,  ///< with pread, on the caller's thread alone
    /// with read() from fd's position on, never ahead: a pipe's read may
    /// wait for ever, and a thread stuck in one could not be stopped
    kStream,
  };

  /// Reads [ulFrom, ulFrom + ulLength) of fd in chunks of at most kChunk
  /// bytes (ulLength may run past the file's end: the reads then come up
  /// short, as pread's do); fd's position is left alone. kStream reads
  /// ulLength bytes from fd's position on instead (ulFrom unused).
  ChunkReader(int fd, uint64_t ulFrom, uint64_t ulLength, Mode mode = kReadAhead);
  /// Stops the reading ahead; a read under way is let finish.
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  static constexpr size_t kChunk = 1 << 20;

  /// As pread of the next chunk: the count of bytes now at p, which stay
  /// there until the next call; 0 once the stretch is read or at the file's
  /// end; -1 with errno when a read fails. After 0 or -1 every further call
  /// gives the same.
  ssize_t Next(const uint8_t*& p);

  /// Whether a second thread reads ahead: from the second chunk of a long
  /// stretch on, when this thread may run on more than one processor and a
  /// thread and its buffers could be had.
  bool ReadsAhead() const { return thread_.joinable(); }

 private:
  struct Slot {
    uint8_t* buf;
    ssize_t got;
    int err;
  };
  Slot ReadOne(uint8_t* buf);  // the next chunk at ulAt_, whichever thread reads
  void StartReadingAhead();
  void Run();

  int fd_;
  Mode mode_;
  uint64_t ulAt_;       // next byte to read (the reader's, once started)
  uint64_t ulRemain_;   // bytes still to read (likewise)
  std::unique_ptr<uint8_t[]> first_;  // the caller's thread reads into it
  std::unique_ptr<uint8_t[]> ring_;   // the other buffers, once reading ahead
  uint8_t* held_ = nullptr;  // the chunk the caller has
  bool bEnded_ = false;      // the caller has had 0 or -1
  Slot last_{nullptr, 0, 0};

  std::mutex mutex_;
  std::condition_variable cvReady_;  // a chunk read
  std::condition_variable cvFree_;   // a buffer given back, or stop
  std::deque<Slot> ready_;
  std::vector<uint8_t*> free_;
  bool bStop_ = false;
  std::thread thread_;
};

/// Reads n bytes at ulAt of fd into buf, going on after interruptions and
/// short reads: the count read, short only at the file's end (errno 0), or
/// -1 with errno when a read fails or no position of a file reaches the
/// bytes (EOVERFLOW: never a read from elsewhere).
ssize_t ReadFullAt(int fd, void* buf, size_t n, uint64_t ulAt);

/// One read of at most n bytes at ulAt of fd into buf, as a ChunkReader
/// reads each chunk: again after an interruption, short as pread leaves
/// it, 0 at the file's end, -1 with errno (EOVERFLOW when no position of a
/// file reaches the bytes).
ssize_t ReadOnceAt(int fd, void* buf, size_t n, uint64_t ulAt);

}  // namespace zarvok
