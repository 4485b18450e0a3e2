// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "zarvok/pack.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "lib/item_tables.h"
#include "lib/os/linux/aside_file.h"
#include "lib/os/linux/file_handle.h"
#include "lib/os/linux/platform.h"
#include "lib/paths.h"
#include "lib/text_escape.h"
#include "zarvok/checksum_trailer.h"
#include "zarvok/console.h"
#include "zarvok/input_files.h"
#include "zarvok/payload.h"

namespace zarvok::cli {

namespace {

// The tables of the image being built: its items in image order and the
// partitions of its parameter file. The one instance of each in the process,
// emptied when the command starts; every function below -pack is handed the
// one it works on.
std::vector<QVIMAGE_ITEM> g_vecPackItems;
std::vector<PARAM_PART_INFO> g_vecPartItems;

constexpr const char kPackageFile[] = "package-file";

struct PackRun {
  std::string strPath;         // source directory, ending in '/'
  std::string strFwPath;       // image path, unchanged
  std::string strPackagePath;  // strPath + "package-file"
  std::string strListPath;     // the package list read: the named one, else strPackagePath
  std::string strParamPath;    // the parameter file read
  size_t uiParamInputAt = std::string::npos;  // where the list's text starts in strParamPath
  const std::string* strPackParam = nullptr;  // the user's package list, if named
  std::vector<std::string> vecReadPaths;      // per item, the file its content is read from
};

// The file read for the file text strText. A named list stands for the
// directory's own package-file, under any spelling that leads to that entry
// (a "." component, a symbolic link to it, the name in another case where
// the file system folds case), as a copy of it standing there would. A hard
// link is another entry and keeps its own content.
std::string ReadPathOf(const PackRun& run, const std::string& strText) {
  std::string strFile = run.strPath + strText;
  if (run.strPackParam && path_reaches_entry(strFile, run.strPath, kPackageFile)) return *run.strPackParam;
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
PackStatus RefuseImageOverInput(const PackRun& run, const std::vector<QVIMAGE_ITEM>& vecItems) {
  FileIdentity idImage;
  if (!file_identity(run.strFwPath, idImage)) return PackStatus::kNone;  // nothing there to destroy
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
      return PackStatus::kImageIsInput;
    }
  }
  for (size_t i = 0; i < vecItems.size(); ++i) {
    FileIdentity id;
    if (file_identity(run.vecReadPaths[i], id) && id == idImage) {
      print_error("Error:<PackImage> the image would overwrite an input,file=%s!",
                  EchoPath(run.strPath + ItemFileText(vecItems[i]), run.strPath.size()).c_str());
      return PackStatus::kImageIsInput;
    }
  }
  return PackStatus::kNone;
}

// The reader unwraps the parameter container by the item's name alone, so a
// content shared between the parameter item and an item of another name would
// come back wrong for one of them: plain data cut by 12 bytes, or the
// container written over the parameter file's place.
PackStatus RefuseSharedParameter(const std::vector<QVIMAGE_ITEM>& vecItems, const std::vector<long long>& vecSharedWith) {
  size_t uiEarlier = 0, uiLater = 0;
  if (!FindParameterSharing(vecItems, vecSharedWith, uiEarlier, uiLater)) return PackStatus::kNone;
  print_error("Error:<PackImage> %s and %s share a file but only one is the parameter!",
              EchoText(ItemNameText(vecItems[uiEarlier])).c_str(), EchoText(ItemNameText(vecItems[uiLater])).c_str());
  return PackStatus::kParameterShared;
}

// The image being written: a new file beside the image path (beside what
// its symbolic link leads to), renamed over it only once complete, so that
// a failure or a signal leaves the file there as it was; or a block device,
// written in place.
struct ImageOutput {
  AsideFile aside;  // declared first: the stream is closed before the file is removed
  FilePtr fp;
};

PackStatus OpenImage(const PackRun& run, ImageOutput& out) {
  LinkEnd end;
  if (follow_links(run.strFwPath, end)) {
    switch (end.kind) {
      case LinkEnd::Kind::kOther:
        // A FIFO would hold the run for ever, or feed a reader a stream it
        // cannot take apart; a socket or a character device takes no image.
        print_error("Error:<PackImage> the image is neither a regular file nor a block device,file=%s!",
                    run.strFwPath.c_str());
        return PackStatus::kImageKindRefused;
      case LinkEnd::Kind::kBlockDevice:
        out.fp.reset(fopen(run.strFwPath.c_str(), "wb+"));
        break;
      case LinkEnd::Kind::kDirectory:
        errno = EISDIR;
        break;
      case LinkEnd::Kind::kNone:
      case LinkEnd::Kind::kRegular: {
        UniqueFd fd(out.aside.Create(end));
        if (fd) out.fp = StreamOf(fd, "wb+");
        break;
      }
    }
  } else if (end.bRefusedLink) {
    // A neighbour's link in a shared directory: neither its target nor a new
    // file where it points. Its text came from that neighbour: escaped whole.
    print_error("Error:<PackImage> not following another user's symbolic link in a shared directory,link=%s!",
                EscapeForTerminal(end.strPath, TabRule::kKeep).c_str());
    return PackStatus::kImageLinkRefused;
  }
  if (!out.fp) {
    print_error("Error:<PackImage> open/create file failed,err=%d,file=%s!", errno, run.strFwPath.c_str());
    return PackStatus::kImageCreateFailed;
  }
  return PackStatus::kNone;
}

// Steps from the package list to the finished image.
PackStatus BuildImage(PackRun& run) {
  if (!ParsePackageFile(run.strListPath, g_vecPackItems).Ok()) return PackStatus::kPackageListFailed;
  if (g_vecPackItems.size() > kMaxItemCount) {
    print_error("Error:<PackImage> too many items(%d),at most %d!", int(g_vecPackItems.size()), int(kMaxItemCount));
    return PackStatus::kTooManyItems;
  }
  run.vecReadPaths.reserve(g_vecPackItems.size());
  for (const QVIMAGE_ITEM& item : g_vecPackItems) run.vecReadPaths.push_back(ReadPathOf(run, ItemFileText(item)));

  reset_flash_offset(g_vecPackItems, kUnsetFlashOffset);
  int nParam = FindItem(g_vecPackItems, "parameter");
  if (nParam < 0) {
    run.strParamPath = run.strPath + "parameter";
  } else {
    run.strParamPath = run.vecReadPaths[size_t(nParam)];
    // Its text came from the list, unless the named list stands in for it.
    if (!run.strPackParam || run.strParamPath != *run.strPackParam) run.uiParamInputAt = run.strPath.size();
  }
  QVIMAGE_HDR imageHeader;
  memset(&imageHeader, 0, sizeof imageHeader);
  imageHeader.tag = kImageTag;
  if (!ParseParamFile(imageHeader, run.strParamPath, g_vecPackItems, g_vecPartItems, run.uiParamInputAt).Ok())
    return PackStatus::kParamFileFailed;
  if (!set_parameter_offset(g_vecPackItems)) {
    print_error("Error:<PackImage> set_parameter_offset no found parameter!");
    return PackStatus::kNoParameterItem;
  }
  int nOverlap = found_error_partition(g_vecPartItems);
  if (nOverlap >= 0) {
    print_error("Error:<PackImage> %s was overlapped in the parameter!", EchoText(g_vecPartItems[nOverlap].name).c_str());
    return PackStatus::kPartitionsOverlap;
  }
  // Which earlier item each one shares its content with, for both passes:
  // texts that match ignoring case, naming one file.
  const std::vector<long long> vecSharedWith =
      FirstItemsOfSameFile(g_vecPackItems, [&run](size_t i) { return FileKeyOf(run.vecReadPaths[i]); });
  PackStatus status = RefuseSharedParameter(g_vecPackItems, vecSharedWith);
  if (status == PackStatus::kNone) status = RefuseImageOverInput(run, g_vecPackItems);
  if (status != PackStatus::kNone) return status;
  // What the item files as they stand, the list and the parameter file make
  // AddFile refuse is refused before anything is written.
  if (CheckItemsBeforeWriting(g_vecPackItems, run.strPath, run.vecReadPaths, vecSharedWith) != AddFileFault::kNone)
    return PackStatus::kItemFailed;

  ImageOutput out;
  status = OpenImage(run, out);
  if (status != PackStatus::kNone) return status;
  FILE* fpImage = out.fp.get();
  const size_t n = g_vecPackItems.size();
  const uint_32 uiReservedSize = ReservedSizeFor(n);
  SetItemCount(imageHeader, n);
  // The header area is reserved by the seek alone and written last.
  fseeko(fpImage, uiReservedSize, SEEK_SET);
  PayloadStream payload(fpImage);
  for (size_t i = 0; i < n; ++i)
    if (AddFile(fpImage, g_vecPackItems, run.strPath, i, vecSharedWith[i], payload, run.vecReadPaths[i]) !=
        AddFileFault::kNone)
      return PackStatus::kItemFailed;

  // The image ends where the payload does (a block device goes on past it).
  const long long llLength = (long long)payload.image.Position();
  SetImageLength(imageHeader, uint64_t(llLength));
  fseeko(fpImage, 0, SEEK_SET);
  uint_8 header[kHeaderDiskSize];
  EncodeHeader(imageHeader, header);
  if (fwrite(header, 1, sizeof header, fpImage) != sizeof header) {
    print_error("Error:<PackImage> write head info failed,err=%d!", errno);
    return PackStatus::kHeaderWriteFailed;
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
    for (uint64_t ulLeft = uiReservedSize - RecordsEnd(n); ulLeft > 0 && bWritten;) {
      const size_t uiPart = ulLeft < sizeof zeros ? size_t(ulLeft) : sizeof zeros;
      bWritten = fwrite(zeros, 1, uiPart, fpImage) == uiPart;
      ulLeft -= uiPart;
    }
  }
  if (!bWritten || fflush(fpImage) != 0) {
    print_error("Error:<PackImage> write head info failed,err=%d!", errno);
    return PackStatus::kHeaderWriteFailed;
  }

  const ImageCrc imageCrc = ImageCrcFromParts(uiHeadCrc, n, uiReservedSize, payload.crc);
  printf("Add CRC...\n");
  if (AddCRC32(fpImage, llLength, imageCrc.crc, imageCrc.llCovered) != TrailerFault::kNone)
    return PackStatus::kTrailerFailed;
  if (!CloseChecked(out.fp)) {
    print_error("Error:<AddCRC32> write crc failed,err=%d!", errno);
    return PackStatus::kTrailerFailed;
  }
  // No fsync: this guards against the failures and signals of the run, and
  // waiting for the disk would cost several times the copy itself.
  if (!out.aside.Path().empty() && !out.aside.Commit()) {
    print_error("Error:<PackImage> the image cannot be put in place,err=%d,file=%s!", errno, run.strFwPath.c_str());
    return PackStatus::kImageNotPlaced;
  }
  printf("Make firmware OK!\n");
  return PackStatus::kNone;
}

PackStatus PackSteps(const PackRequest& request) {
  PackRun run;
  run.strPath = NormalizeDirPath(request.strSourceDir);
  run.strFwPath = request.strImage;
  g_vecPackItems.clear();
  g_vecPartItems.clear();
  run.strPackagePath = run.strPath + kPackageFile;
  run.strListPath = run.strPackagePath;
  if (request.strList) {
    // Read where it is: nothing is written inside the source directory.
    run.strPackParam = &*request.strList;
    if (!exist_file(*run.strPackParam)) {
      print_error("Error:<PackImage> your package-file is not existed!(file=%s)", run.strPackParam->c_str());
      return PackStatus::kNamedListMissing;
    }
    run.strListPath = *run.strPackParam;
  }
  return BuildImage(run);
}

}  // namespace

PackStatus PackImage(const PackRequest& request) {
  printf("------ PACKAGE ------\n");
  // An allocation that fails (an address-space limit, say) is reported as any
  // other failure, and the new image file goes with the unwinding.
  try {
    return PackSteps(request);
  } catch (const std::bad_alloc&) {
    print_error("Error:<PackImage> out of memory!");
    return PackStatus::kOutOfMemory;
  } catch (const std::exception&) {
    print_error("Error:<PackImage> internal error!");
    return PackStatus::kInternalError;
  }
}

}  // namespace zarvok::cli
