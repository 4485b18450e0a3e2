// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <cstdio>

#include "console.h"
#include "image_format.h"
#include "os/linux/platform.h"
#include "pack.h"
#include "unpack.h"

int main(int argc, char** argv) {
  // Past a file-size limit a write must fail (EFBIG) and be reported like any
  // other short write, not kill the process halfway through a pack.
  ignore_file_size_signal();
  printf("%s", strTitle.c_str());
  printf("\r\n");
  // Only a command that ran exits 0: a script must not carry on after the
  // usage text. Each command needs both its operands (-pack SRC IMAGE,
  // -unpack IMAGE DEST); an empty SRC or DEST is the root directory.
  const bool bPack = argc > 3 && EqualsNoCase(argv[1], "-pack");
  const bool bUnpack = argc > 3 && EqualsNoCase(argv[1], "-unpack");
  if (!bPack && !bUnpack) {
    usage(argv[0]);
    return -1;
  }
  if (bPack) {
    PackRequest request{argv[2], argv[3], std::nullopt};
    if (argc > 4) request.strList = argv[4];
    if (PackImage(request) != PackStatus::kNone) {
      print_error("------ FAILED ------");
      return -2;
    }
  } else if (UnpackImage(UnpackRequest{argv[2], argv[3]}) != UnpackStatus::kNone) {
    print_error("------ FAILED ------");
    return -3;
  }
  printf("------ OK ------\n");
  return 0;
}
