// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/os/linux/platform.h"

#include "lib/os/linux/aside_file.h"
#include "lib/os/linux/file_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zarvok {

namespace {

// Opens path with flags and learns what it is; a directory, which opens for
// reading but holds no content, is refused with EISDIR. False with errno.
bool OpenNotDirectory(const std::string& path, int flags, UniqueFd& fd, struct stat& st) {
  fd.reset(open(path.c_str(), flags));
  if (!fd || fstat(fd.get(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return true;
  errno = EISDIR;
  return false;
}

// The kind of the file open as fd (st its fstat) and, for a regular file or
// a block device, its length: stat gives a device none, the device does.
// False with errno when the device cannot be asked.
bool KindAndSize(int fd, const struct stat& st, FileKind& kind, int64_t& size) {
  if (S_ISREG(st.st_mode)) {
    kind = FileKind::kRegular;
    size = int64_t(st.st_size);
  } else if (S_ISBLK(st.st_mode)) {
    uint64_t ulBytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &ulBytes) != 0) return false;
    kind = FileKind::kBlockDevice;
    size = int64_t(ulBytes);
  }
  return true;
}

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
  UniqueFd in;
  struct stat st;
  if (!OpenNotDirectory(src, O_RDONLY | O_CLOEXEC, in, st)) return false;
  mode_t mode = st.st_mode & 07777;
  UniqueFd out(open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!out && errno != ENOENT) {
    // An existing file we may not write: replace it by a new one. When that
    // cannot be done, the caller is told why the open failed, not the unlink.
    int open_err = errno;
    if (unlink(dst.c_str()) == 0)
      out.reset(open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    else
      errno = open_err;
  }
  if (!out) return false;
  if (!copy_descriptor(in.get(), out.get())) return false;
  return close(out.release()) == 0;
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

bool SameFile(const std::string& a, const std::string& b) {
  FileIdentity idA, idB;
  return file_identity(a, idA) && file_identity(b, idB) && idA == idB;
}

bool SameFile(const std::string& path, int fd) {
  FileIdentity idPath, idFd;
  return file_identity(path, idPath) && file_identity(fd, idFd) && idPath == idFd;
}

bool SameFile(int fdA, int fdB) {
  FileIdentity idA, idB;
  return file_identity(fdA, idA) && file_identity(fdB, idB) && idA == idB;
}

bool regular_file_size(int fd, uint64_t& size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = uint64_t(st.st_size);
  return true;
}

bool file_stamp(int fd, FileStamp& stamp) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  stamp.bRegular = S_ISREG(st.st_mode);
  stamp.llSize = int64_t(st.st_size);
  stamp.llModifiedSec = int64_t(st.st_mtim.tv_sec);
  stamp.lModifiedNsec = long(st.st_mtim.tv_nsec);
  return true;
}

bool copy_descriptor(int fdIn, int fdOut) {
  char buf[64 * 1024];  // on the stack: a copy needs no allocation that could fail
  for (;;) {
    ssize_t r = read(fdIn, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    if (!write_all(fdOut, buf, size_t(r))) return false;
  }
}

bool close_descriptor(int fd) { return close(fd) == 0; }

bool file_kind(const std::string& path, FileKind& kind, uint64_t& size) {
  kind = FileKind::kOther;
  size = 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    kind = FileKind::kRegular;
    size = uint64_t(st.st_size);
  } else if (S_ISBLK(st.st_mode)) {
    int64_t llSize = 0;
    UniqueFd fd(open_descriptor_for_reading(path, kind, llSize));
    if (!fd) return false;
    size = uint64_t(llSize);
  }
  return true;
}

int open_descriptor_for_reading(const std::string& path, FileKind& kind, int64_t& size) {
  kind = FileKind::kOther;
  size = 0;
  UniqueFd in;
  struct stat st;
  if (!OpenNotDirectory(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, in, st)) return -1;
  if (!KindAndSize(in.get(), st, kind, size)) return -1;
  return in.release();
}

int reopen_descriptor_for_reading(int fd, FileKind& kind, int64_t& size) {
  kind = FileKind::kOther;
  size = 0;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd < 0) errno = EBADF;
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  // A duplicate shares the caller's file position, which the walks over
  // holes move; a file opened anew through /proc has its own. The same
  // inode or nothing: the path could lead elsewhere only if /proc lied.
  UniqueFd in;
  if (S_ISREG(st.st_mode)) {
    in.reset(open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat again;
    if (in && (fstat(in.get(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino)) in.reset();
  }
  if (!in) in.reset(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!in || !KindAndSize(in.get(), st, kind, size)) return -1;
  return in.release();
}

FILE* open_for_reading(const std::string& path, FileKind& kind, int64_t& size) {
  UniqueFd in(open_descriptor_for_reading(path, kind, size));
  return StreamOf(in, "rb").release();
}

unsigned usable_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return unsigned(n);
  }
  return std::thread::hardware_concurrency();
}


std::thread start_thread_without_signals(std::function<void()> fn) {
  // A new thread starts with its creator's mask: block everything around the
  // start, then give the creator its own mask back.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread thread;
  try {
    thread = std::thread(std::move(fn));
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

// ---- Outputs that never write through a link --------------------------------

namespace {

// Every signal held back while a hidden file and its rename stand between
// two system calls: one that ends the process then arrives after the rename.
struct AllSignalsHeld {
  sigset_t before;
  AllSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
  }
  ~AllSignalsHeld() {
    int saved = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
  }
};

bool SameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A new file at name in dirfd, whatever stood there, without a moment in
// which the name is missing or a file of ours is left under another name.
int ReplaceWithNewFile(int dirfd, const std::string& name) {
  AllSignalsHeld held;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = HiddenNameBeside(name);
    UniqueFd fd(openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd && errno == EEXIST) continue;
    if (!fd) return -1;
    if (renameat(dirfd, temp.c_str(), dirfd, name.c_str()) == 0) return fd.release();
    const int err = errno;
    unlinkat(dirfd, temp.c_str(), 0);
    errno = err;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int open_directory(const std::string& path) { return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

PathKind path_kind_at(int dirfd, const std::string& name) {
  struct stat st;
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return PathKind::kNone;
  if (S_ISREG(st.st_mode)) return PathKind::kRegular;
  if (S_ISLNK(st.st_mode)) return PathKind::kSymlink;
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

bool owned_by_other_user_at(int dirfd, const std::string& name) {
  struct stat st;
  return fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != geteuid();
}

int open_subdirectory_at(int dirfd, const std::string& name) {
  // A creation that fails shows in the open that follows.
  mkdirat(dirfd, name.c_str(), 0755);
  UniqueFd fd(openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The directory opened decides: another user may have made it meanwhile.
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0) return -1;
  if (st.st_uid != geteuid()) {
    errno = EACCES;
    return -1;
  }
  return fd.release();
}

int open_output_in_place(const std::string& path, int fdKeep, bool& bIsKeep) {
  bIsKeep = false;
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0) return -1;
  if (SameFile(fd.get(), fdKeep)) {
    bIsKeep = true;
    return -1;
  }
  if (S_ISREG(st.st_mode) && ftruncate(fd.get(), 0) != 0) return -1;
  return fd.release();
}

int open_output_at(int dirfd, const std::string& name, int fdKeep, bool& bIsKeep) {
  bIsKeep = false;
  struct stat keep;
  const bool bKeep = fdKeep >= 0 && fstat(fdKeep, &keep) == 0;
  struct stat st;
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return -1;
    return ReplaceWithNewFile(dirfd, name);
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (bKeep && SameIdentity(st, keep)) {
    bIsKeep = true;
    return -1;
  }
  // Only a file of our own is written in place: another user's would stay
  // theirs, its content theirs to change after the run.
  const uid_t uidSelf = geteuid();
  if (S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == uidSelf) {
    // What decides is the file actually opened: it may have changed since
    // the look. Never waiting: a FIFO put there meanwhile opens or fails at once.
    UniqueFd fd(openat(dirfd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd && errno != ELOOP && errno != ENOENT && errno != ENXIO) return -1;
    if (fd) {
      if (fstat(fd.get(), &st) != 0) return -1;
      if (bKeep && SameIdentity(st, keep)) {
        bIsKeep = true;
        return -1;
      }
      if (S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == uidSelf) {
        const int flags = fcntl(fd.get(), F_GETFL);
        if (ftruncate(fd.get(), 0) != 0 || flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
        return fd.release();  // the caller owns it now
      }
    }
  }
  return ReplaceWithNewFile(dirfd, name);
}

OutputEntry output_entry_at(int dirfd, const std::string& name, int fdKeep) {
  OutputEntry entry;
  struct stat st;
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) entry.kind = OutputEntry::Kind::kNone;
    return entry;
  }
  struct stat keep;
  if (fdKeep >= 0 && fstat(fdKeep, &keep) == 0 && SameIdentity(st, keep)) {
    entry.kind = OutputEntry::Kind::kKeep;
  } else if (S_ISDIR(st.st_mode)) {
    entry.kind = OutputEntry::Kind::kDirectory;
  } else if (S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid()) {
    entry.kind = OutputEntry::Kind::kOwnFile;
    entry.mode = st.st_mode & 07777;
    entry.uid = st.st_uid;
    entry.gid = st.st_gid;
  } else {
    entry.kind = OutputEntry::Kind::kReplaced;
  }
  return entry;
}

bool remove_directory_at(int dirfd, const std::string& name) {
  return unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0;
}

bool remove_directory(const std::string& path) { return rmdir(path.c_str()) == 0; }

}  // namespace zarvok
