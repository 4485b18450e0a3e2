// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A file replaced whole: its new content goes into a hidden file created
// beside it, which is renamed over it only once complete. Until then the old
// file stays as it was, and no half-written file ever stands at its path,
// whatever ends the process short of SIGKILL or a power loss. With it, where
// a path's symbolic links lead, which deciding what to replace needs.
#pragma once

#include <fcntl.h>

#include <string>

namespace zarvok {

/// Where a path leads once its symbolic links are followed one by one.
struct LinkEnd {
  enum class Kind { kNone, kRegular, kBlockDevice, kDirectory, kOther };
  std::string strPath;      ///< the last path of the chain: the path itself when it is no link
  Kind kind = Kind::kNone;  ///< what stands there; kNone: nothing yet
  unsigned mode = 0;        ///< permission bits of what stands there
  unsigned uid = 0;         ///< its owner
  unsigned gid = 0;         ///< and group
  /// The chain passed through /proc (/dev/stdout, /dev/fd/N): the end is a
  /// file some process holds open, to be written as it is, not replaced.
  bool bOpenFile = false;
  /// The chain stopped at a link this process may not follow (follow_links
  /// failed with EACCES): strPath is that link.
  bool bRefusedLink = false;
};

/// Follows the chain of symbolic links that starts at path, as opening it
/// would (at most 40 links), to the first path of the chain that is no link.
/// A dangling link ends at the path it names, where nothing stands yet.
/// Every link of the chain is held to the rule of the kernel's
/// fs.protected_symlinks, whether that is switched on or not: a link in a
/// sticky, world-writable directory is followed only when this process
/// (its effective user) or the directory's owner owns it; another is not
/// followed, and the call fails with EACCES, end.bRefusedLink set and
/// end.strPath naming that link. False with errno otherwise too: ENOENT for
/// an empty path, ELOOP for a longer chain, EISDIR for a path ending in '/',
/// else why a step could not be examined.
bool follow_links(const std::string& path, LinkEnd& end);

/// A hidden name for a new file beside the entry base in its directory:
/// "." + base (cut to leave room) + ".zarvok-" + six random letters and
/// digits. Recognisable, and unlikely to be taken; creation is exclusive all
/// the same.
std::string HiddenNameBeside(const std::string& base);

/// Whether path, or a path of the chain of symbolic links that starts at it,
/// names the entry name of the directory dir: the same directory by device
/// and inode, and the same name (in another letter case too where the file
/// system takes it for the same entry). Whether anything stands there does
/// not matter.
bool path_reaches_entry(const std::string& path, const std::string& dir, const std::string& name);

/// The program's switch for the list of new files its signal handler
/// removes, the one process-wide state of the library
/// (zarvok_track_aside_files): from this call on, the new file of every
/// AsideFile (and a MadeDirectory) of every thread stands on the list while
/// it exists, added and taken off while that thread holds the count
/// signals back (those the program's handler takes); with bHoldPipe,
/// SIGPIPE is held back on a thread while its new file exists. The first
/// call counts; call it before starting threads. No signal's action is
/// touched here: the handler is the program's.
void TrackAsideFiles(const int* signals, size_t count, bool bHoldPipe);

/// Removes every new file on the list, then the directories made for them
/// while they stand empty. Async-signal-safe: for the program's handler.
/// Nothing before TrackAsideFiles.
void RemoveStandingFiles();

/// The new file, from its creation to its rename over the old one (Commit)
/// or its removal (Discard, or the destructor). Any number at a time, in
/// any threads.
///
/// With the list switched on (TrackAsideFiles), the program's handler removes
/// it while it exists, and SIGPIPE may be held back on the thread that created it:
/// a closed output stops nothing halfway, and the signal strikes once the
/// file is committed or removed (on that same thread).
class AsideFile {
 public:
  AsideFile() = default;
  ~AsideFile() { Discard(); }
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  /// Creates the new file for end.strPath in the same directory (so that the
  /// rename never crosses file systems), exclusively, under a hidden name:
  /// "." + the base name + ".zarvok-" + six random letters and digits. It gets
  /// the permission bits and, where the system allows, the owner and group of
  /// the regular file at end, or, when nothing stands there, 0666 less the
  /// umask. The descriptor, open for reading and writing (the caller closes
  /// it), or -1 with errno.
  int Create(const LinkEnd& end);

  /// The same for the entry strBase of the directory open as dirfd, whose
  /// path is strDirPath (for the signal's removal, and Path): the new file
  /// is created, renamed and removed relative to dirfd, which must stay open
  /// until Commit or Discard. end tells what stands at strBase, as Create's.
  int CreateAt(int dirfd, const std::string& strDirPath, const std::string& strBase, const LinkEnd& end);

  /// The new file's path; empty when there is none.
  const std::string& Path() const { return strTemp_; }

  /// Renames the new file over the target in one step. False with errno; the
  /// new file is then removed.
  bool Commit();

  /// Removes the new file, if there is one.
  void Discard();

 private:
  int CreateIn(int dirfd, const std::string& strDir, const std::string& strBase, const LinkEnd& end);

  std::string strTemp_;
  std::string strTarget_;       // relative to dirfd_
  std::string strTempAt_;       // strTemp_ relative to dirfd_
  int dirfd_ = AT_FDCWD;        // AT_FDCWD: paths as given
  int slot_ = -1;           // where the signal handler finds it, or none
  bool bPipeHeld_ = false;  // SIGPIPE held back on this thread by Create
};

/// SIGPIPE held back on this thread, as AsideFile holds it, for as long as
/// a group of new files stands: with the cleanup switched on and SIGPIPE at
/// its default action, a closed output then strikes only once this ends,
/// not when the first of them is renamed while others still stand.
class PipeHold {
 public:
  PipeHold();
  ~PipeHold();
  PipeHold(const PipeHold&) = delete;
  PipeHold& operator=(const PipeHold&) = delete;

 private:
  bool bHeld_;
};

/// A directory made to hold new files (AsideFile) before it is known that
/// the run will keep them: with the cleanup switched on, a signal that ends
/// the process removes it after the new files, when it is then empty, as the
/// run would have had it never been made. Set while it stands so; Clear once
/// it is kept or removed.
class MadeDirectory {
 public:
  MadeDirectory() = default;
  ~MadeDirectory() { Clear(); }
  MadeDirectory(const MadeDirectory&) = delete;
  MadeDirectory& operator=(const MadeDirectory&) = delete;

  /// Marks path (no '/' at its end needed) as one for the signal to remove.
  void Set(const std::string& path);
  void Clear();

 private:
  int slot_ = -1;
};

}  // namespace zarvok
