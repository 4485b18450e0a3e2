// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "image_info.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "device_profile.h"
#include "display_text.h"
#include "info_progress.h"

namespace zarvok::info {

bool SameFile(int fdA, int fdB) {
  struct stat a, b;
  return fstat(fdA, &a) == 0 && fstat(fdB, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(const std::string& strPath, int fd) {
  struct stat a, b;
  return stat(strPath.c_str(), &a) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ItemLabel(const ItemList& vecItems, size_t i) {
  return Format("item #%zu (%s)", i, DisplayText(ItemNameText(vecItems[i])).c_str());
}

std::string Sha256Text(const Sha256& sha256) { return HexBytes(std::string(sha256.begin(), sha256.end())); }

std::string InfoChecksum::Sha256Hex() const {
  return bDone && bSha256 ? HexBytes(std::string(sha256.begin(), sha256.end())) : "";
}

namespace {

using ImageHandle = std::shared_ptr<zarvok_image>;

// Opens path as the library opens an image (never waiting on a FIFO; a
// directory is refused with EISDIR), so that the file can be told from an
// output before a byte of it is read. -1 with errno.
int OpenForReading(const std::string& strPath) {
  const int fd = open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// The image at strPath opened through one descriptor by the library, with
// flags; *fault set when the file could not be opened at all (image then
// empty), the library's verdict in error otherwise. bIsOutput: the file is
// fdOutput's, and nothing of it was read.
zarvok_status OpenImage(const std::string& strPath, unsigned flags, int fdOutput, ImageHandle& image,
                        zarvok_error& error, bool& bIsOutput) {
  bIsOutput = false;
  memset(&error, 0, sizeof error);
  const int fd = OpenForReading(strPath);
  if (fd < 0) {
    error.status = ZARVOK_E_OPEN;
    error.step = ZARVOK_STEP_OPEN_IMAGE;
    error.sys_errno = errno;
    error.item = -1;
    return error.status;
  }
  if (fdOutput >= 0 && SameFile(fd, fdOutput)) {
    close(fd);
    bIsOutput = true;
    return ZARVOK_OK;
  }
  zarvok_image* opened = nullptr;
  // The verification's progress, then the image's extraction's.
  zarvok::term::ProgressLine& progress = InfoProgress();
  progress.Start();
  const zarvok_status status = zarvok_open_fd_progress(fd, flags, progress.Callback(), &progress, &opened, &error);
  progress.Clear();
  close(fd);
  image = ImageHandle(opened, zarvok_close);
  return status;
}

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
         std::to_string(ZARVOK_CONTAINER_OVERHEAD) + " to " + std::to_string(ZARVOK_CONTAINER_MAX) + " the format allows";
}

std::string TagText(const struct zarvok_header& header) {
  return "not a Zarvok image: tag \"" + DisplayText(std::string(reinterpret_cast<const char*>(header.tag), 4)) +
         "\" is not \"QVZK\"";
}

// Why the open refused an image (or, with ZARVOK_OPEN_KEEP_DAMAGED, kept it
// as damaged); header is what the image's bytes say, zeros when it could
// not be kept. A CRC that does not match is told apart by what the file's
// first bytes and size say it is: not an image, a download cut short or
// extended, or damaged contents.
InfoFault OpenFault(const zarvok_error& error, const struct zarvok_header& header) {
  const uint64_t ulFile = header.file_size;
  const std::string strShort = Format("too short to be an image (%lld bytes)", (long long)ulFile);
  switch (error.status) {
    case ZARVOK_OK:
      return {kInfoOk, "", ""};
    case ZARVOK_E_OPEN:
      return {kInfoUnreadable, "cannot_open", Format("cannot open: %s", strerror(error.sys_errno))};
    case ZARVOK_E_NOT_REGULAR:
      return {kInfoUnreadable, "not_regular", "not a regular file"};
    case ZARVOK_E_READ:
      return {kInfoUnreadable, "read_error", Format("cannot read: %s", strerror(error.sys_errno))};
    case ZARVOK_E_TRUNCATED:
      return {kInfoDamaged, "too_short", strShort};
    case ZARVOK_E_NOT_IMAGE:
      return {kInfoDamaged, "not_an_image", TagText(header)};
    case ZARVOK_E_DAMAGED_TABLE:
      return {kInfoDamaged, "item_count",
              Format("item count %lld does not fit in the image", (long long)int64_t(error.found))};
    case ZARVOK_E_CRC_MISMATCH:
      break;
    default:
      return {kInfoDamaged, "damaged", "damaged"};
  }
  const std::string strCrc = Format("CRC mismatch: stored 0x%08X, computed 0x%08X", unsigned(error.expected),
                                    unsigned(error.found));
  const uint64_t ulLength = header.length, ulBody = ulFile - 4;
  const std::string strSizes =
      "the file holds " + Hex(ulFile) + " bytes, its header gives the length " + Hex(ulLength) + " and a 4-byte CRC: ";
  switch (error.detail) {
    case ZARVOK_DETAIL_NOT_AN_IMAGE:
      return {kInfoDamaged, "not_an_image", TagText(header)};
    case ZARVOK_DETAIL_TRUNCATED:
      return {kInfoDamaged, "truncated",
              "truncated: " + strSizes + std::to_string(ulLength - ulBody) + " bytes are missing"};
    case ZARVOK_DETAIL_TOO_SHORT:
      return {kInfoDamaged, "too_short", strShort};
    case ZARVOK_DETAIL_EXTENDED:
      return {kInfoDamaged, "extended",
              "extended: " + strSizes + std::to_string(ulBody - ulLength) + " bytes follow the image"};
    case ZARVOK_DETAIL_CONTENTS:
      return {kInfoDamaged, "crc_mismatch", "damaged contents (tag and length right): " + strCrc};
    default:  // its first bytes could not be read to tell
      return ReadError("the header", error.sys_errno);
  }
}

// Why the table of a kept damaged image could not be read (zarvok_check_table's
// first event then), as OpenFault words the same refusals.
InfoFault TableReadFault(const zarvok_error& error, const struct zarvok_header& header) {
  if (error.status == ZARVOK_E_READ)
    return {kInfoUnreadable, "read_error", Format("cannot read: %s", strerror(error.sys_errno))};
  return OpenFault(error, header);
}

// What zarvok_check_table finds, as zarvok-info's faults: the table's
// own, then the containers' (with bAll every one, else only the first, and
// none after another fault), but the length a truncated or extended file
// has already given away.
struct TableFaultsCollector {
  ImageInfo* info;
  bool bAll;
  bool bSkipLength;
  bool bContainers = false;  ///< the first container fault was met
  bool bTableUnread = false;

  static int Take(void* user, const zarvok_event* event) { return static_cast<TableFaultsCollector*>(user)->Add(*event); }

  int Add(const zarvok_event& event) {
    const zarvok_error& e = *event.error;
    std::vector<InfoFault>& damage = info->vecDamage;
    const size_t i = event.item >= 0 ? size_t(event.item) : 0;
    if (e.step == ZARVOK_STEP_CONTAINER) {
      if (!bContainers && !bAll && !damage.empty()) return 1;
      bContainers = true;
      const std::string strLabel = ItemLabel(info->vecItems, i) + ": ";
      switch (e.detail) {
        case ZARVOK_DETAIL_CONTAINER_SIZE:
          damage.push_back({kInfoDamaged, "container", strLabel + ContainerSizeProblem(e.found)});
          break;
        case ZARVOK_DETAIL_CONTAINER_TAG:
          damage.push_back({kInfoDamaged, "container", strLabel + "its container has no \"PARM\" tag"});
          break;
        case ZARVOK_DETAIL_CONTAINER_LENGTH:
          damage.push_back({kInfoDamaged, "container",
                            strLabel + Format("its container gives the length %u for %zu bytes of content",
                                              unsigned(e.found), size_t(e.expected))});
          break;
        case ZARVOK_DETAIL_CONTAINER_CRC:
          damage.push_back({kInfoDamaged, "container",
                            strLabel + Format("its container's CRC does not match: stored 0x%08X, computed 0x%08X",
                                              unsigned(e.expected), unsigned(e.found))});
          break;
        default:
          damage.push_back(ReadError(i, e.sys_errno));
          break;
      }
      return bAll ? 0 : 1;
    }
    switch (e.detail) {
      case ZARVOK_DETAIL_COUNT_NEGATIVE:
        damage.push_back(
            {kInfoDamaged, "item_count", Format("item count %lld is negative", (long long)int64_t(e.found))});
        break;
      case ZARVOK_DETAIL_LENGTH_MISMATCH:
        if (!bSkipLength)
          damage.push_back({kInfoDamaged, "length_mismatch",
                            "the header gives the length " + Hex(e.expected) + " but the image holds " + Hex(e.found) +
                                " bytes before its CRC"});
        break;
      case ZARVOK_DETAIL_CONTENT_OUTSIDE: {
        InfoFault fault{kInfoDamaged, "content_outside", ""};
        fault.about = InfoFault::About::kContentOutside;
        fault.uiItem = i;
        damage.push_back(fault);
        break;
      }
      default:  // a kept image's table that could not be read
        damage.push_back(TableReadFault(e, info->header));
        bTableUnread = true;
        return 1;
    }
    return 0;
  }
};

// Why -unpack refuses an item's stored file name.
const char* NameRuleText(zarvok_detail detail) {
  switch (detail) {
    case ZARVOK_DETAIL_NAME_EMPTY:
      return "is empty";
    case ZARVOK_DETAIL_NAME_ABSOLUTE:
      return "is absolute";
    case ZARVOK_DETAIL_NAME_DOT_DOT:
      return "has a \"..\" component";
    case ZARVOK_DETAIL_NAME_ENDS_EMPTY:
      return "ends in an empty component";
    case ZARVOK_DETAIL_NAME_ENDS_IN_DOT:
      return "ends in a \".\" component";
    default:
      return "";
  }
}

// Why zarvok -unpack would stop at one of the image's items whatever the
// destination, or empty (zarvok_check_unpack, without the reads of its
// same-output findings).
std::string UnpackProblem(const ImageInfo& info) {
  zarvok_error error;
  switch (zarvok_check_unpack(info.image.get(), nullptr, nullptr, &error)) {
    case ZARVOK_OK:
      return "";
    case ZARVOK_E_UNSAFE_NAME: {
      const size_t i = size_t(error.item);
      const std::string strShown =
          error.detail == ZARVOK_DETAIL_NAME_EMPTY ? "" : " \"" + DisplayText(ItemFileText(info.vecItems[i])) + "\"";
      return ItemLabel(info.vecItems, i) + ": its file name" + strShown + " " + NameRuleText(error.detail);
    }
    case ZARVOK_E_CONFLICT:
      return ItemLabel(info.vecItems, size_t(error.item)) +
             (error.detail == ZARVOK_DETAIL_IMAGE_DIR ? ": its directory Image/ and the file \"Image\" of "
                                                      : ": its file \"Image\" and the directory Image/ of ") +
             ItemLabel(info.vecItems, size_t(error.found)) + " are the same path";
    default:
      return "";
  }
}

// The items that unpack to one file with different data, as
// zarvok_check_unpack finds them (the load's checksums used where it has
// them); false with the read that failed meanwhile in error.
bool FindSameOutputs(const ImageInfo& info, std::vector<SameOutput>& vecPairs, zarvok_error& error) {
  auto take = [](void* user, const zarvok_event* event) {
    static_cast<std::vector<SameOutput>*>(user)->push_back(
        {size_t(event->other), size_t(event->item), Text(event->path)});
    return 0;
  };
  const zarvok_status status = zarvok_check_unpack(info.image.get(), take, &vecPairs, &error);
  return status != ZARVOK_E_READ && status != ZARVOK_E_NO_MEMORY;
}

}  // namespace

namespace {

// The partitions of the parameter item. A read that fails there says
// nothing of the image: it is reported as a read error.
void DecodeLayout(ImageInfo& info) {
  InfoPartitions read = ReadImagePartitions(info.image.get());
  info.llParamItem = read.llParamItem;
  info.strLayoutProblem = std::move(read.strProblem);
  info.vecParts = std::move(read.vecParts);
  if (read.bReadFailed) info.vecDamage.push_back(ReadError(size_t(info.llParamItem), read.err));
}


}  // namespace

InfoChecksum ChecksumOf(const ImageInfo& info, size_t i) {
  InfoChecksum sum;
  if (info.sums == InfoSums::kNone || !info.image || !info.vecContentInImage[i]) return sum;
  const bool bSha256 = info.sums == InfoSums::kSha256;
  zarvok_error error;
  if (zarvok_item_checksums(info.image.get(), i, &sum.uiCrc, bSha256 ? sum.sha256.data() : nullptr, &error) ==
      ZARVOK_OK) {
    sum.bDone = true;
    sum.bSha256 = bSha256;
  } else if (error.status == ZARVOK_E_READ) {
    sum.bReadFailed = true;
    sum.err = error.sys_errno;
  } else if (error.status == ZARVOK_E_NO_MEMORY) {
    throw std::bad_alloc();
  }
  return sum;
}

std::string FaultText(const InfoFault& fault, const ImageInfo& info) {
  switch (fault.about) {
    case InfoFault::About::kText:
      break;
    case InfoFault::About::kContentOutside: {
      const InfoItem& item = info.vecItems[fault.uiItem];
      const uint64_t ulBody = info.header.file_size - 4;
      return ItemLabel(info.vecItems, fault.uiItem) + ": its content of " + Hex(item.size) + " bytes at " +
             Hex(item.offset) + " runs past the end of the image (" + Hex(ulBody) + ")";
    }
    case InfoFault::About::kItemRead:
      return ItemLabel(info.vecItems, fault.uiItem) + ": cannot read: " + ReadErrorText(fault.err);
  }
  return fault.strText;
}

std::string SameOutputText(const ItemList& vecItems, const SameOutput& same) {
  return Format("items #%zu (%s) and #%zu (%s) both unpack to %s with different contents: zarvok -unpack keeps the "
                "later",
                same.first, DisplayText(ItemNameText(vecItems[same.first])).c_str(), same.second,
                DisplayText(ItemNameText(vecItems[same.second])).c_str(), DisplayText(same.strOutput).c_str());
}

size_t CheckProblemCount(const ImageInfo& info) {
  const bool bNoLayoutToAdd =
      info.judge != InfoJudge::kCheck && (!info.strLayoutProblem.empty() || info.vecParts.empty());
  return info.layout.Causes() + info.vecSameOutputs.size() + (bNoLayoutToAdd ? 1 : 0);
}

bool ManifestCheck::Ok() const {
  if (ImageListed()) return vecVerdicts[0].verdict == ZARVOK_MANIFEST_INTACT;
  for (size_t k = 1; k < vecVerdicts.size(); ++k)
    if (vecVerdicts[k].verdict != ZARVOK_MANIFEST_INTACT) return false;
  return true;
}

int ImageStatus(const ImageInfo& info) {
  if (info.Damaged()) return info.vecDamage.front().status;
  if (info.manifest.bChecked && !info.manifest.Ok()) return kInfoDamaged;
  if (!info.strUnpackProblem.empty()) return kInfoDamaged;
  if (info.judge != InfoJudge::kCheck) return kInfoOk;
  if (!info.layout.Ok()) return kInfoMisfit;
  if (!info.vecSameOutputs.empty()) return kInfoMisfit;
  return kInfoOk;
}

int LoadImageInfo(const std::string& strPath, ImageInfo& info, std::string& strError, const LoadOptions& options) {
  info = ImageInfo();
  info.strPath = strPath;
  info.judge = options.judge;
  // Opened once, through one descriptor: the CRC, the table, the
  // containers, the parameter text and the items' data are all read from
  // it. The items are summed up in the pass that checks the CRC.
  unsigned flags = ZARVOK_OPEN_KEEP_DAMAGED;
  // The whole file's SHA-256 beside the items': --checksums shows it, and a
  // manifest has a line for it.
  if (options.bChecksums || options.bItemSha256) flags |= ZARVOK_OPEN_ITEM_SHA256 | ZARVOK_OPEN_IMAGE_SHA256;
  else if (options.bItemCrcs) flags |= ZARVOK_OPEN_ITEM_CRCS;
  zarvok_error error;
  bool bIsOutput = false;
  const zarvok_status status = OpenImage(strPath, flags, options.fdOutput, info.image, error, bIsOutput);
  if (bIsOutput) {
    strError.clear();
    return kInfoWriteFailed;
  }
  if (status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
  if (info.image) info.header = *zarvok_header(info.image.get());
  // A file whose bytes before the trailer could not all be read (an item's
  // content) has an unknown CRC and its items' read errors to tell.
  const bool bItemsUnread = status == ZARVOK_E_READ && error.step == ZARVOK_STEP_ITEM_DATA;
  if (status == ZARVOK_OK || error.step == ZARVOK_STEP_TABLE) {
    info.crc = InfoCrc::kMatches;
  } else if (status == ZARVOK_E_CRC_MISMATCH) {
    info.crc = InfoCrc::kMismatch;
  }
  if (status != ZARVOK_OK && !bItemsUnread) info.vecDamage.push_back(OpenFault(error, info.header));
  // A CRC that does not match says nothing about where the damage is: the
  // table, read with every bound, is shown as damaged; not for a file that is
  // no image, nor after a read error.
  const bool bShowDamaged = status == ZARVOK_E_CRC_MISMATCH && options.bNoVerify &&
                            info.vecDamage.front().status == kInfoDamaged &&
                            info.vecDamage.front().strCode != "not_an_image";
  info.bLoaded = info.image && (status == ZARVOK_OK || bItemsUnread || bShowDamaged);
  if (info.bLoaded) {
    info.vecItems = ItemList(info.image.get());
    const size_t n = info.vecItems.size();
    info.vecContentInImage.resize(n);
    for (size_t i = 0; i < n; ++i) info.vecContentInImage[i] = info.vecItems[i].flags & ZARVOK_ITEM_IN_IMAGE;
    const std::string strFirst = info.vecDamage.empty() ? "" : info.vecDamage.front().strCode;
    TableFaultsCollector table{&info, options.bNoVerify, strFirst == "truncated" || strFirst == "extended"};
    zarvok_error tableError;
    if (zarvok_check_table(info.image.get(), TableFaultsCollector::Take, &table, &tableError) == ZARVOK_E_NO_MEMORY)
      throw std::bad_alloc();
    if (table.bTableUnread) {
      info.vecItems = ItemList();
      info.bLoaded = false;
    }
    if (!options.bNoVerify && info.Damaged() && !bItemsUnread) info.bLoaded = false;
  }
  if (info.bLoaded) {
    DecodeLayout(info);
    info.strUnpackProblem = UnpackProblem(info);
    if (options.bLayoutCheck) info.layout = CheckImageLayout(info.image.get(), options.ulPartUnit);
    info.layout.source = options.unitSource;
    if (options.bLayoutCheck) {
      info.layout.profile = options.profile;
      if (options.previous) info.layout.strPrevious = options.previous->strPath;
      JudgeProfile(info, options.previous);
    }
    info.sums = options.bChecksums ? InfoSums::kSha256 : options.bItemCrcs ? InfoSums::kCrc : InfoSums::kNone;
    for (size_t i = 0; info.sums != InfoSums::kNone && i < info.vecItems.size(); ++i) {
      const InfoChecksum sum = ChecksumOf(info, i);
      if (sum.bReadFailed) info.vecDamage.push_back(ReadError(i, sum.err));
    }
    // The whole file's, from the same pass when the CRC matched.
    if (options.bChecksums) {
      zarvok_error shaError;
      info.bImageSha256 = zarvok_image_sha256(info.image.get(), info.imageSha256.data(), &shaError) == ZARVOK_OK;
      if (!info.bImageSha256) info.vecDamage.push_back(ReadError("the image", shaError.sys_errno));
    }
    // After the checksums: two items already summed up are compared by them.
    zarvok_error sameError;
    if (!FindSameOutputs(info, info.vecSameOutputs, sameError)) {
      if (sameError.status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
      info.vecDamage.push_back(ReadError(size_t(sameError.item), sameError.sys_errno));
    }
    // A parameter file that lists no partition gives nothing to check the
    // items against either: every item would "fit" only its own record.
    if (options.judge == InfoJudge::kCheck && !info.strLayoutProblem.empty())
      AddNoLayoutProblem(info.layout, info.strLayoutProblem);
    else if (options.judge == InfoJudge::kCheck && info.vecParts.empty())
      AddNoLayoutProblem(info.layout, "the parameter file's mtdparts line lists no partition");
  }
  if (!info.Damaged()) return kInfoOk;
  strError = DisplayText(strPath) + ": " + FaultText(info.vecDamage.front(), info);
  return info.vecDamage.front().status;
}

int LoadItemNames(const std::string& strPath, std::vector<std::string>& vecNames, std::string& strError,
                  int fdOutput) {
  ImageHandle image;
  zarvok_error error;
  bool bIsOutput = false;
  // The header and the records alone, kept when refused for the tag the
  // message shows.
  const zarvok_status status =
      OpenImage(strPath, ZARVOK_OPEN_NO_VERIFY | ZARVOK_OPEN_KEEP_DAMAGED, fdOutput, image, error, bIsOutput);
  if (bIsOutput) {
    strError.clear();
    return kInfoWriteFailed;
  }
  if (status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
  struct zarvok_header header {};
  if (image) header = *zarvok_header(image.get());
  InfoFault fault = OpenFault(error, header);
  if (status == ZARVOK_OK && header.item_count < 0)
    fault = {kInfoDamaged, "item_count", Format("item count %lld is negative", (long long)header.item_count)};
  if (fault.status != kInfoOk) {
    strError = DisplayText(strPath) + ": " + fault.strText;
    return fault.status;
  }
  vecNames.clear();
  for (const InfoItem& item : ItemList(image.get())) vecNames.push_back(ItemNameText(item));
  return kInfoOk;
}

std::string ReadErrorText(int err) { return err ? strerror(err) : "unexpected end of file"; }

std::string VersionText(uint32_t v) {
  return Format("%u.%u.%u", unsigned(v >> 24), unsigned(v >> 16 & 0xFF), unsigned(v & 0xFFFF));
}

}  // namespace zarvok::info
