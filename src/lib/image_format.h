// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The update image file format: records, their on-disk form, the high-word
// markers and the item-count extension. Commands never touch byte offsets;
// they go through these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/crc/crc.h"

namespace zarvok {

// ---- Layout ----------------------------------------------------------------
// Header (140 bytes), the item records (112 bytes each) from offset 140, zeros
// up to the end of the header area, the contents in whole blocks, and the
// trailer: the CRC of everything before it.

constexpr uint_32 kBlockSize = 2048;
constexpr size_t kHeaderDiskSize = 140;
constexpr size_t kItemDiskSize = 112;
/// File offset just past the header and n item records.
constexpr uint64_t RecordsEnd(uint64_t n) { return kHeaderDiskSize + kItemDiskSize * n; }
/// The trailer: the little-endian CRC of the bytes before it, last in the file.
constexpr size_t kTrailerSize = 4;

/// "QVZK" read as a little-endian number.
constexpr uint_32 kImageTag = 0x4B5A5651;
constexpr uint_32 kUnsetFlashOffset = 0xFFFFFFFF;
/// item_count holds at most 16; the extension adds a 16-bit count.
constexpr size_t kMaxStoredItemCount = 16;
constexpr size_t kMaxItemCount = kMaxStoredItemCount + 0xFFFF;

// Where the high-word markers ('H' and four bytes) and the item-count
// extension ('U', 'f' and a 16-bit count) stand inside the text fields that
// lend them their bytes.
constexpr size_t kModelMarkerAt = 29;     // machine_model: the image length's
constexpr size_t kOffsetMarkerAt = 50;    // file: the content position's
constexpr size_t kSizeMarkerAt = 55;      // file: the content length's
constexpr size_t kCountExtensionAt = 56;  // manufacturer

constexpr size_t kItemNameField = 32;
constexpr size_t kItemFileField = 60;

/// Longest header texts a writer stores: the model ends before the length's
/// marker, the manufacturer well before the count extension; the id has its
/// 30-byte field to itself.
constexpr size_t kModelTextMax = kModelMarkerAt - 1;
constexpr size_t kMachineIdTextMax = 29;
constexpr size_t kManufacturerTextMax = 29;

typedef struct tagQVIMAGE_ITEM {
  char name[kItemNameField];
  char file[kItemFileField];  ///< bytes 50..59 double as high-word markers
  uint_32 part_size;
  uint_32 offset;
  uint_32 flash_offset;
  uint_32 usespace;
  uint_32 size;
} QVIMAGE_ITEM;

typedef struct tagQVIMAGE_HDR {
  uint_32 tag;
  uint_32 size;
  char machine_model[34];  ///< bytes 29..33 carry the marker of the image length
  char machine_id[30];
  char manufacturer[60];   ///< bytes 56..59 carry the item-count extension
  uint_32 version;
  int32_t item_count;
  QVIMAGE_ITEM item[16];   ///< in-memory slots only; never on disk
} QVIMAGE_HDR;

static_assert(sizeof(QVIMAGE_ITEM) == kItemDiskSize, "item record is 112 bytes");

// ---- Little-endian access to unaligned bytes -------------------------------

inline uint_32 GetLE32(const uint_8* p) {
  return uint_32(p[0]) | uint_32(p[1]) << 8 | uint_32(p[2]) << 16 | uint_32(p[3]) << 24;
}
inline void PutLE32(uint_8* p, uint_32 v) {
  p[0] = uint_8(v);
  p[1] = uint_8(v >> 8);
  p[2] = uint_8(v >> 16);
  p[3] = uint_8(v >> 24);
}
inline uint_16 GetLE16(const uint_8* p) { return uint_16(p[0] | p[1] << 8); }
inline void PutLE16(uint_8* p, uint_16 v) {
  p[0] = uint_8(v);
  p[1] = uint_8(v >> 8);
}

// ---- Records to and from disk bytes ----------------------------------------

/// Writes the leading 140 bytes of the header (tag through item_count).
void EncodeHeader(const QVIMAGE_HDR& hdr, uint_8 out[kHeaderDiskSize]);
/// Reads the leading 140 bytes into hdr; the item slots are left alone.
void DecodeHeader(const uint_8 in[kHeaderDiskSize], QVIMAGE_HDR& hdr);
void EncodeItem(const QVIMAGE_ITEM& item, uint_8 out[kItemDiskSize]);
void DecodeItem(const uint_8 in[kItemDiskSize], QVIMAGE_ITEM& item);

// ---- High-word markers -----------------------------------------------------

/// Content position with its high word (file byte 50 'H', bytes 51..54).
uint64_t GetItemOffset(const QVIMAGE_ITEM& item);
/// Content length with its high word (file byte 55 'H', bytes 56..59).
uint64_t GetItemSize(const QVIMAGE_ITEM& item);
/// Stores the low 32 bits, and the marker when the value exceeds 32 bits.
void SetItemOffset(QVIMAGE_ITEM& item, uint64_t value);
void SetItemSize(QVIMAGE_ITEM& item, uint64_t value);
/// Image length T with its marker in machine_model bytes 29..33.
uint64_t GetImageLength(const QVIMAGE_HDR& hdr);
void SetImageLength(QVIMAGE_HDR& hdr, uint64_t value);

/// Whether the value carries a high word: the 'H' marker is present.
bool ItemOffsetMarked(const QVIMAGE_ITEM& item);
bool ItemSizeMarked(const QVIMAGE_ITEM& item);
bool ImageLengthMarked(const QVIMAGE_HDR& hdr);

/// True when the item's file text can stand beside the markers that a content
/// at this offset and of this length needs: a needed marker must find the text
/// ended before its byte (50 for the offset, 55 for the size), and where no
/// marker is needed the text must not hold an 'H' there that a reader would
/// take for one.
bool FileTextClearOfMarkers(const QVIMAGE_ITEM& item, uint64_t offset, uint64_t size);

/// The file text: up to its first zero byte, at most the field's 60 bytes.
std::string ItemFileText(const QVIMAGE_ITEM& item);
/// The name text: up to its first zero byte, at most 32 bytes.
std::string ItemNameText(const QVIMAGE_ITEM& item);
/// The header texts, each up to its first zero byte and never into the bytes
/// the field lends to the length marker or the count extension.
std::string ModelText(const QVIMAGE_HDR& hdr);
std::string MachineIdText(const QVIMAGE_HDR& hdr);
std::string ManufacturerText(const QVIMAGE_HDR& hdr);

// ---- Item count and header area --------------------------------------------

/// Sets item_count, and the extension in manufacturer beyond 16 items.
/// n must not exceed kMaxItemCount.
void SetItemCount(QVIMAGE_HDR& hdr, size_t n);
/// item_count plus the extension count when 'U','f' mark it.
int64_t GetItemCount(const QVIMAGE_HDR& hdr);
/// The extension count when 'U','f' mark it, else 0.
uint_16 GetItemCountExtension(const QVIMAGE_HDR& hdr);
/// Header area for n items: 140 + 112 n rounded up to a multiple of 2048.
uint_32 ReservedSizeFor(size_t n);

// ---- Names -----------------------------------------------------------------

/// ASCII case-insensitive equality of two zero-terminated texts.
bool EqualsNoCase(const char* a, const char* b);
/// The text with its ASCII letters in lower case: two texts without zero
/// bytes are EqualsNoCase exactly when these are equal, so it keys indexes.
std::string LowerAscii(std::string str);
/// Whether the item is the parameter item ("parameter" in any case).
bool IsParameterItem(const QVIMAGE_ITEM& item);

}  // namespace zarvok
