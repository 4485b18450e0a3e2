// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <signal.h>

#include <cstdio>
#include <new>
#include <stdexcept>

#include "console.h"
#include "image_format.h"
#include "pack.h"
#include "unpack.h"

namespace {

// An allocation that fails (an address-space limit, a table of many items)
// ends the command with an error line, never with an abort.
int UnpackCommand(int argc, char** argv) {
  try {
    return UnpackImage(argc, argv);
  } catch (const std::bad_alloc&) {
    print_error("Error:<UnpackImage> out of memory!");
  } catch (const std::exception&) {
    print_error("Error:<UnpackImage> internal error!");
  }
  return -4;
}

// Whether the words name a command with both operands it needs: -pack with
// SRC and IMAGE, -unpack with IMAGE and DEST. An empty SRC or DEST is the
// root directory, as the commands define it.
bool IsCommandLine(int argc, char** argv) {
  return argc > 3 && (EqualsNoCase(argv[1], "-pack") || EqualsNoCase(argv[1], "-unpack"));
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write must fail (EFBIG) and be reported like any
  // other short write, not kill the process halfway through a pack.
  signal(SIGXFSZ, SIG_IGN);
  printf("%s", strTitle.c_str());
  printf("\r\n");
  // Only a command that ran exits 0: a script must not carry on after the
  // usage text.
  if (!IsCommandLine(argc, argv)) {
    usage(argv[0]);
    return -1;
  }
  if (EqualsNoCase(argv[1], "-pack")) {
    if (PackImage(argc, argv) != 0) {
      print_error("------ FAILED ------");
      return -2;
    }
  } else if (UnpackCommand(argc, argv) != 0) {
    print_error("------ FAILED ------");
    return -3;
  }
  printf("------ OK ------\n");
  return 0;
}
