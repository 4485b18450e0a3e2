// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's rendering for people: the header, the item table and the
// partition layout as aligned columns, and the verdict lines of --verify and
// --check.
#pragma once

#include <cstdio>

#include "image_diff.h"
#include "image_info.h"

namespace zarvok::info {

/// Header, item table and partition layout for people.
void PrintImageText(const ImageInfo& info, FILE* out);

/// The layout check's problems (under --check, with the items that unpack
/// to one file), hints and notes, one a line, each after strPrefix
/// ("PROBLEM: ", "hint: ", "note: ").
void PrintLayoutFindings(const ImageInfo& info, const std::string& strPrefix, FILE* out);

/// --verify's lines for an image it takes: "IMAGE: OK, n items, CRC 0x...",
/// then a note for each pair of items that unpack to one file.
void PrintVerifyLines(const ImageInfo& info, FILE* out);

/// --check's lines for an image it takes, each after "IMAGE: ": the verdict
/// (OK, or PROBLEMS with their number) and the unit, each finding, and with
/// --checksums each item's CRC-32 and SHA-256.
void PrintCheckLines(const ImageInfo& info, FILE* out);

/// --verify --manifest: the verdict ("IMAGE: OK, matches FILE (the image's
/// line)"), then the image's line and each file -unpack writes, "intact",
/// "damaged" or "missing".
void PrintManifestLines(const ImageInfo& info, FILE* out);

/// --diff for people: one line per header field and per item field that
/// differs, nothing when the images are the same.
void PrintDiffText(const ImageInfo& a, const ImageInfo& b, const ImageDiff& diff, FILE* out);

}  // namespace zarvok::info
