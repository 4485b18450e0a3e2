// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "zarvok/unpack.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "lib/os/linux/platform.h"
#include "lib/paths.h"
#include "lib/text_escape.h"
#include "zarvok/console.h"

namespace zarvok::cli {

// -unpack's statuses have no -2 any more, "the image cannot be opened again
// for the copies": the copies read the handle that was verified.

ImageFault CheckImageFile(const char* strFile, QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems,
                          ImageFile& image) {
  printf("Check file... ");
  ImageCheck check;
  ImageFault fault = image.Open(strFile, check);
  if (fault == ImageFault::kNone) fault = image.Verify(hdr, vecItems, check);
  if (check.bCrcPassed) printf("OK\r\n");
  switch (fault) {
    case ImageFault::kNone:
      break;
    case ImageFault::kCrcMismatch:
      print_error("Error:<CheckImageFile> check crc failed!");
      break;
    case ImageFault::kBadTag:
      print_error("Error:<CheckImageFile> invalid tag!");
      break;
    case ImageFault::kItemCount:
      print_error("Error:<CheckImageFile> invalid item count(%lld)!", (long long)check.llItemCount);
      break;
    case ImageFault::kTableRead:
    case ImageFault::kTrailerRead:
      print_error("Error:<CheckImageFile> read file failed,err=%d!", check.err);
      break;
    case ImageFault::kNotRegular:
      print_error("Error:<CheckImageFile> not a regular file!");
      break;
    case ImageFault::kOpenFailed:
      print_error("Error:<CheckImageFile> open file failed,err=%d!", check.err);
      break;
  }
  return fault;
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

UnpackFileFault UnpackFile(const ImageFile& image, UnpackDestination& dest, const QVIMAGE_ITEM* pItem) {
  const std::string strStored = ItemFileText(*pItem);
  if (!StoredNameIsSafe(strStored)) {
    print_error("Error:<UnpackFile> unsafe file name,file=%s!", EchoText(strStored).c_str());
    return UnpackFileFault::kOutputFailed;
  }
  const UnpackTarget target = UnpackTargetOf(strStored);
  const std::string strFileDir = target.bInSubdir ? dest.strDir + kUnpackSubdir + "/" : dest.strDir;
  const std::string strFilePath = strFileDir + target.strBase;
  // The image's texts are shown escaped on every line (EchoText).
  const std::string strShownPath = EchoPath(strFilePath, strFileDir.size());
  const int fdDir = dest.DirFor(target.bInSubdir);
  if (fdDir < 0) {
    print_error("Error:<UnpackFile> open/create file failed,err=%d,file=%s!", errno, strShownPath.c_str());
    return UnpackFileFault::kOutputFailed;
  }
  // The output must not be the image being read (unpacking an image into its
  // own directory, with an item of its name), whichever way it is reached.
  bool bIsImage = SameFile(strFilePath, image.Fd());
  // Created in the directory held open, never through a link standing there.
  UniqueFd fdOut(bIsImage ? -1 : open_output_at(fdDir, target.strBase, image.Fd(), bIsImage));
  if (bIsImage) {
    print_error("Error:<UnpackFile> the output would overwrite the image,file=%s!", strShownPath.c_str());
    return UnpackFileFault::kOutputFailed;
  }
  FilePtr fpOut = fdOut ? StreamOf(fdOut, "wb") : nullptr;
  if (!fpOut) {
    print_error("Error:<UnpackFile> open/create file failed,err=%d,file=%s!", errno, strShownPath.c_str());
    return UnpackFileFault::kOutputFailed;
  }
  // The parameter item's line gives where its container starts and how long
  // the file inside is.
  printf("%s\toffset=0x%llX\tsize=0x%llX\r\n", EchoText(strStored).c_str(), (unsigned long long)GetItemOffset(*pItem),
         (unsigned long long)ItemDataRange(*pItem).llSize);
  UnpackFileFault fault = FaultOf(image.CopyItemData(*pItem, fpOut.get()));
  if (!CloseChecked(fpOut) && fault == UnpackFileFault::kNone) fault = UnpackFileFault::kWriteFailed;
  if (fault != UnpackFileFault::kNone) print_error("Error:<UnpackFile> read/write file failed,Err(%d)!", int(fault));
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

UnpackStatus UnpackSteps(const UnpackRequest& request) {
  std::vector<QVIMAGE_ITEM> vecItems;
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  // Opened once: every copy reads the file that was verified, whatever takes
  // its path meanwhile.
  ImageFile image;
  if (CheckImageFile(request.strImage.c_str(), hdr, vecItems, image) != ImageFault::kNone)
    return UnpackStatus::kCheckFailed;
  std::string strOutputDir = NormalizeDirPath(request.strDestDir);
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
    if (kind == PathKind::kSymlink) {
      print_error("Error:<UnpackImage> the output directory is a symbolic link,dir=%s%s!", strOutputDir.c_str(),
                  kUnpackSubdir);
      return UnpackStatus::kDestinationRefused;
    }
    if (kind == PathKind::kDirectory && owned_by_other_user_at(dest.fdDir.get(), kUnpackSubdir)) {
      print_error("Error:<UnpackImage> the output directory belongs to another user,dir=%s%s!",
                  EscapeForTerminal(strOutputDir, TabRule::kKeep).c_str(), kUnpackSubdir);
      return UnpackStatus::kDestinationRefused;
    }
  }
  printf("------- UNPACK ------\r\n");
  for (int i = 0; i < hdr.item_count; ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    // The whole size decides: an item of exactly 4 GiB (or a multiple) has a
    // zero low word and would otherwise be left out behind an OK.
    if (GetItemSize(item) == 0) continue;
    if (UnpackFile(image, dest, &item) != UnpackFileFault::kNone) return UnpackStatus::kItemFailed;
  }
  printf("Unpack firmware OK!\r\n");
  return UnpackStatus::kNone;
}

}  // namespace

UnpackStatus UnpackImage(const UnpackRequest& request) {
  // An allocation that fails (an address-space limit, a table of many items)
  // ends the command with an error line, never with an abort.
  try {
    return UnpackSteps(request);
  } catch (const std::bad_alloc&) {
    print_error("Error:<UnpackImage> out of memory!");
    return UnpackStatus::kOutOfMemory;
  } catch (const std::exception&) {
    print_error("Error:<UnpackImage> internal error!");
    return UnpackStatus::kInternalError;
  }
}

}  // namespace zarvok::cli
