// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Linked from every object of the quiet core and nothing else: if any of them
// needed the console code, this program would not link. Run, it reads a
// parameter file through the core's readers, which must print nothing; the
// test fails on any output.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/image_reader.h"
#include "lib/package_list.h"
#include "lib/param_file.h"

using namespace zarvok;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // A parameter file is no image: the reader refuses it without a word.
  QVIMAGE_HDR hdr;
  memset(&hdr, 0, sizeof hdr);
  std::vector<QVIMAGE_ITEM> items;
  ImageCheck check;
  ImageFile image;
  if (image.Open(argv[1], check) != ImageFault::kNone) return 7;
  if (image.Verify(hdr, items, check) == ImageFault::kNone) return 3;
  if (image.ReadTable(hdr, items, check) == ImageFault::kNone) return 4;

  std::string text;
  if (FILE* fp = fopen(argv[1], "rb")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, fp)) > 0;) text.append(buf, n);
    fclose(fp);
  }
  std::vector<PARAM_PART_INFO> parts;
  if (ScanParamText(text, hdr, parts) != ParamFault::kNone || parts.empty()) return 5;
  PackageListLine where;
  if (ScanPackageText("parameter parameter.txt\nboot ../boot.img\n", items, where) != PackageListFault::kCannotUnpack)
    return 6;
  return 0;
}
