// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Inputs that are not what they should be: a package list, parameter file or
// image that is a FIFO or a directory is refused with its reason and without
// waiting for a writer, and text inputs up to the 64 MiB size limit are
// parsed, or refused, within bounded memory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "case_label.h"
#include "e2e_helpers.h"
#include "pack_layout.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

// A run that would wait on a FIFO is ended by SIGALRM (status 142) instead of
// holding the test for ever.
zt::RunOptions WithDeadline() {
  zt::RunOptions options;
  options.in_child = [] { alarm(30); };
  return options;
}

struct Dirs {
  zt::TempDir root;
  std::string src = root / "src";
  std::string Src(const std::string& name) const { return src + "/" + name; }
  Dirs() { mkdir(src.c_str(), 0755); }
};

void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

// ---------------------------------------------------------------------------
// Inputs that are no regular file.

struct OddCase {
  const char* label;
  // Lays out the inputs under d and returns the command words.
  std::function<std::vector<std::string>(const Dirs& d)> setup;
  bool info;  // run zarvok-info instead of zarvok
  std::function<std::string(const Dirs& d)> out;
  std::function<std::string(const Dirs& d)> err;
  int status;
};

class OddInput : public ::testing::TestWithParam<OddCase> {};

TEST_P(OddInput, IsRefusedWithItsReason) {
  const OddCase& c = GetParam();
  Dirs d;
  std::vector<std::string> args = c.setup(d);
  zt::RunResult r = c.info ? zt::ZarvokInfo(args, WithDeadline()) : zt::Zarvok(args, WithDeadline());
  EXPECT_TRUE(zt::OutputMatches(r.out, c.out(d)));
  EXPECT_EQ(r.err, c.err(d));
  EXPECT_EQ(r.status, c.status);
  EXPECT_FALSE(zt::Exists(d.root / "out.img"));
  EXPECT_FALSE(zt::Exists(d.root / "dest"));
}

std::string Nothing(const Dirs&) { return ""; }

std::string UnpackRefused(const std::string& error) {
  return zt::TitleLine() + "Check file... " + zt::ErrorLine(error) + zt::FailedVerdict();
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OddInput,
    ::testing::Values(
        OddCase{.label = "PackageListIsAFifo",
                .setup =
                    [](const Dirs& d) {
                      MakeFifo(d.Src("package-file"));
                      return std::vector<std::string>{"-pack", d.src, d.root / "out.img"};
                    },
                .info = false,
                .out =
                    [](const Dirs& d) {
                      return zt::PackFailed(zt::ErrorLine("Error:<ParsePackageFile> not a regular file,file=" +
                                                          d.Src("package-file") + "!"));
                    },
                .err = Nothing,
                .status = 254},
        OddCase{.label = "ParameterFileIsAFifo",
                .setup =
                    [](const Dirs& d) {
                      zt::WriteFile(d.Src("package-file"), "parameter parameter\n");
                      MakeFifo(d.Src("parameter"));
                      return std::vector<std::string>{"-pack", d.src, d.root / "out.img"};
                    },
                .info = false,
                .out =
                    [](const Dirs& d) {
                      return zt::PackFailed(
                          zt::ErrorLine("Error:<ParseParamFile> not a regular file,file=" + d.Src("parameter") + "!"));
                    },
                .err = Nothing,
                .status = 254},
        OddCase{.label = "ImageIsAFifo",
                .setup =
                    [](const Dirs& d) {
                      MakeFifo(d.Src("fw.img"));
                      return std::vector<std::string>{"-unpack", d.Src("fw.img"), d.root / "dest"};
                    },
                .info = false,
                .out = [](const Dirs&) { return UnpackRefused("Error:<CheckImageFile> not a regular file!"); },
                .err = Nothing,
                .status = 253},
        OddCase{.label = "ImageIsADirectory",
                .setup =
                    [](const Dirs& d) {
                      return std::vector<std::string>{"-unpack", d.src, d.root / "dest"};
                    },
                .info = false,
                .out = [](const Dirs&) { return UnpackRefused("Error:<CheckImageFile> open file failed,err=21!"); },
                .err = Nothing,
                .status = 253},
        OddCase{.label = "InfoImageIsAFifo",
                .setup =
                    [](const Dirs& d) {
                      MakeFifo(d.Src("fw.img"));
                      return std::vector<std::string>{d.Src("fw.img")};
                    },
                .info = true,
                .out = Nothing,
                .err = [](const Dirs& d) { return "zarvok-info: " + d.Src("fw.img") + ": not a regular file\n"; },
                .status = 3}),
    zt::ByLabel());

// ---------------------------------------------------------------------------
// Text inputs of the largest size accepted, shaped to cost the most memory
// per byte: every one is read whole, and the run stays far below the size of
// its worst case.

constexpr size_t k64MiB = 64u << 20;
constexpr long kMemoryBoundKiB = 256 * 1024;

// text repeated up to exactly `size` bytes (the last copy cut).
std::string Repeat(const std::string& text, size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() + text.size() <= size) out += text;
  out.append(text, 0, size - out.size());
  return out;
}

std::string Padded(std::string head, const std::string& unit, const std::string& tail) {
  return head + Repeat(unit, k64MiB - head.size() - tail.size()) + tail;
}

struct BigCase {
  const char* label;
  std::function<void(const Dirs& d)> setup;
  std::string error;  // the one error line of the run
};

class LargestText : public ::testing::TestWithParam<BigCase> {};

TEST_P(LargestText, IsReadWithinBoundedMemory) {
  const BigCase& c = GetParam();
  Dirs d;
  c.setup(d);
  zt::RunResult r = zt::Zarvok({"-pack", d.src, d.root / "out.img"});
  EXPECT_EQ(r.out, zt::PackFailed(zt::ErrorLine(c.error)));
  EXPECT_EQ(r.status, 254);
  EXPECT_LT(r.peak_rss_kib, kMemoryBoundKiB) << "peak resident memory of the run, KiB";
  EXPECT_FALSE(zt::Exists(d.root / "out.img"));
}

// A parameter file under the given package list.
std::function<void(const Dirs&)> Parameter(std::function<std::string()> text) {
  return [text](const Dirs& d) {
    zt::WriteFile(d.Src("package-file"), "parameter parameter\n");
    zt::WriteFile(d.Src("parameter"), text());
  };
}

INSTANTIATE_TEST_SUITE_P(
    Pack, LargestText,
    ::testing::Values(
        BigCase{"PackageListOf16MItems",
                [](const Dirs& d) { zt::WriteFile(d.Src("package-file"), Repeat("a b\n", k64MiB)); },
                "Error:<PackImage> too many items(65552),at most 65551!"},
        BigCase{"PackageListOfOneWord",
                [](const Dirs& d) { zt::WriteFile(d.Src("package-file"), std::string(k64MiB, 'w')); },
                "Error:<ParsePackageFile> parse line failed,line=1!(" + std::string(128, 'w') + "...)"},
        BigCase{"ParameterFileOfShortLines", Parameter([] { return Padded("FIRMWARE_VER: 1.0\n", "x\n", ""); }),
                "Error:<ParseParamFile> no found partition info!"},
        BigCase{"ParameterFileOfOneMtdpartsLine",
                Parameter([] { return Padded("FIRMWARE_VER: 1.0\nmtdparts=f:", "0x0@0x0(p),", ""); }),
                "Error:<ParseParamFile> too many partitions,at most 65551!"},
        BigCase{"ParameterFileOfOneLongPartitionName",
                Parameter([] { return Padded("mtdparts=f:-@0x0(", "n", ")"); }),
                "Error:<ParseParamFile> no found firmware version!"}),
    zt::ByLabel());

}  // namespace
