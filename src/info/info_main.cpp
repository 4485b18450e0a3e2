// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info: the front door of the image viewer; its modes are in src/info
// (info.h), over the library in src/lib.
#include <zarvok/zarvok.h>

#include "info.h"

int main(int argc, char** argv) {
  // A signal that ends an extraction removes the file written beside its
  // output first.
  zarvok_cleanup_on_signals();
  return zarvok::info::InfoMain(argc, argv);
}
