// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info: the front door of the image viewer; its modes are in src/info
// (info.h), over the library in src/lib.
#include <zarvok/zarvok.h>

#include "info.h"
#include "signal_cleanup.h"

int main(int argc, char** argv) {
  // A signal that ends an extraction removes the file written beside its
  // output first.
  zarvok::term::CleanUpOnSignals();
  return zarvok::info::InfoMain(argc, argv);
}
