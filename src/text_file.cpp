// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_handle.h"
#include "os/linux/platform.h"
#include "zarvok.h"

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

bool LineCursor::Next(std::string_view& line) {
  if (rest_.empty()) return false;
  size_t nl = rest_.find('\n');
  line = rest_.substr(0, nl);
  rest_.remove_prefix(nl == std::string_view::npos ? rest_.size() : nl + 1);
  return true;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void TrimLeading(std::string_view& str, char ch) {
  size_t first = str.find_first_not_of(ch);
  str.remove_prefix(first == std::string_view::npos ? str.size() : first);
}

void TrimTrailing(std::string_view& str, char ch) {
  size_t last = str.find_last_not_of(ch);
  str.remove_suffix(last == std::string_view::npos ? str.size() : str.size() - last - 1);
}

std::string EchoText(std::string_view str) {
  bool bCut = str.size() > kEchoLimit;
  if (bCut) {
    size_t end = kEchoLimit;
    // Not inside a UTF-8 sequence: back up over its continuation bytes (at
    // most three; text that is no UTF-8 is cut where it stands).
    while (end > kEchoLimit - 3 && (uint_8(str[end]) & 0xC0) == 0x80) --end;
    str = str.substr(0, end);
  }
  std::string out;
  out.reserve(str.size() + 3);
  for (char c : str) {
    uint_8 b = uint_8(c);
    // Control characters would act on the terminal; a tab only moves along.
    if ((b < 0x20 && c != '\t') || b == 0x7F) {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02X", unsigned(b));
      out += hex;
    } else {
      out += c;
    }
  }
  if (bCut) out += "...";
  return out;
}
