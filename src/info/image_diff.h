// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info --diff: what differs between two loaded images. Items are
// matched by name and position (the k-th item of a name in one image with
// the k-th of that name in the other), so repeated names pair up in order.
// Contents are compared by length, then by the CRC-32 each model holds,
// and contents that look the same by their bytes (holes never read); only
// those that differ are hashed, for their SHA-256. Models without checksums
// (bDone false) have their contents left uncompared. A content that cannot
// be compared (outside a damaged image, a read that fails) is named, and
// the comparison goes on with the others. The parameter file is compared
// line by line when its item differs.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "image_info.h"

namespace zarvok::info {

/// One field that differs, as people read it and as JSON values.
struct DiffField {
  std::string strField;
  std::string strA, strB;    ///< for people
  std::string jsonA, jsonB;  ///< JSON values
  /// For a value that can pass 2^53: it in decimal, as jsonA and jsonB give
  /// it; empty for other fields.
  std::string decA, decB;
};

/// An item added, removed or changed, by its indexes: its name and what
/// changed are made when it is written (ItemDiffName, ItemDiffFields), so
/// that a diff of any size is never held whole.
struct ItemDiff {
  enum class Kind { kAdded, kRemoved, kChanged };
  Kind kind = Kind::kChanged;
  long long llA = -1, llB = -1;  ///< index in each image, -1 where it is missing
  /// When the contents differ: their SHA-256s, in ImageDiff::vecShas (held
  /// apart, so that a diff of the largest tables stays small); else -1.
  long long llSha = -1;
  /// For an item whose one change is an offset that only follows from the
  /// size change of an item stored before it: that item's index in
  /// ImageDiff::vecItems; else -1.
  long long llFollows = -1;
  /// When its contents could not be compared: why, in
  /// ImageDiff::vecNotCompared; else -1.
  long long llNotCompared = -1;
};

/// The items whose offsets only follow from one item's size change, for a
/// line of their own.
struct OffsetGroup {
  size_t uiCause = 0;        ///< the item that changed size, in ImageDiff::vecItems
  int64_t llShift = 0;       ///< the offsets' change, in bytes
  size_t uiCount = 0;        ///< items that follow
  long long llFirst = -1, llLast = -1;  ///< the first and last of them, by index in the first image
};

struct ImageDiff {
  std::vector<DiffField> vecHeader;
  std::vector<ItemDiff> vecItems;
  std::vector<OffsetGroup> vecGroups;  ///< in the order of their causes
  /// The SHA-256s of the contents that differ, in each image (ItemDiff::llSha).
  std::vector<std::pair<Sha256, Sha256>> vecShas;
  /// Why a pair's contents could not be compared (ItemDiff::llNotCompared),
  /// for people: "b.img: cannot read: ...".
  std::vector<std::string> vecNotCompared;
  /// The first read that failed, for standard error ("b.img: item #1 (boot):
  /// cannot read: ..."); empty when none did.
  std::string strReadError;
  /// The parameter files' lines that changed, as a unified diff without
  /// context (ParameterTextDiff); empty when their items' data are the same
  /// or either image has none.
  std::vector<std::string> vecParamLines;
  /// The pairs in which nothing differs, by index in each image, in the
  /// first image's order.
  std::vector<std::pair<size_t, size_t>> vecUnchanged;
  /// With a device profile (bRulesJudged): the release rules the second
  /// image breaks against the first (JudgeReleaseRules), worded by the
  /// second image's layout, which names the profile and the first image.
  bool bRulesJudged = false;
  std::vector<InfoFinding> vecRules;
  /// Whether every pair's contents were compared.
  bool Complete() const { return vecNotCompared.empty(); }
  bool Same() const { return vecHeader.empty() && vecItems.empty(); }
};

/// The header fields (CRC, length, texts, version, item count) and the items
/// (added, removed, or changed in position, file name, content, size,
/// placement or partition fields) that differ. Contents are compared where
/// both models hold their CRC-32 (bDone), reading the images' data as said
/// above; a read that fails stops the comparison (strReadError).
ImageDiff DiffImages(const ImageInfo& a, const ImageInfo& b);

/// The lines that changed from text a to text b (split after each '\n'), as
/// diff -U0 gives them: a "@@ -l,n +l,n @@" line per run of changes (",n"
/// left out for one line; l the line before for none), then the lines
/// removed ("-" and the line), then those added ("+"); a last line without
/// its '\n' is followed by "\\ No newline at end of file". The shortest
/// such diff, but for texts of more than 4194304 line pairs between their
/// common first and last lines, which are one run of changes.
std::vector<std::string> ParameterTextDiff(const std::string& a, const std::string& b);

/// A size change for people: "1000 B -> 2.1 KiB, +1.1 KiB, +110.0 %" (the
/// percentage of the first size, left out when that is 0).
std::string SizeChangeText(uint64_t ulA, uint64_t ulB);

/// The share of a partition an item fills, in tenths of a percent, rounded.
uint64_t FillTenths(uint64_t ulSize, uint64_t ulPartBytes);

/// The partition bytes item i's record gives it where the image has a
/// partition layout and the record a partition of a fixed size that is not
/// 0 (ImageInfo::layout's fit); false otherwise.
bool PartitionBytes(const ImageInfo& info, size_t i, uint64_t& ulBytes);

/// The line of an offset group: "items after NAME (#k): offset: +0x...
/// (N items, #first to #last)".
std::string OffsetGroupLine(const ImageInfo& a, const ImageInfo& b, const ImageDiff& diff, const OffsetGroup& g);

/// The item's name (the same in both images when it changed): its bytes.
std::string ItemDiffName(const ImageInfo& a, const ImageInfo& b, const ItemDiff& d);
/// The fields of a changed item that differ, in DiffImages' order ("index"
/// first when it moved); empty for an item added or removed.
std::vector<DiffField> ItemDiffFields(const ImageInfo& a, const ImageInfo& b, const ImageDiff& diff, const ItemDiff& d);

/// A text from an image as a JSON value: a string when it is UTF-8, else
/// {"hex": "..."} with its bytes.
std::string JsonTextValue(const std::string& str);

}  // namespace zarvok::info
