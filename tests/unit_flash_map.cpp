// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The --map picture drawn from images built here and loaded as zarvok-info
// loads them: what each kind of layout draws and says, where an overflow is
// drawn, names from the image made inert, and the bounds on a hostile table.
// That it renders is tested with a browser in e2e_info_map.cpp.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "case_label.h"
#include "image_builder.h"
#include "info/display_text.h"
#include "info/flash_map.h"
#include "info/image_info.h"
#include "svg_rects.h"
#include "test_support.h"

using namespace zarvok::info;

namespace {

using zt::operator<<;  // case rows print as their label

// An item record: its content of size bytes (shared with the earlier items
// of the same file text), and its partition's numbers.
struct Flashed {
  Flashed(std::string strName, uint64_t ulSize, uint32_t uiPart, uint32_t uiFlash, std::string strFile = "")
      : name(std::move(strName)), size(ulSize), part(uiPart), flash(uiFlash), file(std::move(strFile)) {}
  std::string name;
  uint64_t size;
  uint32_t part, flash;
  std::string file;  // empty: one of its own
};

// The partition of the parameter item that the images with a layout carry:
// first in its file, and by default 8 KiB at 0, below the others.
struct ParamPart {
  std::string mtdpart;
  uint32_t part, flash;
};
const ParamPart kParamAtZero{"0x2000@0x0(parameter)", 0x2000, 0};
const ParamPart kParamSectorsAtZero{"0x10@0x0(parameter)", 0x10, 0};
// 16 KiB, a container's most, at 256 MiB, above all the others.
const ParamPart kParamHigh{"0x4000@0x10000000(parameter)", 0x4000, 0x10000000};

// The model zarvok-info loads of an image of these items: with mtdparts,
// behind a parameter item (the first) whose file lists its partitions after
// the parameter item's own; without, no parameter item and so no layout.
ImageInfo Model(const std::vector<Flashed>& items, const std::string& mtdparts, uint64_t unit = 1,
                const ParamPart* param = nullptr) {
  zt::ImageBuilder image;
  if (!param) param = unit == 512 ? &kParamSectorsAtZero : &kParamAtZero;
  if (!mtdparts.empty())
    image.AddParameter("parameter", "parameter",
                       "FIRMWARE_VER:1.0\nmtdparts=f:" + param->mtdpart + "," + mtdparts + "\n", param->part,
                       param->flash);
  std::set<std::string> files;
  for (size_t i = 0; i < items.size(); ++i) {
    const Flashed& item = items[i];
    const std::string file = item.file.empty() ? Format("f%zu", i) : item.file;
    // A later item of the file shares the first one's content: none of its own.
    const bool bFirst = files.insert(file).second;
    image.Add(item.name, file, bFirst ? std::string(item.size, 'x') : std::string(), item.part, item.flash);
  }
  zt::TempDir dir;
  zt::WriteFile(dir / "fw.img", image.Build());
  ImageInfo info;
  std::string strError;
  LoadOptions options;
  options.ulPartUnit = unit;
  EXPECT_EQ(LoadImageInfo(dir / "fw.img", info, strError, options), kInfoOk) << strError;
  info.strPath = "fw.img";
  return info;
}

using zt::FlashRects;
using Rect = zt::SvgRect;

// Nothing that reaches outside the file or runs: no script, no link, no
// font or style from elsewhere; references only to its own patterns.
void ExpectSelfContained(const std::string& svg) {
  for (const char* banned : {"<script", "href", "@import", "@font-face", "javascript:", "<foreignObject", "<image"})
    EXPECT_EQ(svg.find(banned), std::string::npos) << banned;
  EXPECT_EQ(svg.find("http"), svg.find("http://www.w3.org/2000/svg")) << "only the SVG namespace";
  EXPECT_EQ(svg.find("http", svg.find("http") + 1), std::string::npos);
  for (size_t at = svg.find("url("); at != std::string::npos; at = svg.find("url(", at + 1))
    EXPECT_EQ(svg.compare(at, 5, "url(#"), 0) << svg.substr(at, 40);
}

struct MapCase {
  const char* label;
  std::vector<Flashed> items;
  std::string mtdparts;
  uint64_t unit;
  size_t parts, records, grows, overflows, overlaps;  // rectangles in the flash column
  std::vector<std::string> texts;                     // said in the picture
};

class FlashMapDraws : public ::testing::TestWithParam<MapCase> {};

TEST_P(FlashMapDraws, EachKindOfLayout) {
  const MapCase& c = GetParam();
  const std::string svg = FlashMapSvg(Model(c.items, c.mtdparts, c.unit));
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_EQ(FlashRects(svg, "part").size(), c.parts);
  EXPECT_EQ(FlashRects(svg, "record").size(), c.records);
  EXPECT_EQ(FlashRects(svg, "grows").size(), c.grows);
  EXPECT_EQ(FlashRects(svg, "overflow").size(), c.overflows);
  EXPECT_EQ(FlashRects(svg, "overlap").size(), c.overlaps);
  for (const std::string& text : c.texts) EXPECT_NE(svg.find(text), std::string::npos) << text << "\n" << svg;
  ExpectSelfContained(svg);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FlashMapDraws,
    ::testing::Values(
        MapCase{"EverythingFits",
                {Flashed("boot", 0x1000, 0x2000, 0x2000)},
                "0x2000@0x2000(boot)",
                1,
                2, 0, 0, 0, 0,
                {">boot</text>", ">8.0 KiB at 0x2000</text>", ">item boot: 4.0 KiB, 50% full</text>",
                 ">Layout: every item fits its partition, no flash ranges overlap</text>",
                 ">Every item has a partition</text>", "2 items, 2 partitions; partition unit: 1 byte;"}},
        MapCase{"Overflow",
                {Flashed("boot", 20000, 0x2000, 0x2000)},
                "0x2000@0x2000(boot)",
                1,
                2, 0, 0, 1, 0,
                {">OVERFLOW: item boot, 20000 bytes (19.5 KiB)</text>",
                 ">11808 bytes (11.5 KiB) past its partition's end</text>",
                 ">1 PROBLEM, as zarvok-info --check counts them: 1 misfit (OVERFLOW)</text>", ">OVERFLOW</text>"}},
        // Side by side in two lanes, the flash they share marked.
        MapCase{"PartitionsOverlap",
                {Flashed("a", 0x100, 0x2000, 0x2000), Flashed("b", 0x100, 0x2000, 0x3000)},
                "0x2000@0x2000(a),0x2000@0x3000(b)",
                1,
                3, 0, 0, 0, 1,
                {">OVERLAP with partition a</text>", ">OVERLAP with partition b</text>",
                 ">1 PROBLEM, as zarvok-info --check counts them: 1 overlap (OVERLAP)</text>"}},
        // Two items given one partition: one box, two bars, one overlap.
        MapCase{"ItemsShareAPartition",
                {Flashed("boot", 0x100, 0x2000, 0x2000), Flashed("BOOT", 0x200, 0x2000, 0x2000)},
                "0x2000@0x2000(boot)",
                1,
                2, 0, 0, 0, 1,
                {">OVERLAP: item boot with item BOOT</text>", ">item BOOT: 512 B, 6% full</text>"}},
        MapCase{"Grows",
                {Flashed("rootfs", 5000, 0xFFFFFFFF, 0x4000)},
                "-@0x4000(rootfs)",
                1,
                1, 0, 1, 0, 0,
                {">at 0x4000, grows to the end of the flash</text>", ">item rootfs: 4.9 KiB</text>",
                 "grows to the end of the flash &#8595;"}},
        MapCase{"ItemWithoutPartition",
                {Flashed("boot", 0x100, 0x2000, 0x2000), Flashed("package-file", 432, 0, 0xFFFFFFFF)},
                "0x2000@0x2000(boot),0x1000@0x8000(spare)",
                1,
                3, 0, 0, 0, 0,
                {">Not flashed (no partition): 1 item</text>", ">#2 package-file, 432 B</text>",
                 ">holds no item</text>", ">unused, 16.0 KiB</text>"}},
        // A misspelt partition name: the item has no partition, which --check
        // counts; marked as such beside the flash with the hint, and the
        // partition it may have meant says so too.
        MapCase{"MisspeltPartitionName",
                {Flashed("boot", 0x100, 0x2000, 0x2000), Flashed("userdta", 0x300, 0, 0xFFFFFFFF)},
                "0x2000@0x2000(boot),-@0x4000(userdata)",
                1,
                2, 0, 1, 0, 0,
                {">1 PROBLEM, as zarvok-info --check counts them: 1 item without a partition (NO PARTITION)</text>",
                 ">#2 userdta, 768 B: NO PARTITION</text>",
                 ">hint: partition userdata holds no item: a misspelt name?</text>",
                 ">hint: item userdta has no partition: a misspelt name?</text>"}},
        // Two items that unpack to one file with different contents: a
        // problem of --check's, drawn nowhere but counted.
        MapCase{"TwoItemsUnpackToOneFile",
                {Flashed("boot", 5, 0x1000, 0x2000, "Image/a/boot.img"),
                 Flashed("boot2", 6, 0x1000, 0x3000, "Image/b/boot.img")},
                "0x1000@0x2000(boot),0x1000@0x3000(boot2)",
                1,
                3, 0, 0, 0, 0,
                {">1 PROBLEM, as zarvok-info --check counts them: 1 pair of items unpacking to one file</text>"}},
        // Without a layout the records' numbers are the partitions.
        MapCase{"RecordsOnly",
                {Flashed("loader", 362, 0x2000, 0), Flashed("boot", 20000, 0x2000, 0x2000)},
                "",
                1,
                0, 2, 0, 1, 0,
                {">loader (item record)</text>",
                 ">2 PROBLEMS, as zarvok-info --check counts them: 1 misfit (OVERFLOW), 1 partition layout missing<",
                 "No partition layout (the image has no item named parameter): partitions from the items' records "
                 "only"}},
        MapCase{"Sectors",
                {Flashed("boot", 20000, 0x40, 0x40)},
                "0x40@0x40(boot)",
                512,
                2, 0, 0, 0, 0,
                {">32.0 KiB at 0x8000</text>", ">item boot: 19.5 KiB, 61% full</text>", "partition unit: 512 bytes;",
                 "<title>boot: 0x40@0x40 in the parameter file (partition unit: 512 bytes): 32768 bytes (32.0 KiB) at "
                 "byte 0x8000</title>",
                 ">0x8000</text>"}}),
    zt::ByLabel());

// The overflow starts where the partition ends; the item's bar where it
// starts; an overflow that reaches into the next partition is drawn as its
// share of that partition (at least 6 px), not as a stretch of its own.
TEST(FlashMap, OverflowDrawnFromThePartitionsEnd) {
  const std::string svg =
      FlashMapSvg(Model({Flashed("boot", 0x2100, 0x2000, 0x2000), Flashed("root", 0x1000, 0x100000, 0x4000)},
                        "0x2000@0x2000(boot),0x100000@0x4000(root)"));
  const std::vector<Rect> parts = FlashRects(svg, "part"), items = FlashRects(svg, "item"),
                          over = FlashRects(svg, "overflow");
  // The parameter item's partition, then boot's and root's.
  ASSERT_EQ(parts.size(), 3u);
  ASSERT_EQ(items.size(), 3u);
  ASSERT_EQ(over.size(), 1u);
  EXPECT_DOUBLE_EQ(items[1].y, parts[1].y);
  EXPECT_DOUBLE_EQ(items[1].y + items[1].h, parts[1].y + parts[1].h) << "filled to the partition's end";
  EXPECT_DOUBLE_EQ(over[0].y, parts[1].y + parts[1].h);
  EXPECT_DOUBLE_EQ(over[0].h, 6) << "256 bytes over, in a 1 MiB partition";
  EXPECT_LT(over[0].y + over[0].h, parts[2].y + parts[2].h);
  EXPECT_LT(over[0].h * 10, parts[2].h);
  EXPECT_EQ(svg.find(">0x4100</text>"), std::string::npos) << "the overflow's end cuts no stretch";
}

// Texts from the image: escaped as on a terminal, then for XML; marks that
// turn text around and characters XML forbids shown as bytes; cut long.
struct TextCase {
  const char* label;
  std::string raw;
  size_t max;
  std::string shown;
};

class FlashMapText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FlashMapText, IsInert) { EXPECT_EQ(SvgText(GetParam().raw, GetParam().max), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Names, FlashMapText,
    ::testing::Values(TextCase{"Plain", "boot", 40, "boot"},
                      TextCase{"MarkupCharacters", "<a href=\"x\">&'", 40, "&lt;a href=&quot;x&quot;&gt;&amp;&apos;"},
                      TextCase{"ControlsAndTab", "a\x1b[31m\tb\x7f", 40, "a\\x1B[31m\\x09b\\x7F"},
                      TextCase{"NotUtf8", "a\xff\xc3", 40, "a\\xFF\\xC3"},
                      TextCase{"Utf8Kept", "gr\xc3\xbc\xc3\x9f", 40, "gr\xc3\xbc\xc3\x9f"},
                      TextCase{"RightToLeftOverride", "abc\xe2\x80\xae" "gpj.exe", 40, "abc\\xE2\\x80\\xAEgpj.exe"},
                      TextCase{"LineSeparator", "a\xe2\x80\xa8" "b", 40, "a\\xE2\\x80\\xA8b"},
                      TextCase{"XmlNonCharacter", "a\xef\xbf\xbe", 40, "a\\xEF\\xBF\\xBE"},
                      TextCase{"XmlNonCharacterFFFF", "\xef\xbf\xbf" "b", 40, "\\xEF\\xBF\\xBFb"},
                      TextCase{"ReplacementCharacterKept", "\xef\xbf\xbd", 40, "\xef\xbf\xbd"},
                      TextCase{"CutLong", std::string(50, 'n'), 40, std::string(40, 'n') + "..."},
                      TextCase{"CutNeverInsideAnEscape", "abc\x01\x02", 4, "abc\\x01..."},
                      TextCase{"CutCountsCharacters", "\xc3\xbc\xc3\xbc\xc3\xbc", 2, "\xc3\xbc\xc3\xbc..."},
                      TextCase{"ExactlyAtTheLimit", "abcd", 4, "abcd"}),
    zt::ByLabel());

// Tables no device has: hundreds of partitions at one place, or in a row
// under hostile names with 65551 items (as many as an image holds) under
// names of escapes. The picture draws what it can, says what it left out,
// and stays small. (A parameter file holds 16372 bytes at most.)
TEST(FlashMap, HostileTablesAreBounded) {
  std::string atOnePlace;
  for (int i = 0; i < 800; ++i) atOnePlace += "-@0x0(p<&>\x1bxxxxxx),";
  const ImageInfo stacked = Model({Flashed("boot", 0x100, 0x2000, 0x2000)}, atOnePlace + "0x10@0x10(last)", 1, &kParamHigh);
  ASSERT_EQ(stacked.vecParts.size(), 802u);
  const std::string stackedSvg = FlashMapSvg(stacked);
  EXPECT_LT(stackedSvg.size(), 100u * 1024);
  // 800 that grow from 0 take the four lanes; last, boot's record and the
  // parameter item's partition find none.
  EXPECT_NE(stackedSvg.find("Only 4 of 803 partitions are drawn (799 left out where more than 4 overlap); "
                            "zarvok-info --check lists every finding"),
            std::string::npos)
      << stackedSvg.substr(0, 3000);
  EXPECT_EQ(FlashRects(stackedSvg, "grows").size(), kMapMaxLanes);

  const std::string hostile = "p<&>\x1b" + std::string(40, 'x');
  std::string inARow;
  for (size_t i = 0; i < 250; ++i) inARow += Format("0x10@0x%zx(", i * 0x10) + hostile + "),";
  std::vector<Flashed> items;
  const std::string name(31, '\x1b');
  // The odd ones, a few hundred in each of the first 100 partitions of the
  // row, overflow into each other; the even ones have no partition. Each
  // kind shares one content. With the parameter item, 65551 items.
  for (size_t i = 1; i < 65551; ++i)
    items.push_back(i % 2 ? Flashed(name, 0x100000, 0x10, uint32_t(i / 2 % 100 * 0x10), "odd")
                          : Flashed(name, 9, 0, 0xFFFFFFFF, "even"));
  const ImageInfo info = Model(items, inARow + "0x10@0x100000(last)", 1, &kParamHigh);
  ASSERT_EQ(info.vecItems.size(), 65551u);
  ASSERT_EQ(info.vecParts.size(), 252u);
  const std::string svg = FlashMapSvg(info);
  // Names shown whole, the lines too long wrapped: more than a cut name took.
  EXPECT_LT(svg.size(), 512u * 1024);
  EXPECT_EQ(svg.find('\x1b'), std::string::npos);
  EXPECT_EQ(svg.find("p<&>"), std::string::npos);
  EXPECT_NE(svg.find("p&lt;&amp;&gt;\\x1B" + std::string(35, 'x') + "..."), std::string::npos);
  EXPECT_NE(svg.find("Only 100 of 252 partitions are drawn (the first 100 in flash order)"), std::string::npos)
      << svg.substr(0, 3000);
  EXPECT_NE(svg.find(">32674 overlaps not marked (beyond 100 marks, or partitions not drawn)</text>"),
            std::string::npos);
  EXPECT_NE(svg.find(">and 325 more items here, not drawn (OVERFLOW: 325 of them)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Not flashed (no partition): 32775 items</text>"), std::string::npos);
  EXPECT_NE(svg.find(">and 32735 more</text>"), std::string::npos);
  EXPECT_EQ(FlashRects(svg, "part").size() + FlashRects(svg, "record").size(), kMapMaxPartitions);
  EXPECT_EQ(FlashRects(svg, "overlap").size(), kMapMaxOverlapMarks);
  ExpectSelfContained(svg);
}

}  // namespace
