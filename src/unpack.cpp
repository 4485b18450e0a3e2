#include <cerrno>
#include <cstring>
#include <memory>

#include "file_handle.h"
#include "os/linux/platform.h"
#include "zarvok.h"

namespace {

constexpr size_t kCopyChunk = 1 << 20;

}  // namespace

int CheckImageFile(const char* strFile, QVIMAGE_HDR& hdr) {
  printf("Check file... ");
  long long llFileSize;
  {
    FilePtr fp(fopen(strFile, "rb"));
    if (!fp) {
      print_error("Error:<CheckImageFile> open file failed,err=%d!", errno);
      return -5;
    }
    fseeko(fp.get(), 0, SEEK_END);
    llFileSize = ftello(fp.get());
  }
  uint_32 uiComputed = CRC_32_File(strFile, llFileSize - 4);
  {
    FilePtr fp(fopen(strFile, "rb"));
    if (!fp) {
      print_error("Error:<CheckImageFile> open file failed,err=%d!", errno);
      return -6;
    }
    fseeko(fp.get(), -4, SEEK_END);
    uint_8 stored[4];
    if (fread(stored, 1, sizeof stored, fp.get()) != sizeof stored) {
      print_error("Error:<CheckImageFile> read file failed,err=%d!", errno);
      return -7;
    }
    if (GetLE32(stored) != uiComputed) {
      print_error("Error:<CheckImageFile> check crc failed!");
      return -1;
    }
  }
  printf("OK\r\n");

  FilePtr fp(fopen(strFile, "rb"));
  if (!fp) {
    print_error("Error:<CheckImageFile> open file failed,err=%d!", errno);
    return -2;
  }
  uint_8 header[kHeaderDiskSize];
  size_t uiRead = fread(header, 1, sizeof header, fp.get());
  memcpy(&hdr, header, uiRead);  // a short read leaves the record partly overwritten
  if (uiRead != sizeof header) {
    print_error("Error:<CheckImageFile> read file failed,err=%d!", errno);
    return -3;
  }
  DecodeHeader(header, hdr);
  if (hdr.tag != kImageTag) {
    print_error("Error:<CheckImageFile> invalid tag!");
    return -4;
  }
  // The count comes from the image: trust it only as far as its records fit
  // before the stored CRC, so a crafted count can neither exhaust memory nor
  // send the reader past the end.
  int64_t llCount = GetItemCount(hdr);
  if (llCount > 0 && int64_t(kHeaderDiskSize) + int64_t(kItemDiskSize) * llCount > llFileSize - 4) {
    print_error("Error:<CheckImageFile> invalid item count(%lld)!", (long long)llCount);
    return -8;
  }
  hdr.item_count = int32_t(llCount);
  std::vector<QVIMAGE_ITEM> vecItems;
  for (int64_t i = 0; i < llCount; ++i) {
    uint_8 record[kItemDiskSize];
    if (fread(record, 1, sizeof record, fp.get()) != sizeof record) {
      print_error("Error:<CheckImageFile> read file failed,err=%d!", errno);
      return -3;
    }
    QVIMAGE_ITEM item;
    DecodeItem(record, item);
    vecItems.push_back(item);
  }
  g_vecPackItems.insert(g_vecPackItems.end(), vecItems.begin(), vecItems.end());
  return 0;
}

int UnpackFile(FILE* fpIn, const std::string& strDir, const QVIMAGE_ITEM* pItem) {
  const std::string strStored = ItemFileText(*pItem);
  std::string strName = strStored;
  for (char& c : strName)
    if (c == '\\') c = '/';
  if (!StoredNameIsSafe(strStored)) {
    print_error("Error:<UnpackFile> unsafe file name,file=%s!", strStored.c_str());
    return -1;
  }
  size_t slash = strName.rfind('/');
  std::string strFileDir = slash == std::string::npos ? strDir : strDir + "Image/";
  std::string strFilePath = strFileDir + strName.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!exist_dir(strFileDir)) create_dir(strFileDir);

  // Opening the output truncates it: it must not be the image being read
  // (unpacking an image into its own directory, with an item of its name).
  FileIdentity idOut, idImage;
  if (file_identity(strFilePath, idOut) && file_identity(fileno(fpIn), idImage) && idOut == idImage) {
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
  if (remain_size < 1) return CloseChecked(fpOut) ? 0 : -3;

  int status = bPlaced ? 0 : -2;
  // Not zero-filled: only bytes just read are written out.
  const size_t bufSize = remain_size < int64_t(kCopyChunk) ? size_t(remain_size) : kCopyChunk;
  std::unique_ptr<uint_8[]> buf(new uint_8[bufSize]);
  while (status == 0 && remain_size > 0) {
    size_t n = remain_size < int64_t(bufSize) ? size_t(remain_size) : bufSize;
    if (fread(buf.get(), 1, n, fpIn) != n)
      status = -2;
    else if (fwrite(buf.get(), 1, n, fpOut.get()) != n)
      status = -3;
    else
      remain_size -= int64_t(n);
  }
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

  FilePtr fpIn(fopen(argv[2], "rb"));
  if (!fpIn) {
    print_error("Error:<UnpackImage>open file failed,err=%d,file=%s!", errno, argv[2]);
    return -2;
  }
  std::string strOutputDir = NormalizeDirPath(argv[3]);
  if (!exist_dir(strOutputDir)) create_dir(strOutputDir);
  printf("------- UNPACK ------\r\n");
  for (int i = 0; i < hdr.item_count; ++i) {
    const QVIMAGE_ITEM& item = g_vecPackItems[i];
    if (item.size == 0) continue;  // the high word is not consulted here
    if (UnpackFile(fpIn.get(), strOutputDir, &item) != 0) return -3;
  }
  printf("Unpack firmware OK!\r\n");
  return 0;
}
