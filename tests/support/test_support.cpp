// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "test_support.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace zt {

TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
  std::string templ = (fs::path(parent) / "zarvok-test-XXXXXX").string();
  char* made = mkdtemp(templ.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  // The error_code overloads keep the file system calls from throwing, since an exception leaving
  // a destructor ends the process.
  std::error_code ec;
  // Tests may leave read-only directories behind; open them up before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The iterator yields only what lies below path_, so the directory itself is opened up here.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a final link, so a dangling link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // The C++ standard fixes mt19937's sequence, so a seed gives the same bytes with any library.
  for (char& c : s) c = char(gen() & 0xFF);
  return s;
}

namespace {

// rchar of /proc/PID/io, or -1.
long long ReadCharsOf(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

}  // namespace

void ReadBoth(int fdA, std::string& a, int fdB, std::string& b) {
  pollfd fds[2] = {{fdA, POLLIN, 0}, {fdB, POLLIN, 0}};
  std::string* sinks[2] = {&a, &b};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        // The end, or a terminal's last holder gone: EIO on its master.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

void WriteWithHoles(const std::string& path, const std::string& content) {
  constexpr size_t kBlock = 4096;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (size_t at = 0; at < content.size(); at += kBlock) {
    const size_t n = std::min(kBlock, content.size() - at);
    if (content.find_first_not_of('\0', at) < at + n) {
      ASSERT_EQ(pwrite(fd, content.data() + at, n, off_t(at)), ssize_t(n));
    }
  }
  ASSERT_EQ(ftruncate(fd, off_t(content.size())), 0);
  close(fd);
}

void DefaultSignals() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

int StartQuiet(const std::string& program, const std::vector<std::string>& args, const std::function<void()>& prepare) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    DefaultSignals();
    if (prepare) prepare();
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }
  return pid;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options,
              const std::string& argv0) {
  // Close-on-exec: runs started at once from several threads must not keep
  // each other's pipes open (a run held on purpose would hold back the end
  // of every output it inherited). dup2 gives the child's 1 and 2 without it.
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // A child's peak memory counts the pages it shares with this process at
  // the fork: give back what this process freed, so that the figure is the
  // command's.
  malloc_trim(0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(120);
    // Error lines keep their colours whatever the caller's environment; a
    // test that wants them off sets NO_COLOR in in_child.
    unsetenv("NO_COLOR");
    if (options.in_child) options.in_child();
    std::vector<std::string> all;
    all.push_back(argv0.empty() ? program : argv0);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult result;
  ReadBoth(outPipe[0], result.out, errPipe[0], result.err);
  close(outPipe[0]);
  close(errPipe[0]);
  // Its I/O counters are read while it is a zombie: the ended child is left
  // waitable (WNOWAIT) until they are taken.
  siginfo_t ended;
  memset(&ended, 0, sizeof ended);
  while (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  result.read_bytes = ReadCharsOf(pid);
  int wstatus = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.peak_rss_kib = usage.ru_maxrss;
  return result;
}

std::string ZarvokPath() {
  const char* env = getenv("ZARVOK_BIN");
  if (env && *env) return env;
#ifdef ZARVOK_BIN
  return ZARVOK_BIN;
#else
  // execv searches no PATH, so this bare name is looked up in the child's working directory.
  return "zarvok";
#endif
}

RunResult Zarvok(const std::vector<std::string>& args, const RunOptions& options) {
  return Run(ZarvokPath(), args, options);
}

std::string ZarvokInfoPath() {
  const char* env = getenv("ZARVOK_INFO_BIN");
  if (env && *env) return env;
#ifdef ZARVOK_INFO_BIN
  return ZARVOK_INFO_BIN;
#else
  return "zarvok-info";
#endif
}

RunResult ZarvokInfo(const std::vector<std::string>& args, const RunOptions& options) {
  return Run(ZarvokInfoPath(), args, options);
}

std::string ErrorLine(const std::string& message) { return "\x1b[30;41m" + message + "\x1b[37;40m\r\n"; }

std::string TitleLine() { return "Zarvok v2.0\r\n"; }

}  // namespace zt
