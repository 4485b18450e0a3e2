// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// -unpack reads every byte of the image once: the items are written aside
// while the CRC is taken and renamed into place only once it matched. What
// a CRC that fails at the very end, a full disk and a signal leave behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

constexpr size_t kMiB = size_t(1) << 20;

std::string Line(const zt::Placement& place, const std::string& file) {
  return file + "\toffset=0x" + zt::HexUpper(place.offset) + "\tsize=0x" + zt::HexUpper(place.size) + "\r\n";
}

// Two items of random data, one in the destination and one in its "Image"
// subdirectory.
zt::ImageBuilder TwoItems(size_t bytes) {
  return zt::ImageBuilder()
      .Add("boot", "boot.img", zt::RandomBytes(bytes, 1))
      .Add("kernel", "fw/k.img", zt::RandomBytes(bytes, 2));
}

// Every path under root with the content of each file ("<dir>" for a
// directory), hidden ones included.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const std::string& path : zt::Tree(root)) {
    struct stat st;
    const std::string full = root + "/" + path;
    if (lstat(full.c_str(), &st) != 0) continue;
    tree[path] = S_ISDIR(st.st_mode) ? std::string("<dir>") : zt::ReadFile(full);
  }
  return tree;
}

// ---- One read -------------------------------------------------------------------

// The image is read once: its bytes and little more (the header and the
// table, read before the pass), where the verification and then the copy
// used to read it twice.
TEST(UnpackOnce, ReadsTheImageOnce) {
  zt::TempDir dir;
  const std::string image = dir / "img";
  const zt::ImageBuilder b = TwoItems(12 * kMiB).Add("small", "small.bin", zt::RandomBytes(3000, 3));
  zt::WriteFile(image, b.Build());
  const long long size = (long long)zt::ReadFile(image).size();
  const zt::RunResult r = zt::Zarvok({"-unpack", image, dir / "out"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_GE(r.read_bytes, 0) << "no /proc/PID/io here";
  EXPECT_GE(r.read_bytes, size);
  EXPECT_LT(r.read_bytes, size + size / 4) << "bytes read by -unpack of a " << size << "-byte image";
  EXPECT_EQ(zt::ReadFile(dir / "out/boot.img"), zt::RandomBytes(12 * kMiB, 1));
  EXPECT_EQ(zt::ReadFile(dir / "out/Image/k.img"), zt::RandomBytes(12 * kMiB, 2));
  EXPECT_EQ(zt::ReadFile(dir / "out/small.bin"), zt::RandomBytes(3000, 3));
}

// ---- A CRC that fails only at the end ----------------------------------------

struct LateCrcCase {
  const char* label;
  std::function<void(const std::string& dest)> before;  // what stands there first
};

class LateCrcFailure : public ::testing::TestWithParam<LateCrcCase> {};

// The last byte before the trailer changed: the pass has written both items
// aside by the time the CRC is known. Nothing is left of them, not a hidden
// file nor a directory made for them, and the old files are as they were.
TEST_P(LateCrcFailure, LeavesEverythingAsItWas) {
  zt::TempDir root;
  const std::string image = root / "img", dest = root / "out";
  std::string bytes = TwoItems(4 * kMiB).Build();
  bytes[bytes.size() - 5] = char(bytes[bytes.size() - 5] ^ 0x40);
  zt::WriteFile(image, bytes);
  GetParam().before(dest);
  const std::map<std::string, std::string> before = Snapshot(root.path());
  const zt::RunResult r = zt::Zarvok({"-unpack", image, dest});
  EXPECT_EQ(r.out, zt::TitleLine() + "Check file... " + zt::ErrorLine("Error:<CheckImageFile> check crc failed!") +
                       zt::FailedVerdict());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 253);
  EXPECT_EQ(Snapshot(root.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, LateCrcFailure,
    ::testing::Values(LateCrcCase{"NoDestination", [](const std::string&) {}},
                      LateCrcCase{"EmptyDestination", [](const std::string& dest) { std::filesystem::create_directories(dest); }},
                      LateCrcCase{"OldOutputs",
                                  [](const std::string& dest) {
                                    zt::WriteFile(dest + "/boot.img", "OLD");
                                    zt::WriteFile(dest + "/Image/k.img", "OLD K");
                                  }}),
    zt::ByLabel());

// ---- A full disk ------------------------------------------------------------------

// On a small file system of its own (a mount namespace keeps it from the rest
// of the machine), the second item does not fit: the first stands complete,
// the second as far as it was written, the third was not attempted; the
// lines and the status are those of a write that failed, and no hidden file
// is left.
TEST(UnpackOnce, FullDiskLeavesTheFailedItemAsFarAsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  zt::TempDir dir;
  const std::string a = zt::RandomBytes(300 * 1024, 4), b = zt::RandomBytes(2 * kMiB, 5),
                    c = zt::RandomBytes(100 * 1024, 6);
  const zt::ImageBuilder image = zt::ImageBuilder().Add("a", "a.bin", a).Add("b", "b.bin", b).Add("c", "c.bin", c);
  zt::WriteFile(dir / "img", image.Build());
  zt::WriteFile(dir / "a.ref", a);
  zt::WriteFile(dir / "b.ref", b);
  const std::string mnt = dir / "small";
  std::filesystem::create_directories(mnt);
  const std::string script =
      "mount -t tmpfs -o size=1m zarvok-test \"$1\" || exit 77\n"
      "\"$2\" -unpack \"$3/img\" \"$1/out\"\n"
      "echo \"status=$?\"\n"
      "ls -A \"$1/out\"\n"
      "cmp -s \"$1/out/a.bin\" \"$3/a.ref\" && echo a=whole\n"
      "n=$(stat -c %s \"$1/out/b.bin\")\n"
      "[ \"$n\" -gt 0 ] && [ \"$n\" -lt " + std::to_string(b.size()) + " ] && "
      "cmp -s -n \"$n\" \"$1/out/b.bin\" \"$3/b.ref\" && echo b=begun\n";
  const zt::RunResult r =
      zt::Run("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script, "sh", mnt, zt::ZarvokPath(), dir.path()});
  if (r.status == 77) GTEST_SKIP() << "no mount namespace with a tmpfs here: " << r.err;
  const std::vector<zt::Placement> places = image.Placements();
  EXPECT_EQ(r.out, zt::TitleLine() + "Check file... OK\r\n------- UNPACK ------\r\n" + Line(places[0], "a.bin") +
                       Line(places[1], "b.bin") +
                       zt::ErrorLine("Error:<UnpackFile> read/write file failed,Err(-3)!") + zt::FailedVerdict() +
                       "status=253\na.bin\nb.bin\na=whole\nb=begun\n");
}

// ---- Signals ------------------------------------------------------------------------

struct SignalCase {
  const char* label;
  int sig;
};

class UnpackInterrupt : public ::testing::TestWithParam<SignalCase> {};

// Starts zarvok with args, every signal at its default action, output to
// /dev/null; returns its pid.
pid_t StartZarvok(const std::vector<std::string>& args) { return zt::StartQuiet(zt::ZarvokPath(), args); }

// The name of the first hidden file created in the watched directory, or ""
// when none comes in time.
std::string NextHidden(int fdNotify) {
  for (;;) {
    pollfd p{fdNotify, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return "";
    alignas(inotify_event) char buf[4096];
    const ssize_t n = read(fdNotify, buf, sizeof buf);
    if (n < ssize_t(sizeof(inotify_event))) return "";
    for (ssize_t at = 0; at < n;) {
      const inotify_event* ev = reinterpret_cast<const inotify_event*>(buf + at);
      if (ev->len && ev->name[0] == '.') return ev->name;
      at += ssize_t(sizeof(inotify_event) + ev->len);
    }
  }
}

// The child is stopped as soon as it has a hidden file beside the old
// output, in the middle of the pass; it must end of the signal, as before,
// and leave the destination as it found it: the old file, no hidden file,
// no "Image" directory made for the second item.
TEST_P(UnpackInterrupt, LeavesNoHiddenFileAndDiesOfTheSignal) {
  zt::TempDir root;
  const std::string image = root / "img", dest = root / "out";
  zt::WriteFile(image, TwoItems(64 * kMiB).Build());
  bool bCaught = false;
  for (int attempt = 0; attempt < 5 && !bCaught; ++attempt) {
    std::filesystem::remove_all(dest);
    zt::WriteFile(dest + "/boot.img", "OLD");
    const int fdNotify = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(fdNotify, 0);
    ASSERT_GE(inotify_add_watch(fdNotify, dest.c_str(), IN_CREATE), 0);
    const pid_t pid = StartZarvok({"-unpack", image, dest});
    ASSERT_GT(pid, 0);
    const std::string created = NextHidden(fdNotify);
    close(fdNotify);
    kill(pid, SIGSTOP);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, WUNTRACED), pid);
    if (!WIFSTOPPED(wstatus)) continue;  // done before the stop: again
    if (created.empty() || !zt::Exists(dest + "/" + created)) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      continue;
    }
    EXPECT_EQ(created.rfind(".boot.img.zarvok-", 0), 0u) << created;
    EXPECT_EQ(zt::ReadFile(dest + "/boot.img"), "OLD") << "the old file stands until the CRC is known";
    bCaught = true;
    kill(pid, GetParam().sig);
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(wstatus)) << "status " << wstatus;
    EXPECT_EQ(WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0, GetParam().sig);
  }
  ASSERT_TRUE(bCaught) << "the pass never was caught in progress";
  EXPECT_EQ(Snapshot(dest), (std::map<std::string, std::string>{{"boot.img", "OLD"}}));
}

INSTANTIATE_TEST_SUITE_P(Unpack, UnpackInterrupt,
                         ::testing::Values(SignalCase{"Sigint", SIGINT}, SignalCase{"Sigterm", SIGTERM},
                                           SignalCase{"Sighup", SIGHUP}),
                         zt::ByLabel());

}  // namespace
