// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// An image's records as zarvok-info reads them: the library's, with their
// texts as strings.
#pragma once

#include <zarvok/zarvok.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace zarvok::info {

/// An item's record (the function zarvok_item hides the bare type name).
using InfoItem = struct ::zarvok_item;

inline std::string Text(const zarvok_text& text) { return std::string(text.data, text.size); }
inline std::string ItemNameText(const InfoItem& item) { return Text(item.name); }
inline std::string ItemFileText(const InfoItem& item) { return Text(item.file); }
inline bool IsParameterItem(const InfoItem& item) { return item.flags & ZARVOK_ITEM_PARAMETER; }

/// An image's records: made from the image when asked (zarvok_item), so
/// that a table of the most items costs no copy of it; or, for a model made
/// without an image, held.
class ItemList {
 public:
  ItemList() = default;
  explicit ItemList(const zarvok_image* image) : image_(image), size_(zarvok_item_count(image)) {}
  explicit ItemList(std::vector<InfoItem> held) : held_(std::move(held)), size_(held_.size()) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// Record i, i below size().
  InfoItem operator[](size_t i) const {
    if (!image_) return held_[i];
    InfoItem item;
    zarvok_item(image_, i, &item);
    return item;
  }

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = InfoItem;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = InfoItem;
    const_iterator(const ItemList* list, size_t i) : list_(list), i_(i) {}
    InfoItem operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }
    bool operator!=(const const_iterator& other) const { return i_ != other.i_; }

   private:
    const ItemList* list_;
    size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  const zarvok_image* image_ = nullptr;
  std::vector<InfoItem> held_;
  size_t size_ = 0;
};

}  // namespace zarvok::info
