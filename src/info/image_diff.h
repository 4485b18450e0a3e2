// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info --diff: what differs between two loaded images. Items are
// matched by name and position (the k-th item of a name in one image with
// the k-th of that name in the other), so repeated names pair up in order.
// Pure: a function of the two models, checksums included.
#pragma once

#include <string>
#include <vector>

#include "image_info.h"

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
};

struct ImageDiff {
  std::vector<DiffField> vecHeader;
  std::vector<ItemDiff> vecItems;
  bool Same() const { return vecHeader.empty() && vecItems.empty(); }
};

/// The header fields (CRC, length, texts, version, item count) and the items
/// (added, removed, or changed in position, file name, content by SHA-256,
/// size, placement or partition fields) that differ. Both images must be
/// loaded with their checksums.
ImageDiff DiffImages(const ImageInfo& a, const ImageInfo& b);

/// The item's name (the same in both images when it changed): its bytes.
std::string ItemDiffName(const ImageInfo& a, const ImageInfo& b, const ItemDiff& d);
/// The fields of a changed item that differ, in DiffImages' order ("index"
/// first when it moved); empty for an item added or removed.
std::vector<DiffField> ItemDiffFields(const ImageInfo& a, const ImageInfo& b, const ItemDiff& d);

/// A text from an image as a JSON value: a string when it is UTF-8, else
/// {"hex": "..."} with its bytes.
std::string JsonTextValue(const std::string& str);
