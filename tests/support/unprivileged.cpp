// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "unprivileged.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zt {

void DropPrivileges() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(122);
}

bool CanRunUnprivileged(std::string* why) {
  if (geteuid() != 0) {
    // Already unprivileged; permission bits apply unless a capability overrides them.
    if (access("/", W_OK) == 0) {
      *why = "this user can write to /, so permission bits do not stop it";
      return false;
    }
    return true;
  }
  pid_t pid = fork();
  if (pid == 0) {
    DropPrivileges();
    _exit(access("/", W_OK) == 0 ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *why = "cannot switch a child to uid/gid 65534";
  return false;
}

namespace {

// Whether a child dropped to kNobody may enter dir: every directory on the
// way must let it search.
bool NobodyCanEnter(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    DropPrivileges();
    _exit(access(dir.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where the directories are made: asked once per process.
const std::string& NobodyParent() {
  static const std::string parent = [] {
    const std::string system = fs::temp_directory_path().string();
    return NobodyCanEnter(system) || !NobodyCanEnter("/tmp") ? system : std::string("/tmp");
  }();
  return parent;
}

}  // namespace

NobodyDir::NobodyDir() : TempDir(NobodyParent()) {
  if (chmod(path().c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
}

bool NobodyDir::Usable(std::string* why) const {
  if (!CanRunUnprivileged(why)) return false;
  if (NobodyCanEnter(path())) return true;
  *why = "uid 65534 cannot reach " + path() + " (neither the temporary directory nor /tmp lets it in)";
  return false;
}

std::string NobodyDir::Copy(const std::string& program) {
  std::string& copy = copies_[program];
  if (!copy.empty()) return copy;
  const std::string bin = *this / "bin";
  fs::create_directories(bin);
  chmod(bin.c_str(), 0755);
  copy = bin + "/" + fs::path(program).filename().string();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  chmod(copy.c_str(), 0755);
  return copy;
}

}  // namespace zt
