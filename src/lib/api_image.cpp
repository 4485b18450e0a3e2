// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok_open and the accessors of an open image: the image reader's
// verification and table, told as the API's statuses and records.
#include "lib/api_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "lib/api_error.h"
#include "lib/file_crc.h"
#include "lib/item_tables.h"
#include "lib/progress.h"
#include "lib/text_escape.h"
#include "lib/unpack.h"

namespace zarvok {

std::string ApiShown(const std::string& strPath) { return EscapeForTerminal(strPath, TabRule::kEscape); }

std::string ApiItemLabel(const zarvok_image* image, size_t i) {
  return "item #" + std::to_string(i) + " (" + ApiShown(ItemNameText(image->vecItems[i])) + ")";
}

zarvok_status CheckItemArgument(const zarvok_image* image, size_t i, zarvok_error* error) {
  if (!image) return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0, "no image"));
  if (i >= image->vecItems.size())
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, image->vecItems.size(), i,
                        "no such item"));
  return ZARVOK_OK;
}

zarvok_status CheckItemInImage(const zarvok_image* image, size_t i, zarvok_error* error) {
  if (image->vecInImage[i]) return ZARVOK_OK;
  const QVIMAGE_ITEM& item = image->vecItems[i];
  const std::string strWhy = ApiItemLabel(image, i) + ": its content runs past the end of the image";
  return Fail(error, Problem(ZARVOK_E_DAMAGED_TABLE, ZARVOK_STEP_ITEM_DATA, ZARVOK_DETAIL_CONTENT_OUTSIDE, 0, int64_t(i),
                      GetItemOffset(item) + GetItemSize(item), uint64_t(image->check.llFileSize) - kTrailerSize,
                      strWhy));
}

zarvok_event EmptyEvent(zarvok_event_kind kind) {
  zarvok_event event;
  memset(&event, 0, sizeof event);
  event.kind = kind;
  event.item = event.other = event.partition = event.other_partition = event.cause = -1;
  event.name = event.file = event.path = event.text = zarvok_text{"", 0};
  event.error = nullptr;
  return event;
}

namespace {

constexpr unsigned kKnownFlags =
    ZARVOK_OPEN_NO_VERIFY | ZARVOK_OPEN_KEEP_DAMAGED | ZARVOK_OPEN_ITEM_CRCS | ZARVOK_OPEN_ITEM_SHA256 |
    ZARVOK_OPEN_IMAGE_SHA256;

zarvok_text TextOf(const std::string& str) { return {str.c_str(), str.size()}; }

// What a file whose CRC did not pass looks like, from its first bytes and
// size: the reading zarvok-info gives people, as a detail.
zarvok_detail CrcDetail(const zarvok_image& image) {
  std::string strHead;
  const size_t uiHead = size_t(std::min<int64_t>(image.check.llFileSize, int64_t(kHeaderDiskSize)));
  if (!image.file.ReadRange(0, uiHead, strHead)) return ZARVOK_DETAIL_NONE;  // nothing to tell it by
  uint_8 head[kHeaderDiskSize] = {};
  memcpy(head, strHead.data(), strHead.size());
  QVIMAGE_HDR read;
  DecodeHeader(head, read);
  if (strHead.size() < 4 || read.tag != kImageTag) return ZARVOK_DETAIL_NOT_AN_IMAGE;
  const uint64_t ulLength = GetImageLength(read), ulBody = uint64_t(image.check.llFileSize) - kTrailerSize;
  if (ulLength > ulBody) return ZARVOK_DETAIL_TRUNCATED;
  if (strHead.size() < kHeaderDiskSize) return ZARVOK_DETAIL_TOO_SHORT;
  if (ulLength < ulBody) return ZARVOK_DETAIL_EXTENDED;
  return ZARVOK_DETAIL_CONTENTS;
}

}  // namespace

Failure ImageFailure(const zarvok_image& image, const std::string& strPath, std::string& strWhy) {
  const ImageCheck& check = image.check;
  const std::string strShown = strPath.empty() ? std::string("image") : ApiShown(strPath);
  Failure failure;
  failure.path = strPath;
  failure.sys_errno = check.bIoError ? check.err : 0;
  strWhy.clear();
  switch (check.fault) {
    case ImageFault::kNone:
      failure.status = ZARVOK_OK;
      return failure;
    case ImageFault::kOpenFailed:
      failure.status = ZARVOK_E_OPEN;
      failure.step = ZARVOK_STEP_OPEN_IMAGE;
      failure.sys_errno = check.err;
      strWhy = strShown + ": cannot open: " + strerror(check.err);
      break;
    case ImageFault::kNotRegular:
      failure.status = ZARVOK_E_NOT_REGULAR;
      failure.step = ZARVOK_STEP_OPEN_IMAGE;
      failure.sys_errno = 0;
      strWhy = strShown + ": not a regular file";
      break;
    case ImageFault::kTrailerRead:
    case ImageFault::kTableRead:
      failure.step = check.fault == ImageFault::kTrailerRead ? ZARVOK_STEP_CRC : ZARVOK_STEP_TABLE;
      failure.status = check.bIoError ? ZARVOK_E_READ : ZARVOK_E_TRUNCATED;
      strWhy = check.bIoError ? strShown + ": cannot read: " + strerror(check.err)
                              : strShown + ": too short to be an image (" + std::to_string(check.llFileSize) +
                                    " bytes)";
      break;
    case ImageFault::kCrcMismatch: {
      failure.status = ZARVOK_E_CRC_MISMATCH;
      failure.step = ZARVOK_STEP_CRC;
      failure.detail = CrcDetail(image);
      failure.expected = check.uiStoredCrc;
      failure.found = check.uiComputedCrc;
      char crcs[48];
      snprintf(crcs, sizeof crcs, "stored 0x%08X, computed 0x%08X", check.uiStoredCrc, check.uiComputedCrc);
      strWhy = strShown + ": CRC mismatch: " + crcs;
      break;
    }
    case ImageFault::kBadTag:
      failure.status = ZARVOK_E_NOT_IMAGE;
      failure.step = ZARVOK_STEP_TABLE;
      strWhy = strShown + ": not a Zarvok image";
      break;
    case ImageFault::kItemCount:
      failure.status = ZARVOK_E_DAMAGED_TABLE;
      failure.step = ZARVOK_STEP_TABLE;
      failure.detail = ZARVOK_DETAIL_COUNT_TOO_LARGE;
      failure.found = uint64_t(check.llItemCount);
      strWhy = strShown + ": item count " + std::to_string(check.llItemCount) + " does not fit in the image";
      break;
  }
  // The errno is that of CheckImageFile's one mapping, from which zarvok
  // makes -unpack's lines ("read file failed,err=%d" shows it even for a
  // file cut short); its status and step are the same as here.
  failure.sys_errno = CheckFailure(check.fault, check).sys_errno;
  failure.message = strWhy;
  return failure;
}

namespace {

// The failure of a verification or table read, as the API reports it.
zarvok_status FaultOf(const zarvok_image& image, const std::string& strPath, zarvok_error* error) {
  std::string strWhy;
  const Failure failure = ImageFailure(image, strPath, strWhy);
  return failure.status == ZARVOK_OK ? ZARVOK_OK : Fail(error, failure);
}

// The public records, made once from the table: the texts live in the image.
void MakeRecords(zarvok_image& image) {
  const QVIMAGE_HDR& hdr = image.hdr;
  struct zarvok_header& h = image.header;
  PutLE32(h.tag, hdr.tag);
  h.length = GetImageLength(hdr);
  h.version = hdr.version;
  image.strModel = ModelText(hdr);
  image.strMachineId = MachineIdText(hdr);
  image.strManufacturer = ManufacturerText(hdr);
  h.model = TextOf(image.strModel);
  h.machine_id = TextOf(image.strMachineId);
  h.manufacturer = TextOf(image.strManufacturer);
  h.item_count = image.check.llItemCount;
  h.stored_crc = image.check.uiStoredCrc;
  h.computed_crc = image.check.uiComputedCrc;
  h.file_size = uint64_t(image.file.Size());
  h.count_extension = GetItemCountExtension(hdr);
  h.flags = 0;
  if (ImageLengthMarked(hdr)) h.flags |= ZARVOK_HEADER_LENGTH_MARKED;
  if (GetItemCount(hdr) != int64_t(hdr.item_count) || h.count_extension) h.flags |= ZARVOK_HEADER_COUNT_EXTENDED;
  if (image.check.bCrcPassed || image.check.fault == ImageFault::kCrcMismatch) h.flags |= ZARVOK_HEADER_CRC_CHECKED;

  // Per item only what the records do not say: where the content lies
  // and which earlier item's it shares. A table of the most items costs a
  // few bytes per item beyond its records.
  const size_t n = image.vecItems.size();
  const uint64_t ulBody = image.file.Size() >= int64_t(kTrailerSize) ? uint64_t(image.file.Size()) - kTrailerSize : 0;
  image.vecInImage.assign(n, true);
  image.vecShared.assign(n, -1);
  const std::vector<long long> vecShared = FirstItemsOfSameFile(image.vecItems);
  for (size_t i = 0; i < n; ++i) {
    const QVIMAGE_ITEM& item = image.vecItems[i];
    const uint64_t ulOffset = GetItemOffset(item), ulSize = GetItemSize(item);
    if (vecShared[i] >= 0) {
      const QVIMAGE_ITEM& earlier = image.vecItems[size_t(vecShared[i])];
      if (GetItemOffset(earlier) == ulOffset && GetItemSize(earlier) == ulSize)
        image.vecShared[i] = int32_t(vecShared[i]);
    }
    image.vecInImage[i] = ulSize == 0 || (ulOffset <= ulBody && ulSize <= ulBody - ulOffset);
  }
}

}  // namespace

struct zarvok_item PublicItem(const zarvok_image& image, size_t i) {
  const QVIMAGE_ITEM& item = image.vecItems[i];
  struct zarvok_item out;
  memset(&out, 0, sizeof out);
  // The texts where the record holds them, each up to its first zero byte.
  out.name = {item.name, strnlen(item.name, sizeof item.name)};
  out.file = {item.file, strnlen(item.file, sizeof item.file)};
  out.offset = GetItemOffset(item);
  out.size = GetItemSize(item);
  out.flash_offset = item.flash_offset;
  out.part_size = item.part_size;
  out.shared_with = image.vecShared[i];
  out.blocks = item.usespace;
  if (ItemOffsetMarked(item)) out.flags |= ZARVOK_ITEM_OFFSET_MARKED;
  if (ItemSizeMarked(item)) out.flags |= ZARVOK_ITEM_SIZE_MARKED;
  if (IsParameterItem(item)) out.flags |= ZARVOK_ITEM_PARAMETER;
  if (image.vecInImage[i]) out.flags |= ZARVOK_ITEM_IN_IMAGE;
  const ByteRange range = ItemDataRange(item);
  out.data_offset = range.ulOffset;
  out.data_size = range.llSize;
  return out;
}

namespace {

// The first item whose data a pass could not read, or -1.
int64_t FirstUnread(const std::vector<ItemChecksum>& vecSums) {
  for (size_t i = 0; i < vecSums.size(); ++i)
    if (vecSums[i].bReadFailed) return int64_t(i);
  return -1;
}

// The verification and the items' sums in one pass over the image: the
// table read first (its bounds need no CRC), then every byte before the
// trailer read once for both. True when the CRC matched, or when it could
// not be known because an item's content did not read (bUnread, the sums
// saying which): anything else, and the image is to be verified again the
// usual way, so that its failure is that of a verification.
bool VerifyAndSum(zarvok_image& image, bool bSha256, bool bImageSha256, bool& bUnread, Progress& progress) {
  bUnread = false;
  if (image.file.ReadTable(image.hdr, image.vecItems, image.check) != ImageFault::kNone) return false;
  MakeRecords(image);
  ImagePass pass;
  if (!SumImageAndItems(image.file, image.vecItems, image.vecInImage, bSha256, bImageSha256, pass, &progress))
    return false;
  // A content that could not be read is a read error of its items; the
  // image's CRC is then checked apart, or left unknown when the file no
  // longer reads whole.
  const int64_t llBody = image.file.Size() - int64_t(kTrailerSize);
  if (!pass.bImageCrc) pass.bImageCrc = Crc32OfFd(image.file.Fd(), llBody, pass.uiImageCrc);
  std::string strStored;
  if (pass.bTrailer) {
    strStored.assign(reinterpret_cast<const char*>(pass.trailer.data()), pass.trailer.size());
  } else if (!pass.bImageCrc || !image.file.ReadRange(uint64_t(llBody), kTrailerSize, strStored)) {
    if (FirstUnread(pass.vecSums) < 0) return false;
    image.vecSums = std::move(pass.vecSums);
    bUnread = true;
    return true;
  }
  if (GetLE32(reinterpret_cast<const uint_8*>(strStored.data())) != pass.uiImageCrc) return false;
  image.check.uiComputedCrc = image.check.uiStoredCrc = pass.uiImageCrc;
  image.check.bCrcPassed = true;
  image.vecSums = std::move(pass.vecSums);
  image.bImageSha256 = pass.bImageSha256;
  image.imageSha256 = pass.imageSha256;
  return true;
}

// The steps shared by both opens, after the file is open.
zarvok_status Load(zarvok_image* image, const std::string& strPath, unsigned flags, zarvok_image** out,
                   zarvok_error* error) {
  const bool bVerify = !(flags & ZARVOK_OPEN_NO_VERIFY), bKeep = flags & ZARVOK_OPEN_KEEP_DAMAGED;
  const bool bSum = flags & (ZARVOK_OPEN_ITEM_CRCS | ZARVOK_OPEN_ITEM_SHA256), bSha256 = flags & ZARVOK_OPEN_ITEM_SHA256;
  const ImageCheck opened = image->check;
  bool bSummed = false, bUnread = false;
  ImageFault fault = ImageFault::kNone;
  const int64_t llBody = image->file.Size() - int64_t(kTrailerSize);
  Progress progress(bVerify ? image->progress : nullptr, image->progress_user, llBody > 0 ? uint64_t(llBody) : 0);
  if (bSum) bSummed = VerifyAndSum(*image, bSha256, flags & ZARVOK_OPEN_IMAGE_SHA256, bUnread, progress);
  if (!bSummed) {
    image->check = opened;
    memset(&image->hdr, 0, sizeof image->hdr);
    image->vecItems.clear();
    fault = bVerify ? image->file.Verify(image->hdr, image->vecItems, image->check, &progress)
                    : image->file.ReadTable(image->hdr, image->vecItems, image->check);
  }
  zarvok_status status = ZARVOK_OK;
  image->bTableLoaded = fault == ImageFault::kNone;
  if (bUnread) {
    // The CRC is unknown: the first item that could not be read says why.
    const int64_t i = FirstUnread(image->vecSums);
    image->check.fault = ImageFault::kTrailerRead;
    image->check.bIoError = true;
    image->check.err = image->vecSums[size_t(i)].err;
    status = ItemReadFailed(image, size_t(i), image->vecSums[size_t(i)].err, error);
  } else if (fault != ImageFault::kNone) {
    status = FaultOf(*image, strPath, error);
    if (bKeep) {
      // Kept all the same: the header as its bytes say, the records when
      // they can be read with the usual bounds.
      memset(&image->hdr, 0, sizeof image->hdr);
      image->vecItems.clear();
      image->bTableLoaded =
          image->file.ReadTable(image->hdr, image->vecItems, image->tableCheck) == ImageFault::kNone;
      if (image->bTableLoaded) {
        image->check.llItemCount = image->tableCheck.llItemCount;
      } else {
        std::string strHead;
        const size_t uiHead = size_t(std::min<int64_t>(image->file.Size(), int64_t(kHeaderDiskSize)));
        uint_8 head[kHeaderDiskSize] = {};
        if (image->file.ReadRange(0, uiHead, strHead)) memcpy(head, strHead.data(), strHead.size());
        DecodeHeader(head, image->hdr);
        image->vecItems.clear();
      }
    }
  }
  if (status != ZARVOK_OK && !bKeep) {
    delete image;
    return status;
  }
  MakeRecords(*image);
  if (image->bTableLoaded) image->header.flags |= ZARVOK_HEADER_TABLE_LOADED;
  // Summed apart when the one pass could not be used: the verification
  // has then read the image once already.
  if (bSum && !bSummed && image->bTableLoaded)
    image->vecSums = SumItems(image->file, image->vecItems, image->vecInImage, bSha256);
  *out = image;
  return status;
}

zarvok_status Open(const char* path, int fd, unsigned flags, zarvok_progress_fn progress, void* user,
                   zarvok_image** out, zarvok_error* error) {
  if (out) *out = nullptr;
  if (!out || (!path && fd < 0))
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0,
                        !out ? "no place for the image" : "no path"));
  if ((flags & ~kKnownFlags) ||
      ((flags & ZARVOK_OPEN_NO_VERIFY) && (flags & (ZARVOK_OPEN_ITEM_CRCS | ZARVOK_OPEN_ITEM_SHA256))) ||
      ((flags & ZARVOK_OPEN_IMAGE_SHA256) && !(flags & (ZARVOK_OPEN_ITEM_CRCS | ZARVOK_OPEN_ITEM_SHA256))))
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, flags,
                        "flags this library does not take together or at all"));
  zarvok_image* image = new (std::nothrow) zarvok_image;
  if (!image) return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  image->progress = progress;
  image->progress_user = user;
  const std::string strPath = path ? path : "";
  const ImageFault fault = path ? image->file.Open(path, image->check) : image->file.OpenFd(fd, image->check);
  if (fault != ImageFault::kNone) {
    const zarvok_status status = FaultOf(*image, strPath, error);
    delete image;
    return status;
  }
  return Load(image, strPath, flags, out, error);
}

}  // namespace

}  // namespace zarvok

using namespace zarvok;

extern "C" {

zarvok_status zarvok_open(const char* path, unsigned flags, zarvok_image** image, zarvok_error* error) {
  if (!path) {
    if (image) *image = nullptr;
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0, "no path"));
  }
  try {
    return Open(path, -1, flags, nullptr, nullptr, image, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

zarvok_status zarvok_open_fd(int fd, unsigned flags, zarvok_image** image, zarvok_error* error) {
  if (fd < 0) {
    if (image) *image = nullptr;
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, EBADF, -1, 0, 0,
                        "no descriptor"));
  }
  try {
    return Open(nullptr, fd, flags, nullptr, nullptr, image, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

zarvok_status zarvok_open_progress(const char* path, unsigned flags, zarvok_progress_fn progress, void* user,
                                   zarvok_image** image, zarvok_error* error) {
  if (!path) {
    if (image) *image = nullptr;
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0, "no path"));
  }
  try {
    return Open(path, -1, flags, progress, user, image, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

zarvok_status zarvok_open_fd_progress(int fd, unsigned flags, zarvok_progress_fn progress, void* user,
                                      zarvok_image** image, zarvok_error* error) {
  if (fd < 0) {
    if (image) *image = nullptr;
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, EBADF, -1, 0, 0,
                        "no descriptor"));
  }
  try {
    return Open(nullptr, fd, flags, progress, user, image, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

void zarvok_close(zarvok_image* image) { delete image; }

int zarvok_image_fd(const zarvok_image* image) { return image ? image->file.Fd() : -1; }

const struct zarvok_header* zarvok_header(const zarvok_image* image) { return image ? &image->header : nullptr; }

size_t zarvok_item_count(const zarvok_image* image) { return image ? image->vecItems.size() : 0; }

zarvok_status zarvok_item(const zarvok_image* image, size_t i, struct zarvok_item* item) {
  if (!image || !item || i >= image->vecItems.size())
    return Fail(nullptr, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, i,
                                 "no such item"));
  *item = PublicItem(*image, i);
  return ZARVOK_OK;
}

int64_t zarvok_find(const zarvok_image* image, const char* name) {
  if (!image || !name) return -1;
  return FindItem(image->vecItems, name);
}

}  // extern "C"
