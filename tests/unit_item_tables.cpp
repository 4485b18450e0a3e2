// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Lookups and fix-ups over the item and partition tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "case_label.h"
#include "lib/image_format.h"
#include "lib/item_tables.h"
#include "lib/param_file.h"
#include "lib/partition_entry.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

// Stands for an item that has no flash offset yet. Being the largest 32-bit value, it can't pull
// an unsigned minimum down, and the set_parameter_offset cases expect 0, not this value, when no
// item has an offset.
constexpr uint_32 kUnset = 0xFFFFFFFF;

// The part of an item that a table row spells out. The defaults let a row give just a name, such
// as {"parameter"}, and get an item without a flash offset and with part_size 0.
struct ItemRow {
  std::string name;
  uint_32 flash_offset = kUnset;
  uint_32 part_size = 0;
};

// Builds a full record from a row. The fields a row can't set get fixed nonzero values, so that a
// function which wrongly clears or rewrites them is caught by the whole-record memcmp in the tests
// below.
QVIMAGE_ITEM MakeItem(const ItemRow& row) {
  QVIMAGE_ITEM item;
  // Zeroing first gives the unused tail of name and file known bytes. It also supplies the
  // terminating null, since strncpy is told to stop one short of the array and adds none to a text
  // that fills it.
  memset(&item, 0, sizeof item);
  strncpy(item.name, row.name.c_str(), sizeof item.name - 1);
  strncpy(item.file, (row.name + ".img").c_str(), sizeof item.file - 1);
  item.flash_offset = row.flash_offset;
  item.part_size = row.part_size;
  item.offset = 0x800;
  item.size = 77;
  item.usespace = 1;
  return item;
}

std::vector<QVIMAGE_ITEM> MakeItems(const std::vector<ItemRow>& rows) {
  std::vector<QVIMAGE_ITEM> items;
  for (const ItemRow& r : rows) items.push_back(MakeItem(r));
  return items;
}

// ---- FindItem ----------------------------------------------------------------

struct FindCase {
  // The label becomes the test's name through zt::ByLabel, so it must be unique within its suite
  // and hold only characters gtest accepts in a name.
  const char* label;
  std::vector<std::string> names;
  const char* query;
  int expected;
};

class FindItemTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindItemTest, FirstMatchIgnoringCase) {
  const FindCase& c = GetParam();
  std::vector<QVIMAGE_ITEM> items;
  for (const std::string& n : c.names) items.push_back(MakeItem({n}));
  EXPECT_EQ(FindItem(items, c.query), c.expected);
}

// The whole name has to match: both "boo" and "boot1" miss "boot". With two equal names the lower
// index wins, and the 31-character name must survive MakeItem uncut and still be compared to its
// last character.
INSTANTIATE_TEST_SUITE_P(
    Names, FindItemTest,
    ::testing::Values(FindCase{"EmptyList", {}, "parameter", -1},
                      FindCase{"CapitalQuery", {"boot", "parameter"}, "PARAMETER", 1},
                      FindCase{"MixedCaseItem", {"Kernel"}, "kERNEL", 0},
                      FindCase{"FirstOfTwo", {"boot", "parameter", "parameter"}, "parameter", 1},
                      FindCase{"PrefixIsNoMatch", {"boot"}, "boo", -1},
                      FindCase{"LongerIsNoMatch", {"boot"}, "boot1", -1},
                      FindCase{"NotFound", {"boot", "kernel"}, "misc", -1},
                      FindCase{"FullLengthName", {"a", std::string(31, 'X')}, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 1}),
    zt::ByLabel());

// ---- Items that name one file ------------------------------------------------

QVIMAGE_ITEM NamedFile(const std::string& name, const std::string& file) {
  // Everything but name and file stays zero here, as the sharing tests look at nothing else.
  QVIMAGE_ITEM item;
  memset(&item, 0, sizeof item);
  strncpy(item.name, name.c_str(), sizeof item.name - 1);
  strncpy(item.file, file.c_str(), sizeof item.file - 1);
  return item;
}

// The reference below compares with EqualsNoCase itself, so its rule is
// pinned here: ASCII letters fold, Latin-1 letters do not.
TEST(ItemTables, FileTextsCompareIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(EqualsNoCase("Image/BOOT.img", "image/boot.IMG"));
  // The two bytes are the capital and the small form of one Latin-1 letter; a comparison that
  // folded by a Latin-1 locale would call them equal.
  EXPECT_FALSE(EqualsNoCase("\xC9t", "\xE9t"));
  EXPECT_FALSE(EqualsNoCase("boot", "boot2"));
}

// The straightforward answers, pair by pair, that the indexed ones must equal.
std::vector<long long> FirstOfSameFilePairwise(const std::vector<QVIMAGE_ITEM>& items) {
  // -1 means that no earlier item has the same file text. The inner loop ends at the first hit, so
  // an entry names the earliest such item and not the nearest: texts a, b, A, a give -1, -1, 0, 0.
  std::vector<long long> first(items.size(), -1);
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = 0; j < i && first[i] < 0; ++j)
      if (EqualsNoCase(ItemFileText(items[j]).c_str(), ItemFileText(items[i]).c_str())) first[i] = (long long)j;
  return first;
}

// Finds the pair with the lowest later index and, for it, the lowest earlier one. If items 0 and 1
// are of one kind, item 2 of the other, and all three name one file, the answer is 0 and 2.
// Without a pair both outputs keep their values, so callers compare them only after a true result.
bool ParameterSharingPairwise(const std::vector<QVIMAGE_ITEM>& items, size_t& earlier, size_t& later) {
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (IsParameterItem(items[j]) != IsParameterItem(items[i]) &&
          EqualsNoCase(ItemFileText(items[j]).c_str(), ItemFileText(items[i]).c_str())) {
        earlier = j;
        later = i;
        return true;
      }
  return false;
}

// Random tables drawn from a few names and files, each in a random letter
// case, so that shared files, shared files spelt differently and parameter
// items sharing with other items all come up often. The Latin-1 pair differs
// only outside ASCII and must not be taken for one file.
TEST(ItemsOfOneFile, IndexesAgreeWithPairwiseScanOnRandomTables) {
  // A fixed seed makes the same build draw the same tables on each run, so the round number in a
  // failure message is enough to find the table again.
  std::mt19937 gen(20261214);
  const std::vector<std::string> names = {"parameter", "boot", "cfg", "parameters"};
  const std::vector<std::string> files = {"a.img", "Image/b.img", "param.txt", "c", "\xC9t", "\xE9t"};
  auto randomCase = [&gen](std::string s) {
    // The cast matters for the Latin-1 bytes: where char is signed they are negative, and toupper
    // is undefined for negative values other than EOF.
    for (char& c : s)
      if (gen() & 1) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
  };
  int withPair = 0, withoutPair = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<QVIMAGE_ITEM> items;
    // Draws 0 to 11 items, so empty and one-item tables are tried as well.
    for (size_t n = gen() % 12; n > 0; --n)
      items.push_back(NamedFile(randomCase(names[gen() % names.size()]), randomCase(files[gen() % files.size()])));
    ASSERT_EQ(FirstItemsOfSameFile(items), FirstOfSameFilePairwise(items)) << "round " << round;
    size_t earlier = 0, later = 0, expectedEarlier = 0, expectedLater = 0;
    const bool found = FindParameterSharing(items, earlier, later);
    ASSERT_EQ(found, ParameterSharingPairwise(items, expectedEarlier, expectedLater)) << "round " << round;
    if (found) {
      ASSERT_EQ(earlier, expectedEarlier) << "round " << round;
      ASSERT_EQ(later, expectedLater) << "round " << round;
    }
    ++(found ? withPair : withoutPair);
  }
  // The tables must have tried both answers many times.
  EXPECT_GT(withPair, 500);
  EXPECT_GT(withoutPair, 500);
}

// ---- Items that name one file on disk -----------------------------------------
//
// Texts that match ignoring case may still be two files (on a file system
// that tells case apart): packing shares a content only where the disk says
// one file, or the later file is missing.

using Key = ItemFileKey;
// The middle value is the same for each found key, so two found keys differ in ino alone; that is
// why the pairwise reference below may compare nothing but ino.
Key Found(unsigned long long ino) { return {Key::State::kFound, 1, ino}; }
const Key kMissing{Key::State::kMissing, 0, 0};
const Key kUnknown{Key::State::kUnknown, 0, 0};

struct DiskCase {
  const char* label;
  std::vector<std::string> files;
  // One key per entry of files, by index: what the lookup reports for that item.
  std::vector<Key> keys;
  std::vector<long long> expected;
};

class ItemsOfOneFileOnDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(ItemsOfOneFileOnDisk, ShareOnlyWhatIsOneFile) {
  const DiskCase& c = GetParam();
  std::vector<QVIMAGE_ITEM> items;
  for (const std::string& f : c.files) items.push_back(NamedFile("item", f));
  std::vector<size_t> asked;
  // The lookup records each index it is asked for, so the test can check the calls as well as the
  // result.
  const std::vector<long long> got = FirstItemsOfSameFile(items, [&](size_t i) {
    asked.push_back(i);
    return c.keys[i];
  });
  EXPECT_EQ(got, c.expected);
  // Only items whose text another item shares are looked up, once each.
  for (size_t i = 0; i < c.files.size(); ++i) {
    // Counts the item itself too, so the sum is at least 1, and only a sum above 1 means that
    // another item has the same text.
    size_t sameText = 0;
    for (const std::string& f : c.files) sameText += EqualsNoCase(f.c_str(), c.files[i].c_str());
    EXPECT_EQ(std::count(asked.begin(), asked.end(), i), sameText > 1 ? 1 : 0) << "item " << i;
  }
}

// Text and key must both agree. With keys 7, 8, 8, 7 under one text, item 2 skips item 0 and takes
// item 1, while item 3 goes back to item 0; a.img and b.img stay apart though both have key 7. The
// prefix ItemTables also keeps these tests' names distinct from the plain TEST of the same suite
// name further down.
INSTANTIATE_TEST_SUITE_P(
    ItemTables, ItemsOfOneFileOnDisk,
    ::testing::Values(
        DiskCase{"SpellingsOfOneFile", {"Image/boot.img", "IMAGE/BOOT.IMG"}, {Found(7), Found(7)}, {-1, 0}},
        DiskCase{"TwoFilesApartByCase", {"Image/boot.img", "Image/Boot.img"}, {Found(7), Found(8)}, {-1, -1}},
        DiskCase{"LaterFileMissing", {"boot.img", "BOOT.IMG"}, {Found(7), kMissing}, {-1, 0}},
        DiskCase{"LaterFileUnknown", {"boot.img", "BOOT.IMG"}, {Found(7), kUnknown}, {-1, -1}},
        DiskCase{"FirstMissingLaterFound", {"boot.img", "BOOT.IMG"}, {kMissing, Found(7)}, {-1, -1}},
        DiskCase{"ThirdSharesWithTheSecondFile",
                 {"boot.img", "Boot.img", "BOOT.IMG", "boot.IMG"},
                 {Found(7), Found(8), Found(8), Found(7)},
                 {-1, -1, 1, 0}},
        DiskCase{"MissingSharesWithTheFirstOfItsText",
                 {"boot.img", "Boot.img", "bOOT.img"},
                 {Found(7), Found(8), kMissing},
                 {-1, -1, 0}},
        DiskCase{"OneFileUnderTwoTexts", {"a.img", "b.img", "A.IMG"}, {Found(7), Found(7), Found(7)}, {-1, -1, 0}},
        DiskCase{"TextsOfTheirOwnAreNotLookedUp", {"a", "b", "c"}, {kUnknown, kUnknown, kUnknown}, {-1, -1, -1}}),
    zt::ByLabel());

// The same rule pair by pair: an item shares with the earliest earlier item
// of its text that is the same file, or, when its own file is missing, with
// the first item of its text.
std::vector<long long> FirstOfSameFileOnDiskPairwise(const std::vector<QVIMAGE_ITEM>& items,
                                                     const std::vector<Key>& keys) {
  std::vector<long long> first(items.size(), -1);
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = 0; j < i && first[i] < 0; ++j) {
      if (!EqualsNoCase(ItemFileText(items[j]).c_str(), ItemFileText(items[i]).c_str())) continue;
      // A missing later file takes the first item of its text whatever that item's own key is,
      // even unknown or missing. Otherwise both files must have been found, so a later item with
      // an unknown key never shares.
      if (keys[i].state == Key::State::kMissing ||
          (keys[i].state == Key::State::kFound && keys[j].state == Key::State::kFound && keys[j].ino == keys[i].ino))
        first[i] = (long long)j;
    }
  return first;
}

// Like ParameterSharingPairwise, with the same order of search, but two items count as sharing
// when they have one content according to first, not when their texts match.
bool ParameterSharingOfContents(const std::vector<QVIMAGE_ITEM>& items, const std::vector<long long>& first,
                                size_t& earlier, size_t& later) {
  // Maps an item to the one whose content it uses; an item with -1 stands for itself. One step is
  // enough, because first names the earliest match, which has -1 itself. For -1, -1, 1, 0 the
  // roots are 0, 1, 1, 0.
  auto root = [&](size_t i) { return first[i] < 0 ? i : size_t(first[i]); };
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (IsParameterItem(items[j]) != IsParameterItem(items[i]) && root(i) == root(j)) {
        earlier = j;
        later = i;
        return true;
      }
  return false;
}

// Random tables whose spellings are, each round, one of a few files, missing
// or beyond examination.
TEST(ItemsOfOneFileOnDisk, IndexesAgreeWithPairwiseScanOnRandomTables) {
  std::mt19937 gen(20261215);
  const std::vector<std::string> names = {"parameter", "boot", "cfg"};
  const std::vector<std::string> files = {"a.img", "Image/b.img", "c"};
  auto randomCase = [&gen](std::string s) {
    for (char& c : s)
      if (gen() & 1) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
  };
  int shared = 0, apart = 0;
  for (int round = 0; round < 4000; ++round) {
    std::map<std::string, Key> disk;  // each spelling's file this round
    std::vector<QVIMAGE_ITEM> items;
    std::vector<Key> keys;
    for (size_t n = gen() % 12; n > 0; --n) {
      const std::string file = randomCase(files[gen() % files.size()]);
      // A spelling gets its key once a round, so two items with exactly the same text can't
      // disagree about what is on disk.
      if (!disk.count(file)) {
        const unsigned pick = gen() % 10;
        // Of ten picks, three are missing, one is unknown and six are found. Just three ino values
        // are used, so different spellings often land on one file.
        disk[file] = pick < 3 ? kMissing : pick < 4 ? kUnknown : Found(gen() % 3);
      }
      items.push_back(NamedFile(randomCase(names[gen() % names.size()]), file));
      keys.push_back(disk[file]);
    }
    const std::vector<long long> got = FirstItemsOfSameFile(items, [&](size_t i) { return keys[i]; });
    ASSERT_EQ(got, FirstOfSameFileOnDiskPairwise(items, keys)) << "round " << round;
    size_t earlier = 0, later = 0, expectedEarlier = 0, expectedLater = 0;
    const bool found = FindParameterSharing(items, got, earlier, later);
    // The reference may build on got, since the assertion above has already shown it equal to the
    // pairwise result.
    ASSERT_EQ(found, ParameterSharingOfContents(items, got, expectedEarlier, expectedLater)) << "round " << round;
    if (found) {
      ASSERT_EQ(earlier, expectedEarlier) << "round " << round;
      ASSERT_EQ(later, expectedLater) << "round " << round;
    }
    // Counts items, not rounds: with 5.5 items a table on average, the 4000 rounds give about
    // 22000 to divide between the two counters.
    for (long long f : got) ++(f >= 0 ? shared : apart);
  }
  EXPECT_GT(shared, 1000);
  EXPECT_GT(apart, 1000);
}

// ---- reset_flash_offset ------------------------------------------------------

TEST(Tables, ResetFlashOffsetTouchesOnlyFlashOffset) {
  // The offsets start as an ordinary value, zero and kUnset, so none of them may be treated as a
  // reason to skip an item.
  std::vector<QVIMAGE_ITEM> items = MakeItems({{"a", 0x2000, 0x10}, {"b", 0, 0x20}, {"c", kUnset, 0x30}});
  std::vector<QVIMAGE_ITEM> before = items;
  reset_flash_offset(items, kUnset);
  ASSERT_EQ(items.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].flash_offset, kUnset);
    // Puts the one permitted change into the saved copy, after which the whole records must match
    // byte for byte.
    before[i].flash_offset = kUnset;
    EXPECT_EQ(memcmp(&items[i], &before[i], sizeof(QVIMAGE_ITEM)), 0) << "item " << i;
  }
  // The second call starts from kUnset everywhere and shows that the value passed in is what gets
  // stored.
  reset_flash_offset(items, 0x1234);
  for (const QVIMAGE_ITEM& item : items) EXPECT_EQ(item.flash_offset, 0x1234u);
}

TEST(Tables, ResetFlashOffsetOnEmptyList) {
  std::vector<QVIMAGE_ITEM> items;
  reset_flash_offset(items, kUnset);
  EXPECT_TRUE(items.empty());
}

// ---- set_parameter_offset ----------------------------------------------------

struct ParamCase {
  const char* label;
  std::vector<ItemRow> items;
  int chosen;  // index of the item that must change, -1: nothing changes
  // The part_size expected in the chosen item; unused when chosen is -1.
  uint_32 part_size;
};

class SetParameterOffset : public ::testing::TestWithParam<ParamCase> {};

TEST_P(SetParameterOffset, GivesLastParameterItemRoomBelowLowestPartition) {
  const ParamCase& c = GetParam();
  std::vector<QVIMAGE_ITEM> items = MakeItems(c.items);
  // The expected table is the input with at most two fields of one item changed, so a write to
  // another item or field fails the comparison.
  std::vector<QVIMAGE_ITEM> expected = items;
  if (c.chosen >= 0) {
    expected[size_t(c.chosen)].part_size = c.part_size;
    expected[size_t(c.chosen)].flash_offset = 0;
  }
  EXPECT_EQ(set_parameter_offset(items), c.chosen >= 0);
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // The two fields are compared on their own first, because a failing memcmp wouldn't show which
    // value was wrong.
    EXPECT_EQ(items[i].part_size, expected[i].part_size) << "item " << i;
    EXPECT_EQ(items[i].flash_offset, expected[i].flash_offset) << "item " << i;
    EXPECT_EQ(memcmp(&items[i], &expected[i], sizeof(QVIMAGE_ITEM)), 0) << "item " << i;
  }
}

// A lowest value of 0 gives way to the next offset that is set: 0x4000, 0, 0x2000 ends at 0x2000,
// but 0x2000, 0 stays at 0, as the unset parameter item after it doesn't count. The parameter
// item's own offset is taken into account before it is overwritten with 0. An offset of 0x90000000
// would be negative in a signed comparison and wrongly win over 0x1000.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SetParameterOffset,
    ::testing::Values(
        ParamCase{"EmptyList", {}, -1, 0},
        ParamCase{"LowestOfTwo", {{"boot", 0x2000}, {"kernel", 0x4000}, {"parameter"}}, 2, 0x2000},
        ParamCase{"ZeroIsReplacedByNextValue", {{"a", 0x4000}, {"b", 0}, {"c", 0x2000}, {"parameter"}}, 3, 0x2000},
        ParamCase{"TrailingZeroWins", {{"a", 0x2000}, {"b", 0}, {"parameter"}}, 2, 0},
        ParamCase{"ZeroThenValue", {{"a", 0}, {"b", 0x3000}, {"parameter"}}, 2, 0x3000},
        ParamCase{"OnlyUnset", {{"a"}, {"parameter"}, {"b"}}, 1, 0},
        ParamCase{"ParameterOwnOffsetCounts", {{"parameter", 0x1000}, {"a", 0x3000}}, 0, 0x1000},
        ParamCase{"UnsignedComparison", {{"a", 0x1000}, {"b", 0x90000000}, {"parameter"}}, 2, 0x1000},
        ParamCase{"UnsignedComparisonHighFirst", {{"a", 0x90000000}, {"b", 0x1000}, {"parameter"}}, 2, 0x1000},
        ParamCase{"CaseIgnored", {{"a", 0x6000}, {"PARAMETER"}}, 1, 0x6000},
        ParamCase{"LastOfTwoParameterItems", {{"parameter"}, {"boot", 0x4000}, {"Parameter"}}, 2, 0x4000},
        ParamCase{"NoParameterItem", {{"boot", 0x2000}, {"params", 0x4000}}, -1, 0}),
    zt::ByLabel());

// With two parameter items the two functions pick different ones. The first keeps its part_size of
// 5, and the last loses its 6 to boot's offset.
TEST(Tables, TwoParameterItemsFindFirstAdjustLast) {
  std::vector<QVIMAGE_ITEM> items = MakeItems({{"parameter", kUnset, 5}, {"boot", 0x4000}, {"parameter", kUnset, 6}});
  EXPECT_EQ(FindItem(items, "parameter"), 0);
  ASSERT_TRUE(set_parameter_offset(items));
  EXPECT_EQ(items[0].flash_offset, kUnset);
  EXPECT_EQ(items[0].part_size, 5u);
  EXPECT_EQ(items[2].flash_offset, 0u);
  EXPECT_EQ(items[2].part_size, 0x4000u);
}

// ---- found_error_partition ---------------------------------------------------

struct OverlapCase {
  const char* label;
  std::vector<std::pair<uint_32, uint_32>> parts;  // offset, size
  int expected;
};

class FoundErrorPartition : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(FoundErrorPartition, ComparesEachWithThePreviousOne) {
  const OverlapCase& c = GetParam();
  std::vector<PARAM_PART_INFO> parts;
  for (size_t i = 0; i < c.parts.size(); ++i)
    parts.push_back(PARAM_PART_INFO{"p" + std::to_string(i), c.parts[i].first, c.parts[i].second});
  EXPECT_EQ(found_error_partition(parts), c.expected);
}

// A partition is reported when it starts below the end of the one before it. After 0x2000 with
// size 0x2000, a start of 0x4000 passes and 0x3FFF fails. In FirstOfSeveral, 0x1800 lies below
// 0x2000, so index 2 is returned although index 3 overlaps as well. A table out of order fails the
// same way: 0x1000 is below 0x9000.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FoundErrorPartition,
    ::testing::Values(OverlapCase{"NoPartitions", {}, -1}, OverlapCase{"OnePartition", {{0x2000, 0x2000}}, -1},
                      OverlapCase{"Adjacent", {{0x2000, 0x2000}, {0x4000, 0x1234}}, -1},
                      OverlapCase{"Gap", {{0x2000, 0x2000}, {0x8000, 0}}, -1},
                      OverlapCase{"Overlap", {{0x2000, 0x2000}, {0x3000, 0x1000}}, 1},
                      OverlapCase{"ByOneByte", {{0x2000, 0x2000}, {0x3FFF, 0x1000}}, 1},
                      OverlapCase{"FirstOfSeveral", {{0, 0x1000}, {0x1000, 0x1000}, {0x1800, 1}, {0x1000, 1}}, 2},
                      OverlapCase{"NotSortedFirst", {{0x8000, 0x1000}, {0x1000, 0x1000}}, 1},
                      // The end wraps modulo 2^32: 0x8000 + 0xFFFFFFFF is 0x7FFF.
                      OverlapCase{"RestOfFlashWraps", {{0x8000, 0xFFFFFFFF}, {0x9000, 0x1000}}, -1},
                      OverlapCase{"RestOfFlashWrapsBelow", {{0x8000, 0xFFFFFFFF}, {0x7000, 0x1000}}, 1}),
    zt::ByLabel());

}  // namespace
