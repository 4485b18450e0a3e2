// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "file_handle.h"
#include "os/linux/platform.h"
#include "zarvok.h"

namespace {

constexpr size_t kCopyChunk = 1 << 20;

// Copies remain bytes of the image from ulOffset to the output's current
// position: 0, -2 (the image ends or fails first) or -3 (the output fails).
// The kernel copies between the two files itself where it can, so the bytes
// never pass through this process; where it cannot (another file system, a
// kernel without it, any error), the rest goes through a buffer, and that
// path tells a failed read from a failed write.
int CopyImageRange(int fdIn, uint64_t ulOffset, int fdOut, int64_t remain) {
  // Content that runs past the image's end leaves the output as a copy in
  // whole blocks would: every block before the short one, nothing of that.
  int status = 0;
  struct stat st;
  if (fstat(fdIn, &st) == 0 && S_ISREG(st.st_mode)) {
    int64_t llAvail = st.st_size > off_t(ulOffset) ? int64_t(st.st_size - off_t(ulOffset)) : 0;
    if (llAvail < remain) {
      remain = llAvail / int64_t(kBlockSize) * int64_t(kBlockSize);
      status = -2;
    }
  }
  bool bKernelCopy = true;
  std::vector<uint_8> buf;
  while (remain > 0) {
    size_t want = remain < int64_t(kCopyChunk) ? size_t(remain) : kCopyChunk;
    if (bKernelCopy) {
      off_t offIn = off_t(ulOffset);
      ssize_t copied = copy_file_range(fdIn, &offIn, fdOut, nullptr, want, 0);
      if (copied < 0 && errno == EINTR) continue;
      if (copied > 0) {
        ulOffset += uint64_t(copied);
        remain -= copied;
      } else {
        bKernelCopy = false;  // 0 may be the image's end or a file system that copies nothing
      }
      continue;
    }
    if (buf.empty()) buf.resize(kCopyChunk);
    ssize_t got = pread(fdIn, buf.data(), want, off_t(ulOffset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -2;
    if (!write_all(fdOut, buf.data(), size_t(got))) return -3;
    ulOffset += uint64_t(got);
    remain -= got;
  }
  return status;
}

}  // namespace

int VerifyImageFile(const char* strFile, QVIMAGE_HDR& hdr, std::vector<QVIMAGE_ITEM>& vecItems, ImageCheck& check) {
  check = ImageCheck();
  // A failure keeps the errno of the call that met it and tells the system's
  // read errors apart from a file that simply ends too early.
  auto fail = [&](int code, FILE* fp) {
    check.code = code;
    check.err = errno;
    check.bIoError = fp == nullptr || ferror(fp) != 0;
    return code;
  };
  // One open for every step, without waiting on a FIFO: what was measured and
  // checked is the file whose header and records are read.
  FileKind kind = FileKind::kOther;
  int64_t llSize = 0;
  FilePtr fp(open_for_reading(strFile, kind, llSize));
  if (!fp) return fail(-5, nullptr);
  // A FIFO or a device has no length to find the stored CRC by.
  if (kind != FileKind::kRegular) return fail(-9, nullptr);
  check.llFileSize = llSize;
  check.uiComputedCrc = CRC_32_Fd(fileno(fp.get()), check.llFileSize - 4);
  {
    fseeko(fp.get(), -4, SEEK_END);
    uint_8 stored[4];
    if (fread(stored, 1, sizeof stored, fp.get()) != sizeof stored) return fail(-7, fp.get());
    check.uiStoredCrc = GetLE32(stored);
    if (check.uiStoredCrc != check.uiComputedCrc) return fail(-1, fp.get());
  }
  check.bCrcPassed = true;

  if (fseeko(fp.get(), 0, SEEK_SET) != 0) return fail(-3, fp.get());
  uint_8 header[kHeaderDiskSize];
  size_t uiRead = fread(header, 1, sizeof header, fp.get());
  memcpy(&hdr, header, uiRead);  // a short read leaves the record partly overwritten
  if (uiRead != sizeof header) return fail(-3, fp.get());
  DecodeHeader(header, hdr);
  if (hdr.tag != kImageTag) return fail(-4, fp.get());
  // The count comes from the image: trust it only as far as its records fit
  // before the stored CRC, so a crafted count can neither exhaust memory nor
  // send the reader past the end.
  check.llItemCount = GetItemCount(hdr);
  if (check.llItemCount > INT32_MAX ||
      (check.llItemCount > 0 &&
       int64_t(kHeaderDiskSize) + int64_t(kItemDiskSize) * check.llItemCount > check.llFileSize - 4))
    return fail(-8, fp.get());
  hdr.item_count = int32_t(check.llItemCount);
  std::vector<QVIMAGE_ITEM> vecRead;
  for (int64_t i = 0; i < check.llItemCount; ++i) {
    uint_8 record[kItemDiskSize];
    if (fread(record, 1, sizeof record, fp.get()) != sizeof record) return fail(-3, fp.get());
    QVIMAGE_ITEM item;
    DecodeItem(record, item);
    vecRead.push_back(item);
  }
  vecItems.insert(vecItems.end(), vecRead.begin(), vecRead.end());
  return 0;
}

int CheckImageFile(const char* strFile, QVIMAGE_HDR& hdr) {
  printf("Check file... ");
  ImageCheck check;
  int code = VerifyImageFile(strFile, hdr, g_vecPackItems, check);
  if (check.bCrcPassed) printf("OK\r\n");
  switch (code) {
    case 0:
      break;
    case -1:
      print_error("Error:<CheckImageFile> check crc failed!");
      break;
    case -4:
      print_error("Error:<CheckImageFile> invalid tag!");
      break;
    case -8:
      print_error("Error:<CheckImageFile> invalid item count(%lld)!", (long long)check.llItemCount);
      break;
    case -3:
    case -7:
      print_error("Error:<CheckImageFile> read file failed,err=%d!", check.err);
      break;
    case -9:
      print_error("Error:<CheckImageFile> not a regular file!");
      break;
    default:  // -5: the open
      print_error("Error:<CheckImageFile> open file failed,err=%d!", check.err);
      break;
  }
  return code;
}

int CopyImageBytes(FILE* fpIn, FILE* fpOut, int64_t llCount) {
  // The copy works on the descriptors: nothing buffered may stay behind it.
  if (fflush(fpOut) != 0) return -3;
  off_t offIn = ftello(fpIn);
  if (offIn < 0) return -2;
  return CopyImageRange(fileno(fpIn), uint64_t(offIn), fileno(fpOut), llCount);
}

int UnpackFile(FILE* fpIn, const std::string& strDir, const QVIMAGE_ITEM* pItem) {
  const std::string strStored = ItemFileText(*pItem);
  if (!StoredNameIsSafe(strStored)) {
    print_error("Error:<UnpackFile> unsafe file name,file=%s!", strStored.c_str());
    return -1;
  }
  const UnpackTarget target = UnpackTargetOf(strStored);
  const std::string strFileDir = target.bInSubdir ? strDir + kUnpackSubdir + "/" : strDir;
  const std::string strFilePath = strFileDir + target.strBase;
  if (!exist_dir(strFileDir)) create_dir(strFileDir);

  // Opening the output truncates it: it must not be the image being read
  // (unpacking an image into its own directory, with an item of its name).
  if (SameFile(strFilePath, fileno(fpIn))) {
    print_error("Error:<UnpackFile> the output would overwrite the image,file=%s!", strFilePath.c_str());
    return -1;
  }
  FilePtr fpOut(fopen(strFilePath.c_str(), "wb"));
  if (!fpOut) {
    print_error("Error:<UnpackFile> open/create file failed,err=%d,file=%s!", errno, strFilePath.c_str());
    return -1;
  }
  const uint64_t ulOffset = GetItemOffset(*pItem);
  int64_t remain_size = int64_t(GetItemSize(*pItem));
  // A position the image cannot take is a read failure, never a copy from
  // wherever the stream happened to be.
  bool bPlaced = ulOffset <= uint64_t(INT64_MAX) && fseeko(fpIn, off_t(ulOffset), SEEK_SET) == 0;
  if (IsParameterItem(*pItem)) {
    bPlaced = bPlaced && fseeko(fpIn, 8, SEEK_CUR) == 0;
    remain_size -= 12;
  }
  printf("%s\toffset=0x%llX\tsize=0x%llX\r\n", strStored.c_str(), (unsigned long long)ulOffset,
         (unsigned long long)remain_size);
  int status = remain_size < 1 ? 0 : bPlaced ? CopyImageBytes(fpIn, fpOut.get(), remain_size) : -2;
  if (!CloseChecked(fpOut) && status == 0) status = -3;
  if (status != 0) print_error("Error:<UnpackFile> read/write file failed,Err(%d)!", status);
  return status;
}

int UnpackImage(int argc, char** argv) {
  (void)argc;
  g_vecPackItems.clear();
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  if (CheckImageFile(argv[2], hdr) != 0) return -1;

  // Opened again by its path: should something else have taken that path
  // since the check, a FIFO there must not hold the run for ever.
  FileKind kind = FileKind::kOther;
  int64_t llSize = 0;
  FilePtr fpIn(open_for_reading(argv[2], kind, llSize));
  if (!fpIn) {
    print_error("Error:<UnpackImage>open file failed,err=%d,file=%s!", errno, argv[2]);
    return -2;
  }
  if (kind != FileKind::kRegular) {
    print_error("Error:<UnpackImage> not a regular file,file=%s!", argv[2]);
    return -2;
  }
  std::string strOutputDir = NormalizeDirPath(argv[3]);
  if (!exist_dir(strOutputDir)) create_dir(strOutputDir);
  printf("------- UNPACK ------\r\n");
  for (int i = 0; i < hdr.item_count; ++i) {
    const QVIMAGE_ITEM& item = g_vecPackItems[i];
    // The whole size decides: an item of exactly 4 GiB (or a multiple) has a
    // zero low word and would otherwise be left out behind an OK.
    if (GetItemSize(item) == 0) continue;
    if (UnpackFile(fpIn.get(), strOutputDir, &item) != 0) return -3;
  }
  printf("Unpack firmware OK!\r\n");
  return 0;
}
