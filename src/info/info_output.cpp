// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info/info_output.h"

#include <cerrno>
#include <cstring>

#include "info/display_text.h"
#include "lib/os/linux/aside_file.h"
#include "lib/os/linux/file_handle.h"
#include "lib/os/linux/platform.h"

namespace zarvok::info {

std::string OutputIsImageText(const std::string& strShown) {
  return strShown + ": is the image itself; not overwritten";
}

int WriteOutput(const ImageInfo& info, const std::string& strOutput, const OutputWriter& write,
                std::string& strError) {
  const bool bStdout = strOutput == "-";
  const std::string strShown = bStdout ? std::string("standard output") : DisplayText(strOutput);
  // A path that names the image, or a standard output the shell opened on it
  // ("1<>image", ">>image"): never written over.
  if (bStdout ? SameFile(info.image->Fd(), fileno(stdout)) : SameFile(strOutput, info.image->Fd())) {
    strError = OutputIsImageText(strShown);
    return kInfoWriteFailed;
  }
  // A file (or nothing) gets a new file written beside it and renamed over
  // it once complete: a failure or a signal leaves the old one as it was and
  // nothing half written. A link stays a link; what it leads to is replaced.
  // A device, a FIFO, a socket or a file another process holds open
  // (/dev/stdout) is written as it is.
  AsideFile aside;
  bool bAside = false;
  // Closed, and the hidden file removed, on every way out, an exception (out
  // of memory) included.
  FilePtr fpFile;
  if (!bStdout) {
    LinkEnd end;
    if (!follow_links(strOutput, end)) {
      // A neighbour's link in a shared directory leads nowhere we write.
      strError = end.bRefusedLink ? strShown + ": not following another user's symbolic link in a shared directory: " +
                                        DisplayText(end.strPath)
                                  : strShown + ": cannot create: " + strerror(errno);
      return kInfoWriteFailed;
    }
    if (end.kind == LinkEnd::Kind::kDirectory) {
      strError = strShown + ": cannot create: " + strerror(EISDIR);
      return kInfoWriteFailed;
    }
    if (end.bOpenFile || end.kind == LinkEnd::Kind::kOther || end.kind == LinkEnd::Kind::kBlockDevice) {
      // What is opened decides, before it is truncated: the path may lead
      // to the image since the look above.
      bool bIsImage = false;
      UniqueFd fd(open_output_in_place(strOutput, info.image->Fd(), bIsImage));
      if (bIsImage) {
        strError = OutputIsImageText(strShown);
        return kInfoWriteFailed;
      }
      if (fd) fpFile = StreamOf(fd, "wb");
    } else {
      bAside = true;
      const int fd = aside.Create(end);
      fpFile.reset(fd < 0 ? nullptr : fdopen(fd, "wb"));
      if (!fpFile && fd >= 0) {
        const int err = errno;
        close_descriptor(fd);
        errno = err;
      }
    }
    if (!fpFile) {
      strError = strShown + ": cannot create: " + strerror(errno);
      return kInfoWriteFailed;
    }
  }
  CopyFault written = write(bStdout ? stdout : fpFile.get());
  int err = errno;
  const bool bClosed = bStdout ? fflush(stdout) == 0 : CloseChecked(fpFile);
  if (written == CopyFault::kNone && !bClosed) {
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
  if (bAside && !aside.Commit()) {
    strError = strShown + ": cannot create: " + strerror(errno);
    return kInfoWriteFailed;
  }
  return kInfoOk;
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
