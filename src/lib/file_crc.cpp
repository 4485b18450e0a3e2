// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/file_crc.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

#include "lib/file_walk.h"
#include "lib/os/linux/file_handle.h"
#include "lib/os/linux/platform.h"

namespace zarvok {

namespace {

// Files from this size on are checksummed in two halves at once, whose CRCs
// are then combined: reading from the page cache costs about as much as the
// checksum, and both halves of each share a core.
constexpr uint64_t kSplitFrom = 16 << 20;

// CRC-32 of ulLength bytes of fd from ulFrom on: holes by arithmetic, data
// as it is read. False when a read fails or the file ends first (it shrank
// since it was measured).
bool CrcOfRange(int fd, uint64_t ulFrom, uint64_t ulLength, WalkMode mode, uint_32& crc, Progress* progress) {
  crc = 0;
  ExtentSinks sinks;
  sinks.progress = progress;
  sinks.hole = [&crc](uint64_t n) {
    crc = Crc32ShiftZeros(crc, n);
    return true;
  };
  sinks.data = [&crc](const uint8_t* p, size_t n) {
    crc = Crc32Update(crc, p, n);
    return true;
  };
  uint64_t ulHanded = 0;
  return WalkExtents(fd, ulFrom, ulLength, mode, sinks, ulHanded) == WalkEnd::kDone;
}

}  // namespace

uint_32 CRC_32_File(const char* szFile, int64_t ulSize) {
  FilePtr fp(fopen(szFile, "rb"));
  if (!fp) return 0;
  return CRC_32_Fd(fileno(fp.get()), ulSize);
}

bool Crc32OfFd(int fd, int64_t ulSize, uint_32& crc, Progress* progress) {
  crc = 0;
  if (ulSize <= 0) return true;
  const uint64_t ulEnd = uint64_t(ulSize);
  const uint64_t ulHalf = ulEnd / 2 / 4096 * 4096;
  const KeepPosition kept(fd);  // the walks over holes move it
  std::thread first;
  uint_32 crcFirst = 0;
  bool bFirstOk = false;
  bool bFirstOutOfMemory = false;
  int errFirst = 0;
  if (ulEnd >= kSplitFrom && usable_cpu_count() >= 2) {
    try {
      first = start_thread_without_signals([&] {
        // Nothing may leave a thread: a buffer it cannot have is told to
        // the caller's thread, which throws it on.
        try {
          bFirstOk = CrcOfRange(fd, 0, ulHalf, WalkMode::kPositionedOneThread, crcFirst, progress);
          errFirst = errno;
        } catch (const std::bad_alloc&) {
          bFirstOutOfMemory = true;
        }
      });
    } catch (const std::system_error&) {
      // No second thread to be had: one does it all.
    }
  }
  if (!first.joinable()) {
    const bool bOk = CrcOfRange(fd, 0, ulEnd, WalkMode::kPositioned, crc, progress);
    if (!bOk) crc = 0;
    return bOk;
  }
  uint_32 crcSecond = 0;
  bool bSecondOk = false;
  int errSecond = 0;
  try {
    bSecondOk = CrcOfRange(fd, ulHalf, ulEnd - ulHalf, WalkMode::kPositionedOneThread, crcSecond, progress);
    errSecond = errno;
  } catch (...) {
    first.join();
    throw;
  }
  first.join();
  if (bFirstOutOfMemory) throw std::bad_alloc();
  if (!bFirstOk || !bSecondOk) {
    errno = bFirstOk ? errSecond : errFirst;
    return false;
  }
  crc = Crc32Combine(crcFirst, crcSecond, ulEnd - ulHalf);
  return true;
}

uint_32 CRC_32_Fd(int fd, int64_t ulSize) {
  uint_32 crc = 0;
  return Crc32OfFd(fd, ulSize, crc) ? crc : 0;
}

}  // namespace zarvok
