// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The one reader of update images, shared by -unpack and zarvok-info: it
// opens an image once, verifies it and loads its table, tells where an
// item's data lies, and reads or copies that data, all through the one
// descriptor it opened. It prints nothing; each command
// words its own messages from the faults and numbers it returns.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "lib/image_format.h"
#include "lib/os/linux/file_handle.h"
#include "lib/os/linux/platform.h"
#include "lib/param_container.h"

namespace zarvok {

class Progress;

/// Why an image was refused: the statuses CheckImageFile returns.
enum class ImageFault {
  kNone = 0,
  kCrcMismatch = -1,  ///< the stored CRC is not that of the bytes before it
  kTableRead = -3,    ///< the header or a record cannot be read (or the file ends first)
  kBadTag = -4,       ///< the header's tag is not "QVZK"
  kOpenFailed = -5,   ///< the image cannot be opened (a directory included)
  kTrailerRead = -7,  ///< the stored CRC, or the bytes it covers, cannot be read (or the file is shorter)
  kItemCount = -8,    ///< the record count does not fit before the trailer
  kNotRegular = -9,   ///< a FIFO, a device, a socket: no length to find the trailer by
};

/// What a reading of an image found, enough for a caller to word its report.
struct ImageCheck {
  ImageFault fault = ImageFault::kNone;
  int err = 0;               ///< errno right after the call that failed
  bool bIoError = false;     ///< an open failed or a read reported an error,
                             ///< as opposed to a file that ends too early
  bool bCrcPassed = false;   ///< the stored CRC matched the computed one
  int64_t llFileSize = 0;    ///< length of the file, trailer included
  uint_32 uiStoredCrc = 0;   ///< set once the last four bytes were read
  uint_32 uiComputedCrc = 0;
  int64_t llItemCount = 0;   ///< record count with the extension, once read
};

/// Where an item's data lies in the image: its content, and for the item
/// named "parameter" the file inside its container (ParamContainerContent).
/// The length may be negative or run past the image; CopyItemData copes.
ByteRange ItemDataRange(const QVIMAGE_ITEM& item);

/// How a copy out of the image ended: the statuses UnpackFile reports.
enum class CopyFault {
  kNone = 0,
  kReadFailed = -2,   ///< the image ended or failed first; whole blocks before the short one are kept
  kWriteFailed = -3,  ///< the output took fewer bytes
};

/// An update image opened once and read only through that descriptor: the
/// CRC, the table, the containers and every item's data are all of the file
/// that was opened, whatever takes its path meanwhile (a file renamed over
/// it, a link replaced). Nothing here opens the image by its path again.
/// Reads are positioned (pread): they share no file position, so they may
/// run on several threads at once.
class ImageFile {
 public:
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  /// Opens strFile for reading without ever waiting on it (a FIFO with no
  /// writer opens at once) and keeps it only when it is a regular file; its
  /// size is measured now. check is reset and gets the size, or the fault
  /// (kOpenFailed, a directory included, or kNotRegular) with its errno.
  ImageFault Open(const char* strFile, ImageCheck& check);
  /// The same for a file the caller has open as fd: the image reads through
  /// a descriptor of its own (reopen_descriptor_for_reading), fd is left as
  /// it was.
  ImageFault OpenFd(int fd, ImageCheck& check);
  bool IsOpen() const { return bool(fd_); }

  /// Verifies the trailing CRC (before any header byte is looked at), then
  /// reads the header into hdr and its records. The record count is trusted
  /// only as far as its records fit before the trailer; a negative count
  /// reads none. On success hdr.item_count holds the whole count and the
  /// records are appended to vecItems; on failure nothing is appended.
  /// check is reset first. Returns check.fault. progress, when given, is
  /// told of every byte of the CRC pass.
  ImageFault Verify(QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems, ImageCheck& check,
                    Progress* progress = nullptr) const;

  /// The header and the records as Verify loads them, with the same faults
  /// for the same files, but without the CRC pass: it costs the same on any
  /// image size.
  ImageFault ReadTable(QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems, ImageCheck& check) const;

  /// Reads exactly uiSize bytes at ulOffset into out. False when a read
  /// fails (errno tells why) or the file ends first (errno 0).
  bool ReadRange(uint64_t ulOffset, size_t uiSize, std::string& out) const;

  /// Hands the item's data (ItemDataRange) to sink in order, in pieces of at
  /// most a megabyte; a long item is read ahead on a second thread while sink
  /// works (ChunkReader), and its holes are never read: sink gets their zeros
  /// from memory. Nothing for a length below 1. kReadFailed when a
  /// read fails (errno tells why) or the image ends first (errno 0), sink
  /// having had what came before, or when no file position reaches the start.
  CopyFault ReadItemData(const QVIMAGE_ITEM& item,
                         const std::function<void(const uint_8* pData, size_t uiSize)>& sink) const;

  /// Copies the item's data (ItemDataRange) to fpOut, after what fpOut
  /// already holds. The image's holes are never read; on a regular output
  /// that holds nothing past its position, whole blocks of zeros are left as
  /// holes (SparseWriter). Nothing is copied for a length below 1. A start
  /// that no file position reaches is a read failure. On failure errno tells
  /// why (0 for an image that simply ends too early). progress, when given,
  /// is told of every byte copied.
  CopyFault CopyItemData(const QVIMAGE_ITEM& item, FILE* fpOut, Progress* progress = nullptr) const;

  /// The open descriptor, to tell whether an output is the image itself;
  /// -1 while none is open. Read through the calls above, never by its path.
  int Fd() const { return fd_.get(); }
  /// The file's length as measured when it was opened.
  int64_t Size() const { return llSize_; }

 private:
  ImageFault Adopt(UniqueFd fd, FileKind kind, int64_t llSize, ImageCheck& check);
  ImageFault LoadTable(QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems, ImageCheck& check) const;

  UniqueFd fd_;
  int64_t llSize_ = 0;
};

}  // namespace zarvok
