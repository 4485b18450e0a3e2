// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A stretch of a file walked in order by its data and its holes: a hole is
// handed over as a length and never read, data is read in chunks
// (ChunkReader) and handed over as bytes. The one loop behind the CRC of a
// file, the image reader's copies and the payload writer's copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zarvok {

class Progress;

/// A stretch of a file: data to read, or a hole that reads as zeros.
struct FileExtent {
  uint64_t ulOffset = 0;
  uint64_t ulLength = 0;
  bool bHole = false;
};

/// Walks [ulFrom, ulTo) of the file open as fd by its data and holes, as the
/// file system reports them (lseek with SEEK_DATA and SEEK_HOLE). A file
/// system that reports no holes, a file that is not regular, or bUseHoles
/// false gives data extents only. Only what lies before the file's end (as
/// measured when the walk starts) can be a hole: a range past it comes as
/// data, so that reading it comes up short as it would without the walk.
/// The walk moves the descriptor's position; read with pread.
class ExtentWalker {
 public:
  ExtentWalker(int fd, uint64_t ulFrom, uint64_t ulTo, bool bUseHoles = true);
  /// The next extent in file order, never empty; false once ulTo is reached.
  bool Next(FileExtent& extent);

 private:
  int fd_;
  uint64_t ulPos_;
  uint64_t ulTo_;
  uint64_t ulFileSize_ = 0;
  bool bHoles_;
};

/// Where a walk hands what it finds, in file order. Either may return false
/// to stop the walk (WalkEnd::kStopped).
struct ExtentSinks {
  /// ulLength zero bytes of a hole, which were never read.
  std::function<bool(uint64_t ulLength)> hole;
  /// uiSize bytes read, at most ChunkReader::kChunk; pData is valid during the call.
  std::function<bool(const uint8_t* pData, size_t uiSize)> data;
  /// Told of every byte handed over, holes included, or nullptr.
  Progress* progress = nullptr;
};

/// How a walk reads.
enum class WalkMode {
  /// With pread from ulFrom on, holes skipped; a long data extent is read
  /// ahead on a second thread (ChunkReader).
  kPositioned,
  /// The same on the caller's thread alone, for a caller that walks parts
  /// of one file on threads of its own.
  kPositionedOneThread,
  /// With read from the descriptor's position on, holes and all, never
  /// ahead: a pipe, whose read may wait for ever.
  kStream,
};

/// How a walk ended.
enum class WalkEnd {
  kDone,        ///< the whole stretch was handed over
  kFileEnded,   ///< the file ended first (errno 0)
  kReadFailed,  ///< a read failed (errno tells why)
  kStopped,     ///< a sink returned false (errno as the sink left it)
};

/// Hands ulLength bytes of fd from ulFrom on (kStream: from its position on)
/// to sinks, holes as lengths and data as bytes. ulLength may run past the
/// file's end: the walk then ends kFileEnded. A positioned walk moves the
/// descriptor's position (KeepPosition puts it back). ulHanded counts the
/// bytes handed over, holes included.
WalkEnd WalkExtents(int fd, uint64_t ulFrom, uint64_t ulLength, WalkMode mode, const ExtentSinks& sinks,
                    uint64_t& ulHanded);

/// Puts fd back at the position it had when this was made, errno unchanged:
/// around walks whose caller reads the descriptor by its position too.
class KeepPosition {
 public:
  explicit KeepPosition(int fd);
  ~KeepPosition();
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

 private:
  int fd_;
  int64_t llAt_;
};

}  // namespace zarvok
