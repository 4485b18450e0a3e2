// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info/info_output.h"

#include <cerrno>
#include <cstring>

#include "info/display_text.h"
#include "lib/os/linux/platform.h"
#include "lib/output_file.h"

namespace zarvok::info {

std::string OutputIsImageText(const std::string& strShown) {
  return strShown + ": is the image itself; not overwritten";
}

int WriteOutput(const ImageInfo& info, const std::string& strOutput, const OutputWriter& write,
                std::string& strError) {
  const bool bStdout = strOutput == "-";
  const std::string strShown = bStdout ? std::string("standard output") : DisplayText(strOutput);
  if (bStdout) {
    // A standard output the shell opened on the image ("1<>image",
    // ">>image"): never written over.
    if (SameFile(info.image->Fd(), fileno(stdout))) {
      strError = OutputIsImageText(strShown);
      return kInfoWriteFailed;
    }
    CopyFault written = write(stdout);
    int err = errno;
    const bool bFlushed = fflush(stdout) == 0;
    if (written == CopyFault::kNone && !bFlushed) {
      written = CopyFault::kWriteFailed;
      err = errno;
    }
    if (written == CopyFault::kReadFailed) {
      strError = DisplayText(info.strPath) + ": cannot read: " + ReadErrorText(err);
      return kInfoUnreadable;
    }
    if (written != CopyFault::kNone) {
      strError = strShown + ": cannot write: " + strerror(err);
      return kInfoWriteFailed;
    }
    return kInfoOk;
  }
  const OutputOutcome outcome = WriteReplacing(strOutput, info.image->Fd(), write);
  switch (outcome.fault) {
    case OutputOutcome::Fault::kNone:
      return kInfoOk;
    case OutputOutcome::Fault::kIsImage:
      strError = OutputIsImageText(strShown);
      return kInfoWriteFailed;
    case OutputOutcome::Fault::kRefusedLink:
      strError = strShown + ": not following another user's symbolic link in a shared directory: " +
                 DisplayText(outcome.strLink);
      return kInfoWriteFailed;
    case OutputOutcome::Fault::kCreate:
    case OutputOutcome::Fault::kRename:
      strError = strShown + ": cannot create: " + strerror(outcome.err);
      return kInfoWriteFailed;
    case OutputOutcome::Fault::kRead:
      strError = DisplayText(info.strPath) + ": cannot read: " + ReadErrorText(outcome.err);
      return kInfoUnreadable;
    case OutputOutcome::Fault::kWrite:
      strError = strShown + ": cannot write: " + strerror(outcome.err);
      return kInfoWriteFailed;
  }
  return kInfoWriteFailed;
}

int WriteOutputFile(const ImageInfo& info, const std::string& strOutput, const std::string& strContent,
                    std::string& strError) {
  return WriteOutput(
      info, strOutput,
      [&](FILE* fp) {
        return fwrite(strContent.data(), 1, strContent.size(), fp) == strContent.size() ? CopyFault::kNone
                                                                                         : CopyFault::kWriteFailed;
      },
      strError);
}

}  // namespace zarvok::info
