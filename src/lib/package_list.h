// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The package list's reading rules: one item a line, its name and then its
// file; comments, SELF and RESERVED lines skipped. Quiet: the pack command
// words the faults (ParsePackageFile, input_files.h).
#pragma once

#include <string_view>
#include <vector>

#include "lib/image_format.h"

namespace zarvok {

/// Statuses of the lines of a package list.
enum class PackageListFault {
  kNone = 0,
  kLineSyntax = -5,     ///< a line without two fields
  kNameTooLong = -6,    ///< a name beyond 31 characters
  kFileTooLong = -7,    ///< a file text beyond 59 characters
  kCannotUnpack = -8,   ///< a file text that -unpack would refuse
};

/// The line a fault was found in: its number (from 1) and its text as the
/// fault was judged, after the line end and the leading blanks are taken off.
struct PackageListLine {
  int nLine = 0;
  std::string_view strLine;
  std::string_view strFile;  ///< the file text of a kCannotUnpack line
};

/// Appends one item per entry of the text (which ends at its first zero
/// byte) to vecItems: name and file filled, every other field zero. Stops
/// with kNone once vecItems holds more than kMaxItemCount items: the caller
/// refuses such a list by its size, and the rest of it is never held in
/// memory. Items before a faulty line stay appended; where tells the line.
PackageListFault ScanPackageText(std::string_view strText, std::vector<QVIMAGE_ITEM>& vecItems,
                                 PackageListLine& where);

}  // namespace zarvok
