// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// An output of zarvok-info made whole in memory (the --map picture), written
// as --extract writes an item: to standard output, or to a file that is
// replaced in one step.
#pragma once

#include <string>

#include "image_info.h"

/// Writes strContent to strOutput, or to standard output when strOutput is
/// "-". Refuses an output that is the image info was read from. A regular
/// file at strOutput (or at the end of its symbolic links), or none, is
/// replaced in one step once the content is complete (AsideFile), so that a
/// failure or a signal leaves it as it was; a device, FIFO, socket or a file
/// another process holds open (/dev/stdout) is written directly. Returns
/// kInfoOk or kInfoWriteFailed; strError says why.
int WriteOutputFile(const ImageInfo& info, const std::string& strOutput, const std::string& strContent,
                    std::string& strError);
