// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Opens an image as zarvok-info --checksums does and prints every item's
// SHA-256 and, with --image, the whole file's too, taken in the same pass
// (ZARVOK_OPEN_IMAGE_SHA256): the work of a manifest of both, for the
// benchmark of the checksum pass on one core and more.
//   zarvok_image_sums [--image] IMAGE
#include <zarvok/zarvok.h>

#include <cstdio>
#include <cstring>

namespace {

void PrintDigest(const uint8_t* sha, const char* what) {
  for (int k = 0; k < ZARVOK_SHA256_SIZE; ++k) printf("%02x", sha[k]);
  printf("  %s\n", what);
}

}  // namespace

int main(int argc, char** argv) {
  const bool bImage = argc == 3 && strcmp(argv[1], "--image") == 0;
  if (argc != 2 && !bImage) {
    fprintf(stderr, "usage: %s [--image] IMAGE\n", argv[0]);
    return 2;
  }
  const char* path = argv[argc - 1];
  unsigned flags = ZARVOK_OPEN_ITEM_SHA256;
  if (bImage) flags |= ZARVOK_OPEN_IMAGE_SHA256;
  zarvok_image* image = nullptr;
  zarvok_error error;
  if (const zarvok_status status = zarvok_open(path, flags, &image, &error)) {
    fprintf(stderr, "zarvok_image_sums: the open failed (status %d)\n", int(status));
    return 1;
  }
  uint8_t sha[ZARVOK_SHA256_SIZE];
  for (size_t i = 0; i < zarvok_item_count(image); ++i)
    if (zarvok_item_checksums(image, i, nullptr, sha, &error) == ZARVOK_OK) PrintDigest(sha, "item");
  int status = 0;
  if (bImage) {
    if (zarvok_image_sha256(image, sha, &error) == ZARVOK_OK) {
      PrintDigest(sha, "image");
    } else {
      status = 1;
    }
  }
  zarvok_close(image);
  return status;
}
