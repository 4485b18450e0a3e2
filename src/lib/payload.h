// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The item payload writer: each item's content appended to the image in
// whole blocks, the parameter file in its container, a content named twice
// stored once; and the refusals that the package list and the parameter
// file decide before an image is created.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "lib/api_events.h"
#include "lib/crc/crc.h"
#include "lib/image_format.h"
#include "lib/sparse_file.h"

namespace zarvok {

class Progress;

/// Statuses of AddFile.
enum class AddFileFault {
  kNone = 0,
  kOpenFailed = -1,   ///< the item file cannot be opened
  kContainer = -2,    ///< the parameter file cannot be put in its container
  kWriteFailed = -3,  ///< the image took fewer bytes
  kReadFailed = -4,   ///< the item file could not be read to its end
  kMarkers = -5,      ///< the file text meets the high-word marker bytes
  kItemIsImage = -6,  ///< the item file is the image being written
  kChanged = -7,      ///< the item file changed while it was read
  kKindRefused = -8,  ///< the item file is neither a regular file nor a block device
  kCancelled = -9,    ///< the caller's callback asked to stop
};

/// Reads the parameter file strFile and wraps it into its container
/// ("PARM", length, content, CRC). False after reporting the cause as the
/// ERROR event of ZARVOK_STEP_CONTAINER (OPEN, TOO_LARGE, READ with expected
/// the size and found the bytes read, CHANGED).
bool MakeEncrypt(Events& events, const std::string& strFile, std::vector<uint_8>& vecContainer);

/// Where AddFile puts item contents: the image from the stream's position on,
/// written with large positioned writes that leave whole blocks of zeros as
/// holes, and the CRC of every byte put there (zeros by arithmetic).
struct PayloadStream {
  /// Takes over the image from fpImage's position (flushed first).
  explicit PayloadStream(FILE* fpImage);
  SparseWriter image;
  Crc32Stream crc;
  Progress* progress = nullptr;  ///< told of every byte copied from a file
};

/// Appends the content of item item_index of vecItems to the image through
/// payload, which every call continues, in whole blocks, and completes the
/// item's record; or, when llSharedWith names an earlier item (one file
/// under the same file text, FirstItemsOfSameFile), gives the item that
/// item's content instead. The content is read from strReadPath: strDir +
/// the file text, or the file that stands in for it (a named package list
/// for the directory's own); the lines show strDir + the file text. It must
/// be a regular file or a block device (kKindRefused): anything else has no
/// end that its reads would reach. A regular file must end where it ended
/// when it was opened, and be unchanged then; a block device must yield the
/// length it had then (kChanged). fpImage is not used for writing, and its
/// position is left alone. After each call the image's length includes the
/// item's blocks. Events: ITEM_SHARED, or ITEM_ADD and ITEM_ADDED (whose
/// paths show strDir + the file text), or the ERROR of ZARVOK_STEP_ITEM_FILE
/// or ZARVOK_STEP_CONTAINER; kCancelled when the callback asked to stop.
AddFileFault AddFile(Events& events, FILE* fpImage, std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDir, size_t item_index,
                     long long llSharedWith, PayloadStream& payload, const std::string& strReadPath);

/// AddFile's refusals that the item files as they stand and the package list
/// and the parameter file decide, made for every item of vecItems before the
/// image is created, with AddFile's events (paths shown as strDir + the
/// file text): an item file that is neither a regular file nor a block
/// device (kKindRefused), a parameter file too large for its container
/// (kContainer), and a file text that meets the marker bytes (kMarkers): an
/// 'H' at byte 50 or 55, or a long text where the content's place or length
/// needs a marker, as far as the sizes of the item files tell them (each
/// read from vecReadPaths, as AddFile reads it). An item file that is
/// missing or cannot be examined is left to AddFile. Items shared with
/// earlier ones (vecSharedWith, FirstItemsOfSameFile) are skipped as AddFile
/// skips them. kNone when none applies.
AddFileFault CheckItemsBeforeWriting(Events& events, const std::vector<QVIMAGE_ITEM>& vecItems,
                                     const std::string& strDir, const std::vector<std::string>& vecReadPaths,
                                     const std::vector<long long>& vecSharedWith);

}  // namespace zarvok
