// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Preloaded into a tool run by the end-to-end tests (LD_PRELOAD) to make
// what happens to an image during a run exact in time, where a test from
// outside could only race the tool:
//
//   ZT_SHIM_IMAGE    the image's path, as the command line gives it
//   ZT_SHIM_SWAP     a file renamed over ZT_SHIM_IMAGE right after the first
//                    open of that path succeeds: whatever the tool reads by
//                    the path from then on is that other file
//   ZT_SHIM_FAIL_AT  a byte position of the image, and
//   ZT_SHIM_FAIL     "eio": from the second positioned read that covers that
//                    byte on (the first is the verification's), every such
//                    read fails with EIO, as a disk going bad would;
//                    "truncate": at that second read the image is first cut
//                    short at that byte, as if truncated while the tool runs
//   ZT_SHIM_FAIL_FROM  which covering read is that first failing one
//                    (default 2): 1 for a tool that reads each byte once
//   ZT_SHIM_FAIL_ONCE  set: with "eio", only that read fails, the later ones
//                    succeed (an error that a second try gets past)
//   ZT_SHIM_SLOW_MS  every positioned read of 64 KiB or more, of any file,
//                    first waits that many milliseconds: work that lasts as
//                    long as a test needs, however fast the machine
//
// Everything else passes straight to the system calls. Only the calls the
// tools use to open and read an image are taken over.
// It defines the calls that fortified headers wrap: their wrappers must not
// be in the way.
#undef _FORTIFY_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

struct Settings {
  const char* image = nullptr;
  const char* swap = nullptr;
  long long failAt = -1;
  bool eio = false;
  bool truncate = false;
  int failFrom = 2;
  bool once = false;
  int slowMs = 0;
  Settings() {
    if (const char* slow = getenv("ZT_SHIM_SLOW_MS")) slowMs = atoi(slow);
    if (const char* from = getenv("ZT_SHIM_FAIL_FROM")) failFrom = atoi(from);
    once = getenv("ZT_SHIM_FAIL_ONCE") != nullptr;
    image = getenv("ZT_SHIM_IMAGE");
    swap = getenv("ZT_SHIM_SWAP");
    if (const char* at = getenv("ZT_SHIM_FAIL_AT")) failAt = atoll(at);
    if (const char* how = getenv("ZT_SHIM_FAIL")) {
      eio = strcmp(how, "eio") == 0;
      truncate = strcmp(how, "truncate") == 0;
    }
  }
};

const Settings& Get() {
  static const Settings settings;
  return settings;
}

std::atomic<bool> g_opened{false};
std::atomic<dev_t> g_dev{0};
std::atomic<ino_t> g_ino{0};
std::atomic<int> g_coverings{0};
std::atomic<bool> g_truncated{false};

int RealOpenat(int dirfd, const char* path, int flags, mode_t mode) {
  return int(syscall(SYS_openat, dirfd, path, flags, mode));
}

// After the first open of the image that succeeds: note which file it is,
// then put the other file in its place.
int AfterOpen(const char* path, int fd) {
  const Settings& s = Get();
  if (fd < 0 || !s.image || strcmp(path, s.image) != 0 || g_opened.exchange(true)) return fd;
  const int err = errno;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    g_dev = st.st_dev;
    g_ino = st.st_ino;
  }
  if (s.swap && rename(s.swap, s.image) != 0) {
    fprintf(stderr, "image_fault_shim: cannot rename %s over %s\n", s.swap, s.image);
    _exit(99);
  }
  errno = err;
  return fd;
}

int OpenAt(int dirfd, const char* path, int flags, mode_t mode) {
  return AfterOpen(path, RealOpenat(dirfd, path, flags, mode));
}

mode_t ModeArg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(ap, int)) : 0;
}

bool IsImage(int fd) {
  struct stat st;
  return g_opened && fstat(fd, &st) == 0 && st.st_dev == g_dev && st.st_ino == g_ino;
}

ssize_t Pread(int fd, void* buf, size_t n, off_t at) {
  const Settings& s = Get();
  if (s.slowMs > 0 && n >= 64 * 1024) usleep(useconds_t(s.slowMs) * 1000);
  if (s.failAt >= 0 && (s.eio || s.truncate) && n > 0 && at <= s.failAt && s.failAt < at + off_t(n) && IsImage(fd) &&
      ++g_coverings >= s.failFrom && !(s.once && g_coverings > s.failFrom)) {
    if (s.eio) {
      errno = EIO;
      return -1;
    }
    if (!g_truncated.exchange(true) && ::truncate(s.image, off_t(s.failAt)) != 0) _exit(98);
  }
  return ssize_t(syscall(SYS_pread64, fd, buf, n, at));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenAt(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenAt(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenAt(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenAt(dirfd, path, flags, mode);
}

// The fortified forms, called where the flags are not known when compiling.
int __open_2(const char* path, int flags) { return OpenAt(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return OpenAt(AT_FDCWD, path, flags, 0); }
int __openat_2(int dirfd, const char* path, int flags) { return OpenAt(dirfd, path, flags, 0); }
int __openat64_2(int dirfd, const char* path, int flags) { return OpenAt(dirfd, path, flags, 0); }

ssize_t pread(int fd, void* buf, size_t n, off_t at) { return Pread(fd, buf, n, at); }
ssize_t pread64(int fd, void* buf, size_t n, off_t at) { return Pread(fd, buf, n, at); }
ssize_t __pread_chk(int fd, void* buf, size_t n, off_t at, size_t) { return Pread(fd, buf, n, at); }
ssize_t __pread64_chk(int fd, void* buf, size_t n, off_t at, size_t) { return Pread(fd, buf, n, at); }

}  // extern "C"
