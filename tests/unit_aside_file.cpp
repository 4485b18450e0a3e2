// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Where a path's links lead, and the new file written beside the old one and
// renamed over it. The signals are tested end to end (e2e_faults).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "case_label.h"
#include "lib/os/linux/aside_file.h"
#include "test_support.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

namespace fs = std::filesystem;

// ---- follow_links --------------------------------------------------------------

struct LinkCase {
  // Checks follow_links and AsideFile against real files in temporary directories. Each LinkCase
  // row arranges a directory, and FollowLinks compares the outcome with the row: the errno of a
  // refusal, or else the end path and its kind. The AsideFile tests hand the LinkEnd from
  // follow_links to Create, then finish by Commit, Discard or destruction, looking at the hidden
  // file, the target or both.
  const char* label;
  std::function<void(const zt::TempDir&)> arrange;
  const char* path;  // under the temporary directory
  int err;           // 0: followed
  const char* end;   // where it leads, under the temporary directory
  LinkEnd::Kind kind;
};

class FollowLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(FollowLinks, EndsWhereOpeningWould) {
  const LinkCase& c = GetParam();
  zt::TempDir tmp;
  c.arrange(tmp);
  LinkEnd end;
  // Cleared so that a value left by arrange cannot pass for the one follow_links must set.
  errno = 0;
  const bool followed = follow_links(tmp / c.path, end);
  // For a refusal the row's end and kind are not looked at; they only fill the fields.
  if (c.err != 0) {
    EXPECT_FALSE(followed);
    EXPECT_EQ(errno, c.err);
    return;
  }
  ASSERT_TRUE(followed) << strerror(errno);
  // Normalising makes spellings such as a/./f and a/f equal. A trailing slash survives it, so d/
  // and d still differ.
  EXPECT_EQ(fs::path(end.strPath).lexically_normal(), fs::path(tmp / c.end).lexically_normal());
  EXPECT_EQ(end.kind, c.kind);
}

// symlink stores the target text without looking it up, so dangling links and loops can be built
// in any order. A failed ASSERT_EQ leaves only this helper, not the arrange function calling it.
void Link(const std::string& target, const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); }

INSTANTIATE_TEST_SUITE_P(
    AsideFile, FollowLinks,
    ::testing::Values(
        LinkCase{"PlainFile", [](const zt::TempDir& t) { zt::WriteFile(t / "f", "x"); }, "f", 0, "f",
                 LinkEnd::Kind::kRegular},
        LinkCase{"Nothing", [](const zt::TempDir&) {}, "new", 0, "new", LinkEnd::Kind::kNone},
        LinkCase{"DanglingLink", [](const zt::TempDir& t) { Link("made", t / "l"); }, "l", 0, "made",
                 LinkEnd::Kind::kNone},
        LinkCase{"RelativeChainAcrossDirectories",
                 [](const zt::TempDir& t) {
                   zt::WriteFile(t / "a/b/f", "x");
                   // l1 leads to a/l2, whose b/f counts from a and so gives a/b/f. Taken from the
                   // directory of l1 it would give b/f, which does not exist.
                   Link("a/l2", t / "l1");
                   Link("b/f", t / "a/l2");  // relative to the directory of the link
                 },
                 "l1", 0, "a/b/f", LinkEnd::Kind::kRegular},
        LinkCase{"AbsoluteLink",
                 [](const zt::TempDir& t) {
                   zt::WriteFile(t / "f", "x");
                   Link(t / "f", t / "l");
                 },
                 "l", 0, "f", LinkEnd::Kind::kRegular},
        LinkCase{"Directory", [](const zt::TempDir& t) { fs::create_directory(t / "d"); }, "d", 0, "d",
                 LinkEnd::Kind::kDirectory},
        LinkCase{"Fifo", [](const zt::TempDir& t) { ASSERT_EQ(mkfifo((t / "p").c_str(), 0644), 0); }, "p", 0, "p",
                 LinkEnd::Kind::kOther},
        LinkCase{"Loop",
                 [](const zt::TempDir& t) {
                   Link("b", t / "a");
                   Link("a", t / "b");
                 },
                 "a", ELOOP, "", LinkEnd::Kind::kNone},
        LinkCase{"TrailingSlash", [](const zt::TempDir&) {}, "new/", EISDIR, "", LinkEnd::Kind::kNone},
        LinkCase{"LinkToAPathEndingInSlash",
                 [](const zt::TempDir& t) {
                   // Here the slash follows an existing directory, so the link is followed; in the
                   // TrailingSlash row nothing exists under the name and the answer is EISDIR.
                   fs::create_directory(t / "d");
                   Link("d/", t / "l");
                 },
                 "l", 0, "d/", LinkEnd::Kind::kDirectory},
        LinkCase{"ThroughAFile", [](const zt::TempDir& t) { zt::WriteFile(t / "f", "x"); }, "f/x", ENOTDIR, "",
                 LinkEnd::Kind::kNone}),
    zt::ByLabel());

// /proc gives its links a length of 64 whatever they hold.
TEST(FollowLinksOfProc, LongerThanTheirLengthSays) {
  zt::TempDir tmp;
  // A 150-character name makes the link's text longer than 64 bytes, so a buffer sized by the
  // reported length would cut it short.
  const std::string path = tmp / std::string(150, 'f');
  zt::WriteFile(path, "x");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  LinkEnd end;
  EXPECT_TRUE(follow_links("/proc/self/fd/" + std::to_string(fd), end)) << strerror(errno);
  EXPECT_EQ(end.strPath, path);
  EXPECT_EQ(end.kind, LinkEnd::Kind::kRegular);
  EXPECT_TRUE(end.bOpenFile);  // written as it is by --extract, not replaced
  close(fd);
}

// /dev/stdout names whatever standard output is; a plain path is no open file.
TEST(FollowLinksOfProc, TellsAnOpenFileFromAPath) {
  LinkEnd end;
  // What standard output is depends on how the tests are started, so the kind is left unchecked.
  ASSERT_TRUE(follow_links("/dev/stdout", end)) << strerror(errno);
  EXPECT_TRUE(end.bOpenFile);
  zt::TempDir tmp;
  // end still holds true from the call above, so this also shows that follow_links sets the flag
  // back.
  ASSERT_TRUE(follow_links(tmp / "new", end));
  EXPECT_FALSE(end.bOpenFile);
}

// ---- AsideFile -------------------------------------------------------------------

LinkEnd EndOf(const std::string& path) {
  LinkEnd end;
  // EXPECT rather than ASSERT, because gtest's fatal checks need a function returning void.
  EXPECT_TRUE(follow_links(path, end));
  return end;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  // Drops the file type and keeps the permission bits: 0100604 becomes 0604.
  return st.st_mode & 07777;
}

TEST(AsideFile, CommitRenamesTheHiddenFileOverTheTarget) {
  zt::TempDir tmp;
  zt::WriteFile(tmp / "x.img", "old");
  // A mode a new file would hardly get by default (0666 under umask 022 gives 0644), so finding it
  // later shows that it was taken from the target.
  ASSERT_EQ(chmod((tmp / "x.img").c_str(), 0604), 0);
  AsideFile aside;
  const int fd = aside.Create(EndOf(tmp / "x.img"));
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_TRUE(std::regex_match(fs::path(aside.Path()).filename().string(),
                               std::regex("\\.x\\.img\\.zarvok-[A-Za-z0-9]{6}")))
      << aside.Path();
  // The hidden file has to sit beside its target, as rename does not work across file systems.
  EXPECT_EQ(fs::path(aside.Path()).parent_path(), fs::path(tmp.path()));
  EXPECT_EQ(ModeOf(aside.Path()), 0604u);
  ASSERT_EQ(write(fd, "new", 3), 3);
  close(fd);
  EXPECT_EQ(zt::ReadFile(tmp / "x.img"), "old");  // untouched until the rename
  // Copied first, because Commit empties Path().
  const std::string temp = aside.Path();
  ASSERT_TRUE(aside.Commit());
  EXPECT_EQ(zt::ReadFile(tmp / "x.img"), "new");
  EXPECT_EQ(ModeOf(tmp / "x.img"), 0604u);
  EXPECT_FALSE(zt::Exists(temp));
  EXPECT_EQ(aside.Path(), "");
}

TEST(AsideFile, DiscardOrDestructionRemovesIt) {
  zt::TempDir tmp;
  zt::WriteFile(tmp / "x.img", "old");
  for (const bool destroy : {false, true}) {
    std::string temp;
    {
      // The inner scope ends the object's life before the checks: the first pass discards by hand,
      // the second leaves removal to the destructor.
      AsideFile aside;
      const int fd = aside.Create(EndOf(tmp / "x.img"));
      ASSERT_GE(fd, 0);
      close(fd);
      temp = aside.Path();
      ASSERT_TRUE(zt::Exists(temp));
      if (!destroy) aside.Discard();
    }
    EXPECT_FALSE(zt::Exists(temp));
    EXPECT_EQ(zt::ReadFile(tmp / "x.img"), "old");
  }
}

// Several at once, as two packs in two threads make them: each is its own.
TEST(AsideFile, SeveralAtOnce) {
  zt::TempDir tmp;
  AsideFile first, second;
  const int fdFirst = first.Create(EndOf(tmp / "a.img"));
  ASSERT_GE(fdFirst, 0);
  const int fdSecond = second.Create(EndOf(tmp / "b.img"));
  ASSERT_GE(fdSecond, 0);
  ASSERT_EQ(write(fdFirst, "a", 1), 1);
  ASSERT_EQ(write(fdSecond, "b", 1), 1);
  close(fdFirst);
  close(fdSecond);
  EXPECT_TRUE(second.Commit());
  EXPECT_TRUE(first.Commit());
  EXPECT_EQ(zt::ReadFile(tmp / "a.img"), "a");
  EXPECT_EQ(zt::ReadFile(tmp / "b.img"), "b");
}

// The library touches no signal's action: an aside file leaves every
// handler and the mask as they were, and once the program asks for the list
// it holds SIGPIPE back while one exists (when asked to) and
// RemoveStandingFiles removes it, as the program's handler would.
TEST(AsideFile, TouchesNoHandlerAndListsItsFilesForTheProgram) {
  zt::TempDir tmp;
  auto handlerIsDefault = [] {
    struct sigaction now;
    EXPECT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    return !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
  };
  auto pipeHeld = [] {
    sigset_t mask;
    EXPECT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    return sigismember(&mask, SIGPIPE) == 1;
  };
  {
    AsideFile aside;
    const int fd = aside.Create(EndOf(tmp / "quiet.img"));
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_FALSE(pipeHeld());
    RemoveStandingFiles();  // no list yet: nothing removed
    EXPECT_TRUE(zt::Exists(aside.Path()));
  }
  const int kHandled[] = {SIGINT, SIGTERM};
  TrackAsideFiles(kHandled, 2, true);
  EXPECT_TRUE(handlerIsDefault());
  AsideFile aside;
  const int fd = aside.Create(EndOf(tmp / "cleaned.img"));
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(pipeHeld());
  const std::string hidden = aside.Path();
  RemoveStandingFiles();
  EXPECT_FALSE(zt::Exists(hidden));
  EXPECT_FALSE(aside.Commit());
  EXPECT_FALSE(pipeHeld());
  EXPECT_FALSE(zt::Exists(tmp / "cleaned.img"));
}

// The hidden name stays within the longest name a directory takes.
TEST(AsideFile, LongestNameStillFits) {
  zt::TempDir tmp;
  // With a NAME_MAX of 255, the leading dot, ".zarvok-" and six characters would add 15 and make
  // 270, so the hidden name cannot hold the whole target name.
  const std::string name(NAME_MAX, 'n');
  AsideFile aside;
  const int fd = aside.Create(EndOf(tmp / name));
  ASSERT_GE(fd, 0) << strerror(errno);
  close(fd);
  EXPECT_LE(fs::path(aside.Path()).filename().string().size(), size_t(NAME_MAX));
  ASSERT_TRUE(aside.Commit());
  EXPECT_TRUE(zt::Exists(tmp / name));
}

// A rename that cannot be made leaves nothing behind.
TEST(AsideFile, FailedCommitRemovesIt) {
  zt::TempDir tmp;
  AsideFile aside;
  const int fd = aside.Create(EndOf(tmp / "x.img"));
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string temp = aside.Path();
  // Made only after Create, when EndOf has already found nothing at the name, so it is the rename
  // that fails and not an earlier step.
  fs::create_directory(tmp / "x.img");
  zt::WriteFile(tmp / "x.img/inside", "x");  // a directory that is not empty takes no rename
  EXPECT_FALSE(aside.Commit());
  EXPECT_FALSE(zt::Exists(temp));
  EXPECT_EQ(aside.Path(), "");
}

TEST(AsideFile, MissingDirectoryIsAnError) {
  zt::TempDir tmp;
  AsideFile aside;
  // EndOf itself expects follow_links to succeed, so a missing parent directory counts as followed
  // and ENOENT first comes from Create.
  EXPECT_EQ(aside.Create(EndOf(tmp / "missing/x.img")), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(aside.Path(), "");
}

}  // namespace
