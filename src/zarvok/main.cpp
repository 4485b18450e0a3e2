// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <unistd.h>

#include <cstdio>

#include "lib/image_format.h"
#include "lib/os/linux/platform.h"
#include "zarvok/console.h"
#include "zarvok/pack.h"
#include "zarvok/unpack.h"

using namespace zarvok;
using namespace zarvok::cli;

namespace {

// Whether standard output is the file at path, and one that lines written
// there would change: a regular file or a block device (a pipe or a
// terminal reached as /dev/stdout is the command's own error to report).
bool StdoutIsTheFile(const char* path) {
  FileKind kind = FileKind::kOther;
  uint64_t ulSize = 0;
  return file_kind(path, kind, ulSize) && kind != FileKind::kOther && SameFile(path, STDOUT_FILENO);
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write must fail (EFBIG) and be reported like any
  // other short write, not kill the process halfway through a pack.
  ignore_file_size_signal();
  // Only a command that ran exits 0: a script must not carry on after the
  // usage text. Each command needs both its operands (-pack SRC IMAGE,
  // -unpack IMAGE DEST); an empty SRC or DEST is the root directory.
  const bool bPack = argc > 3 && EqualsNoCase(argv[1], "-pack");
  const bool bUnpack = argc > 3 && EqualsNoCase(argv[1], "-unpack");
  // Standard output opened on the image (1<>IMAGE) would take the title and
  // every progress line into it: into -unpack's input, or into the image a
  // failed -pack must leave as it was. Any error line would land there too,
  // so the run ends with its failure status and prints nothing.
  if (bPack && StdoutIsTheFile(argv[3])) return -2;
  if (bUnpack && StdoutIsTheFile(argv[2])) return -3;
  printf("%s", strTitle.c_str());
  printf("\r\n");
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
