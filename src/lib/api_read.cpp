// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// An item's data read out of an open image: through a callback, holes as
// lengths; a range into a buffer; or into a file replaced in one step.
#include <nettle/sha2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/api_error.h"
#include "lib/api_image.h"
#include "lib/chunk_reader.h"
#include "lib/file_walk.h"
#include "lib/output_file.h"
#include "lib/progress.h"
#include "lib/sparse_file.h"

namespace zarvok {

namespace {

zarvok_status ReadFailure(const zarvok_image* image, size_t i, int err, zarvok_error* error) {
  const std::string strWhy =
      ApiItemLabel(image, i) + ": cannot read: " + (err ? strerror(err) : "unexpected end of file");
  return Fail(error, Problem(ZARVOK_E_READ, ZARVOK_STEP_ITEM_DATA, ZARVOK_DETAIL_NONE, err, int64_t(i), 0, 0, strWhy));
}

// Walks item i's data: the refusals of every reader first, then the data
// and holes in order to sinks. errno as the walk left it.
WalkEnd WalkItem(const zarvok_image* image, size_t i, const ExtentSinks& sinks) {
  const ByteRange range = ItemDataRange(image->vecItems[i]);
  if (range.llSize < 1) return WalkEnd::kDone;
  uint64_t ulHanded = 0;
  return WalkExtents(image->file.Fd(), range.ulOffset, uint64_t(range.llSize), WalkMode::kPositioned, sinks,
                     ulHanded);
}

}  // namespace

zarvok_status ReadItemInto(const zarvok_image* image, size_t i, const ExtentSinks& sinks, bool& bStopped,
                           zarvok_error* error) {
  bStopped = false;
  if (const zarvok_status status = CheckItemArgument(image, i, error)) return status;
  if (const zarvok_status status = CheckItemInImage(image, i, error)) return status;
  switch (WalkItem(image, i, sinks)) {
    case WalkEnd::kDone:
      return ZARVOK_OK;
    case WalkEnd::kStopped:
      bStopped = true;
      return ZARVOK_E_CANCELLED;
    case WalkEnd::kFileEnded:
      return ReadFailure(image, i, 0, error);
    case WalkEnd::kReadFailed:
      return ReadFailure(image, i, errno, error);
  }
  return ZARVOK_E_INTERNAL;
}

}  // namespace zarvok

using namespace zarvok;

namespace zarvok {

namespace {

// How a replacing write of an output ended, as the API reports it (a read
// of the image that failed is the caller's to report).
zarvok_status OutputFailure(const OutputOutcome& outcome, const std::string& strOutput, int64_t llItem,
                            zarvok_error* error) {
  const std::string strShown = ApiShown(strOutput);
  auto failure = [&](zarvok_status status, zarvok_step step, zarvok_detail detail, int err, const std::string& strWhy,
                     const std::string& strPath) {
    return Fail(error, Problem(status, step, detail, err, llItem, 0, 0, strWhy, strPath));
  };
  switch (outcome.fault) {
    case OutputOutcome::Fault::kNone:
      return ZARVOK_OK;
    case OutputOutcome::Fault::kIsImage:
      return failure(ZARVOK_E_SAME_FILE, ZARVOK_STEP_OUTPUT, ZARVOK_DETAIL_NONE, 0, strShown + ": is the image itself",
                     strOutput);
    case OutputOutcome::Fault::kRefusedLink:
      return failure(ZARVOK_E_UNSAFE_OUTPUT, ZARVOK_STEP_OUTPUT, ZARVOK_DETAIL_SYMLINK, outcome.err,
                     strShown + ": not following another user's symbolic link in a shared directory: " +
                         ApiShown(outcome.strLink),
                     outcome.strLink);
    case OutputOutcome::Fault::kCreate:
      return failure(ZARVOK_E_OPEN, ZARVOK_STEP_OUTPUT, ZARVOK_DETAIL_NONE, outcome.err,
                     strShown + ": cannot create: " + strerror(outcome.err), strOutput);
    case OutputOutcome::Fault::kRename:
      return failure(ZARVOK_E_WRITE, ZARVOK_STEP_PLACE_OUTPUT, ZARVOK_DETAIL_NONE, outcome.err,
                     strShown + ": cannot rename into place: " + strerror(outcome.err), strOutput);
    case OutputOutcome::Fault::kRead:
      return failure(ZARVOK_E_READ, ZARVOK_STEP_ITEM_DATA, ZARVOK_DETAIL_NONE, outcome.err, "cannot read the image",
                     "");
    case OutputOutcome::Fault::kWrite:
      return failure(ZARVOK_E_WRITE, ZARVOK_STEP_OUTPUT, ZARVOK_DETAIL_NONE, outcome.err,
                     strShown + ": cannot write: " + strerror(outcome.err), strOutput);
  }
  return ZARVOK_E_INTERNAL;
}

std::string HexText(const uint8_t* p) {
  static const char kDigits[] = "0123456789abcdef";
  std::string str;
  for (size_t k = 0; k < ZARVOK_SHA256_SIZE; ++k) {
    str += kDigits[p[k] >> 4];
    str += kDigits[p[k] & 15];
  }
  return str;
}

}  // namespace

}  // namespace zarvok

extern "C" {

zarvok_status zarvok_read_item(const zarvok_image* image, size_t i, zarvok_sink_fn sink, void* user,
                               zarvok_error* error) {
  if (!sink) return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0, "no sink"));
  try {
    ExtentSinks sinks;
    sinks.hole = [&](uint64_t n) { return sink(user, nullptr, n) == 0; };
    sinks.data = [&](const uint8_t* p, size_t n) { return sink(user, p, n) == 0; };
    bool bStopped = false;
    const zarvok_status status = ReadItemInto(image, i, sinks, bStopped, error);
    if (bStopped)
      return Fail(error, Problem(ZARVOK_E_CANCELLED, ZARVOK_STEP_ITEM_DATA, ZARVOK_DETAIL_NONE, 0, int64_t(i), 0, 0,
                          "stopped by the sink"));
    return status;
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

zarvok_status zarvok_read_item_at(const zarvok_image* image, size_t i, uint64_t pos, void* buf, size_t size,
                                  zarvok_error* error) {
  if (const zarvok_status status = CheckItemArgument(image, i, error)) return status;
  if (!buf && size > 0)
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, int64_t(i), 0, 0, "no buffer"));
  if (const zarvok_status status = CheckItemInImage(image, i, error)) return status;
  const ByteRange range = ItemDataRange(image->vecItems[i]);
  const uint64_t ulData = range.llSize > 0 ? uint64_t(range.llSize) : 0;
  if (pos > ulData || size > ulData - pos)
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, int64_t(i), ulData,
                        pos + size, "a range past the item's data"));
  if (size == 0) return ZARVOK_OK;
  const ssize_t got = ReadFullAt(image->file.Fd(), buf, size, range.ulOffset + pos);
  if (got < 0 || size_t(got) != size) return ReadFailure(image, i, got < 0 ? errno : 0, error);
  return ZARVOK_OK;
}

zarvok_status zarvok_extract(const zarvok_image* image, size_t i, const char* out_path, zarvok_error* error) {
  if (const zarvok_status status = CheckItemArgument(image, i, error)) return status;
  if (!out_path || !*out_path)
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, int64_t(i), 0, 0,
                        "no output path"));
  if (const zarvok_status status = CheckItemInImage(image, i, error)) return status;
  try {
    const ByteRange range = ItemDataRange(image->vecItems[i]);
    Progress progress(image->progress, image->progress_user, range.llSize > 0 ? uint64_t(range.llSize) : 0);
    const OutputOutcome outcome = WriteReplacing(out_path, image->file.Fd(), [&](FILE* fp) {
      return image->file.CopyItemData(image->vecItems[i], fp, &progress);
    });
    if (outcome.fault == OutputOutcome::Fault::kRead) return ReadFailure(image, i, outcome.err, error);
    return OutputFailure(outcome, out_path, int64_t(i), error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

zarvok_status zarvok_write_file(const char* out_path, const void* data, size_t size, const zarvok_image* image,
                                zarvok_error* error) {
  if (!out_path || !*out_path || (size && !data))
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0,
                               "no output path or no data"));
  try {
    const OutputOutcome outcome = WriteReplacing(out_path, image ? image->file.Fd() : -1, [&](FILE* fp) {
      return fwrite(data, 1, size, fp) == size ? CopyFault::kNone : CopyFault::kWriteFailed;
    });
    return OutputFailure(outcome, out_path, -1, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

zarvok_status zarvok_extract_checked(const zarvok_image* image, size_t i, const char* out_path,
                                     const uint8_t sha256[ZARVOK_SHA256_SIZE], zarvok_error* error) {
  if (const zarvok_status status = CheckItemArgument(image, i, error)) return status;
  if (!out_path || !*out_path || !sha256)
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, int64_t(i), 0, 0,
                               !sha256 ? "no digest" : "no output path"));
  if (const zarvok_status status = CheckItemInImage(image, i, error)) return status;
  try {
    const ByteRange range = ItemDataRange(image->vecItems[i]);
    const uint64_t ulData = range.llSize > 0 ? uint64_t(range.llSize) : 0;
    Progress progress(image->progress, image->progress_user, ulData);
    uint8_t found[ZARVOK_SHA256_SIZE];
    bool bMismatch = false;
    int errRead = 0;
    const OutputOutcome outcome = WriteReplacing(out_path, image->file.Fd(), [&](FILE* fp) {
      // The bytes hashed are the bytes written, from one walk of the data.
      sha256_ctx ctx;
      sha256_init(&ctx);
      if (fflush(fp) != 0) return CopyFault::kWriteFailed;
      SparseWriter out(fileno(fp));
      static const uint8_t kZeros[64 * 1024] = {};
      ExtentSinks sinks;
      sinks.progress = &progress;
      sinks.hole = [&](uint64_t n) {
        for (uint64_t left = n; left > 0;) {
          const size_t m = size_t(std::min<uint64_t>(left, sizeof kZeros));
          sha256_update(&ctx, m, kZeros);
          left -= m;
        }
        return out.WriteZeros(n);
      };
      sinks.data = [&](const uint8_t* p, size_t n) {
        sha256_update(&ctx, n, p);
        return out.Write(p, n);
      };
      uint64_t ulHanded = 0;
      const WalkEnd end = ulData == 0 ? WalkEnd::kDone
                                      : WalkExtents(image->file.Fd(), range.ulOffset, ulData, WalkMode::kPositioned,
                                                    sinks, ulHanded);
      if (end == WalkEnd::kFileEnded || end == WalkEnd::kReadFailed) {
        errRead = end == WalkEnd::kFileEnded ? 0 : errno;
        errno = errRead;
        return CopyFault::kReadFailed;
      }
      if (end == WalkEnd::kStopped || !out.Finish()) {
        errno = out.Error();
        return CopyFault::kWriteFailed;
      }
      sha256_digest(&ctx, ZARVOK_SHA256_SIZE, found);
      if (memcmp(found, sha256, ZARVOK_SHA256_SIZE) != 0) {
        // Not renamed into place: the aside file goes with the failure.
        bMismatch = true;
        errno = 0;
        return CopyFault::kWriteFailed;
      }
      return CopyFault::kNone;
    });
    if (bMismatch)
      return Fail(error, Problem(ZARVOK_E_DIGEST_MISMATCH, ZARVOK_STEP_PLACE_OUTPUT, ZARVOK_DETAIL_NONE, 0,
                                 int64_t(i), 0, 0,
                                 ApiItemLabel(image, i) + ": sha256 " + HexText(found) + ", not " + HexText(sha256),
                                 out_path));
    if (outcome.fault == OutputOutcome::Fault::kRead) return ItemReadFailed(image, i, errRead, error);
    if (outcome.fault == OutputOutcome::Fault::kNone) return ZARVOK_OK;
    return OutputFailure(outcome, out_path, int64_t(i), error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

}  // extern "C"
