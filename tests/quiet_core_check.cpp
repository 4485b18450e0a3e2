// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Linked from every object of the library and nothing else: if any of them
// needed the console code, this program would not link. Run, it reads a
// parameter file through the library's readers, then drives every call of
// the public API over the example firmware, on paths that work and on paths
// that fail: none may print a byte (the test fails on any output) or end
// the process.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zarvok/zarvok.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/image_reader.h"
#include "lib/package_list.h"
#include "lib/param_file.h"

using namespace zarvok;

namespace {

int Ignore(void*, const zarvok_event*) { return 0; }
int IgnoreData(void*, const void*, uint64_t) { return 0; }

// Removes a directory tree of the run's own making.
void RemoveTree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") RemoveTree(path + "/" + name);
    }
    closedir(dir);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Every call of the API, each way it works and a few it fails; the example
// firmware lies beside its parameter file.
int DriveTheApi(const std::string& strParam) {
  const std::string strSource = strParam.substr(0, strParam.rfind('/') + 1);
  char tmpl[] = "/tmp/zarvok-quiet-XXXXXX";
  if (!mkdtemp(tmpl)) return 10;
  const std::string strDir = tmpl, strImage = strDir + "/fw.img";
  zarvok_error error;
  int result = 0;
  zarvok_pack_request request = ZARVOK_PACK_REQUEST_INIT;
  request.source_dir = strSource.c_str();
  request.image_path = strImage.c_str();
  if (zarvok_pack(&request, Ignore, nullptr, &error) != ZARVOK_OK) result = 11;
  request.source_dir = "/nonexistent/firmware";
  if (zarvok_pack(&request, Ignore, nullptr, &error) == ZARVOK_OK) result = 12;
  zarvok_image* image = nullptr;
  if (zarvok_open("/nonexistent.img", 0, &image, &error) == ZARVOK_OK) result = 13;
  if (zarvok_open(strParam.c_str(), ZARVOK_OPEN_KEEP_DAMAGED, &image, &error) == ZARVOK_OK) result = 14;
  zarvok_check_table(image, Ignore, nullptr, &error);
  zarvok_close(image);
  image = nullptr;
  if (zarvok_open(strImage.c_str(), ZARVOK_OPEN_ITEM_SHA256, &image, &error) != ZARVOK_OK) return 15;
  const zarvok_partition* parts = nullptr;
  size_t n = 0;
  struct zarvok_item item;
  zarvok_partitions(image, &parts, &n, &error);
  zarvok_check_table(image, Ignore, nullptr, &error);
  zarvok_check_unpack(image, Ignore, nullptr, &error);
  zarvok_check_layout(image, 1, Ignore, nullptr, &error);
  zarvok_check_layout(image, 0, Ignore, nullptr, &error);  // refused
  std::vector<size_t> pairs;
  for (size_t i = 0; i < zarvok_item_count(image); ++i) {
    uint32_t crc = 0;
    uint8_t sha[ZARVOK_SHA256_SIZE];
    zarvok_item(image, i, &item);
    zarvok_item_checksums(image, i, &crc, sha, &error);
    zarvok_read_item(image, i, IgnoreData, nullptr, &error);
    pairs.push_back(i);
    pairs.push_back(i);
  }
  zarvok_item(image, zarvok_item_count(image), &item);  // refused
  std::vector<unsigned char> verdicts(pairs.size() / 2);
  zarvok_compare_items(image, image, pairs.data(), verdicts.size(), verdicts.data(), &error);
  zarvok_extract(image, 0, (strDir + "/item").c_str(), &error);
  zarvok_extract(image, 0, strImage.c_str(), &error);  // refused: the image
  zarvok_write_file((strDir + "/out").c_str(), "x", 1, image, &error);
  zarvok_unpack(image, (strDir + "/out").c_str(), Ignore, nullptr, &error);  // refused: a file
  if (zarvok_unpack(image, (strDir + "/unpacked").c_str(), Ignore, nullptr, &error) != ZARVOK_OK) result = 16;
  char escaped[64];
  zarvok_escape_text("\x1b[2J", 5, 0, escaped, sizeof escaped);
  zarvok_close(image);
  RemoveTree(strDir);
  return result;
}

}  // namespace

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
  return DriveTheApi(argv[1]);
}
