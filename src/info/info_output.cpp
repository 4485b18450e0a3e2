// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display_text.h"
#include "os/linux/file_handle.h"
#include "os/linux/aside_file.h"
#include "os/linux/platform.h"

int WriteOutputFile(const ImageInfo& info, const std::string& strOutput, const std::string& strContent,
                    std::string& strError) {
  const bool bStdout = strOutput == "-";
  const std::string strShown = bStdout ? std::string("standard output") : DisplayText(strOutput);
  // A path that names the image, or a standard output the shell opened on it
  // ("1<>image"): never written over.
  if (bStdout ? SameFile(info.image->Fd(), fileno(stdout)) : SameFile(strOutput, info.image->Fd())) {
    strError = strShown + ": is the image itself; not overwritten";
    return kInfoWriteFailed;
  }
  if (bStdout) {
    if (fwrite(strContent.data(), 1, strContent.size(), stdout) != strContent.size() || fflush(stdout) != 0) {
      strError = strShown + ": cannot write: " + strerror(errno);
      return kInfoWriteFailed;
    }
    return kInfoOk;
  }
  LinkEnd end;
  if (!follow_links(strOutput, end)) {
    strError = strShown + ": cannot create: " + strerror(errno);
    return kInfoWriteFailed;
  }
  if (end.kind == LinkEnd::Kind::kDirectory) {
    strError = strShown + ": cannot create: " + strerror(EISDIR);
    return kInfoWriteFailed;
  }
  // A file (or nothing) gets a new file beside it, renamed over it once
  // complete; a link stays a link. Devices, FIFOs, sockets and files another
  // process holds open (/dev/stdout) are written as they are.
  AsideFile aside;
  const bool bAside = !(end.bOpenFile || end.kind == LinkEnd::Kind::kOther || end.kind == LinkEnd::Kind::kBlockDevice);
  FilePtr fpFile;
  if (bAside) {
    const int fd = aside.Create(end);
    fpFile.reset(fd < 0 ? nullptr : fdopen(fd, "wb"));
    if (!fpFile && fd >= 0) {
      const int err = errno;
      close_descriptor(fd);
      errno = err;
    }
  } else {
    fpFile.reset(fopen(strOutput.c_str(), "wb"));
  }
  if (!fpFile) {
    strError = strShown + ": cannot create: " + strerror(errno);
    return kInfoWriteFailed;
  }
  bool bWritten = fwrite(strContent.data(), 1, strContent.size(), fpFile.get()) == strContent.size();
  int err = errno;
  if (!CloseChecked(fpFile) && bWritten) {
    bWritten = false;
    err = errno;
  }
  if (!bWritten) {
    strError = strShown + ": cannot write: " + strerror(err);
    return kInfoWriteFailed;
  }
  if (bAside && !aside.Commit()) {
    strError = strShown + ": cannot create: " + strerror(errno);
    return kInfoWriteFailed;
  }
  return kInfoOk;
}
