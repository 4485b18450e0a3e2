// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Packing and unpacking when the file system fails them: a full device, a
// file-size limit, a read-only source directory, unreadable inputs, missing
// destinations, a directory in place of an item file, and interrupts. Each
// failure must end in an error line and a non-zero status, change no input
// file, and leave the directory's own package list in place.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

const char kParameter[] =
    "FIRMWARE_VER: 1.2.3\nMACHINE_MODEL: T1\n"
    "CMDLINE: mtdparts=f:0x2000@0x2000(boot),0x8000@0x4000(kernel),-@0xC000(big)\n";
const char kOwnList[] = "parameter parameter.txt\nkernel kernel.bin\nboot boot.img\n";
const char kUserList[] = "parameter parameter.txt\nboot boot.img\nkernel kernel.bin\n";

std::string Failed() { return zt::ErrorLine("------ FAILED ------"); }

// Permission bits stop nothing for root: children that must meet them run
// as nobody. False when that cannot be arranged here.
bool CanRunUnprivileged() {
  if (geteuid() != 0) return true;
  pid_t pid = fork();
  if (pid == 0) _exit(setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BecomeNobody() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(122);
}

// Every file under root with its content and permission bits.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(entry.path(), root).string();
    struct stat st;
    lstat(entry.path().c_str(), &st);
    std::string mode = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) {
      chmod(entry.path().c_str(), 0644);  // root reads it either way; the bits are restored below
      files[rel] = mode + ":" + zt::ReadFile(entry.path().string());
      chmod(entry.path().c_str(), st.st_mode & 07777);
    } else {
      files[rel] = mode;
    }
  }
  return files;
}

// A source directory of three items, a user's package list beside it, and a
// directory for outputs that anyone may write to.
class FaultFixture : public ::testing::Test {
 public:
  void SetUp() override {
    chmod(tmp.path().c_str(), 0755);  // reachable for the unprivileged children
    zt::WriteFile(src("parameter.txt"), kParameter);
    zt::WriteFile(src("boot.img"), zt::RandomBytes(5000, 1));
    zt::WriteFile(src("kernel.bin"), zt::RandomBytes(300000, 2));
    zt::WriteFile(src("package-file"), kOwnList);
    zt::WriteFile(userList(), kUserList);
    fs::create_directories(out(""));
    // The unprivileged children must reach the tool and read the inputs
    // whatever the umask and wherever the build tree lives: run a copy of
    // the tool from here and open the modes up.
    fs::create_directories(tmp / "bin");
    fs::copy_file(zt::ZarvokPath(), tool());
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
      chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    chmod(tool().c_str(), 0755);
    chmod(srcDir().c_str(), 0777);  // the children swap package lists in it
    chmod(out("").c_str(), 0777);
  }

  std::string tool() const { return tmp / "bin/zarvok"; }
  zt::RunResult Tool(const std::vector<std::string>& args, const zt::RunOptions& options = {}) const {
    return zt::Run(tool(), args, options);
  }

  std::string src(const std::string& rel) const { return tmp / ("src/" + rel); }
  std::string srcDir() const { return tmp / "src"; }
  std::string userList() const { return tmp / "user.list"; }
  std::string out(const std::string& rel) const { return tmp / ("out/" + rel); }

  // The pack command line, with or without the user's package list.
  std::vector<std::string> PackArgs(const std::string& image, bool named) const {
    std::vector<std::string> args = {"-pack", srcDir(), image};
    if (named) args.push_back(userList());
    return args;
  }

  void ExpectInputsIntact(const std::map<std::string, std::string>& before) {
    EXPECT_EQ(Snapshot(srcDir()), before) << "the source directory changed";
    EXPECT_EQ(zt::ReadFile(userList()), kUserList);
    EXPECT_FALSE(zt::Exists(src("pack.tmp")));
  }

  void ExpectFailure(const zt::RunResult& r, const std::string& message, int status) {
    EXPECT_NE(r.out.find(zt::ErrorLine(message)), std::string::npos) << r.out;
    ASSERT_GE(r.out.size(), Failed().size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - Failed().size()), Failed()) << "the failure verdict is not the last line";
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.err, "");
  }

  zt::TempDir tmp;
};

// ---- Faults while packing, each with and without a named package list -----

struct PackFault {
  const char* label;
  bool unprivileged;  // needs permission bits to bite
  // Spoils the fixture; returns the image path to use.
  std::function<std::string(FaultFixture&)> arrange;
  std::function<void()> in_child;
  std::function<std::string(FaultFixture&)> message;
};

class PackFaults : public FaultFixture, public ::testing::WithParamInterface<std::tuple<PackFault, bool>> {};

TEST_P(PackFaults, ErrorLineAndNothingLost) {
  const PackFault& c = std::get<0>(GetParam());
  const bool named = std::get<1>(GetParam());
  if (c.unprivileged && !CanRunUnprivileged())
    GTEST_SKIP() << "cannot run the child as an unprivileged user here; permission bits would stop nothing";
  const std::string image = c.arrange(*this);
  const auto before = Snapshot(srcDir());
  zt::RunOptions options;
  options.in_child = [&] {
    if (c.in_child) c.in_child();
    if (c.unprivileged) BecomeNobody();
  };
  zt::RunResult r = Tool(PackArgs(image, named), options);
  ASSERT_NE(r.status, 122) << "could not drop privileges in the child";
  ExpectFailure(r, c.message(*this), 254);
  ExpectInputsIntact(before);
  EXPECT_EQ(zt::ReadFile(src("package-file")), kOwnList);
}

const PackFault kPackFaults[] = {
    {"ImageOnFullDevice", false, [](FaultFixture&) { return std::string("/dev/full"); }, nullptr,
     [](FaultFixture&) { return std::string("Error:<AddFile> write file failed,err=28!"); }},
    {"FileSizeLimitMidImage", false, [](FaultFixture& f) { return f.out("limited.img"); },
     [] {
       rlimit limit{64 * 1024, 64 * 1024};
       setrlimit(RLIMIT_FSIZE, &limit);
     },
     [](FaultFixture&) { return std::string("Error:<AddFile> write file failed,err=27!"); }},
    {"UnreadableItemFile", true,
     [](FaultFixture& f) {
       chmod(f.src("boot.img").c_str(), 0);
       return f.out("x.img");
     },
     nullptr, [](FaultFixture&) { return std::string("Error:<AddFile> open file failed,err=13!"); }},
    {"UnreadableParameterFile", true,
     [](FaultFixture& f) {
       chmod(f.src("parameter.txt").c_str(), 0);
       return f.out("x.img");
     },
     nullptr,
     [](FaultFixture& f) {
       return "Error:<ParseParamFile> open file failed,err=13,file=" + f.src("parameter.txt") + "!";
     }},
    {"ImageParentMissing", false, [](FaultFixture& f) { return f.out("missing/x.img"); }, nullptr,
     [](FaultFixture& f) { return "Error:<PackImage> open/create file failed,err=2,file=" + f.out("missing/x.img") + "!"; }},
    {"ItemFileIsDirectory", false,
     [](FaultFixture& f) {
       fs::remove(f.src("boot.img"));
       fs::create_directory(f.src("boot.img"));
       return f.out("x.img");
     },
     nullptr, [](FaultFixture&) { return std::string("Error:<AddFile> read file failed,err=21!"); }},
};

INSTANTIATE_TEST_SUITE_P(Faults, PackFaults, ::testing::Combine(::testing::ValuesIn(kPackFaults), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  (std::get<1>(info.param) ? "_NamedList" : "_OwnList");
                         });

// ---- A source directory where nothing can be created -----------------------

TEST_F(FaultFixture, ReadOnlySourceWithNamedListChangesNothing) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot run the child as an unprivileged user here";
  chmod(srcDir().c_str(), 0555);
  const auto before = Snapshot(srcDir());
  zt::RunOptions options;
  options.in_child = BecomeNobody;
  zt::RunResult r = Tool(PackArgs(out("x.img"), true), options);
  ExpectFailure(r, "Error:<PackImage> backup package-file failed,err=13,file=" + src("package-file") + "!", 254);
  ExpectInputsIntact(before);
  EXPECT_FALSE(zt::Exists(out("x.img")));
}

TEST_F(FaultFixture, ReadOnlySourceWithoutOwnListRefusesNamedList) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot run the child as an unprivileged user here";
  fs::remove(src("package-file"));
  chmod(srcDir().c_str(), 0555);
  const auto before = Snapshot(srcDir());
  zt::RunOptions options;
  options.in_child = BecomeNobody;
  zt::RunResult r = Tool(PackArgs(out("x.img"), true), options);
  ExpectFailure(r, "Error:<PackImage> copy package-file failed,err=13,file=" + userList() + "!", 254);
  ExpectInputsIntact(before);
  EXPECT_FALSE(zt::Exists(src("package-file")));
}

// The parameter container is built in memory, so packing needs no file in
// the source directory.
TEST_F(FaultFixture, ReadOnlySourceWithoutNamedListPacks) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot run the child as an unprivileged user here";
  chmod(srcDir().c_str(), 0555);
  const auto before = Snapshot(srcDir());
  zt::RunOptions options;
  options.in_child = BecomeNobody;
  zt::RunResult r = Tool(PackArgs(out("x.img"), false), options);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Make firmware OK!\n"), std::string::npos);
  EXPECT_EQ(Snapshot(srcDir()), before);
  // And what was packed comes back.
  zt::RunResult u = Tool({"-unpack", out("x.img"), out("unpacked")});
  ASSERT_EQ(u.status, 0) << u.out;
  EXPECT_EQ(zt::ReadFile(out("unpacked/boot.img")), zt::RandomBytes(5000, 1));
  EXPECT_EQ(zt::ReadFile(out("unpacked/parameter.txt")), kParameter);
}

// ---- Unpacking into a destination whose parent is missing ------------------

TEST_F(FaultFixture, UnpackDestinationParentMissing) {
  ASSERT_EQ(Tool(PackArgs(out("good.img"), false)).status, 0);
  const std::string image = zt::ReadFile(out("good.img"));
  zt::RunResult r = Tool({"-unpack", out("good.img"), out("missing/dest")});
  EXPECT_NE(r.out.find(zt::ErrorLine("Error:<UnpackFile> open/create file failed,err=2,file=" +
                                     out("missing/dest/parameter.txt") + "!")),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 253);
  EXPECT_FALSE(zt::Exists(out("missing")));
  EXPECT_EQ(zt::ReadFile(out("good.img")), image);
}

// An item whose name is the image's own, unpacked into the image's directory:
// the image must not be truncated by the output it is read for.
TEST_F(FaultFixture, UnpackNeverOverwritesItsImage) {
  zt::WriteFile(src("package-file"), "parameter parameter.txt\nboot boot.img\nself fw.img\n");
  zt::WriteFile(src("fw.img"), "the item of the image's name");
  ASSERT_EQ(Tool(PackArgs(out("fw.img"), false)).status, 0);
  const std::string image = zt::ReadFile(out("fw.img"));
  zt::RunResult r = Tool({"-unpack", out("fw.img"), out("")});
  ExpectFailure(r, "Error:<UnpackFile> the output would overwrite the image,file=" + out("fw.img") + "!", 253);
  EXPECT_EQ(zt::ReadFile(out("fw.img")), image);
  EXPECT_EQ(zt::ReadFile(out("boot.img")), zt::RandomBytes(5000, 1));  // the items before it are out
}

// ---- Interrupts while a named package list stands in the directory ---------

struct InterruptCase {
  const char* label;
  int sig;
  bool ownList;  // whether the directory has a package-file of its own
};

class PackInterrupt : public FaultFixture, public ::testing::WithParamInterface<InterruptCase> {};

// The signal arrives while a large sparse item is copied, that is while the
// user's list stands in the directory: the directory's own list must be back
// (or absent, as it was), no pack.tmp left, and the status must still tell
// the signal.
TEST_P(PackInterrupt, RestoresPackageListAndDiesOfTheSignal) {
  const InterruptCase& c = GetParam();
  if (!c.ownList) fs::remove(src("package-file"));
  {
    int fd = open(src("big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 8LL << 30), 0) << "cannot make an 8 GiB sparse file here";
    close(fd);
  }
  zt::WriteFile(userList(), "parameter parameter.txt\nbig big.bin\n");
  const std::string image = out("x.img");

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    // Ignored dispositions would pass through exec: start from the defaults.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    std::string bin = zt::ZarvokPath(), list = userList(), dir = srcDir(), img = image;
    char* argv[] = {bin.data(), const_cast<char*>("-pack"), dir.data(), img.data(), list.data(), nullptr};
    execv(argv[0], argv);
    _exit(121);
  }
  // Once the image holds more than the header and the parameter, the big item
  // is being copied.
  bool copying = false;
  for (int i = 0; i < 2000 && !copying; ++i) {
    struct stat st;
    copying = stat(image.c_str(), &st) == 0 && st.st_size > (1 << 20);
    if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, c.sig);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(copying) << "the child never started copying the big item";
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the child was not ended by the signal, status " << wstatus;
  EXPECT_EQ(WTERMSIG(wstatus), c.sig);
  if (c.ownList)
    EXPECT_EQ(zt::ReadFile(src("package-file")), kOwnList);
  else
    EXPECT_FALSE(zt::Exists(src("package-file")));
  EXPECT_FALSE(zt::Exists(src("pack.tmp")));
  EXPECT_EQ(zt::ReadFile(userList()), "parameter parameter.txt\nbig big.bin\n");
  fs::remove(image);
}

INSTANTIATE_TEST_SUITE_P(Faults, PackInterrupt,
                         ::testing::Values(InterruptCase{"Sigint_OwnList", SIGINT, true},
                                           InterruptCase{"Sigterm_OwnList", SIGTERM, true},
                                           InterruptCase{"Sighup_OwnList", SIGHUP, true},
                                           InterruptCase{"Sigint_NoOwnList", SIGINT, false},
                                           InterruptCase{"Sigterm_NoOwnList", SIGTERM, false},
                                           InterruptCase{"Sighup_NoOwnList", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
