// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "zarvok/payload.h"

#include <cerrno>
#include <cstring>

#include "lib/file_walk.h"
#include "lib/os/linux/file_handle.h"
#include "lib/os/linux/platform.h"
#include "lib/param_container.h"
#include "zarvok/console.h"

namespace zarvok::cli {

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
  switch (WalkExtents(fdIn, 0, bRegular ? UINT64_MAX : ulDeviceSize, WalkMode::kPositioned, sinks, ulBytes)) {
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

void ReportMarkers(const std::string& strFileText) {
  print_error("Error:<AddFile> file name reaches the high-word marker bytes,file=%s!", EchoText(strFileText).c_str());
}

// A FIFO, a socket or a character device (/dev/zero, say) has no end that
// the copy would reach: it would fill the disk, or wait for ever.
void ReportKind(const std::string& strShownPath) {
  print_error("Error:<AddFile> the item file is neither a regular file nor a block device,file=%s!",
              strShownPath.c_str());
}

}  // namespace

bool MakeEncrypt(const std::string& strFile, std::vector<uint_8>& vecContainer) {
  FilePtr fp(fopen(strFile.c_str(), "rb"));
  if (!fp) {
    print_error("Error:<MakeEncrypt> open file failed!");
    return false;
  }
  FileStamp opened;
  const bool bStat = file_stamp(fileno(fp.get()), opened);
  fseeko(fp.get(), 0, SEEK_END);
  long long llLength = ftello(fp.get());
  fseeko(fp.get(), 0, SEEK_SET);
  if (llLength > (long long)kMaxParamFileSize) {
    print_error("Error:<MakeEncrypt> parameter size is beyond!");
    return false;
  }
  size_t uiLength = llLength < 0 ? 0 : size_t(llLength);
  vecContainer.assign(uiLength + kParamContainerOverhead, 0);
  size_t uiRead = fread(vecContainer.data() + kParamContainerHead, 1, uiLength, fp.get());
  if (llLength < 0 || uiRead != uiLength || ferror(fp.get())) {
    print_error("Error:<MakeEncrypt> read file failed,size(%d),read(%d)!", int(llLength), int(uiRead));
    return false;
  }
  if (!bStat || opened.llSize != llLength || !Unchanged(fileno(fp.get()), opened)) {
    print_error("Error:<MakeEncrypt> the file changed while it was read!");
    return false;
  }
  SealParamContainer(vecContainer);
  return true;
}

AddFileFault CheckItemsBeforeWriting(const std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDir,
                                     const std::vector<std::string>& vecReadPaths,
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

    const uint64_t ulAt = bOffsetKnown ? ulOffset : 0;
    auto clear = [&](uint64_t ulSize) {
      if (FileTextClearOfMarkers(item, ulAt, ulSize)) return true;
      ReportMarkers(strFileText);
      return false;
    };
    FileKind kind = FileKind::kOther;
    uint64_t ulSize = 0;
    const bool bSizeKnown = file_kind(vecReadPaths[i], kind, ulSize);
    if (bSizeKnown && kind == FileKind::kOther) {
      ReportKind(EchoPath(strDir + strFileText, strDir.size()));
      return AddFileFault::kKindRefused;
    }
    if (!clear(0)) return AddFileFault::kMarkers;
    if (bSizeKnown && IsParameterItem(item)) {
      if (ulSize > kMaxParamFileSize) {
        print_error("Error:<MakeEncrypt> parameter size is beyond!");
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

AddFileFault AddFile(FILE* fpImage, std::vector<QVIMAGE_ITEM>& vecItems, const std::string& strDir, size_t item_index,
                     long long llSharedWith, PayloadStream& payload, const std::string& strReadPath) {
  QVIMAGE_ITEM& item = vecItems[item_index];
  const std::string strFileText = ItemFileText(item);
  const std::string strPath = strDir + strFileText;
  // The package list's texts are shown escaped on every line (EchoText).
  const std::string strShownPath = EchoPath(strPath, strDir.size());
  const std::string strShownName = EchoText(ItemNameText(item));

  if (llSharedWith >= 0) {
    const QVIMAGE_ITEM& earlier = vecItems[size_t(llSharedWith)];
    item.offset = earlier.offset;
    item.size = earlier.size;
    item.usespace = earlier.usespace;
    memcpy(item.file, earlier.file, sizeof item.file);  // markers included
    printf("%s,Add file: %s done,found same item in the previous\n", strShownName.c_str(), strShownPath.c_str());
    return AddFileFault::kNone;
  }

  printf("Add file: %s\n", strShownPath.c_str());
  const uint64_t ulFileOffset = payload.image.Position();
  auto refuseMarkers = [&](uint64_t ulSize) {
    if (FileTextClearOfMarkers(item, ulFileOffset, ulSize)) return false;
    ReportMarkers(strFileText);
    return true;
  };
  if (refuseMarkers(0)) return AddFileFault::kMarkers;

  CopyResult copied;
  if (IsParameterItem(item)) {
    // The container is built in memory: no temporary file beside the
    // parameter file, so no user file is overwritten and a read-only source
    // directory can be packed.
    std::vector<uint_8> vecContainer;
    if (!MakeEncrypt(strReadPath, vecContainer)) return AddFileFault::kContainer;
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
      ReportKind(strShownPath);
      return AddFileFault::kKindRefused;
    }
    if (!fdIn) {
      print_error("Error:<AddFile> open file failed,err=%d!", errno);
      return AddFileFault::kOpenFailed;
    }
    if (SameFile(fdIn.get(), fileno(fpImage))) {
      print_error("Error:<AddFile> the item file is the image being written,file=%s!", strShownPath.c_str());
      return AddFileFault::kItemIsImage;
    }
    if (kind == FileKind::kOther) {
      ReportKind(strShownPath);
      return AddFileFault::kKindRefused;
    }
    copied = CopyFileBlocks(fdIn.get(), kind, uint64_t(llSize), payload);
  }
  if (copied.status == AddFileFault::kWriteFailed) {
    print_error("Error:<AddFile> write file failed,err=%d!", copied.err);
    return copied.status;
  }
  if (copied.status == AddFileFault::kReadFailed) {
    print_error("Error:<AddFile> read file failed,err=%d!", copied.err);
    return copied.status;
  }
  if (copied.status == AddFileFault::kChanged) {
    print_error("Error:<AddFile> the file changed while it was read,file=%s!", strShownPath.c_str());
    return copied.status;
  }
  if (refuseMarkers(copied.bytes)) return AddFileFault::kMarkers;

  SetItemOffset(item, ulFileOffset);
  SetItemSize(item, copied.bytes);
  item.usespace = copied.blocks;
  printf("%s,Add file: %s done,offset=0x%llx,size=0x%llx,userspace=0x%x\n", strShownName.c_str(),
         strShownPath.c_str(), (unsigned long long)ulFileOffset, (unsigned long long)copied.bytes, copied.blocks);
  return AddFileFault::kNone;
}

}  // namespace zarvok::cli
