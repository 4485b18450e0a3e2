// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Stored names that carry a character which, shown raw, reorders the text
// around it or starts a line of its own (the controls of text direction, the
// line and paragraph separators), through every output of both tools that
// shows a name: zarvok -pack's and -unpack's lines, zarvok-info's listing,
// --list-names, --json and --map. Each shows every byte of such a character
// as \xNN (JSON as its \uNNNN escape), the same everywhere; the image and the
// unpacked files keep the name as stored.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "json_oracle.h"
#include "pack_layout.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

struct Reorderer {
  const char* label;
  std::string utf8;     // the character as stored
  std::string escaped;  // as every line for a terminal shows it
  std::string json;     // as a JSON string carries it
};

// The words of the line whose first word is first.
std::vector<std::string> Row(const std::string& text, const std::string& first) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (!words.empty() && words[0] == first) return words;
  }
  return {};
}

std::string Progress(const std::string& file, uint64_t offset, uint64_t size) {
  return file + "\toffset=0x" + zt::HexUpper(offset) + "\tsize=0x" + zt::HexUpper(size) + "\r\n";
}

// A parameter item whose one partition is named like the item flashed there:
// "a", the character, "b".
zt::Layout WithName(const std::string& middle) {
  zt::Layout l;
  l.Add("parameter", "parameter", zt::ParamText("0x800@0x800(a" + middle + "b)"), 0x800, 0);
  l.Add("a" + middle + "b", "a" + middle + "b.bin", "x", 0x800, 0x800);
  return l;
}

class ReorderingNames : public ::testing::TestWithParam<Reorderer> {
 protected:
  zt::RunResult Info(const std::vector<std::string>& args) {
    zt::RunResult r = zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), nullptr});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find(GetParam().utf8), std::string::npos) << "raw in " << args[0];
    return r;
  }
  zt::TempDir dir_;
};

TEST_P(ReorderingNames, AreEscapedInEveryOutput) {
  const Reorderer& c = GetParam();
  const std::string raw = "a" + c.utf8 + "b", shown = "a" + c.escaped + "b";
  const zt::Layout stored = WithName(c.utf8);
  const size_t uiParamSize = stored.items[0].content.size();

  // -pack repeats the package list's names and file texts.
  const std::string src = dir_ / "src";
  stored.WriteFiles(src);
  zt::WriteFile(src + "/package-file", stored.List());
  zt::RunResult packed = zt::Zarvok({"-pack", src, dir_ / "packed.img"});
  zt::Layout echoed = stored;
  echoed.items[1].name = shown;
  echoed.items[1].file = shown + ".bin";
  EXPECT_EQ(packed.out, zt::PackOk(echoed.Log(src + "/")));
  EXPECT_EQ(packed.status, 0);
  EXPECT_TRUE(zt::ReadFile(dir_ / "packed.img") == stored.Builder().Build()) << "the name is stored as given";

  zt::WriteFile(dir_ / "fw.img", stored.Builder().Build());
  zt::RunResult listing = Info({"fw.img"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(Row(listing.out, "1"), (std::vector<std::string>{"1", shown, shown + ".bin", "0x1000", "-", "0x1", "(1",
                                                               "B)", "-", "1", "0x800", "0x800", "(2.0", "KiB)", "yes"}));
  EXPECT_EQ(Row(listing.out, shown), (std::vector<std::string>{shown, "0x800", "0x800", "0x1000"}));

  EXPECT_EQ(Info({"--list-names", "fw.img"}).out, "parameter\n" + shown + "\n");

  zt::RunResult json = Info({"--json", "fw.img"});
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"name\": \"a" + c.json + "b\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"file\": \"a" + c.json + "b.bin\""), std::string::npos) << json.out;
  std::string error;
  const zt::Json doc = zt::ParseJson(json.out, &error);
  ASSERT_EQ(error, "") << json.out;
  EXPECT_EQ(doc.at("items").at(1).at("name").get<std::string>(), raw) << "the same text to a JSON reader";
  EXPECT_EQ(doc.at("partitions").at(0).at("name").get<std::string>(), raw);

  zt::RunResult map = Info({"--map", "-", "fw.img"});
  EXPECT_EQ(map.status, 0);
  EXPECT_NE(map.out.find(">" + shown + "</text>"), std::string::npos) << map.out;
  EXPECT_NE(map.out.find(">item " + shown + ": 1 B, under 1% full</text>"), std::string::npos) << map.out;

  zt::RunResult unpacked = zt::Zarvok({"-unpack", dir_ / "fw.img", dir_ / "out"});
  EXPECT_EQ(unpacked.out, zt::TitleLine() + "Check file... OK\r\n------- UNPACK ------\r\n" +
                              Progress("parameter", 0x800, uiParamSize) + Progress(shown + ".bin", 0x1000, 1) +
                              "Unpack firmware OK!\r\n" + zt::OkVerdict());
  EXPECT_EQ(unpacked.status, 0);
  EXPECT_EQ(zt::Files(dir_ / "out"),
            (std::map<std::string, std::string>{{"parameter", stored.items[0].content}, {raw + ".bin", "x"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReorderingNames,
    ::testing::Values(Reorderer{"ArabicLetterMark", "\xd8\x9c", "\\xD8\\x9C", "\\u061c"},
                      Reorderer{"LeftToRightMark", "\xe2\x80\x8e", "\\xE2\\x80\\x8E", "\\u200e"},
                      Reorderer{"RightToLeftMark", "\xe2\x80\x8f", "\\xE2\\x80\\x8F", "\\u200f"},
                      Reorderer{"LineSeparator", "\xe2\x80\xa8", "\\xE2\\x80\\xA8", "\\u2028"},
                      Reorderer{"ParagraphSeparator", "\xe2\x80\xa9", "\\xE2\\x80\\xA9", "\\u2029"},
                      Reorderer{"LeftToRightEmbedding", "\xe2\x80\xaa", "\\xE2\\x80\\xAA", "\\u202a"},
                      Reorderer{"RightToLeftEmbedding", "\xe2\x80\xab", "\\xE2\\x80\\xAB", "\\u202b"},
                      Reorderer{"PopDirectionalFormatting", "\xe2\x80\xac", "\\xE2\\x80\\xAC", "\\u202c"},
                      Reorderer{"LeftToRightOverride", "\xe2\x80\xad", "\\xE2\\x80\\xAD", "\\u202d"},
                      Reorderer{"RightToLeftOverride", "\xe2\x80\xae", "\\xE2\\x80\\xAE", "\\u202e"},
                      Reorderer{"LeftToRightIsolate", "\xe2\x81\xa6", "\\xE2\\x81\\xA6", "\\u2066"},
                      Reorderer{"RightToLeftIsolate", "\xe2\x81\xa7", "\\xE2\\x81\\xA7", "\\u2067"},
                      Reorderer{"FirstStrongIsolate", "\xe2\x81\xa8", "\\xE2\\x81\\xA8", "\\u2068"},
                      Reorderer{"PopDirectionalIsolate", "\xe2\x81\xa9", "\\xE2\\x81\\xA9", "\\u2069"}),
    zt::ByLabel());

}  // namespace
