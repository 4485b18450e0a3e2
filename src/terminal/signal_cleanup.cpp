// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "signal_cleanup.h"

#include <zarvok/zarvok.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zarvok::term {

namespace {

// Written before any handler is installed, and only read after.
struct sigaction s_oldActions[NSIG];

bool IsFaultSignal(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP || sig == SIGSYS;
}

// Removes every aside file, then lets the signal have its default effect:
// the process ends of it, and its exit status tells which one it was.
void RemoveOnSignal(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  zarvok_remove_aside_files();
  sigaction(sig, &s_oldActions[sig], nullptr);
  // A fault of the process itself returns to the faulting instruction, which
  // faults again under the default action.
  if (info && info->si_code > 0 && IsFaultSignal(sig)) {
    errno = saved;
    return;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

bool AtDefault(int sig, struct sigaction& old) {
  return sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
}

}  // namespace

void CleanUpOnSignals() {
  static const int kFixed[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                               SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                               SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  std::vector<int> vecTaken;
  sigset_t taken;
  sigemptyset(&taken);
  auto consider = [&](int sig) {
    struct sigaction old;
    if (!AtDefault(sig, old)) return;
    s_oldActions[sig] = old;
    vecTaken.push_back(sig);
    sigaddset(&taken, sig);
  };
  for (int sig : kFixed) consider(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) consider(sig);
  // The list first, so that no aside file can exist before the handler finds it.
  struct sigaction pipeAction;
  zarvok_track_aside_files(vecTaken.data(), vecTaken.size(), AtDefault(SIGPIPE, pipeAction));

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = RemoveOnSignal;
  action.sa_flags = SA_SIGINFO;
  action.sa_mask = taken;  // one removal at a time
  // A handler the system refuses leaves that signal at its default action.
  for (int sig : vecTaken) sigaction(sig, &action, nullptr);
}

}  // namespace zarvok::term
