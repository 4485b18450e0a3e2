// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The bash completion of both commands, run in a real bash: what it offers
// at each position, including the item names it reads from the image, and
// that names from a hostile image are offered as the text they are, quoted so
// that nothing in them runs, now or when the completed line runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "case_label.h"
#include "image_builder.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

// Item names a hostile image may carry: expansions, quotes, history and glob
// characters, a backslash; and names that are not offered (a newline, a
// terminal escape, a byte that is not UTF-8, the empty name).
const std::vector<std::string> kHostileNames = {
    "x$(touch pwned)", "b`touch pwned`", "it's a!b", "q\"*?[x] ${HOME}", "back\\slash",
    "nl\nx$(touch pwned)", "esc\x1b[2J", "lat\xe9", ""};
const std::vector<std::string> kOfferedHostileNames = {"b`touch pwned`", "back\\slash", "it's a!b",
                                                       "q\"*?[x] ${HOME}", "x$(touch pwned)"};

// Runs completion function fn in a non-interactive bash for words, with the
// word being completed at cword (-1: the last) and text as the part of it
// readline replaces (-: the whole word), as bash calls it; returns the
// replies, one per line.
zt::RunResult Complete(const std::string& cwd, const std::string& fn, std::vector<std::string> words, int cword = -1,
                       const std::string& text = "-") {
  if (words[0] == "zarvok-info") words[0] = zt::ZarvokInfoPath();
  if (cword < 0) cword = int(words.size()) - 1;
  std::vector<std::string> args = {"-c",
                                   "source \"$1\"; fn=$2; cword=$3; text=$4; shift 4; COMP_WORDS=(\"$@\"); "
                                   "COMP_CWORD=$cword; [[ $text == - ]] && text=${COMP_WORDS[cword]}; "
                                   "$fn \"${COMP_WORDS[0]}\" \"$text\" \"${COMP_WORDS[cword - 1]}\"; "
                                   "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                   "bash", ZARVOK_COMPLETION, fn, std::to_string(cword), text};
  args.insert(args.end(), words.begin(), words.end());
  return zt::Run("/bin/bash", args, zt::RunOptions{cwd, nullptr});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

struct CompletionCase {
  const char* label;
  const char* function;
  std::vector<std::string> words;
  std::vector<std::string> offered;
  int cword = -1;  // the word being completed; -1: the last
};


class Completion : public ::testing::TestWithParam<CompletionCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new zt::TempDir;
    zt::WriteFile(*dir_ / "src/package-file", "parameter parameter\nkernel k.bin\nKernel2 k2.bin\n");
    zt::WriteFile(*dir_ / "src/parameter", "FIRMWARE_VER: 1.0\nmtdparts=f:0x1000@0x1000(kernel)\n");
    zt::WriteFile(*dir_ / "src/k.bin", "k");
    zt::WriteFile(*dir_ / "src/k2.bin", "k2");
    zt::WriteFile(*dir_ / "notes.txt", "");
    zt::WriteFile(*dir_ / "src/g/*", "");
    zt::WriteFile(*dir_ / "src/g/a.img", "");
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
  zt::RunResult r = Complete(dir_->path(), c.function, c.words, c.cword);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> offered = Lines(r.out);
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
        CompletionCase{"FileNamedLikeAGlob", "_zarvok", {"zarvok", "-unpack", "src/g/*"}, {"src/g/*"}},
        CompletionCase{"QuotedFileName", "_zarvok", {"zarvok", "-unpack", "'n"}, {"notes.txt"}},
        CompletionCase{"InfoOptions", "_zarvok_info", {"zarvok-info", "--ver"}, {"--verify", "--version"}},
        CompletionCase{"InfoListNamesOption", "_zarvok_info", {"zarvok-info", "--l"}, {"--list-names"}},
        CompletionCase{"InfoExtractOptions", "_zarvok_info", {"zarvok-info", "--ext"}, {"--extract", "--extract-index"}},
        CompletionCase{"InfoNothingForAnIndex", "_zarvok_info", {"zarvok-info", "fw.img", "--extract-index", ""}, {}},
        CompletionCase{"InfoPartUnitNames", "_zarvok_info", {"zarvok-info", "--check", "--part-unit", "s"},
                       {"sectors"}},
        CompletionCase{"InfoImage", "_zarvok_info", {"zarvok-info", "--json", "f"}, {"fw.img"}},
        CompletionCase{"ItemNamesFromImageBefore", "_zarvok_info", {"zarvok-info", "fw.img", "--extract", ""},
                       {"Kernel2", "kernel", "parameter"}},
        CompletionCase{"ItemNamesFromImageAfter", "_zarvok_info", {"zarvok-info", "--extract", "k", "fw.img"},
                       {"kernel"}, 2},
        CompletionCase{"ItemNamesAfterEquals", "_zarvok_info", {"zarvok-info", "fw.img", "--extract", "=", "K"},
                       {"Kernel2"}},
        CompletionCase{"ItemNamesFromQuotedImage", "_zarvok_info", {"zarvok-info", "'fw.img'", "--extract", "p"},
                       {"parameter"}},
        CompletionCase{"OutputIsFile", "_zarvok_info", {"zarvok-info", "fw.img", "--extract", "kernel", "-o", "n"},
                       {"notes.txt"}},
        CompletionCase{"InfoMapOption", "_zarvok_info", {"zarvok-info", "--ma"}, {"--manifest", "--map"}},
        CompletionCase{"MapIsFile", "_zarvok_info", {"zarvok-info", "--check", "--map", "n"}, {"notes.txt"}},
        CompletionCase{"InfoProfileOptions", "_zarvok_info", {"zarvok-info", "--pr"}, {"--previous", "--profile"}},
        CompletionCase{"ProfileIsFile", "_zarvok_info", {"zarvok-info", "--check", "--profile", "n"}, {"notes.txt"}},
        CompletionCase{"PreviousIsFile", "_zarvok_info", {"zarvok-info", "--check", "--previous", "f"}, {"fw.img"}},
        CompletionCase{"InfoSha256sumsOption", "_zarvok_info", {"zarvok-info", "--sha"}, {"--sha256sums"}},
        CompletionCase{"ManifestIsFile", "_zarvok_info", {"zarvok-info", "--verify", "--manifest", "n"}, {"notes.txt"}},
        CompletionCase{"InfoSignatureOptions", "_zarvok_info", {"zarvok-info", "--sig"}, {"--signature", "--signers"}},
        CompletionCase{"SignersIsFile", "_zarvok_info", {"zarvok-info", "--verify", "--signers", "n"}, {"notes.txt"}},
        CompletionCase{"ItemNamesBesideAManifest", "_zarvok_info",
                       {"zarvok-info", "fw.img", "--manifest", "notes.txt", "--extract", "k"}, {"kernel"}}),
    zt::ByLabel());

// An image whose item names are shell code. Each reply, put on a command
// line after what readline keeps of the word (an opening quote, say), must
// read back as exactly one name; neither the completion nor that line may run
// anything.
struct HostileCase {
  const char* label;
  std::string word;  // the word being completed, as typed
  std::string text;  // the part of it readline replaces
  std::vector<std::string> names;
};


class CompletionOfHostileNames : public ::testing::TestWithParam<HostileCase> {};

TEST_P(CompletionOfHostileNames, AreOfferedAsTextAndNothingRuns) {
  const HostileCase& c = GetParam();
  zt::TempDir dir;
  zt::ImageBuilder image;
  for (const std::string& name : kHostileNames) image.Add(name, "f.bin", "f");
  zt::WriteFile(dir / "evil.img", image.Build());

  zt::RunResult r = Complete(dir.path(), "_zarvok_info", {"zarvok-info", "evil.img", "--extract", c.word}, -1, c.text);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string kept = c.word.substr(0, c.word.size() - c.text.size());
  std::vector<std::string> names;
  for (const std::string& reply : Lines(r.out)) {
    // The completed line, run by a shell: one argument, the name.
    zt::RunResult line = zt::Run("/bin/bash", {"-c", "printf '%s\\n' " + kept + reply}, zt::RunOptions{dir.path(), nullptr});
    EXPECT_EQ(line.status, 0) << reply << ": " << line.err;
    names.push_back(line.out.substr(0, line.out.size() - 1));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, c.names);
  EXPECT_FALSE(zt::Exists(dir / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(
    Bash, CompletionOfHostileNames,
    ::testing::Values(HostileCase{"AllThatCanBeTyped", "", "", kOfferedHostileNames},
                      HostileCase{"PrefixIsText", "x", "x", {"x$(touch pwned)"}},
                      HostileCase{"EscapedPrefix", "x\\$\\(", "x\\$\\(", {"x$(touch pwned)"}},
                      HostileCase{"InSingleQuotes", "'it", "it", {"it's a!b"}},
                      HostileCase{"InDoubleQuotes", "\"b", "b", {"b`touch pwned`", "back\\slash"}},
                      HostileCase{"InDoubleQuotesWithBang", "\"it", "it", {"it's a!b"}},
                      HostileCase{"QuoteOpenedAfterText", "it'", "", {"it's a!b"}},
                      HostileCase{"WordThatWouldExpand", "$(touch pwned)", "$(touch pwned)", {}}),
    zt::ByLabel());

}  // namespace
