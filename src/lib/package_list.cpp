// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/package_list.h"

#include <cstring>
#include <string>

#include "lib/paths.h"
#include "lib/text_lines.h"

namespace zarvok {

namespace {

// Reads up to two white-space separated fields, as "%s %s" does; returns how
// many were found.
int ReadTwoFields(std::string_view strLine, std::string_view& strFirst, std::string_view& strSecond) {
  std::string_view* fields[2] = {&strFirst, &strSecond};
  size_t pos = 0;
  for (int n = 0; n < 2; ++n) {
    while (pos < strLine.size() && IsCSpace(strLine[pos])) ++pos;
    if (pos == strLine.size()) return n;
    size_t end = pos;
    while (end < strLine.size() && !IsCSpace(strLine[end])) ++end;
    *fields[n] = strLine.substr(pos, end - pos);
    pos = end;
  }
  return 2;
}

bool IsNamed(std::string_view strField, const char* strWord) {
  return strField.size() == strlen(strWord) && EqualsNoCase(std::string(strField).c_str(), strWord);
}

}  // namespace

PackageListFault ScanPackageText(std::string_view strText, std::vector<QVIMAGE_ITEM>& vecItems,
                                 PackageListLine& where) {
  int nLine = 0;
  LineCursor lines(strText);
  std::string_view strLine;
  auto fail = [&](PackageListFault fault) {
    where.nLine = nLine;
    where.strLine = strLine;
    return fault;
  };
  while (lines.Next(strLine)) {
    ++nLine;
    if (strLine.empty()) continue;
    if (strLine.back() == '\r') strLine.remove_suffix(1);
    // Spaces first, then tabs, each once: a tab then a space keeps the space.
    TrimLeading(strLine, ' ');
    TrimLeading(strLine, '\t');
    if (strLine.empty() || strLine[0] == '#' || strLine[0] == ';') continue;

    std::string_view strName, strFile;
    if (ReadTwoFields(strLine, strName, strFile) < 2) return fail(PackageListFault::kLineSyntax);
    if (IsNamed(strFile, "SELF") || IsNamed(strFile, "RESERVED")) continue;
    // Refused rather than cut: a cut name or path would pack the wrong thing.
    if (strName.size() >= kItemNameField) return fail(PackageListFault::kNameTooLong);
    if (strFile.size() >= kItemFileField) return fail(PackageListFault::kFileTooLong);
    // An image is only worth making if it can be taken apart again.
    if (!StoredNameIsSafe(std::string(strFile))) {
      where.strFile = strFile;
      return fail(PackageListFault::kCannotUnpack);
    }
    QVIMAGE_ITEM item;
    memset(&item, 0, sizeof item);
    memcpy(item.name, strName.data(), strName.size());
    memcpy(item.file, strFile.data(), strFile.size());
    vecItems.push_back(item);
    // One item beyond what an image can hold is enough for the caller to
    // refuse the list; the rest is not looked at.
    if (vecItems.size() > kMaxItemCount) return PackageListFault::kNone;
  }
  return PackageListFault::kNone;
}

}  // namespace zarvok
