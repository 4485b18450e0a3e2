// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The image checksum trailer: the CRC of the whole image appended as its
// last four bytes, known from the pieces as they were written where it can
// be, read back from the file where it cannot.
#pragma once

#include <cstddef>
#include <cstdio>

#include "lib/api_events.h"
#include "lib/crc/crc.h"

namespace zarvok {

/// Statuses of AddCRC32.
enum class TrailerFault {
  kNone = 0,
  kAppendOpenFailed = -1,  ///< the image cannot be opened to append to
  kNoCrc = -2,             ///< the CRC came out 0, as an unreadable file gives it
  kOpenFailed = -3,        ///< the image cannot be opened to measure it
  kWriteFailed = -4,       ///< the trailer did not reach the file
};

/// Appends the CRC-32 of the whole file strFile as its last four bytes. A
/// failure is the ERROR event of ZARVOK_STEP_TRAILER: OPEN (sys_errno), READ
/// (the CRC came out 0), WRITE (sys_errno).
TrailerFault AddCRC32(Events& events, const char* strFile);
/// The same with the CRC already known: uiCrc is the CRC-32 of the first
/// llCovered bytes of strFile. When the file's length is llCovered, uiCrc is
/// appended without reading the file; otherwise the CRC is computed from the
/// file as above. Events and statuses are those of AddCRC32(strFile).
TrailerFault AddCRC32(Events& events, const char* strFile, uint_32 uiCrc, long long llCovered);

/// The same for the image open as fp, whose first llLength bytes are the
/// image: uiCrc, the CRC-32 of its first llCovered bytes, or, when that is
/// not llLength, the CRC read from the file, is written at llLength and
/// flushed. The events and statuses of AddCRC32(strFile) (no open fails).
TrailerFault AddCRC32(Events& events, FILE* fp, long long llLength, uint_32 uiCrc, long long llCovered);

/// The CRC of an image as its pieces were written, and how many bytes it
/// covers (-1: not known, the file must be read).
struct ImageCrc {
  uint_32 crc = 0;
  long long llCovered = -1;
};

/// The image is its header area (the header and n records, whose CRC is
/// uiTableCrc, then zeros up to uiReservedSize) followed by the payload, so
/// its CRC follows from the two parts' CRCs: zeros extend a CRC as a combine
/// with CRC 0 does. Without any payload the file ends after the records, so
/// the CRC is left to be read from the file.
ImageCrc ImageCrcFromParts(uint_32 uiTableCrc, size_t n, uint_32 uiReservedSize, const Crc32Stream& payload);

}  // namespace zarvok
