// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "pack_layout.h"

#include <strings.h>

#include "e2e_helpers.h"
#include "test_support.h"

namespace zt {

// Turns a list of source items into the package-list text, the files on disk, the expected image
// and the expected progress lines. Add and FileId fill the list; WriteFiles and Log each build a
// fresh ImageBuilder from it and walk its placements by index, so placement i has to belong to
// item i. PackOk and PackFailed put the fixed opening and closing output of a run around such
// lines.
bool IsParameterName(const std::string& name) { return strcasecmp(name.c_str(), "parameter") == 0; }

Layout& Layout::Add(const std::string& name, const std::string& file, const std::string& content, uint32_t part_size,
                    uint32_t flash_offset) {
  items.push_back({name, file, content, part_size, flash_offset, ""});
  return *this;
}

Layout& Layout::FileId(const std::string& file_id) {
  // Acts on the item added last, so an Add has to come first: back() on an empty vector is
  // undefined.
  items.back().file_id = file_id;
  return *this;
}

std::string Layout::List() const {
  std::string list;
  for (const SourceItem& i : items) list += i.name + " " + i.file + "\n";
  return list;
}

void Layout::WriteFiles(const std::string& dir) const {
  std::vector<Placement> places = Builder().Placements();
  for (size_t i = 0; i < items.size(); ++i) {
    // An item whose shares is 0 or more reuses an earlier item's data, so its file is not written
    // a second time.
    if (places[i].shares < 0) WriteFile(dir + "/" + items[i].file, items[i].content);
  }
}

ImageBuilder Layout::Builder() const {
  ImageBuilder b;
  b.Model(kParamModel).Id(kParamId).Manufacturer(kParamMaker).Version(kParamVersion);
  for (const SourceItem& i : items) {
    if (IsParameterName(i.name))
      b.AddParameter(i.name, i.file, i.content, i.part_size, i.flash_offset);
    else
      b.Add(i.name, i.file, i.content, i.part_size, i.flash_offset);
    b.FileId(i.file_id);
  }
  return b;
}

std::string Layout::Log(const std::string& dir) const {
  std::vector<Placement> places = Builder().Placements();
  std::string log;
  for (size_t i = 0; i < items.size(); ++i) {
    // Joined without a separator, whereas WriteFiles puts in its own slash.
    const std::string path = dir + items[i].file;
    const Placement& p = places[i];
    if (p.shares >= 0) {
      log += items[i].name + ",Add file: " + path + " done,found same item in the previous\n";
    } else {
      log += "Add file: " + path + "\n" + items[i].name + ",Add file: " + path + " done,offset=0x" +
             HexLower(p.offset) + ",size=0x" + HexLower(p.size) + ",userspace=0x" + HexLower(p.usespace) + "\n";
    }
  }
  return log;
}

std::string PackOk(const std::string& log) {
  return TitleLine() + "------ PACKAGE ------\n" + log + "Add CRC...\nMake firmware OK!\n" + OkVerdict();
}

std::string PackFailed(const std::string& body) {
  return TitleLine() + "------ PACKAGE ------\n" + body + FailedVerdict();
}

}  // namespace zt
