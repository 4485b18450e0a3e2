// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/checksum_trailer.h"

#include <cerrno>

#include "lib/file_crc.h"
#include "lib/image_format.h"
#include "lib/os/linux/file_handle.h"

namespace zarvok {

namespace {

void Report(Events& events, zarvok_status status, int err) {
  events.Fail(Fault(status, ZARVOK_STEP_TRAILER, ZARVOK_DETAIL_NONE, err));
}

}  // namespace

TrailerFault AddCRC32(Events& events, const char* strFile) { return AddCRC32(events, strFile, 0, -1); }

TrailerFault AddCRC32(Events& events, const char* strFile, uint_32 uiCrc, long long llCovered) {
  long long llLength;
  {
    FilePtr fp(fopen(strFile, "rb"));
    if (!fp) {
      Report(events, ZARVOK_E_OPEN, errno);
      return TrailerFault::kOpenFailed;
    }
    fseeko(fp.get(), 0, SEEK_END);
    llLength = ftello(fp.get());
  }
  uint_32 crc = llLength == llCovered ? uiCrc : CRC_32_File(strFile, llLength);
  // 0 is also what an unreadable file gives, so a true CRC of 0 is refused too.
  if (crc == 0) {
    Report(events, ZARVOK_E_READ, 0);
    return TrailerFault::kNoCrc;
  }
  FilePtr fp(fopen(strFile, "ab+"));
  if (!fp) {
    Report(events, ZARVOK_E_OPEN, errno);
    return TrailerFault::kAppendOpenFailed;
  }
  fseeko(fp.get(), 0, SEEK_END);
  uint_8 bytes[kTrailerSize];
  PutLE32(bytes, crc);
  if (fwrite(bytes, 1, sizeof bytes, fp.get()) != sizeof bytes || !CloseChecked(fp)) {
    Report(events, ZARVOK_E_WRITE, errno);
    return TrailerFault::kWriteFailed;
  }
  return TrailerFault::kNone;
}

TrailerFault AddCRC32(Events& events, FILE* fp, long long llLength, uint_32 uiCrc, long long llCovered) {
  // What is still buffered must reach the file before the file is read.
  const uint_32 crc = llLength == llCovered ? uiCrc : fflush(fp) == 0 ? CRC_32_Fd(fileno(fp), llLength) : 0;
  if (crc == 0) {
    Report(events, ZARVOK_E_READ, 0);
    return TrailerFault::kNoCrc;
  }
  uint_8 bytes[kTrailerSize];
  PutLE32(bytes, crc);
  if (fseeko(fp, llLength, SEEK_SET) != 0 || fwrite(bytes, 1, sizeof bytes, fp) != sizeof bytes || fflush(fp) != 0) {
    Report(events, ZARVOK_E_WRITE, errno);
    return TrailerFault::kWriteFailed;
  }
  return TrailerFault::kNone;
}

ImageCrc ImageCrcFromParts(uint_32 uiTableCrc, size_t n, uint_32 uiReservedSize, const Crc32Stream& payload) {
  ImageCrc image;
  const uint_32 uiHeaderAreaCrc = Crc32Combine(uiTableCrc, 0, uiReservedSize - RecordsEnd(n));
  image.crc = Crc32Combine(uiHeaderAreaCrc, payload.crc, payload.length);
  image.llCovered = payload.length > 0 ? (long long)(uiReservedSize + payload.length) : -1;
  return image;
}

}  // namespace zarvok
