// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's rendering for scripts: JSON documents of schema 1. Texts
// from an image are exact (a string when they are UTF-8, else null and their
// bytes in hexadecimal beside), values that can pass 2^53 come also as
// decimal strings, and no sentinel number stands for "none".
#pragma once

#include <cstdio>

#include "image_diff.h"
#include "image_info.h"

/// The schema of every document; raised when a key changes its meaning or
/// goes away.
constexpr int kJsonSchemaVersion = 1;

/// One document for the image: header, items, partition layout, layout check
/// and verdict. An image that was not loaded (refused, or unreadable) gives
/// only schema_version, image, image_hex and verdict.
void PrintImageJson(const ImageInfo& info, FILE* out);

/// One document for --diff of two loaded images.
void PrintDiffJson(const ImageInfo& a, const ImageInfo& b, const ImageDiff& diff, FILE* out);
