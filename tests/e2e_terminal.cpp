// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The progress line of both programs: drawn on standard error when that is a
// terminal (a real pseudo-terminal here) and the work lasts, wiped at the
// end; nothing of it in a pipe, and standard output the same bytes either
// way. The work is made to last by the preloaded shim, which makes every
// large read wait, whatever the machine's speed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "case_label.h"
#include "e2e_helpers.h"
#include "pack_layout.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

struct PtyRun {
  std::string out;  ///< standard output, a pipe
  std::string tty;  ///< what reached the terminal that standard error is
  int status = -1;
};

// Every read of 64 KiB or more waits this long: a 10 MiB pass lasts about
// two seconds, past the second of quiet before a line is drawn.
constexpr const char* kSlowMs = "200";

// Runs program with args, standard error on a new pseudo-terminal (the
// child's controlling terminal) and standard output on a pipe; with bSlow,
// under the shim's slow reads.
PtyRun RunOnPty(const std::string& program, const std::vector<std::string>& args, bool bSlow) {
  PtyRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << strerror(errno);
    return run;
  }
  const std::string slave = ptsname(master);
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    close(master);
    return run;
  }
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(120);
    dup2(fd, 2);
    dup2(outPipe[1], 1);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    unsetenv("NO_COLOR");
    if (bSlow) {
      setenv("LD_PRELOAD", ZARVOK_SHIM, 1);
      setenv("ZT_SHIM_SLOW_MS", kSlowMs, 1);
    }
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  close(outPipe[1]);
  zt::ReadBoth(master, run.tty, outPipe[0], run.out);
  close(master);
  close(outPipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return run;
}

// A source directory with a 10 MiB item, its image, and a second image of
// other content for the diff.
struct Release {
  zt::TempDir root;
  Release() {
    for (const char* name : {"a", "b"}) {
      zt::Layout layout;
      layout.Add("parameter", "parameter", zt::ParamText("0x1000000@0x1000(rootfs)"), 0x1000, 0);
      layout.Add("rootfs", "rootfs.img", zt::RandomBytes(10 << 20, name[0]), 0x1000000, 0x1000);
      layout.WriteFiles(root / name);
      zt::WriteFile(root / (std::string(name) + "/package-file"), layout.List());
      zt::WriteFile(root / (std::string(name) + ".img"), layout.Builder().Build());
    }
  }
};

struct TerminalCase {
  const char* label;
  bool info;  // zarvok-info, else zarvok
  std::vector<std::string> args;  // "@" stands for the release's directory
  /// The text standard output left on the row of the first line drawn.
  const char* prefix;
  int status;
};

class ProgressLine : public ::testing::TestWithParam<TerminalCase> {};

std::vector<std::string> ArgsIn(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(a[0] == '@' ? dir + a.substr(1) : a);
  return out;
}

TEST_P(ProgressLine, IsDrawnOnATerminalAndNowhereElse) {
  const TerminalCase& c = GetParam();
  Release release;
  const std::string program = c.info ? zt::ZarvokInfoPath() : zt::ZarvokPath();
  const PtyRun tty = RunOnPty(program, ArgsIn(c.args, release.root.path()), true);
  // Whatever the first run wrote (the unpacked files, the extracted item)
  // is written again by the second.
  zt::RunOptions opt;
  opt.in_child = [] {
    setenv("LD_PRELOAD", ZARVOK_SHIM, 1);
    setenv("ZT_SHIM_SLOW_MS", kSlowMs, 1);
  };
  const zt::RunResult pipe = zt::Run(program, ArgsIn(c.args, release.root.path()), opt);
  EXPECT_EQ(tty.status, c.status) << tty.out;
  EXPECT_EQ(pipe.status, c.status);
  EXPECT_EQ(tty.out, pipe.out);
  EXPECT_EQ(pipe.err, "");
  // Each drawing starts at the row's start: the prefix, done of total with
  // the share, the rate and the time left.
  const std::string prefix = c.prefix;
  const std::regex line("\r" + std::regex_replace(prefix, std::regex("\\."), "\\.") +
                        "[0-9.]+ (B|KiB|MiB) of 10\\.0 MiB \\([0-9]+%\\), [0-9.]+ (B|KiB|MiB)/s, "
                        "([0-9]+:[0-9]{2}|--:--) left");
  EXPECT_TRUE(std::regex_search(tty.tty, line)) << tty.tty;
  // Wiped at the end: blanks over the last line, the cursor back where
  // standard output left it.
  const std::string p = "(" + std::regex_replace(prefix, std::regex("\\."), "\\.") + ")?";
  const std::regex wiped("\r" + p + " {40,}\r" + p + "$");
  EXPECT_TRUE(std::regex_search(tty.tty, wiped)) << tty.tty;
  EXPECT_EQ(tty.tty.find('\n'), std::string::npos) << tty.tty;
  EXPECT_EQ(tty.tty.find('\x1b'), std::string::npos) << tty.tty;
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, ProgressLine,
    ::testing::Values(TerminalCase{"Pack", false, {"-pack", "@/a", "@/new.img"}, "", 0},
                      TerminalCase{"Unpack", false, {"-unpack", "@/a.img", "@/out"}, "Check file... ", 0},
                      TerminalCase{"Verify", true, {"--verify", "@/a.img"}, "", 0},
                      TerminalCase{"Checksums", true, {"--checksums", "@/a.img"}, "", 0},
                      TerminalCase{"Diff", true, {"--diff", "@/a.img", "@/b.img"}, "", 1},
                      TerminalCase{"Extract", true, {"--extract", "rootfs", "-o", "@/rootfs.out", "@/a.img"}, "", 0}),
    zt::ByLabel());

// Work that ends within the second of quiet draws nothing, on a terminal
// too.
TEST(Terminal, ShortWorkDrawsNothing) {
  Release release;
  const PtyRun pack = RunOnPty(zt::ZarvokPath(), {"-pack", release.root / "a", release.root / "new.img"}, false);
  EXPECT_EQ(pack.status, 0);
  EXPECT_EQ(pack.tty, "");
  const PtyRun verify = RunOnPty(zt::ZarvokInfoPath(), {"--verify", release.root / "a.img"}, false);
  EXPECT_EQ(verify.status, 0);
  EXPECT_EQ(verify.tty, "");
}

}  // namespace
