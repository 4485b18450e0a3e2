// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/sparse_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/os/linux/platform.h"

namespace zarvok {

namespace {

// Zeros for the parts of a hole that plain outputs and partial blocks need.
constexpr size_t kZeroChunk = 64 * 1024;
const uint8_t kZeros[kZeroChunk] = {};

}  // namespace

bool AllZero(const uint8_t* p, size_t n) { return n == 0 || (p[0] == 0 && memcmp(p, p + 1, n - 1) == 0); }

SparseWriter::SparseWriter(int fd) : fd_(fd) {
  off_t at = lseek(fd, 0, SEEK_CUR);
  ulPos_ = at < 0 ? 0 : uint64_t(at);
  struct stat st;
  // A file that already holds bytes after the start keeps them where this
  // writer writes nothing, so there every zero must be written; appending
  // ignores positions altogether.
  int flags = fcntl(fd, F_GETFL);
  if (at >= 0 && flags >= 0 && !(flags & O_APPEND) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size <= at) {
    bSparse_ = true;
    if (st.st_blksize > 0 && st.st_blksize <= (1 << 20)) ulBlock_ = uint64_t(st.st_blksize);
    held_.reserve(ulBlock_);
  }
}

bool SparseWriter::Fail() {
  if (err_ == 0) err_ = errno ? errno : EIO;
  return false;
}

bool SparseWriter::Put(const uint8_t* p, size_t n, uint64_t ulAt) {
  while (n > 0) {
    ssize_t w = pwrite(fd_, p, n, off_t(ulAt));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return Fail();
    p += w;
    n -= size_t(w);
    ulAt += uint64_t(w);
  }
  ulWrittenEnd_ = std::max(ulWrittenEnd_, ulAt);
  return true;
}

bool SparseWriter::FlushHeld(bool bMayLeaveHole) {
  if (held_.empty()) return true;
  const bool bSkip = bMayLeaveHole && AllZero(held_.data(), held_.size());
  const bool bOk = bSkip || Put(held_.data(), held_.size(), ulHeldAt_);
  held_.clear();
  return bOk;
}

bool SparseWriter::Append(const uint8_t* p, uint64_t n) {
  while (n > 0) {
    const uint64_t ulInBlock = ulPos_ % ulBlock_;
    if (ulInBlock != 0 || n < ulBlock_) {
      // A part of a block: held until the block is complete, so that the
      // choice between a hole and a write is made for whole blocks only.
      if (held_.empty()) ulHeldAt_ = ulPos_;
      const size_t take = size_t(std::min<uint64_t>(n, ulBlock_ - ulInBlock));
      if (p) {
        held_.insert(held_.end(), p, p + take);
        p += take;
      } else {
        held_.insert(held_.end(), take, 0);
      }
      n -= take;
      ulPos_ += take;
      // A block that began before this writer's start is never whole.
      if (ulPos_ % ulBlock_ == 0 && !FlushHeld(held_.size() == ulBlock_)) return false;
      continue;
    }
    // Whole blocks, aligned: zero blocks are passed over, the others are
    // written in runs as long as they come.
    const uint64_t ulWhole = n / ulBlock_ * ulBlock_;
    if (p) {
      uint64_t i = 0;
      while (i < ulWhole) {
        if (AllZero(p + i, size_t(ulBlock_))) {
          i += ulBlock_;
          continue;
        }
        uint64_t j = i + ulBlock_;
        while (j < ulWhole && !AllZero(p + j, size_t(ulBlock_))) j += ulBlock_;
        if (!Put(p + i, size_t(j - i), ulPos_ + i)) return false;
        i = j;
      }
      p += ulWhole;
    }
    n -= ulWhole;
    ulPos_ += ulWhole;
  }
  return true;
}

bool SparseWriter::Write(const uint8_t* p, size_t n) {
  if (err_ != 0) return false;
  if (bSparse_) return Append(p, n);
  if (!write_all(fd_, p, n)) return Fail();
  ulPos_ += n;
  return true;
}

bool SparseWriter::WriteZeros(uint64_t n) {
  if (err_ != 0) return false;
  if (bSparse_) return Append(nullptr, n);
  while (n > 0) {
    const size_t take = size_t(std::min<uint64_t>(n, kZeroChunk));
    if (!write_all(fd_, kZeros, take)) return Fail();
    n -= take;
    ulPos_ += take;
  }
  return true;
}

bool SparseWriter::Finish() {
  if (err_ != 0) return false;
  if (!bSparse_) return true;
  // The last, partial block may stay a hole too: the length set below makes
  // it read as zeros.
  if (!FlushHeld(true)) return false;
  struct stat st;
  if (ulWrittenEnd_ < ulPos_) {
    if (fstat(fd_, &st) != 0) return Fail();
    if (uint64_t(st.st_size) < ulPos_ && ftruncate(fd_, off_t(ulPos_)) != 0) return Fail();
  }
  if (lseek(fd_, off_t(ulPos_), SEEK_SET) < 0) return Fail();
  return true;
}

}  // namespace zarvok
