// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The parameter file parser: line cleaning, key dispatch, the version sum,
// the text fields, the partition list, item stamping and the error lines.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "case_label.h"
#include "test_support.h"
#include "event_lines.h"
#include "lib/image_format.h"
#include "lib/input_files.h"
#include "lib/item_tables.h"
#include "lib/param_file.h"
#include "lib/partition_entry.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

// Stands for two things here: the flash offset of an item that has no partition yet, and the size
// of a partition written with "-", which takes the rest of the flash.
constexpr uint_32 kUnset = 0xFFFFFFFF;

// Mind the order: the list text writes size@offset(name), while this holds name, offset, size.
// "0x1@0x2(a)" is therefore expected as {"a", 2, 1}.
struct Part {
  std::string name;
  uint_32 offset;
  uint_32 size;
  // Lets EXPECT_EQ compare whole vectors of partitions, order included.
  bool operator==(const Part& o) const { return name == o.name && offset == o.offset && size == o.size; }
};

// gtest finds this through the argument's namespace and prints readable partitions when a
// comparison fails. The stream is set back to decimal, since hex would otherwise stick to whatever
// is printed next.
std::ostream& operator<<(std::ostream& os, const Part& p) {
  return os << p.name << "(offset 0x" << std::hex << p.offset << ", size 0x" << p.size << std::dec << ")";
}

// Used with -5 for a value without a dot, -6 for a bad first number and -7 for a bad second number
// that a further dot follows.
std::string VersionError(int code) {
  return "Error:<ParseParamFile> FIRMWARE_VER is invalid,Err(" + std::to_string(code) + ")!";
}
// Used with -8 for a bad entry that a comma follows and -9 for a bad last entry.
std::string PartitionError(int code) {
  return "Error:<ParseParamFile> parse partition failed,Err(" + std::to_string(code) + ")!";
}
// Goes with code -10. It is also what a file gets whose version lines add up to nothing but zero,
// as 0.0.0 does.
const std::string kNoVersion = "Error:<ParseParamFile> no found firmware version!";
// Goes with code -11. An empty "mtdparts:" line is enough to avoid it, which is why many cases end
// with one.
const std::string kNoPartitions = "Error:<ParseParamFile> no found partition info!";

class ParamFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The version is a sum added to what the header holds, and text fields are compared to their
    // last byte, so both need a header of zeros to start from.
    memset(&hdr_, 0, sizeof hdr_);
    // Set to a known value so that the file cases can check that parsing leaves it alone.
    hdr_.tag = kImageTag;
  }

  /// Parses text as the parameter file into hdr_, items_ and parts_; returns
  /// the number of the text's fault (the one its error line shows; the file
  /// itself must read), stores the output.
  int Parse(const std::string& text) {
    zt::WriteFile(path_, text);
    ParamFileStatus status;
    zt::EventLines lines;
    status = ParseParamFile(lines.events, hdr_, path_, items_, parts_);
    out_ = lines.text;
    EXPECT_EQ(status.file, TextFileFault::kNone);
    return int(status.text);
  }
  /// Items as the pack command hands them over: flash offsets unset.
  void AddItems(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      QVIMAGE_ITEM item;
      memset(&item, 0, sizeof item);
      strncpy(item.name, n.c_str(), sizeof item.name - 1);
      strncpy(item.file, (n + ".img").c_str(), sizeof item.file - 1);
      item.flash_offset = kUnset;
      items_.push_back(item);
    }
  }
  std::vector<Part> Parts() const {
    std::vector<Part> parts;
    for (const PARAM_PART_INFO& p : parts_) parts.push_back({p.name, p.part_offset, p.part_size});
    return parts;
  }

  zt::TempDir dir_;
  std::string path_ = dir_ / "parameter";
  // Has no initialiser of its own; SetUp fills it before the body of a test runs.
  QVIMAGE_HDR hdr_;
  std::vector<QVIMAGE_ITEM> items_;
  std::vector<PARAM_PART_INFO> parts_;
  std::string out_;
};

// ---- Whole files: codes, messages, version and partitions ---------------------

struct FileCase {
  const char* label;
  std::string text;
  // 0 on success, otherwise the negative number of the fault, also for faults whose message does
  // not show a number.
  int code;
  std::string message;  // "" when nothing is printed
  // The header's value after parsing, checked on failure too: a version read before a bad
  // partition list stays.
  uint_32 version;
  // In file order, and including those read before a failure.
  std::vector<Part> parts;
};

// Takes the parsing helpers from ParamFile and the table row from the gtest interface, so every
// row runs on a fresh header and empty tables.
class ParamFileCases : public ParamFile, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ParamFileCases, CodeOutputVersionAndPartitions) {
  const FileCase& c = GetParam();
  EXPECT_EQ(Parse(c.text), c.code);
  EXPECT_EQ(out_, c.message.empty() ? "" : zt::ErrorLine(c.message));
  EXPECT_EQ(hdr_.version, c.version);
  EXPECT_EQ(Parts(), c.parts);
  EXPECT_EQ(hdr_.tag, kImageTag);
}

// A valid first line, worth 0x01000000, so that the case text behind it decides the result and not
// a missing version.
const std::string kVer = "FIRMWARE_VER:1.0\n";

// The list is split at commas, also in text behind it. In "0x1@0x2(a) quiet opt=1,2,3" the first
// piece still gives a, then "2" fails with a comma after it, hence -8; with "opt=1,2" behind b the
// "2" is the last piece, hence -9. One trailing comma is fine, an empty piece before a comma is
// not. VersionWrapsToZeroStaysSeen adds 1 and 255 in the top byte, which wraps to 0. In
// ZeroByteEndsText, 28 is 17 bytes of version line, the zero byte and 10 bytes of list line.
INSTANTIATE_TEST_SUITE_P(
    Files, ParamFileCases,
    ::testing::Values(
        FileCase{"EmptyFile", "", -10, kNoVersion, 0, {}},
        FileCase{"NoRecognisedKey",
                 "CMDLINE: console=ttyS0\nfirmware_ver:1.2.3\nFIRMWARE_VER=1.2.3\nMTDPARTS:0x1@0x2(a)\n", -10,
                 kNoVersion, 0, {}},
        FileCase{"VersionWithoutPartitions", "FIRMWARE_VER:1.2.3\n", -11, kNoPartitions, 0x01020003, {}},
        // The missing version is reported, not the partitions; the ones read stay.
        FileCase{"PartitionsWithoutVersion", "mtdparts:0x1@0x2(a)\n", -10, kNoVersion, 0, {{"a", 2, 1}}},
        FileCase{"ZeroVersionIsNotSeen", "FIRMWARE_VER:0.0.0\nmtdparts:\n", -10, kNoVersion, 0, {}},
        FileCase{"ZeroThenNonZeroVersion", "FIRMWARE_VER:0.0.0\nFIRMWARE_VER:0.1\nmtdparts:\n", 0, "", 0x00010000,
                 {}},
        FileCase{"VersionLinesAdd", "FIRMWARE_VER:1.2.3\nFIRMWARE_VER:1.2.3\nmtdparts:\n", 0, "", 0x02040006, {}},
        // Once seen, the version stays seen even when a later line wraps it to 0.
        FileCase{"VersionWrapsToZeroStaysSeen", "FIRMWARE_VER:1.0.0\nFIRMWARE_VER:255.0.0\nmtdparts:\n", 0, "", 0,
                 {}},
        FileCase{"VersionErrorStopsReading", "FIRMWARE_VER:1\nmtdparts:0x1@0x2(a)\n", -5, VersionError(-5), 0, {}},
        FileCase{"CrLfLines", "FIRMWARE_VER:1.2.3\r\nmtdparts:0x1@0x2(a)\r\n", 0, "", 0x01020003, {{"a", 2, 1}}},
        FileCase{"ZeroByteEndsText", std::string("FIRMWARE_VER:1.0\n\0mtdparts:\n", 28), -11, kNoPartitions,
                 0x01000000, {}},
        FileCase{"LastLineWithoutLineFeed", kVer + "mtdparts:0x1@0x2(a)", 0, "", 0x01000000, {{"a", 2, 1}}},
        // Comments: '#' first after the leading spaces, then tabs, are removed.
        FileCase{"SpacesBeforeHashIsComment", "  #FIRMWARE_VER:1.2.3\nmtdparts:\n", -10, kNoVersion, 0, {}},
        FileCase{"TabsBeforeHashIsComment", "\t\t#FIRMWARE_VER:1.2.3\nmtdparts:\n", -10, kNoVersion, 0, {}},
        FileCase{"SpacesTabsBeforeHashIsComment", "  \t#FIRMWARE_VER:1.2.3\nmtdparts:\n", -10, kNoVersion, 0, {}},
        FileCase{"TabSpaceBeforeHashIsNoComment", "\t #FIRMWARE_VER:1.2.3\nmtdparts:\n", 0, "", 0x01020003, {}},
        FileCase{"HashLaterIsNoComment", "FIRMWARE_VER:1.2 # 3\nmtdparts:\n", 0, "", 0x01020000, {}},
        // Dispatch: the first key in the fixed order wins, wherever it stands.
        FileCase{"VersionBeforeMtdparts", "FIRMWARE_VER:2.0 mtdparts:0x1@0x2(a)\n", -11, kNoPartitions, 0x02000000,
                 {}},
        FileCase{"ManufacturerBeforeMtdparts", kVer + "MANUFACTURER:acme mtdparts:0x1@0x2(a)\n", -11, kNoPartitions,
                 0x01000000, {}},
        // mtdparts: the list follows the first ':' at or after the key.
        FileCase{"MtdpartsWithoutColon", kVer + "mtdparts=none\n", 0, "", 0x01000000, {}},
        FileCase{"ColonOnlyBeforeMtdparts", kVer + "x:mtdparts 0x1@0x2(a)\n", 0, "", 0x01000000, {}},
        FileCase{"EmptyList", kVer + "mtdparts:\n", 0, "", 0x01000000, {}},
        FileCase{"KernelCommandLine",
                 kVer + "CMDLINE:console=ttyS0 mtdparts=nand0:0x00002000@0x00004000(boot),-@0x00006000(data:grow)\n",
                 0,
                 "",
                 0x01000000,
                 {{"boot", 0x4000, 0x2000}, {"data", 0x6000, kUnset}}},
        FileCase{"NameCutAtFirstColon", kVer + "mtdparts:-@0x10(data:grow:more)\n", 0, "", 0x01000000,
                 {{"data", 0x10, kUnset}}},
        // Cleaning removes the tab but leaves the space: a final entry " ".
        FileCase{"BlankFinalEntryIsParsed", kVer + "mtdparts:0x1@0x2(a), \t\n", -9, PartitionError(-9), 0x01000000,
                 {{"a", 2, 1}}},
        FileCase{"KeyInsideWord", kVer + "xmtdpartsy:0x1@0x2(a)\n", 0, "", 0x01000000, {{"a", 2, 1}}},
        FileCase{"TrailingCommaAccepted", kVer + "mtdparts:0x1@0x2(a),\n", 0, "", 0x01000000, {{"a", 2, 1}}},
        FileCase{"OnlyComma", kVer + "mtdparts:,\n", -8, PartitionError(-8), 0x01000000, {}},
        FileCase{"LeadingComma", kVer + "mtdparts:,0x1@0x2(a)\n", -8, PartitionError(-8), 0x01000000, {}},
        FileCase{"TwoCommas", kVer + "mtdparts:0x1@0x2(a),,0x1@0x3(b)\n", -8, PartitionError(-8), 0x01000000,
                 {{"a", 2, 1}}},
        FileCase{"InvalidEntryBeforeComma", kVer + "mtdparts:0x1@0x3,0x1@0x2(a)\n", -8, PartitionError(-8),
                 0x01000000, {}},
        FileCase{"InvalidFinalEntry", kVer + "mtdparts:0x1@0x2(a),0x1@0x3\n", -9, PartitionError(-9), 0x01000000,
                 {{"a", 2, 1}}},
        FileCase{"CommasInTextAfterList", kVer + "mtdparts=n:0x1@0x2(a) quiet opt=1,2,3\n", -8, PartitionError(-8),
                 0x01000000, {{"a", 2, 1}}},
        FileCase{"CommaInTextAfterLastEntry", kVer + "mtdparts=n:0x1@0x2(a),0x1@0x3(b) opt=1,2\n", -9,
                 PartitionError(-9), 0x01000000, {{"a", 2, 1}, {"b", 3, 1}}},
        FileCase{"TextWithoutCommaAfterList", kVer + "mtdparts=n:0x1@0x2(a) root=/dev/x rw\n", 0, "", 0x01000000,
                 {{"a", 2, 1}}},
        FileCase{"SizeAbove32BitBeforeComma", kVer + "mtdparts:0x100000000@0x0(a),0x1@0x2(b)\n", -8,
                 PartitionError(-8), 0x01000000, {}},
        FileCase{"OffsetAbove32BitAtEnd", kVer + "mtdparts:0x1@0x2(b),0x1@0x100000000(a)\n", -9, PartitionError(-9),
                 0x01000000, {{"b", 2, 1}}},
        FileCase{"SecondLineAppends", kVer + "mtdparts:0x1@0x2(a)\nmtdparts:0x3@0x4(b),0x5@0x6(a)\n", 0, "",
                 0x01000000, {{"a", 2, 1}, {"b", 4, 3}, {"a", 6, 5}}}),
    zt::ByLabel());

// ---- The version value --------------------------------------------------------

struct VersionCase {
  const char* label;
  // Only what follows "FIRMWARE_VER:"; the test adds the key and the line end.
  std::string value;
  int code;
  // Components added before the fault count: "1.x.3" fails with -7 but leaves 0x01000000.
  uint_32 version;
};

class FirmwareVersion : public ParamFile, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(FirmwareVersion, SumOfComponents) {
  const VersionCase& c = GetParam();
  // The empty partition list keeps a good version from ending in -11, so the code depends on the
  // version alone.
  EXPECT_EQ(Parse("FIRMWARE_VER:" + c.value + "\nmtdparts:\n"), c.code);
  EXPECT_EQ(hdr_.version, c.version);
  std::string message;
  if (c.code == -10) message = kNoVersion;
  // The message follows from the code, so rows need not repeat it; codes from -5 to -7 show their
  // number, and 0 leaves the text empty.
  if (c.code <= -5 && c.code >= -7) message = VersionError(c.code);
  EXPECT_EQ(out_, message.empty() ? "" : zt::ErrorLine(message));
}

// The value is first * 2^24 + second * 2^16 + third, kept to 32 bits, and components are added,
// not masked. For "1.300.0", 300 is 0x12C, so 0x012C0000 joins 0x01000000 and gives 0x022C0000. A
// first number of 4294967297 is 2^32 + 1 and counts as 1; one too large for 64 bits saturates to a
// value whose low bits are all ones, giving 0xFF000000. A bad second number is an error when a dot
// follows it and counts as 0 otherwise.
INSTANTIATE_TEST_SUITE_P(
    Values, FirmwareVersion,
    ::testing::Values(VersionCase{"ThreeNumbers", "1.2.3", 0, 0x01020003},
                      VersionCase{"TwoNumbers", "1.2", 0, 0x01020000},
                      VersionCase{"SecondNotNumberWithoutThird", "1.x", 0, 0x01000000},
                      VersionCase{"ThirdNotNumber", "1.2.x", 0, 0x01020000},
                      VersionCase{"EmptyThird", "1.2.", 0, 0x01020000},
                      VersionCase{"FourNumbers", "1.2.3.4", 0, 0x01020003},
                      VersionCase{"TextAfterLastNumber", " 1.2.3 build 42", 0, 0x01020003},
                      VersionCase{"BlanksBeforeNumbers", " 1. 2.\t3", 0, 0x01020003},
                      VersionCase{"MiddleCarriesIntoTop", "1.300.0", 0, 0x022C0000},
                      VersionCase{"ThirdCarriesIntoMiddle", "0.0.65536", 0, 0x00010000},
                      VersionCase{"NegativeFirst", "-1.0.0", 0, 0xFF000000},
                      VersionCase{"PlusSigns", "+1.+2.+3", 0, 0x01020003},
                      VersionCase{"CutTo32Bits", "4294967297.0.0", 0, 0x01000000},
                      VersionCase{"SaturatesThenCut", "99999999999999999999.0.0", 0, 0xFF000000},
                      VersionCase{"NoDot", "1", -5, 0},
                      VersionCase{"EmptyValue", "", -5, 0},
                      VersionCase{"FirstNotNumber", "x.1.1", -6, 0},
                      VersionCase{"FirstEmpty", ".1.1", -6, 0},
                      VersionCase{"SecondNotNumberBeforeDot", "1.x.3", -7, 0x01000000},
                      VersionCase{"SecondEmptyBeforeDot", "1..3", -7, 0x01000000},
                      VersionCase{"AllZero", "0.0.0", -10, 0}),
    zt::ByLabel());

// ---- Text values ----------------------------------------------------------------

enum class Field { Model, Id, Maker };

struct TextCase {
  const char* label;
  // Complete lines with their line feeds, since they are placed between the version line and the
  // partition line.
  std::string lines;
  Field field;
  std::string bytes;  // the whole field expected, terminating zeros included
};

// text must not be longer than field: the subtraction is unsigned and would wrap to a huge count.
// Padded("abc", 30) appends 27 zeros.
std::string Padded(const std::string& text, size_t field) { return text + std::string(field - text.size(), '\0'); }

class TextValues : public ParamFile, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextValues, StoredInField) {
  const TextCase& c = GetParam();
  // Fatal, because the field contents mean nothing if parsing failed; the streamed output then
  // shows the parser's own message.
  ASSERT_EQ(Parse(kVer + c.lines + "mtdparts:\n"), 0) << out_;
  const char* field = c.field == Field::Model ? hdr_.machine_model : c.field == Field::Id ? hdr_.machine_id : hdr_.manufacturer;
  // Built with an explicit length, so the comparison goes on past the terminator and sees what
  // lies behind the text.
  EXPECT_EQ(std::string(field, c.bytes.size()), c.bytes);
  // Only the named field is written.
  if (c.field != Field::Model) {
    EXPECT_EQ(std::string(hdr_.machine_model, 34), std::string(34, '\0'));
  }
  if (c.field != Field::Id) {
    EXPECT_EQ(std::string(hdr_.machine_id, 30), std::string(30, '\0'));
  }
  if (c.field != Field::Maker) {
    EXPECT_EQ(std::string(hdr_.manufacturer, 60), std::string(60, '\0'));
  }
}

// The kept lengths are 28 characters for the model and 29 for the id and the manufacturer; longer
// values are cut without an error. Line ends are cleaned in one pass: a carriage return, then
// spaces, then tabs. "abc\t  " loses both kinds, while "abc  \t" loses the tab and keeps the two
// spaces. A shorter repeat overwrites just its own length and a terminator: "xy" over "abcdef"
// leaves x, y, zero, d, e, f.
INSTANTIATE_TEST_SUITE_P(
    Values, TextValues,
    ::testing::Values(
        TextCase{"Model28", "MACHINE_MODEL:" + std::string(28, 'm') + "\n", Field::Model,
                 Padded(std::string(28, 'm'), 34)},
        TextCase{"Model29", "MACHINE_MODEL:" + std::string(29, 'm') + "\n", Field::Model,
                 Padded(std::string(28, 'm'), 34)},
        TextCase{"Model40", "MACHINE_MODEL:" + std::string(40, 'm') + "\n", Field::Model,
                 Padded(std::string(28, 'm'), 34)},
        TextCase{"Id29", "MACHINE_ID:" + std::string(29, 'i') + "\n", Field::Id, Padded(std::string(29, 'i'), 30)},
        TextCase{"Id30", "MACHINE_ID:" + std::string(30, 'i') + "\n", Field::Id, Padded(std::string(29, 'i'), 30)},
        TextCase{"Maker29", "MANUFACTURER:" + std::string(29, 'f') + "\n", Field::Maker,
                 Padded(std::string(29, 'f'), 60)},
        TextCase{"Maker30", "MANUFACTURER:" + std::string(30, 'f') + "\n", Field::Maker,
                 Padded(std::string(29, 'f'), 60)},
        TextCase{"Maker100", "MANUFACTURER:" + std::string(100, 'f') + "\n", Field::Maker,
                 Padded(std::string(29, 'f'), 60)},
        TextCase{"EmptyValue", "MACHINE_ID:\n", Field::Id, std::string(30, '\0')},
        TextCase{"BlanksAndHashKept", "MACHINE_ID: abc # x\n", Field::Id, Padded(" abc # x", 30)},
        TextCase{"KeyInsideLongerSetting", "ro.product.MACHINE_MODEL:ZK-200 rev b\n", Field::Model,
                 Padded("ZK-200 rev b", 34)},
        TextCase{"FirstOccurrenceOfKey", "MACHINE_ID:a MACHINE_ID:b\n", Field::Id, Padded("a MACHINE_ID:b", 30)},
        TextCase{"LeadingBlanksOfLine", "  \tMANUFACTURER:acme\n", Field::Maker, Padded("acme", 60)},
        TextCase{"TrailingSpacesThenTabs", "MACHINE_ID:abc\t  \n", Field::Id, Padded("abc", 30)},
        TextCase{"TrailingTabsRemovedOnce", "MACHINE_ID:abc  \t\n", Field::Id, Padded("abc  ", 30)},
        TextCase{"AlternatingTrailingBlanks", "MACHINE_ID:abc \t \t\n", Field::Id, Padded("abc \t ", 30)},
        TextCase{"CrLf", "MACHINE_ID:abc\r\n", Field::Id, Padded("abc", 30)},
        TextCase{"SpaceBeforeCrLf", "MACHINE_ID:abc \r\n", Field::Id, Padded("abc", 30)},
        TextCase{"CrThenSpaceSurvives", "MACHINE_ID:abc\r \n", Field::Id, Padded("abc\r", 30)},
        TextCase{"ShorterRepeatKeepsTail", "MACHINE_MODEL:abcdef\nMACHINE_MODEL:xy\n", Field::Model,
                 std::string("xy\0def", 6) + std::string(28, '\0')},
        TextCase{"IdBeforeMtdparts", "MACHINE_ID:x mtdparts:0x1@0x2(a)\n", Field::Id,
                 Padded("x mtdparts:0x1@0x2(a)", 30)}),
    zt::ByLabel());

TEST_F(ParamFile, VersionKeyWinsOverIdInSameLine) {
  // The version key is looked for first, so it wins although the id key stands earlier in the
  // line, and the id is dropped rather than stored.
  ASSERT_EQ(Parse("MACHINE_ID:x FIRMWARE_VER:1.2.3\nmtdparts:\n"), 0) << out_;
  EXPECT_EQ(hdr_.version, 0x01020003u);
  EXPECT_EQ(std::string(hdr_.machine_id, 30), std::string(30, '\0'));
}

TEST_F(ParamFile, ManufacturerKeyWinsOverMtdparts) {
  // The manufacturer takes the rest of the line, list included, so no partition line is seen and
  // the result is -11. The 27 characters stay below the cut at 29.
  EXPECT_EQ(Parse(kVer + "MANUFACTURER:acme mtdparts:0x1@0x2(boot)\n"), -11);
  EXPECT_EQ(std::string(hdr_.manufacturer), "acme mtdparts:0x1@0x2(boot)");
  EXPECT_TRUE(parts_.empty());
}

// ---- Items stamped with their partitions -----------------------------------------

TEST_F(ParamFile, StampsFirstItemOfEachPartitionName) {
  // Covers four outcomes: names match in any letter case, the second "boot" stays untouched,
  // "misc" has no partition, and "orphan" in the list below has no item.
  AddItems({"boot", "DATA", "misc", "boot"});
  const std::vector<QVIMAGE_ITEM> before = items_;
  ASSERT_EQ(Parse(kVer + "mtdparts=n:0x2000@0x4000(BOOT),-@0x10000(data:grow),0x100@0x8000(orphan)\n"), 0) << out_;
  // Partitions keep the spelling of the file, and one without an item is still listed.
  EXPECT_EQ(Parts(), (std::vector<Part>{{"BOOT", 0x4000, 0x2000}, {"data", 0x10000, kUnset}, {"orphan", 0x8000, 0x100}}));

  // Starts from the untouched copy and changes the two fields of the two matched items, so any
  // other difference counts as a failure.
  std::vector<QVIMAGE_ITEM> expected = before;
  expected[0].flash_offset = 0x4000;
  expected[0].part_size = 0x2000;
  expected[1].flash_offset = 0x10000;
  expected[1].part_size = kUnset;
  ASSERT_EQ(items_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(items_[i].flash_offset, expected[i].flash_offset) << "item " << i;
    EXPECT_EQ(items_[i].part_size, expected[i].part_size) << "item " << i;
    // The two checks above name the field that differs; this one catches a change in any other
    // byte of the record.
    EXPECT_EQ(memcmp(&items_[i], &expected[i], sizeof(QVIMAGE_ITEM)), 0) << "item " << i;
  }
}

TEST_F(ParamFile, LastEntryOfANameWins) {
  AddItems({"boot", "misc"});
  // boot repeats within one line and misc across two lines. The later entry wins both times, so
  // boot ends at offset 4 with size 3.
  ASSERT_EQ(Parse(kVer + "mtdparts:0x1@0x2(boot),0x3@0x4(boot)\nmtdparts:0x5@0x6(misc)\nmtdparts:0x7@0x8(misc)\n"),
            0);
  EXPECT_EQ(items_[0].flash_offset, 4u);
  EXPECT_EQ(items_[0].part_size, 3u);
  EXPECT_EQ(items_[1].flash_offset, 8u);
  EXPECT_EQ(items_[1].part_size, 7u);
  // Winning concerns the items alone: the overridden entries stay in the partition table.
  EXPECT_EQ(parts_.size(), 4u);
}

TEST_F(ParamFile, StampsBeforeAFailureStay) {
  AddItems({"boot", "misc"});
  // "bad" has a comma after it, so the code is -8 and the entry for misc behind it is never
  // reached.
  EXPECT_EQ(Parse(kVer + "mtdparts:0x1@0x2(boot),bad,0x3@0x4(misc)\n"), -8);
  EXPECT_EQ(items_[0].flash_offset, 2u);
  EXPECT_EQ(items_[0].part_size, 1u);
  EXPECT_EQ(items_[1].flash_offset, kUnset);
  EXPECT_EQ(items_[1].part_size, 0u);
}

// No parameter file that fits an image lists anywhere near this many; the
// bound keeps the table of an oversized one small. The partitions before the
// refused one stay, as after any other failure.
TEST_F(ParamFile, PartitionsBeyondWhatAnImageHoldsAreRefused) {
  std::string list;
  // The last comma is harmless, as a trailing one is accepted, so the list holds exactly the
  // permitted number.
  for (size_t i = 0; i < kMaxPartitionCount; ++i) list += "0x0@0x0(p),";
  ASSERT_EQ(Parse(kVer + "mtdparts:" + list + "\n"), 0) << out_;
  EXPECT_EQ(parts_.size(), kMaxPartitionCount);

  // Needed because Parse appends: with a full table the second run would be refused at its first
  // entry. The header is left as it is, so its version just adds up to 2.0, which still counts as
  // seen.
  parts_.clear();
  // The limit spans lines: the first fills the table and the single entry of the second is the one
  // refused.
  EXPECT_EQ(Parse(kVer + "mtdparts:" + list + "\nmtdparts:0x0@0x0(last)\n"), -12);
  // The number is written out, so a changed kMaxPartitionCount needs a change here too.
  EXPECT_EQ(out_, zt::ErrorLine("Error:<ParseParamFile> too many partitions,at most 65551!"));
  EXPECT_EQ(parts_.size(), kMaxPartitionCount);
}

// The quiet reading rules under ParseParamFile, as zarvok-info uses them: the
// same reading without a console line and without an item table.
TEST(ScanParamText, ReadsHeaderAndPartitionsWithoutAConsoleLine) {
  QVIMAGE_HDR hdr;
  // The caller has to hand over a zeroed header, since the version is added to what it holds.
  memset(&hdr, 0, sizeof hdr);
  std::vector<PARAM_PART_INFO> parts;

  // Each capture must be closed by GetCapturedStdout before the next one begins; gtest allows one
  // at a time.
  testing::internal::CaptureStdout();
  ParamFault code = ScanParamText("FIRMWARE_VER: 1.2.3\nMACHINE_ID:x\nmtdparts=f:0x10@0x20(boot),-@0x30(data:grow)\n", hdr,
                           parts);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(code, ParamFault::kNone);
  EXPECT_EQ(hdr.version, 0x01020003u);
  EXPECT_STREQ(hdr.machine_id, "x");
  // Fatal, so the indexing below cannot reach past a shorter list.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "boot");
  EXPECT_EQ(parts[0].part_offset, 0x20u);
  EXPECT_EQ(parts[0].part_size, 0x10u);
  EXPECT_EQ(parts[1].name, "data");
  EXPECT_EQ(parts[1].part_size, 0xFFFFFFFFu);

  // Entries before a failing one stay, as they do for ParseParamFile.
  parts.clear();
  // Without this the 1.0 below would be added to the 1.2.3 from above.
  memset(&hdr, 0, sizeof hdr);
  testing::internal::CaptureStdout();
  code = ScanParamText("FIRMWARE_VER: 1.0\nmtdparts=f:0x10@0x20(boot),0x10@(bad)\n", hdr, parts);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // "0x10@(bad)" has no offset and no comma after it, so it is reported as the last entry.
  EXPECT_EQ(code, ParamFault::kLastEntry);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].name, "boot");
}

}  // namespace
