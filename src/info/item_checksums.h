// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Checksums of each item's data, so that a release manifest can be compared
// with sha256sum of the build's item files: the image's own CRC-32 and
// SHA-256 (from Nettle; no hash is written here).
#pragma once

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
  std::string strSha256;
};

/// Each item's data (the parameter item without its container, as --extract
/// writes it) read through the image's one handle, once per stored content,
/// and summed up. vecSharedWith gives for each item the earlier item whose
/// content it shares, or -1; vecContentInImage whether its content lies
/// inside the image. Items whose content lies outside keep bDone false;
/// those whose read fails also get bReadFailed.
std::vector<ItemChecksum> SumItems(const ImageFile& image, const std::vector<QVIMAGE_ITEM>& vecItems,
                                   const std::vector<long long>& vecSharedWith,
                                   const std::vector<bool>& vecContentInImage);
