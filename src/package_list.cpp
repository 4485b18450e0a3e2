// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <cstring>

#include "zarvok.h"

namespace {

// Reads up to two white-space separated fields, as "%s %s" does; returns how
// many were found.
int ReadTwoFields(const std::string& strLine, std::string& strFirst, std::string& strSecond) {
  std::string* fields[2] = {&strFirst, &strSecond};
  size_t pos = 0;
  for (int n = 0; n < 2; ++n) {
    while (pos < strLine.size() && IsCSpace(strLine[pos])) ++pos;
    if (pos == strLine.size()) return n;
    size_t end = pos;
    while (end < strLine.size() && !IsCSpace(strLine[end])) ++end;
    fields[n]->assign(strLine, pos, end - pos);
    pos = end;
  }
  return 2;
}

}  // namespace

int ParsePackageFile(const std::string& strFilePath) {
  std::string strText;
  int ret = ReadTextFile("ParsePackageFile", strFilePath, false, strText);
  if (ret != 0) return ret;
  return ParsePackageText(strText);
}

int ParsePackageText(const std::string& strText) {
  int nLine = 0;
  for (std::string strLine : SplitLines(strText)) {
    ++nLine;
    if (strLine.empty()) continue;
    if (strLine.back() == '\r') strLine.pop_back();
    // Spaces first, then tabs, each once: a tab then a space keeps the space.
    TrimLeading(strLine, ' ');
    TrimLeading(strLine, '\t');
    if (strLine.empty() || strLine[0] == '#' || strLine[0] == ';') continue;

    std::string strName, strFile;
    if (ReadTwoFields(strLine, strName, strFile) < 2) {
      print_error("Error:<ParsePackageFile> parse line failed!(%s)", strLine.c_str());
      return -5;
    }
    if (EqualsNoCase(strFile.c_str(), "SELF") || EqualsNoCase(strFile.c_str(), "RESERVED")) continue;
    // Refused rather than cut: a cut name or path would pack the wrong thing.
    if (strName.size() >= kItemNameField) {
      print_error("Error:<ParsePackageFile> item name is too long(max:%d),line=%d!(%s)", int(kItemNameField - 1),
                  nLine, strLine.c_str());
      return -6;
    }
    if (strFile.size() >= kItemFileField) {
      print_error("Error:<ParsePackageFile> file name is too long(max:%d),line=%d!(%s)", int(kItemFileField - 1),
                  nLine, strLine.c_str());
      return -7;
    }
    // An image is only worth making if it can be taken apart again.
    if (!StoredNameIsSafe(strFile)) {
      print_error("Error:<ParsePackageFile> file name cannot be unpacked,line=%d!(%s)", nLine, strLine.c_str());
      return -8;
    }
    QVIMAGE_ITEM item;
    memset(&item, 0, sizeof item);
    memcpy(item.name, strName.data(), strName.size());
    memcpy(item.file, strFile.data(), strFile.size());
    g_vecPackItems.push_back(item);
  }
  return 0;
}
