// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The pack command's two input files, the package list and the parameter
// file: read within bounded memory, taken apart by the rules of
// package_list.h and param_file.h, and every fault reported as the ERROR
// event of its step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/api_events.h"
#include "lib/image_format.h"
#include "lib/package_list.h"
#include "lib/param_file.h"

namespace zarvok {

/// Longest package list or parameter file; larger files are refused before
/// they are read into memory.
constexpr long long kMaxTextFileSize = 64LL * 1024 * 1024;

/// Statuses of reading either text file, before its text is looked at.
enum class TextFileFault {
  kNone = 0,
  kOpenFailed = -1,  ///< it cannot be opened, or is no regular file
  kTooLarge = -2,    ///< beyond kMaxTextFileSize
  kShortRead = -4,   ///< fewer bytes arrived than it holds
};

/// Reads a whole text file the way both parsers do: its text ends at the end
/// of the file or at its first zero byte. The file is opened once, without
/// waiting on a FIFO, and its text is held once. On failure reports the
/// error of step (ZARVOK_STEP_PACKAGE_LIST or ZARVOK_STEP_PARAM_FILE): OPEN,
/// NOT_REGULAR, TOO_LARGE (found its size, expected the limit) or READ
/// (expected the size, found the bytes read), with the path, of which
/// uiInputAt on came from the package list (npos: none of it).
TextFileFault ReadTextFile(Events& events, zarvok_step step, const std::string& strFilePath, std::string& strText,
                           size_t uiInputAt = std::string::npos);

/// How reading one of the two text files ended: its file could not be read
/// (file), or its text holds a fault (text); both kNone when it was read.
template <typename TextFault>
struct TextFileStatus {
  TextFileFault file = TextFileFault::kNone;
  TextFault text = TextFault::kNone;
  bool Ok() const { return file == TextFileFault::kNone && text == TextFault::kNone; }
};
using PackageListStatus = TextFileStatus<PackageListFault>;
using ParamFileStatus = TextFileStatus<ParamFault>;

/// Appends one item per entry of the package list to vecItems. Reading
/// stops, without a fault, at the first item that takes the list beyond the
/// kMaxItemCount items an image can hold.
/// A fault of the text is reported as the ERROR event of
/// ZARVOK_STEP_PACKAGE_LIST (BAD_INPUT with its detail, or UNSAFE_NAME with
/// the rule), with the line and its number.
PackageListStatus ParsePackageFile(Events& events, const std::string& strFilePath,
                                   std::vector<QVIMAGE_ITEM>& vecItems);
/// The same on text already read (cut at its first zero byte).
PackageListFault ParsePackageText(Events& events, std::string_view strText, std::vector<QVIMAGE_ITEM>& vecItems);

/// Fills version, model, id and manufacturer of imageHeader, appends the
/// partitions to vecParts and gives the first item of vecItems that bears
/// each partition's name (ASCII case ignored) its offset and size. What was
/// read before a fault stays done. uiInputAt: where the part of the path
/// that the package list gave starts (npos when none did). A fault of the
/// text is the ERROR event of ZARVOK_STEP_PARAM_FILE, BAD_INPUT with its
/// detail.
ParamFileStatus ParseParamFile(Events& events, QVIMAGE_HDR& imageHeader, const std::string& strFilePath,
                               std::vector<QVIMAGE_ITEM>& vecItems, std::vector<PARAM_PART_INFO>& vecParts,
                               size_t uiInputAt = std::string::npos);
/// The same on text already read (cut at its first zero byte).
ParamFault ParseParamText(Events& events, QVIMAGE_HDR& imageHeader, std::string_view strText,
                          std::vector<QVIMAGE_ITEM>& vecItems, std::vector<PARAM_PART_INFO>& vecParts);

}  // namespace zarvok
