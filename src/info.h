// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info: looks inside an update image without unpacking it. The image
// is read through the same verification and table loading as -unpack
// (VerifyImageFile) and the embedded parameter file through the same reading
// rules as -pack (ScanParamText); this module only adds the consistency
// checks a viewer needs and the renderings for people and scripts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image_reader.h"
#include "item_tables.h"
#include "param_file.h"
#include "paths.h"

/// Exit statuses of zarvok-info.
enum InfoStatus {
  kInfoOk = 0,           ///< done; with --verify: the image is intact
  kInfoDamaged = 1,      ///< not an image, or a damaged or inconsistent one
  kInfoUsage = 2,        ///< bad command line
  kInfoUnreadable = 3,   ///< the image cannot be opened or read
  kInfoNotFound = 4,     ///< --extract: no item of that name
  kInfoWriteFailed = 5,  ///< --extract: the output cannot be written
};

/// A partition of the embedded parameter file with what the viewer derives.
struct InfoPartition {
  PARAM_PART_INFO part;
  bool bGrows = false;            ///< size written as '-': up to the end of the flash
  uint64_t ulEnd = 0;             ///< part_offset + part_size (when !bGrows)
  std::vector<size_t> vecOverlaps;  ///< earlier partitions whose range it meets
};

/// Everything zarvok-info knows about one image after loading it.
struct ImageInfo {
  std::string strPath;
  ImageCheck check;              ///< sizes, CRCs and count from the verification
  QVIMAGE_HDR hdr;               ///< item_count holds the full count
  std::vector<QVIMAGE_ITEM> vecItems;
  /// For each item, the earlier item whose content it shares (the first with
  /// the same file text, ASCII case ignored, offset and size), or -1.
  std::vector<long long> vecSharedWith;
  /// The first item named "parameter", or -1.
  long long llParamItem = -1;
  /// Whether that item's content is a parameter container (false when it
  /// shares the plain content of an item of another name).
  bool bParamContainer = false;
  /// The embedded parameter file, up to its first zero byte.
  std::string strParamText;
  /// Why no partition layout is shown; empty when it was decoded.
  std::string strLayoutProblem;
  std::vector<InfoPartition> vecParts;
  /// Why zarvok -unpack would refuse the image for what it holds (see
  /// UnpackProblem); empty when it would unpack it.
  std::string strUnpackProblem;
};

/// Why zarvok -unpack would stop at one of these items whatever the
/// destination, or empty: the first item with content, in table order, whose
/// stored file name -unpack refuses as unsafe, or whose output and that of an
/// earlier item with content are the file "Image" and the directory "Image/".
/// An item has content when its whole 64-bit size is not 0.
std::string UnpackProblem(const std::vector<QVIMAGE_ITEM>& vecItems);

/// Length of the image without its trailer (the file's length minus 4).
int64_t ImageBodyLength(const ImageInfo& info);

/// Loads an image: VerifyImageFile, then the checks a reader relies on: the
/// header's length matches the file, every item's data lies before the
/// trailer, every parameter container has its tag, length and CRC. Then
/// decodes the partition layout of the parameter file and notes whether
/// -unpack would refuse the image (strUnpackProblem). Returns kInfoOk,
/// kInfoUnreadable or kInfoDamaged; on failure strError says why, without the
/// program name.
int LoadImageInfo(const std::string& strPath, ImageInfo& info, std::string& strError);

/// The item names in table order, read from the header and the item records
/// alone: no CRC pass and no content read, so that it costs the same on any
/// image size (shell completion asks on every key press). Refuses what
/// VerifyImageFile's table loading refuses (a short file, a wrong tag, a count
/// whose records do not fit) and a negative count, with LoadImageInfo's
/// wording. Returns kInfoOk, kInfoDamaged or kInfoUnreadable.
int LoadItemNames(const std::string& strPath, std::vector<std::string>& vecNames, std::string& strError);

/// One line of --list-names: DisplayText with each backslash doubled, so that
/// a line reads back to exactly one name ("\\" is a backslash, "\xNN" a byte).
std::string NameLineText(const std::string& str);

/// Header, item table and partition layout for people.
void PrintImageText(const ImageInfo& info, FILE* out);
/// The same as one JSON document.
void PrintImageJson(const ImageInfo& info, FILE* out);

/// Writes the data of the first item named strName (ASCII case ignored; the
/// parameter item without its container) to strOutput, or to standard output
/// when strOutput is "-". Refuses an output that is the image itself.
/// Returns kInfoOk, kInfoNotFound, kInfoUnreadable or kInfoWriteFailed.
int ExtractItem(const ImageInfo& info, const std::string& strName, const std::string& strOutput,
                std::string& strError);

/// Text safe to show on a terminal: bytes that are not printable ASCII or
/// part of a well-formed UTF-8 character outside the C1 controls become \xNN.
std::string DisplayText(const std::string& str);
/// A JSON string literal, quotes included. Bytes that are not well-formed
/// UTF-8 are given as \u00NN with the byte's value.
std::string JsonString(const std::string& str);

/// The zarvok-info command line; returns the exit status.
int InfoMain(int argc, char** argv);
