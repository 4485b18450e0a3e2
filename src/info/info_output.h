// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's outputs (an --extract item, the --map picture), written one
// way: to standard output, or to a file that is replaced in one step.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "info/image_info.h"

namespace zarvok::info {

/// The refusal of an output that is the image itself, strShown being the
/// output as messages show it ("standard output", or a path through
/// DisplayText).
std::string OutputIsImageText(const std::string& strShown);

/// Puts the content into the open output; returns how that went, with errno
/// set when it failed.
using OutputWriter = std::function<CopyFault(FILE* fp)>;

/// Writes to strOutput, or to standard output when strOutput is "-", what
/// write puts there. Refuses an output that is the image info was read from
/// (the path, and the file opened when it is written directly).
/// A regular file at strOutput (or at the end of its symbolic links), or
/// none, is replaced in one step once the content is complete (AsideFile),
/// so that a failure or a signal leaves it as it was; a device, FIFO, socket
/// or a file another process holds open (/dev/stdout) is written directly.
/// Another user's link in a sticky, world-writable directory on the way is
/// not followed (follow_links): nothing is written, kInfoWriteFailed.
/// Returns kInfoOk, kInfoWriteFailed, or kInfoUnreadable when write could not
/// read the image; strError says why.
int WriteOutput(const ImageInfo& info, const std::string& strOutput, const OutputWriter& write, std::string& strError);

/// The same for a content made whole in memory.
int WriteOutputFile(const ImageInfo& info, const std::string& strOutput, const std::string& strContent,
                    std::string& strError);

}  // namespace zarvok::info
