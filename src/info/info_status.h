// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's exit statuses.
#pragma once

namespace zarvok::info {

enum InfoStatus {
  kInfoOk = 0,           ///< done; with --verify: the image is intact
  kInfoDamaged = 1,      ///< not an image, or a damaged or inconsistent one
  kInfoUsage = 2,        ///< bad command line
  kInfoUnreadable = 3,   ///< the image cannot be opened or read
  kInfoNotFound = 4,     ///< --extract: no item of that name or index
  kInfoWriteFailed = 5,  ///< --extract: the output cannot be written
  kInfoMisfit = 6,       ///< --check: an item does not fit its partition, or flash ranges overlap
  kInfoNotSigned = 7,    ///< --signature: the manifest is not signed as --require asks
};

}  // namespace zarvok::info
