// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A SHA-256 manifest of arbitrary bytes held against a small image: taken or
// refused with a line named, never read past its end, every verdict in
// range; the image's own manifest always reads back intact.
#include "fuzz_support.h"

#include <zarvok/zarvok.h>

namespace {

zarvok_image* g_image = nullptr;
std::string g_manifest;  // the image's own

int Append(void* user, const void* data, uint64_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size_t(size));
  return 0;
}

struct Seen {
  size_t count = 0;
  bool bAllIntact = true;
};

int Take(void* user, const zarvok_manifest_verdict* v) {
  auto* seen = static_cast<Seen*>(user);
  fz::Check(v->verdict == ZARVOK_MANIFEST_INTACT || v->verdict == ZARVOK_MANIFEST_DAMAGED ||
                v->verdict == ZARVOK_MANIFEST_MISSING,
            "verdict out of range");
  fz::Check((v->line == 0) == (v->verdict == ZARVOK_MANIFEST_MISSING), "a missing name with a line");
  seen->bAllIntact = seen->bAllIntact && v->verdict == ZARVOK_MANIFEST_INTACT;
  ++seen->count;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fz::SilenceStdout();
  const std::string root = fz::Scratch();
  const std::string src = root + "/src";
  mkdir(src.c_str(), 0755);
  mkdir((src + "/Image").c_str(), 0755);
  const std::string list = "parameter parameter\nboot Image/boot.img\nline nl.img\n";
  const std::string param = "FIRMWARE_VER:1.0\nCMDLINE:mtdparts=f:0x800@0x800(boot)\n";
  fz::WriteBytes(src + "/package-file", reinterpret_cast<const uint8_t*>(list.data()), list.size());
  fz::WriteBytes(src + "/parameter", reinterpret_cast<const uint8_t*>(param.data()), param.size());
  for (const char* name : {"/Image/boot.img", "/nl.img"})
    fz::WriteBytes(src + name, reinterpret_cast<const uint8_t*>(name), strlen(name));
  const std::string image = root + "/fw.img";
  zarvok_pack_request request = ZARVOK_PACK_REQUEST_INIT;
  request.source_dir = src.c_str();
  request.image_path = image.c_str();
  fz::Check(zarvok_pack(&request, nullptr, nullptr, nullptr) == ZARVOK_OK, "the seed image does not pack");
  fz::Check(zarvok_open(image.c_str(), ZARVOK_OPEN_ITEM_SHA256, &g_image, nullptr) == ZARVOK_OK,
            "the seed image does not open");
  fz::Check(zarvok_manifest(g_image, "fw.img", Append, &g_manifest, nullptr) == ZARVOK_OK, "no manifest");
  Seen seen;
  fz::Check(zarvok_check_manifest(g_image, g_manifest.data(), g_manifest.size(), "fw.img", Take, &seen, nullptr) ==
                    ZARVOK_OK &&
                seen.bAllIntact && seen.count == 4,
            "the image's own manifest does not read back intact");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes alone, then after the image's own lines: a later line of a
  // name already given is refused, whatever it says.
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& manifest : {text, g_manifest + text}) {
    Seen seen;
    zarvok_error error;
    const zarvok_status status =
        zarvok_check_manifest(g_image, manifest.data(), manifest.size(), "fw.img", Take, &seen, &error);
    fz::Check(status == ZARVOK_OK || status == ZARVOK_E_BAD_INPUT, "status out of range");
    fz::Check(status != ZARVOK_OK || seen.count == 4, "a verdict left out");
    fz::Check(status == ZARVOK_OK || (error.step == ZARVOK_STEP_MANIFEST && error.found >= 1), "no line named");
    uint8_t sha[ZARVOK_SHA256_SIZE];
    uint64_t line = 0;
    const zarvok_status item =
        zarvok_manifest_item_digest(g_image, 1, manifest.data(), manifest.size(), sha, &line, nullptr);
    fz::Check(item == ZARVOK_OK || item == ZARVOK_E_BAD_INPUT, "item status out of range");
  }
  return 0;
}
