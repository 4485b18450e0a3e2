// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info --diff: what differs between two loaded images. Items are
// matched by name and position (the k-th item of a name in one image with
// the k-th of that name in the other), so repeated names pair up in order.
// Contents are compared by length, then by the CRC-32 each model holds,
// and contents that look the same by their bytes (holes never read); only
// those that differ are hashed, for their SHA-256. Models without checksums
// (bDone false) have their contents left uncompared.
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
  /// Why the contents could not be compared (a read failed), for people;
  /// empty when they were.
  std::string strReadError;
  bool Same() const { return vecHeader.empty() && vecItems.empty(); }
};

/// The header fields (CRC, length, texts, version, item count) and the items
/// (added, removed, or changed in position, file name, content, size,
/// placement or partition fields) that differ. Contents are compared where
/// both models hold their CRC-32 (bDone), reading the images' data as said
/// above; a read that fails stops the comparison (strReadError).
ImageDiff DiffImages(const ImageInfo& a, const ImageInfo& b);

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
