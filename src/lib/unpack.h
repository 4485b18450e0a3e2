// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The -unpack command: the image reader's verification and copies, each
// step reported as an event to the caller.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "lib/api_events.h"
#include "lib/image_format.h"
#include "lib/image_reader.h"
#include "lib/os/linux/file_handle.h"

namespace zarvok {

/// UnpackImage's statuses.
enum class UnpackStatus {
  kNone = 0,
  kCheckFailed = -1,         ///< the image failed its verification
  kItemFailed = -3,          ///< an item could not be written; later ones are not tried
  kOutOfMemory = -4,         ///< an allocation failed
  kDestinationRefused = -5,  ///< a symbolic link, or another user's directory, is where the subdirectory belongs
  kInternalError = -6,       ///< any other exception
  kCancelled = -7,           ///< the caller's callback asked to stop
};

/// Opens the image at strFile into image, verifies its trailing CRC, reads
/// the header into hdr and appends the item records to vecItems; check
/// tells what was found (whether the CRC passed, the errno, the count). On
/// success every later read goes through image, never through the path
/// again.
ImageFault CheckImageFile(const char* strFile, QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems,
                          ImageFile& image, ImageCheck& check);

/// The failure of CheckImageFile as the public API words it: its status,
/// the step (ZARVOK_STEP_TABLE once the CRC passed), errno and numbers.
Failure CheckFailure(ImageFault fault, const ImageCheck& check);

/// The destination of -unpack, held open so that every output is created
/// in it without following a link that stands there (open_output_at).
struct UnpackDestination {
  /// Opens strPath (ending in '/'; a link to a directory is followed, as the
  /// user named it); one that cannot be opened leaves fdDir empty and errDir.
  explicit UnpackDestination(const std::string& strPath);

  /// The directory an item goes into: the destination, or its kUnpackSubdir,
  /// created on first need and never reached through a link. -1 with errno.
  int DirFor(bool bInSubdir);

  /// The subdirectory opened (created when missing) ahead of the first item
  /// that asks for it, as DirFor would; the first DirFor(true) then gets it.
  int OpenSubdirAhead();

  std::string strDir;
  UniqueFd fdDir;
  int errDir = 0;
  UniqueFd fdSubdir;
  bool bSubdirAsked = false;  ///< DirFor(true) was called
};

/// UnpackFile's statuses; their numbers are shown in its error line ("Err(%d)").
enum class UnpackFileFault {
  kNone = 0,
  kOutputFailed = -1,  ///< an unsafe name, the image itself, or an output that cannot be created
  kReadFailed = -2,    ///< the image ended or failed first (CopyFault::kReadFailed)
  kWriteFailed = -3,   ///< the output took fewer bytes (CopyFault::kWriteFailed)
  kCancelled = -4,     ///< the caller's callback asked to stop
};

/// Writes one item's data, read through image, under dest, the parameter
/// item without its container, never through a link standing there.
/// Events: ITEM_EXTRACT, or the ERROR of ZARVOK_STEP_OUTPUT or
/// ZARVOK_STEP_ITEM_DATA. llIndex: the item's place in the table.
UnpackFileFault UnpackFile(Events& events, const ImageFile& image, UnpackDestination& dest,
                           const QVIMAGE_ITEM* pItem, int64_t llIndex = -1);

/// The -unpack command on an image verified by CheckImageFile, whose header
/// is hdr and whose records are vecItems: every item with content written
/// under strDestDir (normalised here), which is created when missing. kNone
/// on success; every step has been reported as its event, and a failure as
/// the call's ERROR event.
UnpackStatus UnpackImage(Events& events, const ImageFile& image, const QVIMAGE_HDR& hdr,
                         const std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDestDir);

/// -unpack reading the image once: every item's output is written aside
/// (beside where it belongs, under a hidden name) in the pass that takes the
/// CRC, hdr and vecItems being the table as ImageFile::ReadTable gave it,
/// before the CRC vouched for it. When the CRC matches, the VERIFIED event is
/// emitted and the command goes on as UnpackImage does, an output written
/// aside renamed into place where UnpackImage would write it, any other
/// (one that could not be written aside, or was not: a directory or the
/// image there, an item beyond the pass's share, one whose data does not lie
/// before the trailer) written then as UnpackImage writes it; the events and
/// the state left are UnpackImage's. When it does not match, or the image
/// does not read whole, kCheckFailed with check as ImageFile::Verify leaves
/// it, and nothing is left of the pass: no file written aside, no directory
/// made for one. bUnsettled: the table's bytes changed during the pass;
/// nothing is left either, and the command is to be run the usual way.
/// progress, when given, is told of every byte of the pass.
UnpackStatus UnpackReadingOnce(Events& events, const ImageFile& image, const QVIMAGE_HDR& hdr,
                               const std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDestDir,
                               ImageCheck& check, Progress* progress, bool& bUnsettled);

}  // namespace zarvok
