// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/input_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/item_tables.h"
#include "lib/os/linux/file_handle.h"
#include "lib/os/linux/platform.h"
#include "lib/paths.h"

namespace zarvok {

namespace {

// Reads the file of step, then hands its text to parseText.
template <typename TextFault, typename ParseText>
TextFileStatus<TextFault> ParseTextFile(Events& events, zarvok_step step, const std::string& strFilePath,
                                        size_t uiInputAt, ParseText parseText) {
  TextFileStatus<TextFault> status;
  std::string strText;
  status.file = ReadTextFile(events, step, strFilePath, strText, uiInputAt);
  if (status.file == TextFileFault::kNone) status.text = parseText(std::string_view(strText));
  return status;
}

zarvok_detail DetailOf(ParamFault fault) {
  switch (fault) {
    case ParamFault::kNone: return ZARVOK_DETAIL_NONE;
    case ParamFault::kVersionWithoutDot: return ZARVOK_DETAIL_VERSION_WITHOUT_DOT;
    case ParamFault::kVersionMajor: return ZARVOK_DETAIL_VERSION_MAJOR;
    case ParamFault::kVersionMinor: return ZARVOK_DETAIL_VERSION_MINOR;
    case ParamFault::kEntryBeforeComma: return ZARVOK_DETAIL_PARTITION_ENTRY;
    case ParamFault::kLastEntry: return ZARVOK_DETAIL_LAST_PARTITION_ENTRY;
    case ParamFault::kNoVersion: return ZARVOK_DETAIL_NO_VERSION;
    case ParamFault::kNoPartitions: return ZARVOK_DETAIL_NO_PARTITION_LIST;
    case ParamFault::kTooManyPartitions: return ZARVOK_DETAIL_TOO_MANY_PARTITIONS;
  }
  return ZARVOK_DETAIL_NONE;
}

}  // namespace

TextFileFault ReadTextFile(Events& events, zarvok_step step, const std::string& strFilePath, std::string& strText,
                           size_t uiInputAt) {
  zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
  SetPath(event, EventPath{strFilePath, uiInputAt});
  FileKind kind = FileKind::kOther;
  int64_t llSize = 0;
  FilePtr fp(open_for_reading(strFilePath, kind, llSize));
  if (!fp) {
    events.Fail(Fault(ZARVOK_E_OPEN, step, ZARVOK_DETAIL_NONE, errno), event);
    return TextFileFault::kOpenFailed;
  }
  // A FIFO, a device or a socket has no size to measure the text by, and
  // reading one could wait for ever.
  if (kind != FileKind::kRegular) {
    events.Fail(Fault(ZARVOK_E_NOT_REGULAR, step), event);
    return TextFileFault::kOpenFailed;
  }
  if (llSize > kMaxTextFileSize) {
    Failure failure = Fault(ZARVOK_E_TOO_LARGE, step);
    failure.expected = uint64_t(kMaxTextFileSize);
    failure.found = uint64_t(llSize);
    events.Fail(failure, event);
    return TextFileFault::kTooLarge;
  }
  // The text is held once: read straight into the string, then cut at its
  // first zero byte.
  strText.assign(size_t(llSize), '\0');
  size_t uiRead = fread(&strText[0], 1, size_t(llSize), fp.get());
  if (uiRead != size_t(llSize)) {
    strText.clear();
    Failure failure = Fault(ZARVOK_E_READ, step, ZARVOK_DETAIL_NONE, ferror(fp.get()) ? errno : 0);
    failure.expected = uint64_t(llSize);
    failure.found = uiRead;
    events.Fail(failure, event);
    return TextFileFault::kShortRead;
  }
  strText.resize(strnlen(strText.data(), strText.size()));
  return TextFileFault::kNone;
}

PackageListStatus ParsePackageFile(Events& events, const std::string& strFilePath,
                                   std::vector<QVIMAGE_ITEM>& vecItems) {
  return ParseTextFile<PackageListFault>(events, ZARVOK_STEP_PACKAGE_LIST, strFilePath, std::string::npos,
                                         [&](std::string_view t) { return ParsePackageText(events, t, vecItems); });
}

PackageListFault ParsePackageText(Events& events, std::string_view strText, std::vector<QVIMAGE_ITEM>& vecItems) {
  PackageListLine where;
  const PackageListFault fault = ScanPackageText(strText, vecItems, where);
  if (fault == PackageListFault::kNone) return fault;
  zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR);
  event.text = TextOf(where.strLine);
  event.line = uint64_t(where.nLine);
  Failure failure = Fault(ZARVOK_E_BAD_INPUT, ZARVOK_STEP_PACKAGE_LIST);
  switch (fault) {
    case PackageListFault::kNone:
      break;
    case PackageListFault::kLineSyntax:
      failure.detail = ZARVOK_DETAIL_LINE_SYNTAX;
      break;
    case PackageListFault::kNameTooLong:
      failure.detail = ZARVOK_DETAIL_NAME_TOO_LONG;
      failure.expected = kItemNameField - 1;
      break;
    case PackageListFault::kFileTooLong:
      failure.detail = ZARVOK_DETAIL_FILE_TOO_LONG;
      failure.expected = kItemFileField - 1;
      break;
    case PackageListFault::kCannotUnpack: {
      failure.status = ZARVOK_E_UNSAFE_NAME;
      failure.detail = StoredNameDetail(StoredNameFaultOf(std::string(where.strFile)));
      break;
    }
  }
  events.Fail(failure, event);
  return fault;
}

ParamFileStatus ParseParamFile(Events& events, QVIMAGE_HDR& imageHeader, const std::string& strFilePath,
                               std::vector<QVIMAGE_ITEM>& vecItems, std::vector<PARAM_PART_INFO>& vecParts,
                               size_t uiInputAt) {
  return ParseTextFile<ParamFault>(events, ZARVOK_STEP_PARAM_FILE, strFilePath, uiInputAt, [&](std::string_view t) {
    return ParseParamText(events, imageHeader, t, vecItems, vecParts);
  });
}

ParamFault ParseParamText(Events& events, QVIMAGE_HDR& imageHeader, std::string_view strText,
                          std::vector<QVIMAGE_ITEM>& vecItems, std::vector<PARAM_PART_INFO>& vecParts) {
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
  if (fault != ParamFault::kNone) {
    Failure failure = Fault(ZARVOK_E_BAD_INPUT, ZARVOK_STEP_PARAM_FILE, DetailOf(fault));
    if (fault == ParamFault::kTooManyPartitions) failure.expected = kMaxPartitionCount;
    events.Fail(failure);
  }
  return fault;
}

}  // namespace zarvok
