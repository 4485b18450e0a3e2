// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Shared by the fuzz targets: a private scratch directory per process, quick
// whole-file writes, and a silenced standard output (the tool reports on
// stdout, and printing every run would dominate the time of an execution).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/crc/crc.h"
#include "lib/image_format.h"

namespace fz {

inline void Check(bool ok, const char* what) {
  if (!ok) {
    fflush(stdout);
    fprintf(stderr, "fuzz invariant broken: %s\n", what);
    abort();
  }
}

/// ZARVOK_FUZZ_VERBOSE=1 keeps the tool's output, to replay one finding.
inline void SilenceStdout() {
  if (getenv("ZARVOK_FUZZ_VERBOSE")) return;
  if (!freopen("/dev/null", "w", stdout)) abort();
}

inline void RemoveTree(const std::string& path);

/// A directory of this process's own under TMPDIR (or /tmp), made once.
inline const std::string& Scratch() {
  static std::string dir = [] {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zarvok-fuzz-XXXXXX";
    if (!mkdtemp(templ.data())) abort();
    atexit([] { RemoveTree(Scratch()); });
    return templ;
  }();
  return dir;
}

/// Writes a whole file; false when it cannot be created (a name that is a
/// directory, say).
inline bool TryWriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t w = write(fd, data + done, size - done);
    Check(w > 0, "write scratch file");
    done += size_t(w);
  }
  close(fd);
  return true;
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  Check(TryWriteBytes(path, data, size), "create scratch file");
}

/// Writes the input after its first byte to path as an image and returns
/// those bytes. An odd first byte appends the CRC trailer they need, so that
/// half the inputs get past the checksum to the table and the items.
inline std::vector<uint8_t> WriteImageInput(const std::string& path, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] & 1) {
    uint8_t crc[4];
    zarvok::PutLE32(crc, zarvok::CRC_32(bytes.data(), zarvok::uint_32(bytes.size())));
    bytes.insert(bytes.end(), crc, crc + 4);
  }
  WriteBytes(path, bytes.data(), bytes.size());
  return bytes;
}

inline std::string ReadBytes(const std::string& path, bool* ok = nullptr) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  if (ok) *ok = fd >= 0;
  if (fd < 0) return out;
  char buf[65536];
  ssize_t r;
  while ((r = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(r));
  if (r < 0 && ok) *ok = false;
  close(fd);
  return out;
}

/// Names in a directory, without "." and "..".
inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

/// Removes a directory tree (no symlinks are followed: lstat decides).
inline void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    for (const std::string& name : ListDir(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace fz
