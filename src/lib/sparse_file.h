// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Sparse outputs: an output written so that whole blocks of zeros stay
// holes. The bytes are those of a plain copy; only their allocation on disk
// differs. (Reading a file by its data and holes is file_walk.h's.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarvok {

/// Whether the n bytes at p are all zero (true for n == 0).
bool AllZero(const uint8_t* p, size_t n);

/// Writes an output from a starting position on. Onto a regular file that
/// holds nothing at or after that position (a file just created or
/// truncated), every whole file-system block (st_blksize, else 4096) that
/// would receive only zeros is skipped, so it stays a hole, and Finish gives
/// the file its length; the writes are positioned (pwrite). Any other output
/// (a pipe, a terminal, a device, a file opened for appending or with bytes
/// after the start) gets every byte through plain write calls.
class SparseWriter {
 public:
  /// Starts at fd's current position.
  explicit SparseWriter(int fd);

  /// n bytes of data, in which whole zero blocks are found and skipped.
  bool Write(const uint8_t* p, size_t n);
  /// n zero bytes, which need not be in memory.
  bool WriteZeros(uint64_t n);
  /// Writes what is still held back, extends the file to Position() when
  /// its last blocks were skipped, and leaves the descriptor's position
  /// there. False when a write failed, now or before.
  bool Finish();

  /// Where the next byte goes: the start position plus the bytes given
  /// (for a pipe, whose position is unknown, the bytes given).
  uint64_t Position() const { return ulPos_; }
  /// errno of the first write that failed, 0 while none did.
  int Error() const { return err_; }
  /// Whether zero blocks are left as holes on this output.
  bool Sparse() const { return bSparse_; }

 private:
  bool Append(const uint8_t* p, uint64_t n);  // p nullptr: zeros
  bool FlushHeld(bool bMayLeaveHole);
  bool Put(const uint8_t* p, size_t n, uint64_t ulAt);
  bool Fail();

  int fd_;
  bool bSparse_ = false;
  uint64_t ulBlock_ = 4096;
  uint64_t ulPos_ = 0;       // absolute position of the next byte
  std::vector<uint8_t> held_;  // bytes of a block not yet complete, sparse mode only
  uint64_t ulHeldAt_ = 0;
  uint64_t ulWrittenEnd_ = 0;  // end of the last byte written, sparse mode
  int err_ = 0;
};

}  // namespace zarvok
