// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's outputs (an --extract item, the --map picture), written one
// way: to standard output, or to a file that is replaced in one step.
#pragma once

#include <cstdio>
#include <string>

#include "image_info.h"

namespace zarvok::info {

/// The refusal of an output that is the image itself, strShown being the
/// output as messages show it ("standard output", or a path through
/// DisplayText).
std::string OutputIsImageText(const std::string& strShown);

/// Writes to strOutput, or to standard output when strOutput is "-", item
/// index's data (zarvok_extract, zarvok_read_item), or a content made whole
/// in memory. Refuses an output that is the image info was read from (the
/// path, and the file opened when it is written directly). A regular file
/// at strOutput (or at the end of its symbolic links), or none, is replaced
/// in one step once the content is complete, so that a failure or a signal
/// leaves it as it was; a device, FIFO, socket or a file another process
/// holds open (/dev/stdout) is written directly. Another user's link in a
/// sticky, world-writable directory on the way is not followed: nothing is
/// written, kInfoWriteFailed. Returns kInfoOk, kInfoWriteFailed, or
/// kInfoUnreadable when the image could not be read; strError says why.
int WriteItemOutput(const ImageInfo& info, size_t index, const std::string& strOutput, std::string& strError);
/// An item's data to the file strOutput (not standard output), renamed into
/// place only when their SHA-256 is sha256 (zarvok_extract_checked): else
/// bMismatch, kInfoDamaged, strError left to the caller, nothing written.
/// Otherwise as WriteItemOutput.
int WriteItemOutputChecked(const ImageInfo& info, size_t index, const std::string& strOutput, const Sha256& sha256,
                           bool& bMismatch, std::string& strError);
int WriteOutputFile(const ImageInfo& info, const std::string& strOutput, const std::string& strContent,
                    std::string& strError);

}  // namespace zarvok::info
