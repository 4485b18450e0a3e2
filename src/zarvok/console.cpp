// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lib/text_escape.h"
#include "zarvok/console.h"
#include "zarvok_version.h"

namespace zarvok::cli {

// The title line is fixed output that scripts match; a new major or minor
// project version has to change it deliberately.
static_assert(ZARVOK_VERSION_MAJOR == 2 && ZARVOK_VERSION_MINOR == 0, "the title line says v2.0");
const std::string strTitle = std::string("Zarvok") + " v2.0";

void print_error(const char* fmt, ...) {
  printf("%c[30;41m", 27);
  va_list args;
  va_start(args, fmt);
  vprintf(fmt, args);
  va_end(args);
  printf("%c[37;40m", 27);
  printf("\r\n");
}

void usage(const char* app) {
  const char* base = strrchr(app, '/');
  base = base ? base + 1 : app;
  printf("USAGE:\n\t%s <-pack|-unpack> <Src> <Dest>\nExample:\n\t%s -pack PackDir update.img\n\t%s -unpack update.img unpackDir\n",
         base, base, base);
}

std::string EchoText(std::string_view str) {
  bool bCut = str.size() > kEchoLimit;
  if (bCut) {
    size_t end = kEchoLimit;
    // Not inside a UTF-8 sequence: back up over its continuation bytes (at
    // most three; text that is no UTF-8 is cut where it stands).
    while (end > kEchoLimit - 3 && (static_cast<unsigned char>(str[end]) & 0xC0) == 0x80) --end;
    str = str.substr(0, end);
  }
  std::string out = EscapeForTerminal(str, TabRule::kKeep);
  if (bCut) out += "...";
  return out;
}

std::string EchoPath(const std::string& strPath, size_t uiInputAt) {
  if (uiInputAt >= strPath.size()) return strPath;
  return strPath.substr(0, uiInputAt) + EchoText(std::string_view(strPath).substr(uiInputAt));
}

}  // namespace zarvok::cli
