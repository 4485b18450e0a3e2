// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// An output file replaced in one step: what zarvok_extract and zarvok-info's
// outputs write goes into a new file beside the old one, renamed over it
// once complete, never through another user's link, never over the image.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "lib/image_reader.h"

namespace zarvok {

/// How a replacing write ended.
struct OutputOutcome {
  enum class Fault {
    kNone,
    kIsImage,      ///< the output is the image being read (fdImage)
    kRefusedLink,  ///< another user's link in a sticky, world-writable directory (strLink)
    kCreate,       ///< the output cannot be created or opened (err)
    kRename,       ///< the complete new file cannot be renamed into place (err); it is removed
    kRead,         ///< write could not read the image (err; 0: it ended first)
    kWrite,        ///< a write, flush or close failed (err)
  };
  Fault fault = Fault::kNone;
  int err = 0;
  std::string strLink;  ///< kRefusedLink: the link not followed
};

/// Writes to strOutput what write puts into the stream it is given, and
/// never to a file that is fdImage's. A regular file at strOutput (or at the
/// end of its symbolic links), or none, is replaced in one step once the
/// content is complete (AsideFile), so that a failure leaves it as it was; a
/// device, FIFO, socket or a file another process holds open (/dev/stdout)
/// is written as it is. Another user's link in a sticky, world-writable
/// directory on the way is not followed (follow_links): nothing is written.
OutputOutcome WriteReplacing(const std::string& strOutput, int fdImage, const std::function<CopyFault(FILE*)>& write);

}  // namespace zarvok
