// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "zarvok/input_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/item_tables.h"
#include "lib/os/linux/file_handle.h"
#include "lib/os/linux/platform.h"
#include "zarvok/console.h"

namespace zarvok::cli {

namespace {

// Reads the file of the operation strOp, then hands its text to parseText.
template <typename TextFault, typename ParseText>
TextFileStatus<TextFault> ParseTextFile(const char* strOp, const std::string& strFilePath, bool bBangAfterOpen,
                                        size_t uiInputAt, ParseText parseText) {
  TextFileStatus<TextFault> status;
  std::string strText;
  status.file = ReadTextFile(strOp, strFilePath, bBangAfterOpen, strText, uiInputAt);
  if (status.file == TextFileFault::kNone) status.text = parseText(std::string_view(strText));
  return status;
}

}  // namespace

TextFileFault ReadTextFile(const char* strOp, const std::string& strFilePath, bool bBangAfterOpen,
                           std::string& strText, size_t uiInputAt) {
  const std::string strShown = EchoPath(strFilePath, uiInputAt);
  FileKind kind = FileKind::kOther;
  int64_t llSize = 0;
  FilePtr fp(open_for_reading(strFilePath, kind, llSize));
  if (!fp) {
    print_error("Error:<%s> open file failed,err=%d,file=%s%s", strOp, errno, strShown.c_str(),
                bBangAfterOpen ? "!" : "");
    return TextFileFault::kOpenFailed;
  }
  // A FIFO, a device or a socket has no size to measure the text by, and
  // reading one could wait for ever.
  if (kind != FileKind::kRegular) {
    print_error("Error:<%s> not a regular file,file=%s!", strOp, strShown.c_str());
    return TextFileFault::kOpenFailed;
  }
  if (llSize > kMaxTextFileSize) {
    print_error("Error:<%s> file is too large(size:%lld)!", strOp, (long long)llSize);
    return TextFileFault::kTooLarge;
  }
  // The text is held once: read straight into the string, then cut at its
  // first zero byte.
  strText.assign(size_t(llSize), '\0');
  size_t uiRead = fread(&strText[0], 1, size_t(llSize), fp.get());
  if (uiRead != size_t(llSize)) {
    strText.clear();
    print_error("Error:<%s> read file failed(need:%d)(read:%d)!", strOp, int(llSize), int(uiRead));
    return TextFileFault::kShortRead;
  }
  strText.resize(strnlen(strText.data(), strText.size()));
  return TextFileFault::kNone;
}

PackageListStatus ParsePackageFile(const std::string& strFilePath, std::vector<QVIMAGE_ITEM>& vecItems) {
  return ParseTextFile<PackageListFault>("ParsePackageFile", strFilePath, false, std::string::npos,
                                         [&](std::string_view t) { return ParsePackageText(t, vecItems); });
}

PackageListFault ParsePackageText(std::string_view strText, std::vector<QVIMAGE_ITEM>& vecItems) {
  PackageListLine where;
  const PackageListFault fault = ScanPackageText(strText, vecItems, where);
  const std::string strShown = EchoText(where.strLine);
  switch (fault) {
    case PackageListFault::kNone:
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
  return fault;
}

ParamFileStatus ParseParamFile(QVIMAGE_HDR& imageHeader, const std::string& strFilePath,
                               std::vector<QVIMAGE_ITEM>& vecItems, std::vector<PARAM_PART_INFO>& vecParts,
                               size_t uiInputAt) {
  return ParseTextFile<ParamFault>("ParseParamFile", strFilePath, true, uiInputAt, [&](std::string_view t) {
    return ParseParamText(imageHeader, t, vecItems, vecParts);
  });
}

ParamFault ParseParamText(QVIMAGE_HDR& imageHeader, std::string_view strText, std::vector<QVIMAGE_ITEM>& vecItems,
                          std::vector<PARAM_PART_INFO>& vecParts) {
  const size_t uiFirst = vecParts.size();
  const ParamFault fault = ScanParamText(strText, imageHeader, vecParts);
  // What was read before a failure stays done, as if stamped line by line:
  // each partition is appended and gives the first item of its name its
  // place, the later of two entries of one name winning.
  const std::vector<int> vecItemOf = ItemsOfPartitions(
      vecItems, vecParts.size() - uiFirst, [&](size_t p) -> const std::string& { return vecParts[uiFirst + p].name; });
  for (size_t p = 0; p < vecItemOf.size(); ++p) {
    if (vecItemOf[p] < 0) continue;
    const PARAM_PART_INFO& part = vecParts[uiFirst + p];
    vecItems[size_t(vecItemOf[p])].flash_offset = part.part_offset;
    vecItems[size_t(vecItemOf[p])].part_size = part.part_size;
  }
  switch (fault) {
    case ParamFault::kNone:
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
    case ParamFault::kNoPartitions:
      print_error(fault == ParamFault::kNoVersion ? "Error:<ParseParamFile> no found firmware version!"
                                                 : "Error:<ParseParamFile> no found partition info!");
      break;
    case ParamFault::kTooManyPartitions:
      print_error("Error:<ParseParamFile> too many partitions,at most %d!", int(kMaxPartitionCount));
      break;
  }
  return fault;
}

}  // namespace zarvok::cli
