// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The --map picture drawn from models built here: what each kind of layout
// draws and says, where an overflow is drawn, names from the image made
// inert, and the bounds on a hostile table. That it renders is tested with a
// browser in e2e_info_map.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "case_label.h"
#include "info_records.h"
#include "info/display_text.h"
#include "info/flash_map.h"
#include "info/image_info.h"
#include "svg_rects.h"

using namespace zarvok;
using namespace zarvok::info;

namespace {

using zt::operator<<;  // case rows print as their label

QVIMAGE_ITEM Flashed(const std::string& name, uint64_t size, uint32_t part, uint32_t flash) {
  QVIMAGE_ITEM item;
  std::memset(&item, 0, sizeof item);
  std::memcpy(item.name, name.data(), std::min(name.size(), sizeof item.name - 1));
  SetItemOffset(item, 0x800);
  SetItemSize(item, size);
  item.part_size = part;
  item.flash_offset = flash;
  return item;
}

// A loaded image's model: the items, the partitions of mtdparts (none and a
// layout problem when it is empty) and the check of one against the other.
ImageInfo Model(const std::vector<QVIMAGE_ITEM>& items, const std::string& mtdparts, uint64_t unit = 1) {
  ImageInfo info;
  info.strPath = "fw.img";
  info.bLoaded = true;
  info.vecItems = zt::InfoRecords(items);
  if (mtdparts.empty()) {
    info.strLayoutProblem = "the image has no item named parameter";
  } else {
    info.strLayoutProblem = DecodePartitions("FIRMWARE_VER:1.0\nmtdparts=f:" + mtdparts + "\n", info.vecParts);
  }
  info.layout = CheckLayout(items, info.vecParts, unit);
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
  std::vector<QVIMAGE_ITEM> items;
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
                1, 0, 0, 0, 0,
                {">boot</text>", ">0x2000@0x2000  8.0 KiB</text>", ">item boot: 4.0 KiB, 50% full</text>",
                 ">Layout: every item fits its partition, no flash ranges overlap</text>",
                 ">Every item has a partition</text>", "1 items, 1 partitions; partition unit: 1 byte;"}},
        MapCase{"Overflow",
                {Flashed("boot", 20000, 0x2000, 0x2000)},
                "0x2000@0x2000(boot)",
                1,
                1, 0, 0, 1, 0,
                {">OVERFLOW: item boot, 20000 bytes, 11808 bytes over</text>",
                 ">LAYOUT PROBLEMS: 1 misfit (OVERFLOW), 0 overlaps (OVERLAP)</text>", ">OVERFLOW</text>"}},
        // Side by side in two lanes, the flash they share marked.
        MapCase{"PartitionsOverlap",
                {Flashed("a", 0x100, 0x2000, 0x2000), Flashed("b", 0x100, 0x2000, 0x3000)},
                "0x2000@0x2000(a),0x2000@0x3000(b)",
                1,
                2, 0, 0, 0, 1,
                {">OVERLAP with partition a</text>", ">OVERLAP with partition b</text>",
                 ">LAYOUT PROBLEMS: 0 misfits (OVERFLOW), 1 overlap (OVERLAP)</text>"}},
        // Two items given one partition: one box, two bars, one overlap.
        MapCase{"ItemsShareAPartition",
                {Flashed("boot", 0x100, 0x2000, 0x2000), Flashed("BOOT", 0x200, 0x2000, 0x2000)},
                "0x2000@0x2000(boot)",
                1,
                1, 0, 0, 0, 1,
                {">OVERLAP: item boot with item BOOT</text>", ">item BOOT: 512 B, 6% full</text>"}},
        MapCase{"Grows",
                {Flashed("rootfs", 5000, 0xFFFFFFFF, 0x4000)},
                "-@0x4000(rootfs)",
                1,
                0, 0, 1, 0, 0,
                {">-@0x4000  grows to the end of the flash</text>", ">item rootfs: 4.9 KiB</text>",
                 "grows to the end of the flash &#8595;"}},
        MapCase{"ItemWithoutPartition",
                {Flashed("boot", 0x100, 0x2000, 0x2000), Flashed("package-file", 432, 0, 0xFFFFFFFF)},
                "0x2000@0x2000(boot),0x1000@0x8000(spare)",
                1,
                2, 0, 0, 0, 0,
                {">Not flashed (no partition): 1 item</text>", ">#1 package-file, 432 B</text>",
                 ">holds no item</text>", ">unused, 16.0 KiB</text>"}},
        // Without a layout the records' numbers are the partitions.
        MapCase{"RecordsOnly",
                {Flashed("parameter", 362, 0x2000, 0), Flashed("boot", 20000, 0x2000, 0x2000)},
                "",
                1,
                0, 2, 0, 1, 0,
                {">parameter (item record)</text>",
                 "No partition layout (the image has no item named parameter): partitions from the items' records "
                 "only"}},
        MapCase{"Sectors",
                {Flashed("boot", 20000, 0x40, 0x40)},
                "0x40@0x40(boot)",
                512,
                1, 0, 0, 0, 0,
                {">0x40@0x40  32.0 KiB</text>", ">item boot: 19.5 KiB, 61% full</text>", "partition unit: 512 bytes;",
                 ">0x8000</text>"}}),
    zt::ByLabel());

// The overflow starts where the partition ends; the item's bar where it
// starts; an overflow that reaches into the next partition gets a stretch of
// its own, however large that partition.
TEST(FlashMap, OverflowDrawnFromThePartitionsEnd) {
  const std::string svg =
      FlashMapSvg(Model({Flashed("boot", 0x2100, 0x2000, 0x2000), Flashed("root", 0x1000, 0x100000, 0x4000)},
                        "0x2000@0x2000(boot),0x100000@0x4000(root)"));
  const std::vector<Rect> parts = FlashRects(svg, "part"), items = FlashRects(svg, "item"),
                          over = FlashRects(svg, "overflow");
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_EQ(items.size(), 2u);
  ASSERT_EQ(over.size(), 1u);
  EXPECT_DOUBLE_EQ(items[0].y, parts[0].y);
  EXPECT_DOUBLE_EQ(items[0].y + items[0].h, parts[0].y + parts[0].h) << "filled to the partition's end";
  EXPECT_DOUBLE_EQ(over[0].y, parts[0].y + parts[0].h);
  EXPECT_GE(over[0].h, 12) << "256 bytes over, in a 1 MiB partition";
  EXPECT_LT(over[0].y + over[0].h, parts[1].y + parts[1].h);
  EXPECT_NE(svg.find(">0x4100</text>"), std::string::npos) << "the overflow's end on the axis";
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
                      TextCase{"CutLong", std::string(50, 'n'), 40, std::string(40, 'n') + "..."},
                      TextCase{"CutNeverInsideAnEscape", "abc\x01\x02", 4, "abc\\x01..."},
                      TextCase{"CutCountsCharacters", "\xc3\xbc\xc3\xbc\xc3\xbc", 2, "\xc3\xbc\xc3\xbc..."},
                      TextCase{"ExactlyAtTheLimit", "abcd", 4, "abcd"}),
    zt::ByLabel());

// Tables no device has: thousands of partitions at one place, or in a row
// with 65551 items under long hostile names. The picture draws what it can,
// says what it left out, and stays small.
TEST(FlashMap, HostileTablesAreBounded) {
  const std::string hostile = "p<&>\x1b" + std::string(200, 'x');
  std::string atOnePlace;
  for (int i = 0; i < 3000; ++i) atOnePlace += "-@0x0(" + hostile + "),";
  const ImageInfo stacked = Model({Flashed("boot", 0x100, 0x2000, 0x2000)}, atOnePlace + "0x10@0x10(last)");
  ASSERT_EQ(stacked.vecParts.size(), 3001u);
  const std::string stackedSvg = FlashMapSvg(stacked);
  EXPECT_LT(stackedSvg.size(), 100u * 1024);
  EXPECT_NE(stackedSvg.find("Only 4 of 3002 partitions are drawn (2998 left out where more than 4 overlap); "
                            "zarvok-info --check lists every finding"),
            std::string::npos)
      << stackedSvg.substr(0, 3000);
  EXPECT_EQ(FlashRects(stackedSvg, "grows").size(), kMapMaxLanes);

  std::string inARow;
  for (size_t i = 0; i < 3000; ++i) inARow += Format("0x10@0x%zx(", i * 0x10) + hostile + "),";
  std::vector<QVIMAGE_ITEM> items;
  const std::string name(31, '\x1b');
  // The odd ones, a few hundred in each of the first 100 partitions, overflow
  // into each other; the even ones have no partition.
  for (size_t i = 0; i < 65551; ++i)
    items.push_back(i % 2 ? Flashed(name, 0x100000, 0x10, uint32_t(i / 2 % 100 * 0x10))
                          : Flashed(name, 9, 0, 0xFFFFFFFF));
  const ImageInfo info = Model(items, inARow + "0x10@0x100000(last)");
  ASSERT_EQ(info.vecParts.size(), 3001u);
  const std::string svg = FlashMapSvg(info);
  EXPECT_LT(svg.size(), 400u * 1024);
  EXPECT_EQ(svg.find('\x1b'), std::string::npos);
  EXPECT_EQ(svg.find("p<&>"), std::string::npos);
  EXPECT_NE(svg.find("p&lt;&amp;&gt;\\x1B" + std::string(35, 'x') + "..."), std::string::npos);
  EXPECT_NE(svg.find("Only 100 of 3001 partitions are drawn (the first 100 in flash order)"), std::string::npos)
      << svg.substr(0, 3000);
  EXPECT_NE(svg.find(">32674 overlaps not marked (beyond 100 marks, or partitions not drawn)</text>"),
            std::string::npos);
  EXPECT_NE(svg.find(">and 325 more items here, not drawn (OVERFLOW: 325 of them)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Not flashed (no partition): 32776 items</text>"), std::string::npos);
  EXPECT_NE(svg.find(">and 32736 more</text>"), std::string::npos);
  EXPECT_EQ(FlashRects(svg, "part").size() + FlashRects(svg, "record").size(), kMapMaxPartitions);
  EXPECT_EQ(FlashRects(svg, "overlap").size(), kMapMaxOverlapMarks);
  ExpectSelfContained(svg);
}

}  // namespace
