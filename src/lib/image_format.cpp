// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/image_format.h"

#include <cstddef>
#include <cstring>

namespace zarvok {

static_assert(offsetof(QVIMAGE_HDR, machine_model) == 8, "header layout");
static_assert(offsetof(QVIMAGE_HDR, machine_id) == 42, "header layout");
static_assert(offsetof(QVIMAGE_HDR, manufacturer) == 72, "header layout");
static_assert(offsetof(QVIMAGE_HDR, version) == 132, "header layout");
static_assert(offsetof(QVIMAGE_HDR, item_count) == 136, "header layout");
static_assert(offsetof(QVIMAGE_HDR, item) == kHeaderDiskSize, "header is 140 bytes on disk");
static_assert(offsetof(QVIMAGE_ITEM, part_size) == 92, "item layout");
static_assert(offsetof(QVIMAGE_ITEM, size) == 108, "item layout");

namespace {

constexpr uint_8 kMarker = 'H';
constexpr uint_16 kExtensionTag = 0x6655;  // the bytes 'U', 'f'

static_assert(kModelTextMax < kModelMarkerAt, "the model text ends before the length's marker");
static_assert(kManufacturerTextMax < kCountExtensionAt, "the manufacturer text ends before the count extension");
static_assert(kMachineIdTextMax < sizeof(QVIMAGE_HDR::machine_id), "the id keeps its terminating zero");

uint64_t GetMarked(uint_32 low, const char* field, size_t at) {
  const uint_8* p = reinterpret_cast<const uint_8*>(field) + at;
  if (p[0] != kMarker) return low;
  return uint64_t(GetLE32(p + 1)) << 32 | low;
}

void SetMarked(uint_32& low, char* field, size_t at, uint64_t value) {
  low = uint_32(value);
  uint_8* p = reinterpret_cast<uint_8*>(field) + at;
  if (value > 0xFFFFFFFFull) {
    p[0] = kMarker;
    PutLE32(p + 1, uint_32(value >> 32));
  }
}

}  // namespace

void EncodeHeader(const QVIMAGE_HDR& hdr, uint_8 out[kHeaderDiskSize]) {
  PutLE32(out + 0, hdr.tag);
  PutLE32(out + 4, hdr.size);
  memcpy(out + 8, hdr.machine_model, sizeof hdr.machine_model);
  memcpy(out + 42, hdr.machine_id, sizeof hdr.machine_id);
  memcpy(out + 72, hdr.manufacturer, sizeof hdr.manufacturer);
  PutLE32(out + 132, hdr.version);
  PutLE32(out + 136, uint_32(hdr.item_count));
}

void DecodeHeader(const uint_8 in[kHeaderDiskSize], QVIMAGE_HDR& hdr) {
  hdr.tag = GetLE32(in + 0);
  hdr.size = GetLE32(in + 4);
  memcpy(hdr.machine_model, in + 8, sizeof hdr.machine_model);
  memcpy(hdr.machine_id, in + 42, sizeof hdr.machine_id);
  memcpy(hdr.manufacturer, in + 72, sizeof hdr.manufacturer);
  hdr.version = GetLE32(in + 132);
  hdr.item_count = int32_t(GetLE32(in + 136));
}

void EncodeItem(const QVIMAGE_ITEM& item, uint_8 out[kItemDiskSize]) {
  memcpy(out + 0, item.name, sizeof item.name);
  memcpy(out + 32, item.file, sizeof item.file);
  PutLE32(out + 92, item.part_size);
  PutLE32(out + 96, item.offset);
  PutLE32(out + 100, item.flash_offset);
  PutLE32(out + 104, item.usespace);
  PutLE32(out + 108, item.size);
}

void DecodeItem(const uint_8 in[kItemDiskSize], QVIMAGE_ITEM& item) {
  memcpy(item.name, in + 0, sizeof item.name);
  memcpy(item.file, in + 32, sizeof item.file);
  item.part_size = GetLE32(in + 92);
  item.offset = GetLE32(in + 96);
  item.flash_offset = GetLE32(in + 100);
  item.usespace = GetLE32(in + 104);
  item.size = GetLE32(in + 108);
}

uint64_t GetItemOffset(const QVIMAGE_ITEM& item) { return GetMarked(item.offset, item.file, kOffsetMarkerAt); }
uint64_t GetItemSize(const QVIMAGE_ITEM& item) { return GetMarked(item.size, item.file, kSizeMarkerAt); }
void SetItemOffset(QVIMAGE_ITEM& item, uint64_t value) { SetMarked(item.offset, item.file, kOffsetMarkerAt, value); }
void SetItemSize(QVIMAGE_ITEM& item, uint64_t value) { SetMarked(item.size, item.file, kSizeMarkerAt, value); }

uint64_t GetImageLength(const QVIMAGE_HDR& hdr) { return GetMarked(hdr.size, hdr.machine_model, kModelMarkerAt); }
void SetImageLength(QVIMAGE_HDR& hdr, uint64_t value) { SetMarked(hdr.size, hdr.machine_model, kModelMarkerAt, value); }

bool ItemOffsetMarked(const QVIMAGE_ITEM& item) { return uint_8(item.file[kOffsetMarkerAt]) == kMarker; }
bool ItemSizeMarked(const QVIMAGE_ITEM& item) { return uint_8(item.file[kSizeMarkerAt]) == kMarker; }
bool ImageLengthMarked(const QVIMAGE_HDR& hdr) { return uint_8(hdr.machine_model[kModelMarkerAt]) == kMarker; }

bool FileTextClearOfMarkers(const QVIMAGE_ITEM& item, uint64_t offset, uint64_t size) {
  // A marker may only go where the text has already ended, and where none is
  // needed the text must not hold an 'H' that a reader would take for one.
  auto clear = [&](size_t at, bool needed) {
    size_t len = strnlen(item.file, sizeof item.file);
    if (needed) return len < at;
    return len <= at || uint_8(item.file[at]) != kMarker;
  };
  return clear(kOffsetMarkerAt, offset > 0xFFFFFFFFull) && clear(kSizeMarkerAt, size > 0xFFFFFFFFull);
}

std::string ItemFileText(const QVIMAGE_ITEM& item) { return std::string(item.file, strnlen(item.file, sizeof item.file)); }
std::string ItemNameText(const QVIMAGE_ITEM& item) { return std::string(item.name, strnlen(item.name, sizeof item.name)); }

// A reader takes what a crafted image may hold, up to the bytes the field
// lends to the marker or the extension; only the model's limit is that bound.
std::string ModelText(const QVIMAGE_HDR& hdr) { return std::string(hdr.machine_model, strnlen(hdr.machine_model, kModelTextMax)); }
std::string MachineIdText(const QVIMAGE_HDR& hdr) { return std::string(hdr.machine_id, strnlen(hdr.machine_id, sizeof hdr.machine_id)); }
std::string ManufacturerText(const QVIMAGE_HDR& hdr) { return std::string(hdr.manufacturer, strnlen(hdr.manufacturer, kCountExtensionAt)); }

void SetItemCount(QVIMAGE_HDR& hdr, size_t n) {
  if (n <= kMaxStoredItemCount) {
    hdr.item_count = int32_t(n);
    return;
  }
  hdr.item_count = int32_t(kMaxStoredItemCount);
  uint_8* ext = reinterpret_cast<uint_8*>(hdr.manufacturer) + kCountExtensionAt;
  PutLE16(ext, kExtensionTag);
  PutLE16(ext + 2, uint_16(n - kMaxStoredItemCount));
}

int64_t GetItemCount(const QVIMAGE_HDR& hdr) { return int64_t(hdr.item_count) + GetItemCountExtension(hdr); }

uint_16 GetItemCountExtension(const QVIMAGE_HDR& hdr) {
  const uint_8* ext = reinterpret_cast<const uint_8*>(hdr.manufacturer) + kCountExtensionAt;
  return GetLE16(ext) == kExtensionTag ? GetLE16(ext + 2) : 0;
}

uint_32 ReservedSizeFor(size_t n) {
  // 140 + 112 n is never a multiple of 2048, so clearing the low bits of
  // 139 + 112 n and adding a block rounds it up.
  return uint_32(((kItemDiskSize * n + 139) & ~size_t(kBlockSize - 1)) + kBlockSize);
}

bool EqualsNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = uint_8(*a), cb = uint_8(*b);
    if (ca >= 'A' && ca <= 'Z') ca = uint_8(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = uint_8(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

std::string LowerAscii(std::string str) {
  for (char& c : str)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return str;
}

bool IsParameterItem(const QVIMAGE_ITEM& item) { return EqualsNoCase(ItemNameText(item).c_str(), "parameter"); }

}  // namespace zarvok
