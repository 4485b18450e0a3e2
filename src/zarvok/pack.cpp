// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "pack.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "checksum_trailer.h"
#include "console.h"
#include "file_handle.h"
#include "input_files.h"
#include "item_tables.h"
#include "os/linux/platform.h"
#include "package_swap.h"
#include "paths.h"
#include "payload.h"

namespace {

// PackImage's statuses, by the step that failed (the swap of a named list
// has its own, package_swap.h). Two causes share -8.
constexpr int kImageCreateFailed = -1;
constexpr int kPackageListFailed = -2;
constexpr int kParamFileFailed = -3;
constexpr int kItemFailed = -4;
constexpr int kHeaderWriteFailed = -5;
constexpr int kTrailerFailed = -6;
constexpr int kNoParameterItem = -7;
constexpr int kPartitionsOverlap = -8;
constexpr int kNamedListMissing = -8;
constexpr int kTooManyItems = -9;
constexpr int kImageIsInput = -10;
constexpr int kParameterShared = -13;
constexpr int kOutOfMemory = -16;
constexpr int kInternalError = -17;

struct PackRun {
  std::string strPath;         // source directory, ending in '/'
  std::string strFwPath;       // image path, unchanged
  std::string strPackagePath;  // strPath + "package-file"
  std::string strBackupPath;   // strPath + "pack.tmp"
  std::string strParamPath;
  size_t uiParamInputAt = std::string::npos;  // where the list's text starts in strParamPath
  const char* strPackParam = nullptr;  // the user's package list, if named
};

// Whether the image path names pack.tmp of the source directory, whether or
// not anything is there yet.
bool IsBackupPath(const PackRun& run) {
  const size_t slash = run.strFwPath.rfind('/');
  const std::string strBase = slash == std::string::npos ? run.strFwPath : run.strFwPath.substr(slash + 1);
  const std::string strDir = slash == std::string::npos ? std::string(".") : run.strFwPath.substr(0, slash + 1);
  return strBase == "pack.tmp" && SameFile(strDir, run.strPath);
}

// The image path must not name any file that packing reads or restores from:
// creating the image truncates it.
int RefuseImageOverInput(const PackRun& run) {
  FileIdentity idImage;
  if (!file_identity(run.strFwPath, idImage)) {  // nothing there to destroy
    if (run.strPackParam && IsBackupPath(run)) {
      // A later run would take the image for a list left there by a killed run.
      print_error("Error:<PackImage> the image cannot be pack.tmp while a named package list is used,file=%s!",
                  run.strFwPath.c_str());
      return kImageIsInput;
    }
    return 0;
  }
  // Each input with where the part the package list gave starts (EchoPath).
  std::vector<std::pair<std::string, size_t>> inputs = {{run.strPackagePath, std::string::npos},
                                                        {run.strParamPath, run.uiParamInputAt}};
  if (run.strPackParam) {
    inputs.emplace_back(run.strPackParam, std::string::npos);
    inputs.emplace_back(run.strBackupPath, std::string::npos);  // the directory's own list, set aside
  }
  for (const QVIMAGE_ITEM& item : g_vecPackItems) inputs.emplace_back(run.strPath + ItemFileText(item), run.strPath.size());
  for (const auto& input : inputs) {
    if (SameFile(input.first, run.strFwPath)) {
      print_error("Error:<PackImage> the image would overwrite an input,file=%s!",
                  EchoPath(input.first, input.second).c_str());
      return kImageIsInput;
    }
  }
  return 0;
}

// The reader unwraps the parameter container by the item's name alone, so a
// content shared between the parameter item and an item of another name would
// come back wrong for one of them: plain data cut by 12 bytes, or the
// container written over the parameter file's place.
int RefuseSharedParameter() {
  size_t uiEarlier = 0, uiLater = 0;
  if (!FindParameterSharing(g_vecPackItems, uiEarlier, uiLater)) return 0;
  print_error("Error:<PackImage> %s and %s share a file but only one is the parameter!",
              EchoText(ItemNameText(g_vecPackItems[uiEarlier])).c_str(),
              EchoText(ItemNameText(g_vecPackItems[uiLater])).c_str());
  return kParameterShared;
}

// Steps from the package list to the finished image; the caller restores the
// directory's package list afterwards whatever this returns.
int BuildImage(PackRun& run) {
  if (ParsePackageFile(run.strPackagePath) != 0) return kPackageListFailed;
  if (g_vecPackItems.size() > kMaxItemCount) {
    print_error("Error:<PackImage> too many items(%d),at most %d!", int(g_vecPackItems.size()), int(kMaxItemCount));
    return kTooManyItems;
  }

  reset_flash_offset(kUnsetFlashOffset);
  int nParam = FindItem("parameter");
  run.strParamPath = run.strPath + (nParam >= 0 ? ItemFileText(g_vecPackItems[nParam]) : std::string("parameter"));
  if (nParam >= 0) run.uiParamInputAt = run.strPath.size();
  QVIMAGE_HDR imageHeader;
  memset(&imageHeader, 0, sizeof imageHeader);
  imageHeader.tag = kImageTag;
  if (ParseParamFile(imageHeader, run.strParamPath, run.uiParamInputAt) != 0) return kParamFileFailed;
  if (!set_parameter_offset()) {
    print_error("Error:<PackImage> set_parameter_offset no found parameter!");
    return kNoParameterItem;
  }
  int nOverlap = found_error_partition();
  if (nOverlap >= 0) {
    print_error("Error:<PackImage> %s was overlapped in the parameter!", EchoText(g_vecPartItems[nOverlap].name).c_str());
    return kPartitionsOverlap;
  }
  if (int status = RefuseSharedParameter()) return status;
  if (int status = RefuseImageOverInput(run)) return status;
  // Which earlier item each one shares its content with, for both passes.
  const std::vector<long long> vecSharedWith = FirstItemsOfSameFile(g_vecPackItems);
  // What the list and the parameter file alone make AddFile refuse is refused
  // before an image of that name is truncated.
  if (CheckItemsBeforeWriting(run.strPath, vecSharedWith) != 0) return kItemFailed;

  FilePtr fpImage(fopen(run.strFwPath.c_str(), "wb+"));
  if (!fpImage) {
    print_error("Error:<PackImage> open/create file failed,err=%d,file=%s!", errno, run.strFwPath.c_str());
    return kImageCreateFailed;
  }
  const size_t n = g_vecPackItems.size();
  g_reservedSize = ReservedSizeFor(n);
  SetItemCount(imageHeader, n);
  // The header area is reserved by the seek alone and written last.
  fseeko(fpImage.get(), g_reservedSize, SEEK_SET);
  PayloadStream payload(fpImage.get());
  for (size_t i = 0; i < n; ++i)
    if (AddFile(fpImage.get(), run.strPath, int(i), vecSharedWith[i], payload) != 0) return kItemFailed;

  fseeko(fpImage.get(), 0, SEEK_END);
  SetImageLength(imageHeader, uint64_t(ftello(fpImage.get())));
  fseeko(fpImage.get(), 0, SEEK_SET);
  uint_8 header[kHeaderDiskSize];
  EncodeHeader(imageHeader, header);
  if (fwrite(header, 1, sizeof header, fpImage.get()) != sizeof header) {
    print_error("Error:<PackImage> write head info failed,err=%d!", errno);
    return kHeaderWriteFailed;
  }
  uint_32 uiHeadCrc = CRC_32(header, sizeof header);
  // The records and the close are checked too: a buffered write that fails
  // there would otherwise leave an image with a broken table behind an OK.
  bool bWritten = true;
  for (const QVIMAGE_ITEM& item : g_vecPackItems) {
    uint_8 record[kItemDiskSize];
    EncodeItem(item, record);
    bWritten = bWritten && fwrite(record, 1, sizeof record, fpImage.get()) == sizeof record;
    uiHeadCrc = Crc32Update(uiHeadCrc, record, sizeof record);
  }
  if (!bWritten || !CloseChecked(fpImage)) {
    print_error("Error:<PackImage> write head info failed,err=%d!", errno);
    return kHeaderWriteFailed;
  }

  const ImageCrc imageCrc = ImageCrcFromParts(uiHeadCrc, n, g_reservedSize, payload.crc);
  printf("Add CRC...\n");
  if (AddCRC32(run.strFwPath.c_str(), imageCrc.crc, imageCrc.llCovered) != 0) return kTrailerFailed;
  printf("Make firmware OK!\n");
  return 0;
}

// Steps 2 to the end, the swap of a named package list included; the caller
// puts the directory's list back.
int PackSteps(int argc, char** argv, bool& bSwapped) {
  PackRun run;
  run.strPath = NormalizeDirPath(argv[2]);
  run.strFwPath = argv[3];
  g_vecPackItems.clear();
  g_vecPartItems.clear();
  run.strPackagePath = run.strPath + "package-file";
  run.strBackupPath = run.strPath + "pack.tmp";
  if (argc >= 5) {
    run.strPackParam = argv[4];
    if (!exist_file(run.strPackParam)) {
      print_error("Error:<PackImage> your package-file is not existed!(file=%s)", run.strPackParam);
      return kNamedListMissing;
    }
    bSwapped = true;
    if (int status = SwapInPackageList(run.strPath, run.strPackParam)) return status;
  }
  return BuildImage(run);
}

}  // namespace

int PackImage(int argc, char** argv) {
  printf("------ PACKAGE ------\n");
  bool bSwapped = false;
  int status;
  // Nothing may end the run without the directory's list put back; an
  // allocation that fails (an address-space limit, say) is reported as any
  // other failure.
  try {
    status = PackSteps(argc, argv, bSwapped);
  } catch (const std::bad_alloc&) {
    print_error("Error:<PackImage> out of memory!");
    status = kOutOfMemory;
  } catch (const std::exception&) {
    print_error("Error:<PackImage> internal error!");
    status = kInternalError;
  }
  if (bSwapped) status = RestorePackageList(status);
  return status;
}
