// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "image_info.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "display_text.h"
#include "item_checksums.h"
#include "param_file.h"
#include "paths.h"

std::string ItemLabel(const std::vector<QVIMAGE_ITEM>& vecItems, size_t i) {
  return Format("item #%zu (%s)", i, DisplayText(ItemNameText(vecItems[i])).c_str());
}

namespace {

// A read that failed after the image was opened and checked: the disk, or
// the file cut short meanwhile (errno 0), not the bytes.
InfoFault ReadError(const std::string& strWhat, int err) {
  return {kInfoUnreadable, "read_error", strWhat + ": cannot read: " + ReadErrorText(err)};
}

std::string ContainerSizeProblem(uint64_t ulSize) {
  return "a parameter container of " + std::to_string(ulSize) + " bytes is outside the " +
         std::to_string(kParamContainerOverhead) + " to " + std::to_string(kParamContainerMax) + " the format allows";
}

// Every parameter container that no earlier item owns and that lies inside
// the image, read from it and checked whole; with bAll every fault, else the
// first.
void CheckContainers(ImageInfo& info, bool bAll) {
  for (size_t i = 0; i < info.vecItems.size() && (bAll || info.vecDamage.empty()); ++i) {
    const QVIMAGE_ITEM& item = info.vecItems[i];
    // A parameter item that shares another item's content holds that plain
    // content (or a container already checked with its first owner).
    if (!IsParameterItem(item) || info.vecSharedWith[i] >= 0 || !info.vecContentInImage[i]) continue;
    uint64_t ulSize = GetItemSize(item);
    if (!ParamContainerSizeFits(ulSize)) {  // checked before anything is read
      info.vecDamage.push_back({kInfoDamaged, "container", ItemLabel(info.vecItems, i) + ": " + ContainerSizeProblem(ulSize)});
      continue;
    }
    std::string strContainer;
    if (!info.image->ReadRange(GetItemOffset(item), size_t(ulSize), strContainer)) {
      const int err = errno;
      info.vecDamage.push_back(ReadError(ItemLabel(info.vecItems, i), err));
      continue;
    }
    ContainerCheck container;
    if (CheckParamContainer(reinterpret_cast<const uint_8*>(strContainer.data()), strContainer.size(), container) !=
        ContainerFault::kNone)
      info.vecDamage.push_back({kInfoDamaged, "container", ItemLabel(info.vecItems, i) + ": " + ContainerProblem(container)});
  }
}

// Which of StoredNameIsSafe's rules a refused name breaks, for people.
std::string UnsafeNameReason(const QVIMAGE_ITEM& item) {
  const std::string strPath = ForwardSlashes(ItemFileText(item));
  const std::string strShown = "its file name \"" + DisplayText(ItemFileText(item)) + "\"";
  if (strPath.empty()) return "its file name is empty";
  if (strPath[0] == '/') return strShown + " is absolute";
  if (("/" + strPath + "/").find("/../") != std::string::npos) return strShown + " has a \"..\" component";
  if (strPath.back() == '/') return strShown + " ends in an empty component";
  return strShown + " ends in a \".\" component";
}

const char* ScanProblem(ParamFault fault) {
  switch (fault) {
    case ParamFault::kVersionWithoutDot:
    case ParamFault::kVersionMajor:
    case ParamFault::kVersionMinor:
      return "its FIRMWARE_VER is invalid";
    case ParamFault::kEntryBeforeComma:
    case ParamFault::kLastEntry:
      return "a partition entry is invalid";
    case ParamFault::kNoVersion:
      return "it gives no firmware version";
    case ParamFault::kNone:  // not asked: the text read
    case ParamFault::kNoPartitions:
    case ParamFault::kTooManyPartitions:
      break;
  }
  return "it has no mtdparts line";
}

// Each overlap the sweep finds (OverlappingRanges) is given to the later of
// its two partitions in the file, as the earlier one it meets: n - 1 at most,
// where every pair would be quadratic in the partitions. Ranges in 64 bits: a
// partition that grows reaches the end of the 32-bit flash space; an empty
// one meets nothing.
void MarkOverlaps(std::vector<InfoPartition>& vecParts) {
  std::vector<FlashRange> vecRanges;
  for (size_t i = 0; i < vecParts.size(); ++i) {
    const InfoPartition& p = vecParts[i];
    const uint64_t ulEnd = p.bGrows ? uint64_t(1) << 32 : p.ulEnd;
    if (p.part.part_offset < ulEnd) vecRanges.push_back({p.part.part_offset, ulEnd, i});
  }
  for (const auto& pair : OverlappingRanges(std::move(vecRanges)))
    vecParts[std::max(pair.first, pair.second)].vecOverlaps.push_back(std::min(pair.first, pair.second));
  for (InfoPartition& p : vecParts) std::sort(p.vecOverlaps.begin(), p.vecOverlaps.end());
}

// The parameter item's text, and with it the partition layout.
void DecodeLayout(ImageInfo& info) {
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    if (IsParameterItem(info.vecItems[i])) {
      info.llParamItem = (long long)i;
      break;
    }
  }
  if (info.llParamItem < 0) {
    info.strLayoutProblem = "the image has no item named parameter";
    return;
  }
  const QVIMAGE_ITEM& item = info.vecItems[size_t(info.llParamItem)];
  if (!info.vecContentInImage[size_t(info.llParamItem)]) {
    info.strLayoutProblem = "the parameter item's content lies outside the image";
    return;
  }
  long long llOwner = info.vecSharedWith[size_t(info.llParamItem)];
  info.bParamContainer = llOwner < 0 || IsParameterItem(info.vecItems[size_t(llOwner)]);
  uint64_t ulSize = GetItemSize(item);
  if (ulSize == 0) {
    info.strLayoutProblem = "the parameter item is empty";
    return;
  }
  if (ulSize > kParamContainerMax) {
    info.strLayoutProblem = "the parameter item is too large to be a parameter file";
    return;
  }
  // A container was checked whole on loading; the file inside is read. A
  // damaged image shown all the same may hold one shorter than its framing.
  if (info.bParamContainer && !ParamContainerSizeFits(ulSize)) {
    info.strLayoutProblem = "the parameter item is too short to be a parameter container";
    return;
  }
  ByteRange range{GetItemOffset(item), int64_t(ulSize)};
  if (info.bParamContainer) range = ParamContainerContent(range);
  std::string strContent;
  if (!info.image->ReadRange(range.ulOffset, size_t(range.llSize), strContent)) {
    // Nothing the bytes say: a read error, reported as one.
    const int err = errno;
    info.vecDamage.push_back(ReadError(ItemLabel(info.vecItems, size_t(info.llParamItem)), err));
    info.strLayoutProblem = "the parameter item cannot be read: " + ReadErrorText(err);
    return;
  }
  info.strParamText = strContent.substr(0, strContent.find('\0'));  // the text ends at a zero byte
  info.strLayoutProblem = DecodePartitions(info.strParamText, info.vecParts);
}

}  // namespace

InfoFault ImageFaultOf(const ImageCheck& check, const QVIMAGE_HDR& hdr) {
  switch (check.fault) {
    case ImageFault::kNone:
      return {kInfoOk, "", ""};
    case ImageFault::kCrcMismatch:
      return {kInfoDamaged, "crc_mismatch",
              Format("CRC mismatch: stored 0x%08X, computed 0x%08X", check.uiStoredCrc, check.uiComputedCrc)};
    case ImageFault::kTableRead:
    case ImageFault::kTrailerRead:
      if (check.bIoError) return {kInfoUnreadable, "read_error", Format("cannot read: %s", strerror(check.err))};
      return {kInfoDamaged, "too_short", Format("too short to be an image (%lld bytes)", (long long)check.llFileSize)};
    case ImageFault::kBadTag: {
      uint_8 tag[4];
      PutLE32(tag, hdr.tag);
      return {kInfoDamaged, "not_an_image",
              "not a Zarvok image: tag \"" + DisplayText(std::string(reinterpret_cast<const char*>(tag), 4)) +
                  "\" is not \"QVZK\""};
    }
    case ImageFault::kItemCount:
      return {kInfoDamaged, "item_count",
              Format("item count %lld does not fit in the image", (long long)check.llItemCount)};
    case ImageFault::kNotRegular:
      return {kInfoUnreadable, "not_regular", "not a regular file"};
    case ImageFault::kOpenFailed:
      return {kInfoUnreadable, "cannot_open", Format("cannot open: %s", strerror(check.err))};
  }
  return {kInfoDamaged, "damaged", "damaged"};
}

int DescribeImageFault(const ImageCheck& check, const QVIMAGE_HDR& hdr, std::string& strWhy) {
  InfoFault fault = ImageFaultOf(check, hdr);
  strWhy = fault.strText;
  return fault.status;
}

std::vector<InfoFault> TableFaults(const ImageCheck& check, const QVIMAGE_HDR& hdr,
                                   const std::vector<QVIMAGE_ITEM>& vecItems, std::vector<bool>& vecContentInImage) {
  std::vector<InfoFault> vecFaults;
  const int64_t llBody = check.llFileSize - int64_t(kTrailerSize);
  if (check.llItemCount < 0)
    vecFaults.push_back(
        {kInfoDamaged, "item_count", Format("item count %lld is negative", (long long)check.llItemCount)});
  uint64_t ulLength = GetImageLength(hdr);
  if (ulLength != uint64_t(llBody))
    vecFaults.push_back({kInfoDamaged, "length_mismatch",
                         "the header gives the length " + Hex(ulLength) + " but the image holds " +
                             Hex(uint64_t(llBody)) + " bytes before its CRC"});
  vecContentInImage.assign(vecItems.size(), true);
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    uint64_t ulOffset = GetItemOffset(item), ulSize = GetItemSize(item);
    if (ulSize > 0 && (ulOffset > uint64_t(llBody) || ulSize > uint64_t(llBody) - ulOffset)) {
      vecContentInImage[i] = false;
      vecFaults.push_back({kInfoDamaged, "content_outside",
                           ItemLabel(vecItems, i) + ": its content of " + Hex(ulSize) + " bytes at " + Hex(ulOffset) +
                               " runs past the end of the image (" + Hex(uint64_t(llBody)) + ")"});
    }
  }
  return vecFaults;
}

int CheckTable(const ImageCheck& check, const QVIMAGE_HDR& hdr, const std::vector<QVIMAGE_ITEM>& vecItems,
               std::string& strWhy) {
  std::vector<bool> vecInImage;
  std::vector<InfoFault> vecFaults = TableFaults(check, hdr, vecItems, vecInImage);
  if (vecFaults.empty()) return kInfoOk;
  strWhy = vecFaults.front().strText;
  return vecFaults.front().status;
}

std::vector<long long> FindSharedContents(const std::vector<QVIMAGE_ITEM>& vecItems) {
  std::vector<long long> vecSharedWith = FirstItemsOfSameFile(vecItems);
  for (size_t i = 0; i < vecItems.size(); ++i) {
    if (vecSharedWith[i] < 0) continue;
    const QVIMAGE_ITEM& earlier = vecItems[size_t(vecSharedWith[i])];
    if (GetItemOffset(earlier) != GetItemOffset(vecItems[i]) || GetItemSize(earlier) != GetItemSize(vecItems[i]))
      vecSharedWith[i] = -1;
  }
  return vecSharedWith;
}

std::string ContainerProblem(const ContainerCheck& check) {
  switch (check.fault) {
    case ContainerFault::kNone:
      return "";
    case ContainerFault::kSize:
      return ContainerSizeProblem(check.uiSize);
    case ContainerFault::kTag:
      return "its container has no \"PARM\" tag";
    case ContainerFault::kLength:
      return Format("its container gives the length %u for %zu bytes of content", check.uiStoredLength,
                    check.uiContent);
    case ContainerFault::kCrc:
      return Format("its container's CRC does not match: stored 0x%08X, computed 0x%08X", check.uiStoredCrc,
                    check.uiComputedCrc);
  }
  return "";
}

std::string DecodePartitions(const std::string& strParamText, std::vector<InfoPartition>& vecParts) {
  QVIMAGE_HDR scratch;
  memset(&scratch, 0, sizeof scratch);
  std::vector<PARAM_PART_INFO> vecRead;
  ParamFault fault = ScanParamText(strParamText, scratch, vecRead);
  if (fault != ParamFault::kNone) return std::string("the parameter file does not read: ") + ScanProblem(fault);
  for (const PARAM_PART_INFO& part : vecRead) {
    InfoPartition p;
    p.part = part;
    p.bGrows = part.part_size == 0xFFFFFFFF;
    p.ulEnd = uint64_t(part.part_offset) + part.part_size;
    vecParts.push_back(p);
  }
  MarkOverlaps(vecParts);
  return "";
}

std::string UnpackProblem(const std::vector<QVIMAGE_ITEM>& vecItems) {
  // -unpack writes a name without '/' into the destination and one with a
  // directory part into its Image/ directory: a file "Image" and that
  // directory cannot both be made, in either order.
  long long llImageFile = -1, llImageDir = -1;
  for (size_t i = 0; i < vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = vecItems[i];
    if (GetItemSize(item) == 0) continue;  // -unpack writes nothing for it
    if (!StoredNameIsSafe(ItemFileText(item))) return ItemLabel(vecItems, i) + ": " + UnsafeNameReason(item);
    const UnpackTarget target = UnpackTargetOf(ItemFileText(item));
    const bool bInImageDir = target.bInSubdir, bImageFile = !target.bInSubdir && target.strBase == kUnpackSubdir;
    if (bInImageDir && llImageFile >= 0)
      return ItemLabel(vecItems, i) + ": its directory Image/ and the file \"Image\" of " +
             ItemLabel(vecItems, size_t(llImageFile)) + " are the same path";
    if (bImageFile && llImageDir >= 0)
      return ItemLabel(vecItems, i) + ": its file \"Image\" and the directory Image/ of " +
             ItemLabel(vecItems, size_t(llImageDir)) + " are the same path";
    if (bInImageDir && llImageDir < 0) llImageDir = (long long)i;
    if (bImageFile && llImageFile < 0) llImageFile = (long long)i;
  }
  return "";
}

namespace {

// bOnePass: the image's CRC is checked in the pass that sums the items up,
// not before the table is read. Anything amiss and the image is loaded again
// the usual way, so that its findings are those of a verification.
int LoadImage(const std::string& strPath, const std::shared_ptr<ImageFile>& image, ImageFault fault,
              const ImageCheck& opened, ImageInfo& info, std::string& strError, const LoadOptions& options,
              bool bOnePass) {
  info = ImageInfo();
  info.strPath = strPath;
  memset(&info.hdr, 0, sizeof info.hdr);
  info.check = opened;
  info.image = image;
  const ImageFault faultOpen = fault;
  bool bCrcUnknown = false;  // bOnePass: items could not be read, nor then the image's CRC
  auto loadAgain = [&] { return LoadImage(strPath, image, faultOpen, opened, info, strError, options, false); };
  if (fault == ImageFault::kNone)
    fault = bOnePass ? image->ReadTable(info.hdr, info.vecItems, info.check)
                     : image->Verify(info.hdr, info.vecItems, info.check);
  if (fault != ImageFault::kNone) info.vecDamage.push_back(ImageFaultOf(info.check, info.hdr));
  // A CRC that does not match says nothing about where the damage is: the
  // table is read all the same, with every bound Verify puts on it, and shown
  // as damaged.
  if (fault == ImageFault::kCrcMismatch && options.bNoVerify) {
    ImageCheck table;
    memset(&info.hdr, 0, sizeof info.hdr);
    fault = info.image->ReadTable(info.hdr, info.vecItems, table);
    if (fault != ImageFault::kNone) {
      info.vecDamage.push_back(ImageFaultOf(table, info.hdr));
    } else {
      info.check.llItemCount = table.llItemCount;
    }
  }
  info.bLoaded = fault == ImageFault::kNone;
  if (info.bLoaded) {
    std::vector<InfoFault> vecTable = TableFaults(info.check, info.hdr, info.vecItems, info.vecContentInImage);
    info.vecDamage.insert(info.vecDamage.end(), vecTable.begin(), vecTable.end());
    info.vecSharedWith = FindSharedContents(info.vecItems);
    if (options.bNoVerify || info.vecDamage.empty()) CheckContainers(info, options.bNoVerify);
    if (!options.bNoVerify && info.Damaged()) info.bLoaded = false;
  }
  if (info.bLoaded) {
    DecodeLayout(info);
    info.strUnpackProblem = UnpackProblem(info.vecItems);
    info.layout = CheckLayout(info.vecItems, info.vecParts, options.ulPartUnit);
    if (bOnePass && !info.Damaged()) {
      ImagePass pass;
      if (!SumImageAndItems(info, options.bChecksums, pass)) return loadAgain();
      // A content that could not be read is a read error of its items; the
      // image's CRC is then checked apart, as a verification would have
      // before, or left unknown when the file no longer reads whole.
      if (!pass.bImageCrc)
        pass.bImageCrc = Crc32OfFd(image->Fd(), info.check.llFileSize - int64_t(kTrailerSize), pass.uiImageCrc);
      std::string stored;
      if (pass.bImageCrc && image->ReadRange(uint64_t(info.check.llFileSize) - kTrailerSize, kTrailerSize, stored)) {
        if (GetLE32(reinterpret_cast<const uint_8*>(stored.data())) != pass.uiImageCrc) return loadAgain();
        info.check.uiComputedCrc = info.check.uiStoredCrc = pass.uiImageCrc;
        info.check.bCrcPassed = true;
      } else {
        info.check.fault = ImageFault::kTrailerRead;
        info.check.bIoError = true;
        info.check.err = errno;
        bCrcUnknown = true;
      }
      info.vecChecksums = std::move(pass.vecSums);
    } else if (options.bChecksums || options.bItemCrcs) {
      info.vecChecksums = SumItems(info, options.bChecksums);
    }
    if (!info.vecChecksums.empty()) {
      for (size_t i = 0; i < info.vecChecksums.size(); ++i)
        if (info.vecChecksums[i].bReadFailed)
          info.vecDamage.push_back(ReadError(ItemLabel(info.vecItems, i), info.vecChecksums[i].err));
    }
    if (options.bRequireLayout && !info.strLayoutProblem.empty()) AddNoLayoutProblem(info.layout, info.strLayoutProblem);
  }
  if (bOnePass && !info.check.bCrcPassed && !(bCrcUnknown && info.Damaged())) return loadAgain();
  if (!info.Damaged()) return kInfoOk;
  strError = DisplayText(strPath) + ": " + info.vecDamage.front().strText;
  return info.vecDamage.front().status;
}

}  // namespace

int LoadImageInfo(const std::string& strPath, ImageInfo& info, std::string& strError, const LoadOptions& options) {
  // Opened once: the CRC, the table, the containers, the parameter text and
  // the items' data are all read from this one file, loaded again or not.
  auto image = std::make_shared<ImageFile>();
  ImageCheck opened;
  const ImageFault fault = image->Open(strPath.c_str(), opened);
  return LoadImage(strPath, image, fault, opened, info, strError, options, options.bChecksums || options.bItemCrcs);
}

int LoadItemNames(const std::string& strPath, std::vector<std::string>& vecNames, std::string& strError) {
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  std::vector<QVIMAGE_ITEM> vecItems;
  ImageCheck check;
  std::string strWhy;
  int status = kInfoOk;
  ImageFile image;
  ImageFault fault = image.Open(strPath.c_str(), check);
  if (fault == ImageFault::kNone) fault = image.ReadTable(hdr, vecItems, check);
  if (fault != ImageFault::kNone) {
    status = DescribeImageFault(check, hdr, strWhy);
  } else if (check.llItemCount < 0) {
    strWhy = Format("item count %lld is negative", (long long)check.llItemCount);
    status = kInfoDamaged;
  }
  if (status != kInfoOk) {
    strError = DisplayText(strPath) + ": " + strWhy;
    return status;
  }
  vecNames.clear();
  for (const QVIMAGE_ITEM& item : vecItems) vecNames.push_back(ItemNameText(item));
  return kInfoOk;
}

std::string ReadErrorText(int err) { return err ? strerror(err) : "unexpected end of file"; }

std::string VersionText(uint_32 v) {
  return Format("%u.%u.%u", unsigned(v >> 24), unsigned(v >> 16 & 0xFF), unsigned(v & 0xFFFF));
}
