// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The bash completion of both commands, run in a real bash: what it offers
// at each position, including the item names it reads from the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "test_support.h"

namespace {

struct CompletionCase {
  const char* label;
  const char* function;
  std::vector<std::string> words;
  std::vector<std::string> offered;
  int cword = -1;  // the word being completed; -1: the last
};

void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.label; }

class Completion : public ::testing::TestWithParam<CompletionCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new zt::TempDir;
    zt::WriteFile(*dir_ / "src/package-file", "parameter parameter\nkernel k.bin\nKernel2 k2.bin\n");
    zt::WriteFile(*dir_ / "src/parameter", "FIRMWARE_VER: 1.0\nmtdparts=f:0x1000@0x1000(kernel)\n");
    zt::WriteFile(*dir_ / "src/k.bin", "k");
    zt::WriteFile(*dir_ / "src/k2.bin", "k2");
    zt::WriteFile(*dir_ / "notes.txt", "");
    ASSERT_EQ(zt::Zarvok({"-pack", *dir_ / "src", *dir_ / "fw.img"}).status, 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static zt::TempDir* dir_;
};

zt::TempDir* Completion::dir_ = nullptr;

TEST_P(Completion, Offers) {
  const CompletionCase& c = GetParam();
  std::vector<std::string> words = c.words;
  if (words[0] == "zarvok-info") words[0] = zt::ZarvokInfoPath();
  std::vector<std::string> args = {"-c",
                                   "source \"$1\"; fn=$2; cword=$3; shift 3; COMP_WORDS=(\"$@\"); "
                                   "COMP_CWORD=$cword; $fn; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                   "bash", ZARVOK_COMPLETION, c.function,
                                   std::to_string(c.cword < 0 ? int(words.size()) - 1 : c.cword)};
  args.insert(args.end(), words.begin(), words.end());
  zt::RunResult r = zt::Run("/bin/bash", args, zt::RunOptions{dir_->path(), nullptr});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.push_back(line);
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, c.offered);
}

INSTANTIATE_TEST_SUITE_P(
    Bash, Completion,
    ::testing::Values(
        CompletionCase{"CommandWords", "_zarvok", {"zarvok", "-"}, {"-pack", "-unpack"}},
        CompletionCase{"PackSourceIsDirectory", "_zarvok", {"zarvok", "-PACK", ""}, {"src"}},
        CompletionCase{"PackImageIsFile", "_zarvok", {"zarvok", "-pack", "src", "n"}, {"notes.txt"}},
        CompletionCase{"UnpackImageIsFile", "_zarvok", {"zarvok", "-unpack", "f"}, {"fw.img"}},
        CompletionCase{"UnpackDestinationIsDirectory", "_zarvok", {"zarvok", "-unpack", "fw.img", ""}, {"src"}},
        CompletionCase{"InfoOptions", "_zarvok_info", {"zarvok-info", "--ver"}, {"--verify", "--version"}},
        CompletionCase{"InfoImage", "_zarvok_info", {"zarvok-info", "--json", "f"}, {"fw.img"}},
        CompletionCase{"ItemNamesFromImageBefore", "_zarvok_info", {"zarvok-info", "fw.img", "--extract", ""},
                       {"Kernel2", "kernel", "parameter"}},
        CompletionCase{"ItemNamesFromImageAfter", "_zarvok_info", {"zarvok-info", "--extract", "k", "fw.img"},
                       {"kernel"}, 2},
        CompletionCase{"OutputIsFile", "_zarvok_info", {"zarvok-info", "fw.img", "--extract", "kernel", "-o", "n"},
                       {"notes.txt"}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
