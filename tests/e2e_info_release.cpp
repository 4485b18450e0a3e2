// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info for release checks, run as a child process on images from the
// test-side builder: items against their partitions (--check, --part-unit),
// damaged images shown with --no-verify, per-item checksums, --diff, extraction
// by index and of several items, several images per call, and the exact JSON
// of texts that are not UTF-8 and of values past 2^53.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "case_label.h"
#include "image_builder.h"
#include "json_oracle.h"
#include "reference_crc.h"
#include "sanitizers.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

constexpr int kDamaged = 1, kUsage = 2, kUnreadable = 3, kNotFound = 4, kMisfit = 6;

zt::Json ParseOrFail(const std::string& text) {
  std::string error;
  zt::Json doc = zt::ParseJson(text, &error);
  EXPECT_EQ(error, "") << text;
  return doc;
}

// A number as the tool prints it ("0x%llX", or "0x%08X" in width 8).
std::string Hex(uint64_t v, int width = 0) {
  char text[24];
  snprintf(text, sizeof text, "0x%0*llX", width, (unsigned long long)v);
  return text;
}

class InfoRelease : public ::testing::Test {
 protected:
  zt::RunResult Info(const std::vector<std::string>& args) {
    return zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), nullptr});
  }
  void Write(const std::string& name, const zt::ImageBuilder& builder) { zt::WriteFile(dir_ / name, builder.Build()); }
  zt::TempDir dir_;
};

// --check: each image's verdict with the unit first, then its problems,
// hints and notes on lines of their own; the status says whether every
// check passed.
struct CheckCase {
  const char* label;
  std::vector<std::string> options;  // before the image
  zt::ImageBuilder image;
  int status;
  std::string out;           // after each line's "fw.img: "
  const char* unitVariable;  // ZARVOK_PART_UNIT; nullptr: not set
};

class InfoCheck : public InfoRelease, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(InfoCheck, ReportsEveryProblemAndItsStatus) {
  Write("fw.img", GetParam().image);
  std::vector<std::string> args = {"--check"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  args.push_back("fw.img");
  const char* unitVariable = GetParam().unitVariable;
  zt::RunResult r = zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), [unitVariable] {
                                                         if (unitVariable) setenv("ZARVOK_PART_UNIT", unitVariable, 1);
                                                       }});
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  EXPECT_EQ(r.err, "");
  std::string crc;
  {
    const std::string bytes = zt::ReadFile(dir_ / "fw.img");
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08X", zt::GetLe32(bytes, bytes.size() - 4));
    crc = buf;
  }
  std::string want = GetParam().out;
  for (size_t at = want.find("CRC"); at != std::string::npos; at = want.find("CRC", at + 1))
    if (want.compare(at, 4, "CRC ") == 0 && want.compare(at + 4, 1, "?") == 0) want.replace(at + 4, 1, crc);
  EXPECT_EQ(r.out, want);
}

zt::ImageBuilder TwoItems(uint32_t bootPart, uint32_t bootFlash, uint32_t kernelPart, uint32_t kernelFlash,
                          size_t bootSize = 20000) {
  return zt::ImageBuilder()
      .Add("bootloader", "boot.bin", zt::RandomBytes(bootSize, 1), bootPart, bootFlash)
      .Add("kernel", "kernel.bin", zt::RandomBytes(3000, 2), kernelPart, kernelFlash);
}

// A parameter file whose mtdparts line lists no partition.
zt::ImageBuilder EmptyLayout() {
  return TwoItems(0x8000, 0x2000, 0x1000, 0xA000)
      .AddParameter("parameter", "parameter.txt", "FIRMWARE_VER: 1.0\nmtdparts=f:\n", 0x100, 0);
}

// The boot item's record says 0x1000 at 0x1000, its partition 0x10 at 0x8000.
zt::ImageBuilder RecordAgainstLayout() {
  return zt::ImageBuilder()
      .Add("boot", "boot.img", "boot loader", 0x1000, 0x1000)
      .AddParameter("parameter", "parameter.txt",
                    "FIRMWARE_VER: 1.0\nmtdparts=f:0x100@0x0(parameter),0x10@0x8000(boot)\n", 0x100, 0);
}

// With the parameter item -pack adds: a layout to check against, whose one
// partition, at the flash's start and below both items, it fills.
zt::ImageBuilder WithLayout(zt::ImageBuilder image) {
  image.AddParameter("parameter", "parameter.txt", "FIRMWARE_VER: 1.0\nmtdparts=f:0x100@0x0(parameter)\n", 0x100, 0);
  return image;
}

// The bootloader's numbers in 512-byte sectors, as device layouts give them:
// read as bytes, two of the three items do not fit.
zt::ImageBuilder SectorLayout() { return WithLayout(TwoItems(0x40, 0x40, 0x10, 0x80)); }

const char kSectorLines[] =
    "fw.img: PROBLEM: item #0 (bootloader): 20000 bytes (19.5 KiB) do not fit its partition of 64 bytes at 0x40 "
    "bytes, 19936 bytes (19.5 KiB) over\n"
    "fw.img:   because of it: items #0 (bootloader) and #1 (kernel) overlap on the flash: bytes 0x40..0x4E5F and "
    "0x80..0xC37\n"
    "fw.img: PROBLEM: item #1 (kernel): 3000 bytes (2.9 KiB) do not fit its partition of 16 bytes at 0x80 bytes, "
    "2984 bytes (2.9 KiB) over\n"
    "fw.img: hint: with a partition unit of 1 byte, most items do not fit their partitions; if the parameter file "
    "counts 512-byte sectors (--part-unit sectors, or ZARVOK_PART_UNIT=sectors for every run), every item fits and "
    "no two items' flash ranges overlap\n";

// Two items that -unpack writes to Image/boot.img, each in its partition.
zt::ImageBuilder SameOutput(const std::string& second) {
  return WithLayout(zt::ImageBuilder()
                        .Add("boot", "Image/a/boot.img", "first", 0x1000, 0x1000)
                        .Add("boot2", "Image/b/boot.img", second, 0x1000, 0x2000));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InfoCheck,
    ::testing::Values(
        CheckCase{"EverythingFits", {}, WithLayout(TwoItems(0x8000, 0x2000, 0x1000, 0xA000)), 0,
                  "fw.img: OK, 3 items, CRC ?, every item fits its partition (partition unit: 1 byte)\n", nullptr},
        // A 20 000-byte bootloader in 0x2000 bytes: in sectors it would fit,
        // but one misfit of three is an item to mend, not a unit to change.
        CheckCase{"OneMisfitIsNoHintAtSectors", {}, WithLayout(TwoItems(0x2000, 0x2000, 0x1000, 0x4000)), kMisfit,
                  "fw.img: PROBLEMS, 3 items, CRC ?, 1 problem (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: item #0 (bootloader): 20000 bytes (19.5 KiB) do not fit its partition of 8192 "
                  "bytes (8.0 KiB) at 0x2000 bytes, 11808 bytes (11.5 KiB) over\n"
                  "fw.img:   because of it: items #0 (bootloader) and #1 (kernel) overlap on the flash: bytes "
                  "0x2000..0x6E1F and 0x4000..0x4BB7\n",
                  nullptr},
        CheckCase{"MostItemsMisfitHintsAtSectors", {}, SectorLayout(), kMisfit,
                  std::string("fw.img: PROBLEMS, 3 items, CRC ?, 2 problems (partition unit: 1 byte)\n") +
                      kSectorLines,
                  nullptr},
        CheckCase{"SameNumbersInSectors", {"--part-unit", "sectors"}, SectorLayout(), 0,
                  "fw.img: OK, 3 items, CRC ?, every item fits its partition (partition unit: 512 bytes)\n", nullptr},
        // Set once for every run; the unit says where it came from.
        CheckCase{"SectorsFromTheEnvironment", {}, SectorLayout(), 0,
                  "fw.img: OK, 3 items, CRC ?, every item fits its partition (partition unit: 512 bytes, from "
                  "ZARVOK_PART_UNIT)\n",
                  "512"},
        CheckCase{"OptionOverTheEnvironment", {"--part-unit=bytes"}, SectorLayout(), kMisfit,
                  std::string("fw.img: PROBLEMS, 3 items, CRC ?, 2 problems (partition unit: 1 byte)\n") +
                      kSectorLines,
                  "sectors"},
        CheckCase{"EmptyVariableIsUnset", {}, SectorLayout(), kMisfit,
                  std::string("fw.img: PROBLEMS, 3 items, CRC ?, 2 problems (partition unit: 1 byte)\n") +
                      kSectorLines,
                  ""},
        // Too small even in sectors: no hint.
        CheckCase{"MisfitInSectorsToo", {"--part-unit=bytes"}, WithLayout(TwoItems(0x10, 0x100, 0x10, 0x200)), kMisfit,
                  "fw.img: PROBLEMS, 3 items, CRC ?, 2 problems (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: item #0 (bootloader): 20000 bytes (19.5 KiB) do not fit its partition of 16 "
                  "bytes at 0x100 bytes, 19984 bytes (19.5 KiB) over\n"
                  "fw.img:   because of it: items #0 (bootloader) and #1 (kernel) overlap on the flash: bytes "
                  "0x100..0x4F1F and 0x200..0xDB7\n"
                  "fw.img: PROBLEM: item #1 (kernel): 3000 bytes (2.9 KiB) do not fit its partition of 16 bytes at "
                  "0x200 bytes, 2984 bytes (2.9 KiB) over\n",
                  nullptr},
        // Each fits its own partition, but the partitions were written over
        // each other.
        CheckCase{"FlashRangesOverlap", {}, WithLayout(TwoItems(0x8000, 0x2000, 0x8000, 0x6000)), kMisfit,
                  "fw.img: PROBLEMS, 3 items, CRC ?, 1 problem (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: items #0 (bootloader) and #1 (kernel) overlap on the flash: bytes 0x2000..0x6E1F "
                  "and 0x6000..0x6BB7\n",
                  nullptr},
        // An item no partition receives is never flashed.
        CheckCase{"NoPartitionAndGrowing", {}, WithLayout(TwoItems(0, 0xFFFFFFFF, 0xFFFFFFFF, 0x4000)), kMisfit,
                  "fw.img: PROBLEMS, 3 items, CRC ?, 1 problem (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: item #0 (bootloader) has no partition\n",
                  nullptr},
        // The package list is carried for -unpack, never flashed: no
        // finding at all; an empty item is noted.
        CheckCase{"PackageListAndEmptyItemWithoutPartition", {},
                  WithLayout(zt::ImageBuilder().Add("package-file", "package-file", "list").Add("spare", "spare", "")),
                  0,
                  "fw.img: OK, 3 items, CRC ?, every item fits its partition (partition unit: 1 byte)\n"
                  "fw.img: note: item #1 (spare) has no partition\n",
                  nullptr},
        // (rootfs) renamed (root) in the parameter file.
        CheckCase{"ItemAndPartitionNamesThatDoNotMeet", {},
                  zt::ImageBuilder()
                      .Add("rootfs", "rootfs.img", "root file system")
                      .AddParameter("parameter", "parameter.txt",
                                    "FIRMWARE_VER: 1.0\nmtdparts=f:0x100@0x0(parameter),-@0x2000(root)\n", 0x100, 0),
                  kMisfit,
                  "fw.img: PROBLEMS, 2 items, CRC ?, 1 problem (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: item #0 (rootfs) has no partition\n"
                  "fw.img: hint: item #0 (rootfs) has no partition; partition #1 (root) holds no item: a misspelt "
                  "name?\n"
                  "fw.img: note: partition #1 (root) holds no item\n",
                  nullptr},
        CheckCase{"TwoItemsUnpackToOneFile", {}, SameOutput("second"), kMisfit,
                  "fw.img: PROBLEMS, 3 items, CRC ?, 1 problem (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: items #0 (boot) and #1 (boot2) both unpack to Image/boot.img with different "
                  "contents: zarvok -unpack keeps the later\n",
                  nullptr},
        CheckCase{"TwoItemsUnpackTheSameBytesToOneFile", {}, SameOutput("first"), 0,
                  "fw.img: OK, 3 items, CRC ?, every item fits its partition (partition unit: 1 byte)\n", nullptr},
        // Nothing to check the items against is no success: the records'
        // own partition sizes are still compared.
        CheckCase{"NoParameterItem", {}, TwoItems(0x10, 0x2000, 0x1000, 0xA000), kMisfit,
                  "fw.img: PROBLEMS, 2 items, CRC ?, 2 problems (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: no partition layout to check the items against: the image has no item named "
                  "parameter\n"
                  "fw.img: PROBLEM: item #0 (bootloader): 20000 bytes (19.5 KiB) do not fit its partition of 16 "
                  "bytes at 0x2000 bytes, 19984 bytes (19.5 KiB) over\n",
                  nullptr},
        CheckCase{"ParameterFileWithoutLayout", {},
                  TwoItems(0x8000, 0x2000, 0x1000, 0xA000)
                      .AddParameter("parameter", "parameter.txt", "FIRMWARE_VER: 1.0\n", 0x100, 0),
                  kMisfit,
                  "fw.img: PROBLEMS, 3 items, CRC ?, 1 problem (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: no partition layout to check the items against: the parameter file does not "
                  "read: it has no mtdparts line\n",
                  nullptr},
        // An mtdparts line without entries is no layout either: each item
        // would fit only its own record.
        CheckCase{"LayoutWithoutPartitions", {}, EmptyLayout(), kMisfit,
                  "fw.img: PROBLEMS, 3 items, CRC ?, 1 problem (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: no partition layout to check the items against: the parameter file's mtdparts "
                  "line lists no partition\n",
                  nullptr},
        // The record puts the item elsewhere than its partition: a problem,
        // where the partition was noted as holding no item.
        CheckCase{"RecordAgainstLayout", {}, RecordAgainstLayout(), kMisfit,
                  "fw.img: PROBLEMS, 2 items, CRC ?, 1 problem (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: item #0 (boot): its record's partition, 4096 bytes (4.0 KiB) at 0x1000 bytes, "
                  "is not partition #1 (boot) of the parameter file, 16 bytes at 0x8000 bytes\n",
                  nullptr},
        // Compared as -pack gives the numbers: the first item of a name
        // (BOOT is not), the last partition of a name (#2, so #1 holds no
        // item); a growing size as "-"; an empty item noted, its partition
        // then not noted apart; the parameter item's numbers, which -pack
        // sets apart, not at all.
        CheckCase{"RecordsAgainstLayoutAsPackGivesThem", {},
                  zt::ImageBuilder()
                      .AddParameter("parameter", "parameter.txt",
                                    "FIRMWARE_VER: 1.0\nmtdparts=f:0x2000@0x0(parameter),0x10@0x9000(boot),"
                                    "0x1000@0x2000(Boot),-@0xA000(kernel),0x100@0x7000(spare)\n",
                                    0x100, 0)
                      .Add("boot", "boot.img", "boot loader", 0x1000, 0x2000)
                      .Add("BOOT", "boot2.img", "second", 0x10, 0x3000)
                      .Add("kernel", "kernel.img", "kernel", 0x1000, 0x4000)
                      .Add("spare", "spare.img", "", 0x100, 0x6000),
                  kMisfit,
                  "fw.img: PROBLEMS, 5 items, CRC ?, 1 problem (partition unit: 1 byte)\n"
                  "fw.img: PROBLEM: item #3 (kernel): its record's partition, 4096 bytes (4.0 KiB) at 0x4000 bytes, "
                  "is not partition #3 (kernel) of the parameter file, the rest of the flash from 0xA000 bytes\n"
                  "fw.img: note: item #4 (spare): its record's partition, 256 bytes at 0x6000 bytes, is not "
                  "partition #4 (spare) of the parameter file, 256 bytes at 0x7000 bytes\n"
                  "fw.img: note: partition #1 (boot) holds no item\n",
                  nullptr}),
    zt::ByLabel());

// ZARVOK_PART_UNIT is read by every mode that checks partitions, named where
// the unit is shown; a value that does not read is refused there, and the
// modes that use no unit (--list-names runs from the shell completion)
// leave it unread.
TEST_F(InfoRelease, UnitFromTheEnvironment) {
  Write("fw.img", SectorLayout());
  auto info = [&](const std::vector<std::string>& args, const char* unit) {
    return zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), [unit] { setenv("ZARVOK_PART_UNIT", unit, 1); }});
  };
  zt::RunResult text = info({"fw.img"}, "sectors");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("\nLayout check (partition unit: 512 bytes, from ZARVOK_PART_UNIT):\n  OK: "),
            std::string::npos)
      << text.out;
  zt::RunResult json = info({"--verify", "--json", "fw.img"}, "512");
  EXPECT_EQ(json.status, 0) << json.err;
  const zt::Json doc = ParseOrFail(json.out);
  EXPECT_EQ(doc.at("part_unit").get<uint64_t>(), 512u);
  EXPECT_EQ(doc.at("part_unit_source").get<std::string>(), "environment");
  EXPECT_EQ(doc.at("items").at(0).at("part_size_bytes").get<uint64_t>(), 0x40u * 512);

  const std::string bad = "zarvok-info: ZARVOK_PART_UNIT takes the bytes per partition unit, from 1 to 2147483648 "
                          "(or 'bytes' or 'sectors'), not 'sector'\n";
  for (const char* mode : {"--verify", "--check"}) {
    zt::RunResult r = info({mode, "fw.img"}, "sector");
    EXPECT_EQ(r.status, kUsage) << mode;
    EXPECT_EQ(r.err.substr(0, bad.size()), bad) << mode;
    EXPECT_EQ(r.out, "") << mode;
  }
  zt::RunResult names = info({"--list-names", "fw.img"}, "sector");
  EXPECT_EQ(names.status, 0) << names.err;
  EXPECT_EQ(names.out, "bootloader\nkernel\nparameter\n");
}

// The parameter file's partitions: one that no item fills is noted, and the
// listing and the JSON say the same as --check.
TEST_F(InfoRelease, LayoutInListingAndJson) {
  const std::string param = "FIRMWARE_VER: 1.0\nmtdparts=f:0x2000@0x2000(boot),0x1000@0x4000(spare)\n";
  Write("fw.img", zt::ImageBuilder()
                      .AddParameter("parameter", "parameter", param, 0x2000, 0)
                      .Add("boot", "boot.bin", zt::RandomBytes(20000, 3), 0x2000, 0x2000));
  zt::RunResult check = Info({"--check", "fw.img"});
  EXPECT_EQ(check.status, kMisfit);
  EXPECT_NE(check.out.find("fw.img: note: partition #1 (spare) holds no item\n"), std::string::npos) << check.out;

  zt::RunResult text = Info({"fw.img"});
  EXPECT_EQ(text.status, 0) << text.err;  // the listing shows its check, as notes: only --check judges it
  EXPECT_EQ(text.err, "");
  EXPECT_NE(text.out.find("  NO, 11808 B over\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nLayout check (partition unit: 1 byte):\n  note: item #1 (boot): 20000 bytes"),
            std::string::npos);

  zt::RunResult checkJson = Info({"--check", "--json", "fw.img"});
  EXPECT_EQ(checkJson.status, kMisfit);
  EXPECT_FALSE(ParseOrFail(checkJson.out).at("layout_check").at("ok").get<bool>());

  zt::RunResult four = Info({"--json", "--part-unit", "4", "fw.img"});
  EXPECT_EQ(four.status, 0) << four.err;
  zt::Json doc = ParseOrFail(four.out);
  EXPECT_TRUE(doc.at("ok").get<bool>());
  EXPECT_EQ(doc.at("part_unit").get<uint64_t>(), 4u);
  EXPECT_EQ(doc.at("part_unit_source").get<std::string>(), "option");
  EXPECT_TRUE(doc.at("items").at(1).at("fits").get<bool>());  // 0x2000 units of 4 bytes
  EXPECT_EQ(doc.at("items").at(1).at("part_size_bytes").get<uint64_t>(), 0x8000u);
  EXPECT_EQ(doc.at("items").at(1).at("flash_offset_bytes").get<uint64_t>(), 0x8000u);
  EXPECT_EQ(doc.at("partitions").at(1).at("offset_bytes").get<uint64_t>(), 0x10000u);
  EXPECT_EQ(doc.at("partitions").at(1).at("size_bytes").get<uint64_t>(), 0x4000u);
  EXPECT_EQ(doc.at("partitions").at(1).at("end_bytes").get<uint64_t>(), 0x14000u);
  zt::RunResult bytes = Info({"--json", "fw.img"});
  EXPECT_EQ(bytes.status, 0) << "a listing with --json exits as its \"ok\" says";
  zt::Json sectors = ParseOrFail(bytes.out);
  EXPECT_TRUE(sectors.at("ok").get<bool>());
  const zt::Json& boot = sectors.at("items").at(1);
  EXPECT_FALSE(boot.at("fits").get<bool>());
  EXPECT_EQ(boot.at("overflow").get<uint64_t>(), 11808u);
  EXPECT_EQ(boot.at("overflow_dec").get<std::string>(), "11808");
  const zt::Json& layout = sectors.at("layout_check");
  EXPECT_EQ(layout.at("problems").at(0).at("kind").get<std::string>(), "misfit");
  EXPECT_EQ(layout.at("notes").at(0).at("kind").get<std::string>(), "unfilled_partition");
  EXPECT_EQ(layout.at("notes").at(0).at("partitions").at(0).get<uint64_t>(), 1u);
}

// --check --json without a layout: the problem comes first, of its own kind;
// the listing's JSON does not judge.
TEST_F(InfoRelease, CheckWithoutALayoutInJson) {
  Write("fw.img", TwoItems(0x8000, 0x2000, 0x1000, 0xA000));
  zt::RunResult check = Info({"--check", "--json", "fw.img"});
  EXPECT_EQ(check.status, kMisfit) << check.err;
  EXPECT_EQ(check.err, "");
  const zt::Json layout = ParseOrFail(check.out).at("layout_check");
  EXPECT_FALSE(layout.at("ok").get<bool>());
  ASSERT_EQ(layout.at("problems").size(), 1u);
  const zt::Json& problem = layout.at("problems").at(0);
  EXPECT_EQ(problem.at("kind").get<std::string>(), "no_layout");
  EXPECT_EQ(problem.at("text").get<std::string>(),
            "no partition layout to check the items against: the image has no item named parameter");
  EXPECT_TRUE(problem.at("items").empty());
  EXPECT_EQ(layout.at("misfits").get<int>(), 0);
  EXPECT_EQ(layout.at("overlaps").get<int>(), 0);

  zt::RunResult listing = Info({"--json", "fw.img"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_TRUE(ParseOrFail(listing.out).at("layout_check").at("ok").get<bool>());
}

// The output of a text mode from its layout check on.
std::string LayoutCheckLines(const std::string& out) {
  const size_t at = out.find("\nLayout check");
  return at == std::string::npos ? "" : out.substr(at);
}

// An mtdparts line without entries: no layout to --check against, in text
// and JSON; the listing, which does not judge a missing layout, shows that
// it lists no partition, and --verify judges no layout at all.
TEST_F(InfoRelease, LayoutWithoutPartitionsInEveryMode) {
  Write("fw.img", EmptyLayout());
  zt::RunResult check = Info({"--check", "--json", "fw.img"});
  EXPECT_EQ(check.status, kMisfit) << check.err;
  const zt::Json checked = ParseOrFail(check.out);
  EXPECT_FALSE(checked.at("ok").get<bool>());
  const zt::Json& layout = checked.at("layout_check");
  EXPECT_FALSE(layout.at("ok").get<bool>());
  ASSERT_EQ(layout.at("problems").size(), 1u);
  const zt::Json& problem = layout.at("problems").at(0);
  EXPECT_EQ(problem.at("kind").get<std::string>(), "no_layout");
  EXPECT_EQ(problem.at("text").get<std::string>(),
            "no partition layout to check the items against: the parameter file's mtdparts line lists no partition");
  EXPECT_TRUE(problem.at("items").empty());
  EXPECT_TRUE(problem.at("partitions").empty());

  zt::RunResult listing = Info({"fw.img"});
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("\nPartitions (item #2, parameter.txt):\n  none\n"), std::string::npos) << listing.out;
  EXPECT_EQ(LayoutCheckLines(listing.out),
            "\nLayout check (partition unit: 1 byte):\n  OK: every item fits its partition, no flash ranges overlap\n");
  zt::RunResult json = Info({"--json", "fw.img"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(ParseOrFail(json.out).at("layout_check").at("problems").empty());
  EXPECT_EQ(Info({"--verify", "fw.img"}).status, 0);
}

// A record against the layout is a problem wherever the layout is judged:
// --check and the listing, in text and JSON; --verify judges no layout.
TEST_F(InfoRelease, RecordAgainstLayoutInEveryMode) {
  Write("fw.img", RecordAgainstLayout());
  const std::string text =
      "item #0 (boot): its record's partition, 4096 bytes (4.0 KiB) at 0x1000 bytes, is not partition #1 (boot) of "
      "the parameter file, 16 bytes at 0x8000 bytes";
  zt::RunResult listing = Info({"fw.img"});
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(LayoutCheckLines(listing.out), "\nLayout check (partition unit: 1 byte):\n  note: " + text + "\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "fw.img"}, std::vector<std::string>{"--check", "--json", "fw.img"}}) {
    const std::string mode = args[0];
    const bool bCheck = mode == "--check";
    zt::RunResult r = Info(args);
    EXPECT_EQ(r.status, bCheck ? kMisfit : 0) << mode << ": " << r.err;
    const zt::Json doc = ParseOrFail(r.out);
    EXPECT_EQ(doc.at("ok").get<bool>(), !bCheck) << mode;
    const zt::Json& layout = doc.at("layout_check");
    ASSERT_EQ(layout.at("problems").size(), 1u) << mode;
    const zt::Json& problem = layout.at("problems").at(0);
    EXPECT_EQ(problem.at("kind").get<std::string>(), "partition_mismatch") << mode;
    EXPECT_EQ(problem.at("items"), zt::Json::array({0})) << mode;
    EXPECT_EQ(problem.at("partitions"), zt::Json::array({1})) << mode;
    EXPECT_TRUE(problem.at("overflow").is_null()) << mode;
    EXPECT_EQ(problem.at("text").get<std::string>(), text) << mode;
    EXPECT_TRUE(layout.at("notes").empty()) << mode << ": the partition is not noted apart";
  }
  zt::RunResult verify = Info({"--verify", "fw.img"});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out.find("PROBLEM"), std::string::npos) << verify.out;
}

// 1814 partitions at one offset fill a parameter item the packer could have
// written (18 KiB of image): each partition after the first is reported
// once, with the first, never once per pair (1.6 million lines of listing and
// 286 MB of JSON before). The bounds leave room for a longer wording, none
// for a count that grows with the pairs.
TEST_F(InfoRelease, ManyOverlappingPartitionsAreEachReportedOnce) {
  constexpr size_t kParts = 1814;
  std::string param = "FIRMWARE_VER:1.0.0\nmtdparts=f:";
  for (size_t i = 0; i < kParts; ++i) param += "-@0x0(a),";
  Write("many.img", zt::ImageBuilder().AddParameter("parameter", "parameter.txt", param + "\n", 0x4000, 0));
  const std::string bytes = zt::ReadFile(dir_ / "many.img");
  ASSERT_LT(bytes.size(), 20u * 1024);
  char crc[16];
  snprintf(crc, sizeof crc, "0x%08X", zt::GetLe32(bytes, bytes.size() - 4));

  zt::RunResult check = Info({"--check", "many.img"});
  EXPECT_EQ(check.status, kMisfit) << check.err;
  std::string want =
      "many.img: PROBLEMS, 1 items, CRC " + std::string(crc) + ", 1813 problems (partition unit: 1 byte)\n";
  for (size_t k = 1; k < kParts; ++k)
    want += "many.img: PROBLEM: partitions #0 (a) and #" + std::to_string(k) + " (a) overlap\n";
  EXPECT_EQ(check.out.size(), want.size());
  EXPECT_TRUE(check.out == want) << check.out.substr(0, 2000);

  zt::RunResult text = Info({"many.img"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_LT(text.out.size(), kParts * 200);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = text.out.find(what); at != std::string::npos; at = text.out.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("  OVERLAPS a\n"), kParts - 1) << "one partition named per row";
  EXPECT_EQ(count("OVERLAPS"), kParts - 1);

  zt::RunResult json = Info({"--json", "many.img"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_LT(json.out.size(), kParts * 500);
  const zt::Json doc = ParseOrFail(json.out);
  const zt::Json& parts = doc.at("partitions");
  ASSERT_EQ(parts.size(), kParts);
  EXPECT_TRUE(parts.at(0).at("overlaps").empty());
  for (size_t k = 1; k < kParts; ++k)
    ASSERT_EQ(parts.at(k).at("overlaps").get<std::vector<size_t>>(), std::vector<size_t>{0}) << k;
  EXPECT_EQ(doc.at("layout_check").at("overlaps").get<size_t>(), kParts - 1);
  EXPECT_EQ(doc.at("layout_check").at("problems").size(), kParts - 1);

  zt::RunResult verify = Info({"--verify", "many.img"});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "many.img: OK, 1 items, CRC " + std::string(crc) + "\n");
  zt::RunResult diff = Info({"--diff", "--json", "many.img", "many.img"});
  EXPECT_EQ(diff.status, 0) << diff.err;
  EXPECT_LT(diff.out.size(), 1024u);
}

// A partition name of 8100 control bytes with nine hundred partitions that
// start inside it (18 KiB of image): every overlap names it, and the
// partition table padded every row to its width (30 MB of --check, 89 MB of
// listing, 37 MB of JSON before). Where a line refers to it, it is cut at
// 128 bytes; its own row of the listing and its JSON object give it whole,
// once, and the other rows keep the widths of their own names.
TEST_F(InfoRelease, LongPartitionNameIsCutWhereReferredTo) {
  const std::string name(8100, '\x01');
  std::string param = "FIRMWARE_VER:1.0.0\nmtdparts=f:-@0x0(" + name + ")";
  size_t parts = 1;
  for (; param.size() + 10 <= 16372; ++parts) param += ",-@0x1(a)";
  ASSERT_GT(parts, 900u);
  Write("long.img", zt::ImageBuilder().AddParameter("parameter", "parameter.txt", param + "\n", 0x8000, 0));
  const std::string bytes = zt::ReadFile(dir_ / "long.img");
  ASSERT_LT(bytes.size(), 20u * 1024);
  char crc[16];
  snprintf(crc, sizeof crc, "0x%08X", zt::GetLe32(bytes, bytes.size() - 4));
  std::string whole, ref;
  for (size_t i = 0; i < name.size(); ++i) whole += "\\x01";
  ref = whole.substr(0, 128 * 4) + "...";

  zt::RunResult check = Info({"--check", "long.img"});
  EXPECT_EQ(check.status, kMisfit) << check.err;
  std::string want = "long.img: PROBLEMS, 1 items, CRC " + std::string(crc) + ", " + std::to_string(parts - 1) +
                     " problems (partition unit: 1 byte)\n";
  for (size_t k = 1; k < parts; ++k)
    want += "long.img: PROBLEM: partitions #0 (" + ref + ") and #" + std::to_string(k) + " (a) overlap\n";
  for (size_t k = 1; k < parts; ++k) want += "long.img: note: partition #" + std::to_string(k) + " (a) holds no item\n";
  EXPECT_EQ(check.out.size(), want.size());
  EXPECT_TRUE(check.out == want) << check.out.substr(0, 2000);

  zt::RunResult text = Info({"long.img"});  // the listing notes the layout's problems
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_LT(text.out.size(), parts * 2048);
  const std::string table = "\n  name  offset  size  end  overlaps\n  " + whole + "     0x0     -    -\n" +
                            "  a        0x1     -    -  OVERLAPS " + ref + "\n";
  EXPECT_NE(text.out.find(table), std::string::npos) << text.out.substr(0, 2000);
  EXPECT_EQ(text.out.find(whole), text.out.rfind(whole)) << "the whole name once";

  zt::RunResult json = Info({"--json", "long.img"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_LT(json.out.size(), parts * 2048);
  const zt::Json doc = ParseOrFail(json.out);
  EXPECT_EQ(doc.at("partitions").at(0).at("name").get<std::string>(), name);
  const zt::Json& problems = doc.at("layout_check").at("problems");
  ASSERT_EQ(problems.size(), parts - 1);
  EXPECT_EQ(problems.at(parts - 2).at("text").get<std::string>(),
            "partitions #0 (" + ref + ") and #" + std::to_string(parts - 1) + " (a) overlap");
}

// Records of any number may point at one content: each distinct range of
// data is read once, for --checksums and for the checks of the containers,
// whatever the items' names and file texts. Before, every item read it
// again (1024 items on 1 MiB: a GiB read; 65551 on it: 64 GiB and a minute).
struct SharedRangeCase {
  const char* label;
  const char* name;     // every item's name
  std::string content;  // the first item's stored content, which all point at
  size_t items;
};

class ChecksumsOfSharedRanges : public InfoRelease, public ::testing::WithParamInterface<SharedRangeCase> {};

TEST_P(ChecksumsOfSharedRanges, ReadEachRangeOnce) {
  const SharedRangeCase& c = GetParam();
  {
    zt::ImageBuilder builder;
    builder.Add(c.name, "f0", c.content);
    for (size_t i = 1; i < c.items; ++i) builder.Add(c.name, "f" + std::to_string(i), "");
    const zt::Placement first = builder.Placements()[0];
    std::string body = builder.Body();
    for (size_t i = 1; i < c.items; ++i) {
      zt::PutLe32(body, zt::at::Record(i) + zt::at::kOffset, uint32_t(first.offset));
      zt::PutLe32(body, zt::at::Record(i) + zt::at::kItemSize, uint32_t(first.size));
      zt::PutLe32(body, zt::at::Record(i) + zt::at::kUsespace, first.usespace);
    }
    zt::WriteFile(dir_ / "shared.img", zt::Seal(body));
  }
  const long long llImage = (long long)zt::ReadFile(dir_ / "shared.img").size();
  const long long llReads = (long long)(c.items * c.content.size());
  ASSERT_GT(llReads, 100 * llImage) << "reading every item would cost a hundred images";

  zt::RunResult sums = Info({"--checksums", "shared.img"});
  EXPECT_EQ(sums.status, 0) << sums.err;  // no item has a partition: a note where nothing is judged
  ASSERT_GE(sums.read_bytes, 0) << "no /proc/PID/io";
  // One pass for the CRC, one for the data, the table read twice, and room.
  EXPECT_LT(sums.read_bytes, 4 * llImage) << "bytes read";
  size_t at = sums.out.find("\nChecksums");
  ASSERT_NE(at, std::string::npos) << sums.out.substr(0, 2000);
  at = sums.out.find('\n', sums.out.find('\n', at + 1) + 1);  // past the title and the column heads
  const std::string sha = sums.out.substr(sums.out.find('\n', at + 1) - 64, 64);  // item 0's, last on its row
  size_t n = 0;
  for (size_t k = sums.out.find(sha); k != std::string::npos; k = sums.out.find(sha, k + 1)) ++n;
  EXPECT_EQ(n, c.items) << "every item has the sums of the one content";

  zt::RunResult diff = Info({"--diff", "shared.img", "shared.img"});
  EXPECT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(diff.out, "");
  EXPECT_LT(diff.read_bytes, 8 * llImage) << "bytes read";
}

INSTANTIATE_TEST_SUITE_P(
    Images, ChecksumsOfSharedRanges,
    ::testing::Values(SharedRangeCase{"PlainItemsOnOneMiB", "item", zt::RandomBytes(1 << 20, 7), 1024},
                      // Each container is also read and checked before the checksums.
                      SharedRangeCase{"ParameterItemsOnOneContainer", "parameter",
                                      zt::ParameterContainer("FIRMWARE_VER:1.0\n" + std::string(16000, '#')), 2048}),
    zt::ByLabel());

// Items that -unpack writes to one file are told apart by their sizes,
// their CRC-32s, then only by the bytes that no comparison of two stretches
// as far apart has covered, holes never read: in every mode that loads it,
// an image costs a few times the data it holds on disk, whatever its items
// claim. Before, both items of every such pair were read whole, holes
// included: two 64 GiB items over 12 KiB of data read 128 GiB (half a
// minute and more), 2000 items of 1 MiB over 1.3 MB read 4 GiB.
struct SameOutputCase {
  const char* label;
  void (*write)(const std::string& path);
  size_t pairs;  // reported: items that unpack to one file with other contents
};

// Places record i's content: size bytes at offset, with the high-word
// markers that need.
void PlaceItem(std::string& body, size_t i, uint64_t offset, uint64_t size) {
  const size_t rec = zt::at::Record(i);
  zt::PutLe32(body, rec + zt::at::kOffset, uint32_t(offset));
  zt::PutLe32(body, rec + zt::at::kItemSize, uint32_t(size));
  zt::PutLe32(body, rec + zt::at::kUsespace, uint32_t((size + 2047) / 2048));
  if (offset >> 32) {
    body[rec + zt::at::kOffsetMarker] = 'H';
    zt::PutLe32(body, rec + zt::at::kOffsetMarker + 1, uint32_t(offset >> 32));
  }
  if (size >> 32) {
    body[rec + zt::at::kSizeMarkerInFile] = 'H';
    zt::PutLe32(body, rec + zt::at::kSizeMarkerInFile + 1, uint32_t(size >> 32));
  }
}

void SetLength(std::string& body, uint64_t length) {
  zt::PutLe32(body, zt::at::kSize, uint32_t(length));
  if (length >> 32) {
    body[zt::at::kSizeMarker] = 'H';
    zt::PutLe32(body, zt::at::kSizeMarker + 1, uint32_t(length >> 32));
  }
}

// Two items of 64 GiB that unpack to Image/boot.img, one byte apart, over
// zeros but for, with bData, five bytes in the middle whose CRC is 0 (the
// polynomial with its top bit): with them the items differ, without them
// they are the same, and either way their CRCs agree. A file of 64 GiB
// that holds its header area, those bytes and its CRC.
void WriteSparseTwins(const std::string& path, bool bData) {
  constexpr uint64_t kSize = uint64_t(64) << 30;
  const std::string kZeroCrc("\x01\x04\xC1\x0D\xB7", 5);
  std::string head =
      zt::ImageBuilder().Add("boot", "Image/a/boot.img", "").Add("boot", "Image/b/boot.img", "").Body();
  const uint64_t ulAt = head.size(), ulData = ulAt + kSize / 2, ulLength = ulAt + 1 + kSize;
  PlaceItem(head, 0, ulAt, kSize);
  PlaceItem(head, 1, ulAt + 1, kSize);
  SetLength(head, ulLength);
  uint32_t crc = zt::ImageCrc(head);
  if (bData) crc = zt::ImageCrc(kZeroCrc, zt::ImageCrcOfZeros(ulData - ulAt, crc));
  crc = zt::ImageCrcOfZeros(ulLength - (bData ? ulData + kZeroCrc.size() : ulAt), crc);
  std::string trailer(4, '\0');
  zt::PutLe32(trailer, 0, crc);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
  if (bData) {
    EXPECT_EQ(pwrite(fd, kZeroCrc.data(), kZeroCrc.size(), off_t(ulData)), ssize_t(kZeroCrc.size()));
  }
  EXPECT_EQ(pwrite(fd, trailer.data(), trailer.size(), off_t(ulLength)), ssize_t(trailer.size()));
  close(fd);
}

// 2000 items of 1 MiB that unpack to Image/boot.img, item k + 1 step(k)
// bytes after item k, over random data (each differs from the next) or over
// `pattern` again and again (all are the same when the steps are whole
// patterns): a file of 1.3 MB.
void WriteManyAlike(const std::string& path, const std::string& pattern, size_t (*step)(size_t)) {
  constexpr size_t kItems = 2000, kSize = 1 << 20;
  zt::ImageBuilder builder;
  for (size_t k = 0; k < kItems; ++k) builder.Add("boot", "Image/" + std::to_string(k) + "/boot.img", "");
  std::string body = builder.Body();
  size_t at = body.size();
  for (size_t k = 0; k < kItems; at += step(k++)) PlaceItem(body, k, at, kSize);
  const size_t data = at + kSize - body.size();
  if (pattern.empty()) {
    body += zt::RandomBytes(data, 11);
  } else {
    for (size_t n = 0; n < data; n += pattern.size()) body += pattern;
  }
  SetLength(body, body.size());
  zt::WriteFile(path, zt::Seal(body));
}

class SameOutputReads : public InfoRelease, public ::testing::WithParamInterface<SameOutputCase> {};

TEST_P(SameOutputReads, CostAFewTimesTheDataOnDisk) {
  const SameOutputCase& c = GetParam();
  c.write(dir_ / "fw.img");
  struct stat st;
  ASSERT_EQ(stat((dir_ / "fw.img").c_str(), &st), 0);
  const long long llData = (long long)st.st_blocks * 512;
  if (llData > 4 * (long long)(1 << 20)) GTEST_SKIP() << "this file system keeps no holes: " << llData << " bytes";
  struct Mode {
    std::vector<std::string> args;
    int status;
    int images;
  };
  // Without a parameter item there is no layout: a misfit where it is judged.
  for (const Mode& mode : {Mode{{"fw.img"}, 0, 1}, Mode{{"--verify", "fw.img"}, 0, 1},
                           Mode{{"--json", "fw.img"}, 0, 1}, Mode{{"--check", "fw.img"}, kMisfit, 1},
                           Mode{{"--diff", "fw.img", "fw.img"}, 0, 2}}) {
    SCOPED_TRACE(mode.args.front());
    const zt::RunResult run = Info(mode.args);
    EXPECT_EQ(run.status, mode.status) << run.err;
    size_t pairs = 0;
    for (size_t k = run.out.find("both unpack to"); k != std::string::npos; k = run.out.find("both unpack to", k + 1))
      ++pairs;
    EXPECT_EQ(pairs, mode.images == 1 ? c.pairs : 0);
    ASSERT_GE(run.read_bytes, 0) << "no /proc/PID/io";
    // The CRC pass, the CRC-32s of the items alike, the bytes of the first
    // two stretches compared, and room for the table and the program.
    EXPECT_LT(run.read_bytes, mode.images * (4 * llData + (1 << 20))) << "bytes read";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, SameOutputReads,
    ::testing::Values(
        SameOutputCase{"TwoSparseItemsOneByteApart", [](const std::string& p) { WriteSparseTwins(p, false); }, 0},
        SameOutputCase{"TwoSparseItemsOneByteApartThatDiffer",
                       [](const std::string& p) { WriteSparseTwins(p, true); }, 1},
        SameOutputCase{"ManyItemsOverRandomData",
                       [](const std::string& p) { WriteManyAlike(p, "", [](size_t) { return size_t(32); }); }, 1999},
        // Zeros or erased flash written out: told apart at any distances.
        SameOutputCase{"ManyItemsOverOneByte",
                       [](const std::string& p) { WriteManyAlike(p, "\xFF", [](size_t k) { return 1 + k % 61; }); },
                       0},
        SameOutputCase{"ManyItemsOverTwoBytesInTurn",
                       [](const std::string& p) { WriteManyAlike(p, "\x5A\xA5", [](size_t) { return size_t(2); }); },
                       0}),
    zt::ByLabel());

using zt::kSanitized;

// The most items an image holds, with the longest texts (names of 32 bytes
// `name`), each of its content outside the image (or inside it, for intact):
// a table of 7 MiB.
std::string TableImage(bool bIntact, char name = '\x01') {
  constexpr size_t kItems = 65551;
  const size_t area = ((kItems * 112 + 139) & ~size_t(2047)) + 2048;
  std::string body(area + (bIntact ? 2048 : 0), '\0');
  body.replace(zt::at::kTag, 4, "QVZK");
  zt::PutLe32(body, zt::at::kSize, uint32_t(body.size()));
  zt::PutText(body, zt::at::kExtension, 2, "Uf");
  zt::PutLe16(body, zt::at::kExtension + 2, uint16_t(kItems - 16));
  zt::PutLe32(body, zt::at::kItemCount, 16);
  for (size_t i = 0; i < kItems; ++i) {
    const size_t rec = zt::at::Record(i);
    body.replace(rec + zt::at::kName, 32, std::string(32, name));
    body.replace(rec + zt::at::kFile, 49, std::string(49, '\x01'));
    if (bIntact) {
      zt::PutLe32(body, rec + zt::at::kOffset, uint32_t(area));
      zt::PutLe32(body, rec + zt::at::kItemSize, 2048);
      zt::PutLe32(body, rec + zt::at::kUsespace, 1);
      continue;
    }
    // 0xFFFFFFFFFFFFFFFF bytes at 0xFFFFFFFFFFFFFFFF: the longest numbers.
    body[rec + zt::at::kOffsetMarker] = 'H';
    zt::PutLe32(body, rec + zt::at::kOffsetMarker + 1, 0xFFFFFFFF);
    body[rec + zt::at::kSizeMarkerInFile] = 'H';
    zt::PutLe32(body, rec + zt::at::kSizeMarkerInFile + 1, 0xFFFFFFFF);
    zt::PutLe32(body, rec + zt::at::kOffset, 0xFFFFFFFF);
    zt::PutLe32(body, rec + zt::at::kItemSize, 0xFFFFFFFF);
  }
  return zt::Seal(body);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t k = text.find(what); k != std::string::npos; k = text.find(what, k + what.size())) ++n;
  return n;
}

// An image whose every item lies outside it has as many faults, each told
// with the item's name: their texts are made as they are printed, never
// held (a peak of 57 MB for the listing and its JSON, 78 MB for --diff
// against an intact image of as many items, before). A child's peak counts
// what this process held when it forked it: each run is made before the
// output of the one before is kept.
TEST_F(InfoRelease, ManyFaultsInBoundedMemory) {
  zt::WriteFile(dir_ / "damaged.img", TableImage(false));
  zt::WriteFile(dir_ / "intact.img", TableImage(true));
  std::string label = "item #0 (";
  for (int i = 0; i < 32; ++i) label += "\\x01";
  const std::string first = label + "): its content of 0xFFFFFFFFFFFFFFFF bytes at 0xFFFFFFFFFFFFFFFF runs past the "
                                    "end of the image (0x700800)";
  constexpr long kBoundKiB = 48 * 1024;

  zt::RunResult diff = Info({"--diff", "intact.img", "damaged.img"});
  EXPECT_EQ(diff.status, kUsage);
  EXPECT_EQ(diff.err, "zarvok-info: damaged.img: " + first + "\n");
  if (!kSanitized) {
    EXPECT_LT(diff.peak_rss_kib, kBoundKiB) << "peak resident memory, KiB";
  }

  {
    zt::RunResult text = Info({"--no-verify", "damaged.img"});
    EXPECT_EQ(text.status, kDamaged);
    EXPECT_EQ(text.err, "zarvok-info: damaged.img: " + first + "\n");
    EXPECT_NE(text.out.find("\nDAMAGED:       " + first + "\n"), std::string::npos) << text.out.substr(0, 2000);
    EXPECT_EQ(Count(text.out, "runs past the end of the image"), 65551u);
    if (!kSanitized) {
      EXPECT_LT(text.peak_rss_kib, kBoundKiB) << "peak resident memory, KiB";
    }
  }

  zt::RunResult json = Info({"--json", "--no-verify", "damaged.img"});
  EXPECT_EQ(json.status, kDamaged);
  EXPECT_EQ(json.err, "zarvok-info: damaged.img: " + first + "\n");
  if (!kSanitized) {
    EXPECT_LT(json.peak_rss_kib, kBoundKiB) << "peak resident memory, KiB";
  }
  // Checked as text: a parse of its 150 MB would cost this test most of its
  // time. Each problem is one object on its own, the first the first item's.
  std::string firstJson;  // its backslashes doubled
  for (char c : first) firstJson += c == '\\' ? "\\\\" : std::string(1, c);
  EXPECT_NE(json.out.find("\"problems\": [{\"reason\": \"content_outside\", \"text\": \"" + firstJson + "\"}, "),
            std::string::npos);
  EXPECT_EQ(Count(json.out, "{\"reason\": \"content_outside\", \"text\": \"item #"), 65551u);
}

// Two intact images of the most items, whose every name differs: --diff
// holds both tables and their sums, and lists each item removed and added
// (a peak of 57 MB before: every sum a text of 64 digits, the layout
// checked for nothing, the list of differences grown by doubling).
TEST_F(InfoRelease, DiffOfTheLargestTablesInBoundedMemory) {
  zt::WriteFile(dir_ / "a.img", TableImage(true, '\x01'));
  zt::WriteFile(dir_ / "b.img", TableImage(true, '\x02'));
  zt::RunResult diff = Info({"--diff", "a.img", "b.img"});
  EXPECT_EQ(diff.status, 1) << diff.err;  // they differ
  EXPECT_EQ(diff.err, "");
  if (!kSanitized) {
    EXPECT_LT(diff.peak_rss_kib, 40 * 1024) << "peak resident memory, KiB";
  }
  EXPECT_EQ(Count(diff.out, "): removed\n"), 65551u);
  EXPECT_EQ(Count(diff.out, "): added\n"), 65551u);
  std::string ones, twos;
  for (int i = 0; i < 32; ++i) ones += "\\x01", twos += "\\x02";
  EXPECT_NE(diff.out.find("\nitem " + ones + " (#0): removed\n"), std::string::npos) << diff.out.substr(0, 2000);
  const std::string last = "\nitem " + twos + " (#65550): added\n";
  EXPECT_EQ(diff.out.rfind(last), diff.out.size() - last.size());
}

// Several images per call: one verdict each, the status the worst.
TEST_F(InfoRelease, SeveralImagesOneVerdictEach) {
  Write("good.img", TwoItems(0x8000, 0x2000, 0x1000, 0xA000));
  Write("misfit.img", TwoItems(0x10, 0x100, 0x10, 0x200));
  zt::RunResult verify = Info({"--verify", "good.img", "misfit.img"});
  EXPECT_EQ(verify.status, 0) << verify.err;  // --verify does not judge the layout
  EXPECT_EQ(verify.out.find("good.img: OK, 2 items"), 0u) << verify.out;
  EXPECT_NE(verify.out.find("\nmisfit.img: OK, 2 items"), std::string::npos);

  EXPECT_EQ(Info({"--check", "good.img", "misfit.img"}).status, kMisfit);
  zt::RunResult worst = Info({"--verify", "good.img", "missing.img", "misfit.img"});
  EXPECT_EQ(worst.status, kUnreadable);
  EXPECT_EQ(worst.err, "zarvok-info: missing.img: cannot open: No such file or directory\n");
  EXPECT_NE(worst.out.find("misfit.img: OK"), std::string::npos) << "later images are still checked";

  zt::RunResult listing = Info({"good.img", "misfit.img"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_NE(listing.out.find("\n\nImage:         misfit.img\n"), std::string::npos) << listing.out;
  zt::RunResult json = Info({"--json", "good.img", "misfit.img"});
  // One document per image, one after the other.
  const size_t second = json.out.find("\n{\n");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(ParseOrFail(json.out.substr(0, second + 1)).at("image").get<std::string>(), "good.img");
  EXPECT_EQ(ParseOrFail(json.out.substr(second + 1)).at("image").get<std::string>(), "misfit.img");
}

// One flipped byte in a content: refused as before, shown with --no-verify
// as far as the table reads, the status still 1.
TEST_F(InfoRelease, DamagedImageShownWithNoVerify) {
  std::string bytes = TwoItems(0x8000, 0x2000, 0x1000, 0xA000).Build();
  const uint32_t stored = zt::GetLe32(bytes, bytes.size() - 4);
  bytes[0x800 + 10] ^= 1;
  const uint32_t computed = zt::ImageCrc(bytes.substr(0, bytes.size() - 4));
  zt::WriteFile(dir_ / "fw.img", bytes);
  char crcs[80];
  snprintf(crcs, sizeof crcs, "stored 0x%08X, computed 0x%08X", stored, computed);

  zt::RunResult refused = Info({"fw.img"});
  EXPECT_EQ(refused.status, kDamaged);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, std::string("zarvok-info: fw.img: damaged contents (tag and length right): CRC mismatch: ") +
                            crcs + "\n");

  for (const char* option : {"--no-verify", "--force"}) {
    SCOPED_TRACE(option);
    zt::RunResult shown = Info({option, "fw.img"});
    EXPECT_EQ(shown.status, kDamaged);
    EXPECT_EQ(shown.err, refused.err);
    char line[80];
    snprintf(line, sizeof line, "\nCRC:           0x%08X (DAMAGED: computed 0x%08X)\n", stored, computed);
    EXPECT_NE(shown.out.find(line), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(std::string("\nDAMAGED:       damaged contents (tag and length right): CRC mismatch: ") +
                             crcs + "\n"),
              std::string::npos);
    EXPECT_NE(shown.out.find("\n  1  kernel "), std::string::npos);
  }

  zt::RunResult json = Info({"--json", "--no-verify", "--checksums", "fw.img"});
  EXPECT_EQ(json.status, kDamaged);
  zt::Json doc = ParseOrFail(json.out);
  const zt::Json& verdict = doc.at("verdict");
  EXPECT_FALSE(verdict.at("ok").get<bool>());
  EXPECT_EQ(verdict.at("reason").get<std::string>(), "crc_mismatch");
  EXPECT_EQ(verdict.at("stored_crc").get<uint64_t>(), stored);
  EXPECT_EQ(verdict.at("computed_crc").get<uint64_t>(), computed);
  EXPECT_EQ(doc.at("items").size(), 2u);
  EXPECT_TRUE(doc.at("items").at(0).at("sha256").is_string());  // what the image holds now

  // --check --json on a refused image still prints its verdict document.
  zt::RunResult checkJson = Info({"--check", "--json", "fw.img"});
  EXPECT_EQ(checkJson.status, kDamaged);
  EXPECT_EQ(checkJson.err, refused.err);
  EXPECT_EQ(ParseOrFail(checkJson.out).at("verdict").at("reason").get<std::string>(), "crc_mismatch");
}

// A content beyond the end of the file is listed but never read.
TEST_F(InfoRelease, NoVerifyReadsOnlyContentsInsideTheImage) {
  std::string body = TwoItems(0x8000, 0x2000, 0x1000, 0xA000).Body();
  zt::PutLe32(body, zt::at::Record(1) + zt::at::kItemSize, 0x100000);
  zt::WriteFile(dir_ / "fw.img", zt::Seal(body));
  zt::RunResult r = Info({"--json", "--no-verify", "--checksums", "fw.img"});
  EXPECT_EQ(r.status, kDamaged);
  zt::Json doc = ParseOrFail(r.out);
  EXPECT_EQ(doc.at("verdict").at("reason").get<std::string>(), "content_outside");
  EXPECT_TRUE(doc.at("items").at(0).at("content_in_image").get<bool>());
  EXPECT_FALSE(doc.at("items").at(1).at("content_in_image").get<bool>());
  EXPECT_TRUE(doc.at("items").at(1).at("sha256").is_null());
  const std::string text = Info({"--checksums", "--no-verify", "fw.img"}).out;
  EXPECT_NE(text.find(" not read (damaged)\n"), std::string::npos) << text;
}

// Checksums of the data --extract writes, against sha256sum of the files
// and the builder's own CRC.
TEST_F(InfoRelease, ChecksumsMatchSha256sumOfTheItemFiles) {
  const std::string param = "FIRMWARE_VER: 1.0\nmtdparts=f:0x8000@0x2000(boot)\n";
  const std::string boot = zt::RandomBytes(5000, 4);
  Write("fw.img", zt::ImageBuilder()
                      .AddParameter("parameter", "parameter", param, 0x2000, 0)
                      .Add("boot", "boot.bin", boot, 0x8000, 0x2000)
                      .Add("empty", "empty.bin", ""));
  zt::WriteFile(dir_ / "parameter", param);
  zt::WriteFile(dir_ / "boot.bin", boot);
  zt::WriteFile(dir_ / "empty.bin", "");
  zt::RunResult sums = zt::Run("/usr/bin/sha256sum", {"parameter", "boot.bin", "empty.bin"},
                               zt::RunOptions{dir_.path(), nullptr});
  ASSERT_EQ(sums.status, 0) << sums.err;
  const std::vector<std::string> files = {param, boot, ""};

  zt::Json doc = ParseOrFail(Info({"--json", "--checksums", "fw.img"}).out);
  std::vector<std::string> lines;
  for (size_t i = 0; i < 3; ++i) {
    const zt::Json& item = doc.at("items").at(i);
    const std::string sha = item.at("sha256").get<std::string>();
    lines.push_back(sha);
    EXPECT_NE(sums.out.find(sha + "  "), std::string::npos) << i;
    EXPECT_EQ(item.at("crc32").get<uint64_t>(), zt::ImageCrc(files[i])) << i;
  }
  // Without --checksums the fields are there, and null.
  EXPECT_TRUE(ParseOrFail(Info({"--json", "fw.img"}).out).at("items").at(1).at("sha256").is_null());

  zt::RunResult text = Info({"--checksums", "fw.img"});
  EXPECT_EQ(text.status, 0);
  char row[160];
  snprintf(row, sizeof row, "\n  1  boot       0x%08X  %s\n", zt::ImageCrc(boot), lines[1].c_str());
  EXPECT_NE(text.out.find("\nChecksums (of the data --extract writes):\n  #  name            crc32  sha256\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find(row), std::string::npos) << text.out;
}

// --diff: header fields and items added, removed or changed; 0 same, 1
// different, 2 trouble.
TEST_F(InfoRelease, DiffNamesWhatChanged) {
  auto base = [](uint32_t version, const std::string& bootContent) {
    return zt::ImageBuilder()
        .Version(version)
        .Add("boot", "boot.bin", bootContent, 0x8000, 0x2000)
        .Add("dup", "a.bin", "a", 0x1000, 0xA000)
        .Add("dup", "b.bin", "bb", 0x1000, 0xB000);
  };
  Write("a.img", base(0x01000000, "boot-1").Add("old", "old.bin", "o"));
  Write("b.img", base(0x01000001, "boot-22").Add("new", "new.bin", "n"));
  Write("a2.img", base(0x01000000, "boot-1").Add("old", "old.bin", "o"));

  zt::RunResult same = Info({"--diff", "a.img", "a2.img"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");

  zt::RunResult r = Info({"--diff", "a.img", "b.img"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string bootSha = zt::Run("/bin/sh", {"-c", "printf boot-1 | sha256sum"}).out.substr(0, 64);
  const std::string bootSha2 = zt::Run("/bin/sh", {"-c", "printf boot-22 | sha256sum"}).out.substr(0, 64);
  EXPECT_EQ(r.out.find("header: crc: "), 0u) << r.out;
  EXPECT_NE(r.out.find("\nheader: version: 0x01000000 (1.0.0) -> 0x01000001 (1.0.1)\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nitem boot (#0): sha256: " + bootSha + " -> " + bootSha2 + "\nitem boot (#0): size: 0x6 -> 0x7 (6 B -> 7 B, +1 B, +16.7 %)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nitem old (#3): removed\nitem new (#3): added\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("item dup"), std::string::npos) << "repeated names pair up in order";

  zt::Json doc = ParseOrFail(Info({"--diff", "--json", "a.img", "b.img"}).out);
  EXPECT_EQ(doc.at("schema_version").get<int>(), 2);
  EXPECT_FALSE(doc.at("ok").get<bool>());
  EXPECT_FALSE(doc.at("same").get<bool>());
  EXPECT_TRUE(ParseOrFail(Info({"--diff", "--json", "a.img", "a2.img"}).out).at("ok").get<bool>());
  const zt::Json& items = doc.at("items");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items.at(0).at("change").get<std::string>(), "changed");
  EXPECT_EQ(items.at(0).at("fields").at(1).at("field").get<std::string>(), "size");
  EXPECT_EQ(items.at(0).at("fields").at(1).at("b").get<uint64_t>(), 7u);
  EXPECT_EQ(items.at(0).at("fields").at(1).at("b_dec").get<std::string>(), "7");
  EXPECT_TRUE(items.at(0).at("fields").at(0).at("b_dec").is_null());  // sha256: no number
  EXPECT_EQ(items.at(1).at("change").get<std::string>(), "removed");
  EXPECT_TRUE(items.at(1).at("b_index").is_null());
  EXPECT_EQ(items.at(2).at("change").get<std::string>(), "added");

  zt::RunResult trouble = Info({"--diff", "a.img", "missing.img"});
  EXPECT_EQ(trouble.status, kUsage);
  EXPECT_EQ(trouble.out, "");
  EXPECT_EQ(trouble.err, "zarvok-info: missing.img: cannot open: No such file or directory\n");
}

// Names may repeat: extraction by index, and several items in one call.
TEST_F(InfoRelease, ExtractByIndexAndSeveralAtOnce) {
  Write("fw.img", zt::ImageBuilder().Add("dup", "a.bin", "first").Add("dup", "b.bin", "second").Add("x", "x.bin", "x"));
  zt::RunResult r = Info({"--extract-index", "1", "-o", "one.bin", "--extract", "x", "-o", "x.out",
                          "--extract-index=0", "-o", "zero.bin", "fw.img"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(zt::ReadFile(dir_ / "one.bin"), "second");
  EXPECT_EQ(zt::ReadFile(dir_ / "x.out"), "x");
  EXPECT_EQ(zt::ReadFile(dir_ / "zero.bin"), "first");
  EXPECT_EQ(Info({"--extract", "dup", "-o", "-", "fw.img"}).out, "first");

  zt::RunResult beyond = Info({"--extract-index", "3", "-o", "none.bin", "fw.img"});
  EXPECT_EQ(beyond.status, kNotFound);
  EXPECT_EQ(beyond.err, "zarvok-info: fw.img: no item #3 (the image has 3 items)\n");
  EXPECT_FALSE(zt::Exists(dir_ / "none.bin"));
}

// --no-verify --extract takes an intact item out of a damaged image, says so
// loudly and keeps the damaged status; what lies outside the file is never
// written; without --no-verify nothing is.
TEST_F(InfoRelease, NoVerifyExtractRecoversWhatTheFileStillHolds) {
  const std::string boot = zt::RandomBytes(20000, 1);
  Write("fw.img", TwoItems(0x8000, 0x2000, 0x1000, 0xA000));
  const uint64_t kernelAt = ParseOrFail(Info({"--json", "fw.img"}).out).at("items").at(1).at("offset").get<uint64_t>();
  const std::string whole = zt::ReadFile(dir_ / "fw.img");
  zt::WriteFile(dir_ / "fw.img", whole.substr(0, kernelAt + 100));
  const std::string cut = "zarvok-info: fw.img: truncated: the file holds " + Hex(kernelAt + 100) +
                          " bytes, its header gives the length " + Hex(whole.size() - 4) + " and a 4-byte CRC: " +
                          std::to_string(whole.size() - kernelAt - 100) + " bytes are missing\n";
  const std::string warning =
      "zarvok-info: fw.img: WARNING: the image failed its check; extracting all the same (--no-verify): the data "
      "written may be damaged\n";

  zt::RunResult refused = Info({"--extract", "bootloader", "-o", "boot.out", "fw.img"});
  EXPECT_EQ(refused.status, kDamaged);
  EXPECT_EQ(refused.err, cut);
  EXPECT_FALSE(zt::Exists(dir_ / "boot.out"));

  zt::RunResult recovered = Info({"--no-verify", "--extract", "bootloader", "-o", "boot.out", "fw.img"});
  EXPECT_EQ(recovered.status, kDamaged) << "the image is still damaged";
  EXPECT_EQ(recovered.err, cut + warning);
  EXPECT_TRUE(zt::ReadFile(dir_ / "boot.out") == boot);

  zt::RunResult outside = Info({"--force", "--extract", "kernel", "-o", "kernel.out", "fw.img"});
  EXPECT_EQ(outside.status, kDamaged);
  EXPECT_EQ(outside.err,
            cut + warning + "zarvok-info: fw.img: item #1 (kernel): its content lies outside the image; not written\n");
  EXPECT_FALSE(zt::Exists(dir_ / "kernel.out"));

  // A file that is no image has no table to take anything from.
  zt::WriteFile(dir_ / "other.img", "PK\x03\x04" + zt::RandomBytes(4000, 3));
  zt::RunResult other = Info({"--no-verify", "--extract", "bootloader", "-o", "other.out", "other.img"});
  EXPECT_EQ(other.status, kDamaged);
  EXPECT_EQ(other.err, "zarvok-info: other.img: not a Zarvok image: tag \"PK\\x03\\x04\" is not \"QVZK\"\n");
  EXPECT_FALSE(zt::Exists(dir_ / "other.out"));
}

// The modes' options compose into one verdict per run: "ok" in every JSON
// document is the exit status. Two items that -unpack writes to one file are
// a note for --verify and the listing, a problem for --check; --check with
// --checksums gives each item's sums after its verdict.
TEST_F(InfoRelease, OptionsComposeIntoOneVerdict) {
  Write("fw.img", SameOutput("second"));
  const std::string same = "items #0 (boot) and #1 (boot2) both unpack to Image/boot.img with different contents: "
                           "zarvok -unpack keeps the later";
  zt::RunResult verify = Info({"--verify", "fw.img"});
  EXPECT_EQ(verify.status, 0) << verify.err;
  ASSERT_NE(verify.out.find('\n'), std::string::npos);
  EXPECT_EQ(verify.out.substr(verify.out.find('\n') + 1), "fw.img: note: " + same + "\n");

  zt::RunResult listing = Info({"fw.img"});
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("\nUnpack:        " + same + "\n"), std::string::npos) << listing.out;

  struct Run {
    std::vector<std::string> args;
    int status;
  } runs[] = {{{"--verify", "--json", "fw.img"}, 0},
              {{"--json", "fw.img"}, 0},
              {{"--check", "--json", "fw.img"}, kMisfit},
              {{"--check", "--json", "--checksums", "fw.img"}, kMisfit}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args[0] + " " + run.args[1]);
    zt::RunResult r = Info(run.args);
    EXPECT_EQ(r.status, run.status) << r.err;
    const zt::Json doc = ParseOrFail(r.out);
    EXPECT_EQ(doc.at("ok").get<bool>(), run.status == 0);
    EXPECT_TRUE(doc.at("verdict").at("ok").get<bool>());
    EXPECT_TRUE(doc.at("layout_check").at("ok").get<bool>()) << "every item fits: the verdict is the same output's";
    ASSERT_EQ(doc.at("same_outputs").size(), 1u);
    const zt::Json& pair = doc.at("same_outputs").at(0);
    EXPECT_EQ(pair.at("items").dump(), "[0,1]");
    EXPECT_EQ(pair.at("output").get<std::string>(), "Image/boot.img");
    EXPECT_EQ(pair.at("text").get<std::string>(), same);
    EXPECT_EQ(doc.at("items").at(0).at("sha256").is_string(), run.args.size() == 4);
  }

  const zt::Json sums = ParseOrFail(Info({"--json", "--checksums", "fw.img"}).out);
  zt::RunResult check = Info({"--check", "--checksums", "fw.img"});
  EXPECT_EQ(check.status, kMisfit);
  const std::string image = zt::ReadFile(dir_ / "fw.img");
  std::string want = "fw.img: PROBLEMS, 3 items, CRC " +
                     Hex(zt::GetLe32(image, image.size() - 4), 8) +
                     ", 1 problem (partition unit: 1 byte)\nfw.img: PROBLEM: " + same + "\n" +
                     "fw.img: sha256 " + sums.at("image_sha256").get<std::string>() + "\n";
  const char* names[] = {"boot", "boot2", "parameter"};
  for (size_t i = 0; i < 3; ++i) {
    const zt::Json& item = sums.at("items").at(i);
    want += "fw.img: item #" + std::to_string(i) + " (" + names[i] + "): crc32 " +
            Hex(item.at("crc32").get<uint32_t>(), 8) + ", sha256 " + item.at("sha256").get<std::string>() + "\n";
  }
  EXPECT_EQ(check.out, want);
}

// Texts are exact: Latin-1 "caf\xE9" and UTF-8 "café" never read the same;
// values past 2^53 come also as exact decimal strings.
TEST_F(InfoRelease, JsonTextsAndLargeValuesAreExact) {
  std::string body =
      zt::ImageBuilder().Add("caf\xe9", "a.bin", "a").Add("caf\xc3\xa9", "b.bin", "b").Add("far", "far.bin", "").Body();
  // The empty item's offset high word: 0x200001 << 32 is past 2^53.
  const size_t file = zt::at::Record(2) + zt::at::kFile;
  body[file + 50] = 'H';
  zt::PutLe32(body, file + 51, 0x200001);
  zt::WriteFile(dir_ / "fw.img", zt::Seal(body));
  zt::RunResult r = Info({"--json", "fw.img"});
  ASSERT_EQ(r.status, 0) << r.err;  // the items have no partition: noted, not judged
  zt::Json doc = ParseOrFail(r.out);
  const zt::Json& latin = doc.at("items").at(0);
  EXPECT_TRUE(latin.at("name").is_null());
  EXPECT_EQ(latin.at("name_hex").get<std::string>(), "636166e9");
  const zt::Json& utf8 = doc.at("items").at(1);
  EXPECT_EQ(utf8.at("name").get<std::string>(), "caf\xc3\xa9");
  EXPECT_TRUE(utf8.at("name_hex").is_null());
  const zt::Json& far = doc.at("items").at(2);
  const uint64_t offset = (uint64_t(0x200001) << 32) | zt::GetLe32(body, zt::at::Record(2) + zt::at::kOffset);
  EXPECT_GT(offset, uint64_t(1) << 53);
  EXPECT_EQ(far.at("offset_dec").get<std::string>(), std::to_string(offset));
  EXPECT_EQ(far.at("offset").get<uint64_t>(), offset);
  EXPECT_EQ(far.at("offset_high").get<uint64_t>(), 0x200001u);
}

// A parameter item shorter than a container's framing, shown all the same:
// nothing is read for its layout (found by fuzzing: the length went negative).
TEST_F(InfoRelease, NoVerifyWithAContainerShorterThanItsFraming) {
  std::string body = zt::ImageBuilder()
                         .AddParameter("parameter", "parameter", "FIRMWARE_VER: 1.0\nmtdparts=f:0x1000@0x1000(a)\n")
                         .Body();
  zt::PutLe32(body, zt::at::Record(0) + zt::at::kItemSize, 3);
  zt::WriteFile(dir_ / "fw.img", zt::Seal(body));
  zt::RunResult r = Info({"--json", "--no-verify", "fw.img"});
  EXPECT_EQ(r.status, kDamaged);
  zt::Json doc = ParseOrFail(r.out);
  EXPECT_EQ(doc.at("verdict").at("reason").get<std::string>(), "container");
  EXPECT_EQ(doc.at("layout_problem").get<std::string>(), "the parameter item is too short to be a parameter container");
  EXPECT_EQ(doc.at("partitions").size(), 0u);
}

}  // namespace
