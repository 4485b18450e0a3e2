// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The pack command end to end: the image bytes against the test-side
// builder, the whole output, the exit status, and what is left in the source
// directory and at the image path, including the package list that a named
// list stands in for.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "pack_layout.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

using zt::Layout;
using zt::PackFailed;
using zt::PackOk;
using Files = std::map<std::string, std::string>;
namespace at = zt::at;

const std::string kOldImage = "an image from an earlier run";
const std::string kParts = "0x2000@0x2000(boot),0x4000@0x4000(backup)";

// A source directory "src" and an image path beside it.
struct PackEnv {
  zt::TempDir root;
  std::string dir = root / "src";
  std::string image = root / "out.img";
  std::string Slash() const { return dir + "/"; }

  PackEnv() { mkdir(dir.c_str(), 0755); }

  zt::RunResult Pack(const std::vector<std::string>& extra = {}, const zt::RunOptions& options = {}) const {
    std::vector<std::string> args = {"-pack", dir, image};
    args.insert(args.end(), extra.begin(), extra.end());
    zt::RunResult r = zt::Zarvok(args, options);
    EXPECT_EQ(r.err, "");
    return r;
  }
};

// parameter, boot and backup sharing boot's file.
Layout Basic(size_t param_length = 0) {
  Layout l;
  l.Add("parameter", "parameter", zt::ParamText(kParts, param_length), 0x2000, 0);
  l.Add("boot", "boot.img", zt::RandomBytes(5000, 11), 0x2000, 0x2000);
  l.Add("backup", "boot.img", "", 0x4000, 0x4000);
  return l;
}

// The image as far as a failed item left it: the contents before that item,
// behind a header area that was never written. The header area is reserved
// by a seek alone, so with no content before the failed item the file is
// still empty.
std::string PartialImage(const Layout& upto_failed_item) {
  zt::ImageBuilder b = upto_failed_item.Builder();
  std::string body = b.Body();
  size_t end = size_t(b.Placements().back().offset);
  if (end == b.HeaderArea()) return "";
  body = body.substr(0, end);
  std::fill(body.begin(), body.begin() + b.HeaderArea(), '\0');
  return body;
}

// ---------------------------------------------------------------------------
// The documented three-item example.

TEST(Pack, ThreeItemExample) {
  PackEnv env;
  Layout l = Basic(1000);
  ASSERT_EQ(l.items[0].content.size(), 1000u);
  l.WriteFiles(env.dir);
  zt::WriteFile(env.Slash() + "package-file", l.List());
  zt::RunResult r = env.Pack();
  EXPECT_EQ(r.out, PackOk(l.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);

  std::string image = zt::ReadFile(env.image);
  ASSERT_EQ(image.size(), 10244u);
  EXPECT_TRUE(image == l.Builder().Build()) << "image differs from the one laid out by the builder";
  // The numbers as the format describes them, read straight off the file.
  EXPECT_EQ(zt::GetLe32(image, at::kSize), 10240u);
  EXPECT_EQ(zt::GetLe32(image, at::kItemCount), 3u);
  struct Rec {
    size_t at;
    uint32_t offset, size, usespace;
  } recs[] = {{140, 2048, 1012, 1}, {252, 4096, 5000, 3}, {364, 4096, 5000, 3}};
  for (const Rec& rec : recs) {
    EXPECT_EQ(zt::GetLe32(image, rec.at + at::kOffset), rec.offset) << rec.at;
    EXPECT_EQ(zt::GetLe32(image, rec.at + at::kItemSize), rec.size) << rec.at;
    EXPECT_EQ(zt::GetLe32(image, rec.at + at::kUsespace), rec.usespace) << rec.at;
  }
  EXPECT_EQ(image.substr(252 + at::kFile, 60), image.substr(364 + at::kFile, 60));
  EXPECT_EQ(image.substr(476, 2048 - 476), std::string(2048 - 476, '\0'));
  EXPECT_EQ(image.substr(2048, 4), "PARM");
  EXPECT_EQ(zt::GetLe32(image, 10240), zt::ImageCrc(image.substr(0, 10240)));
  // Nothing but the image appeared.
  EXPECT_EQ(zt::Tree(env.root.path()),
            (std::set<std::string>{"out.img", "src", "src/boot.img", "src/package-file", "src/parameter"}));
}

// ---------------------------------------------------------------------------
// Image shapes: item counts around 16 and the header area, block boundaries,
// the parameter container, shared contents.

struct ShapeCase {
  const char* label;
  std::function<Layout()> layout;
};

class ImageShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ImageShapes, MatchTheBuilderByteForByte) {
  PackEnv env;
  Layout l = GetParam().layout();
  l.WriteFiles(env.dir);
  zt::WriteFile(env.Slash() + "package-file", l.List());
  zt::RunResult r = env.Pack();
  EXPECT_EQ(r.out, PackOk(l.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  std::string want = l.Builder().Build();
  std::string got = zt::ReadFile(env.image);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "first difference at byte " << i;
      break;
    }
  }
}

Layout Numbered(int n) {
  Layout l;
  l.Add("parameter", "parameter", zt::ParamText("0x1000@0x1000(i1),0x1000@0x2000(i2)"), 0x1000, 0);
  for (int i = 1; i < n; ++i) {
    uint32_t flash = i <= 2 ? 0x1000u * uint32_t(i) : 0xFFFFFFFFu;
    l.Add("i" + std::to_string(i), "f" + std::to_string(i), std::string(size_t(i), char('a' + i % 26)),
          i <= 2 ? 0x1000 : 0, flash);
  }
  return l;
}

std::vector<ShapeCase> Shapes() {
  return {
      {"SixteenItems", [] { return Numbered(16); }},
      {"SeventeenItems", [] { return Numbered(17); }},
      {"EighteenItems", [] { return Numbered(18); }},
      {"TwentyItems", [] { return Numbered(20); }},
      {"ThirtySixItems", [] { return Numbered(36); }},
      {"BlockBoundaries",
       [] {
         Layout l;
         l.Add("parameter", "parameter", zt::ParamText("0x1000@0x1000(x)"), 0, 0);
         l.Add("a", "a", zt::RandomBytes(2048, 1));
         l.Add("b", "b", zt::RandomBytes(2049, 2));
         l.Add("empty", "empty", "");
         l.Add("c", "c", zt::RandomBytes(5000, 3));
         l.Add("last", "last-empty", "");
         return l;
       }},
      {"LargestParameterFile",
       [] {
         Layout l;
         l.Add("parameter", "parameter", zt::ParamText("0x1000@0x1000(x)", 16372), 0, 0);
         l.Add("after", "after", "x");
         return l;
       }},
      {"SecondParameterItemWithEmptyFile",
       [] {
         Layout l;
         l.Add("parameter", "parameter", zt::ParamText("0x1000@0x3000(b)"), 0, 0xFFFFFFFF);
         l.Add("b", "b", "bee", 0x1000, 0x3000);
         l.Add("PARAMETER", "empty", "", 0x3000, 0);
         return l;
       }},
      {"SharingIgnoresCase",
       [] {
         Layout l;
         l.Add("parameter", "parameter", zt::ParamText(kParts), 0x2000, 0);
         l.Add("boot", "Image/Boot.img", zt::RandomBytes(3000, 4), 0x2000, 0x2000);
         l.Add("backup", "IMAGE/BOOT.IMG", "", 0x4000, 0x4000);
         l.Add("again", "image/boot.img", "");
         return l;
       }},
      {"PartitionNamesAndCase",
       [] {
         Layout l;
         l.Add("Parameter", "parameter", zt::ParamText("0x2000@0x4000(boot),-@0x8000(rootfs:grow)"), 0x4000, 0);
         l.Add("BOOT", "boot", "b", 0x2000, 0x4000);
         l.Add("ROOTFS", "rootfs", "r", 0xFFFFFFFF, 0x8000);
         l.Add("boot", "boot2", "c");  // only the first item of a name gets the partition
         l.Add("misc", "misc", "m");
         return l;
       }},
      // The parameter item's partition size is the lowest flash offset among
      // the items, a running 0 counting as none found yet.
      {"ParameterPartitionAtZero",
       [] {
         Layout l;
         l.Add("parameter", "parameter", zt::ParamText("0x2000@0x0(parameter),0x2000@0x2000(boot)"), 0x2000, 0);
         l.Add("boot", "boot", "b", 0x2000, 0x2000);
         return l;
       }},
      {"ZeroFlashOffsetAfterAnother",
       [] {
         Layout l;
         l.Add("a", "a", "a", 0x1000, 0x2000);
         l.Add("b", "b", "b", 0x1000, 0x0);
         l.Add("parameter", "parameter", zt::ParamText("0x1000@0x0(b),0x1000@0x2000(a)"), 0, 0);
         return l;
       }},
      // Items long enough to be read ahead of the writing, one of them placed
      // after an odd block, so that neither its place nor its length is a
      // multiple of the read chunk or of a page.
      {"ItemsReadAhead",
       [] {
         Layout l;
         l.Add("parameter", "parameter", zt::ParamText("0x1000@0x1000(x)"), 0, 0);
         l.Add("odd", "odd", zt::RandomBytes(2048, 5));
         l.Add("big", "big", zt::RandomBytes((5u << 20) + 1234, 6));
         l.Add("chunks", "chunks", zt::RandomBytes(3u << 20, 7));
         return l;
       }},
      {"LongestNameAndFile",
       [] {
         Layout l;
         l.Add("parameter", "parameter", zt::ParamText("0x1000@0x1000(x)"), 0, 0);
         l.Add(std::string(31, 'n'), std::string(59, 'f'), "long");
         l.Add("fifty", std::string(50, 'g'), "fifty");
         return l;
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Pack, ImageShapes, ::testing::ValuesIn(Shapes()),
                         zt::ByLabel());

// ---------------------------------------------------------------------------
// Every way a run can end, with the directory's own list, with a named list
// standing in for it, and with a named list where the directory has none:
// the output, the status, the image path, and a source directory that is
// left exactly as it was (package-file back, no pack.tmp).

enum class ImageState { kUntouched, kAbsent, kBytes };

struct Outcome {
  std::string list;  // the package list to pack with
  std::string out;
  int status;
  ImageState image_state;
  std::string image;  // for kBytes
};

using OutcomeFn = std::function<Outcome(PackEnv&)>;

struct EndCase {
  const char* label;
  OutcomeFn outcome;
};

enum class ListMode { kOwn, kNamedOverOwn, kNamedNoOwn };
const char* ListModeName(ListMode mode) {
  static const char* const kModes[] = {"OwnList", "NamedListOverOwn", "NamedListNoOwn"};
  return kModes[int(mode)];
}
void PrintTo(ListMode mode, std::ostream* os) { *os << ListModeName(mode); }

const std::string kOwnList = "# the directory's own list\nparameter parameter\n";

class RunEnds : public ::testing::TestWithParam<std::tuple<EndCase, ListMode>> {};

TEST_P(RunEnds, LeaveSourceAndImageAsExpected) {
  const EndCase& c = std::get<0>(GetParam());
  const ListMode mode = std::get<1>(GetParam());
  PackEnv env;
  Outcome o = c.outcome(env);
  if (o.image_state != ImageState::kAbsent) zt::WriteFile(env.image, kOldImage);
  std::string user_list = env.root / "user-list";
  std::vector<std::string> extra;
  if (mode == ListMode::kOwn) {
    zt::WriteFile(env.Slash() + "package-file", o.list);
    // Without a named list a leftover backup is none of the run's business.
    zt::WriteFile(env.Slash() + "pack.tmp", "leftover");
  } else {
    if (mode == ListMode::kNamedOverOwn) zt::WriteFile(env.Slash() + "package-file", kOwnList);
    zt::WriteFile(user_list, o.list);
    extra.push_back(user_list);
  }
  const Files before = zt::Files(env.dir);
  const std::set<std::string> tree_before = zt::Tree(env.dir);

  zt::RunResult r = env.Pack(extra);
  EXPECT_TRUE(zt::OutputMatches(r.out, o.out));
  EXPECT_EQ(r.status, o.status);
  EXPECT_EQ(zt::Files(env.dir), before) << "the source directory changed";
  EXPECT_EQ(zt::Tree(env.dir), tree_before);
  if (mode != ListMode::kOwn) {
    EXPECT_EQ(zt::ReadFile(user_list), o.list);
  }
  switch (o.image_state) {
    case ImageState::kUntouched:
      EXPECT_EQ(zt::ReadFile(env.image), kOldImage);
      break;
    case ImageState::kAbsent:
      EXPECT_FALSE(zt::Exists(env.image));
      break;
    case ImageState::kBytes:
      EXPECT_TRUE(zt::ReadFile(env.image) == o.image) << "image bytes differ";
      break;
  }
}

Outcome Packs(PackEnv& env) {
  Layout l = Basic();
  l.WriteFiles(env.dir);
  return {l.List(), PackOk(l.Log(env.Slash())), 0, ImageState::kBytes, l.Builder().Build()};
}

Outcome Untouched(const Layout& l, PackEnv& env, const std::string& list, const std::string& error) {
  l.WriteFiles(env.dir);
  return {list, PackFailed(zt::ErrorLine(error)), 254, ImageState::kUntouched, ""};
}

// The last item's content chosen so that the CRC of the whole image is 0.
Outcome ChecksumOfZero(PackEnv& env) {
  Layout l = Basic();
  l.Add("zero", "zero.bin", zt::RandomBytes(2048, 5));
  std::string body = l.Builder().Body();
  uint32_t reg = zt::ImageCrc(body.substr(0, body.size() - 4));
  std::string& last = l.items.back().content;
  for (int i = 0; i < 4; ++i) last[2044 + size_t(i)] = char(reg >> (24 - 8 * i));
  body = l.Builder().Body();
  EXPECT_EQ(zt::ImageCrc(body), 0u);
  l.WriteFiles(env.dir);
  return {l.List(),
          PackFailed(l.Log(env.Slash()) + "Add CRC...\n" + zt::ErrorLine("Error:<AddCRC32> calculate crc failed!")),
          254, ImageState::kBytes, body};
}

// Basic() followed by an item whose file cannot be read.
Outcome FailedItem(PackEnv& env, const std::function<void(PackEnv&)>& make, const std::string& error) {
  Layout l = Basic();
  l.WriteFiles(env.dir);
  make(env);
  Layout upto = l;
  upto.Add("bad", "bad", "");
  return {upto.List(), PackFailed(l.Log(env.Slash()) + "Add file: " + env.Slash() + "bad\n" + zt::ErrorLine(error)),
          254, ImageState::kBytes, PartialImage(upto)};
}

std::vector<EndCase> EndCases() {
  return {
      {"Packs", Packs},
      {"PackageListLineWithOneWord",
       [](PackEnv& env) {
         Layout l = Basic();
         return Untouched(l, env, l.List() + "lonely\n", "Error:<ParsePackageFile> parse line failed!(lonely)");
       }},
      {"ParameterFileWithoutVersion",
       [](PackEnv& env) {
         Layout l = Basic();
         l.items[0].content = "mtdparts=x:" + kParts + "\n";
         return Untouched(l, env, l.List(), "Error:<ParseParamFile> no found firmware version!");
       }},
      {"NoItemNamedParameter",
       [](PackEnv& env) {
         Layout l = Basic();
         return Untouched(l, env, "boot boot.img\n", "Error:<PackImage> set_parameter_offset no found parameter!");
       }},
      {"NoItemNamedParameterNorParameterFile",
       [](PackEnv& env) {
         Layout l;
         l.Add("boot", "boot.img", "b");
         return Untouched(l, env, l.List(),
                          "Error:<ParseParamFile> open file failed,err=2,file=" + env.Slash() + "parameter!");
       }},
      {"OverlappingPartitions",
       [](PackEnv& env) {
         Layout l = Basic();
         l.items[0].content = zt::ParamText("0x2000@0x2000(boot),0x2000@0x3000(backup)");
         return Untouched(l, env, l.List(), "Error:<PackImage> backup was overlapped in the parameter!");
       }},
      {"ImageCannotBeCreated",
       [](PackEnv& env) {
         Layout l = Basic();
         l.WriteFiles(env.dir);
         env.image = env.root / "missing/out.img";
         return Outcome{
             l.List(),
             PackFailed(zt::ErrorLine("Error:<PackImage> open/create file failed,err=2,file=" + env.image + "!")), 254,
             ImageState::kAbsent, ""};
       }},
      {"ItemFileMissing",
       [](PackEnv& env) {
         return FailedItem(
             env, [](PackEnv&) {}, "Error:<AddFile> open file failed,err=2!");
       }},
      {"ItemFileIsADirectory",
       [](PackEnv& env) {
         return FailedItem(
             env, [](PackEnv& e) { mkdir((e.Slash() + "bad").c_str(), 0755); },
             "Error:<AddFile> read file failed,err=21!");
       }},
      // Decided by the parameter file alone: refused before the image is touched.
      {"ParameterFileTooLargeForItsContainer",
       [](PackEnv& env) {
         Layout l = Basic(16373);
         return Untouched(l, env, l.List(), "Error:<MakeEncrypt> parameter size is beyond!");
       }},
      {"ChecksumComesOutZero", ChecksumOfZero},
  };
}

std::string RunEndName(const ::testing::TestParamInfo<std::tuple<EndCase, ListMode>>& info) {
  return std::string(std::get<0>(info.param).label) + "_" + ListModeName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Pack, RunEnds,
                         ::testing::Combine(::testing::ValuesIn(EndCases()),
                                            ::testing::Values(ListMode::kOwn, ListMode::kNamedOverOwn,
                                                              ListMode::kNamedNoOwn)),
                         RunEndName);

// ---------------------------------------------------------------------------
// A named list that cannot stand in.

struct NamedListFixture : ::testing::Test {
  PackEnv env;
  Layout layout = Basic();
  Files before;

  void SetUp() override {
    layout.WriteFiles(env.dir);
    zt::WriteFile(env.Slash() + "package-file", kOwnList);
    zt::WriteFile(env.image, kOldImage);
  }
  void Snapshot() { before = zt::Files(env.dir); }
  void ExpectNothingChanged() {
    EXPECT_EQ(zt::Files(env.dir), before);
    EXPECT_EQ(zt::ReadFile(env.image), kOldImage);
  }
};

TEST_F(NamedListFixture, MissingNamedListTouchesNothing) {
  Snapshot();
  std::string missing = env.root / "no-such-list";
  zt::RunResult r = env.Pack({missing});
  EXPECT_EQ(r.out,
            PackFailed(zt::ErrorLine("Error:<PackImage> your package-file is not existed!(file=" + missing + ")")));
  EXPECT_EQ(r.status, 254);
  ExpectNothingChanged();
}

// The directory's own list is moved aside before it is copied, so the copy
// finds nothing and the list step fails; the list is put back.
TEST_F(NamedListFixture, NamedListThatIsTheDirectorysOwn) {
  ASSERT_EQ(symlink((env.Slash() + "package-file").c_str(), (env.root / "link-to-list").c_str()), 0);
  Snapshot();
  for (const std::string& spelling : {env.Slash() + "package-file", env.dir + "/./package-file",
                                      env.root / "src//package-file", env.root / "link-to-list"}) {
    zt::RunResult r = env.Pack({spelling});
    EXPECT_EQ(r.out, PackFailed(zt::ErrorLine("Error:<ParsePackageFile> open file failed,err=2,file=" + env.Slash() +
                                              "package-file")))
        << spelling;
    EXPECT_EQ(r.status, 254);
    ExpectNothingChanged();
  }
}

TEST_F(NamedListFixture, NamedListThatIsTheBackupFile) {
  zt::WriteFile(env.Slash() + "pack.tmp", layout.List());
  Snapshot();
  std::string named = env.Slash() + "pack.tmp";
  zt::RunResult r = env.Pack({named});
  EXPECT_EQ(r.out,
            PackFailed(zt::ErrorLine("Error:<PackImage> your package-file is the backup file,file=" + named + "!")));
  EXPECT_EQ(r.status, 254);
  ExpectNothingChanged();
}

// Whatever stands at pack.tmp when a run starts may be what an interrupted
// run left of the directory's list: with a package-file beside it, it is
// named and left alone, never written over.
TEST(NamedList, BackupPathTakenIsRefusedAndKept) {
  const Layout layout = Basic();
  for (const bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "pack.tmp is a directory" : "pack.tmp is a file");
    PackEnv env;
    layout.WriteFiles(env.dir);
    zt::WriteFile(env.Slash() + "package-file", "# a stand-in left by a killed run\n");
    if (directory)
      zt::WriteFile(env.Slash() + "pack.tmp/occupied", "x");
    else
      zt::WriteFile(env.Slash() + "pack.tmp", kOwnList);
    zt::WriteFile(env.root / "user-list", layout.List());
    zt::WriteFile(env.image, kOldImage);
    const Files files = zt::Files(env.dir);
    const auto tree = zt::Tree(env.dir);
    zt::RunResult r = env.Pack({env.root / "user-list"});
    EXPECT_EQ(r.out, PackFailed(zt::ErrorLine("Error:<PackImage> " + env.Slash() +
                                              "pack.tmp is left by an interrupted run and may be this directory's own "
                                              "package list: put it back as package-file or remove it, then pack "
                                              "again!")));
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(zt::Files(env.dir), files);
    EXPECT_EQ(zt::Tree(env.dir), tree);
    EXPECT_EQ(zt::ReadFile(env.image), kOldImage);
  }
}

// Without a package-file in its way, a leftover pack.tmp is the directory's
// list moved aside by a run that was killed before anything took its place:
// it is put back, and the run goes on.
TEST_F(NamedListFixture, LeftoverBackupAloneIsPutBack) {
  zt::WriteFile(env.root / "user-list", layout.List());
  Snapshot();
  ASSERT_EQ(rename((env.Slash() + "package-file").c_str(), (env.Slash() + "pack.tmp").c_str()), 0);
  zt::RunResult r = env.Pack({env.root / "user-list"});
  EXPECT_EQ(r.out, zt::TitleLine() + "------ PACKAGE ------\nPut back " + env.Slash() + "package-file from " +
                       env.Slash() + "pack.tmp, left by an interrupted run\n" + layout.Log(env.Slash()) +
                       "Add CRC...\nMake firmware OK!\n" + zt::OkVerdict());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::Files(env.dir), before);
  EXPECT_FALSE(zt::Exists(env.Slash() + "pack.tmp"));
}

// A named list that exists but cannot be copied: reported, and the
// directory's own list is put back.
TEST_F(NamedListFixture, NamedListThatIsADirectory) {
  mkdir((env.root / "list-dir").c_str(), 0755);
  Snapshot();
  zt::RunResult r = env.Pack({env.root / "list-dir"});
  EXPECT_EQ(r.out, PackFailed(zt::ErrorLine(
                       "Error:<PackImage> copy package-file failed,err=21,file=" + (env.root / "list-dir") + "!")));
  EXPECT_EQ(r.status, 254);
  ExpectNothingChanged();
}

// With no list of its own aside, nothing stands at pack.tmp, but an image
// written there would later be taken for a list left by a killed run.
TEST_F(NamedListFixture, ImageAtPackTmpIsRefused) {
  remove((env.Slash() + "package-file").c_str());
  zt::WriteFile(env.root / "user-list", layout.List());
  Snapshot();
  env.image = env.dir + "/./pack.tmp";
  zt::RunResult r = env.Pack({env.root / "user-list"});
  EXPECT_EQ(r.out, PackFailed(zt::ErrorLine(
                       "Error:<PackImage> the image cannot be pack.tmp while a named package list is used,file=" +
                       env.image + "!")));
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(zt::Files(env.dir), before);
  EXPECT_FALSE(zt::Exists(env.image));
}

TEST_F(NamedListFixture, WordsAfterTheNamedListAreIgnored) {
  zt::WriteFile(env.root / "user-list", layout.List());
  Snapshot();
  zt::RunResult r = env.Pack({env.root / "user-list", "more", "words"});
  EXPECT_EQ(r.out, PackOk(layout.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::Files(env.dir), before);
  EXPECT_TRUE(zt::ReadFile(env.image) == layout.Builder().Build());
}

// ---------------------------------------------------------------------------
// The source directory argument.

struct SourceSpelling {
  const char* label;
  std::string arg;
  std::string used;  // the prefix of the paths printed
};

class SourceArgument : public ::testing::TestWithParam<SourceSpelling> {};

TEST_P(SourceArgument, IsNormalised) {
  zt::TempDir root;
  Layout l;
  l.Add("parameter", "parameter", zt::ParamText("0x1000@0x1000(boot)"), 0x1000, 0);
  l.Add("boot", "boot.img", "boot", 0x1000, 0x1000);
  l.WriteFiles(root / "fw/out");
  zt::WriteFile(root / "fw/out/package-file", l.List());
  zt::RunOptions opt;
  opt.cwd = root.path();
  zt::RunResult r = zt::Zarvok({"-pack", GetParam().arg, "x.img"}, opt);
  EXPECT_EQ(r.out, PackOk(l.Log(GetParam().used)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(zt::ReadFile(root / "x.img") == l.Builder().Build());
}

INSTANTIATE_TEST_SUITE_P(Pack, SourceArgument,
                         ::testing::Values(SourceSpelling{"Backslash", "fw\\out", "fw/out/"},
                                           SourceSpelling{"TrailingBackslash", "fw\\out\\", "fw/out/"},
                                           SourceSpelling{"TrailingSlash", "fw/out/", "fw/out/"},
                                           SourceSpelling{"NoTrailingSlash", "fw/out", "fw/out/"},
                                           SourceSpelling{"DotSegments", "./fw/./out", "./fw/./out/"}),
                         zt::ByLabel());

// ---------------------------------------------------------------------------
// Partition overlap: each partition against the one listed before it.

struct OverlapCase {
  const char* label;
  std::string parts;
  std::string overlapped;  // empty: packs
};

class Overlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(Overlap, IsReportedByTheLaterPartition) {
  PackEnv env;
  Layout l;
  l.Add("parameter", "parameter", zt::ParamText(GetParam().parts), 0, 0);
  l.WriteFiles(env.dir);
  zt::WriteFile(env.Slash() + "package-file", l.List());
  zt::RunResult r = env.Pack();
  if (GetParam().overlapped.empty()) {
    EXPECT_EQ(r.out, PackOk(l.Log(env.Slash())));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(zt::ReadFile(env.image) == l.Builder().Build());
  } else {
    EXPECT_EQ(r.out, PackFailed(zt::ErrorLine("Error:<PackImage> " + GetParam().overlapped +
                                              " was overlapped in the parameter!")));
    EXPECT_EQ(r.status, 254);
    EXPECT_FALSE(zt::Exists(env.image));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pack, Overlap,
    ::testing::Values(OverlapCase{"Adjacent", "0x2000@0x2000(a),0x2000@0x4000(b)", ""},
                      OverlapCase{"StartsInsideThePrevious", "0x2000@0x2000(a),0x2000@0x3000(b)", "b"},
                      OverlapCase{"StartsBelowThePrevious", "0x2000@0x4000(a),0x1000@0x1000(low)", "low"},
                      OverlapCase{"ThirdOverlapsSecond", "0x1000@0x1000(a),0x1000@0x8000(b),0x1000@0x2000(c)", "c"},
                      OverlapCase{"OnlyTheNeighbourIsCompared",
                                  "0x8000@0x1000(a),0x2000@0xFFFFF000(b),0x1000@0x2000(c)", ""},
                      OverlapCase{"OpenSizeEndsBelowItsStart", "-@0x8000(a),0x1000@0x9000(b)", ""},
                      OverlapCase{"EndWrapsPastFourGiB", "0x2000@0xFFFFF000(a),0x10@0x2000(b)", ""},
                      // The name comes from the parameter file: shown escaped, and cut when long.
                      OverlapCase{"NameWithControlBytes", "0x2000@0x2000(a),0x2000@0x3000(b\x1b[2J\x07)",
                                  "b\\x1B[2J\\x07"},
                      OverlapCase{"LongNameIsCut", "0x2000@0x2000(a),0x2000@0x3000(" + std::string(200, 'p') + ")",
                                  std::string(128, 'p') + "..."}),
    zt::ByLabel());

// ---------------------------------------------------------------------------
// Limits of the package list and of the file texts.

struct LimitCase {
  const char* label;
  std::function<void(PackEnv&)> make;  // writes the list and the files
  std::function<std::string(const PackEnv&)> out;
  int status;
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, OutputAndStatus) {
  PackEnv env;
  GetParam().make(env);
  zt::RunResult r = env.Pack();
  EXPECT_EQ(r.out, GetParam().out(env));
  EXPECT_EQ(r.status, GetParam().status);
  if (r.status != 0 && r.out.find("Add file") == std::string::npos) {
    EXPECT_FALSE(zt::Exists(env.image));
  }
}

const std::string kSmallParam = zt::ParamText("0x1000@0x1000(x)");

// parameter, then one more line.
void ListWith(PackEnv& env, const std::string& line) {
  zt::WriteFile(env.Slash() + "parameter", kSmallParam);
  zt::WriteFile(env.Slash() + "package-file", "# list\nparameter parameter\n" + line);
}

std::string ParamLog(const PackEnv& env) {
  Layout l;
  l.Add("parameter", "parameter", kSmallParam, 0, 0);
  return l.Log(env.Slash());
}

// A sparse file of `size` bytes that begins with text.
void Sparse(const std::string& path, const std::string& text, off_t size) {
  zt::WriteFile(path, text);
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

constexpr off_t k64MiB = 64 << 20;

std::vector<LimitCase> LimitCases() {
  const std::string name32(32, 'N'), file60(60, 'F');
  const std::string h50 = std::string(50, 'x') + "H", h55 = std::string(55, 'y') + "Hz";
  return {
      {"NameOf32", [=](PackEnv& env) { ListWith(env, " \t" + name32 + "\tx.bin\r\n"); },
       [=](const PackEnv&) {
         return PackFailed(
             zt::ErrorLine("Error:<ParsePackageFile> item name is too long(max:31),line=3!(" + name32 + "\tx.bin)"));
       },
       254},
      {"FileOf60", [=](PackEnv& env) { ListWith(env, "item " + file60 + " trailing words\n"); },
       [=](const PackEnv&) {
         return PackFailed(zt::ErrorLine("Error:<ParsePackageFile> file name is too long(max:59),line=3!(item " +
                                         file60 + " trailing words)"));
       },
       254},
      {"LongNameOfASkippedLine", [=](PackEnv& env) { ListWith(env, name32 + "x SELF\n" + name32 + " reserved\n"); },
       [=](const PackEnv& env) { return PackOk(ParamLog(env)); }, 0},
      // The reader unwraps the parameter container by name alone, so a content
      // shared across that line would come back wrong for one of the two items.
      {"ParameterSharingAnEarlierPlainFile",
       [=](PackEnv& env) {
         zt::WriteFile(env.Slash() + "parameter", kSmallParam);
         zt::WriteFile(env.Slash() + "package-file", "cfg parameter\nparameter parameter\n");
       },
       [=](const PackEnv&) {
         return PackFailed(
             zt::ErrorLine("Error:<PackImage> cfg and parameter share a file but only one is the parameter!"));
       },
       254},
      {"ItemSharingTheParameterFile", [=](PackEnv& env) { ListWith(env, "copy Parameter\n"); },
       [=](const PackEnv&) {
         return PackFailed(
             zt::ErrorLine("Error:<PackImage> parameter and copy share a file but only one is the parameter!"));
       },
       254},
      {"HAtByte50",
       [=](PackEnv& env) {
         ListWith(env, "long " + h50 + "\n");
         zt::WriteFile(env.Slash() + h50, "data");
       },
       [=](const PackEnv&) {
         return PackFailed(
             zt::ErrorLine("Error:<AddFile> file name reaches the high-word marker bytes,file=" + h50 + "!"));
       },
       254},
      {"HAtByte55",
       [=](PackEnv& env) {
         ListWith(env, "long " + h55 + "\n");
         zt::WriteFile(env.Slash() + h55, "data");
       },
       [=](const PackEnv&) {
         return PackFailed(
             zt::ErrorLine("Error:<AddFile> file name reaches the high-word marker bytes,file=" + h55 + "!"));
       },
       254},
      {"TooManyItems",
       [](PackEnv& env) {
         std::string list = "parameter parameter\n";
         for (int i = 1; i < 65552; ++i) list += "i" + std::to_string(i) + " empty\n";
         zt::WriteFile(env.Slash() + "parameter", kSmallParam);
         zt::WriteFile(env.Slash() + "empty", "");
         zt::WriteFile(env.Slash() + "package-file", list);
       },
       [](const PackEnv&) {
         return PackFailed(zt::ErrorLine("Error:<PackImage> too many items(65552),at most 65551!"));
       },
       254},
      {"PackageListOver64MiB",
       [](PackEnv& env) {
         zt::WriteFile(env.Slash() + "parameter", kSmallParam);
         Sparse(env.Slash() + "package-file", "parameter parameter\n", k64MiB + 1);
       },
       [](const PackEnv&) {
         return PackFailed(zt::ErrorLine("Error:<ParsePackageFile> file is too large(size:67108865)!"));
       },
       254},
      {"ParameterFileOver64MiB",
       [](PackEnv& env) {
         zt::WriteFile(env.Slash() + "package-file", "parameter parameter\n");
         Sparse(env.Slash() + "parameter", kSmallParam, k64MiB + 1);
       },
       [](const PackEnv&) {
         return PackFailed(zt::ErrorLine("Error:<ParseParamFile> file is too large(size:67108865)!"));
       },
       254},
  };
}

INSTANTIATE_TEST_SUITE_P(Pack, Limits, ::testing::ValuesIn(LimitCases()),
                         zt::ByLabel());

// A file text that meets the marker bytes is refused before the image is
// created: an image of that name from an earlier run stays as it was, and no
// item is read. The sizes beyond 4 GiB are sparse files that are never read.
struct MarkerCase {
  const char* label;
  std::function<std::string(PackEnv&)> make;  // writes list and files; returns the refused text
};

class MarkerRefusal : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerRefusal, KeepsAnOlderImage) {
  PackEnv env;
  const std::string text = GetParam().make(env);
  zt::WriteFile(env.image, kOldImage);
  // A run that wrote the image anyway stops at a megabyte instead of 4 GiB.
  zt::RunOptions options;
  options.in_child = [] {
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  zt::RunResult r = env.Pack({}, options);
  EXPECT_EQ(r.out, PackFailed(zt::ErrorLine("Error:<AddFile> file name reaches the high-word marker bytes,file=" +
                                            text + "!")));
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(zt::ReadFile(env.image), kOldImage);
}

constexpr off_t k4GiB = off_t(1) << 32;

INSTANTIATE_TEST_SUITE_P(
    Pack, MarkerRefusal,
    ::testing::Values(
        MarkerCase{"HAtByte50",
                   [](PackEnv& env) {
                     const std::string text = std::string(50, 'x') + "H";
                     ListWith(env, "long " + text + "\n");
                     zt::WriteFile(env.Slash() + text, "data");
                     return text;
                   }},
        // Where an item's length is unknown, the texts after it are still
        // checked for what needs no position.
        MarkerCase{"HAtByte55AfterAMissingItemFile",
                   [](PackEnv& env) {
                     const std::string text = std::string(55, 'y') + "Hz";
                     ListWith(env, "missing missing.bin\nlong " + text + "\n");
                     zt::WriteFile(env.Slash() + text, "data");
                     return text;
                   }},
        MarkerCase{"LongTextPlacedBeyond4GiB",
                   [](PackEnv& env) {
                     const std::string text(50, 'p');
                     ListWith(env, "big big.bin\nlong " + text + "\n");
                     Sparse(env.Slash() + "big.bin", "", k4GiB);
                     zt::WriteFile(env.Slash() + text, "data");
                     return text;
                   }},
        MarkerCase{"LongTextSized4GiB",
                   [](PackEnv& env) {
                     const std::string text(55, 's');
                     ListWith(env, "long " + text + "\n");
                     Sparse(env.Slash() + text, "", k4GiB);
                     return text;
                   }}),
    zt::ByLabel());

// ---------------------------------------------------------------------------
// An image path that names one of the run's inputs is refused before the
// image is created, whatever the spelling.

struct InputCase {
  const char* label;
  bool named_list;                                   // run with root/user-list as a named list
  std::function<std::string(const PackEnv&)> image;  // image argument
  std::function<std::string(const PackEnv&)> input;  // path in the message
};

class ImageOverInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(ImageOverInput, IsRefused) {
  const InputCase& c = GetParam();
  PackEnv env;
  Layout l = Basic();
  l.WriteFiles(env.dir);
  zt::WriteFile(env.Slash() + "package-file", c.named_list ? kOwnList : l.List());
  std::vector<std::string> extra;
  if (c.named_list) {
    zt::WriteFile(env.root / "user-list", l.List());
    extra.push_back(env.root / "user-list");
  }
  ASSERT_EQ(symlink((env.Slash() + "boot.img").c_str(), (env.root / "symlink").c_str()), 0);
  ASSERT_EQ(link((env.Slash() + "parameter").c_str(), (env.root / "hardlink").c_str()), 0);
  const Files before = zt::Files(env.root.path());
  env.image = c.image(env);
  zt::RunResult r = env.Pack(extra);
  EXPECT_EQ(
      r.out,
      PackFailed(zt::ErrorLine("Error:<PackImage> the image would overwrite an input,file=" + c.input(env) + "!")));
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(zt::Files(env.root.path()), before);
}

std::string InDir(const PackEnv& env, const std::string& rel) { return env.Slash() + rel; }

INSTANTIATE_TEST_SUITE_P(
    Pack, ImageOverInput,
    ::testing::Values(InputCase{"PackageList", false, [](const PackEnv& e) { return InDir(e, "package-file"); },
                                [](const PackEnv& e) { return InDir(e, "package-file"); }},
                      InputCase{"ParameterFile", false, [](const PackEnv& e) { return InDir(e, "parameter"); },
                                [](const PackEnv& e) { return InDir(e, "parameter"); }},
                      InputCase{"ItemFile", false, [](const PackEnv& e) { return InDir(e, "boot.img"); },
                                [](const PackEnv& e) { return InDir(e, "boot.img"); }},
                      InputCase{"ItemFileWithDotSegment", false, [](const PackEnv& e) { return e.dir + "/./boot.img"; },
                                [](const PackEnv& e) { return InDir(e, "boot.img"); }},
                      InputCase{"ItemFileThroughSymlink", false, [](const PackEnv& e) { return e.root / "symlink"; },
                                [](const PackEnv& e) { return InDir(e, "boot.img"); }},
                      InputCase{"ParameterThroughHardLink", false, [](const PackEnv& e) { return e.root / "hardlink"; },
                                [](const PackEnv& e) { return InDir(e, "parameter"); }},
                      InputCase{"NamedList", true, [](const PackEnv& e) { return e.root / "user-list"; },
                                [](const PackEnv& e) { return e.root / "user-list"; }},
                      InputCase{"CopyOfTheNamedList", true, [](const PackEnv& e) { return InDir(e, "package-file"); },
                                [](const PackEnv& e) { return InDir(e, "package-file"); }},
                      InputCase{"BackupOfTheOwnList", true, [](const PackEnv& e) { return InDir(e, "pack.tmp"); },
                                [](const PackEnv& e) { return InDir(e, "pack.tmp"); }}),
    zt::ByLabel());

// An item file that does not exist yet but is the image being written.
TEST(Pack, ItemFileThatIsTheImageBeingWritten) {
  PackEnv env;
  Layout l;
  l.Add("parameter", "parameter", kSmallParam, 0, 0);
  l.WriteFiles(env.dir);
  zt::WriteFile(env.Slash() + "package-file", l.List() + "self out.img\n");
  env.image = env.Slash() + "out.img";
  zt::RunResult r = env.Pack();
  EXPECT_EQ(
      r.out,
      PackFailed(l.Log(env.Slash()) + "Add file: " + env.image + "\n" +
                 zt::ErrorLine("Error:<AddFile> the item file is the image being written,file=" + env.image + "!")));
  EXPECT_EQ(r.status, 254);
  Layout upto = l;
  upto.Add("self", "out.img", "");
  EXPECT_TRUE(zt::ReadFile(env.image) == PartialImage(upto));
}

// ---------------------------------------------------------------------------
// A source directory the user cannot write to. Root ignores permission bits,
// so these runs switch the child to an unprivileged user.

class ReadOnlySource : public ::testing::Test {
 protected:
  PackEnv env;
  Layout layout = Basic();
  std::string out_dir = env.root / "out";
  Files before;

  void SetUp() override {
    std::string why;
    if (!zt::CanRunUnprivileged(&why)) GTEST_SKIP() << why;
    layout.WriteFiles(env.dir);
    zt::WriteFile(env.root / "user-list", layout.List());
    mkdir(out_dir.c_str(), 0777);
    chmod(out_dir.c_str(), 0777);
    chmod(env.root.path().c_str(), 0755);
    env.image = out_dir + "/x.img";
  }
  zt::RunResult PackAsNobody(const std::vector<std::string>& extra = {}) {
    chmod(env.dir.c_str(), 0555);
    before = zt::Files(env.dir);
    zt::RunOptions opt;
    opt.in_child = zt::DropPrivileges;
    return env.Pack(extra, opt);
  }
};

TEST_F(ReadOnlySource, PacksWithItsOwnList) {
  zt::WriteFile(env.Slash() + "package-file", layout.List());
  zt::RunResult r = PackAsNobody();
  EXPECT_EQ(r.out, PackOk(layout.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::Files(env.dir), before);
  EXPECT_TRUE(zt::ReadFile(env.image) == layout.Builder().Build());
}

TEST_F(ReadOnlySource, NamedListCannotReplaceTheOwn) {
  zt::WriteFile(env.Slash() + "package-file", kOwnList);
  zt::RunResult r = PackAsNobody({env.root / "user-list"});
  EXPECT_EQ(r.out, PackFailed(zt::ErrorLine("Error:<PackImage> backup package-file failed,err=13,file=" + env.Slash() +
                                            "package-file!")));
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(zt::Files(env.dir), before);
  EXPECT_FALSE(zt::Exists(env.image));
}

TEST_F(ReadOnlySource, NamedListCannotBeCopiedIn) {
  zt::RunResult r = PackAsNobody({env.root / "user-list"});
  EXPECT_EQ(r.out, PackFailed(zt::ErrorLine(
                       "Error:<PackImage> copy package-file failed,err=13,file=" + (env.root / "user-list") + "!")));
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(zt::Files(env.dir), before);
  EXPECT_FALSE(zt::Exists(env.image));
}

// The directory turns read-only while the run is held at an item file that
// is a FIFO, so the directory's list cannot be put back at the end: the run
// fails, says where the list was kept, and keeps it there.
TEST(Pack, ListThatCannotBePutBackIsKeptInTheBackup) {
  std::string why;
  if (!zt::CanRunUnprivileged(&why)) GTEST_SKIP() << why;
  PackEnv env;
  Layout l;
  l.Add("parameter", "parameter", kSmallParam, 0, 0);
  l.WriteFiles(env.dir);
  const std::string fifo = env.Slash() + "held";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string list = l.List() + "held held\n";
  zt::WriteFile(env.root / "user-list", list);
  zt::WriteFile(env.Slash() + "package-file", kOwnList);
  const std::string out_dir = env.root / "out";
  mkdir(out_dir.c_str(), 0777);
  chmod(out_dir.c_str(), 0777);
  chmod(env.dir.c_str(), 0777);
  chmod(env.root.path().c_str(), 0755);
  env.image = out_dir + "/x.img";

  zt::RunOptions opt;
  opt.in_child = zt::DropPrivileges;
  std::future<zt::RunResult> run =
      std::async(std::launch::async, [&] { return env.Pack({env.root / "user-list"}, opt); });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto waiting = [&] {
    return std::chrono::steady_clock::now() < until &&
           run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready;
  };
  // Wait for the named list to be in place, then take the directory's write permission away.
  while (waiting() && !(zt::Exists(env.Slash() + "pack.tmp") && zt::Exists(env.Slash() + "package-file") &&
                        zt::ReadFile(env.Slash() + "package-file") == list)) {
  }
  chmod(env.dir.c_str(), 0555);
  chmod((env.Slash() + "package-file").c_str(), 0444);
  // Release the item file once the run has opened it.
  int fd = -1;
  while (waiting() && (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
  }
  if (fd >= 0) {
    EXPECT_EQ(write(fd, "data", 4), 4);
    close(fd);
  }
  zt::RunResult r = run.get();
  chmod(env.dir.c_str(), 0755);
  ASSERT_GE(fd, 0) << "the run never opened the item file: " << r.out;

  Layout built = l;
  built.Add("held", "held", "data");
  EXPECT_EQ(r.out, zt::TitleLine() + "------ PACKAGE ------\n" + built.Log(env.Slash()) +
                       "Add CRC...\nMake firmware OK!\n" +
                       zt::ErrorLine("Error:<PackImage> restore package-file failed,err=13,file=" + env.Slash() +
                                     "package-file!(kept in " + env.Slash() + "pack.tmp)") +
                       zt::FailedVerdict());
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(zt::ReadFile(env.Slash() + "pack.tmp"), kOwnList);
  EXPECT_TRUE(zt::ReadFile(env.image) == built.Builder().Build());
}

}  // namespace
