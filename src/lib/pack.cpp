// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/pack.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "lib/item_tables.h"
#include "lib/os/linux/aside_file.h"
#include "lib/os/linux/file_handle.h"
#include "lib/os/linux/platform.h"
#include "lib/checksum_trailer.h"
#include "lib/input_files.h"
#include "lib/paths.h"
#include "lib/payload.h"
#include "lib/progress.h"

namespace zarvok {

namespace {

constexpr const char kPackageFile[] = "package-file";

// One pack: its paths and the tables of the image being built, its items in
// image order and the partitions of its parameter file, all the call's own.
struct PackRun {
  explicit PackRun(Events& e) : events(e) {}
  Events& events;
  std::vector<QVIMAGE_ITEM> vecItems;
  std::vector<PARAM_PART_INFO> vecParts;
  std::string strPath;         // source directory, ending in '/'
  std::string strFwPath;       // image path, unchanged
  std::string strPackagePath;  // strPath + "package-file"
  std::string strListPath;     // the package list read: the named one, else strPackagePath
  std::string strParamPath;    // the parameter file read
  size_t uiParamInputAt = std::string::npos;  // where the list's text starts in strParamPath
  const std::string* strPackParam = nullptr;  // the user's package list, if named
  std::vector<std::string> vecReadPaths;      // per item, the file its content is read from
  zarvok_progress_fn progress = nullptr;
  void* progress_user = nullptr;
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
  auto refuse = [&](const EventPath& shown, int64_t llItem) {
    zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
    event.item = llItem;
    SetPath(event, shown);
    run.events.Fail(Fault(ZARVOK_E_SAME_FILE, ZARVOK_STEP_CREATE_IMAGE), event);
    return PackStatus::kImageIsInput;
  };
  // Each input: the file read, and how the event shows it.
  struct Input {
    const std::string& strRead;
    size_t uiInputAt;
  };
  std::vector<Input> inputs = {{run.strPackagePath, std::string::npos}, {run.strParamPath, run.uiParamInputAt}};
  if (run.strPackParam) inputs.push_back({run.strListPath, std::string::npos});
  for (const Input& input : inputs) {
    FileIdentity id;
    if (file_identity(input.strRead, id) && id == idImage) return refuse(EventPath{input.strRead, input.uiInputAt}, -1);
  }
  for (size_t i = 0; i < vecItems.size(); ++i) {
    FileIdentity id;
    if (file_identity(run.vecReadPaths[i], id) && id == idImage) {
      const std::string strShown = run.strPath + ItemFileText(vecItems[i]);
      return refuse(EventPath{strShown, run.strPath.size()}, int64_t(i));
    }
  }
  return PackStatus::kNone;
}

// The reader unwraps the parameter container by the item's name alone, so a
// content shared between the parameter item and an item of another name would
// come back wrong for one of them: plain data cut by 12 bytes, or the
// container written over the parameter file's place.
PackStatus RefuseSharedParameter(Events& events, const std::vector<QVIMAGE_ITEM>& vecItems,
                                 const std::vector<long long>& vecSharedWith) {
  size_t uiEarlier = 0, uiLater = 0;
  if (!FindParameterSharing(vecItems, vecSharedWith, uiEarlier, uiLater)) return PackStatus::kNone;
  const std::string strEarlier = ItemNameText(vecItems[uiEarlier]);
  const std::string strLater = ItemNameText(vecItems[uiLater]);
  zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
  event.item = int64_t(uiEarlier);
  event.other = int64_t(uiLater);
  event.name = TextOf(strEarlier);
  event.text = TextOf(strLater);
  events.Fail(Fault(ZARVOK_E_BAD_INPUT, ZARVOK_STEP_LAYOUT, ZARVOK_DETAIL_PARAMETER_SHARED), event);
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
  zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
  SetPath(event, EventPath{run.strFwPath});
  LinkEnd end;
  if (follow_links(run.strFwPath, end)) {
    switch (end.kind) {
      case LinkEnd::Kind::kOther:
        // A FIFO would hold the run for ever, or feed a reader a stream it
        // cannot take apart; a socket or a character device takes no image.
        run.events.Fail(Fault(ZARVOK_E_NOT_REGULAR, ZARVOK_STEP_CREATE_IMAGE), event);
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
    // file where it points. Its text came from that neighbour: none of it is
    // the caller's.
    SetPath(event, EventPath{end.strPath, 0});
    run.events.Fail(Fault(ZARVOK_E_UNSAFE_OUTPUT, ZARVOK_STEP_CREATE_IMAGE, ZARVOK_DETAIL_SYMLINK), event);
    return PackStatus::kImageLinkRefused;
  }
  if (!out.fp) {
    run.events.Fail(Fault(ZARVOK_E_OPEN, ZARVOK_STEP_CREATE_IMAGE, ZARVOK_DETAIL_NONE, errno), event);
    return PackStatus::kImageCreateFailed;
  }
  return PackStatus::kNone;
}

// Steps from the package list to the finished image.
PackStatus BuildImage(PackRun& run) {
  if (!ParsePackageFile(run.events, run.strListPath, run.vecItems).Ok()) return PackStatus::kPackageListFailed;
  if (run.vecItems.size() > kMaxItemCount) {
    Failure failure = Fault(ZARVOK_E_BAD_INPUT, ZARVOK_STEP_PACKAGE_LIST, ZARVOK_DETAIL_TOO_MANY_ITEMS);
    failure.expected = kMaxItemCount;
    failure.found = run.vecItems.size();
    run.events.Fail(failure);
    return PackStatus::kTooManyItems;
  }
  run.vecReadPaths.reserve(run.vecItems.size());
  for (const QVIMAGE_ITEM& item : run.vecItems) run.vecReadPaths.push_back(ReadPathOf(run, ItemFileText(item)));

  reset_flash_offset(run.vecItems, kUnsetFlashOffset);
  int nParam = FindItem(run.vecItems, "parameter");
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
  if (!ParseParamFile(run.events, imageHeader, run.strParamPath, run.vecItems, run.vecParts, run.uiParamInputAt).Ok())
    return PackStatus::kParamFileFailed;
  if (!set_parameter_offset(run.vecItems)) {
    run.events.Fail(Fault(ZARVOK_E_NOT_FOUND, ZARVOK_STEP_LAYOUT, ZARVOK_DETAIL_NO_PARAMETER_ITEM));
    return PackStatus::kNoParameterItem;
  }
  int nOverlap = found_error_partition(run.vecParts);
  if (nOverlap >= 0) {
    zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
    event.partition = nOverlap;
    event.text = TextOf(run.vecParts[size_t(nOverlap)].name);
    run.events.Fail(Fault(ZARVOK_E_LAYOUT, ZARVOK_STEP_LAYOUT), event);
    return PackStatus::kPartitionsOverlap;
  }
  // Which earlier item each one shares its content with, for both passes:
  // texts that match ignoring case, naming one file.
  const std::vector<long long> vecSharedWith =
      FirstItemsOfSameFile(run.vecItems, [&run](size_t i) { return FileKeyOf(run.vecReadPaths[i]); });
  PackStatus status = RefuseSharedParameter(run.events, run.vecItems, vecSharedWith);
  if (status == PackStatus::kNone) status = RefuseImageOverInput(run, run.vecItems);
  if (status != PackStatus::kNone) return status;
  // What the item files as they stand, the list and the parameter file make
  // AddFile refuse is refused before anything is written.
  if (CheckItemsBeforeWriting(run.events, run.vecItems, run.strPath, run.vecReadPaths, vecSharedWith) != AddFileFault::kNone)
    return PackStatus::kItemFailed;

  ImageOutput out;
  status = OpenImage(run, out);
  if (status != PackStatus::kNone) return status;
  FILE* fpImage = out.fp.get();
  const size_t n = run.vecItems.size();
  const uint_32 uiReservedSize = ReservedSizeFor(n);
  SetItemCount(imageHeader, n);
  // The header area is reserved by the seek alone and written last.
  fseeko(fpImage, uiReservedSize, SEEK_SET);
  PayloadStream payload(fpImage);
  // The files copied block by block, each shared one once, as they stand
  // now: the copy fails anyway if one changes meanwhile.
  uint64_t ulTotal = 0;
  for (size_t i = 0; run.progress && i < n; ++i) {
    FileKind kind;
    uint64_t ulSize = 0;
    if (vecSharedWith[i] < 0 && !IsParameterItem(run.vecItems[i]) && file_kind(run.vecReadPaths[i], kind, ulSize))
      ulTotal += ulSize;
  }
  Progress progress(run.progress, run.progress_user, ulTotal);
  payload.progress = &progress;
  for (size_t i = 0; i < n; ++i)
    switch (AddFile(run.events, fpImage, run.vecItems, run.strPath, i, vecSharedWith[i], payload,
                    run.vecReadPaths[i])) {
      case AddFileFault::kNone:
        break;
      case AddFileFault::kCancelled:
        return PackStatus::kCancelled;
      default:
        return PackStatus::kItemFailed;
    }

  // The image ends where the payload does (a block device goes on past it).
  const long long llLength = (long long)payload.image.Position();
  SetImageLength(imageHeader, uint64_t(llLength));
  fseeko(fpImage, 0, SEEK_SET);
  uint_8 header[kHeaderDiskSize];
  EncodeHeader(imageHeader, header);
  if (fwrite(header, 1, sizeof header, fpImage) != sizeof header) {
    run.events.Fail(Fault(ZARVOK_E_WRITE, ZARVOK_STEP_HEADER, ZARVOK_DETAIL_NONE, errno));
    return PackStatus::kHeaderWriteFailed;
  }
  uint_32 uiHeadCrc = CRC_32(header, sizeof header);
  // The records are checked as they reach the file: a buffered write that
  // fails there would otherwise leave an image with a broken table.
  bool bWritten = true;
  for (const QVIMAGE_ITEM& item : run.vecItems) {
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
    run.events.Fail(Fault(ZARVOK_E_WRITE, ZARVOK_STEP_HEADER, ZARVOK_DETAIL_NONE, errno));
    return PackStatus::kHeaderWriteFailed;
  }

  const ImageCrc imageCrc = ImageCrcFromParts(uiHeadCrc, n, uiReservedSize, payload.crc);
  if (!run.events.Emit(BlankEvent(ZARVOK_EVENT_TRAILER))) {
    run.events.Cancel(ZARVOK_STEP_TRAILER);
    return PackStatus::kCancelled;
  }
  if (AddCRC32(run.events, fpImage, llLength, imageCrc.crc, imageCrc.llCovered) != TrailerFault::kNone)
    return PackStatus::kTrailerFailed;
  if (!CloseChecked(out.fp)) {
    run.events.Fail(Fault(ZARVOK_E_WRITE, ZARVOK_STEP_TRAILER, ZARVOK_DETAIL_NONE, errno));
    return PackStatus::kTrailerFailed;
  }
  // No fsync: this guards against the failures and signals of the run, and
  // waiting for the disk would cost several times the copy itself.
  if (!out.aside.Path().empty() && !out.aside.Commit()) {
    Failure failure = Fault(ZARVOK_E_WRITE, ZARVOK_STEP_PLACE_IMAGE, ZARVOK_DETAIL_NONE, errno);
    failure.path = run.strFwPath;
    zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
    SetPath(event, EventPath{run.strFwPath});
    run.events.Fail(failure, event);
    return PackStatus::kImageNotPlaced;
  }
  return PackStatus::kNone;
}

PackStatus PackSteps(Events& events, const PackRequest& request) {
  PackRun run(events);
  run.strPath = NormalizeDirPath(request.strSourceDir);
  run.strFwPath = request.strImage;
  run.progress = request.progress;
  run.progress_user = request.progress_user;
  run.strPackagePath = run.strPath + kPackageFile;
  run.strListPath = run.strPackagePath;
  if (request.strList) {
    // Read where it is: nothing is written inside the source directory.
    run.strPackParam = &*request.strList;
    if (!exist_file(*run.strPackParam)) {
      zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
      SetPath(event, EventPath{*run.strPackParam});
      run.events.Fail(Fault(ZARVOK_E_NOT_FOUND, ZARVOK_STEP_PACKAGE_LIST), event);
      return PackStatus::kNamedListMissing;
    }
    run.strListPath = *run.strPackParam;
  }
  return BuildImage(run);
}

}  // namespace

PackStatus PackImage(Events& events, const PackRequest& request) {
  // An allocation that fails (an address-space limit, say) is reported as any
  // other failure, and the new image file goes with the unwinding.
  try {
    return PackSteps(events, request);
  } catch (const std::bad_alloc&) {
    events.Fail(Fault(ZARVOK_E_NO_MEMORY));
    return PackStatus::kOutOfMemory;
  } catch (const std::exception&) {
    events.Fail(Fault(ZARVOK_E_INTERNAL));
    return PackStatus::kInternalError;
  }
}

}  // namespace zarvok
