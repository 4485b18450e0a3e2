// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Checksums of each item's data, so that a release manifest can be compared
// with sha256sum of the build's item files: the image's own CRC-32 and
// SHA-256 (from Nettle; no hash is written here).
#pragma once

#include <string>
#include <vector>

#include "image_info.h"

/// Each item's data (the parameter item without its container, as --extract
/// writes it) summed up, read through info.image once per distinct range of
/// data however many items give it. Items whose content lies outside the
/// image keep bDone false; those whose read fails also get bReadFailed.
std::vector<ItemChecksum> SumItems(const ImageInfo& info);
