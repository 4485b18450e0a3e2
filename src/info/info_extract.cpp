// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_extract.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display_text.h"
#include "os/linux/file_handle.h"
#include "image_reader.h"
#include "os/linux/aside_file.h"
#include "os/linux/platform.h"

namespace {

// Whether the output of --extract is the image that was opened: a path that
// names it, or a standard output the shell opened on it ("1<>image",
// ">>image").
bool OutputIsImage(const ImageInfo& info, const std::string& strOutput, bool bStdout) {
  return bStdout ? SameFile(info.image->Fd(), fileno(stdout)) : SameFile(strOutput, info.image->Fd());
}

}  // namespace

int ExtractItem(const ImageInfo& info, const std::string& strName, const std::string& strOutput,
                std::string& strError) {
  size_t index = 0;
  while (index < info.vecItems.size() && !EqualsNoCase(ItemNameText(info.vecItems[index]).c_str(), strName.c_str()))
    ++index;
  if (index == info.vecItems.size()) {
    strError = DisplayText(info.strPath) + ": no item named \"" + DisplayText(strName) + "\"";
    return kInfoNotFound;
  }
  return ExtractItemAt(info, index, strOutput, strError);
}

int ExtractItemAt(const ImageInfo& info, size_t index, const std::string& strOutput, std::string& strError) {
  if (index >= info.vecItems.size()) {
    strError = DisplayText(info.strPath) + Format(": no item #%zu (the image has %zu items)", index, info.vecItems.size());
    return kInfoNotFound;
  }
  const QVIMAGE_ITEM& item = info.vecItems[index];
  // A damaged image shown all the same (--no-verify) may place an item
  // beyond its end: nothing is read from outside.
  if (index < info.vecContentInImage.size() && !info.vecContentInImage[index]) {
    strError = DisplayText(info.strPath) + Format(": item #%zu (%s): its content lies outside the image; not written",
                                                  index, DisplayText(ItemNameText(item)).c_str());
    return kInfoDamaged;
  }
  const bool bStdout = strOutput == "-";
  if (OutputIsImage(info, strOutput, bStdout)) {
    strError = (bStdout ? std::string("standard output") : DisplayText(strOutput)) +
               ": is the image itself; not overwritten";
    return kInfoWriteFailed;
  }
  const std::string strShown = bStdout ? std::string("standard output") : DisplayText(strOutput);
  // A file (or nothing) at FILE gets a new file written beside it and renamed
  // over it once the item is complete: a failure or a signal leaves the old
  // one as it was and nothing half written. A link at FILE stays a link; what
  // it leads to is replaced. A device, a FIFO, a socket or a file another
  // process holds open (/dev/stdout) is written as it is.
  AsideFile aside;
  bool bAside = false;
  // Closed, and the hidden file removed, on every way out, an exception
  // (out of memory) included.
  FilePtr fpFile;
  if (!bStdout) {
    LinkEnd end;
    if (!follow_links(strOutput, end)) {
      strError = strShown + ": cannot create: " + strerror(errno);
      return kInfoWriteFailed;
    }
    if (end.kind == LinkEnd::Kind::kDirectory) {
      strError = strShown + ": cannot create: " + strerror(EISDIR);
      return kInfoWriteFailed;
    }
    // /dev/stdout and its kin are standard output by another name.
    if (end.bOpenFile || end.kind == LinkEnd::Kind::kOther || end.kind == LinkEnd::Kind::kBlockDevice) {
      fpFile.reset(fopen(strOutput.c_str(), "wb"));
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
  // The same data -unpack writes: the parameter item without its framing.
  CopyFault copied = info.image->CopyItemData(item, bStdout ? stdout : fpFile.get());
  int err = errno;
  bool bClosed = bStdout ? fflush(stdout) == 0 : CloseChecked(fpFile);
  if (copied == CopyFault::kNone && !bClosed) {
    copied = CopyFault::kWriteFailed;
    err = errno;
  }
  if (copied == CopyFault::kReadFailed) {
    strError = DisplayText(info.strPath) + ": cannot read: " + ReadErrorText(err);
    return kInfoUnreadable;
  }
  if (copied != CopyFault::kNone) {
    strError = strShown + ": cannot write: " + strerror(err);
    return kInfoWriteFailed;
  }
  if (bAside && !aside.Commit()) {
    strError = strShown + ": cannot create: " + strerror(errno);
    return kInfoWriteFailed;
  }
  return kInfoOk;
}
