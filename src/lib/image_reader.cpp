// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/image_reader.h"

#include <algorithm>
#include <cerrno>

#include "lib/chunk_reader.h"
#include "lib/file_crc.h"
#include "lib/file_walk.h"
#include "lib/os/linux/platform.h"
#include "lib/sparse_file.h"

namespace zarvok {

namespace {

// A failure keeps the errno of the call that met it; bIoError tells the
// system's read errors apart from a file that simply ends too early.
ImageFault Fail(ImageCheck& check, ImageFault fault, bool bIoError) {
  check.fault = fault;
  check.err = errno;
  check.bIoError = bIoError;
  return fault;
}

// Records are read this many at a time: a few system calls for the largest
// table, and a small buffer.
constexpr size_t kRecordsPerRead = 512;

// Copies remain bytes of the image from ulOffset to the output's current
// position. The image is read by its data extents, so its holes are never
// read; on a regular output every whole block of zeros, from a hole or from
// the data, stays a hole (SparseWriter): the bytes are those of a plain copy,
// only their allocation differs. A failed read is told from a failed write.
CopyFault CopyImageRange(int fdIn, uint64_t ulOffset, int fdOut, int64_t remain, Progress* progress) {
  // Content that runs past the image's end leaves the output as a copy in
  // whole blocks would: every block before the short one, nothing of that.
  CopyFault status = CopyFault::kNone;
  uint64_t ulImageSize = 0;
  if (regular_file_size(fdIn, ulImageSize)) {
    int64_t llAvail = ulImageSize > ulOffset ? int64_t(ulImageSize - ulOffset) : 0;
    if (llAvail < remain) {
      remain = llAvail / int64_t(kBlockSize) * int64_t(kBlockSize);
      status = CopyFault::kReadFailed;
    }
  }
  SparseWriter out(fdOut);
  ExtentSinks sinks;
  sinks.progress = progress;
  sinks.hole = [&out](uint64_t n) { return out.WriteZeros(n); };
  sinks.data = [&out](const uint8_t* p, size_t n) { return out.Write(p, n); };
  uint64_t ulHanded = 0;
  switch (WalkExtents(fdIn, ulOffset, uint64_t(remain), WalkMode::kPositioned, sinks, ulHanded)) {
    case WalkEnd::kDone:
      break;
    case WalkEnd::kStopped:
      errno = out.Error();
      return CopyFault::kWriteFailed;
    case WalkEnd::kFileEnded:
    case WalkEnd::kReadFailed: {
      const int err = errno;
      out.Finish();  // what was read stays written
      errno = err;
      return CopyFault::kReadFailed;
    }
  }
  if (!out.Finish()) {
    errno = out.Error();
    return CopyFault::kWriteFailed;
  }
  // A short image is no error of any call.
  if (status != CopyFault::kNone) errno = 0;
  return status;
}

}  // namespace

ImageFault ImageFile::Open(const char* strFile, ImageCheck& check) {
  FileKind kind = FileKind::kOther;
  int64_t llSize = 0;
  // Never waits: a FIFO with no writer opens at once, and is then refused.
  UniqueFd fd(open_descriptor_for_reading(strFile, kind, llSize));
  return Adopt(std::move(fd), kind, llSize, check);
}

ImageFault ImageFile::OpenFd(int fdGiven, ImageCheck& check) {
  FileKind kind = FileKind::kOther;
  int64_t llSize = 0;
  UniqueFd fd(reopen_descriptor_for_reading(fdGiven, kind, llSize));
  return Adopt(std::move(fd), kind, llSize, check);
}

ImageFault ImageFile::Adopt(UniqueFd fd, FileKind kind, int64_t llSize, ImageCheck& check) {
  // Whatever was open before is let go, whether this open succeeded or not;
  // the open's errno is kept for its message.
  const int err = errno;
  check = ImageCheck();
  fd_.reset();
  llSize_ = 0;
  errno = err;
  if (!fd) return Fail(check, ImageFault::kOpenFailed, true);
  if (kind != FileKind::kRegular) {
    fd.reset();
    errno = 0;
    return Fail(check, ImageFault::kNotRegular, true);
  }
  fd_ = std::move(fd);
  llSize_ = llSize;
  check.llFileSize = llSize;
  return ImageFault::kNone;
}

ImageFault ImageFile::LoadTable(QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems, ImageCheck& check) const {
  uint_8 header[kHeaderDiskSize];
  ssize_t got = ReadFullAt(fd_.get(), header, sizeof header, 0);
  if (got != ssize_t(sizeof header)) return Fail(check, ImageFault::kTableRead, got < 0);
  DecodeHeader(header, hdr);
  if (hdr.tag != kImageTag) return Fail(check, ImageFault::kBadTag, false);
  // The count comes from the image: trust it only as far as its records fit
  // before the trailer, so a crafted count can neither exhaust memory nor
  // send the reader past the end.
  check.llItemCount = GetItemCount(hdr);
  if (check.llItemCount > INT32_MAX ||
      (check.llItemCount > 0 &&
       int64_t(RecordsEnd(uint64_t(check.llItemCount))) > check.llFileSize - int64_t(kTrailerSize)))
    return Fail(check, ImageFault::kItemCount, false);
  hdr.item_count = int32_t(check.llItemCount);
  // Made at its size (the count fits the file) and handed over whole: a
  // table of any length is held once, never grown to twice it or copied.
  std::vector<QVIMAGE_ITEM> vecRead;
  vecRead.reserve(size_t(std::max<int64_t>(check.llItemCount, 0)));
  std::vector<uint_8> records;
  for (int64_t i = 0; i < check.llItemCount;) {
    const size_t n = size_t(std::min<int64_t>(int64_t(kRecordsPerRead), check.llItemCount - i));
    records.resize(n * kItemDiskSize);
    got = ReadFullAt(fd_.get(), records.data(), records.size(), RecordsEnd(uint64_t(i)));
    if (got != ssize_t(records.size())) return Fail(check, ImageFault::kTableRead, got < 0);
    for (size_t k = 0; k < n; ++k) {
      QVIMAGE_ITEM item;
      DecodeItem(records.data() + k * kItemDiskSize, item);
      vecRead.push_back(item);
    }
    i += int64_t(n);
  }
  if (vecItems.empty()) {
    vecItems.swap(vecRead);
  } else {
    vecItems.insert(vecItems.end(), vecRead.begin(), vecRead.end());
  }
  return ImageFault::kNone;
}

ImageFault ImageFile::Verify(QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems, ImageCheck& check,
                             Progress* progress) const {
  check = ImageCheck();
  check.llFileSize = llSize_;
  if (!fd_) {
    errno = EBADF;
    return Fail(check, ImageFault::kOpenFailed, true);
  }
  // A read that fails is no CRC of 0: an image stored with CRC 0 would pass.
  if (!Crc32OfFd(fd_.get(), llSize_ - int64_t(kTrailerSize), check.uiComputedCrc, progress))
    return Fail(check, ImageFault::kTrailerRead, errno != 0);
  if (llSize_ < int64_t(kTrailerSize)) {
    errno = 0;
    return Fail(check, ImageFault::kTrailerRead, false);
  }
  uint_8 stored[kTrailerSize];
  const ssize_t got = ReadFullAt(fd_.get(), stored, sizeof stored, uint64_t(llSize_) - kTrailerSize);
  if (got != ssize_t(sizeof stored)) return Fail(check, ImageFault::kTrailerRead, got < 0);
  check.uiStoredCrc = GetLE32(stored);
  if (check.uiStoredCrc != check.uiComputedCrc) return Fail(check, ImageFault::kCrcMismatch, false);
  check.bCrcPassed = true;
  return LoadTable(hdr, vecItems, check);
}

ImageFault ImageFile::ReadTable(QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems, ImageCheck& check) const {
  check = ImageCheck();
  check.llFileSize = llSize_;
  if (!fd_) {
    errno = EBADF;
    return Fail(check, ImageFault::kOpenFailed, true);
  }
  return LoadTable(hdr, vecItems, check);
}

bool ImageFile::ReadRange(uint64_t ulOffset, size_t uiSize, std::string& out) const {
  out.assign(uiSize, '\0');
  const ssize_t got = ReadFullAt(fd_.get(), out.data(), uiSize, ulOffset);
  return got >= 0 && size_t(got) == uiSize;
}

ByteRange ItemDataRange(const QVIMAGE_ITEM& item) {
  ByteRange range;
  range.ulOffset = GetItemOffset(item);
  range.llSize = int64_t(GetItemSize(item));
  // The container is recognised by the item's name alone.
  return IsParameterItem(item) ? ParamContainerContent(range) : range;
}

CopyFault ImageFile::CopyItemData(const QVIMAGE_ITEM& item, FILE* fpOut, Progress* progress) const {
  const ByteRange range = ItemDataRange(item);
  if (range.llSize < 1) return CopyFault::kNone;
  // A position the image cannot take is a read failure, never a copy from
  // somewhere else.
  if (range.ulOffset > uint64_t(INT64_MAX)) {
    errno = EOVERFLOW;
    return CopyFault::kReadFailed;
  }
  // The copy works on the descriptor: nothing buffered may stay behind it,
  // and the stream goes on where the copy ends.
  if (fflush(fpOut) != 0) return CopyFault::kWriteFailed;
  const CopyFault fault = CopyImageRange(fd_.get(), range.ulOffset, fileno(fpOut), range.llSize, progress);
  const int err = errno;
  fseeko(fpOut, 0, SEEK_CUR);  // fails harmlessly on a pipe
  errno = err;
  return fault;
}

CopyFault ImageFile::ReadItemData(const QVIMAGE_ITEM& item,
                                  const std::function<void(const uint_8* pData, size_t uiSize)>& sink) const {
  const ByteRange range = ItemDataRange(item);
  if (range.llSize < 1) return CopyFault::kNone;
  if (range.ulOffset > uint64_t(INT64_MAX)) {
    errno = EOVERFLOW;
    return CopyFault::kReadFailed;
  }
  static const uint_8 kZeros[64 * 1024] = {};
  ExtentSinks sinks;
  sinks.hole = [&sink](uint64_t n) {
    while (n > 0) {
      const size_t uiPart = size_t(std::min<uint64_t>(n, sizeof kZeros));
      sink(kZeros, uiPart);
      n -= uiPart;
    }
    return true;
  };
  sinks.data = [&sink](const uint8_t* p, size_t n) {
    sink(p, n);
    return true;
  };
  uint64_t ulHanded = 0;
  const WalkEnd end = WalkExtents(fd_.get(), range.ulOffset, uint64_t(range.llSize), WalkMode::kPositioned, sinks,
                                  ulHanded);
  // errno as the walk left it: 0 at the file's end.
  return end == WalkEnd::kDone ? CopyFault::kNone : CopyFault::kReadFailed;
}

}  // namespace zarvok
