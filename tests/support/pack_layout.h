// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A source directory described by its items, with the image and the progress
// lines that packing it must give, worked out by the test-side builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_builder.h"

namespace zt {

struct SourceItem {
  std::string name;
  std::string file;     ///< file text of the package list
  std::string content;  ///< the file's bytes (for a parameter item, the parameter text)
  uint32_t part_size = 0;
  uint32_t flash_offset = 0xFFFFFFFF;
  std::string file_id;  ///< ImageBuilder::FileId: another file under a text that matches ignoring case
};

/// Whether name is "parameter" in any letter case.
bool IsParameterName(const std::string& name);

struct Layout {
  std::vector<SourceItem> items;

  Layout& Add(const std::string& name, const std::string& file, const std::string& content, uint32_t part_size = 0,
              uint32_t flash_offset = 0xFFFFFFFF);
  /// Marks the last item's file as another file than earlier ones of the
  /// same text ignoring case (ImageBuilder::FileId).
  Layout& FileId(const std::string& file_id);

  /// "name file" lines, one per item.
  std::string List() const;
  /// Writes the file of every item that has content of its own under dir.
  void WriteFiles(const std::string& dir) const;
  /// The expected image, header values as ParamText gives them.
  ImageBuilder Builder() const;
  /// The "Add file" lines for every item; dir ends in '/'.
  std::string Log(const std::string& dir) const;
};

/// Output of a pack run that succeeded with the given "Add file" lines.
std::string PackOk(const std::string& log);
/// Output of a pack run that failed after printing body.
std::string PackFailed(const std::string& body);

}  // namespace zt
