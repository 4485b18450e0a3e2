// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// What a tool reads of an image is what it verified, and a read that fails
// after the verification is reported as one. The tools run as child
// processes with tests/shim/image_fault_shim.cpp preloaded, which makes the
// change to the image happen at an exact moment of the run: another image
// renamed over its path right after the tool opened it, or the second read
// of a byte of an item (the first is the verification's) failing with EIO
// or finding the image cut short there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "json_oracle.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

constexpr size_t kMiB = 1 << 20;
constexpr const char* kImage = "victim.img";

// A parameter item, an item long enough that its second megabyte is read
// ahead on a second thread, and a short one. Images of two seeds have the
// same layout (and each its own valid CRCs): one read with the other's table
// gives no sign of it.
zt::ImageBuilder Layout(unsigned seed) {
  return zt::ImageBuilder()
      .AddParameter("parameter", "parameter.txt",
                    "FIRMWARE_VER: 1.0\nmtdparts=f:0x100@0x0(parameter),0x400000@0x100(boot" + std::to_string(seed) +
                        ")\n",
                    0x100, 0)
      .Add("boot", "boot.img", zt::RandomBytes(3 * kMiB + 77, seed), 0x400000, 0x100)
      .Add("small", "small.bin", zt::RandomBytes(3000, seed + 1));
}

// What the shim is to do in the child.
struct Shim {
  std::string swap;     // renamed over kImage after its first open
  std::string fail;     // "eio", "truncate" or empty
  long long failAt = -1;
  int failFrom = 2;   // the covering read that fails first
  bool once = false;  // only that one
};

// One run: the tool, its words (kImage among them) and the files it writes.
struct Command {
  bool info = true;  // zarvok-info, else zarvok
  std::vector<std::string> args;
  std::vector<std::string> outputs;  // files, or directories whose files count
};

struct Outcome {
  zt::RunResult run;
  std::map<std::string, std::string> files;
};

class ImageHandle : public ::testing::Test {
 protected:
  Outcome Run(const Command& cmd, const Shim* shim) {
    for (const std::string& out : cmd.outputs) std::filesystem::remove_all(dir_ / out);
    zt::RunOptions options;
    options.cwd = dir_.path();
    if (shim) {
      const Shim s = *shim;
      options.in_child = [s] {
        setenv("LD_PRELOAD", ZARVOK_SHIM, 1);
        setenv("ZT_SHIM_IMAGE", kImage, 1);
        if (!s.swap.empty()) setenv("ZT_SHIM_SWAP", s.swap.c_str(), 1);
        if (!s.fail.empty()) {
          setenv("ZT_SHIM_FAIL", s.fail.c_str(), 1);
          setenv("ZT_SHIM_FAIL_AT", std::to_string(s.failAt).c_str(), 1);
          setenv("ZT_SHIM_FAIL_FROM", std::to_string(s.failFrom).c_str(), 1);
          if (s.once) setenv("ZT_SHIM_FAIL_ONCE", "1", 1);
        }
      };
    }
    Outcome o;
    o.run = cmd.info ? zt::ZarvokInfo(cmd.args, options) : zt::Zarvok(cmd.args, options);
    for (const std::string& out : cmd.outputs) {
      const std::string path = dir_ / out;
      if (std::filesystem::is_directory(path)) {
        for (const auto& f : zt::Files(path)) o.files[out + "/" + f.first] = f.second;
      } else if (zt::Exists(path)) {
        o.files[out] = zt::ReadFile(path);
      }
    }
    return o;
  }
  // Every file in the directory whose name starts with '.': what --extract
  // writes aside.
  std::vector<std::string> HiddenFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename().string());
    return names;
  }
  zt::TempDir dir_;
};

// ---- A file renamed over the image after it was opened ----------------------

struct SwapCase {
  const char* label;
  Command cmd;
};

class SwappedImage : public ImageHandle, public ::testing::WithParamInterface<SwapCase> {};

// The run with the other image renamed over the path right after the tool
// opened it says and writes exactly what the run on the untouched image
// does; the same run on the other image differs, so the row can tell.
TEST_P(SwappedImage, ReadsOnlyTheImageItOpened) {
  const Command& cmd = GetParam().cmd;
  const std::string first = Layout(1).Build(), other = Layout(2).Build();
  zt::WriteFile(dir_ / "first.img", first);  // for --diff
  zt::WriteFile(dir_ / kImage, other);
  const Outcome onOther = Run(cmd, nullptr);
  zt::WriteFile(dir_ / kImage, first);
  const Outcome expected = Run(cmd, nullptr);
  ASSERT_TRUE(expected.run.out != onOther.run.out || expected.files != onOther.files ||
              expected.run.status != onOther.run.status)
      << "the row cannot tell the two images apart";

  zt::WriteFile(dir_ / "other.img", other);
  Shim shim;
  shim.swap = "other.img";
  const Outcome swapped = Run(cmd, &shim);
  EXPECT_TRUE(zt::ReadFile(dir_ / kImage) == other) << "the other image was not renamed over the path";
  EXPECT_EQ(swapped.run.status, expected.run.status) << swapped.run.err;
  EXPECT_EQ(swapped.run.err, expected.run.err);
  EXPECT_EQ(swapped.run.out, expected.run.out);
  EXPECT_TRUE(swapped.files == expected.files) << "the outputs hold other bytes than the verified image's";
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, SwappedImage,
    ::testing::Values(SwapCase{"Unpack", {false, {"-unpack", kImage, "out"}, {"out"}}},
                      SwapCase{"Listing", {true, {kImage}, {}}},
                      SwapCase{"Checksums", {true, {"--checksums", kImage}, {}}},
                      SwapCase{"ChecksumsJson", {true, {"--json", "--checksums", kImage}, {}}},
                      SwapCase{"CheckJson", {true, {"--check", "--json", kImage}, {}}},
                      SwapCase{"ExtractItemAndParameter",
                               {true,
                                {"--extract", "boot", "-o", "boot.out", "--extract", "parameter", "-o", "param.out",
                                 kImage},
                                {"boot.out", "param.out"}}},
                      SwapCase{"Diff", {true, {"--diff", kImage, "first.img"}, {}}}),
    zt::ByLabel());

// ---- A read that fails after the verification -------------------------------

constexpr int kUsage = 2, kUnreadable = 3;

struct ReadFaultCase {
  const char* label;
  Command cmd;
  const char* fail;  // "eio" or "truncate"
  int status;
  std::string err;                  // the whole of standard error
  std::vector<std::string> inOut;   // each somewhere on standard output
  int failFrom = 2;  // the covering read that fails first: 1 where the tool reads each byte once
  bool once = false; // only that read fails
};

class FailedRead : public ImageHandle, public ::testing::WithParamInterface<ReadFaultCase> {};

// The byte of boot whose second read fails lies in its second megabyte, the
// first that is read ahead: the failure meets the reader thread.
TEST_P(FailedRead, IsReportedAsAReadError) {
  const ReadFaultCase& c = GetParam();
  const zt::ImageBuilder layout = Layout(1);
  zt::WriteFile(dir_ / kImage, layout.Build());
  zt::WriteFile(dir_ / "first.img", layout.Build());
  Shim shim;
  shim.fail = c.fail;
  shim.failAt = (long long)(layout.Placements()[1].offset + kMiB + kMiB / 2);
  shim.failFrom = c.failFrom;
  shim.once = c.once;
  const Outcome o = Run(c.cmd, &shim);
  EXPECT_EQ(o.run.status, c.status) << o.run.out;
  EXPECT_EQ(o.run.err, c.err);
  for (const std::string& piece : c.inOut) EXPECT_NE(o.run.out.find(piece), std::string::npos) << piece << "\n" << o.run.out;
  EXPECT_EQ(o.run.out.find("(damaged)"), std::string::npos) << "the bytes say nothing of damage:\n" << o.run.out;
  for (const auto& f : o.files) EXPECT_NE(f.first, "boot.out") << "no output is left for an item not read";
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>());
}

const std::string kEio = "cannot read: Input/output error\n";
const std::string kShort = "cannot read: unexpected end of file\n";

INSTANTIATE_TEST_SUITE_P(
    EveryMode, FailedRead,
    ::testing::Values(
        // --checksums reads each byte once, in the pass that also checks
        // the image's CRC: that read fails. Once only, the CRC is checked
        // apart and matches; on every read, it stays unknown.
        ReadFaultCase{"ChecksumsEio",
                      {true, {"--checksums", kImage}, {}},
                      "eio",
                      kUnreadable,
                      "zarvok-info: victim.img: item #1 (boot): " + kEio,
                      {"READ ERROR:    item #1 (boot): cannot read: Input/output error\n",
                       "not read (Input/output error)\n", "(matches)"},
                      1,
                      true},
        ReadFaultCase{"ChecksumsEioOnEveryRead",
                      {true, {"--checksums", kImage}, {}},
                      "eio",
                      kUnreadable,
                      "zarvok-info: victim.img: item #1 (boot): " + kEio,
                      {"CRC:           not checked (the image could not be read whole)\n",
                       "not read (Input/output error)\n"},
                      1},
        ReadFaultCase{"ChecksumsTruncated",
                      {true, {"--checksums", kImage}, {}},
                      "truncate",
                      kUnreadable,
                      "zarvok-info: victim.img: item #1 (boot): " + kShort,
                      {"not read (unexpected end of file)\n"},
                      1},
        ReadFaultCase{"ChecksumsJsonEio",
                      {true, {"--json", "--checksums", kImage}, {}},
                      "eio",
                      kUnreadable,
                      "zarvok-info: victim.img: item #1 (boot): " + kEio,
                      {"\"reason\": \"read_error\""},
                      1,
                      true},
        // Cannot compare: 2, never "the images differ".
        // Each pair that could not be compared is named, the first read that
        // failed on standard error; the others are compared all the same.
        ReadFaultCase{"DiffEio",
                      {true, {"--diff", kImage, "first.img"}, {}},
                      "eio",
                      kUsage,
                      "zarvok-info: victim.img: item #1 (boot): " + kEio,
                      {"item boot (#1): not compared: victim.img: " + kEio + "unchanged: parameter (#0), small (#2)\n"}},
        ReadFaultCase{"DiffTruncated",
                      {true, {"--diff", "first.img", kImage}, {}},
                      "truncate",
                      kUsage,
                      "zarvok-info: victim.img: item #1 (boot): " + kShort,
                      {"item boot (#1): not compared: victim.img: " + kShort + "item small (#2): not compared: victim.img: " +
                       kShort + "unchanged: parameter (#0)\n"}},
        ReadFaultCase{"ExtractEio",
                      {true, {"--extract", "boot", "-o", "boot.out", kImage}, {"boot.out"}},
                      "eio",
                      kUnreadable,
                      "zarvok-info: victim.img: " + kEio,
                      {}},
        ReadFaultCase{"ExtractTruncated",
                      {true, {"--extract", "boot", "-o", "boot.out", kImage}, {"boot.out"}},
                      "truncate",
                      kUnreadable,
                      "zarvok-info: victim.img: " + kShort,
                      {}},
        // -unpack reads each byte once, in the pass that checks the CRC
        // while the items are written aside: that read fails, and nothing
        // is left of the items.
        ReadFaultCase{"UnpackEio",
                      {false, {"-unpack", kImage, "out"}, {}},
                      "eio",
                      253,
                      "",
                      {zt::ErrorLine("Error:<CheckImageFile> read file failed,err=5!")},
                      1}),
    zt::ByLabel());

// The JSON of a read error: the verdict names it, the item has no checksums.
TEST_F(ImageHandle, ReadErrorInJson) {
  const zt::ImageBuilder layout = Layout(1);
  zt::WriteFile(dir_ / kImage, layout.Build());
  Shim shim;
  shim.fail = "eio";
  shim.failAt = (long long)(layout.Placements()[1].offset + kMiB + kMiB / 2);
  shim.failFrom = 1;  // the one read of the byte, which the CRC check repeats
  shim.once = true;
  const Outcome o = Run({true, {"--json", "--checksums", kImage}, {}}, &shim);
  EXPECT_EQ(o.run.status, kUnreadable);
  std::string error;
  const zt::Json doc = zt::ParseJson(o.run.out, &error);
  ASSERT_EQ(error, "") << o.run.out;
  const zt::Json& verdict = doc.at("verdict");
  EXPECT_FALSE(verdict.at("ok").get<bool>());
  EXPECT_EQ(verdict.at("reason").get<std::string>(), "read_error");
  EXPECT_EQ(verdict.at("text").get<std::string>(), "item #1 (boot): cannot read: Input/output error");
  EXPECT_TRUE(doc.at("items").at(1).at("sha256").is_null());
  EXPECT_TRUE(doc.at("items").at(2).at("sha256").is_string()) << "the other items are still summed up";
}

}  // namespace
