// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's model of an image: what the image reader loads, the checks a
// viewer relies on beyond those of -unpack (so that it never shows or copies
// bytes from outside the image), the contents items share, the partition
// layout of the embedded parameter file (layout_model.h), and whether
// -unpack would take the image. The checks are pure functions of the loaded
// table and texts; LoadImageInfo reads the file for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zarvok/zarvok.h>

#include <array>

#include "info_item.h"
#include "info_status.h"
#include "layout_model.h"

namespace zarvok::info {

/// Why an image is refused or damaged: the exit status it means, a reason
/// code for scripts ("crc_mismatch", ...) and the text for people
/// (FaultText).
struct InfoFault {
  /// Where the text comes from: strText, or for a fault about one item, made
  /// from the table when it is shown, so that a table whose every item is at
  /// fault holds no text per item.
  enum class About {
    kText,            ///< strText
    kContentOutside,  ///< uiItem's content runs past the end of the image
    kItemRead,        ///< a read of uiItem's bytes failed with err
  };
  int status = kInfoDamaged;
  std::string strCode;
  std::string strText;  ///< kText only
  About about = About::kText;
  int err = 0;
  size_t uiItem = 0;
};

/// What a run judges of an image, beyond whether it is intact.
enum class InfoJudge {
  /// The listing: whether -unpack would take it, and the partition check;
  /// items that unpack to one file are noted.
  kListing,
  /// --verify: whether -unpack would take it; items that unpack to one file
  /// are noted.
  kVerify,
  /// --check: as the listing, and a missing partition layout and items that
  /// unpack to one file are problems.
  kCheck,
};

struct ImageInfo;

/// How to load an image.
struct LoadOptions {
  /// Show what can be read safely of an image whose CRC or table checks
  /// fail, instead of refusing it.
  bool bNoVerify = false;
  /// Bytes per unit of the records' partition numbers, and where that came from.
  uint64_t ulPartUnit = 1;
  PartUnitSource unitSource = PartUnitSource::kDefault;
  /// Read every item's data for its checksums.
  bool bChecksums = false;
  /// Every item's CRC-32 only (what --diff compares first).
  bool bItemCrcs = false;
  /// Every item's SHA-256 and the image's, in the pass that checks the CRC,
  /// without showing them (a manifest is written or checked).
  bool bItemSha256 = false;
  InfoJudge judge = InfoJudge::kListing;
  /// Check the items against the layout (ImageInfo::layout); --diff, which
  /// compares no layout, does without its findings.
  bool bLayoutCheck = true;
  /// The device profile whose rules the layout is judged by (null: none),
  /// and the previous release its growth and unchanged items are judged
  /// against (null: none; loaded with its item CRCs).
  std::shared_ptr<const DeviceProfile> profile;
  const ImageInfo* previous = nullptr;
  /// An output already open (standard output) that the image must not be:
  /// when the file opened is that one, nothing of it is read and the load
  /// ends with kInfoWriteFailed, strError left for the caller to word. -1:
  /// none.
  int fdOutput = -1;
};

/// A SHA-256 digest as bytes.
using Sha256 = std::array<uint8_t, ZARVOK_SHA256_SIZE>;
/// The unit in which contents are stored.
constexpr uint64_t kBlockBytes = ZARVOK_BLOCK_SIZE;

/// An item's checksums as zarvok-info shows them.
struct InfoChecksum {
  bool bDone = false;  ///< false: not asked for, or the data could not be read
  /// A read failed (the disk, or the image cut short since it was checked):
  /// nothing the bytes say. err is its errno, 0 when the file ended first.
  bool bReadFailed = false;
  bool bSha256 = false;  ///< the SHA-256 was summed too (not for CRCs only)
  int err = 0;
  uint32_t uiCrc = 0;
  Sha256 sha256{};
  /// The digest in lower-case hexadecimal when bDone and bSha256, else "".
  std::string Sha256Hex() const;
};

/// A digest in lower-case hexadecimal, as sha256sum prints it.
std::string Sha256Text(const Sha256& sha256);

/// Which sums a load made of the items.
enum class InfoSums {
  kNone,
  kCrc,     ///< CRC-32s (LoadOptions::bItemCrcs)
  kSha256,  ///< CRC-32s and SHA-256s (LoadOptions::bChecksums)
};

/// What is known of the image's CRC.
enum class InfoCrc {
  kUnknown,   ///< the trailer was not read, or the bytes before it not all
  kMatches,   ///< the trailer holds the CRC of the bytes before it
  kMismatch,  ///< it does not (header.computed_crc)
};

/// A manifest's verdict on one of its names (zarvok_check_manifest).
struct ManifestVerdict {
  long long llItem = -1;  ///< the item whose data the path holds; -1: the image
  std::string strPath;    ///< the image's name, or the path -unpack writes
  int verdict = ZARVOK_MANIFEST_MISSING;
  uint64_t ulLine = 0;    ///< 0: no line names it
  bool bSummed = false;
  Sha256 expected{}, found{};
};

struct SignatureCheck;

/// What --verify --manifest found.
struct ManifestCheck {
  bool bChecked = false;  ///< the image was held against a manifest
  std::string strFile;    ///< the manifest, as given
  /// How its signatures counted (the run's, checked before any image), or
  /// nullptr when none were asked for.
  const SignatureCheck* signatures = nullptr;
  std::vector<ManifestVerdict> vecVerdicts;  ///< the image's first, then the files -unpack writes
  /// The image matches: its own line when it has one, else every item's.
  bool Ok() const;
  bool ImageListed() const { return !vecVerdicts.empty() && vecVerdicts[0].ulLine != 0; }
};

/// Two items that -unpack writes to one file with different data: the
/// earlier, the later (which it keeps), and that file, relative to the
/// destination ("Image/boot.img").
struct SameOutput {
  size_t first = 0, second = 0;
  std::string strOutput;
};

/// Everything zarvok-info knows about one image after loading it.
struct ImageInfo {
  std::string strPath;
  /// The image, opened once by LoadImageInfo: every read of it, then and
  /// later (--checksums, --extract), goes through this handle, never through
  /// strPath again.
  std::shared_ptr<zarvok_image> image;
  /// What the open measured and the header says (zeros when it was not
  /// opened); item_count holds the full count.
  struct zarvok_header header {};
  InfoCrc crc = InfoCrc::kUnknown;
  /// The records; their texts live in image.
  ItemList vecItems;
  /// Whether the header and the table were read and can be shown: always for
  /// an intact image; for a damaged one only with LoadOptions::bNoVerify.
  bool bLoaded = false;
  /// What is wrong with the image, the first fault first; empty when intact.
  std::vector<InfoFault> vecDamage;
  /// For each item, whether its content lies inside the image (always, in
  /// an intact one); only such contents are read.
  std::vector<bool> vecContentInImage;
  /// The first item named "parameter", or -1.
  long long llParamItem = -1;
  /// Why no partition layout is shown; empty when it was decoded.
  std::string strLayoutProblem;
  /// The partitions of the embedded parameter file (ReadImagePartitions).
  std::vector<InfoPart> vecParts;
  /// Why zarvok -unpack would refuse the image for what it holds (see
  /// UnpackProblem); empty when it would unpack it.
  std::string strUnpackProblem;
  /// Pairs of items, in table order, that -unpack writes to the same file
  /// with different contents (zarvok_check_unpack); the later one is kept.
  std::vector<SameOutput> vecSameOutputs;
  InfoJudge judge = InfoJudge::kListing;  ///< as loaded
  /// Every item against its partition, in LoadOptions::ulPartUnit.
  InfoLayout layout;
  /// The sums the load made of every item (ChecksumOf), in the pass that
  /// checked the CRC.
  InfoSums sums = InfoSums::kNone;
  /// The whole file's SHA-256 (sha256sum's), with --checksums.
  bool bImageSha256 = false;
  Sha256 imageSha256{};
  ManifestCheck manifest;
  bool Damaged() const { return !vecDamage.empty(); }
};

/// Whether two open descriptors, or the file at a path (links followed)
/// and a descriptor, are one file: what is written to an output that is the
/// image would go over it ("1<>image") or onto its end (">>image").
bool SameFile(int fdA, int fdB);
bool SameFile(const std::string& strPath, int fd);

/// A fault's text for people, from the image it was found in.
std::string FaultText(const InfoFault& fault, const ImageInfo& info);

/// The text of such a pair for people: "items #1 (a) and #2 (b) both unpack
/// to Image/boot.img with different contents: zarvok -unpack keeps the later".
std::string SameOutputText(const ItemList& vecItems, const SameOutput& same);

/// Item i's sums as the load made them (ImageInfo::sums), kept by the open
/// image: nothing is read. Not done when none were made, when its content
/// lies outside the image, or when its read failed (bReadFailed).
InfoChecksum ChecksumOf(const ImageInfo& info, size_t i);

/// How many problems --check reports of a loaded image, whatever the judge
/// it was loaded under: its layout problems of their own (what follows from
/// one is listed under it), the lack of a partition layout
/// (which only --check makes one of them), and the pairs of items that
/// unpack to one file.
size_t CheckProblemCount(const ImageInfo& info);

/// The exit status of a loaded image under its judge (info.judge): the first
/// fault's when it is damaged or a read failed; kInfoDamaged when -unpack
/// would refuse it; then, under kCheck only, kInfoMisfit for a layout or
/// profile problem and for items that unpack to one file; else kInfoOk. The
/// listing reports layout problems as notes: only a check needs the unit.
int ImageStatus(const ImageInfo& info);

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
/// (the first of info.vecDamage), without the program name; kInfoWriteFailed
/// when the image is options.fdOutput, with nothing loaded. With
/// options.bNoVerify an image whose table could be read (a CRC that does not
/// match, a table or container that does not hold together) is loaded all
/// the same (info.bLoaded), every fault listed, and only the contents that
/// lie inside the image read; the status still says it is damaged.
int LoadImageInfo(const std::string& strPath, ImageInfo& info, std::string& strError,
                  const LoadOptions& options = LoadOptions());

/// The item names in table order, read from the header and the item records
/// alone: no CRC pass and no content read, so that it costs the same on any
/// image size (shell completion asks on every key press). Refuses what
/// zarvok_open refuses without its CRC pass (a short file, a wrong tag, a count
/// whose records do not fit) and a negative count, with LoadImageInfo's
/// wording. Returns kInfoOk, kInfoDamaged or kInfoUnreadable; or, when the
/// image is the file open as fdOutput (as LoadOptions::fdOutput),
/// kInfoWriteFailed with nothing read and strError left to the caller.
int LoadItemNames(const std::string& strPath, std::vector<std::string>& vecNames, std::string& strError,
                  int fdOutput = -1);

/// "item #i (name)", the name as DisplayText shows it.
std::string ItemLabel(const ItemList& vecItems, size_t i);


/// A failed read's errno for people: strerror, or "unexpected end of file"
/// for 0 (the file ended first).
std::string ReadErrorText(int err);

/// The firmware version as major.minor.third.
std::string VersionText(uint32_t uiVersion);
/// The high 32 bits of a value.
inline uint32_t HighWord(uint64_t v) { return uint32_t(v >> 32); }

}  // namespace zarvok::info
