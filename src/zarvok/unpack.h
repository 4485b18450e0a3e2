// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The -unpack command: the image reader's verification and copies, worded
// as -unpack's console lines.
#pragma once

#include <cstdio>
#include <string>

#include "image_format.h"
#include "image_reader.h"

/// Opens the image at strFile into image, verifies its trailing CRC, reads
/// the header into hdr and appends the item records to g_vecPackItems,
/// printing "Check file... ", "OK" and the error line of a failure. 0, or an
/// ImageFault (image_reader.h). On success every later read goes through
/// image, never through the path again.
int CheckImageFile(const char* strFile, QVIMAGE_HDR& hdr, ImageFile& image);

/// The destination of -unpack, held open so that every output is created
/// in it without following a link that stands there (open_output_at).
struct UnpackDestination {
  /// Opens strPath (ending in '/'; a link to a directory is followed, as the
  /// user named it); one that cannot be opened leaves fdDir -1 and errDir.
  explicit UnpackDestination(const std::string& strPath);
  ~UnpackDestination();
  UnpackDestination(const UnpackDestination&) = delete;
  UnpackDestination& operator=(const UnpackDestination&) = delete;

  /// The directory an item goes into: the destination, or its kUnpackSubdir,
  /// created on first need and never reached through a link. -1 with errno.
  int DirFor(bool bInSubdir);

  std::string strDir;
  int fdDir = -1;
  int errDir = 0;
  int fdSubdir = -1;
};

/// Writes one item's data, read through image, under dest, the parameter item without its
/// container, never through a link standing there. 0, or -1 (the output: an
/// unsafe name, the image itself, cannot be created), or a CopyFault (-2, -3).
int UnpackFile(const ImageFile& image, UnpackDestination& dest, const QVIMAGE_ITEM* pItem);

/// The -unpack command: argv[2] image, argv[3] destination. 0, -1, -3, or -5 (a symbolic link stands where the subdirectory belongs).
int UnpackImage(int argc, char** argv);
