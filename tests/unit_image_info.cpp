// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's model of an image, on images crafted here: the checks a
// viewer relies on beyond -unpack's, the contents items share, and the
// prediction of -unpack's refusals and of the items it writes to one file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "case_label.h"
#include "image_builder.h"
#include "info/display_text.h"
#include "info/image_info.h"
#include "reference_crc.h"
#include "test_support.h"

using namespace zarvok;
using namespace zarvok::info;

namespace {

using zt::operator<<;  // case rows print as their label

// Two small items, boot and rootfs, each in its own blocks.
std::string TwoItems() {
  return zt::ImageBuilder().Add("boot", "boot.img", zt::RandomBytes(0x400, 1)).Add("rootfs", "rootfs.img",
                                                                                   zt::RandomBytes(0x400, 2)).Body();
}

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | uint8_t(bytes[at + size_t(k)]);
  return v;
}

// A record's 64-bit position or size: its low word, and a high word behind
// its marker in the file text.
void PutBig(std::string& body, size_t at, size_t marker, uint64_t value) {
  zt::PutLe32(body, at, uint32_t(value));
  if (value >> 32) {
    body[marker] = 'H';
    zt::PutLe32(body, marker + 1, uint32_t(value >> 32));
  }
}
void PutOffset(std::string& body, size_t i, uint64_t v) {
  PutBig(body, zt::at::Record(i) + zt::at::kOffset, zt::at::Record(i) + zt::at::kOffsetMarker, v);
}
void PutSize(std::string& body, size_t i, uint64_t v) {
  PutBig(body, zt::at::Record(i) + zt::at::kItemSize, zt::at::Record(i) + zt::at::kSizeMarkerInFile, v);
}

// A table that holds together but for what the case changes, loaded as
// --no-verify loads it; its first fault's text, or "" when it has none.
struct TableCase {
  const char* label;
  void (*change)(std::string& body);
  std::string first;  // "{body}" stands for the bytes before the CRC, in hexadecimal
};

class TableFaults : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableFaults, RefuseWhatWouldReadOutsideTheImage) {
  std::string body = TwoItems();
  GetParam().change(body);
  zt::TempDir dir;
  zt::WriteFile(dir / "fw.img", zt::Seal(body));
  LoadOptions options;
  options.bNoVerify = true;
  ImageInfo info;
  std::string error;
  const int status = LoadImageInfo(dir / "fw.img", info, error, options);
  std::string want = GetParam().first;
  const size_t at = want.find("{body}");
  if (at != std::string::npos) want.replace(at, 6, Format("0x%zX", body.size()));
  EXPECT_EQ(status, want.empty() ? kInfoOk : kInfoDamaged) << error;
  EXPECT_EQ(info.Damaged() ? FaultText(info.vecDamage.front(), info) : "", want);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableFaults,
    ::testing::Values(
        TableCase{"Intact", [](std::string&) {}, ""},
        TableCase{"NegativeCount", [](std::string& b) { zt::PutLe32(b, zt::at::kItemCount, 0xFFFFFFFF); },
                  "item count -1 is negative"},
        TableCase{"LengthOfAnotherFile",
                  [](std::string& b) { zt::PutLe32(b, zt::at::kSize, Le32(b, zt::at::kSize) + 0x800); },
                  "the header gives the length " + Format("0x%zX", TwoItems().size() + 0x800) +
                      " but the image holds {body} bytes before its CRC"},
        TableCase{"ContentPastTheEnd",
                  [](std::string& b) { PutSize(b, 1, b.size() - Le32(b, zt::at::Record(1) + zt::at::kOffset) + 1); },
                  "item #1 (rootfs): its content of " + Format("0x%zX", TwoItems().size() - 0x1000 + 1) +
                      " bytes at 0x1000 runs past the end of the image ({body})"},
        // A position near 2^64 must not wrap around to a small end.
        TableCase{"PositionThatWouldWrap",
                  [](std::string& b) {
                    PutOffset(b, 1, ~uint64_t(0) - 0xFFF);
                    PutSize(b, 1, 0x2000);
                  },
                  "item #1 (rootfs): its content of 0x2000 bytes at 0xFFFFFFFFFFFFF000 runs past the end of the "
                  "image ({body})"},
        // An empty item has nothing to read, wherever its offset points.
        TableCase{"EmptyItemAnywhere",
                  [](std::string& b) {
                    PutOffset(b, 1, 0x7FFFFFFF);
                    PutSize(b, 1, 0);
                  },
                  ""}),
    zt::ByLabel());

// Items share a content when an earlier one has the same file text (ASCII
// case ignored) at the same offset and size.
TEST(ImageInfo, SharedContentsBySameFileTextInAnyCaseAtTheSamePlace) {
  zt::ImageBuilder builder;
  const char* const files[] = {"boot.img", "BOOT.IMG", "Boot.img", "boot.img", "other.img"};
  for (size_t i = 0; i < 5; ++i) builder.Add("item" + std::to_string(i), files[i], zt::RandomBytes(0x400, int(i)));
  std::string body = builder.Body();
  const uint32_t first = Le32(body, zt::at::Record(0) + zt::at::kOffset);
  const uint32_t elsewhere = Le32(body, zt::at::Record(4) + zt::at::kOffset);
  for (size_t i : {1, 2, 4}) PutOffset(body, i, first);
  PutOffset(body, 3, elsewhere);  // the same file text, at another place
  zt::TempDir dir;
  zt::WriteFile(dir / "fw.img", zt::Seal(body));
  ImageInfo info;
  std::string error;
  ASSERT_EQ(LoadImageInfo(dir / "fw.img", info, error), kInfoOk) << error;
  std::vector<long long> shared;
  for (const InfoItem& item : info.vecItems) shared.push_back(item.shared_with);
  EXPECT_EQ(shared, (std::vector<long long>{-1, 0, 0, -1, -1}));
}

// -unpack's refusals predicted on the records alone: an item counts by its
// whole 64-bit size, so one of a whole multiple of 4 GiB (its 32-bit size
// field is 0) is judged like any other item with content.
TEST(ImageInfo, UnpackProblemJudgesItemsByTheirWholeSize) {
  struct Row {
    const char* first;
    uint64_t firstSize;
    const char* second;
    uint64_t secondSize;
    std::string problem;
  };
  const Row rows[] = {
      {"boot.img", 1, "../big.img", 0, ""},  // -unpack writes nothing for it
      {"boot.img", 1, "../big.img", uint64_t(4) << 30,
       "item #1 (rootfs): its file name \"../big.img\" has a \"..\" component"},
      {"Image", uint64_t(8) << 30, "sub/x.img", 1,
       "item #1 (rootfs): its directory Image/ and the file \"Image\" of item #0 (boot) are the same path"},
  };
  for (const Row& row : rows) {
    std::string body = TwoItems();
    for (size_t i : {0, 1}) {
      const std::string file = i ? row.second : row.first;
      body.replace(zt::at::Record(i) + zt::at::kFile, file.size() + 1, file + '\0');
      PutSize(body, i, i ? row.secondSize : row.firstSize);
    }
    zt::TempDir dir;
    zt::WriteFile(dir / "fw.img", zt::Seal(body));
    LoadOptions options;
    options.bNoVerify = true;  // the big contents lie past the end
    ImageInfo info;
    std::string error;
    LoadImageInfo(dir / "fw.img", info, error, options);
    ASSERT_TRUE(info.bLoaded) << error;
    EXPECT_EQ(info.strUnpackProblem, row.problem) << row.second;
  }
}

// Two items that -unpack writes to one file: reported when their data
// differ, by their sizes, their CRC-32s or only their bytes, and not when
// the same bytes lie at two places; whatever sums the load made (none for
// the listing, CRC-32s for --diff, SHA-256s too for --checksums).
struct SameOutputCase {
  const char* label;
  std::string first, second;  // the items' contents
  bool bSameCrc;              // what the row is about: contents of one CRC
  bool bReported;
};

// The bytes of the polynomial with its top bit have the CRC 0: added (xor)
// anywhere, they change the bytes and keep the CRC.
std::string WithCrcKept(std::string s) {
  const char kZeroCrc[] = {0x01, 0x04, char(0xC1), 0x0D, char(0xB7)};
  for (size_t k = 0; k < sizeof kZeroCrc; ++k) s[1000 + k] ^= kZeroCrc[k];
  return s;
}

class SameOutputs : public ::testing::TestWithParam<SameOutputCase> {};

TEST_P(SameOutputs, AreReportedWhenTheirBytesDiffer) {
  const SameOutputCase& c = GetParam();
  ASSERT_EQ(zt::ImageCrc(c.first) == zt::ImageCrc(c.second), c.bSameCrc);
  zt::TempDir dir;
  zt::WriteFile(dir / "fw.img", zt::ImageBuilder()
                                    .Add("boot", "Image/a/boot.img", c.first)
                                    .Add("boot2", "Image/b/boot.img", c.second)
                                    .Build());
  LoadOptions listing, crcs, sums;
  crcs.bItemCrcs = true;
  sums.bChecksums = true;
  const std::vector<std::pair<size_t, size_t>> want =
      c.bReported ? std::vector<std::pair<size_t, size_t>>{{0, 1}} : std::vector<std::pair<size_t, size_t>>{};
  auto pairs = [](const ImageInfo& info) {
    std::vector<std::pair<size_t, size_t>> out;
    for (const SameOutput& same : info.vecSameOutputs) out.emplace_back(same.first, same.second);
    return out;
  };
  for (const auto& load : {std::make_pair("listing", listing), std::make_pair("CRC-32s", crcs),
                           std::make_pair("checksums", sums)}) {
    ImageInfo info;
    std::string error;
    ASSERT_EQ(LoadImageInfo(dir / "fw.img", info, error, load.second), kInfoOk) << error;
    EXPECT_EQ(pairs(info), want) << load.first;
  }
}

const std::string kData = zt::RandomBytes(5000, 9);

INSTANTIATE_TEST_SUITE_P(
    Contents, SameOutputs,
    ::testing::Values(SameOutputCase{"SameBytes", kData, kData, true, false},
                      SameOutputCase{"SameSizeAndCrcOtherBytes", kData, WithCrcKept(kData), true, true},
                      SameOutputCase{"OtherBytes", kData, zt::RandomBytes(5000, 10), false, true},
                      SameOutputCase{"OtherSizes", kData, kData + "!", false, true},
                      // Zeros or 0xFF all along are told from the bytes alone.
                      SameOutputCase{"OneByteAllAlong", std::string(5000, '\xFF'), std::string(5000, '\xFF'), true,
                                     false},
                      SameOutputCase{"OneByteAllAlongAndOtherBytesOfItsCrc", std::string(5000, '\xFF'),
                                     WithCrcKept(std::string(5000, '\xFF')), true, true}),
    zt::ByLabel());

}  // namespace
