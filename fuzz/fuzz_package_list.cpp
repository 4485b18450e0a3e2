// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The package list parser on arbitrary bytes: it must return a status, never
// crash, and every item it keeps must fit its record with room for the zero.
#include "fuzz_support.h"
#include "lib/input_files.h"
#include "lib/paths.h"

using namespace zarvok;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fz::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file is read whole and its text ends at its first zero byte; the
  // reading itself is exercised by the round-trip target.
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  std::vector<QVIMAGE_ITEM> vecItems;
  Events events(nullptr, nullptr, nullptr);
  const int status = int(ParsePackageText(events, text, vecItems));
  fz::Check(status == 0 || (status <= -5 && status >= -8), "status out of range");
  for (const QVIMAGE_ITEM& item : vecItems) {
    fz::Check(strnlen(item.name, sizeof item.name) < sizeof item.name, "name without its zero");
    fz::Check(strnlen(item.file, sizeof item.file) < sizeof item.file, "file without its zero");
    fz::Check(item.name[0] != 0 && item.file[0] != 0, "empty field kept");
    fz::Check(StoredNameIsSafe(item.file), "kept a file name that cannot be unpacked");
    fz::Check(!EqualsNoCase(item.file, "SELF") && !EqualsNoCase(item.file, "RESERVED"), "SELF/RESERVED kept");
    fz::Check(item.offset == 0 && item.size == 0 && item.usespace == 0 && item.part_size == 0 &&
                  item.flash_offset == 0,
              "numbers not zero");
    for (size_t i = strnlen(item.file, sizeof item.file); i < sizeof item.file; ++i)
      fz::Check(item.file[i] == 0, "file tail not zero");
  }
  return 0;
}
