// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Prints the image CRC of a whole file as CRC_32_File computes it, to time
// it against cksum on the same file: crc_file PATH
#include <sys/stat.h>

#include <cstdio>

#include "lib/file_crc.h"

using namespace zarvok;

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  struct stat st;
  if (stat(argv[1], &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  printf("%08X %lld %s (%s)\n", CRC_32_File(argv[1], st.st_size), (long long)st.st_size, argv[1],
         Crc32KernelName(Crc32ActiveKernel()));
  return 0;
}
