// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Packing and unpacking when the file system fails them: a full disk, a
// file-size limit, unreadable inputs, missing destinations, a directory in
// place of an item file, an item file that changes while it is read, and
// interrupts. (A read-only source directory, which packs, is e2e_pack's.) Each failure must end in an
// error line and a non-zero status, change no input file, and leave the
// image path as it was, with nothing beside it.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "sanitizers.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using zt::operator<<;  // case rows print as their label

const char kParameter[] =
    "FIRMWARE_VER: 1.2.3\nMACHINE_MODEL: T1\n"
    "CMDLINE: mtdparts=f:0x2000@0x2000(boot),0x8000@0x4000(kernel),-@0xC000(big)\n";
const char kOwnList[] = "parameter parameter.txt\nkernel kernel.bin\nboot boot.img\n";
const char kUserList[] = "parameter parameter.txt\nboot boot.img\nkernel kernel.bin\n";

std::string Failed() { return zt::ErrorLine("------ FAILED ------"); }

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
    zt::WriteFile(src("parameter.txt"), kParameter);
    zt::WriteFile(src("boot.img"), zt::RandomBytes(5000, 1));
    zt::WriteFile(src("kernel.bin"), zt::RandomBytes(300000, 2));
    zt::WriteFile(src("package-file"), kOwnList);
    zt::WriteFile(userList(), kUserList);
    fs::create_directories(out(""));
    // The unprivileged children must reach the tool and read the inputs
    // whatever the umask and wherever the build tree lives: run a copy of
    // the tool from here and open the modes up.
    tool_ = tmp.Zarvok();
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
      chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    chmod(tool().c_str(), 0755);
    chmod(out("").c_str(), 0777);  // the children write their images there
  }

  const std::string& tool() const { return tool_; }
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
  }

  // The new image files that runs left in the output directory.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(out(""))) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.' && name.find(".zarvok-") != std::string::npos) found.push_back(name);
    }
    return found;
  }

  void ExpectFailure(const zt::RunResult& r, const std::string& message, int status) {
    EXPECT_NE(r.out.find(zt::ErrorLine(message)), std::string::npos) << r.out;
    ASSERT_GE(r.out.size(), Failed().size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - Failed().size()), Failed()) << "the failure verdict is not the last line";
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.err, "");
  }

  zt::NobodyDir tmp;
  std::string tool_;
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
  std::string why;
  if (c.unprivileged && !tmp.Usable(&why)) GTEST_SKIP() << why;
  const std::string image = c.arrange(*this);
  // An image of an earlier run, where there is room for one.
  const bool old = image.rfind(out(""), 0) == 0 && fs::is_directory(fs::path(image).parent_path());
  if (old && !zt::Exists(image)) zt::WriteFile(image, "an image from an earlier run");
  const auto before = Snapshot(srcDir());
  zt::RunOptions options;
  options.in_child = [&] {
    if (c.in_child) c.in_child();
    if (c.unprivileged) zt::DropPrivileges();
  };
  zt::RunResult r = Tool(PackArgs(image, named), options);
  ASSERT_NE(r.status, 122) << "could not drop privileges in the child";
  ExpectFailure(r, c.message(*this), 254);
  ExpectInputsIntact(before);
  EXPECT_EQ(zt::ReadFile(src("package-file")), kOwnList);
  if (old) {
    EXPECT_EQ(zt::ReadFile(image), "an image from an earlier run");
  }
  EXPECT_EQ(Temporaries(), std::vector<std::string>());
}

const PackFault kPackFaults[] = {
    // A device that takes no image is refused before anything is written.
    {.label = "ImageIsACharacterDevice",
     .unprivileged = false,
     .arrange = [](FaultFixture&) { return std::string("/dev/full"); },
     .in_child = nullptr,
     .message =
         [](FaultFixture&) {
           return std::string(
               "Error:<PackImage> the image is neither a regular file nor a block device,file=/dev/full!");
         }},
    // The new image is made beside the old one, so its directory must take
    // a new file even where the old image could be written.
    {.label = "ImageDirectoryNotWritable",
     .unprivileged = true,
     .arrange =
         [](FaultFixture& f) {
           zt::WriteFile(f.out("x.img"), "an image from an earlier run");
           chmod(f.out("x.img").c_str(), 0666);
           chmod(f.out("").c_str(), 0755);
           return f.out("x.img");
         },
     .in_child = nullptr,
     .message =
         [](FaultFixture& f) {
           return "Error:<PackImage> open/create file failed,err=13,file=" + f.out("x.img") + "!";
         }},
    {.label = "FileSizeLimitMidImage",
     .unprivileged = false,
     .arrange = [](FaultFixture& f) { return f.out("limited.img"); },
     .in_child =
         [] {
           rlimit limit{64 * 1024, 64 * 1024};
           setrlimit(RLIMIT_FSIZE, &limit);
         },
     .message = [](FaultFixture&) { return std::string("Error:<AddFile> write file failed,err=27!"); }},
    {.label = "UnreadableItemFile",
     .unprivileged = true,
     .arrange =
         [](FaultFixture& f) {
           chmod(f.src("boot.img").c_str(), 0);
           return f.out("x.img");
         },
     .in_child = nullptr,
     .message = [](FaultFixture&) { return std::string("Error:<AddFile> open file failed,err=13!"); }},
    {.label = "UnreadableParameterFile",
     .unprivileged = true,
     .arrange =
         [](FaultFixture& f) {
           chmod(f.src("parameter.txt").c_str(), 0);
           return f.out("x.img");
         },
     .in_child = nullptr,
     .message =
         [](FaultFixture& f) {
           return "Error:<ParseParamFile> open file failed,err=13,file=" + f.src("parameter.txt") + "!";
         }},
    {.label = "ImageParentMissing",
     .unprivileged = false,
     .arrange = [](FaultFixture& f) { return f.out("missing/x.img"); },
     .in_child = nullptr,
     .message =
         [](FaultFixture& f) {
           return "Error:<PackImage> open/create file failed,err=2,file=" + f.out("missing/x.img") + "!";
         }},
    {.label = "ItemFileIsDirectory",
     .unprivileged = false,
     .arrange =
         [](FaultFixture& f) {
           fs::remove(f.src("boot.img"));
           fs::create_directory(f.src("boot.img"));
           return f.out("x.img");
         },
     .in_child = nullptr,
     .message =
         [](FaultFixture& f) {
           return "Error:<AddFile> the item file is neither a regular file nor a block device,file=" +
                  f.src("boot.img") + "!";
         }},
};

INSTANTIATE_TEST_SUITE_P(Faults, PackFaults, ::testing::Combine(::testing::ValuesIn(kPackFaults), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  (std::get<1>(info.param) ? "_NamedList" : "_OwnList");
                         });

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

// ---- Interrupts while the new image is written -----------------------------

// Starts the tool with args, output to /dev/null, after prepare (in the
// child); returns its pid.
pid_t Start(const std::vector<std::string>& args, const std::function<void()>& prepare = nullptr) {
  return zt::StartQuiet(zt::ZarvokPath(), args, prepare);
}

using zt::kSanitized;

// A fanotify listener for permission events on the file at path, or -1 with
// a reason where such events cannot be had (they need CAP_SYS_ADMIN).
int ListenToReads(const std::string& path, std::string* why) {
  const int fan = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
  if (fan < 0 || fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
    *why = std::string("no fanotify permission events here: ") + strerror(errno);
    if (fan >= 0) close(fan);
    return -1;
  }
  return fan;
}

// Holds a run in the middle of reading an item file: a fanotify listener
// lets every open and read of the file go on but one, a read by another
// process than the test, which waits unanswered until Release. The run so
// stands still in its copy, its new image file there, for as long as the
// test needs; every other read (the test's own, later runs') goes on.
class ReadHold {
 public:
  ~ReadHold() { Stop(); }
  // Holds the read that follows readsBefore reads by other processes. False
  // with a reason where permission events cannot be had.
  bool Arm(const std::string& path, int readsBefore, std::string* why) {
    fan_ = ListenToReads(path, why);
    if (fan_ < 0) return false;
    thread_ = std::thread([this, readsBefore] { Serve(readsBefore); });
    return true;
  }
  // Whether a run waits in the held read.
  bool Holding() const { return holding_; }
  // Lets the held read go on, and every later one.
  void Release() { released_ = true; }
  // Stops listening; the kernel allows whatever still waits.
  void Stop() {
    released_ = true;
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fan_ >= 0) close(fan_);
    fan_ = -1;
  }

 private:
  void Answer(int fd) {
    fanotify_response response{fd, FAN_ALLOW};
    EXPECT_EQ(write(fan_, &response, sizeof response), ssize_t(sizeof response));
    close(fd);
  }
  void Serve(int readsBefore) {
    int reads = 0;
    int held = -1;
    alignas(fanotify_event_metadata) char buf[4096];
    while (!stop_) {
      if (held >= 0 && released_) {
        Answer(held);
        held = -1;
        holding_ = false;
      }
      pollfd p{fan_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = read(fan_, buf, sizeof buf);
      if (n <= 0) continue;
      ssize_t left = n;
      for (auto* ev = reinterpret_cast<fanotify_event_metadata*>(buf); FAN_EVENT_OK(ev, left);
           ev = FAN_EVENT_NEXT(ev, left)) {
        if ((ev->mask & FAN_ACCESS_PERM) && ev->pid != getpid() && !released_ && held < 0 &&
            reads++ == readsBefore) {
          held = ev->fd;
          holding_ = true;
          continue;
        }
        Answer(ev->fd);
      }
    }
    if (held >= 0) Answer(held);
    holding_ = false;
  }

  int fan_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> released_{false};
  std::atomic<bool> holding_{false};
};

struct InterruptCase {
  const char* label;
  int sig;
};

class PackInterrupt : public FaultFixture, public ::testing::WithParamInterface<std::tuple<InterruptCase, bool>> {};

// The signal arrives while a large item is copied into the new image: the
// new file must be gone, an image of an earlier run untouched (or none
// there, as before), and the status must still tell the signal. The run is
// held in its second read of the item (ReadHold), in the middle of the copy;
// the named list shows that the source stays as it was.
TEST_P(PackInterrupt, RemovesTheNewImageAndDiesOfTheSignal) {
  const InterruptCase& c = std::get<0>(GetParam());
  const bool oldImage = std::get<1>(GetParam());
  const std::string image = out("x.img");
  if (oldImage) zt::WriteFile(image, "an image from an earlier run");
  zt::WriteFile(src("big.bin"), zt::RandomBytes(3 << 20, 3));
  zt::WriteFile(userList(), "parameter parameter.txt\nbig big.bin\n");
  const auto before = Snapshot(srcDir());
  ReadHold hold;
  std::string why;
  if (!hold.Arm(src("big.bin"), 1, &why)) GTEST_SKIP() << why;

  pid_t pid = Start({"-pack", srcDir(), image, userList()});
  ASSERT_GE(pid, 0);
  // Once the new file holds more than the parameter, the big item is being copied.
  bool copying = false;
  for (int i = 0; i < 2000 && !copying; ++i) {
    for (const std::string& name : Temporaries()) {
      struct stat st;
      copying = copying || (hold.Holding() && stat(out(name).c_str(), &st) == 0 && st.st_size > (1 << 20));
    }
    if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, c.sig);
  // A handled signal is taken once the held read returns, before the run
  // can go on.
  hold.Release();
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  hold.Stop();
  ASSERT_TRUE(copying) << "the child never started copying the big item";
  // A sanitizer build leaves the fault signals to the sanitizer's own
  // handler, which reports and exits instead; the new file then stays.
  if (kSanitized && (c.sig == SIGSEGV || c.sig == SIGBUS)) return;
  EXPECT_TRUE(WIFSIGNALED(wstatus)) << "the child was not ended by the signal, status " << wstatus;
  EXPECT_EQ(WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0, c.sig);
  EXPECT_EQ(Temporaries(), std::vector<std::string>());
  if (oldImage)
    EXPECT_EQ(zt::ReadFile(image), "an image from an earlier run");
  else
    EXPECT_FALSE(zt::Exists(image));
  EXPECT_EQ(Snapshot(srcDir()), before);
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
                                  (std::get<1>(info.param) ? "_OverAnOldImage" : "_NoOldImage");
                         });

// ---- Runs held at an item file -----------------------------------------------
//
// The named list adds an item whose first read by a run is held (ReadHold):
// the run waits in it, with its new image file standing, until the test lets
// go.

class HeldPack : public FaultFixture {
 public:
  void SetUp() override {
    FaultFixture::SetUp();
    zt::WriteFile(src("held"), zt::RandomBytes(10000, 4));
    zt::WriteFile(userList(), kHeldList);
    zt::WriteFile(out("x.img"), kOld);
    std::string why;
    if (!hold.Arm(src("held"), 0, &why)) GTEST_SKIP() << why;
  }
  void TearDown() override { hold.Stop(); }
  // The run reads the item and goes on.
  void Release() { hold.Release(); }
  // The name of the one new image file, once it stands and its run is held.
  std::string WaitForNewImage() const {
    for (int i = 0; i < 2000; ++i) {
      const std::vector<std::string> found = Temporaries();
      if (found.size() == 1 && hold.Holding()) return found[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
  }

  static constexpr const char* kHeldList = "parameter parameter.txt\nboot boot.img\nheld held\n";
  static constexpr const char* kOld = "an image from an earlier run";
  ReadHold hold;
};

// SIGKILL leaves the new file behind, under its hidden name, and nothing
// else: the old image is as it was, the source untouched, and the next run
// packs as usual (and leaves that file alone).
TEST_F(HeldPack, AfterSigkillOnlyTheHiddenNewFileRemains) {
  const auto before = Snapshot(srcDir());
  pid_t pid = Start(PackArgs(out("x.img"), true));
  ASSERT_GE(pid, 0);
  const std::string left = WaitForNewImage();
  kill(pid, SIGKILL);
  Release();  // a kernel whose wait for the answer no signal ends
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_NE(left, "") << "the new image file never appeared";
  EXPECT_TRUE(std::regex_match(left, std::regex("\\.x\\.img\\.zarvok-[A-Za-z0-9]{6}"))) << left;
  EXPECT_EQ(zt::Tree(out("")), (std::set<std::string>{"x.img", left}));
  EXPECT_EQ(zt::ReadFile(out("x.img")), kOld);
  EXPECT_EQ(Snapshot(srcDir()), before);

  zt::RunResult r = Tool(PackArgs(out("x.img"), false));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(zt::ZarvokInfo({"--verify", out("x.img")}).status, 0);
  EXPECT_EQ(Temporaries(), std::vector<std::string>{left});
}

// A caller that ignores a signal (nohup, say) keeps it ignored: the run
// goes on through it and finishes.
TEST_F(HeldPack, IgnoredSignalIsLeftIgnored) {
  pid_t pid = Start(PackArgs(out("x.img"), true), [] { signal(SIGHUP, SIG_IGN); });
  ASSERT_GE(pid, 0);
  ASSERT_NE(WaitForNewImage(), "") << "the new image file never appeared";
  kill(pid, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Temporaries().size(), 1u) << "the run ended of an ignored signal";
  Release();
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "status " << wstatus;
  EXPECT_EQ(zt::ZarvokInfo({"--verify", out("x.img")}).status, 0);
  EXPECT_EQ(Temporaries(), std::vector<std::string>());
}

// Runs on one directory, with or without a named list, no longer wait for
// or refuse each other: while one is held, others pack and finish.
TEST_F(HeldPack, OverlappingRunsDoNotInterfere) {
  const auto before = Snapshot(srcDir());
  std::future<zt::RunResult> held =
      std::async(std::launch::async, [this] { return Tool(PackArgs(out("x.img"), true)); });
  if (WaitForNewImage().empty()) {
    Release();  // the run must end for the test to end
    FAIL() << "the held run never started its image";
  }
  zt::WriteFile(tmp / "other.list", kUserList);
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> args = {"-pack", srcDir(), out("y" + std::to_string(i) + ".img")};
    if (i > 0) args.push_back(tmp / "other.list");
    zt::RunResult r = Tool(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(zt::ZarvokInfo({"--verify", out("y" + std::to_string(i) + ".img")}).status, 0);
  }
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the held run ended early";
  Release();
  zt::RunResult r = held.get();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(zt::ZarvokInfo({"--verify", out("x.img")}).status, 0);
  EXPECT_EQ(Snapshot(srcDir()), before);
  EXPECT_EQ(Temporaries(), std::vector<std::string>());
}

// A file that turns into a link to the new image while the run goes on is
// still never read into it.
TEST_F(HeldPack, ItemLinkedToTheNewImageIsRefused) {
  zt::WriteFile(userList(), std::string(kHeldList) + "late late\n");
  std::future<zt::RunResult> run =
      std::async(std::launch::async, [this] { return Tool(PackArgs(out("x.img"), true)); });
  const std::string name = WaitForNewImage();
  if (name.empty()) {
    Release();
    FAIL() << "the run never started its image";
  }
  ASSERT_EQ(symlink(out(name).c_str(), src("late").c_str()), 0);
  Release();
  zt::RunResult r = run.get();
  ExpectFailure(r, "Error:<AddFile> the item file is the image being written,file=" + src("late") + "!", 254);
  EXPECT_EQ(zt::ReadFile(out("x.img")), kOld);
  EXPECT_EQ(Temporaries(), std::vector<std::string>());
}

// ---- A closed output ---------------------------------------------------------

// `zarvok -pack SRC IMAGE | head -c1`: the output of a long list fills the
// pipe long after its reader has gone. The run must not die halfway (the
// image would then be left as it was, and a pipeline that does not check
// the status would ship it): it finishes the image, and only then ends of
// SIGPIPE as any program writing to a closed pipe does.
TEST_F(FaultFixture, ClosedOutputPipeStopsNothingHalfway) {
  std::string list = kUserList;
  for (int i = 0; i < 3000; ++i) list += "copy" + std::to_string(i) + " boot.img\n";
  zt::WriteFile(userList(), list);
  zt::WriteFile(out("x.img"), "an image from an earlier run");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    zt::DefaultSignals();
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
  EXPECT_TRUE(zt::ReadFile(userList()) == list);
  EXPECT_EQ(zt::ZarvokInfo({"--verify", out("x.img")}).status, 0) << "the image was not finished";
  EXPECT_EQ(Temporaries(), std::vector<std::string>());
}

// ---- A full disk ----------------------------------------------------------------

// On a small file system of its own (a mount namespace keeps it from the rest
// of the machine), the image does not fit: the write error is reported, the
// old image is as it was and nothing is left beside it. The listing is made
// inside the namespace, where the file system is.
TEST_F(FaultFixture, FullDiskKeepsTheOldImage) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const std::string mnt = out("small");
  fs::create_directory(mnt);
  const std::string script =
      "mount -t tmpfs -o size=128k zarvok-test \"$1\" || exit 77\n"
      "printf 'an image from an earlier run' > \"$1/x.img\"\n"
      "\"$2\" -pack \"$3\" \"$1/x.img\"\n"
      "echo \"status=$?\"\n"
      "ls -A \"$1\"\n"
      "cat \"$1/x.img\"\n";
  zt::RunResult r = zt::Run("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script, "sh", mnt, tool(), srcDir()});
  if (r.status != 0) GTEST_SKIP() << "no mount namespace with a tmpfs here: " << r.err;
  EXPECT_NE(r.out.find(zt::ErrorLine("Error:<AddFile> write file failed,err=28!") + Failed() + "status=254\n"),
            std::string::npos)
      << r.out;
  const std::string tail = "status=254\nx.img\nan image from an earlier run";
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << "something beside the old image, or it changed";
}

// ---- An item file that changes while it is read ------------------------------
//
// A fanotify listener holds every open and read of one file until it has
// answered: at the first read after a given number of opens, the test changes
// the file and only then lets the read go on. The change so lands between the
// run's open of the file and its reading, every time.

class ReadGate {
 public:
  ~ReadGate() { Stop(); }
  // False with a reason where permission events cannot be had.
  bool Arm(const std::string& path, int opensBefore, std::function<void()> change, std::string* why) {
    fan_ = ListenToReads(path, why);
    if (fan_ < 0) return false;
    thread_ = std::thread([this, opensBefore, change] { Serve(opensBefore, change); });
    return true;
  }
  // Lets go of the file: the kernel allows whatever still waits.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fan_ >= 0) close(fan_);
    fan_ = -1;
  }
  bool Changed() const { return changed_; }

 private:
  void Serve(int opensBefore, const std::function<void()>& change) {
    int opens = 0;
    alignas(fanotify_event_metadata) char buf[4096];
    while (!stop_) {
      pollfd p{fan_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(fan_, buf, sizeof buf);
      if (n <= 0) continue;
      ssize_t left = n;
      for (auto* ev = reinterpret_cast<fanotify_event_metadata*>(buf); FAN_EVENT_OK(ev, left);
           ev = FAN_EVENT_NEXT(ev, left)) {
        if (ev->mask & FAN_OPEN_PERM) ++opens;
        if ((ev->mask & FAN_ACCESS_PERM) && !changed_ && opens > opensBefore) {
          change();
          changed_ = true;
        }
        fanotify_response response{ev->fd, FAN_ALLOW};
        EXPECT_EQ(write(fan_, &response, sizeof response), ssize_t(sizeof response));
        close(ev->fd);
      }
    }
  }

  int fan_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> changed_{false};
};

struct ChangeCase {
  const char* label;
  const char* file;  // in the source directory
  int opensBefore;   // opens of the file before the one whose read is changed
  std::function<void(int fd)> change;
  std::function<std::string(const FaultFixture&)> message;  // empty: the run packs
};

class ChangedWhileRead : public FaultFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedWhileRead, FailsAndKeepsTheOldImage) {
  const ChangeCase& c = GetParam();
  const std::string path = src(c.file);
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);  // opened before the gate: never held
  ASSERT_GE(fd, 0);
  // A time long past, so that any write gives another.
  const timespec past[2] = {{978307200, 0}, {978307200, 0}};
  ASSERT_EQ(futimens(fd, past), 0);
  zt::WriteFile(out("x.img"), "an image from an earlier run");
  ReadGate gate;
  std::string why;
  if (!gate.Arm(path, c.opensBefore, [&] { c.change(fd); }, &why)) {
    close(fd);
    GTEST_SKIP() << why;
  }
  zt::RunResult r = Tool(PackArgs(out("x.img"), false));
  gate.Stop();
  close(fd);
  EXPECT_TRUE(gate.Changed()) << "the run never read the file";
  EXPECT_EQ(Temporaries(), std::vector<std::string>());
  if (!c.message) {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(zt::ZarvokInfo({"--verify", out("x.img")}).status, 0);
    return;
  }
  ExpectFailure(r, c.message(*this), 254);
  EXPECT_EQ(zt::ReadFile(out("x.img")), "an image from an earlier run");
}

std::string ItemChanged(const FaultFixture& f) {
  return "Error:<AddFile> the file changed while it was read,file=" + f.src("kernel.bin") + "!";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ChangedWhileRead,
    ::testing::Values(
        // The gate itself changes nothing a run could see.
        ChangeCase{.label = "ReadAsItWas",
                   .file = "kernel.bin",
                   .opensBefore = 0,
                   .change = [](int) {},
                   .message = nullptr},
        ChangeCase{.label = "Truncated",
                   .file = "kernel.bin",
                   .opensBefore = 0,
                   .change = [](int fd) { ASSERT_EQ(ftruncate(fd, 70000), 0); },
                   .message = ItemChanged},
        ChangeCase{.label = "Appended",
                   .file = "kernel.bin",
                   .opensBefore = 0,
                   .change = [](int fd) { ASSERT_EQ(pwrite(fd, "more", 4, 300000), 4); },
                   .message = ItemChanged},
        ChangeCase{.label = "RewrittenInPlace",
                   .file = "kernel.bin",
                   .opensBefore = 0,
                   .change = [](int fd) { ASSERT_EQ(pwrite(fd, "X", 1, 150000), 1); },
                   .message = ItemChanged},
        // The parameter file is read once for the header, then for its container.
        ChangeCase{.label = "ParameterFileAppended",
                   .file = "parameter.txt",
                   .opensBefore = 1,
                   .change = [](int fd) { ASSERT_EQ(pwrite(fd, "#", 1, sizeof kParameter - 1), 1); },
                   .message =
                       [](const FaultFixture&) {
                         return std::string("Error:<MakeEncrypt> the file changed while it was read!");
                       }}),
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

TEST_F(FaultFixture, PackOutOfMemoryIsAnErrorAndChangesNothing) {
  const rlim_t limit = SmallestWorkingLimit(*this, PackArgs(out("small.img"), true));
  if (limit == 0) GTEST_SKIP() << "the tool does not run under an address-space limit here";
  std::string list = kUserList;
  for (size_t i = 3; i < kMostItems; ++i) list += "i" + std::to_string(i) + " boot.img\n";
  zt::WriteFile(userList(), list);
  zt::WriteFile(out("x.img"), "an image from an earlier run");
  const auto before = Snapshot(srcDir());
  zt::RunResult r = RunLimited(*this, PackArgs(out("x.img"), true), limit + kTooLittle);
  ExpectErrorLineAndFailure(r, 254);
  EXPECT_EQ(Snapshot(srcDir()), before);
  // Compared without printing: the list is a megabyte long.
  EXPECT_TRUE(zt::ReadFile(userList()) == list);
  EXPECT_EQ(zt::ReadFile(out("x.img")), "an image from an earlier run");
  EXPECT_EQ(Temporaries(), std::vector<std::string>());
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
