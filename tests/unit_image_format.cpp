// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The records on disk: sizes, field offsets, little-endian numbers, the
// high-word markers, the item-count extension and the header area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "case_label.h"
#include "lib/image_format.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

using Bytes = std::vector<uint_8>;

// Puts four bytes together with the lowest first, so 88 13 00 00 gives 0x1388, or 5000. Each byte
// is widened to uint_32 before its shift; left as a promoted int, a byte of 0x80 or more shifted
// by 24 would reach the sign bit. Nothing checks the range: at + 4 must not exceed the size of b.
uint_32 Le32(const Bytes& b, size_t at) {
  return uint_32(b[at]) | uint_32(b[at + 1]) << 8 | uint_32(b[at + 2]) << 16 | uint_32(b[at + 3]) << 24;
}

// Takes exactly len bytes, zeros included, so a comparison covers the padding of a field as well
// as its text.
std::string Text(const Bytes& b, size_t at, size_t len) { return std::string(b.begin() + long(at), b.begin() + long(at + len)); }

// Every byte starts as zero, so whatever a test finds set in the encoded record came from the
// field or setter it used.
QVIMAGE_HDR ZeroHeader() {
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  return hdr;
}

QVIMAGE_ITEM ZeroItem() {
  QVIMAGE_ITEM item;
  memset(&item, 0, sizeof item);
  return item;
}

// The buffer starts as 0xEE rather than zero: a byte that EncodeHeader failed to write would show
// up as 0xEE instead of passing for an empty field.
Bytes Encode(const QVIMAGE_HDR& hdr) {
  Bytes out(kHeaderDiskSize, 0xEE);
  EncodeHeader(hdr, out.data());
  return out;
}

Bytes Encode(const QVIMAGE_ITEM& item) {
  Bytes out(kItemDiskSize, 0xEE);
  EncodeItem(item, out.data());
  return out;
}

// The 112 bytes of an item are 32 + 60 of text and five 4-byte numbers. As the struct in memory
// has the same size, it has no padding, which is what lets other tests compare whole items with
// memcmp.
TEST(RecordLayout, Sizes) {
  EXPECT_EQ(kHeaderDiskSize, 140u);
  EXPECT_EQ(kItemDiskSize, 112u);
  EXPECT_EQ(sizeof(QVIMAGE_ITEM), 112u);
}

TEST(RecordLayout, HeaderFieldsAtTheirOffsetsLittleEndian) {
  QVIMAGE_HDR hdr = ZeroHeader();
  hdr.tag = kImageTag;
  // Four different byte values, so any swap of bytes in the encoded field is visible.
  hdr.size = 0x11223344;
  memcpy(hdr.machine_model, "MODEL-A", 7);
  memcpy(hdr.machine_id, "ID-B", 4);
  memcpy(hdr.manufacturer, "MAKER-C", 7);
  hdr.version = 0x01020003;
  hdr.item_count = 5;
  const Bytes b = Encode(hdr);

  EXPECT_EQ(Text(b, 0, 4), "QVZK");
  EXPECT_EQ(Text(b, 4, 4), "\x44\x33\x22\x11");
  // Each text is checked over its full width, here 7 characters and 27 zeros for the 34 bytes of
  // the field.
  EXPECT_EQ(Text(b, 8, 34), std::string("MODEL-A") + std::string(27, '\0'));
  EXPECT_EQ(Text(b, 42, 30), std::string("ID-B") + std::string(26, '\0'));
  EXPECT_EQ(Text(b, 72, 60), std::string("MAKER-C") + std::string(53, '\0'));
  // The length is given because the literal holds zero bytes; without it the string would end at
  // the first one.
  EXPECT_EQ(Text(b, 132, 4), std::string("\x03\x00\x02\x01", 4));
  EXPECT_EQ(Text(b, 136, 4), std::string("\x05\x00\x00\x00", 4));
}

// The texts fill their fields to the last byte with no terminating zero, and the numbers have
// their top bit set, so a decoder that stops short or mishandles the sign fails here.
TEST(RecordLayout, HeaderDecodesWhatItEncodes) {
  QVIMAGE_HDR hdr = ZeroHeader();
  hdr.tag = kImageTag;
  hdr.size = 0xA1B2C3D4;
  memset(hdr.machine_model, 'm', 34);
  memset(hdr.machine_id, 'i', 30);
  memset(hdr.manufacturer, 'f', 60);
  hdr.version = 0xFEDCBA98;
  // A negative count must survive the trip through four raw bytes; judging it is left to the code
  // that reads the count.
  hdr.item_count = -2;
  QVIMAGE_HDR back = ZeroHeader();
  DecodeHeader(Encode(hdr).data(), back);
  EXPECT_EQ(back.tag, hdr.tag);
  EXPECT_EQ(back.size, hdr.size);
  EXPECT_EQ(memcmp(back.machine_model, hdr.machine_model, 34), 0);
  EXPECT_EQ(memcmp(back.machine_id, hdr.machine_id, 30), 0);
  EXPECT_EQ(memcmp(back.manufacturer, hdr.manufacturer, 60), 0);
  EXPECT_EQ(back.version, hdr.version);
  EXPECT_EQ(back.item_count, -2);
}

TEST(RecordLayout, ItemFieldsAtTheirOffsetsLittleEndian) {
  QVIMAGE_ITEM item = ZeroItem();
  memcpy(item.name, "kernel", 6);
  memcpy(item.file, "Image/kernel.img", 16);
  item.part_size = 0x01020304;
  item.offset = 0x00000800;
  item.flash_offset = 0xFFFFFFFF;
  item.usespace = 3;
  item.size = 0x00001388;
  const Bytes b = Encode(item);

  EXPECT_EQ(Text(b, 0, 32), std::string("kernel") + std::string(26, '\0'));
  EXPECT_EQ(Text(b, 32, 60), std::string("Image/kernel.img") + std::string(44, '\0'));
  EXPECT_EQ(Le32(b, 92), 0x01020304u);
  // Looks at one raw byte, so the byte order is pinned without relying on Le32: the lowest byte of
  // 0x01020304 comes first.
  EXPECT_EQ(b[92], 0x04);
  EXPECT_EQ(Le32(b, 96), 0x800u);
  EXPECT_EQ(b[97], 0x08);
  EXPECT_EQ(Le32(b, 100), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(b, 104), 3u);
  EXPECT_EQ(Le32(b, 108), 5000u);
  EXPECT_EQ(b[108], 0x88);
}

TEST(RecordLayout, ItemDecodesWhatItEncodes) {
  QVIMAGE_ITEM item = ZeroItem();
  memset(item.name, 'n', 32);
  memset(item.file, 'f', 60);
  item.part_size = 1;
  item.offset = 2;
  item.flash_offset = 3;
  item.usespace = 4;
  item.size = 0x80000005;
  QVIMAGE_ITEM back = ZeroItem();
  DecodeItem(Encode(item).data(), back);
  // Compares all 112 bytes at once, so a field that DecodeItem left out would still be zero in
  // back and fail.
  EXPECT_EQ(memcmp(&back, &item, sizeof item), 0);
}

// ---- High-word markers -------------------------------------------------------

struct MarkerCase {
  const char* label;
  uint64_t value;
  // The low 32 bits of value, which stay in the ordinary field whether or not there is a marker.
  uint_32 low;
  // True from 2^32 upwards, where the value no longer fits the 32-bit field.
  bool marked;
  // The upper 32 bits, lowest byte first; all zero when there is no marker.
  uint_8 high[4];
};

// The second and third rows sit on either side of the limit: 0xFFFFFFFF needs no marker, while one
// more gives a low word of 0 and a high word of 1. The last row has four different high bytes, so
// their order shows.
const MarkerCase kMarkerCases[] = {
    {"Zero", 0, 0, false, {0, 0, 0, 0}},
    {"Largest32Bit", 0xFFFFFFFFull, 0xFFFFFFFF, false, {0, 0, 0, 0}},
    {"Smallest64Bit", 0x100000000ull, 0, true, {1, 0, 0, 0}},
    {"BlockPast4GiB", 0x100000800ull, 0x800, true, {1, 0, 0, 0}},
    {"HighWordLittleEndian", 0x0A0B0C0D11223344ull, 0x11223344, true, {0x0D, 0x0C, 0x0B, 0x0A}},
};

// The three fields that carry a high word: where the low word, the marker
// and its high word sit in the encoded record, and the bytes that must stay
// zero beside them (the other marker of an item, the byte before the
// header's). Record byte 82 is file byte 50 (offset marker), byte 87 file
// byte 55 (size).
struct MarkerField {
  const char* label;
  size_t lowAt;
  size_t markerAt;  // 'H', then the high word little-endian
  // A half-open range: untouchedTo is the first byte after it.
  size_t untouchedFrom, untouchedTo;
  // Stores the value in a zeroed record; gives the record's bytes and the
  // value read back.
  Bytes (*store)(uint64_t value, uint64_t& back);
};

// In the header the model text starts at byte 8, so the marker at 37 is machine_model[29] and its
// high word takes bytes 38 to 41, the last of that field before machine_id at 42. The lambdas
// capture nothing, which lets them convert to the plain function pointer in store.
const MarkerField kMarkerFields[] = {
    {"ItemOffset", 96, 82, 87, 92,
     [](uint64_t value, uint64_t& back) {
       QVIMAGE_ITEM item = ZeroItem();
       SetItemOffset(item, value);
       // Read from the struct itself, before encoding, so the getter is tested against the setter
       // and the bytes are checked separately.
       back = GetItemOffset(item);
       return Encode(item);
     }},
    {"ItemSize", 108, 87, 82, 87,
     [](uint64_t value, uint64_t& back) {
       QVIMAGE_ITEM item = ZeroItem();
       SetItemSize(item, value);
       back = GetItemSize(item);
       return Encode(item);
     }},
    {"ImageLength", 4, 37, 36, 37,
     [](uint64_t value, uint64_t& back) {
       QVIMAGE_HDR hdr = ZeroHeader();
       SetImageLength(hdr, value);
       back = GetImageLength(hdr);
       return Encode(hdr);
     }},
};

class Markers : public ::testing::TestWithParam<std::tuple<MarkerField, MarkerCase>> {};

// With 0x100000800 as an item offset, bytes 96 to 99 are 00 08 00 00, byte 82 is 'H' and bytes 83
// to 86 are 01 00 00 00. Without a marker those five bytes must all remain zero.
TEST_P(Markers, HighWordBehindItsMarker) {
  const MarkerField& f = std::get<0>(GetParam());
  const MarkerCase& c = std::get<1>(GetParam());
  uint64_t back = 0;
  const Bytes b = f.store(c.value, back);
  EXPECT_EQ(Le32(b, f.lowAt), c.low);
  EXPECT_EQ(b[f.markerAt], c.marked ? 'H' : 0);
  EXPECT_EQ(Bytes(b.begin() + long(f.markerAt + 1), b.begin() + long(f.markerAt + 5)), Bytes(c.high, c.high + 4));
  EXPECT_EQ(Bytes(b.begin() + long(f.untouchedFrom), b.begin() + long(f.untouchedTo)),
            Bytes(f.untouchedTo - f.untouchedFrom, 0))
      << "bytes beside the marker untouched";
  EXPECT_EQ(back, c.value);
}

INSTANTIATE_TEST_SUITE_P(Values, Markers, ::testing::Combine(::testing::ValuesIn(kMarkerFields),
                                                             ::testing::ValuesIn(kMarkerCases)),
                         [](const auto& info) {
                           // Joins both labels, as in ItemOffset_Zero, because neither is unique
                           // on its own across the combinations.
                           return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).label;
                         });

// A reader adds the high word only behind an 'H'; other bytes there (the tail
// of a long file text) leave the 32-bit field as the whole value.
struct ReadMarkerCase {
  const char* label;
  char marker;
  // Only the part that the high word adds; the test ORs in the low word of each field.
  uint64_t expected;
};

class ReadMarkers : public ::testing::TestWithParam<ReadMarkerCase> {};

TEST_P(ReadMarkers, HighWordCountsOnlyBehindH) {
  const ReadMarkerCase& c = GetParam();
  QVIMAGE_ITEM item = ZeroItem();
  item.offset = 0x800;
  item.size = 0x1234;
  // The bytes are set by hand, since the setters would not produce a high word behind a wrong
  // marker. The copy to file + 51 ends at byte 54 and so leaves the second marker at 55 alone.
  item.file[50] = c.marker;
  item.file[55] = c.marker;
  memcpy(item.file + 51, "\x02\x00\x00\x00", 4);
  memcpy(item.file + 56, "\x02\x00\x00\x00", 4);
  // Behind 'H' the high word 2 gives 0x200000800; behind anything else the offset is just 0x800.
  EXPECT_EQ(GetItemOffset(item), c.expected | 0x800);
  EXPECT_EQ(GetItemSize(item), c.expected | 0x1234);

  QVIMAGE_HDR hdr = ZeroHeader();
  hdr.size = 0x800;
  hdr.machine_model[29] = c.marker;
  memcpy(hdr.machine_model + 30, "\x02\x00\x00\x00", 4);
  EXPECT_EQ(GetImageLength(hdr), c.expected | 0x800);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ReadMarkers,
                         ::testing::Values(ReadMarkerCase{"CapitalH", 'H', 0x200000000ull},
                                           ReadMarkerCase{"LowerH", 'h', 0}, ReadMarkerCase{"Zero", '\0', 0},
                                           ReadMarkerCase{"OtherLetter", 'x', 0}),
                         zt::ByLabel());

// ---- Item-count extension ----------------------------------------------------

struct CountCase {
  size_t n;
  // The count field itself, which stops at 16 for larger n.
  int32_t stored;
  uint_8 ext[4];  // file offsets 128..131
};

std::string CountName(const CountCase& c) { return "N" + std::to_string(c.n); }
// googletest finds this by argument-dependent lookup and prints the case by its name instead of as
// raw bytes.
void PrintTo(const CountCase& c, std::ostream* os) { *os << CountName(c); }

class ItemCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ItemCount, StoredInCountFieldAndExtension) {
  const CountCase& c = GetParam();
  QVIMAGE_HDR hdr = ZeroHeader();
  SetItemCount(hdr, c.n);
  const Bytes b = Encode(hdr);
  EXPECT_EQ(int32_t(Le32(b, 136)), c.stored);
  // The extension takes the last four bytes of the 60-byte manufacturer field, which starts at 72;
  // the 56 bytes before it must stay as they were.
  EXPECT_EQ(Bytes(b.begin() + 128, b.begin() + 132), Bytes(c.ext, c.ext + 4));
  EXPECT_EQ(Bytes(b.begin() + 72, b.begin() + 128), Bytes(56, 0)) << "manufacturer text untouched";
  EXPECT_EQ(GetItemCount(hdr), int64_t(c.n));
}

// The extension is 'U', 'f' and the number of items beyond 16 as 16 bits, low byte first: 17
// stores 1, and 272 stores 256 as 00 01. The largest case, 65551, is 16 + 65535 and fills both
// bytes.
INSTANTIATE_TEST_SUITE_P(Counts, ItemCount,
                         ::testing::Values(CountCase{0, 0, {0, 0, 0, 0}}, CountCase{1, 1, {0, 0, 0, 0}},
                                           CountCase{16, 16, {0, 0, 0, 0}}, CountCase{17, 16, {0x55, 0x66, 1, 0}},
                                           CountCase{18, 16, {0x55, 0x66, 2, 0}},
                                           CountCase{20, 16, {0x55, 0x66, 4, 0}},
                                           CountCase{16 + 256, 16, {0x55, 0x66, 0, 1}},
                                           CountCase{65551, 16, {0x55, 0x66, 0xFF, 0xFF}}),
                         [](const auto& info) { return CountName(info.param); });

// What a reader makes of header bytes it did not write itself.
struct ReadCountCase {
  const char* label;
  int32_t stored;
  uint_8 ext[4];
  // Signed, so that a negative stored count can be expected back unchanged.
  int64_t expected;
};

class ReadItemCount : public ::testing::TestWithParam<ReadCountCase> {};

TEST_P(ReadItemCount, ExtensionCountsOnlyBehindUf) {
  const ReadCountCase& c = GetParam();
  Bytes b(kHeaderDiskSize, 0);
  memcpy(b.data(), "QVZK", 4);
  memcpy(b.data() + 128, c.ext, 4);
  // Converted to unsigned before shifting, so -1 becomes four bytes of 0xFF.
  for (int i = 0; i < 4; ++i) b[136 + size_t(i)] = uint_8(uint_32(c.stored) >> (8 * i));
  QVIMAGE_HDR hdr = ZeroHeader();
  DecodeHeader(b.data(), hdr);
  EXPECT_EQ(GetItemCount(hdr), c.expected);
}

// Both letters must match in order and case. The extension is added to whatever the field holds, 5
// + 3 = 8, not only to a full 16.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ReadItemCount,
    ::testing::Values(ReadCountCase{"Extension3Gives19", 16, {'U', 'f', 3, 0}, 19},
                      ReadCountCase{"ExtensionHighByte", 16, {'U', 'f', 0, 2}, 16 + 512},
                      ReadCountCase{"UWithoutF", 16, {'U', 0, 3, 0}, 16},
                      ReadCountCase{"FThenU", 16, {'f', 'U', 3, 0}, 16},
                      ReadCountCase{"LowerCaseU", 16, {'u', 'f', 3, 0}, 16},
                      ReadCountCase{"NoExtension", 7, {0, 0, 0, 0}, 7},
                      ReadCountCase{"ExtensionAddsToAnyCount", 5, {'U', 'f', 3, 0}, 8},
                      ReadCountCase{"NegativeCount", -1, {0, 0, 0, 0}, -1}),
    zt::ByLabel());

// ---- Header area -------------------------------------------------------------

TEST(ReservedSize, FixedPoints) {
  // The pairs straddle the block limits: 17 items use 140 + 112 * 17 = 2044 bytes and fit in 2048,
  // while 18 use 2156 and need 4096.
  const std::pair<size_t, uint_32> cases[] = {{1, 2048},  {16, 2048},  {17, 2048},  {18, 4096},
                                              {35, 4096}, {36, 6144},  {53, 6144},  {54, 8192},
                                              {71, 8192}, {72, 10240}, {65551, 7342080}};
  for (const auto& [n, size] : cases) EXPECT_EQ(ReservedSizeFor(n), size) << n << " items";
}

// The smallest multiple of 2048 that holds the header and all n records.
TEST(ReservedSize, IsHeaderAndRecordsRoundedUpToBlock) {
  for (size_t n = 1; n <= kMaxItemCount; ++n) {
    const uint64_t used = 140 + 112 * uint64_t(n);
    const uint_32 area = ReservedSizeFor(n);
    // Together the three checks leave just one possible value for each n. ASSERT ends the loop at
    // the first wrong one, which avoids a failure for every later count.
    ASSERT_EQ(area % 2048, 0u) << n;
    ASSERT_GE(area, used) << n;
    ASSERT_LT(area - used, 2048u) << n;
  }
}

// ---- File text beside the markers --------------------------------------------

constexpr uint64_t k32 = 0xFFFFFFFFull;
// The smallest value that needs a marker; k32 is the largest that needs none.
constexpr uint64_t kBig = 0x100000000ull;

struct ClearCase {
  const char* label;
  std::string text;
  // Given to the check as arguments and never stored in the item, whose own offset and size stay
  // zero.
  uint64_t offset;
  uint64_t size;
  bool clear;
};

// Every position in hs must be below len, as the index is not checked.
std::string TextWithHAt(size_t len, std::initializer_list<size_t> hs) {
  std::string s(len, 'a');
  for (size_t at : hs) s[at] = 'H';
  return s;
}

class FileTextMarkers : public ::testing::TestWithParam<ClearCase> {};

TEST_P(FileTextMarkers, ClearOfMarkers) {
  const ClearCase& c = GetParam();
  QVIMAGE_ITEM item = ZeroItem();
  memcpy(item.file, c.text.data(), c.text.size());
  EXPECT_EQ(FileTextClearOfMarkers(item, c.offset, c.size), c.clear);
}

// An offset marker takes file bytes 50 to 54 and a size marker 55 to 59, and the text needs a zero
// before the marker. So 49 characters fit before an offset marker but 50 do not, and 54 fit before
// a size marker but 55 do not. With both markers the earlier one sets the limit. A text with no
// marker to avoid may still not have 'H' at 50 or 55, where a reader would take it for one; 'h'
// there, or 'H' at 51, 54 or 56, does no harm.
INSTANTIATE_TEST_SUITE_P(
    Texts, FileTextMarkers,
    ::testing::Values(
        ClearCase{"ShortTextNoMarker", "boot.img", 0x800, 5000, true},
        ClearCase{"ShortTextBothMarkers", "boot.img", kBig, kBig, true},
        ClearCase{"Len49OffsetMarker", std::string(49, 'a'), kBig, 1, true},
        ClearCase{"Len50OffsetMarker", std::string(50, 'a'), kBig, 1, false},
        ClearCase{"Len54SizeMarker", std::string(54, 'a'), 1, kBig, true},
        ClearCase{"Len55SizeMarker", std::string(55, 'a'), 1, kBig, false},
        ClearCase{"Len54BothMarkers", std::string(54, 'a'), kBig, kBig, false},
        ClearCase{"Len59NoMarkerAtLimit", std::string(59, 'a'), k32, k32, true},
        ClearCase{"Len59WithHAt50", TextWithHAt(59, {50}), 1, 1, false},
        ClearCase{"Len59WithHAt55", TextWithHAt(59, {55}), 1, 1, false},
        ClearCase{"Len59WithLowerH", std::string(50, 'a') + "h" + std::string(4, 'a') + "h" + "aaa", 1, 1, true},
        ClearCase{"HAt51And54", TextWithHAt(59, {51, 54, 56}), 1, 1, true},
        // Only the size needs a marker; byte 50 must still not read as one.
        ClearCase{"SizeMarkerWithHAt50", TextWithHAt(54, {50}), 1, kBig, false},
        ClearCase{"OffsetMarkerWithHAt55", TextWithHAt(59, {55}), kBig, 1, false}),
    zt::ByLabel());

// ---- Texts and names ---------------------------------------------------------

TEST(ItemTexts, StopAtZeroOrFieldEnd) {
  QVIMAGE_ITEM item = ZeroItem();
  memcpy(item.name, "boot", 4);
  memcpy(item.file, "boot.img", 8);
  EXPECT_EQ(ItemNameText(item), "boot");
  EXPECT_EQ(ItemFileText(item), "boot.img");
  // Full fields have no terminating zero: the texts end with the field.
  memset(item.name, 'n', sizeof item.name);
  memset(item.file, 'f', sizeof item.file);
  EXPECT_EQ(ItemNameText(item), std::string(32, 'n'));
  EXPECT_EQ(ItemFileText(item), std::string(60, 'f'));
}

TEST(ItemTexts, ParameterItemIgnoresCase) {
  // "parameters" and "param" show that the whole name has to match, not just a beginning of it.
  const std::pair<const char*, bool> cases[] = {{"parameter", true},   {"PARAMETER", true}, {"Parameter", true},
                                                {"parameters", false}, {"param", false},    {"", false}};
  for (const auto& [name, expected] : cases) {
    QVIMAGE_ITEM item = ZeroItem();
    strncpy(item.name, name, sizeof item.name - 1);
    EXPECT_EQ(IsParameterItem(item), expected) << name;
  }
}

}  // namespace
