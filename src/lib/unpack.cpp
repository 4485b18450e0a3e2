// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/unpack.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "lib/chunk_reader.h"
#include "lib/crc/crc.h"
#include "lib/file_crc.h"
#include "lib/file_walk.h"
#include "lib/os/linux/aside_file.h"
#include "lib/os/linux/platform.h"
#include "lib/paths.h"
#include "lib/sparse_file.h"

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
  bSubdirAsked = true;
  return OpenSubdirAhead();
}

int UnpackDestination::OpenSubdirAhead() {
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

// The destination held open once it exists; created first when missing, as
// -unpack does after the verification. bMade: this call made it.
std::unique_ptr<UnpackDestination> PrepareDestination(const std::string& strDestDir, bool& bMade) {
  const std::string strOutputDir = NormalizeDirPath(strDestDir);
  bMade = false;
  if (!exist_dir(strOutputDir)) {
    create_dir(strOutputDir);
    bMade = exist_dir(strOutputDir);
  }
  // Held open for the whole run: what the outputs are created in cannot be
  // swapped for another directory meanwhile. One that cannot be opened shows
  // at the first item, as a file that cannot be created there.
  return std::make_unique<UnpackDestination>(strOutputDir);
}

class AsideOutputs;

UnpackStatus UnpackItems(Events& events, const ImageFile& image, const QVIMAGE_HDR& hdr,
                         const std::vector<QVIMAGE_ITEM>& vecItems, UnpackDestination& dest,
                         AsideOutputs* pAside);

UnpackStatus UnpackSteps(Events& events, const ImageFile& image, const QVIMAGE_HDR& hdr,
                         const std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDestDir) {
  bool bMade = false;
  std::unique_ptr<UnpackDestination> dest = PrepareDestination(strDestDir, bMade);
  return UnpackItems(events, image, hdr, vecItems, *dest, nullptr);
}

// An allocation that fails (an address-space limit, a table of many items)
// ends the command with an error line, never with an abort.
template <typename Steps>
UnpackStatus Guarded(Events& events, const Steps& steps) {
  try {
    return steps();
  } catch (const std::bad_alloc&) {
    events.Fail(Fault(ZARVOK_E_NO_MEMORY));
    return UnpackStatus::kOutOfMemory;
  } catch (const std::exception&) {
    events.Fail(Fault(ZARVOK_E_INTERNAL));
    return UnpackStatus::kInternalError;
  }
}

}  // namespace

UnpackStatus UnpackImage(Events& events, const ImageFile& image, const QVIMAGE_HDR& hdr,
                         const std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDestDir) {
  return Guarded(events, [&] { return UnpackSteps(events, image, hdr, vecItems, strDestDir); });
}

namespace {

// An item's output written aside in the one pass: from the creation of its
// hidden file, when the pass reaches its data, to its rename into place.
struct AsideOutput {
  int64_t llIndex = -1;
  uint64_t ulFrom = 0, ulTo = 0;  // its data in the image
  bool bInSubdir = false;
  std::string strBase;
  LinkEnd end;  // what the new file takes its bits and owner from
  AsideFile aside;
  UniqueFd fd;
  std::unique_ptr<SparseWriter> writer;
  enum class State { kPending, kOpen, kComplete, kFailed };
  State state = State::kPending;
};

// Whether the two names are one entry on a file system that folds letter case.
bool SameNameIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The outputs of one pass, the directories made for them, and what is left
// of them on any way out: a hidden file not renamed into place is removed,
// a directory made for them and not needed after all too.
class AsideOutputs {
 public:
  AsideOutputs(const ImageFile& image, UnpackDestination& dest, bool bDestMade)
      : image_(image), dest_(dest), bDestMade_(bDestMade) {
    if (bDestMade_) destMark_.Set(dest_.strDir.substr(0, dest_.strDir.size() - 1));
  }
  ~AsideOutputs() { Drop(); }
  AsideOutputs(const AsideOutputs&) = delete;
  AsideOutputs& operator=(const AsideOutputs&) = delete;

  // Which items get written aside: those -unpack would write, in table
  // order, up to the first it would refuse whatever their data (it stops
  // there), each whose data lies before the trailer, in as many as the
  // signal's removal can keep track of.
  void Plan(const QVIMAGE_HDR& hdr, const std::vector<QVIMAGE_ITEM>& vecItems, uint64_t ulBody) {
    if (!dest_.fdDir) return;
    const bool bSubdir = SubdirAhead(hdr, vecItems);
    for (int i = 0; i < hdr.item_count && vecOutputs_.size() < kMaxAside; ++i) {
      const QVIMAGE_ITEM& item = vecItems[size_t(i)];
      if (GetItemSize(item) == 0) continue;
      const std::string strStored = ItemFileText(item);
      if (StoredNameFaultOf(strStored) != StoredNameFault::kNone) return;
      const UnpackTarget target = UnpackTargetOf(strStored);
      const ByteRange range = ItemDataRange(item);
      // Empty outputs and data past the trailer are written after the pass.
      if (range.llSize < 1 || range.ulOffset > ulBody || uint64_t(range.llSize) > ulBody - range.ulOffset) continue;
      if (target.bInSubdir && !bSubdir) continue;
      const int fdDir = target.bInSubdir ? dest_.fdSubdir.get() : dest_.fdDir.get();
      const std::string strDir = DirPath(target.bInSubdir);
      if (SameFile(strDir + target.strBase, image_.Fd())) return;
      const OutputEntry entry = output_entry_at(fdDir, target.strBase, image_.Fd());
      if (entry.kind == OutputEntry::Kind::kKeep || entry.kind == OutputEntry::Kind::kDirectory) return;
      if (entry.kind == OutputEntry::Kind::kUnknown) continue;
      auto out = std::make_unique<AsideOutput>();
      out->llIndex = i;
      out->ulFrom = range.ulOffset;
      out->ulTo = range.ulOffset + uint64_t(range.llSize);
      out->bInSubdir = target.bInSubdir;
      out->strBase = target.strBase;
      out->end.strPath = strDir + target.strBase;
      // A file of our own keeps its bits, as one written in place would;
      // anything else gives way to a new file, as open_output_at's does.
      if (entry.kind == OutputEntry::Kind::kOwnFile) {
        out->end.kind = LinkEnd::Kind::kRegular;
        out->end.mode = entry.mode;
        out->end.uid = entry.uid;
        out->end.gid = entry.gid;
      }
      vecOutputs_.push_back(std::move(out));
    }
  }

  bool Empty() const { return vecOutputs_.empty(); }

  // Reads [0, ulBody) of the image once, in file order: every byte into the
  // CRC (crc), those of the first ulTable bytes into crcTable too, and each
  // output's share into its hidden file. The walk's end; errno as it left it.
  WalkEnd Pass(uint64_t ulBody, uint64_t ulTable, WalkMode mode, uint_32& crc, uint_32& crcTable,
               Progress* progress) {
    std::vector<AsideOutput*> vecOrder;
    for (const auto& out : vecOutputs_) vecOrder.push_back(out.get());
    std::stable_sort(vecOrder.begin(), vecOrder.end(),
                     [](const AsideOutput* a, const AsideOutput* b) { return a->ulFrom < b->ulFrom; });
    size_t next = 0;
    std::vector<AsideOutput*> vecActive;
    uint64_t ulPos = 0;
    crc = 0;
    crcTable = 0;
    // n bytes at ulPos: p, or zeros of a hole when p is null.
    auto feed = [&](const uint8_t* p, uint64_t n) {
      if (ulPos < ulTable) {
        const uint64_t m = std::min(n, ulTable - ulPos);
        crcTable = p ? Crc32Update(crcTable, p, m) : Crc32ShiftZeros(crcTable, m);
      }
      const uint64_t ulEnd = ulPos + n;
      for (; next < vecOrder.size() && vecOrder[next]->ulFrom < ulEnd; ++next)
        if (Open(*vecOrder[next])) vecActive.push_back(vecOrder[next]);
      for (AsideOutput* out : vecActive) {
        const uint64_t lo = std::max(ulPos, out->ulFrom), hi = std::min(ulEnd, out->ulTo);
        if (lo < hi && !(p ? out->writer->Write(p + (lo - ulPos), size_t(hi - lo)) : out->writer->WriteZeros(hi - lo)))
          Abandon(*out);
        else if (out->ulTo <= ulEnd)
          Close(*out);
      }
      vecActive.erase(std::remove_if(vecActive.begin(), vecActive.end(),
                                     [](const AsideOutput* out) { return out->state != AsideOutput::State::kOpen; }),
                      vecActive.end());
      ulPos = ulEnd;
    };
    ExtentSinks sinks;
    sinks.progress = progress;
    sinks.hole = [&](uint64_t n) {
      crc = Crc32ShiftZeros(crc, n);
      feed(nullptr, n);
      return true;
    };
    sinks.data = [&](const uint8_t* p, size_t n) {
      crc = Crc32Update(crc, p, n);
      feed(p, n);
      return true;
    };
    uint64_t ulHanded = 0;
    const KeepPosition kept(image_.Fd());  // the walk over holes moves it
    return WalkExtents(image_.Fd(), 0, ulBody, mode, sinks, ulHanded);
  }

  // The CRC has passed: the directories made stay as -unpack makes them (the
  // subdirectory only if an item asks for it, Finish).
  void Keep() {
    bDestMade_ = false;
    destMark_.Clear();
    subdirMark_.Clear();
  }

  // The output written aside for item i, complete: renamed into place as
  // UnpackFile would write it, with its events; kNone with bPlaced false
  // when there is none, and the item is for UnpackFile.
  UnpackFileFault Place(Events& events, UnpackDestination& dest, const QVIMAGE_ITEM& item, int64_t i,
                        bool& bPlaced) {
    bPlaced = false;
    AsideOutput* out = nullptr;
    for (const auto& each : vecOutputs_)
      if (each->llIndex == i) out = each.get();
    if (!out) return UnpackFileFault::kNone;
    if (out->state != AsideOutput::State::kComplete) {
      // A write that failed (a full disk): the item is written in place
      // now, and fails there as it would have.
      out->aside.Discard();
      return UnpackFileFault::kNone;
    }
    const std::string strStored = ItemFileText(item);
    const std::string strName = ItemNameText(item);
    const int fdDir = dest.DirFor(out->bInSubdir);
    const std::string strFileDir = DirPath(out->bInSubdir);
    // Whatever stands at the path now, unless it became the image, gives way.
    if (fdDir < 0 || SameFile(strFileDir + out->strBase, image_.Fd())) {
      out->aside.Discard();
      return UnpackFileFault::kNone;
    }
    bPlaced = true;
    zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
    event.item = i;
    event.name = TextOf(strName);
    event.file = TextOf(strStored);
    SetPath(event, EventPath{strFileDir + out->strBase, strFileDir.size()});
    if (!out->aside.Commit()) {
      // Where -unpack would have found it could not create the output.
      events.Fail(Fault(ZARVOK_E_OPEN, ZARVOK_STEP_OUTPUT, ZARVOK_DETAIL_NONE, errno), event);
      return UnpackFileFault::kOutputFailed;
    }
    zarvok_event extract = event;
    extract.kind = ZARVOK_EVENT_ITEM_EXTRACT;
    extract.offset = GetItemOffset(item);
    extract.size = ItemDataRange(item).llSize;
    if (!events.Emit(extract)) {
      events.Cancel(ZARVOK_STEP_OUTPUT);
      return UnpackFileFault::kCancelled;
    }
    return UnpackFileFault::kNone;
  }

  // After the items: the subdirectory made ahead goes again when no item
  // asked for it (-unpack would not have made it).
  void Finish() {
    if (bSubdirMade_ && !dest_.bSubdirAsked) {
      dest_.fdSubdir.reset();
      remove_directory_at(dest_.fdDir.get(), kUnpackSubdir);
    }
    bSubdirMade_ = false;
  }

  // Nothing of the pass is left: no hidden file, no directory made.
  void Drop() {
    for (const auto& out : vecOutputs_) {
      out->writer.reset();
      out->fd.reset();
      out->aside.Discard();
    }
    vecOutputs_.clear();
    if (bSubdirMade_ && dest_.fdDir) {
      dest_.fdSubdir.reset();
      remove_directory_at(dest_.fdDir.get(), kUnpackSubdir);
      bSubdirMade_ = false;
    }
    subdirMark_.Clear();
    if (bDestMade_) {
      dest_.fdSubdir.reset();
      dest_.fdDir.reset();
      remove_directory(dest_.strDir);
      bDestMade_ = false;
    }
    destMark_.Clear();
  }

 private:
  // The signal's removal keeps track of 64 files at a time in the whole
  // process: the pass takes at most half; items beyond are written after it.
  static constexpr size_t kMaxAside = 32;

  std::string DirPath(bool bInSubdir) const {
    return bInSubdir ? dest_.strDir + kUnpackSubdir + "/" : dest_.strDir;
  }

  // Whether items go aside into the subdirectory: one that stands as a
  // directory of our own, or none (made now, and marked), and no item is to
  // be a file of that name.
  bool SubdirAhead(const QVIMAGE_HDR& hdr, const std::vector<QVIMAGE_ITEM>& vecItems) {
    bool bAny = false;
    for (int i = 0; i < hdr.item_count; ++i) {
      const QVIMAGE_ITEM& item = vecItems[size_t(i)];
      if (GetItemSize(item) == 0) continue;
      const UnpackTarget target = UnpackTargetOf(ItemFileText(item));
      if (!target.bInSubdir && SameNameIgnoringCase(target.strBase, kUnpackSubdir)) return false;
      bAny = bAny || target.bInSubdir;
    }
    if (!bAny) return false;
    const PathKind kind = path_kind_at(dest_.fdDir.get(), kUnpackSubdir);
    if (kind == PathKind::kDirectory && !owned_by_other_user_at(dest_.fdDir.get(), kUnpackSubdir))
      return dest_.OpenSubdirAhead() >= 0;
    if (kind != PathKind::kNone) return false;
    if (dest_.OpenSubdirAhead() < 0) return false;
    bSubdirMade_ = true;
    subdirMark_.Set(dest_.strDir + kUnpackSubdir);
    return true;
  }

  bool Open(AsideOutput& out) {
    const int fdDir = out.bInSubdir ? dest_.fdSubdir.get() : dest_.fdDir.get();
    const int fd = out.aside.CreateAt(fdDir, DirPath(out.bInSubdir), out.strBase, out.end);
    if (fd < 0) {
      out.state = AsideOutput::State::kFailed;
      return false;
    }
    out.fd.reset(fd);
    out.writer = std::make_unique<SparseWriter>(fd);
    out.state = AsideOutput::State::kOpen;
    return true;
  }

  // A write that failed: its room is given back at once.
  void Abandon(AsideOutput& out) {
    out.writer.reset();
    out.fd.reset();
    out.aside.Discard();
    out.state = AsideOutput::State::kFailed;
  }

  void Close(AsideOutput& out) {
    const bool bFinished = out.writer->Finish();
    out.writer.reset();
    if (!close_descriptor(out.fd.release()) || !bFinished) {
      out.aside.Discard();
      out.state = AsideOutput::State::kFailed;
      return;
    }
    out.state = AsideOutput::State::kComplete;
  }

  const ImageFile& image_;
  UnpackDestination& dest_;
  bool bDestMade_;
  bool bSubdirMade_ = false;
  // SIGPIPE held back until every file here is renamed or removed: a line
  // that meets a closed output must not end the run while some still stand.
  PipeHold pipeHold_;
  MadeDirectory destMark_, subdirMark_;
  std::vector<std::unique_ptr<AsideOutput>> vecOutputs_;
};

UnpackStatus UnpackItems(Events& events, const ImageFile& image, const QVIMAGE_HDR& hdr,
                         const std::vector<QVIMAGE_ITEM>& vecItems, UnpackDestination& dest,
                         AsideOutputs* pAside) {
  const std::string& strOutputDir = dest.strDir;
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
    const QVIMAGE_ITEM& item = vecItems[size_t(i)];
    // The whole size decides: an item of exactly 4 GiB (or a multiple) has a
    // zero low word and would otherwise be left out behind an OK.
    if (GetItemSize(item) == 0) continue;
    bool bPlaced = false;
    UnpackFileFault fault = pAside ? pAside->Place(events, dest, item, i, bPlaced) : UnpackFileFault::kNone;
    if (!bPlaced) fault = UnpackFile(events, image, dest, &item, i);
    switch (fault) {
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

UnpackStatus ReadingOnceSteps(Events& events, const ImageFile& image, const QVIMAGE_HDR& hdr,
                              const std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDestDir,
                              ImageCheck& check, Progress* progress, bool& bUnsettled) {
  bUnsettled = false;
  check = ImageCheck();
  check.llFileSize = image.Size();
  const int64_t llBody = image.Size() - int64_t(kTrailerSize);
  // The table's bytes, to tell after the pass that it read the same ones.
  const uint64_t ulTable = hdr.item_count > 0 ? RecordsEnd(uint64_t(hdr.item_count)) : kHeaderDiskSize;
  uint_32 crcTableBefore = 0;
  if (llBody < int64_t(ulTable) || !Crc32OfFd(image.Fd(), int64_t(ulTable), crcTableBefore)) {
    bUnsettled = true;
    return UnpackStatus::kCheckFailed;
  }
  bool bDestMade = false;
  std::unique_ptr<UnpackDestination> dest = PrepareDestination(strDestDir, bDestMade);
  AsideOutputs aside(image, *dest, bDestMade);
  aside.Plan(hdr, vecItems, uint64_t(llBody));
  // Read ahead on a second thread only where a copy would be: an image of
  // small items costs the memory of its verification alone, as before.
  bool bLongItem = false;
  for (int i = 0; i < hdr.item_count && !bLongItem; ++i)
    bLongItem = GetItemSize(vecItems[size_t(i)]) != 0 &&
                ItemDataRange(vecItems[size_t(i)]).llSize > int64_t(ChunkReader::kChunk);
  const WalkMode mode = bLongItem ? WalkMode::kPositioned : WalkMode::kPositionedOneThread;
  uint_32 crcTable = 0;
  const WalkEnd end = aside.Pass(uint64_t(llBody), ulTable, mode, check.uiComputedCrc, crcTable, progress);
  if (end != WalkEnd::kDone) {
    // A read that fails is no CRC of 0, as in ImageFile::Verify.
    const bool bIoError = end == WalkEnd::kReadFailed && errno != 0;
    const int err = errno;
    aside.Drop();
    check.fault = ImageFault::kTrailerRead;
    check.err = err;
    check.bIoError = bIoError;
    check.uiComputedCrc = 0;
    return UnpackStatus::kCheckFailed;
  }
  uint_8 stored[kTrailerSize];
  const ssize_t got = ReadFullAt(image.Fd(), stored, sizeof stored, uint64_t(llBody));
  if (got != ssize_t(sizeof stored)) {
    const int err = errno;
    aside.Drop();
    check.fault = ImageFault::kTrailerRead;
    check.err = err;
    check.bIoError = got < 0;
    return UnpackStatus::kCheckFailed;
  }
  check.uiStoredCrc = GetLE32(stored);
  if (check.uiStoredCrc != check.uiComputedCrc) {
    aside.Drop();
    check.fault = ImageFault::kCrcMismatch;
    return UnpackStatus::kCheckFailed;
  }
  if (crcTable != crcTableBefore) {
    aside.Drop();
    bUnsettled = true;
    return UnpackStatus::kCheckFailed;
  }
  check.bCrcPassed = true;
  check.llItemCount = hdr.item_count;
  aside.Keep();
  if (!events.Emit(BlankEvent(ZARVOK_EVENT_IMAGE_VERIFIED))) {
    events.Cancel(ZARVOK_STEP_CRC);
    aside.Finish();
    return UnpackStatus::kCancelled;
  }
  const UnpackStatus status = UnpackItems(events, image, hdr, vecItems, *dest, &aside);
  aside.Finish();
  return status;
}

}  // namespace

UnpackStatus UnpackReadingOnce(Events& events, const ImageFile& image, const QVIMAGE_HDR& hdr,
                               const std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDestDir,
                               ImageCheck& check, Progress* progress, bool& bUnsettled) {
  bUnsettled = false;
  return Guarded(events,
                 [&] { return ReadingOnceSteps(events, image, hdr, vecItems, strDestDir, check, progress, bUnsettled); });
}

}  // namespace zarvok
