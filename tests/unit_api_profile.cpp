// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Device profiles through the C API: every value form each key takes, read
// exactly, with the line of its key; the files that cannot be read; and the
// fault's place, key and value for a profile that does not read.
#include <sys/stat.h>
#include <unistd.h>
#include <zarvok/zarvok.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_label.h"
#include "support/test_support.h"

namespace {

using zt::operator<<;

// One setting as a profile gives it.
struct ValueCase {
  const char* label;
  std::string text;
  zarvok_profile_setting setting;
  bool bPercent;
  uint64_t ulBytes;
  uint32_t uiPercentX100;
  uint32_t uiLine;
};

class ProfileValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ProfileValue, ReadsExactly) {
  const ValueCase& c = GetParam();
  zt::TempDir dir;
  zt::WriteFile(dir / "p.toml", c.text);
  zarvok_profile* profile = nullptr;
  zarvok_error error;
  ASSERT_EQ(zarvok_profile_open((dir / "p.toml").c_str(), &profile, nullptr, &error), ZARVOK_OK) << error.message;
  zarvok_profile_value value;
  ASSERT_EQ(zarvok_profile_get(profile, c.setting, &value), ZARVOK_OK);
  EXPECT_EQ(value.set, 1);
  EXPECT_EQ(value.is_percent, int(c.bPercent));
  EXPECT_EQ(value.bytes, c.ulBytes);
  EXPECT_EQ(value.percent_x100, c.uiPercentX100);
  EXPECT_EQ(value.line, c.uiLine);
  // Every other setting is left unset.
  for (int other = ZARVOK_PROFILE_PART_UNIT; other <= ZARVOK_PROFILE_REQUIRED; ++other) {
    if (other == c.setting) continue;
    ASSERT_EQ(zarvok_profile_get(profile, zarvok_profile_setting(other), &value), ZARVOK_OK);
    EXPECT_EQ(value.set, 0) << other;
  }
  zarvok_profile_close(profile);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ProfileValue,
    ::testing::Values(
        ValueCase{"UnitSectors", "[device]\npart_unit = \"sectors\"\n", ZARVOK_PROFILE_PART_UNIT, false, 512, 0, 2},
        ValueCase{"UnitBytes", "[device]\npart_unit = \"bytes\"\n", ZARVOK_PROFILE_PART_UNIT, false, 1, 0, 2},
        ValueCase{"UnitNumber", "\n[device]\n\npart_unit = 4096\n", ZARVOK_PROFILE_PART_UNIT, false, 4096, 0, 4},
        ValueCase{"UnitLargest", "[device]\npart_unit = 2147483648\n", ZARVOK_PROFILE_PART_UNIT, false, 1ull << 31, 0,
                  2},
        ValueCase{"FlashGiB", "[device]\nflash_size = \"32 GiB\"\n", ZARVOK_PROFILE_FLASH_SIZE, false, 32ull << 30, 0,
                  2},
        ValueCase{"FlashWithoutBlank", "[device]\nflash_size = \"4MiB\"\n", ZARVOK_PROFILE_FLASH_SIZE, false,
                  4ull << 20, 0, 2},
        ValueCase{"FlashTiB", "[device]\nflash_size = \"16777215 TiB\"\n", ZARVOK_PROFILE_FLASH_SIZE, false,
                  16777215ull << 40, 0, 2},
        ValueCase{"FlashNumber", "[device]\nflash_size = 3959422976\n", ZARVOK_PROFILE_FLASH_SIZE, false, 3959422976ull,
                  0, 2},
        ValueCase{"FlashInBytes", "[device]\nflash_size = \"4096 bytes\"\n", ZARVOK_PROFILE_FLASH_SIZE, false, 4096, 0,
                  2},
        ValueCase{"FreePercent", "[rules]\nmin_free = \"10%\"\n", ZARVOK_PROFILE_MIN_FREE, true, 0, 1000, 2},
        ValueCase{"FreeOneDecimal", "[rules]\nmin_free = \"2.5%\"\n", ZARVOK_PROFILE_MIN_FREE, true, 0, 250, 2},
        ValueCase{"FreeTwoDecimals", "[rules]\nmin_free = \"0.25%\"\n", ZARVOK_PROFILE_MIN_FREE, true, 0, 25, 2},
        ValueCase{"FreeAll", "[rules]\nmin_free = \"100%\"\n", ZARVOK_PROFILE_MIN_FREE, true, 0, 10000, 2},
        ValueCase{"FreeSize", "[rules]\nmin_free = \"4 MiB\"\n", ZARVOK_PROFILE_MIN_FREE, false, 4ull << 20, 0, 2},
        ValueCase{"GrowthNumber", "[rules]\nmax_growth = 0\n", ZARVOK_PROFILE_MAX_GROWTH, false, 0, 0, 2},
        ValueCase{"DottedKey", "device.flash_size = \"1 KiB\"\n", ZARVOK_PROFILE_FLASH_SIZE, false, 1024, 0, 1}),
    zt::ByLabel());

TEST(ProfileNames, KeepTheirOrderAndBytes) {
  zt::TempDir dir;
  zt::WriteFile(dir / "p.toml", "[rules]\nrequired = [\"boot\", \"Root\\u00e9\", \"\"]\nunchanged = []\n");
  zarvok_profile* profile = nullptr;
  zarvok_error error;
  ASSERT_EQ(zarvok_profile_open((dir / "p.toml").c_str(), &profile, nullptr, &error), ZARVOK_OK) << error.message;
  zarvok_profile_value value;
  ASSERT_EQ(zarvok_profile_get(profile, ZARVOK_PROFILE_REQUIRED, &value), ZARVOK_OK);
  ASSERT_EQ(value.name_count, 3u);
  std::vector<std::string> names;
  for (size_t i = 0; i < value.name_count; ++i) names.emplace_back(value.names[i].data, value.names[i].size);
  EXPECT_EQ(names, (std::vector<std::string>{"boot", "Root\xc3\xa9", ""}));
  EXPECT_EQ(value.line, 2u);
  ASSERT_EQ(zarvok_profile_get(profile, ZARVOK_PROFILE_UNCHANGED, &value), ZARVOK_OK);
  EXPECT_EQ(value.set, 1) << "an empty list is a rule that names nothing";
  EXPECT_EQ(value.name_count, 0u);
  EXPECT_EQ(value.names, nullptr);
  EXPECT_EQ(zarvok_profile_get(profile, zarvok_profile_setting(6), &value), ZARVOK_E_BAD_ARGUMENT);
  EXPECT_EQ(zarvok_profile_get(nullptr, ZARVOK_PROFILE_REQUIRED, &value), ZARVOK_E_BAD_ARGUMENT);
  zarvok_profile_close(profile);
  zarvok_profile_close(nullptr);
}

// A profile that does not read: the error and where.
struct FaultCase {
  const char* label;
  std::string text;  // written as p.toml; "DIR" makes p.toml a directory, "BIG" a file over 1 MiB
  zarvok_status status;
  zarvok_detail detail;
  uint32_t uiLine;
  std::string key, value;
};

class ProfileFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ProfileFault, SaysWhereAndWhat) {
  const FaultCase& c = GetParam();
  zt::TempDir dir;
  const std::string path = dir / "p.toml";
  if (c.text == "DIR") {
    mkdir(path.c_str(), 0755);
  } else if (c.text == "BIG") {
    zt::WriteFile(path, "# " + std::string(1024 * 1024, 'x') + "\n");
  } else if (c.text != "MISSING") {
    zt::WriteFile(path, c.text);
  }
  zarvok_profile* profile = reinterpret_cast<zarvok_profile*>(&dir);  // must be reset
  zarvok_profile_fault fault;
  zarvok_error error;
  ASSERT_EQ(zarvok_profile_open(path.c_str(), &profile, &fault, &error), c.status);
  EXPECT_EQ(profile, nullptr);
  EXPECT_EQ(error.status, c.status);
  EXPECT_EQ(error.step, ZARVOK_STEP_PROFILE);
  EXPECT_EQ(error.detail, c.detail);
  EXPECT_EQ(std::string(error.path), path);
  EXPECT_EQ(fault.line, c.uiLine);
  EXPECT_EQ(std::string(fault.key), c.key);
  // A syntax error carries the TOML reader's own words.
  if (c.detail == ZARVOK_DETAIL_PROFILE_SYNTAX) {
    EXPECT_NE(std::string(fault.text), "");
  } else {
    EXPECT_EQ(std::string(fault.text), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProfileFault,
    ::testing::Values(
        FaultCase{"Missing", "MISSING", ZARVOK_E_OPEN, ZARVOK_DETAIL_NONE, 0, "", ""},
        FaultCase{"Directory", "DIR", ZARVOK_E_OPEN, ZARVOK_DETAIL_NONE, 0, "", ""},
        FaultCase{"TooLarge", "BIG", ZARVOK_E_TOO_LARGE, ZARVOK_DETAIL_NONE, 0, "", ""},
        FaultCase{"Syntax", "[device]\nflash_size = \"32 GiB\n", ZARVOK_E_BAD_INPUT, ZARVOK_DETAIL_PROFILE_SYNTAX, 2,
                  "", ""},
        FaultCase{"UnknownTable", "[device]\n[flash]\n", ZARVOK_E_BAD_INPUT, ZARVOK_DETAIL_PROFILE_UNKNOWN_KEY, 2,
                  "flash", "{...}"},
        FaultCase{"UnknownKey", "[rules]\nrequired = []\nmax_grow = \"5%\"\n", ZARVOK_E_BAD_INPUT,
                  ZARVOK_DETAIL_PROFILE_UNKNOWN_KEY, 3, "rules.max_grow", "5%"},
        FaultCase{"KeyOutsideTables", "required = [\"boot\"]\n", ZARVOK_E_BAD_INPUT,
                  ZARVOK_DETAIL_PROFILE_UNKNOWN_KEY, 1, "required", "[...]"},
        FaultCase{"WrongType", "[device]\nflash_size = true\n", ZARVOK_E_BAD_INPUT, ZARVOK_DETAIL_PROFILE_WRONG_TYPE, 2,
                  "device.flash_size", "true"},
        FaultCase{"BadSize", "[device]\nflash_size = \"32 gib\"\n", ZARVOK_E_BAD_INPUT, ZARVOK_DETAIL_PROFILE_BAD_SIZE,
                  2, "device.flash_size", "32 gib"},
        FaultCase{"SizeBeyond64Bits", "[device]\nflash_size = \"18446744073709551616\"\n", ZARVOK_E_BAD_INPUT,
                  ZARVOK_DETAIL_PROFILE_BAD_SIZE, 2, "device.flash_size", "18446744073709551616"},
        FaultCase{"BadPercent", "[rules]\nmin_free = \".5%\"\n", ZARVOK_E_BAD_INPUT, ZARVOK_DETAIL_PROFILE_BAD_PERCENT,
                  2, "rules.min_free", ".5%"},
        FaultCase{"BadUnit", "[device]\npart_unit = 2147483649\n", ZARVOK_E_BAD_INPUT, ZARVOK_DETAIL_PROFILE_BAD_UNIT,
                  2, "device.part_unit", "2147483649"},
        FaultCase{"NameNotAString", "[rules]\nrequired = [\"a\", [\"b\"]]\n", ZARVOK_E_BAD_INPUT,
                  ZARVOK_DETAIL_PROFILE_WRONG_TYPE, 2, "rules.required", "[...]"}),
    zt::ByLabel());

}  // namespace
