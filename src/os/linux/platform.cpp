// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "os/linux/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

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

// Opens path with flags and learns what it is; a directory, which opens for
// reading but holds no content, is refused with EISDIR. False with errno.
bool OpenNotDirectory(const std::string& path, int flags, Fd& fd, struct stat& st) {
  fd.fd = open(path.c_str(), flags);
  if (fd.fd < 0 || fstat(fd.fd, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return true;
  errno = EISDIR;
  return false;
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
  Fd in(-1);
  struct stat st;
  if (!OpenNotDirectory(src, O_RDONLY | O_CLOEXEC, in, st)) return false;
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
  if (!copy_descriptor(in.fd, out.fd)) return false;
  int fd = out.fd;
  out.fd = -1;
  return close(fd) == 0;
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

bool regular_file_size(const std::string& path, uint64_t& size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = uint64_t(st.st_size);
  return true;
}

PathKind path_kind(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return PathKind::kNone;
  if (S_ISREG(st.st_mode)) return PathKind::kRegular;
  if (S_ISLNK(st.st_mode)) return PathKind::kSymlink;
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

bool link_identity(const char* path, FileIdentity& id) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return true;
}

bool rename_no_replace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is just as exclusive. It does
  // not follow a symbolic link, so a link is moved as itself.
  if (link(from, to) == 0) {
    if (unlink(from) == 0) return true;
    int err = errno;
    unlink(to);  // both names were one file: nothing is lost
    errno = err;
    return false;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  struct stat st;
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

bool rename_replace(const char* from, const char* to) { return rename(from, to) == 0; }

bool remove_entry(const char* path) { return unlink(path) == 0; }

int open_fd_for_reading(const std::string& path) {
  Fd in(-1);
  struct stat st;
  if (!OpenNotDirectory(path, O_RDONLY | O_CLOEXEC, in, st)) return -1;
  int fd = in.fd;
  in.fd = -1;  // the caller owns it now
  return fd;
}

int create_new_file_like(const std::string& path, int fdModel) {
  struct stat st;
  if (fstat(fdModel, &st) != 0) return -1;
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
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

int lock_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

void unlock_directory(int fd) {
  if (fd >= 0) close(fd);  // the lock goes with the last descriptor
}

int open_descriptor_for_reading(const std::string& path, FileKind& kind, int64_t& size) {
  kind = FileKind::kOther;
  size = 0;
  Fd in(-1);
  struct stat st;
  if (!OpenNotDirectory(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, in, st)) return -1;
  if (S_ISREG(st.st_mode)) {
    kind = FileKind::kRegular;
    size = int64_t(st.st_size);
  }
  const int fd = in.fd;
  in.fd = -1;
  return fd;
}

FILE* open_for_reading(const std::string& path, FileKind& kind, int64_t& size) {
  Fd in(open_descriptor_for_reading(path, kind, size));
  if (in.fd < 0) return nullptr;
  FILE* fp = fdopen(in.fd, "rb");
  if (fp) in.fd = -1;  // the stream owns it now
  return fp;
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

// A name for a new file beside base in its directory: hidden, recognisable,
// and unlikely to be taken (creation is exclusive all the same).
std::string HiddenNameFor(const std::string& base, unsigned attempt) {
  static unsigned counter = 0;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  unsigned long long mix = (unsigned long long)getpid() * 0x9E3779B97F4A7C15ull ^
                           (unsigned long long)ts.tv_nsec * 0xBF58476D1CE4E5B9ull ^ ++counter ^ attempt;
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i, mix /= 36) suffix += kChars[mix % 36];
  // Room for the dot and the suffix within a name's 255 bytes.
  return "." + base.substr(0, 200) + ".zarvok-" + suffix;
}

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
    const std::string temp = HiddenNameFor(name, attempt);
    int fd = openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    if (renameat(dirfd, temp.c_str(), dirfd, name.c_str()) == 0) return fd;
    int err = errno;
    unlinkat(dirfd, temp.c_str(), 0);
    close(fd);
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

int open_subdirectory_at(int dirfd, const std::string& name) {
  // A creation that fails shows in the open that follows.
  mkdirat(dirfd, name.c_str(), 0755);
  return openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
    // What decides is the file actually opened: it may have changed since
    // the look. Never waiting: a FIFO put there meanwhile opens or fails at once.
    Fd fd(openat(dirfd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0 && errno != ELOOP && errno != ENOENT && errno != ENXIO) return -1;
    if (fd.fd >= 0) {
      if (fstat(fd.fd, &st) != 0) return -1;
      if (bKeep && SameIdentity(st, keep)) {
        bIsKeep = true;
        return -1;
      }
      if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
        const int flags = fcntl(fd.fd, F_GETFL);
        if (ftruncate(fd.fd, 0) != 0 || flags < 0 || fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
        int out = fd.fd;
        fd.fd = -1;  // the caller owns it now
        return out;
      }
    }
  }
  return ReplaceWithNewFile(dirfd, name);
}

// ---- Files written aside and renamed into place -----------------------------

bool resolve_links(const std::string& path, std::string& strTarget, bool& bOpenFile) {
  strTarget = path;
  for (int hops = 0;; ++hops) {
    bOpenFile = strTarget.rfind("/proc/", 0) == 0;
    if (bOpenFile) return true;
    struct stat st;
    if (lstat(strTarget.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = readlink(strTarget.c_str(), link.data(), link.size());
    if (n < 0) return false;
    if (size_t(n) == link.size()) {  // grew since the look: try again
      --hops;
      continue;
    }
    link.resize(size_t(n));
    if (link.empty() || link[0] == '/') {
      strTarget = link;
    } else {
      const size_t slash = strTarget.rfind('/');
      strTarget = (slash == std::string::npos ? std::string() : strTarget.substr(0, slash + 1)) + link;
    }
  }
}

namespace {

// The hidden file a signal removes before it ends the process. Changed only
// while the handled signals are held back (AsideSignalsHeld).
char g_strAsidePath[4096];
const int kAsideSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr size_t kAsideSignalCount = sizeof kAsideSignals / sizeof kAsideSignals[0];
struct sigaction g_asideBefore[kAsideSignalCount];

void RemoveAsideAndDie(int sig) {
  if (g_strAsidePath[0] != '\0') unlink(g_strAsidePath);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered as the handler returns
}

struct AsideSignalsHeld {
  sigset_t before;
  AsideSignalsHeld() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : kAsideSignals) sigaddset(&handled, sig);
    pthread_sigmask(SIG_BLOCK, &handled, &before);
  }
  ~AsideSignalsHeld() {
    int saved = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
  }
};

// Names the file for the handlers and installs them; a signal the process
// ignores stays ignored. Only with the signals held.
void GuardAside(const std::string& strTemp) {
  memcpy(g_strAsidePath, strTemp.c_str(), strTemp.size() + 1);
  for (size_t i = 0; i < kAsideSignalCount; ++i) {
    sigaction(kAsideSignals[i], nullptr, &g_asideBefore[i]);
    if (g_asideBefore[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveAsideAndDie;
    sigfillset(&sa.sa_mask);
    sigaction(kAsideSignals[i], &sa, nullptr);
  }
}

// The handlers of before, and no file named. Only with the signals held.
void UnguardAside() {
  g_strAsidePath[0] = '\0';
  for (size_t i = 0; i < kAsideSignalCount; ++i) sigaction(kAsideSignals[i], &g_asideBefore[i], nullptr);
}

}  // namespace

int AsideFile::Create(const std::string& strTarget) {
  Discard();
  const size_t slash = strTarget.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : strTarget.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? strTarget : strTarget.substr(slash + 1);
  if (base.empty()) {  // a directory's path, as open would take it
    errno = EISDIR;
    return -1;
  }
  struct stat st;
  const bool bExisting = stat(strTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = dir + HiddenNameFor(base, attempt);
    if (temp.size() >= sizeof g_strAsidePath) {
      errno = ENAMETOOLONG;
      return -1;
    }
    AsideSignalsHeld held;
    // Named for the handlers before it exists, so no moment leaves it unknown.
    GuardAside(temp);
    Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.fd < 0) {
      UnguardAside();
      if (errno == EEXIST) continue;
      return -1;
    }
    strTarget_ = strTarget;
    strTemp_ = temp;
    if (bExisting && fchmod(fd.fd, st.st_mode & 07777) != 0) {
      Discard();
      return -1;
    }
    int out = fd.fd;
    fd.fd = -1;  // the caller owns it now
    return out;
  }
  errno = EEXIST;
  return -1;
}

bool AsideFile::Commit() {
  if (strTemp_.empty()) {
    errno = ENOENT;
    return false;
  }
  AsideSignalsHeld held;
  if (rename(strTemp_.c_str(), strTarget_.c_str()) != 0) {
    Discard();
    return false;
  }
  strTemp_.clear();
  UnguardAside();
  return true;
}

void AsideFile::Discard() {
  if (strTemp_.empty()) return;
  AsideSignalsHeld held;
  int saved = errno;
  unlink(strTemp_.c_str());
  strTemp_.clear();
  UnguardAside();
  errno = saved;
}
