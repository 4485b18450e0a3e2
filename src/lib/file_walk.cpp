// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/file_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/chunk_reader.h"
#include "lib/progress.h"

namespace zarvok {

ExtentWalker::ExtentWalker(int fd, uint64_t ulFrom, uint64_t ulTo, bool bUseHoles)
    : fd_(fd), ulPos_(ulFrom), ulTo_(ulTo), bHoles_(bUseHoles) {
  struct stat st;
  if (bHoles_ && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    ulFileSize_ = uint64_t(st.st_size);
  else
    bHoles_ = false;
}

bool ExtentWalker::Next(FileExtent& extent) {
  if (ulPos_ >= ulTo_) return false;
  extent.ulOffset = ulPos_;
  extent.bHole = false;
  extent.ulLength = ulTo_ - ulPos_;
  if (bHoles_ && ulPos_ < ulFileSize_ && ulPos_ <= uint64_t(INT64_MAX)) {
    const uint64_t ulEnd = std::min(ulTo_, ulFileSize_);
    off_t data = lseek(fd_, off_t(ulPos_), SEEK_DATA);
    struct stat st;
    if (data < 0 && errno == ENXIO && fstat(fd_, &st) == 0 && uint64_t(st.st_size) < ulEnd) {
      // The file was cut short since the walk began: what is gone is not a
      // hole of zeros. Reading it comes up short, as it would without the walk.
      ulFileSize_ = uint64_t(st.st_size);
      if (ulPos_ < ulFileSize_) {
        extent.bHole = true;
        extent.ulLength = ulFileSize_ - ulPos_;
      }
    } else if (data < 0 && errno == ENXIO) {
      // No data from here to the end of the file.
      extent.bHole = true;
      extent.ulLength = ulEnd - ulPos_;
    } else if (data > off_t(ulPos_)) {
      extent.bHole = true;
      extent.ulLength = std::min(uint64_t(data), ulEnd) - ulPos_;
    } else if (data == off_t(ulPos_)) {
      off_t hole = lseek(fd_, off_t(ulPos_), SEEK_HOLE);
      if (hole > off_t(ulPos_)) extent.ulLength = std::min(uint64_t(hole), ulTo_) - ulPos_;
    } else {
      bHoles_ = false;  // not reported here: the rest is read
    }
  }
  ulPos_ += extent.ulLength;
  return true;
}

namespace {

// Reads ulLength bytes of fd from ulFrom on in chunks and hands them to
// sinks.data.
WalkEnd ReadRun(int fd, uint64_t ulFrom, uint64_t ulLength, ChunkReader::Mode mode, const ExtentSinks& sinks,
                uint64_t& ulHanded) {
  WalkEnd end = WalkEnd::kDone;
  int err = 0;
  {
    ChunkReader reader(fd, ulFrom, ulLength, mode);
    for (uint64_t done = 0; done < ulLength && end == WalkEnd::kDone;) {
      const uint8_t* p = nullptr;
      const ssize_t got = reader.Next(p);
      if (got < 0) {
        end = WalkEnd::kReadFailed;  // errno as the read left it
      } else if (got == 0) {
        errno = 0;
        end = WalkEnd::kFileEnded;
      } else if (!sinks.data(p, size_t(got))) {
        end = WalkEnd::kStopped;
      } else {
        ulHanded += uint64_t(got);
        done += uint64_t(got);
        if (sinks.progress) sinks.progress->Add(uint64_t(got));
      }
    }
    err = errno;
  }  // stopping the reader's thread may touch errno
  errno = err;
  return end;
}

}  // namespace

WalkEnd WalkExtents(int fd, uint64_t ulFrom, uint64_t ulLength, WalkMode mode, const ExtentSinks& sinks,
                    uint64_t& ulHanded) {
  ulHanded = 0;
  if (mode == WalkMode::kStream) return ReadRun(fd, 0, ulLength, ChunkReader::kStream, sinks, ulHanded);
  const ChunkReader::Mode readMode = mode == WalkMode::kPositioned ? ChunkReader::kReadAhead : ChunkReader::kOneThread;
  const uint64_t ulTo = ulLength > UINT64_MAX - ulFrom ? UINT64_MAX : ulFrom + ulLength;
  ExtentWalker walker(fd, ulFrom, ulTo);
  FileExtent extent;
  while (walker.Next(extent)) {
    if (extent.bHole) {
      if (!sinks.hole(extent.ulLength)) return WalkEnd::kStopped;
      ulHanded += extent.ulLength;
      if (sinks.progress) sinks.progress->Add(extent.ulLength);
      continue;
    }
    const WalkEnd end = ReadRun(fd, extent.ulOffset, extent.ulLength, readMode, sinks, ulHanded);
    if (end != WalkEnd::kDone) return end;
  }
  return WalkEnd::kDone;
}

KeepPosition::KeepPosition(int fd) : fd_(fd), llAt_(lseek(fd, 0, SEEK_CUR)) {}

KeepPosition::~KeepPosition() {
  const int err = errno;
  if (llAt_ >= 0) lseek(fd_, off_t(llAt_), SEEK_SET);
  errno = err;
}

}  // namespace zarvok
