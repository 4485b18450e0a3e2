// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The unpack command on images made by the test-side builder: verification
// and table loading, where each item's content goes, the parameter item, and
// damaged or hostile images. Every run is checked for its whole standard
// output, its exit status, the files under the destination and the absence
// of anything written elsewhere.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

using zt::ImageBuilder;
using Files = std::map<std::string, std::string>;
namespace at = zt::at;

// The text up to "Check file... " stands apart from the "OK", so a run that fails the CRC check
// ends inside this line. Refused spells out that shorter form itself.
const std::string kCheckOk = "Check file... OK\r\n";
const std::string kUnpackHead = "------- UNPACK ------\r\n";
const std::string kUnpackOk = "Unpack firmware OK!\r\n";

// `size` is the length written out, not the stored one: for a parameter item it is the stored size
// less 12 bytes of container. It is unsigned, so a stored size of 5 is expected as the 64-bit
// pattern of -7. `file` is given as it must appear on the console, already escaped where the
// stored name has control bytes.
std::string Progress(const std::string& file, uint64_t offset, uint64_t size) {
  return file + "\toffset=0x" + zt::HexUpper(offset) + "\tsize=0x" + zt::HexUpper(size) + "\r\n";
}

// The output of a run that passed verification, with the given item lines.
std::string Unpacked(const std::string& lines) {
  return zt::TitleLine() + kCheckOk + kUnpackHead + lines + kUnpackOk + zt::OkVerdict();
}

// The output of a run that stopped at an item.
std::string StoppedAtItem(const std::string& lines, const std::string& error) {
  // The "Unpack firmware OK!" line is left out, since the error takes its place. Whether the
  // failing item has a line of its own in `lines` depends on how far it got: an unsafe name or a
  // failed open comes before the progress line, a failed copy after it.
  return zt::TitleLine() + kCheckOk + kUnpackHead + lines + zt::ErrorLine(error) + zt::FailedVerdict();
}

// The output of a run refused by verification; `ok` tells whether the CRC
// line passed first.
std::string Refused(const std::string& error, bool ok) {
  // With `ok` false the error follows "Check file... " with no "OK" between them. With `ok` true
  // the CRC matched and a later check failed: the header read, the tag or the item count.
  return zt::TitleLine() + (ok ? kCheckOk : "Check file... ") + zt::ErrorLine(error) + zt::FailedVerdict();
}

// Expected contents are made by a second call with the same arguments, as ShortCases does with
// (2048, 7), so the bytes have to depend on the size and seed alone.
std::string Content(size_t n, unsigned seed) { return zt::RandomBytes(n, seed); }

// Runs "-unpack img out" in a fresh directory and checks the tree beside the
// destination is left alone.
struct UnpackRun {
  // Declared first because the initialisers of `image` and `dest` below use it, and members are
  // initialised in the order they are declared.
  zt::TempDir root;
  std::string image = root / "img";
  std::string dest = root / "out";
  zt::RunResult result;

  // An empty `dest_arg` means `dest`. Files that a test wants in place beforehand have to be made
  // before this call, so that the first snapshot includes them. The checks in here do not stop the
  // test; the caller still compares the output, the status and the destination's files.
  void Go(const std::string& image_bytes, const std::string& dest_arg = "", const zt::RunOptions& options = {}) {
    zt::WriteFile(image, image_bytes);
    // Taken after the image is written, so that the image itself does not count as something new.
    std::set<std::string> before = zt::Tree(root.path());
    result = zt::Zarvok({"-unpack", image, dest_arg.empty() ? dest : dest_arg}, options);
    std::set<std::string> after = zt::Tree(root.path());
    // New paths at "out" or below it are dropped from the second snapshot, and what is left must
    // equal the first. The prefix test includes the slash, so a new sibling such as "outer" would
    // still be reported. Paths that were there before the run are kept, so one that disappeared
    // shows up as a difference too. erase returns the next iterator, which is why the loop header
    // has no step.
    for (auto it = after.begin(); it != after.end();) {
      it = (*it == "out" || it->rfind("out/", 0) == 0) && !before.count(*it) ? after.erase(it) : std::next(it);
    }
    EXPECT_EQ(after, before) << "something was written outside the destination";
    // Failing runs are held to this as well: the tool reports its errors on standard output.
    EXPECT_EQ(result.err, "");
  }
};

// ---------------------------------------------------------------------------
// Verification and table loading.

struct CheckCase {
  const char* label;
  // A function rather than the bytes, so that an image is built only when its own test runs.
  std::function<std::string()> image;
  std::string out;
  int status;
  Files files;        // files under the destination afterwards
  // Needed beside `files`, which is empty both for a refused image and for a good image without
  // items. Only the second kind creates the destination.
  bool dest_created;  // whether the destination exists afterwards
};

class Verification : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Verification, OutputStatusAndFiles) {
  const CheckCase& c = GetParam();
  UnpackRun run;
  run.Go(c.image());
  // Not a plain ==, because some expected texts hold zt::kAnyErrno in the place of an error
  // number.
  EXPECT_TRUE(zt::OutputMatches(run.result.out, c.out));
  EXPECT_EQ(run.result.status, c.status);
  EXPECT_EQ(zt::Exists(run.dest), c.dest_created);
  EXPECT_EQ(zt::Files(run.dest), c.files);
}

// An image with two small items, damaged at `pos` (negative: from the end).
std::string FlipByte(long pos) {
  std::string image = ImageBuilder().Add("a", "a.bin", "alpha").Add("b", "b.bin", Content(3000, 1)).Build();
  // -1 is the last byte of the four-byte trailer and -5 the last byte before the trailer. The
  // local `at` hides the namespace alias of the same name from here on.
  size_t at = pos < 0 ? image.size() - size_t(-pos) : size_t(pos);
  // Flipping one bit changes the byte whatever its value was. The image is not sealed again, so
  // the stored CRC no longer fits; cases that must get past the CRC check edit the body and call
  // zt::Seal instead.
  image[at] = char(image[at] ^ 0x01);
  return image;
}

// Sealed after the edit, so the CRC is good and the count itself gets judged. A negative count is
// stored as its two's complement: -1 becomes four 0xFF bytes.
std::string ZeroItemsWithCount(int32_t count) {
  std::string body = ImageBuilder().Body();
  zt::PutLe32(body, at::kItemCount, uint32_t(count));
  return zt::Seal(body);
}

// Nineteen items, read back through the count extension.
ImageBuilder Nineteen() {
  // Sixteen is the largest count the builder leaves in the plain field here; the other three are
  // held in the extension. The cases below alter one or both of these numbers and expect the first
  // n items to come out.
  ImageBuilder b;
  for (int i = 0; i < 19; ++i)
    b.Add("i" + std::to_string(i), "f" + std::to_string(i) + ".bin", "item " + std::to_string(i));
  return b;
}
// The first n items only. Records past the count that the tool arrives at stay in the image but
// must not be written.
Files NineteenFiles(int n) {
  Files f;
  for (int i = 0; i < n; ++i) f["f" + std::to_string(i) + ".bin"] = "item " + std::to_string(i);
  return f;
}
std::string NineteenLines(int n) {
  std::string lines;
  // Offsets come from the layout of all nineteen items even when n is smaller, because the damaged
  // images keep every content where it was.
  std::vector<zt::Placement> places = Nineteen().Placements();
  for (int i = 0; i < n; ++i)
    lines += Progress("f" + std::to_string(i) + ".bin", places[size_t(i)].offset, places[size_t(i)].size);
  return lines;
}

const std::string kCrcFailed = "Error:<CheckImageFile> check crc failed!";
// Reaching the end of a file too early sets no errno, so the number in this message is not fixed.
// A failed open does have a definite one, as in MissingImageIsRefusedBeforeAnythingElse.
const std::string kReadFailed = std::string("Error:<CheckImageFile> read file failed,err=") + zt::kAnyErrno + "!";

// The rows follow the order of the checks: CRC, header, tag, count. A row that tests a later check
// needs all the earlier ones to pass. Three bytes cannot hold a trailer, so the CRC step itself
// fails; four zero bytes are an empty body with a matching trailer of 0, so that run gets as far
// as the header read.
std::vector<CheckCase> VerificationCases() {
  std::string b3000 = Content(3000, 1);
  // The header area takes the first 2048 bytes and each content starts on a 2048-byte boundary.
  // "alpha" is 5 bytes at 2048 and uses up one block, which puts the second item at 4096.
  std::string twoLines = Progress("a.bin", 2048, 5) + Progress("b.bin", 4096, 3000);
  return {
      {.label = "EmptyFile",
       .image = [] { return std::string(); },
       .out = zt::TitleLine() + "Check file... " + zt::ErrorLine(kReadFailed) + zt::FailedVerdict(),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "ThreeBytes",
       .image = [] { return std::string("QVZ"); },
       .out = Refused(kReadFailed, false),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "FourZeroBytesPassCrcButHaveNoHeader",
       .image = [] { return std::string(4, '\0'); },
       .out = Refused(kReadFailed, true),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "SealedBodyShorterThanHeader",
       .image = [] { return zt::Seal("QVZK" + std::string(96, '\0')); },
       .out = Refused(kReadFailed, true),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "TruncatedImage",
       .image =
           [] {
             std::string image = ImageBuilder().Add("a", "a.bin", "alpha").Add("b", "b.bin", Content(3000, 1)).Build();
             // The cut takes the trailer away, so the four bytes now at the end are read as the
             // CRC and do not match.
             return image.substr(0, image.size() - 100);
           },
       .out = Refused(kCrcFailed, false),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "TagByteChanged",
       .image = [] { return FlipByte(0); },
       .out = Refused(kCrcFailed, false),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "ItemCountChanged",
       .image = [] { return FlipByte(at::kItemCount); },
       .out = Refused(kCrcFailed, false),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "RecordFileTextChanged",
       .image = [] { return FlipByte(at::Record(1) + at::kFile); },
       .out = Refused(kCrcFailed, false),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "ContentByteChanged",
       .image = [] { return FlipByte(4096 + 100); },
       .out = Refused(kCrcFailed, false),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "LastByteBeforeTrailerChanged",
       .image = [] { return FlipByte(-5); },
       .out = Refused(kCrcFailed, false),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "TrailerChanged",
       .image = [] { return FlipByte(-1); },
       .out = Refused(kCrcFailed, false),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "WrongTagWithGoodCrc",
       .image =
           [] {
             std::string body = ImageBuilder().Add("a", "a.bin", "alpha").Body();
             // Only the tag is wrong. Sealing afterwards makes the CRC cover the changed tag, so
             // the run prints "OK" before it is refused.
             zt::PutText(body, at::kTag, 4, "QVZX");
             return zt::Seal(body);
           },
       .out = Refused("Error:<CheckImageFile> invalid tag!", true),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "LowerCaseTag",
       .image =
           [] {
             std::string body = ImageBuilder().Add("a", "a.bin", "alpha").Body();
             // The tag is compared with case, unlike the item name "parameter", which is
             // recognised in any case.
             zt::PutText(body, at::kTag, 4, "qvzk");
             return zt::Seal(body);
           },
       .out = Refused("Error:<CheckImageFile> invalid tag!", true),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "NoItems",
       .image = [] { return ImageBuilder().Build(); },
       .out = Unpacked(""),
       .status = 0,
       .files = {},
       .dest_created = true},
      {.label = "TwoItems",
       .image = [] { return ImageBuilder().Add("a", "a.bin", "alpha").Add("b", "b.bin", Content(3000, 1)).Build(); },
       .out = Unpacked(twoLines),
       .status = 0,
       .files = {{"a.bin", "alpha"}, {"b.bin", b3000}},
       .dest_created = true},
      {.label = "CountExtensionAddsThree",
       .image = [] { return Nineteen().Build(); },
       .out = Unpacked(NineteenLines(19)),
       .status = 0,
       .files = NineteenFiles(19),
       .dest_created = true},
      {.label = "UWithoutFIsNoExtension",
       .image =
           [] {
             std::string body = Nineteen().Body();
             // The mark is the two bytes 'U' and 'f'. With the second one changed, the 3 stored
             // behind it is not added and the plain count of 16 stands alone, so the last three
             // items are left out.
             body[at::kExtension + 1] = 'g';
             return zt::Seal(body);
           },
       .out = Unpacked(NineteenLines(16)),
       .status = 0,
       .files = NineteenFiles(16),
       .dest_created = true},
      {.label = "CountAboveSixteenWithoutExtension",
       .image =
           [] {
             std::string body = Nineteen().Body();
             // Four zero bytes clear both the mark and the number behind it. The plain field then
             // has to be believed even though 18 is above sixteen.
             zt::PutLe32(body, at::kExtension, 0);
             zt::PutLe32(body, at::kItemCount, 18);
             return zt::Seal(body);
           },
       .out = Unpacked(NineteenLines(18)),
       .status = 0,
       .files = NineteenFiles(18),
       .dest_created = true},
      {.label = "ExtensionHonouredWhateverTheCount",
       .image =
           [] {
             std::string body = Nineteen().Body();
             zt::PutLe32(body, at::kItemCount, 2);
             // The plain count is 2 and the extension adds 1, which gives 3 items. The extension
             // therefore counts even when the plain field is not at sixteen.
             zt::PutLe16(body, at::kExtension + 2, 1);
             return zt::Seal(body);
           },
       .out = Unpacked(NineteenLines(3)),
       .status = 0,
       .files = NineteenFiles(3),
       .dest_created = true},
      // An empty image's 2048-byte header area holds 17 records (2044 bytes).
      {.label = "CountThatJustFits",
       .image = [] { return ZeroItemsWithCount(17); },
       .out = Unpacked(""),
       .status = 0,
       .files = {},
       .dest_created = true},
      {.label = "CountOneBeyondTheFile",
       .image = [] { return ZeroItemsWithCount(18); },
       .out = Refused("Error:<CheckImageFile> invalid item count(18)!", true),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "HugeCount",
       .image = [] { return ZeroItemsWithCount(0x7FFFFFFF); },
       .out = Refused("Error:<CheckImageFile> invalid item count(2147483647)!", true),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "HugeExtension",
       .image =
           [] {
             std::string body = ImageBuilder().Body();
             zt::PutLe32(body, at::kItemCount, 16);
             // Stored low byte first, 0x6655 gives the bytes 0x55 'U' and 0x66 'f'.
             zt::PutLe16(body, at::kExtension, 0x6655);
             // The added number is an unsigned 16-bit value: 16 + 65535 = 65551. Read as signed it
             // would be -1 and give 15, which would fit the file and not be refused.
             zt::PutLe16(body, at::kExtension + 2, 0xFFFF);
             return zt::Seal(body);
           },
       .out = Refused("Error:<CheckImageFile> invalid item count(65551)!", true),
       .status = 253,
       .files = {},
       .dest_created = false},
      {.label = "NegativeCountReadsNothing",
       .image = [] { return ZeroItemsWithCount(-1); },
       .out = Unpacked(""),
       .status = 0,
       .files = {},
       .dest_created = true},
      {.label = "MostNegativeCount",
       .image = [] { return ZeroItemsWithCount(INT32_MIN); },
       .out = Unpacked(""),
       .status = 0,
       .files = {},
       .dest_created = true},
  };
}

INSTANTIATE_TEST_SUITE_P(Unpack, Verification, ::testing::ValuesIn(VerificationCases()),
                         zt::ByLabel());

// The oracle itself: the builder's CRC gives the documented check values.
TEST(ImageBuilder, CrcCheckValues) {
  EXPECT_EQ(zt::ImageCrc("123456789"), 0x889A9615u);
  EXPECT_EQ(zt::ImageCrc("abc"), 0x3A06543Eu);
  // The CRC register starts at 0 and zero bytes leave it at 0, so leading zeros do not change the
  // result. The explicit length 5 is needed because a string made from the bare literal would end
  // at its first zero byte.
  EXPECT_EQ(zt::ImageCrc(std::string("\0\0abc", 5)), 0x3A06543Eu);
  // This value is what lets an image of four zero bytes pass the CRC check in the table above.
  EXPECT_EQ(zt::ImageCrc(""), 0u);
}

// UnpackRun::Go is no use here, as it would write the image first. The error number 2 is ENOENT.
TEST(UnpackImage, MissingImageIsRefusedBeforeAnythingElse) {
  zt::TempDir root;
  zt::RunResult r = zt::Zarvok({"-unpack", root / "nothing.img", root / "out"});
  EXPECT_EQ(r.out, Refused("Error:<CheckImageFile> open file failed,err=2!", false));
  EXPECT_EQ(r.status, 253);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(zt::Exists(root / "out"));
}

// ---------------------------------------------------------------------------
// Where contents go, and what is written.

struct ExtractCase {
  const char* label;
  std::function<std::string()> image;
  std::string lines;  // progress lines
  Files files;
};

class Extraction : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(Extraction, WritesEachNonEmptyItem) {
  const ExtractCase& c = GetParam();
  UnpackRun run;
  run.Go(c.image());
  EXPECT_TRUE(zt::OutputMatches(run.result.out, Unpacked(c.lines)));
  EXPECT_EQ(run.result.status, 0);
  // The whole map is compared, so a file too many fails the test as surely as a missing or altered
  // one.
  EXPECT_EQ(zt::Files(run.dest), c.files);
}

const std::string kParamText = "FIRMWARE_VER: 1.0\nmtdparts=x:0x1000@0x1000(boot)\n";

std::vector<ExtractCase> ExtractionCases() {
  // The lambdas below capture by value because they run after this function has returned; a
  // reference to these strings would be left dangling.
  std::string k2048 = Content(2048, 2), k2049 = Content(2049, 3), k5000 = Content(5000, 4);
  return {
      {"BareNameGoesToTheDestination",
       [=] { return ImageBuilder().Add("boot", "boot.img", k5000).Build(); },
       Progress("boot.img", 2048, 5000),
       {{"boot.img", k5000}}},
      {"DirectoryPartsGoUnderImage",
       [=] {
         // Either kind of slash counts as a directory part, and so does "./". The directories
         // themselves are dropped: "a/b/c.bin" ends up as "Image/c.bin", not "Image/a/b/c.bin".
         // Progress lines still show the stored text. Each one-byte content takes a block of its
         // own, hence offsets 2048 apart.
         return ImageBuilder()
             .Add("a", "Image/boot.img", "A")
             .Add("b", "Image\\kernel.img", "B")
             .Add("c", "a/b/c.bin", "C")
             .Add("d", "x\\y.img", "D")
             .Add("e", "./e.bin", "E")
             .Add("f", "a//f.bin", "F")
             .Build();
       },
       Progress("Image/boot.img", 2048, 1) + Progress("Image\\kernel.img", 4096, 1) + Progress("a/b/c.bin", 6144, 1) +
           Progress("x\\y.img", 8192, 1) + Progress("./e.bin", 10240, 1) + Progress("a//f.bin", 12288, 1),
       {{"Image/boot.img", "A"},
        {"Image/kernel.img", "B"},
        {"Image/c.bin", "C"},
        {"Image/y.img", "D"},
        {"Image/e.bin", "E"},
        {"Image/f.bin", "F"}}},
      {"DotsThatAreNotComponents",
       [=] { return ImageBuilder().Add("a", "...", "A").Add("b", "a..b", "B").Add("c", "d/.hidden", "C").Build(); },
       Progress("...", 2048, 1) + Progress("a..b", 4096, 1) + Progress("d/.hidden", 6144, 1),
       {{"...", "A"}, {"a..b", "B"}, {"Image/.hidden", "C"}}},
      {"EmptyItemWritesNoFileAndNoLine",
       [=] { return ImageBuilder().Add("e", "empty.bin", "").Add("b", "b.bin", k2048).Build(); },
       Progress("b.bin", 2048, 2048),
       {{"b.bin", k2048}}},
      {"BlockBoundaries",
       [=] { return ImageBuilder().Add("a", "a", k2048).Add("b", "b", k2049).Add("c", "c", "z").Build(); },
       Progress("a", 2048, 2048) + Progress("b", 4096, 2049) + Progress("c", 8192, 1),
       {{"a", k2048}, {"b", k2049}, {"c", "z"}}},
      {"SameLastComponentLaterWins",
       [=] { return ImageBuilder().Add("a", "a/x.img", "first").Add("b", "b/x.img", "second").Build(); },
       Progress("a/x.img", 2048, 5) + Progress("b/x.img", 4096, 6),
       {{"Image/x.img", "second"}}},
      {"SharedContentWrittenForEachRecord",
       [=] { return ImageBuilder().Add("boot", "boot.img", k5000).Add("backup", "BOOT.IMG", "").Build(); },
       Progress("boot.img", 2048, 5000) + Progress("boot.img", 2048, 5000),
       {{"boot.img", k5000}}},
      // A marker whose high word is 0 leaves the whole size 0: still empty.
      {"MarkedSizeOfZeroIsSkipped",
       [=] {
         std::string body = ImageBuilder().Add("a", "a.bin", "").Add("b", "b.bin", "bee").Body();
         // The next item is expected at 2048, right after the header area, because an empty item
         // takes up no block.
         body[at::Record(0) + at::kSizeMarkerInFile] = 'H';
         return zt::Seal(body);
       },
       Progress("b.bin", 2048, 3),
       {{"b.bin", "bee"}}},
      // A file text filling all 60 bytes has no terminating zero; it ends with the field.
      {"FileFieldWithoutTerminator",
       [=] {
         std::string body = ImageBuilder().Add("a", "a.bin", "alpha").Body();
         // The text also covers byte 50 of the field, where an 'H' would be read as an offset
         // marker; 'z' is not one, so the offset stays 2048.
         zt::PutText(body, at::Record(0) + at::kFile, 60, std::string(60, 'z'));
         return zt::Seal(body);
       },
       Progress(std::string(60, 'z'), 2048, 5),
       {{std::string(60, 'z'), "alpha"}}},
      {"ParameterLosesItsContainer",
       [=] { return ImageBuilder().AddParameter("parameter", "parameter.txt", kParamText).Build(); },
       Progress("parameter.txt", 2048, kParamText.size()),
       {{"parameter.txt", kParamText}}},
      {"ParameterNameInAnyCase",
       [=] {
         // The second text is empty, but its container still takes 12 bytes in the image. The
         // stored size is therefore not 0: the item gets its own block, a progress line with size
         // 0 and an empty file, where an ordinary empty item would get neither line nor file.
         return ImageBuilder().AddParameter("PARAMETER", "p1", "one").AddParameter("Parameter", "Image/p2", "").Build();
       },
       Progress("p1", 2048, 3) + Progress("Image/p2", 4096, 0),
       {{"p1", "one"}, {"Image/p2", ""}}},
      {"OtherNameKeepsTheContainer",
       [=] { return ImageBuilder().AddParameter("param", "p", "abc").Build(); },
       Progress("p", 2048, 15),
       {{"p", zt::ParameterContainer("abc")}}},
      // 5 - 12 = -7, printed as a 64-bit two's complement.
      {"ParameterSmallerThanItsContainer",
       [=] { return ImageBuilder().Add("parameter", "p.txt", "abcde").Build(); },
       Progress("p.txt", 2048, uint64_t(-7)),
       {{"p.txt", ""}}},
      {"ParameterSharingPlainContent",
       [=] {
         // The second record shares the first one's content, since the file texts differ only in
         // case. As a parameter it loses 8 bytes in front and 4 behind: 19 - 12 = 7, which is
         // "content". Both records write plain.txt, so the later, shorter result must replace the
         // earlier one completely.
         return ImageBuilder().Add("cfg", "plain.txt", "12345678content1234").Add("parameter", "PLAIN.TXT", "").Build();
       },
       Progress("plain.txt", 2048, 19) + Progress("plain.txt", 2048, 7),
       {{"plain.txt", "content"}}},
  };
}

INSTANTIATE_TEST_SUITE_P(Unpack, Extraction, ::testing::ValuesIn(ExtractionCases()),
                         zt::ByLabel());

// ---------------------------------------------------------------------------
// Contents the image does not hold: the copy stops with Err(-2) after the
// progress line, and what was copied stays.

struct ShortCase {
  const char* label;
  std::function<std::string()> image;
  std::string line;
  std::string copied;  // what the output file starts with
};

class ShortContent : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortContent, StopsWithReadError) {
  const ShortCase& c = GetParam();
  UnpackRun run;
  run.Go(c.image());
  EXPECT_TRUE(
      zt::OutputMatches(run.result.out, StoppedAtItem(c.line, "Error:<UnpackFile> read/write file failed,Err(-2)!")));
  EXPECT_EQ(run.result.status, 253);
  Files files = zt::Files(run.dest);
  // The output file exists even where nothing could be copied, as when the offset lies past the
  // end. This has to be an ASSERT because the next line dereferences begin().
  ASSERT_EQ(files.size(), 1u) << "items after the failed one are not attempted";
  const std::string& written = files.begin()->second;
  // Only the start is compared, so bytes after `copied` are accepted. Output shorter than `copied`
  // does fail, because compare then sees unequal lengths.
  EXPECT_TRUE(written.compare(0, c.copied.size(), c.copied) == 0)
      << "the whole blocks read before the short one stay written; got " << written.size() << " bytes";
}

// Item 0 of a two-item image, with its record changed by `edit`.
std::string EditFirst(const std::function<void(std::string& body, size_t record)>& edit) {
  // The first content fills its block exactly, so the second item starts at 4096. The second has
  // to stay unwritten, since the copy of the first fails.
  std::string body = ImageBuilder().Add("a", "a.bin", Content(2048, 7)).Add("b", "b.bin", "never").Body();
  // The edit gets the position where the record starts and adds field offsets to it. Sealing comes
  // afterwards, so that the changed record passes verification and the failure arises in the copy.
  edit(body, at::Record(0));
  return zt::Seal(body);
}

std::vector<ShortCase> ShortCases() {
  std::string a = Content(2048, 7);
  // The four letters after the 'H' are taken as the high word of the offset, low byte first:
  // "ABCD" is 0x44434241. With the low word 0x800 this gives the offset 0x4443424100000800
  // expected below.
  std::string longText = std::string(50, 'n') + "HABCDxyz";  // 'H' at byte 50 reads as a marker
  return {
      {"SizeRunsPastTheEnd",
       [] {
         std::string body = ImageBuilder().Add("a", "a.bin", Content(2048, 7)).Body();
         // From offset 2048 the file holds the 2048 content bytes and the four of the trailer, far
         // fewer than the 8192 claimed here.
         zt::PutLe32(body, at::Record(0) + at::kItemSize, 8192);
         return zt::Seal(body);
       },
       Progress("a.bin", 2048, 8192), a},
      {"OffsetPastTheEnd",
       [] { return EditFirst([](std::string& b, size_t r) { zt::PutLe32(b, r + at::kOffset, 0x100000); }); },
       Progress("a.bin", 0x100000, 2048), ""},
      {"OffsetMarker",
       [] {
         return EditFirst([](std::string& b, size_t r) {
           b[r + at::kOffsetMarker] = 'H';
           // The number after the marker is the high word: 1 * 2^32 + 0x800 = 0x100000800.
           zt::PutLe32(b, r + at::kOffsetMarker + 1, 1);
         });
       },
       Progress("a.bin", 0x100000800ull, 2048), ""},
      {"SizeMarker",
       [] {
         return EditFirst([](std::string& b, size_t r) {
           b[r + at::kSizeMarkerInFile] = 'H';
           // The size becomes 2 * 2^32 + 0x800. The offset is untouched, so the real 2048 bytes
           // are still copied before the image runs out.
           zt::PutLe32(b, r + at::kSizeMarkerInFile + 1, 2);
         });
       },
       Progress("a.bin", 2048, 0x200000800ull), a},
      // Exactly 4 GiB: the low word is 0, the high word 1. The item is tried
      // (and the image is too short for it), not skipped.
      {"SizeOfExactlyFourGiB",
       [] {
         return EditFirst([](std::string& b, size_t r) {
           // A test of the low word alone would take this item for an empty one and pass over it
           // without a line.
           zt::PutLe32(b, r + at::kItemSize, 0);
           b[r + at::kSizeMarkerInFile] = 'H';
           zt::PutLe32(b, r + at::kSizeMarkerInFile + 1, 1);
         });
       },
       Progress("a.bin", 2048, 0x100000000ull), a},
      {"OffsetBeyondTwoToThe63",
       [] {
         return EditFirst([](std::string& b, size_t r) {
           b[r + at::kOffsetMarker] = 'H';
           // As a signed 64-bit file position this offset would be negative. The same read error
           // is expected as for any other offset outside the image.
           zt::PutLe32(b, r + at::kOffsetMarker + 1, 0x80000000u);
         });
       },
       Progress("a.bin", 0x8000000000000800ull, 2048), ""},
      {"LongFileTextWithHAtByte50",
       [=] { return EditFirst([=](std::string& b, size_t r) { zt::PutText(b, r + at::kFile, 60, longText); }); },
       Progress(longText, 0x4443424100000800ull, 2048), ""},
  };
}

INSTANTIATE_TEST_SUITE_P(Unpack, ShortContent, ::testing::ValuesIn(ShortCases()),
                         zt::ByLabel());

// ---------------------------------------------------------------------------
// Stored names that would leave the destination, or name no file, are
// refused; the item before them stays written and the one after is not tried.

struct HostileName {
  const char* label;
  std::string file;
};

class HostileNames : public ::testing::TestWithParam<HostileName> {};

TEST_P(HostileNames, AreRefused) {
  UnpackRun run;
  std::string file = GetParam().file;
  const std::string kRoot = "{root}";
  // The temporary directory is not known when the rows are made, so "{root}" stands for it until
  // here. The resulting path lies beside the destination, where Go would notice a new file.
  if (file.rfind(kRoot, 0) == 0) file = run.root.path() + file.substr(kRoot.size());
  // Keeps the text clear of byte 50 of the field, where an 'H' would be read as an offset marker.
  // The length depends on the temporary directory's path, so it is checked at run time.
  ASSERT_LT(file.size(), 50u);
  run.Go(
      ImageBuilder().Add("ok", "ok.bin", "fine").Add("evil", file, "payload").Add("after", "after.bin", "x").Build());
  // No progress line is expected for the refused item: its name is judged before its output is
  // opened.
  EXPECT_EQ(run.result.out,
            StoppedAtItem(Progress("ok.bin", 2048, 4), "Error:<UnpackFile> unsafe file name,file=" + file + "!"));
  EXPECT_EQ(run.result.status, 253);
  EXPECT_EQ(zt::Files(run.dest), (Files{{"ok.bin", "fine"}}));
}

INSTANTIATE_TEST_SUITE_P(Unpack, HostileNames,
                         ::testing::Values(HostileName{"Empty", ""}, HostileName{"Absolute", "{root}/abs.bin"},
                                           HostileName{"AbsoluteByBackslash", "\\abs.bin"},
                                           HostileName{"ParentFirst", "../escape.bin"},
                                           HostileName{"ParentByBackslash", "..\\escape.bin"},
                                           HostileName{"ParentInside", "a/../../escape.bin"},
                                           HostileName{"ParentInsideBackslash", "Image\\..\\..\\escape.bin"},
                                           HostileName{"ParentAtEnd", "Image/.."}, HostileName{"ParentAlone", ".."},
                                           HostileName{"DotAlone", "."}, HostileName{"DotAtEnd", "a/."},
                                           HostileName{"EmptyLastComponent", "a/"},
                                           HostileName{"EmptyLastByBackslash", "a\\"}, HostileName{"SlashAlone", "/"}),
                         zt::ByLabel());

// Texts from the image reach the console escaped, on the progress line as on
// an error line; the file written keeps the stored name.
TEST(UnpackEcho, StoredNamesAreShownWithControlBytesEscaped) {
  UnpackRun run;
  run.Go(ImageBuilder().Add("esc", "e\x1b[2J.bin", "fine").Add("evil", "../\x1b]0;x\x07", "payload").Build());
  EXPECT_EQ(run.result.out, StoppedAtItem(Progress("e\\x1B[2J.bin", 2048, 4),
                                          "Error:<UnpackFile> unsafe file name,file=../\\x1B]0;x\\x07!"));
  EXPECT_EQ(run.result.status, 253);
  // Escaping is for the console only, so the escape byte is still part of the name on disk.
  EXPECT_EQ(zt::Files(run.dest), (Files{{"e\x1b[2J.bin", "fine"}}));
}

// C1 controls reach no terminal either, raw (an 8-bit CSI) or in UTF-8, nor
// do bytes that are not UTF-8: escaped by zarvok-info's rule. UTF-8 text and
// the tab pass as they always did.
TEST(UnpackEcho, C1ControlsAndBytesThatAreNotUtf8AreEscaped) {
  // The literals are split after \x9b because a hex escape takes in every hex digit that follows,
  // and "31" would become part of it. C2 9B is U+009B in UTF-8, a C1 control; a lone E9 is the
  // start of a sequence that never ends; C2 A0 is U+00A0, the first code point past the C1 range,
  // and passes unescaped.
  UnpackRun run;
  run.Go(ImageBuilder()
             .Add("raw", "\x9b" "31m.bin", "1")
             .Add("utf8", "\xc2\x9b" "31m.bin", "2")
             .Add("latin1", "lat\xe9.bin", "3")
             .Add("text", "caf\xc3\xa9\t\xc2\xa0.bin", "4")
             .Build());
  EXPECT_EQ(run.result.out, Unpacked(Progress("\\x9B31m.bin", 2048, 1) + Progress("\\xC2\\x9B31m.bin", 4096, 1) +
                                     Progress("lat\\xE9.bin", 6144, 1) + Progress("caf\xc3\xa9\t\xc2\xa0.bin", 8192, 1)));
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(zt::Files(run.dest), (Files{{"\x9b" "31m.bin", "1"},
                                        {"\xc2\x9b" "31m.bin", "2"},
                                        {"lat\xe9.bin", "3"},
                                        {"caf\xc3\xa9\t\xc2\xa0.bin", "4"}}));
}

// ---------------------------------------------------------------------------
// The destination argument.

struct DestCase {
  const char* label;
  // Parents have to come before their children, since mkdir makes one level at a time. "out\dir"
  // needs "out" made beforehand because the tool creates the last level of the destination but not
  // a missing parent.
  std::vector<std::string> make_dirs;  // created under the working directory first
  std::string arg;
  std::string written;  // where boot.img must appear, relative to the working directory
};

class Destination : public ::testing::TestWithParam<DestCase> {};

TEST_P(Destination, IsNormalised) {
  const DestCase& c = GetParam();
  zt::TempDir root;
  for (const std::string& d : c.make_dirs) mkdir((root / d).c_str(), 0755);
  zt::WriteFile(root / "img", ImageBuilder().Add("boot", "boot.img", "BOOT").Add("k", "Image\\k.img", "K").Build());
  zt::RunOptions opt;
  // The arguments are relative, so the run has to start in the temporary directory for `written`
  // to be found there.
  opt.cwd = root.path();
  zt::RunResult r = zt::Zarvok({"-unpack", "img", c.arg}, opt);
  EXPECT_EQ(r.out, Unpacked(Progress("boot.img", 2048, 4) + Progress("Image\\k.img", 4096, 1)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(zt::Files(root / c.written), (Files{{"boot.img", "BOOT"}, {"Image/k.img", "K"}}));
}

INSTANTIATE_TEST_SUITE_P(Unpack, Destination,
                         ::testing::Values(DestCase{"Backslashes", {"out"}, "out\\dir", "out/dir"},
                                           DestCase{"TrailingSlash", {}, "out/", "out"},
                                           DestCase{"TrailingBackslash", {}, "out\\", "out"},
                                           DestCase{"Existing", {"out"}, "out", "out"},
                                           DestCase{"ExistingImageDir", {"out", "out/Image"}, "out", "out"}),
                         zt::ByLabel());

TEST(UnpackImage, DestinationWithMissingParentIsNotCreated) {
  UnpackRun run;
  std::string dest = run.root / "missing/sub";
  // The empty first item gives neither a line nor an error although the destination is missing;
  // the failure appears only when boot.img is opened, with 2 for ENOENT. Go exempts only "out"
  // from its comparison, so a "missing" directory made by the run would fail there too.
  run.Go(ImageBuilder().Add("e", "e", "").Add("boot", "boot.img", "BOOT").Build(), dest);
  EXPECT_EQ(run.result.out,
            StoppedAtItem("", "Error:<UnpackFile> open/create file failed,err=2,file=" + dest + "/boot.img!"));
  EXPECT_EQ(run.result.status, 253);
  EXPECT_FALSE(zt::Exists(run.root / "missing"));
}

TEST(UnpackImage, OutputPathThatIsADirectoryCannotBeOpened) {
  UnpackRun run;
  ASSERT_EQ(mkdir(run.dest.c_str(), 0755), 0);
  // Made before Go, so both directories belong to the first snapshot. Opening a directory for
  // writing fails with 21, EISDIR, and the item after it is not tried.
  ASSERT_EQ(mkdir((run.dest + "/boot.img").c_str(), 0755), 0);
  run.Go(ImageBuilder().Add("a", "a.bin", "A").Add("boot", "boot.img", "BOOT").Add("c", "c.bin", "C").Build());
  EXPECT_EQ(run.result.out,
            StoppedAtItem(Progress("a.bin", 2048, 1),
                          "Error:<UnpackFile> open/create file failed,err=21,file=" + run.dest + "/boot.img!"));
  EXPECT_EQ(run.result.status, 253);
  EXPECT_EQ(zt::Files(run.dest), (Files{{"a.bin", "A"}}));
}

// A destination, or its "Image" subdirectory, taken by a regular file is not
// created; the output file then cannot be opened.
TEST(UnpackImage, DestinationThatIsAFile) {
  UnpackRun run;
  // The path below a regular file cannot be resolved, which gives 20, ENOTDIR. The last check
  // makes sure the file in the way keeps its content.
  zt::WriteFile(run.dest, "a file");
  run.Go(ImageBuilder().Add("boot", "boot.img", "BOOT").Build());
  EXPECT_EQ(run.result.out,
            StoppedAtItem("", "Error:<UnpackFile> open/create file failed,err=20,file=" + run.dest + "/boot.img!"));
  EXPECT_EQ(run.result.status, 253);
  EXPECT_EQ(zt::ReadFile(run.dest), "a file");
}

TEST(UnpackImage, ImageSubdirectoryThatIsAFile) {
  UnpackRun run;
  zt::WriteFile(run.dest + "/Image", "a file");
  // Only the second item goes through "Image", so the first one is still written before the run
  // stops.
  run.Go(ImageBuilder().Add("a", "a.bin", "A").Add("boot", "Image/boot.img", "BOOT").Build());
  EXPECT_EQ(run.result.out,
            StoppedAtItem(Progress("a.bin", 2048, 1),
                          "Error:<UnpackFile> open/create file failed,err=20,file=" + run.dest + "/Image/boot.img!"));
  EXPECT_EQ(run.result.status, 253);
  EXPECT_EQ(zt::Files(run.dest), (Files{{"Image", "a file"}, {"a.bin", "A"}}));
}

// An output that takes fewer bytes than given: past a file-size limit. The
// failed item's file stays as far as it was written.
TEST(UnpackImage, FileSizeLimitIsAWriteError) {
  UnpackRun run;
  zt::RunOptions limited;
  // The limit is set in the child so that it does not bind the test process, which has to write an
  // image larger than 4096 bytes itself.
  limited.in_child = [] {
    rlimit limit{4096, 4096};
    // A status of its own, so that a limit that could not be set is not mistaken for the expected
    // 253.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
  };
  const std::string boot = Content(5000, 8);
  run.Go(ImageBuilder().Add("boot", "boot.img", boot).Add("after", "after.bin", "x").Build(), "", limited);
  EXPECT_EQ(run.result.out,
            StoppedAtItem(Progress("boot.img", 2048, 5000), "Error:<UnpackFile> read/write file failed,Err(-3)!"));
  EXPECT_EQ(run.result.status, 253);
  // The first 4096 of the 5000 bytes fit under the limit. A write starting at the limit raises
  // SIGXFSZ, which by default ends the process, so the error line and the status 253 also show
  // that the tool outlives that signal.
  EXPECT_EQ(zt::Files(run.dest), (Files{{"boot.img", boot.substr(0, 4096)}}));
}

TEST(UnpackImage, ExistingOutputFileIsTruncated) {
  UnpackRun run;
  // Longer than the new content on purpose: if the old file were only overwritten from the start,
  // 9996 of its bytes would remain after "BOOT".
  zt::WriteFile(run.dest + "/boot.img", std::string(10000, 'o'));
  run.Go(ImageBuilder().Add("boot", "boot.img", "BOOT").Build());
  EXPECT_EQ(run.result.out, Unpacked(Progress("boot.img", 2048, 4)));
  EXPECT_EQ(zt::ReadFile(run.dest + "/boot.img"), "BOOT");
}

TEST(UnpackImage, WordsAfterTheDestinationAreIgnored) {
  UnpackRun run;
  zt::WriteFile(run.image, ImageBuilder().Add("boot", "boot.img", "BOOT").Build());
  // Called directly because Go passes a fixed list of arguments with no room for extra words.
  zt::RunResult r = zt::Zarvok({"-unpack", run.image, run.dest, "extra", "words"});
  EXPECT_EQ(r.out, Unpacked(Progress("boot.img", 2048, 4)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::Files(run.dest), (Files{{"boot.img", "BOOT"}}));
}

}  // namespace
