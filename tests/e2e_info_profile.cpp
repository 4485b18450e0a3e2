// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info with a device profile, on images that zarvok -pack made: the
// release gate's faults (a wrong unit with and without a flash size, a full
// partition, an item that grew, a changed item that must not change, a
// missing item), the unit's precedence, the listing that notes what --check
// judges, and profiles that do not read, each with its exact message.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "case_label.h"
#include "image_builder.h"
#include "json_oracle.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

constexpr int kUsage = 2, kMisfit = 6;

// A release's parameter file: its partitions in 512-byte sectors
// (uboot 256 KiB, boot 1 MiB, rootfs 2 MiB, userdata the rest), or the same
// partitions written in bytes. userdata holds a small item of its own.
std::string Parameter(bool bInBytes) {
  const char* strParts = bInBytes ? "0x40000@0x100000(uboot),0x100000@0x140000(boot),0x200000@0x240000(rootfs),"
                                    "-@0x440000(userdata)"
                                  : "0x200@0x800(uboot),0x800@0xA00(boot),0x1000@0x1200(rootfs),-@0x2200(userdata)";
  return std::string("FIRMWARE_VER: 3.1.0\nMACHINE_MODEL: ZV-EVB3288\nCMDLINE: console=ttyS2 mtdparts=zv-flash:") +
         strParts + "\n";
}

// One release: its items' sizes and the seed of uboot's bytes.
struct Release {
  size_t uboot = 100000, boot = 600000, rootfs = 1000000;
  unsigned ubootSeed = 1;
  bool bInBytes = false;
  bool bWithBoot = true;
};

class InfoProfile : public ::testing::Test {
 protected:
  // Packs a release with zarvok -pack into name.
  void Pack(const std::string& name, const Release& r) {
    const std::string src = dir_ / (name + ".src");
    mkdir(src.c_str(), 0755);
    mkdir((src + "/Image").c_str(), 0755);
    std::string list = "parameter parameter\nuboot Image/uboot.bin\nrootfs Image/rootfs.img\n";
    if (r.bWithBoot) list += "boot Image/boot.img\n";
    list += "userdata Image/userdata.img\n";
    zt::WriteFile(src + "/package-file", list);
    zt::WriteFile(src + "/parameter", Parameter(r.bInBytes));
    zt::WriteFile(src + "/Image/uboot.bin", zt::RandomBytes(r.uboot, r.ubootSeed));
    zt::WriteFile(src + "/Image/boot.img", zt::RandomBytes(r.boot, 2));
    zt::WriteFile(src + "/Image/rootfs.img", zt::RandomBytes(r.rootfs, 3));
    zt::WriteFile(src + "/Image/userdata.img", zt::RandomBytes(4096, 4));
    const zt::RunResult packed = zt::Zarvok({"-pack", src, dir_ / name});
    ASSERT_EQ(packed.status, 0) << packed.out;
  }

  // zarvok-info in the test's directory, with the variables given and no
  // other unit or profile from the environment.
  zt::RunResult Info(const std::vector<std::string>& args, const char* strUnit = nullptr,
                     const char* strProfile = nullptr) {
    return zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), [strUnit, strProfile] {
                                                 unsetenv("ZARVOK_PART_UNIT");
                                                 unsetenv("ZARVOK_PROFILE");
                                                 if (strUnit) setenv("ZARVOK_PART_UNIT", strUnit, 1);
                                                 if (strProfile) setenv("ZARVOK_PROFILE", strProfile, 1);
                                               }});
  }

  // The image's stored CRC as the verdict prints it.
  std::string Crc(const std::string& name) {
    const std::string bytes = zt::ReadFile(dir_ / name);
    char text[16];
    snprintf(text, sizeof text, "0x%08X", zt::GetLe32(bytes, bytes.size() - 4));
    return text;
  }

  zt::TempDir dir_;
};

// The faults a release gate must catch, each with --check's exact lines.
struct GateCase {
  const char* label;
  Release release;
  std::string profile;
  const char* unitVariable;  // ZARVOK_PART_UNIT; nullptr: not set
  bool bPrevious;            // --previous last.img (a release with the defaults)
  int status;
  std::vector<std::string> lines;  // after "new.img: "; "CRC" stands for the image's
};

class InfoGate : public InfoProfile, public ::testing::WithParamInterface<GateCase> {};

TEST_P(InfoGate, NamesTheRuleAndItsNumbers) {
  const GateCase& c = GetParam();
  Pack("new.img", c.release);
  if (c.bPrevious) Pack("last.img", Release());
  zt::WriteFile(dir_ / "device.toml", c.profile);
  std::vector<std::string> args = {"--check", "--profile", "device.toml"};
  if (c.bPrevious) args.insert(args.end(), {"--previous", "last.img"});
  args.push_back("new.img");
  const zt::RunResult r = Info(args, c.unitVariable);
  std::string want;
  for (std::string line : c.lines) {
    const size_t at = line.find("CRC ");
    if (at != std::string::npos && line.compare(at + 4, 3, "CRC") == 0) line.replace(at + 4, 3, Crc("new.img"));
    want += "new.img: " + line + "\n";
  }
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.status);
}

Release InBytes() {
  Release r;
  r.bInBytes = true;
  return r;
}
Release FullBoot() {
  Release r;
  r.boot = 996148;  // 95.0 % of 1 MiB
  return r;
}
Release GrownRootfs() {
  Release r;
  r.rootfs = 1080000;  // 8 % over the last release's
  return r;
}
Release OtherUboot() {
  Release r;
  r.ubootSeed = 7;  // the same size, other bytes
  return r;
}
Release WithoutBoot() {
  Release r;
  r.bWithBoot = false;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InfoGate,
    ::testing::Values(
        GateCase{"GoodRelease", Release(),
                 "[device]\npart_unit = \"sectors\"\nflash_size = \"8 MiB\"\n[rules]\nmin_free = \"10%\"\n"
                 "max_growth = \"5%\"\nunchanged = [\"uboot\"]\nrequired = [\"boot\", \"rootfs\"]\n",
                 nullptr, true, 0,
                 {"OK, 5 items, CRC CRC, every item fits its partition (partition unit: 512 bytes, from device.toml)"}},
        GateCase{"WrongUnitWithoutFlashSize", InBytes(), "[rules]\nrequired = [\"boot\"]\n", "sectors", false,
                 kMisfit,
                 {"PROBLEMS, 5 items, CRC CRC, 1 problem (partition unit: 512 bytes, from ZARVOK_PART_UNIT)",
                  "PROBLEM: with a partition unit of 512 bytes, every item with a fixed-size partition fills under "
                  "1 % of it (the fullest, item #3 (boot), 600000 bytes (585.9 KiB) of 536870912 bytes (512 MiB))",
                  "hint: if the parameter file counts bytes (--part-unit bytes, part_unit = \"bytes\" in the "
                  "profile, or ZARVOK_PART_UNIT=bytes for every run), every item fits and no two items' flash "
                  "ranges overlap"}},
        GateCase{"WrongUnitWithFlashSize", InBytes(), "[device]\npart_unit = \"sectors\"\nflash_size = \"8 MiB\"\n",
                 nullptr, false, kMisfit,
                 {"PROBLEMS, 5 items, CRC CRC, 1 problem (partition unit: 512 bytes, from device.toml)",
                  "PROBLEM: with a partition unit of 512 bytes, partition #2 (rootfs) ends at 2281701376 bytes "
                  "(2.1 GiB), past the flash size of 8388608 bytes (8 MiB) (device.toml:3: flash_size)",
                  "hint: if the parameter file counts bytes (--part-unit bytes, part_unit = \"bytes\" in the "
                  "profile, or ZARVOK_PART_UNIT=bytes for every run), every item fits and no two items' flash "
                  "ranges overlap"}},
        GateCase{"PartitionFull", FullBoot(), "[device]\npart_unit = \"sectors\"\n\n[rules]\nmin_free = \"10%\"\n",
                 nullptr, false, kMisfit,
                 {"PROBLEMS, 5 items, CRC CRC, 1 problem (partition unit: 512 bytes, from device.toml)",
                  "PROBLEM: item #3 (boot) fills 95.0 % of its partition of 1048576 bytes (1 MiB): 52428 bytes "
                  "(51.2 KiB) free, under the min_free of 10% (device.toml:5: min_free)"}},
        GateCase{"FreeAsASize", Release(), "[device]\npart_unit = 512\n[rules]\nmin_free = \"2 MiB\"\n", nullptr,
                 false, kMisfit,
                 {"PROBLEMS, 5 items, CRC CRC, 3 problems (partition unit: 512 bytes, from device.toml)",
                  "PROBLEM: item #1 (uboot) fills 38.1 % of its partition of 262144 bytes (256 KiB): 162144 bytes "
                  "(158.3 KiB) free, under the min_free of 2097152 bytes (2 MiB) (device.toml:4: min_free)",
                  "PROBLEM: item #2 (rootfs) fills 47.6 % of its partition of 2097152 bytes (2 MiB): 1097152 bytes "
                  "(1.0 MiB) free, under the min_free of 2097152 bytes (2 MiB) (device.toml:4: min_free)",
                  "PROBLEM: item #3 (boot) fills 57.2 % of its partition of 1048576 bytes (1 MiB): 448576 bytes "
                  "(438.1 KiB) free, under the min_free of 2097152 bytes (2 MiB) (device.toml:4: min_free)"}},
        GateCase{"ItemGrew", GrownRootfs(), "[device]\npart_unit = \"sectors\"\n[rules]\nmax_growth = \"5%\"\n",
                 nullptr, true, kMisfit,
                 {"PROBLEMS, 5 items, CRC CRC, 1 problem (partition unit: 512 bytes, from device.toml)",
                  "PROBLEM: item #2 (rootfs) grew from 1000000 bytes (976.6 KiB) to 1080000 bytes (1.0 MiB) (+8.0 %) "
                  "against last.img, over the max_growth of 5% (device.toml:4: max_growth)"}},
        GateCase{"UnchangedItemChanged", OtherUboot(),
                 "[device]\npart_unit = \"sectors\"\n[rules]\nunchanged = [\"uboot\", \"spl\"]\n", nullptr, true,
                 kMisfit,
                 {"PROBLEMS, 5 items, CRC CRC, 2 problems (partition unit: 512 bytes, from device.toml)",
                  "PROBLEM: item #1 (uboot) differs from item #1 of last.img, which it must equal (device.toml:4: "
                  "unchanged)",
                  "PROBLEM: unchanged item 'spl' is not in the image (device.toml:4: unchanged)"}},
        GateCase{"RequiredItemMissing", WithoutBoot(),
                 "[device]\npart_unit = \"sectors\"\n[rules]\nrequired = [\n  \"boot\",\n  \"rootfs\",\n]\n",
                 nullptr, false, kMisfit,
                 {"PROBLEMS, 4 items, CRC CRC, 1 problem (partition unit: 512 bytes, from device.toml)",
                  "PROBLEM: required item 'boot' is not in the image (device.toml:4: required)",
                  "note: partition #1 (boot) holds no item"}}),
    zt::ByLabel());

// The listing and --checksums need no unit: the same wrong unit is a note
// there, and their status stays 0; --json carries the rule's kind.
TEST_F(InfoProfile, ListingNotesWhatCheckJudges) {
  Pack("new.img", InBytes());
  zt::WriteFile(dir_ / "device.toml", "[device]\npart_unit = \"sectors\"\nflash_size = \"8 MiB\"\n");
  const std::string strLine =
      "  note: with a partition unit of 512 bytes, partition #2 (rootfs) ends at 2281701376 bytes (2.1 GiB), "
      "past the flash size of 8388608 bytes (8 MiB) (device.toml:3: flash_size)\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"new.img"}, std::vector<std::string>{"--checksums", "new.img"}}) {
    SCOPED_TRACE(args.front());
    const zt::RunResult r = Info(args, nullptr, "device.toml");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nLayout check (partition unit: 512 bytes, from device.toml):\n" + strLine),
              std::string::npos)
        << r.out;
  }
  const zt::RunResult json = Info({"--check", "--json", "new.img"}, nullptr, "device.toml");
  EXPECT_EQ(json.status, kMisfit);
  std::string error;
  const zt::Json doc = zt::ParseJson(json.out, &error);
  ASSERT_EQ(error, "") << json.out;
  EXPECT_FALSE(doc.at("ok").get<bool>());
  EXPECT_EQ(doc.at("part_unit_source").get<std::string>(), "profile");
  const zt::Json& problem = doc.at("layout_check").at("problems").at(0);
  EXPECT_EQ(problem.at("kind").get<std::string>(), "flash_size");
  EXPECT_EQ(problem.at("partitions"), zt::Json::array({2}));
  EXPECT_EQ(doc.at("layout_check").at("hints").at(0).at("kind").get<std::string>(), "other_unit");
}

// --part-unit over the profile's part_unit over ZARVOK_PART_UNIT.
TEST_F(InfoProfile, UnitComesFromTheOptionThenTheProfileThenTheEnvironment) {
  Pack("new.img", Release());
  zt::WriteFile(dir_ / "device.toml", "[device]\npart_unit = \"sectors\"\n");
  zt::WriteFile(dir_ / "rules.toml", "[rules]\nrequired = [\"boot\"]\n");
  struct Row {
    std::vector<std::string> args;
    const char* unitVariable;
    std::string unit;
  };
  for (const Row& row : {Row{{"--profile", "device.toml", "--part-unit", "bytes"}, "sectors", "1 byte"},
                         Row{{"--profile", "device.toml"}, "bytes", "512 bytes, from device.toml"},
                         Row{{"--profile", "rules.toml"}, "sectors", "512 bytes, from ZARVOK_PART_UNIT"}}) {
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back("new.img");
    const zt::RunResult r = Info(args, row.unitVariable);
    SCOPED_TRACE(row.unit);
    EXPECT_NE(r.out.find("(partition unit: " + row.unit + ")\n"), std::string::npos) << r.out;
  }
}

// The README's gate on the bundled example with its profile: a release
// passes against itself, and one whose bootloader grew fails it.
TEST_F(InfoProfile, ExampleProfileGatesTheExample) {
  const std::string profile = std::string(ZARVOK_EXAMPLES) + "/device.toml";
  ASSERT_EQ(zt::Zarvok({"-pack", std::string(ZARVOK_EXAMPLES) + "/firmware", dir_ / "last.img"}).status, 0);
  const zt::RunResult same = Info({"--check", "--profile", profile, "--previous", "last.img", "last.img"});
  EXPECT_EQ(same.status, 0) << same.out;
  const zt::RunResult previousOnly = Info({"--check", "--previous", "last.img", "last.img"}, nullptr, profile.c_str());
  EXPECT_EQ(previousOnly.out, same.out) << "ZARVOK_PROFILE names the same profile";
}

// --diff with a profile names, after the release note, each release rule
// the new image breaks against the old one, in --check's words; its status
// stays the comparison's (1: they differ). Without a profile the note is
// as it was: no rule line, no "rules" key.
TEST_F(InfoProfile, DiffNamesTheRulesTheNewImageBreaks) {
  Release grown = GrownRootfs();
  grown.ubootSeed = OtherUboot().ubootSeed;
  Pack("new.img", grown);
  Pack("last.img", Release());
  zt::WriteFile(dir_ / "device.toml",
                "[device]\npart_unit = \"sectors\"\n[rules]\nmax_growth = \"5%\"\nunchanged = [\"uboot\"]\n");
  const std::vector<std::string> rules = {
      "rule: item #2 (rootfs) grew from 1000000 bytes (976.6 KiB) to 1080000 bytes (1.0 MiB) (+8.0 %) against "
      "last.img, over the max_growth of 5% (device.toml:4: max_growth)",
      "rule: item #1 (uboot) differs from item #1 of last.img, which it must equal (device.toml:5: unchanged)"};
  const zt::RunResult plain = Info({"--diff", "last.img", "new.img"}, "sectors");
  EXPECT_EQ(plain.status, 1) << plain.err;
  EXPECT_EQ(plain.out.find("rule: "), std::string::npos) << plain.out;
  for (const char* strVariable : {static_cast<const char*>(nullptr), "device.toml"}) {
    SCOPED_TRACE(strVariable ? "ZARVOK_PROFILE" : "--profile");
    std::vector<std::string> args = {"--diff", "last.img", "new.img"};
    if (!strVariable) args.insert(args.begin() + 1, {"--profile", "device.toml"});
    const zt::RunResult r = Info(args, nullptr, strVariable);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, plain.out + rules[0] + "\n" + rules[1] + "\n");
  }

  std::string error;
  const zt::RunResult plainJson = Info({"--diff", "--json", "last.img", "new.img"}, "sectors");
  const zt::Json plainDoc = zt::ParseJson(plainJson.out, &error);
  ASSERT_EQ(error, "") << plainJson.out;
  EXPECT_FALSE(plainDoc.contains("rules")) << plainJson.out;
  const zt::RunResult json = Info({"--diff", "--json", "--profile", "device.toml", "last.img", "new.img"});
  EXPECT_EQ(json.status, 1) << json.err;
  const zt::Json doc = zt::ParseJson(json.out, &error);
  ASSERT_EQ(error, "") << json.out;
  EXPECT_EQ(doc.at("rules"), zt::Json::array({zt::Json::object({{"kind", "max_growth"},
                                                                 {"a_index", 2},
                                                                 {"b_index", 2},
                                                                 {"text", rules[0].substr(6)}}),
                                              zt::Json::object({{"kind", "unchanged"},
                                                                {"a_index", 1},
                                                                {"b_index", 1},
                                                                {"text", rules[1].substr(6)}})}));
  zt::Json rest = doc;
  rest.erase("rules");
  EXPECT_EQ(rest, plainDoc) << "the rules are all a profile adds";

  // Images that break no rule: an empty list, and the same text as without.
  const zt::RunResult same = Info({"--diff", "--json", "--profile", "device.toml", "last.img", "last.img"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(zt::ParseJson(same.out, &error).at("rules"), zt::Json::array()) << same.out;
  // The same images with a rule they break still are the same: status 0.
  zt::WriteFile(dir_ / "spl.toml", "[rules]\nunchanged = [\"spl\"]\n");
  const zt::RunResult noSpl = Info({"--diff", "--profile", "spl.toml", "last.img", "last.img"});
  EXPECT_EQ(noSpl.status, 0) << noSpl.err;
  EXPECT_EQ(noSpl.out, "rule: unchanged item 'spl' is not in the image (spl.toml:2: unchanged)\n");
}

// --previous that cannot be read: the check cannot compare (2).
TEST_F(InfoProfile, PreviousThatCannotBeReadCannotBeCompared) {
  Pack("new.img", Release());
  zt::WriteFile(dir_ / "device.toml", "[rules]\nmax_growth = \"5%\"\n");
  const zt::RunResult r = Info({"--check", "--profile", "device.toml", "--previous", "gone.img", "new.img"});
  EXPECT_EQ(r.status, kUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zarvok-info: gone.img: cannot open: No such file or directory (--previous: cannot compare)\n");
  const zt::RunResult listing = Info({"--previous", "new.img", "new.img"});
  EXPECT_EQ(listing.status, kUsage);
  EXPECT_EQ(listing.err, "zarvok-info: --previous is only for --check\nTry 'zarvok-info --help' for more information.\n");
}

// A profile that does not read is a usage error naming its file, line and
// key, before any image is read.
struct BadProfileCase {
  const char* label;
  std::string text;  // the profile's bytes (none written for "Missing")
  std::string err;   // after "zarvok-info: "
};

class InfoBadProfile : public InfoProfile, public ::testing::WithParamInterface<BadProfileCase> {};

TEST_P(InfoBadProfile, IsAUsageErrorWithItsPlace) {
  if (GetParam().label != std::string("Missing")) zt::WriteFile(dir_ / "device.toml", GetParam().text);
  for (const char* strVariable : {static_cast<const char*>(nullptr), "device.toml"}) {
    const std::vector<std::string> args = strVariable ? std::vector<std::string>{"--check", "no.img"}
                                                      : std::vector<std::string>{"--check", "--profile", "device.toml", "no.img"};
    const zt::RunResult r = Info(args, nullptr, strVariable);
    SCOPED_TRACE(strVariable ? "ZARVOK_PROFILE" : "--profile");
    EXPECT_EQ(r.status, kUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zarvok-info: " + GetParam().err + "\nTry 'zarvok-info --help' for more information.\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, InfoBadProfile,
    ::testing::Values(
        BadProfileCase{"Missing", "", "device.toml: cannot open the profile: No such file or directory"},
        BadProfileCase{"NotToml", "[device]\nflash_size = 32 GiB\n",
                       "device.toml:2:17: not TOML: Error while parsing key-value pair: expected a comment or "
                       "whitespace, saw 'G'"},
        BadProfileCase{"UnknownTable", "[devise]\npart_unit = \"sectors\"\n",
                       "device.toml:1: unknown table [devise] (a profile has [device] part_unit and flash_size, "
                       "[rules] min_free, max_growth, unchanged and required)"},
        BadProfileCase{"UnknownKey", "[device]\npart_unit = \"sectors\"\n\n[rules]\nmin_fre = \"10%\"\n",
                       "device.toml:5: unknown key rules.min_fre (a profile has [device] part_unit and flash_size, "
                       "[rules] min_free, max_growth, unchanged and required)"},
        BadProfileCase{"KeyOutsideATable", "flash_size = \"32 GiB\"\n",
                       "device.toml:1: unknown key flash_size (a profile has [device] part_unit and flash_size, "
                       "[rules] min_free, max_growth, unchanged and required)"},
        BadProfileCase{"BadSize", "[device]\nflash_size = \"32 GB\"\n",
                       "device.toml:2: device.flash_size takes a size (\"32 GiB\", \"4 MiB\" or a number of bytes), "
                       "not '32 GB'"},
        BadProfileCase{"NegativeSize", "[device]\nflash_size = -1\n",
                       "device.toml:2: device.flash_size takes a size (\"32 GiB\", \"4 MiB\" or a number of bytes), "
                       "not '-1'"},
        BadProfileCase{"SizeTooLarge", "[device]\nflash_size = \"16777216 TiB\"\n",
                       "device.toml:2: device.flash_size takes a size (\"32 GiB\", \"4 MiB\" or a number of bytes), "
                       "not '16777216 TiB'"},
        BadProfileCase{"PercentageForTheFlash", "[device]\nflash_size = \"10%\"\n",
                       "device.toml:2: device.flash_size takes a size (\"32 GiB\", \"4 MiB\" or a number of bytes), "
                       "not '10%'"},
        BadProfileCase{"BadPercentage", "[rules]\nmin_free = \"10.555%\"\n",
                       "device.toml:2: rules.min_free takes a percentage (\"10%\") or a size (\"4 MiB\" or a number "
                       "of bytes), not '10.555%'"},
        BadProfileCase{"PercentageOver100", "[rules]\nmax_growth = \"101%\"\n",
                       "device.toml:2: rules.max_growth takes a percentage (\"10%\") or a size (\"4 MiB\" or a "
                       "number of bytes), not '101%'"},
        BadProfileCase{"PercentageAsANumber", "[rules]\nmin_free = 0.1\n",
                       "device.toml:2: rules.min_free takes a percentage (\"10%\") or a size (\"4 MiB\" or a number "
                       "of bytes), not '0.100000'"},
        BadProfileCase{"BadUnit", "[device]\npart_unit = \"blocks\"\n",
                       "device.toml:2: device.part_unit takes 'bytes', 'sectors' or the bytes per partition unit, "
                       "from 1 to 2147483648, not 'blocks'"},
        BadProfileCase{"UnitZero", "[device]\npart_unit = 0\n",
                       "device.toml:2: device.part_unit takes 'bytes', 'sectors' or the bytes per partition unit, "
                       "from 1 to 2147483648, not '0'"},
        BadProfileCase{"NamesNotAnArray", "[rules]\nrequired = \"boot\"\n",
                       "device.toml:2: rules.required takes an array of item names, not 'boot'"},
        BadProfileCase{"NameNotAString", "[rules]\nunchanged = [\"uboot\",\n  7]\n",
                       "device.toml:3: rules.unchanged takes an array of item names, not '7'"},
        BadProfileCase{"TableForAValue", "[device]\nflash_size = { size = 4 }\n",
                       "device.toml:2: device.flash_size takes a size (\"32 GiB\", \"4 MiB\" or a number of bytes), "
                       "not '{...}'"},
        BadProfileCase{"EscapedKey", "[rules]\n\"min\\u001b[31m\" = 1\n",
                       "device.toml:2: unknown key rules.min\\x1B[31m (a profile has [device] part_unit and "
                       "flash_size, [rules] min_free, max_growth, unchanged and required)"}),
    zt::ByLabel());

}  // namespace
