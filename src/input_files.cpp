// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "input_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "console.h"
#include "file_handle.h"
#include "item_tables.h"
#include "os/linux/platform.h"
#include "package_list.h"
#include "param_file.h"

// ReadTextFile's statuses are those of both parsers' files.
static_assert(int(PackageListFault::kOpenFailed) == -1 && int(ParamFault::kOpenFailed) == -1, "open");
static_assert(int(PackageListFault::kTooLarge) == -2 && int(ParamFault::kTooLarge) == -2, "size");
static_assert(int(PackageListFault::kShortRead) == -4 && int(ParamFault::kShortRead) == -4, "read");

int ReadTextFile(const char* strOp, const std::string& strFilePath, bool bBangAfterOpen, std::string& strText) {
  FileKind kind = FileKind::kOther;
  int64_t llSize = 0;
  FilePtr fp(open_for_reading(strFilePath, kind, llSize));
  if (!fp) {
    print_error("Error:<%s> open file failed,err=%d,file=%s%s", strOp, errno, strFilePath.c_str(),
                bBangAfterOpen ? "!" : "");
    return -1;
  }
  // A FIFO, a device or a socket has no size to measure the text by, and
  // reading one could wait for ever.
  if (kind != FileKind::kRegular) {
    print_error("Error:<%s> not a regular file,file=%s!", strOp, strFilePath.c_str());
    return -1;
  }
  if (llSize > kMaxTextFileSize) {
    print_error("Error:<%s> file is too large(size:%lld)!", strOp, (long long)llSize);
    return -2;
  }
  // The text is held once: read straight into the string, then cut at its
  // first zero byte.
  strText.assign(size_t(llSize), '\0');
  size_t uiRead = fread(&strText[0], 1, size_t(llSize), fp.get());
  if (uiRead != size_t(llSize)) {
    strText.clear();
    print_error("Error:<%s> read file failed(need:%d)(read:%d)!", strOp, int(llSize), int(uiRead));
    return -4;
  }
  strText.resize(strnlen(strText.data(), strText.size()));
  return 0;
}

int ParsePackageFile(const std::string& strFilePath) {
  std::string strText;
  int ret = ReadTextFile("ParsePackageFile", strFilePath, false, strText);
  if (ret != 0) return ret;
  return ParsePackageText(strText);
}

int ParsePackageText(std::string_view strText) {
  PackageListLine where;
  const PackageListFault fault = ScanPackageText(strText, g_vecPackItems, where);
  const std::string strShown = EchoText(where.strLine);
  switch (fault) {
    case PackageListFault::kNone:
    case PackageListFault::kOpenFailed:  // the file's own: reported by ReadTextFile
    case PackageListFault::kTooLarge:
    case PackageListFault::kShortRead:
      break;
    case PackageListFault::kLineSyntax:
      // A line too long to repeat whole is cut, and its number says where it is.
      if (where.strLine.size() > kEchoLimit)
        print_error("Error:<ParsePackageFile> parse line failed,line=%d!(%s)", where.nLine, strShown.c_str());
      else
        print_error("Error:<ParsePackageFile> parse line failed!(%s)", strShown.c_str());
      break;
    case PackageListFault::kNameTooLong:
      print_error("Error:<ParsePackageFile> item name is too long(max:%d),line=%d!(%s)", int(kItemNameField - 1),
                  where.nLine, strShown.c_str());
      break;
    case PackageListFault::kFileTooLong:
      print_error("Error:<ParsePackageFile> file name is too long(max:%d),line=%d!(%s)", int(kItemFileField - 1),
                  where.nLine, strShown.c_str());
      break;
    case PackageListFault::kCannotUnpack:
      print_error("Error:<ParsePackageFile> file name cannot be unpacked,line=%d!(%s)", where.nLine,
                  strShown.c_str());
      break;
  }
  return int(fault);
}

int ParseParamFile(QVIMAGE_HDR& imageHeader, const std::string& strFilePath) {
  std::string strText;
  int ret = ReadTextFile("ParseParamFile", strFilePath, true, strText);
  if (ret != 0) return ret;
  return ParseParamText(imageHeader, strText);
}

int ParseParamText(QVIMAGE_HDR& imageHeader, std::string_view strText) {
  const size_t uiFirst = g_vecPartItems.size();
  const ParamFault fault = ScanParamText(strText, imageHeader, g_vecPartItems);
  // What was read before a failure stays done, as if stamped line by line:
  // each partition is appended and gives the first item of its name its
  // place, the later of two entries of one name winning.
  // FindItem's answer for every name from one pass over the items: a search
  // per partition would cost items x partitions.
  std::unordered_map<std::string, int> firstOfName;
  if (uiFirst < g_vecPartItems.size())
    for (size_t i = 0; i < g_vecPackItems.size(); ++i)
      firstOfName.emplace(LowerAscii(ItemNameText(g_vecPackItems[i])), int(i));
  for (size_t i = uiFirst; i < g_vecPartItems.size(); ++i) {
    const PARAM_PART_INFO& part = g_vecPartItems[i];
    int index = -1;
    // A name longer than an item name can be matches none (and is not copied).
    if (strnlen(part.name.c_str(), kItemNameField + 1) <= kItemNameField) {
      auto found = firstOfName.find(LowerAscii(part.name));
      if (found != firstOfName.end()) index = found->second;
    }
    if (index >= 0) {
      g_vecPackItems[index].flash_offset = part.part_offset;
      g_vecPackItems[index].part_size = part.part_size;
    }
  }
  switch (fault) {
    case ParamFault::kNone:
    case ParamFault::kOpenFailed:  // the file's own: reported by ReadTextFile
    case ParamFault::kTooLarge:
    case ParamFault::kShortRead:
      break;
    case ParamFault::kVersionWithoutDot:
    case ParamFault::kVersionMajor:
    case ParamFault::kVersionMinor:
      print_error("Error:<ParseParamFile> FIRMWARE_VER is invalid,Err(%d)!", int(fault));
      break;
    case ParamFault::kEntryBeforeComma:
    case ParamFault::kLastEntry:
      print_error("Error:<ParseParamFile> parse partition failed,Err(%d)!", int(fault));
      break;
    case ParamFault::kNoVersion:
      print_error("Error:<ParseParamFile> no found firmware version!");
      break;
    case ParamFault::kTooManyPartitions:
      print_error("Error:<ParseParamFile> too many partitions,at most %d!", int(kMaxPartitionCount));
      break;
    case ParamFault::kNoPartitions:
      print_error("Error:<ParseParamFile> no found partition info!");
      break;
  }
  return int(fault);
}
