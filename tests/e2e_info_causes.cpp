// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// One problem per cause, on images packed by zarvok: an item grown past its
// partition is one problem, with what follows from it (the item sharing its
// content, the overlaps its overflow makes) listed under it in the text and
// named by caused_by in JSON; problems of two causes stay two.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "json_oracle.h"
#include "test_support.h"

namespace {

constexpr int kMisfit = 6;

// A layout in 512-byte sectors: boot 8 KiB at 8 KiB, recovery 8 KiB after
// it, rootfs the rest. A boot image of 12000 bytes runs 3808 bytes into
// recovery's partition.
const char kParam[] = "FIRMWARE_VER: 1.0\nmtdparts=f:0x10@0x10(boot),0x10@0x20(recovery),-@0x30(rootfs)\n";

class InfoCauses : public ::testing::Test {
 protected:
  // Packs src/<name> into <name>.img: recovery is boot.img again (its
  // content shared) or a file of its own.
  void Pack(const std::string& name, const std::string& recoveryFile) {
    const std::string src = dir_ / name;
    zt::WriteFile(src + "/package-file", "parameter  parameter.txt\nboot       boot.img\nrecovery   " + recoveryFile +
                                             "\nrootfs     rootfs.img\n");
    zt::WriteFile(src + "/parameter.txt", kParam);
    zt::WriteFile(src + "/boot.img", std::string(12000, 'b'));
    if (recoveryFile != "boot.img") zt::WriteFile(src + "/" + recoveryFile, std::string(12000, 'r'));
    zt::WriteFile(src + "/rootfs.img", std::string(1000, 'f'));
    const zt::RunResult packed = zt::Zarvok({"-pack", src, dir_ / (name + ".img")});
    ASSERT_EQ(packed.status, 0) << packed.out;
  }
  zt::RunResult Info(const std::vector<std::string>& args) {
    return zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), nullptr});
  }
  zt::TempDir dir_;
};

// The image's CRC changes with the packer's bytes, not with the check.
std::string WithoutCrc(const std::string& text) {
  return std::regex_replace(text, std::regex("CRC 0x[0-9A-F]{8},"), "CRC ?,");
}

const char kSharedLines[] =
    "one.img: PROBLEM: item #1 (boot): 12000 bytes (11.7 KiB) do not fit its partition of 8192 bytes (8.0 KiB) at "
    "0x2000 bytes (0x10 in 512-byte sectors), 3808 bytes (3.7 KiB) over\n"
    "one.img:   because of it: item #2 (recovery), sharing its content with item #1 (boot): 12000 bytes (11.7 KiB) "
    "do not fit its partition of 8192 bytes (8.0 KiB) at 0x4000 bytes (0x20 in 512-byte sectors), 3808 bytes (3.7 "
    "KiB) over\n"
    "one.img:   because of it: items #1 (boot) and #2 (recovery) overlap on the flash: bytes 0x2000..0x4EDF and "
    "0x4000..0x6EDF (from 0x10 and 0x20 in 512-byte sectors)\n"
    "one.img:   because of it: items #2 (recovery) and #3 (rootfs) overlap on the flash: bytes 0x4000..0x6EDF and "
    "0x6000..0x63E7 (from 0x20 and 0x30 in 512-byte sectors)\n";

TEST_F(InfoCauses, OneOverflowIsOneProblemWithWhatFollowsUnderIt) {
  Pack("one", "boot.img");
  zt::RunResult check = Info({"--check", "--part-unit", "sectors", "one.img"});
  EXPECT_EQ(check.status, kMisfit) << check.err;
  EXPECT_EQ(WithoutCrc(check.out),
            std::string("one.img: PROBLEMS, 4 items, CRC ?, 1 problem (partition unit: 512 bytes)\n") + kSharedLines);

  // The listing's lines are the same, indented under its heading, as notes:
  // only a check judges the layout.
  zt::RunResult listing = Info({"--part-unit", "sectors", "one.img"});
  EXPECT_EQ(listing.status, 0) << listing.err;
  std::string indented = std::regex_replace(kSharedLines, std::regex("one\\.img: "), "  ");
  indented = std::regex_replace(indented, std::regex("PROBLEM: "), "note: ");
  const size_t at = listing.out.find("\nLayout check");
  ASSERT_NE(at, std::string::npos) << listing.out;
  EXPECT_EQ(listing.out.substr(at), "\nLayout check (partition unit: 512 bytes):\n" + indented);

  // JSON: the problems in the text's order, each consequence naming its
  // cause's place in the list; the counts are of every misfit and overlap.
  zt::RunResult json = Info({"--check", "--json", "--part-unit", "sectors", "one.img"});
  EXPECT_EQ(json.status, kMisfit) << json.err;
  const size_t from = json.out.find("  \"layout_check\": ");
  ASSERT_NE(from, std::string::npos) << json.out;
  EXPECT_EQ(json.out.substr(from),
            "  \"layout_check\": {\"ok\": false, \"unit\": 512, \"misfits\": 2, \"overlaps\": 2, \"problems\": [\n"
            "    {\"kind\": \"misfit\", \"items\": [1], \"partitions\": [], \"overflow\": 3808, \"overflow_dec\": "
            "\"3808\", \"text\": \"item #1 (boot): 12000 bytes (11.7 KiB) do not fit its partition of 8192 bytes (8.0 "
            "KiB) at 0x2000 bytes (0x10 in 512-byte sectors), 3808 bytes (3.7 KiB) over\", \"caused_by\": null},\n"
            "    {\"kind\": \"misfit\", \"items\": [2], \"partitions\": [], \"overflow\": 3808, \"overflow_dec\": "
            "\"3808\", \"text\": \"item #2 (recovery), sharing its content with item #1 (boot): 12000 bytes (11.7 "
            "KiB) do not fit its partition of 8192 bytes (8.0 KiB) at 0x4000 bytes (0x20 in 512-byte sectors), 3808 "
            "bytes (3.7 KiB) over\", \"caused_by\": 0},\n"
            "    {\"kind\": \"items_overlap\", \"items\": [1, 2], \"partitions\": [], \"overflow\": null, "
            "\"overflow_dec\": null, \"text\": \"items #1 (boot) and #2 (recovery) overlap on the flash: bytes "
            "0x2000..0x4EDF and 0x4000..0x6EDF (from 0x10 and 0x20 in 512-byte sectors)\", \"caused_by\": 0},\n"
            "    {\"kind\": \"items_overlap\", \"items\": [2, 3], \"partitions\": [], \"overflow\": null, "
            "\"overflow_dec\": null, \"text\": \"items #2 (recovery) and #3 (rootfs) overlap on the flash: bytes "
            "0x4000..0x6EDF and 0x6000..0x63E7 (from 0x20 and 0x30 in 512-byte sectors)\", \"caused_by\": 0}\n"
            "  ], \"notes\": [], \"hints\": []}\n"
            "}\n");
  std::string error;
  zt::ParseJson(json.out, &error);
  EXPECT_EQ(error, "");

  // Cut to its partition, boot fits and so does everything after it.
  zt::WriteFile(dir_ / "one/boot.img", std::string(8192, 'b'));
  ASSERT_EQ(zt::Zarvok({"-pack", dir_ / "one", dir_ / "one.img"}).status, 0);
  EXPECT_EQ(Info({"--check", "--part-unit", "sectors", "one.img"}).status, 0);
}

// Two images of the same size in two files: two overflows, each one
// problem with its own overlap under it; none follows from the other.
TEST_F(InfoCauses, TwoCausesStayTwoProblems) {
  Pack("two", "recovery.img");
  zt::RunResult check = Info({"--check", "--part-unit", "sectors", "two.img"});
  EXPECT_EQ(check.status, kMisfit) << check.err;
  EXPECT_EQ(WithoutCrc(check.out),
            "two.img: PROBLEMS, 4 items, CRC ?, 2 problems (partition unit: 512 bytes)\n"
            "two.img: PROBLEM: item #1 (boot): 12000 bytes (11.7 KiB) do not fit its partition of 8192 bytes (8.0 "
            "KiB) at 0x2000 bytes (0x10 in 512-byte sectors), 3808 bytes (3.7 KiB) over\n"
            "two.img:   because of it: items #1 (boot) and #2 (recovery) overlap on the flash: bytes 0x2000..0x4EDF "
            "and 0x4000..0x6EDF (from 0x10 and 0x20 in 512-byte sectors)\n"
            "two.img: PROBLEM: item #2 (recovery): 12000 bytes (11.7 KiB) do not fit its partition of 8192 bytes "
            "(8.0 KiB) at 0x4000 bytes (0x20 in 512-byte sectors), 3808 bytes (3.7 KiB) over\n"
            "two.img:   because of it: items #2 (recovery) and #3 (rootfs) overlap on the flash: bytes 0x4000..0x6EDF "
            "and 0x6000..0x63E7 (from 0x20 and 0x30 in 512-byte sectors)\n");
  zt::RunResult json = Info({"--check", "--json", "--part-unit", "sectors", "two.img"});
  std::string error;
  const zt::Json doc = zt::ParseJson(json.out, &error);
  ASSERT_EQ(error, "") << json.out;
  std::vector<std::string> causes;
  for (const zt::Json& p : doc.at("layout_check").at("problems"))
    causes.push_back(p.at("caused_by").is_null() ? "null" : std::to_string(p.at("caused_by").get<int>()));
  EXPECT_EQ(causes, (std::vector<std::string>{"null", "0", "null", "2"}));
}

}  // namespace
