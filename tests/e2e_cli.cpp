// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The front door: title, dispatch by word count and command word, usage text,
// verdict lines and exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "case_label.h"
#include "e2e_helpers.h"
#include "pack_layout.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

std::string Usage(const std::string& base) {
  return "USAGE:\n\t" + base + " <-pack|-unpack> <Src> <Dest>\nExample:\n\t" + base + " -pack PackDir update.img\n\t" +
         base + " -unpack update.img unpackDir\n";
}

struct DispatchCase {
  const char* label;
  std::vector<std::string> args;
  int status;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, PrintsUsageWithStatus) {
  const DispatchCase& c = GetParam();
  zt::RunResult r = zt::Zarvok(c.args);
  EXPECT_EQ(r.out, zt::TitleLine() + Usage("zarvok"));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
}

// Only a command that ran exits 0: every usage text ends with the usage
// status, so a script stops there.
INSTANTIATE_TEST_SUITE_P(
    Cli, Dispatch,
    ::testing::Values(DispatchCase{"NoWords", {}, 255}, DispatchCase{"OneWord", {"-pack"}, 255},
                      DispatchCase{"PackWithSourceOnly", {"-pack", "src"}, 255},
                      DispatchCase{"UnpackWithImageOnly", {"-unpack", "img"}, 255},
                      DispatchCase{"DoubleDashIsNoCommand", {"--pack", "a", "b"}, 255},
                      DispatchCase{"BogusWord", {"-bogus", "a", "b"}, 255},
                      DispatchCase{"UnknownWord", {"-list", "a", "b", "c"}, 255}),
    zt::ByLabel());

// Help and version asked for alone succeed; the same words in any other
// spelling or beside other words are a botched command line like any other.
struct HelpCase {
  const char* label;
  std::vector<std::string> args;
  bool usage;
  int status;
};

class HelpAndVersion : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpAndVersion, PrintsWithStatus) {
  const HelpCase& c = GetParam();
  zt::RunResult r = zt::Zarvok(c.args);
  EXPECT_EQ(r.out, zt::TitleLine() + (c.usage ? Usage("zarvok") : ""));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, HelpAndVersion,
    ::testing::Values(HelpCase{"LongHelp", {"--help"}, true, 0}, HelpCase{"ShortHelp", {"-h"}, true, 0},
                      HelpCase{"LongVersion", {"--version"}, false, 0}, HelpCase{"ShortVersion", {"-V"}, false, 0},
                      HelpCase{"HelpWithAWord", {"--help", "x"}, true, 255},
                      HelpCase{"HelpWithTwoWords", {"-h", "x", "y"}, true, 255},
                      HelpCase{"VersionWithAWord", {"--version", "x"}, true, 255},
                      HelpCase{"HelpInCapitals", {"--HELP"}, true, 255}, HelpCase{"CapitalH", {"-H"}, true, 255},
                      HelpCase{"SmallV", {"-v"}, true, 255}, HelpCase{"SingleDashHelp", {"-help"}, true, 255},
                      HelpCase{"HelpAbbreviated", {"--he"}, true, 255}),
    zt::ByLabel());

}  // namespace

namespace {

// The usage text names the program by the last component of argv[0].
struct BaseNameCase {
  const char* label;
  std::string argv0;
  std::string base;
};

class UsageName : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(UsageName, IsTheLastComponentOfArgv0) {
  const BaseNameCase& c = GetParam();
  zt::RunResult none = zt::Run(zt::ZarvokPath(), {}, {}, c.argv0);
  EXPECT_EQ(none.out, zt::TitleLine() + Usage(c.base));
  EXPECT_EQ(none.status, 255);
  zt::RunResult two = zt::Run(zt::ZarvokPath(), {"-unpack", "img"}, {}, c.argv0);
  EXPECT_EQ(two.out, zt::TitleLine() + Usage(c.base));
  EXPECT_EQ(two.status, 255);
  EXPECT_EQ(none.err + two.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UsageName,
    ::testing::Values(BaseNameCase{"AbsolutePath", "/opt/tools/prog", "prog"}, BaseNameCase{"BareName", "prog", "prog"},
                      BaseNameCase{"RelativePath", "./a/b/fwtool", "fwtool"},
                      BaseNameCase{"TrailingSlash", "/opt/tools/", ""},
                      BaseNameCase{"BackslashIsNoSeparator", "c:\\tools\\prog", "c:\\tools\\prog"}),
    zt::ByLabel());

TEST(Cli, UsageThroughASymlinkShowsTheLinkName) {
  zt::TempDir root;
  ASSERT_EQ(symlink(zt::ZarvokPath().c_str(), (root / "fwtool").c_str()), 0);
  zt::RunResult r = zt::Run(root / "fwtool", {"-pack"});
  EXPECT_EQ(r.out, zt::TitleLine() + Usage("fwtool"));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "");
}

// A tiny source directory and its image, for runs that must succeed.
struct Sample {
  zt::TempDir root;
  zt::Layout layout;
  Sample() {
    layout.Add("parameter", "parameter", zt::ParamText("0x1000@0x1000(boot)"), 0x1000, 0);
    layout.Add("boot", "boot.img", "BOOT", 0x1000, 0x1000);
    layout.WriteFiles(root / "src");
    zt::WriteFile(root / "src/package-file", layout.List());
    zt::WriteFile(root / "good.img", layout.Builder().Build());
  }
  std::string UnpackOut() const {
    return zt::TitleLine() + "Check file... OK\r\n------- UNPACK ------\r\n" + "parameter\toffset=0x800\tsize=0x" +
           zt::HexUpper(layout.items[0].content.size()) +
           "\r\nboot.img\toffset=0x1000\tsize=0x4\r\nUnpack firmware OK!\r\n" + zt::OkVerdict();
  }
};

class CommandWord : public ::testing::TestWithParam<std::string> {};

TEST_P(CommandWord, RunsUnpackInAnyCase) {
  Sample s;
  zt::RunResult r = zt::Zarvok({GetParam(), s.root / "good.img", s.root / "out"});
  EXPECT_EQ(r.out, s.UnpackOut());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(zt::ReadFile(s.root / "out/boot.img"), "BOOT");
}

INSTANTIATE_TEST_SUITE_P(Cli, CommandWord, ::testing::Values("-unpack", "-UNPACK", "-Unpack", "-uNpAcK"));

class PackWord : public ::testing::TestWithParam<std::string> {};

TEST_P(PackWord, RunsPackInAnyCase) {
  Sample s;
  zt::RunResult r = zt::Zarvok({GetParam(), s.root / "src", s.root / "new.img"});
  EXPECT_EQ(r.out, zt::PackOk(s.layout.Log(s.root / "src/")));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(zt::ReadFile(s.root / "new.img") == zt::ReadFile(s.root / "good.img"));
}

INSTANTIATE_TEST_SUITE_P(Cli, PackWord, ::testing::Values("-pack", "-PACK", "-Pack"));

// A quoted empty word is still a word and reaches the command: an empty SRC
// is the root directory, an empty image or list names no file (the command's
// own error), and an empty word after DEST is ignored like any other.
TEST(Cli, EmptyWordsReachTheCommand) {
  Sample s;
  zt::RunResult src = zt::Zarvok({"-pack", "", s.root / "new.img"});
  EXPECT_EQ(src.out, zt::TitleLine() + "------ PACKAGE ------\n" +
                         zt::ErrorLine("Error:<ParsePackageFile> open file failed,err=2,file=/package-file") +
                         "\x1b[30;41m------ FAILED ------\x1b[37;40m\r\n");
  EXPECT_EQ(src.status, 254);
  zt::RunResult image = zt::Zarvok({"-unpack", "", s.root / "out"});
  EXPECT_EQ(image.status, 253);
  EXPECT_NE(image.out.find("Error:<CheckImageFile> open file failed,err=2!"), std::string::npos) << image.out;
  zt::RunResult list = zt::Zarvok({"-pack", s.root / "src", s.root / "new.img", ""});
  EXPECT_EQ(list.status, 254);
  EXPECT_EQ(list.out.find("USAGE:"), std::string::npos) << list.out;
  EXPECT_FALSE(zt::Exists(s.root / "new.img"));
  zt::RunResult extra = zt::Zarvok({"-unpack", s.root / "good.img", s.root / "out", ""});
  EXPECT_EQ(extra.out, s.UnpackOut());
  EXPECT_EQ(extra.status, 0);
}

// A failing command ends with the failure verdict and its own exit status.
TEST(Cli, FailedPackEndsWithVerdictAnd254) {
  zt::TempDir root;
  zt::RunResult r = zt::Zarvok({"-pack", root / "nowhere", root / "x.img"});
  EXPECT_EQ(r.out, zt::TitleLine() + "------ PACKAGE ------\n" +
                       zt::ErrorLine("Error:<ParsePackageFile> open file failed,err=2,file=" +
                                     (root / "nowhere/package-file")) +
                       "\x1b[30;41m------ FAILED ------\x1b[37;40m\r\n");
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(r.err, "");
}

TEST(Cli, FailedUnpackEndsWithVerdictAnd253) {
  zt::TempDir root;
  zt::WriteFile(root / "bad.img", "not an image at all");
  zt::RunResult r = zt::Zarvok({"-unpack", root / "bad.img", root / "out"});
  EXPECT_EQ(r.out, zt::TitleLine() +
                       "Check file... \x1b[30;41mError:<CheckImageFile> check crc failed!\x1b[37;40m\r\n" +
                       "\x1b[30;41m------ FAILED ------\x1b[37;40m\r\n");
  EXPECT_EQ(r.status, 253);
  EXPECT_EQ(r.err, "");
}

// The colour sequences do not depend on standard output being a terminal or
// a pipe: a plain file gets them too.
TEST(Cli, OutputRedirectedToAFileKeepsTheEscapes) {
  zt::TempDir root;
  std::string log = root / "log.txt";
  zt::RunOptions opt;
  opt.in_child = [log] {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(123);
  };
  zt::RunResult r = zt::Zarvok({"-unpack", root / "missing.img", root / "out"}, opt);
  EXPECT_EQ(r.status, 253);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(zt::ReadFile(log), zt::TitleLine() + "Check file... " +
                                   zt::ErrorLine("Error:<CheckImageFile> open file failed,err=2!") +
                                   zt::FailedVerdict());
}

// NO_COLOR set to any text leaves the colour sequences out of every error
// line, the event's and the verdict's; unset or empty, the lines are as
// they always were.
struct NoColorCase {
  const char* label;
  const char* value;  // nullptr: not set
  bool colours;
};

class NoColor : public ::testing::TestWithParam<NoColorCase> {};

TEST_P(NoColor, DecidesTheColoursOfErrorLines) {
  const NoColorCase& c = GetParam();
  zt::TempDir root;
  zt::WriteFile(root / "bad.img", "not an image at all");
  zt::RunOptions opt;
  const char* value = c.value;
  opt.in_child = [value] {
    if (value) setenv("NO_COLOR", value, 1);
  };
  const std::string on = c.colours ? "\x1b[30;41m" : "", off = c.colours ? "\x1b[37;40m" : "";
  zt::RunResult pack = zt::Zarvok({"-pack", root / "nowhere", root / "x.img"}, opt);
  EXPECT_EQ(pack.out, zt::TitleLine() + "------ PACKAGE ------\n" + on +
                          "Error:<ParsePackageFile> open file failed,err=2,file=" + (root / "nowhere/package-file") +
                          off + "\r\n" + on + "------ FAILED ------" + off + "\r\n");
  EXPECT_EQ(pack.status, 254);
  zt::RunResult unpack = zt::Zarvok({"-unpack", root / "bad.img", root / "out"}, opt);
  EXPECT_EQ(unpack.out, zt::TitleLine() + "Check file... " + on + "Error:<CheckImageFile> check crc failed!" + off +
                            "\r\n" + on + "------ FAILED ------" + off + "\r\n");
  EXPECT_EQ(unpack.status, 253);
  EXPECT_EQ(pack.err + unpack.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cli, NoColor,
                         ::testing::Values(NoColorCase{"Unset", nullptr, true}, NoColorCase{"Empty", "", true},
                                           NoColorCase{"One", "1", false}, NoColorCase{"Zero", "0", false},
                                           NoColorCase{"Word", "no", false}, NoColorCase{"Blank", " ", false}),
                         zt::ByLabel());

}  // namespace

namespace {

// Standard output opened on the image would take the title and every line
// into it: the run prints nothing, leaves the image as it was, makes no
// output, and ends with its command's failure status. A failed pack is the
// case that matters most: it must leave the old image whole.
struct StdoutOnImageCase {
  const char* label;
  std::vector<std::string> args;  // operands relative to the sample's root
  int status;
};

class StdoutOnImage : public ::testing::TestWithParam<StdoutOnImageCase> {};

TEST_P(StdoutOnImage, IsRefusedAndTheImageKept) {
  const StdoutOnImageCase& c = GetParam();
  Sample s;
  ASSERT_EQ(link((s.root / "good.img").c_str(), (s.root / "hard.img").c_str()), 0);
  ASSERT_EQ(symlink("good.img", (s.root / "soft.img").c_str()), 0);
  zt::WriteFile(s.root / "empty/package-file", "");  // lists no parameter item: the pack fails
  const std::string before = zt::ReadFile(s.root / "good.img");
  const std::set<std::string> tree = zt::Tree(s.root.path());
  std::vector<std::string> args = {c.args[0]};
  for (size_t i = 1; i < c.args.size(); ++i) args.push_back(s.root / c.args[i]);
  const std::string image = s.root / "good.img";
  zt::RunOptions options{s.root.path(), [&] {
                           const int fd = open(image.c_str(), O_RDWR);
                           if (fd < 0 || dup2(fd, 1) < 0) _exit(125);
                         }};
  zt::RunResult r = zt::Zarvok(args, options);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(zt::ReadFile(s.root / "good.img") == before) << "the image was written to";
  EXPECT_EQ(zt::Tree(s.root.path()), tree) << "an output was made";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, StdoutOnImage,
    ::testing::Values(StdoutOnImageCase{"Unpack", {"-unpack", "good.img", "out"}, 253},
                      StdoutOnImageCase{"UnpackThroughAHardLink", {"-unpack", "hard.img", "out"}, 253},
                      StdoutOnImageCase{"UnpackThroughASymlink", {"-unpack", "soft.img", "out"}, 253},
                      StdoutOnImageCase{"PackOverTheImage", {"-pack", "src", "good.img"}, 254},
                      StdoutOnImageCase{"FailedPackOverTheImage", {"-pack", "empty", "good.img"}, 254},
                      StdoutOnImageCase{"PackOverTheImagesLink", {"-pack", "src", "soft.img"}, 254}),
    zt::ByLabel());

// Standard output opened read-write on another file is written as before.
TEST(Cli, StandardOutputOnAnotherFileGetsTheLines) {
  Sample s;
  const std::string log = s.root / "log.txt";
  zt::WriteFile(log, "");
  zt::RunOptions options{s.root.path(), [&] {
                           const int fd = open(log.c_str(), O_RDWR);
                           if (fd < 0 || dup2(fd, 1) < 0) _exit(125);
                         }};
  zt::RunResult r = zt::Zarvok({"-unpack", s.root / "good.img", s.root / "out"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::ReadFile(log), s.UnpackOut());
}

}  // namespace
