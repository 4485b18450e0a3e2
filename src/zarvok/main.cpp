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

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write must fail (EFBIG) and be reported like any
  // other short write, not kill the process halfway through a pack.
  signal(SIGXFSZ, SIG_IGN);
  printf("%s", strTitle.c_str());
  printf("\r\n");
  if (argc <= 2) {
    usage(argv[0]);
    return -1;
  }
  int status;
  if (EqualsNoCase(argv[1], "-pack") && argc != 3) {
    status = PackImage(argc, argv);
    if (status != 0) {
      print_error("------ FAILED ------");
      return -2;
    }
  } else if (EqualsNoCase(argv[1], "-unpack") && argc != 3) {
    status = UnpackCommand(argc, argv);
    if (status != 0) {
      print_error("------ FAILED ------");
      return -3;
    }
  } else {
    usage(argv[0]);
    return 0;
  }
  printf("------ OK ------\n");
  return 0;
}
