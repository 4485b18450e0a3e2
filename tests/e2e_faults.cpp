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
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "case_label.h"
#include "image_builder.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using zt::operator<<;  // case rows print as their label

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

// For a child about to run the tool: every signal at its default action and
// none blocked, whatever the test process inherited, and no core files.
void DefaultSignals() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

// Starts the tool with args, output to /dev/null; returns its pid.
pid_t Start(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    DefaultSignals();
    std::string bin = zt::ZarvokPath();
    std::vector<std::string> all = {bin};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }
  return pid;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct InterruptCase {
  const char* label;
  int sig;
};

class PackInterrupt : public FaultFixture, public ::testing::WithParamInterface<std::tuple<InterruptCase, bool>> {};

// The signal arrives while a large item is copied, that is while the user's
// list stands in the directory: the directory's own list must be back (or
// absent, as it was), no pack.tmp left, and the status must still tell the
// signal. The item is a FIFO that the test feeds and keeps open, so the run
// is held in the middle of the copy.
TEST_P(PackInterrupt, RestoresPackageListAndDiesOfTheSignal) {
  const InterruptCase& c = std::get<0>(GetParam());
  const bool ownList = std::get<1>(GetParam());  // whether the directory has a package-file of its own
  if (!ownList) fs::remove(src("package-file"));
  ASSERT_EQ(mkfifo(src("big.bin").c_str(), 0644), 0);
  const int fifo = open(src("big.bin").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  zt::WriteFile(userList(), "parameter parameter.txt\nbig big.bin\n");
  const std::string image = out("x.img");

  pid_t pid = Start({"-pack", srcDir(), image, userList()});
  ASSERT_GE(pid, 0);
  // Once the image holds more than the header and the parameter, the big item
  // is being copied.
  const std::string chunk(64 * 1024, 'x');
  bool copying = false;
  for (int i = 0; i < 2000 && !copying; ++i) {
    while (write(fifo, chunk.data(), chunk.size()) > 0) {
    }
    struct stat st;
    copying = stat(image.c_str(), &st) == 0 && st.st_size > (1 << 20);
    if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, c.sig);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(copying) << "the child never started copying the big item";
  // A sanitizer build hands the fault signals to the sanitizer's own handler
  // (the one they had before the swap), which reports and exits instead.
  if (!(kSanitized && (c.sig == SIGSEGV || c.sig == SIGBUS))) {
    EXPECT_TRUE(WIFSIGNALED(wstatus)) << "the child was not ended by the signal, status " << wstatus;
    EXPECT_EQ(WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0, c.sig);
  }
  if (ownList)
    EXPECT_EQ(zt::ReadFile(src("package-file")), kOwnList);
  else
    EXPECT_FALSE(zt::Exists(src("package-file")));
  EXPECT_FALSE(zt::Exists(src("pack.tmp")));
  EXPECT_EQ(zt::ReadFile(userList()), "parameter parameter.txt\nbig big.bin\n");
  close(fifo);
  fs::remove(image);
}

// Every signal whose default action ends a process, bar SIGKILL and SIGSTOP
// (below) and SIGPIPE (held back; below).
INSTANTIATE_TEST_SUITE_P(Faults, PackInterrupt,
                         ::testing::Combine(::testing::Values(InterruptCase{"Sigint", SIGINT},
                                                              InterruptCase{"Sigterm", SIGTERM},
                                                              InterruptCase{"Sighup", SIGHUP},
                                                              InterruptCase{"Sigquit", SIGQUIT},
                                                              InterruptCase{"Sigusr1", SIGUSR1},
                                                              InterruptCase{"Sigusr2", SIGUSR2},
                                                              InterruptCase{"Sigalrm", SIGALRM},
                                                              InterruptCase{"Sigabrt", SIGABRT},
                                                              InterruptCase{"Sigsegv", SIGSEGV},
                                                              InterruptCase{"Sigbus", SIGBUS},
                                                              InterruptCase{"Sigxcpu", SIGXCPU},
                                                              InterruptCase{"Sigvtalrm", SIGVTALRM},
                                                              InterruptCase{"Sigprof", SIGPROF},
                                                              InterruptCase{"Sigpwr", SIGPWR},
                                                              InterruptCase{"Sigrtmin", SIGRTMIN}),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  (std::get<1>(info.param) ? "_OwnList" : "_NoOwnList");
                         });

// ---- Runs held at an item file -----------------------------------------------
//
// The named list adds an item whose file is a FIFO that the test keeps open
// for writing: a run blocks in its read, with the swap standing, until the
// test lets go.

class HeldPack : public FaultFixture {
 public:
  void SetUp() override {
    FaultFixture::SetUp();
    ASSERT_EQ(mkfifo(src("held").c_str(), 0644), 0);
    fifo = open(src("held").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    zt::WriteFile(userList(), kHeldList);
  }
  void TearDown() override { Release(); }
  // The run reads the end of the item and goes on.
  void Release() {
    if (fifo >= 0) close(fifo);
    fifo = -1;
  }
  // Whether the named list stands in the directory, the directory's own aside.
  bool SwapStands() const {
    return zt::Exists(src("pack.tmp")) && zt::Exists(src("package-file")) &&
           zt::ReadFile(src("package-file")) == kHeldList;
  }
  bool WaitForSwap() const {
    for (int i = 0; i < 2000; ++i) {
      if (SwapStands()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string BusyLine() const {
    return zt::ErrorLine("Error:<PackImage> another run is packing this directory with a named package list,dir=" +
                         srcDir() + "/!");
  }

  static constexpr const char* kHeldList = "parameter parameter.txt\nboot boot.img\nheld held\n";
  int fifo = -1;
};

// SIGKILL leaves the directory's list as pack.tmp and the stand-in as
// package-file. The same command again must neither pack with the stand-in
// nor write over pack.tmp: it names pack.tmp and stops.
TEST_F(HeldPack, AfterSigkillTheListWaitsInPackTmpAndIsNeverOverwritten) {
  pid_t pid = Start(PackArgs(out("x.img"), true));
  ASSERT_GE(pid, 0);
  const bool stood = WaitForSwap();
  kill(pid, SIGKILL);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(stood) << "the named list never stood in the directory";
  EXPECT_EQ(zt::ReadFile(src("pack.tmp")), kOwnList);
  EXPECT_EQ(zt::ReadFile(src("package-file")), kHeldList);

  // A run that went on must not hang at the item.
  Release();
  fs::remove(src("held"));
  zt::WriteFile(src("held"), "data");
  const auto before = Snapshot(srcDir());
  zt::RunResult r = Tool(PackArgs(out("x.img"), true));
  ExpectFailure(r,
                "Error:<PackImage> " + srcDir() +
                    "/pack.tmp is left by an interrupted run and may be this directory's own package list: put it "
                    "back as package-file or remove it, then pack again!",
                254);
  EXPECT_EQ(Snapshot(srcDir()), before);
  EXPECT_EQ(zt::ReadFile(src("pack.tmp")), kOwnList);
}

// Parallel build jobs packing one directory: while one run holds the swap,
// every other is refused at once and touches nothing; the directory's list
// comes back whole.
TEST_F(HeldPack, OverlappingRunsAreRefusedWhileOneSwaps) {
  constexpr int kRuns = 4;
  std::vector<std::future<zt::RunResult>> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(std::async(std::launch::async,
                              [this, i] { return Tool(PackArgs(out("x" + std::to_string(i) + ".img"), true)); }));
  // All but the one that holds the swap end on their own.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int ended = 0;
  while (std::chrono::steady_clock::now() < until && ended < kRuns - 1) {
    ended = 0;
    for (auto& run : runs) ended += run.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ended, kRuns - 1) << "runs did not exclude each other";
  EXPECT_TRUE(SwapStands());
  Release();
  int succeeded = 0;
  for (auto& run : runs) {
    zt::RunResult r = run.get();
    EXPECT_EQ(r.err, "");
    if (r.status == 0) {
      ++succeeded;
      EXPECT_NE(r.out.find("Make firmware OK!\n"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, zt::TitleLine() + "------ PACKAGE ------\n" + BusyLine() + Failed());
      EXPECT_EQ(r.status, 254);
    }
  }
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(zt::ReadFile(src("package-file")), kOwnList);
  EXPECT_FALSE(zt::Exists(src("pack.tmp")));
  EXPECT_EQ(zt::ReadFile(userList()), kHeldList);
}

// ---- A closed output ---------------------------------------------------------

// `zarvok -pack SRC IMAGE LIST | head -c1`: the output of a long list fills
// the pipe long after its reader has gone. The run must not die halfway with
// the stand-in in place; it finishes, puts the list back, and only then ends
// of SIGPIPE as any program writing to a closed pipe does.
TEST_F(FaultFixture, ClosedOutputPipeStopsNothingHalfway) {
  std::string list = kUserList;
  for (int i = 0; i < 3000; ++i) list += "copy" + std::to_string(i) + " boot.img\n";
  zt::WriteFile(userList(), list);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    DefaultSignals();
    std::vector<std::string> all = {zt::ZarvokPath(), "-pack", srcDir(), out("x.img"), userList()};
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }
  close(fds[0]);  // the reader is gone before the first line is written
  close(fds[1]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "status " << wstatus;
  EXPECT_EQ(WTERMSIG(wstatus), SIGPIPE);
  EXPECT_TRUE(zt::ReadFile(src("package-file")) == kOwnList) << "the directory's list is not back";
  EXPECT_FALSE(zt::Exists(src("pack.tmp")));
  EXPECT_TRUE(zt::ReadFile(userList()) == list);
  EXPECT_EQ(zt::ZarvokInfo({"--verify", out("x.img")}).status, 0) << "the image was not finished";
}

// ---- The directory's list comes back as itself ------------------------------

struct KeptCase {
  const char* label;
  // Turns the directory's package-file into the shape under test.
  std::function<void(FaultFixture&)> arrange;
  std::function<void(FaultFixture&)> check;
  mode_t umask;
};

class ListKeptAsItself : public FaultFixture, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(ListKeptAsItself, AfterANamedListRun) {
  const KeptCase& c = GetParam();
  c.arrange(*this);
  zt::RunOptions options;
  options.in_child = [&] { umask(c.umask); };
  zt::RunResult r = Tool(PackArgs(out("x.img"), true), options);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(zt::Exists(src("pack.tmp")));
  c.check(*this);
}

const KeptCase kKeptCases[] = {
    {"SymbolicLink",
     [](FaultFixture& f) {
       zt::WriteFile(f.tmp / "lists/own", kOwnList);
       fs::remove(f.src("package-file"));
       fs::create_symlink("../lists/own", f.src("package-file"));
     },
     [](FaultFixture& f) {
       ASSERT_TRUE(fs::is_symlink(f.src("package-file")));
       EXPECT_EQ(fs::read_symlink(f.src("package-file")), "../lists/own");
       EXPECT_EQ(zt::ReadFile(f.tmp / "lists/own"), kOwnList);
     },
     022},
    {"HardLink",
     [](FaultFixture& f) { fs::create_hard_link(f.src("package-file"), f.tmp / "other-name"); },
     [](FaultFixture& f) {
       EXPECT_TRUE(fs::equivalent(f.src("package-file"), f.tmp / "other-name"));
       EXPECT_EQ(fs::hard_link_count(f.src("package-file")), 2u);
       EXPECT_EQ(zt::ReadFile(f.src("package-file")), kOwnList);
     },
     022},
    {"Mode0664UnderUmask077", [](FaultFixture& f) { chmod(f.src("package-file").c_str(), 0664); },
     [](FaultFixture& f) {
       struct stat st;
       ASSERT_EQ(stat(f.src("package-file").c_str(), &st), 0);
       EXPECT_EQ(st.st_mode & 07777, 0664u);
       EXPECT_EQ(zt::ReadFile(f.src("package-file")), kOwnList);
     },
     077},
};

INSTANTIATE_TEST_SUITE_P(Faults, ListKeptAsItself, ::testing::ValuesIn(kKeptCases),
                         zt::ByLabel());

// ---- Allocation failures -----------------------------------------------------
//
// A table of 65551 items needs 7 MiB for the records alone, however the
// text around them is read. Each run gets the address space that a small run
// of the same command needs, plus 2 MiB: too little for the table.

zt::RunResult RunLimited(const FaultFixture& f, const std::vector<std::string>& args, rlim_t limit) {
  zt::RunOptions options;
  options.in_child = [limit] {
    rlimit as{limit, limit};
    setrlimit(RLIMIT_AS, &as);
  };
  return f.Tool(args, options);
}

// The smallest limit, to `step`, under which works(limit) holds; 0 when none
// up to 2 GiB does (a sanitizer build reserves far more than that).
rlim_t SmallestLimit(const std::function<bool(rlim_t)>& works, rlim_t step = 1 << 20) {
  rlim_t high = rlim_t(2048) << 20;
  if (!works(high)) return 0;
  rlim_t low = 1 << 20;
  while (high - low > step) {
    rlim_t mid = low + (high - low) / 2;
    (works(mid) ? high : low) = mid;
  }
  return high;
}

// The smallest limit, to 1 MiB, under which args succeeds.
rlim_t SmallestWorkingLimit(const FaultFixture& f, const std::vector<std::string>& args) {
  return SmallestLimit([&](rlim_t limit) { return RunLimited(f, args, limit).status == 0; });
}

// zarvok-info in the fixture's output directory, under an address-space limit.
zt::RunResult InfoLimited(const FaultFixture& f, const std::vector<std::string>& args, rlim_t limit) {
  zt::RunOptions options;
  options.cwd = f.out("");
  options.in_child = [limit] {
    rlimit as{limit, limit};
    setrlimit(RLIMIT_AS, &as);
  };
  return zt::ZarvokInfo(args, options);
}

constexpr size_t kMostItems = 65551;
constexpr rlim_t kTooLittle = 2 << 20;

void ExpectErrorLineAndFailure(const zt::RunResult& r, int status) {
  EXPECT_EQ(r.status, status) << r.out;
  EXPECT_NE(r.out.find("\x1b[30;41mError:<"), std::string::npos) << r.out;
  ASSERT_GE(r.out.size(), Failed().size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - Failed().size()), Failed());
  EXPECT_EQ(r.err, "");
}

TEST_F(FaultFixture, PackOutOfMemoryIsAnErrorAndPutsTheListBack) {
  const rlim_t limit = SmallestWorkingLimit(*this, PackArgs(out("small.img"), true));
  if (limit == 0) GTEST_SKIP() << "the tool does not run under an address-space limit here";
  std::string list = kUserList;
  for (size_t i = 3; i < kMostItems; ++i) list += "i" + std::to_string(i) + " boot.img\n";
  zt::WriteFile(userList(), list);
  zt::RunResult r = RunLimited(*this, PackArgs(out("x.img"), true), limit + kTooLittle);
  ExpectErrorLineAndFailure(r, 254);
  // Compared without printing: the lists are a megabyte long.
  EXPECT_TRUE(zt::ReadFile(src("package-file")) == kOwnList) << "the directory's list is not back";
  EXPECT_FALSE(zt::Exists(src("pack.tmp")));
  EXPECT_TRUE(zt::ReadFile(userList()) == list);
}

// An image of 65551 empty items, laid out by hand.
std::string ImageOfMostItems() {
  const size_t n = kMostItems;
  const size_t reserved = (140 + 112 * n + 2047) / 2048 * 2048;
  std::string body(reserved, '\0');
  zt::PutText(body, zt::at::kTag, 4, "QVZK");
  zt::PutLe32(body, zt::at::kSize, uint32_t(reserved));
  zt::PutText(body, zt::at::kExtension, 2, "Uf");
  zt::PutLe16(body, zt::at::kExtension + 2, uint16_t(n - 16));
  zt::PutLe32(body, zt::at::kItemCount, 16);
  for (size_t i = 0; i < n; ++i) {
    const size_t rec = zt::at::Record(i);
    zt::PutText(body, rec + zt::at::kName, 32, "i" + std::to_string(i));
    zt::PutText(body, rec + zt::at::kFile, 60, "empty");
    zt::PutLe32(body, rec + zt::at::kOffset, uint32_t(reserved));
    zt::PutLe32(body, rec + zt::at::kFlashOffset, 0xFFFFFFFF);
  }
  return zt::Seal(body);
}

TEST_F(FaultFixture, UnpackOutOfMemoryIsAnError) {
  ASSERT_EQ(Tool(PackArgs(out("small.img"), false)).status, 0);
  const rlim_t limit = SmallestWorkingLimit(*this, {"-unpack", out("small.img"), out("small")});
  if (limit == 0) GTEST_SKIP() << "the tool does not run under an address-space limit here";
  zt::WriteFile(out("many.img"), ImageOfMostItems());
  ASSERT_EQ(Tool({"-unpack", out("many.img"), out("many")}).status, 0) << "the image itself must unpack";
  zt::RunResult r = RunLimited(*this, {"-unpack", out("many.img"), out("many")}, limit + kTooLittle);
  ExpectErrorLineAndFailure(r, 253);
}

// zarvok-info: a table too large for the memory it has is a message and a
// documented status (3; --diff, which cannot compare then, 2), never an abort.
TEST_F(FaultFixture, InfoOutOfMemoryIsAMessageAndAStatus) {
  ASSERT_EQ(Tool(PackArgs(out("small.img"), false)).status, 0);
  const rlim_t limit = SmallestLimit([&](rlim_t l) {
    return InfoLimited(*this, {"--diff", "small.img", "small.img"}, l).status == 0;
  });
  if (limit == 0) GTEST_SKIP() << "the tool does not run under an address-space limit here";
  zt::WriteFile(out("many.img"), ImageOfMostItems());
  ASSERT_EQ(zt::ZarvokInfo({"--verify", out("many.img")}).status, 0) << "the image itself must load";
  struct Row {
    std::vector<std::string> args;
    int status;
  };
  for (const Row& row : {Row{{"many.img"}, 3}, Row{{"--json", "many.img"}, 3}, Row{{"--check", "many.img"}, 3},
                         Row{{"--diff", "many.img", "small.img"}, 2}}) {
    zt::RunResult r = InfoLimited(*this, row.args, limit + kTooLittle);
    EXPECT_EQ(r.status, row.status) << row.args[0] << ": " << r.err;
    EXPECT_EQ(r.err, "zarvok-info: out of memory\n") << row.args[0];
  }
}

// Wherever --extract runs out of memory, the file it was writing beside -o
// FILE is removed and FILE stays as it was: every limit from the smallest
// under which it succeeds down to where it cannot start, in steps of 64 KiB.
TEST_F(FaultFixture, InfoExtractOutOfMemoryLeavesNoFileAside) {
  zt::WriteFile(out("fw/parameter.txt"), kParameter);
  zt::WriteFile(out("fw/big.bin"), zt::RandomBytes(4 << 20, 5));
  zt::WriteFile(out("fw/package-file"), "parameter parameter.txt\nbig big.bin\n");
  ASSERT_EQ(Tool({"-pack", out("fw"), out("big.img")}).status, 0);
  const std::vector<std::string> args = {"--extract", "big", "-o", "big.out", "big.img"};
  auto run = [&](rlim_t limit) {
    zt::WriteFile(out("big.out"), "old");
    return InfoLimited(*this, args, limit);
  };
  const rlim_t limit = SmallestLimit([&](rlim_t l) { return run(l).status == 0; }, 64 << 10);
  if (limit == 0) GTEST_SKIP() << "the tool does not run under an address-space limit here";
  int outOfMemory = 0;
  for (rlim_t l = limit - (64 << 10); l > limit - (4 << 20); l -= 64 << 10) {
    zt::RunResult r = run(l);
    EXPECT_EQ(zt::ReadFile(out("big.out")), "old") << l;
    for (const auto& entry : fs::directory_iterator(out("")))
      EXPECT_NE(entry.path().filename().string().rfind(".big.out", 0), 0u) << l << ": " << entry.path();
    if (r.status != 3) {
      // Below the band where it runs out of memory it cannot even start:
      // the loader fails (127), or the C++ runtime, without memory for its
      // emergency pool, aborts at the first throw. Never an uncaught one.
      EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << l << ": " << r.err;
      break;
    }
    ++outOfMemory;
    EXPECT_EQ(r.err, "zarvok-info: out of memory\n") << l;
  }
  EXPECT_GT(outOfMemory, 0);
}

}  // namespace
