// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok -pack with a partition unit from the environment (ZARVOK_PART_UNIT,
// or the part_unit of the profile in ZARVOK_PROFILE): what the device would
// refuse is told on standard error, one line each, while standard output,
// the status and the image stay those of a pack without either.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "case_label.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

struct WarnCase {
  const char* label;
  size_t boot;          // bytes of boot.img; its partition holds 1 MiB in sectors
  const char* unit;     // ZARVOK_PART_UNIT; nullptr: not set
  std::string profile;  // device.toml's text; empty: ZARVOK_PROFILE not set
  const char* profilePath;  // ZARVOK_PROFILE when not "device.toml"
  std::string err;      // standard error, whole
};

class PackWarnings : public ::testing::TestWithParam<WarnCase> {
 protected:
  // Packs the release in dir_/src into image with the variables given and
  // no other unit or profile from the environment.
  zt::RunResult Pack(const std::string& image, const char* unit, const char* profile) {
    return zt::Zarvok({"-pack", "src", image}, zt::RunOptions{dir_.path(), [unit, profile] {
                                                  unsetenv("ZARVOK_PART_UNIT");
                                                  unsetenv("ZARVOK_PROFILE");
                                                  if (unit) setenv("ZARVOK_PART_UNIT", unit, 1);
                                                  if (profile) setenv("ZARVOK_PROFILE", profile, 1);
                                                }});
  }

  // A release whose parameter file counts 512-byte sectors: uboot 256 KiB,
  // boot 1 MiB, rootfs 2 MiB, userdata the rest from 4352 KiB on.
  void WriteRelease(size_t uiBoot) {
    const std::string src = dir_ / "src";
    zt::WriteFile(src + "/package-file",
                  "parameter parameter\nuboot Image/uboot.bin\nboot Image/boot.img\nrootfs Image/rootfs.img\n"
                  "userdata Image/userdata.img\n");
    zt::WriteFile(src + "/parameter",
                  "FIRMWARE_VER: 3.1.0\nMACHINE_MODEL: ZV-EVB3288\nCMDLINE: console=ttyS2 mtdparts=zv-flash:"
                  "0x200@0x800(uboot),0x800@0xA00(boot),0x1000@0x1200(rootfs),-@0x2200(userdata)\n");
    zt::WriteFile(src + "/Image/uboot.bin", zt::RandomBytes(100000, 1));
    zt::WriteFile(src + "/Image/boot.img", zt::RandomBytes(uiBoot, 2));
    zt::WriteFile(src + "/Image/rootfs.img", zt::RandomBytes(1000000, 3));
    zt::WriteFile(src + "/Image/userdata.img", zt::RandomBytes(4096, 4));
  }

  zt::TempDir dir_;
};

TEST_P(PackWarnings, OnStandardErrorOnly) {
  const WarnCase& c = GetParam();
  WriteRelease(c.boot);
  const char* profile = nullptr;
  if (!c.profile.empty()) {
    zt::WriteFile(dir_ / "device.toml", c.profile);
    profile = "device.toml";
  }
  if (c.profilePath) profile = c.profilePath;
  const zt::RunResult plain = Pack("plain.img", nullptr, nullptr);
  const zt::RunResult warned = Pack("warned.img", c.unit, profile);
  EXPECT_EQ(warned.err, c.err);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(warned.out, plain.out);
  EXPECT_EQ(zt::ReadFile(dir_ / "warned.img"), zt::ReadFile(dir_ / "plain.img"));
}

const char kBootMisfit[] =
    "Warning:<CheckLayout> item #2 (boot) does not fit its partition(size:1572864)(partition:1048576)"
    "(over:524288), see zarvok-info --check\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PackWarnings,
    ::testing::Values(
        WarnCase{"no_unit_known", 1572864, nullptr, "", nullptr, ""},
        WarnCase{"unit_variable_misfit", 1572864, "sectors", "", nullptr, kBootMisfit},
        WarnCase{"unit_variable_every_item_fits", 600000, "sectors", "", nullptr, ""},
        WarnCase{"profile_unit_over_variable", 1572864, "bytes", "[device]\npart_unit = \"sectors\"\n", nullptr,
                 kBootMisfit},
        WarnCase{"profile_required_missing", 600000, nullptr,
                 "[device]\npart_unit = \"sectors\"\n\n[rules]\nrequired = [\"boot\", \"recovery\"]\n", nullptr,
                 "Warning:<CheckLayout> required item recovery is not in the image (device.toml:5: required), "
                 "see zarvok-info --check\n"},
        WarnCase{"profile_flash_size_and_misfit", 1572864, nullptr,
                 "[device]\npart_unit = \"sectors\"\nflash_size = \"4 MiB\"\n", nullptr,
                 std::string(kBootMisfit) +
                     "Warning:<CheckLayout> partition #2 (rootfs) ends at 4456448 bytes, past the flash_size of 4194304 bytes "
                     "(device.toml:3: flash_size), see zarvok-info --check\n"},
        WarnCase{"profile_min_free_percent", 996148, nullptr,
                 "[device]\npart_unit = \"sectors\"\n\n[rules]\nmin_free = \"10%\"\n", nullptr,
                 "Warning:<CheckLayout> item #2 (boot) leaves too little of its partition free(size:996148)"
                 "(partition:1048576)(free:52428), under the min_free of 10% (device.toml:5: min_free), see "
                 "zarvok-info --check\n"},
        WarnCase{"profile_min_free_size", 996148, "sectors", "[rules]\nmin_free = \"100 KiB\"\n", nullptr,
                 "Warning:<CheckLayout> item #2 (boot) leaves too little of its partition free(size:996148)"
                 "(partition:1048576)(free:52428), under the min_free of 102400 bytes (device.toml:2: min_free), "
                 "see zarvok-info --check\n"},
        WarnCase{"profile_without_unit_required_only", 1572864, nullptr,
                 "[rules]\nrequired = [\"recovery\"]\n", nullptr,
                 "Warning:<CheckLayout> required item recovery is not in the image (device.toml:2: required), "
                 "see zarvok-info --check\n"},
        WarnCase{"profile_required_name_escaped", 600000, nullptr,
                 "[rules]\nrequired = [\"re\\u001b[2Jcovery\"]\n", nullptr,
                 "Warning:<CheckLayout> required item re\\x1B[2Jcovery is not in the image "
                 "(device.toml:2: required), see zarvok-info --check\n"},
        WarnCase{"profile_unreadable", 1572864, "sectors", "", "missing.toml",
                 "Warning:<LoadProfile> cannot read the profile,err=2,file=missing.toml, see zarvok-info --check\n"},
        WarnCase{"profile_bad_key", 1572864, nullptr, "[device]\nflash = \"4 MiB\"\n", nullptr,
                 "Warning:<LoadProfile> cannot read the profile,file=device.toml:2(device.flash: unknown key), see zarvok-info --check\n"},
        WarnCase{"unit_variable_unreadable", 1572864, "furlongs\x1b", "", nullptr,
                 "Warning:<CheckLayout> ZARVOK_PART_UNIT is not a partition unit(furlongs\\x1B), "
                 "see zarvok-info --check\n"}));

}  // namespace
