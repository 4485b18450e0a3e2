// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/os/linux/aside_file.h"

#include "lib/os/linux/file_handle.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace zarvok {

namespace {

// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

// The directory part of path, '/' included ("" for a bare name), and the
// last component.
void SplitPath(const std::string& path, std::string& strDir, std::string& strBase) {
  const size_t slash = path.rfind('/');
  strDir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  strBase = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Calls step with each path of the chain of links that starts at path, the
// path itself first, and the lstat of each (nullptr where nothing stands),
// until the last one, which is then in strLast. False with errno.
template <typename Step>
bool WalkLinks(const std::string& path, std::string& strLast, struct stat& stLast, bool& bExists, Step step) {
  std::string p = path;
  for (int links = 0;; ++links) {
    struct stat st;
    bExists = lstat(p.c_str(), &st) == 0;
    if (!bExists && errno != ENOENT) return false;
    if (step(p, bExists ? &st : nullptr)) {
      strLast = p;
      return true;
    }
    if (!bExists || !S_ISLNK(st.st_mode)) {
      strLast = p;
      stLast = st;
      return true;
    }
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    // The length lstat gives may fall short (the links of /proc say 64).
    std::string target;
    for (size_t cap = size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1;; cap *= 2) {
      target.resize(cap);
      const ssize_t n = readlink(p.c_str(), &target[0], cap);
      if (n < 0) return false;
      if (size_t(n) < cap) {
        target.resize(size_t(n));
        break;
      }
    }
    if (target.empty()) {
      errno = ENOENT;
      return false;
    }
    if (target[0] == '/') {
      p = target;
    } else {
      std::string strDir, strBase;
      SplitPath(p, strDir, strBase);
      p = strDir + target;  // relative to the link's own directory
    }
  }
}

// The kernel's rule for a link met on the way (fs.protected_symlinks): in a
// sticky directory that anyone may write into, a link is followed only when
// the follower or the directory's owner owns it, or root would write where
// a neighbour pointed. Held whether the rule is switched on or not: walked
// here, the chain never meets the kernel's check. The follower is the
// effective user, which the file-system user follows. False with errno when
// the link's directory cannot be examined.
bool MayFollowLink(const std::string& path, const struct stat& stLink, bool& bMay) {
  bMay = true;
  if (stLink.st_uid == geteuid()) return true;
  std::string strDir, strBase;
  SplitPath(path, strDir, strBase);
  struct stat stDir;
  if (stat(strDir.empty() ? "." : strDir.c_str(), &stDir) != 0) return false;
  const bool bShared = (stDir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  bMay = !bShared || stDir.st_uid == stLink.st_uid;
  return true;
}

// ---- The list of new files a program's signal handler removes ---------------
//
// Nothing here touches a signal's action: the program installs its handler
// and asks for the list (TrackAsideFiles, from zarvok_track_aside_files);
// that switch and the list are the one process-wide state of the library.
// From then on every new file of every thread stands in a slot while it
// exists, so that the handler removes them all (RemoveStandingFiles); a slot
// is filled and emptied while this thread holds the handler's signals back,
// so that the handler always finds it matching the disk.

// A slot: kFree, or kClaimed while its owner writes or clears the path, or
// kStanding while the file at path exists.
enum SlotState : int { kFree = 0, kClaimed = 1, kStanding = 2 };
struct Slot {
  std::atomic<int> state{kFree};
  bool bDirectory = false;  // a MadeDirectory's, removed after the files
  char path[PATH_MAX];
};
// Enough for every call running at once in any program we know of; a file
// beyond them is still made, only not removed by a signal.
constexpr size_t kSlots = 64;
Slot s_slots[kSlots];

std::atomic<bool> s_bCleanup{false};
std::mutex s_enableMutex;
// Written once, before s_bCleanup is set, and only read after.
sigset_t s_handled;
bool s_bHoldPipe = false;

// Holds the handler's signals back on this thread for a few system calls,
// once the program asked for the list.
class Critical {
 public:
  Critical() : m_bOn(s_bCleanup.load(std::memory_order_acquire)) {
    if (m_bOn) pthread_sigmask(SIG_BLOCK, &s_handled, &m_old);
  }
  ~Critical() {
    if (m_bOn) pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  Critical(const Critical&) = delete;
  Critical& operator=(const Critical&) = delete;

 private:
  bool m_bOn;
  sigset_t m_old;
};

// Fills a free slot with path, marked standing only once the file exists
// (MarkStanding). -1 when none is free or the path is too long for one.
int ClaimSlot(const std::string& path) {
  if (!s_bCleanup.load(std::memory_order_acquire) || path.size() >= PATH_MAX) return -1;
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (s_slots[i].state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) {
      s_slots[i].bDirectory = false;
      memcpy(s_slots[i].path, path.c_str(), path.size() + 1);
      return int(i);
    }
  }
  return -1;
}

void SetSlot(int slot, SlotState state) {
  if (slot >= 0) s_slots[slot].state.store(state, std::memory_order_release);
}

// Whether SIGPIPE is to be held back on this thread while a new file
// exists: when the program asked for it with the list.
bool HoldPipe() {
  if (!s_bCleanup.load(std::memory_order_acquire) || !s_bHoldPipe) return false;
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe, &old) != 0) return false;
  // Already held back by the caller: it stays so.
  return sigismember(&old, SIGPIPE) != 1;
}

// A SIGPIPE held back meanwhile strikes now.
void ReleasePipe(bool bHeld) {
  if (!bHeld) return;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

// Six letters and digits that another run is unlikely to pick too; the
// exclusive creation makes sure of it.
std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned long long> s_counter{0};
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long v = (unsigned long long)ts.tv_nsec * 6364136223846793005ULL ^
                           ((unsigned long long)getpid() << 20) ^ ++s_counter * 1442695040888963407ULL;
    for (unsigned char& b : bytes) {
      b = (unsigned char)(v >> 56);
      v = v * 6364136223846793005ULL + 1442695040888963407ULL;
    }
  }
  std::string s;
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

}  // namespace

void TrackAsideFiles(const int* signals, size_t count, bool bHoldPipe) {
  std::lock_guard<std::mutex> lock(s_enableMutex);
  if (s_bCleanup.load(std::memory_order_acquire)) return;
  sigemptyset(&s_handled);
  for (size_t i = 0; i < count; ++i)
    if (signals[i] > 0 && signals[i] < NSIG) sigaddset(&s_handled, signals[i]);
  s_bHoldPipe = bHoldPipe;
  s_bCleanup.store(true, std::memory_order_release);
}

void RemoveStandingFiles() {
  if (!s_bCleanup.load(std::memory_order_acquire)) return;
  const int saved = errno;
  for (Slot& slot : s_slots)
    if (slot.state.load(std::memory_order_acquire) == kStanding && !slot.bDirectory) unlink(slot.path);
  // Then the directories made for them, inner ones first whatever their
  // slots' order: only an empty one goes.
  for (int round = 0; round < 2; ++round)
    for (size_t i = kSlots; i-- > 0;)
      if (s_slots[i].state.load(std::memory_order_acquire) == kStanding && s_slots[i].bDirectory)
        rmdir(s_slots[i].path);
  errno = saved;
}

std::string HiddenNameBeside(const std::string& base) {
  // Room for the dot and the suffix within the longest name.
  constexpr size_t kSuffix = sizeof(".zarvok-XXXXXX") - 1;
  return "." + base.substr(0, NAME_MAX - 1 - kSuffix) + ".zarvok-" + RandomSuffix();
}

bool follow_links(const std::string& path, LinkEnd& end) {
  end = LinkEnd();
  if (path.empty()) {  // as opening it would tell
    errno = ENOENT;
    return false;
  }
  if (path.back() == '/') {
    errno = EISDIR;
    return false;
  }
  struct stat st = {};  // filled by the walk unless a step stops it
  bool bExists = false;
  int errStep = 0;
  // Stops at a link that is not to be followed; the walk then ends there.
  auto step = [&end, &errStep](const std::string& p, const struct stat* stHere) {
    if (p.rfind("/proc/", 0) == 0) end.bOpenFile = true;
    if (!stHere || !S_ISLNK(stHere->st_mode)) return false;
    bool bMay = true;
    if (!MayFollowLink(p, *stHere, bMay)) errStep = errno;
    end.bRefusedLink = !bMay;
    return errStep != 0 || !bMay;
  };
  if (!WalkLinks(path, end.strPath, st, bExists, step)) return false;
  if (errStep != 0 || end.bRefusedLink) {
    errno = errStep != 0 ? errStep : EACCES;
    return false;
  }
  // The links of /proc lead where their text does not (/dev/stdout to a pipe
  // reads "pipe:[...]"): what the system reaches through the path tells.
  struct stat stReached;
  if (!bExists && stat(path.c_str(), &stReached) == 0 && !S_ISREG(stReached.st_mode)) {
    st = stReached;
    bExists = true;
  }
  if (!bExists) return true;
  end.mode = st.st_mode & 07777;
  end.uid = st.st_uid;
  end.gid = st.st_gid;
  if (S_ISREG(st.st_mode))
    end.kind = LinkEnd::Kind::kRegular;
  else if (S_ISBLK(st.st_mode))
    end.kind = LinkEnd::Kind::kBlockDevice;
  else if (S_ISDIR(st.st_mode))
    end.kind = LinkEnd::Kind::kDirectory;
  else
    end.kind = LinkEnd::Kind::kOther;
  return true;
}

bool path_reaches_entry(const std::string& path, const std::string& dir, const std::string& name) {
  // The directory and its entry are looked at only once a path of the chain
  // bears the name: most paths cost one lstat.
  bool bLooked = false, bDirFound = false, bEntryStands = false;
  struct stat stDir, stEntry;
  bool bReached = false;
  auto step = [&](const std::string& p, const struct stat* st) {
    std::string strDir, strBase;
    SplitPath(p, strDir, strBase);
    if (!EqualsIgnoringAsciiCase(strBase, name)) return false;
    if (!bLooked) {
      bLooked = true;
      std::string strEntry = dir;
      if (!strEntry.empty() && strEntry.back() != '/') strEntry += '/';
      strEntry += name;
      bDirFound = stat(dir.empty() ? "." : dir.c_str(), &stDir) == 0;
      bEntryStands = lstat(strEntry.c_str(), &stEntry) == 0;
    }
    struct stat stHere;
    if (!bDirFound || stat(strDir.empty() ? "." : strDir.c_str(), &stHere) != 0 || stHere.st_dev != stDir.st_dev ||
        stHere.st_ino != stDir.st_ino)
      return false;
    // Another spelling of the name is the same entry only where the file
    // system folds letter case; then both lead to one inode.
    bReached = strBase == name ||
               (st && bEntryStands && st->st_dev == stEntry.st_dev && st->st_ino == stEntry.st_ino);
    return bReached;
  };
  std::string strLast;
  struct stat stLast;
  bool bExists = false;
  return WalkLinks(path, strLast, stLast, bExists, step) && bReached;
}

int AsideFile::Create(const LinkEnd& end) {
  std::string strDir, strBase;
  SplitPath(end.strPath, strDir, strBase);
  return CreateIn(AT_FDCWD, strDir, strBase, end);
}

int AsideFile::CreateAt(int dirfd, const std::string& strDirPath, const std::string& strBase, const LinkEnd& end) {
  std::string strDir = strDirPath;
  if (!strDir.empty() && strDir.back() != '/') strDir += '/';
  return CreateIn(dirfd, strDir, strBase, end);
}

int AsideFile::CreateIn(int dirfd, const std::string& strDir, const std::string& strBase, const LinkEnd& end) {
  if (!strTemp_.empty()) {
    errno = EBUSY;
    return -1;
  }
  if (strBase.empty()) {
    errno = EISDIR;
    return -1;
  }
  const bool bKeep = end.kind == LinkEnd::Kind::kRegular;

  bPipeHeld_ = HoldPipe();
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    const std::string strName = HiddenNameBeside(strBase);
    int err;
    {
      Critical critical;
      strTemp_ = strDir + strName;
      // Relative to dirfd when one is held, so that the directory the caller
      // opened is the one written into, whatever its path leads to by now.
      dirfd_ = dirfd;
      strTempAt_ = dirfd == AT_FDCWD ? strTemp_ : strName;
      slot_ = ClaimSlot(strTemp_);
      // A new file's bits come from the umask (or the directory's default
      // ACL) as any created file's do.
      fd = openat(dirfd_, strTempAt_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, bKeep ? 0600 : 0666);
      err = errno;
      if (fd >= 0) {
        SetSlot(slot_, kStanding);
      } else {
        SetSlot(slot_, kFree);
        slot_ = -1;
      }
    }
    if (fd < 0 && err != EEXIST) {
      strTemp_.clear();
      ReleasePipe(bPipeHeld_);
      bPipeHeld_ = false;
      errno = err;
      return -1;
    }
  }
  if (fd < 0) {
    strTemp_.clear();
    ReleasePipe(bPipeHeld_);
    bPipeHeld_ = false;
    errno = EEXIST;
    return -1;
  }
  UniqueFd owned(fd);
  strTarget_ = dirfd == AT_FDCWD ? end.strPath : strBase;
  if (bKeep) {
    // The owner where allowed (root), else the group where the user is in it;
    // the bits last, since a change of owner clears the set-id bits.
    if (fchown(fd, end.uid, end.gid) != 0 && fchown(fd, uid_t(-1), end.gid) != 0) {
    }
    if (fchmod(fd, end.mode) != 0) {
      const int err = errno;
      owned.reset();
      Discard();
      errno = err;
      return -1;
    }
  }
  return owned.release();
}

bool AsideFile::Commit() {
  if (strTemp_.empty()) {
    errno = ENOENT;
    return false;
  }
  bool bDone;
  int err;
  {
    Critical critical;
    bDone = renameat(dirfd_, strTempAt_.c_str(), dirfd_, strTarget_.c_str()) == 0;
    err = errno;
    if (!bDone) unlinkat(dirfd_, strTempAt_.c_str(), 0);
    SetSlot(slot_, kFree);
    slot_ = -1;
  }
  strTemp_.clear();
  ReleasePipe(bPipeHeld_);
  bPipeHeld_ = false;
  errno = err;
  return bDone;
}

void AsideFile::Discard() {
  if (strTemp_.empty()) return;
  const int saved = errno;
  {
    Critical critical;
    unlinkat(dirfd_, strTempAt_.c_str(), 0);
    SetSlot(slot_, kFree);
    slot_ = -1;
  }
  strTemp_.clear();
  ReleasePipe(bPipeHeld_);
  bPipeHeld_ = false;
  errno = saved;
}

PipeHold::PipeHold() : bHeld_(HoldPipe()) {}

PipeHold::~PipeHold() { ReleasePipe(bHeld_); }

void MadeDirectory::Set(const std::string& path) {
  Clear();
  Critical critical;
  slot_ = ClaimSlot(path);
  if (slot_ >= 0) {
    s_slots[slot_].bDirectory = true;
    SetSlot(slot_, kStanding);
  }
}

void MadeDirectory::Clear() {
  if (slot_ < 0) return;
  Critical critical;
  SetSlot(slot_, kFree);
  slot_ = -1;
}

}  // namespace zarvok
