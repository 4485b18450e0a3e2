// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstring>
#include <unordered_map>

#include "file_handle.h"
#include "os/linux/platform.h"

namespace {

// Loads an update image, checks it and reports it as text or JSON, lists its item names, or copies
// one item out. LoadImageInfo fills an ImageInfo: VerifyImageFile runs first, then
// CheckConsistency tests ranges and containers and records shared content, and only then do
// DecodeLayout and UnpackProblem interpret what was accepted. Damage ends the load with an exit
// status and a message, while an unreadable partition layout or an unpack conflict is stored as
// text and shown. The printers and ExtractItem take the loaded ImageInfo as it is, so a load that
// returned kInfoOk has to come first.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char small[256];
  int n = vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs without its zero byte, so 255 still fits in
  // small and 256 goes to the second pass. A negative result, an encoding error, gives an empty
  // string.
  if (n < int(sizeof small)) return std::string(small, n < 0 ? 0 : size_t(n));
  std::string big(size_t(n) + 1, '\0');
  // The first vsnprintf used up args, so it is started afresh before the text is formatted again.
  va_start(args, fmt);
  vsnprintf(big.data(), big.size(), fmt, args);
  va_end(args);
  big.resize(size_t(n));
  return big;
}

std::string Hex(uint64_t v) { return Format("0x%" PRIX64, v); }

// Length of the well-formed UTF-8 character at str[i] and its code point;
// 0 when the bytes there are not one.
size_t Utf8Char(const std::string& str, size_t i, uint32_t& cp) {
  // Past the end b yields 0, which is no continuation byte, so a sequence cut off by the end of
  // the string fails the same tests as a malformed one.
  const auto b = [&](size_t k) { return i + k < str.size() ? uint_8(str[i + k]) : uint_8(0); };
  const auto cont = [](uint_8 c, uint_8 lo = 0x80, uint_8 hi = 0xBF) { return c >= lo && c <= hi; };
  uint_8 c0 = b(0);
  if (c0 < 0x80) {
    cp = c0;
    return 1;
  }
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (c0 >= 0xC2 && c0 <= 0xDF && cont(b(1))) {
    cp = uint32_t(c0 & 0x1F) << 6 | (b(1) & 0x3F);
    return 2;
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    // The second byte has narrower bounds after two lead bytes: from 0xA0 after 0xE0, which shuts
    // out overlong forms, and up to 0x9F after 0xED, which shuts out the surrogates U+D800 to
    // U+DFFF.
    uint_8 lo = c0 == 0xE0 ? 0xA0 : 0x80, hi = c0 == 0xED ? 0x9F : 0xBF;
    if (!cont(b(1), lo, hi) || !cont(b(2))) return 0;
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
    cp = uint32_t(c0 & 0x0F) << 12 | uint32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return 3;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    // From 0x90 after 0xF0 the value is at least U+10000, and up to 0x8F after 0xF4 it is at most
    // U+10FFFF.
    uint_8 lo = c0 == 0xF0 ? 0x90 : 0x80, hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(b(1), lo, hi) || !cont(b(2)) || !cont(b(3))) return 0;
    cp = uint32_t(c0 & 0x07) << 18 | uint32_t(b(1) & 0x3F) << 12 | uint32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    return 4;
  }
  return 0;
}

// Number of characters a terminal shows for a DisplayText result.
size_t DisplayWidth(const std::string& str) {
  size_t width = 0;
  for (size_t i = 0; i < str.size();) {
    uint32_t cp;
    size_t n = Utf8Char(str, i, cp);
    i += n ? n : 1;
    ++width;
  }
  return width;
}

std::string VersionText(uint_32 v) {
  // The top byte, the next byte and the low 16 bits: 0x01020003 gives 1.2.3.
  return Format("%u.%u.%u", unsigned(v >> 24), unsigned(v >> 16 & 0xFF), unsigned(v & 0xFFFF));
}

uint_32 HighWord(uint64_t v) { return uint_32(v >> 32); }

// Reads size bytes at offset of the image into out; false on any failure.
bool ReadImageBytes(const std::string& strPath, uint64_t offset, size_t size, std::string& out) {
  FilePtr fp(fopen(strPath.c_str(), "rb"));
  // off_t is signed, so an offset above INT64_MAX would turn negative in the cast; it is refused
  // before seeking.
  if (!fp || offset > uint64_t(INT64_MAX) || fseeko(fp.get(), off_t(offset), SEEK_SET) != 0) return false;
  out.assign(size, '\0');
  // A short read counts as failure, so a true result means out holds exactly size bytes.
  return fread(out.data(), 1, size, fp.get()) == size;
}

std::string ItemLabel(const std::vector<QVIMAGE_ITEM>& vecItems, size_t i) {
  return Format("item #%zu (%s)", i, DisplayText(ItemNameText(vecItems[i])).c_str());
}
std::string ItemLabel(const ImageInfo& info, size_t i) { return ItemLabel(info.vecItems, i); }

// Why the reader refused the image, and which exit status that is.
int DescribeCheck(const ImageCheck& check, const QVIMAGE_HDR& hdr, std::string& strWhy) {
  switch (check.fault) {
    case ImageFault::kNone:
      return kInfoOk;
    case ImageFault::kCrcMismatch:
      strWhy = Format("CRC mismatch: stored 0x%08X, computed 0x%08X", check.uiStoredCrc, check.uiComputedCrc);
      return kInfoDamaged;
    case ImageFault::kTableRead:
    case ImageFault::kTrailerRead:
      // A read that failed says nothing about the image and is reported as unreadable; a file that
      // merely ended too early is damaged.
      if (check.bIoError) {
        strWhy = Format("cannot read: %s", strerror(check.err));
        return kInfoUnreadable;
      }
      strWhy = Format("too short to be an image (%lld bytes)", (long long)check.llFileSize);
      return kInfoDamaged;
    case ImageFault::kBadTag: {
      uint_8 tag[4];
      // The number is laid out low byte first, so 0x4B5A5651 would read QVZK; DisplayText escapes
      // whatever does not print.
      PutLE32(tag, hdr.tag);
      strWhy = "not a Zarvok image: tag \"" + DisplayText(std::string(reinterpret_cast<const char*>(tag), 4)) +
               "\" is not \"QVZK\"";
      return kInfoDamaged;
    }
    case ImageFault::kItemCount:
      strWhy = Format("item count %lld does not fit in the image", (long long)check.llItemCount);
      return kInfoDamaged;
    case ImageFault::kNotRegular:
      strWhy = "not a regular file";
      return kInfoUnreadable;
    case ImageFault::kOpenFailed:
      strWhy = Format("cannot open: %s", strerror(check.err));
      return kInfoUnreadable;
  }
  return kInfoDamaged;
}

// The limits stand in the text as literals, so a change of what ParamContainerSizeFits accepts has
// to be repeated here.
std::string ContainerSizeProblem(uint64_t ulSize) {
  return "a parameter container of " + std::to_string(ulSize) + " bytes is outside the 12 to 16384 the format allows";
}

// Why a parameter container does not hold together, for people.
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

// The reader's rules: checks that go beyond what -unpack tests, so that a
// viewer never shows or copies bytes from outside the image.
int CheckConsistency(ImageInfo& info, std::string& strWhy) {
  const int64_t llBody = ImageBodyLength(info);
  if (info.check.llItemCount < 0) {
    strWhy = Format("item count %lld is negative", (long long)info.check.llItemCount);
    return kInfoDamaged;
  }
  uint64_t ulLength = GetImageLength(info.hdr);
  if (ulLength != uint64_t(llBody)) {
    strWhy = "the header gives the length " + Hex(ulLength) + " but the image holds " + Hex(uint64_t(llBody)) +
             " bytes before its CRC";
    return kInfoDamaged;
  }
  // Maps a lower-cased file name to the first item that bears it. emplace leaves an existing entry
  // alone, so later items point to that first one and not to each other, and the owner's own entry
  // in vecSharedWith stays -1.
  std::unordered_map<std::string, size_t> firstByFile;
  info.vecSharedWith.assign(info.vecItems.size(), -1);
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = info.vecItems[i];
    uint64_t ulOffset = GetItemOffset(item), ulSize = GetItemSize(item);
    // Compares by subtraction because offset plus size could wrap in 64 bits. With a body of
    // 0x1000, an offset of 0xF00 and a size of 0x200, only 0x100 bytes are left and the item is
    // refused. An empty item is accepted at any offset.
    if (ulSize > 0 && (ulOffset > uint64_t(llBody) || ulSize > uint64_t(llBody) - ulOffset)) {
      strWhy = ItemLabel(info, i) + ": its content of " + Hex(ulSize) + " bytes at " + Hex(ulOffset) +
               " runs past the end of the image (" + Hex(uint64_t(llBody)) + ")";
      return kInfoDamaged;
    }
    auto found = firstByFile.emplace(LowerAscii(ItemFileText(item)), i);
    if (!found.second) {
      const QVIMAGE_ITEM& earlier = info.vecItems[found.first->second];
      if (GetItemOffset(earlier) == ulOffset && GetItemSize(earlier) == ulSize)
        info.vecSharedWith[i] = (long long)found.first->second;
    }
  }
  // A second pass, so that all ranges have been checked before any container is read;
  // ReadImageBytes itself does not compare a range with the body.
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = info.vecItems[i];
    // A parameter item that shares another item's content holds that plain
    // content (or a container already checked with its first owner).
    if (!IsParameterItem(item) || info.vecSharedWith[i] >= 0) continue;
    uint64_t ulSize = GetItemSize(item);
    if (!ParamContainerSizeFits(ulSize)) {  // checked before anything is read
      strWhy = ItemLabel(info, i) + ": " + ContainerSizeProblem(ulSize);
      return kInfoDamaged;
    }
    std::string strContainer;
    if (!ReadImageBytes(info.strPath, GetItemOffset(item), size_t(ulSize), strContainer)) {
      strWhy = Format("cannot read: %s", strerror(errno));
      return kInfoUnreadable;
    }
    ContainerCheck container;
    if (CheckParamContainer(reinterpret_cast<const uint_8*>(strContainer.data()), strContainer.size(), container) !=
        ContainerFault::kNone) {
      strWhy = ItemLabel(info, i) + ": " + ContainerProblem(container);
      return kInfoDamaged;
    }
  }
  return kInfoOk;
}

// Which of StoredNameIsSafe's rules a refused name breaks, for people.
std::string UnsafeNameReason(const QVIMAGE_ITEM& item) {
  // Takes an item whose name StoredNameIsSafe has refused. The tests run in order and the last
  // return covers what is left, so for an accepted name the answer would be meaningless.
  const std::string strPath = ForwardSlashes(ItemFileText(item));
  const std::string strShown = "its file name \"" + DisplayText(ItemFileText(item)) + "\"";
  if (strPath.empty()) return "its file name is empty";
  if (strPath[0] == '/') return strShown + " is absolute";
  // The added slashes let one search find the component at the start, in the middle and at the
  // end: "a/.." becomes "/a/../", while "a..b" does not match.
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

// Ranges in 64 bits: a partition that grows reaches the end of the 32-bit
// flash space; an empty one meets nothing.
void FindOverlaps(std::vector<InfoPartition>& vecParts) {
  auto end = [](const InfoPartition& p) { return p.bGrows ? uint64_t(1) << 32 : p.ulEnd; };
  for (size_t i = 0; i < vecParts.size(); ++i) {
    // Each pair is visited once and noted on the later partition, so vecOverlaps holds smaller
    // indexes in ascending order.
    for (size_t j = 0; j < i; ++j) {
      const InfoPartition &a = vecParts[j], &b = vecParts[i];
      // Half-open ranges: 0x2000 to 0x4000 and 0x4000 to 0x6000 only touch, as 0x4000 < 0x4000 is
      // false. The last two tests drop a partition without length, whose start equals its end.
      if (a.part.part_offset < end(b) && b.part.part_offset < end(a) && a.part.part_offset < end(a) &&
          b.part.part_offset < end(b))
        vecParts[i].vecOverlaps.push_back(j);
    }
  }
}

void DecodeLayout(ImageInfo& info) {
  // The first parameter item wins. Failures from here on fill strLayoutProblem and leave the load
  // successful, so the rest of the image can still be shown.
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
  long long llOwner = info.vecSharedWith[size_t(info.llParamItem)];
  // The content is framed when the item owns it or shares it with another parameter item, whose
  // container CheckConsistency tested; shared with any other item it is plain text and must not
  // have a frame cut off.
  info.bParamContainer = llOwner < 0 || IsParameterItem(info.vecItems[size_t(llOwner)]);
  uint64_t ulSize = GetItemSize(item);
  if (ulSize == 0) {
    info.strLayoutProblem = "the parameter item is empty";
    return;
  }
  // Plain content has not been through ParamContainerSizeFits, so its size is bounded here before
  // it is read into memory.
  if (ulSize > kParamContainerMax) {
    info.strLayoutProblem = "the parameter item is too large to be a parameter file";
    return;
  }
  // A container was checked whole on loading; the file inside is read.
  ByteRange range{GetItemOffset(item), int64_t(ulSize)};
  if (info.bParamContainer) range = ParamContainerContent(range);
  std::string strContent;
  if (!ReadImageBytes(info.strPath, range.ulOffset, size_t(range.llSize), strContent)) {
    info.strLayoutProblem = Format("the parameter item cannot be read: %s", strerror(errno));
    return;
  }
  info.strParamText = strContent.substr(0, strContent.find('\0'));  // the text ends at a zero byte

  QVIMAGE_HDR scratch;
  memset(&scratch, 0, sizeof scratch);
  std::vector<PARAM_PART_INFO> vecParts;
  ParamFault fault = ScanParamText(info.strParamText, scratch, vecParts);
  if (fault != ParamFault::kNone) {
    info.strLayoutProblem = std::string("the parameter file does not read: ") + ScanProblem(fault);
    return;
  }
  for (const PARAM_PART_INFO& part : vecParts) {
    InfoPartition p;
    p.part = part;
    p.bGrows = part.part_size == 0xFFFFFFFF;
    // Widened before adding: 0xFFFFF000 + 0x2000 gives 0x100001000, where 32 bits would wrap to
    // 0x1000. For a growing partition the sum is no real end, and the readers of ulEnd test bGrows
    // first.
    p.ulEnd = uint64_t(part.part_offset) + part.part_size;
    info.vecParts.push_back(p);
  }
  FindOverlaps(info.vecParts);
}

// ---- Rendering ---------------------------------------------------------

// Columns separated by two spaces; numbers right-aligned, texts left.
class Table {
 public:
  // One flag per column, true for right-aligned. A row may have fewer cells but not more, since
  // Print indexes widths and flags by the cell's position.
  explicit Table(std::vector<bool> right) : right_(std::move(right)) {}
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void Print(FILE* out, const char* indent) const {
    // The first pass finds each column's widest cell, so the padding below, a difference of
    // unsigned numbers, cannot go under zero.
    std::vector<size_t> widths(right_.size(), 0);
    for (const auto& row : rows_)
      for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    for (const auto& row : rows_) {
      std::string line = indent;
      for (size_t c = 0; c < row.size(); ++c) {
        std::string pad(widths[c] - DisplayWidth(row[c]), ' ');
        line += right_[c] ? pad + row[c] : row[c] + pad;
        if (c + 1 < row.size()) line += "  ";
      }
      // Cuts the blanks left by an empty last column; for a line of blanks only, find_last_not_of
      // gives npos, npos + 1 is 0 and the whole line goes.
      line.erase(line.find_last_not_of(' ') + 1);
      fprintf(out, "%s\n", line.c_str());
    }
  }

 private:
  std::vector<std::vector<std::string>> rows_;
  std::vector<bool> right_;
};

// A header text as a C-like literal, so that its blanks at either end show:
// quotes and backslashes of the text are escaped too.
std::string QuotedText(const std::string& str) {
  std::string out = "\"";
  size_t start = 0;
  // The loop runs one step past the end to flush the last stretch. Splitting at quotes and
  // backslashes cannot cut a character, as both are ASCII and never part of a longer UTF-8
  // sequence.
  for (size_t i = 0; i <= str.size(); ++i) {
    if (i < str.size() && str[i] != '"' && str[i] != '\\') continue;
    out += DisplayText(str.substr(start, i - start));
    if (i < str.size()) out += std::string("\\") + str[i];
    start = i + 1;
  }
  return out + "\"";
}

std::string HighText(bool bMarked, uint64_t full) { return bMarked ? Hex(HighWord(full)) : "-"; }

std::string ItemCountText(const ImageInfo& info) {
  long long llCount = (long long)info.check.llItemCount;
  unsigned uiExtension = GetItemCountExtension(info.hdr);
  if (uiExtension == 0) return std::to_string(llCount);
  // llCount is the total, so the header's own field is worked back by subtraction: 70000 with an
  // extension of 65536 shows item_count 4464.
  return Format("%lld (item_count %lld + extension %u)", llCount, llCount - uiExtension, uiExtension);
}

// Whether the output of --extract is the image: a path that names it, or a
// standard output the shell opened on it ("1<>image", ">>image").
bool OutputIsImage(const ImageInfo& info, const std::string& strOutput, bool bStdout) {
  return bStdout ? SameFile(info.strPath, fileno(stdout)) : SameFile(strOutput, info.strPath);
}

std::string JsonHighOrNull(bool bMarked, uint64_t full) {
  return bMarked ? std::to_string(HighWord(full)) : "null";
}

}  // namespace

std::string DisplayText(const std::string& str) {
  std::string out;
  for (size_t i = 0; i < str.size();) {
    uint32_t cp;
    size_t n = Utf8Char(str, i, cp);
    // One-byte characters pass from space to ~, longer ones from U+00A0. U+0085 is well formed but
    // a C1 control: its first byte is escaped, the second is then a stray one, and \xC2\x85 comes
    // out.
    bool bShow = n == 1 ? cp >= 0x20 && cp < 0x7F : n > 1 && cp >= 0xA0;
    if (bShow) {
      out.append(str, i, n);
      i += n;
    } else {
      out += Format("\\x%02X", unsigned(uint_8(str[i])));
      ++i;
    }
  }
  return out;
}

std::string JsonString(const std::string& str) {
  std::string out = "\"";
  for (size_t i = 0; i < str.size();) {
    uint32_t cp;
    size_t n = Utf8Char(str, i, cp);
    if (n == 0) {
      out += Format("\\u%04x", unsigned(uint_8(str[i])));
      ++i;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += char(cp);
    } else if (cp < 0x20) {
      out += Format("\\u%04x", unsigned(cp));
    } else {
      out.append(str, i, n);
    }
    i += n;
  }
  return out + "\"";
}

std::string NameLineText(const std::string& str) {
  // Backslashes of the name are doubled, so an escape made by DisplayText cannot be mistaken for
  // the same characters in the name: a line feed gives \x0A, the four characters \x0A give \\x0A.
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i <= str.size(); ++i) {
    if (i < str.size() && str[i] != '\\') continue;
    out += DisplayText(str.substr(start, i - start));  // a backslash is never inside a UTF-8 character
    if (i < str.size()) out += "\\\\";
    start = i + 1;
  }
  return out;
}

int LoadItemNames(const std::string& strPath, std::vector<std::string>& vecNames, std::string& strError) {
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  std::vector<QVIMAGE_ITEM> vecItems;
  ImageCheck check;
  std::string strWhy;
  int status = kInfoOk;
  // The names need only the table, so neither VerifyImageFile nor CheckConsistency is called; the
  // count's sign is therefore tested here as well.
  if (ReadImageTable(strPath.c_str(), hdr, vecItems, check) != ImageFault::kNone) {
    status = DescribeCheck(check, hdr, strWhy);
  } else if (check.llItemCount < 0) {
    strWhy = Format("item count %lld is negative", (long long)check.llItemCount);
    status = kInfoDamaged;
  }
  if (status != kInfoOk) {
    strError = DisplayText(strPath) + ": " + strWhy;
    return status;
  }
  // vecNames is touched only after success; on an error it keeps its old contents.
  vecNames.clear();
  for (const QVIMAGE_ITEM& item : vecItems) vecNames.push_back(ItemNameText(item));
  return kInfoOk;
}

// Meaningful once the check has filled llFileSize; a file shorter than the trailer would give a
// negative length.
int64_t ImageBodyLength(const ImageInfo& info) { return info.check.llFileSize - int64_t(kTrailerSize); }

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
    // Both tests come before the indexes are set, so the item that arrives second is the one
    // reported, naming the earlier one.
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

int LoadImageInfo(const std::string& strPath, ImageInfo& info, std::string& strError) {
  info = ImageInfo();
  info.strPath = strPath;
  memset(&info.hdr, 0, sizeof info.hdr);
  std::string strWhy;
  int status = kInfoOk;
  // Order matters: CheckConsistency works on the items and file size that VerifyImageFile filled
  // in, and DecodeLayout below reads vecSharedWith, which CheckConsistency sizes to the item list.
  if (VerifyImageFile(strPath.c_str(), info.hdr, info.vecItems, info.check) != ImageFault::kNone)
    status = DescribeCheck(info.check, info.hdr, strWhy);
  else
    status = CheckConsistency(info, strWhy);
  if (status != kInfoOk) {
    strError = DisplayText(strPath) + ": " + strWhy;
    return status;
  }
  DecodeLayout(info);
  info.strUnpackProblem = UnpackProblem(info.vecItems);
  return kInfoOk;
}

void PrintImageText(const ImageInfo& info, FILE* out) {
  const QVIMAGE_HDR& hdr = info.hdr;
  const uint64_t ulLength = GetImageLength(hdr);
  Table head({false, false});
  head.Add({"Image:", DisplayText(info.strPath)});
  head.Add({"File size:", Hex(uint64_t(info.check.llFileSize)) + " (" + std::to_string(info.check.llFileSize) +
                              " bytes)"});
  // The word "matches" and the fixed tag below hold because an ImageInfo that loaded has passed
  // both tests; nothing is compared here.
  head.Add({"CRC:", Format("0x%08X (matches)", info.check.uiStoredCrc)});
  head.Add({"Tag:", "QVZK"});
  head.Add({"Length:", Hex(ulLength) + (ImageLengthMarked(hdr) ? " (high word " + Hex(HighWord(ulLength)) + ")"
                                                          : std::string(" (no high word)"))});
  head.Add({"Model:", QuotedText(ModelText(hdr))});
  head.Add({"Machine id:", QuotedText(MachineIdText(hdr))});
  head.Add({"Manufacturer:", QuotedText(ManufacturerText(hdr))});
  head.Add({"Version:", Format("0x%08X (%s)", hdr.version, VersionText(hdr.version).c_str())});
  head.Add({"Items:", ItemCountText(info)});
  if (!info.strUnpackProblem.empty()) head.Add({"Unpack:", "refused, " + info.strUnpackProblem});
  head.Print(out, "");

  fprintf(out, "\nItems:\n");
  Table items({true, false, false, true, true, true, true, true, true, true, false});
  items.Add({"#", "name", "file", "offset", "off.hi", "size", "size.hi", "blocks", "flash", "part size", "shares"});
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = info.vecItems[i];
    uint64_t ulOffset = GetItemOffset(item), ulSize = GetItemSize(item);
    long long llShared = info.vecSharedWith[i];
    items.Add({std::to_string(i), DisplayText(ItemNameText(item)), DisplayText(ItemFileText(item)), Hex(ulOffset),
               HighText(ItemOffsetMarked(item), ulOffset), Hex(ulSize), HighText(ItemSizeMarked(item), ulSize),
               std::to_string(item.usespace), item.flash_offset == kUnsetFlashOffset ? "unset" : Hex(item.flash_offset),
               Hex(item.part_size),
               llShared < 0 ? "" : Format("#%lld %s", llShared,
                                          DisplayText(ItemNameText(info.vecItems[size_t(llShared)])).c_str())});
  }
  items.Print(out, "  ");

  if (!info.strLayoutProblem.empty()) {
    fprintf(out, "\nPartitions: not shown, %s\n", info.strLayoutProblem.c_str());
    return;
  }
  // An empty strLayoutProblem means DecodeLayout ran to its end, so llParamItem is a valid index
  // here.
  const QVIMAGE_ITEM& param = info.vecItems[size_t(info.llParamItem)];
  fprintf(out, "\nPartitions (item #%lld, %s):\n", info.llParamItem, DisplayText(ItemFileText(param)).c_str());
  if (info.vecParts.empty()) {
    fprintf(out, "  none\n");
    return;
  }
  Table parts({false, true, true, true, false});
  parts.Add({"name", "offset", "size", "end", "overlaps"});
  for (const InfoPartition& p : info.vecParts) {
    std::string strOverlaps;
    for (size_t j : p.vecOverlaps)
      strOverlaps += (strOverlaps.empty() ? "OVERLAPS " : ", ") + DisplayText(info.vecParts[j].part.name);
    parts.Add({DisplayText(p.part.name), Hex(p.part.part_offset), p.bGrows ? "-" : Hex(p.part.part_size),
               p.bGrows ? "-" : Hex(p.ulEnd), strOverlaps});
  }
  parts.Print(out, "  ");
}

void PrintImageJson(const ImageInfo& info, FILE* out) {
  const QVIMAGE_HDR& hdr = info.hdr;
  const uint64_t ulLength = GetImageLength(hdr);
  fprintf(out, "{\n");
  fprintf(out, "  \"image\": %s,\n", JsonString(info.strPath).c_str());
  fprintf(out, "  \"file_size\": %lld,\n", (long long)info.check.llFileSize);
  fprintf(out, "  \"crc\": %u,\n", info.check.uiStoredCrc);
  fprintf(out, "  \"tag\": \"QVZK\",\n");
  fprintf(out, "  \"length\": %" PRIu64 ",\n", ulLength);
  fprintf(out, "  \"length_high\": %s,\n", JsonHighOrNull(ImageLengthMarked(hdr), ulLength).c_str());
  fprintf(out, "  \"machine_model\": %s,\n", JsonString(ModelText(hdr)).c_str());
  fprintf(out, "  \"machine_id\": %s,\n", JsonString(MachineIdText(hdr)).c_str());
  fprintf(out, "  \"manufacturer\": %s,\n", JsonString(ManufacturerText(hdr)).c_str());
  fprintf(out, "  \"version\": %u,\n", hdr.version);
  fprintf(out, "  \"version_text\": %s,\n", JsonString(VersionText(hdr.version)).c_str());
  fprintf(out, "  \"item_count\": %lld,\n", (long long)info.check.llItemCount);
  fprintf(out, "  \"item_count_extension\": %u,\n", GetItemCountExtension(hdr));
  fprintf(out, "  \"items\": [");
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = info.vecItems[i];
    uint64_t ulOffset = GetItemOffset(item), ulSize = GetItemSize(item);
    long long llShared = info.vecSharedWith[i];
    // The comma goes before each element but the first, so no trailing comma is left, which JSON
    // does not allow.
    fprintf(out, "%s\n    {\"index\": %zu, \"name\": %s, \"file\": %s, ", i ? "," : "", i,
            JsonString(ItemNameText(item)).c_str(), JsonString(ItemFileText(item)).c_str());
    fprintf(out, "\"offset\": %" PRIu64 ", \"offset_high\": %s, \"size\": %" PRIu64 ", \"size_high\": %s, ", ulOffset,
            JsonHighOrNull(ItemOffsetMarked(item), ulOffset).c_str(), ulSize,
            JsonHighOrNull(ItemSizeMarked(item), ulSize).c_str());
    fprintf(out, "\"blocks\": %u, \"flash_offset\": %u, \"part_size\": %u, \"shares\": %s}", item.usespace,
            item.flash_offset, item.part_size, llShared < 0 ? "null" : std::to_string(llShared).c_str());
  }
  fprintf(out, "%s],\n", info.vecItems.empty() ? "" : "\n  ");
  fprintf(out, "  \"parameter_item\": %s,\n", info.llParamItem < 0 ? "null" : std::to_string(info.llParamItem).c_str());
  fprintf(out, "  \"layout_problem\": %s,\n",
          info.strLayoutProblem.empty() ? "null" : JsonString(info.strLayoutProblem).c_str());
  // Only present when -unpack would refuse the image: documents of the images
  // it takes stay as they were.
  if (!info.strUnpackProblem.empty())
    fprintf(out, "  \"unpack_problem\": %s,\n", JsonString(info.strUnpackProblem).c_str());
  fprintf(out, "  \"partitions\": [");
  for (size_t i = 0; i < info.vecParts.size(); ++i) {
    const InfoPartition& p = info.vecParts[i];
    std::string strOverlaps;
    // Indexes into partitions, not names as in the text output, since names may repeat.
    for (size_t j : p.vecOverlaps) strOverlaps += (strOverlaps.empty() ? "" : ", ") + std::to_string(j);
    fprintf(out,
            "%s\n    {\"name\": %s, \"offset\": %u, \"size\": %u, \"grows\": %s, \"end\": %s, \"overlaps\": [%s]}",
            i ? "," : "", JsonString(p.part.name).c_str(), p.part.part_offset, p.part.part_size,
            p.bGrows ? "true" : "false", p.bGrows ? "null" : std::to_string(p.ulEnd).c_str(), strOverlaps.c_str());
  }
  fprintf(out, "%s]\n}\n", info.vecParts.empty() ? "" : "\n  ");
}

int ExtractItem(const ImageInfo& info, const std::string& strName, const std::string& strOutput,
                std::string& strError) {
  size_t index = 0;
  while (index < info.vecItems.size() && !EqualsNoCase(ItemNameText(info.vecItems[index]).c_str(), strName.c_str()))
    ++index;
  if (index == info.vecItems.size()) {
    strError = DisplayText(info.strPath) + ": no item named \"" + DisplayText(strName) + "\"";
    return kInfoNotFound;
  }
  const QVIMAGE_ITEM& item = info.vecItems[index];
  const bool bStdout = strOutput == "-";
  // Has to come before the output is opened: mode wb truncates, and the image would be gone before
  // a byte was read.
  if (OutputIsImage(info, strOutput, bStdout)) {
    strError = (bStdout ? std::string("standard output") : DisplayText(strOutput)) +
               ": is the image itself; not overwritten";
    return kInfoWriteFailed;
  }
  FilePtr fpIn(fopen(info.strPath.c_str(), "rb"));
  if (!fpIn) {
    strError = DisplayText(info.strPath) + ": cannot read: " + strerror(errno);
    return kInfoUnreadable;
  }
  // Only a file this run creates is taken away again after a failure: an
  // existing path may be a device or a file someone still needs.
  const bool bCreated = !bStdout && !exist_file(strOutput);
  // The existence test above has to run first, as fopen creates the file.
  FILE* fpOut = bStdout ? stdout : fopen(strOutput.c_str(), "wb");
  if (!fpOut) {
    strError = DisplayText(strOutput) + ": cannot create: " + strerror(errno);
    return kInfoWriteFailed;
  }
  // The same data -unpack writes: the parameter item without its framing.
  CopyFault copied = CopyItemData(fileno(fpIn.get()), item, fpOut);
  // Saved at once, because flushing and closing may overwrite errno.
  int err = errno;
  // Buffered bytes may be written only now, so a full disk can show up here first; standard output
  // is flushed but left open.
  bool bClosed = bStdout ? fflush(fpOut) == 0 : fclose(fpOut) == 0;
  if (copied == CopyFault::kNone && !bClosed) {
    copied = CopyFault::kWriteFailed;
    err = errno;
  }
  if (copied == CopyFault::kNone) return kInfoOk;
  if (bCreated) remove(strOutput.c_str());  // a cut-off item is worse than none
  // Here an errno of 0 stands for an input that ended early, as there is no system error to name.
  if (copied == CopyFault::kReadFailed) {
    strError = DisplayText(info.strPath) + ": cannot read: " + (err ? strerror(err) : "unexpected end of file");
    return kInfoUnreadable;
  }
  strError = DisplayText(bStdout ? std::string("standard output") : strOutput) + ": cannot write: " + strerror(err);
  return kInfoWriteFailed;
}
