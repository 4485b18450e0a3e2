// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Checksums of each item's data, so that a release manifest can be compared
// with sha256sum of the build's item files: the image's own CRC-32 and
// SHA-256 (from Nettle; no hash is written here). The image is read by its
// data and holes: a hole is summed as zeros (the CRC by arithmetic, SHA-256
// from a buffer of zeros) and never read. The same walk compares stretches
// of data byte for byte (DataComparer), for --diff and for the items that
// -unpack writes to one file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/image_reader.h"

namespace zarvok {

class Progress;

using Sha256Digest = std::array<uint_8, 32>;

/// An item's data (as --extract writes it) summed up: the image's own CRC-32
/// and SHA-256.
struct ItemChecksum {
  bool bDone = false;  ///< false: not asked for, or the data could not be read
  /// A read failed (the disk, or the image cut short since it was checked):
  /// nothing the bytes say. err is its errno, 0 when the file ended first.
  bool bReadFailed = false;
  /// The SHA-256 was summed too (not for CRCs only).
  bool bSha256 = false;
  /// Once bDone, for data of at least one byte: whether they are one byte
  /// value (uiByte) over and over, as zero-filled or erased stretches are.
  /// Two such data of one length are the same when their bytes are, and
  /// differ from any other data of that length, without a comparison.
  bool bOneByte = false;
  uint_8 uiByte = 0;
  int err = 0;
  uint_32 uiCrc = 0;
  /// The SHA-256 digest as bytes: a text of 64 digits per item would cost
  /// every table of 65551 items twice over.
  Sha256Digest sha256{};
  /// The digest in lower-case hexadecimal when bDone and bSha256, else "".
  std::string Sha256Hex() const;
};

/// Each item's data (the parameter item without its container, as --extract
/// writes it) read through the image's one handle, once per distinct range
/// of data however many items give it, and summed up: its CRC-32 and, with
/// bSha256, its SHA-256. Only the contents are read. vecContentInImage tells
/// whether each item's content lies inside the image: items whose content
/// lies outside keep bDone false; those whose read fails also get
/// bReadFailed. With vecOnly not empty, only the items it lists are summed
/// (the others keep bDone false). With more than one usable processor (the
/// affinity mask), the SHA-256 of distinct ranges of a long read are taken
/// on threads of its own, joined before it returns; the sums are the same.
std::vector<ItemChecksum> SumItems(const ImageFile& image, const std::vector<QVIMAGE_ITEM>& vecItems,
                                   const std::vector<bool>& vecContentInImage, bool bSha256 = true,
                                   const std::vector<size_t>& vecOnly = {});

/// What one pass over an image gives: the CRC of every byte before the
/// trailer, and the items' checksums.
struct ImagePass {
  std::vector<ItemChecksum> vecSums;  ///< as SumItems gives them
  /// Whether every byte before the trailer was read (holes aside), so that
  /// uiImageCrc is their CRC.
  bool bImageCrc = false;
  uint_32 uiImageCrc = 0;
  /// With bImageCrc: the trailer's four bytes as they were read, and, when
  /// the pass was asked for it, the SHA-256 of the whole file (sha256sum's),
  /// the trailer included.
  bool bTrailer = false;
  std::array<uint_8, 4> trailer{};
  bool bImageSha256 = false;
  Sha256Digest imageSha256{};
};

/// One pass over [0, file size - 4) of image, front to back, that gives
/// both the CRC the trailer must hold and SumItems' checksums (each distinct
/// range summed once, as there), then reads the trailer; with bImageSha256
/// also the SHA-256 of the whole file, holes summed as zeros. With more than
/// one usable processor, a long pass hashes distinct streams (items apart,
/// the whole file) on threads of its own, as SumItems does, all joined
/// before it returns; the file is still read once, front to back, a few
/// chunks ahead of the hashing at most. A read that fails inside a content marks
/// the items that hold it (bReadFailed) and the pass goes on after them; the
/// image's CRC is then not known. False, with nothing to trust, when a
/// content does not lie inside that range or a read fails outside every
/// content before any inside one did (after one, the contents not yet read
/// fail with it). progress, when given, is told of every byte passed.
bool SumImageAndItems(const ImageFile& image, const std::vector<QVIMAGE_ITEM>& vecItems,
                      const std::vector<bool>& vecContentInImage, bool bSha256, bool bImageSha256,
                      ImagePass& pass, Progress* progress = nullptr);

/// The SHA-256 of the whole file behind fd (as sha256sum gives it), read
/// by its data, holes summed as zeros and never read. False when a read
/// fails (errno; 0 when the file ended before its size said).
bool Sha256OfFile(int fd, uint64_t ulSize, Sha256Digest& digest);

/// How two stretches of data of the same length compare.
enum class DataVerdict { kSame, kDiffers, kReadFailedA, kReadFailedB };

/// Compares stretches of two files (or of one file with itself) byte for
/// byte, front to back up to the first byte that differs. A range that is a
/// hole in both is never read; one that is a hole on one side only is
/// compared as zeros. What a comparison finds is kept, by the distance
/// between the two stretches: the bytes of a found equal to those of b that
/// far on, and the first byte found to differ. A stretch compared again, or
/// one that overlaps another at the same distance (items a few bytes apart
/// over one run of data), reads only what no comparison at that distance
/// has covered, and one that holds a byte known to differ reads nothing.
class DataComparer {
 public:
  DataComparer(int fdA, int fdB) : fdA_(fdA), fdB_(fdB) {}

  /// [ulA, ulA + ulLength) of a against [ulB, ulB + ulLength) of b, both
  /// below 2^63. On a failed read errno tells why (0 when the file ended
  /// first).
  DataVerdict Compare(uint64_t ulA, uint64_t ulB, uint64_t ulLength);

 private:
  struct Distance {
    std::map<uint64_t, uint64_t> mapSame;  // start -> end of stretches of a found equal, apart and in order
    std::set<uint64_t> setDiffers;         // bytes of a found to differ
  };
  void AddSame(Distance& distance, uint64_t ulFrom, uint64_t ulTo);

  int fdA_, fdB_;
  std::map<int64_t, Distance> mapByDistance_;  // by ulB - ulA
};

}  // namespace zarvok
