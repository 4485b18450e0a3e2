// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The only place that asks the operating system about paths: existence,
// directory creation, file identity (SameFile), copies, renames that never
// replace, the directory lock, and threads started with signals blocked;
// outputs created without following a link, and files written aside.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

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

/// Device and inode of a file, to tell two spellings of one file apart.
struct FileIdentity {
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  bool operator==(const FileIdentity& o) const { return dev == o.dev && ino == o.ino; }
};

/// Identity of the file at path; false when nothing is there.
bool file_identity(const std::string& path, FileIdentity& id);

/// Whether two paths, a path and an open descriptor, or two descriptors name
/// one file (same device and inode; symbolic links followed). False when
/// either cannot be asked, as when nothing is at a path. Checked before an
/// output is truncated, so that no input is ever written over.
bool SameFile(const std::string& a, const std::string& b);
bool SameFile(const std::string& path, int fd);
bool SameFile(int fdA, int fdB);
/// Writes all n bytes of buf to fd, going on after interruptions and partial
/// writes. False on a failed or stalled write (errno tells why).
bool write_all(int fd, const void* buf, size_t n);

/// The length of the regular file at path (a symbolic link followed); false
/// for anything else or nothing.
bool regular_file_size(const std::string& path, uint64_t& size);

/// Identity of an open descriptor; false when it cannot be asked.
bool file_identity(int fd, FileIdentity& id);

// ---- Moving a file aside and back ------------------------------------------
// The calls marked async-signal-safe use only system calls on fixed paths and
// allocate nothing, so an interrupt handler may use them.

/// What stands at a path, a symbolic link itself not followed.
enum class PathKind { kNone, kRegular, kSymlink, kDirectory, kOther };
/// kNone when nothing is there (or the path cannot be examined; errno tells).
PathKind path_kind(const std::string& path);

/// Identity of what stands at the path itself: a symbolic link is not
/// followed. False when nothing is there. Async-signal-safe.
bool link_identity(const char* path, FileIdentity& id);

/// Renames from to to only when nothing stands at to: atomically where the
/// file system allows, else by a hard link and an unlink, else (no hard links
/// there) by a test and a rename. False with errno (EEXIST when something is
/// at to). Async-signal-safe.
bool rename_no_replace(const char* from, const char* to);

/// Renames from to to, replacing what stands at to in one step. False with
/// errno. Async-signal-safe.
bool rename_replace(const char* from, const char* to);

/// Removes the directory entry at path (a symbolic link itself, not its
/// target). False with errno. Async-signal-safe.
bool remove_entry(const char* path);

/// Opens a file for reading (blocking: a pipe named as a list is read as it
/// comes); a directory is refused with EISDIR. The
/// descriptor, or -1 with errno.
int open_fd_for_reading(const std::string& path);

/// Creates path for writing, only when nothing stands there yet (EEXIST
/// otherwise), with the permission bits of the open file fdModel less the
/// umask. The descriptor, or -1 with errno.
int create_new_file_like(const std::string& path, int fdModel);

/// Copies everything from fdIn's position onward to fdOut. False with errno.
bool copy_descriptor(int fdIn, int fdOut);

/// Closes fd. False with errno when the close reports a failed write.
bool close_descriptor(int fd);

/// Takes an advisory lock on the directory for this process, without
/// waiting: held until unlock_directory or the end of the process, however it
/// ends, and leaves nothing on disk. The lock's descriptor, or -1 with errno
/// (EWOULDBLOCK when another process holds it).
int lock_directory(const std::string& dir);
void unlock_directory(int fd);
/// What an opened path turned out to be.
enum class FileKind { kRegular, kOther };

/// Opens path for reading in binary mode without ever waiting: a FIFO with no
/// writer opens at once instead of blocking. Tells what was opened and, for
/// a regular file, its size; the kind comes from the open file itself, so it
/// cannot change between the look and the read. nullptr when the open fails
/// (errno tells why); a directory, which opens but holds no content, is
/// refused with EISDIR.
FILE* open_for_reading(const std::string& path, FileKind& kind, int64_t& size);
/// The same as a descriptor (closed on exec), -1 with errno.
int open_descriptor_for_reading(const std::string& path, FileKind& kind, int64_t& size);

/// The processors this thread may run on (its affinity mask, as taskset or a
/// cpuset leaves it), at least 1: with one, a second thread would only take
/// turns with the first.
unsigned usable_cpu_count();

/// Starts fn on a new thread that takes no asynchronous signal: those stay
/// with the program's own thread, whose handlers (the put-back of a package
/// list) rely on the signals it holds back. Throws std::system_error, as
/// std::thread does, when no thread can be started.
std::thread start_thread_without_signals(std::function<void()> fn);

// ---- Outputs that never write through a link --------------------------------
// -unpack creates every output relative to a descriptor of its destination,
// so that a link standing in it is replaced, never followed, and nothing can
// be swapped in between the look and the write.

/// Opens the directory at path as a handle for the calls below (a symbolic
/// link to a directory is followed: the user named it); it needs no read
/// permission. The descriptor, or -1 with errno (ENOTDIR for anything else).
int open_directory(const std::string& path);

/// What stands at name inside the directory dirfd, a symbolic link itself
/// not followed; kNone when nothing is there (or it cannot be examined).
PathKind path_kind_at(int dirfd, const std::string& name);

/// Opens the directory name inside dirfd, creating it first (0755 less the
/// umask) when nothing stands there. A symbolic link there is never followed
/// (ENOTDIR, as for a file). The descriptor, or -1 with errno.
int open_subdirectory_at(int dirfd, const std::string& name);

/// Opens name inside dirfd for writing from its start, never through a link.
/// A regular file without other hard links is truncated and written in place
/// (it keeps its mode). Anything else standing there (a symbolic link, a file
/// with other hard links, a FIFO, a socket, a device), and nothing, gives way
/// to a new file (0666 less the umask): created under a hidden name beside
/// it and renamed over it at once, so a link's target is never touched and
/// no hidden file is left behind. A directory there is EISDIR. The file open
/// as fdKeep is never written over nor replaced: -1 with bIsKeep set. The
/// descriptor, or -1 with errno.
int open_output_at(int dirfd, const std::string& name, int fdKeep, bool& bIsKeep);

// ---- Files written aside and renamed into place -----------------------------

/// Where a write to path lands: path itself, or the file its chain of
/// symbolic links leads to (which need not exist yet). A chain that reaches
/// /proc (as /dev/stdout and /dev/fd/N do) stops there with bOpenFile set:
/// what such a link leads to is a file a process holds open, not a path.
/// False with errno (ELOOP for a chain of more than 40 links).
bool resolve_links(const std::string& path, std::string& strTarget, bool& bOpenFile);

/// A new file written beside its target and renamed over it only once it is
/// complete, so that a failure leaves the target as it was and no partial
/// file anywhere. While it is open, a signal that ends the process (SIGHUP,
/// SIGINT, SIGQUIT, SIGTERM; unless ignored) first removes the hidden file
/// and then ends the process as it would have. One at a time per process.
class AsideFile {
 public:
  AsideFile() = default;
  ~AsideFile() { Discard(); }
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  /// Creates a hidden file ("." + the target's name + ".zarvok-" + six
  /// characters) exclusively in strTarget's directory, with the permission
  /// bits of the file at strTarget when one is there (0666 less the umask
  /// otherwise). The descriptor, which the caller closes before Commit, or
  /// -1 with errno.
  int Create(const std::string& strTarget);
  /// Renames the hidden file over the target. False with errno; the hidden
  /// file is removed then.
  bool Commit();
  /// Removes the hidden file, if one is still there.
  void Discard();

 private:
  std::string strTarget_;
  std::string strTemp_;
};
