// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// What zarvok asks the operating system, short of reading and writing an
// open file: paths (existence, directory creation, file identity and kind,
// SameFile), files opened without waiting, copies, outputs created relative
// to a directory without following a link or opened in place never over a
// given file, processors, threads started with signals blocked, and the
// file-size signal. With aside_file.h (a whole file
// replaced) the only place that does. The reads and writes of an open
// descriptor have their own three units in core: chunk_reader (reads),
// file_walk (data and holes) and sparse_file (writes that leave holes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace zarvok {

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

/// The length of the regular file open as fd; false for anything else.
bool regular_file_size(int fd, uint64_t& size);

/// What tells whether an open file changed while it was read: its kind, its
/// length and its modification time (a write or a truncation changes one).
struct FileStamp {
  bool bRegular = false;
  int64_t llSize = 0;
  int64_t llModifiedSec = 0;
  long lModifiedNsec = 0;
  bool operator==(const FileStamp& o) const {
    return bRegular == o.bRegular && llSize == o.llSize && llModifiedSec == o.llModifiedSec &&
           lModifiedNsec == o.lModifiedNsec;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

/// The stamp of the file open as fd; false when it cannot be asked.
bool file_stamp(int fd, FileStamp& stamp);

/// Identity of an open descriptor; false when it cannot be asked.
bool file_identity(int fd, FileIdentity& id);

/// What stands at a path, a symbolic link itself not followed.
enum class PathKind { kNone, kRegular, kSymlink, kDirectory, kOther };

/// Copies everything from fdIn's position onward to fdOut. False with errno.
bool copy_descriptor(int fdIn, int fdOut);

/// Closes fd. False with errno when the close reports a failed write.
/// (UniqueFd, file_handle.h, closes a descriptor on every path.)
bool close_descriptor(int fd);

/// What an opened path turned out to be: a file of known length (a regular
/// file, a block device), or anything else (a FIFO, a socket, a character
/// device), whose reads need not ever end.
enum class FileKind { kRegular, kBlockDevice, kOther };

/// What stands at path (a symbolic link followed), with the length of a
/// regular file or a block device (the device's own: stat gives it none,
/// so the device is opened, without waiting, to be asked). A directory is
/// kOther. False with errno when it cannot be learnt, as when nothing is
/// there.
bool file_kind(const std::string& path, FileKind& kind, uint64_t& size);

/// Opens path for reading in binary mode without ever waiting: a FIFO with no
/// writer opens at once instead of blocking. Tells what was opened and, for
/// a regular file or a block device, its size; the kind comes from the open
/// file itself, so it cannot change between the look and the read. nullptr
/// when the open fails (errno tells why); a directory, which opens but holds
/// no content, is refused with EISDIR.
FILE* open_for_reading(const std::string& path, FileKind& kind, int64_t& size);
/// The same as a descriptor (closed on exec), -1 with errno.
int open_descriptor_for_reading(const std::string& path, FileKind& kind, int64_t& size);
/// A descriptor of its own (closed on exec) for the file a caller has open
/// as fd, with what it is and its size as above: a new open of the same file
/// where the system allows (/proc/self/fd), so that walking it never moves
/// the caller's file position, else a duplicate. -1 with errno; a directory
/// is refused with EISDIR.
int reopen_descriptor_for_reading(int fd, FileKind& kind, int64_t& size);

/// The processors this thread may run on (its affinity mask, as taskset or a
/// cpuset leaves it), at least 1: with one, a second thread would only take
/// turns with the first.
unsigned usable_cpu_count();

/// Starts fn on a new thread that takes no asynchronous signal: those stay
/// with the program's own thread, whose handlers (the removal of an image
/// not yet complete) rely on the signals it holds back. Throws std::system_error, as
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

/// Whether what stands at name inside dirfd (a symbolic link itself, not
/// followed) belongs to a user other than the process's effective one; false
/// when nothing is there (or it cannot be examined).
bool owned_by_other_user_at(int dirfd, const std::string& name);

/// Opens the directory name inside dirfd, creating it first (0755 less the
/// umask) when nothing stands there. A symbolic link there is never followed
/// (ENOTDIR, as for a file); a directory another user owns, who could change
/// what is written into it, is refused (EACCES). The descriptor, or -1 with
/// errno.
int open_subdirectory_at(int dirfd, const std::string& name);

/// Opens path for writing from its start, in place, as fopen's "wb" does
/// (created 0666 less the umask when missing, a regular file truncated), but
/// the file open as fdKeep is neither truncated nor written: -1 with bIsKeep
/// set. The descriptor (closed on exec), or -1 with errno.
int open_output_in_place(const std::string& path, int fdKeep, bool& bIsKeep);

/// Opens name inside dirfd for writing from its start, never through a link.
/// A regular file of the process's own (its effective user's) without other
/// hard links is truncated and written in place (it keeps its mode). Anything
/// else standing there (a file another user owns, who could change it later,
/// a symbolic link, a file with other hard links, a FIFO, a socket, a device),
/// and nothing, gives way to a new file of the process's own (0666 less the
/// umask): created under a hidden name beside it and renamed over it at
/// once, so a link's target is never touched and no hidden file is left
/// behind. A directory there is EISDIR. The file open
/// as fdKeep is never written over nor replaced: -1 with bIsKeep set. The
/// descriptor, or -1 with errno.
int open_output_at(int dirfd, const std::string& name, int fdKeep, bool& bIsKeep);

/// What stands at name inside dirfd, for an output to be written beside it
/// and renamed over it (what open_output_at would write in place or
/// replace): kNone, kOwnFile (a regular file of the process's own without
/// other hard links, whose mode, owner and group are given), kReplaced
/// (anything else open_output_at replaces by a new file), kDirectory, or
/// kKeep (the file open as fdKeep). kUnknown when it cannot be examined.
struct OutputEntry {
  enum class Kind { kNone, kOwnFile, kReplaced, kDirectory, kKeep, kUnknown };
  Kind kind = Kind::kUnknown;
  unsigned mode = 0, uid = 0, gid = 0;
};
OutputEntry output_entry_at(int dirfd, const std::string& name, int fdKeep);

/// Removes the directory name inside dirfd, or the one at path, when it is
/// empty. False with errno.
bool remove_directory_at(int dirfd, const std::string& name);
bool remove_directory(const std::string& path);

}  // namespace zarvok
