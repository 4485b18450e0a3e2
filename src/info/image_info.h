// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's model of an image: what the image reader loads, the checks a
// viewer relies on beyond those of -unpack (so that it never shows or copies
// bytes from outside the image), the contents items share, the partition
// layout of the embedded parameter file read with -pack's rules, and whether
// -unpack would take the image. The checks and the layout are pure functions
// of the loaded table and texts; LoadImageInfo reads the file for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_reader.h"
#include "info_status.h"
#include "item_tables.h"
#include "layout_check.h"
#include "param_container.h"

/// A partition of the embedded parameter file with what the viewer derives.
struct InfoPartition {
  PARAM_PART_INFO part;
  bool bGrows = false;            ///< size written as '-': up to the end of the flash
  uint64_t ulEnd = 0;             ///< part_offset + part_size (when !bGrows)
  /// Earlier partitions in the file whose range it was found to meet (see
  /// DecodePartitions), in ascending order.
  std::vector<size_t> vecOverlaps;
};

/// Why an image is refused or damaged: the exit status it means, a reason
/// code for scripts ("crc_mismatch", ...) and the text for people.
struct InfoFault {
  int status = kInfoDamaged;
  std::string strCode;
  std::string strText;
};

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

/// How to load an image.
struct LoadOptions {
  /// Show what can be read safely of an image whose CRC or table checks
  /// fail, instead of refusing it.
  bool bNoVerify = false;
  /// Bytes per unit of the records' partition numbers.
  uint64_t ulPartUnit = 1;
  /// Read every item's data for its checksums.
  bool bChecksums = false;
  /// Every item's CRC-32 only (what --diff compares first).
  bool bItemCrcs = false;
  /// No partition layout to check the items against (no parameter item, or
  /// a parameter text that does not read) is a layout problem (--check).
  bool bRequireLayout = false;
};

/// Everything zarvok-info knows about one image after loading it.
struct ImageInfo {
  std::string strPath;
  /// The image, opened once by LoadImageInfo: every read of it, then and
  /// later (--checksums, --extract), goes through this handle, never through
  /// strPath again.
  std::shared_ptr<const ImageFile> image;
  ImageCheck check;              ///< sizes, CRCs and count from the verification
  QVIMAGE_HDR hdr;               ///< item_count holds the full count
  std::vector<QVIMAGE_ITEM> vecItems;
  /// Whether the header and the table were read and can be shown: always for
  /// an intact image; for a damaged one only with LoadOptions::bNoVerify.
  bool bLoaded = false;
  /// What is wrong with the image, the first fault first; empty when intact.
  std::vector<InfoFault> vecDamage;
  /// For each item, whether its content lies inside the image (always, in
  /// an intact one); only such contents are read.
  std::vector<bool> vecContentInImage;
  /// For each item, the earlier item whose content it shares (the first with
  /// the same file text, ASCII case ignored, when it has the same offset and
  /// size), or -1.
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
  /// Every item against its partition, in LoadOptions::ulPartUnit.
  LayoutCheck layout;
  /// One per item when LoadOptions::bChecksums asked for them, else empty.
  std::vector<ItemChecksum> vecChecksums;
  bool Damaged() const { return !vecDamage.empty(); }
};

/// Why the image reader refused an image.
InfoFault ImageFaultOf(const ImageCheck& check, const QVIMAGE_HDR& hdr);
/// The same as a text for people (strWhy), returning the exit status.
int DescribeImageFault(const ImageCheck& check, const QVIMAGE_HDR& hdr, std::string& strWhy);

/// The checks of a loaded table that need no content: a count that is not
/// negative, the header's length equal to the file's without its trailer,
/// and every item's content before the trailer. kInfoOk, or kInfoDamaged with
/// strWhy.
int CheckTable(const ImageCheck& check, const QVIMAGE_HDR& hdr, const std::vector<QVIMAGE_ITEM>& vecItems,
               std::string& strWhy);
/// Every fault CheckTable looks for, in its order, with reason codes; and
/// for each item whether its content lies inside the image.
std::vector<InfoFault> TableFaults(const ImageCheck& check, const QVIMAGE_HDR& hdr,
                                   const std::vector<QVIMAGE_ITEM>& vecItems, std::vector<bool>& vecContentInImage);

/// For each item, the earlier item whose content it shares: the first with
/// the same file text (ASCII case ignored), when it has the same offset and
/// size (as -pack stores a shared content); or -1.
std::vector<long long> FindSharedContents(const std::vector<QVIMAGE_ITEM>& vecItems);

/// Why a parameter container does not hold together, for people; empty for
/// ContainerFault::kNone.
std::string ContainerProblem(const ContainerCheck& check);

/// Reads the partition layout out of a parameter text with -pack's rules,
/// and marks overlapping partitions: a sweep over the ranges sorted by
/// offset pairs each partition that starts inside the one reaching furthest
/// before it with that one (OverlappingRanges), and the later of the two in
/// the file lists the earlier in its vecOverlaps. n - 1 pairs at most; every
/// partition that meets another is in one. Empty, or why the text gives no
/// layout ("the parameter file does not read: ...").
std::string DecodePartitions(const std::string& strParamText, std::vector<InfoPartition>& vecParts);

/// Why zarvok -unpack would stop at one of these items whatever the
/// destination, or empty: the first item with content, in table order, whose
/// stored file name -unpack refuses as unsafe, or whose output and that of an
/// earlier item with content are the file "Image" and the directory "Image/".
/// An item has content when its whole 64-bit size is not 0.
std::string UnpackProblem(const std::vector<QVIMAGE_ITEM>& vecItems);

/// Loads an image: opens it once (info.image) and verifies it, then the checks a reader relies on: the
/// header's length matches the file, every item's data lies before the
/// trailer, every parameter container has its tag, length and CRC. Then
/// decodes the partition layout of the parameter file, checks every item
/// against its partition, notes whether -unpack would refuse the image
/// (strUnpackProblem) and, when asked, sums up every item's data: of an
/// intact image in the same pass that checks its CRC (a damaged one is then
/// loaded again the usual way, for the same findings). A read
/// that fails after the open (a container, the parameter text, an item's
/// data) is a fault of its own, kInfoUnreadable, never taken for damage.
/// Returns kInfoOk, kInfoUnreadable or kInfoDamaged; on failure strError says why
/// (the first of info.vecDamage), without the program name. With
/// options.bNoVerify an image whose table could be read (a CRC that does not
/// match, a table or container that does not hold together) is loaded all
/// the same (info.bLoaded), every fault listed, and only the contents that
/// lie inside the image read; the status still says it is damaged.
int LoadImageInfo(const std::string& strPath, ImageInfo& info, std::string& strError,
                  const LoadOptions& options = LoadOptions());

/// The item names in table order, read from the header and the item records
/// alone: no CRC pass and no content read, so that it costs the same on any
/// image size (shell completion asks on every key press). Refuses what
/// ImageFile::ReadTable refuses (a short file, a wrong tag, a count
/// whose records do not fit) and a negative count, with LoadImageInfo's
/// wording. Returns kInfoOk, kInfoDamaged or kInfoUnreadable.
int LoadItemNames(const std::string& strPath, std::vector<std::string>& vecNames, std::string& strError);

/// "item #i (name)", the name as DisplayText shows it.
std::string ItemLabel(const std::vector<QVIMAGE_ITEM>& vecItems, size_t i);

/// A failed read's errno for people: strerror, or "unexpected end of file"
/// for 0 (the file ended first).
std::string ReadErrorText(int err);

/// The firmware version as major.minor.third.
std::string VersionText(uint_32 uiVersion);
/// The high 32 bits of a value.
inline uint_32 HighWord(uint64_t v) { return uint_32(v >> 32); }
