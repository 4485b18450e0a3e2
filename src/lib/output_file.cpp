// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/output_file.h"

#include <cerrno>

#include "lib/os/linux/aside_file.h"
#include "lib/os/linux/file_handle.h"
#include "lib/os/linux/platform.h"

namespace zarvok {

namespace {

OutputOutcome Outcome(OutputOutcome::Fault fault, int err) {
  OutputOutcome outcome;
  outcome.fault = fault;
  outcome.err = err;
  return outcome;
}

}  // namespace

OutputOutcome WriteReplacing(const std::string& strOutput, int fdImage, const std::function<CopyFault(FILE*)>& write) {
  using Fault = OutputOutcome::Fault;
  // A path that names the image: never written over.
  if (SameFile(strOutput, fdImage)) return Outcome(Fault::kIsImage, 0);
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
  LinkEnd end;
  if (!follow_links(strOutput, end)) {
    // A neighbour's link in a shared directory leads nowhere we write.
    OutputOutcome outcome = Outcome(end.bRefusedLink ? Fault::kRefusedLink : Fault::kCreate, errno);
    if (end.bRefusedLink) outcome.strLink = end.strPath;
    return outcome;
  }
  if (end.kind == LinkEnd::Kind::kDirectory) return Outcome(Fault::kCreate, EISDIR);
  if (end.bOpenFile || end.kind == LinkEnd::Kind::kOther || end.kind == LinkEnd::Kind::kBlockDevice) {
    // What is opened decides, before it is truncated: the path may lead to
    // the image since the look above.
    bool bIsImage = false;
    UniqueFd fd(open_output_in_place(strOutput, fdImage, bIsImage));
    if (bIsImage) return Outcome(Fault::kIsImage, 0);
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
  if (!fpFile) return Outcome(Fault::kCreate, errno);
  CopyFault written = write(fpFile.get());
  int err = errno;
  const bool bClosed = CloseChecked(fpFile);
  if (written == CopyFault::kNone && !bClosed) {
    written = CopyFault::kWriteFailed;
    err = errno;
  }
  if (written == CopyFault::kReadFailed) return Outcome(Fault::kRead, err);
  if (written != CopyFault::kNone) return Outcome(Fault::kWrite, err);
  if (bAside && !aside.Commit()) return Outcome(Fault::kRename, errno);
  return OutputOutcome();
}

}  // namespace zarvok
