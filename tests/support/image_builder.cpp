// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "image_builder.h"

#include <cctype>
#include <stdexcept>

namespace zt {

namespace {

// Builds update images in memory. The setters and Add only record values; Body() asks Placements()
// for the layout, appends the contents in whole blocks of kBlock bytes behind the header area,
// then writes the header and records into place by offset. Seal() appends a CRC over the finished
// body. The layout is worked out afresh from the item list on each call, so items may still be
// added between builds.
constexpr uint64_t kBlock = 2048;

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for negative char values other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The file text as a reader sees it: up to the first zero byte.
std::string TextOf(const std::string& s) { return s.substr(0, s.find('\0')); }

// Stores v as a 32-bit field with its high-word marker in the text field.
void PutWithMarker(std::string& bytes, size_t field, size_t marker, uint64_t v) {
  PutLe32(bytes, field, uint32_t(v));
  // For 0x123456789 the field gets 0x23456789, and the marker gets 'H' followed by 1 as a 32-bit
  // value. A value that fits in 32 bits leaves the marker bytes alone.
  if (v > 0xFFFFFFFFull) {
    bytes[marker] = 'H';
    PutLe32(bytes, marker + 1, uint32_t(v >> 32));
  }
}

}  // namespace

void PutLe16(std::string& bytes, size_t at, uint16_t value) {
  // at() throws std::out_of_range when the field does not lie inside the string, so a wrong offset
  // cannot make the string grow.
  bytes.at(at) = char(value & 0xFF);
  bytes.at(at + 1) = char(value >> 8);
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = char((value >> (8 * i)) & 0xFF);
}

uint32_t GetLe32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // Starts at the highest byte so that each shift makes room for the next lower one: 78 56 34 12
  // reads as 0x12345678.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

void PutText(std::string& bytes, size_t at, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) bytes.at(at + i) = i < text.size() ? text[i] : '\0';
}

std::string ParameterContainer(const std::string& text) {
  std::string c = "PARM" + std::string(4, '\0') + text + std::string(4, '\0');
  PutLe32(c, 4, uint32_t(text.size()));
  // The CRC covers the text alone, not the tag or the length. A text of 5 bytes gives a container
  // of 17 with the CRC at offset 13.
  PutLe32(c, 8 + text.size(), ImageCrc(text));
  return c;
}

std::string Seal(const std::string& body) {
  std::string image = body + std::string(4, '\0');
  PutLe32(image, body.size(), ImageCrc(body));
  return image;
}

ImageBuilder& ImageBuilder::Model(const std::string& text) {
  model_ = text;
  return *this;
}
ImageBuilder& ImageBuilder::Id(const std::string& text) {
  id_ = text;
  return *this;
}
ImageBuilder& ImageBuilder::Manufacturer(const std::string& text) {
  manufacturer_ = text;
  return *this;
}
ImageBuilder& ImageBuilder::Version(uint32_t packed) {
  version_ = packed;
  return *this;
}

ImageBuilder& ImageBuilder::Add(const std::string& name, const std::string& file, const std::string& content,
                                uint32_t part_size, uint32_t flash_offset) {
  items_.push_back({name, file, content, part_size, flash_offset, ""});
  return *this;
}

ImageBuilder& ImageBuilder::FileId(const std::string& file_id) {
  // Needs an earlier Add or AddParameter; back() on an empty list is undefined.
  items_.back().file_id = file_id;
  return *this;
}

ImageBuilder& ImageBuilder::AddParameter(const std::string& name, const std::string& file, const std::string& text,
                                         uint32_t part_size, uint32_t flash_offset) {
  return Add(name, file, ParameterContainer(text), part_size, flash_offset);
}

uint32_t ImageBuilder::HeaderArea() const {
  uint64_t used = at::kHeader + at::kRecord * items_.size();
  // Rounds up to whole blocks: 17 items use 2044 bytes and fit in 2048, while 18 use 2156 and take
  // 4096.
  return uint32_t((used + kBlock - 1) / kBlock * kBlock);
}

std::vector<Placement> ImageBuilder::Placements() const {
  std::vector<Placement> out(items_.size());
  uint64_t pos = HeaderArea();
  for (size_t i = 0; i < items_.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (SameText(TextOf(items_[j].file), TextOf(items_[i].file)) && items_[j].file_id == items_[i].file_id) {
        out[i] = out[j];
        // Resolves to the item that owns the content, not to another sharer, so Body() can copy
        // from that record directly.
        out[i].shares = int(out[j].shares >= 0 ? out[j].shares : int(j));
        break;
      }
    }
    if (out[i].shares >= 0) continue;
    out[i].offset = pos;
    out[i].size = items_[i].content.size();
    // A content of 5000 bytes takes 3 blocks, which is 6144 bytes. An empty one takes none, so the
    // next owner gets the same offset.
    out[i].usespace = uint32_t((out[i].size + kBlock - 1) / kBlock);
    pos += uint64_t(out[i].usespace) * kBlock;
  }
  return out;
}

std::string ImageBuilder::Body() const {
  const size_t n = items_.size();
  const std::vector<Placement> places = Placements();
  std::string body(HeaderArea(), '\0');
  for (size_t i = 0; i < n; ++i) {
    // Skips the same items as Placements() does and keeps list order; otherwise the appended
    // contents would not land at the computed offsets.
    if (places[i].shares >= 0) continue;
    std::string block = items_[i].content;
    block.resize(size_t(places[i].usespace) * kBlock, '\0');
    body += block;
  }
  // Read after the contents are in and before Seal(), so the size field does not count the four
  // trailer bytes.
  const uint64_t total = body.size();

  PutText(body, at::kTag, 4, "QVZK");
  PutWithMarker(body, at::kSize, at::kSizeMarker, total);
  // A model of 28 bytes fills offsets 8 to 35, which leaves a zero byte before the size marker at
  // 37.
  if (model_.size() > 28 || id_.size() > 29 || manufacturer_.size() > 29)
    throw std::invalid_argument("header text longer than its room");
  // The width is the text's own length, so nothing after the text is cleared. A wider fill could
  // wipe the size marker written above.
  PutText(body, at::kModel, model_.size(), model_);
  PutText(body, at::kId, id_.size(), id_);
  PutText(body, at::kManufacturer, manufacturer_.size(), manufacturer_);
  // With 20 items the count field says 16 and the extension holds 4; the records of all 20 still
  // follow one another.
  if (n > 16) {
    PutLe16(body, at::kExtension, 0x6655);
    PutLe16(body, at::kExtension + 2, uint16_t(n - 16));
  }
  PutLe32(body, at::kVersion, version_);
  PutLe32(body, at::kItemCount, uint32_t(n > 16 ? 16 : n));

  for (size_t i = 0; i < n; ++i) {
    const size_t r = at::Record(i);
    const Item& item = items_[i];
    if (item.name.size() > 31 || item.file.size() > 59)
      throw std::invalid_argument("record text longer than its field");
    PutText(body, r + at::kName, 32, item.name);
    const Placement& p = places[i];
    // The holder has a lower index, so its record is already complete when it is copied.
    if (p.shares >= 0) {
      // A shared record repeats the first holder's whole file field, markers included.
      body.replace(r + at::kFile, 60, body, at::Record(size_t(p.shares)) + at::kFile, 60);
    } else {
      PutText(body, r + at::kFile, 60, item.file);
      // Must follow PutText, which zero-fills the whole file field and would erase the markers.
      PutWithMarker(body, r + at::kOffset, r + at::kOffsetMarker, p.offset);
      PutWithMarker(body, r + at::kItemSize, r + at::kSizeMarkerInFile, p.size);
    }
    PutLe32(body, r + at::kPartSize, item.part_size);
    // A sharing record has copied only the file field, so its low words of offset and size are set
    // here and below. For an owner this repeats the same values.
    PutLe32(body, r + at::kOffset, uint32_t(p.offset));
    PutLe32(body, r + at::kFlashOffset, item.flash_offset);
    PutLe32(body, r + at::kUsespace, p.usespace);
    PutLe32(body, r + at::kItemSize, uint32_t(p.size));
  }
  return body;
}

}  // namespace zt
