// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "package_swap.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "os/linux/platform.h"

namespace {

// ---- State of the one swap of this process ---------------------------------
//
// Changed only while the handled signals are blocked (see Critical), so the
// handler always finds it matching the disk. The paths are fixed before the
// handler is installed and stay until it is removed.

std::string s_strPackagePath;  // strDir + "package-file"
std::string s_strBackupPath;   // strDir + "pack.tmp"
volatile sig_atomic_t s_bOwnListAside = 0;   // the directory's list stands as pack.tmp
volatile sig_atomic_t s_bStandInPlaced = 0;  // package-file is the copy we created ...
FileIdentity s_idStandIn;                    // ... with this identity
int s_fdLock = -1;
bool s_bSignalsTaken = false;

sigset_t s_handled;              // signals whose handler undoes the swap
struct sigaction s_oldActions[NSIG];
sigset_t s_maskBefore;           // the signal mask before SIGPIPE was held back

// Holds the handled signals back for a few system calls, so that the state
// above and the disk change together.
class Critical {
 public:
  Critical() { sigprocmask(SIG_BLOCK, &s_handled, &m_old); }
  ~Critical() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }
  Critical(const Critical&) = delete;
  Critical& operator=(const Critical&) = delete;

 private:
  sigset_t m_old;
};

// Removes the stand-in and puts the directory's list back. Only system calls
// on the fixed paths: the signal handler runs it too. 0, or the errno of the
// step that failed; the list then stays in pack.tmp (s_bOwnListAside).
int UndoSwap() {
  const char* strPackage = s_strPackagePath.c_str();
  const char* strBackup = s_strBackupPath.c_str();
  int err = 0;
  if (s_bStandInPlaced) {
    // Whatever else stands at package-file now is not ours to remove.
    FileIdentity id;
    if (link_identity(strPackage, id) && id == s_idStandIn) {
      if (!s_bOwnListAside) {
        remove_entry(strPackage);
      } else if (rename_replace(strBackup, strPackage)) {  // no moment without a package-file
        s_bOwnListAside = 0;
      } else {
        err = errno;
        // A stand-in left behind would be packed as if it were the
        // directory's list; without it, the next run puts pack.tmp back.
        remove_entry(strPackage);
      }
    }
    s_bStandInPlaced = 0;
  }
  if (s_bOwnListAside && err == 0) {
    if (rename_no_replace(strBackup, strPackage))
      s_bOwnListAside = 0;
    else
      err = errno;
  }
  return err;
}

bool IsFaultSignal(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP || sig == SIGSYS;
}

// Undoes the swap, then lets the signal have the effect it had before: the
// process ends of it, so the exit status still tells which one it was.
void UndoSwapOnSignal(int sig, siginfo_t* info, void*) {
  int saved = errno;
  UndoSwap();
  sigaction(sig, &s_oldActions[sig], nullptr);
  // A fault of our own returns to the faulting instruction, which faults again
  // under the old disposition.
  if (info && info->si_code > 0 && IsFaultSignal(sig)) {
    errno = saved;
    return;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // the old disposition was a handler that returned
}

// Every signal whose default action ends the process, and that has it now
// or is a fault or an abort, except SIGKILL and SIGSTOP (nothing can catch
// them) and SIGPIPE (held back instead, so that a closed output stops
// nothing halfway).
void TakeSignals() {
  static const int kFixed[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                               SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM,   SIGTERM, SIGSTKFLT,
                               SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS};
  sigemptyset(&s_handled);
  auto consider = [](int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0) return;
    // Signals the caller chose to ignore (nohup, say) stay ignored. One the
    // caller handles itself (a host program, a fuzzing engine's timer) stays
    // its own: that handler may well return, and the run goes on. A fault or
    // an abort ends the process whoever handles it (a sanitizer's report),
    // so the list is put back first in any case.
    const bool bPlain = !(old.sa_flags & SA_SIGINFO);
    if (bPlain && old.sa_handler == SIG_IGN) return;
    const bool bDefault = bPlain && old.sa_handler == SIG_DFL;
    if (!bDefault && !(IsFaultSignal(sig) || sig == SIGABRT)) return;
    s_oldActions[sig] = old;
    sigaddset(&s_handled, sig);
  };
  for (int sig : kFixed) consider(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) consider(sig);

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = UndoSwapOnSignal;
  action.sa_flags = SA_SIGINFO;
  action.sa_mask = s_handled;  // one undo at a time
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&s_handled, sig) == 1 && sigaction(sig, &action, nullptr) != 0) sigdelset(&s_handled, sig);

  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe, &s_maskBefore);
  s_bSignalsTaken = true;
}

void ReleaseSignals() {
  if (!s_bSignalsTaken) return;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&s_handled, sig) == 1) sigaction(sig, &s_oldActions[sig], nullptr);
  sigemptyset(&s_handled);
  s_bSignalsTaken = false;
  sigprocmask(SIG_SETMASK, &s_maskBefore, nullptr);  // a pending SIGPIPE strikes now
}

// A pack.tmp at the start is what an interrupted run left: the directory's
// own list, as likely as not. It is moved back only when this run holds the
// lock (so no live run owns it) and nothing stands at package-file; any
// other case is left to the user, never overwritten.
int TakeBackLeftover(bool bLocked) {
  const PathKind kind = path_kind(s_strBackupPath);
  if (kind == PathKind::kNone) return 0;
  if (bLocked && (kind == PathKind::kRegular || kind == PathKind::kSymlink) &&
      path_kind(s_strPackagePath) == PathKind::kNone) {
    bool bBack;
    {
      Critical critical;
      bBack = rename_no_replace(s_strBackupPath.c_str(), s_strPackagePath.c_str());
    }
    if (bBack) {
      printf("Put back %s from %s, left by an interrupted run\n", s_strPackagePath.c_str(), s_strBackupPath.c_str());
      return 0;
    }
  }
  print_error(
      "Error:<PackImage> %s is left by an interrupted run and may be this directory's own package list: "
      "put it back as package-file or remove it, then pack again!",
      s_strBackupPath.c_str());
  return kSwapLeftoverBackup;
}

int MoveOwnListAside() {
  const PathKind kind = path_kind(s_strPackagePath);
  if (kind == PathKind::kNone) return 0;
  int err = EISDIR;  // a directory would come back over the stand-in only by luck
  if (kind != PathKind::kDirectory) {
    Critical critical;
    if (rename_no_replace(s_strPackagePath.c_str(), s_strBackupPath.c_str())) {
      s_bOwnListAside = 1;
      return 0;
    }
    err = errno;
  }
  print_error("Error:<PackImage> backup package-file failed,err=%d,file=%s!", err, s_strPackagePath.c_str());
  return kSwapBackupFailed;
}

// Creates the stand-in as a new file (never over anything) and copies the
// named list into it. A named list that is gone was the directory's own,
// just moved aside: the package list step reports it missing.
int PlaceStandIn(const char* strList) {
  int fdIn = open_fd_for_reading(strList);
  int err = errno;
  if (fdIn < 0 && !exist_file(strList)) return 0;
  int fdOut = -1;
  if (fdIn >= 0) {
    Critical critical;
    fdOut = create_new_file_like(s_strPackagePath, fdIn);
    err = errno;
    if (fdOut >= 0 && file_identity(fdOut, s_idStandIn)) {
      s_bStandInPlaced = 1;
    } else if (fdOut >= 0) {
      err = errno;
      close_descriptor(fdOut);
      remove_entry(s_strPackagePath.c_str());
      fdOut = -1;
    }
  }
  bool bCopied = false;
  if (fdOut >= 0) {
    bCopied = copy_descriptor(fdIn, fdOut);
    err = errno;
    if (!close_descriptor(fdOut) && bCopied) {
      bCopied = false;
      err = errno;
    }
  }
  if (fdIn >= 0) close_descriptor(fdIn);
  if (bCopied) return 0;
  print_error("Error:<PackImage> copy package-file failed,err=%d,file=%s!", err, strList);
  return kSwapCopyFailed;
}

}  // namespace

int SwapInPackageList(const std::string& strDir, const char* strList) {
  s_strPackagePath = strDir + "package-file";
  s_strBackupPath = strDir + "pack.tmp";
  if (SameFile(strList, s_strBackupPath)) {
    print_error("Error:<PackImage> your package-file is the backup file,file=%s!", strList);
    return kSwapBackupFailed;
  }
  // A directory that cannot be opened or locked (no read permission, a file
  // system without locks) is still never overwritten: every move refuses to
  // replace, and a pack.tmp found there is left to the user.
  s_fdLock = lock_directory(strDir);
  if (s_fdLock < 0 && errno == EWOULDBLOCK) {
    print_error("Error:<PackImage> another run is packing this directory with a named package list,dir=%s!",
                strDir.c_str());
    return kSwapDirectoryBusy;
  }
  TakeSignals();
  if (int status = TakeBackLeftover(s_fdLock >= 0)) return status;
  if (int status = MoveOwnListAside()) return status;
  return PlaceStandIn(strList);
}

int RestorePackageList(int status) {
  int err = 0;
  bool bKept = false;
  {
    Critical critical;
    if (s_bStandInPlaced || s_bOwnListAside) err = UndoSwap();
    bKept = s_bOwnListAside;
  }
  if (bKept) {
    print_error("Error:<PackImage> restore package-file failed,err=%d,file=%s!(kept in %s)", err,
                s_strPackagePath.c_str(), s_strBackupPath.c_str());
    if (status == 0) status = kSwapRestoreFailed;
  }
  // Nothing is left to undo: the handlers may go, then the lock.
  ReleaseSignals();
  s_bOwnListAside = 0;
  unlock_directory(s_fdLock);
  s_fdLock = -1;
  return status;
}
