// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's rendering for scripts: JSON documents of schema 2. Texts
// from an image are exact (a string when they are UTF-8, else null and their
// bytes in hexadecimal beside), values that can pass 2^53 come also as
// decimal strings, and no sentinel number stands for "none".
#pragma once

#include <cstdio>

#include "image_diff.h"
#include "image_info.h"
#include "info_signatures.h"

namespace zarvok::info {

/// The schema of every document; raised when a key changes its meaning or
/// goes away.
constexpr int kJsonSchemaVersion = 2;

/// One document for the image: the run's verdict ("ok": ImageStatus is
/// kInfoOk), header, items, partition layout, layout check and the image's
/// own verdict. An image that was not loaded (refused, or unreadable) gives
/// only schema_version, image, image_hex, ok and verdict.
void PrintImageJson(const ImageInfo& info, FILE* out);

/// The one document of a run whose manifest is not signed as --require
/// asks: schema_version, manifest, manifest_hex, ok (false) and signatures.
void PrintSignaturesJson(const SignatureCheck& check, FILE* out);

/// One document for --diff of two loaded images; "ok" when they are the same.
void PrintDiffJson(const ImageInfo& a, const ImageInfo& b, const ImageDiff& diff, FILE* out);

}  // namespace zarvok::info
