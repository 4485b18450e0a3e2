// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The -pack command: from the package list and the parameter file to the
// finished image.
#pragma once

#include <optional>
#include <string>

#include "lib/api_events.h"

namespace zarvok {

/// What -pack is asked to do: the words after "-pack".
struct PackRequest {
  std::string strSourceDir;            ///< SRC as given (normalised by the command)
  std::string strImage;                ///< IMAGE, used unchanged
  std::optional<std::string> strList;  ///< LIST, when one is named
  zarvok_progress_fn progress = nullptr;  ///< told how far the copy of the files has come
  void* progress_user = nullptr;
};

/// PackImage's statuses, by the step that failed. One number has two causes.
enum class PackStatus {
  kNone = 0,
  kImageCreateFailed = -1,   ///< the image cannot be created
  kPackageListFailed = -2,   ///< the package list cannot be read or parsed
  kParamFileFailed = -3,     ///< the parameter file cannot be read or parsed
  kItemFailed = -4,          ///< an item's content cannot be stored
  kHeaderWriteFailed = -5,   ///< the header or the records did not reach the image
  kTrailerFailed = -6,       ///< the checksum cannot be appended
  kNoParameterItem = -7,     ///< no item is named "parameter"
  kPartitionsOverlap = -8,   ///< two partitions overlap
  kNamedListMissing = -8,    ///< the named package list does not exist
  kTooManyItems = -9,        ///< more items than an image can hold
  kImageIsInput = -10,       ///< the image path names a file that packing reads
  kParameterShared = -13,    ///< the parameter item shares its file with another
  kOutOfMemory = -16,        ///< an allocation failed
  kInternalError = -17,      ///< any other exception
  kImageKindRefused = -18,   ///< the image is neither a regular file nor a block device
  kImageNotPlaced = -19,     ///< the finished image cannot be renamed into place
  kImageLinkRefused = -20,   ///< IMAGE leads through another user's link in a shared directory
  kCancelled = -21,          ///< the caller's callback asked to stop
};

/// The -pack command. kNone on success; every failure has been reported as
/// the call's ERROR event, every step before it as its event (zarvok_pack).
/// Every table is the call's own: packs may run on several threads at once.
PackStatus PackImage(Events& events, const PackRequest& request);

}  // namespace zarvok
