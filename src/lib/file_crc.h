// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The image CRC of a file's leading bytes: its holes by arithmetic, its data
// read in chunks (WalkExtents), a large file by two threads at once.
#pragma once

#include <cstdint>

#include "lib/crc/crc.h"

namespace zarvok {

class Progress;

/// CRC-32 of the first ulSize bytes of szFile. 0 when the file cannot be
/// opened, a read fails, or the file holds fewer than ulSize bytes; 0 also for
/// ulSize <= 0. Holes of the file are never read, and a large file is
/// checksummed by two threads at once.
uint_32 CRC_32_File(const char* szFile, int64_t ulSize);
/// The same for a file already open as fd, read from its start whatever its
/// position (which is left alone).
uint_32 CRC_32_Fd(int fd, int64_t ulSize);
/// The same into crc, telling a failed or short read (false, errno kept;
/// 0 when the file simply ended first) from a CRC that happens to be 0.
/// progress, when given, is told of every byte.
bool Crc32OfFd(int fd, int64_t ulSize, uint_32& crc, Progress* progress = nullptr);

}  // namespace zarvok
