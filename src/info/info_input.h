// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The small files zarvok-info reads whole besides images: a manifest, its
// signatures and the allowed signers. Read once, bounded, and never waited
// on: a FIFO nobody writes to reads as empty instead of holding the run.
#pragma once

#include <cstddef>
#include <string>

namespace zarvok::info {

/// Why an input file could not be taken.
enum class InputFault {
  kNone,
  kOpen,      ///< it cannot be opened (err)
  kNotFile,   ///< neither a regular file nor a pipe: a directory, a device, a socket
  kRead,      ///< a read failed (err)
  kTooLarge,  ///< more than the limit
};

/// Reads the file at strPath whole into bytes, at most uiLimit of them: a
/// regular file, or a pipe (a shell's <(...)) read to its end. Opening
/// never waits for a pipe's writer; a pipe without one reads as empty.
InputFault ReadInputFile(const std::string& strPath, size_t uiLimit, std::string& bytes, int& err);

}  // namespace zarvok::info
