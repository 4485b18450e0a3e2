// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The -unpack command: the image reader's verification and copies, worded
// as -unpack's console lines.
#pragma once

#include <cstdio>
#include <string>

#include "image_format.h"

/// Verifies the trailing CRC, reads the header into hdr and appends the item
/// records to g_vecPackItems, printing "Check file... ", "OK" and the error
/// line of a failure. 0, or an ImageFault (image_reader.h).
int CheckImageFile(const char* strFile, QVIMAGE_HDR& hdr);

/// Writes one item's data under strDir (ending in '/'), the parameter item
/// without its container. 0, or -1 (the output: an unsafe name, the image
/// itself, cannot be created), or a CopyFault (-2, -3).
int UnpackFile(FILE* fpIn, const std::string& strDir, const QVIMAGE_ITEM* pItem);

/// The -unpack command: argv[2] image, argv[3] destination. 0, -1, -2 or -3.
int UnpackImage(int argc, char** argv);
