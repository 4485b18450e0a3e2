// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "image_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "chunk_reader.h"
#include "file_handle.h"
#include "os/linux/platform.h"
#include "sparse_file.h"

namespace {

// A failure keeps the errno of the call that met it and tells the system's
// read errors apart from a file that simply ends too early.
ImageFault Fail(ImageCheck& check, ImageFault fault, FILE* fp) {
  check.fault = fault;
  check.err = errno;
  check.bIoError = fp == nullptr || ferror(fp) != 0;
  return fault;
}

// Opens the image once for every step, without waiting on a FIFO: what was
// measured and checked is the file whose header and records are read.
FilePtr OpenImage(const char* strFile, ImageCheck& check) {
  check = ImageCheck();
  FileKind kind = FileKind::kOther;
  int64_t llSize = 0;
  FilePtr fp(open_for_reading(strFile, kind, llSize));
  if (!fp) {
    Fail(check, ImageFault::kOpenFailed, nullptr);
  } else if (kind != FileKind::kRegular) {
    fp.reset();
    Fail(check, ImageFault::kNotRegular, nullptr);
  } else {
    check.llFileSize = llSize;
  }
  return fp;
}

// The header and the records, from the start of the file.
ImageFault LoadTable(FILE* fp, QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems, ImageCheck& check) {
  if (fseeko(fp, 0, SEEK_SET) != 0) return Fail(check, ImageFault::kTableRead, fp);
  uint_8 header[kHeaderDiskSize];
  if (fread(header, 1, sizeof header, fp) != sizeof header) return Fail(check, ImageFault::kTableRead, fp);
  DecodeHeader(header, hdr);
  if (hdr.tag != kImageTag) return Fail(check, ImageFault::kBadTag, fp);
  // The count comes from the image: trust it only as far as its records fit
  // before the trailer, so a crafted count can neither exhaust memory nor
  // send the reader past the end.
  check.llItemCount = GetItemCount(hdr);
  if (check.llItemCount > INT32_MAX ||
      (check.llItemCount > 0 &&
       int64_t(RecordsEnd(uint64_t(check.llItemCount))) > check.llFileSize - int64_t(kTrailerSize)))
    return Fail(check, ImageFault::kItemCount, fp);
  hdr.item_count = int32_t(check.llItemCount);
  std::vector<QVIMAGE_ITEM> vecRead;
  for (int64_t i = 0; i < check.llItemCount; ++i) {
    uint_8 record[kItemDiskSize];
    if (fread(record, 1, sizeof record, fp) != sizeof record) return Fail(check, ImageFault::kTableRead, fp);
    QVIMAGE_ITEM item;
    DecodeItem(record, item);
    vecRead.push_back(item);
  }
  vecItems.insert(vecItems.end(), vecRead.begin(), vecRead.end());
  return ImageFault::kNone;
}

// Copies remain bytes of the image from ulOffset to the output's current
// position. The image is read by its data extents, so its holes are never
// read; on a regular output every whole block of zeros, from a hole or from
// the data, stays a hole (SparseWriter): the bytes are those of a plain copy,
// only their allocation differs. A failed read is told from a failed write.
CopyFault CopyImageRange(int fdIn, uint64_t ulOffset, int fdOut, int64_t remain) {
  // Content that runs past the image's end leaves the output as a copy in
  // whole blocks would: every block before the short one, nothing of that.
  CopyFault status = CopyFault::kNone;
  struct stat st;
  if (fstat(fdIn, &st) == 0 && S_ISREG(st.st_mode)) {
    int64_t llAvail = st.st_size > off_t(ulOffset) ? int64_t(st.st_size - off_t(ulOffset)) : 0;
    if (llAvail < remain) {
      remain = llAvail / int64_t(kBlockSize) * int64_t(kBlockSize);
      status = CopyFault::kReadFailed;
    }
  }
  SparseWriter out(fdOut);
  auto writeFailed = [&out] {
    errno = out.Error();
    return CopyFault::kWriteFailed;
  };
  ExtentWalker walker(fdIn, ulOffset, ulOffset + uint64_t(remain));
  FileExtent extent;
  while (walker.Next(extent)) {
    if (extent.bHole) {
      if (!out.WriteZeros(extent.ulLength)) return writeFailed();
      continue;
    }
    // A long extent is read ahead on a second thread while the output is written.
    ChunkReader reader(fdIn, extent.ulOffset, extent.ulLength);
    for (uint64_t done = 0; done < extent.ulLength;) {
      const uint_8* buf = nullptr;
      const ssize_t got = reader.Next(buf);
      if (got <= 0) {
        const int err = got < 0 ? errno : 0;
        out.Finish();  // what was read stays written
        errno = err;
        return CopyFault::kReadFailed;
      }
      if (!out.Write(buf, size_t(got))) return writeFailed();
      done += uint64_t(got);
    }
  }
  if (!out.Finish()) return writeFailed();
  // A short image is no error of any call.
  if (status != CopyFault::kNone) errno = 0;
  return status;
}

}  // namespace

ImageFault VerifyImageFile(const char* strFile, QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems,
                           ImageCheck& check) {
  FilePtr fp = OpenImage(strFile, check);
  if (!fp) return check.fault;
  // A read that fails is no CRC of 0: an image stored with CRC 0 would pass.
  if (!Crc32OfFd(fileno(fp.get()), check.llFileSize - int64_t(kTrailerSize), check.uiComputedCrc)) {
    Fail(check, ImageFault::kTrailerRead, fp.get());
    check.bIoError = check.err != 0;
    return check.fault;
  }
  fseeko(fp.get(), -int64_t(kTrailerSize), SEEK_END);
  uint_8 stored[kTrailerSize];
  if (fread(stored, 1, sizeof stored, fp.get()) != sizeof stored)
    return Fail(check, ImageFault::kTrailerRead, fp.get());
  check.uiStoredCrc = GetLE32(stored);
  if (check.uiStoredCrc != check.uiComputedCrc) return Fail(check, ImageFault::kCrcMismatch, fp.get());
  check.bCrcPassed = true;
  return LoadTable(fp.get(), hdr, vecItems, check);
}

ImageFault ReadImageTable(const char* strFile, QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems,
                          ImageCheck& check) {
  FilePtr fp = OpenImage(strFile, check);
  if (!fp) return check.fault;
  return LoadTable(fp.get(), hdr, vecItems, check);
}

ByteRange ItemDataRange(const QVIMAGE_ITEM& item) {
  ByteRange range;
  range.ulOffset = GetItemOffset(item);
  range.llSize = int64_t(GetItemSize(item));
  // The container is recognised by the item's name alone.
  return IsParameterItem(item) ? ParamContainerContent(range) : range;
}

CopyFault CopyItemData(int fdImage, const QVIMAGE_ITEM& item, FILE* fpOut) {
  const ByteRange range = ItemDataRange(item);
  if (range.llSize < 1) return CopyFault::kNone;
  // A position the image cannot take is a read failure, never a copy from
  // somewhere else.
  if (range.ulOffset > uint64_t(INT64_MAX)) return CopyFault::kReadFailed;
  // The copy works on the descriptor: nothing buffered may stay behind it,
  // and the stream goes on where the copy ends.
  if (fflush(fpOut) != 0) return CopyFault::kWriteFailed;
  const CopyFault fault = CopyImageRange(fdImage, range.ulOffset, fileno(fpOut), range.llSize);
  const int err = errno;
  fseeko(fpOut, 0, SEEK_CUR);  // fails harmlessly on a pipe
  errno = err;
  return fault;
}

CopyFault ReadItemData(int fdImage, const QVIMAGE_ITEM& item,
                       const std::function<void(const uint_8* pData, size_t uiSize)>& sink) {
  const ByteRange range = ItemDataRange(item);
  if (range.llSize < 1) return CopyFault::kNone;
  if (range.ulOffset > uint64_t(INT64_MAX)) return CopyFault::kReadFailed;
  ChunkReader reader(fdImage, range.ulOffset, uint64_t(range.llSize));
  for (int64_t remain = range.llSize; remain > 0;) {
    const uint_8* buf = nullptr;
    const ssize_t got = reader.Next(buf);
    if (got <= 0) return CopyFault::kReadFailed;
    sink(buf, size_t(got));
    remain -= got;
  }
  return CopyFault::kNone;
}
