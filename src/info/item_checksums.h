// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Checksums of each item's data, so that a release manifest can be compared
// with sha256sum of the build's item files: the image's own CRC-32 and
// SHA-256 (from Nettle; no hash is written here).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "image_reader.h"

/// An item's data (as --extract writes it) summed up: the image's own CRC-32
/// and SHA-256 in lower-case hexadecimal.
struct ItemChecksum {
  bool bDone = false;  ///< false: not asked for, or the data could not be read
  /// A read failed (the disk, or the image cut short since it was checked):
  /// nothing the bytes say. err is its errno, 0 when the file ended first.
  bool bReadFailed = false;
  int err = 0;
  uint_32 uiCrc = 0;
  /// The SHA-256 digest as bytes: a text of 64 digits per item would cost
  /// every table of 65551 items twice over.
  std::array<uint_8, 32> sha256{};
  /// The digest in lower-case hexadecimal when bDone, else "".
  std::string Sha256Hex() const;
};

/// Each item's data (the parameter item without its container, as --extract
/// writes it) read through the image's one handle, once per distinct range
/// of data however many items give it, and summed up. vecContentInImage
/// tells whether each item's content lies inside the image: items whose
/// content lies outside keep bDone false; those whose read fails also get
/// bReadFailed.
std::vector<ItemChecksum> SumItems(const ImageFile& image, const std::vector<QVIMAGE_ITEM>& vecItems,
                                   const std::vector<bool>& vecContentInImage);
