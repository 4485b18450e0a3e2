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
#include "os/linux/aside_file.h"
#include "os/linux/platform.h"
#include "paths.h"
#include "payload.h"

namespace {

// PackImage's statuses, by the step that failed. Two causes share -8.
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
constexpr int kImageKindRefused = -18;
constexpr int kImageNotPlaced = -19;

constexpr const char kPackageFile[] = "package-file";

struct PackRun {
  std::string strPath;         // source directory, ending in '/'
  std::string strFwPath;       // image path, unchanged
  std::string strPackagePath;  // strPath + "package-file"
  std::string strListPath;     // the package list read: the named one, else strPackagePath
  std::string strParamPath;    // the parameter file read
  size_t uiParamInputAt = std::string::npos;  // where the list's text starts in strParamPath
  const char* strPackParam = nullptr;         // the user's package list, if named
  std::vector<std::string> vecReadPaths;      // per item, the file its content is read from
};

// The file read for the file text strText. A named list stands for the
// directory's own package-file, under any spelling that leads to that entry
// (a "." component, a symbolic link to it, the name in another case where
// the file system folds case), as a copy of it standing there would. A hard
// link is another entry and keeps its own content.
std::string ReadPathOf(const PackRun& run, const std::string& strText) {
  std::string strFile = run.strPath + strText;
  if (run.strPackParam && path_reaches_entry(strFile, run.strPath, kPackageFile)) return run.strPackParam;
  return strFile;
}

// What stands at an item's file, for telling apart files whose texts match
// ignoring case.
ItemFileKey FileKeyOf(const std::string& strFile) {
  ItemFileKey key;
  FileIdentity id;
  if (file_identity(strFile, id)) {
    key.state = ItemFileKey::State::kFound;
    key.dev = id.dev;
    key.ino = id.ino;
  } else if (errno == ENOENT || errno == ENOTDIR) {
    key.state = ItemFileKey::State::kMissing;
  }
  return key;
}

// The image path must not name any file that packing reads: the finished
// image replaces what stands there (or what its link leads to).
int RefuseImageOverInput(const PackRun& run) {
  FileIdentity idImage;
  if (!file_identity(run.strFwPath, idImage)) return 0;  // nothing there to destroy
  // Each input: the file read, and how the message shows it.
  struct Input {
    const std::string& strRead;
    std::string strShown;
  };
  std::vector<Input> inputs = {{run.strPackagePath, run.strPackagePath},
                               {run.strParamPath, EchoPath(run.strParamPath, run.uiParamInputAt)}};
  if (run.strPackParam) inputs.push_back({run.strListPath, run.strListPath});
  for (const Input& input : inputs) {
    FileIdentity id;
    if (file_identity(input.strRead, id) && id == idImage) {
      print_error("Error:<PackImage> the image would overwrite an input,file=%s!", input.strShown.c_str());
      return kImageIsInput;
    }
  }
  for (size_t i = 0; i < g_vecPackItems.size(); ++i) {
    FileIdentity id;
    if (file_identity(run.vecReadPaths[i], id) && id == idImage) {
      print_error("Error:<PackImage> the image would overwrite an input,file=%s!",
                  EchoPath(run.strPath + ItemFileText(g_vecPackItems[i]), run.strPath.size()).c_str());
      return kImageIsInput;
    }
  }
  return 0;
}

// The reader unwraps the parameter container by the item's name alone, so a
// content shared between the parameter item and an item of another name would
// come back wrong for one of them: plain data cut by 12 bytes, or the
// container written over the parameter file's place.
int RefuseSharedParameter(const std::vector<long long>& vecSharedWith) {
  size_t uiEarlier = 0, uiLater = 0;
  if (!FindParameterSharing(g_vecPackItems, vecSharedWith, uiEarlier, uiLater)) return 0;
  print_error("Error:<PackImage> %s and %s share a file but only one is the parameter!",
              EchoText(ItemNameText(g_vecPackItems[uiEarlier])).c_str(),
              EchoText(ItemNameText(g_vecPackItems[uiLater])).c_str());
  return kParameterShared;
}

// The image being written: a new file beside the image path (beside what
// its symbolic link leads to), renamed over it only once complete, so that
// a failure or a signal leaves the file there as it was; or a block device,
// written in place.
struct ImageOutput {
  AsideFile aside;  // declared first: the stream is closed before the file is removed
  FilePtr fp;
};

int OpenImage(const PackRun& run, ImageOutput& out) {
  LinkEnd end;
  int fd = -1;
  if (follow_links(run.strFwPath, end)) {
    switch (end.kind) {
      case LinkEnd::Kind::kOther:
        // A FIFO would hold the run for ever, or feed a reader a stream it
        // cannot take apart; a socket or a character device takes no image.
        print_error("Error:<PackImage> the image is neither a regular file nor a block device,file=%s!",
                    run.strFwPath.c_str());
        return kImageKindRefused;
      case LinkEnd::Kind::kBlockDevice:
        out.fp.reset(fopen(run.strFwPath.c_str(), "wb+"));
        break;
      case LinkEnd::Kind::kDirectory:
        errno = EISDIR;
        break;
      case LinkEnd::Kind::kNone:
      case LinkEnd::Kind::kRegular:
        fd = out.aside.Create(end);
        if (fd >= 0) {
          out.fp.reset(fdopen(fd, "wb+"));
          if (!out.fp) {
            const int err = errno;
            close_descriptor(fd);
            errno = err;
          }
        }
        break;
    }
  }
  if (!out.fp) {
    print_error("Error:<PackImage> open/create file failed,err=%d,file=%s!", errno, run.strFwPath.c_str());
    return kImageCreateFailed;
  }
  return 0;
}

// Steps from the package list to the finished image.
int BuildImage(PackRun& run) {
  if (ParsePackageFile(run.strListPath) != 0) return kPackageListFailed;
  if (g_vecPackItems.size() > kMaxItemCount) {
    print_error("Error:<PackImage> too many items(%d),at most %d!", int(g_vecPackItems.size()), int(kMaxItemCount));
    return kTooManyItems;
  }
  run.vecReadPaths.reserve(g_vecPackItems.size());
  for (const QVIMAGE_ITEM& item : g_vecPackItems) run.vecReadPaths.push_back(ReadPathOf(run, ItemFileText(item)));

  reset_flash_offset(kUnsetFlashOffset);
  int nParam = FindItem("parameter");
  if (nParam < 0) {
    run.strParamPath = run.strPath + "parameter";
  } else {
    run.strParamPath = run.vecReadPaths[size_t(nParam)];
    // Its text came from the list, unless the named list stands in for it.
    if (!run.strPackParam || run.strParamPath != run.strPackParam) run.uiParamInputAt = run.strPath.size();
  }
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
  // Which earlier item each one shares its content with, for both passes:
  // texts that match ignoring case, naming one file.
  const std::vector<long long> vecSharedWith =
      FirstItemsOfSameFile(g_vecPackItems, [&run](size_t i) { return FileKeyOf(run.vecReadPaths[i]); });
  if (int status = RefuseSharedParameter(vecSharedWith)) return status;
  if (int status = RefuseImageOverInput(run)) return status;
  // What the list and the parameter file alone make AddFile refuse is refused
  // before anything is written.
  if (CheckItemsBeforeWriting(run.vecReadPaths, vecSharedWith) != 0) return kItemFailed;

  ImageOutput out;
  if (int status = OpenImage(run, out)) return status;
  FILE* fpImage = out.fp.get();
  const size_t n = g_vecPackItems.size();
  g_reservedSize = ReservedSizeFor(n);
  SetItemCount(imageHeader, n);
  // The header area is reserved by the seek alone and written last.
  fseeko(fpImage, g_reservedSize, SEEK_SET);
  PayloadStream payload(fpImage);
  for (size_t i = 0; i < n; ++i)
    if (AddFile(fpImage, run.strPath, int(i), vecSharedWith[i], payload, run.vecReadPaths[i]) != 0)
      return kItemFailed;

  // The image ends where the payload does (a block device goes on past it).
  const long long llLength = (long long)payload.image.Position();
  SetImageLength(imageHeader, uint64_t(llLength));
  fseeko(fpImage, 0, SEEK_SET);
  uint_8 header[kHeaderDiskSize];
  EncodeHeader(imageHeader, header);
  if (fwrite(header, 1, sizeof header, fpImage) != sizeof header) {
    print_error("Error:<PackImage> write head info failed,err=%d!", errno);
    return kHeaderWriteFailed;
  }
  uint_32 uiHeadCrc = CRC_32(header, sizeof header);
  // The records are checked as they reach the file: a buffered write that
  // fails there would otherwise leave an image with a broken table.
  bool bWritten = true;
  for (const QVIMAGE_ITEM& item : g_vecPackItems) {
    uint_8 record[kItemDiskSize];
    EncodeItem(item, record);
    bWritten = bWritten && fwrite(record, 1, sizeof record, fpImage) == sizeof record;
    uiHeadCrc = Crc32Update(uiHeadCrc, record, sizeof record);
  }
  // A device keeps its old bytes where a new file holds nothing: the rest of
  // the header area is written as the zeros it must read as.
  if (out.aside.Path().empty()) {
    static const uint_8 zeros[kBlockSize] = {};
    for (uint64_t ulLeft = g_reservedSize - RecordsEnd(n); ulLeft > 0 && bWritten;) {
      const size_t uiPart = ulLeft < sizeof zeros ? size_t(ulLeft) : sizeof zeros;
      bWritten = fwrite(zeros, 1, uiPart, fpImage) == uiPart;
      ulLeft -= uiPart;
    }
  }
  if (!bWritten || fflush(fpImage) != 0) {
    print_error("Error:<PackImage> write head info failed,err=%d!", errno);
    return kHeaderWriteFailed;
  }

  const ImageCrc imageCrc = ImageCrcFromParts(uiHeadCrc, n, g_reservedSize, payload.crc);
  printf("Add CRC...\n");
  if (AddCRC32(fpImage, llLength, imageCrc.crc, imageCrc.llCovered) != 0) return kTrailerFailed;
  if (!CloseChecked(out.fp)) {
    print_error("Error:<AddCRC32> write crc failed,err=%d!", errno);
    return kTrailerFailed;
  }
  // No fsync: this guards against the failures and signals of the run, and
  // waiting for the disk would cost several times the copy itself.
  if (!out.aside.Path().empty() && !out.aside.Commit()) {
    print_error("Error:<PackImage> the image cannot be put in place,err=%d,file=%s!", errno, run.strFwPath.c_str());
    return kImageNotPlaced;
  }
  printf("Make firmware OK!\n");
  return 0;
}

int PackSteps(int argc, char** argv) {
  PackRun run;
  run.strPath = NormalizeDirPath(argv[2]);
  run.strFwPath = argv[3];
  g_vecPackItems.clear();
  g_vecPartItems.clear();
  run.strPackagePath = run.strPath + kPackageFile;
  run.strListPath = run.strPackagePath;
  if (argc >= 5) {
    // Read where it is: nothing is written inside the source directory.
    run.strPackParam = argv[4];
    if (!exist_file(run.strPackParam)) {
      print_error("Error:<PackImage> your package-file is not existed!(file=%s)", run.strPackParam);
      return kNamedListMissing;
    }
    run.strListPath = run.strPackParam;
  }
  return BuildImage(run);
}

}  // namespace

int PackImage(int argc, char** argv) {
  printf("------ PACKAGE ------\n");
  // An allocation that fails (an address-space limit, say) is reported as any
  // other failure, and the new image file goes with the unwinding.
  try {
    return PackSteps(argc, argv);
  } catch (const std::bad_alloc&) {
    print_error("Error:<PackImage> out of memory!");
    return kOutOfMemory;
  } catch (const std::exception&) {
    print_error("Error:<PackImage> internal error!");
    return kInternalError;
  }
}
