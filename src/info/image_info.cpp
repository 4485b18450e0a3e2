// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info/image_info.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "info/display_text.h"
#include "lib/file_crc.h"
#include "lib/item_tables.h"
#include "lib/os/linux/platform.h"
#include "lib/paths.h"
#include "lib/unpack_rules.h"

namespace zarvok::info {

std::string ItemLabel(const std::vector<QVIMAGE_ITEM>& vecItems, size_t i) {
  return Format("item #%zu (%s)", i, DisplayText(ItemNameText(vecItems[i])).c_str());
}

namespace {

// Whether the image opened is the output open as fdOutput: what is written
// there would go over the image ("1<>image") or onto its end (">>image").
bool IsOutput(const ImageFile& image, int fdOutput) { return fdOutput >= 0 && SameFile(image.Fd(), fdOutput); }

// A read of an item's bytes that failed after the image was opened and
// checked: the disk, or the file cut short meanwhile (errno 0), not the bytes.
InfoFault ReadError(size_t uiItem, int err) {
  InfoFault fault{kInfoUnreadable, "read_error", ""};
  fault.about = InfoFault::About::kItemRead;
  fault.uiItem = uiItem;
  fault.err = err;
  return fault;
}

// The same of another read, told in words (strWhat: "the header").
InfoFault ReadError(const std::string& strWhat, int err) {
  return {kInfoUnreadable, "read_error", strWhat + ": cannot read: " + ReadErrorText(err)};
}

std::string ContainerSizeProblem(uint64_t ulSize) {
  return "a parameter container of " + std::to_string(ulSize) + " bytes is outside the " +
         std::to_string(kParamContainerOverhead) + " to " + std::to_string(kParamContainerMax) + " the format allows";
}

// Every parameter container that no earlier item owns and that lies inside
// the image, read from it and checked whole; with bAll every fault, else the
// first. Each distinct range is read once: any number of parameter items may
// point at one container, and each of them gets its finding.
void CheckContainers(ImageInfo& info, bool bAll) {
  struct Outcome {
    bool bRead = false;
    int err = 0;
    ContainerCheck check;
  };
  std::map<std::pair<uint64_t, uint64_t>, Outcome> mapChecked;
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
    const auto found = mapChecked.emplace(std::make_pair(GetItemOffset(item), ulSize), Outcome());
    Outcome& outcome = found.first->second;
    if (found.second) {
      std::string strContainer;
      outcome.bRead = info.image->ReadRange(GetItemOffset(item), size_t(ulSize), strContainer);
      outcome.err = errno;
      if (outcome.bRead)
        CheckParamContainer(reinterpret_cast<const uint_8*>(strContainer.data()), strContainer.size(), outcome.check);
    }
    if (!outcome.bRead) {
      info.vecDamage.push_back(ReadError(i, outcome.err));
    } else if (outcome.check.fault != ContainerFault::kNone) {
      info.vecDamage.push_back(
          {kInfoDamaged, "container", ItemLabel(info.vecItems, i) + ": " + ContainerProblem(outcome.check)});
    }
  }
}

// Why -unpack refuses an item's stored file name, by the one rule in paths.h.
std::string UnsafeNameReason(const QVIMAGE_ITEM& item) {
  const StoredNameFault fault = StoredNameFaultOf(ItemFileText(item));
  const std::string strShown =
      fault == StoredNameFault::kEmpty ? "" : " \"" + DisplayText(ItemFileText(item)) + "\"";
  return "its file name" + strShown + " " + StoredNameFaultText(fault);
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
    info.vecDamage.push_back(ReadError(size_t(info.llParamItem), err));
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

InfoFault DiagnoseImage(const ImageCheck& check, const QVIMAGE_HDR& hdr, const std::string& strHead) {
  if (check.fault != ImageFault::kCrcMismatch || check.bIoError) return ImageFaultOf(check, hdr);
  // A header cut short is read as far as it goes: the rest as zeros.
  uint_8 head[kHeaderDiskSize] = {};
  memcpy(head, strHead.data(), std::min(strHead.size(), sizeof head));
  QVIMAGE_HDR read;
  DecodeHeader(head, read);
  if (strHead.size() < 4 || read.tag != kImageTag) {
    ImageCheck tag = check;
    tag.fault = ImageFault::kBadTag;
    return ImageFaultOf(tag, read);
  }
  // The header's length and the CRC after it against the file's size: a
  // download cut short, or bytes appended, before any damage inside.
  const uint64_t ulLength = GetImageLength(read), ulBody = uint64_t(check.llFileSize) - kTrailerSize;
  const std::string strSizes = "the file holds " + Hex(uint64_t(check.llFileSize)) +
                               " bytes, its header gives the length " + Hex(ulLength) + " and a 4-byte CRC: ";
  if (ulLength > ulBody)
    return {kInfoDamaged, "truncated",
            "truncated: " + strSizes + std::to_string(ulLength - ulBody) + " bytes are missing"};
  if (strHead.size() < kHeaderDiskSize) {
    ImageCheck shortFile = check;
    shortFile.fault = ImageFault::kTableRead;
    return ImageFaultOf(shortFile, read);
  }
  if (ulLength < ulBody)
    return {kInfoDamaged, "extended",
            "extended: " + strSizes + std::to_string(ulBody - ulLength) + " bytes follow the image"};
  InfoFault fault = ImageFaultOf(check, hdr);
  fault.strText = "damaged contents (tag and length right): " + fault.strText;
  return fault;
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
    vecContentInImage[i] = ulSize == 0 || (ulOffset <= uint64_t(llBody) && ulSize <= uint64_t(llBody) - ulOffset);
  }
  // As many faults as items at most: counted first, so that the list is
  // never grown past its size.
  vecFaults.reserve(vecFaults.size() + size_t(std::count(vecContentInImage.begin(), vecContentInImage.end(), false)));
  for (size_t i = 0; i < vecItems.size(); ++i) {
    if (!vecContentInImage[i]) {
      InfoFault fault{kInfoDamaged, "content_outside", ""};
      fault.about = InfoFault::About::kContentOutside;
      fault.uiItem = i;
      vecFaults.push_back(fault);
    }
  }
  return vecFaults;
}

std::string FaultText(const InfoFault& fault, const ImageCheck& check, const std::vector<QVIMAGE_ITEM>& vecItems) {
  switch (fault.about) {
    case InfoFault::About::kText:
      break;
    case InfoFault::About::kContentOutside: {
      const QVIMAGE_ITEM& item = vecItems[fault.uiItem];
      const uint64_t ulBody = uint64_t(check.llFileSize - int64_t(kTrailerSize));
      return ItemLabel(vecItems, fault.uiItem) + ": its content of " + Hex(GetItemSize(item)) + " bytes at " +
             Hex(GetItemOffset(item)) + " runs past the end of the image (" + Hex(ulBody) + ")";
    }
    case InfoFault::About::kItemRead:
      return ItemLabel(vecItems, fault.uiItem) + ": cannot read: " + ReadErrorText(fault.err);
  }
  return fault.strText;
}

int CheckTable(const ImageCheck& check, const QVIMAGE_HDR& hdr, const std::vector<QVIMAGE_ITEM>& vecItems,
               std::string& strWhy) {
  std::vector<bool> vecInImage;
  std::vector<InfoFault> vecFaults = TableFaults(check, hdr, vecItems, vecInImage);
  if (vecFaults.empty()) return kInfoOk;
  strWhy = FaultText(vecFaults.front(), check, vecItems);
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

std::string UnpackProblem(const std::vector<QVIMAGE_ITEM>& vecItems) {
  const UnpackRefusal refusal = FindUnpackRefusal(vecItems);
  switch (refusal.kind) {
    case UnpackRefusal::Kind::kNone:
      break;
    case UnpackRefusal::Kind::kUnsafeName:
      return ItemLabel(vecItems, refusal.item) + ": " + UnsafeNameReason(vecItems[refusal.item]);
    case UnpackRefusal::Kind::kImageConflict:
      return ItemLabel(vecItems, refusal.item) +
             (refusal.bItemInDir ? ": its directory Image/ and the file \"Image\" of "
                                 : ": its file \"Image\" and the directory Image/ of ") +
             ItemLabel(vecItems, refusal.other) + " are the same path";
  }
  return "";
}

bool FindSameOutputs(const ImageInfo& info, std::vector<std::pair<size_t, size_t>>& vecPairs, size_t& uiFailed) {
  // Each item and the last earlier one with its output, in table order.
  std::vector<std::pair<size_t, size_t>> vecMet;
  std::unordered_map<std::string, size_t> mapLast;  // output path -> the last item written there
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = info.vecItems[i];
    // What -unpack writes nothing for, or stops at, or cannot be read.
    if (GetItemSize(item) == 0 || !StoredNameIsSafe(ItemFileText(item)) || !info.vecContentInImage[i]) continue;
    const auto found = mapLast.emplace(UnpackOutputPath(item), i);
    if (found.second) continue;
    vecMet.emplace_back(found.first->second, i);
    found.first->second = i;
  }
  // Data of one size at two places are told apart by their CRC-32s (the
  // load's, else summed now for those items alone, each distinct range once
  // and holes by arithmetic), by being one byte over and over, by the
  // load's SHA-256s, and only then by their bytes.
  auto toCompare = [&](const std::pair<size_t, size_t>& pair) {
    const ByteRange ra = ItemDataRange(info.vecItems[pair.first]), rb = ItemDataRange(info.vecItems[pair.second]);
    return ra.llSize == rb.llSize && ra.ulOffset != rb.ulOffset && ra.llSize >= 1;
  };
  auto summed = [&](size_t i) { return i < info.vecChecksums.size() && info.vecChecksums[i].bDone; };
  std::vector<size_t> vecToSum;
  for (const auto& pair : vecMet) {
    if (!toCompare(pair)) continue;
    for (size_t i : {pair.first, pair.second})
      if (!summed(i)) vecToSum.push_back(i);  // twice at most: SumItems takes each once
  }
  const std::vector<ItemChecksum> vecSums =
      vecToSum.empty() ? std::vector<ItemChecksum>()
                       : SumItems(*info.image, info.vecItems, info.vecContentInImage, false, vecToSum);
  auto sumOf = [&](size_t i) -> const ItemChecksum& { return summed(i) ? info.vecChecksums[i] : vecSums[i]; };
  // The lower range first: the comparer keeps what it found by the distance
  // between the two.
  DataComparer comparer(info.image ? info.image->Fd() : -1, info.image ? info.image->Fd() : -1);
  for (const auto& pair : vecMet) {
    const size_t a = pair.first, b = pair.second;
    const ByteRange ra = ItemDataRange(info.vecItems[a]), rb = ItemDataRange(info.vecItems[b]);
    bool bSame = ra.llSize == rb.llSize;
    if (toCompare(pair)) {
      for (size_t i : {a, b}) {
        if (!sumOf(i).bDone) {
          uiFailed = i;
          errno = sumOf(i).err;
          return false;
        }
      }
      const ItemChecksum &sa = sumOf(a), &sb = sumOf(b);
      if (sa.uiCrc != sb.uiCrc) {
        bSame = false;
      } else if (sa.bOneByte || sb.bOneByte) {
        bSame = sa.bOneByte && sb.bOneByte && sa.uiByte == sb.uiByte;
      } else if (sa.bSha256 && sb.bSha256) {
        bSame = sa.sha256 == sb.sha256;
      } else {
        const bool bAFirst = ra.ulOffset < rb.ulOffset;
        const DataVerdict verdict = comparer.Compare(bAFirst ? ra.ulOffset : rb.ulOffset,
                                                     bAFirst ? rb.ulOffset : ra.ulOffset, uint64_t(ra.llSize));
        if (verdict == DataVerdict::kReadFailedA || verdict == DataVerdict::kReadFailedB) {
          uiFailed = (verdict == DataVerdict::kReadFailedA) == bAFirst ? a : b;
          return false;
        }
        bSame = verdict == DataVerdict::kSame;
      }
    }
    if (!bSame) vecPairs.push_back(pair);
  }
  return true;
}

std::string SameOutputText(const std::vector<QVIMAGE_ITEM>& vecItems, const std::pair<size_t, size_t>& pair) {
  return Format("items #%zu (%s) and #%zu (%s) both unpack to %s with different contents: zarvok -unpack keeps the "
                "later",
                pair.first, DisplayText(ItemNameText(vecItems[pair.first])).c_str(), pair.second,
                DisplayText(ItemNameText(vecItems[pair.second])).c_str(),
                DisplayText(UnpackOutputPath(vecItems[pair.second])).c_str());
}

int ImageStatus(const ImageInfo& info) {
  if (info.Damaged()) return info.vecDamage.front().status;
  if (!info.strUnpackProblem.empty()) return kInfoDamaged;
  if (info.judge == InfoJudge::kVerify) return kInfoOk;
  if (!info.layout.Ok()) return kInfoMisfit;
  if (info.judge == InfoJudge::kCheck && !info.vecSameOutputs.empty()) return kInfoMisfit;
  return kInfoOk;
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
  info.judge = options.judge;
  memset(&info.hdr, 0, sizeof info.hdr);
  info.check = opened;
  info.image = image;
  const ImageFault faultOpen = fault;
  bool bCrcUnknown = false;  // bOnePass: items could not be read, nor then the image's CRC
  auto loadAgain = [&] { return LoadImage(strPath, image, faultOpen, opened, info, strError, options, false); };
  if (fault == ImageFault::kNone)
    fault = bOnePass ? image->ReadTable(info.hdr, info.vecItems, info.check)
                     : image->Verify(info.hdr, info.vecItems, info.check);
  if (fault == ImageFault::kCrcMismatch) {
    // What the file is, before the CRC's verdict: its header and size tell
    // a truncated download from a file that is no image at all.
    std::string strHead;
    const size_t uiHead = size_t(std::min<int64_t>(info.check.llFileSize, int64_t(kHeaderDiskSize)));
    if (!info.image->ReadRange(0, uiHead, strHead)) {
      const int err = errno;
      info.vecDamage.push_back(ReadError("the header", err));
    } else {
      info.vecDamage.push_back(DiagnoseImage(info.check, info.hdr, strHead));
    }
  } else if (fault != ImageFault::kNone) {
    info.vecDamage.push_back(ImageFaultOf(info.check, info.hdr));
  }
  // A CRC that does not match says nothing about where the damage is: the
  // table is read all the same, with every bound Verify puts on it, and shown
  // as damaged; not for a file that is no image, nor after a read error.
  if (fault == ImageFault::kCrcMismatch && options.bNoVerify && info.vecDamage.front().status == kInfoDamaged &&
      info.vecDamage.front().strCode != "not_an_image") {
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
    // A truncated or extended file has said already that its length is not
    // the header's.
    const std::string strFirst = info.vecDamage.empty() ? "" : info.vecDamage.front().strCode;
    for (InfoFault& f : vecTable)
      if (f.strCode != "length_mismatch" || (strFirst != "truncated" && strFirst != "extended"))
        info.vecDamage.push_back(std::move(f));
    info.vecSharedWith = FindSharedContents(info.vecItems);
    if (options.bNoVerify || info.vecDamage.empty()) CheckContainers(info, options.bNoVerify);
    if (!options.bNoVerify && info.Damaged()) info.bLoaded = false;
  }
  if (info.bLoaded) {
    DecodeLayout(info);
    info.strUnpackProblem = UnpackProblem(info.vecItems);
    if (options.bLayoutCheck) info.layout = CheckLayout(info.vecItems, info.vecParts, options.ulPartUnit);
    info.layout.source = options.unitSource;
    if (bOnePass && !info.Damaged()) {
      ImagePass pass;
      if (!SumImageAndItems(*info.image, info.vecItems, info.vecContentInImage, options.bChecksums, pass)) return loadAgain();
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
      info.vecChecksums = SumItems(*info.image, info.vecItems, info.vecContentInImage, options.bChecksums);
    }
    for (size_t i = 0; i < info.vecChecksums.size(); ++i)
      if (info.vecChecksums[i].bReadFailed) info.vecDamage.push_back(ReadError(i, info.vecChecksums[i].err));
    // After the checksums: two items already summed up are compared by them.
    size_t uiFailed = 0;
    if (!FindSameOutputs(info, info.vecSameOutputs, uiFailed)) {
      const int err = errno;
      info.vecDamage.push_back(ReadError(uiFailed, err));
    }
    // A parameter file that lists no partition gives nothing to check the
    // items against either: every item would "fit" only its own record.
    if (options.judge == InfoJudge::kCheck && !info.strLayoutProblem.empty())
      AddNoLayoutProblem(info.layout, info.strLayoutProblem);
    else if (options.judge == InfoJudge::kCheck && info.vecParts.empty())
      AddNoLayoutProblem(info.layout, "the parameter file's mtdparts line lists no partition");
  }
  if (bOnePass && !info.check.bCrcPassed && !(bCrcUnknown && info.Damaged())) return loadAgain();
  if (!info.Damaged()) return kInfoOk;
  strError = DisplayText(strPath) + ": " + FaultText(info.vecDamage.front(), info.check, info.vecItems);
  return info.vecDamage.front().status;
}

}  // namespace

int LoadImageInfo(const std::string& strPath, ImageInfo& info, std::string& strError, const LoadOptions& options) {
  // Opened once: the CRC, the table, the containers, the parameter text and
  // the items' data are all read from this one file, loaded again or not.
  auto image = std::make_shared<ImageFile>();
  ImageCheck opened;
  const ImageFault fault = image->Open(strPath.c_str(), opened);
  if (fault == ImageFault::kNone && IsOutput(*image, options.fdOutput)) {
    info = ImageInfo();
    info.strPath = strPath;
    strError.clear();
    return kInfoWriteFailed;
  }
  return LoadImage(strPath, image, fault, opened, info, strError, options, options.bChecksums || options.bItemCrcs);
}

int LoadItemNames(const std::string& strPath, std::vector<std::string>& vecNames, std::string& strError,
                  int fdOutput) {
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  std::vector<QVIMAGE_ITEM> vecItems;
  ImageCheck check;
  std::string strWhy;
  int status = kInfoOk;
  ImageFile image;
  ImageFault fault = image.Open(strPath.c_str(), check);
  if (fault == ImageFault::kNone && IsOutput(image, fdOutput)) {
    strError.clear();
    return kInfoWriteFailed;
  }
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

}  // namespace zarvok::info
