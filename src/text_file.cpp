// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "file_handle.h"
#include "os/linux/platform.h"
#include "zarvok.h"

int ReadTextFile(const char* strOp, const std::string& strFilePath, bool bBangAfterOpen, std::string& strText) {
  long long llSize;
  {
    FilePtr fp(fopen(strFilePath.c_str(), "rb"));
    // A directory opens for reading here but holds no text: say so, instead
    // of whatever size the file system reports for it.
    if (fp && is_directory(fileno(fp.get()))) {
      fp.reset();
      errno = EISDIR;
    }
    if (!fp) {
      print_error("Error:<%s> open file failed,err=%d,file=%s%s", strOp, errno, strFilePath.c_str(),
                  bBangAfterOpen ? "!" : "");
      return -1;
    }
    fseeko(fp.get(), 0, SEEK_END);
    llSize = ftello(fp.get());
  }
  if (llSize < 0 || llSize > kMaxTextFileSize) {
    print_error("Error:<%s> file is too large(size:%lld)!", strOp, llSize);
    return -2;
  }
  std::vector<char> buf(size_t(llSize) + 1, 0);
  FilePtr fp(fopen(strFilePath.c_str(), "rb"));
  if (!fp) {
    print_error("Error:<%s> Can't open file,err=%d,file=%s!", strOp, errno, strFilePath.c_str());
    return -3;
  }
  size_t uiRead = fread(buf.data(), 1, size_t(llSize), fp.get());
  if (uiRead != size_t(llSize)) {
    print_error("Error:<%s> read file failed(need:%d)(read:%d)!", strOp, int(llSize), int(uiRead));
    return -4;
  }
  strText.assign(buf.data(), strlen(buf.data()));
  return 0;
}

std::vector<std::string> SplitLines(const std::string& strText) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < strText.size()) {
    size_t nl = strText.find('\n', pos);
    if (nl == std::string::npos) nl = strText.size();
    lines.push_back(strText.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void TrimLeading(std::string& str, char ch) {
  size_t first = str.find_first_not_of(ch);
  str.erase(0, first == std::string::npos ? str.size() : first);
}

void TrimTrailing(std::string& str, char ch) {
  size_t last = str.find_last_not_of(ch);
  str.erase(last == std::string::npos ? 0 : last + 1);
}
