// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's partition layout of images built by the tests' own writer
// and loaded as zarvok-info loads them: the partitions and their overlaps as
// the library lists them, why an image shows no layout, and how each kind of
// finding is worded.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "case_label.h"
#include "image_builder.h"
#include "info/display_text.h"
#include "info/image_info.h"
#include "info/layout_text.h"
#include "test_support.h"

using namespace zarvok::info;

namespace {

using zt::operator<<;  // case rows print as their label

// An item record with size bytes of content of its own and its partition's
// numbers.
struct Flashed {
  std::string name;
  uint64_t size;
  uint32_t part, flash;
  std::string file = "";  // empty: a file of its own; an earlier item's: its content shared
};

// The parameter item: its content (a container of text, unless raw) and its
// record's partition numbers; unset, far above every partition of the tests.
struct Param {
  // A constructor, not member initialisers: GCC 12 takes the copies of
  // brace-initialised rows for strings left uninitialised.
  Param(std::string strText = "", uint32_t uiPart = 0x4000, uint32_t uiFlash = 0x10000000, bool bRawText = false)
      : text(std::move(strText)), part(uiPart), flash(uiFlash), bRaw(bRawText) {}
  std::string text;
  uint32_t part, flash;
  bool bRaw;
};

// The parameter file of a layout whose last partition is the parameter
// item's own, so that the partitions before it keep their indexes.
std::string ParamText(const std::string& mtdparts) {
  return "FIRMWARE_VER:1.0\nmtdparts=f:" + mtdparts + (mtdparts.empty() ? "" : ",") +
         "0x4000@0x10000000(parameter)\n";
}

// The model of an image of the items, then the parameter item when there is
// one (its index is items.size()), loaded as a listing does in unit bytes;
// a damaged one shown all the same.
ImageInfo Load(const std::vector<Flashed>& items, const Param* param, uint64_t unit = 1,
               InfoJudge judge = InfoJudge::kListing) {
  zt::ImageBuilder image;
  for (size_t i = 0; i < items.size(); ++i)
    image.Add(items[i].name, items[i].file.empty() ? Format("f%zu", i) : items[i].file, std::string(items[i].size, 'x'),
              items[i].part, items[i].flash);
  if (param && param->bRaw) image.Add("parameter", "parameter", param->text, param->part, param->flash);
  if (param && !param->bRaw) image.AddParameter("parameter", "parameter", param->text, param->part, param->flash);
  zt::TempDir dir;
  zt::WriteFile(dir / "fw.img", image.Build());
  ImageInfo info;
  std::string strError;
  LoadOptions options;
  options.ulPartUnit = unit;
  options.judge = judge;
  options.bNoVerify = true;
  LoadImageInfo(dir / "fw.img", info, strError, options);
  EXPECT_TRUE(info.bLoaded) << strError;
  return info;
}

std::vector<std::string> Texts(const std::vector<InfoFinding>& vecFindings, const ImageInfo& info) {
  std::vector<std::string> texts;
  for (const InfoFinding& f : vecFindings) texts.push_back(FindingText(f, info));
  return texts;
}

TEST(LayoutModel, PartitionsWithTheirOverlaps) {
  const Param param{ParamText("0x2000@0x2000(a),-@0x8000(grow),0x1000@0x9000(late),0x0@0x9800(empty),"
                              "0x1000@0x3000(inside)")};
  const ImageInfo info = Load({}, &param);
  EXPECT_EQ(info.strLayoutProblem, "");
  EXPECT_EQ(info.llParamItem, 0);
  ASSERT_EQ(info.vecParts.size(), 6u);
  EXPECT_EQ(info.vecParts[0].strName, "a");
  EXPECT_EQ(info.vecParts[0].ulEnd, 0x4000u);
  EXPECT_TRUE(info.vecParts[1].bGrows);
  EXPECT_EQ(info.vecParts[1].vecOverlaps, std::vector<size_t>{});
  EXPECT_EQ(info.vecParts[2].vecOverlaps, std::vector<size_t>{1});  // inside the growing one
  EXPECT_EQ(info.vecParts[3].vecOverlaps, std::vector<size_t>{});   // an empty range meets nothing
  EXPECT_EQ(info.vecParts[4].vecOverlaps, std::vector<size_t>{0});
  EXPECT_EQ(info.vecParts[5].vecOverlaps, std::vector<size_t>{1});  // the parameter item's, high up
  // The check says the same pairs, the earlier partition first.
  EXPECT_EQ(Texts(info.layout.vecProblems, info),
            (std::vector<std::string>{"partitions #1 (grow) and #2 (late) overlap",
                                      "partitions #0 (a) and #4 (inside) overlap",
                                      "partitions #1 (grow) and #5 (parameter) overlap"}));
  EXPECT_EQ(info.layout.uiOverlaps, 3u);
}

// Why an image shows no layout: the parameter item, then its text.
struct NoLayoutCase {
  const char* label;
  bool bParam;
  Param param;
  std::string problem;  // strLayoutProblem
};

class NoLayout : public ::testing::TestWithParam<NoLayoutCase> {};

TEST_P(NoLayout, SaysWhy) {
  const NoLayoutCase& c = GetParam();
  const ImageInfo info = Load({{"boot", 10, 0x10, 0}}, c.bParam ? &c.param : nullptr);
  EXPECT_EQ(info.strLayoutProblem, c.problem);
  EXPECT_TRUE(info.vecParts.empty());
  EXPECT_EQ(info.llParamItem, c.bParam ? 1 : -1);
  // --check makes it the first problem.
  const ImageInfo checked = Load({{"boot", 10, 0x10, 0}}, c.bParam ? &c.param : nullptr, 1, InfoJudge::kCheck);
  ASSERT_FALSE(checked.layout.vecProblems.empty());
  EXPECT_EQ(FindingText(checked.layout.vecProblems[0], checked),
            "no partition layout to check the items against: " + c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Images, NoLayout,
    ::testing::Values(
        NoLayoutCase{"NoParameterItem", false, {}, "the image has no item named parameter"},
        NoLayoutCase{"Empty", true, {"", 0x4000, 0x10000000, true}, "the parameter item is empty"},
        NoLayoutCase{"TooLarge",
                     true,
                     {std::string(16385, 'x'), 0x4000, 0x10000000, true},
                     "the parameter item is too large to be a parameter file"},
        NoLayoutCase{"ShorterThanAContainer",
                     true,
                     {"PARM", 0x4000, 0x10000000, true},
                     "the parameter item is too short to be a parameter container"},
        NoLayoutCase{"NoVersion",
                     true,
                     {"mtdparts=f:0x2000@0x2000(a)\n"},
                     "the parameter file does not read: it gives no firmware version"},
        NoLayoutCase{"EntryInvalid",
                     true,
                     {"FIRMWARE_VER:1.0\nmtdparts=f:0x2000(a)\n"},
                     "the parameter file does not read: a partition entry is invalid"},
        NoLayoutCase{"VersionInvalid",
                     true,
                     {"FIRMWARE_VER:1\n"},
                     "the parameter file does not read: its FIRMWARE_VER is invalid"},
        NoLayoutCase{"NoMtdparts",
                     true,
                     {"FIRMWARE_VER:1.0\n"},
                     "the parameter file does not read: it has no mtdparts line"}),
    zt::ByLabel());

// Each kind of finding as zarvok-info words it.
struct TextCase {
  const char* label;
  std::vector<Flashed> items;
  std::string mtdparts;  // before the parameter item's own partition; no parameter item without
  uint64_t unit;
  std::vector<std::string> problems, hints, notes;
};

class FindingTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(FindingTexts, AsWorded) {
  const TextCase& c = GetParam();
  const Param param{ParamText(c.mtdparts)};
  const ImageInfo info = Load(c.items, c.mtdparts.empty() ? nullptr : &param, c.unit);
  EXPECT_EQ(Texts(info.layout.vecProblems, info), c.problems);
  EXPECT_EQ(Texts(info.layout.vecHints, info), c.hints);
  EXPECT_EQ(Texts(info.layout.vecNotes, info), c.notes);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FindingTexts,
    ::testing::Values(
        // The package list is carried for the unpacker alone: no finding.
        TextCase{"ItemsWithoutAPartition",
                 {{"PACKAGE-FILE", 432, 0, 0xFFFFFFFF},
                  {"loose", 5, 0, 0xFFFFFFFF},
                  {"empty", 0, 0, 0xFFFFFFFF},
                  {"boot", 5, 0x10, 0x0}},
                 "",
                 1,
                 {"item #1 (loose) has no partition"},
                 {},
                 {"item #2 (empty) has no partition"}},
        TextCase{"MisfitAndItemsOverlap",
                 {{"boot", 0x2001, 0x2000, 0x2000}, {"BOOT", 0x10, 0x2000, 0x2000}},
                 "0x2000@0x2000(boot)",
                 1,
                 {"item #0 (boot): 8193 bytes (8.0 KiB) do not fit its partition of 8192 bytes (8.0 KiB) at 0x2000 "
                  "bytes, 1 byte over",
                  "items #0 (boot) and #1 (BOOT) overlap on the flash: bytes 0x2000..0x4000 and 0x2000..0x200F"},
                 {},
                 {}},
        TextCase{"RecordAgainstItsPartition",
                 {{"boot", 0x10, 0x1000, 0x2000}, {"kernel", 0, 0x10, 0x8000}},
                 "0x2000@0x2000(boot),-@0x8000(kernel),0x10@0x9000(spare)",
                 1,
                 {"partitions #1 (kernel) and #2 (spare) overlap", "partitions #1 (kernel) and #3 (parameter) overlap",
                  "item #0 (boot): its record's partition, 4096 bytes (4.0 KiB) at 0x2000 bytes, is not partition "
                  "#0 (boot) of the parameter file, 8192 bytes (8.0 KiB) at 0x2000 bytes"},
                 {},
                 {"item #1 (kernel): its record's partition, 16 bytes at 0x8000 bytes, is not partition #1 "
                  "(kernel) of the parameter file, the rest of the flash from 0x8000 bytes",
                  "partition #2 (spare) holds no item"}},
        // 0x40 sectors hold 20000 bytes.
        TextCase{"MostItemsMisfit",
                 {{"boot", 20000, 0x40, 0x40}, {"kernel", 3000, 0x10, 0x80}},
                 "",
                 1,
                 {"item #0 (boot): 20000 bytes (19.5 KiB) do not fit its partition of 64 bytes at 0x40 bytes, 19936 "
                  "bytes (19.5 KiB) over",
                  "item #1 (kernel): 3000 bytes (2.9 KiB) do not fit its partition of 16 bytes at 0x80 bytes, 2984 "
                  "bytes (2.9 KiB) over",
                  "items #0 (boot) and #1 (kernel) overlap on the flash: bytes 0x40..0x4E5F and 0x80..0xC37"},
                 {"with a partition unit of 1 byte, most items do not fit their partitions; if the parameter file "
                  "counts 512-byte sectors (--part-unit sectors, or ZARVOK_PART_UNIT=sectors for every run), every "
                  "item fits and no two items' flash ranges overlap"},
                 {}},
        // Places in bytes, with the parameter file's numbers and unit beside.
        TextCase{"PlacesInAnotherUnit",
                 {{"boot", 0x3000, 0x2, 0x1}, {"kernel", 0x10, 0x4, 0x8}},
                 "0x2@0x1(boot),0x8@0x10(kernel)",
                 4096,
                 {"item #0 (boot): 12288 bytes (12.0 KiB) do not fit its partition of 8192 bytes (8.0 KiB) at 0x1000 "
                  "bytes (0x1 in 4096-byte units), 4096 bytes (4.0 KiB) over",
                  "item #1 (kernel): its record's partition, 16384 bytes (16.0 KiB) at 0x8000 bytes (0x8 in 4096-byte "
                  "units), is not partition #1 (kernel) of the parameter file, 32768 bytes (32.0 KiB) at 0x10000 "
                  "bytes (0x10 in 4096-byte units)"},
                 {},
                 {}},
        TextCase{"OneCharacterAlikeIsNoHint",
                 {{"rootfs", 10, 0, 0xFFFFFFFF}, {"kernel", 10, 0, 0xFFFFFFFF}},
                 "0x10@0x100(rest),0x10@0x200(misc)",
                 1,
                 {"item #0 (rootfs) has no partition", "item #1 (kernel) has no partition"},
                 {},
                 {"partition #0 (rest) holds no item", "partition #1 (misc) holds no item"}},
        TextCase{"OneOfEachWhateverTheNames",
                 {{"kernel", 10, 0, 0xFFFFFFFF}},
                 "0x10@0x100(boot)",
                 1,
                 {"item #0 (kernel) has no partition"},
                 {"item #0 (kernel) has no partition; partition #0 (boot) holds no item: a misspelt name?"},
                 {"partition #0 (boot) holds no item"}},
        TextCase{"LongestBeginningWins",
                 {{"rootfs", 10, 0, 0xFFFFFFFF}, {"Userdata", 10, 0, 0xFFFFFFFF}, {"oem", 10, 0, 0xFFFFFFFF}},
                 "0x10@0x100(misc),0x10@0x200(root),0x10@0x300(user),0x10@0x400(usr)",
                 1,
                 {"item #0 (rootfs) has no partition", "item #1 (Userdata) has no partition",
                  "item #2 (oem) has no partition"},
                 {"item #0 (rootfs) has no partition; partition #1 (root) holds no item: a misspelt name?",
                  "item #1 (Userdata) has no partition; partition #2 (user) holds no item: a misspelt name?"},
                 {"partition #0 (misc) holds no item", "partition #1 (root) holds no item",
                  "partition #2 (user) holds no item", "partition #3 (usr) holds no item"}},
        TextCase{"NamesEscaped",
                 {{"a\x1b[31m", 10, 0, 0xFFFFFFFF}},
                 "0x10@0x100(b\x7f)",
                 1,
                 {"item #0 (a\\x1B[31m) has no partition"},
                 {"item #0 (a\\x1B[31m) has no partition; partition #0 (b\\x7F) holds no item: a misspelt name?"},
                 {"partition #0 (b\\x7F) holds no item"}}),
    zt::ByLabel());

// What follows from a misfit is grouped under the problem it follows from,
// which may come after it in the library's order: a content shared by two
// items misfits for the smaller partition's sake, and the overlap boot's
// overflow makes is that misfit's too.
TEST(LayoutModel, CausesGroupTheirProblems) {
  const std::vector<Flashed> items = {{"boot", 0x20, 0x10, 0x100, "shared"},
                                      {"recovery", 0x20, 0x8, 0x200, "shared"},
                                      {"kernel", 0x10, 0x10, 0x110}};
  const ImageInfo info = Load(items, nullptr);
  const InfoLayout& layout = info.layout;
  EXPECT_EQ(Texts(layout.vecProblems, info),
            (std::vector<std::string>{
                "item #0 (boot), sharing its content with item #1 (recovery): 32 bytes do not fit its partition of "
                "16 bytes at 0x100 bytes, 16 bytes over",
                "item #1 (recovery): 32 bytes do not fit its partition of 8 bytes at 0x200 bytes, 24 bytes over",
                "items #0 (boot) and #2 (kernel) overlap on the flash: bytes 0x100..0x11F and 0x110..0x11F"}));
  std::vector<uint32_t> causes;
  for (const InfoFinding& f : layout.vecProblems) causes.push_back(f.uiCause);
  EXPECT_EQ(causes, (std::vector<uint32_t>{1, InfoFinding::kNoCause, 1}));
  EXPECT_EQ(ProblemOrder(layout), (std::vector<uint32_t>{1, 0, 2}));
  EXPECT_EQ(layout.Causes(), 1u);
  EXPECT_EQ(layout.uiMisfits, 2u);
  EXPECT_EQ(layout.uiOverlaps, 1u);

  // --check's own first problem moves every cause with it.
  const ImageInfo checked = Load(items, nullptr, 1, InfoJudge::kCheck);
  causes.clear();
  for (const InfoFinding& f : checked.layout.vecProblems) causes.push_back(f.uiCause);
  EXPECT_EQ(causes, (std::vector<uint32_t>{InfoFinding::kNoCause, 2, InfoFinding::kNoCause, 2}));
  EXPECT_EQ(ProblemOrder(checked.layout), (std::vector<uint32_t>{0, 2, 1, 3}));
  EXPECT_EQ(checked.layout.Causes(), 2u);
}

// A layout of 0x20-unit partitions, none of which holds even the parameter
// item in 2-byte units: the hint says so, and why it was looked for.
TEST(FindingTexts, SectorHintForAParameterItemNoPartitionHolds) {
  const Param param{"FIRMWARE_VER:1.0\nmtdparts=f:0x20@0x40(a),0x20@0x60(b),0x20@0x80(c)\nPAD:" +
                        std::string(300, 'x') + "\n",
                    0x40, 0x0};
  const ImageInfo info = Load({{"a", 10, 0x20, 0x40}, {"b", 10, 0x20, 0x60}, {"c", 100, 0x20, 0x80}}, &param, 2);
  ASSERT_EQ(info.layout.vecHints.size(), 1u);
  EXPECT_EQ(info.layout.sectorReading, InfoLayout::SectorReading::kParameterFitsNone);
  const std::string text = FindingText(info.layout.vecHints[0], info);
  EXPECT_EQ(text.substr(0, text.find(';')),
            "with a partition unit of 2 bytes, no partition could hold even the parameter item");
}

}  // namespace
