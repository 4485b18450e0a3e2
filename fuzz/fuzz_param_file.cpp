// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The parameter file parser on arbitrary bytes, with a few items for it to
// stamp: a status, never a crash, and the header bytes that belong to the
// markers and the item-count extension must stay zero.
#include "fuzz_support.h"
#include "lib/input_files.h"

using namespace zarvok;

namespace {

void AddItem(std::vector<QVIMAGE_ITEM>& vecItems, const char* name, const char* file) {
  QVIMAGE_ITEM item;
  memset(&item, 0, sizeof item);
  strncpy(item.name, name, sizeof item.name - 1);
  strncpy(item.file, file, sizeof item.file - 1);
  item.flash_offset = kUnsetFlashOffset;
  vecItems.push_back(item);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fz::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file is read whole and its text ends at its first zero byte; the
  // reading itself is exercised by the round-trip target.
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  std::vector<QVIMAGE_ITEM> vecItems;
  std::vector<PARAM_PART_INFO> vecParts;
  AddItem(vecItems, "parameter", "parameter");
  AddItem(vecItems, "boot", "boot.img");
  AddItem(vecItems, "DATA", "data.img");
  AddItem(vecItems, "recovery", "recovery.img");
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  hdr.tag = kImageTag;
  Events events(nullptr, nullptr, nullptr);
  const int status = int(ParseParamText(events, hdr, text, vecItems, vecParts));
  fz::Check(status == 0 || (status <= -5 && status >= -12), "status out of range");
  for (size_t i = 29; i < sizeof hdr.machine_model; ++i) fz::Check(hdr.machine_model[i] == 0, "model reaches its marker");
  for (size_t i = 30; i < sizeof hdr.manufacturer; ++i)
    fz::Check(hdr.manufacturer[i] == 0, "manufacturer reaches the extension");
  fz::Check(hdr.tag == kImageTag && hdr.item_count == 0 && hdr.size == 0, "foreign header fields touched");
  // The version counts as seen once a line has left it non-zero, even if a
  // later line wraps it back to 0; so success needs both keys, not a version.
  if (status == 0)
    fz::Check(text.find("FIRMWARE_VER:") != std::string::npos && text.find("mtdparts") != std::string::npos,
              "success without a version line and a partition line");
  // Every item that a partition stamped carries that partition's numbers.
  for (const QVIMAGE_ITEM& item : vecItems) {
    if (item.flash_offset == kUnsetFlashOffset) continue;
    bool found = false;
    for (const PARAM_PART_INFO& part : vecParts)
      found = found || (EqualsNoCase(part.name.c_str(), item.name) && part.part_offset == item.flash_offset &&
                        part.part_size == item.part_size);
    fz::Check(found, "item stamped with no partition's numbers");
  }
  for (const PARAM_PART_INFO& part : vecParts) fz::Check(part.name.find(':') == std::string::npos, "name keeps ':'");
  return 0;
}
