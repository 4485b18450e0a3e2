// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The only place that asks the operating system about paths: existence,
// directory creation, file identity and the file copy.
#pragma once

#include <string>

/// Whether anything exists at the path (a directory counts).
bool exist_file(const std::string& file);

/// False only when nothing exists at the path; true for a directory, a file,
/// or a path that cannot be opened for any other reason.
bool exist_dir(const std::string& path);

/// Creates one directory (mode 0755 less the umask); the outcome is not
/// reported: a failure shows when a file inside cannot be created.
void create_dir(const std::string& dir);

/// Copies src to dst through the file interfaces, no other program involved.
/// A new dst takes src's permission bits; an existing one is truncated and
/// rewritten (removed and created anew when it cannot be opened for writing).
/// Returns whether the whole content arrived; on failure errno tells why and
/// dst may be partly written.
bool copy_file(const std::string& src, const std::string& dst);

/// The same copy for a signal handler: only open, fstat, read, write, close and
/// unlink, no allocation. dst is replaced by a new file with src's permission
/// bits. Returns whether the whole content arrived.
bool copy_file_signal_safe(const char* src, const char* dst);

/// Device and inode of a file, to tell two spellings of one file apart.
struct FileIdentity {
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  bool operator==(const FileIdentity& o) const { return dev == o.dev && ino == o.ino; }
};

/// Identity of the file at path; false when nothing is there.
bool file_identity(const std::string& path, FileIdentity& id);
/// Writes all n bytes of buf to fd, going on after interruptions and partial
/// writes. False on a failed or stalled write (errno tells why).
bool write_all(int fd, const void* buf, size_t n);

/// Whether the open descriptor is a directory.
bool is_directory(int fd);

/// Identity of an open descriptor; false when it cannot be asked.
bool file_identity(int fd, FileIdentity& id);
