// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <cstring>

#include "zarvok.h"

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

int ParsePackageFile(const std::string& strFilePath) {
  std::string strText;
  int ret = ReadTextFile("ParsePackageFile", strFilePath, false, strText);
  if (ret != 0) return ret;
  return ParsePackageText(strText);
}

int ParsePackageText(std::string_view strText) {
  int nLine = 0;
  LineCursor lines(strText);
  std::string_view strLine;
  while (lines.Next(strLine)) {
    ++nLine;
    if (strLine.empty()) continue;
    if (strLine.back() == '\r') strLine.remove_suffix(1);
    // Spaces first, then tabs, each once: a tab then a space keeps the space.
    TrimLeading(strLine, ' ');
    TrimLeading(strLine, '\t');
    if (strLine.empty() || strLine[0] == '#' || strLine[0] == ';') continue;

    std::string_view strName, strFile;
    if (ReadTwoFields(strLine, strName, strFile) < 2) {
      // A line too long to repeat whole is cut, and its number says where it is.
      if (strLine.size() > kEchoLimit)
        print_error("Error:<ParsePackageFile> parse line failed,line=%d!(%s)", nLine, EchoText(strLine).c_str());
      else
        print_error("Error:<ParsePackageFile> parse line failed!(%s)", EchoText(strLine).c_str());
      return -5;
    }
    if (IsNamed(strFile, "SELF") || IsNamed(strFile, "RESERVED")) continue;
    // Refused rather than cut: a cut name or path would pack the wrong thing.
    if (strName.size() >= kItemNameField) {
      print_error("Error:<ParsePackageFile> item name is too long(max:%d),line=%d!(%s)", int(kItemNameField - 1),
                  nLine, EchoText(strLine).c_str());
      return -6;
    }
    if (strFile.size() >= kItemFileField) {
      print_error("Error:<ParsePackageFile> file name is too long(max:%d),line=%d!(%s)", int(kItemFileField - 1),
                  nLine, EchoText(strLine).c_str());
      return -7;
    }
    // An image is only worth making if it can be taken apart again.
    if (!StoredNameIsSafe(std::string(strFile))) {
      print_error("Error:<ParsePackageFile> file name cannot be unpacked,line=%d!(%s)", nLine,
                  EchoText(strLine).c_str());
      return -8;
    }
    QVIMAGE_ITEM item;
    memset(&item, 0, sizeof item);
    memcpy(item.name, strName.data(), strName.size());
    memcpy(item.file, strFile.data(), strFile.size());
    g_vecPackItems.push_back(item);
    // One item beyond what an image can hold is enough for the caller to
    // refuse the list; the rest is not looked at.
    if (g_vecPackItems.size() > kMaxItemCount) return 0;
  }
  return 0;
}
