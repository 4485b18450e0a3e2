// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Files that close themselves on every path: a FILE* (FilePtr) and a
// descriptor (UniqueFd).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace zarvok {

struct FileCloser {
  void operator()(FILE* fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

/// Closes the file held by fp and reports whether everything buffered for it
/// reached the file: a write error can first show at the close.
inline bool CloseChecked(FilePtr& fp) { return fclose(fp.release()) == 0; }

/// A descriptor that is closed when this goes away (errno left as it was),
/// unless it was handed on with release(). -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  /// Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes what is held and holds fd instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      const int err = errno;
      close(fd_);
      errno = err;
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

/// A stream over the descriptor fd holds, which it then owns (fd is left
/// empty); nullptr with errno when none can be made, fd still holding it.
/// An empty fd gives nullptr with errno untouched: that of the failed open.
inline FilePtr StreamOf(UniqueFd& fd, const char* mode) {
  if (!fd) return nullptr;
  FilePtr fp(fdopen(fd.get(), mode));
  if (fp) fd.release();
  return fp;
}

}  // namespace zarvok
