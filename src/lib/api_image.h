// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// What a zarvok_image is behind its opaque handle: the image reader's file,
// header and table, and the public records made from them once, at the
// open, so that every accessor hands out memory the image owns.
#pragma once

#include <zarvok/zarvok.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lib/api_error.h"
#include "lib/file_walk.h"
#include "lib/image_reader.h"
#include "lib/item_checksums.h"
#include "lib/param_file.h"
#include "lib/partition_layout.h"

namespace zarvok {

/// The partition layout read out of the parameter item, once.
struct ApiLayout {
  std::once_flag once;
  zarvok_status status = ZARVOK_OK;
  zarvok_error error{};
  std::vector<InfoPartition> vecParts;  ///< with their overlaps; the names the public records point at
  std::vector<zarvok_partition> vecPublic;
};

}  // namespace zarvok

struct zarvok_image {
  zarvok::ImageFile file;
  zarvok::ImageCheck check;
  zarvok::QVIMAGE_HDR hdr{};
  std::vector<zarvok::QVIMAGE_ITEM> vecItems;
  /// A kept damaged image: how reading its table went (zarvok_check_table's
  /// first fault when it failed).
  zarvok::ImageCheck tableCheck;
  bool bTableLoaded = false;
  std::vector<bool> vecInImage;  ///< each item's content before the trailer (or none)
  /// The header's texts, which its public record points at.
  std::string strModel, strMachineId, strManufacturer;
  struct zarvok_header header {};
  /// Each item's earlier item of the same content, or -1 (shared_with).
  std::vector<int32_t> vecShared;
  /// Filled at the open when ZARVOK_OPEN_ITEM_CRCS or _SHA256 asked for it;
  /// a read that failed there stays failed (bReadFailed).
  std::vector<zarvok::ItemChecksum> vecSums;
  /// The whole file's SHA-256, when the open's pass summed it
  /// (ZARVOK_OPEN_IMAGE_SHA256 and a CRC that matched).
  bool bImageSha256 = false;
  zarvok::Sha256Digest imageSha256{};
  zarvok::ApiLayout layout;
  /// zarvok_open_progress's callback, for the image's own long calls.
  zarvok_progress_fn progress = nullptr;
  void* progress_user = nullptr;
};

namespace zarvok {

/// A Failure from its fields in order, those left out "none".
inline Failure Problem(zarvok_status status, zarvok_step step = ZARVOK_STEP_NONE,
                       zarvok_detail detail = ZARVOK_DETAIL_NONE, int err = 0, int64_t item = -1,
                       uint64_t expected = 0, uint64_t found = 0, std::string_view message = {},
                       std::string_view path = {}) {
  Failure failure;
  failure.status = status;
  failure.step = step;
  failure.detail = detail;
  failure.sys_errno = err;
  failure.item = item;
  failure.expected = expected;
  failure.found = found;
  failure.message = message;
  failure.path = path;
  return failure;
}

/// The failure of the image's open, verification or table read (its check),
/// as zarvok_open reports it; status ZARVOK_OK when there is none. Its
/// message lives in strWhy.
Failure ImageFailure(const zarvok_image& image, const std::string& strPath, std::string& strWhy);

/// Item i's public record (zarvok_item): its texts point into the image.
struct zarvok_item PublicItem(const zarvok_image& image, size_t i);

/// Refuses an image that is NULL or an index past its table.
zarvok_status CheckItemArgument(const zarvok_image* image, size_t i, zarvok_error* error);

/// Refuses item i of an image when its content does not lie before the
/// trailer (what zarvok_read_item and everything after it refuse).
zarvok_status CheckItemInImage(const zarvok_image* image, size_t i, zarvok_error* error);

/// Item i's data range (ItemDataRange) and its text label for messages
/// ("item #i (name)", the name escaped).
std::string ApiItemLabel(const zarvok_image* image, size_t i);

/// Walks item i's data to sinks, holes as lengths, after the refusals of
/// every reader (CheckItemArgument, CheckItemInImage). bStopped when a sink
/// returned false (ZARVOK_E_CANCELLED, error left to the caller).
zarvok_status ReadItemInto(const zarvok_image* image, size_t i, const ExtentSinks& sinks, bool& bStopped,
                           zarvok_error* error);

/// Item i's read that failed, as the API reports it (err 0: the file ended
/// first).
zarvok_status ItemReadFailed(const zarvok_image* image, size_t i, int err, zarvok_error* error);

/// A path escaped for the library's messages.
std::string ApiShown(const std::string& strPath);

}  // namespace zarvok

namespace zarvok {

/// An event of kind with every field as "not about it": indexes -1, texts
/// empty, numbers 0.
zarvok_event EmptyEvent(zarvok_event_kind kind);

/// The text of a string the event points at during the call.
inline zarvok_text EventText(const std::string& str) { return {str.c_str(), str.size()}; }

}  // namespace zarvok
