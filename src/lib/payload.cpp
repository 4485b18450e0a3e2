// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/payload.h"

#include <cerrno>
#include <cstring>

#include "lib/file_walk.h"
#include "lib/os/linux/file_handle.h"
#include "lib/os/linux/platform.h"
#include "lib/param_container.h"

namespace zarvok {

namespace {

struct CopyResult {
  AddFileFault status = AddFileFault::kNone;  // or kWriteFailed, kReadFailed
  int err = 0;
  uint64_t bytes = 0;
  uint_32 blocks = 0;
};

CopyResult Failed(AddFileFault status, int err) {
  CopyResult result;
  result.status = status;
  result.err = err;
  return result;
}

// The zeros that fill the item's last block, then the image's length set
// to include them.
CopyResult EndItem(PayloadStream& payload, uint64_t bytes) {
  const uint64_t padded = (bytes + kBlockSize - 1) / kBlockSize * kBlockSize;
  payload.crc.Zeros(padded - bytes);
  if (!payload.image.WriteZeros(padded - bytes) || !payload.image.Finish())
    return Failed(AddFileFault::kWriteFailed, payload.image.Error());
  CopyResult result;
  result.bytes = bytes;
  result.blocks = uint_32(padded / kBlockSize);
  return result;
}

// Whether the file open as fd still has the length and the modification time
// it had in before: a write or a truncation changes one or both.
bool Unchanged(int fd, const FileStamp& before) {
  FileStamp now;
  return file_stamp(fd, now) && now == before;
}

// Copies the item file open as fdIn, of the kind it was opened as, and
// fills its last block, adding every byte to the CRC as it is written. A
// regular file is read by its data extents, so its holes are never read:
// they reach the image as holes and the CRC by arithmetic; a long extent is
// read ahead on a second thread meanwhile. It must still end where it ended
// when it was opened, and be unchanged then (kChanged): a file written or cut
// meanwhile would be packed as neither its old nor its new self. What a
// regular file holds past its length is read too, for files whose length
// says nothing (those of /proc). A block device is read for the length it
// had when it was opened, ulDeviceSize, and must yield all of it.
CopyResult CopyFileBlocks(int fdIn, FileKind kind, uint64_t ulDeviceSize, PayloadStream& payload) {
  FileStamp opened;
  const bool bRegular = kind == FileKind::kRegular;
  if (bRegular && !file_stamp(fdIn, opened)) return Failed(AddFileFault::kReadFailed, errno);
  int errWrite = 0;
  ExtentSinks sinks;
  sinks.progress = payload.progress;
  sinks.hole = [&](uint64_t n) {
    if (!payload.image.WriteZeros(n)) {
      errWrite = payload.image.Error();
      return false;
    }
    payload.crc.Zeros(n);
    return true;
  };
  sinks.data = [&](const uint8_t* p, size_t n) {
    if (!payload.image.Write(p, n)) {
      errWrite = payload.image.Error();
      return false;
    }
    payload.crc.Update(p, n);
    return true;
  };
  uint64_t ulBytes = 0;
  // A regular file to its end, wherever it is: the walk ends when the file does.
  // On this thread alone: read ahead on a second one, every chunk crosses
  // from one core's cache to the other's, and the copy costs more processor
  // time than cat's in-kernel one (1.29 times on two cores) for the wall
  // time it saves.
  switch (WalkExtents(fdIn, 0, bRegular ? UINT64_MAX : ulDeviceSize, WalkMode::kPositionedOneThread, sinks, ulBytes)) {
    case WalkEnd::kReadFailed:
      return Failed(AddFileFault::kReadFailed, errno);
    case WalkEnd::kStopped:
      return Failed(AddFileFault::kWriteFailed, errWrite);
    case WalkEnd::kDone:
    case WalkEnd::kFileEnded:
      break;
  }
  if (bRegular ? ulBytes < uint64_t(opened.llSize) || !Unchanged(fdIn, opened) : ulBytes != ulDeviceSize)
    return Failed(AddFileFault::kChanged, 0);
  return EndItem(payload, ulBytes);
}

// An event about item i: its name, file text and path (strDir + the file
// text, the directory the caller's).
zarvok_event ItemEvent(zarvok_event_kind kind, size_t i, const std::string& strName, const std::string& strFileText,
                       const std::string& strPath, size_t uiDirSize) {
  zarvok_event event = BlankEvent(kind);
  event.item = int64_t(i);
  event.name = TextOf(strName);
  event.file = TextOf(strFileText);
  SetPath(event, EventPath{strPath, uiDirSize});
  return event;
}

void ReportMarkers(Events& events, const zarvok_event& event) {
  events.Fail(Fault(ZARVOK_E_BAD_INPUT, ZARVOK_STEP_ITEM_FILE, ZARVOK_DETAIL_MARKERS), event);
}

// A FIFO, a socket or a character device (/dev/zero, say) has no end that
// the copy would reach: it would fill the disk, or wait for ever.
void ReportKind(Events& events, const zarvok_event& event) {
  events.Fail(Fault(ZARVOK_E_NOT_REGULAR, ZARVOK_STEP_ITEM_FILE), event);
}

void ReportItem(Events& events, zarvok_status status, int err, const zarvok_event& event) {
  events.Fail(Fault(status, ZARVOK_STEP_ITEM_FILE, ZARVOK_DETAIL_NONE, err), event);
}

void ReportContainer(Events& events, zarvok_status status, uint64_t expected = 0, uint64_t found = 0) {
  Failure failure = Fault(status, ZARVOK_STEP_CONTAINER);
  failure.expected = expected;
  failure.found = found;
  events.Fail(failure);
}

}  // namespace

bool MakeEncrypt(Events& events, const std::string& strFile, std::vector<uint_8>& vecContainer) {
  FilePtr fp(fopen(strFile.c_str(), "rb"));
  if (!fp) {
    ReportContainer(events, ZARVOK_E_OPEN);
    return false;
  }
  FileStamp opened;
  const bool bStat = file_stamp(fileno(fp.get()), opened);
  fseeko(fp.get(), 0, SEEK_END);
  long long llLength = ftello(fp.get());
  fseeko(fp.get(), 0, SEEK_SET);
  if (llLength > (long long)kMaxParamFileSize) {
    ReportContainer(events, ZARVOK_E_TOO_LARGE, kMaxParamFileSize, uint64_t(llLength));
    return false;
  }
  size_t uiLength = llLength < 0 ? 0 : size_t(llLength);
  vecContainer.assign(uiLength + kParamContainerOverhead, 0);
  size_t uiRead = fread(vecContainer.data() + kParamContainerHead, 1, uiLength, fp.get());
  if (llLength < 0 || uiRead != uiLength || ferror(fp.get())) {
    ReportContainer(events, ZARVOK_E_READ, uint64_t(llLength), uiRead);
    return false;
  }
  if (!bStat || opened.llSize != llLength || !Unchanged(fileno(fp.get()), opened)) {
    ReportContainer(events, ZARVOK_E_CHANGED);
    return false;
  }
  SealParamContainer(vecContainer);
  return true;
}

AddFileFault CheckItemsBeforeWriting(Events& events, const std::vector<QVIMAGE_ITEM>& vecItems,
                                     const std::string& strDir, const std::vector<std::string>& vecReadPaths,
                                     const std::vector<long long>& vecSharedWith) {
  // The image's layout as AddFile will write it, from the file sizes: exact
  // while every item before keeps its size. Past an item of unknown length
  // (a missing file) only the checks that need no position are made; AddFile
  // makes the rest while writing.
  uint64_t ulOffset = ReservedSizeFor(vecItems.size());
  bool bOffsetKnown = true;
  for (size_t i = 0; i < vecItems.size(); ++i) {
    if (vecSharedWith[i] >= 0) continue;  // shares an earlier item's content
    const QVIMAGE_ITEM& item = vecItems[i];
    const std::string strFileText = ItemFileText(item);
    const std::string strName = ItemNameText(item);
    const std::string strPath = strDir + strFileText;
    const zarvok_event event =
        ItemEvent(ZARVOK_EVENT_ERROR, i, strName, strFileText, strPath, strDir.size());

    const uint64_t ulAt = bOffsetKnown ? ulOffset : 0;
    auto clear = [&](uint64_t ulSize) {
      if (FileTextClearOfMarkers(item, ulAt, ulSize)) return true;
      ReportMarkers(events, event);
      return false;
    };
    FileKind kind = FileKind::kOther;
    uint64_t ulSize = 0;
    const bool bSizeKnown = file_kind(vecReadPaths[i], kind, ulSize);
    if (bSizeKnown && kind == FileKind::kOther) {
      ReportKind(events, event);
      return AddFileFault::kKindRefused;
    }
    if (!clear(0)) return AddFileFault::kMarkers;
    if (bSizeKnown && IsParameterItem(item)) {
      if (ulSize > kMaxParamFileSize) {
        ReportContainer(events, ZARVOK_E_TOO_LARGE, kMaxParamFileSize, ulSize);
        return AddFileFault::kContainer;
      }
      ulSize += kParamContainerOverhead;
    }
    if (bSizeKnown && !clear(ulSize)) return AddFileFault::kMarkers;
    if (bSizeKnown)
      ulOffset += (ulSize + kBlockSize - 1) / kBlockSize * kBlockSize;
    else
      bOffsetKnown = false;
  }
  return AddFileFault::kNone;
}

PayloadStream::PayloadStream(FILE* fpImage) : image((fflush(fpImage), fileno(fpImage))) {}

AddFileFault AddFile(Events& events, FILE* fpImage, std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDir, size_t item_index,
                     long long llSharedWith, PayloadStream& payload, const std::string& strReadPath) {
  QVIMAGE_ITEM& item = vecItems[item_index];
  const std::string strFileText = ItemFileText(item);
  const std::string strPath = strDir + strFileText;
  const std::string strName = ItemNameText(item);
  auto event = [&](zarvok_event_kind kind) {
    return ItemEvent(kind, item_index, strName, strFileText, strPath, strDir.size());
  };
  const zarvok_event error = event(ZARVOK_EVENT_ERROR);

  if (llSharedWith >= 0) {
    const QVIMAGE_ITEM& earlier = vecItems[size_t(llSharedWith)];
    item.offset = earlier.offset;
    item.size = earlier.size;
    item.usespace = earlier.usespace;
    memcpy(item.file, earlier.file, sizeof item.file);  // markers included
    zarvok_event shared = event(ZARVOK_EVENT_ITEM_SHARED);
    shared.other = llSharedWith;
    if (!events.Emit(shared)) {
      events.Cancel(ZARVOK_STEP_ITEM_FILE);
      return AddFileFault::kCancelled;
    }
    return AddFileFault::kNone;
  }

  if (!events.Emit(event(ZARVOK_EVENT_ITEM_ADD))) {
    events.Cancel(ZARVOK_STEP_ITEM_FILE);
    return AddFileFault::kCancelled;
  }
  const uint64_t ulFileOffset = payload.image.Position();
  auto refuseMarkers = [&](uint64_t ulSize) {
    if (FileTextClearOfMarkers(item, ulFileOffset, ulSize)) return false;
    ReportMarkers(events, error);
    return true;
  };
  if (refuseMarkers(0)) return AddFileFault::kMarkers;

  CopyResult copied;
  if (IsParameterItem(item)) {
    // The container is built in memory: no temporary file beside the
    // parameter file, so no user file is overwritten and a read-only source
    // directory can be packed.
    std::vector<uint_8> vecContainer;
    if (!MakeEncrypt(events, strReadPath, vecContainer)) return AddFileFault::kContainer;
    if (payload.image.Write(vecContainer.data(), vecContainer.size())) {
      payload.crc.Update(vecContainer.data(), vecContainer.size());
      copied = EndItem(payload, vecContainer.size());
    } else {
      copied = Failed(AddFileFault::kWriteFailed, payload.image.Error());
    }
  } else {
    // Checked before the image was created, and again on what is opened: a
    // file put there since must not hold the run either (the open never
    // waits on a FIFO).
    FileKind kind = FileKind::kOther;
    int64_t llSize = 0;
    UniqueFd fdIn(open_descriptor_for_reading(strReadPath, kind, llSize));
    if (!fdIn && errno == EISDIR) {
      ReportKind(events, error);
      return AddFileFault::kKindRefused;
    }
    if (!fdIn) {
      ReportItem(events, ZARVOK_E_OPEN, errno, error);
      return AddFileFault::kOpenFailed;
    }
    if (SameFile(fdIn.get(), fileno(fpImage))) {
      ReportItem(events, ZARVOK_E_SAME_FILE, 0, error);
      return AddFileFault::kItemIsImage;
    }
    if (kind == FileKind::kOther) {
      ReportKind(events, error);
      return AddFileFault::kKindRefused;
    }
    copied = CopyFileBlocks(fdIn.get(), kind, uint64_t(llSize), payload);
  }
  if (copied.status == AddFileFault::kWriteFailed) {
    ReportItem(events, ZARVOK_E_WRITE, copied.err, error);
    return copied.status;
  }
  if (copied.status == AddFileFault::kReadFailed) {
    ReportItem(events, ZARVOK_E_READ, copied.err, error);
    return copied.status;
  }
  if (copied.status == AddFileFault::kChanged) {
    ReportItem(events, ZARVOK_E_CHANGED, 0, error);
    return copied.status;
  }
  if (refuseMarkers(copied.bytes)) return AddFileFault::kMarkers;

  SetItemOffset(item, ulFileOffset);
  SetItemSize(item, copied.bytes);
  item.usespace = copied.blocks;
  zarvok_event added = event(ZARVOK_EVENT_ITEM_ADDED);
  added.offset = ulFileOffset;
  added.size = int64_t(copied.bytes);
  added.blocks = copied.blocks;
  if (!events.Emit(added)) {
    events.Cancel(ZARVOK_STEP_ITEM_FILE);
    return AddFileFault::kCancelled;
  }
  return AddFileFault::kNone;
}

}  // namespace zarvok
