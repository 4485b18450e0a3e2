// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "unpack.h"

#include <cerrno>
#include <cstring>

#include "console.h"
#include "file_handle.h"
#include "image_reader.h"
#include "item_tables.h"
#include "os/linux/platform.h"
#include "paths.h"

namespace {

// UnpackFile's status for an output it refuses or cannot create; the copy's
// own are CopyFault's.
constexpr int kOutputFailed = -1;
// UnpackImage's statuses. -2, "the image cannot be opened again for the
// copies", no longer happens: the copies read the handle that was verified.
constexpr int kCheckFailed = -1;
constexpr int kItemFailed = -3;
constexpr int kDestinationRefused = -5;

}  // namespace

int CheckImageFile(const char* strFile, QVIMAGE_HDR& hdr, ImageFile& image) {
  printf("Check file... ");
  ImageCheck check;
  ImageFault fault = image.Open(strFile, check);
  if (fault == ImageFault::kNone) fault = image.Verify(hdr, g_vecPackItems, check);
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
  return int(fault);
}

UnpackDestination::UnpackDestination(const std::string& strPath) : strDir(strPath) {
  fdDir = open_directory(strDir);
  errDir = errno;
}

UnpackDestination::~UnpackDestination() {
  if (fdSubdir >= 0) close_descriptor(fdSubdir);
  if (fdDir >= 0) close_descriptor(fdDir);
}

int UnpackDestination::DirFor(bool bInSubdir) {
  if (fdDir < 0) {
    errno = errDir;
    return -1;
  }
  if (!bInSubdir) return fdDir;
  if (fdSubdir < 0) fdSubdir = open_subdirectory_at(fdDir, kUnpackSubdir);
  return fdSubdir;
}

int UnpackFile(const ImageFile& image, UnpackDestination& dest, const QVIMAGE_ITEM* pItem) {
  const std::string strStored = ItemFileText(*pItem);
  if (!StoredNameIsSafe(strStored)) {
    print_error("Error:<UnpackFile> unsafe file name,file=%s!", EchoText(strStored).c_str());
    return kOutputFailed;
  }
  const UnpackTarget target = UnpackTargetOf(strStored);
  const std::string strFileDir = target.bInSubdir ? dest.strDir + kUnpackSubdir + "/" : dest.strDir;
  const std::string strFilePath = strFileDir + target.strBase;
  // The image's texts are shown escaped on every line (EchoText).
  const std::string strShownPath = EchoPath(strFilePath, strFileDir.size());
  const int fdDir = dest.DirFor(target.bInSubdir);
  if (fdDir < 0) {
    print_error("Error:<UnpackFile> open/create file failed,err=%d,file=%s!", errno, strShownPath.c_str());
    return kOutputFailed;
  }
  // The output must not be the image being read (unpacking an image into its
  // own directory, with an item of its name), whichever way it is reached.
  bool bIsImage = SameFile(strFilePath, image.Fd());
  // Created in the directory held open, never through a link standing there.
  const int fdOut = bIsImage ? -1 : open_output_at(fdDir, target.strBase, image.Fd(), bIsImage);
  if (bIsImage) {
    print_error("Error:<UnpackFile> the output would overwrite the image,file=%s!", strShownPath.c_str());
    return kOutputFailed;
  }
  FilePtr fpOut(fdOut < 0 ? nullptr : fdopen(fdOut, "wb"));
  if (!fpOut) {
    print_error("Error:<UnpackFile> open/create file failed,err=%d,file=%s!", errno, strShownPath.c_str());
    if (fdOut >= 0) close_descriptor(fdOut);
    return kOutputFailed;
  }
  // The parameter item's line gives where its container starts and how long
  // the file inside is.
  printf("%s\toffset=0x%llX\tsize=0x%llX\r\n", EchoText(strStored).c_str(), (unsigned long long)GetItemOffset(*pItem),
         (unsigned long long)ItemDataRange(*pItem).llSize);
  int status = int(image.CopyItemData(*pItem, fpOut.get()));
  if (!CloseChecked(fpOut) && status == 0) status = int(CopyFault::kWriteFailed);
  if (status != 0) print_error("Error:<UnpackFile> read/write file failed,Err(%d)!", status);
  return status;
}

namespace {

// Whether an item to be written goes into the subdirectory.
bool AnyItemInSubdir(const QVIMAGE_HDR& hdr) {
  for (int i = 0; i < hdr.item_count; ++i) {
    const QVIMAGE_ITEM& item = g_vecPackItems[i];
    if (GetItemSize(item) != 0 && UnpackTargetOf(ItemFileText(item)).bInSubdir) return true;
  }
  return false;
}

}  // namespace

int UnpackImage(int argc, char** argv) {
  (void)argc;
  g_vecPackItems.clear();
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  // Opened once: every copy reads the file that was verified, whatever takes
  // its path meanwhile.
  ImageFile image;
  if (CheckImageFile(argv[2], hdr, image) != 0) return kCheckFailed;
  std::string strOutputDir = NormalizeDirPath(argv[3]);
  if (!exist_dir(strOutputDir)) create_dir(strOutputDir);
  // Held open for the whole run: what the outputs are created in cannot be
  // swapped for another directory meanwhile. One that cannot be opened shows
  // at the first item, as a file that cannot be created there.
  UnpackDestination dest(strOutputDir);
  // Items would go through a link standing where the subdirectory belongs,
  // possibly out of the destination: refused before anything is written.
  if (dest.fdDir >= 0 && path_kind_at(dest.fdDir, kUnpackSubdir) == PathKind::kSymlink && AnyItemInSubdir(hdr)) {
    print_error("Error:<UnpackImage> the output directory is a symbolic link,dir=%s%s!", strOutputDir.c_str(),
                kUnpackSubdir);
    return kDestinationRefused;
  }
  printf("------- UNPACK ------\r\n");
  for (int i = 0; i < hdr.item_count; ++i) {
    const QVIMAGE_ITEM& item = g_vecPackItems[i];
    // The whole size decides: an item of exactly 4 GiB (or a multiple) has a
    // zero low word and would otherwise be left out behind an OK.
    if (GetItemSize(item) == 0) continue;
    if (UnpackFile(image, dest, &item) != 0) return kItemFailed;
  }
  printf("Unpack firmware OK!\r\n");
  return 0;
}
