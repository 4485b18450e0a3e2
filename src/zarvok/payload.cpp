// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "payload.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "console.h"
#include "file_handle.h"
#include "item_tables.h"
#include "os/linux/platform.h"
#include "param_container.h"

namespace {

// Items are copied in chunks of whole blocks; only the last chunk of an item
// is short and gets its zero tail here.
constexpr size_t kCopyChunk = 512 * kBlockSize;

size_t RoundUpToBlock(size_t n) { return (n + kBlockSize - 1) / kBlockSize * kBlockSize; }

// Writes n bytes of buf followed by zeros up to the next block boundary; buf
// must have room for them. The written bytes, zero tail included, go into
// pCrc when given. Returns the number of blocks, or -1 on a short write.
long long WriteBlocks(FILE* fpImage, uint_8* buf, size_t n, Crc32Stream* pCrc) {
  size_t padded = RoundUpToBlock(n);
  memset(buf + n, 0, padded - n);
  if (fwrite(buf, 1, padded, fpImage) != padded) return -1;
  // Checksummed while the bytes are still in the processor's cache, so the
  // finished image need not be read again for its trailer.
  if (pCrc) pCrc->Update(buf, padded);
  return (long long)(padded / kBlockSize);
}

struct CopyResult {
  AddFileFault status = AddFileFault::kNone;  // or kWriteFailed, kReadFailed
  int err = 0;
  uint64_t bytes = 0;
  uint_32 blocks = 0;
};

CopyResult CopyFileBlocks(FILE* fpIn, FILE* fpImage, Crc32Stream* pCrc) {
  CopyResult result;
  // A small file needs no chunk-sized buffer; a file that grows meanwhile is
  // still copied whole, a chunk at a time. Not zero-filled: WriteBlocks
  // clears the tail of the last block.
  size_t bufSize = kCopyChunk;
  if (fseeko(fpIn, 0, SEEK_END) == 0) {
    off_t llSize = ftello(fpIn);
    if (llSize >= 0 && uint64_t(llSize) < kCopyChunk) bufSize = RoundUpToBlock(size_t(llSize) + 1);
    if (fseeko(fpIn, 0, SEEK_SET) != 0) {  // reading on from the end would store an empty item
      result.status = AddFileFault::kReadFailed;
      result.err = errno;
      return result;
    }
  } else {
    clearerr(fpIn);  // not seekable (a pipe, say): read it in chunks from here
  }
  std::unique_ptr<uint_8[]> buf(new uint_8[bufSize]);
  for (;;) {
    size_t got = fread(buf.get(), 1, bufSize, fpIn);
    if (got < bufSize && ferror(fpIn)) {
      // A read error is not the end of the file: the item would come out short.
      result.status = AddFileFault::kReadFailed;
      result.err = errno;
      return result;
    }
    if (got == 0) return result;
    long long blocks = WriteBlocks(fpImage, buf.get(), got, pCrc);
    if (blocks < 0) {
      result.status = AddFileFault::kWriteFailed;
      result.err = errno;
      return result;
    }
    result.bytes += got;
    result.blocks += uint_32(blocks);
    if (got < bufSize) return result;
  }
}

void ReportMarkers(const std::string& strFileText) {
  print_error("Error:<AddFile> file name reaches the high-word marker bytes,file=%s!", EchoText(strFileText).c_str());
}

}  // namespace

bool MakeEncrypt(const std::string& strFile, std::vector<uint_8>& vecContainer) {
  FilePtr fp(fopen(strFile.c_str(), "rb"));
  if (!fp) {
    print_error("Error:<MakeEncrypt> open file failed!");
    return false;
  }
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
  SealParamContainer(vecContainer);
  return true;
}

int CheckItemsBeforeWriting(const std::string& strDir) {
  // The image's layout as AddFile will write it, from the file sizes: exact
  // while every item before is a regular file that keeps its size. Past an
  // item of unknown length (a pipe, a missing file) only the checks that need
  // no position are made; AddFile makes the rest while writing.
  uint64_t ulOffset = ReservedSizeFor(g_vecPackItems.size());
  bool bOffsetKnown = true;
  std::unordered_set<std::string> setStored;  // file texts with content, ASCII lower case
  for (const QVIMAGE_ITEM& item : g_vecPackItems) {
    const std::string strFileText = ItemFileText(item);
    if (!setStored.insert(LowerAscii(strFileText)).second) continue;  // shares an earlier item's content

    const uint64_t ulAt = bOffsetKnown ? ulOffset : 0;
    auto clear = [&](uint64_t ulSize) {
      if (FileTextClearOfMarkers(item, ulAt, ulSize)) return true;
      ReportMarkers(strFileText);
      return false;
    };
    if (!clear(0)) return int(AddFileFault::kMarkers);
    uint64_t ulSize = 0;
    const bool bSizeKnown = regular_file_size(strDir + strFileText, ulSize);
    if (bSizeKnown && IsParameterItem(item)) {
      if (ulSize > kMaxParamFileSize) {
        print_error("Error:<MakeEncrypt> parameter size is beyond!");
        return int(AddFileFault::kContainer);
      }
      ulSize += kParamContainerOverhead;
    }
    if (bSizeKnown && !clear(ulSize)) return int(AddFileFault::kMarkers);
    if (bSizeKnown)
      ulOffset += (ulSize + kBlockSize - 1) / kBlockSize * kBlockSize;
    else
      bOffsetKnown = false;
  }
  return 0;
}

int AddFile(FILE* fpImage, const std::string& strDir, int item_index, long long llSharedWith,
            Crc32Stream* pPayloadCrc) {
  QVIMAGE_ITEM& item = g_vecPackItems[item_index];
  const std::string strFileText = ItemFileText(item);
  const std::string strPath = strDir + strFileText;
  // The package list's texts are shown escaped on every line (EchoText).
  const std::string strShownPath = EchoPath(strPath, strDir.size());
  const std::string strShownName = EchoText(ItemNameText(item));

  if (llSharedWith >= 0) {
    const QVIMAGE_ITEM& earlier = g_vecPackItems[size_t(llSharedWith)];
    item.offset = earlier.offset;
    item.size = earlier.size;
    item.usespace = earlier.usespace;
    memcpy(item.file, earlier.file, sizeof item.file);  // markers included
    printf("%s,Add file: %s done,found same item in the previous\n", strShownName.c_str(), strShownPath.c_str());
    return 0;
  }

  printf("Add file: %s\n", strShownPath.c_str());
  const uint64_t ulFileOffset = uint64_t(ftello(fpImage));
  auto refuseMarkers = [&](uint64_t ulSize) {
    if (FileTextClearOfMarkers(item, ulFileOffset, ulSize)) return false;
    ReportMarkers(strFileText);
    return true;
  };
  if (refuseMarkers(0)) return int(AddFileFault::kMarkers);

  CopyResult copied;
  if (IsParameterItem(item)) {
    // The container is built in memory: no temporary file beside the
    // parameter file, so no user file is overwritten and a read-only source
    // directory can be packed.
    std::vector<uint_8> vecContainer;
    if (!MakeEncrypt(strPath, vecContainer)) return int(AddFileFault::kContainer);
    size_t uiLength = vecContainer.size();
    vecContainer.resize(RoundUpToBlock(uiLength));
    long long blocks = WriteBlocks(fpImage, vecContainer.data(), uiLength, pPayloadCrc);
    if (blocks < 0) {
      copied.status = AddFileFault::kWriteFailed;
      copied.err = errno;
    } else {
      copied.bytes = uiLength;
      copied.blocks = uint_32(blocks);
    }
  } else {
    FilePtr fpIn(fopen(strPath.c_str(), "rb"));
    if (!fpIn) {
      print_error("Error:<AddFile> open file failed,err=%d!", errno);
      return int(AddFileFault::kOpenFailed);
    }
    if (SameFile(fileno(fpIn.get()), fileno(fpImage))) {
      print_error("Error:<AddFile> the item file is the image being written,file=%s!", strShownPath.c_str());
      return int(AddFileFault::kItemIsImage);
    }
    copied = CopyFileBlocks(fpIn.get(), fpImage, pPayloadCrc);
  }
  if (copied.status == AddFileFault::kWriteFailed) {
    print_error("Error:<AddFile> write file failed,err=%d!", copied.err);
    return int(copied.status);
  }
  if (copied.status == AddFileFault::kReadFailed) {
    print_error("Error:<AddFile> read file failed,err=%d!", copied.err);
    return int(copied.status);
  }
  if (refuseMarkers(copied.bytes)) return int(AddFileFault::kMarkers);

  SetItemOffset(item, ulFileOffset);
  SetItemSize(item, copied.bytes);
  item.usespace = copied.blocks;
  printf("%s,Add file: %s done,offset=0x%llx,size=0x%llx,userspace=0x%x\n", strShownName.c_str(),
         strShownPath.c_str(), (unsigned long long)ulFileOffset, (unsigned long long)copied.bytes, copied.blocks);
  return 0;
}
