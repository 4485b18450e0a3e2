// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zarvok::info {

namespace {

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

InputFault ReadInputFile(const std::string& strPath, size_t uiLimit, std::string& bytes, int& err) {
  bytes.clear();
  err = 0;
  // O_NONBLOCK: the open of a FIFO returns at once, writer or not.
  const FdCloser file{open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    err = errno;
    return InputFault::kOpen;
  }
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    err = errno;
    return InputFault::kRead;
  }
  if (S_ISFIFO(st.st_mode)) {
    // A pipe is read as pipes are, waiting for what its writer sends.
    const int flags = fcntl(file.fd, F_GETFL);
    if (flags < 0 || fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      err = errno;
      return InputFault::kRead;
    }
  } else if (!S_ISREG(st.st_mode)) {
    return InputFault::kNotFile;
  }
  char buf[64 * 1024];
  for (;;) {
    const ssize_t got = read(file.fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      err = errno;
      return InputFault::kRead;
    }
    if (got == 0) return InputFault::kNone;
    // The byte past the limit tells a file that is too large, or grew.
    if (bytes.size() + size_t(got) > uiLimit) return InputFault::kTooLarge;
    bytes.append(buf, size_t(got));
  }
}

}  // namespace zarvok::info
