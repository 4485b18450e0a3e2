// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The pack command end to end: the image bytes against the test-side
// builder, the whole output, the exit status, and what is left in the source
// directory (only ever read, a named package list included) and at the image
// path (replaced whole, or left as it was).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

// Runs the pack command on throwaway directories and compares what it prints and leaves on disk
// with a prediction. A test describes its items in a Layout, which writes the item files, yields
// the package list and the expected log, and builds the expected image; PackEnv supplies the paths
// and starts the command. Most tests pair one body with a table of cases whose callbacks arrange
// files or return the expected outcome. Snapshots of a directory are taken after the last
// arrangement and before the run, since otherwise the arrangement itself would count as a change.
// A refused run is expected to exit with 254.
const std::string kOldImage = "an image from an earlier run";
// Each entry reads size@offset(name). The same numbers reappear as the last two arguments of
// Layout::Add for boot and backup. Boot ends at 0x2000 + 0x2000 = 0x4000, exactly where backup
// starts, so the pair passes the overlap check.
const std::string kParts = "0x2000@0x2000(boot),0x4000@0x4000(backup)";

// A source directory "src" and an image path beside it.
template <typename Root>
struct PackEnvIn {
  Root root;
  std::string dir = root / "src";
  std::string image = root / "out.img";
  std::string program = zt::ZarvokPath();  // a copy in root for runs as nobody
  std::string Slash() const { return dir + "/"; }

  PackEnvIn() { mkdir(dir.c_str(), 0755); }

  zt::RunResult Pack(const std::vector<std::string>& extra = {}, const zt::RunOptions& options = {}) const {
    std::vector<std::string> args = {"-pack", dir, image};
    args.insert(args.end(), extra.begin(), extra.end());
    zt::RunResult r = zt::Run(program, args, options);
    EXPECT_EQ(r.err, "");
    return r;
  }
};

using PackEnv = PackEnvIn<zt::TempDir>;

// Names a partition x that the layouts using this text have no item for. With no item placed in
// flash there is no lowest offset to take, so their parameter item is expected with partition size
// 0 and flash offset 0.
const std::string kSmallParam = zt::ParamText("0x1000@0x1000(x)");

// parameter, boot and backup sharing boot's file.
Layout Basic(size_t param_length = 0) {
  // The parameter item's expected partition size is 0x2000, the lower of the two flash offsets
  // 0x2000 and 0x4000. Backup is added with empty content because it names boot.img again, and its
  // record must then point at boot's bytes instead of a second copy. Calling with param_length
  // 1000 gives a parameter text of exactly 1000 bytes, which the three-item test asserts.
  Layout l;
  l.Add("parameter", "parameter", zt::ParamText(kParts, param_length), 0x2000, 0);
  l.Add("boot", "boot.img", zt::RandomBytes(5000, 11), 0x2000, 0x2000);
  l.Add("backup", "boot.img", "", 0x4000, 0x4000);
  return l;
}

// The entries of dir that a run left behind as its new image file.
// The names in dir, whatever they are.
std::vector<std::string> Names(const std::string& dir) {
  // Lists entries by name without opening them. That matters for the image kind tests, where the
  // directory may hold a FIFO, and opening one for reading blocks until a writer turns up. The
  // names are sorted because directory iteration has no defined order and the vectors are compared
  // as a whole.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Matches names that start with a dot and contain ".zarvok-" anywhere, so the variable part of a
// temporary name does not matter. An ordinary image or list name does not match, which lets the
// tests expect an empty result even where the directory holds other files.
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.' && name.find(".zarvok-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// ---------------------------------------------------------------------------
// The documented three-item example.

TEST(Pack, ThreeItemExample) {
  PackEnv env;
  Layout l = Basic(1000);
  // The numbers below are worked out from a parameter file of 1000 bytes, so a helper that
  // produced another length has to stop the test here.
  ASSERT_EQ(l.items[0].content.size(), 1000u);
  l.WriteFiles(env.dir);
  zt::WriteFile(env.Slash() + "package-file", l.List());
  zt::RunResult r = env.Pack();
  EXPECT_EQ(r.out, PackOk(l.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);

  std::string image = zt::ReadFile(env.image);
  // The header takes 2048 bytes, the parameter container of 1012 bytes takes one 2048-byte block,
  // and boot's 5000 bytes take three blocks, 6144 bytes. That makes 10240, and the four checksum
  // bytes bring the file to 10244. Backup adds nothing because it shares boot's content.
  ASSERT_EQ(image.size(), 10244u);
  EXPECT_TRUE(image == l.Builder().Build()) << "image differs from the one laid out by the builder";
  // The numbers as the format describes them, read straight off the file.
  EXPECT_EQ(zt::GetLe32(image, at::kSize), 10240u);
  EXPECT_EQ(zt::GetLe32(image, at::kItemCount), 3u);
  // The item records are 112 bytes apart: 140, 252, 364. The parameter's recorded size is 1012,
  // the 1000 bytes of the file plus 12 bytes of container, and it uses one block. Boot and backup
  // carry the same offset and size, with 5000 bytes rounded up to three blocks.
  struct Rec {
    size_t at;
    uint32_t offset, size, usespace;
  } recs[] = {{140, 2048, 1012, 1}, {252, 4096, 5000, 3}, {364, 4096, 5000, 3}};
  for (const Rec& rec : recs) {
    EXPECT_EQ(zt::GetLe32(image, rec.at + at::kOffset), rec.offset) << rec.at;
    EXPECT_EQ(zt::GetLe32(image, rec.at + at::kItemSize), rec.size) << rec.at;
    EXPECT_EQ(zt::GetLe32(image, rec.at + at::kUsespace), rec.usespace) << rec.at;
  }
  // The 60-byte file text must agree between the two sharing items, not just their offset and
  // size.
  EXPECT_EQ(image.substr(252 + at::kFile, 60), image.substr(364 + at::kFile, 60));
  // The third record ends at 364 + 112 = 476. The rest of the 2048-byte header has to be zero, so
  // stray memory contents in the unused part would show up here.
  EXPECT_EQ(image.substr(476, 2048 - 476), std::string(2048 - 476, '\0'));
  // The parameter's bytes in the image begin with its container's own tag, not with the text of
  // the parameter file.
  EXPECT_EQ(image.substr(2048, 4), "PARM");
  // The checksum covers everything before it, header included, and is stored in little-endian
  // order right after the 10240 bytes that the size field counts.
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
  // A function instead of a ready Layout, so the larger contents are built when their case runs
  // and not while the table is put together.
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
  // Built after the run from the same Layout that wrote the input files, so the expectation does
  // not depend on anything the command produced.
  std::string want = l.Builder().Build();
  std::string got = zt::ReadFile(env.image);
  // Stops on a length mismatch, because the loop below indexes both strings by the length of one.
  ASSERT_EQ(got.size(), want.size());
  // Reports the first differing offset and stops. Comparing the strings with EXPECT_EQ would dump
  // both images, which run to several megabytes in the read-ahead case.
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "first difference at byte " << i;
      break;
    }
  }
}

// Builds n items in all, the parameter included. Item i holds i copies of a letter, so lengths and
// contents differ and a record pointing at the wrong item shows up; item 27, for instance, is 27
// times 'b', while item 1 is a single 'b'. Items 1 and 2 have partitions at 0x1000 and 0x2000. The
// others are absent from the parameter text and are expected with size 0 and flash offset
// 0xFFFFFFFF.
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

// The item counts step over two limits. One is 16 itself. The other is the 2048-byte header: with
// records 112 bytes apart from offset 140, 17 of them end at 140 + 1904 = 2044, while 18 would end
// at 2156. With 36 the same sum gives 4172, past a second block as well. The remaining shapes each
// vary one thing about contents, names or partitions.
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
         // 2048 bytes fill one block exactly, and the 2049 bytes of the next item need a second
         // block for a single byte. The two empty items, one between others and one at the very
         // end, check that a zero length moves neither the following item nor the end of the
         // image.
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
         // With the container's 12 bytes this comes to 16384. One byte more is refused, as the
         // case ParameterFileTooLargeForItsContainer among the run endings expects.
         l.Add("parameter", "parameter", zt::ParamText("0x1000@0x1000(x)", 16372), 0, 0);
         l.Add("after", "after", "x");
         return l;
       }},
      {"SecondParameterItemWithEmptyFile",
       [] {
         Layout l;
         // The first of two items named parameter, ignoring case, is expected without a place in
         // flash: size 0 and offset 0xFFFFFFFF. The later PARAMETER item gets offset 0 and the
         // size 0x3000, which is b's flash offset. Its own file is empty, so the case also covers
         // a parameter container around no text.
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
         // Empty content again means shared: this text and the next differ from Image/Boot.img in
         // case alone, and no files of those spellings are meant to exist beside it.
         l.Add("backup", "IMAGE/BOOT.IMG", "", 0x4000, 0x4000);
         l.Add("again", "image/boot.img", "");
         return l;
       }},
      {"PartitionNamesAndCase",
       [] {
         Layout l;
         // Partition names are matched to item names ignoring case, so BOOT finds boot and ROOTFS
         // finds rootfs. A size of "-" becomes 0xFFFFFFFF, and the ":grow" suffix is not part of
         // the name. The parameter item gets 0x4000, the lower of the offsets 0x4000 and 0x8000.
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
         // The parameter text lists the parameter partition itself at offset 0. That 0 must not
         // count as the lowest offset, so the expected partition size is boot's 0x2000 and not 0.
         l.Add("parameter", "parameter", zt::ParamText("0x2000@0x0(parameter),0x2000@0x2000(boot)"), 0x2000, 0);
         l.Add("boot", "boot", "b", 0x2000, 0x2000);
         return l;
       }},
      {"ZeroFlashOffsetAfterAnother",
       [] {
         Layout l;
         // Item a brings the lowest offset to 0x2000, then b brings it down to 0, and no item with
         // a higher offset follows to replace that 0. The parameter item, which stands last here,
         // is therefore expected with size 0. Taking the lowest offset that is not zero would give
         // 0x2000 and fail.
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
         // The longest item name and file text that are accepted, 31 and 59 characters; the cases
         // NameOf32 and FileOf60 go one past each. The text of 50 characters ends right before
         // byte 50, the first marker byte, and is accepted here because the item lies low in the
         // image and is small.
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
// beside it, and with a named list where the directory has none: the output,
// the status, an image path that holds either the new image or what it held
// before, nothing else beside it, and a source directory left exactly as it
// was (a pack.tmp of an older version included).

enum class ImageState { kUntouched, kAbsent, kBytes };

struct Outcome {
  std::string list;  // the package list to pack with
  std::string out;
  // The exit status: 0 for a packed image, 254 for the failures listed here.
  int status;
  // Also decides the setup: unless it is kAbsent, the test puts an old image at the path before
  // the run.
  ImageState image_state;
  std::string image;  // for kBytes
};

using OutcomeFn = std::function<Outcome(PackEnv&)>;

struct EndCase {
  const char* label;
  OutcomeFn outcome;
};

// The values index the name table in ListModeName, so the two must keep the same order.
enum class ListMode { kOwn, kNamedOverOwn, kNamedNoOwn };
const char* ListModeName(ListMode mode) {
  static const char* const kModes[] = {"OwnList", "NamedListOverOwn", "NamedListNoOwn"};
  return kModes[int(mode)];
}
// GoogleTest finds this by argument-dependent lookup and prints the mode's name instead of its
// number when a case fails.
void PrintTo(ListMode mode, std::ostream* os) { *os << ListModeName(mode); }

// Lists the parameter alone, so a run that read this list in place of the named one would print a
// shorter log and write a smaller image.
const std::string kOwnList = "# the directory's own list\nparameter parameter\n";

class RunEnds : public ::testing::TestWithParam<std::tuple<EndCase, ListMode>> {};

TEST_P(RunEnds, LeaveSourceAndImageAsExpected) {
  const EndCase& c = std::get<0>(GetParam());
  const ListMode mode = std::get<1>(GetParam());
  PackEnv env;
  // Runs before any expectation is fixed, since the callback writes the item files and may point
  // env.image somewhere else.
  Outcome o = c.outcome(env);
  // A run that is expected to succeed also starts with an old image in place, so it has to replace
  // that one. In the absent case the path lies in a directory that must stay missing, and nothing
  // is written there.
  if (o.image_state != ImageState::kAbsent) zt::WriteFile(env.image, kOldImage);
  std::string user_list = env.root / "user-list";
  std::vector<std::string> extra;
  // What an older version left of a swap is none of the run's business.
  zt::WriteFile(env.Slash() + "pack.tmp", "leftover");
  if (mode == ListMode::kOwn) {
    zt::WriteFile(env.Slash() + "package-file", o.list);
  } else {
    if (mode == ListMode::kNamedOverOwn) zt::WriteFile(env.Slash() + "package-file", kOwnList);
    zt::WriteFile(user_list, o.list);
    extra.push_back(user_list);
  }
  // Contents and names are recorded separately, both after the lists and the leftover file are in
  // place. From here to the checks the command is the one thing that acts on the directory.
  const Files before = zt::Files(env.dir);
  const std::set<std::string> tree_before = zt::Tree(env.dir);
  std::set<std::string> root_after = zt::Tree(env.root.path());
  // The old image is already in the set when it lies at the usual path, so this makes sure that a
  // packed image is expected there, whatever was there before.
  if (o.image_state == ImageState::kBytes) root_after.insert("out.img");

  zt::RunResult r = env.Pack(extra);
  EXPECT_TRUE(zt::OutputMatches(r.out, o.out));
  EXPECT_EQ(r.status, o.status);
  EXPECT_EQ(zt::Files(env.dir), before) << "the source directory changed";
  EXPECT_EQ(zt::Tree(env.dir), tree_before);
  EXPECT_EQ(zt::Tree(env.root.path()), root_after) << "something beside the image was left";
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

// Writes the item files but not the list. The list is returned as text, so the test can put it in
// the directory or hand it over by name according to the mode.
Outcome Packs(PackEnv& env) {
  Layout l = Basic();
  l.WriteFiles(env.dir);
  return {l.List(), PackOk(l.Log(env.Slash())), 0, ImageState::kBytes, l.Builder().Build()};
}

// For runs that end before the first item is added: the output holds the error line with no log
// lines in front. The list is passed apart from the layout, so a case can use a malformed list, or
// a shorter one, with otherwise good files.
Outcome Untouched(const Layout& l, PackEnv& env, const std::string& list, const std::string& error) {
  l.WriteFiles(env.dir);
  return {list, PackFailed(zt::ErrorLine(error)), 254, ImageState::kUntouched, ""};
}

// The last item's content chosen so that the CRC of the whole image is 0.
Outcome ChecksumOfZero(PackEnv& env) {
  Layout l = Basic();
  // Exactly one block long, so the item has no padding and its last four bytes are also the last
  // four bytes of the image before the checksum.
  l.Add("zero", "zero.bin", zt::RandomBytes(2048, 5));
  std::string body = l.Builder().Body();
  // Appending a checksum of this kind to the data it covers, high byte first, brings the register
  // to 0. So the checksum is taken over all but the last four bytes and then written into bytes
  // 2044 to 2047, the top byte first: shifts of 24, 16, 8 and 0.
  uint32_t reg = zt::ImageCrc(body.substr(0, body.size() - 4));
  std::string& last = l.items.back().content;
  for (int i = 0; i < 4; ++i) last[2044 + size_t(i)] = char(reg >> (24 - 8 * i));
  // Built again because the content has changed. The check below proves that the trick worked
  // before the run is blamed for anything, and the files are written afterwards, so that the disk
  // holds the adjusted bytes.
  body = l.Builder().Body();
  EXPECT_EQ(zt::ImageCrc(body), 0u);
  l.WriteFiles(env.dir);
  return {l.List(),
          PackFailed(l.Log(env.Slash()) + "Add CRC...\n" + zt::ErrorLine("Error:<AddCRC32> calculate crc failed!")),
          254, ImageState::kUntouched, ""};
}

// Basic() followed by an item whose file cannot be read.
Outcome FailedItem(PackEnv& env, const std::function<void(PackEnv&)>& make, const std::string& error) {
  Layout l = Basic();
  l.WriteFiles(env.dir);
  make(env);
  Layout upto = l;
  upto.Add("bad", "bad", "");
  return {upto.List(), PackFailed(l.Log(env.Slash()) + "Add file: " + env.Slash() + "bad\n" + zt::ErrorLine(error)),
          254, ImageState::kUntouched, ""};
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
      // An item file that no read would finish: refused before the image is touched.
      {"ItemFileIsADirectory",
       [](PackEnv& env) {
         Layout l = Basic();
         mkdir((env.Slash() + "bad").c_str(), 0755);
         Layout upto = l;
         upto.Add("bad", "bad", "");
         return Untouched(l, env, upto.List(),
                          "Error:<AddFile> the item file is neither a regular file nor a block device,file=" +
                              env.Slash() + "bad!");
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

// Joins label and mode with an underscore, giving names such as Packs_OwnList. Test names have to
// be unique and may not contain other punctuation.
std::string RunEndName(const ::testing::TestParamInfo<std::tuple<EndCase, ListMode>>& info) {
  return std::string(std::get<0>(info.param).label) + "_" + ListModeName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Pack, RunEnds,
                         ::testing::Combine(::testing::ValuesIn(EndCases()),
                                            ::testing::Values(ListMode::kOwn, ListMode::kNamedOverOwn,
                                                              ListMode::kNamedNoOwn)),
                         RunEndName);

// ---------------------------------------------------------------------------
// A named package list is read where it is; the directory's own list is
// neither moved nor copied, and nothing in the source directory is written.

struct NamedListFixture : ::testing::Test {
  PackEnv env;
  Layout layout = Basic();
  Files before;

  void SetUp() override {
    layout.WriteFiles(env.dir);
    zt::WriteFile(env.Slash() + "package-file", kOwnList);
    zt::WriteFile(env.image, kOldImage);
  }
  // Called by each test once its own files are in place, not from SetUp, because several tests
  // still add or replace files in the source directory.
  void Snapshot() { before = zt::Files(env.dir); }
  // For failed runs: the image must still be the old one from SetUp. Tests that expect a packed
  // image compare the directory on their own.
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

// The directory's own list named as LIST, however spelt, is simply read.
TEST_F(NamedListFixture, NamedListThatIsTheDirectorysOwn) {
  // Replaces the one-line list from SetUp, because here the directory's own file is the list to
  // pack with.
  zt::WriteFile(env.Slash() + "package-file", layout.List());
  ASSERT_EQ(symlink((env.Slash() + "package-file").c_str(), (env.root / "link-to-list").c_str()), 0);
  Snapshot();
  // The spellings are the plain path, one with a dot segment, one with a doubled slash, and a
  // symlink outside the directory.
  for (const std::string& spelling : {env.Slash() + "package-file", env.dir + "/./package-file",
                                      env.root / "src//package-file", env.root / "link-to-list"}) {
    SCOPED_TRACE(spelling);
    // Puts the old image back for each spelling; otherwise the image from the previous round would
    // satisfy the last check even if this run wrote nothing.
    zt::WriteFile(env.image, kOldImage);
    zt::RunResult r = env.Pack({spelling});
    EXPECT_EQ(r.out, PackOk(layout.Log(env.Slash())));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(zt::Files(env.dir), before);
    EXPECT_TRUE(zt::ReadFile(env.image) == layout.Builder().Build());
  }
}

// pack.tmp is an ordinary name now: a list of that name is read, and an
// image of that name written, like any other.
TEST_F(NamedListFixture, PackTmpIsAnOrdinaryName) {
  zt::WriteFile(env.Slash() + "pack.tmp", layout.List());
  Snapshot();
  zt::RunResult r = env.Pack({env.Slash() + "pack.tmp"});
  EXPECT_EQ(r.out, PackOk(layout.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::Files(env.dir), before);
  EXPECT_TRUE(zt::ReadFile(env.image) == layout.Builder().Build());

  zt::WriteFile(env.root / "user-list", layout.List());
  // The image path is now the file that served as the list in the first run. It is not an input
  // this time, because the list is root/user-list, so it may be replaced. The source directory
  // does change in this half and is not compared with the snapshot.
  env.image = env.Slash() + "pack.tmp";
  r = env.Pack({env.root / "user-list"});
  EXPECT_EQ(r.out, PackOk(layout.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(zt::ReadFile(env.image) == layout.Builder().Build());
}

TEST_F(NamedListFixture, NamedListThatIsADirectory) {
  mkdir((env.root / "list-dir").c_str(), 0755);
  Snapshot();
  zt::RunResult r = env.Pack({env.root / "list-dir"});
  EXPECT_EQ(r.out, PackFailed(zt::ErrorLine("Error:<ParsePackageFile> open file failed,err=21,file=" +
                                            (env.root / "list-dir"))));
  EXPECT_EQ(r.status, 254);
  ExpectNothingChanged();
}

TEST_F(NamedListFixture, WordsAfterTheNamedListAreIgnored) {
  zt::WriteFile(env.root / "user-list", layout.List());
  Snapshot();
  // The words after the list path would fail as paths if the run tried to use them, since no such
  // files exist.
  zt::RunResult r = env.Pack({env.root / "user-list", "more", "words"});
  EXPECT_EQ(r.out, PackOk(layout.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::Files(env.dir), before);
  EXPECT_TRUE(zt::ReadFile(env.image) == layout.Builder().Build());
}

// An item whose file is the directory's package-file entry, under any
// spelling that leads to that entry, stores the named list's bytes, as a
// copy of the list standing there did; a hard link is another entry and
// keeps the directory's own list.
struct EntryCase {
  const char* label;
  std::string text;                             // the item's file text
  std::function<void(const PackEnv&)> arrange;  // links in the source directory; may remove the own list
  // True expects the bytes of the list given on the command line, false those of the file
  // package-file in the source directory.
  bool stores_named;                            // else the directory's own list
};

class PackageFileItem : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PackageFileItem, StoresTheNamedListWhereItNamesTheEntry) {
  const EntryCase& c = GetParam();
  PackEnv env;
  const std::string own = "# the directory's own list\nparameter parameter\n";
  zt::WriteFile(env.Slash() + "package-file", own);
  Layout l;
  l.Add("parameter", "parameter", kSmallParam, 0, 0);
  // Done before the list item is added, so the helper writes nothing at that item's path; what
  // stands there is up to arrange.
  l.WriteFiles(env.dir);
  l.Add("list", c.text, "");
  c.arrange(env);
  // The item stores the very list that names it. The list file is written from another List() call
  // after this, so the bytes agree as long as an item's content has no part in the list text.
  l.items.back().content = c.stores_named ? l.List() : own;
  const std::string list = env.root / "user-list";
  zt::WriteFile(list, l.List());
  const Files before = zt::Files(env.dir);
  const std::set<std::string> tree = zt::Tree(env.dir);
  zt::RunResult r = env.Pack({list});
  EXPECT_EQ(r.out, PackOk(l.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(zt::ReadFile(env.image) == l.Builder().Build()) << "the image does not hold the expected list";
  EXPECT_EQ(zt::Files(env.dir), before);
  EXPECT_EQ(zt::Tree(env.dir), tree);
}

// The target is stored as given: a relative one is resolved from the directory of the link, not
// from the working directory, and need not exist yet. ASSERT_EQ returns from this helper alone, so
// the caller carries on after a failure.
void Link(const std::string& target, const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); }

INSTANTIATE_TEST_SUITE_P(
    NamedList, PackageFileItem,
    ::testing::Values(
        EntryCase{.label = "PlainName", .text = "package-file", .arrange = [](const PackEnv&) {},
                  .stores_named = true},
        EntryCase{.label = "DotComponent", .text = "./package-file", .arrange = [](const PackEnv&) {},
                  .stores_named = true},
        EntryCase{.label = "EmptyComponent", .text = ".//package-file", .arrange = [](const PackEnv&) {},
                  .stores_named = true},
        EntryCase{.label = "SymlinkToIt",
                  .text = "plist",
                  .arrange = [](const PackEnv& e) { Link("package-file", e.Slash() + "plist"); },
                  .stores_named = true},
        EntryCase{.label = "AbsoluteSymlinkToIt",
                  .text = "plist",
                  .arrange = [](const PackEnv& e) { Link(e.Slash() + "package-file", e.Slash() + "plist"); },
                  .stores_named = true},
        EntryCase{.label = "ChainOfSymlinks",
                  .text = "a",
                  .arrange =
                      [](const PackEnv& e) {
                        // The path leads from a to b, then through sub/.. to package-file. The
                        // directory sub has to exist, because the kernel resolves ".." by walking
                        // through it; a symlink may be made before its target does.
                        Link("b", e.Slash() + "a");
                        Link("sub/../package-file", e.Slash() + "b");
                        mkdir((e.Slash() + "sub").c_str(), 0755);
                      },
                  .stores_named = true},
        EntryCase{.label = "DirectorySymlinkToTheSource",
                  .text = "here/package-file",
                  .arrange = [](const PackEnv& e) { Link(".", e.Slash() + "here"); },
                  .stores_named = true},
        // The own list is itself a link: the entry is what counts, not where it leads.
        EntryCase{.label = "OwnListIsASymlink",
                  .text = "package-file",
                  .arrange =
                      [](const PackEnv& e) {
                        zt::WriteFile(e.root / "elsewhere", "# kept elsewhere\n");
                        // The old entry must go first, since symlink fails when the path exists.
                        // The item still has to store the named list and not the text of
                        // elsewhere, even though the entry leads there.
                        unlink((e.Slash() + "package-file").c_str());
                        Link("../elsewhere", e.Slash() + "package-file");
                      },
                  .stores_named = true},
        EntryCase{.label = "NoOwnList",
                  .text = "package-file",
                  .arrange = [](const PackEnv& e) { unlink((e.Slash() + "package-file").c_str()); },
                  .stores_named = true},
        EntryCase{.label = "DanglingSymlinkToTheMissingOwnList",
                  .text = "plist",
                  .arrange =
                      [](const PackEnv& e) {
                        // With the own list gone, plist leads to a name that does not exist. The
                        // item is still expected to store the named list, so the match cannot
                        // depend on opening the target.
                        unlink((e.Slash() + "package-file").c_str());
                        Link("package-file", e.Slash() + "plist");
                      },
                  .stores_named = true},
        EntryCase{.label = "HardLinkIsAnotherEntry",
                  .text = "hard",
                  .arrange =
                      [](const PackEnv& e) {
                        // The same file under a second name. A comparison by device and inode
                        // would take it for package-file and store the named list, which this case
                        // forbids.
                        ASSERT_EQ(link((e.Slash() + "package-file").c_str(), (e.Slash() + "hard").c_str()), 0);
                      },
                  .stores_named = false},
        EntryCase{.label = "SameNameInAnotherDirectory",
                  .text = "sub/package-file",
                  .arrange =
                      [](const PackEnv& e) {
                        mkdir((e.Slash() + "sub").c_str(), 0755);
                        // The file has the right name and even the same inode, but lies in another
                        // directory, so the own list's bytes are expected.
                        ASSERT_EQ(
                            link((e.Slash() + "package-file").c_str(), (e.Slash() + "sub/package-file").c_str()), 0);
                      },
                  .stores_named = false}),
    zt::ByLabel());

// ---------------------------------------------------------------------------
// The source directory argument.

struct SourceSpelling {
  const char* label;
  std::string arg;
  // Backslashes become slashes and exactly one slash ends the prefix, while dot segments stay as
  // typed: "./fw/./out" gives "./fw/./out/".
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
  // The source and image arguments are relative, so the run has to start in the temporary
  // directory; x.img then appears there. The command is called directly because PackEnv passes an
  // absolute source path.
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
  // The name as it is printed, which may differ from the one in parts through escaping or cutting.
  std::string overlapped;  // empty: packs
};

class Overlap : public ::testing::TestWithParam<OverlapCase> {};

// The rule behind the cases: a partition is reported when its start lies below the end of the one
// listed just before it. Listing order counts, not position in flash. The layout holds the
// parameter item alone, so partitions without an item take part in the check too.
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
    // The overlap is found before the image is created, so no file may appear.
    EXPECT_FALSE(zt::Exists(env.image));
  }
}

// Adjacent passes because 0x4000 is not below the end 0x4000. StartsBelowThePrevious is refused
// although the ranges are apart: 0x1000 is below 0x6000. Ends are taken in 32 bits: 0xFFFFF000 +
// 0x2000 wraps to 0x1000, so a next start of 0x2000 passes, and an open size of 0xFFFFFFFF from
// 0x8000 ends at 0x7FFF. In OnlyTheNeighbourIsCompared, c lies inside a yet passes, since it is
// measured against b alone. A name of 200 characters is printed as 128 and three dots.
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
  // A function of the environment because some messages and logs contain the temporary path, which
  // is not known until the test runs.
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
  // A failure with no "Add file" line was decided before any item was added, so the image must not
  // have been created.
  if (r.status != 0 && r.out.find("Add file") == std::string::npos) {
    EXPECT_FALSE(zt::Exists(env.image));
  }
}

// parameter, then one more line.
void ListWith(PackEnv& env, const std::string& line) {
  zt::WriteFile(env.Slash() + "parameter", kSmallParam);
  zt::WriteFile(env.Slash() + "package-file", "# list\nparameter parameter\n" + line);
}

std::string ParamLog(const PackEnv& env) {
  // The log of a run that packs the parameter alone, as when the line given to ListWith is
  // skipped.
  Layout l;
  l.Add("parameter", "parameter", kSmallParam, 0, 0);
  return l.Log(env.Slash());
}

// A sparse file of `size` bytes that begins with text.
void Sparse(const std::string& path, const std::string& text, off_t size) {
  // Writes the text first and then extends the file. truncate fills the rest with zeros that take
  // no disk space on file systems with sparse files, so sizes of gigabytes cost almost nothing.
  zt::WriteFile(path, text);
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// The largest size the reader of lists and parameter files is expected to take. The cases add one
// byte, giving the 67108865 in the messages.
constexpr off_t k64MiB = 64 << 20;

std::vector<LimitCase> LimitCases() {
  // One character past the limits of 31 for a name and 59 for a file text.
  const std::string name32(32, 'N'), file60(60, 'F');
  // The H stands at byte 50 of the first text and at byte 55 of the second, counted from 0. Both
  // texts are shorter than 59 characters, so the length check lets them through and the marker
  // check has to refuse them.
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
         // Written without ListWith because the plain item has to come before the parameter. The
         // message names the earlier item first.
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
         // The loop adds 65551 items to the parameter, which makes 65552, one over the limit. They
         // all name one empty file, so the case needs just three files on disk.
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
         // The file starts with a valid list, so its size is the one thing to object to.
         Sparse(env.Slash() + "package-file", "parameter parameter\n", k64MiB + 1);
       },
       [](const PackEnv&) {
         return PackFailed(zt::ErrorLine("Error:<ParsePackageFile> file is too large(size:67108865)!"));
       },
       254},
      {"ParameterFileOver64MiB",
       [](PackEnv& env) {
         zt::WriteFile(env.Slash() + "package-file", "parameter parameter\n");
         // The list is short and good here, so the run gets past it and the limit is met on the
         // parameter file.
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
  // The limit is set in the child so that it does not hold for the test process, which has to
  // create files of 4 GiB for some cases. A write past the limit fails or ends the child, and the
  // checks on output and image then report it.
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

// The cast comes before the shift because shifting a 32-bit int by 32 is undefined.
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
                     // The H stands at byte 55 whatever the item's place, so the refusal needs no
                     // lengths. It is also expected ahead of the error for missing.bin, although
                     // that item comes first in the list.
                     const std::string text = std::string(55, 'y') + "Hz";
                     ListWith(env, "missing missing.bin\nlong " + text + "\n");
                     zt::WriteFile(env.Slash() + text, "data");
                     return text;
                   }},
        MarkerCase{"LongTextPlacedBeyond4GiB",
                   [](PackEnv& env) {
                     // The text has no H in it; the 50 characters end right at byte 50. The item
                     // before it is 4 GiB long, so this one starts beyond what 32 bits can hold.
                     // In an ordinary place the same length of text is accepted, as the
                     // LongestNameAndFile shape shows. The big item itself passes because its text
                     // is short.
                     const std::string text(50, 'p');
                     ListWith(env, "big big.bin\nlong " + text + "\n");
                     Sparse(env.Slash() + "big.bin", "", k4GiB);
                     zt::WriteFile(env.Slash() + text, "data");
                     return text;
                   }},
        MarkerCase{"LongTextSized4GiB",
                   [](PackEnv& env) {
                     // This item starts low in the image, but its size is 1 << 32, which does not
                     // fit in 32 bits. The text of 55 characters runs over byte 50 and ends at
                     // byte 55, so it is refused for its size and not for its place.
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
  // The path as the run knows the input, which can differ from the image argument: an image given
  // as root/symlink is reported as boot.img in the source directory.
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
  // Both links are made in every case, used or not, so the directory looks the same apart from the
  // lists. The symlink leads to boot.img, and the hard link is a second name for parameter, which
  // no comparison of paths could connect with it.
  ASSERT_EQ(symlink((env.Slash() + "boot.img").c_str(), (env.root / "symlink").c_str()), 0);
  ASSERT_EQ(link((env.Slash() + "parameter").c_str(), (env.root / "hardlink").c_str()), 0);
  // Covers the whole temporary directory, so the inputs must keep their bytes and no image or
  // temporary file may be added.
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
    ::testing::Values(
        InputCase{.label = "PackageList",
                  .named_list = false,
                  .image = [](const PackEnv& e) -> std::string { return InDir(e, "package-file"); },
                  .input = [](const PackEnv& e) -> std::string { return InDir(e, "package-file"); }},
        InputCase{.label = "ParameterFile",
                  .named_list = false,
                  .image = [](const PackEnv& e) -> std::string { return InDir(e, "parameter"); },
                  .input = [](const PackEnv& e) -> std::string { return InDir(e, "parameter"); }},
        InputCase{.label = "ItemFile",
                  .named_list = false,
                  .image = [](const PackEnv& e) -> std::string { return InDir(e, "boot.img"); },
                  .input = [](const PackEnv& e) -> std::string { return InDir(e, "boot.img"); }},
        InputCase{.label = "ItemFileWithDotSegment",
                  .named_list = false,
                  .image = [](const PackEnv& e) -> std::string { return e.dir + "/./boot.img"; },
                  .input = [](const PackEnv& e) -> std::string { return InDir(e, "boot.img"); }},
        InputCase{.label = "ItemFileThroughSymlink",
                  .named_list = false,
                  .image = [](const PackEnv& e) -> std::string { return e.root / "symlink"; },
                  .input = [](const PackEnv& e) -> std::string { return InDir(e, "boot.img"); }},
        InputCase{.label = "ParameterThroughHardLink",
                  .named_list = false,
                  .image = [](const PackEnv& e) -> std::string { return e.root / "hardlink"; },
                  .input = [](const PackEnv& e) -> std::string { return InDir(e, "parameter"); }},
        InputCase{.label = "NamedList",
                  .named_list = true,
                  .image = [](const PackEnv& e) -> std::string { return e.root / "user-list"; },
                  .input = [](const PackEnv& e) -> std::string { return e.root / "user-list"; }},
        // Not read with a named list, but the directory's list all the same.
        InputCase{.label = "OwnListBesideANamedOne",
                  .named_list = true,
                  .image = [](const PackEnv& e) -> std::string { return InDir(e, "package-file"); },
                  .input = [](const PackEnv& e) -> std::string { return InDir(e, "package-file"); }}),
    zt::ByLabel());

// An item file that names the image to be written, which does not exist
// yet: the new image is written under another name until it is complete, so
// the item is missing, and nothing is left at the image path.
TEST(Pack, ItemFileThatIsTheImageToBe) {
  PackEnv env;
  Layout l;
  l.Add("parameter", "parameter", kSmallParam, 0, 0);
  l.WriteFiles(env.dir);
  // The item's text is the name of the image in the same directory, added as plain text because
  // the layout's log must stop before the failing item.
  zt::WriteFile(env.Slash() + "package-file", l.List() + "self out.img\n");
  env.image = env.Slash() + "out.img";
  // Taken while out.img does not exist. An equal tree after the run means that neither the image
  // nor the unfinished file under its other name was left behind.
  const std::set<std::string> tree = zt::Tree(env.dir);
  zt::RunResult r = env.Pack();
  EXPECT_EQ(r.out, PackFailed(l.Log(env.Slash()) + "Add file: " + env.image + "\n" +
                              zt::ErrorLine("Error:<AddFile> open file failed,err=2!")));
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(zt::Tree(env.dir), tree);
}

// ---------------------------------------------------------------------------
// A source directory the user cannot write to. Root ignores permission bits,
// so these runs switch the child to an unprivileged user.

class ReadOnlySource : public ::testing::TestWithParam<ListMode> {
 protected:
  PackEnvIn<zt::NobodyDir> env;
  Layout layout = Basic();
  // A separate directory for the image, because the source directory must refuse writes while the
  // image still has to be created somewhere.
  std::string out_dir = env.root / "out";

  void SetUp() override {
    std::string why;
    if (!env.root.Usable(&why)) GTEST_SKIP() << why;
    layout.WriteFiles(env.dir);
    mkdir(out_dir.c_str(), 0777);
    chmod(out_dir.c_str(), 0777);
    env.image = out_dir + "/x.img";
    env.program = env.root.Zarvok();
  }
};

// The parameter container is built in memory and a named list is read where
// it is (the usual "package-file package-file" line then stores it), so
// packing needs no file in the source directory.
TEST_P(ReadOnlySource, PacksAndWritesNothingThere) {
  const ListMode mode = GetParam();
  Layout l = layout;
  std::vector<std::string> extra;
  if (mode == ListMode::kOwn) {
    zt::WriteFile(env.Slash() + "package-file", layout.List());
  } else {
    if (mode == ListMode::kNamedOverOwn) zt::WriteFile(env.Slash() + "package-file", kOwnList);
    // With a named list the item takes that list's bytes. The content is filled in after the item
    // is added, so that the list already contains the item's own line.
    l.Add("package-file", "package-file", "");
    l.items.back().content = l.List();
    zt::WriteFile(env.root / "user-list", l.List());
    extra.push_back(env.root / "user-list");
  }
  // Comes after the last file is written there, since the test process itself may lack the right
  // to add files once the write bits are gone.
  chmod(env.dir.c_str(), 0555);
  const Files before = zt::Files(env.dir);
  zt::RunOptions opt;
  // Applied in the child, so the test process keeps its own rights for reading the results and
  // cleaning up.
  opt.in_child = zt::DropPrivileges;
  zt::RunResult r = env.Pack(extra, opt);
  EXPECT_EQ(r.out, PackOk(l.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::Files(env.dir), before);
  EXPECT_TRUE(zt::ReadFile(env.image) == l.Builder().Build());
}

INSTANTIATE_TEST_SUITE_P(Pack, ReadOnlySource,
                         ::testing::Values(ListMode::kOwn, ListMode::kNamedOverOwn, ListMode::kNamedNoOwn),
                         [](const auto& info) { return std::string(ListModeName(info.param)); });

// ---------------------------------------------------------------------------
// The image path is replaced whole: the new image is renamed over it, so a
// link there stays a link (what it leads to is replaced), the old file's
// mode (and owner, where allowed) carries over, and nothing else is left.

struct ReplaceCase {
  const char* label;
  // Set in the child just before the run. The old mode must survive a umask that would have taken
  // bits from it, and a new image must follow the umask.
  mode_t umask;
  // Prepares the image path (env.image) and what is around it.
  std::function<void(PackEnv&)> arrange;
  // Checks the image path and its surroundings; the new image is given.
  std::function<void(const PackEnv&, const std::string&)> check;
};

class ImageReplacement : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ImageReplacement, LeavesTheNewImageAndNothingElse) {
  const ReplaceCase& c = GetParam();
  PackEnv env;
  Layout l = Basic();
  l.WriteFiles(env.dir);
  zt::WriteFile(env.Slash() + "package-file", l.List());
  // The image gets a directory of its own, so what is left beside it can be checked apart from the
  // source directory and the files a case puts elsewhere.
  mkdir((env.root / "out").c_str(), 0755);
  env.image = env.root / "out/x.img";
  c.arrange(env);
  const std::set<std::string> tree = zt::Tree(env.root / "out");
  zt::RunOptions options;
  options.in_child = [&] { umask(c.umask); };
  zt::RunResult r = env.Pack({}, options);
  EXPECT_EQ(r.out, PackOk(l.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  c.check(env, l.Builder().Build());
  // Looks in out alone. The case whose link leads to another directory checks that directory
  // itself.
  EXPECT_EQ(Temporaries(env.root / "out"), std::vector<std::string>());
}

// Uses lstat, so a symlink is reported as a link and not as the file it leads to. The type bits
// are kept for S_ISLNK and S_ISREG; callers that compare permissions mask them off.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// Because ModeOf does not follow links, the path must itself be a regular file; the link cases
// pass the target's path here. The mask 07777 keeps the permission bits along with set-user-ID,
// set-group-ID and sticky.
void ExpectImage(const std::string& path, const std::string& image, mode_t mode) {
  EXPECT_TRUE(S_ISREG(ModeOf(path))) << path;
  EXPECT_EQ(ModeOf(path) & 07777, mode) << path;
  EXPECT_TRUE(zt::ReadFile(path) == image) << path << " does not hold the new image";
}

// The mode is set after writing, because the mode of a new file depends on the umask and a
// read-only file could not be written afterwards.
void OldImage(const std::string& path, mode_t mode) {
  zt::WriteFile(path, kOldImage);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// New files start from 0666: a umask of 027 leaves 0640, and 002 leaves 0664 for the dangling
// link's target. An existing image keeps its mode instead, so 0604 stays under a umask of 077,
// which would leave 0600. A read-only old image of mode 0444 can be replaced because a rename
// needs write permission on the directory and not on the file.
INSTANTIATE_TEST_SUITE_P(
    Pack, ImageReplacement,
    ::testing::Values(
        ReplaceCase{"NewImageTakesTheUmask", 027, [](PackEnv&) {},
                    [](const PackEnv& e, const std::string& image) { ExpectImage(e.image, image, 0640); }},
        ReplaceCase{"OldModeIsKept", 077, [](PackEnv& e) { OldImage(e.image, 0604); },
                    [](const PackEnv& e, const std::string& image) { ExpectImage(e.image, image, 0604); }},
        ReplaceCase{"ReadOnlyOldImage", 022, [](PackEnv& e) { OldImage(e.image, 0444); },
                    [](const PackEnv& e, const std::string& image) { ExpectImage(e.image, image, 0444); }},
        ReplaceCase{"SymlinkStaysALink", 022,
                    [](PackEnv& e) {
                      OldImage(e.root / "out/real.img", 0640);
                      Link("real.img", e.image);
                    },
                    [](const PackEnv& e, const std::string& image) {
                      ASSERT_TRUE(S_ISLNK(ModeOf(e.image)));
                      // readlink does not end its result with a zero byte. The buffer is cleared
                      // and one byte is held back, so the text is terminated for the comparison.
                      char target[64] = {};
                      ASSERT_GT(readlink(e.image.c_str(), target, sizeof target - 1), 0);
                      EXPECT_STREQ(target, "real.img");
                      ExpectImage(e.root / "out/real.img", image, 0640);
                    }},
        ReplaceCase{"LinkIntoAnotherDirectory", 022,
                    [](PackEnv& e) {
                      mkdir((e.root / "elsewhere").c_str(), 0755);
                      OldImage(e.root / "elsewhere/real.img", 0600);
                      Link(e.root / "elsewhere/real.img", e.image);
                    },
                    [](const PackEnv& e, const std::string& image) {
                      ASSERT_TRUE(S_ISLNK(ModeOf(e.image)));
                      ExpectImage(e.root / "elsewhere/real.img", image, 0600);
                      // The old file's own directory has to hold the new image and nothing more,
                      // since the general check for temporaries does not look here.
                      EXPECT_EQ(zt::Tree(e.root / "elsewhere"), std::set<std::string>{"real.img"});
                    }},
        ReplaceCase{"ChainOfLinks", 022,
                    [](PackEnv& e) {
                      OldImage(e.root / "out/real.img", 0640);
                      Link("second", e.image);
                      // A relative link to a relative link: x.img leads to second, which leads to
                      // ./real.img. Both have to remain links, and the file at the end is the one
                      // replaced.
                      Link("./real.img", e.root / "out/second");
                    },
                    [](const PackEnv& e, const std::string& image) {
                      ASSERT_TRUE(S_ISLNK(ModeOf(e.image)));
                      ASSERT_TRUE(S_ISLNK(ModeOf(e.root / "out/second")));
                      ExpectImage(e.root / "out/real.img", image, 0640);
                    }},
        ReplaceCase{"DanglingLinkGetsItsTarget", 002, [](PackEnv& e) { Link("made.img", e.image); },
                    [](const PackEnv& e, const std::string& image) {
                      ASSERT_TRUE(S_ISLNK(ModeOf(e.image)));
                      ExpectImage(e.root / "out/made.img", image, 0664);
                    }},
        // The image path is replaced, not rewritten: another name of the old
        // file keeps the old image.
        ReplaceCase{"HardLinkKeepsTheOldImage", 022,
                    [](PackEnv& e) {
                      OldImage(e.image, 0644);
                      // A rename gives x.img a new file and leaves the old one under its other
                      // name. Writing into the old file would change both names, and the check on
                      // other would fail.
                      ASSERT_EQ(link(e.image.c_str(), (e.root / "out/other").c_str()), 0);
                    },
                    [](const PackEnv& e, const std::string& image) {
                      ExpectImage(e.image, image, 0644);
                      EXPECT_EQ(zt::ReadFile(e.root / "out/other"), kOldImage);
                    }},
        ReplaceCase{"OwnerIsKept", 022,
                    [](PackEnv& e) {
                      OldImage(e.image, 0640);
                      // Giving a file to another user takes root. Without it the case still checks
                      // the content and the mode, and the owner checks below are left out under
                      // the same condition.
                      if (geteuid() == 0) {
                        ASSERT_EQ(chown(e.image.c_str(), zt::kNobody, zt::kNobody), 0);
                      }
                    },
                    [](const PackEnv& e, const std::string& image) {
                      ExpectImage(e.image, image, 0640);
                      struct stat st;
                      ASSERT_EQ(stat(e.image.c_str(), &st), 0);
                      if (geteuid() == 0) {
                        EXPECT_EQ(st.st_uid, zt::kNobody);
                        EXPECT_EQ(st.st_gid, zt::kNobody);
                      }
                    }}),
    zt::ByLabel());

// An image path that can hold no image is refused at once, before anything
// is written; a FIFO must not hold the run (the alarm ends a run that waits).
struct KindCase {
  const char* label;
  std::function<std::string(PackEnv&)> arrange;  // returns the image path
  std::string message;                           // after "Error:<PackImage> "; the path follows
  std::string after;                             // after the path
};

class ImageKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ImageKind, IsRefusedAtOnce) {
  const KindCase& c = GetParam();
  PackEnv env;
  Layout l = Basic();
  l.WriteFiles(env.dir);
  zt::WriteFile(env.Slash() + "package-file", l.List());
  env.image = c.arrange(env);
  // Names are compared instead of contents, because reading every entry would block on the FIFO.
  const std::vector<std::string> names = Names(env.root.path());
  zt::RunOptions options;
  // A pending alarm stays in force across exec, and SIGALRM ends a process that does not handle
  // it. A run stuck on opening the FIFO therefore fails the status check after 20 seconds instead
  // of hanging the suite.
  options.in_child = [] { alarm(20); };
  zt::RunResult r = env.Pack({}, options);
  EXPECT_EQ(r.out, PackFailed(zt::ErrorLine("Error:<PackImage> " + c.message + env.image + c.after)));
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(Names(env.root.path()), names);
}

// Uses EXPECT_EQ because the ASSERT forms can be used only in functions returning void.
std::string Fifo(PackEnv& e) {
  const std::string path = e.root / "fifo";
  EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
  return path;
}

void BindSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  EXPECT_LT(path.size(), sizeof addr.sun_path);
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
}

std::string Socket(PackEnv& e) {
  const std::string path = e.root / "socket";
  BindSocket(path);
  return path;
}

// The message for every kind but a directory and a loop of links. Those two are expected as
// failures to open: a directory with EISDIR, number 21, and a loop with ELOOP, number 40 on Linux.
const char kNotAnImage[] = "the image is neither a regular file nor a block device,file=";

INSTANTIATE_TEST_SUITE_P(
    Pack, ImageKind,
    ::testing::Values(KindCase{"Fifo", Fifo, kNotAnImage, "!"},
                      KindCase{"LinkToAFifo",
                               [](PackEnv& e) {
                                 Fifo(e);
                                 Link("fifo", e.root / "link");
                                 return e.root / "link";
                               },
                               kNotAnImage, "!"},
                      KindCase{"Socket", Socket, kNotAnImage, "!"},
                      KindCase{"CharacterDevice", [](PackEnv&) { return std::string("/dev/null"); }, kNotAnImage,
                               "!"},
                      // The test reads the run's output through a pipe.
                      KindCase{"StandardOutputThatIsAPipe", [](PackEnv&) { return std::string("/dev/stdout"); },
                               kNotAnImage, "!"},
                      KindCase{"Directory",
                               [](PackEnv& e) {
                                 mkdir((e.root / "dir").c_str(), 0755);
                                 return e.root / "dir";
                               },
                               "open/create file failed,err=21,file=", "!"},
                      KindCase{"LoopOfLinks",
                               [](PackEnv& e) {
                                 // Each link leads to the other, so resolving either one never
                                 // arrives at a file.
                                 Link("b", e.root / "a");
                                 Link("a", e.root / "b");
                                 return e.root / "a";
                               },
                               "open/create file failed,err=40,file=", "!"}),
    zt::ByLabel());

// A loop device over a file, detached when this goes; device is empty, and
// why tells the reason, where none can be had.
struct LoopDevice {
  explicit LoopDevice(const std::string& backing) {
    zt::RunResult attach = zt::Run("/bin/sh", {"-c", "exec losetup -f --show \"$0\"", backing});
    if (attach.status == 0 && !attach.out.empty())
      device = attach.out.substr(0, attach.out.find('\n'));
    else
      why = attach.err;
  }
  ~LoopDevice() {
    if (!device.empty()) zt::Run("/bin/sh", {"-c", "exec losetup -d \"$0\"", device});
  }
  std::string device;
  std::string why;
};

// A block device is written in place, as it always was: nothing is created
// beside it, and it holds the image at its start.
TEST(Pack, BlockDeviceIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a loop device";
  PackEnv env;
  Layout l = Basic();
  l.WriteFiles(env.dir);
  zt::WriteFile(env.Slash() + "package-file", l.List());
  const std::string backing = env.root / "backing";
  zt::WriteFile(backing, std::string(1 << 20, '\x5a'));
  zt::RunResult r;
  std::string held;
  {
    LoopDevice loop(backing);
    if (loop.device.empty()) GTEST_SKIP() << "no loop device here: " << loop.why;
    env.image = loop.device;
    r = env.Pack();
    // Read back as a reader of the device sees it: the backing file below
    // the loop device may lag behind the device's own cache while other
    // processes hold the device open.
    held = zt::ReadFile(loop.device);
  }
  EXPECT_EQ(r.out, PackOk(l.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  const std::string image = l.Builder().Build();
  EXPECT_TRUE(held.substr(0, image.size()) == image) << "the device does not start with the image";
  EXPECT_TRUE(held.substr(image.size()) == std::string(held.size() - image.size(), '\x5a'))
      << "the device was written past the image";
  EXPECT_EQ(Temporaries("/dev"), std::vector<std::string>());
}

// ---------------------------------------------------------------------------
// What an item file may be: a regular file or a block device, whose reads
// end at a length known before the copy.

// A block device (a partition dump, say) is packed as a file of its bytes
// would be: its content is the device's whole length, which stat does not
// give, the last block filled up with zeros.
TEST(Pack, BlockDeviceItemIsPackedWithTheDevicesLengthAndBytes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a loop device";
  PackEnv env;
  const std::string dump = zt::RandomBytes(300 * 1024 + 512, 31);
  const std::string backing = env.root / "backing";
  zt::WriteFile(backing, dump);
  LoopDevice loop(backing);
  if (loop.device.empty()) GTEST_SKIP() << "no loop device here: " << loop.why;
  Layout l = Basic();
  l.Add("dump", "dump.img", dump);
  l.WriteFiles(env.dir);
  ASSERT_EQ(unlink((env.Slash() + "dump.img").c_str()), 0);
  Link(loop.device, env.Slash() + "dump.img");
  zt::WriteFile(env.Slash() + "package-file", l.List());
  zt::RunResult r = env.Pack();
  EXPECT_EQ(r.out, PackOk(l.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(zt::ReadFile(env.image) == l.Builder().Build()) << "image differs from the one laid out by the builder";
  EXPECT_TRUE(zt::ReadFile(backing) == dump) << "the device was written to";
}

// Anything else has no end that a read would reach (/dev/zero would fill
// the disk, a FIFO wait for a writer) or no content: it is refused by its
// path before the image is created, so no item is added, the old image
// stays as it was and nothing is left beside it. The alarm ends a run that
// would read or wait on.
struct ItemKindCase {
  const char* label;
  std::string file;                                  // its text in the package list
  std::function<void(const std::string& path)> make;  // makes what stands at the item's path
  std::string shown;                                 // the text as the error line shows it
};

class ItemKind : public ::testing::TestWithParam<ItemKindCase> {};

TEST_P(ItemKind, IsRefusedBeforeTheImageIsCreated) {
  const ItemKindCase& c = GetParam();
  PackEnv env;
  Layout l = Basic();
  l.WriteFiles(env.dir);
  c.make(env.Slash() + c.file);
  zt::WriteFile(env.Slash() + "package-file", l.List() + "odd " + c.file + "\n");
  zt::WriteFile(env.image, kOldImage);
  const std::vector<std::string> names = Names(env.root.path());
  zt::RunOptions options;
  options.in_child = [] { alarm(10); };
  zt::RunResult r = env.Pack({}, options);
  EXPECT_EQ(r.out, PackFailed(zt::ErrorLine(
                       "Error:<AddFile> the item file is neither a regular file nor a block device,file=" +
                       env.Slash() + c.shown + "!")));
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(zt::ReadFile(env.image), kOldImage);
  EXPECT_EQ(Names(env.root.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Pack, ItemKind,
    ::testing::Values(
        ItemKindCase{"LinkToDevZero", "zero.img", [](const std::string& p) { Link("/dev/zero", p); }, "zero.img"},
        ItemKindCase{"LinkToDevNull", "null.img", [](const std::string& p) { Link("/dev/null", p); }, "null.img"},
        ItemKindCase{"Fifo", "fifo.img", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
                     "fifo.img"},
        ItemKindCase{"Socket", "socket.img", BindSocket, "socket.img"},
        ItemKindCase{"Directory", "dir.img", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
                     "dir.img"},
        // The list's text reaches the terminal escaped.
        ItemKindCase{"FifoWithAnEscapeInItsName", "fifo\x1b[2J.img",
                     [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "fifo\\x1B[2J.img"}),
    zt::ByLabel());

// ---------------------------------------------------------------------------
// Texts that match ignoring case share a content only where they name one
// file: two files on a file system that tells case apart are stored apart.

TEST(Pack, FilesApartByCaseAreStoredApart) {
  PackEnv env;
  Layout l;
  l.Add("parameter", "parameter", zt::ParamText(kParts), 0x2000, 0);
  l.Add("boot", "Image/boot.img", zt::RandomBytes(3000, 21), 0x2000, 0x2000);
  // FileId ties an item to a content other than the one its text would match ignoring case.
  // Without it the layout would take this item for a second use of boot.img.
  l.Add("backup", "Image/Boot.img", zt::RandomBytes(5000, 22), 0x4000, 0x4000).FileId("Boot");
  l.Add("again", "IMAGE/BOOT.IMG", "").FileId("Boot");  // a link to Boot.img
  l.Add("missing", "image/BOOT.img", "");               // no such file: shares with the first
  l.WriteFiles(env.dir);
  mkdir((env.Slash() + "IMAGE").c_str(), 0755);
  // The spelling IMAGE/BOOT.IMG exists as a link to Boot.img, so it must share the second content,
  // although its text matches boot.img just as well. The last item's spelling exists nowhere and
  // falls back to the first content.
  Link("../Image/Boot.img", env.Slash() + "IMAGE/BOOT.IMG");
  zt::WriteFile(env.Slash() + "package-file", l.List());
  zt::RunResult r = env.Pack();
  EXPECT_EQ(r.out, PackOk(l.Log(env.Slash())));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(zt::ReadFile(env.image) == l.Builder().Build()) << "image differs from the one laid out by the builder";
  // And each comes back with its own bytes.
  zt::RunResult u = zt::Zarvok({"-unpack", env.image, env.root / "dest"});
  ASSERT_EQ(u.status, 0) << u.out;
  // The indexes follow the order of the Add calls: 1 is boot with 3000 bytes and 2 is backup with
  // 5000. Differing lengths and contents make a mix-up between the two visible after unpacking.
  EXPECT_EQ(zt::ReadFile(env.root / "dest/Image/boot.img"), l.items[1].content);
  EXPECT_EQ(zt::ReadFile(env.root / "dest/Image/Boot.img"), l.items[2].content);
}

}  // namespace
