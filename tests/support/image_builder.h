// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A test-side writer of update images, kept apart from src/ so that it can
// serve as an independent oracle: it lays out the header, the item records,
// the contents, the markers, the item-count extension and the parameter
// container from the format description alone, with its own little-endian
// writing and the tests' own CRC (reference_crc.h). Images can be damaged
// afterwards with the raw helpers and sealed again with a fresh trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reference_crc.h"

namespace zt {

/// Little-endian stores into a byte string that is long enough.
void PutLe16(std::string& bytes, size_t at, uint16_t value);
void PutLe32(std::string& bytes, size_t at, uint32_t value);
uint32_t GetLe32(const std::string& bytes, size_t at);
/// Zero-fills width bytes at `at`, then copies text there (cut to width).
void PutText(std::string& bytes, size_t at, size_t width, const std::string& text);

/// "PARM", L, the L bytes of text, CRC of text.
std::string ParameterContainer(const std::string& text);

/// The image: body (header area and contents, T bytes) plus the trailer.
std::string Seal(const std::string& body);

/// File offsets of the header fields and record fields.
namespace at {
constexpr size_t kTag = 0;
constexpr size_t kSize = 4;
constexpr size_t kModel = 8;
constexpr size_t kSizeMarker = 37;
constexpr size_t kId = 42;
constexpr size_t kManufacturer = 72;
constexpr size_t kExtension = 128;
constexpr size_t kVersion = 132;
constexpr size_t kItemCount = 136;
constexpr size_t kHeader = 140;
constexpr size_t kRecord = 112;
/// Start of record i.
constexpr size_t Record(size_t i) { return kHeader + kRecord * i; }
// Offsets inside a record.
constexpr size_t kName = 0;
constexpr size_t kFile = 32;
constexpr size_t kOffsetMarker = 82;
constexpr size_t kSizeMarkerInFile = 87;
constexpr size_t kPartSize = 92;
constexpr size_t kOffset = 96;
constexpr size_t kFlashOffset = 100;
constexpr size_t kUsespace = 104;
constexpr size_t kItemSize = 108;
}  // namespace at

/// Where an item's content ended up.
struct Placement {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t usespace = 0;
  int shares = -1;  ///< index of the earlier item whose content is reused, or -1
};

class ImageBuilder {
 public:
  ImageBuilder& Model(const std::string& text);
  ImageBuilder& Id(const std::string& text);
  ImageBuilder& Manufacturer(const std::string& text);
  ImageBuilder& Version(uint32_t packed);

  /// Appends an item whose stored content is `content` as given. An item whose
  /// file text matches an earlier one (ASCII case ignored) shares that item's
  /// content and `content` is ignored, as a writer does (see FileId).
  ImageBuilder& Add(const std::string& name, const std::string& file, const std::string& content,
                    uint32_t part_size = 0, uint32_t flash_offset = 0xFFFFFFFF);
  /// Marks the last item's file as the file `file_id`: items share a content
  /// only when their texts match ignoring case and their file ids are equal
  /// (all "" unless marked), as a writer tells apart two files whose names
  /// differ only in letter case.
  ImageBuilder& FileId(const std::string& file_id);
  /// Appends a parameter item: its content is the container of `text`.
  ImageBuilder& AddParameter(const std::string& name, const std::string& file, const std::string& text,
                             uint32_t part_size = 0, uint32_t flash_offset = 0);

  size_t Count() const { return items_.size(); }
  /// Size of the header area for the current number of items.
  uint32_t HeaderArea() const;
  /// Layout of every item, in list order.
  std::vector<Placement> Placements() const;
  /// Header area plus contents: the T bytes that the trailer covers.
  std::string Body() const;
  /// Body() followed by its CRC.
  std::string Build() const { return Seal(Body()); }

 private:
  struct Item {
    std::string name, file, content;
    uint32_t part_size, flash_offset;
    std::string file_id;
  };
  std::string model_, id_, manufacturer_;
  uint32_t version_ = 0;
  std::vector<Item> items_;
};

}  // namespace zt
