// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The file-system helpers: existence tests, one-level directory creation,
// the file copy, the rename that never replaces, the exclusive creation, and
// outputs that never write through a link.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "case_label.h"
#include "e2e_helpers.h"
#include "lib/os/linux/platform.h"
#include "test_support.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

// Exit codes of a child whose check could not be set up.
constexpr int kCannotDrop = 99;
// Checks return 0 or 1 for their verdict and a killed child gives 128 or more, so the setup codes
// must stay between those.
constexpr int kNoPrecondition = 98;

// Runs check in a child process and returns its exit code. As root the child
// first drops to an unprivileged user and group, since root reads and writes
// past permission bits.
int RunInChild(const std::function<int()>& check, bool unprivileged) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(zt::kNobody) != 0 || setuid(zt::kNobody) != 0) _exit(kCannotDrop);
    }
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Keeps the permission, set-id and sticky bits and drops the file type. A path that stat cannot
// reach gives 0, the same as a file with no permissions.
mode_t Mode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets the file-creation mask for one test and puts the old one back.
class ScopedUmask {
 public:
  // umask returns the old mask while setting the new one. The mask belongs to the whole process,
  // so the guard has to live until the call under test is done.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

// ---- exist_file / exist_dir --------------------------------------------------

struct ExistCase {
  const char* label;
  const char* path;  // relative to a directory holding "file" and "dir"
  // The answer expected from exist_file, not the kind of path: it is true for a directory as well.
  bool file;
  bool dir;
};

class Exist : public ::testing::TestWithParam<ExistCase> {};

TEST_P(Exist, ReportsWhetherPathIsTaken) {
  const ExistCase& c = GetParam();
  zt::TempDir tmp;
  zt::WriteFile(tmp / "file", "x");
  ASSERT_EQ(mkdir((tmp / "dir").c_str(), 0755), 0);
  // The link's target is never created, so both helpers must follow the link to report it missing.
  ASSERT_EQ(symlink((tmp / "nowhere").c_str(), (tmp / "dangling").c_str()), 0);
  EXPECT_EQ(exist_file(tmp / c.path), c.file);
  EXPECT_EQ(exist_dir(tmp / c.path), c.dir);
}

// exist_dir is false only for a missing path (ENOENT); a path under a file
// fails with ENOTDIR and counts as taken.
INSTANTIATE_TEST_SUITE_P(Paths, Exist,
                         ::testing::Values(ExistCase{"RegularFile", "file", true, true},
                                           ExistCase{"Directory", "dir", true, true},
                                           ExistCase{"DirectoryWithSlash", "dir/", true, true},
                                           ExistCase{"Missing", "missing", false, false},
                                           ExistCase{"MissingParent", "missing/x", false, false},
                                           ExistCase{"DanglingLink", "dangling", false, false},
                                           ExistCase{"UnderAFile", "file/x", false, true},
                                           ExistCase{"FileWithSlash", "file/", false, true}),
                         zt::ByLabel());

TEST(ExistDir, UnreadableDirectoryExists) {
  zt::NobodyDir tmp;  // the unprivileged child must enter it
  const std::string locked = tmp / "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const int rc = RunInChild(
      [&] {
        DIR* d = opendir(locked.c_str());
        if (d || errno != EACCES) return kNoPrecondition;
        return exist_dir(locked) ? 0 : 1;
      },
      true);
  if (rc == kCannotDrop || rc == kNoPrecondition) GTEST_SKIP() << "cannot run without permission to read " << locked;
  EXPECT_EQ(rc, 0) << "exist_dir said a directory it may not read is missing";
}

// opendir fails with EMFILE when no descriptor is left; the directory is
// still there.
TEST(ExistDir, DirectoryExistsWhenOutOfDescriptors) {
  zt::TempDir tmp;
  const int rc = RunInChild(
      [&] {
        struct rlimit lim = {32, 32};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return kNoPrecondition;
        // Leaks descriptors on purpose until open fails; they go away with the child.
        while (open(tmp.path().c_str(), O_RDONLY) >= 0) {
        }
        if (errno != EMFILE) return kNoPrecondition;
        return exist_dir(tmp.path()) ? 0 : 1;
      },
      false);
  if (rc == kNoPrecondition) GTEST_SKIP() << "cannot exhaust the descriptor table";
  EXPECT_EQ(rc, 0);
}

TEST(ExistFile, PathThatCannotBeSearchedCountsAsMissing) {
  zt::NobodyDir tmp;  // the unprivileged child must enter it
  const std::string closed = tmp / "closed";
  zt::WriteFile(closed + "/file", "x");
  ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
  const int rc = RunInChild(
      [&] {
        if (access((closed + "/file").c_str(), F_OK) == 0 || errno != EACCES) return kNoPrecondition;
        return exist_file(closed + "/file") ? 1 : 0;
      },
      true);
  if (rc == kCannotDrop || rc == kNoPrecondition) GTEST_SKIP() << "cannot run without permission to search " << closed;
  EXPECT_EQ(rc, 0);
}

// ---- create_dir --------------------------------------------------------------

TEST(CreateDir, TrailingSlashCreatesTheNamedDirectory) {
  zt::TempDir tmp;
  // With an empty mask, the 0755 below can come only from create_dir itself.
  ScopedUmask mask(0);
  create_dir(tmp / "out/");
  EXPECT_TRUE(IsDir(tmp / "out"));
  EXPECT_EQ(Mode(tmp / "out"), 0755u);
}

TEST(CreateDir, ModeIsReducedByTheMask) {
  zt::TempDir tmp;
  // 0755 without the bits of 027 leaves 0750: the group loses nothing it had, and others lose
  // everything.
  ScopedUmask mask(027);
  create_dir(tmp / "out");
  EXPECT_TRUE(IsDir(tmp / "out"));
  EXPECT_EQ(Mode(tmp / "out"), 0750u);
}

TEST(CreateDir, ExistingDirectoryIsLeftAlone) {
  zt::TempDir tmp;
  zt::WriteFile(tmp / "out/keep", "content");
  // 0700 differs from the 0755 of a new directory, so a helper that reset the mode would be
  // noticed.
  ASSERT_EQ(chmod((tmp / "out").c_str(), 0700), 0);
  create_dir(tmp / "out/");
  EXPECT_EQ(Mode(tmp / "out"), 0700u);
  EXPECT_EQ(zt::ReadFile(tmp / "out/keep"), "content");
}

TEST(CreateDir, MissingParentCreatesNothing) {
  zt::TempDir tmp;
  create_dir(tmp / "a/b/");
  EXPECT_FALSE(zt::Exists(tmp / "a"));
  EXPECT_FALSE(zt::Exists(tmp / "a/b"));
}

// ---- copy_file ---------------------------------------------------------------

TEST(CopyFile, CopiesBinaryContentAcrossManyPieces) {
  zt::TempDir tmp;
  // The extra 17 bytes make the length no multiple of a power-of-two buffer, so the last piece is
  // a short one.
  const std::string content = zt::RandomBytes(3 * 1024 * 1024 + 17, 11);
  zt::WriteFile(tmp / "src", content);
  EXPECT_TRUE(copy_file(tmp / "src", tmp / "dst"));
  EXPECT_EQ(zt::ReadFile(tmp / "dst"), content);
  EXPECT_EQ(zt::ReadFile(tmp / "src"), content);
}

TEST(CopyFile, LongerDestinationIsTruncated) {
  zt::TempDir tmp;
  zt::WriteFile(tmp / "src", "short");
  // Without truncation, 9995 of the old bytes would remain behind the five new ones.
  zt::WriteFile(tmp / "dst", std::string(10000, 'o'));
  EXPECT_TRUE(copy_file(tmp / "src", tmp / "dst"));
  EXPECT_EQ(zt::ReadFile(tmp / "dst"), "short");
}

TEST(CopyFile, EmptySourceEmptiesDestination) {
  zt::TempDir tmp;
  zt::WriteFile(tmp / "src", "");
  zt::WriteFile(tmp / "dst", "old content");
  EXPECT_TRUE(copy_file(tmp / "src", tmp / "dst"));
  EXPECT_EQ(zt::ReadFile(tmp / "dst"), "");
}

TEST(CopyFile, MissingSourceLeavesDestinationUntouched) {
  zt::TempDir tmp;
  zt::WriteFile(tmp / "dst", "old content");
  // An unusual mode shows whether the file was recreated or had its permissions changed, which
  // equal content alone would not.
  ASSERT_EQ(chmod((tmp / "dst").c_str(), 0604), 0);
  EXPECT_FALSE(copy_file(tmp / "missing", tmp / "dst"));
  EXPECT_EQ(zt::ReadFile(tmp / "dst"), "old content");
  EXPECT_EQ(Mode(tmp / "dst"), 0604u);
  EXPECT_FALSE(copy_file(tmp / "missing", tmp / "new"));
  EXPECT_FALSE(zt::Exists(tmp / "new"));
}

class CopyFileSpecialName : public ::testing::TestWithParam<const char*> {};

// The copy must not pass through a command interpreter, so no character of
// a path may mean anything.
TEST_P(CopyFileSpecialName, CopiesLikeAnyOtherPath) {
  zt::TempDir tmp;
  const std::string name = GetParam();
  zt::WriteFile(tmp / name, "payload of " + name);
  // The special characters stand in both paths, so source and destination are covered by one copy.
  ASSERT_TRUE(copy_file(tmp / name, tmp / (name + " copy")));
  EXPECT_EQ(zt::ReadFile(tmp / (name + " copy")), "payload of " + name);
  EXPECT_FALSE(zt::Exists(tmp / "pwned"));
}

// Each name must be a single path component, so a slash cannot be among them.
INSTANTIATE_TEST_SUITE_P(Names, CopyFileSpecialName,
                         ::testing::Values("with space", "it's", "say \"hi\"", "$HOME", "$(touch pwned)",
                                           "`touch pwned`", "a;b&c|d>e<f", "*?[x]", "-n", "back\\slash",
                                           "new\nline", "tab\there", "~user", "!event", "#hash"));

struct ModeCase {
  mode_t src;
  mode_t mask;
  // Expected result, src without the bits in mask: 0777 with 022 gives 0755, and 0755 with 077
  // gives 0700.
  mode_t dst;
};

std::string ModeName(const ModeCase& c) {
  char buf[32];
  // Test names may hold only letters, digits and underscores, so the modes are joined without
  // punctuation: 0755 with 022 becomes Src755Mask022.
  snprintf(buf, sizeof buf, "Src%03oMask%03o", unsigned(c.src), unsigned(c.mask));
  return buf;
}
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModeCase; otherwise failures would print raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << ModeName(c); }

class CopyFileNewMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CopyFileNewMode, NewDestinationTakesSourcePermissions) {
  const ModeCase& c = GetParam();
  zt::TempDir tmp;
  zt::WriteFile(tmp / "src", "x");
  ASSERT_EQ(chmod((tmp / "src").c_str(), c.src), 0);
  // chmod ignores the mask, so the source keeps exactly c.src; only the creation of dst is subject
  // to it.
  ScopedUmask mask(c.mask);
  ASSERT_TRUE(copy_file(tmp / "src", tmp / "dst"));
  EXPECT_EQ(Mode(tmp / "dst"), c.dst);
}

INSTANTIATE_TEST_SUITE_P(Modes, CopyFileNewMode,
                         ::testing::Values(ModeCase{0640, 0, 0640}, ModeCase{0604, 0, 0604},
                                           ModeCase{0755, 0, 0755}, ModeCase{0777, 022, 0755},
                                           ModeCase{0755, 077, 0700}),
                         [](const auto& info) { return ModeName(info.param); });

TEST(CopyFile, ReplacedDestinationKeepsItsPermissions) {
  zt::TempDir tmp;
  zt::WriteFile(tmp / "src", "new");
  ASSERT_EQ(chmod((tmp / "src").c_str(), 0755), 0);
  zt::WriteFile(tmp / "dst", "old");
  ASSERT_EQ(chmod((tmp / "dst").c_str(), 0600), 0);
  ASSERT_TRUE(copy_file(tmp / "src", tmp / "dst"));
  EXPECT_EQ(zt::ReadFile(tmp / "dst"), "new");
  EXPECT_EQ(Mode(tmp / "dst"), 0600u);
}

TEST(CopyFile, DestinationThatCannotBeOpenedIsCreatedAnew) {
  zt::NobodyDir tmp;  // the unprivileged child must enter it
  const std::string work = tmp / "work";
  ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
  ASSERT_EQ(chmod(work.c_str(), 0777), 0);
  zt::WriteFile(work + "/src", "fresh content");
  ASSERT_EQ(chmod((work + "/src").c_str(), 0644), 0);
  zt::WriteFile(work + "/dst", "old content that is longer");
  ASSERT_EQ(chmod((work + "/dst").c_str(), 0444), 0);
  const int rc = RunInChild(
      [&] {
        FILE* f = fopen((work + "/dst").c_str(), "r+b");
        if (f) {
          fclose(f);
          return kNoPrecondition;
        }
        return copy_file(work + "/src", work + "/dst") ? 0 : 1;
      },
      true);
  if (rc == kCannotDrop || rc == kNoPrecondition) GTEST_SKIP() << "cannot run without permission to write a file";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(zt::ReadFile(work + "/dst"), "fresh content");
}

TEST(CopyFile, FalseWhenDestinationCannotBeCreated) {
  zt::TempDir tmp;
  zt::WriteFile(tmp / "src", "x");
  EXPECT_FALSE(copy_file(tmp / "src", tmp / "missing/dst"));
  EXPECT_FALSE(zt::Exists(tmp / "missing"));
}

TEST(CopyFile, FalseWhenSourceCannotBeRead) {
  zt::TempDir tmp;
  // On Linux a directory can be opened for reading, but reading it fails with EISDIR, so an error
  // can come after a successful open.
  ASSERT_EQ(mkdir((tmp / "dir").c_str(), 0755), 0);
  EXPECT_FALSE(copy_file(tmp / "dir", tmp / "dst"));
}

// A write that fails midway (here the file-size limit) must be reported.
TEST(CopyFile, FalseWhenWriteFails) {
  zt::TempDir tmp;
  zt::WriteFile(tmp / "src", zt::RandomBytes(3 * 1024 * 1024, 5));
  const int rc = RunInChild(
      [&] {
        // By default SIGXFSZ would kill the child at the limit; ignored, it lets write fail with
        // EFBIG, which copy_file has to report.
        signal(SIGXFSZ, SIG_IGN);
        // The source is 3 MiB, so the copy reaches the limit of 100000 bytes partway. Without
        // privilege a lowered hard limit cannot be raised again, so it must stay in the child.
        struct rlimit lim = {100000, 100000};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return kNoPrecondition;
        return copy_file(tmp / "src", tmp / "dst") ? 1 : 0;
      },
      false);
  if (rc == kNoPrecondition) GTEST_SKIP() << "cannot limit the file size";
  EXPECT_EQ(rc, 0) << "copy_file reported success for a truncated copy";
}

}  // namespace

// ---- Outputs that never write through a link -----------------------------------

namespace {

// A file with another hard link is replaced under the name asked for; the
// other name keeps its bytes. The file open as the one to keep is refused,
// by any of its names.
TEST(OpenOutputAt, ReplacesAHardLinkedFileAndRefusesTheKeptOne) {
  zt::TempDir tmp;
  zt::WriteFile(tmp / "a", "OLD");
  ASSERT_EQ(link((tmp / "a").c_str(), (tmp / "b").c_str()), 0);
  const int dir = open_directory(tmp.path());
  ASSERT_GE(dir, 0);
  bool bIsKeep = true;
  const int fd = open_output_at(dir, "a", -1, bIsKeep);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(bIsKeep);
  ASSERT_TRUE(write_all(fd, "NEW", 3));
  close(fd);
  EXPECT_EQ(zt::ReadFile(tmp / "a"), "NEW");
  EXPECT_EQ(zt::ReadFile(tmp / "b"), "OLD");

  ASSERT_EQ(link((tmp / "b").c_str(), (tmp / "c").c_str()), 0);
  const int keep = open((tmp / "b").c_str(), O_RDONLY | O_CLOEXEC);
  for (const char* name : {"b", "c"}) {
    EXPECT_EQ(open_output_at(dir, name, keep, bIsKeep), -1) << name;
    EXPECT_TRUE(bIsKeep) << name;
  }
  EXPECT_EQ(zt::ReadFile(tmp / "b"), "OLD");
  close(keep);
  close(dir);
  EXPECT_EQ(zt::Tree(tmp.path()), (std::set<std::string>{"a", "b", "c"}));
}

// The directory opened decides, not a look before: one another user made at
// the name (between -unpack's look and its open, say) is not entered; one
// of the caller's own is, and a missing one is made.
TEST(OpenSubdirectoryAt, RefusesADirectoryAnotherUserOwns) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a directory to another user (chown) needs root";
  zt::TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "Image").c_str(), 0755), 0);
  ASSERT_EQ(chown((tmp / "Image").c_str(), zt::kNobody, zt::kNobody), 0);
  const int dir = open_directory(tmp.path());
  ASSERT_GE(dir, 0);
  EXPECT_TRUE(owned_by_other_user_at(dir, "Image"));
  errno = 0;
  EXPECT_EQ(open_subdirectory_at(dir, "Image"), -1);
  EXPECT_EQ(errno, EACCES);
  ASSERT_EQ(chown((tmp / "Image").c_str(), 0, 0), 0);
  EXPECT_FALSE(owned_by_other_user_at(dir, "Image"));
  for (const char* name : {"Image", "New"}) {
    const int sub = open_subdirectory_at(dir, name);
    EXPECT_GE(sub, 0) << name;
    if (sub >= 0) close(sub);
  }
  close(dir);
}

}  // namespace
