// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/unpack.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "lib/os/linux/platform.h"
#include "lib/paths.h"

namespace zarvok {

// -unpack's statuses have no -2 any more, "the image cannot be opened again
// for the copies": the copies read the handle that was verified.

ImageFault CheckImageFile(const char* strFile, QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems,
                          ImageFile& image, ImageCheck& check) {
  ImageFault fault = image.Open(strFile, check);
  if (fault == ImageFault::kNone) fault = image.Verify(hdr, vecItems, check);
  return fault;
}

Failure CheckFailure(ImageFault fault, const ImageCheck& check) {
  Failure failure;
  failure.step = check.bCrcPassed ? ZARVOK_STEP_TABLE : ZARVOK_STEP_CRC;
  failure.sys_errno = check.err;
  switch (fault) {
    case ImageFault::kNone:
      failure.status = ZARVOK_OK;
      break;
    case ImageFault::kCrcMismatch:
      failure.status = ZARVOK_E_CRC_MISMATCH;
      failure.sys_errno = 0;
      failure.expected = check.uiStoredCrc;
      failure.found = check.uiComputedCrc;
      break;
    case ImageFault::kBadTag:
      failure.status = ZARVOK_E_NOT_IMAGE;
      failure.sys_errno = 0;
      break;
    case ImageFault::kItemCount:
      failure.status = ZARVOK_E_DAMAGED_TABLE;
      failure.detail = ZARVOK_DETAIL_COUNT_TOO_LARGE;
      failure.sys_errno = 0;
      failure.found = uint64_t(check.llItemCount);
      break;
    case ImageFault::kTableRead:
    case ImageFault::kTrailerRead:
      // errno as the failed call left it: the line shows it whatever it is.
      failure.status = check.bIoError ? ZARVOK_E_READ : ZARVOK_E_TRUNCATED;
      break;
    case ImageFault::kNotRegular:
      failure.status = ZARVOK_E_NOT_REGULAR;
      failure.step = ZARVOK_STEP_OPEN_IMAGE;
      failure.sys_errno = 0;
      break;
    case ImageFault::kOpenFailed:
      failure.status = ZARVOK_E_OPEN;
      failure.step = ZARVOK_STEP_OPEN_IMAGE;
      break;
  }
  return failure;
}

UnpackDestination::UnpackDestination(const std::string& strPath)
    : strDir(strPath), fdDir(open_directory(strDir)), errDir(errno) {}

int UnpackDestination::DirFor(bool bInSubdir) {
  if (!fdDir) {
    errno = errDir;
    return -1;
  }
  if (!bInSubdir) return fdDir.get();
  if (!fdSubdir) fdSubdir.reset(open_subdirectory_at(fdDir.get(), kUnpackSubdir));
  return fdSubdir.get();
}

namespace {

UnpackFileFault FaultOf(CopyFault fault) {
  switch (fault) {
    case CopyFault::kNone: return UnpackFileFault::kNone;
    case CopyFault::kReadFailed: return UnpackFileFault::kReadFailed;
    case CopyFault::kWriteFailed: return UnpackFileFault::kWriteFailed;
  }
  return UnpackFileFault::kReadFailed;
}

}  // namespace

UnpackFileFault UnpackFile(Events& events, const ImageFile& image, UnpackDestination& dest,
                           const QVIMAGE_ITEM* pItem, int64_t llIndex) {
  const std::string strStored = ItemFileText(*pItem);
  const std::string strName = ItemNameText(*pItem);
  zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
  event.item = llIndex;
  event.name = TextOf(strName);
  event.file = TextOf(strStored);
  auto fail = [&](zarvok_status status, zarvok_step step, zarvok_detail detail, int err) {
    events.Fail(Fault(status, step, detail, err), event);
  };
  const StoredNameFault nameFault = StoredNameFaultOf(strStored);
  if (nameFault != StoredNameFault::kNone) {
    fail(ZARVOK_E_UNSAFE_NAME, ZARVOK_STEP_OUTPUT, StoredNameDetail(nameFault), 0);
    return UnpackFileFault::kOutputFailed;
  }
  const UnpackTarget target = UnpackTargetOf(strStored);
  const std::string strFileDir = target.bInSubdir ? dest.strDir + kUnpackSubdir + "/" : dest.strDir;
  const std::string strFilePath = strFileDir + target.strBase;
  // The part of the path from the image: after the directory.
  SetPath(event, EventPath{strFilePath, strFileDir.size()});
  const int fdDir = dest.DirFor(target.bInSubdir);
  if (fdDir < 0) {
    fail(ZARVOK_E_OPEN, ZARVOK_STEP_OUTPUT, ZARVOK_DETAIL_NONE, errno);
    return UnpackFileFault::kOutputFailed;
  }
  // The output must not be the image being read (unpacking an image into its
  // own directory, with an item of its name), whichever way it is reached.
  bool bIsImage = SameFile(strFilePath, image.Fd());
  // Created in the directory held open, never through a link standing there.
  UniqueFd fdOut(bIsImage ? -1 : open_output_at(fdDir, target.strBase, image.Fd(), bIsImage));
  if (bIsImage) {
    fail(ZARVOK_E_SAME_FILE, ZARVOK_STEP_OUTPUT, ZARVOK_DETAIL_NONE, 0);
    return UnpackFileFault::kOutputFailed;
  }
  FilePtr fpOut = fdOut ? StreamOf(fdOut, "wb") : nullptr;
  if (!fpOut) {
    fail(ZARVOK_E_OPEN, ZARVOK_STEP_OUTPUT, ZARVOK_DETAIL_NONE, errno);
    return UnpackFileFault::kOutputFailed;
  }
  // Where the parameter item's container starts and how long the file
  // inside is.
  zarvok_event extract = event;
  extract.kind = ZARVOK_EVENT_ITEM_EXTRACT;
  extract.offset = GetItemOffset(*pItem);
  extract.size = ItemDataRange(*pItem).llSize;
  if (!events.Emit(extract)) {
    events.Cancel(ZARVOK_STEP_OUTPUT);
    return UnpackFileFault::kCancelled;
  }
  UnpackFileFault fault = FaultOf(image.CopyItemData(*pItem, fpOut.get(), events.GetProgress()));
  const int err = errno;
  if (!CloseChecked(fpOut) && fault == UnpackFileFault::kNone) fault = UnpackFileFault::kWriteFailed;
  if (fault == UnpackFileFault::kReadFailed) fail(ZARVOK_E_READ, ZARVOK_STEP_ITEM_DATA, ZARVOK_DETAIL_NONE, err);
  if (fault == UnpackFileFault::kWriteFailed) fail(ZARVOK_E_WRITE, ZARVOK_STEP_OUTPUT, ZARVOK_DETAIL_NONE, errno);
  return fault;
}

namespace {

// Whether an item to be written goes into the subdirectory.
bool AnyItemInSubdir(const QVIMAGE_HDR& hdr, const std::vector<QVIMAGE_ITEM>& vecItems) {
  for (int i = 0; i < hdr.item_count; ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    if (GetItemSize(item) != 0 && UnpackTargetOf(ItemFileText(item)).bInSubdir) return true;
  }
  return false;
}

UnpackStatus UnpackSteps(Events& events, const ImageFile& image, const QVIMAGE_HDR& hdr,
                         const std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDestDir) {
  std::string strOutputDir = NormalizeDirPath(strDestDir);
  if (!exist_dir(strOutputDir)) create_dir(strOutputDir);
  // Held open for the whole run: what the outputs are created in cannot be
  // swapped for another directory meanwhile. One that cannot be opened shows
  // at the first item, as a file that cannot be created there.
  UnpackDestination dest(strOutputDir);
  // Items would go through a link standing where the subdirectory belongs,
  // possibly out of the destination, or into a directory whose owner could
  // swap them afterwards: refused before anything is written.
  if (dest.fdDir && AnyItemInSubdir(hdr, vecItems)) {
    const PathKind kind = path_kind_at(dest.fdDir.get(), kUnpackSubdir);
    const std::string strSubdir = strOutputDir + kUnpackSubdir;
    zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
    SetPath(event, EventPath{strSubdir, strOutputDir.size()});
    if (kind == PathKind::kSymlink) {
      events.Fail(Fault(ZARVOK_E_UNSAFE_OUTPUT, ZARVOK_STEP_DESTINATION, ZARVOK_DETAIL_SYMLINK), event);
      return UnpackStatus::kDestinationRefused;
    }
    if (kind == PathKind::kDirectory && owned_by_other_user_at(dest.fdDir.get(), kUnpackSubdir)) {
      events.Fail(Fault(ZARVOK_E_UNSAFE_OUTPUT, ZARVOK_STEP_DESTINATION, ZARVOK_DETAIL_OTHER_OWNER), event);
      return UnpackStatus::kDestinationRefused;
    }
  }
  if (!events.Emit(BlankEvent(ZARVOK_EVENT_UNPACK_START))) {
    events.Cancel(ZARVOK_STEP_DESTINATION);
    return UnpackStatus::kCancelled;
  }
  for (int i = 0; i < hdr.item_count; ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    // The whole size decides: an item of exactly 4 GiB (or a multiple) has a
    // zero low word and would otherwise be left out behind an OK.
    if (GetItemSize(item) == 0) continue;
    switch (UnpackFile(events, image, dest, &item, i)) {
      case UnpackFileFault::kNone:
        break;
      case UnpackFileFault::kCancelled:
        return UnpackStatus::kCancelled;
      default:
        return UnpackStatus::kItemFailed;
    }
  }
  return UnpackStatus::kNone;
}

}  // namespace

UnpackStatus UnpackImage(Events& events, const ImageFile& image, const QVIMAGE_HDR& hdr,
                         const std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDestDir) {
  // An allocation that fails (an address-space limit, a table of many items)
  // ends the command with an error line, never with an abort.
  try {
    return UnpackSteps(events, image, hdr, vecItems, strDestDir);
  } catch (const std::bad_alloc&) {
    events.Fail(Fault(ZARVOK_E_NO_MEMORY));
    return UnpackStatus::kOutOfMemory;
  } catch (const std::exception&) {
    events.Fail(Fault(ZARVOK_E_INTERNAL));
    return UnpackStatus::kInternalError;
  }
}

}  // namespace zarvok
