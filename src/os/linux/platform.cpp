// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "os/linux/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Closes a descriptor on every path without disturbing errno.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) {
      int saved = errno;
      close(fd);
      errno = saved;
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace

bool write_all(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool exist_file(const std::string& file) { return access(file.c_str(), F_OK) == 0; }

bool exist_dir(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir) {
    closedir(dir);
    return true;
  }
  return errno != ENOENT;
}

void create_dir(const std::string& dir) { mkdir(dir.c_str(), 0755); }

bool copy_file(const std::string& src, const std::string& dst) {
  Fd in(open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return false;
  struct stat st;
  if (fstat(in.fd, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  Fd out(open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (out.fd < 0 && errno != ENOENT) {
    // An existing file we may not write: replace it by a new one. When that
    // cannot be done, the caller is told why the open failed, not the unlink.
    int open_err = errno;
    if (unlink(dst.c_str()) == 0)
      out.fd = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    else
      errno = open_err;
  }
  if (out.fd < 0) return false;
  std::vector<char> buf(256 * 1024);
  for (;;) {
    ssize_t r = read(in.fd, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    if (!write_all(out.fd, buf.data(), size_t(r))) return false;
  }
  int fd = out.fd;
  out.fd = -1;
  return close(fd) == 0;
}

bool copy_file_signal_safe(const char* src, const char* dst) {
  int in = open(src, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(in);
    return false;
  }
  unlink(dst);
  int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  bool ok = out >= 0;
  char buf[8192];
  while (ok) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    ok = write_all(out, buf, size_t(r));
  }
  close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

bool file_identity(const std::string& path, FileIdentity& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return true;
}

bool file_identity(int fd, FileIdentity& id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return true;
}

bool is_directory(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
