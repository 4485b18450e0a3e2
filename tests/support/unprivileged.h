// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Processes run as an unprivileged user, for the tests that need permission
// bits to bite (root passes them all): the switch to that user, whether it
// works here, and a directory that user can reach wherever the build tree
// lies.
#pragma once

#include <map>
#include <string>

#include "test_support.h"

namespace zt {

/// Unprivileged user and group used for permission tests.
constexpr unsigned kNobody = 65534;
/// For RunOptions::in_child: drops to kNobody, or exits with 122 when that
/// fails. Does nothing for a process that is not root.
void DropPrivileges();
/// Whether children can run as a user that permission bits stop. Returns
/// false with a reason when they cannot.
bool CanRunUnprivileged(std::string* why);

/// A fresh directory, mode 0755, that a child dropped to kNobody can enter:
/// under the system's temporary directory, or under /tmp when kNobody cannot
/// reach that one (a TMPDIR inside a 0700 home). The build tree may lie
/// where kNobody cannot go (a 0700 home, mktemp -d), so a program such a
/// child runs is a copy made here (Copy). Removed with everything in it.
class NobodyDir : public TempDir {
 public:
  NobodyDir();

  /// Whether a child can run as kNobody and enter this directory; false with
  /// the reason, for GTEST_SKIP, when it cannot.
  bool Usable(std::string* why) const;

  /// A copy of the program at program in bin/ here (mode 0755, the directory
  /// 0755), made on the first call for its name.
  std::string Copy(const std::string& program);
  /// Copies of the zarvok and zarvok-info binaries under test.
  std::string Zarvok() { return Copy(ZarvokPath()); }
  std::string ZarvokInfo() { return Copy(ZarvokInfoPath()); }

 private:
  std::map<std::string, std::string> copies_;
};

}  // namespace zt
