// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_output.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "display_text.h"
#include "info_progress.h"

namespace zarvok::info {

namespace {

// Whether standard output is the file the image is read through.
bool StdoutIsImage(const ImageInfo& info) {
  return info.image && SameFile(zarvok_image_fd(info.image.get()), fileno(stdout));
}

// A failed write of an output, strShown as messages show the output.
int OutputFailed(const ImageInfo& info, const zarvok_error& error, const std::string& strShown,
                 std::string& strError) {
  switch (error.status) {
    case ZARVOK_E_NO_MEMORY:
      throw std::bad_alloc();
    case ZARVOK_E_SAME_FILE:
      strError = OutputIsImageText(strShown);
      return kInfoWriteFailed;
    case ZARVOK_E_UNSAFE_OUTPUT:
      strError = strShown + ": not following another user's symbolic link in a shared directory: " +
                 DisplayText(error.path);
      return kInfoWriteFailed;
    case ZARVOK_E_READ:
      strError = DisplayText(info.strPath) + ": cannot read: " + ReadErrorText(error.sys_errno);
      return kInfoUnreadable;
    case ZARVOK_E_OPEN:
      strError = strShown + ": cannot create: " + strerror(error.sys_errno);
      return kInfoWriteFailed;
    case ZARVOK_E_WRITE:
      strError = strShown + (error.step == ZARVOK_STEP_PLACE_OUTPUT ? ": cannot create: " : ": cannot write: ") +
                 strerror(error.sys_errno);
      return kInfoWriteFailed;
    default:
      strError = strShown + ": cannot write: " + error.message;
      return kInfoWriteFailed;
  }
}

// Standard output, flushed: kInfoOk, or why it could not be written.
int Flushed(bool bWritten, int err, std::string& strError) {
  const bool bFlushed = fflush(stdout) == 0;
  if (bWritten && !bFlushed) err = errno;
  if (bWritten && bFlushed) return kInfoOk;
  strError = std::string("standard output: cannot write: ") + strerror(err);
  return kInfoWriteFailed;
}

// Item data to standard output, holes as the zeros they read as.
struct StdoutSink {
  int err = 0;
  static int Take(void* user, const void* data, uint64_t size) {
    auto* sink = static_cast<StdoutSink*>(user);
    static const char kZeros[65536] = {};
    while (size > 0) {
      const size_t n = data ? size_t(size) : size_t(std::min<uint64_t>(size, sizeof kZeros));
      if (fwrite(data ? data : kZeros, 1, n, stdout) != n) {
        sink->err = errno;
        return 1;
      }
      size -= n;
    }
    return 0;
  }
};

}  // namespace

std::string OutputIsImageText(const std::string& strShown) {
  return strShown + ": is the image itself; not overwritten";
}

int WriteItemOutput(const ImageInfo& info, size_t index, const std::string& strOutput, std::string& strError) {
  zarvok_error error;
  if (strOutput != "-") {
    InfoProgress().Start();
    const zarvok_status status = zarvok_extract(info.image.get(), index, strOutput.c_str(), &error);
    InfoProgress().Clear();
    if (status == ZARVOK_OK) return kInfoOk;
    return OutputFailed(info, error, DisplayText(strOutput), strError);
  }
  // A standard output the shell opened on the image ("1<>image",
  // ">>image"): never written over.
  if (StdoutIsImage(info)) {
    strError = OutputIsImageText("standard output");
    return kInfoWriteFailed;
  }
  StdoutSink sink;
  const zarvok_status status = zarvok_read_item(info.image.get(), index, StdoutSink::Take, &sink, &error);
  if (status == ZARVOK_E_CANCELLED) return Flushed(false, sink.err, strError);
  if (status != ZARVOK_OK) return OutputFailed(info, error, "standard output", strError);
  return Flushed(true, 0, strError);
}

int WriteItemOutputChecked(const ImageInfo& info, size_t index, const std::string& strOutput, const Sha256& sha256,
                           bool& bMismatch, std::string& strError) {
  zarvok_error error;
  bMismatch = false;
  InfoProgress().Start();
  const zarvok_status status =
      zarvok_extract_checked(info.image.get(), index, strOutput.c_str(), sha256.data(), &error);
  InfoProgress().Clear();
  if (status == ZARVOK_OK) return kInfoOk;
  if (status == ZARVOK_E_DIGEST_MISMATCH) {
    bMismatch = true;
    return kInfoDamaged;
  }
  return OutputFailed(info, error, DisplayText(strOutput), strError);
}

int WriteOutputFile(const ImageInfo& info, const std::string& strOutput, const std::string& strContent,
                    std::string& strError) {
  zarvok_error error;
  if (strOutput != "-") {
    if (zarvok_write_file(strOutput.c_str(), strContent.data(), strContent.size(), info.image.get(), &error) ==
        ZARVOK_OK)
      return kInfoOk;
    return OutputFailed(info, error, DisplayText(strOutput), strError);
  }
  if (StdoutIsImage(info)) {
    strError = OutputIsImageText("standard output");
    return kInfoWriteFailed;
  }
  const bool bWritten = fwrite(strContent.data(), 1, strContent.size(), stdout) == strContent.size();
  return Flushed(bWritten, errno, strError);
}

}  // namespace zarvok::info
