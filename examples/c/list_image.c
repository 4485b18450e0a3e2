/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The Zarvok authors */
/*
 * list_image IMAGE [ITEM OUTPUT]: opens and verifies an update image, prints
 * its header and its items, and writes the data of ITEM to OUTPUT.
 *
 *   cc -std=c99 list_image.c $(pkg-config --cflags --libs zarvok)
 */
#include <stdio.h>
#include <string.h>

#include <zarvok/zarvok.h>

/* Texts from an image may hold any byte: only printable ASCII is shown raw. */
static void print_text(zarvok_text text) {
  for (size_t i = 0; i < text.size; ++i) {
    const unsigned char c = (unsigned char)text.data[i];
    if (c >= 0x20 && c < 0x7F && c != '\\')
      putchar(c);
    else
      printf("\\x%02X", c);
  }
}

static int fail(const char *what, const zarvok_error *error) {
  fprintf(stderr, "list_image: %s: %s (%s)\n", what, error->message, zarvok_status_name(error->status));
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 2 && argc != 4) {
    fprintf(stderr, "usage: list_image IMAGE [ITEM OUTPUT]\n");
    return 2;
  }
  zarvok_image *image = NULL;
  zarvok_error error;
  if (zarvok_open(argv[1], 0, &image, &error) != ZARVOK_OK) return fail("open", &error);

  const struct zarvok_header *header = zarvok_header(image);
  printf("libzarvok %s\n", zarvok_version());
  printf("model: ");
  print_text(header->model);
  printf("\nversion: %u.%u.%u\n", (unsigned)(header->version >> 24), (unsigned)(header->version >> 16 & 0xFF),
         (unsigned)(header->version & 0xFFFF));
  printf("items: %zu\n", zarvok_item_count(image));
  for (size_t i = 0; i < zarvok_item_count(image); ++i) {
    struct zarvok_item item;
    zarvok_item(image, i, &item);
    printf("%zu ", i);
    print_text(item.name);
    printf(" ");
    print_text(item.file);
    printf(" %llu\n", (unsigned long long)item.size);
  }

  int status = 0;
  if (argc == 4) {
    const int64_t found = zarvok_find(image, argv[2]);
    if (found < 0) {
      fprintf(stderr, "list_image: no item named %s\n", argv[2]);
      status = 1;
    } else if (zarvok_extract(image, (size_t)found, argv[3], &error) != ZARVOK_OK) {
      status = fail("extract", &error);
    } else {
      printf("extracted %s\n", argv[2]);
    }
  }
  zarvok_close(image);
  return status;
}
