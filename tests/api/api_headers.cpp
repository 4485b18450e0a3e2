// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok.h as a C++17 program sees it, with every warning an error, and the
// check that it lays every public record out as the C unit does.
#include <zarvok/zarvok.h>

#include <cstdio>

#include "api_layout.h"

namespace {

#define ZARVOK_AS_ENTRY(v) size_t(v),
const size_t kCxxLayout[] = {ZARVOK_API_LAYOUT(ZARVOK_AS_ENTRY)};
#define ZARVOK_AS_TEXT(v) #v,
const char* const kLayoutText[] = {ZARVOK_API_LAYOUT(ZARVOK_AS_TEXT)};

}  // namespace

int main() {
  int status = 0;
  const size_t n = sizeof kCxxLayout / sizeof kCxxLayout[0];
  if (zarvok_api_c_layout_count != n) {
    std::printf("the C unit lists %zu layout entries, the C++ unit %zu\n", zarvok_api_c_layout_count, n);
    return 1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (zarvok_api_c_layout[i] != kCxxLayout[i]) {
      std::printf("%s: %zu in C, %zu in C++\n", kLayoutText[i], zarvok_api_c_layout[i], kCxxLayout[i]);
      status = 1;
    }
  }
  if (!zarvok_api_c_enumerators_listed()) {
    std::printf("the C unit does not list every enumerator\n");
    status = 1;
  }
  return status;
}
