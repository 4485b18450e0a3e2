// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Where outputs land when links stand in the way. -unpack writes only inside
// its destination: a symbolic link, a hard-linked file, a FIFO or another
// user's file at an output's name is replaced by a new file and its target
// left alone, and a link or another user's directory where the "Image"
// subdirectory belongs is refused before anything is written. zarvok-info
// --extract -o FILE writes a new file beside FILE and renames it into place
// when the item is complete: a failure, a file-size limit or a signal leaves
// the old FILE as it was and no partial output. A neighbour's link in a
// shared directory is never followed by -pack's IMAGE, --extract or --map.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using zt::operator<<;  // case rows print as their label

struct Node {
  mode_t type = 0;  // S_IFREG, S_IFLNK, ...
  nlink_t links = 0;
  std::string content;  // a regular file's bytes, a link's target
  bool operator==(const Node& o) const { return type == o.type && links == o.links && content == o.content; }
};

// Every entry under root as it stands, links not followed: type, link count
// and content, so that any write through a link, any replaced target and any
// file left behind shows.
std::map<std::string, Node> Snapshot(const std::string& root) {
  std::map<std::string, Node> nodes;
  std::error_code ec;
  // Names as listed: fs::relative would resolve a link to a directory.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string path = it->path().string();
    const std::string rel = path.substr(root.size() + 1);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    Node node;
    node.type = st.st_mode & S_IFMT;
    node.links = S_ISDIR(st.st_mode) ? 0 : st.st_nlink;
    if (S_ISREG(st.st_mode)) {
      node.content = zt::ReadFile(path);
    } else if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      ssize_t n = readlink(path.c_str(), buf, sizeof buf);
      node.content.assign(buf, n > 0 ? size_t(n) : 0);
    }
    nodes[rel] = node;
  }
  return nodes;
}

void PrintTo(const Node& node, std::ostream* os) {
  *os << "{type " << std::oct << node.type << std::dec << ", links " << node.links << ", "
      << node.content.size() << " bytes}";
}

Node File(const std::string& content, nlink_t links = 1) { return Node{S_IFREG, links, content}; }
Node Dir() { return Node{S_IFDIR, 0, ""}; }
Node Link(const std::string& target) { return Node{S_IFLNK, 1, target}; }

// ---------------------------------------------------------------------------
// -unpack

const std::string kCheckOk = "Check file... OK\r\n";
const std::string kUnpackHead = "------- UNPACK ------\r\n";

std::string Progress(const std::string& file, uint64_t offset, uint64_t size) {
  return file + "\toffset=0x" + zt::HexUpper(offset) + "\tsize=0x" + zt::HexUpper(size) + "\r\n";
}

// A destination beside a directory that must never be written to, and an
// image of an item in the destination and one in its "Image" subdirectory.
struct UnpackLinks {
  zt::TempDir root;
  const std::string image = root / "fw.img";
  const std::string dest = root / "out";
  const std::string outside = root / "elsewhere";

  UnpackLinks() {
    zt::WriteFile(outside + "/victim", "VICTIM");
    mkdir((outside + "/dir").c_str(), 0755);
    mkdir(dest.c_str(), 0755);
    zt::WriteFile(image, zt::ImageBuilder().Add("boot", "boot.img", "BOOT").Add("k", "Image/k.img", "KERNEL").Build());
  }

  zt::RunResult Unpack(const std::string& dest_arg) const { return zt::Zarvok({"-unpack", image, dest_arg}); }

  static std::string UnpackedOut() {
    return zt::TitleLine() + kCheckOk + kUnpackHead + Progress("boot.img", 2048, 4) +
           Progress("Image/k.img", 4096, 6) + "Unpack firmware OK!\r\n" + zt::OkVerdict();
  }
};

struct StandingCase {
  const char* label;
  std::function<void(const UnpackLinks&)> place;  // what stands in the destination before the run
};

class UnpackOverLinks : public ::testing::TestWithParam<StandingCase> {};

// Whatever stood at an output's name, the run succeeds, the names hold new
// plain files with the items, nothing else is left in the destination, and
// nothing outside it changed.
TEST_P(UnpackOverLinks, ReplacesWhatStandsAtTheNameAndTouchesNothingOutside) {
  UnpackLinks env;
  // Taken before the links are placed: a hard link in the destination,
  // replaced, no longer counts.
  const auto outsideBefore = Snapshot(env.outside);
  GetParam().place(env);
  zt::RunResult r = env.Unpack(env.dest);
  EXPECT_EQ(r.out, UnpackLinks::UnpackedOut());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Snapshot(env.dest),
            (std::map<std::string, Node>{{"Image", Dir()}, {"Image/k.img", File("KERNEL")}, {"boot.img", File("BOOT")}}));
  EXPECT_EQ(Snapshot(env.outside), outsideBefore);
  EXPECT_EQ(zt::ReadFile(env.outside + "/victim"), "VICTIM");
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, UnpackOverLinks,
    ::testing::Values(
        StandingCase{"SymlinkToAFileOutside",
                     [](const UnpackLinks& e) {
                       ASSERT_EQ(symlink((e.outside + "/victim").c_str(), (e.dest + "/boot.img").c_str()), 0);
                     }},
        StandingCase{"RelativeSymlinkOutside",
                     [](const UnpackLinks& e) {
                       ASSERT_EQ(symlink("../elsewhere/victim", (e.dest + "/boot.img").c_str()), 0);
                     }},
        StandingCase{"SymlinkInTheSubdirectory",
                     [](const UnpackLinks& e) {
                       ASSERT_EQ(mkdir((e.dest + "/Image").c_str(), 0755), 0);
                       ASSERT_EQ(symlink((e.outside + "/victim").c_str(), (e.dest + "/Image/k.img").c_str()), 0);
                     }},
        StandingCase{"SymlinkToADirectoryOutside",
                     [](const UnpackLinks& e) {
                       ASSERT_EQ(symlink((e.outside + "/dir").c_str(), (e.dest + "/boot.img").c_str()), 0);
                     }},
        StandingCase{"DanglingSymlinkOutside",
                     [](const UnpackLinks& e) {
                       ASSERT_EQ(symlink((e.outside + "/created").c_str(), (e.dest + "/boot.img").c_str()), 0);
                     }},
        StandingCase{"HardLinkToAFileOutside",
                     [](const UnpackLinks& e) {
                       ASSERT_EQ(link((e.outside + "/victim").c_str(), (e.dest + "/boot.img").c_str()), 0);
                     }},
        StandingCase{"HardLinkInTheSubdirectory",
                     [](const UnpackLinks& e) {
                       ASSERT_EQ(mkdir((e.dest + "/Image").c_str(), 0755), 0);
                       ASSERT_EQ(link((e.outside + "/victim").c_str(), (e.dest + "/Image/k.img").c_str()), 0);
                     }},
        // Nobody reads it: the run would have waited for ever.
        StandingCase{"Fifo", [](const UnpackLinks& e) { ASSERT_EQ(mkfifo((e.dest + "/boot.img").c_str(), 0644), 0); }},
        StandingCase{"Nothing", [](const UnpackLinks&) {}}),
    zt::ByLabel());

// A plain file of its own is replaced by the new one, complete, once the
// image is verified: its mode kept, its old content gone.
TEST(UnpackLinks, PlainFileIsReplacedKeepingItsMode) {
  UnpackLinks env;
  const std::string out = env.dest + "/boot.img";
  zt::WriteFile(out, std::string(10000, 'o'));
  ASSERT_EQ(chmod(out.c_str(), 0604), 0);
  struct stat before, after;
  ASSERT_EQ(stat(out.c_str(), &before), 0);
  zt::RunResult r = env.Unpack(env.dest);
  EXPECT_EQ(r.out, UnpackLinks::UnpackedOut());
  ASSERT_EQ(stat(out.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(zt::ReadFile(out), "BOOT");
}

// A link where the subdirectory belongs would take the items elsewhere, even
// one that stays inside: refused with a line that names it, before a single
// output is written.
TEST(UnpackLinks, SymlinkAtTheSubdirectoryIsRefusedBeforeAnythingIsWritten) {
  for (const std::string target : {"outside", "inside"}) {
    SCOPED_TRACE(target);
    UnpackLinks env;
    ASSERT_EQ(mkdir((env.dest + "/sub").c_str(), 0755), 0);
    const std::string to = target == "outside" ? env.outside + "/dir" : "sub";
    ASSERT_EQ(symlink(to.c_str(), (env.dest + "/Image").c_str()), 0);
    const auto outsideBefore = Snapshot(env.outside);
    zt::RunResult r = env.Unpack(env.dest);
    EXPECT_EQ(r.out, zt::TitleLine() + kCheckOk +
                         zt::ErrorLine("Error:<UnpackImage> the output directory is a symbolic link,dir=" + env.dest +
                                       "/Image!") +
                         zt::FailedVerdict());
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(Snapshot(env.dest), (std::map<std::string, Node>{{"Image", Link(to)}, {"sub", Dir()}}));
    EXPECT_EQ(Snapshot(env.outside), outsideBefore);
  }
}

// Without items for the subdirectory, a link standing there is in nobody's way.
TEST(UnpackLinks, SymlinkAtAnUnusedSubdirectoryIsLeftAlone) {
  UnpackLinks env;
  zt::WriteFile(env.image, zt::ImageBuilder().Add("boot", "boot.img", "BOOT").Build());
  ASSERT_EQ(symlink((env.outside + "/dir").c_str(), (env.dest + "/Image").c_str()), 0);
  zt::RunResult r = env.Unpack(env.dest);
  EXPECT_EQ(r.out, zt::TitleLine() + kCheckOk + kUnpackHead + Progress("boot.img", 2048, 4) + "Unpack firmware OK!\r\n" +
                       zt::OkVerdict());
  EXPECT_EQ(Snapshot(env.dest),
            (std::map<std::string, Node>{{"Image", Link(env.outside + "/dir")}, {"boot.img", File("BOOT")}}));
}

// The destination as the user typed it may be a link: that is where they
// asked the items to go.
TEST(UnpackLinks, DestinationThatIsALinkIsFollowed) {
  UnpackLinks env;
  ASSERT_EQ(symlink("elsewhere/dir", (env.root / "dest-link").c_str()), 0);
  for (const std::string& arg : {env.root / "dest-link", env.root / "dest-link/"}) {
    SCOPED_TRACE(arg);
    zt::RunResult r = env.Unpack(arg);
    EXPECT_EQ(r.out, UnpackLinks::UnpackedOut());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Snapshot(env.outside + "/dir"),
              (std::map<std::string, Node>{{"Image", Dir()}, {"Image/k.img", File("KERNEL")}, {"boot.img", File("BOOT")}}));
  }
}

// A link to the image at an output's name is still refused, as a file of the
// image's name is: nothing is written over the image or replaced.
TEST(UnpackLinks, LinkToTheImageIsRefused) {
  using MakeLink = int (*)(const char*, const char*);
  const std::pair<const char*, MakeLink> kinds[] = {{"symlink", symlink}, {"hard link", link}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.first);
    UnpackLinks env;
    const std::string bytes = zt::ReadFile(env.image);
    ASSERT_EQ(kind.second(env.image.c_str(), (env.dest + "/boot.img").c_str()), 0);
    zt::RunResult r = env.Unpack(env.dest);
    EXPECT_EQ(r.out, zt::TitleLine() + kCheckOk + kUnpackHead +
                         zt::ErrorLine("Error:<UnpackFile> the output would overwrite the image,file=" + env.dest +
                                       "/boot.img!") +
                         zt::FailedVerdict());
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(zt::ReadFile(env.image) == bytes);
    EXPECT_TRUE(zt::ReadFile(env.dest + "/boot.img") == bytes);
  }
}

// A shared destination (sticky and world-writable, as /tmp is) where a
// neighbour left files at the outputs' names, mode 0666: each is replaced by
// a new file of the caller's, never written in place, or the neighbour could
// change the unpacked content afterwards.
TEST(UnpackShared, NeighboursFilesAreReplacedByNewOnes) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user (chown) needs root";
  UnpackLinks env;
  ASSERT_EQ(chmod(env.dest.c_str(), 01777), 0);
  ASSERT_EQ(mkdir((env.dest + "/Image").c_str(), 0755), 0);
  std::map<std::string, ino_t> inodes;
  for (const std::string name : {"boot.img", "Image/k.img"}) {
    const std::string path = env.dest + "/" + name;
    zt::WriteFile(path, "the neighbour's");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chown(path.c_str(), zt::kNobody, zt::kNobody), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    inodes[name] = st.st_ino;
  }
  zt::RunResult r = env.Unpack(env.dest);
  EXPECT_EQ(r.out, UnpackLinks::UnpackedOut());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(env.dest),
            (std::map<std::string, Node>{{"Image", Dir()}, {"Image/k.img", File("KERNEL")}, {"boot.img", File("BOOT")}}));
  for (const auto& [name, ino] : inodes) {
    struct stat st;
    ASSERT_EQ(stat((env.dest + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid()) << name << " is still the neighbour's";
    EXPECT_NE(st.st_ino, ino) << name << " was written in place";
  }
}

// An "Image" directory a neighbour owns in the shared destination would let
// them swap the items written there: refused with a line that names it,
// before a single output is written, even one beside it. Without items for
// it, it is in nobody's way.
TEST(UnpackShared, NeighboursSubdirectoryIsRefusedBeforeAnythingIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a directory to another user (chown) needs root";
  UnpackLinks env;
  ASSERT_EQ(chmod(env.dest.c_str(), 01777), 0);
  ASSERT_EQ(mkdir((env.dest + "/Image").c_str(), 0755), 0);
  ASSERT_EQ(chown((env.dest + "/Image").c_str(), zt::kNobody, zt::kNobody), 0);
  zt::RunResult r = env.Unpack(env.dest);
  EXPECT_EQ(r.out, zt::TitleLine() + kCheckOk +
                       zt::ErrorLine("Error:<UnpackImage> the output directory belongs to another user,dir=" +
                                     env.dest + "/Image!") +
                       zt::FailedVerdict());
  EXPECT_EQ(r.status, 253);
  EXPECT_EQ(Snapshot(env.dest), (std::map<std::string, Node>{{"Image", Dir()}}));

  zt::WriteFile(env.image, zt::ImageBuilder().Add("boot", "boot.img", "BOOT").Build());
  r = env.Unpack(env.dest);
  EXPECT_EQ(r.out, zt::TitleLine() + kCheckOk + kUnpackHead + Progress("boot.img", 2048, 4) + "Unpack firmware OK!\r\n" +
                       zt::OkVerdict());
  EXPECT_EQ(Snapshot(env.dest), (std::map<std::string, Node>{{"Image", Dir()}, {"boot.img", File("BOOT")}}));
}

// ---------------------------------------------------------------------------
// zarvok-info --extract -o FILE

constexpr int kWriteFailed = 5;

// An image packed from a parameter file and one item "big" of `size` bytes
// (no zero block in them, so nothing of the copy is skipped as a hole), and
// a directory for the outputs, all in a Root (zt::NobodyDir for runs as
// nobody).
template <typename Root>
struct ExtractEnvIn {
  Root root;
  const std::string image = root / "fw.img";
  const std::string dir = root / "outputs";
  const std::string out = dir + "/out.bin";
  std::string item;

  explicit ExtractEnvIn(size_t size) {
    for (size_t i = 0; item.size() < size; ++i) item += char('a' + i % 26);
    zt::WriteFile(root / "src/parameter.txt",
                  zt::ReadFile(std::string(ZARVOK_EXAMPLES) + "/firmware/parameter.txt"));
    zt::WriteFile(root / "src/big.bin", item);
    zt::WriteFile(root / "src/package-file", "parameter parameter.txt\nbig big.bin\n");
    zt::RunResult packed = zt::Zarvok({"-pack", root / "src", image});
    EXPECT_EQ(packed.status, 0) << packed.out;
    mkdir(dir.c_str(), 0755);
  }

  zt::RunResult Extract(const zt::RunOptions& options = {}) const {
    return zt::ZarvokInfo({"--extract", "big", "-o", out, image}, options);
  }
};

using ExtractEnv = ExtractEnvIn<zt::TempDir>;

// Replaced whole or not at all: the file at FILE's name is a new one; a
// link at FILE stays a link (its target is what is replaced, as -pack does
// with IMAGE), and the other names of a hard-linked FILE keep the old bytes.
struct ExtractTargetCase {
  const char* label;
  std::function<void(const ExtractEnv&)> place;
  std::function<std::map<std::string, Node>(const ExtractEnv&)> after;  // the outputs directory
};

class ExtractOver : public ::testing::TestWithParam<ExtractTargetCase> {};

TEST_P(ExtractOver, WritesTheWholeItemInOneStep) {
  ExtractEnv env(5000);
  GetParam().place(env);
  zt::RunResult r = env.Extract();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Snapshot(env.dir), GetParam().after(env));
}

INSTANTIATE_TEST_SUITE_P(
    Extract, ExtractOver,
    ::testing::Values(
        ExtractTargetCase{"NewFile", [](const ExtractEnv&) {},
                          [](const ExtractEnv& e) { return std::map<std::string, Node>{{"out.bin", File(e.item)}}; }},
        ExtractTargetCase{"LongerOldFile", [](const ExtractEnv& e) { zt::WriteFile(e.out, std::string(9000, 'o')); },
                          [](const ExtractEnv& e) { return std::map<std::string, Node>{{"out.bin", File(e.item)}}; }},
        ExtractTargetCase{"HardLinkedFile",
                          [](const ExtractEnv& e) {
                            zt::WriteFile(e.out, "OLD");
                            ASSERT_EQ(link(e.out.c_str(), (e.dir + "/other").c_str()), 0);
                          },
                          [](const ExtractEnv& e) {
                            return std::map<std::string, Node>{{"other", File("OLD")}, {"out.bin", File(e.item)}};
                          }},
        ExtractTargetCase{"SymlinkToAFile",
                          [](const ExtractEnv& e) {
                            zt::WriteFile(e.dir + "/real.bin", "OLD");
                            ASSERT_EQ(symlink("real.bin", e.out.c_str()), 0);
                          },
                          [](const ExtractEnv& e) {
                            return std::map<std::string, Node>{{"out.bin", Link("real.bin")},
                                                               {"real.bin", File(e.item)}};
                          }},
        ExtractTargetCase{"ChainOfSymlinksIntoASubdirectory",
                          [](const ExtractEnv& e) {
                            zt::WriteFile(e.dir + "/sub/real.bin", "OLD");
                            ASSERT_EQ(symlink("sub/hop", e.out.c_str()), 0);
                            ASSERT_EQ(symlink("real.bin", (e.dir + "/sub/hop").c_str()), 0);
                          },
                          [](const ExtractEnv& e) {
                            return std::map<std::string, Node>{{"out.bin", Link("sub/hop")},
                                                               {"sub", Dir()},
                                                               {"sub/hop", Link("real.bin")},
                                                               {"sub/real.bin", File(e.item)}};
                          }},
        ExtractTargetCase{"DanglingSymlink",
                          [](const ExtractEnv& e) { ASSERT_EQ(symlink("made.bin", e.out.c_str()), 0); },
                          [](const ExtractEnv& e) {
                            return std::map<std::string, Node>{{"made.bin", File(e.item)}, {"out.bin", Link("made.bin")}};
                          }}),
    zt::ByLabel());

TEST(ExtractAside, OldFileKeepsItsModeAndANewOneFollowsTheUmask) {
  ExtractEnv env(5000);
  zt::WriteFile(env.out, "OLD");
  ASSERT_EQ(chmod(env.out.c_str(), 0640), 0);
  ASSERT_EQ(env.Extract().status, 0);
  struct stat st;
  ASSERT_EQ(stat(env.out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  ASSERT_EQ(unlink(env.out.c_str()), 0);
  zt::RunOptions masked;
  masked.in_child = [] { umask(027); };
  ASSERT_EQ(env.Extract(masked).status, 0);
  ASSERT_EQ(stat(env.out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(zt::ReadFile(env.out), env.item);
}

// A FIFO is written as it stands: its reader gets the item.
TEST(ExtractAside, FifoIsWrittenDirectly) {
  ExtractEnv env(5000);
  ASSERT_EQ(mkfifo(env.out.c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] {
    int fd = open(env.out.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) received.append(buf, size_t(n));
    if (fd >= 0) close(fd);
  });
  zt::RunResult r = env.Extract();
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received, env.item);
  struct stat st;
  ASSERT_EQ(lstat(env.out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Standard output by another name is written as it is: into the pipe, or
// into the very file the shell opened, not a new one put in its place.
TEST(ExtractAside, DevStdoutIsStandardOutput) {
  ExtractEnv env(5000);
  zt::RunResult piped = zt::ZarvokInfo({"--extract", "big", "-o", "/dev/stdout", env.image});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == env.item);
  zt::WriteFile(env.out, "OLD");
  struct stat before, after;
  ASSERT_EQ(stat(env.out.c_str(), &before), 0);
  zt::RunResult r = zt::Run("/bin/bash", {"-c", "\"$0\" --extract big -o /dev/stdout \"$1\" >\"$2\"",
                                          zt::ZarvokInfoPath(), env.image, env.out});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(stat(env.out.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(zt::ReadFile(env.out) == env.item);
}

// Past a file-size limit the write fails (the signal of that limit is
// ignored, as zarvok does): reported, and FILE is as it was, or still absent.
TEST(ExtractAside, FileSizeLimitLeavesTheOldFileAndNoPartialOutput) {
  for (const bool bOld : {true, false}) {
    SCOPED_TRACE(bOld ? "an old file" : "no old file");
    ExtractEnv env(10000);
    if (bOld) zt::WriteFile(env.out, "OLD");
    const auto before = Snapshot(env.dir);
    zt::RunOptions limited;
    limited.in_child = [] {
      rlimit limit{4096, 4096};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
    };
    zt::RunResult r = env.Extract(limited);
    EXPECT_EQ(r.status, kWriteFailed);
    EXPECT_EQ(r.err, "zarvok-info: " + env.out + ": cannot write: File too large\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(env.dir), before);
  }
}

// A directory that takes no new file: nothing is written, FILE unchanged.
TEST(ExtractAside, DirectoryWithoutWritePermissionIsAnError) {
  ExtractEnvIn<zt::NobodyDir> env(5000);
  std::string why;
  if (!env.root.Usable(&why)) GTEST_SKIP() << why;
  zt::WriteFile(env.out, "OLD");
  chmod(env.image.c_str(), 0644);
  chmod(env.dir.c_str(), 0555);
  chmod(env.out.c_str(), 0666);
  zt::RunOptions nobody;
  nobody.in_child = zt::DropPrivileges;
  zt::RunResult r = zt::Run(env.root.ZarvokInfo(), {"--extract", "big", "-o", env.out, env.image}, nobody);
  chmod(env.dir.c_str(), 0755);
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.err, "zarvok-info: " + env.out + ": cannot create: Permission denied\n");
  EXPECT_EQ(Snapshot(env.dir), (std::map<std::string, Node>{{"out.bin", File("OLD")}}));
}

// ---- Signals while the item is being copied --------------------------------

struct SignalCase {
  const char* label;
  int sig;
};

class ExtractInterrupt : public ::testing::TestWithParam<SignalCase> {};

// Starts zarvok-info with args, every signal at its default action, output
// to /dev/null; returns its pid.
pid_t StartInfo(const std::vector<std::string>& args) { return zt::StartQuiet(zt::ZarvokInfoPath(), args); }

// The name of the first file created or written in the watched directory,
// or "" when none comes in time.
std::string NextWritten(int fdNotify) {
  pollfd p{fdNotify, POLLIN, 0};
  if (poll(&p, 1, 30000) <= 0) return "";
  alignas(inotify_event) char buf[4096];
  ssize_t n = read(fdNotify, buf, sizeof buf);
  if (n < ssize_t(sizeof(inotify_event))) return "";
  const inotify_event* ev = reinterpret_cast<const inotify_event*>(buf);
  return ev->len ? std::string(ev->name) : "";
}

// The child is stopped the moment it creates or writes a file, so that the
// signal lands in the middle of the copy; that file must be a new one, and
// the child must end of the signal and leave the old FILE and nothing else.
TEST_P(ExtractInterrupt, RemovesTheNewFileAndDiesOfTheSignal) {
  ExtractEnv env(size_t(64) << 20);
  bool bCaught = false;
  for (int attempt = 0; attempt < 5 && !bCaught; ++attempt) {
    zt::WriteFile(env.out, "OLD");
    const int fdNotify = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(fdNotify, 0);
    ASSERT_GE(inotify_add_watch(fdNotify, env.dir.c_str(), IN_CREATE | IN_MODIFY), 0);
    const pid_t pid = StartInfo({"--extract", "big", "-o", env.out, env.image});
    ASSERT_GT(pid, 0);
    const std::string created = NextWritten(fdNotify);
    close(fdNotify);
    kill(pid, SIGSTOP);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, WUNTRACED), pid);
    if (!WIFSTOPPED(wstatus)) continue;  // done before the stop: again
    if (created.empty() || !zt::Exists(env.dir + "/" + created)) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      continue;
    }
    EXPECT_EQ(created.rfind(".out.bin.zarvok-", 0), 0u) << created;
    bCaught = true;
    kill(pid, GetParam().sig);
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(wstatus)) << "status " << wstatus;
    EXPECT_EQ(WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0, GetParam().sig);
  }
  ASSERT_TRUE(bCaught) << "the copy never was caught in progress";
  EXPECT_EQ(Snapshot(env.dir), (std::map<std::string, Node>{{"out.bin", File("OLD")}}));
}

INSTANTIATE_TEST_SUITE_P(Extract, ExtractInterrupt,
                         ::testing::Values(SignalCase{"Sigint", SIGINT}, SignalCase{"Sigterm", SIGTERM},
                                           SignalCase{"Sighup", SIGHUP}, SignalCase{"Sigquit", SIGQUIT}),
                         zt::ByLabel());

// ---------------------------------------------------------------------------
// A neighbour's link in a shared directory. The three outputs that follow a
// link at their path (-pack's IMAGE, --extract -o FILE, --map FILE) follow
// one in a sticky, world-writable directory only when the caller or the
// directory's owner owns it, as the kernel's fs.protected_symlinks does, and
// whether that is switched on or not. The runs are root's; the links are
// given to nobody (lchown).

// fs.protected_symlinks held at a value while the object lives, then put
// back. An exclusive lock on the setting keeps the other test processes
// from changing it meanwhile, or from putting back a value of ours.
class ProtectedSymlinks {
 public:
  ProtectedSymlinks() : fd_(open("/proc/sys/fs/protected_symlinks", O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0 || pread(fd_, &old_, 1, 0) != 1) old_ = 0;
  }
  ~ProtectedSymlinks() {
    if (old_) Write(old_);
    if (fd_ >= 0) close(fd_);  // and the lock with it
  }
  ProtectedSymlinks(const ProtectedSymlinks&) = delete;
  ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;

  /// Whether the setting is value now.
  bool Set(int value) { return old_ && Write(char('0' + value)); }

 private:
  bool Write(char c) { return pwrite(fd_, &c, 1, 0) == 1; }
  int fd_;
  char old_ = 0;
};

// The victim's directory, the shared directory (root's, 1777, as /tmp is),
// an ordinary one others may write into (0777), a shared one of nobody's
// own, and the references: an image packed from src, the item "big" in it,
// its picture and its --verify lines.
struct SharedEnv {
  zt::TempDir root;
  const std::string image = root / "ref/fw.img";
  const std::string item = zt::RandomBytes(5000, 7);
  std::string picture;
  std::string verified;

  SharedEnv() {
    zt::WriteFile(root / "src/parameter.txt", zt::ParamText("0x2000@0x2000(big)"));
    zt::WriteFile(root / "src/big.bin", item);
    zt::WriteFile(root / "src/package-file", "parameter parameter.txt\nbig big.bin\n");
    EXPECT_EQ(mkdir((root / "ref").c_str(), 0755), 0);
    EXPECT_EQ(zt::Zarvok({"-pack", root / "src", image}).status, 0);
    EXPECT_EQ(zt::ZarvokInfo({"--map", root / "ref/map.svg", image}).status, 0);
    picture = zt::ReadFile(root / "ref/map.svg");
    verified = zt::ZarvokInfo({"--verify", image}).out;
    zt::WriteFile(root / "home/victim", "VICTIM");
    for (const auto& [dir, mode] : {std::pair<const char*, mode_t>{"shared", 01777}, {"plain", 0777}, {"theirs", 01777}}) {
      EXPECT_EQ(mkdir((root / dir).c_str(), 0755), 0);
      EXPECT_EQ(chmod((root / dir).c_str(), mode), 0);
    }
    EXPECT_EQ(chown((root / "theirs").c_str(), zt::kNobody, zt::kNobody), 0);
  }

  // A link at rel (under root) to target, nobody's or root's.
  void Link(const std::string& target, const std::string& rel, bool bNobodys) const {
    ASSERT_EQ(symlink(target.c_str(), (root / rel).c_str()), 0);
    if (bNobodys) {
      ASSERT_EQ(lchown((root / rel).c_str(), zt::kNobody, zt::kNobody), 0);
    }
  }
};

const char kNotFollowing[] = "not following another user's symbolic link in a shared directory";

struct SharedOutput {
  const char* label;
  std::function<zt::RunResult(const SharedEnv&, const std::string& path)> run;
  std::function<std::string(const SharedEnv&)> content;  // what a followed link's target holds afterwards
  // The refusal of path, for the link refused: its output, error and status.
  std::function<zt::RunResult(const SharedEnv&, const std::string& path, const std::string& link)> refusal;
};

zt::RunResult Outcome(const std::string& out, const std::string& err, int status) {
  zt::RunResult r;
  r.out = out;
  r.err = err;
  r.status = status;
  return r;
}

const SharedOutput kSharedOutputs[] = {
    {"PackImage",
     [](const SharedEnv& e, const std::string& path) { return zt::Zarvok({"-pack", e.root / "src", path}); },
     [](const SharedEnv& e) { return zt::ReadFile(e.image); },
     [](const SharedEnv&, const std::string&, const std::string& link) {
       return Outcome(zt::TitleLine() + "------ PACKAGE ------\n" +
                          zt::ErrorLine("Error:<PackImage> " + std::string(kNotFollowing) + ",link=" + link + "!") +
                          zt::FailedVerdict(),
                      "", 254);
     }},
    {"ExtractFile",
     [](const SharedEnv& e, const std::string& path) {
       return zt::ZarvokInfo({"--extract", "big", "-o", path, e.image});
     },
     [](const SharedEnv& e) { return e.item; },
     [](const SharedEnv&, const std::string& path, const std::string& link) {
       return Outcome("", "zarvok-info: " + path + ": " + kNotFollowing + ": " + link + "\n", kWriteFailed);
     }},
    {"MapFile",
     [](const SharedEnv& e, const std::string& path) { return zt::ZarvokInfo({"--verify", "--map", path, e.image}); },
     [](const SharedEnv& e) { return e.picture; },
     [](const SharedEnv& e, const std::string& path, const std::string& link) {
       return Outcome(e.verified, "zarvok-info: " + path + ": " + kNotFollowing + ": " + link + "\n", kWriteFailed);
     }},
};

struct SharedLinkCase {
  const char* label;
  // Places the links; returns the output path, relative to root.
  std::function<std::string(const SharedEnv&)> place;
  const char* refused;  // the link refused, relative to root; nullptr: the chain is followed
  const char* target;   // where a followed chain ends, relative to root
};

const SharedLinkCase kSharedLinks[] = {
    {"NeighboursLinkToAFile",
     [](const SharedEnv& e) {
       e.Link(e.root / "home/victim", "shared/out", true);
       return std::string("shared/out");
     },
     "shared/out", nullptr},
    {"NeighboursDanglingLink",
     [](const SharedEnv& e) {
       e.Link(e.root / "home/new", "shared/out", true);
       return std::string("shared/out");
     },
     "shared/out", nullptr},
    // The caller's own link in its own directory leads to the neighbour's.
    {"NeighboursLinkLaterInTheChain",
     [](const SharedEnv& e) {
       e.Link("../shared/hop", "home/out", false);
       e.Link(e.root / "home/victim", "shared/hop", true);
       return std::string("home/out");
     },
     "home/../shared/hop", nullptr},  // named as the chain reaches it
    {"OwnLinkInTheSharedDirectory",
     [](const SharedEnv& e) {
       e.Link(e.root / "home/victim", "shared/out", false);
       return std::string("shared/out");
     },
     nullptr, "home/victim"},
    {"OwnDanglingLinkInTheSharedDirectory",
     [](const SharedEnv& e) {
       e.Link("../home/new", "shared/out", false);
       return std::string("shared/out");
     },
     nullptr, "home/new"},
    {"NeighboursLinkInAnOrdinaryDirectory",
     [](const SharedEnv& e) {
       e.Link(e.root / "home/victim", "plain/out", true);
       return std::string("plain/out");
     },
     nullptr, "home/victim"},
    {"LinkOfTheSharedDirectorysOwner",
     [](const SharedEnv& e) {
       e.Link(e.root / "home/victim", "theirs/out", true);
       return std::string("theirs/out");
     },
     nullptr, "home/victim"},
};

class SharedLinks : public ::testing::TestWithParam<std::tuple<SharedOutput, SharedLinkCase>> {
 protected:
  void Check() {
    const SharedOutput& output = std::get<0>(GetParam());
    const SharedLinkCase& c = std::get<1>(GetParam());
    SharedEnv env;
    const std::string path = env.root / c.place(env);
    std::map<std::string, Node> expected = Snapshot(env.root.path());
    const zt::RunResult r = output.run(env, path);
    if (c.refused) {
      const zt::RunResult want = output.refusal(env, path, env.root / c.refused);
      EXPECT_EQ(r.out, want.out);
      EXPECT_EQ(r.err, want.err);
      EXPECT_EQ(r.status, want.status);
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      expected[c.target] = File(output.content(env));
    }
    // Nothing else written, replaced or left beside.
    EXPECT_EQ(Snapshot(env.root.path()), expected);
  }
};

TEST_P(SharedLinks, FollowsOnlyWhereTheKernelWould) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user (lchown) needs root";
  ProtectedSymlinks setting;
  bool bSet = false;
  for (const int value : {0, 1}) {
    if (!setting.Set(value)) continue;
    bSet = true;
    SCOPED_TRACE("fs.protected_symlinks=" + std::to_string(value));
    Check();
  }
  if (!bSet) {
    SCOPED_TRACE("fs.protected_symlinks as it stands: it cannot be set here");
    Check();
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, SharedLinks,
                         ::testing::Combine(::testing::ValuesIn(kSharedOutputs), ::testing::ValuesIn(kSharedLinks)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).label;
                         });

}  // namespace
