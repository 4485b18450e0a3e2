// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Why -unpack would stop at one of an image's items whatever the
// destination: the one place of that rule, which the unpack itself, the
// checks of the API and zarvok-info's prediction all apply.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lib/image_format.h"
#include "lib/paths.h"

namespace zarvok {

/// The first item that -unpack refuses for what the table holds.
struct UnpackRefusal {
  enum class Kind {
    kNone,
    kUnsafeName,  ///< item's stored file name breaks the rule (nameFault)
    /// item's output and that of the earlier item other are the file
    /// "Image" and the directory "Image/" (bItemInDir: item's is the
    /// directory), which cannot both be made.
    kImageConflict,
  };
  Kind kind = Kind::kNone;
  size_t item = 0;
  size_t other = 0;
  StoredNameFault nameFault = StoredNameFault::kNone;
  bool bItemInDir = false;
};

/// The first item with content (its whole 64-bit size not 0), in table
/// order, whose stored name is refused or whose output and an earlier
/// item's are "Image" as a file and as a directory; kNone when none is.
UnpackRefusal FindUnpackRefusal(const std::vector<QVIMAGE_ITEM>& vecItems);

/// Where -unpack writes an item, relative to its destination: "boot.img",
/// "Image/boot.img".
std::string UnpackOutputPath(const QVIMAGE_ITEM& item);

}  // namespace zarvok
